// Painting: the element tree onto the retained image (whole, or only the regions that changed since the
// last paint), the live canvases over it (a live-values frame), and presenting the damaged part.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/detail/text.hpp"
#include "ui/detail/window_impl.hpp"
#include "ui/paint.hpp"
#include "ui/window.hpp"

namespace tavrin::ui {
namespace detail {

// ---------------------------------------------------------------- painting

namespace {

// Whether anything under `n` may paint outside `inner`: a canvas or image (they draw freely), a box
// beyond it, or text wider than its box. Boxes that clip but whose content fits skip the clip.
bool spills(const Node& n, const Bounds& inner) {
  for (const auto& cp : n.children) {
    const Node& c = *cp;
    if (c.deferred) continue;
    if (c.kind == NodeKind::Canvas || c.kind == NodeKind::Image || c.kind == NodeKind::Svg) return true;
    if (!c.style.shadows.empty()) return true;
    const Bounds& b = c.bounds;
    if (b.x < inner.x - 0.01F || b.y < inner.y - 0.01F || b.right() > inner.right() + 0.01F ||
        b.bottom() > inner.bottom() + 0.01F)
      return true;
    if (c.kind == NodeKind::Text) {
      const auto& pd = n.style.padding;
      (void)pd;
      if (c.text.find('\n') != std::string::npos) return true;
      if (text_width(c.text, c.text_style) > b.width + 0.5F) return true;
      if (c.text_style.line_height > b.height + 0.5F) return true;
    }
    if (spills(c, inner)) return true;
  }
  return false;
}

}  // namespace

// A text node's lines in its content box, each aligned and elided as its style says.
void WindowImpl::paint_text_node(const Node& n, const Bounds& content, Painter& painter, PaintContext& cx) {
  TextStyle ts = n.text_style;
  // An ancestor's hover/active look may change the inherited text colour.
  if (cx.text_color) ts.color = *cx.text_color;
  const bool nowrap = ts.white_space == WhiteSpace::NoWrap;
  std::vector<TextLine> single;
  const std::vector<TextLine>* lines_ptr = nullptr;
  if (n.text.find('\n') == std::string::npos) {
    const float tw = text_width(n.text, ts);
    if (nowrap || tw <= content.width + 0.5F) {
      single.push_back({0, n.text.size(), tw});
      lines_ptr = &single;
    }
  }
  if (!lines_ptr)
    lines_ptr =
        &wrap_text(n.text, ts, nowrap ? std::numeric_limits<float>::infinity() : content.width + 0.5F);
  const auto& lines = *lines_ptr;
  float y = content.y;
  for (auto& l : lines) {
    std::string_view line = std::string_view(n.text).substr(l.start, l.end - l.start);
    float x = content.x;
    if (ts.align == TextAlign::Center)
      x += (content.width - std::min(l.width, content.width)) / 2;
    else if (ts.align == TextAlign::Right)
      x += content.width - std::min(l.width, content.width);
    if (ts.overflow == TextOverflow::Ellipsis && l.width > content.width + 0.01F) {
      painter.text_elided(line, {x, y}, ts, content.width);
    } else {
      painter.text(line, {x, y}, ts);
    }
    y += ts.line_height;
  }
}

// A canvas node: drawn by its callback, or its kept picture when retained and unchanged; a canvas that
// reads live values is recorded with its backdrop so that the live repaint can draw it alone.
void WindowImpl::paint_canvas_node(Node& n, const Bounds& clip, Painter& painter, PaintContext& cx) {
  auto* p = cx.painter;
  const Bounds b = n.bounds;
  const bool known = n.live_hint || live_known.contains(n.key);
  LiveCanvas lc;
  lc.node = &n;
  lc.bounds = b;
  lc.clip = clip;
  lc.opacity = static_cast<float>(p->opacity());
  // The visible part in whole device pixels.
  const Bounds vis = b.intersect(clip);
  const QRect dev(
      static_cast<int>(std::floor(vis.x * dpr)), static_cast<int>(std::floor(vis.y * dpr)),
      static_cast<int>(std::ceil(vis.right() * dpr)) - static_cast<int>(std::floor(vis.x * dpr)),
      static_cast<int>(std::ceil(vis.bottom() * dpr)) - static_cast<int>(std::floor(vis.y * dpr)));
  // A partial paint leaves the old drawing of a live canvas outside its regions: there the
  // backdrop kept with it stays, at the same place, clip and look. Drawn again over it when it
  // is to be drawn alone.
  const Bounds dev_area{static_cast<float>(dev.x()) / dpr, static_cast<float>(dev.y()) / dpr,
                        static_cast<float>(dev.width()) / dpr, static_cast<float>(dev.height()) / dpr};
  const LiveCanvas* kept = nullptr;
  if (known && cx.damage && !dev.isEmpty() && !cx.inside_damage(dev_area)) {
    const auto k = kept_live.find(n.key);
    if (k != kept_live.end() && k->second.has_underlay && k->second.bounds == b && k->second.clip == clip &&
        k->second.opacity == lc.opacity && k->second.underlay.size() == dev.size())
      kept = &k->second;
    else
      redo_whole = true;
  }
  const LiveCanvas* alone = kept && live_redraw.contains(n.key) ? kept : nullptr;
  if (alone) redrawn_alone = redrawn_alone ? unite_bounds(*redrawn_alone, vis) : vis;
  if (kept) {
    // What covers it outside the regions is not painted again: it covers it as before.
    lc.underlay = kept->underlay;
    lc.has_underlay = true;
    lc.overlapped = kept->overlapped;
  } else if (known) {
    lc.underlay = backing.copy(dev);
    lc.underlay.setDevicePixelRatio(dpr);
    lc.has_underlay = true;
  }
  // A retained canvas whose revision, place and look did not change: its last picture.
  Retained* keep = nullptr;
  if (n.retain && !known) {
    keep = &retained[n.key];
    keep->seen = true;
    const bool same = keep->revision == *n.retain && keep->bounds == b && keep->clip == clip &&
                      keep->opacity == lc.opacity && keep->dpr == dpr && keep->device == dev;
    if (same && !keep->picture.isNull() && !cx.in_damage(vis)) {
      ++stats.retained_paints;
      return;
    }
    if (same && !keep->picture.isNull()) {
      p->save();
      p->setClipRect(QRectF(vis.x, vis.y, vis.width, vis.height));
      p->setOpacity(1);
      p->setCompositionMode(QPainter::CompositionMode_Source);
      p->drawImage(QPointF(dev.x() / dpr, dev.y() / dpr), keep->picture);
      p->restore();
      ++stats.retained_paints;
      return;
    }
    // Painted twice with one revision: worth keeping from now on.
    const bool keep_now = same;
    *keep = Retained{*n.retain, b, clip, lc.opacity, dpr, dev, QImage(), true};
    if (!keep_now) keep = nullptr;
  }
  painting_canvas = &n;
  painting_keys.clear();
  std::optional<Bounds> drawn;
  cx.drawn = &drawn;
  p->save();
  if (alone) {
    // Outside the regions repainted: its own area, restored to its backdrop first.
    p->setClipRect(QRectF(vis.x, vis.y, vis.width, vis.height), Qt::ReplaceClip);
    p->setOpacity(1);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QPointF(dev.x() / dpr, dev.y() / dpr), alone->underlay);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setOpacity(lc.opacity);
  }
  n.paint(b, painter, w);
  p->restore();
  if (keep && painting_keys.empty() && !dev.isEmpty() && cx.inside_damage(dev_area)) {
    keep->picture = backing.copy(dev);
    keep->picture.setDevicePixelRatio(dpr);
  }
  cx.drawn = nullptr;
  painting_canvas = nullptr;
  if (!painting_keys.empty()) {
    lc.drawn = drawn;
    lc.keys = std::move(painting_keys);
    painting_keys.clear();
    live_known.insert(n.key);
    live_canvases.push_back(std::move(lc));
  }
}

// The children of a node, under its clip when they spill out of it, with the text colour they inherit.
void WindowImpl::paint_children(Node& n, const Style& s, Painter& painter, PaintContext& cx) {
  const Bounds b = n.bounds;
  const bool clips_children = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
  bool clip_now = false;
  if (clips_children) {
    const Edges& bw = s.border_widths;
    const Bounds inner{b.x + bw.left, b.y + bw.top, std::max(0.0F, b.width - bw.left - bw.right),
                       std::max(0.0F, b.height - bw.top - bw.bottom)};
    if (n.clip_gen != layout_gen) {
      n.clip_needed = n.scroll.has_value() || spills(n, inner);
      n.clip_gen = layout_gen;
    }
    clip_now = n.clip_needed;
    if (clip_now) painter.push_clip(inner);
  }
  // The text colour children inherit: this element's look (with hover/active) when it sets one,
  // else what its ancestors' looks passed down.
  const auto saved_color = cx.text_color;
  if (s.text.color && (cx.text_color || s.text.color != n.style.text.color))
    cx.text_color = s.text.color;
  else if (n.style.text.color)
    cx.text_color.reset();
  for (auto& c : n.children) {
    if (c->deferred) continue;
    paint_node(*c, cx);
  }
  cx.text_color = saved_color;
  if (clip_now) painter.pop_clip();
}

void WindowImpl::paint_node(Node& n, PaintContext& cx) {
  Painter painter(cx);
  const Style s = effective_style(n);
  const Bounds b = n.bounds;
  const Bounds clip = cx.clips.back();
  Bounds reach = b;
  for (auto& sh : s.shadows) {
    const float g = std::max(0.0F, sh.blur + sh.spread);
    const float l = std::min(reach.x, b.x + sh.offset.x - g), t = std::min(reach.y, b.y + sh.offset.y - g);
    const float r = std::max(reach.right(), b.right() + sh.offset.x + g);
    const float bt = std::max(reach.bottom(), b.bottom() + sh.offset.y + g);
    reach = {l, t, r - l, bt - t};
  }
  const bool clips_children = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
  // Canvases always paint: they may register window listeners or read live values while out of view
  // (a drag capture takes no room at all); the clip keeps their drawing in bounds.
  const bool shown = reach.intersects(clip);
  // A partial paint draws only what lies in its regions; a box outside them keeps its pixels, and is
  // passed through only for what it contains (canvases, children spilling out).
  const bool drawn_here = cx.in_damage(reach.intersect(clip));
  const bool visible = (shown && drawn_here) || n.kind == NodeKind::Canvas;
  if (!visible && (n.children.empty() || clips_children) && (!cx.damage || !shown || !n.canvas_below)) return;
  if (s.opacity <= 0) return;
  auto* p = cx.painter;
  const bool op = s.opacity < 1;
  if (op) {
    p->save();
    p->setOpacity(p->opacity() * s.opacity);
  }
  bool painted = false;
  if (visible) {
    for (auto& sh : s.shadows) {
      painter.box_shadow(b, s.radius, sh);
      painted = true;
    }
    const Color bg = s.background.value_or(Color::transparent());
    if (bg.a > 0 || s.border_color.a > 0) {
      painter.quad(b, bg, s.radius, s.border_widths, s.border_color, s.border_dashed);
      painted = painted || bg.a > 0 || s.border_widths.top > 0 || s.border_widths.left > 0 ||
                s.border_widths.right > 0 || s.border_widths.bottom > 0;
    }
    const Edges& pd = s.padding;
    const Edges& bw = s.border_widths;
    const Bounds content{b.x + pd.left + bw.left, b.y + pd.top + bw.top,
                         std::max(0.0F, b.width - pd.left - pd.right - bw.left - bw.right),
                         std::max(0.0F, b.height - pd.top - pd.bottom - bw.top - bw.bottom)};
    switch (n.kind) {
      case NodeKind::Text:
        paint_text_node(n, content, painter, cx);
        painted = true;
        break;
      case NodeKind::Svg:
        painter.svg(n.asset, content,
                    s.text.color ? *s.text.color : cx.text_color.value_or(n.text_style.color));
        painted = true;
        break;
      case NodeKind::Image:
        if (n.image) painter.image(*n.image, content);
        painted = true;
        break;
      case NodeKind::Canvas:
        if (n.paint) {
          paint_canvas_node(n, clip, painter, cx);
          painted = true;
        }
        break;
      case NodeKind::Box:
        break;
    }
  }
  if (painted) {
    // Anything painted over a live canvas makes that canvas's backdrop stale: over the part it shows
    // (a canvas clipped out of its pane shows nothing, whatever is painted where it lies).
    const Bounds vis = reach.intersect(clip);
    for (auto& lc : live_canvases) {
      const Bounds shown = lc.bounds.intersect(lc.clip);
      if (lc.node != &n && !shown.empty() && vis.intersects(shown)) lc.overlapped = true;
    }
  }
  if (!n.children.empty()) paint_children(n, s, painter, cx);
  if (op) p->restore();
}

// A painter on the backing store with the window's render hints, and the context that paints with it.
PaintContext WindowImpl::paint_context(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintContext cx;
  cx.painter = &p;
  cx.dpr = dpr;
  cx.window = &w;
  cx.impl = this;
  return cx;
}

void WindowImpl::full_paint() {
  if (opts.device_pixel_ratio <= 0 && surface) dpr = static_cast<float>(surface->devicePixelRatioF());
  const int dw = std::max(1, static_cast<int>(std::lround(viewport.width * dpr)));
  const int dh = std::max(1, static_cast<int>(std::lround(viewport.height * dpr)));
  if (backing.width() != dw || backing.height() != dh) {
    backing = QImage(dw, dh, QImage::Format_ARGB32_Premultiplied);
    backing.setDevicePixelRatio(dpr);
  }
  // A root that paints an opaque square box over the whole viewport covers every pixel: clearing the
  // image first would only be painted over.
  bool covered = false;
  if (root) {
    const Style rs = effective_style(*root);
    const Bounds& rb = root->bounds;
    covered = rs.background && rs.background->a == 255 && !rs.radius.any() && rs.opacity >= 1 &&
              rs.shadows.empty() && rb.x <= 0 && rb.y <= 0 && rb.right() >= viewport.width &&
              rb.bottom() >= viewport.height;
  }
  win_down.clear();
  win_up.clear();
  win_move.clear();
  input_handlers.clear();
  // The live canvases as this paint finds them (their nodes are the tree last painted, still held).
  kept_live.clear();
  for (auto& lc : live_canvases) kept_live.emplace(lc.node->key, std::move(lc));
  live_canvases.clear();
  live_dirty.clear();
  redrawn_alone.reset();
  redo_whole = false;
  prepaint();
  collect();
  painted_canvases = canvas_keys;
  compute_hits();
  {
    std::unordered_set<std::string> now;
    for (Node* n : hits) now.insert(n->key);
    hovered = std::move(now);
  }
  // With the layout unchanged only the regions whose elements changed are painted, over what the
  // last paint left.
  const std::optional<std::vector<Bounds>> regions = damage();
  if (!regions && !covered) backing.fill(Qt::black);
  QPainter p(&backing);
  PaintContext cx = paint_context(p);
  cx.clips.push_back({0, 0, viewport.width, viewport.height});
  std::optional<Bounds> dirty;
  if (regions) {
    QRegion area;
    for (const Bounds& b : *regions) {
      const QRect r(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.width),
                    static_cast<int>(b.height));
      area += r;
      if (!covered) p.fillRect(r, Qt::black);
      dirty = dirty ? unite_bounds(*dirty, b) : b;
    }
    p.setClipRegion(area);
    cx.damage = &*regions;
    ++stats.partial_paints;
  }
  for (auto& [k, r] : retained) r.seen = false;
  if (root) paint_node(*root, cx);
  for (Node* l : layers) paint_node(*l, cx);
  if (tooltip_layer) paint_node(*tooltip_layer, cx);
  if (ghost_layer) paint_node(*ghost_layer, cx);
  p.end();
  if (redo_whole) {
    // A live canvas moved under a partial paint: everything again, whole.
    painted_root.reset();
    kept_live.clear();
    full_paint();
    return;
  }
  if (redrawn_alone) dirty = dirty ? unite_bounds(*dirty, *redrawn_alone) : *redrawn_alone;
  // Pictures of canvases no longer shown go.
  std::erase_if(retained, [](const auto& e) { return !e.second.seen; });
  ++stats.full_paints;
  need_paint = false;
  unpainted_tree = false;
  update_cursor();
  if (!regions)
    present(std::nullopt);
  else if (dirty)
    present(dirty);
  // The input method's candidate window follows the caret.
  if (!opts.headless && focused && input_handlers.contains(focused.id()))
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool WindowImpl::live_paint() {
  if (live_dirty.empty()) return false;
  std::vector<LiveCanvas*> todo;
  for (auto& lc : live_canvases) {
    for (auto& k : lc.keys) {
      if (live_dirty.contains(k)) {
        todo.push_back(&lc);
        break;
      }
    }
  }
  // Keys nobody reads yet: a canvas may read them once painted, so paint everything once.
  bool unknown = false;
  for (auto& k : live_dirty) {
    bool read = false;
    for (auto& lc : live_canvases) {
      if (std::find(lc.keys.begin(), lc.keys.end(), k) != lc.keys.end()) read = true;
    }
    if (!read) unknown = true;
  }
  live_dirty.clear();
  (void)unknown;
  if (todo.empty()) return false;
  for (auto* lc : todo) {
    if (!lc->has_underlay || lc->overlapped) {
      canvases_stale = true;
      full_paint();
      return true;
    }
  }
  QPainter p(&backing);
  PaintContext cx = paint_context(p);
  live_painting = true;
  Bounds dirty{};
  bool first = true;
  auto unite = [](Bounds a, Bounds b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return Bounds{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
  };
  // Out to whole device pixels.
  auto device_aligned = [&](Bounds b) {
    const float l = std::floor(b.x * dpr) / dpr, t = std::floor(b.y * dpr) / dpr;
    const float r = std::ceil(b.right() * dpr) / dpr, bt = std::ceil(b.bottom() * dpr) / dpr;
    return Bounds{l, t, r - l, bt - t};
  };
  for (auto* lc : todo) {
    const Bounds vis = lc->bounds.intersect(lc->clip);
    const Bounds vis_dev = device_aligned(vis);
    // Restore what lay beneath: only where the last paint drew, when it said so.
    const Bounds old_area = lc->drawn ? device_aligned(lc->drawn->intersect(vis_dev)) : vis_dev;
    cx.clips.assign(1, lc->clip);
    p.save();
    p.setClipRect(QRectF(vis.x, vis.y, vis.width, vis.height));
    if (!old_area.empty()) {
      p.setCompositionMode(QPainter::CompositionMode_Source);
      const QRectF src((old_area.x - vis_dev.x) * dpr, (old_area.y - vis_dev.y) * dpr, old_area.width * dpr,
                       old_area.height * dpr);
      p.drawImage(QRectF(old_area.x, old_area.y, old_area.width, old_area.height), lc->underlay, src);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setOpacity(lc->opacity);
    Painter painter(cx);
    painting_canvas = lc->node;
    painting_keys.clear();
    std::optional<Bounds> drawn;
    cx.drawn = &drawn;
    lc->node->paint(lc->bounds, painter, w);
    cx.drawn = nullptr;
    painting_canvas = nullptr;
    if (!painting_keys.empty()) lc->keys = std::move(painting_keys);
    painting_keys.clear();
    p.restore();
    const Bounds changed = unite(old_area, drawn ? device_aligned(drawn->intersect(vis_dev)) : vis_dev);
    lc->drawn = drawn;
    dirty = first ? changed : unite(dirty, changed);
    first = false;
  }
  live_painting = false;
  p.end();
  ++stats.live_paints;
  stats.live_canvases += todo.size();
  present(dirty);
  if (std::exchange(caret_moved, false) && !opts.headless)
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
  return true;
}

void WindowImpl::present(std::optional<Bounds> dirty) {
  if (opts.headless || !surface) return;
  if (dirty) {
    surface->update(QRect(static_cast<int>(std::floor(dirty->x)), static_cast<int>(std::floor(dirty->y)),
                          static_cast<int>(std::ceil(dirty->width)) + 1,
                          static_cast<int>(std::ceil(dirty->height)) + 1));
  } else {
    surface->update();
  }
}

}  // namespace detail
}  // namespace tavrin::ui
