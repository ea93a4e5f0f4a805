#include "playlist/scene.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "automation/labels.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {
namespace {

Quad fill(Rect r, std::uint32_t c, float a, float radius = 0) {
  return {Rgba{c, a}, std::nullopt, r, radius};
}
Quad outline(Rect r, float w, std::uint32_t c, float a, float radius) {
  return {std::nullopt, std::pair{w, Rgba{c, a}}, r, radius};
}

}  // namespace

// ---- the scene ----

Scene build(const SceneInput& in) {
  const Sizes& z = sizes(in.compact);
  const bool roomy = !in.compact;
  const float W = std::max(in.width, z.min_w), Hc = std::max(in.height, z.min_h);
  const float H = z.header_w, T = z.lanes_top, R = z.row_h, C = z.clip_h;
  const float A = Hc - T - z.bottom_h;
  const View& v = in.view;
  const double ppt = v.px_per_tick();
  auto X = [&](double t) { return static_cast<float>(H + (t / v.bt() - v.view_start) * v.px_per_bar); };
  auto snap = [&](float val) { return std::round(val * in.scale) / in.scale; };
  auto rowy = [&](std::size_t k) { return static_cast<float>(k) * R - v.scroll_y + T; };
  const Rect lanes{H, T, W - H, A};
  const auto nrows = in.rows.size();
  const auto first = static_cast<std::size_t>(std::max(std::floor(v.scroll_y / R), 0.0f));
  const std::size_t end =
      std::min(nrows, static_cast<std::size_t>(std::max(std::ceil((A + v.scroll_y) / R), 0.0f)));
  const model::Ticks beat = std::max<model::Ticks>(beat_ticks_of(in.meter), 1);
  const model::Ticks bar = std::max<model::Ticks>(static_cast<model::Ticks>(in.meter.numerator) * beat, 1);
  const model::Ticks step =
      static_cast<float>(v.px_per_bar * static_cast<double>(beat) / v.bt()) >= 12 ? beat : bar;
  struct GridPos {
    model::Ticks t;
    bool is_bar;
  };
  std::vector<GridPos> grid_pos;
  {
    const auto i0 = static_cast<std::int64_t>(std::floor(
        std::max(v.view_start * static_cast<double>(v.bar_ticks), 0.0) / static_cast<double>(step)));
    const auto i1 =
        static_cast<std::int64_t>(std::ceil((v.view_start + (W - H) / v.px_per_bar) *
                                            static_cast<double>(v.bar_ticks) / static_cast<double>(step)));
    for (std::int64_t i = i0; i <= i1; ++i) grid_pos.push_back({i * step, (i * step) % bar == 0});
  }
  auto muted = [&](std::size_t row) { return row < nrows && in.rows[row].exists && in.rows[row].muted; };
  Scene scene;

  // 1. Grid.
  {
    Layer l;
    l.clip = lanes;
    const float xe = X(static_cast<double>(in.content_end));
    if (xe < W) l.quads.push_back(fill({xe, T, W - xe, A}, theme::kShade, 0.18f));
    for (std::size_t k = first; k < end; ++k) {
      if (muted(k)) l.quads.push_back(fill({H, rowy(k), W - H, R}, theme::kMutedLaneWash, 0.35f));
      l.quads.push_back(fill({H, snap(rowy(k) + R - 1), W - H, 1}, theme::kLaneLine, 0.6f));
    }
    for (const GridPos& g : grid_pos)
      l.quads.push_back(fill({snap(X(static_cast<double>(g.t))), T, 1, A},
                             g.is_bar ? theme::kLaneLine : theme::kLaneBeatLine, 1));
    for (const auto& m : in.markers) {
      if (m.kind != model::MarkerKind::Section) continue;
      const float x = X(static_cast<double>(m.at));
      if (x - H >= 0 && x - H <= W - H) l.quads.push_back(fill({snap(x), T, 1, A}, m.color.rgb, 0.35f));
    }
    scene.push_back(std::move(l));
  }

  // Only the clips on the visible rows are looked at: a label's limit (the next clip's start on the
  // same row) and the overlap spans never involve another row.
  const std::size_t rows_end = std::max(end, first + 1);
  std::vector<const ClipBox*> on_rows;
  for (const auto& lb : in.boxes)
    if (lb.box.track >= first && lb.box.track < rows_end) on_rows.push_back(&lb.box);
  sort_by_track(on_rows);
  std::unordered_map<const ClipBox*, model::Ticks> limit;
  for (std::size_t i = 0; i + 1 < on_rows.size(); ++i) {
    const ClipBox &a = *on_rows[i], &b = *on_rows[i + 1];
    if (a.track == b.track && b.start < a.start + a.length) limit.emplace(&a, b.start);
  }

  // 2. Clips.
  Layer labels;
  labels.clip = lanes;
  {
    Layer l;
    l.clip = lanes;
    const float band = std::min(C, z.label_band);
    const float bar_h = roomy ? 2.0f : 1.5f;
    const float corner = roomy ? 9.0f : 7.0f;
    for (std::size_t bi = 0; bi < in.boxes.size(); ++bi) {
      const ClipBox& b = in.boxes[bi].box;
      if (b.track < first || b.track >= rows_end) continue;
      const float bx = X(static_cast<double>(b.start));
      const float bw = std::max(static_cast<float>(static_cast<double>(b.length) * ppt), 4.0f);
      const float top = rowy(b.track) + z.clip_inset;
      if (bx > W || bx + bw < H || top + C < T || top > T + A) continue;
      const float a = muted(b.track) ? 0.45f : 1.0f;
      const Look& look = (*in.looks)[in.boxes[bi].look];
      const bool selected = in.selection.contains(b.id);
      const bool hovered = in.hovered == b.id;
      std::uint32_t body = theme::kClipBody, bandc = theme::kClipBand, text = theme::kClipText,
                    oc = theme::kClipOutline;
      float ow = 1, oa = hovered ? 1.0f : a * 0.6f;
      if (look.colours.size() == 1) {
        std::tie(body, bandc) = clip_colours(look.colours[0]);
        text = theme::kClipTextOnColour;
        oc = look.colours[0];
        oa = hovered ? 0.9f : a * 0.45f;
      }
      if (selected) {
        oc = theme::kClipSelected;
        ow = 2;
        oa = 1;
      }
      // Body, band and the outline's corners as one box (its corners are cached images shared by every
      // clip of the same look); the outline's straight edges follow the content.
      const bool one_box = bw >= 6 && band >= 3 && C >= band + 3;
      if (one_box) {
        Quad box = fill({bx, top, bw, C}, body, a, 3);
        box.band = std::pair{band, Rgba{bandc, a}};
        box.corner_border = std::pair{ow, Rgba{oc, oa}};
        l.quads.push_back(box);
      } else {
        l.quads.push_back(fill({bx, top, bw, C}, body, a, 3));
        l.quads.push_back(fill({bx, top, bw, band}, bandc, a, 3));
        if (C > band + 2) l.quads.push_back(fill({bx, top + band - 3, bw, 3}, bandc, a, 0));
      }
      if (look.colours.size() >= 2) {
        for (std::size_t k = 0; k < std::min<std::size_t>(look.colours.size(), 4); ++k) {
          const float sx = bx + 2 + 4 * static_cast<float>(k);
          if (sx + 3 < bx + bw) l.quads.push_back(fill({sx, top + 2, 3, C - 4}, look.colours[k], a, 0));
        }
      }
      const float label_x =
          look.colours.size() != 1
              ? bx + 6 + 4 * static_cast<float>(std::min<std::size_t>(look.colours.size(), 4))
              : bx + 6;
      const float p = top + band + 3, q = top + C - 3 - p;
      const float right = bx + bw;
      if (!look.points) {
        const float P = static_cast<float>(static_cast<double>(look.length) * ppt);
        if (bw >= 16 && q >= 4 && P >= static_cast<float>(look.marks.size()) && P > 0) {
          const auto reps = static_cast<std::int64_t>(
              std::ceil(static_cast<double>(b.length) / static_cast<double>(look.length)));
          // Repetitions left of the lanes are skipped without a walk.
          std::int64_t r0 =
              bx < H ? std::max<std::int64_t>(static_cast<std::int64_t>(std::floor((H - bx) / P)) - 1, 0) : 0;
          for (std::int64_t r = r0; r < reps; ++r) {
            const float rx = bx + static_cast<float>(r) * P;
            if (rx > W) break;
            if (rx + P < H) continue;
            for (const Mark& m : look.marks) {
              const float mx = rx + P * m.start;
              if (mx >= right - 2) break;
              const std::uint32_t mc =
                  look.colours.size() == 1 ? m.colour : theme::mix_rgb(m.colour, theme::kClipBody, 0.9f);
              l.quads.push_back(fill({std::max(mx, bx + 2), p + m.y * (q - bar_h),
                                      std::max(std::min(rx + P * m.end, right - 2) - mx, 2.0f), bar_h},
                                     mc, a * 0.9f, 0));
            }
          }
        }
      } else if (q >= 4 && look.desc != nullptr) {
        const automation::CurveFrame f{ppt, bx, p, q};
        const double from = std::max((std::max(H, bx) - bx) / ppt, 0.0);
        const double to = std::min((std::min(W, right) - bx) / ppt, static_cast<double>(b.length));
        const auto verts = automation::polyline(f, *look.desc, *look.points, from, to, look.default_norm);
        const std::uint32_t cc = look.colours.empty() ? theme::kPointsDefault : look.colours[0];
        const float e = look.enabled ? a : a * 0.35f;
        if (verts.size() >= 2) {
          Shape area{Shape::Kind::Fill, {}, {}, {cc, e * 0.22f}, std::nullopt, 0};
          area.points.reserve(verts.size() + 2);
          area.points.push_back({verts.front().x, p + q});
          area.points.insert(area.points.end(), verts.begin(), verts.end());
          area.points.push_back({verts.back().x, p + q});
          l.shapes.push_back(std::move(area));
          l.shapes.push_back({Shape::Kind::Line, verts, {}, {cc, e}, std::nullopt, 1.5f});
        }
        if (selected) {
          for (const auto& pt : *look.points) {
            const float px = bx + static_cast<float>(static_cast<double>(pt.at) * ppt);
            if (px < bx - 1 || px > right + 1) continue;
            const float nv = std::clamp(look.desc->normalized(pt.value), 0.0f, 1.0f);
            l.quads.push_back({Rgba{cc, 1},
                               std::pair{1.0f, Rgba{theme::kWindowBg, 1}},
                               {px - 3.5f, p + q * (1 - nv) - 3.5f, 7, 7},
                               1});
          }
        }
      }
      if (one_box) {
        l.quads.push_back(fill({bx + 3, top, bw - 6, ow}, oc, oa));
        l.quads.push_back(fill({bx + 3, top + C - ow, bw - 6, ow}, oc, oa));
        l.quads.push_back(fill({bx, top + 3, ow, C - 6}, oc, oa));
        l.quads.push_back(fill({bx + bw - ow, top + 3, ow, C - 6}, oc, oa));
      } else {
        l.quads.push_back(outline({bx, top, bw, C}, ow, oc, oa, 3));
      }
      if (selected && bw > 2 * corner)
        l.shapes.push_back(
            {Shape::Kind::Fill,
             {{right - corner - 2, top + 2}, {right - 2, top + 2}, {right - 2, top + corner + 2}},
             {},
             {theme::kClipSelected, 1},
             std::nullopt,
             0});
      if (bw >= 24) {
        const auto li = limit.find(&b);
        const float lim = li != limit.end() ? std::min(right, X(static_cast<double>(li->second))) : right;
        labels.texts.push_back(
            {look.label, lim - label_x - 4, 12, 18, label_x, top + (band - 18) / 2, text, false, false});
      }
    }
    scene.push_back(std::move(l));
  }

  // 3. Overlap hatching, one layer per visible span.
  {
    for (const Overlap& o : overlaps_in_order(on_rows)) {
      if (o.track < first || o.track >= end) continue;
      const float w = std::max(static_cast<float>(static_cast<double>(o.end - o.start) * ppt), 4.0f);
      const float x = X(static_cast<double>(o.start));
      if (x > W || x + w < H) continue;
      const float top = rowy(o.track) + z.clip_inset;
      Layer l;
      l.clip = {std::max(x, H), std::max(top, T), w, C};
      Shape s{Shape::Kind::Segments, {}, {}, {theme::kClipSelected, 0.55f}, std::nullopt, 2};
      for (float h = x - C; h < x + w; h += 8) s.segments.push_back({{h, top + C}, {h + C, top}});
      l.shapes.push_back(std::move(s));
      scene.push_back(std::move(l));
    }
  }

  // 4. Labels.
  scene.push_back(std::move(labels));

  // 5. Overlay: marquee, snap guide, hint.
  {
    Layer l;
    l.clip = lanes;
    if (in.marquee) {
      const auto& m = *in.marquee;
      const float x0 = X(std::round(std::min(m.t0, m.t1))), x1 = X(std::round(std::max(m.t0, m.t1)));
      const float y0 = std::min(m.y0, m.y1) - v.scroll_y + T;
      l.quads.push_back({Rgba{theme::kSelectionLine, 0.081f},
                         std::pair{1.0f, Rgba{theme::kSelectionLine, 1}},
                         {x0, y0, std::max(x1 - x0, 1.0f), std::max(std::abs(m.y1 - m.y0), 1.0f)},
                         0});
    }
    if (in.snap_guide) {
      const float gx = snap(X(static_cast<double>(*in.snap_guide))) + 0.5f;
      l.shapes.push_back(
          {Shape::Kind::Line, {{gx, T}, {gx, T + A}}, {}, {theme::kText, 0.8f}, std::pair{3.0f, 3.0f}, 1});
      const std::string pos = position_text(*in.snap_guide, in.meter);
      const float tw = 7 * static_cast<float>(pos.size()) + 52;
      const float tx = gx + 6 + tw > W ? gx - 6 - tw : gx + 6;
      l.quads.push_back(
          {Rgba{theme::kPanelBg, 1}, std::pair{1.0f, Rgba{theme::kStrongBorder, 1}}, {tx, T + 4, tw, 20}, 4});
      l.texts.push_back({"已吸附 · " + pos, std::nullopt, 12, 18, tx + 6, T + 5, theme::kText, false, false});
    }
    if (in.hint)
      l.texts.push_back(
          {*in.hint, std::nullopt, 13, 20, H + (W - H) / 2, T + (A - 20) / 2, theme::kTextDim, true, false});
    scene.push_back(std::move(l));
  }

  // 6. Ruler with the loop band.
  {
    Layer l;
    l.clip = {H, 0, W - H, T};
    l.quads.push_back(fill({H, 0, W - H, T}, theme::kPanelBg, 1));
    if (in.loop) {
      const float f = in.loop_on ? 1.0f : 0.45f;
      const float lx0 = snap(X(static_cast<double>(in.loop->start))),
                  lx1 = snap(X(static_cast<double>(in.loop->end)));
      const float L = roomy ? 50 : 26;
      l.quads.push_back(
          fill({lx0, z.marker_band, lx1 - lx0, roomy ? 30.0f : 12.0f}, theme::kLoopBand, f * 0.16f));
      l.quads.push_back(fill({lx0, L, lx1 - lx0, 2}, theme::kLoopBand, f));
      l.shapes.push_back({Shape::Kind::Fill,
                          {{lx0, std::max(L - 10, z.marker_band)}, {lx0 + 8, L + 2}, {lx0, L + 2}},
                          {},
                          {theme::kLoopBand, f},
                          std::nullopt,
                          0});
      l.shapes.push_back({Shape::Kind::Fill,
                          {{lx1, std::max(L - 10, z.marker_band)}, {lx1, L + 2}, {lx1 - 8, L + 2}},
                          {},
                          {theme::kLoopBand, f},
                          std::nullopt,
                          0});
      if (roomy && lx1 - lx0 > 140)
        l.texts.push_back({fmt::format("循环 {} – {}", position_text(in.loop->start, in.meter),
                                       position_text(in.loop->end, in.meter)),
                           std::nullopt, 11, 16, lx0 + 14, z.marker_band + 3,
                           in.loop_on ? theme::kText : theme::kTextDim, false, true});
    }
    int k = 1;
    while (v.px_per_bar * static_cast<float>(k) < 28) k *= 2;
    for (const GridPos& g : grid_pos) {
      const float gx = snap(X(static_cast<double>(g.t)));
      if (g.is_bar)
        l.quads.push_back(fill({gx, T - 8, 1, 8}, theme::kRulerTick, 1));
      else
        l.quads.push_back(fill({gx, T - 4, 1, 4}, theme::kLaneLine, 1));
      const model::Ticks number = g.t / bar + 1;
      if (g.is_bar && (number - 1) % k == 0)
        l.texts.push_back({std::to_string(number), std::nullopt, 11, 16, gx + 4, roomy ? 56.0f : 28.0f,
                           theme::kTextDim, false, true});
    }
    l.quads.push_back(fill({H, snap(T - 1), W - H, 1}, theme::kLaneLine, 1));
    scene.push_back(std::move(l));
  }

  // 7. Marker band.
  {
    Layer l;
    const float mb = z.marker_band;
    l.clip = {H, 0, W - H, mb};
    l.quads.push_back(fill({H, 0, W - H, mb}, theme::kWindowBg, 0.35f));
    l.quads.push_back(fill({H, snap(mb - 1), W - H, 1}, theme::kLaneLine, 1));
    const auto flags = marker_flags(in.markers, v);
    const float fy = roomy ? 3 : 1, fh = mb - 2 * fy - 1;
    const float lh = roomy ? 16 : 14;
    for (std::size_t i = 0; i < in.markers.size(); ++i) {
      const auto [fx0, fx1] = flags[i];
      if (fx0 > W - H || fx1 < 0) continue;
      const model::Marker& m = in.markers[i];
      const float fx = snap(fx0 + H), w = std::max(fx1 + H - fx, 2.0f);
      std::uint32_t tc = theme::kClipTextOnColour;
      if (m.kind == model::MarkerKind::LoopStart) {
        l.quads.push_back(
            {Rgba{m.color.rgb, 0.15f}, std::pair{1.0f, Rgba{m.color.rgb, 1}}, {fx, fy, w, fh}, 3});
        tc = m.color.rgb;
      } else {
        l.quads.push_back(fill({fx, fy, w, fh}, m.color.rgb, 0.85f, 3));
      }
      l.quads.push_back(fill({fx, 0, 2, mb}, m.color.rgb, 1));
      if (in.selected_marker == i) l.quads.push_back(outline({fx, fy, w, fh}, 1, theme::kClipSelected, 1, 3));
      if (w > 14)
        l.texts.push_back(
            {m.name, w - 8, roomy ? 11.0f : 10.0f, lh, fx + 6, fy + (fh - lh) / 2, tc, false, false});
    }
    scene.push_back(std::move(l));
  }

  // 8. Track headers.
  {
    Layer l;
    l.clip = {0, T, H, A};
    l.quads.push_back(fill({0, T, H, A}, theme::kPanelBg, 1));
    for (std::size_t k = first; k < end; ++k) {
      const TrackRow& r = in.rows[k];
      const float y = rowy(k);
      const bool colour = r.exists && r.colour.has_value();
      l.quads.push_back(
          fill({12, y + 8, 4, R - 16}, colour ? *r.colour : theme::kTrackNoColour, r.muted ? 0.4f : 1.0f, 2));
      const std::uint32_t tc = !r.exists ? theme::kTextFaint : r.muted ? theme::kTextDim : theme::kText;
      l.texts.push_back({r.name, roomy ? 88.0f : 56.0f, 13, 20, 24, y + (R - 20) / 2, tc, false, false});
      if (r.exists) {
        const Rect lamp{roomy ? 120.0f : 88.0f, y + (roomy ? 32.0f : 18.0f), 8, 8};
        if (r.muted)
          l.quads.push_back(
              {Rgba{theme::kWindowBg, 1}, std::pair{1.0f, Rgba{theme::kStrongBorder, 1}}, lamp, 4});
        else
          l.quads.push_back({Rgba{theme::kLampOn, 1}, std::pair{1.0f, Rgba{theme::kLampOn, 1}}, lamp, 4});
      }
      l.quads.push_back(fill({0, snap(y + R - 1), H, 1}, theme::kLaneLine, 0.6f));
    }
    l.quads.push_back(fill({snap(H - 1), T, 1, A}, theme::kLaneLine, 1));
    if (in.track_reorder) {
      const auto [r0, r1] = *in.track_reorder;
      l.quads.push_back({Rgba{theme::kSelectionLine, 0.18f},
                         std::pair{1.0f, Rgba{theme::kSelectionLine, 1}},
                         {1, static_cast<float>(r0) * R - v.scroll_y + T + 1, H - 3, R - 3},
                         4});
      l.quads.push_back(
          fill({0, std::clamp(T + static_cast<float>(r1) * R - v.scroll_y - 1, T, T + A - 2), W, 2},
               theme::kSelectionLine, 1));
    }
    scene.push_back(std::move(l));
  }

  // 9. Chrome: the corner, the caption and the scroll bar.
  {
    Layer l;
    l.clip = {0, 0, W, Hc};
    l.quads.push_back(fill({0, 0, H, T}, theme::kPanelBg, 1));
    l.quads.push_back(fill({0, snap(T - 1), H, 1}, theme::kLaneLine, 1));
    l.quads.push_back(fill({snap(H - 1), 0, 1, T}, theme::kLaneLine, 1));
    if (roomy) l.texts.push_back({"标记", std::nullopt, 11, 16, 12, 4, theme::kTextDim, false, false});
    const float bh = z.bottom_h, by = Hc - bh;
    l.quads.push_back(fill({0, by, W, bh}, theme::kPanelBg, 1));
    l.quads.push_back(fill({0, by, W, 1}, theme::kLaneLine, 1));
    const double visible = (W - H) / v.px_per_bar;
    const double total = std::max(static_cast<double>(in.content_end) / v.bt(), v.view_start + visible);
    const Thumb th = thumb(W - H - 8, total, visible, v.view_start);
    const float g = std::min(bh - 4, 8.0f);
    l.quads.push_back(fill({th.x + H + 4, by + (bh - g) / 2, th.w, g}, theme::kRulerTick, 0.8f, g / 2));
    scene.push_back(std::move(l));
  }
  return scene;
}

}  // namespace tavrin::app::playlist
