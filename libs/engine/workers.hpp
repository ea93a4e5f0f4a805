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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

  // Idle threads inside a pass, for jobs that wait on each other's work (the pipelined mix). A thread that
  // looks for work is a searcher from `search` until it takes some (`found`) or gives up and sleeps
  // (`park`). A thread that sees work waiting for want of threads calls `wanted`, which wakes the lowest
  // sleeper, unless some thread is searching (that one will take the work) or none sleeps. So the threads
  // awake are as many as keep up with the work, the same few stay busy, and the rest sleep, not spin.
  //
  // `park` marks the thread asleep, then (after a full fence) asks `ready()` once more and sleeps only
  // when it is false. `wanted` is a hint: a wake may go to a thread that finds nothing (another took the
  // work first), and work may be left to the threads awake. The jobs must not depend on sleepers being
  // woken for work, only for speed (the pipelined mix: the rendering thread never sleeps and can do all
  // of it itself). The end of a job does not depend on it: `wake_all` wakes every thread, asleep or about
  // to be, and `ready()` must be true from then on (a thread that checks it after the job ended sees so,
  // by the fences on both sides).
  void search(std::size_t worker) noexcept {
    Bed& b = beds_[worker];
    if (b.searching) return;
    b.searching = true;
    searching_.fetch_add(1, std::memory_order_seq_cst);
  }
  // Also at the end of the job.
  void found(std::size_t worker) noexcept {
    Bed& b = beds_[worker];
    if (!b.searching) return;
    b.searching = false;
    searching_.fetch_sub(1, std::memory_order_seq_cst);
  }
  void wanted() noexcept {
    if (asleep_.load(std::memory_order_relaxed) != 0 && searching_.load(std::memory_order_relaxed) == 0)
      wake_one();
  }
  // Sleeps until woken, unless `ready()` (checked after the thread counts as asleep) is true. The thread
  // is a searcher again when it returns.
  template <class Ready>
  void park(std::size_t worker, Ready&& ready) noexcept {
    Bed& b = beds_[worker];
    const std::uint64_t bit = std::uint64_t{1} << worker;
    b.state.store(1, std::memory_order_relaxed);
    asleep_.fetch_or(bit, std::memory_order_seq_cst);
    if (b.searching) {
      b.searching = false;
      searching_.fetch_sub(1, std::memory_order_seq_cst);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!ready()) {
      while (b.state.load(std::memory_order_acquire) == 1) b.state.wait(1, std::memory_order_acquire);
    }
    asleep_.fetch_and(~bit, std::memory_order_seq_cst);
    search(worker);
  }
  void wake_all() noexcept;
  // The threads asleep now, a bit each (worker 0 the lowest): a hint, stale as soon as it is read.
  std::uint64_t sleepers() const noexcept { return asleep_.load(std::memory_order_relaxed); }

  // The rendering thread waiting on the helpers' work: it sleeps (unless `ready()`, checked after it
  // counts as waiting, is true) until a helper calls `released`, which every helper does when it ends a
  // run of work. A full fence on both sides: either `ready` sees what the helper did, or the helper sees
  // the rendering thread waiting. So the rendering thread may sleep only while some helper is at work.
  template <class Ready>
  void park_caller(Ready&& ready) noexcept {
    Bed& b = beds_[0];
    b.state.store(1, std::memory_order_relaxed);
    caller_waits_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!ready()) {
      while (b.state.load(std::memory_order_acquire) == 1) b.state.wait(1, std::memory_order_acquire);
    }
    caller_waits_.store(false, std::memory_order_relaxed);
  }
  void released() noexcept {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (caller_waits_.load(std::memory_order_relaxed) &&
        caller_waits_.exchange(false, std::memory_order_acq_rel)) {
      beds_[0].state.store(0, std::memory_order_release);
      beds_[0].state.notify_one();
    }
  }

 private:
  struct alignas(64) Bed {
    std::atomic<std::uint32_t> state{0};  // 1 while asleep (or about to be): a waker sets 0
    bool searching = false;               // this thread's own
  };
  void wake_one() noexcept;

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
  // Idle threads inside a pass: one bed per thread (the rendering thread's too), a bit per sleeper, and
  // the count of searchers.
  std::unique_ptr<Bed[]> beds_;
  alignas(64) std::atomic<std::uint64_t> asleep_{0};
  alignas(64) std::atomic<std::uint32_t> searching_{0};
  alignas(64) std::atomic<bool> caller_waits_{false};
};

}  // namespace tavrin::engine
