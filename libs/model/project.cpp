/*
 * Turns keys, pitches, colours and small enumerations into text, reads most of them back, builds a
 * new song and answers look-ups in it. The text readers report bad input through their return
 * value, and Key::from_str is layered on parse_pitch_class and key_mode_from_word. Look-ups by id
 * are linear scans that take the first match and give an index, a pointer into the document or
 * nothing. The const look-ups only read shared records, while mixer_track_mut goes through
 * Shared::mut, so a record shared with another copy of the project is made private before it is
 * changed.
 */
#include "model/project.hpp"

#include <algorithm>
#include <array>

#include "base/num.hpp"
#include "base/text.hpp"

namespace tavrin::model {

// ---------------------------------------------------------------------------------------------------
// Keys, pitches and colours

namespace {

// Indexed by the numeric value of KeyMode, so the order must follow the enumeration. The words
// stay lowercase with single spaces because Key::from_str brings its input to that form before
// comparing.
constexpr std::array<std::string_view, key_mode_count> kKeyModeWords{
    "major",     "minor",          "dorian",        "phrygian",         "lydian",           "mixolydian",
    "locrian",   "harmonic minor", "melodic minor", "major pentatonic", "minor pentatonic", "blues",
    "chromatic",
};

// Mixes sharps and flats (Eb, Ab, Bb), unlike kNoteNames below, so pitch class 3 is written "Eb"
// in a key but "D#" in a note name.
constexpr std::array<std::string_view, 12> kTonicNames{"C",  "C#", "D",  "Eb", "E",  "F",
                                                       "F#", "G",  "Ab", "A",  "Bb", "B"};
constexpr std::array<std::string_view, 12> kNoteNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B"};

// These signs take several bytes in UTF-8, which is why the parser strips them by size() and not
// by one character.
constexpr std::string_view kSharpSign = "\u266F";  // ♯
constexpr std::string_view kFlatSign = "\u266D";   // ♭

}  // namespace

std::string_view key_mode_word(KeyMode mode) noexcept {
  // A KeyMode can be cast from any byte, so the index is checked before the table is read.
  const auto i = static_cast<std::size_t>(mode);
  return i < kKeyModeWords.size() ? kKeyModeWords[i] : std::string_view{};
}

std::optional<KeyMode> key_mode_from_word(std::string_view word) noexcept {
  for (std::size_t i = 0; i < kKeyModeWords.size(); ++i) {
    if (kKeyModeWords[i] == word) return static_cast<KeyMode>(i);
  }
  return std::nullopt;
}

std::string_view tonic_name(std::uint8_t pitch_class) noexcept {
  return kTonicNames[pitch_class % 12];
}

std::optional<std::pair<std::uint8_t, std::string_view>> parse_pitch_class(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  int pc = 0;
  switch (text.front()) {
    case 'C':
    case 'c':
      pc = 0;
      break;
    case 'D':
    case 'd':
      pc = 2;
      break;
    case 'E':
    case 'e':
      pc = 4;
      break;
    case 'F':
    case 'f':
      pc = 5;
      break;
    case 'G':
    case 'g':
      pc = 7;
      break;
    case 'A':
    case 'a':
      pc = 9;
      break;
    case 'B':
    case 'b':
      pc = 11;
      break;
    default:
      return std::nullopt;
  }
  // At most one accidental is consumed. A lowercase b straight after the letter is taken as a
  // flat, so "A blues" needs its space; an uppercase B there is left in the rest.
  std::string_view rest = text.substr(1);
  if (rest.starts_with('#')) {
    pc += 1;
    rest.remove_prefix(1);
  } else if (rest.starts_with(kSharpSign)) {
    pc += 1;
    rest.remove_prefix(kSharpSign.size());
  } else if (rest.starts_with('b')) {
    pc -= 1;
    rest.remove_prefix(1);
  } else if (rest.starts_with(kFlatSign)) {
    pc -= 1;
    rest.remove_prefix(kFlatSign.size());
  }
  // Wraps both ends of the octave: "Cb" gives 0 - 1 = -1 and becomes 11, "B#" gives 11 + 1 = 12
  // and becomes 0. Adding 12 first matters because % keeps the sign of a negative number.
  pc = (pc + 12) % 12;
  return std::pair{static_cast<std::uint8_t>(pc), rest};
}

std::expected<Key, std::string> Key::from_str(std::string_view text) {
  const auto fail = [&] {
    return std::unexpected(base::quoted(text) + " is not a key like \"A minor\" or \"F# dorian\"");
  };
  const auto pc = parse_pitch_class(base::trim(text));
  if (!pc) return fail();
  // Copied into a string because the loop below edits it; pc->second is only a view into the
  // caller's text.
  std::string rest(base::trim(pc->second));
  for (char& c : rest) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-' || c == '_') c = ' ';
  }
  KeyMode mode;
  // A bare tonic such as "C" means major. The short forms are handled here because
  // key_mode_from_word knows full words only.
  if (rest.empty() || rest == "maj") {
    mode = KeyMode::Major;
  } else if (rest == "m" || rest == "min") {
    mode = KeyMode::Minor;
  } else if (auto m = key_mode_from_word(rest)) {
    mode = *m;
  } else {
    return fail();
  }
  return Key{pc->first, mode};
}

std::string Key::str() const {
  std::string out(tonic_name(tonic));
  out += ' ';
  out += key_mode_word(mode);
  return out;
}

std::string pitch_text(Pitch pitch) {
  std::string out(kNoteNames[pitch % 12]);
  out += std::to_string(static_cast<int>(pitch / 12) - 1);
  return out;
}

std::expected<Color, std::string> Color::from_str(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  std::uint32_t v = 0;
  // Exactly six digits are required, which also keeps v within 24 bits.
  bool ok = digits.size() == 6;
  for (std::size_t i = 0; ok && i < digits.size(); ++i) {
    const char c = digits[i];
    std::uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    else {
      ok = false;
      break;
    }
    // Each digit moves the earlier ones up four bits: "7f" gives 7, then 7 * 16 + 15 = 127.
    v = v * 16 + d;
  }
  if (!ok) return std::unexpected(base::quoted(text) + " is not a colour like #7fabda");
  return Color(v);
}

std::string Color::str() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  // Goes from the highest hex digit to the lowest, so leading zeros are kept: rgb 0x00000a becomes
  // "#00000a". Bits above 23 are never read.
  for (int shift = 20; shift >= 0; shift -= 4) out += kHex[(rgb >> shift) & 0xF];
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Instruments, targets and small enumerations

std::string_view Instrument::tag() const noexcept {
  // kind() is the variant's index cast to Kind, so the alternatives and the enumerators must stay
  // in the same order.
  switch (kind()) {
    case Kind::Sampler:
      return "sampler";
    case Kind::SoundFont:
      return "soundfont";
    case Kind::SynthPatch:
      return "synth";
  }
  return {};
}

const ParamMap& Instrument::params() const noexcept {
  // The explicit reference return type is needed: without it the lambda would return a copy of the
  // map and the method a dangling reference. The result refers into the active alternative and
  // dies when value is given another one.
  return std::visit([](const auto& v) -> const ParamMap& { return v.params; }, value);
}
ParamMap& Instrument::params() noexcept {
  return std::visit([](auto& v) -> ParamMap& { return v.params; }, value);
}

std::string MixerTrackRef::debug_text() const {
  if (is_master()) return "Master";
  return "Track(" + std::to_string(index) + ")";
}

const std::string& ParamTarget::param() const noexcept {
  return std::visit([](const auto& v) -> const std::string& { return v.param; }, value);
}

std::string ParamTarget::debug_text() const {
  std::string out;
  // Each case leaves its brace open; the shared tail after the switch adds the parameter and
  // closes it.
  switch (kind()) {
    case Kind::Channel:
      out = "Channel { channel: " + std::get<Channel>(value).channel.debug_text();
      break;
    case Kind::Instrument:
      out = "Instrument { channel: " + std::get<Instrument>(value).channel.debug_text();
      break;
    case Kind::MixerTrack:
      out = "MixerTrack { track: " + std::get<MixerTrack>(value).track.debug_text();
      break;
    case Kind::Effect:
      out = "Effect { effect: " + std::get<Effect>(value).effect.debug_text();
      break;
  }
  out += ", param: ";
  out += base::quoted(param());
  out += " }";
  return out;
}

std::string_view curve_shape_tag(CurveShape shape) noexcept {
  switch (shape) {
    case CurveShape::Linear:
      return "linear";
    case CurveShape::Curve:
      return "curve";
    case CurveShape::Stairs:
      return "stairs";
    case CurveShape::Hold:
      return "hold";
  }
  return {};
}

std::optional<CurveShape> curve_shape_from_tag(std::string_view tag) noexcept {
  // Searches through curve_shape_tag, so the two directions cannot disagree. A new shape must also
  // be added to this list, or its tag will not be read back.
  for (CurveShape s : {CurveShape::Linear, CurveShape::Curve, CurveShape::Stairs, CurveShape::Hold}) {
    if (curve_shape_tag(s) == tag) return s;
  }
  return std::nullopt;
}

std::string_view marker_kind_tag(MarkerKind kind) noexcept {
  switch (kind) {
    case MarkerKind::Section:
      return "section";
    case MarkerKind::LoopStart:
      return "loop_start";
  }
  return {};
}

std::optional<MarkerKind> marker_kind_from_tag(std::string_view tag) noexcept {
  if (tag == "section") return MarkerKind::Section;
  if (tag == "loop_start") return MarkerKind::LoopStart;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// The document

Project Project::create(std::string name) {
  Project p;
  p.schema_version = kSchemaVersion;
  p.name = std::move(name);
  p.tempo_bpm = 120;
  p.meter = Meter{4, 4};
  p.key.reset();
  p.swing = 0;
  Pattern first;
  first.id = PatternId("p1");
  first.name = "Pattern 1";
  first.length_bars = 1;
  p.patterns.emplace_back(std::move(first));
  for (int i = 1; i <= 8; ++i)
    p.playlist.tracks.push_back(PlaylistTrack{"Track " + std::to_string(i), false});
  for (int i = 1; i <= 8; ++i) {
    MixerTrack t;
    t.name = "Insert " + std::to_string(i);
    p.mixer.tracks.emplace_back(std::move(t));
  }
  MixerTrack master;
  master.name = "Master";
  p.mixer.master = Shared<MixerTrack>(std::move(master));
  p.revision = 0;
  // These are the next numbers to issue. Pattern starts at 2 because "p1" is already taken above.
  p.ids = IdCounters{.channel = 1, .pattern = 2, .clip = 1, .effect = 1, .note = 1};
  return p;
}

// Asking for the pointer already makes a shared record private, even if nothing is then written;
// use mixer_track for reading.
MixerTrack* Project::mixer_track_mut(MixerTrackRef ref) {
  // The master is tested first because index has no meaning for it.
  if (ref.is_master()) return &mixer.master.mut();
  if (ref.index >= mixer.tracks.size()) return nullptr;
  return &mixer.tracks[ref.index].mut();
}

std::optional<std::size_t> Project::channel_index(const ChannelId& id) const noexcept {
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (channels[i]->id == id) return i;
  }
  return std::nullopt;
}

const Channel* Project::channel(const ChannelId& id) const noexcept {
  const auto i = channel_index(id);
  // Points into the shared record. If channel_mut later makes that record private, this pointer
  // does not see the change, so look the channel up again.
  return i ? &*channels[*i] : nullptr;
}

std::optional<std::size_t> Project::pattern_index(const PatternId& id) const noexcept {
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i]->id == id) return i;
  }
  return std::nullopt;
}

const Pattern* Project::pattern(const PatternId& id) const noexcept {
  const auto i = pattern_index(id);
  return i ? &*patterns[*i] : nullptr;
}

const MixerTrack* Project::mixer_track(MixerTrackRef ref) const noexcept {
  if (ref.is_master()) return &*mixer.master;
  if (ref.index >= mixer.tracks.size()) return nullptr;
  return &*mixer.tracks[ref.index];
}

// The pointer refers to an element of the playlist's vector, so adding or removing automation
// clips can invalidate it.
const AutomationClip* Project::automation_clip(const ClipId& id) const noexcept {
  for (const AutomationClip& c : playlist.automation) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const AutomationLane* Project::automation_lane(const PatternId& pattern_id,
                                               const ParamTarget& target) const noexcept {
  const Pattern* p = pattern(pattern_id);
  if (p == nullptr) return nullptr;
  for (const AutomationLane& lane : p->automation) {
    // Targets are equal only when the case, the id or track, and the parameter name all match.
    if (lane.target == target) return &lane;
  }
  return nullptr;
}

std::optional<EffectLocation> Project::effect(const EffectId& id) const noexcept {
  // The slot pointer in the result refers into the track's effects vector and holds only while
  // that chain is unchanged.
  const auto search = [&](const MixerTrack& t, MixerTrackRef ref) -> std::optional<EffectLocation> {
    for (std::size_t s = 0; s < t.effects.size(); ++s) {
      if (t.effects[s].id == id) return EffectLocation{ref, s, &t.effects[s]};
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < mixer.tracks.size(); ++i) {
    if (auto found = search(*mixer.tracks[i], MixerTrackRef::track(i))) return found;
  }
  return search(*mixer.master, MixerTrackRef::master());
}

std::size_t Project::default_mixer_track(std::size_t n) const noexcept {
  std::size_t ordinary = 0;
  std::size_t last_ordinary = 0;
  // With tracks ordinary, send, ordinary and n = 1, index 0 is counted, index 1 skipped and index
  // 2 returned. With n = 5 the loop runs out and last_ordinary, 2, is the answer.
  for (std::size_t i = 0; i < mixer.tracks.size(); ++i) {
    if (mixer.tracks[i]->is_send) continue;
    if (ordinary == n) return i;
    ++ordinary;
    last_ordinary = i;
  }
  if (ordinary > 0) return last_ordinary;
  // Must come before the subtraction below, since size() - 1 on an empty list would wrap to a huge
  // number. The 0 returned here is not a valid track index.
  if (mixer.tracks.empty()) return 0;
  return std::min(n, mixer.tracks.size() - 1);
}

std::uint64_t Project::song_length_bars() const noexcept {
  // Starting at 0 means clips that end at or before tick 0 add nothing. Automation clips and
  // markers do not count towards the length.
  Ticks max_end = 0;
  for (const PatternClip& c : playlist.clips)
    max_end = std::max(max_end, base::saturating_add(c.start, c.length));
  if (max_end <= 0) return 0;
  const Ticks bar = meter.bar_ticks();
  // With a bar of 400 ticks, an end at 900 gives 2 full bars plus 1 for the remainder, so 3; an
  // end at 800 gives 2. Testing the remainder, instead of adding bar - 1 first, cannot overflow
  // when max_end has been saturated.
  return static_cast<std::uint64_t>(max_end / bar + (max_end % bar != 0 ? 1 : 0));
}

}  // namespace tavrin::model
