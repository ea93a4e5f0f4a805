/*
 * Builds a drawing layer for each page canvas by asking the page modules for geometry and
 * appending it as records. The small helpers write to three lists in the layer: quads for frames,
 * grids and bars, shapes for lines and filled areas, circles for nodes. Records keep the order of
 * the calls within their list, so frames come before grids, areas before the strokes that edge
 * them, and the main curve late. Builders share no state: each starts from an empty Scene and
 * returns it by value.
 */
#include "device_pages/scene.hpp"

#include <cmath>

#include "device_pages/axes.hpp"
#include "device_pages/dynamics.hpp"
#include "device_pages/eq.hpp"
#include "device_pages/previews.hpp"

namespace tavrin::app::pages::scene {

namespace {

using app::scene::Border;
using app::scene::Colour;

Colour plain(std::uint32_t c) {
  return {c};
}
// Mixes against the graph background alone, so the result suits marks inside a frame; a grid line
// beneath does not enter the mix.
Colour over_bg(std::uint32_t c, float t) {
  return {Tint{c, theme::kGraphBg, t}.rgb()};
}
Colour tinted(const Tint& t) {
  return {t.rgb()};
}

void quad(Scene& s, const Rect& r, Colour c) {
  s.quads.push_back({r, c, std::nullopt, 0, std::nullopt});
}
// Has a background fill as well as a border, so it must be the first quad; added later it would
// follow the grid lines it should lie under.
void frame(Scene& s, const Rect& r) {
  s.quads.push_back({r, plain(theme::kGraphBg), Border{plain(theme::kGraphBorder), 1}, 0, std::nullopt});
}

// y is the top edge of a 1 px high quad, not the centre of a stroke; vline treats x as the left
// edge in the same way.
void hline(Scene& s, const Rect& r, float y, std::uint32_t c) {
  quad(s, {r.x, y, r.w, 1}, plain(c));
}
void vline(Scene& s, const Rect& r, float x, std::uint32_t c) {
  quad(s, {x, r.y, 1, r.h}, plain(c));
}

void freq_grid(Scene& s, const Rect& r) {
  for (float x : axes::grid_xs(r)) vline(s, r, x, theme::kGraphGrid);
}

// An open polyline (nothing for fewer than 2 points), dashed with `dash` px drawn and `gap` px left out.
void line(Scene& s, Points points, Colour c, float width,
          std::optional<std::pair<float, float>> dash = std::nullopt) {
  // This is the drawing record from app::scene, not the filter's or the volume shaper's Shape. Its
  // kind keeps the default, while area sets Fill.
  Shape l;
  l.points = std::move(points);
  l.colour = c;
  l.width = width;
  l.dash = dash;
  s.shapes.push_back(std::move(l));
}
// A closed polygon (nothing for fewer than 3 points).
void area(Scene& s, Points points, Colour c) {
  Shape a;
  a.kind = Shape::Kind::Fill;
  a.points = std::move(points);
  a.colour = c;
  s.shapes.push_back(std::move(a));
}
// A node: a circle with a 1.5 px border.
void node(Scene& s, Point centre, const NodeLook& look) {
  s.circles.push_back({centre, look.radius, plain(look.fill), Border{plain(look.border), 1.5f}});
}

// Goes through line because the quad helpers have no dash. It therefore lands among the shapes,
// and its place relative to curves and areas depends on call order.
void vdash(Scene& s, const Rect& r, float x, Colour c, float dash, float gap) {
  line(s, {{x, r.y}, {x, r.bottom()}}, c, 1, std::pair{dash, gap});
}

// Runs from bottom left to top right, the line on which output equals input when both axes cover
// the same range.
void diagonal(Scene& s, const Rect& r) {
  line(s, {{r.x, r.bottom()}, {r.right(), r.y}}, plain(theme::kGraphReference), 1, std::pair{3.0f, 3.0f});
}

}  // namespace

Scene stroke(Points points, std::uint32_t colour, float width) {
  Scene s;
  line(s, std::move(points), plain(colour), width);
  return s;
}

// This function shares its name with the namespace eq. Lookup before :: ignores functions, so
// eq::band_curve still reaches the namespace; the same holds for filter and volshaper below.
Scene eq(const Rect& r, const model::ParamMap& params, std::size_t selected, std::uint32_t rate,
         std::uint32_t accent) {
  Scene s;
  frame(s, r);
  freq_grid(s, r);
  for (const auto& l : eq::grid_lines(r))
    hline(s, r, l.y, l.reference ? theme::kGraphReference : theme::kGraphGrid);
  for (std::size_t b = 0; b < eq::kBands; ++b) {
    // A band may have no curve to draw and is then skipped here, yet the loop below still gives it
    // a node, so it can be seen and selected.
    if (auto pts = eq::band_curve(r, params, b, rate)) line(s, std::move(*pts), plain(theme::kBandCurve), 1);
  }
  // Added after the band curves so that the 2 px sum follows the thin lines it is made from.
  line(s, eq::sum_curve(r, params, rate), plain(accent), 2);
  for (std::size_t b = 0; b < eq::kBands; ++b) {
    // A selected index of eq::kBands or more matches no band and highlights none.
    node(s, eq::node_centre(r, eq::band(params, b)), node_look(b == selected, accent, accent));
  }
  return s;
}

Scene filter(const Rect& r, const filter::Shape& shape, std::uint32_t rate, std::uint32_t accent) {
  Scene s;
  frame(s, r);
  freq_grid(s, r);
  const auto ys = filter::grid_ys(r);
  // The second entry of grid_ys is the reference line, so the order of that list matters here.
  for (std::size_t i = 0; i < ys.size(); ++i)
    hline(s, r, ys[i], i == 1 ? theme::kGraphReference : theme::kGraphGrid);
  auto c = filter::curve(r, shape, rate);
  // Area and stroke come from one curve result and are moved out separately; neither may be read
  // again after its move.
  area(s, std::move(c.area), over_bg(accent, filter::kAreaMix));
  line(s, std::move(c.stroke), plain(accent), 2);
  node(s, filter::marker(r, shape, rate), {4, theme::kNodeFill, accent});
  return s;
}

// The curve, the dashed threshold line and the handle are worked out from the same threshold, so
// they move together during a drag.
Scene compressor(const Rect& r, double threshold, double ratio, bool dragging, std::uint32_t accent) {
  Scene s;
  frame(s, r);
  const auto g = comp::grid(r);
  for (float x : g.xs) vline(s, r, x, theme::kGraphGrid);
  for (float y : g.ys) hline(s, r, y, theme::kGraphGrid);
  diagonal(s, r);
  line(s, comp::curve(r, threshold, ratio), plain(accent), 2);
  // Drawn 2 px on and 3 px off, in a mix of the accent colour with the background, which sets it
  // apart from the solid curve.
  vdash(s, r, axes::comp_x(r, threshold), over_bg(accent, comp::kThresholdLineMix), 2, 3);
  node(s, comp::handle(r, threshold, ratio), node_look(dragging, accent, theme::kNodeFill));
  return s;
}

Scene multiband_split(const Rect& r, double lo, double hi, std::uint32_t rate) {
  Scene s;
  frame(s, r);
  freq_grid(s, r);
  hline(s, r, multiband::six_db_line(r), theme::kGraphGrid);
  auto curves = multiband::split_curves(r, lo, hi, rate);
  // Area and stroke are added band by band, so a later band's area follows an earlier band's
  // stroke in the list.
  for (std::size_t i = 0; i < 3; ++i) {
    area(s, std::move(curves[i].area), over_bg(multiband::kBandColours[i], multiband::kSplitAreaMix));
    line(s, std::move(curves[i].stroke), plain(multiband::kBandColours[i]), 1.5f);
  }
  // Comes last so that the crossover lines follow the three filled areas rather than being covered
  // by them.
  for (float x : multiband::crossover_xs(r, lo, hi)) vdash(s, r, x, plain(theme::kGraphReference), 2, 3);
  return s;
}

Scene multiband_gains(const Rect& r, double lo, double hi,
                      const std::optional<std::array<float, 8>>& meters) {
  Scene s;
  frame(s, r);
  // Rounded to a whole pixel to keep the 1 px line sharp: a plot at y = 0 and 75 px high puts it
  // at 38.
  hline(s, r, std::round(r.y + r.h / 2), theme::kGraphReference);
  // The optional meters are passed on as they are; multiband::bars decides what a missing reading
  // shows.
  const auto bars = multiband::bars(r, lo, hi, meters);
  for (const auto& b : bars.gains) quad(s, b.rect, tinted(b.colour));
  for (const auto& b : bars.inputs) quad(s, b.rect, tinted(b.colour));
  return s;
}

Scene envelope(const env::Geom& g, env::Env which, const env::Values& v, std::uint8_t dragged,
               std::uint32_t accent) {
  Scene s;
  // Frame, grid and marker lines use this plot rectangle, while fill, outline and nodes are
  // computed from the whole geometry. Both come from g, which keeps them aligned.
  const Rect plot = g.plot();
  frame(s, plot);
  for (float y : env::grid_ys(g)) hline(s, plot, y, theme::kGraphGrid);
  area(s, env::fill(g, which, v), over_bg(accent, env::kAreaMix));
  for (float x : env::marker_xs(g, which, v)) vdash(s, plot, x, plain(env::kMarkerColour), 2, 3);
  line(s, env::outline(g, which, v), plain(accent), 2);
  // There are four nodes, numbered 0 to 3; a dragged value of 4 or more highlights none.
  for (std::uint8_t i = 0; i < 4; ++i) {
    node(s, env::node(g, which, v, i), node_look(i == dragged, accent, accent));
  }
  return s;
}

// No frame or grid, just the wave as a single stroke.
Scene lfo(const Rect& c, float wave, std::uint32_t accent) {
  return stroke(env::lfo_points(c, wave), accent, 2);
}

Scene oscillator(const Rect& c, const synth::OscDrawing& d, std::uint32_t accent) {
  Scene s;
  // The on state changes the stroke's tint, not the points, so an oscillator that is off still
  // shows its wave.
  line(s, synth::osc_points(c, d), tinted(synth::osc_stroke(accent, d.on)), 2);
  return s;
}

Scene waveform(const Rect& c, std::span<const instrument::Peak> peaks, float start,
               std::uint32_t colour_rgb) {
  Scene s;
  frame(s, c);
  // Everything in this scene is a quad, so call order alone sets the layering: centre line, then
  // the columns, then the start marker.
  quad(s, instrument::centre_line(c), plain(theme::kGraphGrid));
  for (const auto& col : instrument::columns(c, peaks, start)) {
    quad(s, col.rect, tinted(instrument::column_tint(colour_rgb, col.dimmed)));
  }
  // The marker is optional; without one the columns are the last records.
  if (auto m = instrument::start_marker(c, start)) quad(s, *m, plain(theme::kCardText));
  return s;
}

Scene transient(const Rect& r, float attack, float sustain, std::uint32_t accent) {
  Scene s;
  frame(s, r);
  auto e = preview::transient(r, attack, sustain);
  // The dry envelope goes first, so the thicker processed one follows it and stays visible where
  // the two coincide.
  line(s, std::move(e.dry), plain(preview::kDryEnvelope), 1);
  line(s, std::move(e.processed), plain(accent), 2);
  return s;
}

Scene stereo_width(const Rect& r, float width, bool mono_bass, float mono_freq, std::uint32_t rate,
                   std::uint32_t accent) {
  Scene s;
  frame(s, r);
  freq_grid(s, r);
  const float y = preview::width_reference_y(r);
  // The dashed reference belongs to the shapes, unlike the grid, so it is added before the area
  // and the stroke.
  line(s, {{r.x, y}, {r.right(), y}}, plain(theme::kGraphReference), 1, std::pair{3.0f, 3.0f});
  auto a = preview::stereo_width(r, width, mono_bass, mono_freq, rate);
  area(s, std::move(a.area), over_bg(accent, preview::kWidthAreaMix));
  line(s, std::move(a.stroke), plain(accent), 2);
  return s;
}

namespace {
// The common backdrop of the saturation and distortion graphs. Midlines are rounded to whole
// pixels: a plot at 1 that is 118 px wide puts its line at 60.
Scene transfer_frame(const Rect& r) {
  Scene s;
  frame(s, r);
  hline(s, r, std::round(r.y + r.h / 2), theme::kGraphGrid);
  vline(s, r, std::round(r.x + r.w / 2), theme::kGraphGrid);
  diagonal(s, r);
  return s;
}
}  // namespace

Scene saturation(const Rect& r, float type, float drive, float bias, std::uint32_t accent) {
  Scene s = transfer_frame(r);
  line(s, preview::saturation_curve(r, type, drive, bias), plain(accent), 2);
  return s;
}

Scene distortion(const Rect& r, float type, float drive, std::uint32_t accent) {
  Scene s = transfer_frame(r);
  line(s, preview::distortion_curve(r, type, drive), plain(accent), 2);
  return s;
}

// Works in canvas coordinates from 0 with no frame. The parameters become taps, the taps become
// bars, and the ping-pong flag affects just the second step.
Scene delay(float w, float h, float time, float feedback, float mix, bool ping_pong, std::uint32_t accent) {
  Scene s;
  quad(s, {0, preview::delay_centre_y(h), w, 1}, plain(theme::kGraphBorder));
  for (const auto& b : preview::delay_bars(w, h, preview::delay_taps(time, feedback, mix), ping_pong)) {
    quad(s, b.rect, plain(b.dry ? theme::kCardText : accent));
  }
  return s;
}

Scene reverb(float w, float h, float predelay, float decay, float room, float damp, std::uint32_t accent) {
  Scene s;
  // The base line fills the canvas's last pixel row: a height of 60 puts it at y = 59.
  quad(s, {0, h - 1, w, 1}, plain(theme::kGraphBorder));
  // The accent is passed in because each bar comes back with its own tint; the delay's bars carry
  // a dry flag instead, and their colour is chosen here.
  for (const auto& b : preview::reverb_bars(w, h, accent, predelay, decay, room, damp)) {
    quad(s, b.rect, tinted(b.colour));
  }
  return s;
}

Scene volshaper(const Rect& r, const volshaper::Shape& shape, std::uint32_t accent) {
  Scene s;
  frame(s, r);
  // Uses the same cycle count as the curve, so the lines fall where a new cycle starts.
  for (float x : volshaper::separators(r, shape.cycles)) vline(s, r, x, theme::kGraphGrid);
  Points pts = volshaper::curve(r, shape);
  // Must run before the points are moved into the stroke below, since the bars are built from
  // them. As quads they follow the separators.
  for (const Rect& bar : volshaper::area_bars(r, pts)) quad(s, bar, over_bg(accent, 0.18f));
  line(s, std::move(pts), plain(accent), 2);
  return s;
}

}  // namespace tavrin::app::pages::scene
