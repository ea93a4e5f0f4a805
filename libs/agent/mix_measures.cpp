/*
 * Judges measured stems against each other and builds or checks effect settings for the master.
 * maskings joins strips to their measures by track index, compares them pairwise in three bands
 * and calls ducking for each pair it reports. ratio_errors takes role_offset off each loudness and
 * centres the results on their median. The functions keep no state between calls, so results
 * depend on the arguments alone.
 */
#include "agent/mix_measures.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tavrin::agent::mix {

double round1(double x) noexcept { return std::round(x * 10.0) / 10.0; }
double round2(double x) noexcept { return std::round(x * 100.0) / 100.0; }

model::ParamMap params(std::initializer_list<std::pair<std::string_view, float>> pairs) {
  model::ParamMap out;
  for (const auto& [k, v] : pairs) out.insert_or_assign(std::string(k), v);
  return out;
}

// The pointer leads into `m.stems`, so it is valid only while that vector lives and is not
// changed. The first stem with the index wins.
const StripMeasure* measure_of(const Measurement& m, std::size_t index) noexcept {
  for (const auto& s : m.stems) {
    if (s.index == index) return &s;
  }
  return nullptr;
}

std::vector<Masking> maskings(const std::vector<Strip>& strips, const Measurement& measurement) {
  std::vector<std::pair<const Strip*, const StripMeasure*>> cands;
  for (const auto& s : strips) {
    if (is_routing_role(s.role) || s.muted) continue;
    if (const auto* m = measure_of(measurement, s.index)) cands.emplace_back(&s, m);
  }
  std::vector<Masking> out;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    // Starting after i compares each pair once and makes `a` the strip that comes first in
    // `strips`.
    for (std::size_t j = i + 1; j < cands.size(); ++j) {
      const StripMeasure& ma = *cands[i].second;
      const StripMeasure& mb = *cands[j].second;
      for (std::size_t f = 0; f < 3; ++f) {
        // Both strips must reach the share: 0.28 and 0.40 pass in the first band but not in the
        // other two.
        const double threshold = f == 0 ? 0.25 : 0.3;
        const auto& ba = ma.report.bands[f];
        const auto& bb = mb.report.bands[f];
        if (ba.share < threshold || bb.share < threshold) continue;
        // The levels are tested for presence before they are read, and a band quieter than -45 dB
        // in either stem is skipped.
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
        // Hits come from a and audio from b, so the value is not symmetric. It covers b's whole
        // signal, not the band: a pair that masks in two bands gets the same figure twice.
        if (auto d = ducking(ma.report.onsets, mb, measurement.sample_rate)) m.b_ducks_db = round1(*d);
        out.push_back(std::move(m));
      }
    }
  }
  return out;
}

namespace {

// Mean of (l² + r²)/2 over [start, start + hop) cut at the end; none when start is past the end.
std::optional<double> window_power(const std::vector<analyze::Frame>& frames, std::size_t start, std::size_t hop) {
  if (start >= frames.size()) return std::nullopt;
  const std::size_t end = std::min(frames.size(), start + hop);
  double sum = 0.0;
  for (std::size_t i = start; i < end; ++i) {
    const double l = frames[i].left, r = frames[i].right;
    sum += l * l + r * r;
  }
  // A hop of 0 gives an empty window; dividing by at least 1 then yields a power of 0 instead of
  // 0/0.
  const double count = static_cast<double>(std::max<std::size_t>(1, end - start));
  return sum / (2.0 * count);
}

}  // namespace

std::optional<double> ducking(std::span<const analyze::Onset> onsets, const StripMeasure& measure,
                              std::uint32_t sample_rate) {
  if (!measure.audio) return std::nullopt;
  const auto& frames = *measure.audio;
  // 50 ms in frames: 2400 at 48000 Hz.
  const std::size_t hop = static_cast<std::size_t>(static_cast<double>(sample_rate) * 0.05);
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t k = 0; k + 1 < onsets.size(); ++k) {
    const std::uint64_t p0 = onsets[k].position, p1 = onsets[k + 1].position;
    // The order test comes first because the unsigned difference would wrap. A gap above three
    // hops keeps the two windows apart: with a hop of 2400 and a gap of 7202 frames, the hit
    // window covers 0 to 2400 and the middle one 2401 to 4801.
    if (p1 <= p0 || p1 - p0 <= 3 * hop) continue;
    const auto hit = window_power(frames, p0, hop);
    // Power at or below 1e-9 (-90 dB) counts as silence, which keeps log10 away from zero. The
    // negated form also rejects NaN.
    if (!hit || !(*hit > 1e-9)) continue;
    const std::uint64_t mid = (p0 + p1) / 2;
    if (mid < hop / 2) continue;
    const auto between = window_power(frames, mid - hop / 2, hop);
    if (!between || !(*between > 1e-9)) continue;
    // Power 0.01 at the hit and 0.04 between hits gives -20 - (-13.98), about -6 dB. The result
    // averages these differences in dB, not the powers.
    sum += 10.0 * std::log10(*hit) - 10.0 * std::log10(*between);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

double role_offset(Role role, Style style) noexcept {
  switch (role) {
    case Role::Bass: return is_loud(style) ? 0.0 : -2.0;
    case Role::Snare: return -2.0;
    case Role::Drums: return -9.0;
    case Role::Music: return -5.0;
    default: return 0.0;
  }
}

// In a loud style, a kick at -12 LUFS, a bass at -14 and music at -15 become -12, -14 and -10 once
// the offsets are taken off. Their median is -12, so the errors are 0, -2 and +2.
std::vector<std::pair<std::size_t, double>> ratio_errors(const std::vector<Strip>& strips,
                                                         const std::vector<StripMeasure>& measures, Style style) {
  std::vector<std::pair<std::size_t, double>> raw;
  for (const auto& s : strips) {
    if (is_routing_role(s.role) || s.muted) continue;
    auto it = std::find_if(measures.begin(), measures.end(), [&](const StripMeasure& m) { return m.index == s.index; });
    if (it == measures.end() || !it->report.loudness.integrated_lufs) continue;
    raw.emplace_back(s.index, *it->report.loudness.integrated_lufs - role_offset(s.role, style));
  }
  // A single strip would be its own median and show an error of 0, which says nothing.
  if (raw.size() < 2) return {};
  std::vector<double> sorted;
  for (const auto& r : raw) sorted.push_back(r.second);
  // strong_order orders NaN too, so the comparator stays a valid ordering for std::sort whatever
  // the values are.
  std::sort(sorted.begin(), sorted.end(), [](double x, double y) { return std::strong_order(x, y) < 0; });
  // For an even count this is the lower of the two middle values; with two strips the lower one
  // gets 0 and the other a positive error or 0.
  const double median = sorted[(sorted.size() - 1) / 2];
  for (auto& r : raw) r.second -= median;
  return raw;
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
  // Without this test the subtraction from kinds.end() below could point before the start of the
  // vector.
  if (kinds.size() < chain.size()) return false;
  // Only the tail is compared, so extra effects may come before the chain: Eq, Eq, Multiband,
  // Limiter passes for Streaming. A Saturation between Multiband and Limiter fails there.
  return std::equal(chain.begin(), chain.end(), kinds.end() - static_cast<std::ptrdiff_t>(chain.size()));
}

model::ParamMap master_eq_params(double low_mid_share, double high_share) {
  model::ParamMap out;
  // The share is compared after rounding: 0.354 becomes 0.35 and adds no cut, 0.356 becomes 0.36
  // and does. The two cases use different EQ bands, so both can apply at once.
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
      // A gain of exactly -1 dB is not a dip, and a band without a gain value is passed over.
      if (!gain || !(*gain < -1.0f)) continue;
      // A missing frequency reads as 0 Hz, which matches only when the range includes 0.
      const double f = s.param(fmt::format("b{}_freq", i)).value_or(0.0f);
      if (f >= lo_hz && f < hi_hz) return true;
    }
  }
  return false;
}

}  // namespace tavrin::agent::mix
