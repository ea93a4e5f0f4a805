// The tool panel's models: controls and their fields, placement, source notes, preview, plan and status.
#include "piano_roll/tools/panel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::app::piano_roll::tools {
namespace {

// The default length is 240 ticks, one 1/16 step.
Note note(std::uint64_t id, Ticks start, Ticks length = 240, std::uint8_t pitch = 60,
          std::uint8_t velocity = 100) {
  return Note{NoteId(id), pitch, start, length, velocity, false};
}

// Shared by the tests below, which rely on its numbers: 130 and 970 are off the 240 grid and
// quantize to 240 and 960, while 480 and 1440 are on it. A changed start alters the edit counts in
// the preview and plan tests.
const std::vector<Note> kRow{note(1, 130), note(2, 480), note(3, 970, 240, 64), note(4, 1440, 240, 67)};

std::vector<std::string> labels(const Segmented& s) {
  std::vector<std::string> out;
  for (const auto& o : s.options) out.push_back(o.label);
  return out;
}

TEST(ToolControls, RowsFollowTheSettings) {
  ToolSettings s;
  // With snapping off there is no grid to follow, so quantize falls back to 1/16 and the text says
  // so.
  auto rows = setting_rows(ToolKind::Quantize, s, kSnapOff);
  // The count is available without building the rows, so the two functions have to agree.
  ASSERT_EQ(rows.size(), setting_row_count(ToolKind::Quantize));
  EXPECT_EQ(std::get<GridText>(rows[0].control).text, "1/16（跟随吸附）");
  // Index 3 is full strength, the default: the preview test moves 130 all the way to 240 with
  // untouched settings.
  EXPECT_EQ(std::get<Segmented>(rows[1].control).selected, 3u);
  EXPECT_EQ(std::get<GridText>(setting_rows(ToolKind::Quantize, s, 4)[0].control).text,
            "1/8 三连音（跟随吸附）");

  rows = setting_rows(ToolKind::Arpeggio, s, 2);
  ASSERT_EQ(rows.size(), 4u);
  // A reference into rows. It dangles once rows is assigned again below, so its checks must stay
  // before that.
  const auto& mode = std::get<Segmented>(rows[0].control);
  EXPECT_EQ(labels(mode), (std::vector<std::string>{"上行", "下行", "上下", "随机", "弹奏顺序"}));
  EXPECT_EQ(mode.option_width(), 52);
  // The probe name joins the control's id and the option's index, so renaming an id changes it
  // too.
  EXPECT_EQ(mode.probe(4), "seg:pr-arp-mode:4");
  EXPECT_EQ(std::get<Segmented>(rows[1].control).selected, 1u);  // 1/16
  EXPECT_EQ(std::get<Segmented>(rows[3].control).selected, 1u);  // 80 %

  // A value that the list lacks selects nothing.
  s.humanize_amount = theory::HumanizeLevel::Off;
  // Off is a valid level but is not among the options offered, so the selection is empty rather
  // than falling back to the first option.
  rows = setting_rows(ToolKind::Humanize, s, 2);
  EXPECT_FALSE(std::get<Segmented>(rows[0].control).selected);
  // The seed starts at 1, and there is nothing to reset until it moves away from that.
  EXPECT_FALSE(std::get<SeedControl>(rows[1].control).reset_enabled);
  next_seed(s);
  // Rows are a snapshot of the settings. They have to be built again after next_seed, or the
  // control would still show the old text.
  rows = setting_rows(ToolKind::Humanize, s, 2);
  EXPECT_EQ(std::get<SeedControl>(rows[1].control).text, "2");
  EXPECT_TRUE(std::get<SeedControl>(rows[1].control).reset_enabled);
  reset_seed(s);
  EXPECT_EQ(s.humanize_seed, 1u);
}

TEST(ToolControls, ChoosingWritesFields) {
  ToolSettings s;
  struct Case {
    std::string_view id;
    std::size_t index;
    bool changed;
  };
  // The cases run in order on one settings object. The second "pr-strength" reports no change
  // because the first already wrote 500. Index 4 has no strength behind it and an unknown id
  // matches no control, so both leave the settings alone and return false.
  const std::vector<Case> cases = {
      {"pr-strength", 1, true}, {"pr-strength", 1, false}, {"pr-strength", 4, false},
      {"pr-arp-mode", 4, true}, {"pr-arp-rate", 3, true},  {"pr-arp-oct", 2, true},
      {"pr-arp-gate", 0, true}, {"pr-human", 2, true},     {"pr-chord-use", 1, true},
      {"pr-chord-2", 3, true},  {"pr-nothing", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(choose(s, c.id, c.index), c.changed) << c.id << " " << c.index;
  EXPECT_EQ(s.quantize_strength, 500);
  // The rate at index 3 is 320 ticks, a third of the 960-tick quarter; octave index 2 means three
  // octaves, and gate index 0 means 500 thousandths.
  EXPECT_EQ(s.arp,
            (ArpSettings{.step = 320, .gate = 500, .octaves = 3, .mode = theory::arp::ArpMode::AsPlayed}));
  EXPECT_EQ(s.humanize_amount, theory::HumanizeLevel::Loose);
  EXPECT_TRUE(s.to_chords);
  // The chords are spread over several controls with one running index. Ten come before the third
  // control, so its option 3 is chord 13.
  EXPECT_EQ(s.chord, 13u);  // maj9
}

TEST(ToolControls, InversionsOfferedByChord) {
  ToolSettings s;
  struct Case {
    std::size_t chord;
    std::size_t offered;
  };
  // The power chord offers the root position alone, triads offer three positions and sevenths
  // four. Chord 13 has five notes but still stops at four.
  for (const Case c : {Case{8, 1}, Case{0, 3}, Case{9, 3}, Case{2, 4}, Case{13, 4}}) {
    s.chord = c.chord;
    const auto rows = setting_rows(ToolKind::Chord, s, 2);
    EXPECT_EQ(std::get<Segmented>(rows[3].control).options.size(), c.offered) << c.chord;
  }
  // "第三转位" on a seventh, then a triad: the triad shows and plays its second inversion.
  s.chord = 2;
  // Asserted because the clamp checked below needs an inversion of 3 to have been set first.
  ASSERT_TRUE(choose(s, "pr-chord-inv", 3));
  ASSERT_TRUE(choose(s, "pr-chord-0", 0));
  const auto rows = setting_rows(ToolKind::Chord, s, 2);
  EXPECT_EQ(std::get<Segmented>(rows[3].control).selected, 2u);
  EXPECT_EQ(std::get<Segmented>(rows[0].control).selected, 0u);
  // Chord 0 belongs to the first chord control, so the second must show nothing selected;
  // otherwise two chords would look chosen at once.
  EXPECT_FALSE(std::get<Segmented>(rows[1].control).selected);
  // The stamp holds the chord and the inversion, limited in the same way as the control shows it:
  // 3 becomes 2 for a triad.
  const auto plan_stamp = plan(ToolKind::Chord, s, {kRow, {}});
  EXPECT_EQ(plan_stamp.stamp, (Stamp{0, 2}));
}

TEST(ToolPanelBox, StaysInsideTheViewport) {
  struct Case {
    ToolKind kind;
    float x, y, w, h;
    PanelBox want;
  };
  // The panel keeps 8 px from every edge. For the chord panel, x is 1440 − 360 − 8 = 1072 and y is
  // 900 − 426 − 8 = 466. In the 200 × 100 viewport the right-hand limit would be negative, so the
  // left and top margins win and the panel overflows to the right and below.
  const std::vector<Case> cases = {
      {ToolKind::Quantize, 100, 50, 1440, 900, {100, 50, 360, 318}},
      {ToolKind::Chord, 1400, 850, 1440, 900, {1072, 466, 360, 426}},  // pushed left and up
      {ToolKind::Arpeggio, 0, 0, 1440, 900, {8, 8, 360, 390}},
      {ToolKind::Humanize, 300, 300, 200, 100, {8, 8, 360, 318}},  // a viewport smaller than the panel
  };
  for (const Case& c : cases) EXPECT_EQ(panel_box(c.kind, c.x, c.y, c.w, c.h), c.want) << c.x;
}

TEST(ToolPreview, SourcesSummariesAndApplyState) {
  ToolSettings s;
  const Selection none;
  const Selection two{NoteId(1), NoteId(3)};
  // Without a selection, quantize works on the whole row.
  EXPECT_EQ(summary(ToolKind::Quantize, s, {kRow, none}), "当前通道全部音符（4 个）");
  EXPECT_EQ(summary(ToolKind::Humanize, s, {kRow, two}), "选中的 2 个音符");
  // A stamp takes no source notes, so the selection plays no part in this text.
  EXPECT_EQ(summary(ToolKind::Chord, s, {kRow, two}), "用画笔在网格上点一下，放下整个和弦");
  s.to_chords = true;
  // Turning notes into chords does not fall back to the whole row: without a selection there is no
  // source and apply stays disabled.
  EXPECT_EQ(summary(ToolKind::Chord, s, {kRow, none}), "先选中要变成和弦的音符");
  EXPECT_FALSE(apply_enabled(ToolKind::Chord, preview(ToolKind::Chord, s, {kRow, none})));
  EXPECT_EQ(summary(ToolKind::Chord, s, {kRow, two}), "选中的 2 个音符各变成一个和弦");

  // Only the selected notes enter the preview. The results keep their source ids, so before and
  // after can be paired: 130 becomes 240, and 970 becomes 960.
  const auto q = preview(ToolKind::Quantize, s, {kRow, two, 3840});
  ASSERT_EQ(q.before.size(), 2u);
  EXPECT_EQ(q.after[0].start, 240);
  EXPECT_EQ(q.after[1].start, 960);
  EXPECT_EQ(q.after[1].id, NoteId(3));
  EXPECT_TRUE(apply_enabled(ToolKind::Quantize, q));
  EXPECT_FALSE(apply_enabled(ToolKind::Quantize, preview(ToolKind::Quantize, s, {{}, none})));

  s.to_chords = false;
  // A stamp preview has no notes before it. It shows the chord on 60 for 960 ticks, hence 67 as
  // the third pitch of the major triad.
  const auto stamp = preview(ToolKind::Chord, s, {kRow, none});
  EXPECT_TRUE(stamp.before.empty());
  ASSERT_EQ(stamp.after.size(), 3u);
  EXPECT_EQ(stamp.after[2].pitch, 67);
  EXPECT_EQ(stamp.after[2].length, 960);
}

TEST(ToolPreview, RectanglesSpanTheInnerArea) {
  ToolPreview p;
  // Both notes are 960 ticks long, so each takes half the width. Pitches 60 to 62 make three rows,
  // with the lowest at the bottom.
  p.before = {note(1, 0, 960, 60, 127)};
  p.after = {note(1, 960, 960, 62, 1)};
  // The margin is 8 px on each side. The row centres lie at 2.5 and 0.5 thirds of the inner
  // height, and taking off half of the 6 px height gives the top edge: about 71.7 for pitch 60 and
  // 18.3 for pitch 62.
  const auto rects = preview_rects(p, 216, 96, 0xff0000);
  ASSERT_EQ(rects.size(), 2u);
  // Inner 200 × 80, span 1920 ticks, three rows of 6 px (80 / 3 clamped).
  EXPECT_EQ(rects[0], (PreviewRect{8, 8 + 80 * 2.5f / 3 - 3, 100, 6, kPreviewBefore}));
  EXPECT_FLOAT_EQ(rects[1].x, 108);
  EXPECT_FLOAT_EQ(rects[1].y, 8 + 80 * 0.5f / 3 - 3);
  // t = 0.4 + 0.5/127 toward #171b20.
  const double t = 0.4 + 0.5 / 127;
  const auto r = static_cast<std::uint32_t>(std::lround(t * 255 + (1 - t) * 23));
  const auto g = static_cast<std::uint32_t>(std::lround((1 - t) * 27));
  const auto b = static_cast<std::uint32_t>(std::lround((1 - t) * 32));
  EXPECT_EQ(rects[1].rgb, (r << 16) | (g << 8) | b);
  // With no notes there is no span to divide by, so the result is empty.
  EXPECT_TRUE(preview_rects({}, 216, 96, std::nullopt).empty());
  // A tiny note keeps 2 px and no channel paints light.
  p.after = {note(2, 0, 1, 60, 127)};
  // One tick of a 960-tick span is about 0.2 px wide and would vanish without the minimum. The
  // rectangle for the before note comes first, so the tiny one is at index 1.
  const auto light = preview_rects(p, 216, 96, std::nullopt);
  EXPECT_EQ(light[1].w, 2);
}

// A refused edit keeps the edit path's "无法修改：…" text: no tool writes a status over it.
TEST(ToolStatus, AppliedUnchangedAndRefused) {
  ToolSettings s;
  // A seed other than the default shows that the text reads it from the settings.
  s.humanize_seed = 7;
  struct Case {
    ToolKind kind;
    bool to_chords;
    Outcome outcome;
    std::size_t count;
    std::optional<std::string> want;
  };
  // The chord tool reports in two ways. Converting counts the notes it made, while arming a stamp
  // makes none and names the chord and inversion instead, so its count of 0 still gives a text.
  // Humanize also speaks up when nothing changed, with a count of 0.
  const std::vector<Case> cases = {
      {ToolKind::Quantize, false, Outcome::Applied, 3, "已量化 3 个音符"},
      {ToolKind::Quantize, false, Outcome::Unchanged, 0, "音符已经在网格上"},
      {ToolKind::Quantize, false, Outcome::Refused, 3, std::nullopt},
      {ToolKind::Arpeggio, false, Outcome::Applied, 8, "琶音：8 个音符"},
      {ToolKind::Arpeggio, false, Outcome::Unchanged, 0, "没有可以做成琶音的音符"},
      {ToolKind::Arpeggio, false, Outcome::Refused, 0, std::nullopt},
      {ToolKind::Humanize, false, Outcome::Applied, 5, "已人性化 5 个音符 · 种子 7"},
      {ToolKind::Humanize, false, Outcome::Unchanged, 0, "已人性化 0 个音符 · 种子 7"},
      {ToolKind::Humanize, false, Outcome::Refused, 5, std::nullopt},
      {ToolKind::Chord, true, Outcome::Applied, 5, "变成和弦 · 大三和弦：5 个音符"},
      {ToolKind::Chord, true, Outcome::Unchanged, 0, std::nullopt},
      {ToolKind::Chord, false, Outcome::Applied, 0, "和弦印章 · 大三和弦 · 原位：用画笔在网格上点一下"},
  };
  for (const Case& c : cases) {
    s.to_chords = c.to_chords;
    EXPECT_EQ(tool_status(c.kind, s, c.outcome, c.count), c.want) << tool_title(c.kind) << int(c.outcome);
  }
  // The count is looked at before the success flag: with nothing to send, a false flag does not
  // mean refusal.
  EXPECT_EQ(outcome_of(0, false), Outcome::Unchanged);
  EXPECT_EQ(outcome_of(2, false), Outcome::Refused);
  EXPECT_EQ(outcome_of(2, true), Outcome::Applied);
}

TEST(ToolPlanTest, WhatApplySends) {
  ToolSettings s;
  const Selection sel{NoteId(3), NoteId(4)};
  // The empty selection takes in the whole row, and an update plan edits notes in place, so their
  // ids survive.
  const auto q = plan(ToolKind::Quantize, s, {kRow, {}, 3840});
  EXPECT_EQ(q.kind, ToolPlan::Kind::Update);
  EXPECT_EQ(q.label, "量化");
  EXPECT_EQ(q.edits.size(), 2u);  // 130 → 240 and 970 → 960

  s.to_chords = true;
  s.chord = 8;  // "5"
  s.inversion = 2;
  // Two sources with three pitches each make six notes. They start at different ticks, so none are
  // merged, and the inversion of 2 has no effect on a power chord.
  const auto c = plan(ToolKind::Chord, s, {kRow, sel, 3840});
  EXPECT_EQ(c.kind, ToolPlan::Kind::Replace);
  EXPECT_EQ(c.label, "变成和弦");
  // A replace plan lists the source notes for removal. Without that, the new chords would sound on
  // top of them.
  EXPECT_EQ(c.remove, (std::vector{NoteId(3), NoteId(4)}));
  EXPECT_EQ(c.specs.size(), 6u);

  // The chord settings are still on here and must not leak into another tool's plan.
  const auto a = plan(ToolKind::Arpeggio, s, {kRow, {}, 3840});
  EXPECT_EQ(a.label, "琶音");
  EXPECT_EQ(a.remove.size(), 4u);
  EXPECT_FALSE(a.specs.empty());

  s.to_chords = false;
  EXPECT_EQ(plan(ToolKind::Chord, s, {kRow, sel}).stamp, (Stamp{8, 0}));  // the power chord has no inversion

  // "变成和弦…" from the menu takes the armed stamp.
  s.stamp = Stamp{4, 2};
  // Opening from the menu switches to conversion and copies the armed chord and inversion, so the
  // panel continues with what the brush was about to place.
  open_from_menu(s, ToolKind::Chord);
  EXPECT_TRUE(s.to_chords);
  EXPECT_EQ(s.chord, 4u);
  EXPECT_EQ(s.inversion, 2u);
  // Opening a different tool has to drop the conversion mode that the previous call turned on.
  open_from_menu(s, ToolKind::Quantize);
  EXPECT_FALSE(s.to_chords);
}

}  // namespace
}  // namespace tavrin::app::piano_roll::tools
