/*
 * Works out which chords sound when in a render and gives each one its pitches. resolve_chords
 * takes the recipe's progression if there is one, otherwise it repeats the context's chords.
 * voice_chords passes the resulting events to voice_progression, may retry for a smoother loop,
 * then adds bass notes and checks low intervals. Problems that do not stop the work are added to
 * the caller's warning list.
 */
#include "theory/recipe_chords.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "base/num.hpp"

namespace tavrin::theory::recipe {

// Must agree with the bar length in layout_progression, since both measure the same render.
// Multiplying before dividing keeps 7/8 exact at 3360.
std::int64_t bar_ticks(Meter meter) {
  const std::uint32_t num = std::max<std::uint32_t>(meter.numerator, 1);
  const std::uint32_t den = std::max<std::uint32_t>(meter.denominator, 1);
  return static_cast<std::int64_t>(num * 3840 / den);
}

std::expected<std::vector<ChordEvent>, std::string> resolve_chords(
    const Context& context, const std::optional<std::string>& progression, std::uint32_t bars_per_chord) {
  if (progression) {
    auto parsed = parse_progression(*progression, context.key);
    if (!parsed)
      return std::unexpected(fmt::format("进行「{}」有问题：{}", *progression, parsed.error().display()));
    return layout_progression(*parsed, context.meter.numerator, context.meter.denominator, context.bars,
                              bars_per_chord);
  }
  // Chords shorter than one tick are dropped, and the rest are sorted so that the tiling loop can
  // stop at the first one past the end.
  std::vector<ChordEvent> kept;
  for (const auto& c : context.chords)
    if (c.length >= 1) kept.push_back(c);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ChordEvent& a, const ChordEvent& b) { return a.start < b.start; });
  // The cycle runs from tick 0 to the latest end, so silence before the first chord is repeated
  // too.
  std::int64_t cycle = 0;
  for (const auto& c : kept) cycle = std::max(cycle, base::saturating_add(c.start, c.length));
  if (kept.empty() || cycle < 1)
    return std::unexpected(
        std::string("没有和弦可用：请在配方里写 progression（例如 \"i–VI–III–VII\" 或 \"Am F C "
                    "G\"），或者在上下文里提供和弦序列"));
  const std::int64_t render = bar_ticks(context.meter) * static_cast<std::int64_t>(context.bars);
  std::vector<ChordEvent> out;
  // The check above keeps cycle at 1 or more, so the offset always advances. With chords at 0 and
  // 3840, each 3840 long, and a render of 11520, the second pass starts at 7680 and only its first
  // chord fits. Saturating addition ends the loop instead of overflowing.
  for (std::int64_t offset = 0; offset < render; offset = base::saturating_add(offset, cycle)) {
    for (const auto& c : kept) {
      const std::int64_t start = base::saturating_add(c.start, offset);
      if (start >= render) break;
      out.push_back(ChordEvent{c.chord, start, std::min(c.length, render - start)});
    }
  }
  return out;
}

namespace {

// Sums the semitone moves between notes of equal index; surplus notes in the longer voicing are
// not counted.
std::int64_t movement(const Voicing& a, const Voicing& b) {
  std::int64_t m = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    m += std::llabs(static_cast<std::int64_t>(a[i]) - b[i]);
  return m;
}

// Includes the step from the last voicing back to the first. The list must not be empty, which the
// callers check first.
std::int64_t cycle_cost(const std::vector<Voicing>& v) {
  std::int64_t c = 0;
  for (std::size_t i = 1; i < v.size(); ++i) c += movement(v[i - 1], v[i]);
  return c + movement(v.back(), v.front());
}

void add_once(std::vector<Warning>& list, Warning w) {
  if (std::find(list.begin(), list.end(), w) == list.end()) list.push_back(std::move(w));
}

}  // namespace

std::vector<VoicedChord> voice_chords(const std::vector<ChordEvent>& events, const VoicingOptions& options,
                                      std::vector<Warning>& warnings) {
  // The clamping warnings come before the empty check, so they are reported even when there are no
  // events.
  if (options.center < 0 || options.center > 127)
    warnings.push_back(
        Warning::make("center_clamped", fmt::format("center = {} 超出 0–127，已夹到范围内", options.center)));
  if (options.voices && (*options.voices < 1 || *options.voices > 8))
    warnings.push_back(Warning::make("voices_clamped", "voices 超出 1–8，已夹到范围内"));
  std::vector<VoicedChord> out;
  if (events.empty()) return out;

  // Without a requested count, the first chord decides for the whole progression: 4 voices if it
  // has four or more intervals, otherwise 3.
  std::uint64_t count =
      options.voices ? *options.voices : (events.front().chord.intervals.size() >= 4 ? 4 : 3);
  count = std::clamp<std::uint64_t>(count, 1, 8);
  const std::int32_t centre = std::clamp(options.center, 0, 127);
  std::optional<std::int32_t> bass_octave;
  if (options.bass_octave) bass_octave = std::clamp(*options.bass_octave, -1, 9);
  const VoicingKind kind = options.voicing;
  const bool own = kind == VoicingKind::ShellA || kind == VoicingKind::ShellB ||
                   kind == VoicingKind::RootlessA || kind == VoicingKind::RootlessB ||
                   kind == VoicingKind::Power;

  std::vector<Chord> chords;
  chords.reserve(events.size());
  for (const auto& e : events) chords.push_back(e.chord);
  const Chord& first = chords.front();

  // A slash bass on the first chord picks the starting inversion by its index in pcs(). A bass
  // outside the chord leaves this at 0 and is added below the voicing later.
  std::uint32_t inversion = 0;
  if (first.bass) {
    auto pcs = first.pcs();
    auto it = std::find(pcs.begin(), pcs.end(), first.bass->pc());
    if (it != pcs.end()) inversion = static_cast<std::uint32_t>(it - pcs.begin());
  }

  VoicingSettings settings;
  settings.kind = kind;
  settings.leading = options.voice_leading;
  settings.center = centre;
  settings.low = 36;
  settings.high = 84;
  settings.voices = static_cast<std::int32_t>(count);
  // With a bass octave, the loop further down adds the root or slash bass itself.
  settings.drop_root = bass_octave.has_value();
  settings.keep_all_tones = own;
  FreeSearchSettings search;
  search.low = 36;
  search.high = 84;
  search.radius = 7;
  search.center = centre;
  search.top_weight = 5;
  search.center_weight = 1;
  search.parallel_weight = 0;
  search.check_low = false;

  auto voiced = voice_progression(chords, settings, search, inversion);
  // Kept apart from voiced, which a better attempt may replace, so a fallback in any attempt is
  // still reported.
  bool fallback = voiced.fallback;

  const bool leads =
      options.voice_leading == VoiceLeading::Nearest || options.voice_leading == VoiceLeading::Free;
  // Tries other starting inversions only when the loop from last chord to first moves more than 12
  // semitones in total. A written bass on the first chord rules this out, since it already fixes
  // the inversion.
  if (leads && options.cyclic && chords.size() > 1 && !first.bass && !voiced.voicings.empty() &&
      movement(voiced.voicings.back(), voiced.voicings.front()) > 12) {
    std::int64_t best = cycle_cost(voiced.voicings);
    const std::size_t tries = voiced.voicings.front().size();
    for (std::uint32_t k = 1; k < tries; ++k) {
      auto attempt = voice_progression(chords, settings, search, k);
      fallback = fallback || attempt.fallback;
      if (attempt.voicings.empty()) continue;
      std::int64_t cost = cycle_cost(attempt.voicings);
      // The strict comparison keeps the earlier inversion when costs tie.
      if (cost < best) {
        best = cost;
        voiced = std::move(attempt);
      }
    }
  }

  std::vector<Warning> local;
  if (fallback)
    local.push_back(Warning::make("voice_leading_fallback",
                                  "逐声部搜索没有找到满足条件的排列，个别和弦改用了最近转位法"));

  auto& voicings = voiced.voicings;
  for (std::size_t i = 0; i < voicings.size() && i < chords.size(); ++i) {
    auto& v = voicings[i];
    const Chord& c = chords[i];
    if (bass_octave) {
      const int pc = c.bass ? c.bass->pc() : c.root.pc();
      // The extra 12 matches the octave numbers of pitch_name: octave 2 with class 9 gives 45,
      // "A2".
      v.insert(v.begin(), *bass_octave * 12 + pc + 12);
    } else if (c.bass && !v.empty()) {
      const int cls = c.bass->pc();
      auto pcs = c.pcs();
      if (std::find(pcs.begin(), pcs.end(), cls) == pcs.end()) {
        const std::int32_t lowest = *std::min_element(v.begin(), v.end());
        // Finds the nearest pitch of the bass class strictly below the voicing. For lowest 60 and
        // class 2, mod12(57) is 9, so the bass is 50; if the lowest note already had that class,
        // the result would be an octave lower.
        v.insert(v.begin(), lowest - mod12(lowest - cls - 1) - 1);
      }
    }
    // The added bass may equal a voiced pitch or lie above some of them, so order and uniqueness
    // are restored here.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }
  // Runs after the bass notes are in place so that the intervals they form are checked too.
  for (std::size_t i = 0; i < voicings.size() && i < chords.size(); ++i)
    for (const auto& finding : check_low_intervals(voicings[i]))
      local.push_back(Warning::make("low_interval_limit", fmt::format("第 {} 个和弦（{}）：{}", i + 1,
                                                                      chords[i].symbol(), finding.message)));
  // The chord number is part of the message, so the same finding on two chords gives two warnings.
  for (auto& w : local) add_once(warnings, std::move(w));

  // Moves the pitches out, so it has to come after the checks that read them.
  for (std::size_t i = 0; i < events.size() && i < voicings.size(); ++i)
    out.push_back(VoicedChord{events[i].chord, std::move(voicings[i]), events[i].start, events[i].length});
  return out;
}

}  // namespace tavrin::theory::recipe
