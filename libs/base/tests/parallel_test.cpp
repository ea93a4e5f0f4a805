/*
 * Checks parallel_for by what its callbacks leave behind: a run counter for each index and, in the
 * first test, a result slot and a high-water mark of callbacks at work together. The counters are
 * read once the call has returned or thrown, so both tests rely on no callback still running by
 * then.
 */
#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace tavrin::base {
namespace {

// Every index runs exactly once, results stay at their index, and no more threads than allowed work at once.
TEST(Parallel, EachIndexOnceWithinTheThreadLimit) {
  struct Case {
    std::size_t count, max_threads;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{3, 1}, Case{7, 3}, Case{200, 4}, Case{50, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count << " pieces, " << c.max_threads << " threads");
    std::vector<std::atomic<int>> runs(c.count);
    std::vector<std::size_t> out(c.count);
    std::atomic<std::size_t> busy{0}, most{0};
    parallel_for(
        c.count,
        [&](std::size_t i) {
          const std::size_t now = ++busy;
          // A failed exchange reloads m with the current maximum, so the loop retries only while
          // this thread's count is still the larger one.
          for (std::size_t m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
          }
          ++runs[i];
          out[i] = i * i;
          --busy;
        },
        c.max_threads);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << i;
      EXPECT_EQ(out[i], i * i);
    }
    // A limit of 0 gives no number to compare with, so that case checks only the run counts and
    // results.
    if (c.max_threads != 0) {
      EXPECT_LE(most.load(), c.max_threads);
    }
  }
}

TEST(Parallel, AThrowingPieceLeavesTheOthersDoneAndIsRethrown) {
  std::vector<std::atomic<int>> runs(40);
  EXPECT_THROW(parallel_for(
                   runs.size(),
                   [&](std::size_t i) {
                     ++runs[i];
                     // Indexes 3, 13, 23 and 33 throw after counting themselves, so all 40
                     // counters must still reach 1.
                     if (i % 10 == 3) throw std::runtime_error("piece failed");
                   },
                   4),
               std::runtime_error);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

}  // namespace
}  // namespace tavrin::base
