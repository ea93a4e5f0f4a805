// Paths and times for the start screen and dialogs: the application's data folder, a path shown with "~",
// a file time in local time, and lossy UTF-8 text of a path. Any thread (they read the environment).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::app {

// The application's data folder (holds "recent.json", "settings.json" and "autosave"); none without a
// home folder. macOS: $HOME/Library/Application Support/Tavrin. Elsewhere: $XDG_DATA_HOME/tavrin when
// XDG_DATA_HOME is an absolute path, else $HOME/.local/share/tavrin. The one place that decides it.
std::optional<std::filesystem::path> support_dir();

// The path for display: "~" for the home folder itself, "~/rest" inside it (compared component by
// component), otherwise the path; bytes that are not UTF-8 become U+FFFD.
std::string tilde(const std::filesystem::path& path);

// "%Y-%m-%d %H:%M" in the local time zone.
std::string local_time(std::chrono::system_clock::time_point time);
std::string local_time(std::filesystem::file_time_type time);

// The path's bytes as UTF-8 text, invalid bytes replaced by U+FFFD.
std::string lossy_text(const std::string& bytes);

// Writes `text` to a sibling of this write's own ("recent.json" → "recent.json.tmp.<pid>.<n>", created
// exclusively, so two processes writing the same file never share one), then renames it over `file`;
// the folder is created first. The old file stays when
// any step fails; the error names the step and the path.
std::expected<void, std::string> replace_through_json_tmp(const std::filesystem::path& file,
                                                          std::string_view text);

// True when both paths have the same components.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrin::app
