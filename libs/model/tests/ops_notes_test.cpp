// Note editing by filter and action.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/ops.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::fails;
using testing::fields;
using testing::ok;
using testing::row;
using testing::song;
using testing::spec;

namespace na = note_action;
const PatternId p1("p1");
const ChannelId ch1("ch1");

// Builds a project with one row of notes on p1 and ch1 and keeps the new ids. Tests use ids[i] for
// the i-th note they passed in.
struct Fixture {
  Project p = song();
  std::vector<NoteId> ids;
  explicit Fixture(std::vector<NoteSpec> notes, std::uint32_t bars = 1) {
    // The length has to be set before the notes are added. In a one-bar pattern, notes starting at
    // 3840 or later would be pulled back to 3839.
    if (bars != 1) ok(p, op::SetPattern{p1, std::nullopt, bars});
    const Outcome o = ok(p, op::AddNotes{p1, ch1, std::move(notes)});
    ids = std::get<objref::Notes>(o.touched[0].v).ids;
  }
  // Only for edits that should succeed. Tests of refused edits call fails on p directly. The
  // default filter selects all notes of the row.
  Outcome edit(NoteAction a, NoteFilter f = {}) {
    return ok(p, op::EditNotes{p1, ch1, std::move(f), std::move(a)});
  }
  // Finds a note by id, since an edit can change its place in the list. The row must still exist:
  // deleting its last note removes it, and row() then returns null.
  const Note& note(NoteId id) const {
    for (const auto& n : row(p, 0, "ch1")->notes) {
      if (n.id == id) return n;
    }
    throw std::runtime_error("no such note");
  }
};

// The ids an edit worked on, taken from its first touched object. The list may be empty, but the
// entry itself must be there.
std::vector<NoteId> selected(const Outcome& o) {
  return std::get<objref::Notes>(o.touched.at(0).v).ids;
}

TEST(OpsNotes, NothingMatchedChangesNothing) {
  Fixture f({spec(60, 0, 10)});
  Recipe r{"gen", nlohmann::ordered_json::object()};
  ok(f.p, op::SetSteps{p1, ch1, {Step{true, 100}}, r});
  const Project before = f.p;
  NoteFilter none;
  none.pitch_min = 100;
  // The only note has pitch 60, below the minimum of 100. The edit still succeeds and reports an
  // empty list of notes.
  const Outcome o = f.edit(na::Transpose{1}, none);
  EXPECT_TRUE(selected(o).empty());
  // A recipe must survive an edit that matched nothing. Only the pattern is compared below,
  // because a successful operation raises the project's revision anyway.
  EXPECT_TRUE(row(f.p, 0, "ch1")->recipe.has_value());
  EXPECT_EQ(f.p.patterns[0], before.patterns[0]);
  // No row for the channel: nothing created.
  ok(f.p, op::AddChannel{"b", Instrument::synth()});
  EXPECT_TRUE(selected(ok(f.p, op::EditNotes{p1, ChannelId("ch2"), {}, na::Delete{}})).empty());
  EXPECT_EQ(row(f.p, 0, "ch2"), nullptr);
}

TEST(OpsNotes, TransposeAndVelocityScalingClampAndCount) {
  Fixture f({spec(120, 0, 10, 101), spec(60, 10, 10, 101)});
  NoteFilter high;
  high.pitch_min = 100;
  // 120 + 12 is 132, which stops at 127. The filter leaves out the note at 60, so the warning
  // counts 1 of 1 and not 1 of 2.
  const Outcome o = f.edit(na::Transpose{12}, high);
  EXPECT_EQ(f.note(f.ids[0]).pitch, 127);
  ASSERT_EQ(o.warnings.size(), 1U);
  EXPECT_EQ(o.warnings[0].message,
            "1 of 1 notes were clamped to stay inside the pattern and the valid pitch and velocity range");
  EXPECT_EQ(o.warnings[0].requested, 1.0);
  EXPECT_EQ(o.warnings[0].applied, 0.0);
  // The largest possible step down takes both notes to pitch 0 and still gives one warning for the
  // whole action.
  EXPECT_TRUE(f.edit(na::Transpose{std::numeric_limits<std::int32_t>::min()}).warnings.size() == 1U);
  EXPECT_EQ(f.note(f.ids[1]).pitch, 0);

  Fixture v({spec(60, 0, 10, 101)});
  v.edit(na::ScaleVelocity{0.5F});
  // 101 * 0.5 is 50.5, and the half rounds up to 51.
  EXPECT_EQ(v.note(v.ids[0]).velocity, 51);
  EXPECT_EQ(v.edit(na::ScaleVelocity{0.0F}).warnings.size(), 1U);
  // A factor of 0 does not silence the note: the lowest velocity is 1, and reaching it this way
  // gives a warning.
  EXPECT_EQ(v.note(v.ids[0]).velocity, 1);
  v.edit(na::ScaleVelocity{std::numeric_limits<float>::max()});  // saturates, then clamps
  EXPECT_EQ(v.note(v.ids[0]).velocity, 127);
}

TEST(OpsNotes, FactorsAreChecked) {
  Fixture f({spec(60, 0, 10)});
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {std::nanf(""), inf, -1.0F}) {
    EXPECT_EQ(fails(f.p, op::EditNotes{p1, ch1, {}, na::ScaleVelocity{bad}}),
              "action.factor: must be a number, 0 or more");
  }
  // Negative zero counts as 0, so it is allowed for velocity. For length, where the factor must be
  // above 0, it is refused below.
  EXPECT_TRUE(ok(f.p, op::EditNotes{p1, ch1, {}, na::ScaleVelocity{-0.0F}}).touched.size() == 1U);
  for (float bad : {std::nanf(""), inf, 0.0F, -0.0F, -2.0F}) {
    EXPECT_EQ(fails(f.p, op::EditNotes{p1, ch1, {}, na::ScaleLength{bad}}),
              "action.factor: must be a number above 0");
  }
  EXPECT_EQ(fails(f.p, op::EditNotes{p1, ch1, {}, na::Quantize{0, 1, false}}),
            "action.grid: the grid must be at least 1 tick");
  EXPECT_EQ(fails(f.p, op::EditNotes{p1, ch1, {}, na::Quantize{240, std::nanf(""), false}}),
            "action.strength: not a number");
  // The action is checked before the filter, even one that matches nothing.
  NoteFilter nothing;
  // An empty list of ids matches no note, whereas a filter without ids does not restrict by id at
  // all.
  nothing.ids = std::vector<NoteId>{};
  EXPECT_EQ(fails(f.p, op::EditNotes{p1, ch1, nothing, na::Quantize{0, 1, false}}),
            "action.grid: the grid must be at least 1 tick");
}

TEST(OpsNotes, ScaleLengthSaturatesAtThePatternEnd) {
  Fixture f({spec(60, 3000, 500)});
  const Outcome o = f.edit(na::ScaleLength{2.0F});
  // Doubling 500 gives 1000, but from start 3000 only 3840 - 3000 = 840 ticks are left.
  EXPECT_EQ(f.note(f.ids[0]).length, 840);
  EXPECT_EQ(o.warnings.size(), 1U);
  f.edit(na::ScaleLength{std::numeric_limits<float>::max()});
  EXPECT_EQ(f.note(f.ids[0]).length, 840);
  f.edit(na::ScaleLength{1e-30F});
  // The scaled length is far below one tick, and a note keeps at least 1.
  EXPECT_EQ(f.note(f.ids[0]).length, 1);
}

TEST(OpsNotes, Quantize) {
  // Start 100 is nearer to 0 than to 240, while 120 lies halfway and goes up. Strength 0.5 moves
  // only half the distance, from 100 to 50. For 3830 the nearest line is 3840, the pattern end,
  // where no note can start, so it takes the line before, 3600.
  struct Case {
    Ticks start;
    float strength;
    Ticks grid;
    Ticks want;
  };
  for (const Case& c :
       {Case{100, 1, 240, 0}, Case{120, 1, 240, 240}, Case{119, 1, 240, 0}, Case{100, 0.5F, 240, 50},
        Case{101, 1, 1, 101}, Case{3830, 1, 240, 3600}, Case{100, 1, std::numeric_limits<Ticks>::max(), 0}}) {
    Fixture f({spec(60, c.start, 10)});
    f.edit(na::Quantize{c.grid, c.strength, false});
    EXPECT_EQ(f.note(f.ids[0]).start, c.want) << c.start << " grid " << c.grid;
  }
  Fixture e({spec(60, 0, 100)});
  e.edit(na::Quantize{240, 1, true});
  EXPECT_EQ(e.note(e.ids[0]).start, 0);
  // With ends quantized too, the end at 100 is nearest to 0, which would leave no length. The note
  // gets one full grid step of 240 instead.
  EXPECT_EQ(e.note(e.ids[0]).length, 240);
  Fixture big({spec(60, 100, 100)});
  big.edit(na::Quantize{std::numeric_limits<Ticks>::max(), 1,
                        true});  // no overflow: start 0, end at the pattern end
  EXPECT_EQ(big.note(big.ids[0]).start, 0);
  EXPECT_EQ(big.note(big.ids[0]).length, 3840);
}

TEST(OpsNotes, HumanizeIsRepeatableAndClampsItsRanges) {
  Fixture a({spec(60, 1000, 10, 64), spec(62, 2000, 10, 64)});
  Fixture b({spec(60, 1000, 10, 64), spec(62, 2000, 10, 64)});
  a.edit(na::Humanize{30, 10, 42});
  b.edit(na::Humanize{30, 10, 42});
  // The same notes and the same seed, 42, must give the same result. The ids are compared as well,
  // and they match because both projects were built by the same steps.
  EXPECT_EQ(row(a.p, 0, "ch1")->notes, row(b.p, 0, "ch1")->notes);
  for (std::size_t i = 0; i < 2; ++i) {
    const Note& n = a.note(a.ids[i]);
    EXPECT_LE(std::abs(n.start - (i == 0 ? 1000 : 2000)), 30);
    EXPECT_LE(std::abs(n.velocity - 64), 10);
  }
  Fixture z({spec(60, 1000, 10, 64)});
  const auto before = row(z.p, 0, "ch1")->notes;
  // With both amounts at 0 the notes stay exactly as they were, whatever the seed.
  z.edit(na::Humanize{0, 0, 7});
  EXPECT_EQ(row(z.p, 0, "ch1")->notes, before);
  const Outcome o = z.edit(na::Humanize{100000, 200, 7});
  // The two amounts are limited before the notes are moved, so their warnings come first. Only
  // these two entries are checked, as clamped notes may add more.
  EXPECT_EQ(fields(o)[0], "action.timing");
  EXPECT_EQ(fields(o)[1], "action.velocity");
}

TEST(OpsNotes, FilterCriteria) {
  Fixture f(
      {spec(60, 3000, 1000, 50), spec(61, 3840, 10, 100), spec(62, 7679, 10, 120), spec(63, 7680, 10, 20)},
      3);
  NoteFilter bars;
  // Bar 2 covers ticks 3840 to 7679. The first note sounds until 4000 but starts at 3000, so it is
  // left out: notes are selected by their start.
  bars.bars = BarRange{2, 2};
  EXPECT_EQ(selected(f.edit(na::SetSlide{true}, bars)), (std::vector<NoteId>{f.ids[1], f.ids[2]}));
  NoteFilter range;
  range.from = 3840;
  // The upper end is exclusive, so the note starting at exactly 7679 is not selected.
  range.to = 7679;
  EXPECT_EQ(selected(f.edit(na::SetSlide{true}, range)), std::vector<NoteId>{f.ids[1]});
  NoteFilter vel;
  // The limits on velocity and pitch are inclusive, and a note must meet all of them. The second
  // note fits with velocity 100 but fails on pitch 61.
  vel.velocity_min = 50;
  vel.velocity_max = 100;
  vel.pitch_max = 60;
  EXPECT_EQ(selected(f.edit(na::SetSlide{true}, vel)), std::vector<NoteId>{f.ids[0]});
  NoteFilter ids;
  // An unknown id in a filter is ignored, unlike in RemoveNotes, where it is an error.
  ids.ids = std::vector<NoteId>{NoteId(999), f.ids[3]};
  EXPECT_EQ(selected(f.edit(na::Delete{}, ids)), std::vector<NoteId>{f.ids[3]});
  EXPECT_EQ(row(f.p, 0, "ch1")->notes.size(), 3U);
  EXPECT_EQ(selected(f.edit(na::Delete{})).size(), 3U);
  // Deleting the last notes removes the row itself, not just its contents.
  EXPECT_EQ(row(f.p, 0, "ch1"), nullptr);
}

}  // namespace
}  // namespace tavrin::model
