// The JSON form of edit operations.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_write.hpp"
#include "model/ops_json.hpp"

using namespace tavrin::model;

namespace {
// Serialises one operation to compact text: `op_json` builds the JSON value and `dump()` without
// an indent writes it on a single line with no spaces. Comparing that text, not parsed values,
// makes key order, nulls and number formatting part of what the test checks.
std::string text(const Op& op) {
  return op_json(op).dump();
}
}  // namespace

// Pins the full text of each case. A renamed, reordered, added or dropped key changes the string,
// so a deliberate change to the JSON form has to be made here as well.
TEST(OpsJson, ShapesOfOperations) {
  struct Case {
    Op op;
    const char* json;
  };
  // Feeds the first `edit_notes` case only. Just `bars` and `pitch_min` are set, so the expected
  // text shows set and unset limits side by side.
  NoteFilter filter;
  filter.bars = BarRange{1, 2};
  filter.pitch_min = 60;
  // An unset optional is written as null, not left out: `SetKey{}` gives `"key":null`. Notes and
  // automation points differ: a false `slide` is omitted, and so is a linear shape with zero
  // tension. Floats are widened to double before printing, so 0.1F appears as 0.10000000149011612.
  // JSON has no infinity or NaN, so such a gain or pan prints as null, just like an unset one.
  // Effect parameters come out sorted by name, `decay` before `mix`, although the case lists `mix`
  // first.
  std::vector<Case> cases = {
      {op::RemoveClip{ClipId("clip1")}, R"({"op":"remove_clip","clip":"clip1"})"},
      {op::SetKey{}, R"({"op":"set_key","key":null})"},
      {op::SetKey{Key{3, KeyMode::Major}}, R"({"op":"set_key","key":"Eb major"})"},
      {op::EditNotes{PatternId("p1"), ChannelId("ch2"), filter, note_action::Transpose{-12}},
       R"({"op":"edit_notes","pattern":"p1","channel":"ch2","filter":{"ids":null,"bars":{"from":1,"to":2},)"
       R"("from":null,"to":null,"pitch_min":60,"pitch_max":null,"velocity_min":null,"velocity_max":null},)"
       R"("action":{"type":"transpose","semitones":-12}})"},
      {op::EditNotes{PatternId("p1"), ChannelId("ch2"), NoteFilter{.ids = std::vector<NoteId>{NoteId(4)}},
                     note_action::Delete{}},
       R"({"op":"edit_notes","pattern":"p1","channel":"ch2","filter":{"ids":[4],"bars":null,"from":null,"to":null,)"
       R"("pitch_min":null,"pitch_max":null,"velocity_min":null,"velocity_max":null},"action":{"type":"delete"}})"},
      {op::SetChannel{ChannelId("ch1")},
       R"({"op":"set_channel","channel":"ch1","name":null,"color":null,"gain_db":null,"pan":null,"mute":null,)"
       R"("solo":null,"mixer_track":null})"},
      {op::SetChannel{ChannelId("ch1"), "Kick", Color(0x00ff00), -3.5F, 0.1F, true, false, 2},
       R"({"op":"set_channel","channel":"ch1","name":"Kick","color":"#00ff00","gain_db":-3.5,)"
       R"("pan":0.10000000149011612,"mute":true,"solo":false,"mixer_track":2})"},
      {op::SetChannel{ChannelId("ch1"), std::nullopt, std::nullopt, INFINITY, NAN},
       R"({"op":"set_channel","channel":"ch1","name":null,"color":null,"gain_db":null,"pan":null,"mute":null,)"
       R"("solo":null,"mixer_track":null})"},
      {op::SetLoop{}, R"({"op":"set_loop","region":null})"},
      {op::SetLoop{LoopRegion{0, 3840}}, R"({"op":"set_loop","region":{"start":0,"end":3840}})"},
      {op::SetRouting{MixerTrackRef::track(1)},
       R"({"op":"set_routing","track":{"track":1},"output":null,"is_send":null})"},
      {op::SetRouting{MixerTrackRef::track(1), MixerTrackRef::master(), true},
       R"({"op":"set_routing","track":{"track":1},"output":"master","is_send":true})"},
      {op::AddNotes{PatternId("p1"),
                    ChannelId("ch1"),
                    {NoteSpec{60, 0, 240, 100, false}, NoteSpec{62, -5, 1, 1, true}}},
       R"({"op":"add_notes","pattern":"p1","channel":"ch1","notes":[{"pitch":60,"start":0,"length":240,"velocity":100},)"
       R"({"pitch":62,"start":-5,"length":1,"velocity":1,"slide":true}]})"},
      {op::RemoveNotes{PatternId("p1"), ChannelId("ch1"), {NoteId(17)}},
       R"({"op":"remove_notes","pattern":"p1","channel":"ch1","notes":[17]})"},
      {op::UpdateNotes{PatternId("p1"), ChannelId("ch1"), {NoteEdit{NoteId(17), {}, {}, {}, 90, {}}}},
       R"({"op":"update_notes","pattern":"p1","channel":"ch1","edits":[{"id":17,"pitch":null,"start":null,)"
       R"("length":null,"velocity":90,"slide":null}]})"},
      {op::WriteNotes{
           PatternId("p1"), ChannelId("ch1"), BarRange{2, 3}, {}, Recipe{"theory_render", {{"k", 1.5}}}},
       R"({"op":"write_notes","pattern":"p1","channel":"ch1","bars":{"from":2,"to":3},"notes":[],)"
       R"("recipe":{"tool":"theory_render","args":{"k":1.5}}})"},
      {op::AddEffect{MixerTrackRef::master(),
                     EffectKind::Reverb,
                     std::nullopt,
                     std::nullopt,
                     {{"mix", 20.0F}, {"decay", 2.5F}}},
       R"({"op":"add_effect","track":"master","kind":"reverb","index":null,"enabled":null,)"
       R"("params":{"decay":2.5,"mix":20.0}})"},
      {op::SetProject{"Song", 120.5, Meter{3, 4}, 0.25F},
       R"({"op":"set_project","name":"Song","tempo_bpm":120.5,"meter":{"numerator":3,"denominator":4},"swing":0.25})"},
      {op::AddChannel{"Bass", Instrument(Instrument::SoundFont{"gm.sf2", 0, 33, {}}), std::nullopt,
                      std::nullopt, 0},
       R"({"op":"add_channel","name":"Bass","instrument":{"type":"soundfont","sf_ref":"gm.sf2","bank":0,"program":33,)"
       R"("params":{}},"color":null,"mixer_track":null,"index":0})"},
      {op::SetSteps{PatternId("p1"), ChannelId("ch1"), {Step{true, 100}, Step{false, 0}}, std::nullopt},
       R"({"op":"set_steps","pattern":"p1","channel":"ch1","steps":[{"on":true,"velocity":100},{"on":false,"velocity":0}],)"
       R"("recipe":null})"},
      {op::SetMarkers{{Marker{960, "Drop", Color(0x102030), MarkerKind::LoopStart}}},
       R"({"op":"set_markers","markers":[{"at":960,"name":"Drop","color":"#102030","kind":"loop_start"}]})"},
      {op::SetPatternAutomation{PatternId("p1"), ParamTarget::effect(EffectId("fx1"), "mix"),
                                std::vector<AutomationPoint>{{0, 0.5F, CurveShape::Linear, 0.0F},
                                                             {960, 1.0F, CurveShape::Hold, 0.25F}},
                                std::nullopt},
       R"({"op":"set_pattern_automation","pattern":"p1","target":{"type":"effect","effect":"fx1","param":"mix"},)"
       R"("points":[{"at":0,"value":0.5},{"at":960,"value":1.0,"shape":"hold","tension":0.25}],"enabled":null})"},
      {op::AddAutomationClip{
           ParamTarget::mixer_track(MixerTrackRef::track(0), "fader_db"), 1, 3840, std::nullopt, {}, false},
       R"({"op":"add_automation_clip","target":{"type":"mixer_track","track":{"track":0},"param":"fader_db"},)"
       R"("track":1,"start":3840,"length":null,"points":[],"enabled":false})"},
      {op::SetSend{MixerTrackRef::track(0), 3, -6.5F, true},
       R"({"op":"set_send","track":{"track":0},"to":3,"level_db":-6.5,"pre":true})"},
      {op::SetEffect{EffectId("fx2"), std::nullopt, {}},
       R"({"op":"set_effect","effect":"fx2","enabled":null,"params":{}})"},
  };
  // `EXPECT_EQ` lets the loop go on after a mismatch, and the operation's tag in the message tells
  // which kind failed.
  for (const auto& c : cases) EXPECT_EQ(text(c.op), c.json) << c.op.tag();
}

// Checks the note actions that the table above leaves out by calling `note_action_json` directly,
// with no `edit_notes` around them, then counts the keys of default-built operations.
TEST(OpsJson, NoteActionsAndKeyCounts) {
  struct Case {
    NoteAction action;
    const char* json;
  } cases[] = {
      {note_action::Quantize{240, 0.5F, true},
       R"({"type":"quantize","grid":240,"strength":0.5,"ends":true})"},
      {note_action::ScaleVelocity{1.5F}, R"({"type":"scale_velocity","factor":1.5})"},
      {note_action::ScaleLength{0.1F}, R"({"type":"scale_length","factor":0.10000000149011612})"},
      {note_action::SetSlide{true}, R"({"type":"set_slide","slide":true})"},
      {note_action::Humanize{10, 5, 18446744073709551615ULL},
       R"({"type":"humanize","timing":10,"velocity":5,"seed":18446744073709551615})"},
  };
  // The `humanize` seed is 2^64 - 1, the largest unsigned 64-bit value. Its digits survive only if
  // it is kept as an unsigned integer; a double would round it and a signed 64-bit type cannot
  // hold it.
  for (const auto& c : cases) EXPECT_EQ(note_action_json(c.action).dump(), c.json);

  // Every operation's object has one more key than the operation has fields.
  std::vector<Op> all = {op::SetProject{},    op::AddPattern{},       op::MoveClip{},
                         op::DuplicateClip{}, op::AddPlaylistTrack{}, op::SetMixerTrack{},
                         op::AddMixerTrack{}, op::SetAutomationClip{}};
  // Runs parallel to `all`: entry i is the field count of operation i. The two must stay the same
  // length, because the loop is bounded by `all.size()` alone.
  std::vector<std::size_t> fields = {4, 2, 4, 3, 2, 6, 1, 3};
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto j = op_json(all[i]);
    // The extra key is `op`, so `SetProject{}` must give 4 + 1 = 5 keys and `AddMixerTrack{}` 1 +
    // 1 = 2. The count also fails if an unset field is skipped instead of written as null.
    EXPECT_EQ(j.size(), fields[i] + 1) << j.dump();
    // Needs an object that keeps insertion order. With keys sorted by name, `meter` would come
    // before `op` in `SetProject`.
    EXPECT_EQ(j.begin().key(), "op");
  }
}
