// The effect page layout tables.
#include "device_pages/effect_layouts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tavrin::app::pages::layouts {
namespace {

using model::EffectKind;

// A copy of the first item of that kind (and id), so a page built in the call may go away.
std::optional<Item> find(const Page& p, ItemKind kind, std::string_view id = {}) {
  for (const Item* it : flatten(p)) {
    // An empty id accepts the first item of the kind in `flatten` order, so tests that leave it
    // out depend on that order when a page holds several.
    if (it->kind == kind && (id.empty() || it->id == id)) return *it;
  }
  return std::nullopt;
}

TEST(EffectLayouts, EveryKindAtEveryWidthHasNoNegativeSize) {
  // Runs from value 0 through Volshaper; a kind numbered above Volshaper would not be checked
  // until this bound is moved.
  for (int k = 0; k <= static_cast<int>(EffectKind::Volshaper); ++k) {
    const auto kind = static_cast<EffectKind>(k);
    for (float w : {0.0f, 100.0f, 308.0f, 316.0f, 399.0f, 480.0f, 700.0f, 1224.0f}) {
      const Page p = effect_page(kind, w, {true, true});
      EXPECT_FALSE(p.rows.empty()) << k << " " << w;
      for (const Item* it : flatten(p)) {
        EXPECT_GE(it->width, 0) << k << " " << w;
        // Items on pages narrower than 300 px may keep a width of up to 300, so the limit does not
        // shrink below that.
        EXPECT_LE(it->width, std::max(w, 300.0f)) << k << " " << w;
        for (const AxisText& a : it->axis) EXPECT_GE(a.x, 0) << k << " " << w << " " << a.text;
      }
      if (kind != EffectKind::Eq) {
        // The knob list and the knob rows on the page must agree: a kind with knobs shows the
        // item, a kind without them has none. Eq is left out here and its empty list is checked
        // after the loop.
        EXPECT_EQ(!knobs_of(kind).empty(), find(p, ItemKind::KnobRows) != std::nullopt) << k;
      }
    }
  }
  EXPECT_TRUE(knobs_of(EffectKind::Eq).empty());
}

TEST(EffectLayouts, FilterDelayAndCompressorWidths) {
  struct Case {
    float w, slope;
  };
  // Below 480 the slope choice fills w − 176 (300 gives 128, 479 gives 303); from 480 on it is a
  // fixed 168.
  for (const Case c : {Case{400, 224}, Case{300, 128}, Case{479, 303}, Case{480, 168}, Case{900, 168}}) {
    EXPECT_EQ(find(effect_page(EffectKind::Filter, c.w), ItemKind::Choice, "slope")->width, c.slope) << c.w;
  }
  // The same breakpoint decides the delay page's spacer: absent at 479, present at 480.
  EXPECT_EQ(find(effect_page(EffectKind::Delay, 479), ItemKind::Spacer), std::nullopt);
  EXPECT_NE(find(effect_page(EffectKind::Delay, 480), ItemKind::Spacer), std::nullopt);
  const auto comp = find(effect_page(EffectKind::Compressor, 376), ItemKind::Graph, "comp-graph");
  ASSERT_NE(comp, std::nullopt);
  // The graph is 76 px narrower than the page: 376 gives 300, and 300 gives 224 below.
  EXPECT_EQ(comp->width, 300);
  EXPECT_EQ(find(effect_page(EffectKind::Compressor, 300), ItemKind::Graph, "comp-graph")->width, 224);
  // The first flag alone switches the sidechain item; the second one governs the live line tested
  // further down.
  EXPECT_EQ(find(effect_page(EffectKind::Compressor, 300, {false, false}), ItemKind::Sidechain),
            std::nullopt);
  EXPECT_NE(find(effect_page(EffectKind::Compressor, 300, {true, false}), ItemKind::Sidechain), std::nullopt);
  const auto knobs = find(effect_page(EffectKind::Compressor, 300), ItemKind::KnobRows)->ids;
  // Compared as a whole vector, so changing the order of the knobs fails as well as changing the
  // set.
  EXPECT_EQ(knobs, (std::vector<std::string>{"threshold", "ratio", "attack", "release", "makeup", "mix"}));
  EXPECT_EQ(find(effect_page(EffectKind::Limiter, 300), ItemKind::KnobRows)->width, 224);
  EXPECT_EQ(find(effect_page(EffectKind::Distortion, 300), ItemKind::Choice, "type")->width, 168);
  EXPECT_EQ(find(effect_page(EffectKind::Saturation, 500), ItemKind::Choice, "type")->width, 200);
}

TEST(EffectLayouts, AxisTextsAndBands) {
  const Page delay = effect_page(EffectKind::Delay, 400);
  const auto preview = find(delay, ItemKind::Graph, "delay-preview");
  ASSERT_EQ(preview->axis.size(), 2u);
  // 370 + 30 = 400, so the last label ends at the page's right edge.
  EXPECT_EQ(preview->axis[1], (AxisText{"3 s", 370, 81, 30, axes::Align::End}));
  EXPECT_EQ(find(effect_page(EffectKind::Transient, 400), ItemKind::Graph)->axis[1].text, "400 ms");
  const auto width = find(effect_page(EffectKind::Width, 400), ItemKind::Graph, "width-graph");
  EXPECT_EQ(width->axis.size(), 7u);
  EXPECT_EQ(width->axis[0].y, 81);
  EXPECT_EQ(width->axis[5].text, "200 %");
  // multiband: three band columns of floor((w − 16) / 3) with six fields each
  const Page mb = effect_page(EffectKind::Multiband, 316);
  // Counted because the checks inside the loop would pass unnoticed if the page had no field
  // columns. Width 316 gives (316 − 16) / 3 = 100.
  int columns = 0;
  for (const Item* it : flatten(mb)) {
    if (it->kind != ItemKind::Fields) continue;
    ++columns;
    EXPECT_EQ(it->width, 100);
    ASSERT_EQ(it->ids.size(), 6u);
    // The last field's id is built from the column's own id, as in "low" and "low_gain", which
    // ties each column to its band.
    EXPECT_EQ(it->ids.back(), it->id + "_gain");
  }
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(find(mb, ItemKind::Fields, "low")->text, "低频");
  // the sweetener's live line only with a reading
  EXPECT_EQ(find(effect_page(EffectKind::Sweeten, 400, {false, false}), ItemKind::Live), std::nullopt);
  EXPECT_NE(find(effect_page(EffectKind::Sweeten, 400, {false, true}), ItemKind::Live), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app::pages::layouts
