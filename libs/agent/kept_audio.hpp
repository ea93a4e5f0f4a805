// Renders kept in files (see RenderedAudio): rendering block by block into the files of a folder, turning an
// in-memory render into the same files, and reading the files back in pieces.
//
// The files of one render are "<pid>-<n>.wav" (the mix) and "<pid>-<n>-m<strip number>.wav" (the stems) in
// the folder ".kept-renders" of an output folder. The first render of a process into a folder removes the
// files that processes no longer running left behind there.
//
// Threads: any thread; the functions share nothing but the process-wide render counter and the list of
// folders already cleaned (both locked or atomic).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agent/host.hpp"
#include "analyze/image.hpp"
#include "analyze/report.hpp"
#include "dsp/dsp.hpp"
#include "engine/render.hpp"

namespace tavrin::agent {

// Frames per piece when a kept file is read back.
inline constexpr std::size_t kReadBlock = 16384;

// The folder of the kept renders of an output folder.
std::filesystem::path kept_folder(const std::filesystem::path& output_dir);

// Renders block by block into new files in `place.folder` (created when missing); the sinks of
// `place.also` receive every call too (no folder: the system's temporary folder). The factory is consumed.
// Failure: the render's or a sink's message; no file is left. A render that mixes on several threads writes
// the files (and calls the sinks of `place.also`, in order and one call at a time) on a writer thread of its
// own while it mixes on.
std::expected<std::shared_ptr<const RenderedAudio>, std::string> render_files(
    const model::Project& project, const RenderRequest& request, std::unique_ptr<dsp::DspFactory> factory,
    const RenderPlace& place);

// The files `render_files` would have written for an in-memory render, the sinks of `place.also` receiving
// the same calls a streamed render gives (a stem only for a strip with a sample that is not zero, from its
// first such frame).
std::expected<std::shared_ptr<const RenderedAudio>, std::string> keep_result(
    const engine::RenderResult& result, const RenderPlace& place);

// Calls `piece` with consecutive pieces of a kept file's frames, in order, at most `block` frames each.
std::expected<void, std::string> for_each_piece(
    const std::filesystem::path& file, const std::function<void(std::span<const dsp::StereoFrame>)>& piece,
    std::size_t block = kReadBlock);
// A kept file's frames in memory, all at once.
std::expected<std::vector<dsp::StereoFrame>, std::string> load_frames(const std::filesystem::path& file);
// The largest absolute sample of a kept file (NaN skipped); 0 for silence or a file that cannot be read.
float file_peak(const std::filesystem::path& file);
// The analysis picture (PNG bytes) of a kept file at `sample_rate`, the file read in pieces: memory holds a
// block and a transform window, never the audio. Failure: the file cannot be read, or ends early.
std::expected<std::vector<std::uint8_t>, std::string> file_picture(const std::filesystem::path& file,
                                                                   std::uint32_t sample_rate,
                                                                   const analyze::PictureOptions& options);
// The analysis report of a kept file, read in pieces (twice when it has onsets to place), never held
// whole (the report of no audio at `sample_rate` when the file cannot be read).
analyze::AudioReport analyze_file(const std::filesystem::path& file, std::uint32_t sample_rate);

// Forwards every call to each of `sinks` in turn; the first refusal ends the call with its message.
class TeeSink final : public engine::RenderSink {
 public:
  explicit TeeSink(std::vector<engine::RenderSink*> sinks) : sinks_(std::move(sinks)) {}
  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override;

 private:
  std::vector<engine::RenderSink*> sinks_;
};

// Wraps a sink whose failure must not end the render (a file written beside a kept render): its first
// refusal is kept in `error()` and later calls are no longer forwarded; every call answers success.
class SideSink final : public engine::RenderSink {
 public:
  explicit SideSink(engine::RenderSink& inner) : inner_(inner) {}
  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override;
  // The refusal, when there was one.
  const std::optional<std::string>& error() const { return error_; }
  // Whether `finish` reached the inner sink and it accepted.
  bool finished() const { return finished_; }

 private:
  std::expected<void, std::string> pass(std::expected<void, std::string> r);
  engine::RenderSink& inner_;
  std::optional<std::string> error_;
  bool finished_ = false;
};

}  // namespace tavrin::agent
