/*
 * Builds the example song as one ordered list of edit operations and applies it to a new project.
 * Small tables give the instruments, drum figures, notes and clip positions; song_ops turns them
 * into operations and night_flight applies the list in one batch. Order matters throughout,
 * because later operations address channels and patterns by number and those numbers follow from
 * the order of the earlier additions. Adding, removing or moving a row therefore means checking
 * every fixed number further down.
 */
#include "state/demo.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/presets.hpp"
#include "model/ops.hpp"
#include "model/time.hpp"

namespace tavrin::app::demo {

namespace {

using model::Ticks;

constexpr Ticks kBeat = model::kTicksPerQuarter;
// Four beats to a bar is assumed by every position below, so these tables only fit a 4/4 song.
constexpr Ticks kBar = 4 * kBeat;
constexpr std::string_view kSoundFont = "factory:soundfonts/GeneralUser-GS";

// One channel with its mix values. The pan is in percent and is divided by 100 when the operation
// is built, so -6 becomes -0.06.
struct ChannelRow {
  std::string_view name;
  model::Instrument instrument;
  float gain_db = 0;
  float pan_percent = 0;
};

// The order of the rows fixes the channel numbers: rows 1 to 4 are the drums that take step
// patterns, rows 5 to 8 the instruments that take notes.
std::vector<ChannelRow> channel_rows() {
  auto drum = [](std::string_view sample) { return model::Instrument::Sampler{std::string(sample), {}}; };
  // Programs count from 0 here, so 33 is the one General MIDI lists as number 34.
  auto program = [](std::uint8_t p) {
    return model::Instrument::SoundFont{std::string(kSoundFont), 0, p, {}};
  };
  return {
      {"底鼓", drum("factory:drums/kick"), 0, 0},
      {"军鼓", drum("factory:drums/snare"), -3, 0},
      {"闭镲", drum("factory:drums/hat-closed"), -6, 0},
      {"拍手", drum("factory:drums/clap"), -6, -6},
      {"贝斯", program(33), -4, 0},   // General MIDI: fingered electric bass
      {"电钢琴", program(4), -5, 0},  // General MIDI: electric piano 1
      {"铺底", synth("Warm Pad"), -7, 6},
      {"主音", synth("Square Lead"), -5, 0},
  };
}

// One drum row: the 16-step figure ("1" a hit) repeated over the 4-bar pattern, every step at velocity 100.
std::vector<model::Step> drum_row(std::string_view figure) {
  std::vector<model::Step> steps;
  for (int repeat = 0; repeat < 4; ++repeat) {
    // A 16-character figure becomes 64 steps. Any character other than '1' gives a silent step,
    // which still holds a place in the row, so a shorter figure would shift every repeat after it.
    for (char c : figure) steps.push_back(model::Step{c == '1', 100});
  }
  return steps;
}

model::NoteSpec note(model::Pitch pitch, Ticks start, Ticks length, std::uint8_t velocity) {
  return model::NoteSpec{pitch, start, length, velocity, false};
}

// Bar and beat counted from 1.
constexpr Ticks at(int bar, int beat, Ticks tick) {
  // at(2, 3, 0) is one bar plus two beats from the start of the pattern; at(1, 1, 0) is 0.
  return (bar - 1) * kBar + (beat - 1) * kBeat + tick;
}

std::vector<model::NoteSpec> bass_notes() {
  struct Hit {
    Ticks offset;
    Ticks length;
    int above_root;
    std::uint8_t velocity;
  };
  // Offsets are written with bar 1, which adds nothing, so they count from the start of whichever
  // bar the figure is placed in. The 12s are an octave above the root and the 7 is a fifth.
  static constexpr std::array<Hit, 6> figure{{
      {at(1, 1, 0), 690, 0, 104},
      {at(1, 1, 720), 450, 0, 84},
      {at(1, 2, 480), 450, 12, 92},
      {at(1, 3, 0), 690, 0, 100},
      {at(1, 3, 720), 450, 7, 84},
      {at(1, 4, 480), 450, 12, 90},
  }};
  static constexpr std::array<int, 4> roots{33, 29, 36, 31};  // A1 F1 C2 G1
  std::vector<model::NoteSpec> notes;
  for (std::size_t bar = 0; bar < roots.size(); ++bar) {
    for (const Hit& h : figure) {
      // In the third bar the root is 36, so the hit with 12 above it becomes pitch 48, placed two
      // bars plus its own offset into the pattern. Four roots times six hits give 24 notes.
      notes.push_back(note(static_cast<model::Pitch>(roots[bar] + h.above_root),
                           static_cast<Ticks>(bar) * kBar + h.offset, h.length, h.velocity));
    }
  }
  return notes;
}

std::vector<model::NoteSpec> piano_notes() {
  struct Chord {
    std::array<model::Pitch, 3> pitches;
    std::uint8_t velocity;
  };
  // One chord a bar over the bass roots: A minor, F, C and G. They are voiced so that neighbouring
  // chords share notes or move by small steps, which is why the root is not always lowest.
  static constexpr std::array<Chord, 4> chords{{
      {{57, 60, 64}, 82},
      {{57, 60, 65}, 88},
      {{55, 60, 64}, 96},
      {{55, 59, 62}, 86},
  }};
  std::vector<model::NoteSpec> notes;
  for (std::size_t bar = 0; bar < chords.size(); ++bar) {
    for (model::Pitch p : chords[bar].pitches) {
      // A length of 3810 stops 30 ticks short of a 3840-tick bar, so a pitch repeated in the next
      // bar, such as 57 and 60 in the first two chords, ends before it starts again.
      notes.push_back(note(p, static_cast<Ticks>(bar) * kBar, 3810, chords[bar].velocity));
    }
  }
  return notes;
}

std::vector<model::NoteSpec> pad_notes() {
  // Each pair is the outer two notes of the piano chord of the same bar, one octave higher: 57 and
  // 64 become 69 and 76. A changed piano chord needs the same change here.
  static constexpr std::array<std::pair<model::Pitch, model::Pitch>, 4> bars{
      {{69, 76}, {69, 77}, {67, 76}, {67, 74}}};
  std::vector<model::NoteSpec> notes;
  for (std::size_t bar = 0; bar < bars.size(); ++bar) {
    const Ticks start = static_cast<Ticks>(bar) * kBar;
    notes.push_back(note(bars[bar].first, start, 3810, 70));
    notes.push_back(note(bars[bar].second, start, 3810, 64));
  }
  return notes;
}

// Places are given by bar and beat of the four-bar pattern. The last note starts on beat 3 of bar
// 4 and lasts 1890 ticks, 30 less than two beats, so it ends inside the pattern.
std::vector<model::NoteSpec> lead_notes() {
  return {
      note(76, at(1, 1, 0), 690, 96),  note(72, at(1, 2, 0), 450, 96),   note(74, at(1, 2, 480), 450, 96),
      note(76, at(1, 3, 0), 930, 96),  note(72, at(1, 4, 0), 930, 96),   note(77, at(2, 1, 0), 690, 96),
      note(76, at(2, 2, 0), 450, 96),  note(72, at(2, 2, 480), 450, 96), note(69, at(2, 3, 0), 1410, 96),
      note(79, at(3, 1, 0), 690, 96),  note(76, at(3, 2, 0), 450, 96),   note(72, at(3, 2, 480), 450, 96),
      note(74, at(3, 3, 0), 1410, 96), note(74, at(4, 1, 0), 930, 96),   note(71, at(4, 2, 0), 930, 96),
      note(67, at(4, 3, 0), 1890, 96),
  };
}

model::ChannelId channel_id(int n) {
  return model::ChannelId::from_number(static_cast<std::uint64_t>(n));
}
model::PatternId pattern_id(int n) {
  return model::PatternId::from_number(static_cast<std::uint64_t>(n));
}

std::vector<model::Op> song_ops() {
  std::vector<model::Op> ops;
  ops.push_back(model::op::SetProject{std::nullopt, 90.0, std::nullopt, 0.12f});
  // The tonic is counted in semitones from C, so 9 is A.
  ops.push_back(model::op::SetKey{model::Key{9, model::KeyMode::Minor}});

  // Counts from 1 to match the channel numbers, while mixer tracks count from 0: the fifth row is
  // channel 5 on mixer track 4.
  int k = 0;
  for (ChannelRow& row : channel_rows()) {
    ++k;
    // The instrument is moved out of the row here, so nothing after this may read it; the name is
    // only a view and stays usable for the mixer track.
    ops.push_back(model::op::AddChannel{std::string(row.name), std::move(row.instrument), std::nullopt,
                                        std::nullopt, std::nullopt});
    ops.push_back(model::op::SetChannel{channel_id(k), std::nullopt, std::nullopt, row.gain_db,
                                        row.pan_percent / 100.0f, std::nullopt, std::nullopt, std::nullopt});
    ops.push_back(model::op::SetMixerTrack{model::MixerTrackRef::track(static_cast<std::size_t>(k - 1)),
                                           std::string(row.name), std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt});
  }

  // Pattern 1 is changed rather than added, so a new project has to bring it along. The four
  // patterns added next are then expected to be 2 to 5, in the order of their names.
  ops.push_back(model::op::SetPattern{pattern_id(1), "鼓组", 4});
  for (std::string_view name : {"贝斯", "电钢琴", "铺底", "主音"}) {
    ops.push_back(model::op::AddPattern{std::string(name), 4});
  }

  // Each character is a sixteenth: the first row hits on all four beats, the second and fourth on
  // beats 2 and 4, the third on every eighth.
  static constexpr std::array<std::string_view, 4> drums{"1000100010001000", "0000100000001000",
                                                         "1010101010101010", "0000100000001000"};
  for (int i = 0; i < 4; ++i) {
    ops.push_back(model::op::SetSteps{pattern_id(1), channel_id(i + 1),
                                      drum_row(drums[static_cast<std::size_t>(i)]), std::nullopt});
  }

  // The order must match both the added patterns and the channel rows: part 0 goes to pattern 2
  // and channel 5, part 3 to pattern 5 and channel 8.
  const std::array<std::vector<model::NoteSpec>, 4> parts{bass_notes(), piano_notes(), pad_notes(),
                                                          lead_notes()};
  for (int i = 0; i < 4; ++i) {
    ops.push_back(model::op::WriteNotes{pattern_id(i + 2), channel_id(i + 5), model::BarRange{1, 4},
                                        parts[static_cast<std::size_t>(i)], std::nullopt});
  }

  struct ArrangementRow {
    std::string_view track;
    std::vector<int> starts_in_beats;
  };
  // Row j plays pattern j + 1, so the rows must follow the pattern order. A pattern lasts 16
  // beats, hence starts in multiples of 16: the bass enters at bar 5, the pad and lead at bar 9,
  // and clips starting at beat 48 end at beat 64, the 16-bar end of the loop set below.
  const std::array<ArrangementRow, 5> arrangement{{
      {"鼓组", {0, 16, 32, 48}},
      {"贝斯", {16, 32, 48}},
      {"电钢琴", {0, 16, 32, 48}},
      {"铺底", {32, 48}},
      {"主音", {32, 48}},
  }};
  for (std::size_t j = 0; j < arrangement.size(); ++j) {
    ops.push_back(model::op::SetPlaylistTrack{j, std::string(arrangement[j].track), std::nullopt});
    for (int beat : arrangement[j].starts_in_beats) {
      ops.push_back(model::op::AddClip{pattern_id(static_cast<int>(j) + 1), j, beat * kBeat, std::nullopt});
    }
  }

  ops.push_back(model::op::SetLoop{model::LoopRegion{0, 16 * kBar}});
  for (model::EffectKind kind :
       {model::EffectKind::Eq, model::EffectKind::Delay, model::EffectKind::Reverb}) {
    // Mixer track 5 counts from 0, so it carries the sixth channel row, the electric piano.
    ops.push_back(model::op::AddEffect{model::MixerTrackRef::track(5), kind, std::nullopt, std::nullopt, {}});
  }
  ops.push_back(model::op::AddEffect{
      model::MixerTrackRef::master(), model::EffectKind::Limiter, std::nullopt, std::nullopt, {}});
  return ops;
}

}  // namespace

model::Instrument synth(std::string_view name) {
  const dsp::SynthPreset* preset = dsp::find_synth_preset(name);
  return model::Instrument::SynthPatch{std::string(name),
                                       preset != nullptr ? preset->param_map() : model::ParamMap{}};
}

model::Project night_flight() {
  model::Project project = model::Project::create("夜航");
  // The batch is fixed data that a fresh project always accepts; its warnings say nothing to anyone.
  (void)model::apply_batch(project, song_ops());
  return project;
}

}  // namespace tavrin::app::demo
