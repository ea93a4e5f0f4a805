// A render sink that writes WAV files: the mix to one file and, when the render asks for stems, one file
// per mixer strip that carries sound.
//
// Threads: used by the rendering thread only (see RenderSink).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render.hpp"
#include "engine/wav.hpp"

namespace tavrin::engine {

class WavFileSink final : public RenderSink {
 public:
  // Where the stem of insert strip `strip` (named `name`) goes.
  using StemPath = std::function<std::filesystem::path(std::size_t strip, std::string_view name)>;

  // The mix goes to `path`; stems go to `stem_path(strip, name)` (without one, stems are not written).
  // Every file is written through a temporary sibling and appears only when the render finishes; a stem
  // starts with silence up to the strip's first sound, so it is exactly as long as the mix. A failed or
  // cancelled render (or a sink dropped before `finish`) leaves no file behind, and neither does a `finish`
  // that fails: every file is completed before the first is put in place, and the ones already in place are
  // removed again when a later one cannot be.
  explicit WavFileSink(std::filesystem::path path, WavFormat format = {}, StemPath stem_path = {});

  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const RenderSummary& summary) override;

  // After `finish`: the stem files written, in strip order.
  const std::vector<std::filesystem::path>& stem_files() const noexcept { return stem_files_; }

 private:
  std::filesystem::path path_;
  WavFormat format_;
  StemPath stem_path_;
  std::uint32_t rate_ = 0;
  std::optional<WavStreamWriter> mix_;
  std::map<std::size_t, std::pair<std::filesystem::path, WavStreamWriter>> stems_;
  std::vector<std::filesystem::path> stem_files_;
};

}  // namespace tavrin::engine
