/*
 * Settles which register set the loops run: the smaller of what detection and the environment
 * allow and a cap that can change at run time. Detection and environment are read once; each cap
 * change recomputes the published answer, which callers then read with one load. Relaxed atomics
 * are enough because the value guards no other data.
 */
#include "base/cpu.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tavrin::base::cpu {

namespace {

Registers detect() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")) {
    return Registers::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? Registers::kAvx2 : Registers::kPortable;
#else
  return Registers::kPortable;
#endif
}

struct Found {
  Registers widest;
  Registers allowed;  // widest, or portable under TAVRIN_PORTABLE=1
};

const Found& found() noexcept {
  static const Found f = [] {
    const Registers w = detect();
    const char* env = std::getenv("TAVRIN_PORTABLE");
    // Only the exact text 1 counts; 0, true or an empty value leave the detected set.
    const bool portable = env != nullptr && std::strcmp(env, "1") == 0;
    return Found{w, portable ? Registers::kPortable : w};
  }();
  return f;
}

std::atomic<Registers> g_cap{Registers::kAvx512};

// The enum values grow with width, so the smaller one wins: a cap of kAvx512 on an AVX2 processor
// gives kAvx2.
Registers capped() noexcept {
  const Registers allowed = found().allowed;
  const Registers c = g_cap.load(std::memory_order_relaxed);
  return c < allowed ? c : allowed;
}

}  // namespace

namespace detail {

// Constant-initialized, so an initializer elsewhere that asks before g_at_start has run finds
// kUnknown and triggers detection itself.
std::atomic<std::uint8_t> g_in_use{kUnknown};

Registers first_in_use() noexcept {
  const Registers r = capped();
  g_in_use.store(static_cast<std::uint8_t>(r), std::memory_order_relaxed);
  return r;
}

// Detected at start-up, so that the audio thread never waits on a first use's initialization.
[[maybe_unused]] const Registers g_at_start = first_in_use();

const bool g_prefetchw = [] {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("prfchw") != 0;
#else
  return false;
#endif
}();

}  // namespace detail

Registers widest() noexcept {
  return found().widest;
}

void use_up_to(Registers r) noexcept {
  // The cap goes in first, since capped() reads it back.
  g_cap.store(r, std::memory_order_relaxed);
  detail::g_in_use.store(static_cast<std::uint8_t>(capped()), std::memory_order_relaxed);
}

void force_portable(bool on) noexcept {
  use_up_to(on ? Registers::kPortable : Registers::kAvx512);
}

Registers cap() noexcept {
  return g_cap.load(std::memory_order_relaxed);
}

const char* name(Registers r) noexcept {
  switch (r) {
    case Registers::kAvx2:
      return "avx2";
    case Registers::kAvx512:
      return "avx512";
    case Registers::kPortable:
      break;
  }
  return "portable";
}

}  // namespace tavrin::base::cpu
