#include "base/asset_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tavrin::base;

namespace {

using tavrin::base::testing::TempDir;

// Each case lays out folders ("d/") and files under a temporary root, then asks for the program at `exe`.
struct Layout {
  const char* name;
  std::vector<std::string> entries;
  const char* exe;
  std::optional<std::string> found;  // relative to the root
};

TEST(AssetDir, FoundFromTheProgramsLocation) {
  const Layout cases[] = {
      {"installed under a prefix",
       {"usr/bin/", "usr/share/tavrin/fonts/"},
       "usr/bin/tavrin",
       "usr/share/tavrin"},
      {"an application bundle",
       {"T.app/Contents/MacOS/", "T.app/Contents/Resources/assets/fonts/"},
       "T.app/Contents/MacOS/tavrin",
       "T.app/Contents/Resources/assets"},
      {"assets beside the program", {"opt/t/assets/fonts/"}, "opt/t/tavrin", "opt/t/assets"},
      {"a build tree, programs two folders down",
       {"b/CMakeCache.txt", "b/assets/fonts/", "b/apps/tavrin/"},
       "b/apps/tavrin/tavrin",
       "b/assets"},
      {"the prefix comes before the build tree",
       {"b/CMakeCache.txt", "b/assets/fonts/", "b/share/tavrin/fonts/", "b/bin/"},
       "b/bin/tavrin",
       "b/share/tavrin"},
      {"the nearest build tree only",
       {"outer/CMakeCache.txt", "outer/assets/fonts/", "outer/inner/CMakeCache.txt", "outer/inner/apps/"},
       "outer/inner/apps/tavrin",
       std::nullopt},
      {"a folder without fonts is no assets folder",
       {"usr/bin/", "usr/share/tavrin/icons/"},
       "usr/bin/tavrin",
       std::nullopt},
      {"assets without a CMakeCache.txt above are not a build tree",
       {"b/assets/fonts/", "b/apps/tavrin/"},
       "b/apps/tavrin/tavrin",
       std::nullopt},
  };
  for (const Layout& c : cases) {
    TempDir t;
    for (const std::string& e : c.entries) {
      if (e.ends_with('/')) {
        fs::create_directories(t.path / e);
      } else {
        fs::create_directories((t.path / e).parent_path());
        std::ofstream(t.path / e) << "x";
      }
    }
    const auto got = asset_dir_beside(t.path / c.exe);
    if (c.found) {
      EXPECT_EQ(got, t.path / *c.found) << c.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.name;
    }
  }
}

TEST(AssetDir, EnvironmentFirstAndOddPaths) {
  TempDir t;
  fs::create_directories(t.path / "share" / "tavrin" / "fonts");
  const fs::path exe = t.path / "bin" / "tavrin";
  // A set variable wins, unchecked; an empty one counts as unset.
  EXPECT_EQ(asset_dir_for("/does/not/exist", exe), fs::path("/does/not/exist"));
  EXPECT_EQ(asset_dir_for("", exe), t.path / "share" / "tavrin");
  EXPECT_EQ(asset_dir_for(std::nullopt, exe), t.path / "share" / "tavrin");
  EXPECT_EQ(asset_dir_for(std::nullopt, std::nullopt), std::nullopt);
  // A bare name has no folder to look from; the root's candidates stay under the root.
  EXPECT_TRUE(asset_dir_candidates("tavrin").empty());
  const auto root = asset_dir_candidates("/tavrin");
  ASSERT_GE(root.size(), 3u);
  EXPECT_EQ(root[0], fs::path("/share/tavrin"));
  EXPECT_EQ(root[1], fs::path("/Resources/assets"));
}

TEST(AssetDir, ThisProgramIsFoundInItsBuildTree) {
  // The test program runs from the build tree, whose "assets" link leads to the source's folder.
  const auto exe = executable_path();
  ASSERT_TRUE(exe);
  const auto dir = asset_dir_beside(exe);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(fs::is_directory(*dir / "icons"));
  EXPECT_EQ(fs::canonical(*dir), fs::canonical(fs::path(TAVRIN_SOURCE_DIR) / "assets"));
}

}  // namespace
