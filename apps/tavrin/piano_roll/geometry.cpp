/*
 * Holds the arithmetic between ticks, pitches and pixels that the piano roll uses for layout,
 * scrolling, drawing and hit tests. The results depend only on the arguments: area_of splits the
 * canvas, and the View gives the scroll position in beats, the top row counted down from pitch
 * 127, and the scale of both axes. Some functions expect coordinates relative to the canvas,
 * others relative to the grid, whose origin lies at kKeysW and kRulerH. Zooming and centring may
 * leave the view out of range, so clamp_view has to follow them.
 */
#include "piano_roll/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::piano_roll {

Area area_of(const Canvas& canvas) noexcept {
  Area a;
  // An unmeasured canvas keeps the default size of Area. A measured one is raised to the minimum
  // before the grid takes what the keys, ruler, lane and bars leave over.
  if (canvas.measured()) {
    a.w = std::max(canvas.w, 77.0f);
    a.h = std::max(canvas.h, 173.0f);
  }
  a.gw = a.w - kKeysW - kVScrollW;
  a.gh = a.h - kRulerH - kLaneH - kBottomH;
  return a;
}

namespace {
constexpr std::string_view kSnapLabels[kSnapCount] = {"1/4",        "1/8",         "1/16", "1/32",
                                                      "1/8 三连音", "1/16 三连音", "关闭"};
// The entries follow the order of the labels above, so both tables must change together. A quarter
// is 960 ticks, which makes an eighth triplet 960 / 3 = 320.
constexpr Ticks kSnapTicks[kSnapCount] = {960, 480, 240, 120, 320, 160, 240};
int snap_index(int snap) noexcept {
  return std::clamp(snap, 0, kSnapCount - 1);
}
}  // namespace

std::string_view snap_label(int snap) noexcept {
  return kSnapLabels[snap_index(snap)];
}
// Unlike snap_step, this still gives a spacing when snapping is off, because grid_lines needs one
// to draw with.
Ticks snap_grid(int snap) noexcept {
  return kSnapTicks[snap_index(snap)];
}
std::optional<Ticks> snap_step(int snap) noexcept {
  if (snap_index(snap) == kSnapOff) return std::nullopt;
  return kSnapTicks[snap_index(snap)];
}
Ticks snap_min(int snap) noexcept {
  return snap_step(snap).value_or(60);
}

// This and x_tick are inverses and must change together. With scroll_x 2 and 100 pixels per beat,
// beat 3 lies 100 pixels right of the keys.
float tick_x(const View& v, double tick) noexcept {
  return static_cast<float>(kKeysW + (tick / kTicksPerBeat - v.scroll_x) * v.px_per_beat);
}
double x_tick(const View& v, float x) noexcept {
  return (v.scroll_x + (static_cast<double>(x) - kKeysW) / v.px_per_beat) * kTicksPerBeat;
}
// Rows count downwards from pitch 127, so pitch 60 is row 67.
float pitch_top(const View& v, int pitch) noexcept {
  return kRulerH + v.row_h * (127.0f - static_cast<float>(pitch) - v.top_row);
}
float y_row(const View& v, float y) noexcept {
  return (y - kRulerH) / v.row_h + v.top_row;
}
int y_pitch(const View& v, float y) noexcept {
  return 127 - static_cast<int>(std::floor(y_row(v, y)));
}

std::pair<int, int> visible_pitches(const View& v, float gh) noexcept {
  // The small subtraction keeps out a row that would begin exactly at the bottom edge. With 200
  // pixels, rows of 20 and top_row 0, the lowest pitch is 118 rather than 117.
  const int lo = 127 - static_cast<int>(std::floor(v.top_row + (gh - 0.01f) / v.row_h));
  const int hi = 127 - static_cast<int>(std::floor(v.top_row));
  return {std::clamp(lo, 0, 127), std::clamp(hi, 0, 127)};
}

double content_beats(Ticks length) noexcept {
  return static_cast<double>(length) / kTicksPerBeat + 1.0;
}

void clamp_view(View& v, const Area& a, Ticks length) noexcept {
  const double lb = content_beats(length);
  // The view may scroll past the point where the end of the content meets the right edge, until 96
  // pixels of it remain. With 5 beats of content, 100 pixels per beat and a grid 800 wide, the
  // limit is 5 - 0.96 = 4.04 beats.
  const double ux = std::max({0.0, lb - a.gw / v.px_per_beat, lb - 96.0 / v.px_per_beat});
  v.scroll_x = std::min(std::max(v.scroll_x, 0.0), ux);
  const float uy = std::max(0.0f, 128.0f - a.gh / v.row_h);
  v.top_row = std::min(std::max(v.top_row, 0.0f), uy);
}

void scroll_by(View& v, Ticks length, float dx, float dy, float gw, float gh) noexcept {
  // Including the current scroll in the limit stops a view that is already past the content from
  // jumping back; it just cannot go further right.
  const double hi = std::max({0.0, content_beats(length) - gw / v.px_per_beat, v.scroll_x});
  v.scroll_x = std::clamp(v.scroll_x - dx / v.px_per_beat, 0.0, hi);
  v.top_row = std::clamp(v.top_row - dy / v.row_h, 0.0f, std::max(0.0f, 128.0f - gh / v.row_h));
}

// The beat under grid_x stays where it is. With scroll 2, 100 pixels per beat and grid_x 200 that
// is beat 4; doubling the scale gives 200 pixels per beat and scroll 3. Zooming out near the start
// can make the scroll negative, which clamp_view corrects.
void zoom_x(View& v, float grid_x, float factor) noexcept {
  const double beat = v.scroll_x + grid_x / v.px_per_beat;
  v.px_per_beat = std::clamp(v.px_per_beat * factor, 6.0f, 768.0f);
  v.scroll_x = beat - grid_x / v.px_per_beat;
}

void zoom_rows(View& v, float grid_y, float factor) noexcept {
  const float row = v.top_row + grid_y / v.row_h;
  v.row_h = std::clamp(v.row_h * factor, 8.0f, 44.0f);
  v.top_row = row - grid_y / v.row_h;
}

float wheel_zoom_factor(float delta) noexcept {
  // The exponential makes equal and opposite wheel steps cancel out, and the clamp limits one
  // event to a factor of about 0.61 to 1.65.
  return std::exp(std::clamp(0.01f * delta, -0.5f, 0.5f));
}

void centre(View& v, const Area& a, std::span<const model::Note> notes) noexcept {
  float c = 60;
  if (!notes.empty()) {
    int lo = 127, hi = 0;
    for (const model::Note& n : notes) {
      lo = std::min<int>(lo, n.pitch);
      hi = std::max<int>(hi, n.pitch);
    }
    c = static_cast<float>(lo + hi) / 2.0f;
  }
  // The half row aims at the middle of a row instead of its top. For notes from 60 to 72 the
  // centre is 66; with 20 visible rows the top row becomes 127 - 66 + 0.5 - 10 = 51.5.
  v.top_row = 127.0f - c + 0.5f - (a.gh / v.row_h) / 2.0f;
  v.scroll_x = 0;
}

namespace {

// The beats the horizontal bar scrolls over: the pattern's, or as far as the view already reaches.
double h_total(const View& v, const Area& a, Ticks length) noexcept {
  return std::max(content_beats(length), v.scroll_x + a.gw / v.px_per_beat);
}

}  // namespace

Thumb h_thumb(const View& v, const Area& a, Ticks length) noexcept {
  return widgets::thumb_or_track(a.gw, h_total(v, a, length), a.gw / v.px_per_beat, v.scroll_x);
}

Thumb v_thumb(const View& v, const Area& a) noexcept {
  return widgets::thumb_or_track(a.gh, 128, a.gh / v.row_h, v.top_row);
}

// This must use the same total as h_thumb, or the thumb would drift away from the pointer while
// dragged.
double h_scroll_at(const View& v, const Area& a, Ticks length, float start) noexcept {
  return widgets::offset_at(a.gw, h_total(v, a, length), a.gw / v.px_per_beat, start);
}

float v_scroll_at(const View& v, const Area& a, float start) noexcept {
  return static_cast<float>(widgets::offset_at(a.gh, 128, a.gh / v.row_h, start));
}

std::vector<GridLine> grid_lines(std::uint32_t numerator, std::uint32_t denominator, int snap,
                                 float px_per_beat, double from, double to) {
  std::vector<GridLine> out;
  // A whole note is 3840 ticks, so a denominator of 8 gives beats of 480. A denominator of 0
  // counts as 1.
  const Ticks beat = 3840 / std::max<Ticks>(denominator, 1);
  const Ticks bar = std::max<Ticks>(static_cast<Ticks>(numerator) * beat, 1);
  const auto px = [&](Ticks t) { return static_cast<float>(t) * px_per_beat / 960.0f; };
  Ticks step = std::min(beat, snap_grid(snap));
  bool sub = true;
  // Lines closer than about 7 pixels are thinned by doubling the step. At 20 pixels per beat, a
  // step of 240 is 5 pixels wide and becomes 480. If even whole beats are too close, only bar
  // lines remain.
  while (px(step) < 6.99999976f) {
    if (step >= beat) {
      sub = false;
      break;
    }
    step *= 2;
    // A doubled step that does not divide the beat would put lines off the beat, so the beat
    // itself is used: 320 becomes 640, which does not divide 960, and ends as 960.
    if (beat % step != 0) step = beat;
  }
  // Narrow bars are drawn only every 2nd, 4th, 8th and so on. The cap ends the doubling when a bar
  // has no width at all.
  std::int64_t stride = 1;
  while (static_cast<float>(stride) * px(bar) < 7.0f && stride < (std::int64_t{1} << 40)) stride *= 2;
  const auto first =
      std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(from / static_cast<double>(bar))), 0);
  const auto last = static_cast<std::int64_t>(std::ceil(to / static_cast<double>(bar)));
  for (std::int64_t i = first; i <= last; ++i) {
    const Ticks s = i * bar;
    // The stride is tested on the bar index from the pattern start, so the same bars keep their
    // lines while scrolling.
    if (i % stride == 0 && from <= static_cast<double>(s) && static_cast<double>(s) <= to)
      out.push_back({LineKind::Bar, i + 1, s});
    if (!sub) continue;
    for (Ticks k = 1; k * step < bar && static_cast<double>(s + k * step) <= to; ++k) {
      const Ticks t = s + k * step;
      if (static_cast<double>(t) >= from)
        out.push_back({(k * step) % beat == 0 ? LineKind::Beat : LineKind::Step, i + 1, t});
    }
  }
  return out;
}

std::vector<VelBar> vel_bars(std::span<const model::Note> notes, double scroll_x, float px_per_beat) {
  std::vector<VelBar> out;
  out.reserve(notes.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Notes that start together get their bars side by side, 8 pixels apart: a chord of three at x
    // 100 gives 100, 108 and 116. Only neighbours are compared, so equal starts must be adjacent
    // in the row.
    k = (i > 0 && notes[i].start == notes[i - 1].start) ? k + 1 : 0;
    const float x =
        static_cast<float>((static_cast<double>(notes[i].start) / kTicksPerBeat - scroll_x) * px_per_beat) +
        8.0f * static_cast<float>(k);
    out.push_back({notes[i].id, x, notes[i].velocity});
  }
  return out;
}

// Ranges include their first pixel and exclude their last, so a point on a shared border belongs
// to one region only. Corners and gaps between the parts give None.
Region region_at(const Area& a, float x, float y) noexcept {
  const float grid_r = kKeysW + a.gw;
  const float lane_top = a.lane_top();
  if (y >= kRulerH && y < lane_top) {
    if (x >= 0 && x < kKeysW) return Region::Keys;
    if (x >= kKeysW && x < grid_r) return Region::Grid;
    if (x >= a.w - kVScrollW && x < a.w) return Region::VScroll;
    return Region::None;
  }
  if (y >= 0 && y < kRulerH) return (x >= kKeysW && x < grid_r) ? Region::Ruler : Region::None;
  if (y >= a.h - kBottomH && y < a.h) return (x >= kKeysW && x < grid_r) ? Region::HScroll : Region::None;
  if (y >= lane_top && y < lane_top + kLaneH) {
    if (x >= 0 && x < kKeysW) return y < lane_top + kBottomH ? Region::LaneHeader : Region::None;
    if (x >= kKeysW && x < grid_r) return Region::Lane;
  }
  return Region::None;
}

namespace {
std::optional<NoteHit> hit_one(const model::Note& n, std::size_t i, const View& v, float grid_x) noexcept {
  const float x0 =
      static_cast<float>((static_cast<double>(n.start) / kTicksPerBeat - v.scroll_x) * v.px_per_beat);
  // Very short notes count as 4 pixels wide so that they can still be hit.
  const float w =
      std::max(static_cast<float>(static_cast<double>(n.length) / kTicksPerBeat * v.px_per_beat), 4.0f);
  if (grid_x < x0 || grid_x >= x0 + w) return std::nullopt;
  // The last 6 pixels form the right edge zone, but only on notes at least 12 pixels wide, which
  // leaves room to grab the body. A note from 100 to 120 has its edge from 114 on.
  return NoteHit{i, grid_x >= x0 + w - 6 && w >= 12};
}
}  // namespace

std::optional<NoteHit> hit_note(std::span<const model::Note> notes, const View& v, float grid_x,
                                int pitch) noexcept {
  // Searching from the end makes the later note in the row win where two overlap on one pitch.
  for (std::size_t i = notes.size(); i-- > 0;) {
    if (notes[i].pitch != pitch) continue;
    if (auto h = hit_one(notes[i], i, v, grid_x)) return h;
  }
  return std::nullopt;
}

// This variant looks only at the listed indices instead of the whole row. They must belong to this
// same row and to the wanted pitch, as neither the pitch nor the order is checked; ascending order
// gives the same winner as the overload above.
std::optional<NoteHit> hit_note(std::span<const model::Note> notes, std::span<const std::uint32_t> at_pitch,
                                const View& v, float grid_x) noexcept {
  for (std::size_t k = at_pitch.size(); k-- > 0;) {
    const std::uint32_t i = at_pitch[k];
    if (i >= notes.size()) continue;
    if (auto h = hit_one(notes[i], i, v, grid_x)) return h;
  }
  return std::nullopt;
}

}  // namespace tavrin::app::piano_roll
