/*
 * Opens up to three log files and hooks a writer for each onto the window. The short overload
 * takes the paths from the environment and passes them to the long one, which does the work. Each
 * callback shares ownership of its file with the returned TestLogs, so a file closes when its last
 * holder goes.
 */
#include "shell/test_logs.hpp"

#include <time.h>

#include <cstdlib>
#include <string>

namespace tavrin::app::shell {

namespace {

std::shared_ptr<std::FILE> open_log(const std::optional<std::filesystem::path>& path) {
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path->c_str(), "w");
  if (f == nullptr) return nullptr;
  // The null check above must come first: a shared_ptr with its own deleter runs it even for a
  // null pointer, and fclose must not get one.
  return {f, [](std::FILE* g) { std::fclose(g); }};
}

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

TestLogs install_test_logs(ui::Window& window) {
  return install_test_logs(window, env_path("TAVRIN_FRAME_LOG"), env_path("TAVRIN_TOOLTIP_LOG"),
                           env_path("TAVRIN_BUILD_LOG"));
}

TestLogs install_test_logs(ui::Window& window, const std::optional<std::filesystem::path>& frame_log,
                           const std::optional<std::filesystem::path>& tooltip_log,
                           const std::optional<std::filesystem::path>& build_log) {
  TestLogs logs;
  logs.frames = open_log(frame_log);
  logs.tooltips = open_log(tooltip_log);
  logs.builds = open_log(build_log);
  if (logs.builds) {
    // Frame callbacks run before the frame builds: the count is that of the frames before this one.
    logs.build_tick = window.on_frame([f = logs.builds](ui::Window& w) {
      std::fprintf(f.get(), "%llu\n", static_cast<unsigned long long>(w.stats().builds));
      std::fflush(f.get());
    });
  }
  if (logs.frames) {
    logs.frame_tick = window.on_frame([f = logs.frames](ui::Window&) {
      // The real monotonic clock, not the window's: a script compares it with its own clock.
      timespec ts{};
      ::clock_gettime(CLOCK_MONOTONIC, &ts);
      // Whole microseconds, the rest cut off: 2 s and 5000999 ns give 2005000.
      std::fprintf(f.get(), "%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
      std::fflush(f.get());
    });
  }
  if (logs.tooltips) {
    window.set_tooltip_builder([f = logs.tooltips](const std::string& text) {
      std::string line = text;
      // One tooltip must stay one line for the reader, so "A\nB" is logged as "A B"; the tooltip
      // shown is still built from the unchanged text.
      for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      std::fprintf(f.get(), "%s\n", line.c_str());
      std::fflush(f.get());
      return ui::default_tooltip(text);
    });
  }
  return logs;
}

}  // namespace tavrin::app::shell
