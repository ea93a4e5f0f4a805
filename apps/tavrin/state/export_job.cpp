/*
 * Turns export settings into a tick range and carries out the export on a detached thread.
 * resolve_range gives the range or the refusal to show; ExportJob::start copies everything the
 * work needs, and run_job writes a temporary file and renames it onto the target. The window and
 * the thread meet only in ExportShared, which both own through shared pointers, so either may go
 * away first. The job counts as ended once store has put a state there.
 */
#include "state/export_job.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/num.hpp"
#include "base/text.hpp"
#include "engine/factory.hpp"
#include "engine/m4a.hpp"
#include "engine/midi.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "model/time.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

// Ticks in one beat, with 3840 to a whole note: a denominator of 4 gives 960, 8 gives 480. A
// denominator of 0 is taken as 1 to avoid dividing by zero.
std::int64_t beat_len(std::uint8_t denominator) {
  return 3840 / std::max<std::int64_t>(denominator, 1);
}

// The end of the clip that finishes last, not of the last clip in the list; 0 without clips. A sum
// too large for the type stays at the maximum instead of wrapping to a negative end.
std::int64_t song_end(const model::Project& p) {
  std::int64_t end = 0;
  for (const auto& c : p.playlist.clips) end = std::max(end, base::saturating_add(c.start, c.length));
  return end;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Positions

std::optional<std::int64_t> parse_position(std::uint8_t numerator, std::uint8_t denominator,
                                           std::string_view text) {
  // Full-width colons read as ":".
  const std::string_view trimmed = base::trim(text);
  constexpr std::string_view kWide = "：";
  std::string s;
  for (std::size_t i = 0; i < trimmed.size();) {
    // The full-width colon takes several bytes, so it is matched as a whole; anything else is
    // copied byte by byte, which leaves other multi-byte characters intact for the parser to
    // judge.
    if (trimmed.substr(i, kWide.size()) == kWide) {
      s += ':';
      i += kWide.size();
    } else {
      s += trimmed[i++];
    }
  }
  auto pos = model::BarBeatTick::from_str(s);
  if (!pos) return std::nullopt;
  const std::int64_t bl = beat_len(denominator);
  // The beat must exist in the meter and the tick must lie within the beat, so in 3/4 both "2:4"
  // and "2:1:960" are refused instead of carrying over into the next bar or beat.
  if (pos->tick >= bl || pos->beat < 1 || pos->beat > numerator) return std::nullopt;
  // Each step is checked for overflow because the bar number is typed by the user. In 4/4,
  // "3:2:120" gives 2 bars, 8 beats, 9 beats, 8640 ticks and finally 8760. Bar 0 passes these
  // steps but ends negative, and the last test refuses it.
  auto bars = base::checked_sub<std::int64_t>(pos->bar, 1);
  if (!bars) return std::nullopt;
  auto beats = base::checked_mul<std::int64_t>(*bars, numerator);
  if (!beats) return std::nullopt;
  beats = base::checked_add<std::int64_t>(*beats, static_cast<std::int64_t>(pos->beat) - 1);
  if (!beats) return std::nullopt;
  auto ticks = base::checked_mul<std::int64_t>(*beats, bl);
  if (!ticks) return std::nullopt;
  ticks = base::checked_add<std::int64_t>(*ticks, pos->tick);
  if (!ticks || *ticks < 0) return std::nullopt;
  return *ticks;
}

std::string bar_beat(std::uint8_t numerator, std::uint8_t denominator, std::int64_t ticks) {
  const std::int64_t bl = beat_len(denominator);
  const std::int64_t bar_len = bl * std::max<std::int64_t>(numerator, 1);
  // Floor division keeps beats and ticks in range for negative positions too: in 4/4, -1 reads as
  // "0:4:959", and 8760 reads as "3:2:120", the text parse_position turns back into 8760.
  const std::int64_t bar = base::div_floor(ticks, bar_len) + 1;
  const std::int64_t rest = base::mod_floor(ticks, bar_len);
  const std::int64_t beat = rest / bl + 1;
  const std::int64_t tick = rest % bl;
  if (tick == 0) return fmt::format("{}:{}", bar, beat);
  return fmt::format("{}:{}:{}", bar, beat, tick);
}

// ---------------------------------------------------------------------------------------------------
// Settings

std::expected<std::pair<std::int64_t, std::int64_t>, std::string> ExportSettings::resolve_range(
    const model::Project& project) const {
  using R = std::expected<std::pair<std::int64_t, std::int64_t>, std::string>;
  const auto& meter = project.meter;
  switch (range) {
    case ExportRange::Song: {
      const std::int64_t end = song_end(project);
      if (end >= 1) return std::pair<std::int64_t, std::int64_t>{0, end};
      return R(std::unexpect, "播放列表是空的，没有可导出的内容");
    }
    case ExportRange::Loop: {
      const auto& loop = project.playlist.loop_region;
      // A region that is empty or reversed is refused like a missing one.
      if (loop && loop->start < loop->end)
        return std::pair<std::int64_t, std::int64_t>{loop->start, loop->end};
      return R(std::unexpect, "工程没有循环区间");
    }
    case ExportRange::Custom: {
      // The start is parsed first, so when both fields are wrong the user is told about the start.
      auto s = parse_position(meter.numerator, meter.denominator, start);
      if (!s) return R(std::unexpect, "起始要写成「小节:拍」，例如 1:1");
      auto e = parse_position(meter.numerator, meter.denominator, end);
      if (!e) return R(std::unexpect, "结束要写成「小节:拍」，例如 17:1");
      if (*s < *e) return std::pair<std::int64_t, std::int64_t>{*s, *e};
      return R(std::unexpect, "结束要在起始之后");
    }
    case ExportRange::Section: {
      const auto& markers = project.playlist.markers;
      std::size_t count = 0;
      std::optional<std::size_t> found;
      for (std::size_t i = 0; i < markers.size(); ++i) {
        // `section` counts section markers only, from 0, while `found` is an index into the whole
        // marker list. If the list holds another kind of marker and then two sections, section 1
        // is found at index 2.
        if (markers[i].kind != model::MarkerKind::Section) continue;
        if (count == section) {
          found = i;
          break;
        }
        ++count;
      }
      if (!found) return R(std::unexpect, "工程没有段落标记（在播放列表的标记栏双击添加）");
      const std::int64_t from = markers[*found].at;
      for (std::size_t i = *found + 1; i < markers.size(); ++i) {
        // Requires a strictly later position, since a second section marker on the same tick would
        // make the range empty. The first match in list order is taken, so the markers have to be
        // sorted by position for it to be the nearest.
        if (markers[i].kind == model::MarkerKind::Section && markers[i].at > from) {
          return std::pair<std::int64_t, std::int64_t>{from, markers[i].at};
        }
      }
      // The last section runs to the end of the song, but for at least one bar, so that a marker
      // at or beyond the last clip still gives something to export. In 4/4, a marker at 7680 in a
      // song ending there gives 7680 to 11520.
      const std::int64_t bar = static_cast<std::int64_t>(meter.numerator) * beat_len(meter.denominator);
      return std::pair<std::int64_t, std::int64_t>{
          from, std::max(song_end(project), base::saturating_add(from, bar))};
    }
  }
  return R(std::unexpect, "工程没有循环区间");
}

void ExportSettings::set_format(ExportFormat f) {
  format = f;
  if (path) {
    path->replace_extension(f == ExportFormat::Wav ? "wav" : f == ExportFormat::Aac ? "m4a" : "mid");
  }
  // The rate it replaces is not remembered: going from WAV at 96000 to AAC and back leaves 48000.
  if (f == ExportFormat::Aac && sample_rate != 44100 && sample_rate != 48000) sample_rate = 48000;
}

// ---------------------------------------------------------------------------------------------------
// The job

fs::path export_temp_path(const fs::path& target, std::uint64_t n) {
  // The same folder as the target keeps the final rename within one file system, where it can
  // replace the target in a single step. The process id separates running copies of the
  // application, `n` the jobs within one.
  return target.parent_path() / fmt::format(".{}.{}-{}.part", target.filename().string(), ::getpid(), n);
}

namespace {

std::atomic<std::uint64_t> g_job_counter{0};

// Everything the thread reads, held as its own copy, so that the user can go on editing the song
// and the dialog while the export runs.
struct JobInput {
  model::Project project;
  std::int64_t from = 0;
  std::int64_t to = 0;
  double tail_secs = 0.0;
  std::uint32_t sample_rate = 48000;
  std::uint32_t bitrate_kbps = 192;
  ExportFormat format = ExportFormat::Wav;
  engine::WavFormat wav;
  fs::path target;
  fs::path temp;
  std::optional<fs::path> assets;
};

// Words the common causes for the user and falls back to the system's text. `err` is an errno
// value; the rename failure in run_job passes its error code's value, which is the same number on
// POSIX.
std::string write_failure(int err, const std::string& text) {
  if (err == EACCES || err == EPERM || err == EROFS) return "没有写入这个文件夹的权限";
  if (err == ENOSPC || err == EDQUOT) return "磁盘空间不够";
  return fmt::format("写不进文件：{}", text);
}

// Writes the whole file (created new, never through a link); the error number and text on failure.
std::expected<void, std::pair<int, std::string>> write_new_file(const fs::path& path,
                                                                std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int e = errno;
    return std::unexpected(std::pair{e, std::string(std::strerror(e))});
  }
  std::size_t off = 0;
  while (off < bytes.size()) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      const int e = errno;
      ::close(fd);
      return std::unexpected(std::pair{e, std::string(std::strerror(e))});
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    return std::unexpected(std::pair{e, std::string(std::strerror(e))});
  }
  return {};
}

// `result` stays empty as long as nothing has gone wrong; each stage fills it only on failure, and
// the rename runs only if it is still empty. Whatever the outcome, the function leaves through the
// single cleanup at its end.
JobState run_job(JobInput& in, ExportShared& shared) {
  auto cancelled = [&] { return shared.progress.cancel.load(std::memory_order_relaxed); };
  std::optional<JobState> result;
  if (in.format == ExportFormat::Midi) {
    // MIDI needs no audio rendering, so the flag is set at once.
    shared.rendered.store(true, std::memory_order_relaxed);
    engine::MidiExportOptions opts;
    opts.range = std::pair{in.from, in.to};
    opts.song = true;
    opts.swing = true;
    auto bytes = engine::export_midi(in.project, opts);
    if (!bytes) {
      result = JobState{JobState::Failed{bytes.error().message()}};
    } else if (auto w = write_new_file(in.temp, *bytes); !w) {
      result = JobState{JobState::Failed{write_failure(w.error().first, w.error().second)}};
    }
  } else {
    engine::RenderOptions opts;
    opts.range.value = engine::RenderRange::Ticks{in.from, in.to};
    opts.pattern = std::nullopt;
    opts.assets = in.assets;
    opts.tail = engine::TailMode::Fixed;
    opts.tail_seconds = in.tail_secs;
    opts.block = 1024;
    opts.sample_rate = in.sample_rate;
    opts.song = true;
    opts.stems = false;
    // Kinds with a case get wording for the user; one without falls through to the engine's own
    // message.
    auto render_failure = [&](const engine::RenderError& e) -> JobState {
      switch (e.kind) {
        case engine::RenderError::Kind::Cancelled:
          return JobState{JobState::Cancelled{}};
        case engine::RenderError::Kind::Empty:
          return JobState{JobState::Failed{"范围是空的"}};
        case engine::RenderError::Kind::TooLong:
          return JobState{JobState::Failed{fmt::format("范围太长（{:.0f} 秒）", e.seconds)}};
        case engine::RenderError::Kind::SampleRate:
          return JobState{JobState::Failed{fmt::format("不支持的采样率 {}", e.rate)}};
      }
      return JobState{JobState::Failed{e.message()}};
    };
    // Rendered, encoded and written block by block: the memory used does not grow with the length.
    std::unique_ptr<engine::RenderSink> sink;
    if (in.format == ExportFormat::Wav) {
      sink = std::make_unique<engine::WavFileSink>(in.temp, in.wav);
    } else {
      sink = std::make_unique<engine::M4aFileSink>(in.temp, in.bitrate_kbps);
    }
    auto streamed = engine::render_to(in.project, opts, std::make_unique<engine::DefaultFactory>(in.assets),
                                      *sink, &shared.progress);
    shared.rendered.store(true, std::memory_order_relaxed);
    if (!streamed) {
      const engine::RenderToError& e = streamed.error();
      result = e.render ? render_failure(*e.render)
                        : JobState{JobState::Failed{fmt::format("写不进文件：{}", e.sink)}};
    }
  }
  // A cancel overrides any earlier outcome, including a completely written file. This is the last
  // look at the flag: a cancel that arrives later does not stop the rename, and the job ends as
  // Done.
  if (cancelled()) result = JobState{JobState::Cancelled{}};
  if (!result) {
    std::error_code ec;
    fs::rename(in.temp, in.target, ec);
    if (ec) {
      result = JobState{JobState::Failed{write_failure(ec.value(), ec.message())}};
    } else {
      result = JobState{JobState::Done{in.target}};
    }
  }
  // Covers failure, cancel and a failed rename alike. The removal error is dropped because the
  // file may never have been created, and the result already tells what matters.
  if (!std::holds_alternative<JobState::Done>(result->value)) {
    std::error_code ignored;
    fs::remove(in.temp, ignored);
  }
  return *result;
}

// The state is set under the lock and waiters are woken after its release, so that a woken thread
// does not run straight into a held mutex.
void store(ExportShared& shared, JobState state) {
  {
    std::lock_guard lock(shared.mutex);
    shared.state = std::move(state);
  }
  shared.cv.notify_all();
}

}  // namespace

// The range is used as given, without a check here, so it should come from resolve_range. The
// returned job has its shared state even when nothing could be started, and the reason is then
// read through state() like any other result.
ExportJob ExportJob::start(model::Project snapshot, const ExportSettings& settings,
                           std::pair<std::int64_t, std::int64_t> range, std::optional<fs::path> assets) {
  ExportJob job;
  job.shared_ = std::make_shared<ExportShared>();
  const std::uint64_t n = g_job_counter.fetch_add(1);
  if (!settings.path) {
    store(*job.shared_, JobState{JobState::Failed{"没有选择导出的文件"}});
    return job;
  }
  job.temp_path_ = export_temp_path(*settings.path, n);
  auto input = std::make_shared<JobInput>();
  input->project = std::move(snapshot);
  input->from = range.first;
  input->to = range.second;
  input->tail_secs = settings.tail_secs;
  input->sample_rate = settings.sample_rate;
  input->bitrate_kbps = settings.bitrate_kbps;
  input->format = settings.format;
  // Any depth other than 1 or 2 falls back to 16 bits.
  input->wav.depth = settings.bit_depth == 1   ? engine::WavDepth::Pcm24
                     : settings.bit_depth == 2 ? engine::WavDepth::Float32
                                               : engine::WavDepth::Pcm16;
  // Dither masks the rounding to whole sample steps, which 32-bit float output does not have.
  input->wav.dither = settings.dither && settings.bit_depth != 2;
  input->wav.seed = engine::wav_dither_seed;
  input->target = *settings.path;
  input->temp = job.temp_path_;
  input->assets = std::move(assets);
  try {
    // The thread holds the input and the shared state by shared pointer, never the ExportJob
    // itself, so the job object may be moved or destroyed while the export runs.
    std::thread thread([input, shared = job.shared_] {
      pthread_setname_np(pthread_self(), "export");
      JobState result = JobState{JobState::Failed{"导出失败"}};
      try {
        result = run_job(*input, *shared);
      } catch (const std::exception& e) {
        // An exception leaves run_job before its own cleanup, so the temporary file is removed
        // here.
        std::error_code ignored;
        fs::remove(input->temp, ignored);
        result = JobState{JobState::Failed{fmt::format("写不进文件：{}", e.what())}};
      }
      store(*shared, std::move(result));
    });
    // Nothing joins the thread: its end shows only in the stored state, and a process that exits
    // earlier takes the export down with it.
    thread.detach();
  } catch (...) {
    // No thread will ever store a state in this case, so without this one wait_for would use up
    // its whole limit and state() would stay empty.
    store(*job.shared_, JobState{JobState::Failed{"导出线程无法启动"}});
  }
  return job;
}

std::optional<JobState> ExportJob::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

std::optional<JobState> ExportJob::wait_for(Duration limit) const {
  std::unique_lock lock(shared_->mutex);
  // The condition is tested before sleeping and after each wake-up, so a result stored earlier
  // returns at once and a chance wake-up does not end the wait. After a timeout the returned state
  // is empty.
  shared_->cv.wait_for(lock, limit, [&] { return shared_->state.has_value(); });
  return shared_->state;
}

}  // namespace tavrin::app
