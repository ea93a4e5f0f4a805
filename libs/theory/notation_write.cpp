/*
 * Turns timed notes into one line of text notation. write_score snaps notes to a 40-tick grid,
 * sorts them, drops duplicates, groups plain notes with equal start and length into chords, and
 * spreads these events over voices that do not overlap. Each voice becomes a row of tokens, and
 * the rows are joined by " ; ". The order of steps matters: duplicate removal and chord grouping
 * both rely on snapped, sorted notes.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/num.hpp"
#include "theory/notation.hpp"

namespace tavrin::theory {

namespace {

struct WriteEvent {
  std::vector<std::uint8_t> pitches;
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool slide = false;
  std::uint8_t velocity = 0;
};

struct DurationName {
  std::int64_t ticks;
  const char* text;
};
constexpr DurationName kDurationNames[] = {
    {3840, "1"}, {2880, "2."}, {1920, "2"},  {1440, "4."}, {960, "4"},   {720, "8."},
    {480, "8"},  {360, "16."}, {240, "16"},  {120, "32"},  {2560, "1t"}, {1280, "2t"},
    {640, "4t"}, {320, "8t"},  {160, "16t"}, {80, "32t"},  {40, "64t"},
};

// An exact table match wins, so 640 is "4t" and not a sum. Other lengths are split greedily,
// largest part first: 600 gives "8+32" (480 + 120).
std::string duration_text(std::int64_t d) {
  for (const auto& n : kDurationNames)
    if (n.ticks == d) return n.text;
  if (d < 40) return "64t";
  static constexpr std::pair<std::int64_t, const char*> parts[] = {
      {3840, "1"}, {2880, "2."}, {1920, "2"}, {1440, "4."}, {960, "4"},  {720, "8."},
      {480, "8"},  {360, "16."}, {240, "16"}, {120, "32"},  {80, "32t"}, {40, "64t"}};
  std::string out;
  std::int64_t left = d;
  for (auto [ticks, text] : parts)
    while (left >= ticks) {
      if (!out.empty()) out += "+";
      out += text;
      left -= ticks;
    }
  return out;
}

// Rounds to the nearest multiple of 40, halves going up: 19 gives 0, 20 gives 40.
std::int64_t to_grid(std::int64_t t) {
  return base::div_floor(2 * t + 40, 80) * 40;
}

}  // namespace

WrittenScore write_score(const std::vector<TNote>& input, std::uint8_t numerator, std::uint8_t denominator,
                         const std::optional<Key>& key) {
  WrittenScore out;
  std::vector<TNote> notes;
  notes.reserve(input.size());
  for (const auto& n : input) {
    TNote m;
    m.start = std::max<std::int64_t>(0, to_grid(n.start));
    // Snapping the end rather than the length keeps touching notes touching, unless the 40-tick
    // minimum applies.
    std::int64_t end = std::max(m.start + 40, to_grid(n.start + n.length));
    m.length = end - m.start;
    m.pitch = std::min<std::uint8_t>(n.pitch, 127);
    m.velocity = std::clamp<std::uint8_t>(n.velocity, 1, 127);
    m.slide = n.slide;
    // Shifts of up to 5 ticks are tolerated: start 3 with length 478 becomes 0 and 480.
    if (std::llabs(m.start - n.start) > 5 || std::llabs(end - (m.start + n.length)) > 5)
      out.approximate = true;
    notes.push_back(m);
  }
  sort_notes(notes);
  {
    std::vector<TNote> unique;
    for (const auto& n : notes) {
      // Sorting puts duplicates side by side, lowest velocity first, so the quietest copy is kept.
      if (!unique.empty() && unique.back().start == n.start && unique.back().pitch == n.pitch &&
          unique.back().length == n.length) {
        out.approximate = true;
        continue;
      }
      unique.push_back(n);
    }
    notes = std::move(unique);
  }

  std::vector<WriteEvent> events;
  for (const auto& n : notes) {
    bool joined = false;
    if (!n.slide) {
      // Notes arrive by rising pitch, so a chord's pitches stay ascending and it keeps the
      // velocity of its lowest note.
      for (auto it = events.rbegin(); it != events.rend() && it->start == n.start; ++it)
        if (it->length == n.length && !it->slide) {
          it->pitches.push_back(n.pitch);
          joined = true;
          break;
        }
    }
    if (!joined) events.push_back(WriteEvent{{n.pitch}, n.start, n.length, n.slide, n.velocity});
  }
  std::stable_sort(events.begin(), events.end(), [](const WriteEvent& a, const WriteEvent& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.pitches.front() < b.pitches.front();
  });

  // First fit: an event joins the first voice whose last event has ended by its start. Voices
  // point into events, so that vector must not change from here on.
  std::vector<std::vector<const WriteEvent*>> voices;
  for (const auto& e : events) {
    bool placed = false;
    for (auto& v : voices)
      if (v.back()->start + v.back()->length <= e.start) {
        v.push_back(&e);
        placed = true;
        break;
      }
    if (!placed) voices.push_back({&e});
  }

  const std::int64_t bar =
      std::max<std::int64_t>(numerator, 1) * 3840 / std::max<std::int64_t>(denominator, 1);
  auto name = [&](int pitch) { return key ? key->pitch_name(pitch) : pitch_name(pitch); };
  std::vector<std::string> lines;
  for (const auto& voice : voices) {
    std::vector<std::string> tokens;
    std::int64_t p = 0;
    std::int64_t last_duration = 960;
    std::optional<int> last_velocity;
    // A length is written only when it differs from the last one in this voice, rests included. A
    // bar line appears only where a token ends on it, so a note held across one is not split.
    auto emit = [&](const std::string& head, std::int64_t d) {
      if (d == last_duration)
        tokens.push_back(head);
      else {
        tokens.push_back(fmt::format("{}:{}", head, duration_text(d)));
        last_duration = d;
      }
      p += d;
      if (p % bar == 0) tokens.push_back("|");
    };
    // Rests are cut at bar lines: in 4/4 a gap from 2880 to 4800 becomes two rests of 960.
    for (const auto* e : voice) {
      while (p < e->start) emit("r", std::min(bar - base::mod_floor(p, bar), e->start - p));
      // Comparing with the last written velocity lets slow drift show: after 90, 96 is skipped but
      // 100 is written.
      if (!last_velocity || std::abs(e->velocity - *last_velocity) > 8) {
        tokens.push_back(fmt::format("v{}", e->velocity));
        last_velocity = e->velocity;
      }
      std::string head;
      if (e->slide)
        head = "~" + name(e->pitches.front());
      else if (e->pitches.size() == 1)
        head = name(e->pitches.front());
      else {
        head = "[";
        for (std::size_t i = 0; i < e->pitches.size(); ++i) head += (i ? " " : "") + name(e->pitches[i]);
        head += "]";
      }
      emit(head, e->length);
    }
    std::string line;
    for (std::size_t i = 0; i < tokens.size(); ++i) line += (i ? " " : "") + tokens[i];
    lines.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) out.text += (i ? " ; " : "") + lines[i];
  out.voices = voices.size();
  return out;
}

}  // namespace tavrin::theory
