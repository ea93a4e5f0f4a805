// The process-wide side of the toolkit: the Qt application object, fonts and the asset source.
//
//   int main(int argc, char** argv) {
//     ui::Application app(argc, argv);
//     ui::Window window({.title = "Tavrin", .size = {1440, 900}});
//     window.set_root(root_view);
//     window.show();
//     return app.run();
//   }
//
// Threads: the UI thread (the one that made the Application) only.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::ui {

class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  // Runs the event loop until `quit` (or the last window closes). Returns the exit status.
  int run();
  static void quit(int status = 0);
  // The program's name as the desktop shows it (window class, task switcher).
  static void set_name(const std::string& name);
  // Whether closing the last window ends `run` (the default).
  static void set_quit_on_last_window_closed(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes sure a Qt application object exists (offscreen when no platform is chosen). For tests and
// benchmarks; the program uses `Application`.
void ensure_application();

// Dresses the native pieces (menu bar, menus, file dialogs, alerts) in a dark look that sits with a
// dark window. Call after the Application exists.
void use_dark_native_theme();

// Registers a font file (TTF/OTF) with the text system; false when it cannot be loaded.
bool register_font_file(const std::string& path);
bool register_font_data(const std::string& bytes);
// Makes `family` fall back to `substitute` when it is not installed ("PingFang SC" → "Noto Sans CJK SC").
void add_font_substitution(const std::string& family, const std::string& substitute);
// The family used when a text style names none.
void set_default_font_family(const std::string& family);
const std::string& default_font_family();

// Shows a file or folder in the desktop's file manager (FileManager1 selects a file; without it the folder
// holding it opens). Does not wait; false when the desktop refused at once. `failed`, when given, runs
// on the UI thread once it is known that nothing could show the file (at once or after the file
// manager's answer).
bool reveal_path(const std::string& path, std::function<void()> failed = {});

// The texts of Qt's own dialogs (file panels, their replace question, text fields' context menus) in
// `locale` ("zh_CN"), from Qt's translations when they are installed; also makes `locale` the default
// for dates and numbers those dialogs show. False when no translation was found (the dialogs stay in
// English apart from the labels a caller sets).
bool use_native_translations(const std::string& locale);

// Where `svg` elements and `Painter::svg` get their bytes: a function from asset path
// ("icons/x.svg") to the bytes, or an error message. Without one, assets are missing.
using AssetSource = std::function<std::expected<std::string, std::string>(std::string_view path)>;
void set_asset_source(AssetSource source);
std::expected<std::string, std::string> load_asset(std::string_view path);

}  // namespace tavrin::ui
