// Offline render: a project to stereo audio (and optional per-strip stems) faster than real time, with the
// very machinery that plays it live (a private controller and processor pair).
//
// Threads: `render` runs entirely on the calling thread; the only shared data is the optional
// `RenderProgress`, whose fields another thread may read (and whose cancel flag it may set) at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
  // Largest size of the audio buffers (mix and stems) a render may allocate, in bytes. A render that
  // would need more is refused as too long instead of exhausting memory.
  std::uint64_t memory_budget = std::uint64_t{4} << 30;
};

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
  double seconds = 0.0;       // TooLong: the length asked for
  double limit = 21600.0;     // TooLong: the longest length allowed
  std::uint32_t rate = 0;     // SampleRate
  std::string message() const;
};

inline constexpr double max_render_seconds = 21600.0;

// Renders a project. The factory is consumed. Never throws.
std::expected<RenderResult, RenderError> render(const model::Project& project, const RenderOptions& options,
                                                std::unique_ptr<dsp::DspFactory> factory,
                                                RenderProgress* progress = nullptr);

}  // namespace tavrin::engine
