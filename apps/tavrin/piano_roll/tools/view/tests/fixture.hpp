// A headless window over the lead song with a stand-in owner of the tool panel and the menus: it keeps
// the settings, the open panel, the selection and the open menu, and runs the panel's plans through the
// edit functions of the song, as the piano roll does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "piano_roll/tools/menus.hpp"
#include "piano_roll/tools/run.hpp"
#include "piano_roll/tools/tests/editor_fixture.hpp"
#include "piano_roll/tools/view/menus.hpp"
#include "piano_roll/tools/view/tool_panel.hpp"
#include "state/app_state.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/entity.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace tavrin::app::piano_roll::tools::view {

// render() reads these fields to build the frame and the callbacks write them, so a test sets a
// field, notifies and draws a frame to see the effect.
struct Host {
  ToolSettings settings;
  std::optional<std::pair<ToolKind, ui::Point>> open;
  Selection selection;
  // The same value tool_panel falls back to when it gets no input.
  std::uint8_t snap = 2;
  model::PatternId edit_pattern = testing::kPattern;  // where the edit functions write
  // The open menu's rows and point, and what was chosen from it.
  std::optional<std::pair<std::vector<menus::MenuRow>, ui::Point>> menu;
  // Grows by one for each choice; reset() starts it empty by making a new Host.
  std::vector<std::pair<menus::MenuAction, ui::Point>> chosen;
  // Counts runs of the popup's close callback, whether an item was chosen or the menu was
  // dismissed.
  int closes = 0;
  int presses_under = 0;  // left presses that reached the window under the panel
};

class ToolViewTest : public ::testing::Test {
 public:
  // Runs before the first fixture object is built, so the application exists by the time the
  // member h creates its window.
  static void SetUpTestSuite() {
    ui::ensure_application();
    setup();
  }

  // The lead plays 60 at 130, 64 at 480 and 67 at 970, a sixteenth each.
  static std::vector<model::NoteSpec> phrase() {
    // 130 and 970 lie off the grid of 240 and 480 lies on it, so full quantizing moves the outer
    // notes to 240 and 960 and leaves the middle one.
    return {{.pitch = 60, .start = 130, .length = 240, .velocity = 100, .slide = false},
            {.pitch = 64, .start = 480, .length = 240, .velocity = 90, .slide = false},
            {.pitch = 67, .start = 970, .length = 240, .velocity = 80, .slide = false}};
  }

  void SetUp() override {
    ui::clear_bounds();
    install_key_bindings(h.window().keymap());
    // The function looks up state and host through this on each call, so reset() can replace both
    // without setting it again.
    h.window().set_root_fn([this](ui::Window& w) { return render(w); });
    reset();
  }

  // A fresh song and owner.
  void reset() {
    // The entities are replaced, not cleared, so undo steps, status, settings and selection from
    // an earlier case can't leak into the next one.
    state =
        ui::Entity<AppState>::make(testing::lead_song(phrase()), std::make_unique<app::testing::FakePort>(),
                                   std::make_shared<ManualClock>());
    host = ui::Entity<Host>::make();
    h.window().refresh();
    h.frame();
  }

  ui::Element render(ui::Window& w) {
    ui::Element root = ui::div();
    root.size_full().relative();
    ui::Element under = ui::div();
    under.id("under").mark("under").size_full();
    // Presses that get past the panel's scrim are counted here, which is how the tests tell a
    // swallowed press from one that went through.
    under.on_mouse_down(ui::MouseButton::Left, [this](const ui::MouseDownEvent&, ui::Window&) {
      host.update([](Host& x) { ++x.presses_under; });
    });
    root.child(std::move(under));
    const Host& x = host.read();
    if (x.open) root.child(panel(w, x.open->first, x.open->second));
    if (x.menu) {
      root.child(menu_popup(
          w, x.menu->first, x.menu->second,
          [this](const menus::MenuAction& a, ui::Point at, ui::Window&) {
            // As the piano roll does: the action runs on the target row, the owner keeps the rest.
            host.update([&](Host& y) {
              // The close callback has already emptied y.menu by now, so the point has to come
              // from the argument.
              y.chosen.emplace_back(a, at);
              state.update([&](AppState& s) {
                // Copied so that the target doesn't view notes the edit may replace while it runs.
                const std::vector<model::Note> row(testing::lead_notes(s).begin(),
                                                   testing::lead_notes(s).end());
                const ActionResult r = run_note_action(a, NoteTarget{row, 3840, 3840}, y.selection,
                                                       testing::note_editor(s, y.edit_pattern));
                // A result without a selection leaves the current one in place, and one without a
                // status leaves the last message.
                if (r.selection) y.selection = *r.selection;
                if (r.status) s.say(*r.status);
              });
            });
            state.notify();
            host.notify();
          },
          [this](ui::Window&) {
            host.update([](Host& y) {
              ++y.closes;
              // With the request gone, the next render builds no popup.
              y.menu.reset();
            });
            host.notify();
          }));
    }
    return root;
  }

  ui::Element panel(ui::Window& w, ToolKind kind, ui::Point at) {
    const Host& x = host.read();
    const std::span<const model::Note> row = testing::lead_notes(state.read());
    // Lives only for this call. That is enough because tool_panel reads its settings and input
    // pointers before it returns and gives its handlers copies.
    const ToolInput in = tool_input(state.read().project(), row, x.selection, 3840, x.snap);
    PanelArgs args{.kind = kind,
                   .at = at,
                   .viewport = w.viewport(),
                   .settings = &x.settings,
                   .input = &in,
                   .channel_rgb = 0x59c1ff};
    PanelCallbacks cb;
    cb.changed = [this](const ToolSettings& s, ui::Window&) {
      host.update([&](Host& y) { y.settings = s; });
      host.notify();
    };
    cb.close = [this](ui::Window&) {
      host.update([](Host& y) { y.open.reset(); });
      host.notify();
    };
    cb.apply = [this](const ToolPlan& plan, ui::Window&) {
      host.update([&](Host& y) {
        // Read before the reset below, which destroys the pair that holds the kind.
        const ToolKind k = y.open->first;
        y.open.reset();
        state.update([&](AppState& s) {
          const RunResult r = run_plan(k, y.settings, plan, testing::note_editor(s, y.edit_pattern));
          if (r.status) s.say(*r.status);
          // An edit that creates no notes keeps the old selection.
          if (!r.created.empty()) y.selection = Selection(r.created.begin(), r.created.end());
          // Only arms a stamp: an empty result leaves an armed one alone, and turning it off goes
          // through the changed callback instead.
          if (r.stamp) y.settings.stamp = r.stamp;
        });
      });
      // Notified after both nested updates have ended, so the next frame sees the song and the
      // owner in step.
      state.notify();
      host.notify();
    };
    return tool_panel(args, std::move(cb));
  }

  void open(ToolKind kind, ui::Point at = {40, 40}) {
    host.update([&](Host& x) { x.open = std::make_pair(kind, at); });
    host.notify();
    // Draws at once, so the panel's elements can be found by id as soon as this returns.
    h.frame();
  }
  void open_menu(std::vector<menus::MenuRow> rows, ui::Point at = {100, 60}) {
    host.update([&](Host& x) { x.menu = std::make_pair(std::move(rows), at); });
    host.notify();
    h.frame();
  }
  bool is_open() const { return host.read().open.has_value(); }
  const AppState& app() const { return state.read(); }
  std::vector<model::Note> notes() const {
    const auto row = testing::lead_notes(state.read());
    return {row.begin(), row.end()};
  }

  // The preview canvas's pixels, row by row.
  std::vector<std::uint32_t> preview_pixels() const {
    const auto b = h.find(kPreviewId);
    EXPECT_TRUE(b.has_value());
    std::vector<std::uint32_t> out;
    // EXPECT_TRUE records the failure but doesn't stop the function, so the missing bounds must
    // not be read.
    if (!b) return out;
    const ui::Image img = h.image();
    // Both edges are cut to whole pixels: a top of 100.5 with height 96 visits rows 100 to 195,
    // still 96 of them.
    for (int y = static_cast<int>(b->y); y < static_cast<int>(b->y + b->height); ++y)
      for (int x = static_cast<int>(b->x); x < static_cast<int>(b->x + b->width); ++x)
        out.push_back(img.pixel(x, y).rgb24());
    return out;
  }

  // The placement test passes the same 1000 by 700 to panel_box, so the two have to change
  // together.
  ui::testing::Harness h{1000, 700};
  ui::Entity<AppState> state;
  ui::Entity<Host> host;
};

}  // namespace tavrin::app::piano_roll::tools::view
