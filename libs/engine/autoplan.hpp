// Automation envelopes: pattern lanes and playlist automation clips merged into one time-sorted list of
// non-overlapping segments per automated parameter, values normalized to 0..1.
//
// Threads: built on the control side with every play plan (times in samples) or by the application for
// display (`AutoValues`, times in ticks). Envelopes are immutable once built; `envelope_value` and
// `find_segment` are real-time safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/automation.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

// One automated parameter, resolved against the project.
struct AutoTarget {
  model::ParamTarget target;
  std::uint8_t kind = 0;      // 0 channel gain/pan, 1 strip fader/pan, 2 send level, 3 instrument, 4 effect
  bool is_pan = false;        // kinds 0 and 1
  std::uint16_t index = 0;    // channel (0, 3), strip (1, 2; 0xFFFF master), effect (4)
  std::uint16_t send = 0;     // kind 2: the send's target strip
  std::string_view param_id;  // kinds 3 and 4: the descriptor's identifier (static text)
  const model::ParamDesc* desc = nullptr;
  float current = 0.0f;   // normalized project value
  std::uint8_t sync = 0;  // 0 none, 1 synth LFO division, 2 delay division
};

// A curve point: time (`at`, samples or ticks), normalized value, tension and shape.
using EnvelopePoint = model::automation::CurvePoint;

struct Segment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  float end_value = 0.0f;
};

struct Envelope {
  std::vector<Segment> segments;  // sorted by start, never overlapping
  std::vector<EnvelopePoint> points;
};

// Maps a tick to a time (samples for the plan, ticks for display).
using TimeFn = std::function<std::int64_t(std::int64_t)>;

// One automation source placed on the timeline.
struct Instance {
  const std::vector<model::AutomationPoint>* points = nullptr;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t origin = 0;
  std::size_t track = 0;
  std::uint8_t kind = 0;  // 0 pattern lane, 1 automation clip
  std::size_t index = 0;
};

std::vector<AutoTarget> targets(const model::Project& project, const std::vector<std::string>& effect_ids);
std::vector<Envelope> song_envelopes(const model::Project& project, const std::vector<AutoTarget>& targets,
                                     const TimeFn& time);
std::vector<Envelope> pattern_envelopes(std::uint8_t numerator, std::uint8_t denominator,
                                        const model::Pattern* pattern, const std::vector<AutoTarget>& targets,
                                        const TimeFn& time);
Envelope envelope(std::vector<Instance> instances, const model::ParamDesc& desc, const TimeFn& time);

// The curve value of a point range at a time (none for an empty range). Real-time safe.
std::optional<float> points_value(const EnvelopePoint* points, std::size_t count, double time) noexcept;
// The next time after `time` at which the curve's course changes. Real-time safe.
std::optional<double> points_next_change(const EnvelopePoint* points, std::size_t count,
                                         double time) noexcept;

// Index of the last segment with start ≤ t, or none. Real-time safe.
std::optional<std::size_t> find_segment(const Envelope& envelope, std::int64_t t) noexcept;
// Normalized value of an envelope at t, or none before the first segment. Real-time safe.
std::optional<float> envelope_value(const Envelope& envelope, std::int64_t t) noexcept;

// Denormalizes through the descriptor: NaN gives the default, clamps, rounds stepped/choice values.
float applied_value(const model::ParamDesc& desc, float normalized) noexcept;

// The effect ids of every insert track's chain in track order, then the master's chain.
std::vector<std::string> effect_ids(const model::Project& project);

// Automation values for display, times in ticks.
struct AutoValues {
  std::vector<AutoTarget> targets;
  std::vector<Envelope> envelopes;

  static AutoValues make(const model::Project& project, bool song_mode, std::string_view pattern_id);
  // (target, value in parameter units) for every target that has a value at the tick, in target order.
  std::vector<std::pair<model::ParamTarget, float>> values_at(std::int64_t tick) const;
};

}  // namespace tavrin::engine
