// Rendering a recipe: the time frame, the dispatch on its kind, the euclid, melody and steps kinds,
// and the finishing every kind shares (humanize, trim to the render, sort).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/num.hpp"
#include "theory/arp.hpp"
#include "theory/bass.hpp"
#include "theory/comp.hpp"
#include "theory/drum_notation.hpp"
#include "theory/drum_render.hpp"
#include "theory/drums.hpp"
#include "theory/notation.hpp"
#include "theory/recipe.hpp"
#include "theory/recipe_hash.hpp"

namespace tavrin::theory::recipe {

namespace {

constexpr std::uint32_t kMaxBars = 1024;

std::string too_many_notes(std::uint64_t estimate) {
  return fmt::format("这个配方要生成约 {} 个音符，超过一次最多 {} 个；请减少小节数或加大步长", estimate,
                     kMaxRenderNotes);
}

// Takes 64-bit input so that a sum is clamped before it is narrowed; lo and hi must themselves lie
// within 0 to 255.
std::uint8_t clamp_u8(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::uint8_t>(std::clamp(v, lo, hi));
}

// Working state of one render. It holds the context by reference, so it must not outlive it;
// length is the whole render in ticks, and the renderers append to warnings, which try_render
// hands over at the end.
struct Frame {
  const Context& ctx;
  std::int64_t bar = 0;
  std::int64_t length = 0;
  std::vector<Warning> warnings;
};

using Notes = std::expected<std::vector<TNote>, std::string>;

// The chords of a chord-based kind; every event makes at least one note.
template <class R>
std::expected<std::vector<ChordEvent>, std::string> events_of(const R& r, const Frame& f) {
  auto events = resolve_chords(f.ctx, r.progression, r.bars_per_chord);
  if (events && events->size() > kMaxRenderNotes) return std::unexpected(too_many_notes(events->size()));
  return events;
}

// Covers what the chords, arp and comp kinds have in common. The other options keep their
// defaults; the chords kind then sets bass_octave and cyclic itself.
VoicingOptions shared_options(std::optional<std::uint64_t> voices, std::int32_t center, VoiceLeading leading,
                              VoicingKind voicing) {
  VoicingOptions o;
  o.voices = voices;
  o.center = center;
  o.voice_leading = leading;
  o.voicing = voicing;
  return o;
}

// Every voiced pitch becomes a note at the chord's start. A gate of 0.9 over 3840 ticks gives
// 3456, a gate above 1 lets a chord ring into the next, and a non-finite gate counts as 1000, the
// full length.
Notes render(const ChordsRecipe& r, Frame& f) {
  auto events = events_of(r, f);
  if (!events) return std::unexpected(events.error());
  VoicingOptions o = shared_options(r.voices, r.center, r.voice_leading, r.voicing);
  o.bass_octave = r.bass_octave;
  o.cyclic = r.cyclic;
  auto voiced = voice_chords(*events, o, f.warnings);
  const auto gate = gate_milli(r.gate, 0.01f, 2.0f, 1000);
  std::vector<TNote> notes;
  for (const auto& vc : voiced)
    for (auto p : vc.pitches)
      notes.push_back(TNote{vc.start, gated_length(vc.length, gate), clamp_u8(p, 0, 127),
                            clamp_u8(r.velocity, 1, 127), false});
  return notes;
}

Notes render(const ArpRecipe& r, Frame& f) {
  auto events = events_of(r, f);
  if (!events) return std::unexpected(events.error());
  auto voiced =
      voice_chords(*events, shared_options(r.voices, r.center, r.voice_leading, r.voicing), f.warnings);
  std::vector<arp::Held> held;
  for (auto& vc : voiced) held.push_back(arp::Held{std::move(vc.pitches), vc.start, vc.length});
  // Parsed here only to report a bad string with the field's name; the params take the raw text.
  if (r.accent) {
    if (auto s = drums::parse_steps(*r.accent); !s)
      return std::unexpected(fmt::format("accent 步进字符串有问题：{}", s.error().display()));
  }
  arp::ArpParams p;
  p.accent = r.accent;
  if (r.octaves < 1 || r.octaves > 4) {
    const auto clamped = std::clamp<int>(r.octaves, 1, 4);
    f.warnings.push_back(Warning::make("octaves_clamped",
                                       fmt::format("octaves = {} 超出 1–4，已改为 {}", r.octaves, clamped)));
  }
  p.octaves = static_cast<std::uint8_t>(std::clamp<int>(r.octaves, 1, 4));
  p.rate = std::max<std::int64_t>(1, r.rate.ticks);
  p.gate = gate_milli(r.gate, 0.1f, 2.0f, 800);
  p.seed = f.ctx.seed;
  p.steps = r.steps;
  p.retrigger = r.retrigger;
  p.no_repeat = r.no_repeat;
  p.mode = r.mode;
  p.velocity = r.velocity;
  std::uint64_t estimate = 0;
  for (const auto& h : held) {
    // Repeated pitches are counted once. Steps are rounded up: 1000 ticks at rate 240 make 5. In
    // Chord mode three distinct pitches over 2 octaves make 6 notes per step, so 30 for that
    // chord, while other modes count one per step.
    auto distinct = h.pitches;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty() || h.length <= 0) continue;
    const auto steps = static_cast<std::uint64_t>(h.length / p.rate + (h.length % p.rate != 0));
    const std::uint64_t per_step = p.mode == arp::ArpMode::Chord ? distinct.size() * p.octaves : 1;
    // The sums saturate, so a huge product still lands above the limit instead of wrapping below
    // it.
    estimate = base::saturating_add(estimate, base::saturating_mul(steps, per_step));
  }
  if (estimate > kMaxRenderNotes) return std::unexpected(too_many_notes(estimate));
  return arp::arpeggiate(held, p);
}

Notes render(const BassRecipe& r, Frame& f) {
  auto events = events_of(r, f);
  if (!events) return std::unexpected(events.error());
  bass::BassParams p;
  p.lowest = std::clamp(r.lowest, 0, 127);
  p.highest = std::clamp(r.highest, 0, 127);
  // A range must span at least 12 semitones counted inclusively: 28 to 39 passes, 28 to 38 does
  // not. The warning is built before the defaults replace the values, so it shows the rejected
  // range.
  if (p.highest < p.lowest + 11) {
    f.warnings.push_back(Warning::make(
        "bass_range", fmt::format("贝斯音域 {}–{} 不足一个八度，改用默认的 28–55", p.lowest, p.highest)));
    p.lowest = 28;
    p.highest = 55;
  }
  // Comes after the range is settled, since std::clamp needs its lower bound not above the upper
  // one.
  p.center = std::clamp(r.center, p.lowest, p.highest);
  p.gate = gate_milli(r.gate, 0.01f, 2.0f, 1000);
  p.ghost = gate_milli(r.ghost_density, 0.0f, 1.0f, 0);
  p.seed = f.ctx.seed;
  p.pattern = r.pattern;
  p.velocity = r.velocity;
  p.kick = r.kick;
  auto line = bass::generate_bass(*events, f.ctx.key, f.ctx.meter.numerator, f.ctx.meter.denominator, p);
  f.warnings.insert(f.warnings.end(), line.warnings.begin(), line.warnings.end());
  return std::move(line.notes);
}

Notes render(const CompRecipe& r, Frame& f) {
  auto events = events_of(r, f);
  if (!events) return std::unexpected(events.error());
  auto voiced =
      voice_chords(*events, shared_options(r.voices, r.center, r.voice_leading, r.voicing), f.warnings);
  if (auto s = drums::parse_steps(r.strum_pattern); !s)
    return std::unexpected(fmt::format("strum_pattern 步进字符串有问题：{}", s.error().display()));
  comp::CompParams p;
  p.strum.pattern = r.strum_pattern;
  p.strum.directions = r.strum_directions;
  // Converts milliseconds to thousandths of a millisecond: 12.5 becomes 12500. The clamp to 100
  // comes first, and a non-finite value falls back to 12000.
  p.strum.spread = std::isfinite(r.strum_spread_ms)
                       ? static_cast<std::uint64_t>(std::round(
                             static_cast<double>(std::clamp(r.strum_spread_ms, 0.0f, 100.0f)) * 1000.0))
                       : 12000;
  if (r.gate) p.gate = gate_milli(*r.gate, 0.01f, 2.0f, 1000);
  p.texture = r.texture;
  p.velocity = r.velocity;
  return comp::comp(voiced, f.ctx.meter.numerator, f.ctx.meter.denominator, p, f.ctx.tempo);
}

// Spreads the hits evenly by pairing groups until at most one is left over. For 3 hits in 8 steps,
// three [1] and five [0] pair to three [10] and two [0], then to two [100] and one [10]; joined
// they read 10010010.
std::vector<bool> euclid_cycle(std::uint32_t hits, std::uint32_t steps, std::uint32_t rotation) {
  // Both ends are handled apart: with no hits the pairing loop would never shrink b, and with more
  // hits than steps the unsigned subtraction below would wrap.
  if (hits == 0) return std::vector<bool>(steps, false);
  if (hits >= steps) return std::vector<bool>(steps, true);
  using Group = std::vector<bool>;
  std::vector<Group> a(hits, Group{true}), b(steps - hits, Group{false});
  while (b.size() > 1) {
    const std::size_t k = std::min(a.size(), b.size());
    std::vector<Group> na, nb;
    for (std::size_t i = 0; i < k; ++i) {
      Group g = a[i];
      g.insert(g.end(), b[i].begin(), b[i].end());
      na.push_back(std::move(g));
    }
    if (a.size() > b.size())
      nb.assign(a.begin() + static_cast<std::ptrdiff_t>(k), a.end());
    else
      nb.assign(b.begin() + static_cast<std::ptrdiff_t>(k), b.end());
    a = std::move(na);
    b = std::move(nb);
  }
  std::vector<bool> cycle;
  for (const auto& g : a) cycle.insert(cycle.end(), g.begin(), g.end());
  for (const auto& g : b) cycle.insert(cycle.end(), g.begin(), g.end());
  std::vector<bool> rotated(steps);
  for (std::uint32_t i = 0; i < steps; ++i)
    rotated[i] = cycle[(i + static_cast<std::uint64_t>(rotation)) % steps];
  return rotated;
}

Notes render(const EuclidRecipe& r, Frame& f) {
  if (r.steps < 1 || r.steps > 256)
    return std::unexpected(std::string("欧几里得节奏的 steps 必须在 1–256 之间，例如 hits = 3、steps = 8"));
  if (r.hits > r.steps)
    f.warnings.push_back(Warning::make(
        "euclid_clamped", fmt::format("hits = {} 大于 steps = {}，按每一步都打处理", r.hits, r.steps)));
  const auto cycle = euclid_cycle(r.hits, r.steps, r.rotation);
  const std::int64_t step = std::max<std::int64_t>(1, r.step.ticks);
  {
    // Counts the notes without building them: step positions rounded up, then the hits of the
    // whole cycles, then those of the partial one. For 3840 ticks at step 240 and 3 hits in 8 that
    // is 16 / 8 * 3 = 6.
    const auto positions = static_cast<std::uint64_t>(f.length / step + (f.length % step != 0));
    const auto per_cycle = static_cast<std::uint64_t>(std::count(cycle.begin(), cycle.end(), true));
    std::uint64_t estimate = positions / r.steps * per_cycle;
    for (std::uint64_t i = 0; i < positions % r.steps; ++i) estimate += cycle[i] ? 1 : 0;
    if (estimate > kMaxRenderNotes) return std::unexpected(too_many_notes(estimate));
  }
  const auto len = gated_length(step, gate_milli(r.gate, 0.01f, 4.0f, 1000));
  const auto pitch = std::min<std::uint8_t>(r.pitch, 127);
  const auto vel = clamp_u8(r.velocity, 1, 127);
  std::vector<TNote> notes;
  // The first test caps i at length / step, so the product is not taken past the frame length; the
  // second drops an onset that falls exactly on the end.
  for (std::int64_t i = 0; i < f.length / step + 1 && i * step < f.length; ++i)
    if (cycle[static_cast<std::size_t>(i % r.steps)])
      notes.push_back(TNote{i * step, len, pitch, vel, false});
  return notes;
}

Notes render(const MelodyRecipe& r, Frame& f) {
  ScoreOptions options;
  options.center = 60;
  options.meter = f.ctx.meter;
  options.voicing = VoicingKind::Close;
  options.voice_leading = true;
  auto parsed = parse_score(r.text, options);
  if (!parsed)
    return std::unexpected(
        fmt::format("简写记谱有 {} 处错误：\n{}", parsed.error().size(), format_errors(parsed.error())));
  f.warnings.insert(f.warnings.end(), parsed->warnings.begin(), parsed->warnings.end());
  if (parsed->length > f.length)
    f.warnings.push_back(
        Warning::make("melody_truncated", fmt::format("记谱写了 {} 小节多的内容，超出 {} 小节的部分被截掉了",
                                                      f.bar > 0 ? parsed->length / f.bar : 0, f.ctx.bars)));
  std::vector<TNote> notes = std::move(parsed->notes);
  for (auto& n : notes) {
    // Widened before adding, so pitch 120 with transpose 12 stops at 127.
    n.pitch = clamp_u8(static_cast<std::int64_t>(n.pitch) + r.transpose, 0, 127);
    n.length = std::max<std::int64_t>(1, n.length);
    n.velocity = clamp_u8(n.velocity, 1, 127);
    n.slide = false;
  }
  return notes;
}

Notes render(const StepsRecipe& r, Frame& f) {
  auto rows = parse_drum_rows(r.rows);
  if (!rows)
    return std::unexpected(
        fmt::format("步进字符串有 {} 处错误：\n{}", rows.error().size(), format_errors(rows.error())));
  const std::int64_t step = std::max<std::int64_t>(1, r.step.ticks);
  const auto target = static_cast<std::size_t>(f.length / step);
  std::uint64_t estimate = 0;
  for (const auto& row : *rows) {
    auto notes_in = [](auto first, auto last) {
      std::uint64_t n = 0;
      for (auto it = first; it != last; ++it)
        n += it->kind == drums::StepKind::Rest     ? 0
             : it->kind == drums::StepKind::Repeat ? std::clamp<int>(it->count, 2, 4)
                                                   : 1;
      return n;
    };
    const std::size_t len = row.steps.size();
    if (len == 0) continue;
    // A longer row counts only its first target steps, a row that divides target counts once per
    // repetition, and other lengths count once. With target 16, a 4-step row with 2 plain hits
    // gives 4 * 2 = 8.
    if (len > target)
      estimate += notes_in(row.steps.begin(), row.steps.begin() + static_cast<std::ptrdiff_t>(target));
    else if (target % len == 0)
      estimate += target / len * notes_in(row.steps.begin(), row.steps.end());
    else
      estimate += notes_in(row.steps.begin(), row.steps.end());
  }
  if (estimate > kMaxRenderNotes) return std::unexpected(too_many_notes(estimate));
  for (auto& row : *rows) {
    auto fitted = drums::fit_steps(row.steps, target);
    if (fitted.warning)
      f.warnings.push_back(
          Warning::make(fitted.warning->code, fmt::format("{} 行：{}", row.name, fitted.warning->message)));
    row.steps = std::move(fitted.steps);
  }
  auto made = drums::rows_to_notes(*rows, step, 0);
  f.warnings.insert(f.warnings.end(), made.warnings.begin(), made.warnings.end());
  return std::move(made.notes);
}

Notes render(const DrumsRecipe& r, Frame& f) {
  drums::DrumParams p;
  p.style = r.style;
  p.variant = r.variant;
  p.seed = f.ctx.seed;
  // Rounds up to blocks of 3840 ticks, whatever the meter: 14400 ticks give 4. Notes beyond the
  // frame are cut later in try_render.
  p.bars = static_cast<std::uint32_t>((f.length + 3839) / 3840);
  p.fill_every = r.fill_every;
  p.density = std::min<std::uint16_t>(gate_milli(r.density, 0.0f, 1.0f, 500), 1000);
  p.fill = r.fill;
  auto made = drums::render_drums(p, f.ctx.meter);
  if (!made) return std::unexpected(made.error());
  f.warnings.insert(f.warnings.end(), made->warnings.begin(), made->warnings.end());
  return std::move(made->notes);
}

template <class R>
HumanizeLevel humanize_of(const R& r) {
  return r.humanize;
}

}  // namespace

// Runs in a fixed order: the renderer for the kind, then humanize, then trimming and sorting.
// Humanize can push an onset over the end, so trimming has to follow it. An error from a renderer
// drops the warnings gathered so far.
std::expected<Rendered, std::string> Recipe::try_render(const Context& context) const {
  if (context.bars > kMaxBars)
    return std::unexpected(fmt::format("bars = {} 太大，一次最多渲染 {} 小节", context.bars, kMaxBars));
  Frame f{context, bar_ticks(context.meter), 0, {}};
  f.length = f.bar * static_cast<std::int64_t>(context.bars);

  auto notes = std::visit([&](const auto& r) { return render(r, f); }, kind);
  if (!notes) return std::unexpected(notes.error());

  const HumanizeLevel level = std::visit([](const auto& r) { return humanize_of(r); }, kind);
  if (level != HumanizeLevel::Off) {
    const std::string_view t = tag();
    // Mixes the kind into the seed through its name, so the kinds feed different values into the
    // hash for one context seed: "arp" adds 3 and 97 + 114 + 112 = 323. Renaming a kind therefore
    // changes its humanize seed.
    const std::uint64_t sum =
        std::accumulate(t.begin(), t.end(), std::uint64_t{0},
                        [](std::uint64_t a, char c) { return a + static_cast<unsigned char>(c); });
    const std::uint64_t seed = seeded_hash(context.seed, {t.size(), sum});
    const auto amounts = HumanizeAmounts::for_level(level);
    std::vector<TNote> moving, kicks;
    const bool drums_kind = std::holds_alternative<DrumsRecipe>(kind);
    for (const auto& n : *notes) {
      // Kick notes, 35 and 36 in General MIDI, keep the timing and velocity the renderer gave
      // them. Keeping them out of humanize also means they use up no ranks in its noise sequence.
      // They are appended out of order, which sort_notes settles.
      if (drums_kind && (n.pitch == 35 || n.pitch == 36))
        kicks.push_back(n);
      else
        moving.push_back(n);
    }
    auto human =
        humanize(moving, amounts, context.meter.numerator, context.meter.denominator, seed, context.tempo);
    human.insert(human.end(), kicks.begin(), kicks.end());
    *notes = std::move(human);
  }

  Rendered out;
  for (const auto& n : *notes) {
    if (n.start < 0 || n.start >= f.length) continue;
    TNote kept = n;
    // A note that starts at 3800 with length 240 in a frame of 3840 is cut to 40.
    kept.length = std::max<std::int64_t>(1, std::min(n.length, f.length - n.start));
    out.notes.push_back(kept);
  }
  sort_notes(out.notes);
  out.warnings = std::move(f.warnings);
  return out;
}

}  // namespace tavrin::theory::recipe
