// The program `tavrin`: answers "--version", otherwise starts the engine, the application state around
// the example song, the agent's tool server and the one main window, and runs until a quit passes the
// unsaved-changes guard.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSessionManager>
#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/kept_audio.hpp"
#include "agent/pace.hpp"
#include "agent/paths.hpp"
#include "agent_panel/panel.hpp"
#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "dialogs/preset_dialog.hpp"
#include "flows/flows.hpp"
#include "mixer/view/mixer_view.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "playlist/view/playlist_view.hpp"
#include "rack/view/rack_view.hpp"
#include "shell/root_view.hpp"
#include "shell/startup.hpp"
#include "shell/test_logs.hpp"
#include "state/demo.hpp"
#include "state/files.hpp"
#include "state/settings.hpp"
#include "ui/application.hpp"
#include "ui/window.hpp"
#include "widgets/assets.hpp"
#include "widgets/setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

void on_quit_signal(int) {
  app::shell::RootState::note_quit_signal();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (app::shell::wants_version(args)) {
    std::fwrite(app::shell::kVersionLine.data(), 1, app::shell::kVersionLine.size(), stdout);
    return 0;
  }

  // Kept renders live only as long as their process: those of ended processes go now, this one's at the
  // end (and from the exit hook the first render registers, should the process end another way).
  agent::sweep_kept_renders();
  ui::Application application(argc, argv);
  // The menu bar, file panels and alerts in the window's dark look.
  ui::use_dark_native_theme();
  // Qt's own dialogs (the file panels and their replace question) speak the window's language.
  (void)ui::use_native_translations("zh_CN");
  // Assets, fonts and the base text face (the assets folder's icons, the families the views name).
  app::setup();
  const std::optional<fs::path> assets = app::assets_dir();

  // Settings: the demo pace for the menu bar, and where later changes go.
  const std::optional<fs::path> data = app::support_dir();
  app::load_pace_at_startup(app::settings_file());

  auto clock = app::system_clock();
  auto port = app::shell::engine_port(assets, clock, app::shell::audio_disabled());
  auto root = std::make_unique<app::shell::RootState>(app::demo::night_flight(), std::move(port), clock,
                                                      agent::AppPaths::detect().home / "presets");
  app::shell::RootState& state = *root;

  // 1440 × 900, smaller on a smaller display (the window manager places it).
  std::optional<app::shell::Rect> display;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->availableGeometry();
    display = app::shell::Rect{static_cast<float>(g.x()), static_cast<float>(g.y()),
                               static_cast<float>(g.width()), static_cast<float>(g.height())};
  }
  const app::shell::Rect bounds = app::shell::window_bounds(display);
  ui::Window window({.title = std::string(app::shell::kWindowTitle),
                     .size = {bounds.w, bounds.h},
                     .min_size = {app::shell::kMinWidth, app::shell::kMinHeight}});
  app::install_key_bindings(window.keymap());
  // Frame times and tooltip texts for the real-window checks, when their variables ask for them.
  const app::shell::TestLogs test_logs = app::shell::install_test_logs(window);
  auto view = ui::Entity<app::shell::RootView>::make(std::move(root));
  app::shell::install(view, window);
  app::shell::finish_root(state, data, assets);
  // The channel rack in its slot (docked and expanded); the browser's area drop wraps it.
  (void)app::rack::attach(view, window);
  // The piano roll in its area (shown as the expanded editor).
  (void)app::piano_roll::attach(view, window);
  // The playlist in its area: song arrangement, markers, loop and the song playhead.
  (void)app::playlist::attach(view, window);
  // The sound browser in the side panel, over the factory library built once for the run.
  const auto library = std::make_shared<const app::FactoryLibrary>(app::FactoryLibrary::load(assets));
  const auto browser = app::browser::attach(view, window, library);
  // The save-as-preset dialog; the browser's row menu asks it to rename user presets.
  const auto preset_dialog = app::dialogs::attach_preset_dialog(view, window, browser);
  // The mixer in its slot, with the agent's follow to its strips, effects and instruments.
  (void)app::mixer::attach(view, window, preset_dialog, library);
  // The agent's strip, drawer and questions.
  const auto agent_panel = app::agent_panel::attach(view, window);
  // The start screen, the project dialogs and the export in the shell's slots.
  const auto flows = app::shell::ProjectFlows::attach(view, window, assets);
  if (state.screens.home) flows->show_home();
  state.hooks.quit = [] { ui::Application::quit(0); };

  // The desktop session ending goes the same way; while the question is open the logout waits.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, [&state, view](QSessionManager& manager) {
    if (state.quit_approved()) return;
    state.request_quit();
    view.notify();
    if (!state.quit_approved() && manager.allowsInteraction()) manager.cancel();
  });
  std::signal(SIGTERM, on_quit_signal);
  std::signal(SIGINT, on_quit_signal);
  window.show();
  const int status = application.run();
  // However the program ends, a running export stops without leaving a partial file.
  flows->end_export(std::chrono::seconds(2));
  agent::remove_kept_renders();
  return status;
}
