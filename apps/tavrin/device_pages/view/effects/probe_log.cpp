/*
 * Appends a line to a log file when a watched piece's rounded bounds or a reported text differ
 * from the last line written for it. Texts arrive while the page is built, bounds from a canvas
 * that looks them up at prepaint; both pass through one change filter.
 */
#include "device_pages/view/effects/probe_log.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ui/bounds.hpp"

namespace tavrin::app::effects::probe_log {

namespace {

// The variable is read on the first call only; an unset or empty name and a failed open all give
// null, which leaves the log off until the process ends.
std::FILE* file() {
  static std::FILE* f = [] {
    const char* path = std::getenv("TAVRIN_EFFECT_PROBE_LOG");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  return f;
}

// Writes `line` under `key` unless it is what was written last for that key.
void put(const std::string& key, std::string line) {
  static std::map<std::string, std::string, std::less<>> last;
  std::FILE* f = file();
  if (f == nullptr) return;
  auto [it, fresh] = last.try_emplace(key, line);
  if (!fresh && it->second == line) return;
  it->second = line;
  std::fprintf(f, "%s\n", line.c_str());
  std::fflush(f);
}

constexpr std::array<std::string_view, 9> kWatched = {
    "effect-page",     "eq-graph",         "filter-graph",  "comp-graph",    "multiband-gains",
    "multiband-split", "sweeten-loudness", "sweeten-match", "sweeten-change"};

}  // namespace

bool enabled() {
  return file() != nullptr;
}

void text(std::string_view id, std::string_view text) {
  if (!enabled()) return;
  // The prefix keeps the two sorts of line apart in the filter: "sweeten-match" has both a text
  // and bounds.
  put(fmt::format("text {}", id), fmt::format("text {} {}", id, text));
}

ui::Element watcher() {
  if (!enabled()) return ui::empty();
  ui::Element c = ui::canvas(
      [](ui::Bounds, ui::Window&) {
        for (std::string_view id : kWatched) {
          const auto b = ui::get_bounds(id);
          if (!b) continue;
          put(fmt::format("bounds {}", id),
              fmt::format("bounds {} {:.0f} {:.0f} {:.0f} {:.0f}", id, b->x, b->y, b->width, b->height));
        }
      },
      [](ui::Bounds, ui::Painter&, ui::Window&) {});
  // Out of the flow and without size, so the log does not shift the page it measures.
  c.absolute().w(0).h(0);
  return c;
}

}  // namespace tavrin::app::effects::probe_log
