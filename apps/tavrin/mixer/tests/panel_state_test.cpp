// The mixer panel's state over a real application state: strip texts and geometry, the fader, pan and
// send gestures with their undo steps, typed values, the effect chain's edits and drags, following the
// selected channel, the effect panel's states, the Escape ladder and the menus.
#include "mixer/panel_state.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "mixer/knobs.hpp"
#include "mixer/menus.hpp"
#include "mixer/strips.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::mixer {
namespace {

namespace op = model::op;
using R = MixerTrackRef;

class MixerState : public ::testing::Test {
 public:
  void SetUp() override {
    s = std::make_unique<AppState>(model::Project::create("Song"), std::make_unique<testing::FakePort>(),
                                   std::make_shared<ManualClock>());
    for (const char* n : {"鼓", "军鼓", "贝斯"}) (void)s->add_channel(n, model::Instrument::synth());
    s->doc.history.clear();
  }
  const model::Project& p() const { return s->project(); }
  const model::MixerTrack& track(std::size_t i) const { return *p().mixer.tracks[i]; }
  std::size_t steps() const { return s->doc.history.undo_entries().size(); }
  std::string label() const { return steps() == 0 ? "" : s->doc.history.undo_entries().back().label; }
  void apply(model::Op o) {
    ASSERT_TRUE(s->edit(std::move(o), "x").has_value());
    s->doc.history.clear();
  }
  model::EffectId add_fx(R track, model::EffectKind kind) {
    auto r = s->edit(op::AddEffect{.track = track, .kind = kind}, "x");
    EXPECT_TRUE(r.has_value());
    s->doc.history.clear();
    return std::get<model::objref::Effect>(r->touched.front().v).id;
  }

  std::unique_ptr<AppState> s;
  PanelState ps;
};

TEST(MixerStrips, TitlesWidthsAndPlaces) {
  model::Mixer m = model::Project::create("x").mixer;
  m.tracks[0].mut().name = "";
  m.tracks[1].mut().name = "Track 9";
  m.tracks[2].mut().name = "Tracker";
  m.tracks[3].mut().name = "Insertion";
  m.master.mut().name = "Out";
  EXPECT_EQ(track_title(m, R::track(0)), "混音轨 1");
  EXPECT_EQ(track_title(m, R::track(1)), "混音轨 2");
  EXPECT_EQ(track_title(m, R::track(2)), "Tracker");
  EXPECT_EQ(track_title(m, R::track(3)), "Insertion");
  EXPECT_EQ(track_title(m, R::track(4)), "混音轨 5");  // the default "Insert 5"
  EXPECT_EQ(track_title(m, R::master()), "主输出");
  EXPECT_EQ(strip_key(R::track(2)), "t3");
  EXPECT_EQ(strip_key(R::master()), "master");
  EXPECT_EQ(chain_heading(m, R::track(0))->title, "混音轨 1 · 混音轨 1");
  EXPECT_FALSE(chain_heading(m, R::track(20)).has_value());

  // The chain column at the window widths, before a measurement, and the strip widths.
  for (auto [w, want] : std::vector<std::pair<float, float>>{
           {0, 340}, {900, 280}, {1096, 280}, {1160, 310}, {1224, 340}, {2000, 340}}) {
    EXPECT_FLOAT_EQ(chain_width(w), want) << w;
  }
  EXPECT_EQ(kFullStrip.insert_w, 92);
  EXPECT_EQ(kFullStrip.master_w, 100);
  EXPECT_EQ(kCompactStrip.insert_w, 88);
  EXPECT_FLOAT_EQ(compact_tracks_width(12, kCompactStrip), 8 * 88);
  // The floating panel: 420 high and centred; 268 at 300 px; never negative in a tiny window.
  EXPECT_EQ(floating_box(1400, 700), (Box{400, 140, 600, 420}));
  EXPECT_EQ(floating_box(1400, 300), (Box{400, 16, 600, 268}));
  EXPECT_EQ(floating_box(500, 20), (Box{-50, 10, 600, 0}));
  // The docked panel gets what the chain column leaves under its slot list (at most 166 high).
  EXPECT_FLOAT_EQ(docked_panel_height(800, 0), 800 - 146 - 56);
  EXPECT_FLOAT_EQ(docked_panel_height(800, 2), 800 - 146 - 140);
  EXPECT_FLOAT_EQ(docked_panel_height(800, 16), 800 - 146 - 166);
  EXPECT_FLOAT_EQ(docked_panel_height(200, 3), 0);
  // Fader geometry of both sets: the left meter starts at the strip's x + meter_x, the right one 7 px
  // further; the fader area (where the view draws both) starts 8 px into the strip.
  struct Fader {
    const StripMetrics& m;
    float w, centre_x, meter_x, meter_left;
  };
  for (const Fader& c : {Fader{kFullStrip, 92, 42, 62, 54}, Fader{kFullStrip, 100, 42, 62, 54},
                         Fader{kFullStrip, 70, 42, 52, 44}, Fader{kCompactStrip, 88, 28, 46, 38}}) {
    const FaderGeometry g = fader_geometry(c.m, c.w);
    EXPECT_FLOAT_EQ(g.centre_x, c.centre_x) << c.m.compact << " " << c.w;
    EXPECT_FLOAT_EQ(g.meter_x, c.meter_x) << c.m.compact << " " << c.w;
    EXPECT_FLOAT_EQ(g.meter_left, c.meter_left) << c.m.compact << " " << c.w;
  }
  EXPECT_FLOAT_EQ(fader_travel(kFullStrip, 0), 1);
}

TEST_F(MixerState, InputsRouteSoloAndSends) {
  // ch1 → track 0, ch2 → track 1, ch3 → track 2 by default; put ch3 on track 1 too.
  apply(op::SetChannel{.channel = model::ChannelId("ch3"), .mixer_track = 1});
  EXPECT_EQ(inputs_text(p(), R::track(0)).label, "通道 1");
  const InputsText two = inputs_text(p(), R::track(1));
  EXPECT_EQ(two.label, "2 个通道");
  EXPECT_EQ(two.tooltip, "来自通道：军鼓、贝斯");
  EXPECT_EQ(two.dots.size(), 2u);
  EXPECT_FALSE(single_colour(p(), R::track(1)).has_value());
  // Track 3 fed by track 4's output and track 5's send at −70 dB.
  apply(op::SetRouting{.track = R::track(4), .output = R::track(3)});
  apply(op::SetSend{.track = R::track(5), .to = 3, .level_db = -70.0f});
  EXPECT_EQ(inputs_text(p(), R::track(3)).tooltip, "来自混音轨：混音轨 5（输出）、混音轨 6（发送 -∞ dB）");
  EXPECT_EQ(inputs_text(p(), R::track(6)).label, "无输入");
  EXPECT_EQ(inputs_text(p(), R::master()).label, "8 轨汇入");
  EXPECT_EQ(route_text(p(), 4).label, "→ 混音轨 4");
  EXPECT_EQ(route_text(p(), 0).label, "→ 主输出");

  // Solo: track 4 feeds the soloed track 3, track 5 only sends into it (silenced), 7 is unrelated.
  apply(op::SetMixerTrack{.track = R::track(3), .solo = true});
  EXPECT_FALSE(solo_suppressed(p(), R::track(3)));
  EXPECT_FALSE(solo_suppressed(p(), R::track(4)));
  EXPECT_TRUE(solo_suppressed(p(), R::track(5)));
  EXPECT_TRUE(solo_suppressed(p(), R::track(7)));
  EXPECT_FALSE(solo_suppressed(p(), R::master()));
  EXPECT_EQ(inputs_text(p(), R::track(7)).label, "被独奏抑制");
  EXPECT_EQ(mute_tooltip(false, true), "被独奏抑制（自身没有静音）");

  // Sends row of track 4: track 3 is a send target only once sent to; send tracks show; loops disable.
  apply(op::SetRouting{.track = R::track(6), .is_send = true});
  apply(op::SetRouting{.track = R::track(6), .output = R::track(4)});
  const std::vector<SendCell> cells = send_cells(p(), 4, {});
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].to, 6u);
  EXPECT_TRUE(cells[0].disabled);
  EXPECT_EQ(cells[0].tooltip.rfind("发送到 混音轨 7：不能接，会成环", 0), 0u);
  const std::vector<SendCell> from5 = send_cells(p(), 5, {});
  ASSERT_EQ(from5.size(), 2u);
  EXPECT_EQ(from5[0].value_text, "-∞");
  EXPECT_EQ(from5[1].value_text, "—");
  EXPECT_FALSE(from5[1].disabled);
}

TEST_F(MixerState, FaderGestureSnapsFinesResetsAndEndsAsOneStep) {
  const StripMetrics& m = kFullStrip;
  const float area = 122;  // travel 100 px
  // Drag from 0 dB (0.8) down 30 px: 0.5 → −15 dB; back to within 3 px of the mark snaps to 0.
  ps.fader_press(*s, R::track(0), 500, 1, false, area, m);
  ASSERT_TRUE(ps.fader_drag.has_value());
  EXPECT_FLOAT_EQ(ps.fader_drag->travel, 100);
  ps.drag_move(*s, 0, 530, false, 0);
  EXPECT_FLOAT_EQ(track(0).fader_db, values::position_to_db(0.5f));
  ps.drag_move(*s, 0, 502.5f, false, 0);
  EXPECT_FLOAT_EQ(track(0).fader_db, 0);
  ps.drag_move(*s, 0, 530, true, 0);  // Shift: a tenth of the motion, no snap
  EXPECT_FLOAT_EQ(track(0).fader_db, values::position_to_db(0.77f));
  EXPECT_EQ(steps(), 1u);
  ps.drag_release(*s);
  EXPECT_FALSE(s->live_gesture.has_value());
  EXPECT_EQ(label(), "调整推子");
  // A second drag is a second step.
  ps.fader_press(*s, R::track(0), 500, 1, false, area, m);
  ps.drag_move(*s, 0, 400, false, 0);
  EXPECT_FLOAT_EQ(track(0).fader_db, 6);
  ps.drag_release(*s);
  EXPECT_EQ(steps(), 2u);
  // Double click resets with one step; on a fader at 0 dB it adds none.
  ps.fader_press(*s, R::track(0), 500, 2, false, area, m);
  EXPECT_EQ(label(), "复位推子");
  EXPECT_FLOAT_EQ(track(0).fader_db, 0);
  ps.fader_press(*s, R::track(0), 500, 2, false, area, m);
  EXPECT_EQ(steps(), 3u);
  EXPECT_FALSE(ps.fader_drag.has_value());
  // An aborted drag (Escape, the view gone) leaves the level as before the press and no step.
  const float before = track(1).fader_db;
  ps.fader_press(*s, R::track(1), 500, 1, false, area, m);
  ps.drag_move(*s, 0, 520, false, 0);
  ASSERT_NE(track(1).fader_db, before);
  ps.abort(*s);
  EXPECT_FALSE(s->live_gesture.has_value());
  EXPECT_FALSE(ps.dragging());
  EXPECT_EQ(track(1).fader_db, before);
  EXPECT_EQ(steps(), 3u);
}

TEST_F(MixerState, PanAndSendKnobLaws) {
  using W = widgets::KnobWrite;
  const auto pan = pan_law(R::track(0));
  EXPECT_EQ(pan->id, "pan:t1");
  // Dragging 30 px up from the centre gives 30 R; with Shift 3 percent; beyond ±100 it stops.
  EXPECT_FLOAT_EQ(pan->drag(0, 300, 270, false), 30);
  EXPECT_FLOAT_EQ(pan->drag(0, 300, 270, true), 3);
  EXPECT_FLOAT_EQ(pan->drag(0, 300, -1000, false), 100);
  const Gesture g = s->begin_gesture();
  pan->write(*s, W::Drag, g, 30);
  pan->write(*s, W::Drag, g, 40);
  s->end_gesture();
  EXPECT_FLOAT_EQ(track(0).pan, 0.4f);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(label(), "调整声像");
  pan->write(*s, W::Reset, std::nullopt, pan->rest);
  EXPECT_EQ(label(), "复位声像");
  apply(op::SetMixerTrack{.track = R::track(0), .pan = -0.3f});
  EXPECT_EQ(pan->typing_text(*s), "30 L");
  EXPECT_EQ(pan->value(*s), -30);
  EXPECT_EQ(pan->parse("r 12"), 12);
  EXPECT_FALSE(pan_law(R::track(40))->value(*s).has_value());

  // A send created by its first drag step at −59.5 dB, dragged back to −60 stores silence.
  const auto send = send_law(p(), 0, 6);
  EXPECT_EQ(send->id, "send:t1:7");
  EXPECT_EQ(send->value(*s), -60);
  const std::size_t before = steps();
  const Gesture g2 = s->begin_gesture();
  send->write(*s, W::Drag, g2, send->drag(-60, 200, 199, false));
  ASSERT_EQ(track(0).sends.size(), 1u);
  EXPECT_FLOAT_EQ(track(0).sends[0].level_db, -59.5f);
  send->write(*s, W::Drag, g2, send->drag(-60, 200, 200, false));
  EXPECT_FLOAT_EQ(track(0).sends[0].level_db, -96.0f);
  s->end_gesture();
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(label(), "调整发送");
  EXPECT_FLOAT_EQ(send->drag(-6, 100, 90, true), -5.5f);
  // Alt has no meaning: the rest is the knob's own value.
  apply(op::SetSend{.track = R::track(0), .to = 6, .level_db = -12.0f});
  EXPECT_FLOAT_EQ(send_law(p(), 0, 6)->rest, -12);
  // A double click removes the send.
  ps.send_double_click(*s, 0, 6);
  EXPECT_TRUE(track(0).sends.empty());
  EXPECT_EQ(label(), "删除发送");
}

TEST_F(MixerState, TypedValues) {
  struct Case {
    const char* text;
    std::optional<float> stored;  // none: stays open (Enter) as invalid
  };
  const std::vector<Case> cases = {{"3,5db", 3.5f},  {"+12", 6.0f},         {"-70", -96.0f},
                                   {"−6 dB", -6.0f}, {"nan", std::nullopt}, {"abc", std::nullopt},
                                   {"-∞", -96.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(ps.start_fader_typing(*s, R::track(2)).has_value());
    const bool ended = ps.commit_typed(*s, c.text, true);
    EXPECT_EQ(ended, c.stored.has_value()) << c.text;
    if (c.stored) {
      EXPECT_FLOAT_EQ(track(2).fader_db, *c.stored) << c.text;
      EXPECT_FALSE(ps.fader_typing.has_value());
    } else {
      EXPECT_TRUE(ps.value_invalid) << c.text;
      EXPECT_TRUE(ps.fader_typing.has_value());
      EXPECT_TRUE(ps.commit_typed(*s, c.text, false));  // losing focus: closes without a change
      EXPECT_FALSE(ps.fader_typing.has_value());
    }
  }
  // "0" over 0 dB makes no step.
  apply(op::SetMixerTrack{.track = R::track(2), .fader_db = 0.0f});
  EXPECT_EQ(ps.start_fader_typing(*s, R::track(2)), "0.0");
  EXPECT_TRUE(ps.commit_typed(*s, "0", true));
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(ps.start_fader_typing(*s, R::track(2)).value(), "0.0");
  ps.stop_typing();
}

TEST_F(MixerState, EffectChainEditsDragsAndLimits) {
  const auto a = add_fx(R::track(0), model::EffectKind::Eq);
  const auto b = add_fx(R::track(0), model::EffectKind::Delay);
  const auto c = add_fx(R::track(0), model::EffectKind::Compressor);
  // Drag slot 0 of 3 to the bottom: target 3, moved to index 2.
  ps.slot_press(*s, a, 10, 100);
  ps.drag_move(*s, 10, 100 + 3 * 44, false, 100);
  ASSERT_TRUE(ps.slot_drag->moved);
  EXPECT_EQ(ps.slot_drag->target, 3u);
  EXPECT_FLOAT_EQ(drop_line_top(3), 129);
  ps.drag_release(*s);
  EXPECT_EQ(track(0).effects[2].id, a);
  EXPECT_EQ(label(), "移动效果");
  // Dropped back on its place: no edit. A click opens its panel, a second click closes it.
  const std::size_t n = steps();
  ps.slot_press(*s, b, 10, 100);
  ps.drag_move(*s, 10, 120, false, 100);
  ps.drag_release(*s);
  EXPECT_EQ(steps(), n);
  ps.slot_press(*s, c, 10, 100);
  ps.drag_move(*s, 12, 102, false, 100);  // within 4 px
  ps.drag_release(*s);
  EXPECT_EQ(ps.shown_effect, c);
  EXPECT_EQ(s->expanded_editor, EditorKind::Mixer);
  ps.slot_press(*s, c, 10, 100);
  ps.drag_release(*s);
  EXPECT_FALSE(ps.shown_effect.has_value());
  // Bypass and delete with their labels and status.
  ps.toggle_effect(*s, c);
  EXPECT_EQ(label(), "旁路效果");
  ps.toggle_effect(*s, c);
  EXPECT_EQ(label(), "启用效果");
  ps.delete_effect(*s, c);
  EXPECT_EQ(s->status->text, "已删除压缩，可撤销");

  // The master's final limiter: new effects go before it, it never moves, nothing passes it.
  const auto lim = add_fx(R::master(), model::EffectKind::Limiter);
  ps.add_effect(*s, R::master(), model::EffectKind::Reverb);
  ASSERT_EQ(p().mixer.master->effects.size(), 2u);
  EXPECT_EQ(p().mixer.master->effects.back().id, lim);
  EXPECT_EQ(ps.shown_effect, p().mixer.master->effects[0].id);
  EXPECT_TRUE(find_slot(p(), lim)->pinned);
  ps.slot_press(*s, lim, 10, 100);
  ps.drag_move(*s, 10, 0, false, 100);
  EXPECT_FALSE(ps.slot_drag->moved);
  ps.abort(*s);
  ps.slot_press(*s, p().mixer.master->effects[0].id, 10, 100);
  ps.drag_move(*s, 10, 400, false, 100);
  EXPECT_EQ(ps.slot_drag->target, 1u);
  ps.abort(*s);
  // A limiter ending an insert chain is not pinned.
  const auto ins_lim = add_fx(R::track(3), model::EffectKind::Limiter);
  EXPECT_FALSE(find_slot(p(), ins_lim)->pinned);
  // Sixteen slots: the seventeenth is refused by the edit.
  for (int i = 0; i < 15; ++i) add_fx(R::track(4), model::EffectKind::Eq);
  ps.add_effect(*s, R::track(4), model::EffectKind::Eq);
  EXPECT_EQ(track(4).effects.size(), 16u);
  ps.add_effect(*s, R::track(4), model::EffectKind::Eq);
  EXPECT_EQ(track(4).effects.size(), 16u);
  EXPECT_TRUE(s->status->is_error);
}

TEST_F(MixerState, FollowsTheSelectedChannelAndKeepsAHandChoice) {
  s->selection.channel = model::ChannelId("ch3");
  ps.follow_state(*s);
  EXPECT_EQ(ps.selected, R::track(2));
  ps.select(*s, R::master());
  ps.follow_state(*s);
  EXPECT_EQ(ps.selected, R::master());  // the channel selection did not change
  // Selecting a strip fed by a channel selects that channel.
  ps.select(*s, R::track(1));
  EXPECT_EQ(s->selection.channel, model::ChannelId("ch2"));
  ps.follow_state(*s);
  EXPECT_EQ(ps.selected, R::track(1));
  // No feeder: the channel selection stays.
  ps.select(*s, R::track(6));
  EXPECT_EQ(s->selection.channel, model::ChannelId("ch2"));
  // A channel routed beyond the last track, and a removed selected track, fall back to the master.
  s->doc.project.channel_mut(0).mixer_track = 20;
  s->selection.channel = model::ChannelId("ch1");
  ps.follow_state(*s);
  EXPECT_EQ(ps.selected, R::master());
  // The effect panel: kept for its own strip, closed and docked for another.
  const auto fx = add_fx(R::track(2), model::EffectKind::Eq);
  ASSERT_TRUE(ps.show_effect(*s, fx));
  EXPECT_EQ(ps.selected, R::track(2));
  ps.floating = true;
  ps.select(*s, R::track(2));
  EXPECT_EQ(ps.shown_effect, fx);
  ps.select(*s, R::track(1));
  EXPECT_FALSE(ps.shown_effect.has_value());
  EXPECT_FALSE(ps.floating);
  EXPECT_FALSE(ps.show_effect(*s, model::EffectId("fx99")));
  // An effect removed elsewhere closes the panel.
  ASSERT_TRUE(ps.show_effect(*s, fx));
  apply(op::RemoveEffect{.effect = fx});
  ps.follow_state(*s);
  EXPECT_FALSE(ps.shown_effect.has_value());
  // Adding a track selects it; at 64 tracks it is refused.
  EXPECT_EQ(ps.add_track(*s), 8u);
  EXPECT_EQ(ps.selected, R::track(8));
  EXPECT_EQ(label(), "添加混音轨");
  while (p().mixer.tracks.size() < 64) apply(op::AddMixerTrack{});
  EXPECT_FALSE(ps.add_track(*s).has_value());
}

TEST_F(MixerState, InstrumentPageAndEscapeLadder) {
  s->selection.channel.reset();
  EXPECT_FALSE(ps.open_instrument(*s, std::nullopt));  // no selected channel
  ASSERT_TRUE(ps.open_instrument(*s, model::ChannelId("ch2")));
  EXPECT_EQ(s->expanded_editor, EditorKind::Mixer);
  EXPECT_EQ(ps.selected, R::track(1));
  EXPECT_EQ(ps.instrument_device(*s), Device::instrument(model::ChannelId("ch2")));
  // Collapsing the mixer leaves the page.
  s->expanded_editor.reset();
  ps.follow_state(*s);
  EXPECT_FALSE(ps.instrument_open);

  const auto fx = add_fx(R::track(1), model::EffectKind::Eq);
  ASSERT_TRUE(ps.open_instrument(*s, model::ChannelId("ch2")));
  ASSERT_TRUE(ps.show_effect(*s, fx));
  ps.floating = true;
  ps.menu = MixerMenu{.kind = MenuKind::Slot, .effect = fx};
  bool device_open = true;
  auto device = [&] { return std::exchange(device_open, false); };
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::Menu);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::Device);
  // A drag keeps the floating panel and the page.
  ps.fader_press(*s, R::track(1), 10, 1, false, 100, kFullStrip);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::None);
  ps.drag_release(*s);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::Docked);
  ps.slot_press(*s, fx, 0, 0);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::SlotDrag);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::LeftInstrument);
  EXPECT_EQ(ps.escape(*s, device), EscapeStep::None);
  EXPECT_EQ(ps.shown_effect, fx);
}

// The page shows the instrument of one channel: when that channel goes (its creation undone, an edit
// of the agent's removing it) the page closes to the mixer instead of showing the channel the
// selection fell back to. Choosing another channel keeps the page, on the new channel.
TEST_F(MixerState, InstrumentPageOfARemovedChannelCloses) {
  const model::ChannelId ch2("ch2"), ch3("ch3");
  ASSERT_TRUE(ps.open_instrument(*s, ch2));
  s->selection.channel = ch3;
  ps.follow_state(*s);
  EXPECT_TRUE(ps.instrument_open);
  EXPECT_EQ(ps.instrument_device(*s), Device::instrument(ch3));

  const std::optional<model::ChannelId> added = s->add_channel("合成", model::Instrument::synth());
  ASSERT_TRUE(added);
  ASSERT_TRUE(ps.open_instrument(*s, *added));
  ASSERT_TRUE(s->undo());
  ASSERT_TRUE(s->selection.channel);  // it fell back to another channel
  ps.follow_state(*s);
  EXPECT_FALSE(ps.instrument_open);
  EXPECT_EQ(s->expanded_editor, EditorKind::Mixer);
  EXPECT_FALSE(ps.instrument_device(*s));

  ASSERT_TRUE(ps.open_instrument(*s, ch2));
  apply(op::RemoveChannel{.channel = ch2});
  ps.follow_state(*s);
  EXPECT_FALSE(ps.instrument_open);
  EXPECT_EQ(s->expanded_editor, EditorKind::Mixer);
}

TEST_F(MixerState, MenusOfferTheRightRows) {
  auto labels = [](const std::vector<MenuRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.label + (r.enabled ? "" : "[x]") + (r.checked ? "[v]" : ""));
    return out;
  };
  // Output menu of track 0 with track 1 routed into it: routing 0 into 1 would close a cycle.
  apply(op::SetRouting{.track = R::track(1), .output = R::track(0)});
  const auto out = menu_rows(*s, MixerMenu{.kind = MenuKind::Output, .track = R::track(0)});
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(labels(out)[0], "主输出[v]");
  EXPECT_EQ(out[1].label.rfind("2 · Insert 2（会成环：", 0), 0u);
  EXPECT_FALSE(out[1].enabled);
  EXPECT_EQ(labels(out)[2], "3 · Insert 3");
  EXPECT_EQ(labels(out)[9], "作为发送轨");
  // Choosing the current output makes no step; another target routes; a refused one says why.
  out[0].run(*s, ps);
  EXPECT_EQ(steps(), 0u);
  out[2].run(*s, ps);
  EXPECT_EQ(label(), "设置输出");
  EXPECT_EQ(track(0).output, 2u);
  ps.set_output(*s, 0, R::track(1));
  EXPECT_EQ(s->status->text.rfind("不能这样接：", 0), 0u);
  out[9].run(*s, ps);
  EXPECT_EQ(label(), "设为发送轨");

  // Send menu: disabled without a send; pre/post ticks follow it.
  auto send = [&] { return menu_rows(*s, MixerMenu{.kind = MenuKind::Send, .track = R::track(2), .to = 3}); };
  EXPECT_EQ(labels(send()), (std::vector<std::string>{"推子后[x]", "推子前[x]", "", "删除发送[x]"}));
  apply(op::SetSend{.track = R::track(2), .to = 3, .level_db = -6.0f});
  EXPECT_EQ(labels(send()), (std::vector<std::string>{"推子后[v]", "推子前", "", "删除发送"}));
  send()[1].run(*s, ps);
  EXPECT_EQ(label(), "发送改到推子前");
  send()[3].run(*s, ps);
  EXPECT_TRUE(track(2).sends.empty());

  // Slot menu: first slot cannot go up; the slot before the master's limiter cannot go down.
  const auto eq = add_fx(R::master(), model::EffectKind::Eq);
  add_fx(R::master(), model::EffectKind::Limiter);
  EXPECT_EQ(labels(menu_rows(*s, MixerMenu{.kind = MenuKind::Slot, .effect = eq})),
            (std::vector<std::string>{"展开面板", "旁路", "", "上移[x]", "下移[x]", "", "删除效果"}));
  EXPECT_TRUE(menu_rows(*s, MixerMenu{.kind = MenuKind::Slot, .effect = model::EffectId("fx99")}).empty());
  // Strip menu: the master cannot be renamed; its reset sets fader and pan; "添加效果…" opens the add menu.
  apply(op::SetMixerTrack{.track = R::master(), .fader_db = -3.0f, .pan = 0.5f});
  const auto strip = menu_rows(*s, MixerMenu{.kind = MenuKind::StripActions, .track = R::master()});
  EXPECT_FALSE(strip[0].enabled);
  strip[1].run(*s, ps);
  EXPECT_EQ(label(), "复位混音轨");
  EXPECT_FLOAT_EQ(p().mixer.master->pan, 0);
  strip[3].run(*s, ps);
  ASSERT_TRUE(ps.menu.has_value());
  EXPECT_EQ(ps.menu->kind, MenuKind::AddEffect);
  EXPECT_EQ(ps.menu->anchor, "name:master");
  EXPECT_EQ(menu_rows(*s, *ps.menu).size(), 14u);
  // The automation menu makes a lane in the current pattern for the strip's parameter.
  const auto automation =
      menu_rows(*s, MixerMenu{.kind = MenuKind::Automation, .track = R::track(1), .param = "fader_db"});
  ASSERT_EQ(automation.size(), 2u);
  EXPECT_EQ(automation[1].label, "新建自动化片段（乐曲）");
  automation[0].run(*s, ps);
  EXPECT_NE(p().automation_lane(p().patterns.front()->id, mixer_target(R::track(1), "fader_db")), nullptr);
  // The channel picker names the instrument kinds and ticks the selected channel.
  s->selection.channel = model::ChannelId("ch2");
  EXPECT_EQ(labels(menu_rows(*s, MixerMenu{.kind = MenuKind::ChannelPicker}))[1], "军鼓 · 合成器[v]");
}

}  // namespace
}  // namespace tavrin::app::mixer
