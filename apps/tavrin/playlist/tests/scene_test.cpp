// The playlist scene: clip colours from the channel colour, note marks, overlap hatching between the
// clips and their labels, the ruler's loop band, marker flags, the empty hint and the snap guide; the
// looks are built once per pattern revision.
#include "playlist/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "playlist/panel.hpp"
#include "state/clock.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::playlist {
namespace {

struct Song {
  AppState s{model::Project::create("Song"), std::make_unique<testing::FakePort>(),
             std::make_shared<ManualClock>()};
  Panel pl;
  LookCache looks;
  Song() {
    auto r = s.edit(model::op::AddChannel{"Bass"}, "x");
    EXPECT_TRUE(r.has_value());
    const model::ChannelId ch = s.project().channels[0]->id;
    (void)s.edit(model::op::SetChannel{.channel = ch, .color = model::Color(0xe6bd72)}, "x");
    model::op::SetStep step;
    step.pattern = model::PatternId("p1");
    step.channel = ch;
    step.index = 0;
    step.on = true;
    (void)s.edit(step, "x");
    pl.sync(s);
  }
  Scene scene(float w = 1224, float h = 400) { return build(pl.scene_input(s, looks, w, h, 1)); }
};

bool has_quad(const Layer& l, std::uint32_t rgb, float alpha) {
  const auto is = [&](const std::optional<scene::Colour>& c) {
    return c && c->rgb == rgb && c->alpha == alpha;
  };
  return std::any_of(l.quads.begin(), l.quads.end(),
                     [&](const scene::Quad& q) { return is(q.fill) || (q.band && is(q.band->colour)); });
}

TEST(Scene, ClipColoursComeFromTheChannel) {
  EXPECT_EQ(clip_colours(0xe6bd72), (std::pair<std::uint32_t, std::uint32_t>{0x444139, 0xab905d}));
  EXPECT_EQ(clip_colours(0xffffff).second, 0xbcbec0u);
  Song g;
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 0, std::nullopt}, "x");
  g.pl.sync(g.s);
  const Scene sc = g.scene();
  const Layer& clips = sc[1];
  EXPECT_TRUE(has_quad(clips, 0x444139, 1));     // body
  EXPECT_TRUE(has_quad(clips, 0xab905d, 1));     // band
  EXPECT_TRUE(has_quad(clips, 0xe6bd72, 0.9f));  // the step mark
  // The label of a one-colour clip is dark, after the layers of hatching.
  const Layer& labels = sc[2];
  ASSERT_EQ(labels.texts.size(), 1u);
  EXPECT_EQ(labels.texts[0].text, "P01 Pattern 1");
  EXPECT_EQ(labels.texts[0].colour, 0x171b20u);
  // The header shows the row's colour from its first clip.
  EXPECT_TRUE(has_quad(sc[sc.size() - 2], 0xe6bd72, 1));
}

TEST(Scene, OverlapsAreHatchedBelowTheLabels) {
  Song g;
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840}, "x");
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 1920, 3840}, "x");
  g.pl.sync(g.s);
  const Scene sc = g.scene();
  // grid, clips, one hatching layer, labels, overlay, ruler, markers, headers, chrome.
  ASSERT_EQ(sc.size(), 9u);
  const Layer& hatch = sc[2];
  ASSERT_EQ(hatch.shapes.size(), 1u);
  EXPECT_EQ(hatch.shapes[0].kind, scene::Shape::Kind::Hatch);
  EXPECT_EQ(hatch.shapes[0].colour, (scene::Colour{0xEDF1F4, 0.55f}));
  EXPECT_EQ(hatch.clip, (Rect{112 + 32, 44 + 4, 32, 36}));
  // The first clip's label is cut where the second clip starts.
  const Layer& labels = sc[3];
  ASSERT_EQ(labels.texts.size(), 2u);
  EXPECT_EQ(labels.texts[0].max_w, 112 + 32 - (112 + 6) - 4);
}

TEST(Scene, RowsOutOfViewAddNothingAndDoNotDisturbTheVisibleRow) {
  Song g;
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 0, 3840}, "x");
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 1920, 3840}, "x");
  g.pl.sync(g.s);
  SceneInput in = g.pl.scene_input(g.s, g.looks, 1224, 400, 1);
  const Scene alone = build(in);
  // The same pair far below the view, a clip on that row starting inside the first one, and the
  // pair's order in the list mixed with them.
  std::vector<LookedBox> boxes;
  const std::size_t look = in.boxes[0].look;
  boxes.push_back({{model::ClipId("far-a"), 40, 0, 3840}, look});
  boxes.push_back(in.boxes[1]);
  boxes.push_back({{model::ClipId("far-b"), 40, 960, 3840}, look});
  boxes.push_back(in.boxes[0]);
  boxes.push_back({{model::ClipId("far-c"), 40, 1000, 7680}, look});
  in.boxes = std::move(boxes);
  in.rows.resize(48);
  const Scene mixed = build(in);
  ASSERT_EQ(mixed.size(), alone.size()) << "no hatching layer for the rows out of view";
  EXPECT_EQ(mixed[1].quads.size(), alone[1].quads.size());
  ASSERT_EQ(mixed[3].texts.size(), 2u);
  // Drawn in the list's order: the second clip first; the first clip's label still ends at the second.
  EXPECT_EQ(mixed[3].texts[1].max_w, alone[3].texts[0].max_w);
  EXPECT_EQ(mixed[3].texts[0].max_w, alone[3].texts[1].max_w);
}

TEST(Scene, RulerLoopBandMarkersAndHint) {
  Song g;
  EXPECT_EQ(g.scene()[3].texts.size(), 1u);  // the empty hint in the overlay
  EXPECT_EQ(g.scene()[3].texts[0].text, Panel::empty_text(Tool::Select));
  (void)g.s.edit(model::op::SetLoop{model::LoopRegion{3840, 4 * 3840}}, "x");
  (void)g.s.edit(model::op::SetMarkers{{{3840, "Intro", model::Color(0x72c5b5), model::MarkerKind::Section}}},
                 "x");
  g.s.loop_on = false;
  g.pl.sync(g.s);
  const Scene sc = g.scene();
  const Layer& ruler = sc[4];
  EXPECT_TRUE(has_quad(ruler, 0xF3BE62, 0.45f * 0.16f));
  EXPECT_TRUE(has_quad(ruler, 0xF3BE62, 0.45f));
  const Layer& band = sc[5];
  EXPECT_TRUE(has_quad(band, 0x72c5b5, 0.85f));
  ASSERT_EQ(band.texts.size(), 1u);
  EXPECT_EQ(band.texts[0].text, "Intro");
  // Roomy: the loop text when the loop is wider than 140 px.
  g.s.expanded_editor = EditorKind::Playlist;
  g.pl.sync(g.s);
  const Scene roomy = g.scene(1224, 700);
  const auto& texts = roomy[4].texts;
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [](const scene::Text& t) { return t.text == "循环 2:1 – 5:1"; }));
}

TEST(Scene, LooksAreBuiltOncePerPatternRevision) {
  Song g;
  (void)g.s.edit(model::op::AddPattern{std::nullopt, 1u}, "x");
  for (int i = 0; i < 50; ++i)
    (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, i * 3840, std::nullopt}, "x");
  g.pl.sync(g.s);
  (void)g.scene();
  const std::uint64_t built = g.looks.built;
  EXPECT_EQ(built, 2u);
  (void)g.scene();
  (void)g.s.edit(model::op::MoveClip{g.s.project().playlist.clips[0].id, 1u, std::nullopt, std::nullopt},
                 "x");
  (void)g.scene();
  EXPECT_EQ(g.looks.built, built);  // clips moved, patterns unchanged
  (void)g.s.edit(model::op::SetPattern{model::PatternId("p1"), std::string("Verse"), std::nullopt}, "x");
  (void)g.scene();
  EXPECT_EQ(g.looks.built, built + 1);
  EXPECT_EQ(g.looks.looks()[0].label, "P01 Verse");
}

TEST(Scene, AHeaderTakesItsColourFromTheFirstClipOfItsRowOnly) {
  Song g;
  (void)g.s.edit(model::op::AddPattern{std::nullopt, 1u}, "x");  // p2: no notes, so a look without colours
  struct Case {
    std::size_t row;
    const char *first, *second;
    std::optional<std::uint32_t> colour;
  };
  const std::vector<Case> cases = {
      {0, "p2", "p1", std::nullopt},  // the first clip's pattern has no colour: none, not the later clip's
      {1, "p1", "p2", 0xe6bd72},
      {2, "p2", nullptr, std::nullopt},
      {3, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.first) (void)g.s.edit(model::op::AddClip{model::PatternId(c.first), c.row, 0, 3840}, "x");
    if (c.second) (void)g.s.edit(model::op::AddClip{model::PatternId(c.second), c.row, 3840, 3840}, "x");
  }
  g.pl.sync(g.s);
  const SceneInput in = g.pl.scene_input(g.s, g.looks, 1224, 400, 1);
  for (const Case& c : cases) EXPECT_EQ(in.rows.at(c.row).colour, c.colour) << "row " << c.row;
}

TEST(Scene, ClipsTheAgentStillRevealsAreLeftOut) {
  Song g;
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 0, 0, std::nullopt}, "x");
  (void)g.s.edit(model::op::AddClip{model::PatternId("p1"), 1, 0, std::nullopt}, "x");
  g.pl.sync(g.s);
  const model::ClipId later = g.s.project().playlist.clips[1].id;
  const SceneInput in =
      g.pl.scene_input(g.s, g.looks, 1224, 400, 1, [&](const model::ClipId& id) { return id == later; });
  ASSERT_EQ(in.boxes.size(), 1u);
  EXPECT_NE(in.boxes[0].box.id, later);
  const SceneInput none =
      g.pl.scene_input(g.s, g.looks, 1224, 400, 1, [](const model::ClipId&) { return true; });
  EXPECT_TRUE(none.boxes.empty());
  EXPECT_FALSE(none.hint.has_value());  // no empty-playlist text while a reveal runs
}

}  // namespace
}  // namespace tavrin::app::playlist
