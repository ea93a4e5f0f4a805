// The main window with the example song and every editor attached: after pointer moves, typing and
// playback steps, each repainting only what changed, each editor shows what a whole paint of the same
// state shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mixer/view/mixer_view.hpp"
#include "piano_roll/view/roll_view.hpp"
#include "playlist/view/playlist_view.hpp"
#include "rack/view/rack_view.hpp"
#include "shell/root_view.hpp"
#include "state/audio_port.hpp"
#include "state/demo.hpp"
#include "ui/live.hpp"
#include "ui/testing.hpp"

namespace tavrin::app {
namespace {

// The main window at a fixed size, showing the example song with four editors attached. Audio is
// silent and the clock is manual, so nothing moves unless a test makes it. The harness is declared
// first and therefore destroyed last, after the view entities.
struct MainWindow {
  ui::testing::Harness h{1440, 900};
  ui::Entity<shell::RootView> view;
  ui::Entity<rack::RackView> rack;
  ui::Entity<playlist::PlaylistView> playlist;
  ui::Entity<mixer::MixerView> mixer;
  ui::Entity<piano_roll::RollView> roll;
  MainWindow() {
    auto root = std::make_unique<shell::RootState>(demo::night_flight(), std::make_unique<SilentAudio>(),
                                                   std::make_shared<ManualClock>());
    // Leaves the home screen, so that the editors are what gets painted.
    root->screens.home = false;
    view = ui::Entity<shell::RootView>::make(std::move(root));
    shell::install(view, h.window());
    rack = rack::attach(view, h.window());
    playlist = playlist::attach(view, h.window());
    mixer = mixer::attach(view, h.window());
    roll = piano_roll::attach(view, h.window());
    view.notify();
    h.frame();
    h.frame();
  }
  void show(EditorKind kind) {
    view.update([&](shell::RootView& v) { v.state().expanded_editor = kind; });
    view.notify();
    h.frame();
    h.frame();
  }
  void step(model::Ticks ticks) {
    view.update([&](shell::RootView& v) {
      v.state().playing = true;
      v.state().position += ticks;
    });
    view.notify();
    // The playhead is stored twice, in the state and as a live value. The live one is read back
    // from the state, so both agree before the tick.
    h.window().live().set(shell::kLivePosition, static_cast<double>(view.get().state().position));
    h.tick();
  }
};

// Returns an empty string for equal images. Otherwise it gives the number of differing pixels and
// the first of them, row by row from the top.
std::string differences(const ui::Image& a, const ui::Image& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  if (a.rgba == b.rgba) return {};
  int n = 0, fx = -1, fy = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      if (n++ == 0) fx = x, fy = y;
    }
  }
  return std::to_string(n) + " pixels differ, the first at " + std::to_string(fx) + "," + std::to_string(fy);
}

TEST(Repaint, EveryEditorAfterPartialPaintsEqualsAWholePaint) {
  struct Step {
    const char* what;
    std::function<void(MainWindow&)> act;
  };
  auto sweep = [](MainWindow& w) {
    // Nine rows of eight points, so 72 pointer moves across the window.
    for (float y = 120; y < 860; y += 90) {
      for (float x = 60; x < 1400; x += 170) w.h.mouse_move({x, y});
    }
  };
  const std::vector<Step> steps = {
      {"the pointer sweeps the window", sweep},
      {"playback steps",
       [](MainWindow& w) {
         for (int i = 0; i < 6; ++i) w.step(480);
       }},
      {"the pointer rests",
       [](MainWindow& w) {
         w.h.mouse_move({700, 450});
       }},
  };
  struct Editor {
    const char* name;
    EditorKind kind;
  };
  // One window serves the four editors in turn, so the playhead runs on: each playback step adds 6
  // * 480 = 2880 ticks.
  MainWindow w;
  for (const Editor& e :
       {Editor{"channel rack", EditorKind::ChannelRack}, Editor{"piano roll", EditorKind::PianoRoll},
        Editor{"playlist", EditorKind::Playlist}, Editor{"mixer", EditorKind::Mixer}}) {
    SCOPED_TRACE(e.name);
    w.show(e.kind);
    const auto partial_before = w.h.window().stats().partial_paints;
    for (const Step& s : steps) {
      s.act(w);
      // Taken before the whole paint is asked for, so it holds what the partial paints left on
      // screen.
      const ui::Image partial = w.h.image();
      EXPECT_EQ(differences(partial, w.h.whole_image()), "") << s.what;
    }
    // Proves that partial paints took place. Without them the comparisons above would set one
    // whole paint against another.
    EXPECT_GT(w.h.window().stats().partial_paints, partial_before);
  }
}

TEST(Repaint, RenameBoxesTypeWithoutRebuildingTheWindow) {
  struct Box {
    const char* name;
    EditorKind kind;
    const char* chip;
  };
  MainWindow w;
  for (const Box& b : {Box{"channel rack", EditorKind::ChannelRack, "name:ch1"},
                       Box{"mixer", EditorKind::Mixer, "name:t1"}}) {
    SCOPED_TRACE(b.name);
    w.show(b.kind);
    w.h.double_click(b.chip);
    // Selects the old name, so the "K" replaces it. This happens before the counters are read, and
    // the test measures plain typing from then on.
    w.h.key("cmd-a");
    w.h.type("K");
    const ui::FrameStats before = w.h.window().stats();
    w.h.type("ick 低音");
    w.h.key("backspace");
    const ui::FrameStats after = w.h.window().stats();
    // Neither typing nor deleting may rebuild the window or repaint it fully, yet the image must
    // equal a whole paint.
    EXPECT_EQ(after.builds, before.builds);
    EXPECT_EQ(after.full_paints, before.full_paints);
    EXPECT_EQ(differences(w.h.image(), w.h.whole_image()), "");
    w.h.key("enter");
  }
  // "K" and "ick 低音" make "Kick 低音", and the backspace removes the last character.
  EXPECT_EQ(w.view.get().state().project().channels.front()->name, "Kick 低");
}

}  // namespace
}  // namespace tavrin::app
