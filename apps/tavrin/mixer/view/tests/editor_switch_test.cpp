// The mixer in the main window's shell: an instrument page left open while another editor is shown is
// gone when the mixer comes back through Ctrl+4 or the "混音台" editor tab, and leaving the window keeps
// it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/view/mixer_view.hpp"
#include "shell/root_state.hpp"
#include "shell/root_view.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"

namespace tavrin::app::mixer {
namespace {

struct ShellWindow {
  ShellWindow() {
    ui::ensure_application();
    setup();
    ui::clear_bounds();
    model::Project project = model::Project::create("Song");
    auto state = std::make_unique<shell::RootState>(std::move(project), std::make_unique<testing::FakePort>(),
                                                    std::make_shared<ManualClock>());
    state->screens.home = false;
    root = state.get();
    view = ui::Entity<shell::RootView>::make(std::move(state));
    shell::install(view, h.window());
    mixer = attach(view, h.window());
    (void)root->state().add_channel("铺底", model::Instrument::synth());
    root->state().doc.history.clear();
    view.notify();
    h.frame();
  }
  void open_instrument() {
    mixer.update([&](MixerView& m) { m.open_instrument(root->state().project().channels.front()->id); });
    h.frame();
    h.frame();
  }
  // Drawn anew, so the bounds hold only what this frame shows.
  bool on_instrument_page() {
    ui::clear_bounds();
    view.notify();
    h.frame();
    return h.find("instrument-header").has_value();
  }
  ui::testing::Harness h{1440, 900};
  shell::RootState* root = nullptr;
  ui::Entity<shell::RootView> view;
  ui::Entity<MixerView> mixer;
};

TEST(MixerInTheShell, TheEditorSwitchShowsTheMixerAfterAnotherEditor) {
  struct Case {
    const char* name;
    std::function<void(ShellWindow&)> away;  // what shows another layout
    std::function<void(ShellWindow&)> back;  // what shows the mixer again
    bool page;                               // the instrument page afterwards
  };
  const std::vector<Case> cases = {
      {"Ctrl+1, Ctrl+4", [](ShellWindow& w) { w.h.key("cmd-1"); }, [](ShellWindow& w) { w.h.key("cmd-4"); },
       false},
      {"Ctrl+3, the 混音台 tab", [](ShellWindow& w) { w.h.key("cmd-3"); },
       [](ShellWindow& w) { w.h.click("seg:editor-tab:3"); }, false},
      {"Ctrl+0, Ctrl+4", [](ShellWindow& w) { w.h.key("cmd-0"); }, [](ShellWindow& w) { w.h.key("cmd-4"); },
       false},
      {"the window left", [](ShellWindow& w) { w.h.deactivate(); }, [](ShellWindow&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellWindow w;
    w.open_instrument();
    ASSERT_TRUE(w.on_instrument_page());
    c.away(w);
    w.h.frame();
    c.back(w);
    w.h.frame();
    EXPECT_EQ(w.root->state().expanded_editor, EditorKind::Mixer);
    EXPECT_EQ(w.on_instrument_page(), c.page);
    if (!c.page) {
      EXPECT_TRUE(w.h.find("strip:master").has_value());
    }
  }
}

}  // namespace
}  // namespace tavrin::app::mixer
