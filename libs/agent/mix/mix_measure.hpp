// Rendering a song with one stem per mixer strip, and measuring the mix and every audible stem. `render`
// runs wherever the caller's back end may be called; `measure_audio` measures the mix and the stems on at
// most one thread per core (the caller's among them) and joins them all before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/host.hpp"
#include "analyze/activity.hpp"
#include "analyze/report.hpp"
#include "engine/wav.hpp"

namespace tavrin::agent::mix {

// A stem's frames: held in memory, or in a kept file that is read in pieces (the render owning the file
// is held, so the file stays while the frames are in use). Reading is const and may happen on any thread.
class StemFrames {
 public:
  explicit StemFrames(std::vector<analyze::Frame> frames) : memory_(std::move(frames)) {}
  StemFrames(std::filesystem::path file, std::shared_ptr<const RenderedAudio> owner);
  std::uint64_t size() const { return reader_ ? reader_->frames() : memory_.size(); }
  // Copies up to out.size() frames starting at `from` into `out`; the number copied (0 past the end or
  // when the file cannot be read).
  std::size_t read(std::uint64_t from, std::span<analyze::Frame> out) const;

 private:
  std::vector<analyze::Frame> memory_;
  std::optional<engine::WavReader> reader_;
  std::shared_ptr<const RenderedAudio> owner_;
};

using SharedFrames = std::shared_ptr<const StemFrames>;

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
inline constexpr std::string_view kEmptyPlaylist =
    "播放列表是空的，没有可混的歌。先用 arrange 把 Pattern 排上去。";

// Renders `range` at 48 kHz with a one-second tail, song mode, optionally with stems. Fails without
// rendering when the playlist has no pattern clips; a back-end failure becomes "渲染失败：<text>". The
// render's files go to the render cache, whose budget may drop the oldest renders of `renders` (none: no
// store) to make room, and are removed when the result is dropped. Stems asked for that the budget left out
// fail the render with the reason ("整首歌太长，按渲染缓存的预算（N MB）只留下了混音……").
std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(AudioBackend& backend,
                                                                        const model::Project& project,
                                                                        engine::RenderRange range, bool stems,
                                                                        RenderStore* renders);
// Calls `piece` with consecutive pieces of the frames, in order.
void for_each_piece(const StemFrames& frames, const std::function<void(analyze::Frames)>& piece);

// The measures of one stem at `sample_rate` (what each measuring thread computes).
StripMeasure measure_stem(SharedFrames frames, std::uint32_t sample_rate, std::size_t index);

// The strongest whole frequency 30..150 Hz of the window with the loudest low band, or none.
std::optional<double> fundamental(const StemFrames& frames, const analyze::BandEnvelopes& env,
                                  std::uint32_t sample_rate);

// The analysis of the mix and of every stem that holds a non-zero sample, each file read in pieces (the
// stems' frames stay in their files, held through the render). Never fails; a stem whose measuring fails
// is left out.
Measurement measure_audio(const std::shared_ptr<const RenderedAudio>& audio);

}  // namespace tavrin::agent::mix
