// Judgements about a measured mix that the mix check and the mix plan share: masking strip pairs, how far
// a stem dips at another strip's hits, which bass has to duck under which kick, loudness balance errors,
// the master chain's order, existing EQ cuts, the corrective master EQ. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/mix/mix_measure.hpp"
#include "agent/mix/mix_strips.hpp"
#include "agent/mix/mix_style.hpp"
#include "analyze/activity.hpp"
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

// Where a bass stands against the kick it should duck under.
enum class BassDucking : std::uint8_t {
  Apart,    // they rarely sound together in the low band (under 25 % of the time, or fewer than 2 windows)
  Already,  // the bass already gets out of the way: a keyed compressor or a volume shaper on its track, or
            // its stem 3 dB or more quieter at the kick's hits than between them (`ducking`)
  Needed,   // they sound together and the bass does not get out of the way
};

struct KickBassPair {
  std::size_t bass = 0;  // mixer track index
  // The kick against the bass in the low band (the gap is the kick's level over the bass's).
  analyze::BandOverlap low;
  BassDucking ducking = BassDucking::Apart;
};

struct KickBassPairs {
  std::optional<std::size_t> kick;  // mixer track index of the trigger kick; none when no kick was measured
  std::vector<KickBassPair> pairs;  // empty without a kick
};

// The one kick–bass judgement, the mix check's finding and the plan's ducking rule both: the trigger is the
// loudest kick strip that is not muted and has a measured loudness (the earlier strip on equal loudness;
// locked or not), and every bass strip that is not muted and is measured (locked or not), in strip order,
// is judged against that kick alone. A bass ducks under one key, and a quieter kick (a ghost note, a
// layer) is not the one it has to clear. `project` gives the basses' effect chains.
KickBassPairs kick_bass_pairs(const std::vector<Strip>& strips, const Measurement& measurement,
                              const model::Project& project);

// (mixer track index, LU above the style's balance) of each audible measured strip; empty below two.
std::vector<std::pair<std::size_t, double>> ratio_errors(const std::vector<Strip>& strips,
                                                         const std::vector<StripMeasure>& measures,
                                                         Style style);
// The balance offset (LU relative to the kick) a role wants in a style.
double role_offset(Role role, Style style) noexcept;

// A master limiter ceiling lowered by how far a measured true peak overshoots -1.1 dBTP, on a 0.1 dB grid
// within -12..-1 dB. A ceiling at -1 or above never rises; one below -1 rises back (peaks well under the
// limit) only when `may_rise`. Without a measured peak the ceiling only comes into that range.
double lowered_ceiling(double ceiling, std::optional<double> true_peak_db, bool may_rise);

// The mastering chain of a style, in order.
std::vector<model::EffectKind> master_chain(Style style);
// The enabled kinds of `slots` end with the style's mastering chain.
bool master_chain_ok(std::span<const model::EffectSlot> slots, Style style);
// The corrective master EQ for the master's low-mid and high shares (possibly empty).
model::ParamMap master_eq_params(double low_mid_share, double high_share);
// Some enabled eq cuts below −1 dB at a frequency in [lo_hz, hi_hz).
bool has_dip(std::span<const model::EffectSlot> slots, double lo_hz, double hi_hz);

// The settings both the check's fixes and the plan's rules give the effects they add or move.

// The first enabled slot of `kind`, or null.
const model::EffectSlot* first_enabled(std::span<const model::EffectSlot> slots, model::EffectKind kind);
// Some slot of `kind` is enabled.
bool has_enabled(std::span<const model::EffectSlot> slots, model::EffectKind kind);
// "混响" for a reverb, "延迟" for anything else (the delays the send rules move).
std::string_view wet_label(model::EffectKind kind) noexcept;
// An enabled filter in high-pass mode.
bool has_highpass(std::span<const model::EffectSlot> slots);
// An enabled width effect that makes the low end mono.
bool has_mono_bass(std::span<const model::EffectSlot> slots);
// An enabled compressor keyed from another strip, or an enabled volume shaper.
bool ducks_already(std::span<const model::EffectSlot> slots);
// A usable send effect for a wet slot of `kind`: an enabled slot of that kind at mix 90 or more.
bool has_send_effect(std::span<const model::EffectSlot> slots, model::EffectKind kind);
// The first unmuted send track (by index) holding a usable send effect of `kind`, or none.
std::optional<std::size_t> send_track_for(const model::Project& project, model::EffectKind kind);
// An enabled reverb or delay.
bool holds_wet(std::span<const model::EffectSlot> slots);
// The send level that replaces an insert effect at `mix` percent: 0.5 dB steps, −30..0 dB.
float send_level_db(float mix);
// The high-pass cutoff of a strip: snare 100 Hz, drums 250 Hz, music 70 % of its lowest note on a 5 Hz
// grid between 40 and 150 Hz, else 120 Hz.
float low_cut_hz(Role role, std::optional<std::uint8_t> lowest_note);
// A ducking compressor's threshold: the kick's sample peak minus its fader minus 12 dB (−18 dB without a
// peak), −60..−6, whole dB.
double sidechain_threshold_db(std::optional<double> kick_peak_db, float kick_fader_db);
// A ducking compressor's release: 0.35 of a beat, 60..250 ms, whole ms.
float sidechain_release_ms(double tempo_bpm);
// The multiband preset "温和粘合" (empty when it is missing).
model::ParamMap glue_multiband_params();
// A tape saturation driven 6 dB, fully wet.
model::ParamMap tape_saturation_params();

}  // namespace tavrin::agent::mix
