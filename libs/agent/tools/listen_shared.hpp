// What the listen tools share: the reply and failure shapes, the cue shown while rendering, number
// texts, the folder a written file goes to, and a sink that measures the mix's sample peak.
//
// Threads: any; `cue` on the host's thread.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/tools/listen.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"

namespace tavrin::agent::listen {

using Handled = std::expected<Outcome, Fail>;

inline std::unexpected<Fail> failed(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

inline Outcome later(std::function<Reply()> run) {
  return Outcome{Outcome::Later{std::move(run)}};
}

// Shows the human which bars are being rendered or played (none: the whole song or pattern).
inline void cue(Host& host, const std::optional<Target>& t) {
  host.cue(Cue{Cue::Render{t ? t->cue_range : std::nullopt}});
}

inline std::string opt1(const std::optional<double>& v) {
  return v ? fmt::format("{:.1f}", *v) : std::string("n/a");
}

inline double rate_of(const RenderedAudio& a) {
  return static_cast<double>(std::max<std::uint32_t>(a.sample_rate, 1));
}

inline Reply text_and_json(std::string text, Json value) {
  Reply r;
  r.content.push_back(TextContent{std::move(text)});
  r.structured = std::move(value);
  return r;
}

// Sets "revision" and "warnings" as `finish` does.
inline Json finished(std::uint64_t revision, Json value, const std::vector<std::string>& warnings) {
  Reply r = finish(revision, std::move(value), warnings);
  return r.structured.value_or(Json(nullptr));
}

inline Json strings(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& t : v) a.push_back(t);
  return a;
}

// Creates the folder a file goes to; the system's reason when it cannot be made.
inline std::optional<std::string> make_folder(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

inline engine::WavFormat float_wav() {
  return engine::WavFormat{engine::WavDepth::Float32, false, engine::wav_dither_seed};
}

// The sample peak of the mix as it is rendered.
class PeakSink final : public engine::RenderSink {
 public:
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    // Eight running peaks side by side (the largest of them is the peak whatever their order), so the
    // loop runs in vector lanes.
    const auto keep = [](float& peak, float v) {
      const float a = std::fabs(v);
      peak = a > peak ? a : peak;  // NaN compares false
    };
    float lanes[8];
    std::fill(std::begin(lanes), std::end(lanes), peak_);
    const std::size_t n = frames.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
      for (std::size_t j = 0; j < 4; ++j) {
        keep(lanes[2 * j], frames[i + j].left);
        keep(lanes[2 * j + 1], frames[i + j].right);
      }
    for (; i < n; ++i) {
      keep(lanes[0], frames[i].left);
      keep(lanes[1], frames[i].right);
    }
    for (float l : lanes) keep(peak_, l);
    frames_ += frames.size();
    return {};
  }
  std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
  // As `peak_db` of the frames seen.
  std::optional<double> peak_db() const {
    if (frames_ == 0 || !(peak_ > 0.0f)) return std::nullopt;
    const double db = 20.0 * std::log10(static_cast<double>(peak_));
    if (!std::isfinite(db)) return std::nullopt;
    return db;
  }

 private:
  float peak_ = 0.0f;
  std::uint64_t frames_ = 0;
};

}  // namespace tavrin::agent::listen
