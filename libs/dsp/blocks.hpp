// Effect building blocks: power-of-two delay lines and the look-ahead limiter's window filters (moving
// average and sliding minimum). Construction allocates (control side); push/read/write are real-time safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::dsp {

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
  // Linear interpolation between whole delays, d ≥ 1.
  float read_frac(double d) const noexcept;
  void write(float v) noexcept {
    buf_[write_ & mask_] = (v > -1e-15f && v < 1e-15f) ? 0.0f : v;
    ++write_;
  }
  void clear() noexcept;
  std::size_t size() const noexcept { return buf_.size(); }

 private:
  std::vector<float> buf_ = std::vector<float>(4, 0.0f);
  std::size_t mask_ = 3;
  std::size_t write_ = 0;
};

// Moving average over n values, starting as if its input had been 1.0 for n samples.
class BoxFilter {
 public:
  explicit BoxFilter(std::size_t n);
  float push(float v) noexcept;
  std::size_t window() const noexcept { return n_; }

 private:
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
