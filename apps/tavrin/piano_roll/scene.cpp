/*
 * Turns one CanvasData into layers of quads, shapes and texts for the piano roll. frame_of first
 * works out the areas, the visible tick range and the x of the pattern's end; the grid lines are
 * then computed once from that range and shared by the grid, ruler and lane, so their lines stand
 * on the same ticks. Each layer function returns one clipped Layer, and the order of its pushes
 * decides what covers what. Notes and ghosts must arrive sorted by start, because they are cut off
 * at the right edge by a binary search. Nothing is kept between calls.
 */
#include "piano_roll/scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "theory/pitch.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll {

namespace th = theme;
namespace {

bool is_black(int k) noexcept {
  // The second modulo keeps negative input in 0..11: -1 % 12 is -1 in C++, and adding 12 gives 11.
  switch (((k % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

using scene::Align;
using scene::Border;
using scene::Colour;
using scene::Quad;
using scene::Shape;
using scene::Text;

Quad rect(float x, float y, float w, float h, std::uint32_t rgb, float alpha = 1) {
  Quad q;
  q.fill = Colour{rgb, alpha};
  q.rect = {x, y, w, h};
  return q;
}

// The clip is in the same canvas coordinates as the records pushed into the layer, so the callers
// still add kKeysW and kRulerH themselves.
Layer clipped(float x, float y, float w, float h) {
  Layer l;
  l.clip = scene::Rect{x, y, w, h};
  return l;
}

Text label(std::string text, float size, float line_h, float x, float y, std::uint32_t rgb,
           bool numeric = false, Align align = Align::Left) {
  return {std::move(text), x, y, size, line_h, rgb, align, numeric, std::nullopt, std::nullopt};
}

// Geometry of one render, filled by frame_of and passed to the layer functions so that they agree
// on the visible range and on rounding.
struct Frame {
  Area a;
  float s = 1;
  // t0 and t1 bound the visible ticks. m4 is the number of ticks that four pixels cover; it is the
  // least length in the visibility tests because notes and ghosts are painted at least 4 px wide.
  double t0 = 0, t1 = 0, m4 = 0;
  // Canvas x of the pattern's end. It can lie left of the key column or beyond the right edge, so
  // it is clamped before the shade is drawn from it.
  float xe = 0;
  // Rounds to a whole device pixel: at scale 1.5, 10.2 becomes round(15.3) / 1.5 = 10.
  float snap(float v) const { return std::round(v * s) / s; }
};

// Index of the first item whose start is not below t1 (sorted by start).
template <class T>
std::size_t count_before(const std::vector<T>& v, double t1) {
  // The search can bound the right edge only, as the items are ordered by start and not by end;
  // callers test each item's end against t0 themselves.
  return static_cast<std::size_t>(
      std::lower_bound(v.begin(), v.end(), t1,
                       [](const T& n, double t) { return static_cast<double>(n.start) < t; }) -
      v.begin());
}

// The mix weight grows from about 0.404 at velocity 1 to about 0.9 at 127, so even the softest
// note stands out from the background. A velocity of 0 is treated as 1.
std::uint32_t velocity_colour(const CanvasData& d, std::uint8_t velocity) {
  const int v = std::clamp<int>(velocity, 1, 127);
  return th::mix_rgb(d.colour, th::kWindowBg, 0.4f + 0.49999997f * static_cast<float>(v) / 127.0f);
}

// The pitches the grid shows, and a note's (or a ghost's) height in it.
struct Rows {
  int bottom, top;
  float nh;
  bool visible(int pitch) const { return pitch >= bottom && pitch <= top; }
};
Rows rows_of(const View& v, const Frame& f) {
  const auto [bottom, top] = visible_pitches(v, f.a.gh);
  // Four pixels less than the row leaves 2 px above and below, which matches the + 2 added to
  // pitch_top where notes and ghosts are placed. Rows under 6 px still get a height of 2.
  return {bottom, top, std::max(v.row_h - 4, 2.0f)};
}

// The rows (tinted by the key's scale when it is highlighted), the grid lines and the shade past the end.
void grid_rows(const CanvasData& d, const Frame& f, const std::vector<GridLine>& lines, Layer& l) {
  const View& v = d.view;
  const auto [bottom, top] = visible_pitches(v, f.a.gh);
  const bool tinted = d.key && d.scale_highlight;
  const std::uint16_t mask = d.key ? scale_mask(d.key->mode) : 0;
  for (int p = bottom; p <= top; ++p) {
    // Both edges are snapped and the height is taken from their difference. Snapping the height on
    // its own would leave gaps or overlaps between rows when row_h is not a whole number of device
    // pixels.
    const float y0 = f.snap(pitch_top(v, p)), y1 = f.snap(pitch_top(v, p) + v.row_h);
    std::uint32_t c = 0;
    if (tinted) {
      // Semitones above the tonic, wrapped to 0..11. With tonic 9, pitch 60 gives 51 % 12 = 3, so
      // bit 3 of the mask decides the row's colour.
      const int pc = ((p - d.key->tonic) % 12 + 12) % 12;
      c = (mask >> pc) & 1 ? th::mix_rgb(d.colour, th::kWindowBg, 0.05f) : th::kWindowBg;
    } else {
      c = is_black(p) ? th::kWindowBg : th::kRollWhiteRow;
    }
    l.quads.push_back(rect(kKeysW, y0, f.a.gw, y1 - y0, c));
    // The tonic's line replaces the C line only where both fall on the same row. With a
    // highlighted key on 9, the rows of class 9 get the coloured line and the C rows keep the
    // plain one.
    if (tinted && p % 12 == d.key->tonic % 12)
      l.quads.push_back(rect(kKeysW, y1 - 1, f.a.gw, 1, th::mix_rgb(d.colour, th::kWindowBg, 0.25f)));
    else if (p % 12 == 0)
      l.quads.push_back(rect(kKeysW, y1 - 1, f.a.gw, 1, th::kRollCLine));
  }
  for (const GridLine& g : lines) {
    const std::uint32_t c = g.kind == LineKind::Bar    ? th::kBorder
                            : g.kind == LineKind::Beat ? th::kRollBeatLine
                                                       : th::kRollStepLine;
    l.quads.push_back(rect(f.snap(tick_x(v, static_cast<double>(g.tick))), kRulerH, 1, f.a.gh, c));
  }
  if (f.xe < kKeysW + f.a.gw) {
    // When the end has scrolled out to the left, the shade starts at the key column and covers the
    // whole grid, and the edge line below is left out.
    const float x = f.snap(std::max(f.xe, kKeysW));
    l.quads.push_back(rect(x, kRulerH, kKeysW + f.a.gw - x, f.a.gh, th::kWindowBg, 0.62f));
    if (f.xe >= kKeysW) l.quads.push_back(rect(x, kRulerH, 1, f.a.gh, th::kStrongBorder));
  }
}

// The other channels' notes, under this one's.
void grid_ghosts(const CanvasData& d, const Frame& f, Layer& l) {
  const View& v = d.view;
  const Rows rows = rows_of(v, f);
  const float nh = rows.nh;
  const auto visible = [&](int pitch) { return rows.visible(pitch); };
  if (d.ghosts) {
    const std::vector<Ghost>& gs = *d.ghosts;
    // A ghost is a rounded fill with a faint dashed outline (3 px dashes, 3 px gaps, 1 px at alpha 0.4)
    // along its straight sides, placed exactly as its note lies (like the notes, not snapped to device
    // pixels); the outlines of one colour are one batch of strokes, not a dashed path each.
    const float px = 1 / f.s;
    const float left = kKeysW, right = kKeysW + f.a.gw;
    auto dashes = [&](std::vector<std::pair<scene::Point, scene::Point>>& out, float a, float b, float fixed,
                      bool horizontal) {
      // Dashes outside the grid are left out (their phase stays put as the view scrolls).
      if (horizontal) {
        // Skips whole 6 px periods, so the dashes keep their phase. With left at 64 and a at 0,
        // ceil(58 / 6) * 6 = 60, and the walk starts at 60 instead of 0.
        if (a < left - 6) a += std::ceil((left - 6 - a) / 6) * 6;
        b = std::min(b, right + 6);
      } else if (fixed < left - 1 || fixed > right + 1) {
        // An upright side has a single x, so it is dropped as a whole once that x is more than 1
        // px outside the grid.
        return;
      }
      for (float t = a; t < b; t += 6) {
        // The last dash is cut at b, so it does not run on into the rounded corner.
        const float e = std::min(t + 3, b);
        if (horizontal)
          out.push_back({{t, fixed}, {e, fixed}});
        else
          out.push_back({{fixed, t}, {fixed, e}});
      }
    };
    // Runs from the last visible start back to the first, so where ghosts overlap the earlier one
    // is painted on top. The test comes before the decrement, which lets the unsigned index end at
    // 0 and handles an empty list.
    for (std::size_t i = count_before(gs, f.t1); i-- > 0;) {
      const Ghost& g = gs[i];
      // The length counts as at least m4 ticks; otherwise a very short ghost would vanish at the
      // left edge while part of its 4 px box should still show.
      if (!visible(g.pitch) ||
          static_cast<double>(g.start) + std::max(static_cast<double>(g.length), f.m4) <= f.t0)
        continue;
      const scene::Rect b{
          tick_x(v, static_cast<double>(g.start)), pitch_top(v, g.pitch) + 2,
          std::max(static_cast<float>(static_cast<double>(g.length) / kTicksPerBeat * v.px_per_beat), 4.0f),
          nh};
      Quad q = rect(b.x, b.y, b.w, b.h, th::mix_rgb(g.colour, th::kWindowBg, 0.18f));
      q.radius = 3;
      l.quads.push_back(q);
      auto it = std::find_if(l.shapes.begin(), l.shapes.end(),
                             [&](const Shape& s) { return s.colour.rgb == g.colour; });
      if (it == l.shapes.end()) {
        // Drawn without antialiasing, as the boxes around them.
        Shape s;
        s.kind = Shape::Kind::Segments;
        s.colour = {g.colour, 0.4f};
        s.antialiased = false;
        // The insertion can move the vector's storage, so the iterator is taken from its result.
        // No shape is added while the four calls below use it.
        it = l.shapes.insert(l.shapes.end(), std::move(s));
      }
      // The corner is at most half of each side, so a run of dashes cannot start after its end. A
      // ghost 4 px wide and at least as high gets r = 2, and its top and bottom runs are empty.
      const float r = std::min({3.0f, b.w / 2, b.h / 2});
      // Moves the outline half a device pixel inwards, so it follows the inside of the box's edge.
      const float x0 = b.x + px / 2, x1 = b.x + b.w - px / 2, y0 = b.y + px / 2, y1 = b.y + b.h - px / 2;
      dashes(it->segments, b.x + r, b.x + b.w - r, y0, true);
      dashes(it->segments, b.x + r, b.x + b.w - r, y1, true);
      dashes(it->segments, b.y + r, b.y + b.h - r, x0, false);
      dashes(it->segments, b.y + r, b.y + b.h - r, x1, false);
    }
    // Taken after the last ghost fill and before grid_notes adds its quads, so the dashes belong
    // between the two. Moving this past the notes would change that order.
    l.shapes_at = l.quads.size();
  }
}

void grid_notes(const CanvasData& d, const Frame& f, Layer& l) {
  const View& v = d.view;
  const Rows rows = rows_of(v, f);
  const float nh = rows.nh;
  const auto visible = [&](int pitch) { return rows.visible(pitch); };
  // The visible notes with their selection (looked up once each), unselected ones painted first.
  std::vector<std::pair<std::size_t, bool>> shown;
  for (std::size_t i = 0, n = count_before(d.notes, f.t1); i < n; ++i) {
    const model::Note& note = d.notes[i];
    if (visible(note.pitch) &&
        static_cast<double>(note.start) + std::max(static_cast<double>(note.length), f.m4) > f.t0)
      shown.emplace_back(i, d.selection && d.selection->contains(note.id));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [i, selected] : shown) {
      if (selected != (pass == 1)) continue;
      const model::Note& note = d.notes[i];
      // The same 4 px floor that m4 stands for in the test above; the two must change together, or
      // notes would drop out at the left edge too early or too late.
      const float w = std::max(
          static_cast<float>(static_cast<double>(note.length) / kTicksPerBeat * v.px_per_beat), 4.0f);
      const float x = tick_x(v, static_cast<double>(note.start));
      const float y = pitch_top(v, note.pitch) + 2;
      const float h = nh;
      const float r = std::min(w / 2, 3.0f);
      const std::uint32_t colour = velocity_colour(d, note.velocity);
      const bool marked = d.marks && d.marks->contains(note.id);
      if (marked) {
        Quad q = rect(x, y, w, h, th::kRollAgentFill);
        q.radius = r;
        q.border = Border{{selected ? th::kText : th::kAgent}, 2};
        l.quads.push_back(q);
        if (selected) {
          // A note both marked and selected shows two borders: the text colour outside and the
          // agent colour on this inner box. With row_h 20 the note is 16 high and the inner box
          // 12, which is 2 px in on each side.
          Quad in =
              rect(x + 2, y + 2, std::max(w - 4, 1.0f), std::max(v.row_h - 8, 1.0f), th::kRollAgentFill);
          in.radius = r;
          in.border = Border{{th::kAgent}, 2};
          l.quads.push_back(in);
        }
        // A copy and not a reference, because the next push_back may move the quads. It is the
        // innermost box drawn so far, so the stripe and the texts shift inwards when the note is
        // selected.
        const Quad last = l.quads.back();
        // The stripe in the channel's colour shrinks with the box: 3 px wide from a width of 7, 2
        // px at 6, and none at 4 or less.
        const float sw = std::min(std::max(last.rect.w - 4, 0.0f), 3.0f);
        if (sw > 0)
          l.quads.push_back(
              rect(last.rect.x + 2, last.rect.y + 2, sw, std::max(last.rect.h - 4, 1.0f), d.colour));
        // Texts appear only where they have room: the 16 px line needs that much height, and the
        // pitch name, which starts 18 px after the first label, needs a width of 58.
        if (h >= 16 && w >= 24) {
          l.texts.push_back(label("AI", 11, 16, last.rect.x + 8, y + (h - 16) / 2, th::kAgent));
          if (w >= 58)
            l.texts.push_back(
                label(theory::pitch_name(note.pitch), 11, 16, last.rect.x + 26, y + (h - 16) / 2, th::kText));
        }
      } else {
        Quad q = rect(x, y, w, h, colour);
        q.radius = r;
        if (selected) q.border = Border{{th::kText}, 2};
        l.quads.push_back(q);
      }
      // An empty optional compares unequal to an id, so no note counts as hovered when the pointer
      // is over none.
      const bool hovered = d.hovered == note.id;
      if (w >= 12 && (selected || hovered)) {
        // The larger inset keeps the grip clear of the 2 px selection border. At h = 16 the grip
        // is 16 - 6 - 2 = 8 px high when selected and 10 px when only hovered.
        const float inset = selected ? 3 : 2;
        l.quads.push_back(rect(x + w - inset - 2, y + inset + 1, 2, std::max(h - 2 * inset - 2, 1.0f),
                               th::mix_rgb(colour, th::kWindowBg, 0.45f)));
      }
      int cols = 0;
      if (note.slide && h >= 6) {
        // The slide mark is a triangle pointing right, built from 1 px columns that lose 2 px of
        // height each. At h = 16, k is 10 and the five columns are 10, 8, 6, 4 and 2 px high.
        const int k = static_cast<int>(std::floor(std::clamp(h - 6, 4.0f, 10.0f)));
        // Needs the triangle's width plus 3 px on both sides; if it does not fit, cols stays 0 and
        // the pitch name is not pushed right.
        if (w >= static_cast<float>(k) / 2 + 6) {
          cols = k / 2;
          for (int c = 0; c < cols; ++c) {
            const float ch = static_cast<float>(k - 2 * c);
            l.quads.push_back(rect(x + 3 + static_cast<float>(c), y + h / 2 - ch / 2, 1, ch, th::kWindowBg));
          }
        }
      }
      // Marked notes have had their texts above. For the others, max with kKeysW keeps the name in
      // view when the note starts left of the grid, and cols moves it past the slide triangle.
      if (!marked && w >= 34 && v.row_h >= 16)
        l.texts.push_back(label(theory::pitch_name(note.pitch), 11, 16,
                                std::max(x, kKeysW) + 5 + static_cast<float>(cols), y + (h - 16) / 2,
                                th::kWindowBg));
    }
  }
}

Layer grid_layer(const CanvasData& d, const Frame& f, const std::vector<GridLine>& lines, ScenePart part) {
  const View& v = d.view;
  Layer l = clipped(kKeysW, kRulerH, f.a.gw, f.a.gh);
  if (part != ScenePart::Front) {
    grid_rows(d, f, lines, l);
    grid_ghosts(d, f, l);
  }
  if (part == ScenePart::Backdrop) return l;
  grid_notes(d, f, l);
  if (d.marquee) {
    // The drag may run in either direction, so the corners are put in order first; the ticks are
    // rounded to whole ones.
    const double a = std::round(std::min(d.marquee->t0, d.marquee->t1)),
                 b = std::round(std::max(d.marquee->t0, d.marquee->t1));
    const float c = std::min(d.marquee->r0, d.marquee->r1), e = std::max(d.marquee->r0, d.marquee->r1);
    // Rows are counted from the top of the pitch range, so top_row is subtracted to follow the
    // scroll. The 1 px floors keep the box visible when the drag has no width or height yet.
    Quad q = rect(tick_x(v, a), kRulerH + v.row_h * (c - v.top_row),
                  std::max(static_cast<float>((b - a) / kTicksPerBeat * v.px_per_beat), 1.0f),
                  std::max(v.row_h * (e - c), 1.0f), th::kSelectionLine, 0.08f);
    q.border = Border{{th::kSelectionLine}, 1};
    l.quads.push_back(q);
  }
  if (d.hint) {
    // Centres the hint in the visible part of the pattern, taken as at least 240 px wide: if only
    // 100 px of the pattern show, the centre is still 120 px right of the key column.
    const float x = kKeysW + std::max(std::min(f.a.gw, f.xe - kKeysW), 240.0f) / 2;
    // Wider than its room (near the pattern start) it starts inside its layer, not under the key column.
    Text hint = label(*d.hint, 13, 20, x, kRulerH + f.a.gh / 2 - 10, th::kTextDim, false, Align::Centre);
    hint.min_x = kKeysW + 8;
    l.texts.push_back(std::move(hint));
  }
  return l;
}

Layer ruler_layer(const CanvasData& d, const Frame& f, const std::vector<GridLine>& lines) {
  const View& v = d.view;
  Layer l = clipped(kKeysW, 0, f.a.gw, kRulerH);
  l.quads.push_back(rect(kKeysW, 0, f.a.gw, kRulerH, th::kPanelBg));
  if (f.xe < kKeysW + f.a.gw) {
    const float x = f.snap(std::max(f.xe, kKeysW));
    l.quads.push_back(rect(x, 0, kKeysW + f.a.gw - x, kRulerH, th::kRollRulerPast));
  }
  // Ticks of one beat of the time signature, with a denominator of 0 read as 1. In 6/8 this gives
  // 3840 / 8 = 480 ticks a beat and 2880 a bar.
  const Ticks beat = 3840 / std::max<Ticks>(d.denominator, 1);
  const Ticks bar = std::max<Ticks>(static_cast<Ticks>(d.numerator) * beat, 1);
  const float bar_px = static_cast<float>(bar) * v.px_per_beat / 960.0f;
  // Doubles until numbered bars are at least 28 px apart: with bars 10 px wide it reaches 4, and
  // bars 1, 5 and 9 get numbers. The upper bound ends the loop even when bar_px is 0.
  std::int64_t every = 1;
  while (static_cast<float>(every) * bar_px < 28 && every < (std::int64_t{1} << 40)) every *= 2;
  // Beat numbers appear only once a beat is about 56 px wide; below that only the short strokes
  // are drawn.
  const bool beats = static_cast<float>(beat) * v.px_per_beat / 960.0f >= 55.999999f;
  for (const GridLine& g : lines) {
    const float x = f.snap(tick_x(v, static_cast<double>(g.tick)));
    switch (g.kind) {
      case LineKind::Bar:
        l.quads.push_back(rect(x, 8, 1, 20, th::kStrongBorder));
        // Bars count from 1, so subtracting 1 makes bar 1 numbered at any spacing. Bars at or past
        // the pattern's length get the faint colour.
        if ((g.bar - 1) % every == 0)
          l.texts.push_back(label(fmt::format("{}", g.bar), 11, 16, x + 5, 4,
                                  g.tick < d.length ? th::kText : th::kTextFaint, true));
        break;
      case LineKind::Beat:
        l.quads.push_back(rect(x, 20, 1, 8, th::kBorder));
        // The beat within the bar also counts from 1: in 4/4, tick 4800 is 960 ticks into bar 2
        // and reads 2.2.
        if (beats)
          l.texts.push_back(label(fmt::format("{}.{}", g.bar, (g.tick % bar) / beat + 1), 11, 16, x + 5, 4,
                                  th::kTextDim, true));
        break;
      case LineKind::Step:
        l.quads.push_back(rect(x, 24, 1, 4, th::kBorder));
        break;
    }
  }
  l.quads.push_back(rect(kKeysW, 27, f.a.gw, 1, th::kBorder));
  return l;
}

Layer keys_layer(const CanvasData& d, const Frame& f) {
  const View& v = d.view;
  Layer l = clipped(0, kRulerH, kKeysW, f.a.gh);
  l.quads.push_back(rect(0, kRulerH, kKeysW, f.a.gh, th::kPanelBg));
  const auto [bottom, top] = visible_pitches(v, f.a.gh);
  // One more key at each end, within 0..127, because a lit white key reaches half a row into a
  // neighbouring black one and could otherwise be cut at the edge.
  const int lo = std::max(bottom - 1, 0), hi = std::min(top + 1, 127);
  const auto lit = [&](int k) { return std::find(d.lit.begin(), d.lit.end(), k) != d.lit.end(); };
  const std::uint32_t lit_white = th::mix_rgb(d.colour, th::kPanelBg, 0.75f);
  const std::uint32_t lit_black = th::mix_rgb(d.colour, th::kWindowBg, 0.75f);
  for (int k = lo; k <= hi; ++k) {
    const float q = pitch_top(v, k);
    if (is_black(k)) {
      // On a black key's row the two white keys meet at its middle, so the line between them goes
      // there, right of the black key's body. The body itself comes in the second loop.
      l.quads.push_back(rect(40, f.snap(q + v.row_h / 2), 24, 1, th::kBorder));
      continue;
    }
    if (lit(k)) {
      // A lit white key is extended by half a row towards each black neighbour. For D, with black
      // keys on both sides, rows of 20 px give a band 40 px high, from q - 10 to q + 30.
      const float a = (k < 127 && is_black(k + 1)) ? v.row_h / 2 : 0;
      const float b = (k > 0 && k % 12 != 0 && is_black(k - 1)) ? v.row_h / 2 : 0;
      l.quads.push_back(rect(0, f.snap(q - a), kKeysW, f.snap(q + v.row_h + b) - f.snap(q - a), lit_white));
    }
    // C and F have no black key below them, so their lower border lies on the row's edge; pitch 0
    // has no key beneath it and gets no line.
    if (k > 0 && (k % 12 == 0 || k % 12 == 5))
      l.quads.push_back(rect(0, f.snap(q + v.row_h) - 1, kKeysW, 1, th::kBorder));
  }
  // A second pass, so that black keys cover the parts of lit white keys that reach into their
  // rows.
  for (int k = lo; k <= hi; ++k) {
    if (!is_black(k)) continue;
    const float q = pitch_top(v, k);
    // Starting at -2 with a radius of 2 puts the left corners outside the clip, so only the right
    // end looks rounded.
    Quad b = rect(-2, f.snap(q) + 1, 42, std::max(f.snap(q + v.row_h) - f.snap(q) - 2, 1.0f),
                  lit(k) ? lit_black : th::kWindowBg);
    b.radius = 2;
    l.quads.push_back(b);
  }
  if (v.row_h >= 11) {
    for (int k = bottom; k <= top; ++k) {
      if (k % 12 != 0) continue;
      // Middle C, pitch 60, reads C4, as 60 / 12 - 1 = 4.
      l.texts.push_back(label(fmt::format("C{}", k / 12 - 1), 11, 16, 58,
                              pitch_top(v, k) + (v.row_h - 16) / 2, lit(k) ? th::kWindowBg : th::kTextDim,
                              true, Align::Right));
    }
  }
  l.quads.push_back(rect(63, kRulerH, 1, f.a.gh, th::kBorder));
  return l;
}

// The lane: under its bars (background, guides, grid lines, the shade past the end) the backdrop's
// part; the bars and the header over them the front's.
Layer lane_layer(const CanvasData& d, const Frame& f, const std::vector<GridLine>& lines, ScenePart part) {
  const View& v = d.view;
  // base is the foot of the velocity bars. Guides, bars and number labels share one scale, 76 px
  // for 127, so velocity 64 stands about 38 px high; a change to it must be made in all three
  // places.
  const float top = f.a.lane_top(), base = top + 100;
  Layer l = clipped(0, top, f.a.w - kVScrollW, kLaneH);
  const bool velocity = !d.lane_label;
  if (part != ScenePart::Front) {
    l.quads.push_back(rect(kKeysW, top, f.a.gw, kLaneH, th::kWindowBg));
    if (velocity)
      for (int val : {127, 96, 64, 32})
        l.quads.push_back(rect(kKeysW, f.snap(base - 76.0f * static_cast<float>(val) / 127.0f), f.a.gw, 1,
                               th::kRollVelGuide));
    for (const GridLine& g : lines) {
      if (g.kind == LineKind::Step) continue;
      l.quads.push_back(rect(f.snap(tick_x(v, static_cast<double>(g.tick))), top, 1, 100,
                             g.kind == LineKind::Bar ? th::kBorder : th::kRollBeatLine));
    }
    l.quads.push_back(rect(kKeysW, f.snap(base), f.a.gw, 1, th::kBorder));
    if (f.xe < kKeysW + f.a.gw) {
      const float x = f.snap(std::max(f.xe, kKeysW));
      l.quads.push_back(rect(x, top, kKeysW + f.a.gw - x, kLaneH, th::kWindowBg, 0.62f));
    }
  }
  if (part == ScenePart::Backdrop) return l;
  if (velocity) {
    const std::size_t n = count_before(d.notes, f.t1);
    std::vector<VelBar> bars = vel_bars(std::span(d.notes).first(n), v.scroll_x, v.px_per_beat);
    // b.x counts from the grid's left edge, not the canvas's, and a bar is 6 px wide; bars that
    // lie wholly outside on either side are dropped.
    std::erase_if(bars, [&](const VelBar& b) { return b.x > f.a.gw || b.x + 6 < 0; });
    // The selection is looked up once per bar and kept, since both paint passes below need it.
    std::vector<bool> chosen(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i)
      chosen[i] = d.selection && d.selection->contains(bars[i].id);
    // stack_from and stack_to must enclose exactly the quads of the bars, so they are read right
    // before and right after the two passes.
    l.stack_from = l.quads.size();
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < bars.size(); ++i) {
        const VelBar& b = bars[i];
        const bool selected = chosen[i];
        if (selected != (pass == 1)) continue;
        const float hv = std::max(76.0f * static_cast<float>(b.velocity) / 127.0f, 1.0f);
        Quad q = rect(kKeysW + b.x, base - hv, 6, hv, velocity_colour(d, b.velocity));
        if (selected) q.border = Border{{th::kText}, 1};
        l.quads.push_back(q);
      }
    }
    l.stack_to = l.quads.size();
  }
  // Painted after the bars because this layer's clip includes the key column: a bar that is partly
  // scrolled out to the left would otherwise show over the header.
  l.quads.push_back(rect(0, top, kKeysW, kLaneH, th::kPanelBg));
  l.texts.push_back(
      label(velocity ? std::string("力度 ▾") : *d.lane_label + " ▾", 12, 18, 8, top + 5, th::kText));
  if (velocity)
    for (int val : {127, 96, 64, 32, 1})
      l.texts.push_back(label(fmt::format("{}", val), 11, 16, 58,
                              base - 76.0f * static_cast<float>(val) / 127.0f - 8, th::kTextDim, true,
                              Align::Right));
  l.quads.push_back(rect(63, top, 1, kLaneH, th::kBorder));
  l.quads.push_back(rect(0, top, f.a.w - kVScrollW, 1, th::kBorder));
  return l;
}

Layer chrome_layer(const CanvasData& d, const Frame& f) {
  const float w = f.a.w, h = f.a.h;
  Layer l = clipped(0, 0, w, h);
  l.quads.push_back(rect(0, 0, kKeysW, kRulerH, th::kPanelBg));
  l.quads.push_back(rect(0, 27, kKeysW, 1, th::kBorder));
  l.quads.push_back(rect(63, 0, 1, kRulerH, th::kBorder));
  l.quads.push_back(rect(w - kVScrollW, 0, kVScrollW, h, th::kPanelBg));
  l.quads.push_back(rect(0, h - kBottomH, w, kBottomH, th::kPanelBg));
  l.quads.push_back(rect(0, h - kBottomH, w, 1, th::kBorder));
  l.quads.push_back(rect(w - kVScrollW, kRulerH, 1, h - 52, th::kBorder));
  // Thumb positions count from the start of the grid, so kKeysW is added here and kRulerH for the
  // vertical one.
  const Thumb ht = h_thumb(d.view, f.a, d.length);
  Quad hq = rect(kKeysW + ht.start, h - 16, ht.length, 8, th::kRollThumb);
  hq.radius = 4;
  l.quads.push_back(hq);
  const Thumb vt = v_thumb(d.view, f.a);
  Quad vq = rect(w - 9.5f, kRulerH + vt.start, 8, vt.length, th::kRollThumb);
  vq.radius = 4;
  l.quads.push_back(vq);
  return l;
}

// The automation curve over the visible ticks of the pattern only (never sampled from tick 0 at a deep
// zoom), a filled band under it, then its handles and its points.
Layer automation_curve(const CanvasData& d, const Frame& f) {
  // Must be called only when d.automation holds a value, which build_scene checks.
  const LaneModel& m = *d.automation;
  automation::CurveFrame cf;
  cf.px_per_tick = d.view.px_per_beat / kTicksPerBeat;
  // Canvas x of tick 0; it goes far to the left of the canvas as the view scrolls, and cf.x maps
  // the ticks from there.
  cf.x0 = static_cast<float>(kKeysW - d.view.scroll_x * d.view.px_per_beat);
  cf.top = f.a.lane_top() + kBandTop;
  cf.height = kBandH;
  const float alpha = m.enabled ? 1.0f : 0.35f;
  Layer l = clipped(kKeysW, f.a.lane_top(), f.a.gw, kLaneH);
  // Puts the shapes ahead of the quads, so the handles and points lie over the band and the curve.
  l.shapes_at = 0;
  if (m.points.size() >= 2) {
    if (const auto span = automation::visible_ticks(cf, kKeysW, kKeysW + f.a.gw, d.length)) {
      const auto points = automation::polyline(cf, m.desc, m.points, span->first, span->second, m.current);
      if (points.size() >= 2) {
        Shape line;
        line.colour = {d.colour, alpha};
        line.width = 1.5f;
        line.points.reserve(points.size());
        for (const auto& q : points) line.points.push_back({q.x, q.y});
        Shape band;
        band.kind = Shape::Kind::Fill;
        band.colour = {d.colour, std::min(0.16f * alpha, 1.0f)};
        // The band is the curve closed by two corners at the band's foot, right one first, so the
        // outline runs round without crossing itself. It is pushed before the line, which then
        // stays on top.
        band.points = line.points;
        const float bottom = cf.top + kBandH;
        band.points.push_back({line.points.back().x, bottom});
        band.points.push_back({line.points.front().x, bottom});
        l.shapes.push_back(std::move(band));
        l.shapes.push_back(std::move(line));
      }
    }
    // Writing i + 1 on the left avoids the wrap-around that size() - 1 would cause on an empty
    // list. A segment for which handle_at gives nothing gets no handle.
    for (std::size_t i = 0; i + 1 < m.points.size(); ++i) {
      const auto h = automation::handle_at(cf, m.desc, m.points, i);
      if (!h) continue;
      Quad q = rect(h->x - 3, h->y - 3, 6, 6, th::kWindowBg);
      q.radius = 3;
      q.border = Border{{d.colour, alpha}, 1};
      l.quads.push_back(q);
    }
  }
  for (std::size_t i = 0; i < m.points.size(); ++i) {
    const float x = cf.x(static_cast<double>(m.points[i].at));
    // The active point is 10 px wide and reaches 5 px from its centre, so 6 px of slack keeps
    // points that are cut by the edge.
    if (x < kKeysW - 6 || x > kKeysW + f.a.gw + 6) continue;
    const float y = cf.y(m.desc.normalized(m.points[i].value));
    const bool active = m.active == i;
    const float size = active ? 10 : 7;
    Quad q = rect(x - size / 2, y - size / 2, size, size, d.colour, alpha);
    q.radius = 1;
    q.border = Border{{active ? th::kText : th::kWindowBg}, 1};
    l.quads.push_back(q);
  }
  return l;
}

}  // namespace

namespace {

Frame frame_of(const CanvasData& d, const Canvas& canvas, float scale) {
  Frame f;
  f.a = area_of(canvas);
  // A scale of 0 or less becomes 1, because snap divides by it.
  f.s = scale > 0 ? scale : 1;
  const View& v = d.view;
  f.t0 = v.scroll_x * kTicksPerBeat;
  // scroll_x is in beats and the grid's width in pixels, so the width is first turned into beats.
  // px_per_beat must not be 0.
  f.t1 = (v.scroll_x + f.a.gw / v.px_per_beat) * kTicksPerBeat;
  f.m4 = 4.0 / v.px_per_beat * kTicksPerBeat;
  // Worked out in double and narrowed only at the end, which keeps the edge steady when length and
  // scroll are both large.
  f.xe = static_cast<float>((static_cast<double>(d.length) / kTicksPerBeat - v.scroll_x) * v.px_per_beat +
                            kKeysW);
  return f;
}

}  // namespace

// Pairs with build_scene for ScenePart::Front. Both need the same view, canvas and scale, or the
// notes would not line up with the rows and lines under them. The key column is left to the front.
std::vector<Layer> build_backdrop(const CanvasData& d, const Canvas& canvas, float scale) {
  const Frame f = frame_of(d, canvas, scale);
  const View& v = d.view;
  const std::vector<GridLine> lines =
      grid_lines(d.numerator, d.denominator, d.snap, v.px_per_beat, f.t0, f.t1);
  std::vector<Layer> out;
  out.reserve(4);
  out.push_back(grid_layer(d, f, lines, ScenePart::Backdrop));
  out.push_back(ruler_layer(d, f, lines));
  out.push_back(lane_layer(d, f, lines, ScenePart::Backdrop));
  out.push_back(chrome_layer(d, f));
  return out;
}

Scene build_scene(const CanvasData& d, const Canvas& canvas, float scale, ScenePart part) {
  const Frame f = frame_of(d, canvas, scale);
  const View& v = d.view;
  const std::vector<GridLine> lines =
      grid_lines(d.numerator, d.denominator, d.snap, v.px_per_beat, f.t0, f.t1);
  Scene s;
  s.reserve(6);
  s.push_back(grid_layer(d, f, lines, part));
  if (part != ScenePart::Front) s.push_back(ruler_layer(d, f, lines));
  s.push_back(keys_layer(d, f));
  s.push_back(lane_layer(d, f, lines, part));
  if (part != ScenePart::Front) s.push_back(chrome_layer(d, f));
  // Goes last to lie over the lane, and is added for the front too, because build_backdrop does
  // not draw it.
  if (d.automation) s.push_back(automation_curve(d, f));
  return s;
}

}  // namespace tavrin::app::piano_roll
