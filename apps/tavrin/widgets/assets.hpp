// The assets folder (fonts, icons, images, the General MIDI SoundFont) and the asset source through which
// the window toolkit loads icons.
//
// Threads: any. `assets_dir` is computed once per process (the first call wins, later calls return it).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::app {

// The assets folder: TAVRIN_ASSETS when set, else the one found from the executable's location (see
// base/asset_dir.hpp), else "../share/tavrin" beside the executable, unchecked.
const std::filesystem::path& assets_dir();
// The rule of `assets_dir` without the environment, for a given executable path and fallback.
std::filesystem::path assets_dir_for(const std::optional<std::filesystem::path>& exe,
                                     const std::filesystem::path& fallback);

// True for an icon name made of `[a-z0-9_-]+` segments separated by "/", the last ending in ".svg"
// ("check.svg", "sub/name.svg"); anything absolute, escaping, empty or with other characters is refused.
bool plain_icon_name(std::string_view rest) noexcept;

struct AssetError {
  std::string path;
  std::string message() const { return "asset not found: " + path; }
};

// Serves "icons/<name>.svg" from the assets folder's "icons" folder.
class AppAssets {
 public:
  explicit AppAssets(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // The bytes of an asset. An empty path gives no data and no error. Backslashes count as slashes; only
  // plain icon names under "icons/" are read (at most 1 MiB); anything else is not found.
  std::expected<std::optional<std::string>, AssetError> load(std::string_view path) const;
  // The icon paths ("icons/<name>.svg") that begin with `prefix`, sorted.
  std::vector<std::string> list(std::string_view prefix) const;

  const std::filesystem::path& dir() const noexcept { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The font files of a fonts folder, in the order the file system lists them: regular files whose
// extension is exactly "ttf" or "otf" (lower case; ".otf" alone has none). A missing folder gives none.
std::vector<std::filesystem::path> font_files(const std::filesystem::path& fonts_dir);

}  // namespace tavrin::app
