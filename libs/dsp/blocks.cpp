#include "dsp/blocks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tavrin::dsp {

std::size_t pow2_above(std::size_t n) noexcept {
  std::size_t p = 1;
  while (p <= n) p <<= 1;
  return p;
}

Line::Line(std::size_t max_delay) {
  const std::size_t len = pow2_above(max_delay + 3);
  buf_.assign(len, 0.0f);
  mask_ = len - 1;
  write_ = 0;
}

std::array<Line, 4> Line::make4(const std::array<std::size_t, 4>& max_delays) {
  return {Line(max_delays[0]), Line(max_delays[1]), Line(max_delays[2]), Line(max_delays[3])};
}

void Line::clear() noexcept {
  std::fill(buf_.begin(), buf_.end(), 0.0f);
  write_ = 0;
}

BoxFilter::BoxFilter(std::size_t n) : n_(std::max<std::size_t>(n, 1)) {
  const std::size_t len = pow2_above(n_ + 4);
  buf_.assign(len, 0.0f);
  std::fill(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n_), 1.0f);
  mask_ = len - 1;
  write_ = n_;
  sum_ = static_cast<double>(n_);
}

float BoxFilter::push(float v) noexcept {
  sum_ = sum_ + static_cast<double>(v) - static_cast<double>(buf_[(write_ - n_) & mask_]);
  buf_[write_ & mask_] = v;
  ++write_;
  return static_cast<float>(sum_ / static_cast<double>(n_));
}

void BoxFilter::push_block(const float* in, float* out, std::size_t m) noexcept {
  // In runs no longer than the window: the values a run drops were all pushed before it, and its own
  // writes land behind them (the ring is longer than the window), so the drops are read, the running sum
  // goes through the run with nothing else in its loop, and the run is stored afterwards.
  constexpr std::size_t kRun = 64;
  double sums[kRun];
  const float* base = buf_.data();
  while (m > 0) {
    const std::size_t run = std::min({m, n_, kRun});
    const std::size_t from = write_ - n_;
    double sum = sum_;
    for (std::size_t k = 0; k < run; ++k) {
      sum = sum + static_cast<double>(in[k]) - static_cast<double>(base[(from + k) & mask_]);
      sums[k] = sum;
    }
    sum_ = sum;
    for (std::size_t k = 0; k < run; ++k) buf_[(write_ + k) & mask_] = in[k];
    write_ += run;
    const auto len = static_cast<double>(n_);
    for (std::size_t k = 0; k < run; ++k) out[k] = static_cast<float>(sums[k] / len);
    in += run;
    out += run;
    m -= run;
  }
}

namespace {

// Whether the `run` values p[(from + k) & mask] all have the bits of v (mask + 1 a power of two, run at
// most mask + 1): the ring's stretch as at most two contiguous pieces, each one loop the compiler puts in
// vector registers.
bool all_bits(const float* p, std::size_t from, std::size_t mask, std::size_t run, float v) noexcept {
  const auto want = std::bit_cast<std::uint32_t>(v);
  const auto piece = [want](const float* q, std::size_t len) {
    std::uint32_t diff = 0;
    for (std::size_t k = 0; k < len; ++k) diff |= std::bit_cast<std::uint32_t>(q[k]) ^ want;
    return diff;
  };
  const std::size_t at = from & mask;
  const std::size_t first = std::min(run, mask + 1 - at);
  return (piece(p + at, first) | piece(p, run - first)) == 0;
}

bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

// A run of the cascade where every step repeats the first: the inputs and the values the first filter
// drops all equal one value v, one step of its sum, (s + v) − v, gives s back, and likewise for the
// second filter with its input s/len1 (the limiter's gain at rest, for one). Each step then computes what
// the first did, so the sums hold and mid and sums are filled without the chain of additions.
bool BoxFilter::flat_run(const BoxFilter& first, const BoxFilter& second, const float* in, std::size_t from1,
                         std::size_t from2, std::size_t run, double len1, float* mid, double* sums) noexcept {
  const float v = in[0];
  // The last input and the last drop first: where the run is not flat these mostly tell at once.
  const auto vb = std::bit_cast<std::uint32_t>(v);
  if (std::bit_cast<std::uint32_t>(in[run - 1]) != vb ||
      std::bit_cast<std::uint32_t>(first.buf_[(from1 + run - 1) & first.mask_]) != vb) {
    return false;
  }
  const double s1 = first.sum_, s2 = second.sum_;
  if (!same_bits(s1 + static_cast<double>(v) - static_cast<double>(v), s1)) return false;
  const auto u = static_cast<float>(s1 / len1);
  if (!same_bits(s2 + static_cast<double>(u) - static_cast<double>(u), s2)) return false;
  if (!all_bits(in, 0, ~std::size_t{0} >> 1, run, v) ||
      !all_bits(first.buf_.data(), from1, first.mask_, run, v) ||
      !all_bits(second.buf_.data(), from2, second.mask_, run, u)) {
    return false;
  }
  for (std::size_t k = 0; k < run; ++k) {
    mid[k] = u;
    sums[k] = s2;
  }
  return true;
}

void BoxFilter::push_block_cascade(BoxFilter& first, BoxFilter& second, const float* in, float* out,
                                   std::size_t m) noexcept {
  // As push_block, with runs no longer than either window.
  constexpr std::size_t kRun = 64;
  float mid[kRun];
  double sums[kRun];
  const float* base1 = first.buf_.data();
  const float* base2 = second.buf_.data();
  const auto len1 = static_cast<double>(first.n_), len2 = static_cast<double>(second.n_);
  while (m > 0) {
    const std::size_t run = std::min({m, first.n_, second.n_, kRun});
    const std::size_t from1 = first.write_ - first.n_, from2 = second.write_ - second.n_;
    double sum1 = first.sum_, sum2 = second.sum_;
    if (flat_run(first, second, in, from1, from2, run, len1, mid, sums)) {
      // (mid and sums are filled, the sums unchanged.)
    } else {
      for (std::size_t k = 0; k < run; ++k) {
        sum1 = sum1 + static_cast<double>(in[k]) - static_cast<double>(base1[(from1 + k) & first.mask_]);
        mid[k] = static_cast<float>(sum1 / len1);
        sum2 = sum2 + static_cast<double>(mid[k]) - static_cast<double>(base2[(from2 + k) & second.mask_]);
        sums[k] = sum2;
      }
    }
    first.sum_ = sum1;
    second.sum_ = sum2;
    for (std::size_t k = 0; k < run; ++k) first.buf_[(first.write_ + k) & first.mask_] = in[k];
    for (std::size_t k = 0; k < run; ++k) second.buf_[(second.write_ + k) & second.mask_] = mid[k];
    first.write_ += run;
    second.write_ += run;
    for (std::size_t k = 0; k < run; ++k) out[k] = static_cast<float>(sums[k] / len2);
    in += run;
    out += run;
    m -= run;
  }
}

SlidingMin::SlidingMin(std::size_t w) : w_(std::max<std::size_t>(w, 1)) {
  const std::size_t len = pow2_above(w_);
  values_.assign(len, 0.0f);
  indexes_.assign(len, 0);
  mask_ = len - 1;
}

float SlidingMin::push(float v) noexcept {
  while (count_ > 0 && values_[(head_ + count_ - 1) & mask_] >= v) --count_;
  values_[(head_ + count_) & mask_] = v;
  indexes_[(head_ + count_) & mask_] = index_;
  ++count_;
  while (count_ > 0 && indexes_[head_] + w_ <= index_) {
    head_ = (head_ + 1) & mask_;
    --count_;
  }
  ++index_;
  return values_[head_];
}

void SlidingMin::push_block(const float* in, float* out, std::size_t m) noexcept {
  // The steps of `push` with the queue's ends and the count in registers.
  float* values = values_.data();
  std::uint64_t* indexes = indexes_.data();
  const std::size_t mask = mask_;
  const std::uint64_t w = w_;
  std::size_t head = head_, count = count_;
  std::uint64_t index = index_;
  for (std::size_t k = 0; k < m; ++k) {
    const float v = in[k];
    while (count > 0 && values[(head + count - 1) & mask] >= v) --count;
    values[(head + count) & mask] = v;
    indexes[(head + count) & mask] = index;
    ++count;
    while (count > 0 && indexes[head] + w <= index) {
      head = (head + 1) & mask;
      --count;
    }
    ++index;
    out[k] = values[head];
    // With v alone in the queue, each further push of v (same bits, not a NaN) replaces it by itself
    // with the newer index and gives v: the pushes of a flat stretch only move the index.
    if (count == 1 && v == v) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      const std::size_t from = k + 1;
      while (k + 1 < m && std::bit_cast<std::uint32_t>(in[k + 1]) == bits) {
        ++k;
        out[k] = v;
      }
      if (k + 1 > from) {
        index += k + 1 - from;
        indexes[head] = index - 1;
      }
    }
  }
  head_ = head;
  count_ = count;
  index_ = index;
}

void SlidingMin::clear() noexcept {
  head_ = 0;
  count_ = 0;
  index_ = 0;
}

}  // namespace tavrin::dsp
