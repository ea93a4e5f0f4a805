// The share of a frame budget that a benchmark's iterations took on average, as the counter "of_budget"
// (1 = the whole budget).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

inline void report_budget(benchmark::State& st, std::chrono::steady_clock::duration spent, double budget_ms) {
  const double ms =
      std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(st.iterations());
  st.counters["of_budget"] = ms / budget_ms;
}
