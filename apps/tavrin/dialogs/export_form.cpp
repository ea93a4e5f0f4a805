/*
 * Computes what the export dialog shows and decides, without any state of its own.
 * open_export_settings fills an ExportSettings from the folder, file stem and song end helpers,
 * the choose, toggle and apply functions then edit that struct in place, and the text and blocker
 * functions read it back. Tick ranges come from ExportSettings::resolve_range: its error text
 * becomes the message in export_blocker and section_range_text, while export_duration_text shows a
 * dash instead. Tick arithmetic assumes 960 ticks per quarter note.
 */
#include "dialogs/export_form.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "state/files.hpp"

namespace fs = std::filesystem;

namespace tavrin::app::dialogs {
namespace {

std::int64_t bar_ticks(const model::Meter& meter) {
  // A whole note is 3840 ticks, so 3/4 gives 3 * 960 = 2880 and 6/8 gives 6 * 480 = 2880. The max
  // keeps a denominator of 0 from dividing by zero.
  return static_cast<std::int64_t>(meter.numerator) * (3840 / std::max<std::int64_t>(meter.denominator, 1));
}

std::string_view extension_of(ExportFormat f) {
  switch (f) {
    case ExportFormat::Wav:
      return "wav";
    case ExportFormat::Aac:
      return "m4a";
    case ExportFormat::Midi:
      return "mid";
  }
  return "wav";
}

std::string_view label_of(ExportFormat f) {
  switch (f) {
    case ExportFormat::Wav:
      return "WAV";
    case ExportFormat::Aac:
      return "M4A";
    case ExportFormat::Midi:
      return "MIDI";
  }
  return "WAV";
}

}  // namespace

std::string export_file_stem(std::string_view project_name) {
  std::string stem(project_name);
  std::replace(stem.begin(), stem.end(), ':', '_');
  std::replace(stem.begin(), stem.end(), '/', '_');
  // The trim serves only this test, so " Song " keeps its spaces. It runs after the replacements:
  // a project named ":" becomes "_" and is not treated as empty.
  if (base::trim(stem).empty()) return "未命名工程";
  return stem;
}

fs::path export_folder(const std::optional<fs::path>& export_dir, const std::optional<fs::path>& document,
                       const std::optional<std::string>& home) {
  // Taken without looking at the disk; a folder that has vanished since is reported by
  // export_blocker.
  if (export_dir) return *export_dir;
  // A bare file name has no parent, and taking it would give an empty folder, so that case falls
  // through to the home folder.
  if (document && document->has_parent_path()) return document->parent_path();
  if (home) return fs::path(*home) / "Music";
  return "/";
}

std::int64_t export_song_end(const model::Project& project) {
  std::int64_t end = 0;
  // The saturating sum keeps a clip near the integer limit from wrapping to a negative end and
  // dropping out of the maximum.
  for (const auto& c : project.playlist.clips) end = std::max(end, base::saturating_add(c.start, c.length));
  // Clips that all end at or before tick 0 count as an empty playlist too; in 4/4 the result is
  // then 3840.
  return end > 0 ? end : bar_ticks(project.meter);
}

ExportSettings open_export_settings(const model::Project& project, const std::optional<fs::path>& document,
                                    const std::optional<fs::path>& export_dir,
                                    const std::optional<std::string>& home) {
  ExportSettings s;
  s.range = ExportRange::Song;
  s.section = 0;
  s.start = "1:1";
  s.end = bar_beat(project.meter.numerator, project.meter.denominator, export_song_end(project));
  // The literal extension has to agree with the WAV format set below. The stem holds no "/", so it
  // is appended as one component and cannot replace the folder, as an absolute right-hand path
  // would.
  s.path = export_folder(export_dir, document, home) / (export_file_stem(project.name) + ".wav");
  s.tail_secs = 2.0;
  s.sample_rate = 48000;
  s.bitrate_kbps = 256;
  s.dither = true;
  s.format = ExportFormat::Wav;
  s.bit_depth = 1;  // 24-bit
  return s;
}

std::optional<double> parse_tail(std::string_view input) {
  std::string_view text = base::trim(input);
  while (text.ends_with('s')) text.remove_suffix(1);
  // A copy is needed because the comma is replaced in place and the view's characters are
  // read-only. "1,25 s" becomes "1.25".
  std::string number(base::trim(text));
  std::replace(number.begin(), number.end(), ',', '.');
  const auto value = base::parse_f64(number);
  // The limits apply before rounding, so 10.04 is refused although it would round to 10.0. NaN
  // needs the isfinite test, since it passes both comparisons.
  if (!value || !std::isfinite(*value) || *value < 0.0 || *value > kMaxTailSecs) return std::nullopt;
  // Halves round away from zero: 1.25 gives 12.5, then 13, then 1.3.
  return std::round(*value * 10.0) / 10.0;
}

std::optional<std::string> export_blocker(const ExportSettings& settings, const model::Project& project,
                                          bool tail_invalid) {
  if (auto range = settings.resolve_range(project); !range) return range.error();
  // The flag comes from the caller because a rejected text leaves no trace in tail_secs, which
  // holds the last accepted value.
  if (settings.format != ExportFormat::Midi && tail_invalid) {
    return fmt::format("尾音要在 0–{} 秒之间", static_cast<int>(kMaxTailSecs));
  }
  if (!settings.path) return std::string("还没有选择文件");
  fs::path folder = settings.path->parent_path();
  // A bare file name has an empty parent, which stands for the current directory but cannot be
  // looked up as an empty path.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (ec || !fs::is_directory(st)) return std::string("目标文件夹不存在");
  using P = fs::perms;
  // Any one of the three write bits is enough: mode 0555 is refused, 0755 passes.
  if ((st.permissions() & (P::owner_write | P::group_write | P::others_write)) == P::none) {
    return std::string("没有写入这个文件夹的权限");
  }
  // The path may not exist yet; is_directory then returns false and the export is allowed.
  if (fs::is_directory(*settings.path, ec)) return std::string("目标是一个文件夹");
  return std::nullopt;
}

std::string export_duration_text(const ExportSettings& settings, const model::Project& project) {
  const auto range = settings.resolve_range(project);
  if (!range) return "—";
  // At 120 BPM a tick lasts 60 / 115200 s, so a 4/4 bar of 3840 ticks takes 2 s.
  const double per_tick = 60.0 / (project.tempo_bpm * 960.0);
  double seconds =
      static_cast<double>(range->second) * per_tick - static_cast<double>(range->first) * per_tick;
  const bool audio = settings.format != ExportFormat::Midi;
  if (audio) seconds += settings.tail_secs;
  if (!(seconds > 0.0)) seconds = 0.0;  // negative or NaN
  const auto ms = base::round_sat<std::int64_t>(seconds * 1000.0);
  // Minutes are not carried into hours: 3725000 ms reads "62:05.000".
  std::string text = fmt::format("{:02}:{:02}.{:03}", ms / 60000, (ms / 1000) % 60, ms % 1000);
  if (audio) text = fmt::format("{}（含 {:.1f} s 尾音）", text, settings.tail_secs);
  return text;
}

void choose_range(ExportSettings& settings, ExportRange range) noexcept {
  if (settings.range == range) return;
  settings.range = range;
  settings.section = 0;
}

void choose_section(ExportSettings& settings, std::size_t section) noexcept {
  // Set directly, since choose_range would put the section back to 0. The index is stored
  // unchecked.
  settings.range = ExportRange::Section;
  settings.section = section;
}

std::vector<std::string> section_names(const model::Project& project) {
  std::vector<std::string> names;
  for (const auto& m : project.playlist.markers) {
    // Positions in the result count section markers only, so they differ from positions in markers
    // once another kind comes before them.
    if (m.kind == model::MarkerKind::Section) names.push_back(m.name);
  }
  return names;
}

std::string section_range_text(const ExportSettings& settings, const model::Project& project) {
  const auto range = settings.resolve_range(project);
  if (!range) return range.error();
  const auto& m = project.meter;
  return fmt::format("{} – {}，结束不含", bar_beat(m.numerator, m.denominator, range->first),
                     bar_beat(m.numerator, m.denominator, range->second));
}

void toggle_dither(ExportSettings& settings) noexcept {
  if (settings.bit_depth != 2) settings.dither = !settings.dither;
}

bool dither_ticked(const ExportSettings& settings) noexcept {
  // The stored flag survives a switch to depth 2, so the earlier choice shows again when the depth
  // changes back.
  return settings.dither && settings.bit_depth != 2;
}

void apply_chosen_path(ExportSettings& settings, fs::path chosen) {
  const std::string name = chosen.filename().native();
  // Searching from index 1 skips a leading dot, matching how extension() reads such names: ".mix"
  // becomes ".mix.wav". A name like "v1.2" counts as having an extension, stays as it is and
  // selects WAV.
  if (name.find('.', 1) == std::string::npos) {
    chosen.replace_filename(name + "." + std::string(extension_of(settings.format)));
  }
  // Read after the name may have been completed, so an added extension leads back to the current
  // format: "song" under MIDI becomes "song.mid" and stays MIDI.
  std::string ext = chosen.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  ext = base::ascii_lower(ext);
  if (ext == "mid" || ext == "midi") {
    settings.format = ExportFormat::Midi;
  } else if (ext == "m4a") {
    settings.format = ExportFormat::Aac;
    // rate_segment has no 96 kHz segment for M4A, so 96000 turns into 48000 here. Going back to
    // WAV does not restore it.
    if (settings.sample_rate != 44100 && settings.sample_rate != 48000) settings.sample_rate = 48000;
  } else {
    settings.format = ExportFormat::Wav;
  }
  settings.path = std::move(chosen);
}

std::optional<std::size_t> rate_segment(ExportFormat format, std::uint32_t rate) noexcept {
  if (rate == 44100) return 0;
  if (rate == 48000) return 1;
  if (rate == 96000 && format == ExportFormat::Wav) return 2;
  return std::nullopt;
}

std::optional<std::size_t> bitrate_segment(std::uint32_t kbps) noexcept {
  if (kbps == 128) return 0;
  if (kbps == 192) return 1;
  if (kbps == 256) return 2;
  return std::nullopt;
}

std::string export_button_label(ExportFormat format, bool failed) {
  if (failed) return "重试";
  return fmt::format("导出 {}", label_of(format));
}

std::uint32_t export_percent(std::int64_t done, std::int64_t total) noexcept {
  double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  // Converting a negative double to an unsigned integer is undefined, so the lower bound must be
  // applied before the cast.
  fraction = std::clamp(fraction, 0.0, 1.0);
  // 199 of 200 gives 99, and so does 200 of 200: a full count is not yet a finished job, which
  // export_status reports.
  return std::min<std::uint32_t>(99, static_cast<std::uint32_t>(std::floor(fraction * 100.0)));
}

ExportStatus export_status(const JobState& state) {
  if (const auto* done = std::get_if<JobState::Done>(&state.value)) {
    return {fmt::format("导出完成：{}", tilde(done->path)), false};
  }
  if (const auto* failed = std::get_if<JobState::Failed>(&state.value)) {
    return {fmt::format("导出失败：{}", failed->text), true};
  }
  // Every state other than Done and Failed ends up here, so call this only once the job has ended.
  return {"已取消导出", false};
}

}  // namespace tavrin::app::dialogs
