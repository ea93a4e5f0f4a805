#pragma once
// The vector registers the many-sample loops may run in: one detection of the processor and one answer to
// "which set runs now", asked by every loop that has a wide and a portable form. Every form of a loop gives
// the same bits, so the answer changes speed only. Any thread; in_use() is real-time safe (one relaxed load
// after the first call).
#include <atomic>
#include <cstdint>

namespace tavrin::base::cpu {

// kAvx2: AVX2. kAvx512: AVX-512 F, DQ, VL and BW, the subsets the wide builds name (processors with the
// first three have the fourth), with AVX2.
enum class Registers : std::uint8_t { kPortable = 0, kAvx2 = 1, kAvx512 = 2 };

// The widest set the processor and the system run (detected once).
Registers widest() noexcept;

namespace detail {
// The answer of in_use(), kept as the cap changes; kUnknown before the first call.
inline constexpr std::uint8_t kUnknown = 0xFF;
extern std::atomic<std::uint8_t> g_in_use;
Registers first_in_use() noexcept;
}  // namespace detail

// The set the loops run: the widest, capped by use_up_to, and portable when TAVRIN_PORTABLE=1 is in the
// environment at the first call. Inline: many-sample loops ask it per call.
inline Registers in_use() noexcept {
  const std::uint8_t r = detail::g_in_use.load(std::memory_order_relaxed);
  return r != detail::kUnknown ? static_cast<Registers>(r) : detail::first_in_use();
}

inline bool avx2() noexcept {
  return in_use() >= Registers::kAvx2;
}
inline bool avx512() noexcept {
  return in_use() == Registers::kAvx512;
}

namespace detail {
// Whether the processor takes PREFETCHW (detected at start-up; false before).
extern const bool g_prefetchw;
}  // namespace detail

// Asks for the cache line at `p` for writing, so that a store to a line another core holds need not wait
// for it: PREFETCHW where the processor has it. (The base x86-64 target compiles __builtin_prefetch(p, 1)
// to a read prefetch, which brings the line shared, and the store still waits to own it.) A hint only:
// any pointer, any thread.
inline void prefetch_for_write(const void* p) noexcept {
#if defined(__x86_64__)
  if (detail::g_prefetchw) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
    return;
  }
#endif
  __builtin_prefetch(p, 1);
}

// Test hooks: cap the set the loops run (use_up_to(kAvx512) lifts the cap); force_portable(true) is
// use_up_to(kPortable), force_portable(false) lifts the cap. The environment variable still holds.
void use_up_to(Registers r) noexcept;
void force_portable(bool on) noexcept;

// The cap in force now (kAvx512 when none).
Registers cap() noexcept;

// A scope that caps the registers and puts the cap in force before it back at its end (tests).
class ScopedCap {
 public:
  explicit ScopedCap(Registers r) noexcept : before_(cap()) { use_up_to(r); }
  ~ScopedCap() { use_up_to(before_); }
  ScopedCap(const ScopedCap&) = delete;
  ScopedCap& operator=(const ScopedCap&) = delete;

 private:
  Registers before_;
};

// "portable", "avx2" or "avx512": for test traces and bench reports.
const char* name(Registers r) noexcept;

}  // namespace tavrin::base::cpu
