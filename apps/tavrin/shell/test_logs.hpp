// Logs for the checks that drive the real program in a window (scripts/agent-window-test,
// scripts/rack-window-test), written
// only while their environment variables name a file; without them nothing is installed:
// - TAVRIN_FRAME_LOG: one line per frame tick, the monotonic clock (CLOCK_MONOTONIC) in microseconds,
//   so that a script can measure the gaps between frames;
// - TAVRIN_TOOLTIP_LOG: one line per text tooltip the window shows, its text (tooltips are painted
//   text that a screenshot cannot be read back from);
// - TAVRIN_BUILD_LOG: one line per frame tick, the number of element trees the window has built so far
//   (`FrameStats::builds`), so that a script can tell the frames that rebuilt from those that only
//   repainted (scripts/rack-window-test: playback frames between two steps build nothing).
// Each line is flushed at once so that the script reads it while the program runs. A file that cannot
// be opened is skipped.
//
// The UI thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::shell {

// The open logs and the frame callback; dropping it ends the frame log (the tooltip builder keeps its
// file until the window goes).
struct TestLogs {
  std::shared_ptr<std::FILE> frames;
  std::shared_ptr<std::FILE> tooltips;
  std::shared_ptr<std::FILE> builds;
  ui::Subscription frame_tick;
  ui::Subscription build_tick;
};

// Opens the files that the variables name and installs what writes them.
TestLogs install_test_logs(ui::Window& window);
// The same with the files given (none: that log stays off).
TestLogs install_test_logs(ui::Window& window, const std::optional<std::filesystem::path>& frame_log,
                           const std::optional<std::filesystem::path>& tooltip_log,
                           const std::optional<std::filesystem::path>& build_log = std::nullopt);

}  // namespace tavrin::app::shell
