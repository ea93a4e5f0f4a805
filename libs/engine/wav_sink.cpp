/*
 * Streams a render's mix and its stems into WAV writers that work on temporary files, and puts
 * them in place at the end. `begin` must come first: it opens the mix writer and stores the rate
 * that stem writers, opened on a strip's first block, will use. `finish` seals the writers, then
 * publishes them.
 */
#include "engine/wav_sink.hpp"

#include <system_error>
#include <utility>

namespace tavrin::engine {

WavFileSink::WavFileSink(std::filesystem::path path, WavFormat format, StemPath stem_path)
    : path_(std::move(path)), format_(format), stem_path_(std::move(stem_path)) {}

std::expected<void, std::string> WavFileSink::begin(std::uint32_t sample_rate) {
  rate_ = sample_rate;
  auto w = WavStreamWriter::create(path_, sample_rate, format_);
  if (!w) return std::unexpected(std::move(w.error()));
  mix_.emplace(std::move(*w));
  return {};
}

std::expected<void, std::string> WavFileSink::mix(std::span<const dsp::StereoFrame> frames) {
  if (!mix_) return std::unexpected("the WAV sink was not started");
  return mix_->append(frames);
}

std::expected<void, std::string> WavFileSink::stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                                   std::span<const dsp::StereoFrame> frames) {
  if (!stem_path_) return {};
  auto it = stems_.find(strip);
  if (it == stems_.end()) {
    std::filesystem::path path = stem_path_(strip, name);
    auto w = WavStreamWriter::create(path, rate_, format_);
    if (!w) return std::unexpected(std::move(w.error()));
    // A strip first heard at frame 48000 gets 48000 silent frames, which lines it up with the mix.
    // `at` counts only here: later blocks are appended as they come, so they must follow without
    // gaps.
    if (auto s = w->append_silence(at); !s) return s;
    it = stems_.emplace(strip, std::pair{std::move(path), std::move(*w)}).first;
  }
  return it->second.second.append(frames);
}

std::expected<void, std::string> WavFileSink::finish(const RenderSummary& summary) {
  (void)summary;
  if (!mix_) return std::unexpected("the WAV sink was not started");
  // Every file is completed before any is put in place, and a failure while putting them in place removes
  // the ones already there: a render leaves all of its files or none.
  for (auto& [strip, entry] : stems_)
    if (auto s = entry.second.seal(); !s) return s;
  if (auto s = mix_->seal(); !s) return s;
  std::vector<std::filesystem::path> placed;
  // The error code overload of `remove` does not throw, so the caller still gets the publish
  // error.
  auto undo = [&] {
    std::error_code ignored;
    for (const auto& p : placed) std::filesystem::remove(p, ignored);
  };
  for (auto& [strip, entry] : stems_) {
    if (auto p = entry.second.publish(); !p) {
      undo();
      return p;
    }
    placed.push_back(entry.first);
  }
  // The mix goes last, so its appearance means that the stems are already in place.
  if (auto p = mix_->publish(); !p) {
    undo();
    return p;
  }
  stem_files_ = std::move(placed);
  return {};
}

}  // namespace tavrin::engine
