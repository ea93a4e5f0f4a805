// Rendering a song with one stem per mixer strip, and measuring the mix and every audible stem. `render`
// runs wherever the caller's back end may be called; `measure_audio` measures the mix and the stems on at
// most one thread per core (the caller's among them) and joins them all before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/host.hpp"
#include "analyze/activity.hpp"
#include "analyze/report.hpp"

namespace tavrin::agent::mix {

using SharedFrames = std::shared_ptr<const std::vector<analyze::Frame>>;

struct StripMeasure {
  analyze::AudioReport report;
  analyze::LowEndStereo low_end;
  std::optional<double> fundamental_hz;  // strongest whole Hz in 30..150 of the loudest low-band window
  analyze::BandEnvelopes envelopes;
  SharedFrames audio;
  std::size_t index = 0;  // mixer track index
};

struct Measurement {
  analyze::AudioReport master;
  analyze::LowEndStereo master_low_end;
  std::vector<StripMeasure> stems;  // audible stems, in stem order
  double seconds = 0.0;
  std::uint32_t sample_rate = 0;
};

// The empty-playlist refusal shared by the mix tools.
inline constexpr std::string_view kEmptyPlaylist = "播放列表是空的，没有可混的歌。先用 arrange 把 Pattern 排上去。";

// Renders `range` at 48 kHz with a one-second tail, song mode, optionally with stems. Fails without
// rendering when the playlist has no pattern clips; a back-end failure becomes "渲染失败：<text>".
// The render's files go to `folder` and are removed when the result is dropped.
std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(AudioBackend& backend,
                                                                        const model::Project& project,
                                                                        engine::RenderRange range, bool stems,
                                                                        const std::filesystem::path& folder);
// The frames of a kept file as the analysis takes them, non-finite samples as they are (empty when the
// file cannot be read).
std::vector<analyze::Frame> file_frames(const std::filesystem::path& file);

// The measures of one stem at `sample_rate` (what each measuring thread computes).
StripMeasure measure_stem(SharedFrames frames, std::uint32_t sample_rate, std::size_t index);

// The strongest whole frequency 30..150 Hz of the window with the loudest low band, or none.
std::optional<double> fundamental(const std::vector<analyze::Frame>& frames, const analyze::BandEnvelopes& env,
                                  std::uint32_t sample_rate);

// The analysis of the mix and of every stem that holds a non-zero sample. Never fails; a stem whose
// measuring fails is left out.
Measurement measure_audio(const RenderedAudio& audio);

}  // namespace tavrin::agent::mix
