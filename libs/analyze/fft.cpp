/*
 * Wraps a single-precision FFTW transform in a movable owner of its buffers and plan. Creation and
 * release take the same process-wide mutex that the two free functions expose; it is not
 * recursive, so a thread holding it must not create or destroy a RealFft.
 */
#include "analyze/fft.hpp"

#include <fftw3.h>

#include <mutex>
#include <utility>

namespace tavrin::analyze {
namespace {

std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void lock_fft_planner() {
  planner_mutex().lock();
}
void unlock_fft_planner() {
  planner_mutex().unlock();
}

std::optional<RealFft> RealFft::create(std::size_t n) {
  // The upper limit keeps n within the int that FFTW takes.
  if (n < 2 || n % 2 != 0 || n > (std::size_t{1} << 30)) return std::nullopt;
  RealFft f;
  f.n_ = n;
  f.in_ = fftwf_alloc_real(n);
  auto* out = fftwf_alloc_complex(n / 2 + 1);
  f.out_ = reinterpret_cast<float*>(out);
  if (f.in_ == nullptr || out == nullptr) return std::nullopt;  // f's destructor frees what was allocated
  {
    std::lock_guard lock(planner_mutex());
    f.plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), f.in_, out, FFTW_ESTIMATE);
  }
  if (f.plan_ == nullptr) return std::nullopt;
  // The allocated buffer starts with undefined contents.
  for (std::size_t i = 0; i < n; ++i) f.in_[i] = 0.0f;
  return f;
}

// The plan is tied to the buffers' addresses, and these stay put because only pointers change
// hands. The emptied source then releases nothing.
RealFft::RealFft(RealFft&& o) noexcept
    : n_(std::exchange(o.n_, 0)),
      in_(std::exchange(o.in_, nullptr)),
      out_(std::exchange(o.out_, nullptr)),
      plan_(std::exchange(o.plan_, nullptr)) {}

RealFft& RealFft::operator=(RealFft&& o) noexcept {
  if (this != &o) {
    release();
    n_ = std::exchange(o.n_, 0);
    in_ = std::exchange(o.in_, nullptr);
    out_ = std::exchange(o.out_, nullptr);
    plan_ = std::exchange(o.plan_, nullptr);
  }
  return *this;
}

RealFft::~RealFft() {
  release();
}

void RealFft::release() noexcept {
  if (plan_ != nullptr) {
    std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    plan_ = nullptr;
  }
  if (in_ != nullptr) fftwf_free(in_);
  if (out_ != nullptr) fftwf_free(out_);
  in_ = nullptr;
  out_ = nullptr;
}

void RealFft::execute() noexcept {
  fftwf_execute(static_cast<fftwf_plan>(plan_));
}

}  // namespace tavrin::analyze
