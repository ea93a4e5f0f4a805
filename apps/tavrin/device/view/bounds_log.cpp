/*
 * Keeps a process-wide set of control ids and, on each frame, compares their rectangles with the
 * ones last written, adding a line to a text file for each that differs. Installing opens the file
 * and seeds the ids. `log_control` adds more while controls are built, and does nothing before the
 * log is open.
 */
#include "device/view/bounds_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ui/bounds.hpp"

namespace tavrin::app::device {

namespace {

struct Log {
  std::shared_ptr<std::FILE> file;
  std::set<std::string, std::less<>> ids;
  std::map<std::string, ui::Bounds, std::less<>> written;
  ui::Size viewport;
};

// The one log of the process; none until `install_bounds_log` opened it.
std::optional<Log>& the_log() {
  static std::optional<Log> log;
  return log;
}

void write_changes(Log& log, ui::Size viewport) {
  if (viewport != log.viewport) {
    log.viewport = viewport;
    std::fprintf(log.file.get(), "viewport %.0f %.0f\n", viewport.width, viewport.height);
  }
  for (const std::string& id : log.ids) {
    const std::optional<ui::Bounds> b = ui::get_bounds(id);
    // An id with no bounds is skipped and its last rectangle stays in `written`, so reappearing in
    // the same place adds no line.
    if (!b) continue;
    const auto at = log.written.find(id);
    if (at != log.written.end() && at->second == *b) continue;
    log.written.insert_or_assign(id, *b);
    std::fprintf(log.file.get(), "%s %.0f %.0f %.0f %.0f\n", id.c_str(), b->x, b->y, b->width, b->height);
  }
  std::fflush(log.file.get());
}

}  // namespace

ui::Subscription install_bounds_log(ui::Window& window) {
  std::optional<Log>& log = the_log();
  const char* path = std::getenv("TAVRIN_DEVICE_BOUNDS_LOG");
  if (log || path == nullptr || *path == '\0') return {};
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return {};
  log = Log{{f, [](std::FILE* g) { std::fclose(g); }}, {}, {}, {}};
  for (const char* id : {"device-panel", "instrument-page", "top-bar", "audition", "audition-latch",
                         "env:amp", "env:mod", "filter-graph", "lfo-graph"})
    log->ids.emplace(id);
  if (const char* extra = std::getenv("TAVRIN_DEVICE_BOUNDS_IDS")) {
    std::string rest(extra);
    // Runs to `size()` inclusive and skips empty items: "a,,b" adds "a" at 0, nothing at 2, "b" at
    // 3, then ends with `from` at 5.
    for (std::size_t from = 0; from <= rest.size();) {
      const std::size_t comma = std::min(rest.find(',', from), rest.size());
      if (comma > from) log->ids.emplace(rest.substr(from, comma - from));
      from = comma + 1;
    }
  }
  return window.on_frame([](ui::Window& w) {
    if (std::optional<Log>& l = the_log()) write_changes(*l, w.viewport());
  });
}

void log_control(std::string_view id) {
  std::optional<Log>& log = the_log();
  // The lookup takes the view as it is, so a control redrawn each frame costs no new string.
  if (log && !log->ids.contains(id)) log->ids.emplace(id);
}

}  // namespace tavrin::app::device
