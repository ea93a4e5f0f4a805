// What a frame shows (the gesture preview, the reveal hiding, the ghosts built once per revision) and
// the drawing records the scene makes of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "piano_roll/scene.hpp"
#include "piano_roll/shown.hpp"
#include "piano_roll/tests/fixture.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {
namespace {

using scene::Quad;
using scene::Shape;
using scene::Text;
using test::Roll;

TEST(Shown, ThePreviewOfEachGesture) {
  Roll r;
  const model::NoteId a = r.add(60, 0, 480), b = r.add(64, 960, 100);
  const Target t = r.target();
  // A draw adds a selected preview note; the stored selection stays.
  r.panel.selection = {a};
  r.panel.drag = Drag{*Draw::begin(r.panel.ctx(*r.state, t), {67}, 960, 100, 10)};
  Shown s = shown_notes(r.panel, r.notes(), t, std::nullopt);
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_EQ(s.selection->size(), 1u);
  EXPECT_FALSE(s.selection->contains(a));
  EXPECT_EQ(r.panel.selection, IdSet{a});
  ASSERT_TRUE(s.focus);
  EXPECT_EQ(s.focus->pitch, 67);
  // A copy drag back at its start shows no copies.
  Move m = Move::begin(r.panel.ctx(*r.state, t), {a}, a, 0, 0, true);
  r.panel.drag = Drag{m};
  EXPECT_EQ(shown_notes(r.panel, r.notes(), t, std::nullopt).notes.size(), 2u);
  m.dt = 960;
  r.panel.drag = Drag{m};
  s = shown_notes(r.panel, r.notes(), t, std::nullopt);
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_EQ(s.notes[0].start, 0);  // the source stays
  EXPECT_EQ(s.focus->start, 960);
  // A resize never goes below the snap's minimum or the note's own length.
  Resize z = *Resize::begin(r.panel.ctx(*r.state, t), {a, b}, a, 0, 0);
  z.delta = -2000;
  r.panel.drag = Drag{z};
  s = shown_notes(r.panel, r.notes(), t, std::nullopt);
  EXPECT_EQ(s.notes[0].length, 240);
  EXPECT_EQ(s.notes[1].length, 100);
  // An erase that hits every note shows no hint while it lasts.
  Erase e;
  e.hit = {a, b};
  r.panel.drag = Drag{e};
  s = shown_notes(r.panel, r.notes(), t, std::nullopt);
  EXPECT_TRUE(s.notes.empty());
  EXPECT_FALSE(s.hint);
  // A move of part of the row shows every note once, in the row's order (start, pitch, id).
  const model::NoteId c = r.add(62, 480, 240), d = r.add(60, 1920, 240);
  Move mv = Move::begin(r.panel.ctx(*r.state, r.target()), {a, c}, a, 0, 0, false);
  for (const auto& [dt, dp] : {std::pair<Ticks, int>{960, 4}, {1920, 0}, {-480, 2}, {240, -2}}) {
    mv.dt = dt;
    mv.dp = dp;
    r.panel.drag = Drag{mv};
    s = shown_notes(r.panel, r.notes(), r.target(), std::nullopt);
    std::vector<model::Note> want(r.notes().begin(), r.notes().end());
    for (model::Note& n : want)
      if (n.id == a || n.id == c) {
        n.start += dt;
        n.pitch = static_cast<model::Pitch>(n.pitch + dp);
      }
    model::sort_notes(want);
    EXPECT_EQ(s.notes, want) << dt << " " << dp;
  }
  // A row reordered under the gesture (an agent moved a note) still shows the group moved.
  ASSERT_TRUE(edit::update(*r.state, r.target(), {model::NoteEdit{.id = a, .start = 1000}}, "x"));
  mv.dt = 240;
  mv.dp = 0;
  r.panel.drag = Drag{mv};
  s = shown_notes(r.panel, r.notes(), r.target(), std::nullopt);
  std::vector<model::Note> want(r.notes().begin(), r.notes().end());
  for (model::Note& n : want)
    if (n.id == a || n.id == c) n.start += 240;
  model::sort_notes(want);
  EXPECT_EQ(s.notes, want);
  (void)d;
  r.panel.drag.reset();
  Roll empty;
  empty.panel.tool = Tool::Select;
  EXPECT_EQ(shown_notes(empty.panel, empty.notes(), empty.target(), std::nullopt).hint, hint_other());
}

TEST(Shown, GhostsAreBuiltOncePerRevisionAndSortedByStart) {
  Roll r;
  r.add(40, 960, 240, 100, false, r.bass);
  r.add(45, 0, 240, 100, false, r.bass);
  GhostCache cache;
  const Target t = r.target();
  auto g1 = cache.get(*r.state, t, std::nullopt);
  auto g2 = cache.get(*r.state, t, std::nullopt);
  EXPECT_EQ(cache.builds(), 1u);
  EXPECT_EQ(g1.get(), g2.get());
  ASSERT_EQ(g1->size(), 2u);
  EXPECT_EQ((*g1)[0].pitch, 45);
  EXPECT_EQ((*g1)[0].colour, r.state->project().channel(r.bass)->color.rgb);
  r.add(72, 0);  // the edited row changes: a new revision
  (void)cache.get(*r.state, t, std::nullopt);
  EXPECT_EQ(cache.builds(), 2u);
}

TEST(Shown, ARevealHidesNotesUntilTheirInstantAndFollowsThem) {
  Roll r(8);
  AgentLink link;
  std::vector<model::NoteId> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(r.add(static_cast<model::Pitch>(60 + i), 3840 * 6 + i * 240));
  const Target t = r.target();
  const Instant now = r.clock->now();
  link.reveal.revision = r.state->project().revision;
  link.reveal.until = now + std::chrono::seconds(2);
  link.reveal.row = std::make_pair(t.pattern, t.channel);
  link.reveal.row_requests = 1;
  for (int i = 0; i < 4; ++i)
    link.reveal.notes[{t.pattern, t.channel}][ids[i]] = now + std::chrono::milliseconds(i * 100);
  MarkedRow row;
  row.notes = {ids.begin(), ids.end()};
  link.marks.rows[{t.pattern, t.channel}] = row;
  link.marks.revision = r.state->project().revision;
  r.clock->advance(std::chrono::milliseconds(150));
  const auto frame =
      reveal::Frame::of(link.reveal, r.state->project().revision, r.clock->now(), DemoPace::Normal);
  ASSERT_TRUE(frame);
  EXPECT_EQ(shown_notes(r.panel, r.notes(), t, frame).notes.size(), 2u);
  // The view follows the revealed notes (they lie beyond the grid's right edge).
  follow_reveal(r.panel, *r.state, link.reveal, link.marks, frame);
  ASSERT_TRUE(r.panel.reveal_from);
  EXPECT_GT(r.panel.view.scroll_x, 0);
  EXPECT_LE(r.panel.view.scroll_x, 24.0);
  EXPECT_DOUBLE_EQ(r.panel.view.px_per_beat, 48);
  // A scroll ends the follow.
  r.panel.on_scroll(*r.state, {300, 300}, 0, 10, {});
  EXPECT_FALSE(r.panel.reveal_from);
}

// The first quad of `layer` filled with `rgb` whose box holds (x, y).
const Quad* quad_at(const Layer& layer, float x, float y, std::optional<std::uint32_t> rgb = std::nullopt) {
  const Quad* found = nullptr;
  for (const Quad& q : layer.quads)
    if (x >= q.rect.x && x < q.rect.right() && y >= q.rect.y && y < q.rect.bottom() &&
        (!rgb || (q.fill && q.fill->rgb == *rgb)))
      found = &q;
  return found;  // the last one painted wins
}

TEST(Scene, RowsNotesAndBars) {
  CanvasData d;
  d.colour = 0xff0000;
  d.length = 3840;
  const View v;
  // A note at velocity 127, selected, and one of velocity 0, plus an agent-marked one.
  d.notes = {{model::NoteId(1), 60, 0, 480, 127},
             {model::NoteId(2), 62, 480, 1, 0},
             {model::NoteId(3), 64, 960, 960, 90}};
  d.selection = std::make_shared<const IdSet>(IdSet{model::NoteId(1)});
  d.marks = IdSet{model::NoteId(3)};
  const Scene s = build_scene(d, {}, 1);
  ASSERT_EQ(s.size(), 5u);
  const Layer& grid = s[0];
  const float y60 = pitch_top(v, 60) + v.row_h / 2;
  // Without a key: white rows #1b2026, black rows #171b20, a #252c34 line under C.
  EXPECT_TRUE(quad_at(grid, 1000, pitch_top(v, 62) + 5, theme::kRollWhiteRow));
  EXPECT_TRUE(quad_at(grid, 1000, pitch_top(v, 61) + 5, theme::kWindowBg));
  EXPECT_TRUE(quad_at(grid, 1000, pitch_top(v, 60) + v.row_h - 0.5f, theme::kRollCLine));
  const Quad* n1 = quad_at(grid, 70, y60);
  ASSERT_TRUE(n1);
  EXPECT_EQ(n1->fill->rgb, theme::mix_rgb(0xff0000, theme::kWindowBg, 0.9f));
  ASSERT_TRUE(n1->border);
  EXPECT_EQ(n1->border->colour.rgb, theme::kText);
  const Quad* n2 = quad_at(grid, 64 + 24 + 1, pitch_top(v, 62) + 5);
  ASSERT_TRUE(n2);
  EXPECT_EQ(n2->rect.w, 4);  // one tick is still 4 px wide
  EXPECT_EQ(n2->fill->rgb, theme::mix_rgb(0xff0000, theme::kWindowBg, 0.4f + 0.49999997f / 127));
  const Quad* n3 = quad_at(grid, 64 + 48 + 20, pitch_top(v, 64) + 5, theme::kRollAgentFill);
  ASSERT_TRUE(n3);
  EXPECT_EQ(n3->border->colour.rgb, theme::kAgent);
  EXPECT_TRUE(
      std::any_of(grid.texts.begin(), grid.texts.end(), [](const Text& l) { return l.text == "AI"; }));
  // In C major with highlighting: scale rows tinted, out-of-scale rows plain, the tonic line tinted.
  d.key = model::Key{0, model::KeyMode::Major};
  const Scene k = build_scene(d, {}, 1);
  EXPECT_TRUE(quad_at(k[0], 1000, pitch_top(v, 62) + 5, theme::mix_rgb(0xff0000, theme::kWindowBg, 0.05f)));
  EXPECT_TRUE(quad_at(k[0], 1000, pitch_top(v, 61) + 5, theme::kWindowBg));
  EXPECT_TRUE(quad_at(k[0], 1000, pitch_top(v, 60) + v.row_h - 0.5f,
                      theme::mix_rgb(0xff0000, theme::kWindowBg, 0.25f)));
  // Keys: "C4" right-aligned at 58; the ruler's bar numbers, past the pattern end in the faint colour.
  const auto& keys = s[2].texts;
  EXPECT_TRUE(
      std::any_of(keys.begin(), keys.end(), [](const Text& l) { return l.text == "C4" && l.x == 58; }));
  const auto& ruler = s[1].texts;
  const auto bar2 = std::find_if(ruler.begin(), ruler.end(), [](const Text& l) { return l.text == "2"; });
  ASSERT_NE(bar2, ruler.end());
  EXPECT_EQ(bar2->colour, theme::kTextFaint);
  // Velocity bars: 76 × v / 127 px above the baseline; the lane label.
  const Layer& lane = s[3];
  const float base = kRulerH + 528 + 100;
  const Quad* bar = quad_at(lane, 64 + 3, base - 10);
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->rect.h, 76);
  EXPECT_TRUE(
      std::any_of(lane.texts.begin(), lane.texts.end(), [](const Text& l) { return l.text == "力度 ▾"; }));
}

// Ghost notes lie exactly where their notes do (not on device pixels), at any scale and any scroll: a
// faint fill and a dashed outline in the ghost's colour at alpha 0.4.
TEST(Scene, GhostsAtTheirExactPlaces) {
  struct Case {
    float scale;
    double scroll_x;
    float top_row;
    Ticks start, length;
  };
  for (const Case c :
       {Case{1, 0, 54.5f, 110, 250}, Case{2, 0.3, 54.25f, 970, 30}, Case{1.5f, 1.1, 50.7f, 1000, 1000}}) {
    CanvasData d;
    d.view.scroll_x = c.scroll_x;
    d.view.top_row = c.top_row;
    d.ghosts =
        std::make_shared<const std::vector<Ghost>>(std::vector{Ghost{c.start, c.length, 0x3366cc, 60}});
    const Scene s = build_scene(d, {}, c.scale);
    const View& v = d.view;
    const float x = tick_x(v, static_cast<double>(c.start));
    const float y = pitch_top(v, 60) + 2;
    const Quad* q = quad_at(s[0], x + 1, y + 1, theme::mix_rgb(0x3366cc, theme::kWindowBg, 0.18f));
    ASSERT_TRUE(q) << c.start;
    EXPECT_FLOAT_EQ(q->rect.x, x);
    EXPECT_FLOAT_EQ(q->rect.y, y);
    EXPECT_FLOAT_EQ(q->rect.w,
                    std::max(static_cast<float>(static_cast<double>(c.length) / 960 * v.px_per_beat), 4.0f));
    EXPECT_FLOAT_EQ(q->rect.h, v.row_h - 4);
    const auto outline = std::find_if(s[0].shapes.begin(), s[0].shapes.end(),
                                      [](const Shape& k) { return k.colour.rgb == 0x3366cc; });
    ASSERT_NE(outline, s[0].shapes.end());
    EXPECT_FLOAT_EQ(outline->colour.alpha, 0.4f);
    EXPECT_FALSE(outline->segments.empty());
  }
}

// Bars standing on one baseline: the ones later bars cover in every device pixel column, from their
// top down, are left out; a bar with a sliver still showing, on another baseline, or under a
// translucent one is drawn.
TEST(Scene, BarsCoveredWholeByLaterOnesAreLeftOut) {
  const auto bar = [](float x, float top, float w = 6, float alpha = 1) {
    Quad q;
    q.fill = scene::Colour{0x808080, alpha};
    q.rect = {x, top, w, 100 - top};
    return q;
  };
  struct Case {
    const char* name;
    std::vector<Quad> quads;
    float origin, scale;
    std::vector<bool> hidden;
  };
  Quad raised = bar(12, 30);
  raised.rect.h = 60;  // ends above the baseline
  Quad bordered = bar(10, 20);
  bordered.border = scene::Border{{0xffffff}, 1};
  const std::vector<Case> cases = {
      {"a taller bar over the same columns", {bar(10, 50), bar(10, 40)}, 0, 1, {true, false}},
      {"a shorter one hides nothing", {bar(10, 40), bar(10, 50)}, 0, 1, {false, false}},
      {"two later bars side by side", {bar(10, 50), bar(7, 40), bar(13, 45)}, 0, 1, {true, false, false}},
      {"a column left showing", {bar(10, 50), bar(11, 40)}, 0, 1, {false, false}},
      {"the same after snapping", {bar(10, 50), bar(10.4f, 40)}, 0, 1, {true, false}},
      {"a half pixel apart at twice the scale", {bar(10, 50), bar(10.5f, 40)}, 0, 2, {false, false}},
      {"an origin that rounds both alike", {bar(10.2f, 50), bar(10.4f, 40)}, 0.3f, 1, {true, false}},
      {"another baseline covers nothing", {bar(10, 50), raised}, 0, 1, {false, false}},
      {"a translucent bar covers nothing", {bar(10, 50), bar(10, 40, 6, 0.5f)}, 0, 1, {false, false}},
      {"a bordered bar covers", {bar(10, 50), bordered}, 0, 1, {true, false}},
  };
  for (const Case& c : cases) {
    Layer l;
    l.quads.push_back(bar(0, 0, 2000));  // the lane's background, before the stack
    for (const Quad& q : c.quads) l.quads.push_back(q);
    l.stack_from = 1;
    l.stack_to = l.quads.size();
    std::vector<bool> want{false};
    want.insert(want.end(), c.hidden.begin(), c.hidden.end());
    EXPECT_EQ(hidden_in_stack(l, c.origin, 0, c.scale), want) << c.name;
  }
}

TEST(Scene, OnlyVisibleNotesBecomeRecordsAndTheCurveIsSampledOverTheVisibleTicks) {
  CanvasData d;
  d.length = 64 * 3840;
  for (std::uint64_t i = 0; i < 16384; ++i)
    d.notes.push_back(
        {model::NoteId(i + 1), static_cast<model::Pitch>(60 + i % 12), static_cast<Ticks>(i * 60), 60, 100});
  d.view.scroll_x = 200;
  const Scene s = build_scene(d, {}, 1);
  std::size_t notes = 0;
  for (const Quad& q : s[0].quads) notes += q.radius > 0 ? 1 : 0;
  EXPECT_LT(notes, 400u);
  EXPECT_GT(notes, 100u);
  // At the deepest zoom the curve has about one vertex per pixel column of the grid.
  d.view.px_per_beat = 768;
  d.automation = LaneModel{};
  d.automation->desc.min = 0;
  d.automation->desc.max = 1;
  d.automation->points = {{0, 0}, {64 * 3840, 1}};
  d.lane_label = "音量";
  const Scene c = build_scene(d, {}, 1);
  const auto curve = std::find_if(c.back().shapes.begin(), c.back().shapes.end(),
                                  [](const Shape& k) { return k.kind == Shape::Kind::Line; });
  ASSERT_NE(curve, c.back().shapes.end());
  EXPECT_LE(curve->points.size(), 1148u + 4);
}

}  // namespace
}  // namespace tavrin::app::piano_roll
