#include "dsp/blocks.hpp"

#include <algorithm>
#include <cmath>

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

void SlidingMin::clear() noexcept {
  head_ = 0;
  count_ = 0;
  index_ = 0;
}

}  // namespace tavrin::dsp
