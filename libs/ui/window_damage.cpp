// Damage: what changed between the tree the last paint drew and the tree about to be painted, as the
// regions a partial paint repaints over the kept pixels of the rest.
#include <algorithm>
#include <cmath>

#include "ui/detail/window_impl.hpp"
#include "ui/paint.hpp"

namespace tavrin::ui::detail {

namespace {

constexpr float kCanvasOverhang = 8.0F;

// Where a node put pixels when it was painted: its box with its shadows, text as wide as it runs
// (glyphs overhang by a pixel or two), a canvas with a margin.
Bounds reach_of(const Node& n) {
  const Bounds& at = n.painted_bounds;
  Bounds r = at;
  for (const auto& sh : n.painted_look.shadows) {
    const float g = std::max(0.0F, sh.blur + sh.spread);
    const float l = std::min(r.x, at.x + sh.offset.x - g), t = std::min(r.y, at.y + sh.offset.y - g);
    const float rt = std::max(r.right(), at.right() + sh.offset.x + g);
    const float b = std::max(r.bottom(), at.bottom() + sh.offset.y + g);
    r = {l, t, rt - l, b - t};
  }
  // A canvas may draw a little past its box (a graph's node on the plot's edge).
  if (n.kind == NodeKind::Canvas)
    r = {r.x - kCanvasOverhang, r.y - kCanvasOverhang, r.width + 2 * kCanvasOverhang,
         r.height + 2 * kCanvasOverhang};
  if (n.kind == NodeKind::Text) {
    const float w = std::max(r.width, text_width(n.text, n.text_style));
    const float h = std::max(r.height, n.text_style.line_height);
    r = {r.x - 2, r.y - 2, w + 4, h + 4};
  }
  return r;
}

Bounds unite(Bounds a, Bounds b) {
  const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  return Bounds{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

void add(std::vector<Bounds>& out, Bounds b) {
  if (!b.empty()) out.push_back(b);
}

bool clips(const Look& l) {
  return l.overflow_x != Overflow::Visible || l.overflow_y != Overflow::Visible;
}

// Beyond this share of the window a whole paint costs no more than the regions.
constexpr float kWholeShare = 0.9F;
constexpr std::size_t kMaxRegions = 24;

}  // namespace

Look WindowImpl::look_of(const Node& n) const {
  const bool styled = (n.hover_style && hovered.contains(n.key)) ||
                      (n.active_style && active.contains(n.key)) ||
                      (drag && drag->active && !n.drag_over.empty());
  const Style st = styled ? effective_style(n) : Style{};
  const Style& s = styled ? st : n.style;
  return Look{s.background, s.border_widths, s.border_color, s.border_dashed, s.radius,
              s.shadows,    s.opacity,       s.text.color,   s.overflow_x,    s.overflow_y};
}

Bounds WindowImpl::damage_subtree(Node& n, Bounds clip, bool is_new) {
  if (is_new) {
    n.painted_look = look_of(n);
    n.painted_bounds = n.bounds;
    n.canvas_below = n.kind == NodeKind::Canvas;
  }
  Bounds u = reach_of(n).intersect(clip);
  const Bounds cc = clips(n.painted_look) ? clip.intersect(n.painted_bounds) : clip;
  const Bounds all{0, 0, viewport.width, viewport.height};
  for (auto& c : n.children) {
    const Bounds b = damage_subtree(*c, c->deferred ? all : cc, is_new);
    if (is_new && c->canvas_below) n.canvas_below = true;
    if (b.empty()) continue;
    u = u.empty() ? b : unite(u, b);
  }
  return u;
}

void WindowImpl::diff_node(const Node& o, Node& n, Bounds oclip, Bounds nclip, std::vector<Bounds>& out) {
  // `o` is `n` itself when the tree painted is laid out again: what it was is in its `painted_` fields.
  if (o.key != n.key || o.kind != n.kind || !(o.painted_bounds == n.bounds) ||
      o.children.size() != n.children.size() || o.deferred != n.deferred || !(o.painted_look == look_of(n))) {
    // Moved, resized, rebuilt otherwise or its look changed (which reaches what it contains: inherited
    // text colour, opacity, clipping): what it covered and what it covers now.
    add(out, damage_subtree(const_cast<Node&>(o), oclip, false));
    add(out, damage_subtree(n, nclip, true));
    return;
  }
  const Look was = o.painted_look;
  const Bounds was_at = o.painted_bounds;
  bool changed = false;
  {
    switch (n.kind) {
      case NodeKind::Text:
        changed = o.text != n.text || !(o.text_style == n.text_style);
        break;
      case NodeKind::Svg:
        changed = o.asset != n.asset || !(o.text_style == n.text_style);
        break;
      case NodeKind::Image:
        changed = o.image != n.image;
        break;
      // A canvas's drawing is its own: the same only when it keeps a picture of the same revision
      // (until it has one, it paints to take it).
      case NodeKind::Canvas: {
        // The same tree painted again for a look that changed (hover, pressed): its canvases draw what
        // they drew.
        if (&o == &n && !canvases_stale) break;
        if (n.live_hint || live_known.contains(n.key)) {
          // A live canvas over a backdrop kept whole, painted over by nothing: drawn again on it.
          const auto lc = kept_live.find(n.key);
          if (lc != kept_live.end() && lc->second.has_underlay && !lc->second.overlapped &&
              lc->second.bounds == n.bounds && !lc->second.underlay.isNull()) {
            live_redraw.insert(n.key);
            break;
          }
        }
        const auto kept = retained.find(n.key);
        changed = !(o.retain && n.retain && *o.retain == *n.retain) || n.live_hint ||
                  live_known.contains(n.key) || kept == retained.end() || kept->second.picture.isNull() ||
                  kept->second.revision != *n.retain;
        break;
      }
      case NodeKind::Box:
        break;
    }
  }
  if (changed) add(out, reach_of(o).intersect(oclip));
  n.painted_look = was;
  n.painted_bounds = n.bounds;
  if (changed) add(out, reach_of(n).intersect(nclip));
  const Bounds all{0, 0, viewport.width, viewport.height};
  const Bounds occ = clips(was) ? oclip.intersect(was_at) : oclip;
  const Bounds ncc = clips(n.painted_look) ? nclip.intersect(n.bounds) : nclip;
  n.canvas_below = n.kind == NodeKind::Canvas;
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    Node& c = *n.children[i];
    const bool layer = c.deferred.has_value();
    diff_node(*o.children[i], c, layer ? all : occ, layer ? all : ncc, out);
    if (c.canvas_below) n.canvas_below = true;
  }
}

std::optional<std::vector<Bounds>> WindowImpl::damage() {
  const Bounds all{0, 0, viewport.width, viewport.height};
  auto remember = [&] {
    painted_root = root;
    painted_tooltip = tooltip_layer;
    painted_ghost = ghost_layer;
    painted_size = backing.size();
  };
  auto whole = [&]() -> std::optional<std::vector<Bounds>> {
    if (root) damage_subtree(*root, all, true);
    if (tooltip_layer) damage_subtree(*tooltip_layer, all, true);
    if (ghost_layer) damage_subtree(*ghost_layer, all, true);
    remember();
    return std::nullopt;
  };
  live_redraw.clear();
  if (!painted_root || !root || painted_size != backing.size()) {
    canvases_stale = false;
    return whole();
  }
  std::vector<Bounds> out;
  diff_node(*painted_root, *root, all, all, out);
  canvases_stale = false;
  auto layer = [&](const NodePtr& was, const NodePtr& now) {
    if (was && now)
      diff_node(*was, *now, all, all, out);
    else if (was)
      add(out, damage_subtree(*was, all, false));
    else if (now)
      add(out, damage_subtree(*now, all, true));
  };
  layer(painted_tooltip, tooltip_layer);
  layer(painted_ghost, ghost_layer);
  remember();
  // A live canvas that anything changed under or over is painted with what lies beneath it.
  for (bool more = true; more;) {
    more = false;
    for (auto it = live_redraw.begin(); it != live_redraw.end();) {
      const LiveCanvas& lc = kept_live.at(*it);
      const Bounds shown = lc.bounds.intersect(lc.clip);
      const Bounds near{shown.x - 1, shown.y - 1, shown.width + 2, shown.height + 2};
      if (!std::any_of(out.begin(), out.end(), [&](const Bounds& b) { return b.intersects(near); })) {
        ++it;
        continue;
      }
      add(out, shown);
      it = live_redraw.erase(it);
      more = true;
    }
  }
  // Out to whole logical and device pixels, then the overlapping and touching ones as one.
  for (Bounds& b : out) {
    const float l = std::floor(std::floor(b.x * dpr) / dpr), t = std::floor(std::floor(b.y * dpr) / dpr);
    const float r = std::ceil(std::ceil(b.right() * dpr) / dpr),
                bt = std::ceil(std::ceil(b.bottom() * dpr) / dpr);
    b = Bounds{l, t, r - l, bt - t}.intersect(all);
  }
  std::erase_if(out, [](const Bounds& b) { return b.empty(); });
  auto near = [](const Bounds& a, const Bounds& b) {
    return a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom();
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t j = i + 1; j < out.size();) {
        if (!near(out[i], out[j])) {
          ++j;
          continue;
        }
        out[i] = unite(out[i], out[j]);
        out[j] = out.back();
        out.pop_back();
        grew = true;
      }
    }
  }
  if (out.size() > kMaxRegions) {
    Bounds u = out.front();
    for (const Bounds& b : out) u = unite(u, b);
    out.assign(1, u);
  }
  float area = 0;
  for (const Bounds& b : out) area += b.width * b.height;
  if (area > kWholeShare * viewport.width * viewport.height) {
    live_redraw.clear();
    return std::nullopt;
  }
  return out;
}

}  // namespace tavrin::ui::detail
