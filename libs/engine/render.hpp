// Offline render: a project to stereo audio (and optional per-strip stems) faster than real time, with the
// very machinery that plays it live (a private controller and processor pair).
//
// Two forms share one render loop:
// - `render_to` streams the audio block by block into a `RenderSink` (a file writer such as `WavFileSink`,
//   or any consumer). It holds only a few blocks and the auto tail's half second of look-ahead, so its
//   memory does not grow with the song; its length limit is the six-hour range limit (and the disk).
//   Stems go only to strips that carry sound.
// - `render` collects the whole mix (and a stem for every insert strip) in memory, within
//   `RenderOptions::memory_budget`.
//
// Threads: both run on the calling thread (the sink's calls too), which may share each block's mixing
// with helper threads of its own (`RenderOptions::threads`): instruments and the effects of the strips and
// the master run as a pipeline, each on its own sub-blocks in order, summed in one fixed order, so the bits
// do not depend on the number of threads. The helpers live only while the render runs; a cancelled render
// stops them within the block in progress (each ends the sub-block it is mixing).
// The only shared data is the optional `RenderProgress`, whose fields another thread may read (and whose
// cancel flag it may set) at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dsp/dsp.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

struct RenderRange {
  struct Whole {};
  struct Loop {};
  struct Ticks {
    std::int64_t from = 0;
    std::int64_t to = 0;
  };
  std::variant<Whole, Loop, Ticks> value;
};

enum class TailMode : std::uint8_t { None, Fixed, Auto };

struct RenderOptions {
  RenderRange range;
  std::optional<std::string> pattern;
  std::optional<std::filesystem::path> assets;  // for the caller's factory; not read here
  TailMode tail = TailMode::None;
  float threshold_db = -90.0f;
  double tail_seconds = 0.0;
  std::size_t block = 1024;
  std::uint32_t sample_rate = 48000;
  bool song = true;
  bool stems = false;
  // Effects whose input is silent skip their work once they have rung out; the output is the same
  // either way (off: every effect processes every block, for comparisons).
  bool skip_idle = true;
  // Threads that mix the render, the calling one included: 0 for the machine's cores (bounded by the
  // TAVRIN_RENDER_THREADS environment variable when set). Fewer run when the project has fewer mixing
  // stages (instruments and effects) than that; 1 mixes everything on the calling thread. The output is
  // the same bits for any number.
  std::size_t threads = 0;
  // On one thread, each mixing stage takes a batch of sub-blocks in turn, its state kept in the caches
  // meanwhile; off, every stage mixes each sub-block before the next, as the live engine does (the same
  // bits either way).
  bool batched = true;
  // From `split_threads` threads a splitting instrument's voices render in parts; off, every instrument
  // stays one stage (the same bits either way; for measuring what the split costs and gains).
  bool split_voices = true;
  // Largest size of the audio buffers (mix and stems) an in-memory `render` may allocate, in bytes. A
  // render that would need more is refused as too long instead of exhausting memory. `render_to` keeps no
  // whole buffers and ignores it.
  std::uint64_t memory_budget = std::uint64_t{4} << 30;
};

// Threads from which a splitting instrument's voices render in parts (`InstrumentDsp::split_voices`):
// from 8, the busiest instrument (a sixth of the dense song, alone one stage) holds the wall speed-up near
// its bound, and the parts take about 15 % more work than the whole (12–21 % across runs); with 4, the
// split costs a tenth more work and gains no time.
inline constexpr std::size_t split_threads = 8;

struct RenderProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
  std::atomic<bool> cancel{false};
};

struct Stem {
  std::string name;
  std::vector<dsp::StereoFrame> audio;
  std::size_t strip = 0;
};

struct RenderResult {
  std::vector<dsp::StereoFrame> audio;
  std::vector<Stem> stems;
  std::vector<std::string> warnings;
  std::size_t length = 0;
  std::size_t latency = 0;
  std::uint32_t sample_rate = 0;
};

struct RenderError {
  enum class Kind : std::uint8_t { Empty, TooLong, SampleRate, Cancelled };
  Kind kind = Kind::Empty;
  double seconds = 0.0;    // TooLong: the length asked for
  double limit = 21600.0;  // TooLong: the longest length allowed
  std::uint32_t rate = 0;  // SampleRate
  std::string message() const;
};

inline constexpr double max_render_seconds = 21600.0;

// Renders a project into memory. The factory is consumed. Never throws.
std::expected<RenderResult, RenderError> render(const model::Project& project, const RenderOptions& options,
                                                std::unique_ptr<dsp::DspFactory> factory,
                                                RenderProgress* progress = nullptr);

// What a streamed render produced, given to `RenderSink::finish` and returned by `render_to`.
struct RenderSummary {
  struct StemInfo {
    std::size_t strip = 0;    // insert strip index
    std::string name;         // the strip's name
    std::uint64_t first = 0;  // output frame of the strip's first sound; earlier frames are silence
  };
  std::uint64_t frames = 0;   // frames of the mix: range plus tail
  std::uint64_t length = 0;   // frames of the range without tail
  std::uint64_t latency = 0;  // frames removed from the start of the mix
  std::uint32_t sample_rate = 0;
  std::vector<std::string> warnings;
  std::vector<StemInfo> stems;  // strips that carried sound, in the order they first did
};

// The most a streamed render can deliver, known before its first frame: frames of the range and its longest
// tail (an automatic tail may end sooner), and the strips that may get a stem (none without stems).
struct RenderBound {
  std::uint64_t frames = 0;
  std::size_t strips = 0;
};

// Where a streamed render delivers its audio. All calls come from the rendering thread, in this order:
// `expect` once, then `begin` once; then `mix` and `stem` calls as audio becomes final (never revised), each
// continuing where the previous call for the same stream stopped; then `finish` once, only when the render
// succeeded. A failed or cancelled render just stops calling (the sink's destructor cleans up). Any call may
// refuse with a message, which ends the render with that message.
class RenderSink {
 public:
  virtual ~RenderSink() = default;
  // Before `begin`: the most the render will deliver. A sink that holds what it is given within a limit
  // decides here what it takes, or refuses the render before any audio.
  virtual std::expected<void, std::string> expect(const RenderBound& bound) {
    (void)bound;
    return {};
  }
  // Before any audio: the rate the audio comes at.
  virtual std::expected<void, std::string> begin(std::uint32_t sample_rate) {
    (void)sample_rate;
    return {};
  }
  // The next frames of the mix (latency removed); frame k of the whole mix is output frame k.
  virtual std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) = 0;
  // The next frames of insert strip `strip`'s stem (only when stems were asked for). A strip's first call
  // comes with its first frame that is not silent, at output frame `at`; frames before it are silence.
  // From then on its calls cover every frame up to the end of the mix. A strip that never sounds gets
  // no call.
  virtual std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                                std::span<const dsp::StereoFrame> frames) {
    (void)strip, (void)name, (void)at, (void)frames;
    return {};
  }
  // After the last frames.
  virtual std::expected<void, std::string> finish(const RenderSummary& summary) = 0;

  // Frames in a buffer given up with them: the call's frames are [from, from + count) of `storage`.
  struct Buffer {
    std::vector<dsp::StereoFrame> storage;
    std::size_t from = 0, count = 0;
    std::span<const dsp::StereoFrame> frames() const noexcept { return {storage.data() + from, count}; }
  };
  // A sink that keeps the frames it is given for later (a writer on a thread of its own) says so here.
  // The render then hands it the buffers it rendered into, through `mix_buffer` and `stem_buffer` in place
  // of `mix` and `stem` (the same calls in the same order), and renders on into the buffers `spare` gives
  // back (an empty one when it has none), so that no frame is copied on the way.
  virtual bool keeps_buffers() const noexcept { return false; }
  virtual std::expected<void, std::string> mix_buffer(Buffer&& buffer) { return mix(buffer.frames()); }
  virtual std::expected<void, std::string> stem_buffer(std::size_t strip, std::string_view name,
                                                       std::uint64_t at, Buffer&& buffer) {
    return stem(strip, name, at, buffer.frames());
  }
  virtual std::vector<dsp::StereoFrame> spare() { return {}; }
};

// A streamed render's failure: the render's own error, or the sink's refusal.
struct RenderToError {
  std::optional<RenderError> render;  // set unless the sink refused
  std::string sink;                   // the sink's message otherwise
  std::string message() const { return render ? render->message() : sink; }
};

// Renders a project block by block into `sink` (see RenderSink). Same options, ranges, tails, progress and
// errors as `render`, but no memory budget: the memory used does not depend on the length. Stems (when
// asked for) go only to strips that carry sound. The factory is consumed. Never throws (the sink's own
// calls aside).
std::expected<RenderSummary, RenderToError> render_to(const model::Project& project,
                                                      const RenderOptions& options,
                                                      std::unique_ptr<dsp::DspFactory> factory,
                                                      RenderSink& sink, RenderProgress* progress = nullptr);

}  // namespace tavrin::engine
