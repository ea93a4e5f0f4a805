// Coverage feedback for libFuzzer when the targets are compiled by g++ (clang 14 cannot compile
// libstdc++ 12's std::expected). g++ emits -fsanitize-coverage=trace-pc / trace-cmp callbacks; libFuzzer
// takes integer compares directly and 8-bit counters through __sanitizer_cov_8bit_counters_init. Here each
// visited block's address is hashed into a table of counters registered with libFuzzer (run.sh weakens
// libFuzzer's own refusing trace_pc handler so this one is used), and g++'s float compares are ignored.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {
constexpr std::size_t kSlots = std::size_t{1} << 16;
std::uint8_t counters[kSlots];
struct Register {
  Register() { __sanitizer_cov_8bit_counters_init(counters, counters + kSlots); }
} register_counters;
}  // namespace

extern "C" {
void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uint64_t h = (static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> 48;
  ++counters[h & (kSlots - 1)];
}
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
