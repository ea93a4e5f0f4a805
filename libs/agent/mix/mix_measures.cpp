/*
 * Turns a measured mix into the judgements and settings that its callers act on. One half compares
 * strips: `maskings` and `kick_bass_pairs` look strips up through `measure_of`, test how their
 * band envelopes overlap, and call `ducking` to see whether one stem already gives way to the
 * other's hits. The other half reads effect chains for work already done, or derives parameter
 * values from levels, notes and tempo. No function keeps state between calls. Returned pointers
 * point into the caller's containers, and strip indices double as mixer track indices, so strips,
 * measurement and project must describe the same song.
 */
#include "agent/mix/mix_measures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/mixfx.hpp"

namespace tavrin::agent::mix {

// Ties move away from zero on both signs: 2.25 becomes 2.3 and -2.25 becomes -2.3.
double round1(double x) noexcept {
  return std::round(x * 10.0) / 10.0;
}
double round2(double x) noexcept {
  return std::round(x * 100.0) / 100.0;
}

model::ParamMap params(std::initializer_list<std::pair<std::string_view, float>> pairs) {
  model::ParamMap out;
  for (const auto& [k, v] : pairs) out.insert_or_assign(std::string(k), v);
  return out;
}

// Linear search by the stem's own index, since a stem's place in `stems` need not equal its strip
// index. The pointer stays good only while `m.stems` is neither changed nor destroyed.
const StripMeasure* measure_of(const Measurement& m, std::size_t index) noexcept {
  for (const auto& s : m.stems) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

// Tests each unordered pair of audible, measured, non-routing strips once per band, so one pair
// can give up to three entries. Entries follow strip order, then band order, and `a` is the
// earlier strip.
std::vector<Masking> maskings(const std::vector<Strip>& strips, const Measurement& measurement) {
  std::vector<std::pair<const Strip*, const StripMeasure*>> cands;
  for (const auto& s : strips) {
    if (is_routing_role(s.role) || s.muted) continue;
    if (const auto* m = measure_of(measurement, s.index)) cands.emplace_back(&s, m);
  }
  std::vector<Masking> out;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    for (std::size_t j = i + 1; j < cands.size(); ++j) {
      const StripMeasure& ma = *cands[i].second;
      const StripMeasure& mb = *cands[j].second;
      for (std::size_t f = 0; f < 3; ++f) {
        // Both strips must hold this share of their own energy in the band; the lowest band asks
        // for less. Shares of 0.28 and 0.27 pass in band 0 but fail in bands 1 and 2.
        const double threshold = f == 0 ? 0.25 : 0.3;
        const auto& ba = ma.report.bands[f];
        const auto& bb = mb.report.bands[f];
        if (ba.share < threshold || bb.share < threshold) continue;
        // A large share of a very quiet strip still masks nothing audible, so a band with no
        // level, or one below -45 dB in either strip, is dropped before the overlap is computed.
        if (!ba.level_db || !bb.level_db || *ba.level_db < -45.0 || *bb.level_db < -45.0) continue;
        const auto ov = analyze::activity::band_overlap(ma.envelopes.levels, mb.envelopes.levels,
                                                        static_cast<analyze::Band>(f));
        if (ov.overlap < 0.25 || ov.both_active < 2) continue;
        Masking m;
        m.a = cands[i].first->index;
        m.b = cands[j].first->index;
        m.band = std::string(analyze::kBandInfo[f].label);
        m.overlap = round2(ov.overlap);
        if (ov.mean_gap_db) m.level_gap_db = round1(*ov.mean_gap_db);
        // Asks only whether `b` dips at the onsets of `a`, not the reverse. The figure comes from
        // the whole stem, not this band, so it is the same in every entry of a pair.
        if (auto d = ducking(ma.report.onsets, mb, measurement.sample_rate)) m.b_ducks_db = round1(*d);
        out.push_back(std::move(m));
      }
    }
  }
  return out;
}

namespace {

// Mean of (l² + r²)/2 over [start, start + hop) cut at the end; none when start is past the end.
std::optional<double> window_power(const StemFrames& frames, std::uint64_t start, std::size_t hop,
                                   std::vector<analyze::Frame>& buffer) {
  if (start >= frames.size()) return std::nullopt;
  const std::uint64_t end = std::min<std::uint64_t>(frames.size(), start + hop);
  buffer.resize(static_cast<std::size_t>(end - start));
  // A read may deliver fewer frames than requested; shrinking to the returned count keeps frames
  // left from the previous window out of the sum.
  buffer.resize(frames.read(start, buffer));
  double sum = 0.0;
  for (const auto& f : buffer) {
    const double l = f.left, r = f.right;
    sum += l * l + r * r;
  }
  // Divides by the requested length, so frames that were not delivered weigh as silence. The floor
  // of 1 avoids dividing by zero when the window is empty.
  const double count = static_cast<double>(std::max<std::uint64_t>(1, end - start));
  return sum / (2.0 * count);
}

}  // namespace

// Averages, over usable onset gaps, the stem's level just after a hit minus its level midway to
// the next one. Powers of 0.001 at the hit and 0.004 between give -30 - (-24), about -6 dB.
std::optional<double> ducking(std::span<const analyze::Onset> onsets, const StripMeasure& measure,
                              std::uint32_t sample_rate) {
  if (!measure.audio) return std::nullopt;
  const StemFrames& frames = *measure.audio;
  const std::size_t hop = static_cast<std::size_t>(static_cast<double>(sample_rate) * 0.05);
  std::vector<analyze::Frame> buffer;
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t k = 0; k + 1 < onsets.size(); ++k) {
    const std::uint64_t p0 = onsets[k].position, p1 = onsets[k + 1].position;
    // Onsets out of order or at the same position are skipped, which also keeps the unsigned
    // difference from wrapping. A gap above three windows guarantees that the window at the hit
    // and the one around the midpoint do not overlap; at 48 kHz a window is 2400 frames, so the
    // gap must exceed 7200.
    if (p1 <= p0 || p1 - p0 <= 3 * hop) continue;
    const auto hit = window_power(frames, p0, hop, buffer);
    // Near-silent windows would send the logarithm towards minus infinity and swamp the average.
    // The negated comparison also rejects NaN.
    if (!hit || !(*hit > 1e-9)) continue;
    const std::uint64_t mid = (p0 + p1) / 2;
    if (mid < hop / 2) continue;
    const auto between = window_power(frames, mid - hop / 2, hop, buffer);
    if (!between || !(*between > 1e-9)) continue;
    sum += 10.0 * std::log10(*hit) - 10.0 * std::log10(*between);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

// Runs in two passes because the trigger kick must be settled before any bass is judged. A bass
// needs only a measure, while a kick also needs an integrated loudness to be ranked.
KickBassPairs kick_bass_pairs(const std::vector<Strip>& strips, const Measurement& measurement,
                              const model::Project& project) {
  KickBassPairs out;
  const StripMeasure* km = nullptr;
  for (const Strip& s : strips) {
    if (s.role != Role::Kick || s.muted) continue;
    const StripMeasure* m = measure_of(measurement, s.index);
    if (!m || !m->report.loudness.integrated_lufs) continue;
    if (!km || *m->report.loudness.integrated_lufs > *km->report.loudness.integrated_lufs) {
      out.kick = s.index;
      km = m;
    }
  }
  if (!km) return out;
  for (const Strip& s : strips) {
    if (s.role != Role::Bass || s.muted) continue;
    const StripMeasure* m = measure_of(measurement, s.index);
    if (!m) continue;
    KickBassPair pair;
    pair.bass = s.index;
    pair.low = analyze::activity::band_overlap(km->envelopes.levels, m->envelopes.levels, analyze::Band::Low);
    // Bass and kick that seldom meet end here, so the stem's audio is read only for those that do.
    if (pair.low.overlap < 0.25 || pair.low.both_active < 2) {
      pair.ducking = BassDucking::Apart;
    } else {
      const auto dip = ducking(km->report.onsets, *m, measurement.sample_rate);
      // Either sign is enough: a ducking effect in the chain, or a measured dip of at least 3 dB
      // however it came about. An unmeasurable dip counts as no dip. The strip index is used
      // directly on the project's tracks.
      const bool already = ducks_already(project.mixer.tracks[s.index]->effects) || (dip && *dip <= -3.0);
      pair.ducking = already ? BassDucking::Already : BassDucking::Needed;
    }
    out.pairs.push_back(pair);
  }
  return out;
}

double role_offset(Role role, Style style) noexcept {
  switch (role) {
    case Role::Bass:
      return is_loud(style) ? 0.0 : -2.0;
    case Role::Snare:
      return -2.0;
    case Role::Drums:
      return -9.0;
    case Role::Music:
      return -5.0;
    default:
      return 0.0;
  }
}

// Removes each strip's wanted offset from its loudness, then measures the rest against their
// median, so the result does not depend on how loud the whole mix is. Kick -14, snare -15 and
// music -16 LUFS become -14, -13 and -11; the median is -13 and the errors are -1, 0 and +2.
std::vector<std::pair<std::size_t, double>> ratio_errors(const std::vector<Strip>& strips,
                                                         const std::vector<StripMeasure>& measures,
                                                         Style style) {
  std::vector<std::pair<std::size_t, double>> raw;
  for (const auto& s : strips) {
    if (is_routing_role(s.role) || s.muted) continue;
    auto it = std::find_if(measures.begin(), measures.end(),
                           [&](const StripMeasure& m) { return m.index == s.index; });
    if (it == measures.end() || !it->report.loudness.integrated_lufs) continue;
    raw.emplace_back(s.index, *it->report.loudness.integrated_lufs - role_offset(s.role, style));
  }
  if (raw.size() < 2) return {};
  std::vector<double> sorted;
  for (const auto& r : raw) sorted.push_back(r.second);
  // A plain `<` is no valid ordering once a NaN appears, and sorting with it would be undefined;
  // `strong_order` ranks every double.
  std::sort(sorted.begin(), sorted.end(), [](double x, double y) { return std::strong_order(x, y) < 0; });
  // Takes the lower middle value for an even count, so the reference is always a real strip. With
  // two strips the lower one gets 0 and the other the full difference.
  const double median = sorted[(sorted.size() - 1) / 2];
  for (auto& r : raw) r.second -= median;
  return raw;
}

// A ceiling of -1 with a true peak of -0.3 is 0.8 over and becomes -1.8. A ceiling of -3 with a
// peak of -3.1 has 2 dB to spare: it returns to -1 if `may_rise`, else stays at -3.
double lowered_ceiling(double ceiling, std::optional<double> true_peak_db, bool may_rise) {
  double over = true_peak_db ? *true_peak_db + 1.1 : 0.0;
  if (over < 0.0 && (ceiling >= -1.0 || !may_rise)) over = 0.0;
  return std::clamp(round1(ceiling - over), -12.0, -1.0);
}

std::vector<model::EffectKind> master_chain(Style style) {
  using K = model::EffectKind;
  if (is_loud(style)) return {K::Eq, K::Multiband, K::Saturation, K::Limiter};
  return {K::Eq, K::Multiband, K::Limiter};
}

bool master_chain_ok(std::span<const model::EffectSlot> slots, Style style) {
  std::vector<model::EffectKind> kinds;
  for (const auto& s : slots) {
    if (s.enabled) kinds.push_back(s.kind);
  }
  const auto chain = master_chain(style);
  // Must precede the comparison, whose start is counted back from the end and would otherwise fall
  // before the first element. Extra effects ahead of the chain are accepted; an enabled one inside
  // or after it fails.
  if (kinds.size() < chain.size()) return false;
  return std::equal(chain.begin(), chain.end(), kinds.end() - static_cast<std::ptrdiff_t>(chain.size()));
}

model::ParamMap master_eq_params(double low_mid_share, double high_share) {
  model::ParamMap out;
  // Rounding first puts the decision on a 0.01 grid: a share of 0.354 counts as 0.35 and adds no
  // cut, 0.356 counts as 0.36 and does. The two blocks use different band keys, so both survive
  // the merge.
  if (round2(low_mid_share) > 0.35) {
    out.merge(params({{"b2_type", 1}, {"b2_freq", 300}, {"b2_gain", -2}, {"b2_q", 1}}));
  }
  if (round2(high_share) < 0.02) {
    out.merge(params({{"b4_type", 2}, {"b4_freq", 10000}, {"b4_gain", 2}}));
  }
  return out;
}

bool has_dip(std::span<const model::EffectSlot> slots, double lo_hz, double hi_hz) {
  for (const auto& s : slots) {
    if (!s.enabled || s.kind != model::EffectKind::Eq) continue;
    for (int i = 1; i <= 4; ++i) {
      const auto gain = s.param(fmt::format("b{}_gain", i));
      // A cut of exactly 1 dB does not count, nor does a band without a stored gain. A missing
      // frequency reads as 0 Hz.
      if (!gain || !(*gain < -1.0f)) continue;
      const double f = s.param(fmt::format("b{}_freq", i)).value_or(0.0f);
      if (f >= lo_hz && f < hi_hz) return true;
    }
  }
  return false;
}

// Points into the caller's chain, so any edit to that chain can invalidate the result.
const model::EffectSlot* first_enabled(std::span<const model::EffectSlot> slots, model::EffectKind kind) {
  for (const auto& s : slots) {
    if (s.enabled && s.kind == kind) return &s;
  }
  return nullptr;
}

bool has_enabled(std::span<const model::EffectSlot> slots, model::EffectKind kind) {
  return first_enabled(slots, kind) != nullptr;
}

std::string_view wet_label(model::EffectKind kind) noexcept {
  return kind == model::EffectKind::Reverb ? "混响" : "延迟";
}

// A filter with no stored `type` does not count, because an empty optional never equals a value.
bool has_highpass(std::span<const model::EffectSlot> slots) {
  return std::any_of(slots.begin(), slots.end(), [](const model::EffectSlot& e) {
    return e.enabled && e.kind == model::EffectKind::Filter && e.param("type") == 1.0f;
  });
}

bool has_mono_bass(std::span<const model::EffectSlot> slots) {
  return std::any_of(slots.begin(), slots.end(), [](const model::EffectSlot& e) {
    return e.enabled && e.kind == model::EffectKind::Width && e.param("mono_bass").value_or(0.0f) >= 0.5f;
  });
}

bool ducks_already(std::span<const model::EffectSlot> slots) {
  return std::any_of(slots.begin(), slots.end(), [](const model::EffectSlot& e) {
    return e.enabled &&
           ((e.kind == model::EffectKind::Compressor && e.param("sidechain").value_or(0.0f) >= 1.0f) ||
            e.kind == model::EffectKind::Volshaper);
  });
}

// A missing `mix` reads as 0 and disqualifies the slot. The high floor matters because a send
// plays beside the dry track, and a lower mix would add the dry signal a second time.
bool has_send_effect(std::span<const model::EffectSlot> slots, model::EffectKind kind) {
  return std::any_of(slots.begin(), slots.end(), [&](const model::EffectSlot& e) {
    return e.enabled && e.kind == kind && e.param("mix").value_or(0.0f) >= 90.0f;
  });
}

std::optional<std::size_t> send_track_for(const model::Project& project, model::EffectKind kind) {
  for (std::size_t i = 0; i < project.mixer.tracks.size(); ++i) {
    const model::MixerTrack& t = *project.mixer.tracks[i];
    if (t.is_send && !t.mute && has_send_effect(t.effects, kind)) return i;
  }
  return std::nullopt;
}

bool holds_wet(std::span<const model::EffectSlot> slots) {
  return has_enabled(slots, model::EffectKind::Reverb) || has_enabled(slots, model::EffectKind::Delay);
}

// Rounds twice the decibel value and halves it, which yields the half-dB steps. A mix of 25 gives
// -24.08, then -24, then -12 dB. The lower clamp on `m` keeps zero out of the logarithm.
float send_level_db(float mix) {
  const float m = std::clamp(mix / 100.0f, 0.001f, 1.0f);
  return std::clamp(std::round(2.0f * 20.0f * std::log10(m)), -60.0f, 0.0f) / 2.0f;
}

float low_cut_hz(Role role, std::optional<std::uint8_t> lowest_note) {
  if (role == Role::Snare) return 100.0f;
  if (role == Role::Drums) return 250.0f;
  if (role != Role::Music || !lowest_note) return 120.0f;
  // Equal-tempered pitch with note 69 at 440 Hz. Note 48 is 130.8 Hz; 70 % is 91.6, or 18.3 steps
  // of 5 Hz, so the cutoff is 90 Hz. Note 28 would give 30 Hz and is held at 40.
  const float hz = 440.0f * std::pow(2.0f, (static_cast<float>(*lowest_note) - 69.0f) / 12.0f);
  return 5.0f * std::clamp(std::round(hz * 0.7f / 5.0f), 8.0f, 30.0f);
}

// A kick peaking at -3 dB with its fader at +2 dB gives -3 - 2 - 12 = -17 dB.
double sidechain_threshold_db(std::optional<double> kick_peak_db, float kick_fader_db) {
  if (!kick_peak_db) return -18.0;
  return std::round(std::clamp(*kick_peak_db - static_cast<double>(kick_fader_db) - 12.0, -60.0, -6.0));
}

// At 120 BPM a beat lasts 500 ms, so the release is 175 ms; at 60 BPM 350 ms is cut to 250. The
// tempo floor of 1 prevents division by zero.
float sidechain_release_ms(double tempo_bpm) {
  return std::round(std::clamp(static_cast<float>(0.35 * 60000.0 / std::max(tempo_bpm, 1.0)), 60.0f, 250.0f));
}

model::ParamMap glue_multiband_params() {
  const auto table = model::effect_params(model::EffectKind::Multiband);
  if (const auto* p = model::mixfx::fx_preset(table, "温和粘合")) return p->param_map(table);
  return {};
}

model::ParamMap tape_saturation_params() {
  return params({{"type", 0}, {"drive", 6}, {"mix", 100}});
}

}  // namespace tavrin::agent::mix
