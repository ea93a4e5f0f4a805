// The rack's commands and its own state on a real application state, without a window: each intent is
// one undo step with its label, a no-op makes none, the rack's state drops what refers to a channel
// that is gone and scrolls the rows to a channel just added.
#include "rack/commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rack/grid.hpp"
#include "rack/rack_state.hpp"
#include "state/demo.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::rack {
namespace {

struct Fixture {
  Fixture()
      : s(demo::night_flight(), std::make_unique<testing::FakePort>(), std::make_shared<ManualClock>()) {}
  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  std::string label() const { return s.doc.history.undo_entries().back().label; }
  const model::Channel& ch(std::size_t i) const { return *s.project().channels[i]; }
  AppState s;
};

TEST(RackCommands, EachIntentIsOneLabelledStep) {
  struct Case {
    std::string name;
    std::function<void(AppState&, const model::ChannelId&)> run;
    std::string label;
    std::function<bool(const Fixture&)> done;
  };
  const std::vector<Case> cases = {
      {"mute", [](AppState& s, const model::ChannelId& c) { command::set_mute(s, c, true); }, "静音",
       [](const Fixture& f) { return f.ch(0).mute; }},
      {"solo", [](AppState& s, const model::ChannelId& c) { command::set_solo(s, c, true); }, "独奏",
       [](const Fixture& f) { return f.ch(0).solo; }},
      {"rename", [](AppState& s, const model::ChannelId& c) { command::rename_channel(s, c, "  新名字 "); },
       "重命名通道", [](const Fixture& f) { return f.ch(0).name == "新名字"; }},
      {"route", [](AppState& s, const model::ChannelId& c) { command::route(s, c, 2); }, "修改混音轨",
       [](const Fixture& f) { return f.ch(0).mixer_track == 2; }},
      {"new track", [](AppState& s, const model::ChannelId& c) { command::route(s, c, std::nullopt); },
       "送往新混音轨",
       [](const Fixture& f) { return f.ch(0).mixer_track + 1 == f.s.project().mixer.tracks.size(); }},
      {"move down", [](AppState& s, const model::ChannelId& c) { command::move_channel(s, c, 1); },
       "移动通道", [](const Fixture& f) { return f.s.project().channel_index(f.ch(1).id) == 1u; }},
      {"new pattern", [](AppState& s, const model::ChannelId&) { command::new_pattern(s); }, "新建 Pattern",
       [](const Fixture& f) { return f.s.selection.pattern == f.s.project().patterns.back()->id; }},
      {"length", [](AppState& s, const model::ChannelId&) { command::set_length(s, s.selection.pattern, 8); },
       "修改 Pattern 长度",
       [](const Fixture& f) { return f.s.project().pattern(f.s.selection.pattern)->length_bars == 8; }},
      {"delete", [](AppState& s, const model::ChannelId& c) { command::delete_channel(s, c); }, "删除通道",
       [](const Fixture& f) { return f.s.status && f.s.status->text.find("可撤销") != std::string::npos; }},
  };
  for (const Case& c : cases) {
    Fixture f;
    const model::ChannelId first = f.ch(0).id;
    c.run(f.s, first);
    EXPECT_EQ(f.steps(), 1u) << c.name;
    EXPECT_EQ(f.label(), c.label) << c.name;
    EXPECT_TRUE(c.done(f)) << c.name;
  }
}

TEST(RackCommands, NoOpsMakeNoStep) {
  Fixture f;
  const model::ChannelId c = f.ch(0).id;
  command::rename_channel(f.s, c, "   ");
  command::rename_channel(f.s, c, f.ch(0).name);
  command::clear_step(f.s, f.s.selection.pattern, c, 10000);  // far past the pattern: nothing there
  command::drop_sound_on_channel(f.s,
                                 SoundEntry{.id = "x", .name = "x", .instrument = model::Instrument::synth()},
                                 model::ChannelId("gone"));
  command::select_channel(f.s, model::ChannelId("gone"));
  EXPECT_EQ(f.steps(), 0u);
  EXPECT_FALSE(f.s.selection.channel);
  command::open_in_piano_roll(f.s, c);
  EXPECT_EQ(f.s.selection.channel, c);
  EXPECT_EQ(f.s.expanded_editor, EditorKind::PianoRoll);
  EXPECT_EQ(f.steps(), 0u);
}

// Moves at either end send nothing; a move or a rename of a channel removed meanwhile sends its edit,
// which the edit path refuses with its status text.
TEST(RackCommands, MovesAtTheEndsAndEditsOfGoneChannels) {
  struct Case {
    const char* name;
    std::function<void(AppState&, const model::ChannelId& first, const model::ChannelId& last)> run;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"first up", [](AppState& s, auto& first, auto&) { command::move_channel(s, first, -1); }, false},
      {"last down", [](AppState& s, auto&, auto& last) { command::move_channel(s, last, 1); }, false},
      {"gone up", [](AppState& s, auto&, auto&) { command::move_channel(s, model::ChannelId("gone"), -1); },
       true},
      {"gone down", [](AppState& s, auto&, auto&) { command::move_channel(s, model::ChannelId("gone"), 1); },
       true},
      {"gone rename",
       [](AppState& s, auto&, auto&) { command::rename_channel(s, model::ChannelId("gone"), "新"); }, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    const auto before = f.s.project().channels;
    c.run(f.s, f.ch(0).id, f.s.project().channels.back()->id);
    EXPECT_EQ(f.steps(), 0u) << c.name;
    EXPECT_EQ(f.s.project().channels, before) << c.name;
    EXPECT_EQ(f.s.status && f.s.status->is_error && f.s.status->text.starts_with("无法修改："), c.refused)
        << c.name;
  }
}

// The knob's law: a drag is one live gesture (one step), a reset and a typed value one step each with
// their labels, a typed value equal to the stored one none; a knob of a deleted channel does nothing.
TEST(RackCommands, KnobLawWritesThroughTheEditPath) {
  Fixture f;
  const model::ChannelId c = f.ch(0).id;
  const auto law = command::knob_law(c, Knob::Gain);
  EXPECT_EQ(law->id, knob_element_id(Knob::Gain, c));
  const Gesture g = f.s.begin_gesture();
  law->write(f.s, widgets::KnobWrite::Drag, g, -3);
  law->write(f.s, widgets::KnobWrite::Drag, g, -4);
  f.s.end_gesture();
  EXPECT_EQ(f.ch(0).gain_db, -4.0f);
  EXPECT_EQ(f.steps(), 1u);
  EXPECT_EQ(f.label(), "调整音量");
  law->write(f.s, widgets::KnobWrite::Reset, std::nullopt, law->rest);
  EXPECT_EQ(f.label(), "复位音量");
  EXPECT_EQ(*law->value(f.s), 0.0f);
  EXPECT_EQ(law->typing_text(f.s), "0.0");
  command::delete_channel(f.s, c);
  EXPECT_FALSE(law->value(f.s));
}

TEST(RackState, SyncDropsWhatReferredToAGoneChannel) {
  Fixture f;
  const model::ChannelId a = f.ch(0).id, b = f.ch(1).id;
  RackState r;
  r.menu = RackMenu{MenuKind::Row, a, Knob::Gain, {}};
  r.pending_delete = a;
  r.renaming = b;
  EXPECT_FALSE(r.sync(f.s));
  command::delete_channel(f.s, a);
  EXPECT_TRUE(r.sync(f.s));
  EXPECT_FALSE(r.menu);
  EXPECT_FALSE(r.pending_delete);
  EXPECT_EQ(r.renaming, b);
  command::delete_channel(f.s, b);
  EXPECT_FALSE(r.sync(f.s)) << "a rename of a gone channel stays for its commit to report";
  EXPECT_EQ(r.renaming, b);
  r.menu = RackMenu{MenuKind::Pattern, {}, Knob::Gain, {}};
  EXPECT_FALSE(r.sync(f.s)) << "a menu of no channel stays";
}

// However a channel joins the rack, once it is the selected one the rows list scrolls to it at the next
// layout, and so it does to a row of the list the follow of an agent's edit selected (an agent's
// set_steps on a row out of view used to leave the rack where it was). A new channel nobody selected (an
// agent's edit the follow rule left alone), a person's selection of a channel the list had, or a row
// already in view leave the list where it is.
TEST(RackState, TheRowsListScrollsToANewOrFollowedSelectedChannel) {
  const SoundEntry sound{.id = "drums/kick", .name = "底鼓", .instrument = model::Instrument::synth()};
  const auto agent_adds = [](AppState& s, bool followed) {
    model::op::AddChannel op;
    op.name = "合成器";
    op.instrument = model::Instrument::synth();
    ASSERT_TRUE(s.edit(std::move(op), "添加通道"));
    if (followed) {  // as the agent's follow-up selects it for the rack
      s.selection.channel = s.project().channels.back()->id;
      ++s.rack_reveals;
    }
  };
  const auto follows = [](AppState& s, std::size_t row) {
    s.selection.channel = s.project().channels[row]->id;
    ++s.rack_reveals;
  };
  const std::size_t n = Fixture().s.project().channels.size();
  ASSERT_GE(n, 5u);
  struct Case {
    const char* how;
    std::function<void(AppState&)> change;
    std::optional<std::size_t> row;  // the row scrolled into view; none: the list stays
  };
  const std::vector<Case> cases = {
      {"the + menu or a drop on the rack",
       [](AppState& s) { command::add_channel(s, "贝斯", model::Instrument::synth()); }, n},
      {"the browser's 添加为新通道", [&](AppState& s) { (void)s.apply_sound(sound, std::nullopt); }, n},
      {"an agent's edit the follow rule selected", [&](AppState& s) { agent_adds(s, true); }, n},
      {"an agent's edit the follow rule left alone", [&](AppState& s) { agent_adds(s, false); },
       std::nullopt},
      {"an agent's edit of a row below the view, followed", [&](AppState& s) { follows(s, 4); }, 4},
      {"an agent's edit of the selected row, followed", [&](AppState& s) { follows(s, 0); }, std::nullopt},
      {"an agent's edit of a row in view, followed", [&](AppState& s) { follows(s, 1); }, std::nullopt},
      {"the browser's sound on the selected channel",
       [&](AppState& s) { (void)s.apply_sound(sound, s.project().channels.back()->id); }, std::nullopt},
      {"a channel of the list selected",
       [](AppState& s) { command::select_channel(s, s.project().channels.back()->id); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Fixture f;
    f.s.selection.channel = f.s.project().channels.front()->id;
    RackState r;
    const float viewport = 3 * kRows32.row_h;
    EXPECT_FALSE(r.scroll_to_selected(f.s, kRows32, 0, viewport)) << "the first layout stays at the top";
    c.change(f.s);
    const std::optional<float> to = r.scroll_to_selected(f.s, kRows32, 0, viewport);
    if (!c.row) {
      EXPECT_FALSE(to);
      continue;
    }
    ASSERT_TRUE(to);
    EXPECT_FLOAT_EQ(*to, offset_showing_row(*c.row, kRows32.row_h, 0, viewport));
    EXPECT_GT(*to, 0);
    EXPECT_FALSE(r.scroll_to_selected(f.s, kRows32, 0, viewport)) << "scrolled once, then left to the person";
  }
  // A new row already in view needs no scroll.
  Fixture f;
  RackState r;
  (void)r.scroll_to_selected(f.s, kRows32, 0, 2000);
  command::add_channel(f.s, "贝斯", model::Instrument::synth());
  EXPECT_FALSE(r.scroll_to_selected(f.s, kRows32, 0, 2000));
}

// The expanded rack's list ends with the add row. A channel added from it, with the list scrolled to its
// end, used to be scrolled into view with the add row left just below the view: the list now goes on to
// its end, so the add row is at hand for the next channel; so does the follow of an agent's edit of the
// last row.
TEST(RackState, TheLastRowScrolledToBringsTheAddRowIntoViewWithIt) {
  for (const bool add_row : {true, false}) {
    SCOPED_TRACE(add_row ? "expanded, with the add row" : "without it");
    Fixture f;
    RackState r;
    const float viewport = 3 * kRowsTall.row_h;
    const std::size_t n = f.s.project().channels.size();
    const float end = rows_list_height(n, kRowsTall.row_h, add_row) - viewport;
    EXPECT_FALSE(r.scroll_to_selected(f.s, kRowsTall, end, viewport, add_row));
    command::add_channel(f.s, "贝斯", model::Instrument::synth());
    const std::optional<float> to = r.scroll_to_selected(f.s, kRowsTall, end, viewport, add_row);
    ASSERT_TRUE(to);
    const float last_bottom = kRowsPad + static_cast<float>(n + 1) * kRowsTall.row_h;
    EXPECT_FLOAT_EQ(*to, add_row ? rows_list_height(n + 1, kRowsTall.row_h, true) - viewport
                                 : last_bottom + kRowsPad - viewport);
  }
  Fixture f;
  RackState r;
  const float viewport = 3 * kRowsTall.row_h;
  (void)r.scroll_to_selected(f.s, kRowsTall, 0, viewport, true);
  f.s.selection.channel = f.s.project().channels.back()->id;
  ++f.s.rack_reveals;
  const std::optional<float> to = r.scroll_to_selected(f.s, kRowsTall, 0, viewport, true);
  ASSERT_TRUE(to);
  EXPECT_FLOAT_EQ(*to, rows_list_height(f.s.project().channels.size(), kRowsTall.row_h, true) - viewport);
}

TEST(RackState, PagesFollowAndTurn) {
  Fixture f;
  (void)f.s.edit(model::op::SetPattern{f.s.selection.pattern, std::nullopt, 4u}, "x");
  RackState r;
  r.page = 9;
  EXPECT_TRUE(r.follow_playhead(f.s));
  EXPECT_EQ(r.page, 3) << "clamped to the last page";
  r.turn_page(f.s, -1);
  EXPECT_EQ(r.page, 2);
  EXPECT_TRUE(r.follow) << "a turn while stopped keeps following";
  f.s.playing = true;
  r.turn_page(f.s, -1);
  EXPECT_FALSE(r.follow);
}

}  // namespace
}  // namespace tavrin::app::rack
