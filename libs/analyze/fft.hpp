// A forward real-input FFT of one length, owning its plan and buffers. Any thread; one object is used by
// one thread at a time. Plans are created and destroyed under one process-wide lock (the FFTW planner is
// not thread-safe); executing a plan needs no lock.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace tavrin::analyze {

// The process-wide lock around FFTW plan creation and destruction. Any other code in this process that
// plans FFTW transforms must take it too.
void lock_fft_planner();
void unlock_fft_planner();

class RealFft {
 public:
  // A transform of length n (n ≥ 2, even), or none when FFTW cannot plan it.
  static std::optional<RealFft> create(std::size_t n);

  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;
  ~RealFft();

  std::size_t size() const noexcept { return n_; }
  // The n input samples; fill them before `execute`.
  std::span<float> input() noexcept { return {in_, n_}; }
  // Runs the transform; afterwards `re(k)`, `im(k)` and `power(k)` hold bin k for k in 0..n/2.
  void execute() noexcept;
  float re(std::size_t k) const noexcept { return out_[2 * k]; }
  float im(std::size_t k) const noexcept { return out_[2 * k + 1]; }
  // re² + im², computed in double.
  double power(std::size_t k) const noexcept {
    const double r = re(k), i = im(k);
    return r * r + i * i;
  }

 private:
  RealFft() = default;
  void release() noexcept;

  std::size_t n_ = 0;
  float* in_ = nullptr;
  float* out_ = nullptr;  // n/2 + 1 interleaved complex values
  void* plan_ = nullptr;
};

}  // namespace tavrin::analyze
