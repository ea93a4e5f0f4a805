// A render sink that hands every call on to another sink on a writer thread of its own, through a bounded
// queue of buffers (the render's own, handed on, or copies of what a caller lends): the rendering thread goes
// on mixing while the files are written (and the mix hashed or measured by the sinks behind it).
//
// The inner sink gets the calls in the order they were made, one at a time: `expect`, `begin` and `finish`
// on the rendering thread (`finish` only once every queued call has been made), `mix` and `stem` on the
// writer. Its first refusal is answered by the next call of the render (or by `finish`) with the same
// message, which ends the render as a refusal on the spot would have; the queued calls after it are dropped.
// A render that fails or is cancelled just drops this sink: the writer ends the call in progress, drops the
// rest and is joined before the destructor returns, so the inner sink may clean up after it.
//
// Threads: the rendering thread calls this sink, as any sink; the writer thread lives from `begin` to
// `finish` (or the destructor).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/render.hpp"

namespace tavrin::engine {

class QueuedSink final : public RenderSink {
 public:
  // Frames queued at most (mix and stems together) before the rendering thread waits for the writer; a
  // single call larger than that is queued alone. (Two steps of a render on several threads, a mix and
  // eleven stems of 131072 frames each: the rendering thread goes on while the writer is a step behind.)
  static constexpr std::size_t default_frames = std::size_t{1} << 22;  // 32 MiB

  explicit QueuedSink(RenderSink& inner, std::size_t max_frames = default_frames);
  ~QueuedSink() override;
  QueuedSink(const QueuedSink&) = delete;
  QueuedSink& operator=(const QueuedSink&) = delete;

  std::expected<void, std::string> expect(const RenderBound& bound) override { return inner_.expect(bound); }
  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const RenderSummary& summary) override;
  // The render's own buffers are queued as they come, not copied, and come back through `spare` once
  // written.
  bool keeps_buffers() const noexcept override { return true; }
  std::expected<void, std::string> mix_buffer(Buffer&& buffer) override;
  std::expected<void, std::string> stem_buffer(std::size_t strip, std::string_view name, std::uint64_t at,
                                               Buffer&& buffer) override;
  std::vector<dsp::StereoFrame> spare() override;

 private:
  struct Call {
    bool is_stem = false;
    std::size_t strip = 0;
    std::string name;
    std::uint64_t at = 0;
    Buffer frames;
  };
  // Queues a call once there is room for it: its frames copied into a spare buffer, or (`frames` empty)
  // in `given`.
  std::expected<void, std::string> push(bool is_stem, std::size_t strip, std::string_view name,
                                        std::uint64_t at, std::span<const dsp::StereoFrame> frames,
                                        Buffer* given = nullptr);
  void write_loop();
  // Lets the writer end (after the queued calls, or at once when `drop`) and joins it.
  void stop(bool drop);

  RenderSink& inner_;
  const std::size_t max_frames_;
  std::mutex mutex_;
  std::condition_variable to_writer_;
  std::condition_variable to_render_;
  std::deque<Call> queue_;
  std::vector<std::vector<dsp::StereoFrame>> spare_;  // buffers written, kept for later calls
  std::size_t queued_ = 0;                            // frames in `queue_`
  std::optional<std::string> error_;                  // the inner sink's first refusal
  bool closing_ = false;   // no more calls: the writer ends when the queue is empty
  bool dropping_ = false;  // the writer ends after the call in progress
  std::thread writer_;
};

}  // namespace tavrin::engine
