/*
 * Prepares what the window needs before it shows: its bounds, the audio port and the root's
 * settings. Environment variables switch parts off or override the autosave period, and
 * finish_root() applies them to an existing root, with the agent link as its last step.
 */
#include "shell/startup.hpp"

#include <algorithm>
#include <cstdlib>

#include "agent/link.hpp"
#include "agent/tools/tools_all.hpp"
#include "state/settings.hpp"

namespace tavrin::app::shell {

bool wants_version(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == "--version"; });
}

Rect window_bounds(const std::optional<Rect>& display) {
  if (!display) return {0, 0, 1440, 900};
  const float w = std::min(1440.0f, display->w);
  const float h = std::min(900.0f, display->h);
  // A 1920 × 1080 display at (0, 0) gives 960 - 720 = 240 and 540 - 450 = 90.
  return {display->x + display->w / 2 - w / 2, display->y + display->h / 2 - h / 2, w, h};
}

bool audio_disabled() {
  return std::getenv("TAVRIN_NO_AUDIO") != nullptr;
}
bool agent_disabled() {
  return std::getenv("TAVRIN_NO_AGENT") != nullptr;
}

std::optional<Duration> autosave_period_override() {
  const char* v = std::getenv("TAVRIN_AUTOSAVE_SECONDS");
  if (v == nullptr) return std::nullopt;
  char* end = nullptr;
  const long seconds = std::strtol(v, &end, 10);
  // Rejects text without digits and trailing characters, so "30s" is refused. A number too large
  // for long is returned as the type's limit and fails the range check.
  if (end == v || *end != '\0' || seconds < 1 || seconds > 3600) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::unique_ptr<AudioPort> engine_port(const std::optional<std::filesystem::path>& assets,
                                       std::shared_ptr<Clock> clock, bool silent) {
  // Used twice: for the first engine here, and by EngineAudio as its factory for further ones,
  // which therefore share the same settings and silent flag.
  auto make = [silent](const std::optional<std::filesystem::path>& folder) -> std::unique_ptr<EngineLink> {
    engine::EngineConfig config;
    config.assets = folder;
    config.buffer_frames = 256;
    config.sample_rate = 48000;
    config.silent_clock = silent;
    return live_engine_link(engine::Engine::start(std::move(config)));
  };
  return std::make_unique<EngineAudio>(make(assets), assets, std::move(clock), make);
}

void finish_root(RootState& root, const std::optional<std::filesystem::path>& data_dir,
                 const std::optional<std::filesystem::path>& assets) {
  if (data_dir) {
    root.autosave_dir = *data_dir / "autosave";
    root.recent_file = *data_dir / "recent.json";
  }
  root.screens.home = true;
  AppState& state = root.state();
  if (auto period = autosave_period_override()) state.autosave_period = *period;
  if (data_dir) {
    const std::filesystem::path file = *data_dir / "settings.json";
    // Loaded settings replace the typing defaults. Recording the path afterwards enables the
    // menu's later saves; without a data folder neither happens.
    state.typing.apply_settings(Settings::load(file).typing);
    state.settings_path = file;
  }
  // Returns early, so any step that must run without the agent belongs above this line.
  if (agent_disabled()) return;
  (void)agent::install_all_tools();  // the whole catalogue, once for the process
  start_agent(root.agent(), assets);
}

}  // namespace tavrin::app::shell
