// What a mixer strip shows, apart from any window: the two size sets, strip keys and titles, the
// channels and tracks that feed a track, the route text, silencing by solo, the strip's colours, the
// fader's geometry and readouts, the sends row, the chain column's width and heading, and the floating
// device panel's place. The view draws exactly these numbers and texts.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/project.hpp"
#include "values/values.hpp"

namespace tavrin::app::mixer {

using model::MixerTrackRef;
using Automated = values::Automated;

inline constexpr std::size_t kMaxInsertTracks = 64;
inline constexpr std::size_t kMaxEffects = 16;

struct StripMetrics {
  std::size_t preview_count = 0;
  float preview_row_h = 0;
  float master_w = 0;
  float insert_w = 0;
  float name_row_h = 0;
  float inputs_row_h = 0;
  float route_row_h = 0;
  float sends_row_h = 0;
  float buttons_row_h = 28;
  float fader_min_h = 0;
  float fader_max_h = 0;
  bool compact = false;
  float pan_row_h = 0;
  float thumb_w = 0;
  float thumb_h = 0;
  float value_box_h = 0;
  float knob = 0;
};

// The full sends row is 56 px: its 2 px top padding, the 22 px knob and the label and value on 16 px
// lines (46 px would cut the value line in half).
inline constexpr StripMetrics kFullStrip{3,   28,  100,   92, 32, 24, 22, 56, 28,
                                         200, 340, false, 48, 24, 10, 28, 28};
inline constexpr StripMetrics kCompactStrip{0, 0, 88, 88, 24, 0, 0, 0, 28, 36, 92, true, 28, 20, 8, 20, 22};

inline const StripMetrics& strip_metrics(bool full) {
  return full ? kFullStrip : kCompactStrip;
}
inline float strip_width(const StripMetrics& m, MixerTrackRef ref) {
  return ref.is_master() ? m.master_w : m.insert_w;
}

// "master", or "t" and the 1-based track number.
std::string strip_key(MixerTrackRef ref);

// "主输出" for the master; an insert track's name, except "混音轨 {n}" for an empty name or one that
// starts with "Track " or "Insert ".
std::string track_title(const model::Mixer& mixer, MixerTrackRef ref);

struct Sender {
  model::ChannelId id;
  std::string name;
  std::uint32_t colour = 0;
};
// The channels routed to insert track `i`, in channel order.
std::vector<Sender> senders(const model::Project& project, std::size_t i);
// The single channel colour of a strip: the colour of the one channel feeding it (never the master's).
std::optional<std::uint32_t> single_colour(const model::Project& project, MixerTrackRef ref);
// The strip colour: the single channel colour, else #697989 (insert) or #EDF1F4 (master).
std::uint32_t strip_colour(const model::Project& project, MixerTrackRef ref);

// Whether insert track `i` is silenced by another track's solo (the master never is).
bool solo_suppressed(const model::Project& project, MixerTrackRef ref);

// The inputs row: label, tooltip and the colours of its dots.
struct InputsText {
  std::string label;
  std::string tooltip;
  std::vector<std::uint32_t> dots;
  bool suppressed = false;
};
InputsText inputs_text(const model::Project& project, MixerTrackRef ref);

// The route row of insert track `i`: "发送轨 → 鼓组" and its tooltip; `to_track` when it goes to a track.
struct RouteText {
  std::string label;
  std::string tooltip;
  bool to_track = false;
};
RouteText route_text(const model::Project& project, std::size_t i);

// The strip's background when selected: mixed 8 % towards its channel colour, else 4 % towards
// #EDF1F4; the panel background when not selected.
std::uint32_t strip_background(std::optional<std::uint32_t> accent, bool selected);
// A name chip dimmed towards the strip background (muted or silenced).
std::uint32_t dimmed_chip(std::uint32_t colour);
// The fader's level fill: 55 % strip colour over the dark background.
std::uint32_t fader_fill(std::uint32_t strip_colour);

// The value a control shows: the automated value of the strip's parameter while automation plays it,
// else the stored one.
float shown_fader_db(const model::MixerTrack& track, MixerTrackRef ref, const Automated& automated);
float shown_pan(const model::MixerTrack& track, MixerTrackRef ref, const Automated& automated);
model::ParamTarget mixer_target(MixerTrackRef ref, std::string param);

std::string fader_tooltip(float shown_db);
std::string pan_tooltip(float shown_pan);
std::string mute_tooltip(bool muted, bool suppressed);

// ---- fader geometry ----

// The fader area's left edge from the strip's: the frame's 2 px margin and 2 px border and the area's own
// 4 px margin.
inline constexpr float kFaderAreaLeft = 8;

struct FaderGeometry {
  float centre_x = 0;      // from the fader area's left edge
  float top_inset = 0;     // travel starts below the area's top
  float bottom_inset = 0;  // travel ends above the area's bottom
  float scale_w = 0;       // 0: no scale
  float meter_x = 0;       // the meters' left edge from the strip's left edge
  float meter_left = 0;    // the same from the fader area's left edge (meter_x − kFaderAreaLeft)
};
FaderGeometry fader_geometry(const StripMetrics& m, float strip_w);
// The travel of a fader whose area is `height` high: at least 1 px.
float fader_travel(const StripMetrics& m, float height);

// The dB scale's marks: +6, 0, −6, −12, −24, −48 and silence, with their labels and positions.
struct ScaleMark {
  float position = 0;
  const char* label = "";
};
const std::vector<ScaleMark>& scale_marks();

// ---- sends row ----

struct SendCell {
  std::size_t to = 0;
  bool exists = false;
  bool pre = false;
  float knob_value = -60;  // the knob's value: the shown level raised to −60
  bool disabled = false;   // no send and a send would close a loop
  std::string name;        // the target's name
  std::string short_name;  // its first three characters
  std::string value_text;
  std::string tooltip;
};
// The targets of insert track `i`'s sends row: other send tracks and tracks it already sends to, the
// first three in track order.
std::vector<SendCell> send_cells(const model::Project& project, std::size_t i, const Automated& automated);

// ---- chain column and device panel ----

// The full layout's chain column: 280 + (W − 1096) × 60 / 128 clamped to 280..340; 340 before the
// panel was measured.
float chain_width(float panel_width);

struct ChainHeading {
  std::string title;
  std::string path;
};
// None when the selection names no track.
std::optional<ChainHeading> chain_heading(const model::Mixer& mixer, MixerTrackRef ref);

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};
// The floating effect panel in a viewport: 600 wide, min(viewport − 32, 420) high and never below 0,
// centred (halves away from zero).
Box floating_box(float viewport_w, float viewport_h);
inline constexpr float kFloatingContentWidth = 566;
// The height of the docked panel's area at the foot of the full layout's chain column, from the height
// the mixer renders in and the number of slots in the chain: the page less its header, rule and padding,
// the column's border, title, chain row, slot list (at most 166 high while docked) and rule; never below 0.
float docked_panel_height(float mixer_height, std::size_t slots);

// The box of the compact layout's insert strips: at most eight strips wide.
float compact_tracks_width(std::size_t count, const StripMetrics& m);

// "采样器", "SoundFont" or "合成器".
std::string_view instrument_kind_label(const model::Instrument& instrument);

}  // namespace tavrin::app::mixer
