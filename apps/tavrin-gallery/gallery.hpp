// The widget gallery page: every control of the application in its states on one 1440 × 900 page
// (buttons, icon buttons, dropdowns, segmented controls, number fields, entry boxes, texts, panel
// headers, drawing helpers with live meters, a popup menu and the modal dialog). Its state is a real
// application state over a silent audio port, so the number fields edit a real project.
//
// Threads: the UI thread.
#pragma once

#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"
#include "widgets/numfield.hpp"

namespace tavrin::gallery {

struct Options {
  bool dialog_open = false;  // show the modal dialog from the start
  bool menu_open = true;     // show the popup menu from the start
};

class Gallery {
 public:
  static ui::Entity<Gallery> create(ui::Window& window, Options options = {});

  ui::Element render(ui::Window& window);

  // Moves the live values (meters and playhead) to time `t` seconds: the live repaint path only.
  static void set_live(ui::Window& window, double t);

  // The bounds-registry ids a screenshot check samples, with the colour expected at an offset inside.
  struct Sample {
    std::string id;
    float dx, dy;  // from the top-left corner of the id's bounds
    std::uint32_t rgb;
  };
  static std::vector<Sample> samples();

  ui::Entity<app::AppState> state;
  bool dialog_open = false;
  bool menu_open = true;
  std::size_t mode = 0;
  std::size_t tool = 0;
  std::string snap = "1/4 拍";
  std::vector<std::string> log;  // what the controls did, newest last

 private:
  static void entry_commit(Gallery& g, ui::Window& w);
  static void entry_cancel(Gallery& g, ui::Window& w);
  void say(std::string what);
  void overlays(ui::Element& root, ui::Window& window);

  ui::Entity<app::widgets::NumField> tempo_;
  ui::Entity<app::widgets::NumField> swing_;
  ui::Entity<ui::TextInput> entry_;
  ui::Entity<ui::TextInput> entry_bad_;
  ui::WeakEntity<Gallery> self_;
  ui::FocusHandle root_focus_ = ui::FocusHandle::create();
  ui::Subscription relayout_;
};

}  // namespace tavrin::gallery
