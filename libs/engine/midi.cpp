/*
 * Turns a project into a Standard MIDI File with one conductor track and one track per channel.
 * Notes are expanded from the song or a pattern, optionally cut to a range, split by channel and
 * converted to timed events, which are then serialized with delta times. Slide notes do not sound
 * on their own: they become pitch bends on notes already playing. The whole file is built in
 * memory before anything is written to disk.
 */
#include "engine/midi.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/fsio.hpp"

namespace tavrin::engine {
namespace {

// Spacing in ticks between bend samples along a glide; at 960 ticks per quarter note that is 32
// samples per quarter.
constexpr std::int64_t bend_step = 30;
// 0x0FFFFFFF, the largest value that fits the four-byte limit of a MIDI variable-length number.
constexpr std::int64_t max_delta = 268435455;

// A straight pitch ramp in semitones over ticks, holding its end values outside the span.
struct Glide {
  std::int64_t start = 0;
  double from = 0.0;
  std::int64_t end = 0;
  double to = 0.0;
  double at(std::int64_t x) const noexcept {
    // Tested first, so a zero-length glide yields its target and the division below runs only when
    // end is greater than start. From 0 to 2 over ticks 0 to 120, tick 30 gives 0.5.
    if (x >= end) return to;
    if (x <= start) return from;
    return from + (to - from) * static_cast<double>(x - start) / static_cast<double>(end - start);
  }
};

struct Sounding {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint8_t pitch = 0;
};

// Maps semitones to the 14-bit bend value with 8192 as centre: +2 in a range of 12 gives 9557.
// Full upward bend computes to 16384 and is capped at 16383.
std::uint16_t bend_value(double offset, double range) noexcept {
  const double v = std::round(offset / range * 8192.0 + 8192.0);
  // Written as a negated comparison so that NaN also lands here, before the integer cast.
  if (!(v > 0.0)) return 0;
  if (v > 16383.0) return 16383;
  return static_cast<std::uint16_t>(v);
}

class Bytes {
 public:
  std::string out;
  void u8(unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); }
  void u16be(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void u32be(std::uint32_t v) {
    u8(v >> 24);
    u8(v >> 16);
    u8(v >> 8);
    u8(v);
  }
  // Collects 7-bit groups from the lowest up and emits them in reverse, with the high bit set on
  // all but the last: 200 becomes 81 48 in hex. Five bytes of buffer hold any 32-bit value.
  void vlq(std::uint32_t v) {
    unsigned char buf[5];
    int n = 0;
    buf[n++] = static_cast<unsigned char>(v & 0x7F);
    while ((v >>= 7) != 0) buf[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
    while (n > 0) u8(buf[--n]);
  }
  void meta(std::uint32_t delta, unsigned type, std::string_view data) {
    vlq(delta);
    u8(0xFF);
    u8(type);
    vlq(static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 0x0FFFFFFF)));
    out.append(data.substr(0, 0x0FFFFFFF));
  }
  void msg(std::uint32_t delta, unsigned status, unsigned a, unsigned b) {
    vlq(delta);
    u8(status);
    u8(a & 0x7F);
    u8(b & 0x7F);
  }
  void msg1(std::uint32_t delta, unsigned status, unsigned a) {
    vlq(delta);
    u8(status);
    u8(a & 0x7F);
  }
};

// A chunk is a four-character tag, a big-endian 32-bit body length and the body, so the body must
// be finished before this is called.
void chunk(std::string& file, const char* tag, const std::string& body) {
  Bytes b;
  b.out.append(tag, 4);
  b.u32be(static_cast<std::uint32_t>(body.size()));
  file += b.out;
  file += body;
}

std::string conductor(const model::Project& p) {
  Bytes t;
  t.meta(0, 0x03, p.name);
  const double bpm = std::isnan(p.tempo_bpm) ? 1.0 : std::max(p.tempo_bpm, 1.0);
  // Microseconds per quarter note must fit 24 bits: 120 BPM gives 500000, and tempos below about
  // 3.58 BPM all hit the upper limit.
  const double us = std::clamp(std::round(60000000.0 / bpm), 1.0, 16777215.0);
  const auto tempo = static_cast<std::uint32_t>(us);
  t.meta(0, 0x51,
         std::string{static_cast<char>(tempo >> 16), static_cast<char>((tempo >> 8) & 0xFF),
                     static_cast<char>(tempo & 0xFF)});
  const std::uint8_t den = p.meter.denominator;
  // The file stores the denominator as a power of two, so 8 is written as 3.
  const int log2 = den <= 1 ? 0 : std::countr_zero(den);
  t.meta(0, 0x58, std::string{static_cast<char>(p.meter.numerator), static_cast<char>(log2), 24, 8});
  t.meta(0, 0x2F, "");
  return t.out;
}

std::string channel_track(const model::Channel& ch, std::size_t index, const ChannelEvents& evs) {
  // MIDI has 16 channels, so the numbering wraps: project channel 17 shares channel 1 with project
  // channel 1, counting from zero.
  const unsigned c = static_cast<unsigned>(index % 16);
  Bytes t;
  t.meta(0, 0x03, ch.name);
  if (const auto* sf = std::get_if<model::Instrument::SoundFont>(&ch.instrument.value)) {
    t.msg(0, 0xB0 | c, 0, std::min<unsigned>(sf->bank, 127));
    t.msg1(0, 0xC0 | c, std::min<unsigned>(sf->program, 127));
  }
  // Selects registered parameter 0, the bend range, sets it in semitones with zero cents, then
  // deselects it with 127/127 so later data entry cannot change it. This precedes the notes
  // because every bend value is scaled to this range.
  if (evs.bend_range != 0) {
    t.msg(0, 0xB0 | c, 101, 0);
    t.msg(0, 0xB0 | c, 100, 0);
    t.msg(0, 0xB0 | c, 6, evs.bend_range);
    t.msg(0, 0xB0 | c, 38, 0);
    t.msg(0, 0xB0 | c, 101, 127);
    t.msg(0, 0xB0 | c, 100, 127);
  }
  std::int64_t prev = 0;
  for (const MidiEv& e : evs.events) {
    const auto delta = static_cast<std::uint32_t>(std::clamp<std::int64_t>(e.tick - prev, 0, max_delta));
    prev = e.tick;
    switch (e.kind) {
      case MidiEv::Kind::NoteOff:
        t.msg(delta, 0x80 | c, e.value, 0);
        break;
      case MidiEv::Kind::Bend:
        // The 14-bit value is split into two 7-bit halves, low half first as MIDI requires.
        t.msg(delta, 0xE0 | c, e.value & 0x7F, e.value >> 7);
        break;
      case MidiEv::Kind::NoteOn:
        t.msg(delta, 0x90 | c, e.value, e.velocity);
        break;
    }
  }
  t.meta(0, 0x2F, "");
  return t.out;
}

}  // namespace

ChannelEvents channel_events(std::vector<TickNote> notes) {
  // Slides sort before ordinary notes at the same tick, and pitch breaks further ties.
  std::stable_sort(notes.begin(), notes.end(), [](const TickNote& a, const TickNote& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.slide != b.slide) return a.slide;
    return a.pitch < b.pitch;
  });

  ChannelEvents result;
  std::vector<MidiEv>& evs = result.events;
  std::vector<Sounding> sounding;
  std::vector<Glide> segments;
  // Ticks at which the bend must return to centre.
  std::vector<std::int64_t> resets;
  bool bend_active = false;
  Glide glide;

  auto offset_at = [&](std::int64_t t) { return bend_active ? glide.at(t) : 0.0; };
  // Releases every sounding note whose end is before `t` (or at `t` when `inclusive`).
  auto release = [&](std::int64_t t, bool inclusive, bool all) {
    bool released = false;
    std::int64_t latest = INT64_MIN;
    std::erase_if(sounding, [&](const Sounding& s) {
      if (!(all || s.end < t || (inclusive && s.end == t))) return false;
      evs.push_back({s.end, MidiEv::Kind::NoteOff, std::min<std::uint16_t>(s.pitch, 127), 0});
      latest = std::max(latest, s.end);
      released = true;
      return true;
    });
    // Once the last bent note ends, the bend is scheduled back to centre at the latest end, so it
    // does not detune what follows.
    if (released && sounding.empty() && bend_active) {
      resets.push_back(latest);
      bend_active = false;
    }
  };

  for (std::size_t i = 0; i < notes.size();) {
    const std::int64_t t = notes[i].start;
    std::size_t j = i;
    while (j < notes.size() && notes[j].start == t) ++j;
    // Notes ending exactly at t are kept for now, so a slide starting there can still pick them up
    // and extend them.
    release(t, false, false);
    for (std::size_t k = i; k < j; ++k) {
      const TickNote& n = notes[k];
      // A slide with nothing sounding has no note to bend and is dropped.
      if (!n.slide || sounding.empty()) continue;
      // The slide is measured from the most recently started note, or the highest of those started
      // together.
      const Sounding* src = &sounding.front();
      for (const Sounding& s : sounding)
        if (s.start > src->start || (s.start == src->start && s.pitch > src->pitch)) src = &s;
      // Starts from the current bend, so chained slides join without a jump: after a slide from 60
      // to 64, a slide to 67 runs from 4 to 7.
      const Glide seg{t, offset_at(t), n.end, static_cast<double>(n.pitch) - static_cast<double>(src->pitch)};
      // Bend acts on the whole channel, so every sounding note is held at least until the slide
      // ends.
      for (Sounding& s : sounding) s.end = std::max(s.end, n.end);
      segments.push_back(seg);
      glide = seg;
      bend_active = true;
    }
    // Now the notes ending at t are released, before new ones are added to the sounding list.
    release(t, true, false);
    for (std::size_t k = i; k < j; ++k) {
      const TickNote& n = notes[k];
      if (n.slide) continue;
      // A new note must start at its own pitch, so a non-zero bend is reset at its first tick.
      if (bend_active && offset_at(t) != 0.0) {
        resets.push_back(t);
        bend_active = false;
      }
      // A note-on with velocity 0 means note-off in MIDI, so 0 is raised to 1.
      const std::uint8_t vel = n.velocity == 0 ? 1 : std::min<std::uint8_t>(n.velocity, 127);
      evs.push_back({t, MidiEv::Kind::NoteOn, std::min<std::uint16_t>(n.pitch, 127), vel});
      sounding.push_back({n.start, n.end, n.pitch});
    }
    i = j;
  }
  release(0, false, true);

  if (!segments.empty()) {
    double widest = 0.0;
    // The range depends on the widest bend of the whole channel, which is why bends are emitted
    // only after the note loop. A widest bend of 7 gives 12, and 15 gives 24; beyond 48,
    // bend_value clamps.
    for (const Glide& s : segments) widest = std::max({widest, std::abs(s.from), std::abs(s.to)});
    result.bend_range = widest <= 12.0 ? 12 : widest <= 24.0 ? 24 : 48;
    const double range = result.bend_range;
    std::vector<std::int64_t> bounds;
    for (const Glide& s : segments) bounds.push_back(s.start);
    bounds.insert(bounds.end(), resets.begin(), resets.end());
    std::sort(bounds.begin(), bounds.end());
    for (const Glide& s : segments) {
      // A glide is cut off at the next glide start or reset after its own start, so an older glide
      // adds no bends from there on.
      const auto it = std::upper_bound(bounds.begin(), bounds.end(), s.start);
      const bool has_b = it != bounds.end();
      const std::int64_t b = has_b ? *it : INT64_MAX;
      std::int64_t last = s.start;
      // A glide over ticks 0 to 100 is sampled at 0, 30, 60 and 90, then at 100 by the step below.
      // If a reset falls at 70, the samples are 0, 30, 60 and then 69.
      for (std::int64_t x = s.start; x <= s.end && x < b; x += bend_step) {
        evs.push_back({x, MidiEv::Kind::Bend, bend_value(s.at(x), range), 0});
        last = x;
        if (s.end - x < bend_step) break;
      }
      if (s.end < b) {
        evs.push_back({s.end, MidiEv::Kind::Bend, bend_value(s.at(s.end), range), 0});
        last = s.end;
      }
      if (has_b && b <= s.end && last < b - 1)
        evs.push_back({b - 1, MidiEv::Kind::Bend, bend_value(s.at(b - 1), range), 0});
    }
  }
  for (std::int64_t r : resets) evs.push_back({r, MidiEv::Kind::Bend, 8192, 0});

  // Events were gathered out of time order, and delta times need them sorted. Sorting also puts
  // equal events side by side, so the double sample of a glide whose length is a multiple of 30 is
  // removed.
  std::sort(evs.begin(), evs.end());
  evs.erase(std::unique(evs.begin(), evs.end()), evs.end());
  return result;
}

std::expected<std::string, MidiError> export_midi(const model::Project& source,
                                                  const MidiExportOptions& options) {
  // The header stores the track count in 16 bits, and the conductor track takes one of them.
  if (source.channels.size() + 1 >= 65536)
    return std::unexpected(MidiError{"track count exceeds 16 bit range"});
  std::optional<model::Project> unswung;
  if (!options.swing) {
    // Swing is cleared on a copy, since the source is const and expansion reads it from the
    // project.
    unswung = source;
    unswung->swing = 0.0f;
  }
  const model::Project& p = unswung ? *unswung : source;

  std::vector<TickNote> notes;
  if (options.song) {
    notes = expand_song(p);
  } else if (!p.patterns.empty()) {
    // The first pattern is the fallback, used when no id is given or none matches.
    const model::Pattern* chosen = &p.patterns.front().get();
    if (options.pattern) {
      for (const auto& pat : p.patterns)
        if (pat->id.text() == *options.pattern) {
          chosen = &pat.get();
          break;
        }
    }
    notes = expand_pattern(p, chosen->id.text());
  }
  if (options.range) {
    const auto [start, end] = *options.range;
    std::vector<TickNote> kept;
    for (const TickNote& n : notes) {
      // The range includes start but not end, and a note that began earlier is left out even if it
      // still sounds. For 960 to 1920, a note at 1800–2000 becomes 840–960.
      if (n.start < start || n.start >= end) continue;
      TickNote k = n;
      k.start = n.start - start;
      k.end = std::min(end, n.end) - start;
      kept.push_back(k);
    }
    notes = std::move(kept);
  }

  std::vector<std::vector<TickNote>> per_channel(p.channels.size());
  for (const TickNote& n : notes)
    if (n.channel < per_channel.size()) per_channel[n.channel].push_back(n);

  std::string file;
  Bytes header;
  // Format 1 means parallel tracks; then come the track count and 960 ticks per quarter note.
  header.u16be(1);
  header.u16be(static_cast<unsigned>(p.channels.size() + 1));
  header.u16be(960);
  chunk(file, "MThd", header.out);
  chunk(file, "MTrk", conductor(p));
  for (std::size_t i = 0; i < p.channels.size(); ++i)
    chunk(file, "MTrk", channel_track(p.channels[i].get(), i, channel_events(std::move(per_channel[i]))));
  return file;
}

std::expected<void, MidiError> write_midi_file(const std::filesystem::path& path,
                                               const model::Project& project,
                                               const MidiExportOptions& options) {
  auto bytes = export_midi(project, options);
  if (!bytes) return std::unexpected(bytes.error());
  // Reached only with a complete export, so a refused project leaves the destination untouched.
  auto written = base::write_bytes_atomic(path, *bytes);
  if (!written) return std::unexpected(MidiError{written.error().message()});
  return {};
}

}  // namespace tavrin::engine
