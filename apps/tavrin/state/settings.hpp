// "settings.json" in the data folder: the agent demo pace and the typing keyboard's settings. Every
// writer reads the file first and replaces only its own part; a faulty file reads as all defaults.
//
// Threads: the UI thread (the file has no lock; the last save wins, and the rename means a reader
// never sees half a file).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "state/menus.hpp"
#include "state/typing.hpp"

namespace tavrin::app {

// "off", "normal", "slow".
std::string_view demo_pace_text(DemoPace pace) noexcept;

struct Settings {
  DemoPace demo_pace = DemoPace::Normal;
  TypingSettings typing;
  bool operator==(const Settings&) const = default;

  // The file's settings; the defaults when it cannot be read or anything in it is faulty (not valid
  // JSON, a repeated key, a wrong type, an unknown name, a number that does not fit).
  static Settings load(const std::filesystem::path& file);
  // Writes the fixed layout (two-space indent, members in order, no line feed at the end) through
  // "settings.json.tmp" and a rename, creating the folder first.
  std::expected<void, std::string> save(const std::filesystem::path& file) const;
  // The text `save` writes.
  std::string text() const;
};

// The settings file of the data folder (`support_dir`), none without one.
std::optional<std::filesystem::path> settings_file();

}  // namespace tavrin::app
