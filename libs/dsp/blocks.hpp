// Effect building blocks: power-of-two delay lines and the look-ahead limiter's window filters (moving
// average and sliding minimum). Construction allocates (control side); push/read/write are real-time safe.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/lanes.hpp"

namespace tavrin::dsp {

// flush_small (the same values) as a branch rather than a select, for a filter's state in its serial
// recurrence: the branch goes the same way for long stretches (sound, or a filter settled at zero), so it
// predicts well and keeps the compare out of the chain of dependent operations. The empty asm on the rare
// side keeps the compiler from turning the branch back into a select.
inline float flush_small_branch(float x) noexcept {
  if (std::fabs(x) < 1e-15f) [[unlikely]] {
    __asm__ volatile("");
    return 0.0f;
  }
  return x;
}
inline double flush_small_branch(double x) noexcept {
  if (std::fabs(x) < 1e-20) [[unlikely]] {
    __asm__ volatile("");
    return 0.0;
  }
  return x;
}

// An allocator whose storage starts on a 64-byte boundary (a cache line, and an AVX-512 register), so that
// block copies of whole lines of values store whole cache lines.
template <class T>
struct CacheAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  CacheAligned() = default;
  template <class U>
  CacheAligned(const CacheAligned<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t n) noexcept { ::operator delete(p, n * sizeof(T), kAlign); }
  template <class U>
  bool operator==(const CacheAligned<U>&) const noexcept {
    return true;
  }
};

// Whether every lane of a mask is set: the lanes folded into four, four at a time (vector ands, not
// one lane at a time), then the four.
template <int N>
[[gnu::always_inline]] inline bool all_lanes_set(lanes<std::int32_t, N> m) noexcept {
  static_assert(N >= 4 && N % 4 == 0);
  lanes<std::int32_t, 4> four = ~lanes<std::int32_t, 4>{};
  for (int i = 0; i < N; i += 4) {
    lanes<std::int32_t, 4> quarter;
    std::memcpy(&quarter, reinterpret_cast<const char*>(&m) + i * sizeof(std::int32_t), sizeof quarter);
    four &= quarter;
  }
  return (four[0] & four[1] & four[2] & four[3]) == -1;
}

// Smallest power of two strictly greater than n.
std::size_t pow2_above(std::size_t n) noexcept;

// A delay line: a power-of-two ring with a write counter. Created for a delay of L samples it holds the
// smallest power of two greater than L + 3 and starts silent.
class Line {
 public:
  Line() = default;
  explicit Line(std::size_t max_delay);
  static std::array<Line, 4> make4(const std::array<std::size_t, 4>& max_delays);

  // Value of d samples ago; the most recently written value is one sample ago.
  float read(std::size_t d) const noexcept { return buf_[(write_ - d) & mask_]; }
  // Linear interpolation between whole delays, d ≥ 1 (the whole part is the truncation, which is the
  // floor for positive delays).
  float read_frac(double d) const noexcept {
    const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(d));  // one instruction, unlike size_t
    const float frac = static_cast<float>(d - static_cast<double>(i));
    const float a = read(i);
    const float b = read(i + 1);
    return a + (b - a) * frac;
  }
  float read_frac(float d) const noexcept {
    const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(d));
    const float frac = d - static_cast<float>(i);  // exact: the fraction of a float is a float
    const float a = read(i);
    const float b = read(i + 1);
    return a + (b - a) * frac;
  }
  void write(float v) noexcept {
    buf_[write_ & mask_] = (v > -1e-15f && v < 1e-15f) ? 0.0f : v;
    ++write_;
  }

  // Block access for effects that run a stage over several samples at once. `read_block(d, out, n)` gives
  // the n values that `read(d)` would give before each of the next n writes (valid for n ≤ d);
  // `read_after(d, out, n)` the n values `read(d)` gave after each of the last n writes (valid while
  // d + n ≤ size() + 1); `write_block` writes n values as n calls of `write` would.
  // The value `read(d)` gave k writes ago.
  float read_back(std::size_t k, std::size_t d) const noexcept { return buf_[(write_ - k - d) & mask_]; }
  // The value `read(d)` will give after k more writes (k < d).
  float read_ahead(std::size_t k, std::size_t d) const noexcept { return buf_[(write_ + k - d) & mask_]; }
  void read_block(std::size_t d, float* out, std::size_t n) const noexcept { copy_from(write_ - d, out, n); }
  void read_after(std::size_t d, float* out, std::size_t n) const noexcept {
    copy_from(write_ - n + 1 - d, out, n);
  }
  // Where the n values `read_block(d, ·, n)` (or `read_after`) would give lie: in the ring itself when
  // they do not wrap around its end, else copied to `scratch` (n floats).
  const float* view_block(std::size_t d, float* scratch, std::size_t n) const noexcept {
    return view_from(write_ - d, scratch, n);
  }
  const float* view_after(std::size_t d, float* scratch, std::size_t n) const noexcept {
    return view_from(write_ - n + 1 - d, scratch, n);
  }
  // Asks the cache for the values `read_block(d, ·, n)` would give (and the one after), or with d = 0 for
  // the places the next n writes go, so that a line last touched long ago does not make a later read or
  // write wait for memory. Changes nothing.
  void prefetch(std::size_t d, std::size_t n) const noexcept {
    const std::size_t from = write_ - d;
    for (std::size_t k = 0; k <= n; k += 16) __builtin_prefetch(buf_.data() + ((from + k) & mask_));
  }
  // The places `prefetch(d, n)` asks for, stored to `out`; returns how many (n / 16 + 1).
  std::size_t prefetch_places(std::size_t d, std::size_t n, const float** out) const noexcept {
    const std::size_t from = write_ - d;
    std::size_t count = 0;
    for (std::size_t k = 0; k <= n; k += 16) out[count++] = buf_.data() + ((from + k) & mask_);
    return count;
  }
  // Where the next n writes go when they do not wrap around the ring's end (else null): a stage may store
  // its values there itself, flushed as `write` stores them, then `advance(n)`.
  float* write_place(std::size_t n) noexcept {
    const std::size_t at = write_ & mask_;
    return at + n <= buf_.size() ? buf_.data() + at : nullptr;
  }
  void advance(std::size_t n) noexcept { write_ += n; }
  // Returns whether any value written was not zero. `Lanes` is the width of the copy's vectors (see
  // `store_flushed`).
  template <int Lanes = 4>
  [[gnu::always_inline]] bool write_block(const float* in, std::size_t n) noexcept {
    std::size_t at = write_ & mask_;
    write_ += n;
    bool sound = false;
    while (n > 0) {
      const std::size_t run = std::min(n, buf_.size() - at);
      sound |= store_flushed<Lanes>(in, buf_.data() + at, run);
      in += run;
      n -= run;
      at = 0;
    }
    return sound;
  }
  // out[k] = in[k], or 0 where |in[k]| < 1e-15 as `write` stores it; returns whether any value kept was
  // not flushed. `Lanes` values at a time in vector registers (bitwise: the kept values are copied
  // exactly), then four at a time, then one by one. Code built for wide registers (AVX-512) takes 16
  // lanes: a quarter of the stores, each a whole cache line where the ring is aligned; elsewhere 16
  // lanes would be split into narrower operations, so the default is four. Always inlined, so that the
  // copy is built for the registers of the code that calls it.
  template <int Lanes = 4>
  [[gnu::always_inline]] static bool store_flushed(const float* in, float* out, std::size_t n) noexcept {
    static_assert(Lanes >= 4 && Lanes % 4 == 0);
    using F = lanes<float, Lanes>;
    using M = lanes<std::int32_t, Lanes>;
    M quiet = ~M{};  // lanes in which every value so far was flushed
    std::size_t k = 0;
    for (; k + Lanes <= n; k += Lanes) {
      M bits;
      std::memcpy(&bits, in + k, sizeof bits);
      const M small = (F)(bits & 0x7fffffff) < 1e-15f;
      quiet &= small;
      bits &= ~small;
      std::memcpy(out + k, &bits, sizeof bits);
    }
    if constexpr (Lanes > 4) {
      const bool sound = !all_lanes_set<Lanes>(quiet);
      return store_flushed<4>(in + k, out + k, n - k) || sound;
    } else {
      bool sound = (quiet[0] & quiet[1] & quiet[2] & quiet[3]) != -1;
      for (; k < n; ++k) {
        const bool flushed = std::fabs(in[k]) < 1e-15f;
        out[k] = flushed ? 0.0f : in[k];
        sound |= !flushed;
      }
      return sound;
    }
  }
  void clear() noexcept;
  std::size_t size() const noexcept { return buf_.size(); }

 private:
  void copy_from(std::size_t counter, float* out, std::size_t n) const noexcept {
    std::size_t at = counter & mask_;
    while (n > 0) {
      const std::size_t run = std::min(n, buf_.size() - at);
      std::copy_n(buf_.data() + at, run, out);
      out += run;
      n -= run;
      at = 0;
    }
  }

  const float* view_from(std::size_t counter, float* scratch, std::size_t n) const noexcept {
    const std::size_t at = counter & mask_;
    if (at + n <= buf_.size()) return buf_.data() + at;
    copy_from(counter, scratch, n);
    return scratch;
  }

  std::vector<float, CacheAligned<float>> buf_ = std::vector<float, CacheAligned<float>>(4, 0.0f);
  std::size_t mask_ = 3;
  std::size_t write_ = 0;
};

// Moving average over n values, starting as if its input had been 1.0 for n samples.
class BoxFilter {
 public:
  explicit BoxFilter(std::size_t n);
  float push(float v) noexcept;
  // out[k] = push(in[k]) for k < m, in order (out may be in).
  void push_block(const float* in, float* out, std::size_t m) noexcept;
  // out[k] = second.push(first.push(in[k])) for k < m, in order (out may be in): the two running sums in
  // one loop, where their chains of dependent additions overlap.
  static void push_block_cascade(BoxFilter& first, BoxFilter& second, const float* in, float* out,
                                 std::size_t m) noexcept;
  std::size_t window() const noexcept { return n_; }

 private:
  static bool flat_run(const BoxFilter& first, const BoxFilter& second, const float* in, std::size_t from1,
                       std::size_t from2, std::size_t run, double len1, float* mid, double* sums) noexcept;

  std::vector<float> buf_;
  std::size_t mask_;
  std::size_t write_;
  std::size_t n_;
  double sum_;
};

// Minimum of the last w pushed values.
class SlidingMin {
 public:
  explicit SlidingMin(std::size_t w);
  float push(float v) noexcept;
  // out[k] = push(in[k]) for k < m, in order (out may be in).
  void push_block(const float* in, float* out, std::size_t m) noexcept;
  void clear() noexcept;

 private:
  std::vector<float> values_;
  std::vector<std::uint64_t> indexes_;
  std::size_t mask_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t w_;
  std::uint64_t index_ = 0;
};

}  // namespace tavrin::dsp
