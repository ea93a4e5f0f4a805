// Exports of the open song to WAV, AAC (.m4a) or Standard MIDI File: the dialog's settings, their range
// resolved to ticks with the user-facing refusals, and the job that renders, encodes and writes on a
// thread of its own. The file appears only whole: the job writes a temporary sibling and renames it.
//
// Threads: `ExportJob::start` runs on the UI thread and starts one "export" thread per job. The UI thread
// reads `progress` and `rendered` without a lock and `state()` under a short lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/render.hpp"
#include "model/project.hpp"
#include "state/clock.hpp"

namespace tavrin::app {

enum class ExportRange : std::uint8_t { Song = 0, Loop = 1, Custom = 2, Section = 3 };
enum class ExportFormat : std::uint8_t { Wav = 0, Aac = 1, Midi = 2 };

struct ExportSettings {
  ExportRange range = ExportRange::Song;
  std::size_t section = 0;
  std::string start = "1:1";
  std::string end = "5:1";
  std::optional<std::filesystem::path> path;
  double tail_secs = 2.0;
  std::uint32_t sample_rate = 48000;
  std::uint32_t bitrate_kbps = 192;
  bool dither = true;
  ExportFormat format = ExportFormat::Wav;
  std::uint8_t bit_depth = 0;  // 0 16-bit, 1 24-bit, 2 32-bit float

  // (start, end) in ticks, or the text that says why there is nothing to export.
  std::expected<std::pair<std::int64_t, std::int64_t>, std::string> resolve_range(
      const model::Project& project) const;
  // Chooses a format: sets the extension of `path` ("wav", "m4a", "mid"); AAC takes 48000 unless the rate
  // is 44100 or 48000.
  void set_format(ExportFormat f);
};

// Ticks as "bar:beat" or "bar:beat:tick" (bars and beats from 1).
std::string bar_beat(std::uint8_t numerator, std::uint8_t denominator, std::int64_t ticks);
// "bar", "bar:beat" or "bar:beat:tick" (full-width colons allowed) to ticks; none when refused.
std::optional<std::int64_t> parse_position(std::uint8_t numerator, std::uint8_t denominator,
                                           std::string_view text);

struct JobState {
  struct Done {
    std::filesystem::path path;
  };
  struct Failed {
    std::string text;
  };
  struct Cancelled {};
  std::variant<Done, Failed, Cancelled> value;
};

// What the job and the window share.
struct ExportShared {
  engine::RenderProgress progress;  // done, total, cancel
  std::atomic<bool> rendered{false};
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<JobState> state;
};

class ExportJob {
 public:
  // Starts the job on its own thread. When the thread cannot be started the job ends at once as Failed.
  static ExportJob start(model::Project snapshot, const ExportSettings& settings,
                         std::pair<std::int64_t, std::int64_t> range,
                         std::optional<std::filesystem::path> assets);

  const std::filesystem::path& temp_path() const { return temp_path_; }
  std::int64_t done() const { return shared_->progress.done.load(std::memory_order_relaxed); }
  std::int64_t total() const { return shared_->progress.total.load(std::memory_order_relaxed); }
  bool rendered() const { return shared_->rendered.load(std::memory_order_relaxed); }
  void cancel() { shared_->progress.cancel.store(true, std::memory_order_relaxed); }
  // The result once the job has ended, else none.
  std::optional<JobState> state() const;
  // Waits at most `limit` for the result (tests and quitting).
  std::optional<JobState> wait_for(Duration limit) const;

 private:
  std::filesystem::path temp_path_;
  std::shared_ptr<ExportShared> shared_;
};

// The temporary file name for a target: ".{file name}.{pid}-{n}.part" in the target's folder.
std::filesystem::path export_temp_path(const std::filesystem::path& target, std::uint64_t n);

}  // namespace tavrin::app
