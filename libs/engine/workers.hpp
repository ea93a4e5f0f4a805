// A fixed pool of helper threads for one offline render: the rendering thread hands each pass of work to
// every thread at once (itself included) and waits until all of them have returned.
//
// Threads: `run` is called by one thread at a time (the rendering thread); the job runs on that thread and
// on every helper. Helpers are started by the constructor and stopped and joined by the destructor, so a
// pool lives exactly as long as its render. Between passes the helpers spin briefly, then sleep. The
// live engine never has a pool: nothing here runs on its audio thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tavrin::engine {

// A short pause inside a spin-wait loop.
inline void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

class RenderWorkers {
 public:
  // One item of a pass: called as `fn(context, item, worker)`; worker 0 is the caller of `run`.
  using Job = void (*)(void* context, std::size_t item, std::size_t worker) noexcept;

  // The most items one pass may have.
  static constexpr std::size_t max_items = 0xFFFF;

  // `threads` counts the rendering thread: 1 starts no helper.
  explicit RenderWorkers(std::size_t threads);
  ~RenderWorkers();
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;

  std::size_t size() const noexcept { return helpers_.size() + 1; }

  // Runs items 0 … count - 1 (at most `max_items`), each once, handed out in increasing order to whichever
  // thread asks next (the caller takes part), and returns when all have finished. Never allocates or
  // throws. A helper that is slow to wake (a busy machine) is not waited for: the others take its share.
  void run(Job job, void* context, std::size_t count) noexcept;

  // The number of threads an offline render uses: `requested`, or for 0 the machine's cores (at most the
  // TAVRIN_RENDER_THREADS environment variable when it holds a positive number), bounded by the most work
  // that can run at once (`width`), at least 1 and at most 64.
  static std::size_t choose(std::size_t requested, std::size_t width) noexcept;

 private:
  void helper(std::size_t index) noexcept;
  // Takes and runs items of the pass in `word` while there are any; false once none is left.
  bool take(std::uint64_t word, std::size_t worker) noexcept;
  void wake() noexcept;

  std::vector<std::thread> helpers_;
  std::atomic<Job> job_{nullptr};
  std::atomic<void*> context_{nullptr};
  // The pass number (high 32 bits), its item count (16 bits) and the next item to hand out (low 16 bits).
  std::atomic<std::uint64_t> claim_{0};
  std::atomic<std::size_t> finished_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wakeup_;
};

}  // namespace tavrin::engine
