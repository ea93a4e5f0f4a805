/*
 * Does the arithmetic that links song time and tracks to pixels, in both directions. `View`
 * supplies the conversions, with horizontal position in bars and vertical position in pixels, and
 * `Sizes` supplies the fixed measures. Zoom and wheel changes may leave a view outside its limits,
 * so `clamp_view` has to follow them; it also refreshes the view's bar length from the project's
 * meter. Hit tests build on the same rectangles and flag spans that this code computes for display
 * positions. Overlap spans need boxes sorted by track and start.
 */
#include "playlist/geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavrin::app::playlist {

// The negated test also catches a NaN width. Only the width decides on the fallback; a measured
// height is just raised to the minimum. A compact panel measured at 100 × 300 lays out as 176 ×
// 300.
std::pair<float, float> effective_size(bool compact, float measured_w, float measured_h) {
  const Sizes& s = sizes(compact);
  if (!(measured_w > 0)) return {s.fallback_w, s.fallback_h};
  return {std::max(measured_w, s.min_w), std::max(measured_h, s.min_h)};
}

// Ranges include their start and exclude their end, so a point on a shared edge belongs to one
// region. In a compact panel 244 high the lanes take y 44 up to 232 and the scroll bar 232 up to
// 244. The corners above and below the track headers are `None`.
Region Layout::region_at(float x, float y) const {
  const Sizes& s = sizes(compact);
  const bool lanes = s.header_w <= x && x < width;
  const float bottom = height - s.bottom_h;
  if (lanes && s.lanes_top <= y && y < bottom) return Region::Lanes;
  if (lanes && 0 <= y && y < s.marker_band) return Region::MarkerBand;
  if (lanes && s.marker_band <= y && y < s.loop_band) return Region::LoopBand;
  if (lanes && s.loop_band <= y && y < s.lanes_top) return Region::Ruler;
  if (0 <= x && x < s.header_w && s.lanes_top <= y && y < bottom) return Region::Headers;
  if (lanes && bottom <= y && y < height) return Region::ScrollBar;
  return Region::None;
}

model::Ticks bar_ticks_of(const model::Meter& m) {
  return static_cast<model::Ticks>(m.numerator) * beat_ticks_of(m);
}
// A whole note is 3840 ticks. In 4/4 a beat is 960 and a bar 3840; in 6/8 they are 480 and 2880.
model::Ticks beat_ticks_of(const model::Meter& m) {
  return 3840 / std::max<model::Ticks>(m.denominator, 1);
}

// `floor` rather than a plain cast, which would round towards zero: a point just above the first
// row must give -1, not 0, and `hit_clip` depends on that to reject it.
std::int64_t View::row_at(float y, const Sizes& s) const {
  return static_cast<std::int64_t>(std::floor((y + scroll_y) / s.row_h));
}

// Clips can sit on rows below the stored tracks, so both are counted. With 3 tracks and a pattern
// clip on row index 11, the result is 13.
std::size_t rows(const model::Project& p) {
  std::size_t t = p.playlist.tracks.size();
  for (const auto& c : p.playlist.clips) t = std::max(t, c.track + 1);
  return std::min<std::size_t>(std::max<std::size_t>(t + 1, 8), 64);
}

model::Ticks content_ticks(const model::Project& p) {
  const model::Ticks bar = bar_ticks_of(p.meter);
  model::Ticks end = 0;
  for (const auto& c : p.playlist.clips) end = std::max(end, c.start + c.length);
  const model::Ticks loop_end = p.playlist.loop_region ? p.playlist.loop_region->end : 0;
  // Adding `bar - 1` makes the integer division round up. In 4/4 an end at 40000 gives 11 bars
  // plus 8, so 19; an end at 10000 gives 3 plus 8, which the next line raises to 16.
  const model::Ticks bars = (std::max(end, loop_end) + bar - 1) / std::max<model::Ticks>(bar, 1) + 8;
  return bar * std::max<model::Ticks>(bars, 16);
}

// A stored name of the form "Track N" counts as automatic, and its label takes the number from the
// row, not from the name: "Track 3" at index 4 shows "轨道 5". Other names are returned unchanged.
std::string track_name(const std::optional<std::string_view>& name, std::size_t index) {
  const std::string automatic = fmt::format("轨道 {}", index + 1);
  if (!name) return automatic;
  constexpr std::string_view kPrefix = "Track ";
  std::string_view n = *name;
  if (!n.starts_with(kPrefix)) return std::string(n);
  std::string_view digits = n.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(n);
  // The parsed value itself is not used. Parsing only sorts out digit runs too long for 64 bits,
  // which are kept as ordinary names.
  std::uint64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::string(n);
  return automatic;
}

void clamp_view(View& v, const model::Project& p, float w, float h, bool compact) {
  const Sizes& s = sizes(compact);
  // Must come first, because `bt()` in the next step divides by this field.
  v.bar_ticks = bar_ticks_of(p.meter);
  // The furthest start is the song's length in bars minus the bars that fit in the lanes. For 16
  // bars at 128 px per bar and 1112 px of lanes that is 16 - 8.6875 = 7.3125. When everything
  // fits, the limit is 0.
  const double largest =
      std::max(static_cast<double>(content_ticks(p)) / v.bt() - (w - s.header_w) / v.px_per_bar, 0.0);
  // Written as a negation so that NaN is reset to 0 as well as negative values.
  if (!(v.view_start >= 0)) v.view_start = 0;
  if (v.view_start > largest) v.view_start = largest;
  const float largest_y =
      std::max(static_cast<float>(rows(p)) * s.row_h - (h - s.lanes_top - s.bottom_h), 0.0f);
  if (!(v.scroll_y >= 0)) v.scroll_y = 0;
  if (v.scroll_y > largest_y) v.scroll_y = largest_y;
}

Rect clip_rect(const ClipBox& b, const View& v, const Sizes& s) {
  const float x = static_cast<float>(v.x_of(static_cast<double>(b.start)));
  // Very short clips are widened to 4 px so that they can still be seen and hit; the rectangle may
  // then reach past the clip's real end.
  const float w = std::max(static_cast<float>(static_cast<double>(b.length) / v.bt() * v.px_per_bar), 4.0f);
  return {x, v.row_top(static_cast<std::int64_t>(b.track), s) + s.clip_inset, w, s.clip_h};
}

std::optional<Hit> hit_clip(const std::vector<ClipBox>& boxes, bool compact, const View& v, float x,
                            float y) {
  const Sizes& s = sizes(compact);
  const std::int64_t row = v.row_at(y, s);
  if (row < 0 || boxes.empty()) return std::nullopt;
  // The inset leaves strips above and below each clip that hit nothing: in a compact row of 44 px,
  // only 4 up to 40 counts.
  const float top = v.row_top(row, s) + s.clip_inset;
  if (y < top || y >= top + s.clip_h) return std::nullopt;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if (static_cast<std::int64_t>(it->track) != row) continue;
    const Rect r = clip_rect(*it, v, s);
    // The last 6 px form the end zone, but only on clips at least 16 px wide, so a narrow clip
    // keeps its whole width as body. For a clip at x 100 that is 40 wide, the zone is 134 up to
    // 140.
    if (r.x <= x && x < r.x + r.w) return Hit{it->id, x >= r.x + r.w - 6 && r.w >= 16};
  }
  return std::nullopt;
}

void sort_by_track(std::vector<const ClipBox*>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const ClipBox* a, const ClipBox* b) {
    return a->track != b->track ? a->track < b->track : a->start < b->start;
  });
}

// One sweep per track, with `end` as the furthest end so far. Clips 0..960, 480..1440 and
// 1200..1920 give spans 480..960 and 1200..1440. Clips that merely touch give none.
std::vector<Overlap> overlaps_in_order(const std::vector<const ClipBox*>& sorted) {
  std::vector<Overlap> out;
  std::optional<std::size_t> track;
  model::Ticks end = 0;
  for (const ClipBox* b : sorted) {
    if (track != b->track) {
      track = b->track;
      end = b->start + b->length;
      continue;
    }
    if (b->start < end) out.push_back({b->track, b->start, std::min(b->start + b->length, end)});
    // Keeps the larger end, so a short clip inside a long one does not hide a later overlap with
    // the long one.
    end = std::max(end, b->start + b->length);
  }
  return out;
}

std::vector<Overlap> overlaps(const std::vector<ClipBox>& boxes) {
  std::vector<const ClipBox*> order;
  order.reserve(boxes.size());
  for (const auto& b : boxes) order.push_back(&b);
  sort_by_track(order);
  return overlaps_in_order(order);
}

std::string_view snap_label(Snap s) {
  switch (s) {
    case Snap::Bar:
      return "1 小节";
    case Snap::Beat:
      return "1 拍";
    case Snap::Step:
      return "1/4 拍";
    case Snap::Off:
      return "关";
  }
  return "关";
}

std::optional<model::Ticks> grid(Snap s, const model::Meter& m) {
  model::Meter mm = m;
  if (mm.denominator < 2) mm.denominator = 1;
  switch (s) {
    case Snap::Bar:
      return std::max<model::Ticks>(bar_ticks_of(mm), 1);
    case Snap::Beat:
      return beat_ticks_of(mm);
    case Snap::Step:
      // A step is 240 ticks in every meter; it is not derived from the beat.
      return 240;
    case Snap::Off:
      return std::nullopt;
  }
  return std::nullopt;
}

// In 4/4 with the beat grid, tick 1500 is 1.56 beats and goes to 1920 here, while `snap_down`
// gives 960.
model::Ticks snap_nearest(double tick, Snap s, const model::Meter& m) {
  const auto g = grid(s, m);
  if (!g) return static_cast<model::Ticks>(std::round(tick));
  return static_cast<model::Ticks>(std::round(tick / static_cast<double>(*g))) * *g;
}

model::Ticks snap_down(double tick, Snap s, const model::Meter& m) {
  const auto g = grid(s, m);
  if (!g) return static_cast<model::Ticks>(std::round(tick));
  return static_cast<model::Ticks>(std::floor(tick / static_cast<double>(*g))) * *g;
}

model::Ticks grid_or_step(Snap s, const model::Meter& m) {
  return grid(s, m).value_or(240);
}
// Differs from `grid_or_step` only with snap off: in 6/8 this gives a beat of 480, the other 240.
model::Ticks nudge_step(Snap s, const model::Meter& m) {
  if (auto g = grid(s, m)) return *g;
  return beat_ticks_of(m);
}

// Notes the bar under the anchor, changes the scale, then solves for the start that puts that bar
// back. From start 2 at 64 px, anchor 128 lies on bar 4; doubling the zoom gives start 3. The
// second division uses the limited scale, so the anchor also holds at 16 and 256 px.
void zoom_at(View& v, double factor, float anchor) {
  const double bar = v.view_start + anchor / v.px_per_bar;
  v.px_per_bar = std::clamp(static_cast<float>(v.px_per_bar * factor), 16.0f, 256.0f);
  v.view_start = bar - anchor / v.px_per_bar;
}

void wheel(View& v, const Wheel& w) {
  if (w.cmd) {
    const float amount = w.dy != 0 ? w.dy : w.dx;
    // The exponential makes opposite deltas cancel out, apart from scale limits. The clamp keeps
    // one event between about 0.61 and 1.65 times.
    zoom_at(v, std::exp(std::clamp(static_cast<double>(amount) * 0.01, -0.5, 0.5)), w.anchor);
    return;
  }
  float h = w.dx, vert = w.dy;
  // Shift turns vertical movement sideways only when the event has no horizontal part, so a delta
  // that is already horizontal is not replaced.
  if (w.shift && w.dx == 0) {
    h = w.dy;
    vert = 0;
  }
  v.view_start -= h / v.px_per_bar;
  v.scroll_y -= vert;
}

std::pair<float, float> autoscroll_step(const Layout& l, float x, float y, bool vertical) {
  const Sizes& s = sizes(l.compact);
  // Speed grows linearly over the 24 px inside each edge, up to 600 px per second at the edge and
  // beyond. The factor below is a sixtieth of a second, so a step is at most 10 px. In a compact
  // panel, x 124 is halfway into the left zone and gives -5.
  auto speed = [](float low, float high, float p) -> float {
    if (p < low + 24) return -600.0f * std::min((low + 24 - p) / 24, 1.0f);
    if (p > high - 24) return 600.0f * std::min((p - (high - 24)) / 24, 1.0f);
    return 0.0f;
  };
  const float sx = speed(s.header_w, l.width, x);
  const float sy = vertical ? speed(s.lanes_top, l.height - s.bottom_h, y) : 0.0f;
  return {sx * 0.016666668f, sy * 0.016666668f};
}

std::vector<std::pair<float, float>> marker_flags(const std::vector<model::Marker>& markers, const View& v) {
  std::vector<float> x0s;
  x0s.reserve(markers.size());
  for (const auto& m : markers) x0s.push_back(static_cast<float>(v.x_of(static_cast<double>(m.at))));
  std::vector<std::pair<float, float>> out;
  out.reserve(markers.size());
  for (std::size_t i = 0; i < markers.size(); ++i) {
    float est = 0;
    for (std::size_t k = 0; k < markers[i].name.size();) {
      const auto c = static_cast<unsigned char>(markers[i].name[k]);
      // The lead byte of a UTF-8 character tells its length, so each character is counted once:
      // 6.5 px for ASCII and 11 for others. "段落 1" is estimated at 35 px, and 47 with padding.
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      est += c < 0x80 ? 6.5f : 11.0f;
      k += len;
    }
    const float natural = std::max(est + 12, 24.0f);
    float limit = std::numeric_limits<float>::infinity();
    // Stops at the first later marker more than 1 px to the right, which is the nearest only if
    // the list is ordered by time. Markers on nearly the same spot do not limit each other.
    for (std::size_t j = i + 1; j < markers.size(); ++j) {
      if (x0s[j] > x0s[i] + 1) {
        limit = x0s[j] - 1;
        break;
      }
    }
    // The 6 px minimum is applied last, so it wins over the limit, and crowded flags may overlap
    // rather than vanish.
    out.emplace_back(x0s[i], std::max(std::min(x0s[i] + natural, limit), x0s[i] + 6));
  }
  return out;
}

std::optional<std::size_t> marker_at(const std::vector<model::Marker>& markers, const View& v, float x) {
  const auto flags = marker_flags(markers, v);
  for (std::size_t i = flags.size(); i-- > 0;)
    if (flags[i].first - 4 <= x && x < flags[i].second) return i;
  return std::nullopt;
}

// Bars and beats count from 1. In 4/4, tick 5000 is 1160 into the second bar and 200 past its
// second beat, so the text is "2:2 +200".
std::string position_text(model::Ticks t, const model::Meter& m) {
  t = std::max<model::Ticks>(t, 0);
  const model::Ticks beat = std::max<model::Ticks>(beat_ticks_of(m), 1);
  const model::Ticks bar = std::max<model::Ticks>(static_cast<model::Ticks>(m.numerator) * beat, 1);
  const model::Ticks rest = t % beat;
  if (rest != 0) return fmt::format("{}:{} +{}", t / bar + 1, (t % bar) / beat + 1, rest);
  return fmt::format("{}:{}", t / bar + 1, (t % bar) / beat + 1);
}

}  // namespace tavrin::app::playlist
