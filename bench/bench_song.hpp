// The song the render benchmarks play: 16 bars at 85 bpm in the manner of the example song (four sampled
// drums on a bus, SoundFont bass, electric piano and strings, two synthesizer parts, effects on the strips,
// two return strips with reverb and delay fed by sends, a limiter on the master), its arrangement repeated
// any number of times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/asset_dir.hpp"
#include "dsp/presets.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"

namespace bench_song {

using namespace tavrin;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48000;
// Song time is counted in ticks, 960 to a beat: an eighth note is 480, a sixteenth 240 and a bar
// 3840.
constexpr std::int64_t kBeat = 960;
constexpr std::int64_t kBar = 4 * kBeat;
constexpr double kTempo = 85.0;
constexpr int kBars = 16;  // 16 bars at 85 bpm: 45.2 s

// The programs' own lookup (TAVRIN_ASSETS, else beside the program), else the source tree's folder.
inline fs::path assets_dir() {
  return base::find_asset_dir().value_or(fs::path(TAVRIN_SOURCE_DIR) / "assets");
}

// A name that matches no preset still gives a patch under that name, with an empty parameter map,
// instead of failing.
inline model::Instrument synth(std::string_view name) {
  const dsp::SynthPreset* preset = dsp::find_synth_preset(name);
  return model::Instrument::SynthPatch{std::string(name),
                                       preset != nullptr ? preset->param_map() : model::ParamMap{}};
}

// Takes the slot's id from the project's own counter, so `p` must be the project that will hold
// the slot. In the braced lists below the calls run from left to right, so ids follow the order of
// the chain.
inline model::EffectSlot effect(model::Project& p, model::EffectKind kind, model::ParamMap params = {}) {
  model::EffectSlot slot;
  slot.id = p.ids.issue_effect();
  slot.kind = kind;
  slot.params = std::move(params);
  return slot;
}

// Advances the caller's counter by one for each note. Calls that add to one pattern must share a
// counter or count in ranges that don't meet. Pitch and velocity are narrowed without a check, so
// callers pass values that fit.
inline model::Note note(std::uint64_t& id, int pitch, std::int64_t start, std::int64_t length, int velocity) {
  model::Note n;
  n.id = model::NoteId(id++);
  n.pitch = static_cast<model::Pitch>(pitch);
  n.start = start;
  n.length = length;
  n.velocity = static_cast<std::uint8_t>(velocity);
  return n;
}

// The song, its arrangement repeated `multiple` times. `soundfont`: whether the SoundFont channels play.
inline model::Project song(int multiple, bool soundfont) {
  model::Project p = model::Project::create("Render bench");
  p.tempo_bpm = kTempo;
  // Strips: 0 drums, 1 bass, 2 electric piano, 3 strings, 4 pad, 5 lead, 6–7 unused, 8 reverb return,
  // 9 delay return.
  auto& tracks = p.mixer.tracks;
  const auto strip = [&](std::size_t i) -> model::MixerTrack& { return p.track_mut(i); };
  // The order matters: the sends below name their target by strip index, so the reverb must land
  // on 8 and the delay on 9, right behind the eight ordinary strips.
  for (const auto& [name, kind] :
       {std::pair{"Reverb", model::EffectKind::Reverb}, {"Delay", model::EffectKind::Delay}}) {
    model::MixerTrack t;
    t.name = name;
    t.is_send = true;
    model::ParamMap params;
    // Fully wet, because the dry sound already reaches the mix through the strip that sends it.
    params["mix"] = 100.0f;
    t.effects.push_back(effect(p, kind, std::move(params)));
    tracks.emplace_back(std::move(t));
  }
  using K = model::EffectKind;
  strip(0).effects = {effect(p, K::Compressor), effect(p, K::Eq)};
  // A send names the target strip and then its level in dB: here the drums feed the reverb return
  // at -14 dB.
  strip(0).sends = {model::MixerSend{8, -14.0f, false}};
  strip(1).effects = {effect(p, K::Eq), effect(p, K::Compressor), effect(p, K::Saturation)};
  strip(2).effects = {effect(p, K::Eq), effect(p, K::Delay), effect(p, K::Reverb)};
  strip(2).sends = {model::MixerSend{8, -10.0f, false}};
  strip(3).effects = {effect(p, K::Eq), effect(p, K::Width)};
  strip(3).sends = {model::MixerSend{8, -8.0f, false}};
  strip(4).effects = {effect(p, K::Filter), effect(p, K::Eq)};
  strip(4).sends = {model::MixerSend{8, -9.0f, false}};
  strip(5).effects = {effect(p, K::Distortion), effect(p, K::Eq)};
  strip(5).sends = {model::MixerSend{8, -12.0f, false}, model::MixerSend{9, -10.0f, false}};
  p.mixer.master.mut().effects = {effect(p, K::Limiter)};

  struct Row {
    const char* name;
    model::Instrument instrument;
    std::size_t strip;
    float gain_db;
  };
  const std::string sf = "factory:soundfonts/GeneralUser-GS";
  std::vector<Row> rows = {
      {"Kick", model::Instrument::Sampler{"factory:drums/kick", {}}, 0, 0.0f},
      {"Snare", model::Instrument::Sampler{"factory:drums/snare", {}}, 0, -3.0f},
      {"Hat", model::Instrument::Sampler{"factory:drums/hat-closed", {}}, 0, -6.0f},
      {"Clap", model::Instrument::Sampler{"factory:drums/clap", {}}, 0, -6.0f},
      {"Bass", model::Instrument::SoundFont{sf, 0, 33, {}}, 1, -4.0f},
      {"Piano", model::Instrument::SoundFont{sf, 0, 4, {}}, 2, -5.0f},
      {"Strings", model::Instrument::SoundFont{sf, 0, 48, {}}, 3, -9.0f},
      {"Pad", synth("Warm Pad"), 4, -7.0f},
      {"Lead", synth("Square Lead"), 5, -6.0f},
  };
  // Runs before the channels get their numbers, so ids stay consecutive: Pad is ch8 with the
  // SoundFont parts and ch5 without them. The strip numbers don't move; strips 1 to 3 then keep
  // their effects but have no channel playing into them.
  if (!soundfont) {
    std::erase_if(rows,
                  [](const Row& r) { return r.instrument.kind() == model::Instrument::Kind::SoundFont; });
  }
  p.channels.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    model::Channel c;
    c.id = model::ChannelId("ch" + std::to_string(i + 1));
    c.name = rows[i].name;
    c.instrument = rows[i].instrument;
    c.mixer_track = rows[i].strip;
    c.gain_db = rows[i].gain_db;
    p.channels.push_back(std::move(c));
  }
  // Finds a channel by name, since its numbered id depends on `soundfont`. Gives nullopt for a
  // part that was left out.
  const auto id_of = [&](const char* name) -> std::optional<model::ChannelId> {
    for (const auto& c : p.channels)
      if (c->name == name) return c->id;
    return std::nullopt;
  };

  // One 4-bar pattern holding every part.
  auto& pat = p.pattern_mut(0);
  pat.length_bars = 4;
  pat.rows.clear();
  std::uint64_t nid = 1;
  // One character per sixteenth step of a bar, '1' being a hit: the snare's hits at steps 4 and 12
  // fall on beats two and four. Each figure is repeated for the four bars, which makes 64 steps a
  // row.
  const char* figures[4] = {"1000100010001000", "0000100000001000", "1010101010101010", "0000100000001001"};
  const char* drums[4] = {"Kick", "Snare", "Hat", "Clap"};
  for (int d = 0; d < 4; ++d) {
    // Dereferenced without a check: the drums are Sampler rows, which the filter above never
    // removes. A drum name added here must also be in the table.
    auto& row = pat.rows[*id_of(drums[d])];
    for (int bar = 0; bar < 4; ++bar)
      for (int s = 0; s < 16; ++s) row.steps.push_back(model::Step{figures[d][s] == '1', 100});
  }
  // One bass root and one chord per bar, and four melody notes per bar, read as melody[bar * 4 +
  // q].
  const int roots[4] = {33, 29, 36, 31};
  const int chords[4][3] = {{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}};
  const int melody[16] = {76, 72, 74, 76, 77, 76, 72, 69, 79, 76, 72, 74, 74, 71, 67, 72};
  // Drops the note if its part was left out. The note was already made by then and has used up its
  // id, so the remaining parts get the same note ids with or without the SoundFont channels.
  auto add = [&](const char* who, model::Note n) {
    if (auto id = id_of(who)) pat.rows[*id].notes.push_back(n);
  };
  for (int bar = 0; bar < 4; ++bar) {
    const std::int64_t t0 = bar * kBar;
    // Eighth notes, each 60 ticks short of the next. The third and sixth (e = 2 and 5) jump up an
    // octave, and velocity alternates between 90 and 102.
    for (int e = 0; e < 8; ++e)
      add("Bass", note(nid, roots[bar] + (e % 3 == 2 ? 12 : 0), t0 + e * 480, 420, 90 + (e % 2) * 12));
    // The piano strikes the chord on beats one and three; the strings hold it an octave lower for
    // nearly the whole bar. The 30 ticks left free end a note before the same pitch starts again,
    // as 48 does in the first three bars.
    for (int k = 0; k < 3; ++k) {
      add("Piano", note(nid, chords[bar][k], t0, 1800, 84));
      add("Piano", note(nid, chords[bar][k], t0 + 2 * kBeat, 1800, 76));
      add("Strings", note(nid, chords[bar][k] - 12, t0, kBar - 30, 70));
    }
    add("Pad", note(nid, chords[bar][0] + 12, t0, kBar - 30, 70));
    add("Pad", note(nid, chords[bar][2] + 12, t0, kBar - 30, 64));
    for (int q = 0; q < 4; ++q) add("Lead", note(nid, melody[bar * 4 + q], t0 + q * kBeat, 900, 96));
  }
  // The loops above add notes chord tone by chord tone, so the piano row starts out as 57 at 0, 57
  // at 1920, 60 at 0. Sorting puts each row in order of start, then pitch.
  for (auto& [_, row] : pat.rows)
    std::stable_sort(row.notes.begin(), row.notes.end(), [](const model::Note& a, const model::Note& b) {
      return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
  p.playlist.clips.clear();
  // Four clips of four bars for each repeat: a `multiple` of 3 gives 12 clips, or 48 bars. Zero
  // leaves the playlist empty.
  const int clips = kBars / 4 * multiple;
  for (int i = 0; i < clips; ++i) {
    model::PatternClip clip;
    clip.id = model::ClipId("c" + std::to_string(i + 1));
    clip.pattern = pat.id;
    clip.track = 0;
    // Clips lie end to end on one track: clip 1 starts at tick 15360, where clip 0 ends.
    clip.start = i * 4 * kBar;
    clip.length = 4 * kBar;
    p.playlist.clips.push_back(clip);
  }
  return p;
}

// The dense song: the same parts plus an arpeggio and a pluck on strips 6 and 7, every one of the eight
// strips with three or four effects (EQ, compressor, reverb, delay, saturation, distortion, width, filter),
// and a master chain of EQ, compressor, multiband and limiter, as mixes usually are.
inline model::Project dense_song(int multiple, bool soundfont) {
  model::Project p = song(multiple, soundfont);
  using K = model::EffectKind;
  const auto strip = [&](std::size_t i) -> model::MixerTrack& { return p.track_mut(i); };
  model::ParamMap short_room{{"mix", 20.0f}};
  model::ParamMap echo{{"mix", 18.0f}};
  // Assigning replaces the whole chain that `song` put on the strip, while the sends of strips 0
  // to 5 stay as they were. `short_room` and `echo` are passed by value, so each slot has its own
  // copy.
  strip(0).effects = {effect(p, K::Eq), effect(p, K::Compressor), effect(p, K::Saturation),
                      effect(p, K::Reverb, short_room)};
  strip(1).effects = {effect(p, K::Eq), effect(p, K::Compressor, {{"sidechain", 1.0f}}),
                      effect(p, K::Saturation), effect(p, K::Filter)};
  strip(2).effects = {effect(p, K::Eq), effect(p, K::Compressor), effect(p, K::Delay, echo),
                      effect(p, K::Reverb, short_room)};
  strip(3).effects = {effect(p, K::Eq), effect(p, K::Width), effect(p, K::Reverb, short_room)};
  strip(4).effects = {effect(p, K::Filter), effect(p, K::Eq), effect(p, K::Width), effect(p, K::Delay, echo)};
  strip(5).effects = {effect(p, K::Distortion), effect(p, K::Eq), effect(p, K::Compressor),
                      effect(p, K::Delay, echo)};
  strip(6).effects = {effect(p, K::Eq), effect(p, K::Saturation), effect(p, K::Delay, echo)};
  strip(7).effects = {effect(p, K::Filter), effect(p, K::Distortion), effect(p, K::Eq), effect(p, K::Width)};
  strip(6).sends = {model::MixerSend{8, -12.0f, false}};
  strip(7).sends = {model::MixerSend{9, -12.0f, false}};
  p.mixer.master.mut().effects = {effect(p, K::Eq), effect(p, K::Compressor), effect(p, K::Multiband),
                                  effect(p, K::Limiter)};
  // The loop takes its element type from the first tuple, which is why 6 is spelled as
  // std::size_t; the braced second entry converts to that type.
  for (const auto& [name, preset, track] :
       {std::tuple{"Arp", "Square Lead", std::size_t{6}}, {"Pluck", "Warm Pad", 7}}) {
    model::Channel c;
    // Named rather than numbered, so these ids can't collide with ch1 to ch9. The pattern rows
    // below must use the same strings, since indexing with another id would silently create a row
    // that belongs to no channel.
    c.id = model::ChannelId(std::string("ch") + name);
    c.name = name;
    c.instrument = synth(preset);
    c.mixer_track = track;
    c.gain_db = -9.0f;
    p.channels.push_back(std::move(c));
  }
  auto& pat = p.pattern_mut(0);
  // Starts far above the 92 ids that `song` uses, so note ids stay unique within the pattern.
  std::uint64_t nid = 100000;
  const int arp[8] = {57, 60, 64, 67, 69, 67, 64, 60};
  for (int bar = 0; bar < 4; ++bar)
    for (int e = 0; e < 16; ++e) {
      // Sixteenth notes that run through the eight-note figure twice a bar, an octave up. Both new
      // rows are filled in time order, so they need no sort.
      pat.rows[model::ChannelId("chArp")].notes.push_back(
          note(nid, arp[e % 8] + 12, bar * kBar + e * 240, 200, 80));
      // One pluck per beat, with the figure shifted by the bar number: bar 1 takes entries 1, 5, 1
      // and 5, which are 60, 67, 60 and 67.
      if (e % 4 == 0)
        pat.rows[model::ChannelId("chPluck")].notes.push_back(
            note(nid, arp[(e + bar) % 8], bar * kBar + e * 240, 700, 72));
    }
  return p;
}

// Length of the arrangement alone, without any effect tail: bars times four beats times 60 over
// the tempo, so 3840 / 85 = 45.2 s for a `multiple` of 1.
inline double song_seconds(int multiple) {
  return kBars * multiple * 4 * 60.0 / kTempo;
}

}  // namespace bench_song
