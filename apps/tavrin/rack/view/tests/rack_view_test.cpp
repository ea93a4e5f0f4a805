// The channel rack in a headless window over a 4-channel project, driven through the real dispatch:
// step clicks, paint and velocity drags, right clicks, knob drags, resets and typed values, mute and solo,
// rename with an input-method commit, the row menu and the delete dialog, sound drops; the colours of
// the cells, the playing cell, the selected card and the expanded view's column heads; the follow rule
// and the playing cell drawn without rebuilding the rack.
#include "rack/view/rack_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "browser/view.hpp"
#include "rack/grid.hpp"
#include "shell/root_state.hpp"
#include "state/app_state.hpp"
#include "state/demo.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/panel.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::rack {
namespace {

using ui::testing::Harness;

class RackTest : public widgets::WindowTest<1400, 700> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    auto port = std::make_unique<testing::FakePort>();
    state = ui::Entity<AppState>::make(model::Project::create("Song"), std::move(port),
                                       std::make_shared<ManualClock>());
    state.update([](AppState& s) {
      for (const char* n : {"鼓", "军鼓", "贝斯", "铺底"}) (void)s.add_channel(n, model::Instrument::synth());
      s.doc.history.clear();
      s.selection.channel = model::ChannelId("ch1");
    });
    rack = RackView::create(state, h.window());
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().flex();
      browser::SoundDrag drag{
          SoundEntry{.id = "drums/kick", .name = "鼓", .instrument = model::Instrument::synth()}};
      root.child(ui::div().id("src").mark("src").w(40).h(40).flex_none().on_drag<browser::SoundDrag>(
          drag, [](const browser::SoundDrag&) { return ui::div().size(10); }));
      root.child(ui::div().flex_1().h_full().child(
          rack.update([&](RackView& r) { return r.render(w, 1360, 700); })));
      return root;
    });
    h.frame();
    h.frame();
  }

  const model::Project& project() const { return state.read().project(); }
  const model::Channel& channel(std::string_view id) const {
    return *project().channel(model::ChannelId(std::string(id)));
  }
  std::string last_label() const {
    const auto& u = state.read().doc.history.undo_entries();
    return u.empty() ? std::string() : u.back().label;
  }
  std::size_t undo_steps() const { return state.read().doc.history.undo_entries().size(); }
  bool step_on(std::string_view ch, std::size_t i) const {
    const model::Pattern& p = *project().patterns.front();
    auto it = p.rows.find(model::ChannelId(std::string(ch)));
    return it != p.rows.end() && i < it->second.steps.size() && it->second.steps[i].on;
  }
  int velocity(std::string_view ch, std::size_t i) const {
    const model::Pattern& p = *project().patterns.front();
    auto it = p.rows.find(model::ChannelId(std::string(ch)));
    return it != p.rows.end() && i < it->second.steps.size() ? it->second.steps[i].velocity : -1;
  }
  // The centre of step cell k of a channel's row.
  ui::Point cell(std::string_view ch, int k) const {
    const auto b = h.find("seq:" + std::string(ch));
    EXPECT_TRUE(b.has_value());
    const GridMetrics& g = rack.read().grid;
    return {b->x + g.cell_x(k) + g.cell_w / 2, b->y + b->height / 2};
  }
  void set_step(std::string_view ch, std::size_t i, bool on, std::uint8_t vel = 100) {
    state.update([&](AppState& s) {
      (void)s.edit(
          model::op::SetStep{project().patterns.front()->id, model::ChannelId(std::string(ch)), i, on, vel},
          "x");
      s.doc.history.clear();
    });
    state.notify();
    h.frame();
  }
  // Stores a gain (or, with `pan`, a pan) as the agent would, outside the undo history.
  void set_gain(std::string_view ch, float db, std::optional<float> pan = std::nullopt) {
    state.update([&](AppState& s) {
      model::op::SetChannel op{.channel = model::ChannelId(std::string(ch))};
      op.gain_db = db;
      op.pan = pan;
      (void)s.edit(op, "x");
      s.doc.history.clear();
    });
    state.notify();
    h.frame();
  }

  // Channels "通道 5" up to "通道 {last}" after the four, laid out with the first channel still the
  // selected one (the list at its top) and no undo steps.
  void add_channels(int last) {
    state.update([&](AppState& s) {
      for (int i = 5; i <= last; ++i)
        (void)s.add_channel("通道 " + std::to_string(i), model::Instrument::synth());
      s.doc.history.clear();
      s.selection.channel = model::ChannelId("ch1");
    });
    state.notify();
    h.frame();
    h.frame();
  }
  // The rack docked or expanded in the 736 px the agent's drawer leaves it at 1280 px; that width.
  float narrow(bool expanded) {
    state.update([&](AppState& s) {
      s.expanded_editor = expanded ? std::optional(EditorKind::ChannelRack) : std::nullopt;
    });
    const float width = 1280 - 184 - 360;
    h.window().set_root_fn([this, width](ui::Window& w) {
      return ui::div().size_full().child(ui::div().w(width).h_full().flex_none().child(
          rack.update([&](RackView& r) { return r.render(w, width, 700); })));
    });
    h.window().refresh();
    h.frame();
    h.frame();
    return width;
  }

  ui::Entity<AppState> state;
  ui::Entity<RackView> rack;
};

TEST_F(RackTest, EventsEditTheProjectWithOneLabelledStep) {
  using M = ui::Modifiers;
  struct Case {
    std::string name;
    std::function<void(RackTest&)> arrange;
    std::function<void(RackTest&)> act;
    std::function<bool(RackTest&)> check;
    std::string label;  // empty: no new undo step
  };
  const std::vector<Case> cases = {
      {"click lights", nullptr, [](RackTest& t) { t.h.click(t.cell("ch1", 0)); },
       [](RackTest& t) { return t.step_on("ch1", 0); }, "点亮步进"},
      {"click on a lit cell turns it off on release", [](RackTest& t) { t.set_step("ch1", 3, true); },
       [](RackTest& t) { t.h.click(t.cell("ch1", 3)); }, [](RackTest& t) { return !t.step_on("ch1", 3); },
       "关闭步进"},
      // A quick click or a touchpad tap: press and release before any frame.
      {"tap lights and ends the gesture", nullptr, [](RackTest& t) { t.h.tap(t.cell("ch1", 1)); },
       [](RackTest& t) { return t.step_on("ch1", 1) && !t.rack.read().paint; }, "点亮步进"},
      {"tap on a lit cell turns it off", [](RackTest& t) { t.set_step("ch1", 3, true); },
       [](RackTest& t) { t.h.tap(t.cell("ch1", 3)); },
       [](RackTest& t) { return !t.step_on("ch1", 3) && !t.rack.read().paint; }, "关闭步进"},
      {"tap on a knob ends its drag", nullptr, [](RackTest& t) { t.h.tap(t.h.center("knob:gain:ch2")); },
       [](RackTest& t) { return !t.rack.read().knob_drag() && t.channel("ch2").gain_db == 0.0f; }, ""},
      {"paint drag", nullptr, [](RackTest& t) { t.h.drag(t.cell("ch2", 2), t.cell("ch2", 9), {}, 1); },
       [](RackTest& t) {
         for (int i = 2; i <= 9; ++i)
           if (!t.step_on("ch2", i)) return false;
         return !t.step_on("ch2", 1) && !t.step_on("ch2", 10);
       },
       "点亮步进"},
      {"velocity drag", [](RackTest& t) { t.set_step("ch1", 5, true, 100); },
       [](RackTest& t) {
         const ui::Point c = t.cell("ch1", 5);
         t.h.drag(c, {c.x, c.y - 10});
       },
       [](RackTest& t) { return t.step_on("ch1", 5) && t.velocity("ch1", 5) == 110; }, "调整力度"},
      {"fine velocity drag with Shift", [](RackTest& t) { t.set_step("ch1", 6, true, 100); },
       [](RackTest& t) {
         const ui::Point c = t.cell("ch1", 6);
         t.h.drag(c, {c.x, c.y - 20}, M{.shift = true});
       },
       [](RackTest& t) { return t.velocity("ch1", 6) == 102; }, "调整力度"},
      {"right click turns a lit step off, selection kept", [](RackTest& t) { t.set_step("ch3", 4, true); },
       [](RackTest& t) { t.h.right_click(t.cell("ch3", 4)); },
       [](RackTest& t) {
         return !t.step_on("ch3", 4) && t.state.read().selection.channel == model::ChannelId("ch1");
       },
       "关闭步进"},
      {"right click on an off step does nothing", nullptr,
       [](RackTest& t) { t.h.right_click(t.cell("ch3", 7)); },
       [](RackTest& t) { return !t.step_on("ch3", 7); }, ""},
      {"gain drag with Shift", nullptr,
       [](RackTest& t) {
         const ui::Point c = t.h.center("knob:gain:ch2");
         t.h.drag(c, {c.x, c.y - 20}, M{.shift = true});
       },
       [](RackTest& t) { return t.channel("ch2").gain_db == 1.0f; }, "调整音量"},
      {"pan drag down", nullptr,
       [](RackTest& t) {
         const ui::Point c = t.h.center("knob:pan:ch2");
         t.h.drag(c, {c.x, c.y + 30});
       },
       [](RackTest& t) { return std::abs(t.channel("ch2").pan + 0.3f) < 1e-6f; }, "调整声像"},
      {"Alt-click resets gain",
       [](RackTest& t) {
         t.state.update([](AppState& s) {
           model::op::SetChannel op{.channel = model::ChannelId("ch3")};
           op.gain_db = -3;
           (void)s.edit(op, "x");
           s.doc.history.clear();
         });
       },
       [](RackTest& t) { t.h.click(t.h.center("knob:gain:ch3"), M{.alt = true}); },
       [](RackTest& t) { return t.channel("ch3").gain_db == 0.0f; }, "复位音量"},
      {"Alt-click on a centred pan sends nothing", nullptr,
       [](RackTest& t) { t.h.click(t.h.center("knob:pan:ch3"), M{.alt = true}); },
       [](RackTest& t) { return t.channel("ch3").pan == 0.0f; }, ""},
      {"typed gain", nullptr,
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch1");
         t.h.type("-6");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch1").gain_db == -6.0f && !t.rack.read().typing(); }, "设置音量"},
      {"typed pan L 30", nullptr,
       [](RackTest& t) {
         t.h.double_click("knob:pan:ch1");
         t.h.type("L 30");
         t.h.key("enter");
       },
       [](RackTest& t) { return std::abs(t.channel("ch1").pan + 0.3f) < 1e-6f; }, "设置声像"},
      {"typed pan through the input method", nullptr,
       [](RackTest& t) {
         t.h.double_click("knob:pan:ch4");
         t.h.ime_commit("右 12.6");
         t.h.key("enter");
       },
       [](RackTest& t) { return std::abs(t.channel("ch4").pan - 0.13f) < 1e-6f; }, "设置声像"},
      {"typed -60 over an audible -60 dB sends nothing", [](RackTest& t) { t.set_gain("ch4", -60); },
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch4");
         EXPECT_EQ(t.rack.read().knob_input().read().text(), "-∞");
         t.h.key("cmd-a");
         t.h.type("-60");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch4").gain_db == -60.0f && !t.rack.read().typing(); }, ""},
      {"the opening -∞ over an audible -60 dB sends nothing", [](RackTest& t) { t.set_gain("ch4", -60); },
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch4");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch4").gain_db == -60.0f; }, ""},
      {"typed -12 over silence", [](RackTest& t) { t.set_gain("ch4", -96); },
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch4");
         t.h.key("cmd-a");
         t.h.type("-12");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch4").gain_db == -12.0f; }, "设置音量"},
      {"typed 30 L over a stored pan of −0.301 (shown 30 L) sends nothing",
       [](RackTest& t) { t.set_gain("ch2", 0, -0.301f); },
       [](RackTest& t) {
         t.h.double_click("knob:pan:ch2");
         t.h.key("cmd-a");
         t.h.type("30 L");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch2").pan == -0.301f && !t.rack.read().typing(); }, ""},
      {"typed unchanged gain sends nothing", nullptr,
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch2");
         t.h.type("0");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch2").gain_db == 0.0f && !t.rack.read().typing(); }, ""},
      {"rejected text keeps the entry open", nullptr,
       [](RackTest& t) {
         t.h.double_click("knob:gain:ch2");
         t.h.type("xyz");
         t.h.key("enter");
       },
       [](RackTest& t) {
         const bool open = t.rack.read().typing().has_value() && t.rack.read().typing_invalid();
         t.h.click({700, 650});  // a press outside closes without an edit
         return open && !t.rack.read().typing();
       },
       ""},
      {"mute", nullptr, [](RackTest& t) { t.h.click("mute:ch2"); },
       [](RackTest& t) { return t.channel("ch2").mute; }, "静音"},
      {"unmute",
       [](RackTest& t) {
         t.h.click("mute:ch2");
         t.state.update([](AppState& s) { s.doc.history.clear(); });
       },
       [](RackTest& t) { t.h.click("mute:ch2"); }, [](RackTest& t) { return !t.channel("ch2").mute; },
       "取消静音"},
      {"solo", nullptr, [](RackTest& t) { t.h.click("solo:ch3"); },
       [](RackTest& t) { return t.channel("ch3").solo; }, "独奏"},
      {"rename through the input method", nullptr,
       [](RackTest& t) {
         t.h.double_click("name:ch2");
         EXPECT_EQ(t.rack.read().renaming, model::ChannelId("ch2"));
         t.h.ime_commit("  小军鼓 ");
         t.h.key("enter");
       },
       [](RackTest& t) { return t.channel("ch2").name == "小军鼓" && !t.rack.read().renaming; },
       "重命名通道"},
      {"rename cancelled by Escape", nullptr,
       [](RackTest& t) {
         t.h.double_click("name:ch2");
         t.h.ime_commit("别的");
         t.h.key("escape");
       },
       [](RackTest& t) { return t.channel("ch2").name == "军鼓" && !t.rack.read().renaming; }, ""},
      {"row menu moves a channel down", nullptr,
       [](RackTest& t) {
         t.h.click("more:ch1");
         t.h.click("menu:下移");
       },
       [](RackTest& t) { return t.project().channel_index(model::ChannelId("ch1")) == 1u; }, "移动通道"},
      {"row menu deletes through the dialog", nullptr,
       [](RackTest& t) {
         t.h.right_click(t.h.center("name:ch3"));
         t.h.click("menu:删除通道…");
         EXPECT_TRUE(t.h.find("delete-confirm").has_value());
         // The prompt's width and border are every prompt's (420 px, 1 px #36414c).
         // The card is centred: its 1 px border lies 210 px either side of the window's middle.
         const float mid = t.h.window().viewport().width / 2;
         const float y = t.h.center("delete-confirm").y;
         EXPECT_EQ(t.h.pixel(mid - 210, y).rgb24(), theme::kBorder);
         EXPECT_EQ(t.h.pixel(mid + 209, y).rgb24(), theme::kBorder);
         t.h.click("delete-confirm");
       },
       [](RackTest& t) {
         return t.project().channel(model::ChannelId("ch3")) == nullptr && t.project().channels.size() == 3;
       },
       "删除通道"},
      {"a sound dropped on a row replaces its sound", nullptr,
       [](RackTest& t) { t.h.drag(t.h.center("src"), t.h.center("name:ch4"), {}, 6); },
       [](RackTest& t) { return t.project().channels.size() == 4 && t.channel("ch4").name == "铺底"; },
       "替换音色"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.arrange) c.arrange(*this);
    h.frame();
    const std::size_t before = undo_steps();
    c.act(*this);
    h.frame();
    EXPECT_TRUE(c.check(*this)) << c.name;
    if (c.label.empty()) {
      EXPECT_EQ(undo_steps(), before) << c.name;
    } else {
      EXPECT_EQ(undo_steps(), before + 1) << c.name;
      EXPECT_EQ(last_label(), c.label) << c.name;
    }
  }
}

// The follow button (shown from 17 steps on) names its state in its tooltip.
TEST_F(RackTest, TheFollowButtonsTooltipNamesItsState) {
  state.update([](AppState& s) {
    (void)s.edit(model::op::SetPattern{s.selection.pattern, std::nullopt, 2u}, "x");
  });
  state.notify();
  h.frame();
  std::vector<std::string> tips;
  h.window().set_tooltip_builder([&](const std::string& text) {
    tips.push_back(text);
    return ui::div();
  });
  for (const auto& [follow, tip] : {std::pair{true, "播放时跟随：开"}, std::pair{false, "播放时跟随：关"}}) {
    rack.update([&](RackView& r) { r.follow = follow; });
    rack.notify();
    h.mouse_move({5, 5});
    h.frame();
    tips.clear();
    h.mouse_move(h.center("follow"));
    h.tick(600);
    ASSERT_FALSE(tips.empty()) << follow;
    EXPECT_EQ(tips.back(), tip);
  }
}

// The agent removes the channel being renamed: the rename ends as a commit whose edit is refused and
// reported, and the keyboard goes back to the window.
TEST_F(RackTest, RenamingAChannelRemovedMeanwhileReportsTheRefusedEdit) {
  h.double_click("name:ch2");
  h.ime_commit("小军鼓");
  ASSERT_EQ(rack.read().renaming, model::ChannelId("ch2"));
  state.update(
      [](AppState& s) { (void)s.edit(model::op::RemoveChannel{model::ChannelId("ch2")}, "删除通道"); });
  state.notify();
  h.frame();
  EXPECT_FALSE(rack.read().renaming);
  const auto& status = state.read().status;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->is_error);
  EXPECT_TRUE(status->text.starts_with("无法修改：")) << status->text;
  EXPECT_EQ(undo_steps(), 1u) << "only the removal";
  h.key("enter");
  EXPECT_EQ(undo_steps(), 1u);
}

// A rename or a typed value lives in a row built only near the view: scrolling the row out of view ends
// the box as a press elsewhere does (readable text applies), and keys typed after it reach no box. A
// scroll that leaves the row in view keeps the box.
TEST_F(RackTest, AnEntryWhoseRowScrollsAwayEnds) {
  state.update([](AppState& s) {
    for (int i = 5; i <= 60; ++i)
      (void)s.add_channel("通道 " + std::to_string(i), model::Instrument::synth());
    s.doc.history.clear();
    s.selection.channel = model::ChannelId("ch1");  // the list starts at its top
  });
  state.notify();
  h.frame();
  h.frame();
  const ui::Bounds rows = *h.find("rack-rows");
  const auto scroll = [&](float dy) {
    h.wheel({rows.x + 100, rows.y + 100}, 0, dy);
    h.frame();
  };
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> open_now;
    std::function<bool()> applied;  // the text typed before the scroll
  };
  const std::vector<Case> cases = {
      {"rename",
       [&] {
         h.double_click("name:ch1");
         h.ime_commit("底鼓");
       },
       [&] { return rack.read().renaming.has_value(); }, [&] { return channel("ch1").name == "底鼓"; }},
      {"typed pan",
       [&] {
         h.double_click("knob:pan:ch1");
         h.type("R 40");
       },
       [&] { return rack.read().typing().has_value(); }, [&] { return channel("ch1").pan == 0.4f; }},
  };
  for (const Case& c : cases) {
    scroll(100000);
    h.tick(1000);
    const std::size_t steps = undo_steps();
    c.open();
    ASSERT_TRUE(c.open_now()) << c.name;
    scroll(-8);  // the row is still in view
    EXPECT_TRUE(c.open_now()) << c.name;
    scroll(-600);
    EXPECT_FALSE(c.open_now()) << c.name;
    EXPECT_TRUE(c.applied()) << c.name;
    EXPECT_EQ(undo_steps(), steps + 1) << c.name;
    h.type("L 20");
    h.key("enter");
    EXPECT_TRUE(c.applied()) << c.name;
    EXPECT_EQ(undo_steps(), steps + 1) << c.name;
  }
}

TEST_F(RackTest, DroppingASoundTwiceOnTheListAddsTwoChannelsWithDistinctNames) {
  const ui::Bounds rows = *h.find("rack-rows");
  const ui::Point empty{rows.x + 400, rows.y + rows.height - 20};
  h.drag(h.center("src"), empty, {}, 6);
  h.drag(h.center("src"), empty, {}, 6);
  ASSERT_EQ(project().channels.size(), 6u);
  EXPECT_EQ(project().channels[4]->name, "鼓 2");
  EXPECT_EQ(project().channels[5]->name, "鼓 3");
  EXPECT_EQ(last_label(), "添加通道");
}

TEST_F(RackTest, AStepGestureKeepsToItsPatternWhenTheCurrentPatternChanges) {
  // A second pattern becomes current in the middle of a paint drag: the drag goes on in the first.
  state.update([](AppState& s) {
    (void)s.edit(model::op::AddPattern{std::nullopt, 1u}, "x");
    s.doc.history.clear();
  });
  const model::PatternId first = project().patterns[0]->id;
  const model::PatternId second = project().patterns[1]->id;
  h.mouse_down(cell("ch1", 0));
  state.update([&](AppState& s) { s.select_pattern(second); });
  state.notify();
  h.frame();
  h.mouse_move(cell("ch1", 3));
  h.mouse_up(cell("ch1", 3));
  for (int i = 0; i <= 3; ++i) EXPECT_TRUE(step_on("ch1", i)) << i;
  EXPECT_TRUE(project().pattern(second)->rows.empty() ||
              !project().pattern(second)->rows.contains(model::ChannelId("ch1")));
  (void)first;
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(RackTest, PixelsShowCellsPlayheadAndSelection) {
  set_step("ch1", 1, true, 127);
  const model::Channel& c = channel("ch1");
  const CellColors colors = cell_colors(c.color.rgb, false);
  // Off cells by group, an on cell's top (full velocity bar) and foot.
  const ui::Point c0 = cell("ch1", 0);
  const ui::Point c4 = cell("ch1", 4);
  const ui::Point c1 = cell("ch1", 1);
  EXPECT_EQ(h.pixel(c0.x, c0.y).rgb24(), colors.off_light);
  EXPECT_EQ(h.pixel(c4.x, c4.y).rgb24(), colors.off_dark);
  EXPECT_EQ(h.pixel(c1.x, c1.y - 5).rgb24(), colors.velocity_bar);
  const GridMetrics& g = rack.read().grid;
  EXPECT_EQ(h.pixel(c1.x, c1.y + g.cell_h / 2 - 1).rgb24(), colors.foot);
  // A muted channel's cells dim.
  h.click("mute:ch1");
  const CellColors dim = cell_colors(c.color.rgb, true);
  EXPECT_EQ(h.pixel(c1.x, c1.y - 5).rgb24(), dim.velocity_bar);
  // The selected card's border is the channel colour; another card's is the panel's.
  const ui::Bounds row1 = *h.find("row:ch1");
  const ui::Bounds row2 = *h.find("row:ch2");
  EXPECT_EQ(h.pixel(row1.x + 40, row1.y).rgb24(), c.color.rgb);
  EXPECT_EQ(h.pixel(row2.x + 40, row2.y).rgb24(), 0x20262du);
  // The playing cell's amber border, from the live position only.
  const auto before = h.window().stats();
  state.update([](AppState& s) {
    s.playing = true;
    s.position = 2 * 240 + 10;
  });
  h.window().live().set(shell::kLivePlaying, 1);
  h.window().live().set(shell::kLivePosition, 2 * 240 + 10);
  h.frame();
  const ui::Bounds seq = *h.find("seq:ch2");
  const float top = seq.y + (seq.height - g.cell_h) / 2;
  EXPECT_EQ(h.pixel(seq.x + g.cell_x(2) + g.cell_w / 2, top).rgb24(), 0xf3be62u);
  EXPECT_NE(h.pixel(seq.x + g.cell_x(3) + g.cell_w / 2, top).rgb24(), 0xf3be62u);
  // The next step: repainted over the retained image, without a rebuild or a layout.
  state.update([](AppState& s) { s.position = 3 * 240 + 10; });
  h.window().live().set(shell::kLivePosition, 3 * 240 + 10);
  h.frame();
  const auto after = h.window().stats();
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_EQ(after.layouts, before.layouts);
  EXPECT_GT(after.live_paints, before.live_paints);
  EXPECT_EQ(h.pixel(seq.x + g.cell_x(3) + g.cell_w / 2, top).rgb24(), 0xf3be62u);
  EXPECT_NE(h.pixel(seq.x + g.cell_x(2) + g.cell_w / 2, top).rgb24(), 0xf3be62u);
}

// The dial fills a canvas of the knob's diameter, centred in its 36 px cell: centre (x + d / 2,
// y + 1 + d / 2) of that canvas, radius d / 2 − 2.
TEST_F(RackTest, KnobDialsSitWhereTheirCanvasPutsThem) {
  ASSERT_EQ(channel("ch1").pan, 0.0f);
  const float d = kRows32.knob_d;  // both docked presets
  const ui::Bounds cell = *h.find("knob:pan:ch1");
  const ui::Point c{cell.x + cell.width / 2, cell.y + (cell.height - d) / 2 + 1 + d / 2};
  EXPECT_TRUE(widgets::upright_pointer(h, c, d / 2 - 7, d / 2 - 1, theme::kText));
}

TEST_F(RackTest, TheTypingEntryLiesOverTheNeighbouringKnob) {
  // The pan entry is 76 px wide and covers the gain knob's column.
  const ui::Bounds gain = *h.find("knob:gain:ch1");
  // The top of the gain dial: its centre is 1 px below its canvas's middle, its radius 9.
  const ui::Point top{gain.x + gain.width / 2, gain.y + gain.height / 2 + 1 - 9};
  EXPECT_EQ(h.pixel(top.x, top.y).rgb24(), channel("ch1").color.rgb) << "the value arc at 0 dB";
  h.double_click("knob:pan:ch1");
  const auto entry = h.find("knob-entry:ch1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->width, 76);
  EXPECT_EQ(entry->height, 22);
  EXPECT_TRUE(entry->contains(top));
  EXPECT_EQ(h.pixel(top.x, top.y).rgb24(), 0x29313au) << "the entry's field, not the dial under it";
  h.key("escape");
  EXPECT_FALSE(rack.read().typing());
}

TEST_F(RackTest, RowsScrolledIntoViewAreBuilt) {
  // Only the rows near the view are built; scrolling to the end of a long list builds the last ones.
  add_channels(60);
  EXPECT_FALSE(h.find("row:ch60").has_value());
  const ui::Bounds rows = *h.find("rack-rows");
  for (int i = 0; i < 20; ++i) h.wheel({rows.x + 100, rows.y + 100}, 0, -120);
  const auto last = h.find("row:ch60");
  ASSERT_TRUE(last.has_value());
  EXPECT_LE(last->bottom(), rows.bottom() + 1);
  EXPECT_GE(last->y, rows.y);
  const ui::Bounds chip = *h.find("name:ch60");
  EXPECT_EQ(h.pixel(chip.right() - 4, chip.y + chip.height / 2).rgb24(), channel("ch60").color.rgb);
}

// Whether the rows' scroll bar draws its thumb at window y (in its 8 px column, 2 px in from the rows'
// right edge).
bool thumb_at(const Harness& h, float y) {
  const auto rows = h.find("rack-rows");
  return rows && h.pixel(rows->right() - 6, y) == ui::Color::rgb(theme::kRollThumb);
}

// Every row in view, docked or expanded, shows no bar and leaves the rows their width; more rows than the
// view holds show the bar at the rows' right edge, in a column the rows keep clear of.
TEST_F(RackTest, TheRowsScrollBarShowsWhileTheRowsDoNotFit) {
  for (const bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "expanded" : "docked");
    SetUp();
    state.update([&](AppState& s) {
      s.expanded_editor = expanded ? std::optional(EditorKind::ChannelRack) : std::nullopt;
    });
    state.notify();
    h.frame();
    const ui::Bounds rows = *h.find("rack-rows");
    EXPECT_FALSE(h.find("rack-rows-bar"));
    for (float y = rows.y + 2; y < rows.bottom(); y += 8) ASSERT_FALSE(thumb_at(h, y)) << y;
    EXPECT_EQ(h.find("row:ch1")->right(), rows.right() - kRowsPad);
    add_channels(40);
    const auto bar = h.find("rack-rows-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->right(), rows.right());
    EXPECT_EQ(bar->y, rows.y);
    EXPECT_EQ(bar->bottom(), rows.bottom());
    EXPECT_LE(h.find("row:ch1")->right(), bar->x);
    // At the list's top the thumb starts at the track's top: its share of the track is the view's share
    // of the list.
    const float track = rows.height;
    const float length = track * track / rows_list_height(40, expanded ? 56 : 32, expanded);
    EXPECT_TRUE(thumb_at(h, rows.y + 6));
    EXPECT_TRUE(thumb_at(h, rows.y + length - 6));
    EXPECT_FALSE(thumb_at(h, rows.y + length + 2));
    EXPECT_FALSE(thumb_at(h, rows.bottom() - 4));
    if (const char* dir = std::getenv("RACK_SHOTS"))
      (void)h.save_png(fmt::format("{}/rows-bar-{}.png", dir, expanded));
  }
  // Four docked rows that fit only at 30 px fit: no bar, though the list's padding lies beyond the view;
  // a body too short even for them shows it.
  SetUp();
  for (const float body : {4 * 31.0f, 4 * 29.0f}) {
    SCOPED_TRACE(body);
    ui::clear_bounds();
    h.window().set_root_fn([this, body](ui::Window& w) {
      return rack.update([&](RackView& r) { return r.render(w, 1360, panel::header_height(false) + body); });
    });
    h.frame();
    const bool fits = body >= 4 * 30;
    if (fits) {
      EXPECT_EQ(h.find("row:ch2")->y - h.find("row:ch1")->y, 30);
    }
    EXPECT_EQ(h.find("rack-rows-bar").has_value(), !fits);
  }
}

// The thumb follows the wheel without a rebuild; a press beside it pages by one view; a drag on it
// scrolls with the pointer and edits nothing; the rack's Escape mid-drag (the shell's, which the agent
// window's test presses) puts the rows back where the drag began.
TEST_F(RackTest, TheRowsScrollBarPagesDragsAndFollowsTheWheel) {
  add_channels(80);
  const ui::Bounds rows = *h.find("rack-rows");
  const float track = rows.height;
  const float content = rows_list_height(80, 32, false);
  const float length = track * track / content;
  const float room = track - length;
  const float most = content - track;
  const auto offset = [&] { return rack.read().rows_scroll().offset().y; };
  const auto thumb_top = [&] { return rows.y + room * offset() / most; };
  const float x = rows.right() - 6;

  // The wheel, within the rows already built: no rebuild, the thumb moves down with the list.
  const auto builds = h.window().stats().builds;
  h.wheel({rows.x + 400, rows.y + 100}, 0, -60);
  ASSERT_GT(offset(), 0);
  EXPECT_EQ(h.window().stats().builds, builds);
  EXPECT_NEAR(thumb_top(), rows.y + room * offset() / most, 1e-3);
  EXPECT_FALSE(thumb_at(h, thumb_top() - 3)) << "the place the thumb left";
  EXPECT_TRUE(thumb_at(h, thumb_top() + 6));
  EXPECT_TRUE(thumb_at(h, thumb_top() + length - 6));

  // Beside the thumb: a view down, then back up; no gesture starts, nothing is edited.
  const float wheeled = offset();
  h.click({x, rows.bottom() - 4});
  EXPECT_FLOAT_EQ(offset(), wheeled + track);
  EXPECT_FALSE(rack.read().gesture);
  EXPECT_TRUE(thumb_at(h, thumb_top() + length / 2));
  h.click({x, rows.y + 2});
  EXPECT_FLOAT_EQ(offset(), wheeled);
  // Near the end a page stops at the end.
  for (int i = 0; i < 3; ++i) h.click({x, rows.bottom() - 4});
  EXPECT_FLOAT_EQ(offset(), most);
  EXPECT_TRUE(h.find("row:ch80"));
  EXPECT_TRUE(thumb_at(h, rows.bottom() - 6));

  // A drag taken in the thumb's middle, 100 px up: the list follows the pointer; the release keeps it.
  const float grab = thumb_top() + length / 2;
  h.mouse_move({x, grab});
  h.mouse_down({x, grab});
  ASSERT_TRUE(rack.read().gesture);
  h.mouse_move({x, grab - 40});
  h.mouse_move({x, grab - 100});
  EXPECT_NEAR(offset(), most - 100 * most / room, 1e-2);
  EXPECT_TRUE(thumb_at(h, grab - 100));
  h.mouse_up({x, grab - 100});
  EXPECT_FALSE(rack.read().gesture);
  const float dragged = offset();
  EXPECT_NEAR(dragged, most - 100 * most / room, 1e-2);
  h.mouse_move({x, grab + 50});
  EXPECT_EQ(offset(), dragged) << "the drag ended at the release";

  // Escape mid-drag: back where the drag began, and the late release changes nothing.
  const float from = thumb_top() + 10;
  h.mouse_move({x, from});
  h.mouse_down({x, from});
  h.mouse_move({x, from + 150});
  EXPECT_GT(offset(), dragged);
  EXPECT_TRUE(rack.update([&](RackView& r) { return r.escape(h.window()); }));
  h.frame();
  EXPECT_FALSE(rack.read().gesture);
  EXPECT_EQ(offset(), dragged);
  h.mouse_up({x, from + 150});
  EXPECT_EQ(offset(), dragged);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(project().channels.size(), 80u);
  if (const char* dir = std::getenv("RACK_SHOTS"))
    (void)h.save_png(fmt::format("{}/rows-bar-dragged.png", dir));
}

// The expanded rack's list ends with the add row. Paged down with presses a few pixels above the bar's
// end, long lists used to stop a few rows' worth of pixels short of the end, the add row cut off: the
// last page's rest was too little to leave a sliver of track to press beside the thumb. Pages reach the
// end the wheel reaches, the add row whole in view.
TEST_F(RackTest, PagesReachTheEndOfTheExpandedRackAsTheWheelDoes) {
  // Channel counts whose pages from the top leave 16 and 20 px beyond the last whole page.
  for (const int channels : {74, 106}) {
    SCOPED_TRACE(channels);
    SetUp();
    state.update([](AppState& s) { s.expanded_editor = EditorKind::ChannelRack; });
    add_channels(channels);
    const ui::Bounds rows = *h.find("rack-rows");
    const ui::Bounds bar = *h.find("rack-rows-bar");
    const auto offset = [&] { return rack.read().rows_scroll().offset().y; };
    for (int i = 0; i < 40; ++i) {
      h.click({bar.x + 6, bar.bottom() - 3});
      h.frame();
    }
    EXPECT_FALSE(rack.read().gesture);
    const auto add = h.find("add-channel");
    ASSERT_TRUE(add);
    EXPECT_LE(add->bottom(), rows.bottom() - kRowsPad) << "the add row whole in view";
    EXPECT_GT(add->y, h.find(fmt::format("row:ch{}", channels))->bottom());
    const float paged = offset();
    h.wheel(h.center("rack-rows"), 0, -100000);
    h.frame();
    EXPECT_EQ(offset(), paged) << "the wheel goes no further";
    EXPECT_EQ(undo_steps(), 0u);
  }
}

TEST_F(RackTest, PagesLabelAndFollowWhilePlaying) {
  state.update([&](AppState& s) {
    (void)s.edit(model::op::SetPattern{project().patterns.front()->id, std::nullopt, 4u}, "x");
  });
  state.notify();
  h.frame();
  ASSERT_TRUE(h.find("page-label").has_value());
  h.click("page-next");
  EXPECT_EQ(rack.read().page, 1);
  h.frame();
  // Playing in pattern mode: crossing 3840 ticks turns the page while following.
  state.update([](AppState& s) {
    s.playing = true;
    s.position = 2 * 3840 + 100;
  });
  state.notify();
  h.frame();
  EXPECT_EQ(rack.read().page, 2);
  // Turning a page by hand while playing stops following.
  h.click("page-prev");
  EXPECT_EQ(rack.read().page, 1);
  EXPECT_FALSE(rack.read().follow);
  state.update([](AppState& s) { s.position = 3 * 3840 + 100; });
  state.notify();
  h.frame();
  EXPECT_EQ(rack.read().page, 1);
  // Shortening the pattern clamps the page.
  state.update([&](AppState& s) {
    s.playing = false;
    (void)s.edit(model::op::SetPattern{project().patterns.front()->id, std::nullopt, 1u}, "x");
  });
  state.notify();
  h.frame();
  EXPECT_EQ(rack.read().page, 0);
}

TEST_F(RackTest, MetricsDockedAndExpanded) {
  // Docked: 32 px rows and 44 px cells (the body is wide enough for sixteen).
  const ui::Bounds r1 = *h.find("row:ch1");
  const ui::Bounds r2 = *h.find("row:ch2");
  EXPECT_EQ(r2.y - r1.y, 32);
  EXPECT_EQ(r1.height, 28);
  EXPECT_EQ(rack.read().grid, (GridMetrics{44, 20, 4, 8}));
  EXPECT_EQ(h.find("seq:ch1")->width, 776);
  EXPECT_FALSE(h.find("col-head:0").has_value());
  // Expanded: tall rows, 28 px cells with wider group gaps, the column heads over the cells.
  state.update([](AppState& s) { s.expanded_editor = EditorKind::ChannelRack; });
  state.notify();
  h.frame();
  h.frame();
  const ui::Bounds e1 = *h.find("row:ch1");
  const ui::Bounds e2 = *h.find("row:ch2");
  EXPECT_EQ(e2.y - e1.y, 56);
  EXPECT_EQ(e1.height, 50);
  EXPECT_EQ(rack.read().grid, (GridMetrics{44, 28, 4, 12}));
  const auto head = h.find("col-head:4");
  ASSERT_TRUE(head.has_value());
  const ui::Bounds seq = *h.find("seq:ch1");
  const GridMetrics& g = rack.read().grid;
  EXPECT_NEAR(head->x + head->width / 2, seq.x + g.cell_x(4) + g.cell_w / 2, 1.0);
  // The add-channel row under the rows: its menu opens 4 px below it.
  const auto add = h.find("add-channel");
  ASSERT_TRUE(add.has_value());
  EXPECT_EQ(add->height, 32);
  EXPECT_GT(add->y, e2.y);
  h.click("add-channel");
  ASSERT_TRUE(rack.read().menu.has_value());
  EXPECT_EQ(rack.read().menu->kind, MenuKind::AddChannel);
  EXPECT_EQ(rack.read().menu->at.y, add->y + add->height + 4);
  rack.update([](RackView& r) { r.menu.reset(); });
  // A narrower window: 32 px cells.
  h.window().set_root_fn(
      [this](ui::Window& w) { return rack.update([&](RackView& r) { return r.render(w, 1000, 700); }); });
  ui::clear_bounds();
  h.resize(1000, 700);
  h.frame();
  EXPECT_EQ(rack.read().grid.cell_w, 32);
}

// The rack in the shell, as the program wires it: the transport moves through the shell's frame tick.
// The row preset used to come from the body height measured in the previous frame, so a body that
// changed size kept the old rows until another change: the rack lays out in the area it is given.
TEST_F(RackTest, RowPresetFollowsTheGivenAreaInTheSameFrame) {
  float height = 700;
  h.window().set_root_fn([this, &height](ui::Window& w) {
    return rack.update([&](RackView& r) { return r.render(w, 1360, height); });
  });
  h.frame();
  auto row_h = [this] { return h.find("row:ch2")->y - h.find("row:ch1")->y; };
  EXPECT_EQ(row_h(), 32);
  height = 36 + 4 * 31;  // four rows fit only at 30 px
  h.window().refresh();
  h.frame();
  EXPECT_EQ(row_h(), 30);
  height = 700;
  h.window().refresh();
  h.frame();
  EXPECT_EQ(row_h(), 32);
}

// With the agent's drawer open at 1280 px the rack is given 736 px, less than its rows need even with
// the small cells: the step grid's end and the rows' "…" buttons used to lie hidden under the drawer.
// The rows keep their width and the body scrolls sideways; a click reaches the menu scrolled into view.
TEST_F(RackTest, TooNarrowForItsRowsTheBodyScrollsSideways) {
  for (const bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "expanded" : "docked");
    const float width = narrow(expanded);
    const RowMetrics& m = row_metrics(expanded, 4, std::nullopt);
    EXPECT_EQ(rack.read().grid.cell_w, 32);
    ASSERT_TRUE(h.find("rack-across"));
    ASSERT_TRUE(h.find("more:ch1"));
    EXPECT_GT(h.find("more:ch1")->x, width) << "out of view before scrolling";
    EXPECT_EQ(h.find("seq:ch1")->x, m.steps_x - 6 + 2 + 4) << "the rows start where they always do";
    // Shift and the wheel (or a sideways swipe) bring the row ends into view.
    if (const char* dir = std::getenv("RACK_SHOTS"))
      (void)h.save_png(fmt::format("{}/narrow-{}.png", dir, expanded));
    h.wheel(h.center("row:ch2"), 0, -2000, ui::Modifiers{.shift = true});
    if (const char* dir = std::getenv("RACK_SHOTS"))
      (void)h.save_png(fmt::format("{}/narrow-{}-scrolled.png", dir, expanded));
    const ui::Bounds more = *h.find("more:ch1");
    // The bar along the bottom shows the view at the right end.
    const ui::Bounds bar = *h.find("rack-across-bar");
    EXPECT_EQ(h.pixel(bar.x + bar.width - 4, bar.y + 3), ui::Color::rgb(theme::kStrongBorder));
    EXPECT_NE(h.pixel(bar.x + 4, bar.y + 3), ui::Color::rgb(theme::kStrongBorder));
    EXPECT_LE(more.x + more.width, width);
    EXPECT_GE(more.x, 0);
    const ui::Bounds seq = *h.find("seq:ch1");
    EXPECT_LE(seq.x + seq.width, width);
    h.click("more:ch1");
    EXPECT_TRUE(rack.read().menu);
    h.key("escape");
    rack.update([](RackView& r) { r.menu.reset(); });
    // A wide area again: no sideways scrolling, the large cells.
    h.window().set_root_fn(
        [this](ui::Window& w) { return rack.update([&](RackView& r) { return r.render(w, 1360, 700); }); });
    h.window().refresh();
    h.frame();
    EXPECT_EQ(rack.read().grid.cell_w, 44);
    EXPECT_LE(h.find("more:ch1")->x + h.find("more:ch1")->width, 1360);
  }
}

// Too narrow for its rows and too short for them: the rows' bar used to lie at the view's right edge
// over the step cells scrolled under it, so a press there paged the rows instead of toggling the step.
// The bar keeps a column of its own right of the sideways view, beside the rows' viewport (under the
// column heads when expanded): every step cell drawn takes its press, before and after the body
// scrolls sideways, and the rows' ends scroll out beside the bar, not under it.
TEST_F(RackTest, TooNarrowAndTooShortTheRowsBarKeepsAColumnOfItsOwn) {
  add_channels(40);
  for (const bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "expanded" : "docked");
    const float width = narrow(expanded);
    const ui::Bounds view = *h.find("rack-across");
    const ui::Bounds rows = *h.find("rack-rows");
    const auto bar = h.find("rack-rows-bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->right(), width);
    EXPECT_EQ(view.right(), bar->x) << "the view ends where the bar's column begins";
    EXPECT_EQ(bar->y, rows.y);
    EXPECT_EQ(bar->bottom(), rows.bottom());
    EXPECT_EQ(h.pixel(width - 6, rows.y + 6), ui::Color::rgb(theme::kRollThumb));
    // A press on each cell of the second row that shows, at the view's left and scrolled to its right
    // end: the cell cut by the view's edge takes a press on its shown part.
    const auto press_shown_cells = [&](const char* where) {
      SCOPED_TRACE(where);
      const ui::Bounds seq = *h.find("seq:ch2");
      const GridMetrics& g = rack.read().grid;
      int pressed = 0;
      for (int k = 0; k < 16; ++k) {
        const float left = seq.x + g.cell_x(k);
        if (left + 1 > view.right() || left + g.cell_w - 1 < view.x) continue;
        const float x = std::clamp(left + g.cell_w / 2, view.x + 1, view.right() - 1);
        const bool was = step_on("ch2", static_cast<std::size_t>(k));
        h.click({x, seq.y + seq.height / 2});
        EXPECT_NE(step_on("ch2", static_cast<std::size_t>(k)), was) << "cell " << k;
        EXPECT_FLOAT_EQ(rack.read().rows_scroll().offset().y, 0) << "cell " << k << ": the rows paged";
        ++pressed;
      }
      EXPECT_GT(pressed, 8);
    };
    press_shown_cells("at the view's left");
    h.wheel(h.center("row:ch2"), 0, -2000, ui::Modifiers{.shift = true});
    EXPECT_EQ(h.find("rack-rows-bar")->right(), width);
    EXPECT_LE(h.find("more:ch1")->right(), bar->x);
    EXPECT_EQ(h.pixel(width - 6, rows.y + 6), ui::Color::rgb(theme::kRollThumb));
    press_shown_cells("scrolled to the right end");
    if (const char* dir = std::getenv("RACK_SHOTS"))
      (void)h.save_png(fmt::format("{}/narrow-short-{}.png", dir, expanded));
    h.wheel(h.center("row:ch2"), 0, 2000, ui::Modifiers{.shift = true});
  }
}

TEST(RackInTheShell, FollowsThePlayheadFromTheFrameTickAndRepaintsOnlyTheCellBetweenSteps) {
  ui::ensure_application();
  setup();
  ui::clear_bounds();
  ui::testing::Harness h(1440, 900);
  auto fake = std::make_unique<testing::FakePort>();
  testing::FakePort* port = fake.get();
  auto root_state = std::make_unique<shell::RootState>(demo::night_flight(), std::move(fake),
                                                       std::make_shared<ManualClock>());
  shell::RootState& root = *root_state;
  auto view = ui::Entity<shell::RootView>::make(std::move(root_state));
  shell::install(view, h.window());
  const ui::Entity<RackView> rack = attach(view, h.window());
  root.state_entity().update([](AppState& s) {
    const model::PatternId p = s.selection.pattern;
    (void)s.edit(model::op::SetPattern{p, std::nullopt, 4u}, "x");
  });
  root.state_entity().notify();
  h.frame();
  h.frame();
  ASSERT_EQ(rack.read().page, 0);
  ASSERT_TRUE(rack.read().follow);

  // Playing into the third bar of the pattern: the next frame shows its page.
  port->next_status.playing = true;
  port->next_status.position = 2 * 3840 + 100;
  h.frame();
  h.frame();
  EXPECT_EQ(rack.read().page, 2);

  // Frames inside one step repaint the playing cell and rebuild nothing.
  const auto before = h.window().stats();
  for (int i = 1; i <= 5; ++i) {
    port->next_status.position = 2 * 3840 + 100 + 20 * i;
    h.frame();
  }
  const auto after = h.window().stats();
  EXPECT_EQ(after.builds, before.builds);
  EXPECT_EQ(after.layouts, before.layouts);

  // Stopped, the page stays where playback left it.
  port->next_status.playing = false;
  h.frame();
  EXPECT_EQ(rack.read().page, 2);
}

// The knob menu's entries: a lane of the knob's parameter in the current pattern (shown in the piano
// roll's lane) and a four-bar automation clip on the playlist.
TEST_F(RackTest, KnobMenuMakesAPatternLaneAndASongAutomationClip) {
  h.right_click(h.center("knob:pan:ch3"));
  h.click("menu:新建自动化（Pattern）");
  const model::ParamTarget pan = model::ParamTarget::channel(model::ChannelId("ch3"), "pan");
  EXPECT_NE(project().automation_lane(project().patterns.front()->id, pan), nullptr);
  EXPECT_EQ(state.read().lane_target, pan);
  EXPECT_EQ(state.read().selection.channel, model::ChannelId("ch3"));
  EXPECT_EQ(last_label(), "新建自动化");
  EXPECT_FALSE(rack.read().menu) << "choosing closes the menu";

  h.right_click(h.center("knob:gain:ch2"));
  h.click("menu:新建自动化片段（乐曲）");
  const auto& clips = state.read().project().playlist.automation;
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].target, model::ParamTarget::channel(model::ChannelId("ch2"), "gain_db"));
  EXPECT_EQ(clips[0].length, 4 * 3840);
  EXPECT_EQ(last_label(), "新建自动化片段");
  EXPECT_EQ(undo_steps(), 2u);
}

}  // namespace
}  // namespace tavrin::app::rack

namespace tavrin::app::rack {
namespace {

// The main window's shell on `project` (past the start screen) with the rack registered.
struct ShellWindow {
  explicit ShellWindow(model::Project project) {
    ui::ensure_application();
    setup();
    ui::clear_bounds();
    auto state = std::make_unique<shell::RootState>(std::move(project), std::make_unique<testing::FakePort>(),
                                                    std::make_shared<ManualClock>());
    state->screens.home = false;
    root = state.get();
    view = ui::Entity<shell::RootView>::make(std::move(state));
    shell::install(view, h.window());
    rack = attach(view, h.window());
  }
  ui::testing::Harness h{1440, 900};
  shell::RootState* root = nullptr;
  ui::Entity<shell::RootView> view;
  ui::Entity<RackView> rack;
};

// In the main window with the browser: a sound dropped on the rack's panel (not on a row) becomes a
// channel, dropped on a row it becomes that channel's sound. The rack takes its drops itself.
TEST(RackInTheShell, TakesSoundsDroppedFromTheBrowser) {
  ShellWindow w(model::Project::create("Song"));
  auto library = std::make_shared<const FactoryLibrary>(FactoryLibrary::load(std::nullopt));
  auto b = browser::attach(w.view, w.h.window(), library);
  ui::testing::Harness& h = w.h;
  h.frame();
  h.frame();
  const auto& channels = w.root->state().project().channels;
  const std::size_t before = channels.size();
  ASSERT_TRUE(h.find("rack-drop"));
  ASSERT_TRUE(h.find("sound:drums/kick"));
  h.drag(h.center("sound:drums/kick"), h.center("panel-header:0"));
  ASSERT_EQ(channels.size(), before + 1);
  EXPECT_EQ(channels.back()->name.substr(0, 6), "底鼓");
  const model::ChannelId added = channels.back()->id;
  h.frame();
  ASSERT_TRUE(h.find("row:" + added.text()));
  h.drag(h.center("sound:drums/kick"), h.center("name:" + added.text()));
  EXPECT_EQ(channels.size(), before + 1) << "a drop on a row changes that channel";
}

// A channel added while the rows list shows its top used to become the selected channel below the rows
// in view: each way of adding one (the header's "+", the expanded rack's add row, a sound dropped on the
// panel, the browser's "添加为新通道") scrolls the list to it. From the add row the list used to stop
// with the add row just below the view: it shows the add row too.
TEST(RackInTheShell, AChannelAddedBelowTheRowsInViewIsScrolledIntoView) {
  ShellWindow w(model::Project::create("Song"));
  auto library = std::make_shared<const FactoryLibrary>(FactoryLibrary::load(std::nullopt));
  auto b = browser::attach(w.view, w.h.window(), library);
  ui::testing::Harness& h = w.h;
  w.root->state_entity().update([](AppState& s) {
    for (int i = 1; i <= 30; ++i)
      (void)s.add_channel("通道 " + std::to_string(i), model::Instrument::synth());
    s.doc.history.clear();
    s.selection.channel = model::ChannelId("ch1");
  });
  w.root->state_entity().notify();
  h.frame();
  h.frame();
  const auto& channels = w.root->state().project().channels;
  struct Case {
    const char* how;
    bool expanded;
    std::function<void()> add;
  };
  const std::vector<Case> cases = {
      {"the header's +", false,
       [&] {
         h.click("add-channel");
         h.click("menu:合成器");
       }},
      {"a sound dropped on the panel", false,
       [&] { h.drag(h.center("sound:drums/kick"), h.center("panel-header:0")); }},
      {"the browser's 添加为新通道", false,
       [&] {
         h.right_click(h.center("sound:drums/kick"));
         h.click("menu:添加为新通道");
       }},
      {"the expanded rack's add row", true,
       [&] {
         // The add row ends the list: scrolled to the end, it lies at the bottom of the view.
         h.wheel(h.center("rack-rows"), 0, -100000);
         h.frame();
         h.click("add-channel");
         h.click("menu:合成器");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    w.root->state_entity().update([&](AppState& s) {
      s.expanded_editor = c.expanded ? std::optional(EditorKind::ChannelRack) : std::nullopt;
      s.selection.channel = model::ChannelId("ch1");
    });
    w.root->state_entity().notify();
    h.frame();
    h.wheel(h.center("rack-rows"), 0, 100000);  // back to the top
    h.frame();
    const std::size_t before = channels.size();
    const ui::Bounds rows = *h.find("rack-rows");
    ASSERT_TRUE(h.find("row:ch1"));
    EXPECT_GE(h.find("row:ch1")->y, rows.y);
    c.add();
    h.frame();
    h.frame();
    ASSERT_EQ(channels.size(), before + 1);
    const model::ChannelId added = channels.back()->id;
    EXPECT_EQ(w.root->state().selection.channel, added);
    ui::clear_bounds();
    h.window().refresh();
    h.frame();
    const auto row = h.find("row:" + added.text());
    if (!row) {
      ADD_FAILURE() << "the new row is not even built";
      continue;
    }
    EXPECT_GE(row->y, rows.y);
    EXPECT_LE(row->bottom(), rows.bottom());
    if (c.expanded) {
      const auto add_row = h.find("add-channel");
      ASSERT_TRUE(add_row);
      EXPECT_GT(add_row->y, row->bottom());
      EXPECT_LE(add_row->bottom(), rows.bottom());
    }
    if (const char* dir = std::getenv("RACK_SHOTS"))
      (void)h.save_png(fmt::format("{}/added-{}.png", dir, &c - cases.data()));
  }
}

// Two quick clicks on a page arrow in the docked rack's header used to turn the page twice and also
// expand the panel: a click a control handles never reaches the header's double-click.
TEST(RackInTheShell, DoubleClickOnAHeaderButtonDoesNotExpandThePanel) {
  ShellWindow w(demo::night_flight());
  ui::testing::Harness& h = w.h;
  w.root->state_entity().update([](AppState& s) {
    (void)s.edit(model::op::SetPattern{s.selection.pattern, std::nullopt, 4u}, "x");
  });
  w.root->state_entity().notify();
  h.frame();
  h.frame();
  ASSERT_TRUE(h.find("page-next"));
  h.double_click("page-next");
  EXPECT_EQ(w.rack.read().page, 2);
  EXPECT_FALSE(w.root->state().expanded_editor);
  h.double_click("panel-header:0");  // the header itself still expands
  EXPECT_EQ(w.root->state().expanded_editor, EditorKind::ChannelRack);
}

}  // namespace
}  // namespace tavrin::app::rack
