// Every operation keeps a valid document valid: the load check finds nothing after each step of a
// session that touches every group, including the steps that remove things other records refer to.
#include <gtest/gtest.h>

#include "model/ops.hpp"
#include "model/validate.hpp"
#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::ok;
using testing::spec;

TEST(OpsValid, SessionStaysLoadable) {
  // These ids are written down before the objects exist. They hold only because ids are handed out
  // in order: the two AddChannel steps make ch1 and ch2, AddPattern makes p2 after the built-in
  // p1, and AddEffect makes fx1. Adding or reordering such steps changes what later steps refer
  // to.
  const PatternId p1("p1"), p2("p2");
  const ChannelId ch1("ch1"), ch2("ch2");
  // A target stores only names, so it can be built before the send or the effect it points at has
  // been created.
  const auto send = ParamTarget::mixer_track(MixerTrackRef::track(0), "send_2");
  const auto fx = ParamTarget::effect(EffectId("fx1"), "cutoff");
  const AutomationPoint pt{0, 1000, CurveShape::Curve, 2};
  NoteFilter all;
  // Order matters. The early steps pass values far outside their ranges, such as pitch 200 or
  // start -50, which must be clamped and not refused, because ok() expects success. The send and
  // the effect get automation first and are removed afterwards, so any record still pointing at
  // them would show up in validate().
  std::vector<Op> session{
      op::AddChannel{"Kick", Instrument(Instrument::Sampler{"factory:drums/kick", {}})},
      op::AddChannel{"Lead", Instrument::synth(), std::nullopt, 42, 0},
      op::SetProject{"Song", 300, Meter{7, 8}, 3.0F},
      op::AddPattern{"Verse", 2},
      op::SetSteps{p1, ch1, std::vector<Step>(40, Step{true, 0}), std::nullopt},
      op::AddNotes{p2, ch2, {spec(200, -4, 99999, 0), spec(60, 100, 100)}},
      op::EditNotes{p2, ch2, all, note_action::Quantize{240, 1, true}},
      op::EditNotes{p2, ch2, all, note_action::Humanize{100, 20, 3}},
      op::EditNotes{p2, ch2, all, note_action::ScaleLength{1e9F}},
      op::AddClip{p2, 12, -50, std::nullopt},
      op::AddClip{p1, 0, 7679990, 100},
      op::SetLoop{LoopRegion{-10, 99999999}},
      op::SetMarkers{
          {Marker{9, "b", Color(0), MarkerKind::Section}, Marker{-9, "a", Color(0), MarkerKind::LoopStart}}},
      op::SetSend{MixerTrackRef::track(0), 2, 100, true},
      op::SetPatternAutomation{p2, send, std::vector{AutomationPoint{99999, -200, CurveShape::Hold, 0}},
                               std::nullopt},
      op::AddAutomationClip{send, 3, 0, std::nullopt, {AutomationPoint{}}, std::nullopt},
      op::AddEffect{.track = MixerTrackRef::track(1), .kind = EffectKind::Filter, .params = {{"type", 1.6F}}},
      op::SetPatternAutomation{p1, fx, std::vector{pt}, std::nullopt},
      op::AddAutomationClip{fx, 1, 0, 10, {pt}, std::nullopt},
      op::RemoveSend{MixerTrackRef::track(0), 2},
      op::RemoveEffect{EffectId("fx1")},
      op::SetPatternAutomation{p1, ParamTarget::instrument(ch2, "flt_cutoff"), std::vector{pt}, std::nullopt},
      op::SetInstrument{ch2, Instrument(Instrument::SoundFont{"gm.sf2", 20000, 200, {{"tune", 0.4F}}})},
      op::SetProject{.meter = Meter{3, 4}},
      op::SetPattern{p2, std::nullopt, 1},
      op::DuplicatePattern{p2, std::nullopt},
      op::MovePlaylistTrack{12, 0},
      op::RemovePlaylistTrack{3},
      op::RemoveChannel{ch2},
      op::RemovePattern{p2},
  };
  Project p = Project::create("Demo");
  for (std::size_t i = 0; i < session.size(); ++i) {
    // Passes a copy, since apply consumes its operation and the message below still needs the tag.
    ok(p, session[i]);
    const auto problems = validate(p);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(problems.empty()) << "after " << session[i].tag() << " (step " << i
                                  << "): " << problems.front();
  }
}

}  // namespace
}  // namespace tavrin::model
