// The render's helper threads.
#include "engine/workers.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>

#include "dsp/dsp.hpp"
#include "engine/rt.hpp"

namespace tavrin::engine {

namespace {
// How long an idle helper keeps spinning for the next pass before it sleeps. Passes follow each other
// within microseconds while a render runs; a longer gap (the sink writing a file) puts helpers to sleep.
constexpr auto spin_limit = std::chrono::microseconds(20);
}  // namespace

std::size_t RenderWorkers::choose(std::size_t requested, std::size_t width) noexcept {
  std::size_t n = requested;
  if (n == 0) {
    n = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    // The machine's setting, when there is one: at most this many.
    if (const char* limit = std::getenv("TAVRIN_RENDER_THREADS"); limit != nullptr && *limit != '\0') {
      char* end = nullptr;
      const unsigned long v = std::strtoul(limit, &end, 10);
      if (end != limit && *end == '\0' && v > 0) n = std::min<std::size_t>(n, v);
    }
  }
  return std::clamp<std::size_t>(std::min(n, width), 1, 64);
}

RenderWorkers::RenderWorkers(std::size_t threads) {
  const std::size_t helpers = std::clamp<std::size_t>(threads, 1, 64) - 1;
  beds_ = std::make_unique<Bed[]>(helpers + 1);
  helpers_.reserve(helpers);
  try {
    for (std::size_t i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { helper(i + 1); });
  } catch (...) {
    // Fewer threads than asked (the system refused one): the render goes on with those that started.
  }
}

RenderWorkers::~RenderWorkers() {
  stop_.store(true, std::memory_order_seq_cst);
  claim_.fetch_add(std::uint64_t{1} << 32, std::memory_order_seq_cst);
  wake();
  for (auto& t : helpers_) t.join();
}

namespace {
constexpr std::uint64_t pass_of(std::uint64_t word) noexcept {
  return word >> 32;
}
constexpr std::size_t count_of(std::uint64_t word) noexcept {
  return (word >> 16) & 0xFFFF;
}
constexpr std::size_t next_of(std::uint64_t word) noexcept {
  return word & 0xFFFF;
}
}  // namespace

bool RenderWorkers::take(std::uint64_t word, std::size_t worker) noexcept {
  const Job job = job_.load(std::memory_order_relaxed);
  void* const context = context_.load(std::memory_order_relaxed);
  while (next_of(word) < count_of(word)) {
    // The exchange succeeds only while the word is still this pass's: a late helper cannot take an item
    // of a pass that has moved on.
    if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    job(context, next_of(word), worker);
    finished_.fetch_add(1, std::memory_order_acq_rel);
    word = claim_.load(std::memory_order_acquire);
  }
  return false;
}

void RenderWorkers::run(Job job, void* context, std::size_t count) noexcept {
  count = std::min(count, max_items);
  if (helpers_.empty()) {
    for (std::size_t i = 0; i < count; ++i) job(context, i, 0);
    return;
  }
  job_.store(job, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  const std::uint64_t pass = pass_of(claim_.load(std::memory_order_relaxed)) + 1;
  const std::uint64_t word = (pass << 32) | (static_cast<std::uint64_t>(count) << 16);
  claim_.store(word, std::memory_order_seq_cst);
  wake();
  take(word, 0);
  for (std::uint32_t spins = 0; finished_.load(std::memory_order_acquire) != count; ++spins) {
    if (spins < 4096)
      spin_pause();
    else
      std::this_thread::yield();
  }
}

// The lowest sleeper first: the same few threads stay busy, the others stay asleep.
void RenderWorkers::wake_one() noexcept {
  std::uint64_t m = asleep_.load(std::memory_order_relaxed);
  while (m != 0) {
    const std::uint64_t bit = m & (~m + 1);
    if (!asleep_.compare_exchange_weak(m, m & ~bit, std::memory_order_acq_rel, std::memory_order_relaxed))
      continue;
    Bed& b = beds_[static_cast<std::size_t>(std::countr_zero(bit))];
    b.state.store(0, std::memory_order_release);
    b.state.notify_one();
    return;
  }
}

// Every bed, marked asleep or not: a thread between marking itself asleep and its wait sees the 0.
void RenderWorkers::wake_all() noexcept {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  asleep_.store(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < size(); ++i) {
    beds_[i].state.store(0, std::memory_order_release);
    beds_[i].state.notify_one();
  }
}

// A helper that found nothing to do registers as a sleeper before it checks once more under the lock;
// the rendering thread publishes a pass before it looks for sleepers. So either the helper sees the pass,
// or the rendering thread sees the sleeper and wakes it.
void RenderWorkers::wake() noexcept {
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard lock(mutex_);
  wakeup_.notify_all();
}

void RenderWorkers::helper(std::size_t index) noexcept {
  // Same floating-point environment as the rendering thread, for the same bits.
  dsp::DenormalGuard denormals;
  AudioCallbackScope scope;
  std::uint64_t seen = 0;  // the pass last worked on (none can have started before construction)
  const auto fresh = [&](std::uint64_t w) { return pass_of(w) != seen && next_of(w) < count_of(w); };
  for (;;) {
    std::uint64_t word = claim_.load(std::memory_order_acquire);
    if (!fresh(word)) {
      const auto until = std::chrono::steady_clock::now() + spin_limit;
      for (std::uint32_t spins = 1; !fresh(word); ++spins) {
        if (stop_.load(std::memory_order_acquire)) return;
        spin_pause();
        word = claim_.load(std::memory_order_acquire);
        if (!fresh(word) && spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
          std::unique_lock lock(mutex_);
          sleepers_.fetch_add(1, std::memory_order_seq_cst);
          wakeup_.wait(lock, [&] {
            word = claim_.load(std::memory_order_seq_cst);
            return fresh(word) || stop_.load(std::memory_order_seq_cst);
          });
          sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
      }
    }
    if (stop_.load(std::memory_order_acquire)) return;
    seen = pass_of(word);
    take(word, index);
  }
}

}  // namespace tavrin::engine
