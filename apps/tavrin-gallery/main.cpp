// tavrin-gallery: every control of the application in its states, in a real window.
//
//   tavrin-gallery [--dialog] [--no-menu] [--probe-file PATH]
//
// --probe-file writes, once the page has been drawn, one line per screenshot sample ("id x y rgb":
// window coordinates and the expected 0xRRGGBB colour) to PATH (through a temporary file and a rename,
// so a reader never sees half a file). The live meters move while the window is open.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "gallery.hpp"
#include "ui/application.hpp"
#include "ui/window.hpp"
#include "widgets/probe.hpp"
#include "widgets/setup.hpp"

int main(int argc, char** argv) {
  using namespace tavrin;
  gallery::Options options;
  std::optional<std::string> probe_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--dialog") {
      options.dialog_open = true;
    } else if (a == "--no-menu") {
      options.menu_open = false;
    } else if (a == "--probe-file" && i + 1 < argc) {
      probe_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tavrin-gallery [--dialog] [--no-menu] [--probe-file PATH]\n");
      return 2;
    }
  }
  ui::Application qapp(argc, argv);
  app::setup();
  ui::Window window({.title = "Tavrin 控件", .size = {1440, 900}});
  app::install_key_bindings(window.keymap());
  auto page = gallery::Gallery::create(window, options);
  window.set_root(page);
  int frames = 0;
  auto animate = window.on_frame([&](ui::Window& w) {
    const double t = std::chrono::duration<double>(w.now()).count();
    gallery::Gallery::set_live(w, t);
    // The bounds of the page are known after the first frames; write the samples once.
    if (probe_file && ++frames == 10) {
      const std::filesystem::path target(*probe_file);
      const std::filesystem::path tmp = target.string() + ".tmp";
      {
        std::ofstream out(tmp);
        for (const auto& s : gallery::Gallery::samples()) {
          if (auto b = app::probe::get(s.id)) {
            char line[64];
            std::snprintf(line, sizeof line, " %d %d %06x\n", static_cast<int>(b->x + s.dx),
                          static_cast<int>(b->y + s.dy), s.rgb);
            out << s.id << line;
          }
        }
      }
      std::error_code ec;
      std::filesystem::rename(tmp, target, ec);
    }
  });
  window.show();
  return qapp.run();
}
