/*
 * Locates the assets folder and reads icons and font lists from it. AppAssets works on the folder
 * it was given and passes every icon name through plain_icon_name before reading or listing it.
 * Failures come back as an error value or a shorter list.
 */
#include "widgets/assets.hpp"

#include <algorithm>
#include <system_error>

#include "base/asset_dir.hpp"
#include "base/fsio.hpp"

namespace tavrin::app {

namespace fs = std::filesystem;

namespace {

// Dots are not in the set, so "." and ".." can never be segments.
bool plain_segment(std::string_view s) noexcept {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

constexpr std::string_view kIcons = "icons/";
constexpr std::uint64_t kMaxIconBytes = std::uint64_t{1} << 20;

}  // namespace

fs::path assets_dir_for(const std::optional<fs::path>& exe, const fs::path& fallback) {
  return base::asset_dir_beside(exe).value_or(fallback);
}

const fs::path& assets_dir() {
  // A function-local static is initialised once even when threads race; a later change of the
  // environment has no effect.
  static const fs::path dir = [] {
    const std::optional<fs::path> exe = base::executable_path();
    std::vector<fs::path> installed;
    if (exe) installed = base::asset_dir_candidates(*exe);
    return base::find_asset_dir().value_or(installed.empty() ? fs::path() : installed.front());
  }();
  return dir;
}

bool plain_icon_name(std::string_view rest) noexcept {
  constexpr std::string_view ext = ".svg";
  // The length test refuses a bare ".svg" and keeps the subtraction from wrapping around.
  if (rest.size() <= ext.size() || rest.substr(rest.size() - ext.size()) != ext) return false;
  rest.remove_suffix(ext.size());
  while (true) {
    const std::size_t slash = rest.find('/');
    // A leading or doubled slash yields an empty segment, which is refused. "sub/name.svg" is
    // checked as "sub", then "name".
    if (!plain_segment(rest.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::expected<std::optional<std::string>, AssetError> AppAssets::load(std::string_view path) const {
  if (path.empty()) return std::optional<std::string>{};
  std::string p(path);
  // Done before the prefix test so that "icons\check.svg" matches too; the error still carries the
  // path as given.
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string_view v = p;
  if (v.size() > kIcons.size() && v.substr(0, kIcons.size()) == kIcons) {
    const std::string_view rest = v.substr(kIcons.size());
    if (plain_icon_name(rest)) {
      if (auto bytes = base::read_file(dir_ / "icons" / fs::path(std::string(rest)), kMaxIconBytes)) {
        return std::optional<std::string>(std::move(*bytes));
      }
    }
  }
  return std::unexpected(AssetError{std::string(path)});
}

std::vector<std::string> AppAssets::list(std::string_view prefix) const {
  std::vector<std::string> out;
  std::error_code ec;
  // Not recursive: icons in subfolders can be loaded but are not listed. An error ends the loop
  // and keeps the names found so far.
  for (fs::directory_iterator it(dir_ / "icons", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!plain_icon_name(name) || !it->is_regular_file(ec)) continue;
    std::string p = std::string(kIcons) + name;
    if (p.starts_with(prefix)) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> font_files(const fs::path& fonts_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(fonts_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path ext = it->path().extension();
    if (ext != ".ttf" && ext != ".otf") continue;
    // A separate error code, so a failed check skips this entry without ending the loop.
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    out.push_back(it->path());
  }
  return out;
}

}  // namespace tavrin::app
