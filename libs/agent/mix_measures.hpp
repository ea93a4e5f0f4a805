// Judgements about a measured mix that the mix check and the mix plan share: masking strip pairs, how far
// a stem dips at another strip's hits, loudness balance errors, the master chain's order, existing EQ
// cuts, the corrective master EQ. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/mix_measure.hpp"
#include "agent/mix_strips.hpp"
#include "agent/mix_style.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::agent::mix {

struct Masking {
  std::size_t a = 0;  // mixer track index of the earlier strip
  std::size_t b = 0;
  std::string band;  // "low", "low-mid" or "mid"
  double overlap = 0.0;
  std::optional<double> level_gap_db;
  std::optional<double> b_ducks_db;
};

// Half away from zero, to 0.1 and to 0.01.
double round1(double x) noexcept;
double round2(double x) noexcept;

// A parameter map from (name, value) pairs; a repeated name takes the later value.
model::ParamMap params(std::initializer_list<std::pair<std::string_view, float>> pairs);

// The measure of a strip's stem, or null.
const StripMeasure* measure_of(const Measurement& m, std::size_t index) noexcept;

std::vector<Masking> maskings(const std::vector<Strip>& strips, const Measurement& measurement);

// How far the stem dips, in dB, at `onsets` (negative: quieter when the other strip hits). None when no
// pair of onsets further than 150 ms apart could be measured.
std::optional<double> ducking(std::span<const analyze::Onset> onsets, const StripMeasure& measure,
                              std::uint32_t sample_rate);

// (mixer track index, LU above the style's balance) of each audible measured strip; empty below two.
std::vector<std::pair<std::size_t, double>> ratio_errors(const std::vector<Strip>& strips,
                                                         const std::vector<StripMeasure>& measures, Style style);
// The balance offset (LU relative to the kick) a role wants in a style.
double role_offset(Role role, Style style) noexcept;

// The mastering chain of a style, in order.
std::vector<model::EffectKind> master_chain(Style style);
// The enabled kinds of `slots` end with the style's mastering chain.
bool master_chain_ok(std::span<const model::EffectSlot> slots, Style style);
// The corrective master EQ for the master's low-mid and high shares (possibly empty).
model::ParamMap master_eq_params(double low_mid_share, double high_share);
// Some enabled eq cuts below −1 dB at a frequency in [lo_hz, hi_hz).
bool has_dip(std::span<const model::EffectSlot> slots, double lo_hz, double hi_hz);

}  // namespace tavrin::agent::mix
