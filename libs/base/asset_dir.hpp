// Where a program finds its assets folder (fonts, icons, images and the sounds the "factory:" references
// name): the folder TAVRIN_ASSETS names, else a folder found from the program's own location. No source
// or build path is compiled in: a build tree is known by its CMakeCache.txt, beside which the build links
// "assets" to the source's assets folder.
//
// Threads: any (reads the environment and the file system).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::base {

// The running program's file, from /proc/self/exe; nothing when the system does not tell it.
std::optional<std::filesystem::path> executable_path();

// The folders a program at `exe` looks at, in order: "../share/tavrin" (installed under a prefix),
// "../Resources/assets" (an application bundle), "assets" beside it, and "assets" in the nearest folder
// above it that holds a CMakeCache.txt (a build tree). None for a path without a folder.
std::vector<std::filesystem::path> asset_dir_candidates(const std::filesystem::path& exe);

// The first candidate of `exe` that holds a "fonts" folder (the mark of an assets folder).
std::optional<std::filesystem::path> asset_dir_beside(const std::optional<std::filesystem::path>& exe);

// `env` when set and not empty (as given, unchecked), else asset_dir_beside(exe).
std::optional<std::filesystem::path> asset_dir_for(std::optional<std::string_view> env,
                                                   const std::optional<std::filesystem::path>& exe);

// asset_dir_for with the process's TAVRIN_ASSETS and executable_path().
std::optional<std::filesystem::path> find_asset_dir();

}  // namespace tavrin::base
