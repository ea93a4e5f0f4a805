// The tool panel in a headless window, driven by element id: where it sits, its scrim, each tool's
// controls changing the painted preview, "应用" as one labelled undo step, "取消" changing nothing, the
// chord stamp armed and turned off, and a refused edit keeping the edit path's status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "piano_roll/tools/view/tests/fixture.hpp"

namespace tavrin::app::piano_roll::tools::view {
namespace {

using testing::last_label;
using testing::status_text;
using testing::undo_steps;

TEST_F(ToolViewTest, PanelHangsFromItsPointInsideTheViewport) {
  struct Case {
    ToolKind kind;
    ui::Point at;
  };
  const std::vector<Case> cases = {
      {ToolKind::Quantize, {40, 40}},    // where it hangs
      {ToolKind::Arpeggio, {990, 60}},   // at the right edge: moved left, 8 px inside
      {ToolKind::Chord, {100, 690}},     // at the bottom: moved up
      {ToolKind::Humanize, {-50, -20}},  // above and left of the window: at 8 px
  };
  for (const Case& c : cases) {
    open(c.kind, c.at);
    const auto b = h.find(kPanelProbe);
    ASSERT_TRUE(b.has_value());
    const PanelBox want = panel_box(c.kind, c.at.x, c.at.y, 1000, 700);
    EXPECT_EQ(b->x, want.left) << c.at.x;
    EXPECT_EQ(b->y, want.top) << c.at.y;
    EXPECT_EQ(b->width, 360);
    EXPECT_LE(b->y + b->height, 700 - 8) << "the panel's content fits the height it was placed by";
    EXPECT_LE(b->x + b->width, 1000 - 8);
  }
}

TEST_F(ToolViewTest, ScrimSwallowsTheNextPress) {
  open(ToolKind::Quantize, {300, 200});
  // A press inside the panel (on its title) keeps it open.
  const auto panel = h.find(kPanelProbe);
  ASSERT_TRUE(panel.has_value());
  h.click(ui::Point{panel->x + 30, panel->y + 26});
  EXPECT_TRUE(is_open());
  // A right press outside goes nowhere and leaves it open.
  h.right_click({20, 20});
  EXPECT_TRUE(is_open());
  EXPECT_EQ(host.read().presses_under, 0);
  // A left press outside only closes it; the next one reaches the window.
  h.click(ui::Point{20, 20});
  EXPECT_FALSE(is_open());
  EXPECT_EQ(host.read().presses_under, 0);
  h.click(ui::Point{20, 20});
  EXPECT_EQ(host.read().presses_under, 1);
  EXPECT_EQ(undo_steps(app()), 0u);
}

// Each tool: a control changes the settings and the preview follows; "应用" makes one step with the
// tool's label.
TEST_F(ToolViewTest, ControlsChangeThePreviewAndApplyMakesOneStep) {
  struct Case {
    std::string name;
    ToolKind kind;
    std::vector<std::string> clicks;  // controls, by id
    std::function<bool(const Host&)> settings_changed;
    std::string label;
    std::function<bool(const ToolViewTest&)> applied;
  };
  const std::vector<Case> cases = {
      {"quantize at 25 %",
       ToolKind::Quantize,
       {"seg:pr-strength:0"},
       [](const Host& x) { return x.settings.quantize_strength == 250; },
       "量化",
       // 130 moves a quarter of the way to 240, 970 to 960.
       [](const ToolViewTest& t) { return t.notes()[0].start == 158 && t.notes()[2].start == 968; }},
      {"arpeggio at 1/8 over two octaves",
       ToolKind::Arpeggio,
       {"seg:pr-arp-rate:0", "seg:pr-arp-oct:1"},
       [](const Host& x) { return x.settings.arp.step == 480 && x.settings.arp.octaves == 2; },
       "琶音",
       [](const ToolViewTest& t) { return !t.host.read().selection.empty(); }},
      {"humanize, loose, next seed",
       ToolKind::Humanize,
       {"seg:pr-human:2", std::string(kSeedNextProbe)},
       [](const Host& x) {
         return x.settings.humanize_amount == theory::HumanizeLevel::Loose && x.settings.humanize_seed == 2;
       },
       "人性化",
       [](const ToolViewTest& t) { return status_text(t.app()).ends_with("种子 2"); }},
      {"chords from the selection",
       ToolKind::Chord,
       {"seg:pr-chord-use:1", "seg:pr-chord-0:1"},
       [](const Host& x) { return x.settings.to_chords && x.settings.chord == 1; },
       "变成和弦",
       [](const ToolViewTest& t) { return t.notes().size() == 5; }},  // 60 → 60 63 67, with 64 and 67
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    if (c.kind == ToolKind::Chord) {
      const model::NoteId first = notes()[0].id;
      host.update([&](Host& x) { x.selection = {first}; });
    }
    open(c.kind);
    const std::vector<std::uint32_t> before = preview_pixels();
    for (const std::string& id : c.clicks) h.click(id);
    EXPECT_TRUE(c.settings_changed(host.read()));
    EXPECT_TRUE(is_open());
    EXPECT_NE(preview_pixels(), before) << "the preview follows the settings";
    EXPECT_EQ(undo_steps(app()), 0u);
    h.click(kApplyProbe);
    EXPECT_FALSE(is_open());
    EXPECT_EQ(undo_steps(app()), 1u);
    EXPECT_EQ(last_label(app()), c.label);
    EXPECT_TRUE(c.applied(*this)) << status_text(app());
  }
}

TEST_F(ToolViewTest, PreviewPaintsTheRectanglesOfTheModel) {
  open(ToolKind::Quantize);
  const auto b = h.find(kPreviewId);
  ASSERT_TRUE(b.has_value());
  const std::vector<model::Note> row = notes();
  const Selection none;
  const ToolPreview p =
      preview(ToolKind::Quantize, {}, ToolInput{.row = row, .selection = none, .length = 3840});
  const auto rects = preview_rects(p, b->width, b->height, 0x59c1ff);
  ASSERT_EQ(rects.size(), 6u);
  const ui::Image img = h.image();
  // The first note before (grey, its left end: the moved note covers the rest) and after quantizing
  // (the channel colour toward the background).
  const auto at = [&](const PreviewRect& r, float dx) {
    return img.pixel(static_cast<int>(b->x + r.x + dx), static_cast<int>(b->y + r.y + r.h / 2)).rgb24();
  };
  EXPECT_EQ(at(rects[0], 3), rects[0].rgb);
  EXPECT_EQ(at(rects[3], rects[3].w / 2), rects[3].rgb);
  EXPECT_NE(rects[3].rgb, rects[0].rgb);
  EXPECT_EQ(rects[0].rgb, kPreviewBefore);
  EXPECT_EQ(img.pixel(static_cast<int>(b->x + 2), static_cast<int>(b->y + 2)).rgb24(), kPreviewBackground);
}

TEST_F(ToolViewTest, CancelChangesNothing) {
  for (ToolKind kind : {ToolKind::Quantize, ToolKind::Arpeggio, ToolKind::Humanize, ToolKind::Chord}) {
    const std::vector<model::Note> was = notes();
    open(kind);
    h.click(kCancelProbe);
    EXPECT_FALSE(is_open());
    EXPECT_EQ(notes(), was);
    EXPECT_EQ(undo_steps(app()), 0u);
    EXPECT_FALSE(host.read().settings.stamp);
  }
}

TEST_F(ToolViewTest, ChordStampIsArmedAndTurnedOff) {
  open(ToolKind::Chord);
  EXPECT_FALSE(h.find(kStampOffProbe)) << "no stamp, no button";
  h.click("seg:pr-chord-0:3");    // maj7
  h.click("seg:pr-chord-inv:3");  // 第三转位
  h.click(kApplyProbe);
  EXPECT_FALSE(is_open());
  EXPECT_EQ(host.read().settings.stamp, (Stamp{3, 3}));
  EXPECT_EQ(undo_steps(app()), 0u);
  EXPECT_EQ(status_text(app()), "和弦印章 · 大七 maj7 · 第三转位：用画笔在网格上点一下");

  open(ToolKind::Chord);
  ASSERT_TRUE(h.find(kStampOffProbe));
  h.click(kStampOffProbe);
  EXPECT_FALSE(is_open());
  EXPECT_FALSE(host.read().settings.stamp);
  EXPECT_EQ(undo_steps(app()), 0u);
}

TEST_F(ToolViewTest, DisabledApplyAndResetDoNothing) {
  // "变成和弦" without a selection: nothing to apply.
  host.update([](Host& x) { x.settings.to_chords = true; });
  open(ToolKind::Chord);
  h.click(kApplyProbe);
  EXPECT_TRUE(is_open());
  EXPECT_EQ(undo_steps(app()), 0u);
  h.click(kCancelProbe);

  // "重置" at seed 1.
  open(ToolKind::Humanize);
  h.click(kSeedResetProbe);
  EXPECT_EQ(host.read().settings.humanize_seed, 1u);
  h.click(kSeedNextProbe);
  h.click(kSeedNextProbe);
  EXPECT_EQ(host.read().settings.humanize_seed, 3u);
  h.click(kSeedResetProbe);
  EXPECT_EQ(host.read().settings.humanize_seed, 1u);
}

TEST_F(ToolViewTest, RefusedApplyKeepsTheEditPathsStatus) {
  host.update([](Host& x) { x.edit_pattern = model::PatternId("gone"); });
  for (ToolKind kind : {ToolKind::Quantize, ToolKind::Humanize}) {
    open(kind);
    h.click(kApplyProbe);
    EXPECT_FALSE(is_open());
    EXPECT_TRUE(status_text(app()).starts_with("无法修改：")) << status_text(app());
    EXPECT_EQ(undo_steps(app()), 0u);
  }
}

}  // namespace
}  // namespace tavrin::app::piano_roll::tools::view
