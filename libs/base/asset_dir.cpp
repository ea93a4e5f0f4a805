/*
 * Finds the assets folder from an environment value or, failing that, from the running program's
 * path. The path yields an ordered list of candidates, and the first with a fonts folder wins. A
 * file system error while probing counts as a miss, so a failed search ends in nullopt.
 */
#include "base/asset_dir.hpp"

#include <cstdlib>
#include <system_error>

namespace tavrin::base {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::vector<fs::path> asset_dir_candidates(const fs::path& exe) {
  if (!exe.has_parent_path()) return {};
  const fs::path dir = exe.parent_path();
  std::vector<fs::path> out{(dir / ".." / "share" / "tavrin").lexically_normal(),
                            (dir / ".." / "Resources" / "assets").lexically_normal(), dir / "assets"};
  // Tests each folder before moving up, so the root is looked at too: /b/bin/app tries /b/bin, /b,
  // then /. The parent of / is / again, so without the stop below the loop would never end.
  for (fs::path up = dir;; up = up.parent_path()) {
    std::error_code ec;
    if (fs::is_regular_file(up / "CMakeCache.txt", ec)) {
      out.push_back(up / "assets");
      break;
    }
    if (!up.has_relative_path()) break;  // the root (or a relative path used up)
  }
  return out;
}

std::optional<fs::path> asset_dir_beside(const std::optional<fs::path>& exe) {
  if (!exe) return std::nullopt;
  for (const fs::path& c : asset_dir_candidates(*exe)) {
    std::error_code ec;
    if (fs::is_directory(c / "fonts", ec)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> asset_dir_for(std::optional<std::string_view> env,
                                      const std::optional<fs::path>& exe) {
  if (env && !env->empty()) return fs::path(*env);
  return asset_dir_beside(exe);
}

std::optional<fs::path> find_asset_dir() {
  const char* env = std::getenv("TAVRIN_ASSETS");
  return asset_dir_for(env != nullptr ? std::optional<std::string_view>(env) : std::nullopt,
                       executable_path());
}

}  // namespace tavrin::base
