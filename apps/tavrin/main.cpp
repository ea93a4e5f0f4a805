// The program `tavrin`: answers "--version", otherwise starts the engine, the application state around
// the example song, the agent's tool server and the one main window, and runs until a quit passes the
// unsaved-changes guard.
#include <csignal>
#include <expected>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/pace.hpp"
#include "agent/paths.hpp"
#include "shell/root_view.hpp"
#include "shell/startup.hpp"
#include "state/demo.hpp"
#include "state/files.hpp"
#include "state/settings.hpp"
#include "widgets/assets.hpp"
#include "ui/application.hpp"
#include "ui/window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

void on_quit_signal(int) { app::shell::RootState::note_quit_signal(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (app::shell::wants_version(args)) {
    std::fwrite(app::shell::kVersionLine.data(), 1, app::shell::kVersionLine.size(), stdout);
    return 0;
  }

  ui::Application application(argc, argv);
  // Assets: icons through the toolkit's asset source, fonts registered, the Parts' families mapped to
  // the installed ones.
  const fs::path assets_dir = app::assets_dir();
  const std::optional<fs::path> assets = assets_dir;
  ui::set_asset_source([source = app::AppAssets(assets_dir)](std::string_view path)
                           -> std::expected<std::string, std::string> {
    auto bytes = source.load(path);
    if (!bytes) return std::unexpected(bytes.error().message());
    return bytes->value_or(std::string());
  });
  for (const fs::path& font : app::font_files(assets_dir / "fonts")) (void)ui::register_font_file(font.string());
  ui::add_font_substitution("PingFang SC", "Noto Sans CJK SC");
  ui::add_font_substitution("Inter Variable", "Inter");
  ui::set_default_font_family("PingFang SC");

  // Settings: the demo pace for the menu bar, and where later changes go.
  const std::optional<fs::path> data = app::support_dir();
  app::load_pace_at_startup(app::settings_file());

  auto clock = app::system_clock();
  auto port = app::shell::engine_port(assets, clock, app::shell::audio_disabled());
  auto root = std::make_unique<app::shell::RootState>(app::demo::night_flight(), std::move(port), clock,
                                                      agent::AppPaths::detect().home / "presets");
  app::shell::RootState& state = *root;

  const app::shell::Rect bounds = app::shell::window_bounds(std::nullopt);
  ui::Window window({.title = std::string(app::shell::kWindowTitle),
                     .size = {bounds.w, bounds.h},
                     .min_size = {app::shell::kMinWidth, app::shell::kMinHeight}});
  auto view = ui::Entity<app::shell::RootView>::make(std::move(root));
  app::shell::install(view, window);
  app::shell::finish_root(state, data, assets);
  state.hooks.quit = [] { ui::Application::quit(0); };

  std::signal(SIGTERM, on_quit_signal);
  std::signal(SIGINT, on_quit_signal);
  window.show();
  const int status = application.run();
  return status;
}
