#include "playlist/view/playlist_view.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/pace.hpp"
#include "agent/reveal.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

namespace {

using ui::Element;

ui::Color rgb(std::uint32_t c) { return ui::Color::rgb(c); }
ui::Color rgba(const Rgba& c) { return ui::Color::rgba(c.rgb, c.a); }

// The view the playhead overlay paints with, published at every render.
struct SharedView {
  View view;
  bool compact = true;
};

// Drops the vertices of a polyline that lie within a fifth of a pixel of the simplified line
// (Douglas–Peucker): a curve sampled per pixel column strokes with far fewer joins and looks the same.
void drop_straight_runs(std::vector<ui::Point>& pts) {
  const std::size_t n = pts.size();
  if (n < 3) return;
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  std::vector<std::pair<std::size_t, std::size_t>> todo{{0, n - 1}};
  while (!todo.empty()) {
    const auto [i0, i1] = todo.back();
    todo.pop_back();
    const ui::Point a = pts[i0], z = pts[i1];
    const float dx = z.x - a.x, dy = z.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    float worst = 0;
    std::size_t at = 0;
    for (std::size_t i = i0 + 1; i < i1; ++i) {
      const float off = len > 0 ? std::abs(dx * (pts[i].y - a.y) - dy * (pts[i].x - a.x)) / len
                                : std::hypot(pts[i].x - a.x, pts[i].y - a.y);
      if (off > worst) {
        worst = off;
        at = i;
      }
    }
    if (worst > 0.2f) {
      keep[at] = true;
      todo.emplace_back(i0, at);
      todo.emplace_back(at, i1);
    }
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) pts[k++] = pts[i];
  pts.resize(k);
}

// The scene's segments shapes are hatchings: parallel "/" strokes, evenly spaced along x; painted as
// one patterned fill of the layer's clip rather than a stroke per line.
float hatch_spacing(const Shape& s) { return s.segments.size() >= 2 ? s.segments[1].first.x - s.segments[0].first.x : 8.0f; }
bool is_hatching(const Shape& s) {
  if (s.kind != Shape::Kind::Segments || s.segments.empty()) return false;
  const auto& [a, c] = s.segments.front();
  return hatch_spacing(s) >= 2 && std::abs((c.x - a.x) + (c.y - a.y)) < 0.01f;
}

// Whether every vertex of a polyline turns it by at most 45°.
bool gentle_turns(const std::vector<ui::Point>& pts) {
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    const float ax = pts[i].x - pts[i - 1].x, ay = pts[i].y - pts[i - 1].y;
    const float bx = pts[i + 1].x - pts[i].x, by = pts[i + 1].y - pts[i].y;
    const float dot = ax * bx + ay * by;
    if (dot <= 0 || dot * dot < 0.5f * (ax * ax + ay * ay) * (bx * bx + by * by)) return false;
  }
  return true;
}

void paint_scene(const Scene& scene, ui::Bounds b, ui::Painter& p) {
  const float ox = b.x, oy = b.y;
  std::vector<ui::Point> pts;
  std::vector<std::pair<ui::Point, ui::Point>> segs;
  for (const Layer& l : scene) {
    const ui::Bounds clip{l.clip.x + ox, l.clip.y + oy, l.clip.w, l.clip.h};
    // A hatching layer (an overlap span) is one fill of its own clip: no clip change needed.
    if (l.quads.empty() && l.texts.empty() && l.shapes.size() == 1 && is_hatching(l.shapes.front())) {
      const Shape& s = l.shapes.front();
      const auto& a = s.segments.front().first;
      p.hatch(clip, rgba(s.colour), hatch_spacing(s), s.width, a.x + ox + a.y + oy);
      continue;
    }
    p.push_clip(clip);
    // Rectangles and nine-piece rounded boxes sit on device pixels: antialiasing off once for all.
    p.set_antialiasing(false);
    for (const Quad& q : l.quads) {
      const ui::Bounds qb{q.bounds.x + ox, q.bounds.y + oy, q.bounds.w, q.bounds.h};
      if (q.band && q.fill) {
        const auto [bw, bc] = q.corner_border.value_or(std::pair{0.0f, Rgba{0, 0}});
        p.banded_box(qb, q.radius, rgba(*q.fill), q.band->first, rgba(q.band->second), bw, rgba(bc));
        continue;
      }
      if (!q.border && q.radius == 0 && q.fill) {
        p.fill_rect(qb, rgba(*q.fill));
        continue;
      }
      p.quad(qb, q.fill ? rgba(*q.fill) : ui::Color{}, ui::Corners::all(q.radius),
             q.border ? ui::Edges::all(q.border->first) : ui::Edges{}, q.border ? rgba(q.border->second) : ui::Color{});
    }
    p.set_antialiasing(true);
    for (const Shape& s : l.shapes) {
      pts.clear();
      for (const Pt& pt : s.points) pts.push_back({pt.x + ox, pt.y + oy});
      switch (s.kind) {
        case Shape::Kind::Line:
          if (pts.size() < 2) break;
          drop_straight_runs(pts);
          if (s.dash) {
            p.dashed_polyline(pts, rgba(s.colour), s.width, s.dash->first, s.dash->second);
          } else if (s.colour.a >= 1 && gentle_turns(pts)) {
            // A curve that turns only a little at each vertex looks the same as separate butt-capped
            // segments of an opaque colour, which Qt rasterises directly: several times cheaper than
            // its stroker (outline, joins, then a fill), the costliest part of a frame. Translucent curves keep the joined stroke (segments would
            // overlap visibly where they meet), and so do curves with a sharp corner (a stair step).
            segs.clear();
            for (std::size_t i = 1; i < pts.size(); ++i) segs.push_back({pts[i - 1], pts[i]});
            p.segments(segs, rgba(s.colour), s.width);
          } else {
            p.polyline(pts, rgba(s.colour), s.width);
          }
          break;
        case Shape::Kind::Fill:
          // Without antialiasing: the translucent area under a curve has its edge under the curve's own
          // antialiased stroke, and smoothing a few hundred columns costs more than the rest of a frame.
          if (pts.size() < 3) break;
          // The top of an area under a curve is simplified as the curve is: its edge stays within a
          // fifth of a pixel, under the stroke, and the fill scans a handful of edges, not one a column.
          if (pts.size() > 4) {
            const ui::Point first = pts.front(), last = pts.back();
            pts.erase(pts.begin());
            pts.pop_back();
            drop_straight_runs(pts);
            pts.insert(pts.begin(), first);
            pts.push_back(last);
          }
          p.set_antialiasing(false);
          p.fill_polygon(pts, rgba(s.colour));
          p.set_antialiasing(true);
          break;
        case Shape::Kind::Segments: {
          if (s.segments.empty()) break;
          if (is_hatching(s)) {
            const auto& a = s.segments.front().first;
            p.hatch(clip, rgba(s.colour), hatch_spacing(s), s.width, a.x + ox + a.y + oy);
            break;
          }
          segs.clear();
          for (const auto& [u, v] : s.segments) segs.push_back({{u.x + ox, u.y + oy}, {v.x + ox, v.y + oy}});
          p.segments(segs, rgba(s.colour), s.width);
          break;
        }
      }
    }
    for (const SceneText& t : l.texts) {
      if (t.max_w && *t.max_w < 8) continue;
      ui::TextStyle st;
      st.family = t.numeric ? theme::kNumFamily : theme::kTextFamily;
      st.size = t.size;
      st.line_height = t.line_h;
      st.color = rgb(t.colour);
      st.tabular = t.numeric;
      st.white_space = ui::WhiteSpace::NoWrap;
      float x = t.x + ox;
      if (t.centred) x -= ui::text_width(t.text, st) / 2;
      const ui::Point at{x, t.y + oy};
      if (t.max_w) {
        (void)p.text_clipped(t.text, at, st, *t.max_w);
      } else {
        (void)p.text(t.text, at, st);
      }
    }
    p.pop_clip();
  }
}

// For the real-window check: the body's bounds, one line per change, when TAVRIN_PLAYLIST_BOUNDS_LOG
// names a file.
void log_bounds(ui::Bounds b, float viewport_h) {
  static std::FILE* f = [] {
    const char* path = std::getenv("TAVRIN_PLAYLIST_BOUNDS_LOG");
    return path != nullptr && *path != 0 ? std::fopen(path, "a") : nullptr;
  }();
  if (f == nullptr) return;
  std::fprintf(f, "%.0f %.0f %.0f %.0f %.0f\n", b.x, b.y, b.width, b.height, viewport_h);
  std::fflush(f);
}

std::string_view tool_label(Tool t) { return t == Tool::Select ? "选择" : "画笔"; }

}  // namespace

void bind_playlist_keys(ui::Keymap& keymap) {
  if (keymap.keystroke_for(kDeleteClips)) return;
  const std::pair<const char*, std::string_view> keys[] = {
      {"delete", kDeleteClips},  {"backspace", kDeleteClips}, {"cmd-a", kSelectAllClips}, {"cmd-d", kDuplicateClips},
      {"left", kNudgeLeft},      {"right", kNudgeRight},      {"up", kNudgeUp},           {"down", kNudgeDown},
      {"v", kSelectTool},        {"b", kBrushTool},
  };
  for (const auto& [k, a] : keys) (void)keymap.bind(k, a, std::string_view("Playlist"));
  (void)keymap.bind("v", std::nullopt, ui::kInputContext);
  (void)keymap.bind("b", std::nullopt, ui::kInputContext);
  // Typing in a rename box never duplicates clips either.
  (void)keymap.bind("cmd-d", std::nullopt, ui::kInputContext);
}

// ---- creation ----

ui::Entity<PlaylistView> PlaylistView::create(ui::Entity<AppState> state, ui::Window& window) {
  PlaylistView v;
  v.state_ = state;
  v.window_ = &window;
  v.rename_input_ = ui::TextInput::create(window);
  auto e = ui::Entity<PlaylistView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](PlaylistView& pv) {
    pv.self_ = weak;
    pv.state_.update([&](AppState& s) { (void)pv.panel.sync(s); });
    pv.subs_.push_back(ui::observe(pv.state_, [weak] {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([](PlaylistView& view) {
        const FocusMove move = view.state_.update([&](AppState& st) { return view.panel.sync(st); });
        if (view.window_ != nullptr) {
          if (move == FocusMove::ToPanel) view.window_->focus(view.focus_);
          if (move == FocusMove::ToRoot && view.window_->contains_focus(view.focus_)) shell::focus_root(*view.window_);
        }
      });
      s->notify();
    }));
    pv.subs_.push_back(ui::subscribe<ui::TextInputEvent>(pv.rename_input_, widgets::with_view(weak, [](PlaylistView& view, const ui::TextInputEvent& ev) {
      if (ev.kind != ui::TextInputEvent::Kind::Enter && ev.kind != ui::TextInputEvent::Kind::FocusOut) return;
        if (!view.panel.rename) return;
        const std::string text = view.rename_input_.read().text();
        view.state_.update([&](AppState& st) { view.panel.commit_rename(st, text); });
        view.state_.notify();
        if (view.window_ != nullptr) view.window_->focus(view.focus_);
        view.redraw();
    })));
  });
  return e;
}

void PlaylistView::redraw() const {
  if (auto s = self_.upgrade()) s->notify();
}

void PlaylistView::state_changed() const {
  state_.notify();
  redraw();
}

void PlaylistView::start_rename(RenameTarget::Kind kind, std::size_t index) {
  (void)panel.start_rename(state_.read().project(), kind, index);
}

// After any handler: a rename that opened takes the keyboard.
void PlaylistView::after_press(ui::Window& w) {
  if (panel.rename && rename_focused_ != panel.rename_opened) {
    rename_focused_ = panel.rename_opened;
    rename_input_.update([&](ui::TextInput& t) {
      t.set_text(panel.rename_initial);
      t.select_all();
    });
    rename_input_.notify();
    w.focus(rename_input_.read().focus_handle());
  }
}

void PlaylistView::arm_hint(ui::Window& w) {
  hint_timer_.reset();
  if (!panel.over_overlap) return;
  const std::uint64_t seq = panel.hover_seq;
  hint_timer_ = w.after(std::chrono::milliseconds(400), [weak = self_, seq](ui::Window&) {
    auto s = weak.upgrade();
    if (!s) return;
    if (s->update([&](PlaylistView& v) { return v.panel.hint_due(seq); })) s->notify();
  });
}

bool PlaylistView::escape(ui::Window&) {
  if (!panel.escape()) return false;
  redraw();
  return true;
}

void PlaylistView::frame(ui::Window&) {
  if (state_.update([&](AppState& s) { return panel.follow(s); })) redraw();
}

void PlaylistView::hidden(ui::Window&) {
  if (panel.cancel_drag()) redraw();
  hint_timer_.reset();
}

// ---- drags ----

void PlaylistView::on_drag_move(PlaylistView& v, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<PlaylistView>& self) {
  const auto [x, y] = v.local(e.position);
  v.state_.update([&](AppState& s) { v.panel.drag_move(s, x, y, e.modifiers.alt); });
  if (v.panel.bar_drag.kind == BarDrag::Kind::Scrub) v.state_.notify();
  self.notify();
}

void PlaylistView::on_drag_up(PlaylistView& v, const ui::MouseUpEvent&, ui::Window& w, const ui::Entity<PlaylistView>& self) {
  if (w.deactivating()) {
    // Leaving the window aborts the gesture: nothing is applied.
    (void)v.panel.cancel_drag();
    self.notify();
    return;
  }
  v.state_.update([&](AppState& s) { v.panel.drag_up(s); });
  v.state_.notify();
  v.after_press(w);
  self.notify();
}

// ---- the tree ----

Element PlaylistView::toolbar(ui::Window&) {
  const auto weak = self_;
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  auto with = [weak](auto f) {
    return widgets::with_view(weak, [f](PlaylistView& pv, const ui::ClickEvent&, ui::Window& w) {
      f(pv, w);
    });
  };
  std::vector<Element> items;
  {
    Element seg = widgets::segmented("pl-tool", {std::string(tool_label(Tool::Select)), std::string(tool_label(Tool::Brush))},
                                     static_cast<std::size_t>(panel.tool), 128, 28, widgets::with_view_notify(weak, [](PlaylistView& pv, std::size_t i, ui::Window&) {
                                         pv.panel.tool = static_cast<Tool>(i);
                                     }));
    items.push_back(std::move(seg));
  }
  auto sep = [] { return ui::div().w(1).h(20).flex_none().bg(rgb(theme::kBorder)); };
  items.push_back(sep());
  items.push_back(widgets::text("画笔片段", 12, 18, theme::kTextDim));
  // The two choosers open their menu 4 px below themselves.
  auto chooser = [&](const char* id, std::string label, float width, const char* tip, PlaylistMenu::Kind kind) {
    Element dd = widgets::dropdown(id, std::move(label), width, 28);
    dd.mark(id).tooltip(tip);
    dd.on_click(with([id = std::string(id), kind](PlaylistView& pv, ui::Window&) {
      const ui::Point at = probe::menu_anchor_below(id);
      pv.panel.menu = PlaylistMenu{kind, 0, at.x, at.y};
      pv.redraw();
    }));
    return dd;
  };
  std::string pattern = "—";
  if (!p.patterns.empty())
    pattern = AppState::pattern_label(p.patterns, p.pattern(s.selection.pattern) != nullptr ? s.selection.pattern : p.patterns.front()->id);
  items.push_back(chooser("pl:pattern", pattern, 168, "画笔放置的 Pattern（单击片段也会选中它的 Pattern）", PlaylistMenu::Kind::Pattern));
  items.push_back(sep());
  items.push_back(widgets::text("吸附", 12, 18, theme::kTextDim));
  items.push_back(chooser("pl:snap", std::string(snap_label(panel.snap)), 96, "移动、放置和循环区间吸附到的网格", PlaylistMenu::Kind::Snap));
  items.push_back(sep());
  {
    Element add = widgets::button("pl:add-track", "+ 轨道", true);
    add.mark("pl:add-track").tooltip("在最后加一条轨道（轨头右键可在任意位置插入、删除；拖动轨头排序；双击改名）");
    add.on_click(with([](PlaylistView& pv, ui::Window&) {
      pv.state_.update([](AppState& st) { add_track(st, st.project().playlist.tracks.size()); });
      pv.state_changed();
    }));
    items.push_back(std::move(add));
  }
  items.push_back(ui::div().flex_1());
  {
    Element out = widgets::icon_button("pl:zoom-out", "zoom-out", panel.view.px_per_bar > 16, false);
    out.mark("pl:zoom-out").tooltip("缩小（Ctrl + 滚轮）");
    out.on_click(with([](PlaylistView& pv, ui::Window&) {
      pv.panel.zoom_step(pv.state_.read().project(), 0.5);
      pv.redraw();
    }));
    items.push_back(std::move(out));
    Element in = widgets::icon_button("pl:zoom-in", "zoom-in", panel.view.px_per_bar < 256, false);
    in.mark("pl:zoom-in").tooltip("放大（Ctrl + 滚轮）");
    in.on_click(with([](PlaylistView& pv, ui::Window&) {
      pv.panel.zoom_step(pv.state_.read().project(), 2);
      pv.redraw();
    }));
    items.push_back(std::move(in));
  }
  Element row = ui::div();
  row.flex().items_center().gap(8).flex_1().min_w(0);
  row.children(std::move(items));
  return row;
}

Element PlaylistView::playhead() {
  auto shared = std::make_shared<SharedView>(SharedView{panel.view, panel.compact()});
  const auto state = state_;
  Element e = ui::canvas({}, [shared, state](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    const double live_pos = w.live().read(shell::kLivePosition);
    const bool playing = w.live().read(shell::kLivePlaying) != 0;
    const AppState& s = state.read();
    if (s.mode != TransportMode::Song) return;
    const double pos = playing ? live_pos : static_cast<double>(s.position);
    const Sizes& z = sizes(shared->compact);
    const float wv = std::max(b.width, z.min_w), hv = std::max(b.height, z.min_h);
    const float line_top = z.lanes_top - 8;
    const auto x = static_cast<float>(z.header_w + (pos / shared->view.bt() - shared->view.view_start) * shared->view.px_per_bar);
    if (!(x >= z.header_w - 6 && x <= wv + 6)) return;
    p.push_clip({b.x + z.header_w, b.y, wv - z.header_w, hv - z.bottom_h});
    const float scale = p.device_pixel_ratio();
    const float xs = std::round(x * scale) / scale;
    p.fill_rect({b.x + xs, b.y + line_top, 1, hv - z.bottom_h - line_top}, rgb(theme::kPlayhead));
    const float cx = b.x + xs + 0.5f;
    const ui::Point tri[] = {{cx - 5, b.y + line_top}, {cx + 5, b.y + line_top}, {cx, b.y + line_top + 7}};
    p.fill_polygon(tri, rgb(theme::kPlayhead));
    p.mark_drawn({cx - 6, b.y + line_top - 1, 12, hv - z.bottom_h - line_top + 2});
    p.pop_clip();
  });
  e.live().absolute().inset(0);
  return e;
}

Element PlaylistView::rename_box(ui::Window&) {
  const RenameTarget t = *panel.rename;
  const Sizes& z = panel.sz();
  const Layout l = panel.layout();
  float left = 0, top = 0, w = 0, h = 24;
  if (t.kind == RenameTarget::Kind::Track) {
    left = 12;
    top = static_cast<float>(t.index) * z.row_h - panel.view.scroll_y + (panel.compact() ? 54.0f : 104.0f);
    w = panel.compact() ? 64 : 96;
  } else {
    const auto& ms = state_.read().project().playlist.markers;
    if (t.index >= ms.size()) return ui::empty();
    const auto x = static_cast<float>(z.header_w + panel.view.x_of(static_cast<double>(ms[t.index].at)));
    w = 160;
    h = panel.compact() ? 22 : 24;
    // A panel narrower than the box keeps it at the lanes' left edge.
    left = std::max(z.header_w, std::min(x, l.width - 160));
  }
  const auto weak = self_;
  auto cancel = widgets::with_view_notify(weak, [](PlaylistView& pv, ui::Window& win) {
    win.stop_propagation();
      pv.panel.cancel_rename();
      win.focus(pv.focus_);
  });
  Element box = widgets::field_box();
  box.absolute().left(left).top(top).w(w).h(h).border_color(rgb(theme::kSelectionLine)).px(4).flex().items_center()
      .text_size(13).line_height(20).text_color(rgb(theme::kText));
  box.mark("pl:rename");
  box.child(ui::text_input(rename_input_).flex_1().min_w(0));
  box.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
  box.capture_key_down([cancel](const ui::KeyEvent& ev, ui::Window& win) {
    if (ev.key == "escape") cancel(win);
  });
  box.capture_action(std::string(ui::input_action::kEscape), cancel);
  return box;
}

Element PlaylistView::body(ui::Window& w) {
  const auto weak = self_;
  const AppState& s = state_.read();
  // The scene's input for this frame; the canvas builds and paints the scene from it.
  // While an agent's edit is being revealed, its clips appear one after another.
  std::optional<reveal::Frame> frame;
  if (agent != nullptr) frame = reveal::Frame::of(agent->reveal, s.project().revision, state_.get().clock().now(), current_pace());
  std::function<bool(const model::ClipId&)> hidden;
  if (frame) hidden = [f = *frame](const model::ClipId& id) { return f.clip_hidden(id); };
  auto input = std::make_shared<SceneInput>(panel.scene_input(s, looks, panel.layout().width, panel.layout().height, 1, hidden));
  Element canvas = ui::canvas(
      [weak](ui::Bounds b, ui::Window& win) {
        probe::set("pl:body", b);
        auto v = weak.upgrade();
        if (!v) return;
        PlaylistView& pv = v->get();
        if (pv.origin_.x == b.x && pv.origin_.y == b.y && pv.panel.measured_w == b.width && pv.panel.measured_h == b.height) return;
        pv.origin_ = {b.x, b.y};
        pv.panel.measured_w = b.width;
        pv.panel.measured_h = b.height;
        pv.panel.clamp(pv.state_.read().project());
        log_bounds(b, win.viewport().height);
        v->notify();
      },
      [weak, input](ui::Bounds b, ui::Painter& p, ui::Window&) {
        // The input is this tree's own: completed in place rather than copied with its thousands of boxes.
        input->width = b.width;
        input->height = b.height;
        input->scale = p.device_pixel_ratio();
        const Scene scene = build(*input);
        paint_scene(scene, b, p);
        if (auto v = weak.upgrade()) ++v->get().scenes_built;
      });
  canvas.absolute().inset(0);

  Element body = ui::div();
  body.id("pl-body").flex_1().min_h(0).basis(ui::Length::px(0)).relative().overflow_hidden().bg(rgb(theme::kWindowBg))
      .border_t(1).border_color(rgb(theme::kBorder));
  // The cursor.
  ui::Cursor cursor = panel.tool == Tool::Brush ? ui::Cursor::Crosshair : ui::Cursor::Default;
  if (panel.drag) {
    if (const auto* m = std::get_if<drag::Move>(&*panel.drag)) cursor = m->copy ? ui::Cursor::Move : ui::Cursor::Grabbing;
    else if (std::holds_alternative<drag::ResizeClip>(*panel.drag) || std::holds_alternative<drag::LoopRange>(*panel.drag))
      cursor = ui::Cursor::ResizeLeftRight;
  } else if (panel.marker_drag && panel.marker_drag->moved) {
    cursor = ui::Cursor::ResizeLeftRight;
  } else if (panel.track_drag && panel.track_drag->moved) {
    cursor = ui::Cursor::ResizeUpDown;
  } else if (panel.hover && panel.pointer) {
    const auto hit = hit_clip(panel.cache.refresh(s.project()).boxes, panel.compact(), panel.view,
                              panel.pointer->first - panel.sz().header_w, panel.pointer->second - panel.sz().lanes_top);
    cursor = hit && hit->end_zone ? ui::Cursor::ResizeLeftRight : ui::Cursor::Grab;
  }
  body.cursor(cursor);
  // A press takes the keyboard, goes to the panel in panel-local coordinates and may edit.
  auto press = [weak](auto act) {
    return widgets::with_view_notify(weak, [act](PlaylistView& pv, const ui::MouseDownEvent& e, ui::Window& win) {
      win.stop_propagation();
        win.focus(pv.focus_);
        const auto [x, y] = pv.local(e.position);
        pv.state_.update([&](AppState& st) { act(pv, st, e, x, y); });
        pv.after_press(win);
        pv.state_.notify();
    });
  };
  body.on_mouse_down(ui::MouseButton::Left, press([](PlaylistView& pv, AppState& st, const ui::MouseDownEvent& e, float x, float y) {
    pv.hint_timer_.reset();
    pv.panel.mouse_down(st, {x, y, e.click_count, e.modifiers.shift, e.modifiers.alt, e.modifiers.cmd});
  }));
  body.on_mouse_down(ui::MouseButton::Right, press([](PlaylistView& pv, AppState& st, const ui::MouseDownEvent& e, float x, float y) {
    pv.panel.right_down(st, x, y, e.position.x, e.position.y);
  }));
  body.on_mouse_move([weak](const ui::MouseMoveEvent& e, ui::Window& win) {
    auto v = weak.upgrade();
    if (!v) return;
    const bool changed = v->update([&](PlaylistView& pv) {
      const auto [x, y] = pv.local(e.position);
      const bool c = pv.panel.hover_move(pv.state_.read().project(), x, y, e.left_down || e.right_down);
      if (c) pv.arm_hint(win);
      return c;
    });
    if (changed) v->notify();
  });
  body.on_scroll_wheel(widgets::with_view_notify(weak, [](PlaylistView& pv, const ui::ScrollWheelEvent& e, ui::Window& win) {
    win.stop_propagation();
      const auto [x, y] = pv.local(e.position);
      (void)y;
      // A wheel notch arrives as 48 px; here it scrolls one line, a row's height.
      const float unit = e.precise ? 1.0f : pv.panel.sz().row_h / 48.0f;
      pv.panel.on_scroll(pv.state_.read().project(), x, e.delta.x * unit, e.delta.y * unit, e.modifiers.cmd, e.modifiers.shift);
  }));
  body.on_pinch(widgets::with_view_notify(weak, [](PlaylistView& pv, const ui::PinchEvent& e, ui::Window& win) {
    win.stop_propagation();
    pv.panel.on_pinch(pv.state_.read().project(), pv.local(e.position).first, e.delta);
  }));
  body.on_hover([weak](bool hovered, ui::Window&) {
    if (hovered) return;
    auto v = weak.upgrade();
    if (v && v->update([](PlaylistView& pv) { return pv.panel.set_hover(std::nullopt, false); })) v->notify();
  });
  body.child(std::move(canvas));
  body.child(playhead());
  if (panel.hint_shown && panel.over_overlap && !panel.drag && panel.pointer) {
    const auto [px, py] = *panel.pointer;
    const Layout l = panel.layout();
    const float left = std::max(l.width < px + 90 ? px - 86 : px + 14, 0.0f);
    const float top = std::max(std::min(py + 16, l.height - 34), 0.0f);
    Element hint = ui::div();
    hint.absolute().left(left).top(top).p(8).bg(rgb(theme::kPanelBg)).border(1, rgb(theme::kHintBorder)).rounded(4);
    hint.mark("pl:hint");
    hint.child(widgets::text("重叠播放", 12, 18, theme::kText));
    body.child(std::move(hint));
  }
  if (panel.rename) body.child(rename_box(w));
  return body;
}

Element PlaylistView::menu_view(ui::Window& w) {
  using widgets::MenuEntry;
  widgets::MenuEntries rows;
  const AppState& s = state_.read();
  const model::Project& p = s.project();
  const auto weak = self_;
  auto with = [weak](auto f) {
    return [weak, f](ui::Window& win) {
      if (auto v = weak.upgrade()) {
        v->update([&](PlaylistView& pv) {
          f(pv, win);
          pv.after_press(win);
        });
        v->notify();
      }
    };
  };
  const PlaylistMenu m = *panel.menu;
  switch (m.kind) {
    case PlaylistMenu::Kind::Pattern: {
      const model::PatternId current = p.pattern(s.selection.pattern) != nullptr ? s.selection.pattern
                                       : p.patterns.empty()                      ? model::PatternId()
                                                                                 : p.patterns.front()->id;
      for (const auto& pat : p.patterns) {
        MenuEntry e = MenuEntry::item(AppState::pattern_label(p.patterns, pat->id), with([id = pat->id](PlaylistView& pv, ui::Window&) {
          pv.state_.update([&](AppState& st) { st.select_pattern(id); });
          pv.panel.tool = Tool::Brush;
          pv.state_.notify();
        }));
        e.checked = pat->id == current;
        rows.push_back(std::move(e));
      }
      break;
    }
    case PlaylistMenu::Kind::Snap:
      for (Snap sn : {Snap::Bar, Snap::Beat, Snap::Step, Snap::Off}) {
        MenuEntry e = MenuEntry::item(std::string(snap_label(sn)), with([sn](PlaylistView& pv, ui::Window&) { pv.panel.snap = sn; }));
        e.checked = panel.snap == sn;
        rows.push_back(std::move(e));
      }
      break;
    case PlaylistMenu::Kind::Track: {
      const std::size_t row = m.row;
      const std::size_t n = p.playlist.tracks.size();
      rows.push_back(MenuEntry::item("改名", with([row](PlaylistView& pv, ui::Window&) { pv.start_rename(RenameTarget::Kind::Track, row); })));
      rows.push_back(MenuEntry::item("在上方插入轨道", with([row](PlaylistView& pv, ui::Window&) {
        pv.state_.update([&](AppState& st) { add_track(st, std::min(row, st.project().playlist.tracks.size())); });
        pv.state_.notify();
      })));
      rows.push_back(MenuEntry::item("在下方插入轨道", with([row](PlaylistView& pv, ui::Window&) {
        pv.state_.update([&](AppState& st) { add_track(st, std::min(row + 1, st.project().playlist.tracks.size())); });
        pv.state_.notify();
      })));
      MenuEntry del = MenuEntry::item("删除轨道（连同片段）", with([row](PlaylistView& pv, ui::Window&) {
        pv.state_.update([&](AppState& st) { remove_track(st, row); });
        pv.panel.selection.clear();
        pv.state_.notify();
      }));
      del.enabled = row < n;
      del.danger = true;
      rows.push_back(std::move(del));
      break;
    }
  }
  widgets::PopupMenu pm;
  pm.entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  pm.position = {m.x, m.y};
  pm.on_close = widgets::with_view_notify(weak, [](PlaylistView& pv, ui::Window&) {
      pv.panel.menu.reset();
  });
  return pm.render(w);
}

Element PlaylistView::render(ui::Window& w, float, float) {
  window_ = &w;
  // The shell may switch the expanded editor without a notify of the state: follow it here.
  if ((state_.read().expanded_editor == EditorKind::Playlist) != panel.expanded) {
    const FocusMove move = state_.update([&](AppState& st) { return panel.sync(st); });
    if (move == FocusMove::ToPanel) w.focus(focus_);
    if (move == FocusMove::ToRoot && w.contains_focus(focus_)) shell::focus_root(w);
  }
  const bool compact = panel.compact();
  panel.clamp(state_.read().project());
  const auto weak = self_;

  Element root = ui::div();
  root.id("playlist").key_context("Playlist").track_focus(focus_).size_full().flex_col().bg(rgb(theme::kPanelBg))
      .text_size(13).line_height(20).text_color(rgb(theme::kText));
  auto act = [&](std::string_view name, auto f) {
    root.on_action(std::string(name), [weak, f](ui::Window& win) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](PlaylistView& pv) { pv.state_.update([&](AppState& st) { f(pv.panel, st); }); });
      v->get().state_.notify();
      v->notify();
      (void)win;
    });
  };
  act(kDeleteClips, [](Panel& pl, AppState& st) { pl.delete_selected(st); });
  act(kSelectAllClips, [](Panel& pl, AppState& st) { pl.select_all(st.project()); });
  act(kDuplicateClips, [](Panel& pl, AppState& st) { pl.duplicate_selected(st); });
  act(kNudgeLeft, [](Panel& pl, AppState& st) { pl.nudge(st, -1, 0); });
  act(kNudgeRight, [](Panel& pl, AppState& st) { pl.nudge(st, 1, 0); });
  act(kNudgeUp, [](Panel& pl, AppState& st) { pl.nudge(st, 0, -1); });
  act(kNudgeDown, [](Panel& pl, AppState& st) { pl.nudge(st, 0, 1); });
  act(kSelectTool, [](Panel& pl, AppState&) { pl.tool = Tool::Select; });
  act(kBrushTool, [](Panel& pl, AppState&) { pl.tool = Tool::Brush; });
  // Any press in the playlist first shows the agent's edits that are still being revealed.
  if (agent != nullptr) {
    root.capture_mouse_down([weak](const ui::MouseDownEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v || v->read().agent == nullptr) return;
      PlaylistView& pv = v->get();
      if (pv.state_.update([&](AppState& st) { return reveal::finish_on_press(st, *pv.agent); })) pv.state_.notify();
    });
  }
  root.on_mouse_down(ui::MouseButton::Left, [weak](const ui::MouseDownEvent&, ui::Window& win) {
    win.stop_propagation();
    if (auto v = weak.upgrade()) win.focus(v->read().focus_);
  });

  Element header = panel::header(EditorKind::Playlist, state_);
  if (compact) {
    header.child(ui::div().w(8).flex_none());
    header.child(toolbar(w));
    root.child(std::move(header));
  } else {
    root.child(std::move(header));
    root.child(widgets::hline());
    root.child(ui::div().h(40).w_full().flex_none().px(12).flex().items_center().child(toolbar(w)));
  }
  root.child(body(w));
  if (panel.busy()) root.child(widgets::drag_capture<PlaylistView>(self_.upgrade().value(), &PlaylistView::on_drag_move, &PlaylistView::on_drag_up));
  if (panel.menu) root.child(menu_view(w));
  return root;
}

// ---- the shell ----

ui::Element PlaylistEditor::render(ui::Window& window, const shell::Rect& area) {
  return view_.update([&](PlaylistView& v) { return v.render(window, area.w, area.h); });
}
bool PlaylistEditor::escape(ui::Window& window) {
  return view_.update([&](PlaylistView& v) { return v.escape(window); });
}
void PlaylistEditor::frame(ui::Window& window) {
  view_.update([&](PlaylistView& v) { v.frame(window); });
}
void PlaylistEditor::hidden(ui::Window& window) {
  view_.update([&](PlaylistView& v) { v.hidden(window); });
}

ui::Entity<PlaylistView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  bind_playlist_keys(window.keymap());
  shell::RootView& r = root.get();
  ui::Entity<PlaylistView> view = PlaylistView::create(r.root().state_entity(), window);
  view.get().agent = &r.root().agent();
  shell::register_editor(root, window, EditorKind::Playlist, std::make_shared<PlaylistEditor>(view));
  return view;
}

}  // namespace tavrin::app::playlist
