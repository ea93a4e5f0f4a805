/*
 * Puts a bounded queue and one writer thread between a renderer and another sink, so that slow
 * writing holds up rendering only when the queue is full. Calls enter through `push`, are replayed
 * in order by `write_loop`, and their buffers return through a pool of spares. The first error of
 * the inner sink is kept and handed to later pushes and to `finish`. `begin` must succeed before
 * anything is pushed, and `finish` writes out what is queued, while destruction without it drops
 * the rest.
 */
#include "engine/queued_sink.hpp"

#include <algorithm>
#include <utility>

namespace tavrin::engine {

QueuedSink::QueuedSink(RenderSink& inner, std::size_t max_frames)
    : inner_(inner), max_frames_(std::max<std::size_t>(max_frames, 1)) {}

QueuedSink::~QueuedSink() {
  stop(true);
}

// Can be called again after the thread has been joined. A drop request stays set, and even then
// the join waits for the write in progress.
void QueuedSink::stop(bool drop) {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropping_ = dropping_ || drop;
  }
  to_writer_.notify_one();
  if (writer_.joinable()) writer_.join();
}

std::expected<void, std::string> QueuedSink::begin(std::uint32_t sample_rate) {
  if (auto r = inner_.begin(sample_rate); !r) return r;
  if (!writer_.joinable()) writer_ = std::thread([this] { write_loop(); });
  return {};
}

std::expected<void, std::string> QueuedSink::mix(std::span<const dsp::StereoFrame> frames) {
  return push(false, 0, {}, 0, frames);
}

std::expected<void, std::string> QueuedSink::stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                                  std::span<const dsp::StereoFrame> frames) {
  return push(true, strip, name, at, frames);
}

std::expected<void, std::string> QueuedSink::mix_buffer(Buffer&& buffer) {
  return push(false, 0, {}, 0, {}, &buffer);
}

std::expected<void, std::string> QueuedSink::stem_buffer(std::size_t strip, std::string_view name,
                                                         std::uint64_t at, Buffer&& buffer) {
  return push(true, strip, name, at, {}, &buffer);
}

// Hands out a used buffer so its memory can be filled again; its old contents may still be in it.
std::vector<dsp::StereoFrame> QueuedSink::spare() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<dsp::StereoFrame> out = std::move(spare_.back());
  spare_.pop_back();
  return out;
}

std::expected<void, std::string> QueuedSink::push(bool is_stem, std::size_t strip, std::string_view name,
                                                  std::uint64_t at, std::span<const dsp::StereoFrame> frames,
                                                  Buffer* given) {
  const std::size_t count = given != nullptr ? given->count : frames.size();
  std::unique_lock lock(mutex_);
  if (!writer_.joinable()) return std::unexpected(std::string("the queued sink was not started"));
  // An empty queue admits a buffer of any size; otherwise one larger than the limit would wait
  // forever.
  to_render_.wait(lock, [&] { return error_ || queue_.empty() || queued_ + count <= max_frames_; });
  if (error_) return std::unexpected(*error_);
  Call call{is_stem, strip, std::string(name), at, {}};
  if (given != nullptr) {
    // The caller's buffer is moved from only past the error checks, so a refused push leaves it
    // intact.
    call.frames = std::move(*given);
  } else {
    if (!spare_.empty()) {
      call.frames.storage = std::move(spare_.back());
      spare_.pop_back();
    }
    // The copy is made under the lock: the writer only ever waits for it between its own calls.
    call.frames.storage.assign(frames.begin(), frames.end());
    call.frames.count = frames.size();
  }
  queued_ += count;
  queue_.push_back(std::move(call));
  lock.unlock();
  to_writer_.notify_one();
  return {};
}

void QueuedSink::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    to_writer_.wait(lock, [&] { return dropping_ || closing_ || !queue_.empty(); });
    if (dropping_ || queue_.empty()) return;  // dropped, or closed and written out
    Call call = std::move(queue_.front());
    queue_.pop_front();
    // After an error the remaining calls are still taken out, but not written.
    const bool skip = error_.has_value();
    // The inner sink runs without the lock, so pushes can go on during a slow write.
    lock.unlock();
    std::expected<void, std::string> r;
    if (!skip) {
      r = call.is_stem ? inner_.stem(call.strip, call.name, call.at, call.frames.frames())
                       : inner_.mix(call.frames.frames());
    }
    lock.lock();
    if (!r && !error_) error_ = std::move(r.error());
    // Frames count against the limit until their write is over, not just while queued.
    queued_ -= call.frames.count;
    spare_.push_back(std::move(call.frames.storage));
    to_render_.notify_one();
  }
}

std::expected<void, std::string> QueuedSink::finish(const RenderSummary& summary) {
  if (!writer_.joinable()) return std::unexpected(std::string("the queued sink was not started"));
  stop(false);
  // The writer has been joined, so `error_` can be read without the lock and the inner sink
  // finishes after its last write.
  if (error_) return std::unexpected(*error_);
  return inner_.finish(summary);
}

}  // namespace tavrin::engine
