// The preset library: seven factory presets built into the program and the user's presets as preset
// files in a presets folder, one subfolder per kind ("instrument", "effect", "chain"), with removed
// presets moved into ".trash/<kind>".
//
// `PresetStore` holds only the folder's path and reads the disk on every call; creating one touches
// nothing. Saves write a hidden temporary sibling ".<stem>.<pid>.part" and move it over the target.
//
// Threads: any thread. Calls are not synchronised with each other or with other processes, except that
// saves within this process write their temporary files one at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/presets/presets.hpp"

namespace tavrin::agent::presets {

// Where a listed preset comes from; Factory orders before User.
enum class Origin : std::uint8_t { Factory, User };
// "factory" or "user".
std::string_view origin_word(Origin origin) noexcept;

// One listed preset.
struct Stored {
  Preset preset;
  std::optional<std::filesystem::path> path;  // the file it was read from; none for a factory preset
  Origin origin = Origin::Factory;            // Factory exactly when path is none

  // "factory/Screech", "user/My Pad": the origin word and the stored name.
  std::string id() const;
  friend bool operator==(const Stored&, const Stored&) = default;
};

// Why a save or rename failed.
struct SaveError {
  enum class Kind : std::uint8_t { Name, Exists, Io };
  Kind kind = Kind::Io;
  std::string text;            // Name: the refusal; Io: the file system's error text
  std::filesystem::path path;  // Exists: the target that is taken

  // Name: the text; Exists: "已经有同名的预设"; Io: "存不进去：{}".
  std::string message() const;
};

// The listing: presets (factory first, then user folder by folder) and the problems met, in order.
struct Listing {
  std::vector<Stored> presets;
  std::vector<std::string> problems;
};

// The label of a kind filter in messages: "预设" (none), "音源预设", "效果预设", "效果链预设".
std::string_view kind_label(std::optional<PresetKind> kind) noexcept;

// The trimmed name, or "预设要有名字" / "名字太长（最多 60 个字）" / "名字里不能有控制字符".
std::expected<std::string, std::string> check_name(std::string_view name);
inline constexpr std::size_t kMaxNameChars = 60;

// The file stem of a name: "/", ":" and "\" become "_", leading dots are removed; nothing else changes.
// A name made only of dots gives "_" so that its file is not hidden.
std::string file_stem(std::string_view name);

// The seven factory preset texts in their fixed order (each the written form plus one newline).
std::span<const std::string_view> factory_texts() noexcept;

class PresetStore {
 public:
  explicit PresetStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const noexcept { return folder_; }

  // Factory presets (of `kind`, or all) then the user's, instrument, effect and chain folders in turn,
  // each folder sorted by lower-cased name. Unreadable or mismatched files become problems. Never fails.
  Listing list(std::optional<PresetKind> kind) const;

  // The preset a query names: "user/<name>", "factory/<name>" or a bare name (a user preset before a
  // factory one), names compared without regard to ASCII case. A copy, or the "没有…" message.
  std::expected<Stored, std::string> find(std::optional<PresetKind> kind, std::string_view query) const;
  // As find, but a factory preset is refused with "「{}」是出厂预设，不能删除或改名；…".
  std::expected<Stored, std::string> user_preset(std::optional<PresetKind> kind,
                                                 std::string_view query) const;

  // <folder>/<kind word>/<file_stem(name)>.json; no checks, no disk access.
  std::filesystem::path path(PresetKind kind, std::string_view name) const;

  // Writes the preset (format 1, trimmed name) atomically; gives the file's path.
  std::expected<std::filesystem::path, SaveError> save(const Preset& preset, bool overwrite) const;
  // Renames a user preset (its file moves); gives the new path. A failed save puts the old file back.
  std::expected<std::filesystem::path, SaveError> rename(const Stored& stored, std::string_view new_name,
                                                         bool overwrite) const;
  // Moves a user preset's file into ".trash/<kind>/<stem> <milliseconds>.json"; gives that path.
  std::expected<std::filesystem::path, std::string> remove(const Stored& stored) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace tavrin::agent::presets
