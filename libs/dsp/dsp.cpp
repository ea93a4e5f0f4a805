/*
 * Holds the out-of-line bodies behind the DSP interfaces: a check on transport rates, the silent
 * fill, and a guard that saves the floating-point control register, sets its flush bits and later
 * writes the saved value back.
 */
#include "dsp/dsp.hpp"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tavrin::dsp {

bool accept_transport_rates(const TransportInfo& info, double& samples_per_beat,
                            double& samples_per_bar) noexcept {
  if (!std::isfinite(info.samples_per_beat) || !(info.samples_per_beat >= 1.0) ||
      !std::isfinite(info.samples_per_bar)) {
    return false;
  }
  samples_per_beat = info.samples_per_beat;
  // With 24000 frames per beat and 0 per bar, the bar becomes 24000, so zero or negative bar
  // lengths never reach the receiver.
  samples_per_bar = std::max(info.samples_per_bar, info.samples_per_beat);
  return true;
}

void Silent::process(std::span<StereoFrame> frames) noexcept {
  std::fill(frames.begin(), frames.end(), StereoFrame{});
}

#if defined(__x86_64__) || defined(__i386__)
DenormalGuard::DenormalGuard() noexcept : saved_(_mm_getcsr()) {
  _mm_setcsr(saved_ | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
}
DenormalGuard::~DenormalGuard() {
  _mm_setcsr(saved_);
}
#elif defined(__aarch64__)
DenormalGuard::DenormalGuard() noexcept {
  std::uint64_t fpcr = 0;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  saved_ = static_cast<std::uint32_t>(fpcr);
  // Bit 24 is FZ, flush-to-zero; the other bits are written back as read.
  asm volatile("msr fpcr, %0" ::"r"(fpcr | (1ull << 24)));
}
DenormalGuard::~DenormalGuard() {
  const std::uint64_t fpcr = saved_;
  asm volatile("msr fpcr, %0" ::"r"(fpcr));
}
#else
DenormalGuard::DenormalGuard() noexcept {}
DenormalGuard::~DenormalGuard() {}
#endif

}  // namespace tavrin::dsp
