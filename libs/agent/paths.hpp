// The data folder of the agent services: the agent folder (token, discovery file, call log), the preset
// store and the command-line tool's own files live below it; and the cache folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavrin::agent {

struct AppPaths {
  // The data folder.
  std::filesystem::path home;

  // Finds the data folder from the environment; never fails. TAVRIN_HOME, when set and not empty, is the
  // data folder. Otherwise, on Linux and other Unix systems, $XDG_DATA_HOME/tavrin when XDG_DATA_HOME is
  // an absolute path, else "~/.local/share/tavrin"; on macOS "~/Library/Application Support/Tavrin". The
  // home folder "~" is HOME when set (even when empty); without HOME, TMPDIR, the per-user temporary
  // folder the system reports, or "/tmp". Any thread (reads the environment).
  static AppPaths detect();

  // The same, reading variables through `env` (none: not set). For tests and embedders.
  using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
  static AppPaths detect_with(const EnvLookup& env);

  // The cache folder (files that may go at any time: kept renders): $XDG_CACHE_HOME/tavrin when
  // XDG_CACHE_HOME is an absolute path, else "~/.cache/tavrin" ("~/Library/Caches/Tavrin" on macOS), "~"
  // found as for the data folder. TAVRIN_HOME does not move it. Any thread (reads the environment).
  static std::filesystem::path cache_dir();
  static std::filesystem::path cache_dir_with(const EnvLookup& env);

  // "agent": token, "server.json", "calls.log".
  std::filesystem::path agent_dir() const { return home / "agent"; }
  // "presets": the user's preset store.
  std::filesystem::path presets_dir() const { return home / "presets"; }
};

}  // namespace tavrin::agent
