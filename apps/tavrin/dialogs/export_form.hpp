// The export dialog without the window: the settings it opens with (folder, file name, song end), the
// tail field's reading, the first reason an export cannot start, the duration line, the save panel's
// answer applied to the settings, the selected segments, and the running export's percent and status
// texts. The dialog view shows exactly these.
//
// Threads: the UI thread (`export_blocker` reads file metadata of the target's folder; everything else is
// pure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "state/export_job.hpp"

namespace tavrin::app::dialogs {

inline constexpr double kMaxTailSecs = 10.0;

// The file name without extension: the project's name with ":" and "/" as "_"; "未命名工程" when that is
// empty or only white space. Not trimmed otherwise.
std::string export_file_stem(std::string_view project_name);

// Where the dialog puts the file: the folder of the last confirmed export, else the document's folder,
// else HOME/Music (`home` none: "/").
std::filesystem::path export_folder(const std::optional<std::filesystem::path>& export_dir,
                                    const std::optional<std::filesystem::path>& document,
                                    const std::optional<std::string>& home);

// The end of the last pattern clip, or one bar when the playlist has none.
std::int64_t export_song_end(const model::Project& project);

// The settings the dialog opens with: whole song, start "1:1", end the song end as bar:beat, the file
// "{stem}.wav" in `export_folder`, tail 2.0 s, 48 kHz, 256 kbps, dither on, WAV, 24-bit.
ExportSettings open_export_settings(const model::Project& project,
                                    const std::optional<std::filesystem::path>& document,
                                    const std::optional<std::filesystem::path>& export_dir,
                                    const std::optional<std::string>& home);

// The tail field's text: trimmed, trailing "s" removed, trimmed again, "," read as "."; a finite number
// 0…10 rounded to one decimal, else none (the field is then invalid and the tail keeps its value).
std::optional<double> parse_tail(std::string_view text);

// The first reason the export cannot start, or none: the range's own message; "尾音要在 0–10 秒之间"
// (not for MIDI); "还没有选择文件"; "目标文件夹不存在"; "没有写入这个文件夹的权限" (no write bit for
// anyone); "目标是一个文件夹". An existing file at the target is no blocker.
std::optional<std::string> export_blocker(const ExportSettings& settings, const model::Project& project,
                                          bool tail_invalid);

// The duration line: "—" when the range does not resolve; otherwise mm:ss.mmm of the range at the
// project's tempo, plus the tail with "（含 {:.1} s 尾音）" for WAV and M4A.
std::string export_duration_text(const ExportSettings& settings, const model::Project& project);

// The range options and section chips. Choosing the current range kind again changes nothing (a chosen
// section stays); another kind starts at section 0. A chip chooses its section.
void choose_range(ExportSettings& settings, ExportRange range) noexcept;
void choose_section(ExportSettings& settings, std::size_t section) noexcept;
// The names of the section markers in the playlist's order (loop-start markers skipped): the chips.
std::vector<std::string> section_names(const model::Project& project);
// The text beside the chips: "{start} – {end}，结束不含" as bar:beat, or the range's refusal.
std::string section_range_text(const ExportSettings& settings, const model::Project& project);
// The format control: the format, the path's extension, M4A's sample rate (`ExportSettings::set_format`).
// The dither box: flips dither except at 32-bit float, where it stays; ticked shows dither at 16/24 bit.
void toggle_dither(ExportSettings& settings) noexcept;
bool dither_ticked(const ExportSettings& settings) noexcept;

// The save panel's answer: a name without an extension gets the format's; the extension then picks the
// format ("mid"/"midi" MIDI, "m4a" M4A with 48 kHz unless 44.1 or 48 kHz, anything else WAV). The caller
// also remembers the folder and marks the path as chosen.
void apply_chosen_path(ExportSettings& settings, std::filesystem::path chosen);

// Selected segments: the rate among 44.1/48/96 kHz (WAV) or 44.1/48 kHz (M4A), the bitrate among
// 128/192/256 kbps; none for any other value.
std::optional<std::size_t> rate_segment(ExportFormat format, std::uint32_t rate) noexcept;
std::optional<std::size_t> bitrate_segment(std::uint32_t kbps) noexcept;

// The export button's label: "导出 WAV", "导出 M4A", "导出 MIDI", or "重试" after a failure.
std::string export_button_label(ExportFormat format, bool failed);

// A running export's percent: floor(done / total × 100), at most 99 (0 while the total is unknown).
std::uint32_t export_percent(std::int64_t done, std::int64_t total) noexcept;

// The status line for a finished job: "导出完成：{~path}", "导出失败：{}" (an error), "已取消导出".
struct ExportStatus {
  std::string text;
  bool is_error = false;
};
ExportStatus export_status(const JobState& state);

}  // namespace tavrin::app::dialogs
