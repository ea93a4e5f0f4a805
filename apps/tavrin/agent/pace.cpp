/*
 * Holds the demo pace in an atomic byte and the settings path in a mutex-guarded slot. A pace
 * change reaches readers first and the file second, by loading the settings, replacing one field
 * and saving them.
 */
#include "agent/pace.hpp"

#include <atomic>
#include <mutex>

#include "state/settings.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

std::atomic<std::uint8_t> g_pace{static_cast<std::uint8_t>(DemoPace::Normal)};
std::mutex g_path_mutex;
std::optional<fs::path> g_path;

}  // namespace

DemoPace current_pace() noexcept {
  return static_cast<DemoPace>(g_pace.load(std::memory_order_relaxed));
}

std::optional<fs::path> settings_path_slot() {
  std::lock_guard lock(g_path_mutex);
  return g_path;
}

void set_settings_path_slot(fs::path path) {
  std::lock_guard lock(g_path_mutex);
  g_path = std::move(path);
}

void set_pace(DemoPace pace) {
  g_pace.store(static_cast<std::uint8_t>(pace), std::memory_order_relaxed);
  const auto path = settings_path_slot();
  if (!path) return;
  // The file is loaded afresh, so its other settings go back as just read and not from an older
  // copy in memory.
  Settings s = Settings::load(*path);
  s.demo_pace = pace;
  (void)s.save(*path);
}

void load_pace_at_startup(const std::optional<fs::path>& settings_file) {
  if (!settings_file) return;
  g_pace.store(static_cast<std::uint8_t>(Settings::load(*settings_file).demo_pace),
               std::memory_order_relaxed);
  set_settings_path_slot(*settings_file);
}

}  // namespace tavrin::app
