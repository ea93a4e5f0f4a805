// Renders kept in files (see RenderedAudio): rendering block by block into the files of the render cache,
// turning an in-memory render into the same files, reading the files back in pieces, and the cache itself.
//
// The cache holds scratch files that must not travel with a song, so they live in
// "<cache>/kept-renders/<pid>" (AppPaths::cache_dir(), e.g. ~/.cache/tavrin), never in an output folder a
// user copies, syncs or versions. One render's files are "<pid>-<n>.wav" (the mix) and
// "<pid>-<n>-m<strip number>.wav" (the stems).
// - A byte budget bounds what the process keeps: TAVRIN_RENDER_CACHE_MB (a positive integer) or 4096 MB,
//   never more than a quarter of the cache file system's free space when the render starts.
// - Before its first frame a render reserves the most it can write (the range and the longest tail, for
//   the mix and every strip that may sound), process-wide so that concurrent renders see each other; the
//   oldest renders of the caller's store go first to make room. A render too large by itself keeps its mix
//   alone; one whose mix does not fit is refused, or keeps nothing when the caller wants only its other
//   sinks. Bytes are counted against the reservation as they are written (a render that would pass it
//   fails), settled to the written size at the end and given back when the files go: the budget holds
//   while the files grow, so one long render cannot fill the disk.
// - The process removes its folder on every exit (`remove_kept_renders`, also from an exit hook); no file
//   is made after that. A start removes the folders of processes no longer running
//   (`sweep_kept_renders`), so a crash leaves files only until the next start.
//
// Threads: any thread; the cache's state (folders, reservations, closed) is behind one lock, the render
// counter is atomic.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The render cache's budget when nothing else is configured.
inline constexpr std::uint64_t kDefaultCacheMb = 4096;

// This process's folder of kept renders, "<cache>/kept-renders/<pid>" (made by the first render).
std::filesystem::path kept_folder();
// The budget now: TAVRIN_RENDER_CACHE_MB or the default, capped at a quarter of the free space of the
// cache's file system.
CacheBudget cache_budget();
// Bytes the process's kept renders hold: reserved by renders under way, written by the others.
std::uint64_t kept_bytes();
// Removes this process's folder of kept renders with every file in it, and closes the cache for the rest
// of the process: a render under way fails at its next write, and later renders are refused before they
// make a file. Any thread, any number of times, also while renders run. Called at every end of the
// programs; the first render registers it with std::atexit as well.
void remove_kept_renders();
// Removes the folders of kept renders that processes no longer running left behind (a crash, a kill).
// Called at the start of the programs (and by the first render of a process). Any thread.
void sweep_kept_renders();

// "渲染缓存的预算（N MB）", the disk's share named when it set the budget.
std::string budget_text(const CacheBudget& budget);
// What makes the budget larger: "把 TAVRIN_RENDER_CACHE_MB 调大", or room on the disk.
std::string more_room_text(const CacheBudget& budget);

// Renders block by block into new files in this process's folder of the render cache, within its budget
// (see above); the sinks of `place.also` receive every call too. The factory is consumed. Failure: the
// render's, the cache's or a sink's message; no file is left. A render that mixes on several threads
// writes the files (and calls the sinks of `place.also`, in order and one call at a time) on a writer
// thread of its own while it mixes on.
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
  std::expected<void, std::string> expect(const engine::RenderBound& bound) override;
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
  std::expected<void, std::string> expect(const engine::RenderBound& bound) override;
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
