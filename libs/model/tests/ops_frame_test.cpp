// The frame of the edit operations: transactions, revisions, warnings and the context's helpers.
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
using testing::song;

// The new name is valid by itself, so finding "Demo" afterwards shows that an operation which
// fails halfway gives back none of its earlier changes.
TEST(OpsFrame, FailedOperationLeavesNoTraceEvenAfterPartialChange) {
  Project p = song();
  op::SetProject o;
  o.name = "Renamed";  // applied to the working copy before the tempo fails
  o.tempo_bpm = std::nan("");
  EXPECT_EQ(fails(p, o), "tempo_bpm: not a number");
  EXPECT_EQ(p.name, "Demo");
}

// The count goes by calls, not by changes: two single operations give r0 + 2, and a batch of five
// patterns adds just one more, giving r0 + 3.
TEST(OpsFrame, RevisionRisesOncePerOperationAndOncePerBatch) {
  Project p = song();
  const auto r0 = p.revision;
  ok(p, op::SetKey{});
  // The same key a second time changes no value, yet the revision still rises.
  ok(p, op::SetKey{});
  EXPECT_EQ(p.revision, r0 + 2);

  std::vector<Op> five;
  for (int i = 0; i < 5; ++i) five.push_back(op::AddPattern{});
  auto b = apply_batch(p, five);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(p.revision, r0 + 3);
  EXPECT_EQ(b->revision, r0 + 3);
  ASSERT_EQ(b->outcomes.size(), 5U);
  // Outcomes inside a batch carry the revision of the finished batch, not a number for their own
  // place in it.
  for (const auto& o : b->outcomes) EXPECT_EQ(o.revision, r0 + 3);

  // An empty batch succeeds but is not an edit: there are no outcomes, and the whole project,
  // revision included, stays equal to the snapshot.
  const Project before = p;
  auto empty = apply_batch(p, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->outcomes.empty());
  EXPECT_EQ(empty->revision, before.revision);
  EXPECT_EQ(p, before);
}

TEST(OpsFrame, BatchIsAllOrNothing) {
  Project p = song();
  const Project before = p;
  // The first two operations are valid and the third names a pattern that does not exist. Because
  // p must equal the snapshot afterwards, the added pattern and the new name have to vanish
  // together with the failure.
  std::vector<Op> ops{op::AddPattern{}, op::SetProject{.name = "X"}, op::RemovePattern{PatternId("p9")},
                      op::AddPattern{}};
  auto b = apply_batch(p, ops);
  ASSERT_FALSE(b.has_value());
  // The index counts from 0, so 2 is the RemovePattern. The same number opens the message as "op
  // 2", followed by the inner error's own text.
  EXPECT_EQ(b.error().index, 2U);
  EXPECT_EQ(b.error().message(), "op 2: no pattern \"p9\"");
  EXPECT_EQ(b.error().debug(), "BatchError { index: 2, error: NotFound { kind: \"pattern\", id: \"p9\" } }");
  EXPECT_EQ(p, before);
}

TEST(OpsFrame, WarningsBeyondThirtyTwoAreCountedInOneSummary) {
  Project p = song();
  op::SetMarkers m;
  // A position of -1 is out of range, so each of the 40 markers causes one warning. The first 32
  // are kept and the other 8 are folded into a summary, which makes 33 entries.
  for (int i = 0; i < 40; ++i) m.markers.push_back(Marker{-1, "m", Color(0), MarkerKind::Section});
  const Outcome o = ok(p, m);
  ASSERT_EQ(o.warnings.size(), 33U);
  const Warning& last = o.warnings.back();
  EXPECT_EQ(last.kind, WarningKind::Suppressed);
  // The summary belongs to no single field, so its field is empty. The number of hidden warnings
  // is in applied as well as in the text, and requested is left unset.
  EXPECT_EQ(last.field, "");
  EXPECT_EQ(last.message, "8 more warnings not shown");
  EXPECT_EQ(last.applied, 8.0);
  EXPECT_FALSE(last.requested.has_value());

  // Each operation of a batch has its own limit.
  auto b = apply_batch(p, {m, m});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->outcomes[0].warnings.size(), 33U);
  EXPECT_EQ(b->outcomes[1].warnings.size(), 33U);
}

// Five calls leave four entries. The repeated channel is folded into its first place, while the
// note lists {3, 4} and {4, 3} both stay, because the same ids in another order make a different
// reference.
TEST(OpsFrame, TouchKeepsFirstOccurrenceAndComparesNoteListsInOrder) {
  Ctx ctx;
  ctx.touch(ObjectRef::channel(ChannelId("ch1")));
  ctx.touch(ObjectRef::channel(ChannelId("ch1")));
  ctx.touch(ObjectRef::pattern(PatternId("p1")));
  ctx.touch(ObjectRef::notes(PatternId("p1"), ChannelId("ch1"), {NoteId(3), NoteId(4)}));
  ctx.touch(ObjectRef::notes(PatternId("p1"), ChannelId("ch1"), {NoteId(4), NoteId(3)}));
  const auto& t = ctx.touched();
  ASSERT_EQ(t.size(), 4U);
  EXPECT_EQ(t[0], ObjectRef::channel(ChannelId("ch1")));
  EXPECT_EQ(t[1], ObjectRef::pattern(PatternId("p1")));
}

TEST(OpsFrame, NamesAreCutToCharactersNotBytes) {
  Ctx ctx;
  const std::string n128(128, 'a');
  EXPECT_EQ(ctx.name("name", n128), n128);
  EXPECT_TRUE(ctx.warnings().empty());
  std::string wide;
  // 128 characters of two bytes are 256 bytes. A limit counted in bytes would cut this name in
  // half, so it has to come back whole.
  for (int i = 0; i < 128; ++i) wide += "\xc3\xa9";  // é, two bytes
  EXPECT_EQ(ctx.name("name", wide), wide);
  EXPECT_EQ(ctx.name("name", n128 + "b"), n128);
  // Three names have been checked by now, and the single warning belongs to the last, with 129
  // characters. The 256-byte name therefore passed without one.
  ASSERT_EQ(ctx.warnings().size(), 1U);
  EXPECT_EQ(ctx.warnings()[0].kind, WarningKind::Truncated);
  EXPECT_EQ(ctx.warnings()[0].message, "name: cut to 128 characters");
  // Both numbers count characters: 129 were given and 128 kept.
  EXPECT_EQ(ctx.warnings()[0].requested, 129.0);
  EXPECT_EQ(ctx.warnings()[0].applied, 128.0);
}

TEST(OpsFrame, TempoAndFloatClamps) {
  Ctx ctx;
  EXPECT_EQ(*ctx.f64(1000), 999);
  // Infinity is treated as a number out of range and lands on the nearest limit, here 20. Only
  // NaN, which has no nearest limit, is an error.
  EXPECT_EQ(*ctx.f64(-std::numeric_limits<double>::infinity()), 20);
  EXPECT_EQ(ctx.warnings()[0].message, "tempo_bpm: 1000 is out of range, used 999");
  EXPECT_EQ(ctx.f64(std::nan("")).error().message(), "tempo_bpm: not a number");
  EXPECT_EQ(*ctx.f32("pan", 1.1F, -1.0F, 1.0F), 1.0F);
  // The float 1.1F is widened to double before it is printed, which brings out its stored value
  // 1.100000023841858. A test for this message has to expect the long form.
  EXPECT_EQ(ctx.warnings().back().message, "pan: 1.100000023841858 is out of range, used 1");
}

TEST(OpsFrame, NoteIsFittedIntoItsSpace) {
  Ctx ctx;
  // The values are pitch, start, length, velocity and slide. All four numbers are out of range at
  // once: pitch 200 falls to 127, start -10 rises to 0, and length 0 and velocity 0 both rise to
  // 1.
  NoteSpec s{200, -10, 0, 0, true};
  auto f = ctx.note("notes[0]", s, 0, 3839, 3840);
  EXPECT_EQ(f.pitch, 127);
  EXPECT_EQ(f.velocity, 1);
  EXPECT_EQ(f.start, 0);
  EXPECT_EQ(f.length, 1);
  EXPECT_TRUE(f.slide);
  // Warnings come in the order pitch, velocity, start, length, which differs from the field order
  // of NoteSpec. Other tests compare whole lists of fields, so a change in this order breaks them
  // too.
  std::vector<std::string> want{"notes[0].pitch", "notes[0].velocity", "notes[0].start", "notes[0].length"};
  std::vector<std::string> got;
  for (const auto& w : ctx.warnings()) got.push_back(w.field);
  EXPECT_EQ(got, want);
  // The start is fitted before the length. 5000 is pulled back to the last allowed start, 3839,
  // and the length is then measured from there: 3840 - 3839 leaves 1 tick of the 960 asked for.
  auto late = ctx.note("n", NoteSpec{60, 5000, 960, 100, false}, 0, 3839, 3840);
  EXPECT_EQ(late.start, 3839);
  EXPECT_EQ(late.length, 1);
}

TEST(OpsFrame, ParamsAreClampedRoundedOrRefused) {
  Ctx ctx;
  auto m = ctx.params("the synth", synth_params(), ParamMap{{"flt_cutoff", 30000.0F}, {"osc1_wave", 1.4F}});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->at("flt_cutoff"), 20000.0F);
  EXPECT_EQ(m->at("osc1_wave"), 1.0F);
  ASSERT_EQ(ctx.warnings().size(), 2U);
  // The field carries the "params." prefix so that a caller can find the input, while the message
  // uses the bare parameter name.
  EXPECT_EQ(ctx.warnings()[0].field, "params.flt_cutoff");
  EXPECT_EQ(ctx.warnings()[0].kind, WarningKind::Clamped);
  EXPECT_EQ(ctx.warnings()[0].message, "flt_cutoff: 30000 is out of range, used 20000");
  EXPECT_EQ(ctx.warnings()[1].kind, WarningKind::Rounded);
  // A parameter with whole-number values is rounded, 1.4 to 1, and reported as Rounded, not
  // Clamped. The number is printed here in its short form, unlike the widened value in the pan
  // message.
  EXPECT_EQ(ctx.warnings()[1].message, "osc1_wave: 1.4 is not a whole number, used 1");
  // An unknown name refuses the call instead of being dropped with a warning. The first argument
  // is only wording: it becomes the subject of the message.
  EXPECT_EQ(ctx.params("the synth", synth_params(), ParamMap{{"cutof", 1.0F}}).error().message(),
            "the synth has no parameter \"cutof\"");
  EXPECT_EQ(
      ctx.params("the synth", synth_params(), ParamMap{{"flt_cutoff", std::nanf("")}}).error().message(),
      "params.flt_cutoff: not a number");
}

TEST(OpsFrame, SoundFontBankAndProgramAreClamped) {
  Ctx ctx;
  Instrument::SoundFont sf;
  sf.bank = 20000;
  sf.program = 200;
  auto inst = ctx.instrument(Instrument(sf));
  ASSERT_TRUE(inst.has_value());
  const auto& got = std::get<Instrument::SoundFont>(inst->value);
  EXPECT_EQ(got.bank, 16383);
  EXPECT_EQ(got.program, 127);
  // finish takes the context by move, so ctx must not be used after this. It comes last for that
  // reason.
  EXPECT_EQ(fields(std::move(ctx).finish(0)),
            (std::vector<std::string>{"instrument.bank", "instrument.program"}));
}

TEST(OpsFrame, AutomationPointsAreLimitedCheckedAndSortedStably) {
  Ctx ctx;
  const ParamDesc& d = channel_gain_desc();
  // One point above the limit is refused outright, not cut down with a warning. After pop_back the
  // list holds exactly 4096, which still passes.
  std::vector<AutomationPoint> many(4097);
  EXPECT_EQ(ctx.points(d, many, 3840).error().message(), "too many automation points: the limit is 4096");
  many.pop_back();
  EXPECT_TRUE(ctx.points(d, many, 3840).has_value());

  Ctx c2;
  // The point at -5 is clamped to 0 and so moves to the front. The two points at 960 keep the
  // order they were given in, -1 before -2; an unstable sort could swap them and change the curve.
  std::vector<AutomationPoint> pts{
      {960, -1, CurveShape::Linear, 0}, {-5, 0, CurveShape::Linear, 0}, {960, -2, CurveShape::Linear, 0}};
  auto sorted = c2.points(d, pts, 3840);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ((*sorted)[0].at, 0);
  EXPECT_EQ((*sorted)[1].value, -1);
  EXPECT_EQ((*sorted)[2].value, -2);
  ASSERT_EQ(c2.warnings().size(), 1U);
  // The index in the warning is the place in the caller's list, 1, although the point ends up
  // first after sorting.
  EXPECT_EQ(c2.warnings()[0].field, "points[1].at");

  std::vector<AutomationPoint> bad{{0, 0, CurveShape::Linear, std::nanf("")}};
  EXPECT_EQ(c2.points(d, bad, 3840).error().message(), "points[0].tension: not a number");
}

TEST(OpsFrame, LookupErrorsNameWhatIsMissing) {
  Project p = song();
  ok(p, op::AddEffect{.track = MixerTrackRef::track(0), .kind = EffectKind::Filter});
  // The project's first effect got the id fx1, so fx2 does not exist. The parameter name is valid
  // here, which leaves the missing effect as the only possible error.
  EXPECT_EQ(target_desc(p, ParamTarget::effect(EffectId("fx2"), "cutoff")).error().message(),
            "no effect \"fx2\"");
  EXPECT_EQ(target_desc(p, ParamTarget::effect(EffectId("fx1"), "cutof")).error().message(),
            "effect fx1 has no parameter \"cutof\"");
  // The message quotes the whole reference, "Track(9)". The mixer operations word the same case
  // with the bare index, as in "no mixer track "64"", so the two texts are not interchangeable.
  EXPECT_EQ(target_desc(p, ParamTarget::mixer_track(MixerTrackRef::track(9), "pan")).error().message(),
            "no mixer track \"Track(9)\"");
  EXPECT_EQ(target_desc(p, ParamTarget::mixer_track(MixerTrackRef::master(), "x")).error().message(),
            "mixer track Master has no parameter \"x\"");
  EXPECT_EQ(target_desc(p, ParamTarget::instrument(ChannelId("ch1"), "cutof")).error().message(),
            "the instrument of channel ch1 has no parameter \"cutof\"");
  EXPECT_EQ(target_desc(p, ParamTarget::channel(ChannelId("ch7"), "pan")).error().message(),
            "no channel \"ch7\"");
  EXPECT_EQ(not_found_note(NoteId(17)).message(), "no note \"17\"");
  // debug() shows the kind of error and its fields, where message() gives a sentence for the user.
  EXPECT_EQ(OpError::limit_exceeded("automation points", 4096).debug(),
            "LimitExceeded { what: \"automation points\", limit: 4096 }");
}

TEST(OpsFrame, LocateRowMeasuresThePattern) {
  Project p = song();
  p.meter = Meter{6, 8};
  p.pattern_mut(0).length_bars = 2;
  auto loc = locate_row(p, PatternId("p1"), ChannelId("ch1"));
  ASSERT_TRUE(loc.has_value());
  // A 4/4 bar has 3840 ticks, so an eighth has 480. Six of them make a bar of 2880, and two bars
  // make 5760. With 240 ticks to a step that gives 24 steps.
  EXPECT_EQ(loc->length, 5760);
  EXPECT_EQ(loc->steps, 24U);
  // Both the pattern and the channel are missing here, and the error names the pattern, so that is
  // looked up first.
  EXPECT_EQ(locate_row(p, PatternId("p2"), ChannelId("ch9")).error().message(), "no pattern \"p2\"");
  EXPECT_EQ(locate_row(p, PatternId("p1"), ChannelId("ch9")).error().message(), "no channel \"ch9\"");
}

TEST(OpsFrame, OperationTagsFollowTheFixedOrder) {
  EXPECT_EQ(Op(op::SetProject{}).tag(), "set_project");
  // The index is the operation's place in the list of alternatives. A new operation put before
  // EditNotes would shift it and fail here.
  EXPECT_EQ(Op(op::EditNotes{}).index(), 18U);
  EXPECT_EQ(Op(op::SetEffect{}).tag(), "set_effect");
  // A number outside the list gives an empty tag instead of an error.
  EXPECT_EQ(op_tag(43), "");
}

}  // namespace
}  // namespace tavrin::model
