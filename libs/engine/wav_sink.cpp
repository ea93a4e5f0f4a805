#include "engine/wav_sink.hpp"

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
    if (auto s = w->append_silence(at); !s) return s;
    it = stems_.emplace(strip, std::pair{std::move(path), std::move(*w)}).first;
  }
  return it->second.second.append(frames);
}

std::expected<void, std::string> WavFileSink::finish(const RenderSummary& summary) {
  (void)summary;
  if (!mix_) return std::unexpected("the WAV sink was not started");
  for (auto& [strip, entry] : stems_) {
    if (auto c = entry.second.commit(); !c) return c;
    stem_files_.push_back(entry.first);
  }
  return mix_->commit();
}

}  // namespace tavrin::engine
