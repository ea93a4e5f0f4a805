// Offline render and stems. Runs on the calling thread.
#include "engine/render.hpp"

#include <algorithm>
#include <cmath>

#include "base/numtext.hpp"
#include "engine/control.hpp"
#include "engine/time.hpp"
#include "engine/workers.hpp"

namespace tavrin::engine {

std::string RenderError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "the range to render is empty";
    case Kind::TooLong:
      return "the range to render is " + base::fixed_text(seconds, 0) + " s long; the limit is " +
             base::fixed_text(limit, 0) + " s";
    case Kind::SampleRate:
      return "the sample rate " + std::to_string(rate) + " is not usable";
    case Kind::Cancelled:
      return "the render was cancelled";
  }
  return {};
}

namespace {

// Frames the processor mixes per call when helper threads share the work. Its pipeline fills and drains
// once per call, most threads idling meanwhile, and the rendering thread hands the call's frames on
// alone: with 8192 frames the dense song on 8 threads took about 5% longer than with 32768, which left
// the whole process on 15 threads some 10% more work and time than this. (The mix and each stem hold
// this many frames: 1 MiB each.)
constexpr std::size_t piped_step = 131072;
constexpr std::size_t batch_step = MixPipe::batch * block_frames;

using dsp::StereoFrame;

// Frames waiting to be delivered: rendered straight into the back, taken from the front. The storage is
// compacted when the taken part is at least half of it, so each frame is moved at most a few times, and
// it only ever grows (what the processor writes next is never cleared first).
class FrameQueue {
 public:
  std::size_t size() const noexcept { return tail_ - head_; }
  const StereoFrame* data() const noexcept { return buf_.data() + head_; }
  // Room for `n` more frames at the back, counted as queued: the caller fills it.
  std::span<StereoFrame> extend(std::size_t n) {
    if (head_ > 0 && head_ * 2 >= tail_) {
      std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(head_),
                buf_.begin() + static_cast<std::ptrdiff_t>(tail_), buf_.begin());
      tail_ -= head_;
      head_ = 0;
    }
    if (buf_.size() < tail_ + n) buf_.resize(tail_ + n);
    tail_ += n;
    return std::span(buf_.data() + tail_ - n, n);
  }
  void pop(std::size_t n) noexcept {
    head_ += n;
    if (head_ == tail_) head_ = tail_ = 0;
  }
  // Takes the front `n` frames, as `pop` does, by giving up the storage that holds them (the buffer's
  // frames are those from `skip` on), and goes on in `fresh` (a spare buffer, maybe empty) with the frames
  // after them.
  RenderSink::Buffer give(std::size_t skip, std::size_t n, std::vector<StereoFrame> fresh) {
    const std::size_t rest = size() - n;
    if (fresh.size() < rest) fresh.resize(rest);
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(head_ + n),
              buf_.begin() + static_cast<std::ptrdiff_t>(tail_), fresh.begin());
    RenderSink::Buffer out{std::move(buf_), head_ + skip, n - skip};
    buf_ = std::move(fresh);
    head_ = 0;
    tail_ = rest;
    return out;
  }

 private:
  std::vector<StereoFrame> buf_;
  std::size_t head_ = 0, tail_ = 0;
};

// Where the shared loop hands its final audio.
class Delivery {
 public:
  virtual ~Delivery() = default;
  virtual std::expected<void, std::string> mix(std::span<const StereoFrame> frames) = 0;
  // Stem frames of strip `strip` for output frames [at, at + frames.size()), in order and without gaps;
  // `all_stems` below decides whether silent leading frames are skipped.
  virtual std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                                std::span<const StereoFrame> frames) = 0;
  // The sink that takes the render's own buffers in place of `mix` and `stem` calls, if the delivery goes
  // to one (see RenderSink::keeps_buffers).
  virtual RenderSink* keeper() noexcept { return nullptr; }
  bool all_stems = false;  // every strip's stem from frame 0, silent or not
};

// The rendered range in samples from the options: its start, length and start in ticks.
struct SampleRange {
  std::int64_t start = 0, length = 0, start_tick = 0;
};

template <class Tick>
std::expected<SampleRange, RenderError> render_range(const RenderOptions& options, const Plan& plan,
                                                     const Timeline& tl, const Tick& tick) {
  using E = RenderError;
  const std::uint32_t rate = options.sample_rate;
  std::int64_t start = 0, length = 0, start_tick = 0;
  bool is_ticks = false;
  if (std::holds_alternative<RenderRange::Whole>(options.range.value)) {
    length = tl.length;
    if (length <= 0) return std::unexpected(E{E::Kind::Empty});
  } else if (std::holds_alternative<RenderRange::Loop>(options.range.value)) {
    std::int64_t end = tl.length;
    if (options.song && plan.song.loop_on) {
      start = plan.song.loop_start;
      end = plan.song.loop_end;
    }
    if (end <= start) return std::unexpected(E{E::Kind::Empty});
    length = end - start;
  } else {
    const auto& t = std::get<RenderRange::Ticks>(options.range.value);
    start_tick = std::max<std::int64_t>(t.from, 0);
    start = plan.sample(start_tick);
    const std::int64_t end = plan.sample(std::max<std::int64_t>(t.to, 0));
    if (!(end > start)) return std::unexpected(E{E::Kind::Empty});
    length = end - start;
    is_ticks = true;
  }
  const double seconds = static_cast<double>(length) / rate;
  if (seconds > max_render_seconds) return std::unexpected(E{E::Kind::TooLong, seconds, max_render_seconds});
  if (!is_ticks) start_tick = tick(start);
  return SampleRange{start, length, start_tick};
}

// The render loop of both forms. `prepare(length, tail frames, latency, block, stems)` runs once the range
// is known and may refuse before any audio (the memory budget of the in-memory form, the sink's start).
template <class Prepare>
std::expected<RenderSummary, RenderToError> run_render(const model::Project& project,
                                                       const RenderOptions& options,
                                                       std::unique_ptr<dsp::DspFactory> factory,
                                                       Delivery& out, RenderProgress* progress,
                                                       Prepare&& prepare) {
  using E = RenderError;
  const auto fail = [](E e) { return std::unexpected(RenderToError{e, {}}); };
  const auto refused = [](std::string text) {
    return std::unexpected(RenderToError{std::nullopt, std::move(text)});
  };
  const std::uint32_t rate = options.sample_rate;
  if (rate < 1000 || rate > 768000) return fail(E{E::Kind::SampleRate, 0, 0, rate});

  EnginePair pair = engine_pair(rate, std::move(factory));
  Controller& ctl = *pair.controller;
  Processor& proc = *pair.processor;
  proc.set_skip_idle(options.skip_idle);
  const std::size_t most_threads = RenderWorkers::choose(options.threads, SIZE_MAX);
  const bool parallel = most_threads > 1;
  ctl.set_parallel(parallel, options.split_voices && most_threads >= split_threads);
  ctl.set_batched(!parallel && options.batched);
  ctl.set_pattern(options.pattern);
  ctl.install(project);
  RenderSummary summary;
  summary.warnings = ctl.warnings();
  const Plan& plan = *ctl.plan();
  // Helper threads for the mixing, for this render only (joined before the processor goes).
  struct Helpers {
    Processor& proc;
    std::optional<RenderWorkers> pool;
    ~Helpers() {
      proc.set_workers(nullptr);
      proc.set_cancel(nullptr);
    }
  } helpers{proc, {}};
  if (const std::size_t threads = RenderWorkers::choose(options.threads, ctl.width()); threads > 1) {
    helpers.pool.emplace(threads);
    proc.set_workers(&*helpers.pool);
    // The helpers stop within the block in progress once the render is cancelled.
    if (progress != nullptr) proc.set_cancel(&progress->cancel);
  }
  const Timeline& tl = options.song ? plan.song : plan.pattern;
  const double tempo = plan.tempo_bpm;
  const auto tick = [&](std::int64_t s) { return sample_to_tick(s, tempo, rate); };

  const auto range = render_range(options, plan, tl, tick);
  if (!range) return fail(range.error());
  const std::int64_t start = range->start, length = range->length, start_tick = range->start_tick;

  const std::int64_t lat = ctl.latency();
  // On several threads the processor mixes larger steps (its pipeline fills and drains once per step); on
  // one thread in batches, a step holds at least a whole batch of sub-blocks.
  const std::size_t block = helpers.pool    ? std::max<std::size_t>(options.block, piped_step)
                            : ctl.batched() ? std::max<std::size_t>(options.block, batch_step)
                                            : std::max<std::size_t>(options.block, 1);
  const double tail_s =
      std::isnan(options.tail_seconds) ? 0.0 : std::clamp(options.tail_seconds, 0.0, max_render_seconds);
  const std::int64_t tail_frames =
      options.tail == TailMode::None ? 0 : base::round_sat<std::int64_t>(tail_s * static_cast<double>(rate));
  const std::size_t nstems = options.stems ? plan.strips.size() : 0;
  if (auto refusal = prepare(length, tail_frames, lat, block, nstems); !refusal)
    return std::unexpected(std::move(refusal.error()));

  (void)ctl.send(Command::SetMode{static_cast<std::uint8_t>(options.song ? 1 : 0)});
  (void)ctl.send(Command::SetLoop{std::nullopt, false});
  (void)ctl.send(Command::Play{start_tick});

  // The frames not yet delivered, where the processor renders them: the mix from output frame `delivered`
  // (processor frame delivered + L) and each stem from output frame `delivered`.
  std::vector<std::span<StereoFrame>> views(nstems);
  FrameQueue mix_queue;
  std::vector<FrameQueue> stem_queues(nstems);
  std::vector<bool> sounding(nstems, out.all_stems);
  std::int64_t rendered = 0;   // processor frames
  std::int64_t delivered = 0;  // output frames handed on

  // Auto tail scan over the mix as it arrives.
  const bool auto_tail = options.tail == TailMode::Auto;
  const float threshold =
      static_cast<float>(std::pow(10.0, static_cast<double>(options.threshold_db) / 20.0));
  std::int64_t scan = 0, last_loud = 0;

  const auto pump = [&](std::size_t n) {
    // Rendered in place at the back of the queues, not copied there.
    for (std::size_t i = 0; i < nstems; ++i) views[i] = stem_queues[i].extend(n);
    proc.run(mix_queue.extend(n), views);
    // The first L processor frames of the mix are the latency: dropped (nothing was queued before them).
    const std::int64_t skip = std::clamp<std::int64_t>(lat - rendered, 0, static_cast<std::int64_t>(n));
    if (skip > 0) mix_queue.pop(static_cast<std::size_t>(skip));
    if (auto_tail) {
      const StereoFrame* f = mix_queue.data() + (scan - delivered);
      for (const std::int64_t ready = rendered + static_cast<std::int64_t>(n) - lat; scan < ready;
           ++scan, ++f) {
        if (std::max(std::fabs(f->left), std::fabs(f->right)) > threshold) last_loud = scan + 1;
      }
    }
    rendered += static_cast<std::int64_t>(n);
  };
  // Hands on every output frame before `upto` (all of them rendered, mix and stems).
  const auto deliver = [&](std::int64_t upto) -> std::expected<void, std::string> {
    const std::int64_t count = upto - delivered;
    if (count <= 0) return {};
    const auto n = static_cast<std::size_t>(count);
    // A sink that keeps what it is given takes the very buffers the frames were rendered into.
    RenderSink* const keeper = out.keeper();
    if (keeper != nullptr) {
      if (auto r = keeper->mix_buffer(mix_queue.give(0, n, keeper->spare())); !r) return r;
    } else {
      if (auto r = out.mix(std::span<const StereoFrame>(mix_queue.data(), n)); !r) return r;
      mix_queue.pop(n);
    }
    for (std::size_t i = 0; i < nstems; ++i) {
      const StereoFrame* f = stem_queues[i].data();
      std::size_t first = 0;
      if (!sounding[i]) {
        while (first < n && f[first].left == 0.0f && f[first].right == 0.0f) ++first;
        if (first < n) {
          sounding[i] = true;
          summary.stems.push_back({i, plan.strips[i].name, static_cast<std::uint64_t>(delivered) + first});
        }
      }
      const auto at = static_cast<std::uint64_t>(delivered) + first;
      if (first < n && keeper != nullptr) {
        auto r =
            keeper->stem_buffer(i, plan.strips[i].name, at, stem_queues[i].give(first, n, keeper->spare()));
        if (!r) return r;
        continue;
      }
      if (first < n) {
        auto r = out.stem(i, plan.strips[i].name, at, std::span<const StereoFrame>(f + first, n - first));
        if (!r) return r;
      }
      stem_queues[i].pop(n);
    }
    delivered = upto;
    return {};
  };

  std::int64_t expected_total = tick(start + length + tail_frames) - start_tick;
  const auto step = [&]() -> bool {  // progress and cancel; false when cancelled
    if (progress == nullptr) return true;
    if (progress->cancel.load(std::memory_order_relaxed)) return false;
    progress->total.store(expected_total, std::memory_order_relaxed);
    const std::int64_t done = tick(start + std::max<std::int64_t>(rendered - lat, 0)) - start_tick;
    progress->done.store(std::min(done, expected_total), std::memory_order_relaxed);
    return true;
  };
  const auto cancelled = [&] { return fail(E{E::Kind::Cancelled}); };
  // Output frames known to belong to the result so far.
  const auto final_upto = [&](std::int64_t end_bound) { return std::min(rendered - lat, end_bound); };

  if (!step()) return cancelled();
  while (rendered < length) {
    pump(static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block), length - rendered)));
    if (!step()) return cancelled();
    if (auto r = deliver(std::max<std::int64_t>(final_upto(length), 0)); !r)
      return refused(std::move(r.error()));
  }
  ctl.release();

  std::int64_t end = length;
  if (options.tail == TailMode::Fixed) {
    end = length + tail_frames;
  } else if (auto_tail) {
    const std::int64_t hold = static_cast<std::int64_t>(std::ceil(0.5 * rate));
    const std::int64_t limit = length + tail_frames;
    for (;;) {
      const std::int64_t candidate = std::max(length, last_loud);
      const std::int64_t need = std::min(candidate + hold, limit);
      if (rendered - lat >= need) {
        end = std::min(candidate, limit);
        break;
      }
      // Frames up to the last loud one are certain to stay.
      if (auto r = deliver(std::max<std::int64_t>(final_upto(std::min(candidate, limit)), 0)); !r)
        return refused(std::move(r.error()));
      pump(static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(block), std::max<std::int64_t>(lat + need - rendered, 1))));
      if (!step()) return cancelled();
    }
  }
  expected_total = tick(start + end) - start_tick;
  while (rendered < lat + end) {
    pump(static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block), lat + end - rendered)));
    if (!step()) return cancelled();
    if (auto r = deliver(std::max<std::int64_t>(final_upto(end), 0)); !r)
      return refused(std::move(r.error()));
  }
  if (!step()) return cancelled();
  if (auto r = deliver(end); !r) return refused(std::move(r.error()));

  summary.frames = static_cast<std::uint64_t>(end);
  summary.length = static_cast<std::uint64_t>(length);
  summary.latency = static_cast<std::uint64_t>(lat);
  summary.sample_rate = rate;
  return summary;
}

// The in-memory form's delivery: whole buffers.
class Collect final : public Delivery {
 public:
  std::vector<StereoFrame> audio;
  std::vector<std::vector<StereoFrame>> stems;
  std::vector<std::string> names;
  std::expected<void, std::string> mix(std::span<const StereoFrame> frames) override {
    audio.insert(audio.end(), frames.begin(), frames.end());
    return {};
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t,
                                        std::span<const StereoFrame> frames) override {
    if (stems[strip].empty()) names[strip] = std::string(name);
    stems[strip].insert(stems[strip].end(), frames.begin(), frames.end());
    return {};
  }
};

// The streamed form's delivery: straight to the caller's sink.
class Forward final : public Delivery {
 public:
  explicit Forward(RenderSink& sink) : sink_(sink) {}
  std::expected<void, std::string> mix(std::span<const StereoFrame> frames) override {
    return sink_.mix(frames);
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const StereoFrame> frames) override {
    return sink_.stem(strip, name, at, frames);
  }
  RenderSink* keeper() noexcept override { return sink_.keeps_buffers() ? &sink_ : nullptr; }

 private:
  RenderSink& sink_;
};

}  // namespace

std::expected<RenderResult, RenderError> render(const model::Project& project, const RenderOptions& options,
                                                std::unique_ptr<dsp::DspFactory> factory,
                                                RenderProgress* progress) {
  using E = RenderError;
  Collect out;
  out.all_stems = true;
  const std::uint32_t rate = options.sample_rate;
  // Memory bound: the mix (and every stem) holds at most range + tail + latency + a second (or a block).
  auto prepare = [&](std::int64_t length, std::int64_t tail_frames, std::int64_t lat, std::size_t block,
                     std::size_t nstems) -> std::expected<void, RenderToError> {
    const double frames = static_cast<double>(length) + static_cast<double>(tail_frames) +
                          static_cast<double>(lat) + static_cast<double>(std::max<std::size_t>(block, rate));
    const double bytes_per_frame =
        static_cast<double>(sizeof(dsp::StereoFrame)) * static_cast<double>(1 + nstems);
    if (frames * bytes_per_frame > static_cast<double>(options.memory_budget)) {
      const double limit = std::floor(static_cast<double>(options.memory_budget) / bytes_per_frame / rate);
      return std::unexpected(
          RenderToError{E{E::Kind::TooLong, static_cast<double>(length + tail_frames) / rate,
                          std::min(limit, max_render_seconds)},
                        {}});
    }
    out.audio.reserve(static_cast<std::size_t>(length + rate));
    out.stems.assign(nstems, {});
    out.names.assign(nstems, {});
    return {};
  };
  auto summary = run_render(project, options, std::move(factory), out, progress, prepare);
  if (!summary) return std::unexpected(*summary.error().render);  // the collector never refuses
  RenderResult result;
  result.audio = std::move(out.audio);
  for (std::size_t i = 0; i < out.stems.size(); ++i) {
    out.stems[i].resize(static_cast<std::size_t>(summary->frames));
    result.stems.push_back(Stem{std::move(out.names[i]), std::move(out.stems[i]), i});
  }
  result.warnings = std::move(summary->warnings);
  result.length = static_cast<std::size_t>(summary->length);
  result.latency = static_cast<std::size_t>(summary->latency);
  result.sample_rate = summary->sample_rate;
  return result;
}

std::expected<RenderSummary, RenderToError> render_to(const model::Project& project,
                                                      const RenderOptions& options,
                                                      std::unique_ptr<dsp::DspFactory> factory,
                                                      RenderSink& sink, RenderProgress* progress) {
  Forward out(sink);
  auto prepare = [&](std::int64_t length, std::int64_t tail_frames, std::int64_t, std::size_t,
                     std::size_t nstems) -> std::expected<void, RenderToError> {
    // The mix ends at most the longest tail after the range (the latency is removed from its start).
    const RenderBound bound{static_cast<std::uint64_t>(length) + static_cast<std::uint64_t>(tail_frames),
                            nstems};
    if (auto r = sink.expect(bound); !r)
      return std::unexpected(RenderToError{std::nullopt, std::move(r.error())});
    if (auto r = sink.begin(options.sample_rate); !r)
      return std::unexpected(RenderToError{std::nullopt, std::move(r.error())});
    return {};
  };
  auto summary = run_render(project, options, std::move(factory), out, progress, prepare);
  if (!summary) return summary;
  if (auto r = sink.finish(*summary); !r)
    return std::unexpected(RenderToError{std::nullopt, std::move(r.error())});
  return summary;
}

}  // namespace tavrin::engine
