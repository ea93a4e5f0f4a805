/*
 * Builds the gallery page from the fields of one Gallery, and rebuilds the whole element tree at
 * each render. The page's own handlers hold weak references, change a field or the log, and notify
 * the entity so that the next render shows the result. Meters and playhead take a separate path:
 * set_live writes three keyed values into the window and the canvas painters read them back, with
 * no rebuild. create must run first, since render reads the state, fields and inputs it sets up.
 * Ids marked during render lead to recorded bounds, which place the popup menu and locate the
 * colour samples.
 */
#include "gallery.hpp"

#include <cmath>
#include <memory>

#include "model/ops.hpp"
#include "state/audio_port.hpp"
#include "state/clock.hpp"
#include "state/keymap.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/draw.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::gallery {

namespace {

namespace theme = app::theme;
namespace widgets = app::widgets;
using ui::Color;
using ui::Element;

using theme::rgb;

// The title is added here, so whatever the caller adds later lands below it. The width is fixed
// and flex_none keeps it from shrinking, which makes cards wrap to a new line of the grid instead.
Element card(std::string title, float width) {
  Element c = ui::div();
  c.w(width)
      .flex_none()
      .flex_col()
      .gap(12)
      .p(16)
      .bg(rgb(theme::kPanelBg))
      .border(1, rgb(theme::kBorder))
      .rounded(8);
  Element t = widgets::text(std::move(title), 14, 20, theme::kText);
  t.font_weight(600);
  c.child(std::move(t));
  return c;
}

Element row() {
  Element r = ui::div();
  r.flex().items_center().gap(12);
  return r;
}

Element caption(std::string s) {
  return widgets::text(std::move(s), 11, 16, theme::kTextFaint);
}

Element labelled(std::string label, Element e) {
  Element col = ui::div();
  col.flex_col().gap(4);
  col.child(caption(std::move(label)));
  col.child(std::move(e));
  return col;
}

// These keys tie set_live, which writes the values, to the painters in drawing(), which read them.
// Both sides must use the same constants.
constexpr std::string_view kMeterL = "gallery.meter.l";
constexpr std::string_view kMeterR = "gallery.meter.r";
constexpr std::string_view kPlayhead = "gallery.playhead";

// The drawing helpers on a graph, and live meters and a playhead that repaint without a rebuild.
Element drawing() {
  // The first callback records the canvas bounds under an id and the second one paints.
  Element area =
      ui::canvas([](ui::Bounds b, ui::Window&) { app::probe::set("gallery-graph", b); },
                 [](ui::Bounds b, ui::Painter& p, ui::Window&) {
                   p.fill_rect(b, rgb(0x1b2026));
                   // Guide lines: the two dash patterns of the graphs.
                   for (int i = 1; i < 4; ++i) {
                     // Rounding and then adding a half centres the 1 px line on a pixel row, so it
                     // is not smeared over two. With b.y = 10 and a height of 140, the first line
                     // is at 45.5 and covers 45 to 46.
                     const float y = std::round(b.y + b.height * static_cast<float>(i) / 4.0f) + 0.5f;
                     const std::vector<ui::Point> g{{b.x, y}, {b.right(), y}};
                     app::draw::dashed(p, g, rgb(theme::kBorder), 1, i == 2 ? 3.0f : 2.0f, 3);
                   }
                   // A filled envelope under a curve.
                   std::vector<ui::Point> curve;
                   for (int i = 0; i <= 64; ++i) {
                     const float t = static_cast<float>(i) / 64.0f;
                     // One and a half sine turns that fade out. The swing is at most 0.35 around
                     // 0.5, so v stays between 0.15 and 0.85 and the curve never leaves the box.
                     const float v = 0.5f + 0.35f * std::sin(t * 6.2831853f * 1.5f) * std::exp(-1.2f * t);
                     // Screen y grows downwards, hence 1 - v: the first point has v = 0.5 and sits
                     // at half the height.
                     curve.push_back({b.x + t * b.width, b.y + (1 - v) * b.height});
                   }
                   // The fill needs the two bottom corners to close its area, but the stroke must
                   // not run along them, so the corners go into a copy. The stroke comes after the
                   // fill to lie on top of it.
                   std::vector<ui::Point> shape = curve;
                   shape.push_back({b.right(), b.bottom()});
                   shape.push_back({b.x, b.bottom()});
                   app::draw::fill_shape(p, shape, Color::rgba(theme::kAccent, 0.18f));
                   app::draw::stroke(p, curve, rgb(theme::kAccent), 2);
                 });
  area.w(300).h(140).flex_none();

  Element meters = ui::canvas({}, [](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    p.fill_rect(b, rgb(0x101316));
    const double l = w.live().read(kMeterL);
    const double r = w.live().read(kMeterR);
    // The 6 px are a 2 px margin at each side and a 2 px gap between the bars. At the width of 24
    // each bar is 9 wide: the left one covers 2 to 11, the right one 13 to 22.
    const float bar = (b.width - 6) / 2;
    const auto level = [&](double v, float x) {
      // The height is clamped so that a value outside 0 to 1 cannot draw past the 2 px margins. At
      // a height of 140, a value of 0.8 gives a bar of 108.8 px.
      const float h = static_cast<float>(std::clamp(v, 0.0, 1.0)) * (b.height - 4);
      // The higher limit has to be tested first. Both limits are exclusive, so exactly 0.9 still
      // gets the accent colour.
      const std::uint32_t c = v > 0.9 ? theme::kError : v > 0.7 ? theme::kAccent : 0x6fcf97;
      p.fill_rect({x, b.bottom() - 2 - h, bar, h}, rgb(c));
    };
    level(l, b.x + 2);
    level(r, b.x + 4 + bar);
  });
  meters.w(24).h(140).flex_none().live();

  Element playhead = ui::canvas({}, [](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    p.fill_rect(b, rgb(0x1b2026));
    const double pos = w.live().read(kPlayhead);
    // The position wraps at 1, so 1.25 lands at a quarter of the width, 75 px of 300. Negative
    // values are raised to 0 first, because fmod keeps the sign and would put the line left of the
    // box.
    const float x = b.x + static_cast<float>(std::fmod(std::max(pos, 0.0), 1.0)) * b.width;
    p.fill_rect({std::floor(x), b.y, 1, b.height}, rgb(theme::kAccent));
  });
  playhead.w(300).h(8).flex_none().live();

  Element col = ui::div();
  col.flex_col().gap(6);
  Element top = row();
  top.items_start().child(std::move(area)).child(std::move(meters));
  col.child(std::move(top)).child(std::move(playhead));
  return col;
}

}  // namespace

ui::Entity<Gallery> Gallery::create(ui::Window& window, Options options) {
  auto g = ui::Entity<Gallery>::make();
  g.update([&](Gallery& v) {
    // The page keeps only a weak reference to itself; a strong one would make the entity own
    // itself and never be released.
    v.self_ = g.downgrade();
    v.dialog_open = options.dialog_open;
    v.menu_open = options.menu_open;
    v.state = ui::Entity<app::AppState>::make(model::Project::create("画廊"),
                                              std::make_unique<app::SilentAudio>(), app::system_clock());
    // An expanded editor gives the editor tabs a selected item at the first render, and the swing
    // is set through a labelled edit, as a user's change would be.
    v.state.update([](app::AppState& s) {
      s.expanded_editor = app::EditorKind::PianoRoll;
      (void)s.edit(model::op::SetProject{.swing = 0.25f}, "调整摇摆");
    });
    // Both fields take the state entity, so they can only be made after it.
    v.tempo_ = widgets::tempo_field(v.state, window);
    v.swing_ = widgets::swing_field(v.state, window);
    for (auto* f : {&v.tempo_, &v.swing_}) {
      f->update([&](widgets::NumField& nf) {
        // The focus handle is copied into the callback, so it does not depend on references to
        // locals of this loop. Focus returns to the page root, which carries the main key context.
        nf.focus_root = [fh = v.root_focus_](ui::Window& w) { w.focus(fh); };
      });
    }
    v.entry_ = ui::TextInput::create(window);
    v.entry_.update([](ui::TextInput& t) { t.set_text("-6.0"); });
    v.entry_bad_ = ui::TextInput::create(window);
    // Text that is not a number, for the box that render draws in its error form.
    v.entry_bad_.update([](ui::TextInput& t) { t.set_text("很响"); });
  });
  return g;
}

// Appends to the log and asks for a redraw, where the buttons card shows only the newest entry.
// Through act_of the handler notifies once more after the update; the call here also covers the
// entry box callbacks, which do not go through act_of.
void Gallery::say(std::string what) {
  log.push_back(std::move(what));
  if (auto s = self_.upgrade()) s->notify();
}

void Gallery::entry_commit(Gallery& g, ui::Window&) {
  g.say("entry: commit " + g.entry_.read().text());
}
void Gallery::entry_cancel(Gallery& g, ui::Window&) {
  g.say("entry: cancel");
}

void Gallery::set_live(ui::Window& window, double t) {
  // The left value swings between 0.15 and 0.95, the right one between 0.05 and 0.95, so both pass
  // through all three meter colours.
  window.live().set(kMeterL, 0.55 + 0.4 * std::sin(t * 3.1));
  window.live().set(kMeterR, 0.5 + 0.45 * std::sin(t * 2.3 + 1.0));
  // One sweep takes four seconds. The value grows without limit and the playhead painter wraps it.
  window.live().set(kPlayhead, t / 4.0);
}

namespace {

// A handler that applies `f` to the gallery and redraws it.
template <class Weak>
auto act_of(Weak weak) {
  // Works in two steps: the outer call binds the weak reference, the inner one binds the action.
  // The resulting handler accepts any arguments and drops them, so it fits different callback
  // signatures, but an action that needs an argument, such as a segment index, has to be written
  // out by hand. Once the gallery is gone the handler does nothing.
  return [weak](auto&& f) {
    return [weak, f](auto&&...) {
      if (auto s = weak.upgrade()) {
        s->update([&](Gallery& g) { f(g); });
        s->notify();
      }
    };
  };
}

}  // namespace

ui::Element Gallery::render(ui::Window& window) {
  // A strong reference for the length of this call; the entry boxes below need the entity itself,
  // and are left out if it is gone.
  auto self = self_.upgrade();
  const auto weak = self_;
  const auto act = act_of(weak);

  Element root = ui::div();
  root.size_full().bg(rgb(theme::kWindowBg)).text_size(13).line_height(20).text_color(rgb(theme::kText));
  // The root tracks root_focus_, the handle that the tempo and swing fields give focus back to.
  root.flex_col()
      .gap(16)
      .p(24)
      .relative()
      .key_context(std::string(app::kContextMain))
      .track_focus(root_focus_);
  root.mark("gallery");

  // Title.
  Element head = row();
  head.gap(16);
  head.child(widgets::logo("home", 48));
  Element titles = ui::div();
  titles.flex_col();
  Element t = widgets::text("Tavrin 控件", 20, 28, theme::kText);
  t.font_weight(600);
  titles.child(std::move(t))
      .child(widgets::text("每个控件的各种状态 · 悬停、按下、拖动、输入都可以试", 12, 18, theme::kTextDim));
  head.child(std::move(titles));
  head.child(widgets::logo("home-titlebar", 18)).child(widgets::logo("titlebar", 16));
  root.child(std::move(head));

  Element grid = ui::div();
  grid.flex().flex_wrap().gap(16).items_start();

  // Buttons, icon buttons, dropdowns.
  Element buttons = card("按钮", 420);
  Element b1 = row();
  Element save = widgets::button("btn-save", "保存", true);
  save.mark("btn-save").on_click(act([](Gallery& g) { g.say("保存"); }));
  b1.child(std::move(save));
  b1.child(widgets::button("btn-off", "不可用", false).mark("btn-off"));
  Element open = widgets::button("btn-dialog", "打开对话框", true);
  open.mark("btn-dialog").on_click(act([](Gallery& g) { g.dialog_open = true; }));
  b1.child(std::move(open));
  buttons.child(std::move(b1));
  Element b2 = row();
  struct Ib {
    const char* id;
    const char* icon;
    bool enabled, active;
    const char* label;
  };
  // Enabled and active are independent, so a disabled button can still show as switched on. The
  // ids double as mark names, and samples() looks some of them up.
  for (const Ib& ib :
       {Ib{"ib-idle", "undo-2", true, false, "空闲"}, Ib{"ib-active", "locate-fixed", true, true, "打开"},
        Ib{"ib-off", "redo-2", false, false, "禁用"},
        Ib{"ib-off-active", "metronome", false, true, "禁用·打开"},
        Ib{"ib-play", "kel-play", true, false, "播放"}, Ib{"ib-x", "x", true, false, "关闭"}}) {
    Element btn = widgets::icon_button(ib.id, ib.icon, ib.enabled, ib.active);
    btn.mark(ib.id);
    // The mark is set before the tooltip wraps the button, so it belongs to the button and not to
    // the wrapper.
    Element tipped = widgets::tip(std::move(btn), ib.label);
    b2.child(labelled(ib.label, std::move(tipped)));
  }
  buttons.child(std::move(b2));
  Element b3 = row();
  // overlays() finds the anchor of the popup menu through this id, so the two must change
  // together.
  Element dd = widgets::dropdown("dd-snap", snap, 120, 28);
  dd.mark("dd-snap").on_click(act([](Gallery& g) { g.menu_open = !g.menu_open; }));
  b3.child(std::move(dd));
  b3.child(widgets::dropdown("dd-long", "一个名字很长很长的预置会被截断", 140, 28).mark("dd-long"));
  buttons.child(std::move(b3));
  buttons.child(widgets::hline());
  buttons.child(caption(log.empty() ? std::string("点一下控件试试") : "最近：" + log.back()));
  grid.child(std::move(buttons));

  // Segmented controls.
  Element segs = card("分段控件", 400);
  // Written out instead of using act, because the handler needs the segment index.
  segs.child(labelled("播放模式", widgets::segmented("mode", {"Pattern", "乐曲"}, mode, 128, 28,
                                                     [weak](std::size_t i, ui::Window&) {
                                                       if (auto s = weak.upgrade()) {
                                                         s->update([&](Gallery& g) { g.mode = i; });
                                                         s->notify();
                                                       }
                                                     })));
  std::optional<std::size_t> tab;
  // The enum value serves directly as the segment index, so the labels below must stay in the
  // order of EditorKind. With no expanded editor the tab is empty and no segment is selected.
  if (state.read().expanded_editor) tab = static_cast<std::size_t>(*state.read().expanded_editor);
  segs.child(labelled("编辑器", widgets::segmented("editor-tab", {"通道架", "钢琴卷帘", "播放列表", "混音台"},
                                                   tab, 328, 28, [st = state](std::size_t i, ui::Window&) {
                                                     st.update([&](app::AppState& s) {
                                                       // Choosing the editor that is already expanded
                                                       // collapses it; choosing another one switches to it.
                                                       // This changes the application state, not the
                                                       // gallery, so it is the state entity that gets
                                                       // notified.
                                                       const auto e = static_cast<app::EditorKind>(i);
                                                       s.expanded_editor =
                                                           s.expanded_editor == e
                                                               ? std::nullopt
                                                               : std::optional<app::EditorKind>(e);
                                                     });
                                                     st.notify();
                                                   })));
  segs.child(labelled("工具", widgets::segmented("pr-tool", {"画笔", "选择", "橡皮"}, tool, 168, 28,
                                                 [weak](std::size_t i, ui::Window&) {
                                                   if (auto s = weak.upgrade()) {
                                                     s->update([&](Gallery& g) { g.tool = i; });
                                                     s->notify();
                                                   }
                                                 })));
  segs.child(labelled("未选中", widgets::segmented("steps", {"16", "32", "64"}, std::nullopt, 144, 28, {})));
  // The selection is fixed at index 2, "32-bit float", and the handler is empty, so clicks leave
  // it as it is. samples() relies on that segment being active.
  segs.child(labelled("位深", widgets::segmented("export-depth", {"16-bit PCM", "24-bit PCM", "32-bit float"},
                                                 2, 360, 28, {})));
  grid.child(std::move(segs));

  // Number fields and entry boxes.
  Element nums = card("数值", 300);
  Element n1 = row();
  n1.child(labelled("速度", tempo_.update([&](widgets::NumField& f) { return f.render(window); })));
  n1.child(labelled("摇摆", swing_.update([&](widgets::NumField& f) { return f.render(window); })));
  nums.child(std::move(n1));
  if (self) {
    Element e1 =
        widgets::entry_box<Gallery>(entry_, false, *self, &Gallery::entry_commit, &Gallery::entry_cancel);
    e1.w(96).h(28).mark("entry");
    Element e2 =
        widgets::entry_box<Gallery>(entry_bad_, true, *self, &Gallery::entry_commit, &Gallery::entry_cancel);
    e2.w(96).h(28).mark("entry-bad");
    Element n2 = row();
    n2.child(labelled("输入框", std::move(e1))).child(labelled("无法读取", std::move(e2)));
    nums.child(std::move(n2));
  }
  const auto& hist = state.read().doc.history.undo_entries();
  // The last label is read only when the history has an entry, since back() on an empty one is
  // undefined. One entry named "调整摇摆" gives "撤销步骤：1 · 调整摇摆".
  nums.child(
      caption("撤销步骤：" + std::to_string(hist.size()) + (hist.empty() ? "" : " · " + hist.back().label)));
  grid.child(std::move(nums));

  // Texts.
  Element texts = card("文字", 260);
  texts.child(widgets::text("11/16 说明文字 Caption", 11, 16, theme::kTextFaint));
  texts.child(widgets::text("12/18 标签 Label", 12, 18, theme::kTextDim));
  texts.child(widgets::text("13/20 正文 Body", 13, 20, theme::kText));
  texts.child(widgets::text("14/20 标题 Title", 14, 20, theme::kText).font_weight(600));
  texts.child(widgets::text("20/28 大标题", 20, 28, theme::kText).font_weight(600));
  texts.child(widgets::hline());
  texts.child(widgets::num("0123456789 · 120.00 BPM", 13, 20, theme::kText));
  texts.child(widgets::num("1111 / 8888", 13, 20, theme::kTextDim));
  // The tags and the entity must appear on screen exactly as typed, which shows that the text is
  // not read as markup.
  texts.child(widgets::text("名称 <b>不是</b> 富文本 &amp;", 13, 20, theme::kError));
  grid.child(std::move(texts));

  // Panel headers.
  Element headers = card("面板标题（双击展开）", 340);
  Element hcol = ui::div();
  hcol.flex_col().w_full().bg(rgb(theme::kWindowBg)).rounded(4);
  // The loop casts 0 to 3 to EditorKind, so its bound has to follow the number of editor kinds.
  for (int e = 0; e < 4; ++e) hcol.child(app::panel::header(static_cast<app::EditorKind>(e), state));
  headers.child(std::move(hcol));
  grid.child(std::move(headers));

  // Drawing helpers and live values.
  Element draw = card("绘图与实时数值", 370);
  draw.child(drawing());
  grid.child(std::move(draw));

  root.child(std::move(grid));

  // Added after the grid, so that the menu and the dialog come later among the root's children
  // than the cards.
  overlays(root, window);
  return root;
}

// The popup menu and the modal dialog, over the cards.
void Gallery::overlays(Element& root, ui::Window& window) {
  const auto weak = self_;
  const auto act = act_of(weak);
  // The popup menu, anchored below the dropdown that opens it.
  if (menu_open) {
    widgets::MenuEntries rows;
    rows.push_back(widgets::MenuEntry::header("吸附"));
    for (const char* s : {"1/4 拍", "1/8 拍", "1/16 拍"}) {
      // s points to a string literal, which lives as long as the program, so the handler can keep
      // the bare pointer after the loop ends.
      auto e = widgets::MenuEntry::item(s, [weak, s](ui::Window&) {
        if (auto g = weak.upgrade()) {
          g->update([&](Gallery& v) { v.snap = s; });
          g->notify();
        }
      });
      // Compares the text, as snap is a std::string. The labels here must therefore match its
      // default value in spelling for a row to start out checked.
      e.checked = snap == s;
      rows.push_back(std::move(e));
    }
    rows.push_back(widgets::MenuEntry::separator());
    widgets::MenuEntries more;
    more.push_back(widgets::MenuEntry::item("三连音", [](ui::Window&) {}));
    more.push_back(widgets::MenuEntry::item("附点", [](ui::Window&) {}));
    rows.push_back(widgets::MenuEntry::submenu("更多", std::move(more)));
    auto off = widgets::MenuEntry::item("不可用的项目", [](ui::Window&) {});
    off.enabled = false;
    rows.push_back(std::move(off));
    auto del = widgets::MenuEntry::item("删除预置", [](ui::Window&) {});
    del.danger = true;
    rows.push_back(std::move(del));
    const ui::Point at = app::probe::menu_anchor_below("dd-snap");
    widgets::PopupMenu menu{std::make_shared<const widgets::MenuEntries>(std::move(rows)),
                            [weak](ui::Window&) {
                              if (auto g = weak.upgrade()) {
                                g->update([](Gallery& v) { v.menu_open = false; });
                                g->notify();
                              }
                            },
                            at};
    // The menu is open by default, yet in the first render the dropdown has no recorded bounds.
    // That pass leaves the menu out and asks for a refresh, and a later render finds the bounds
    // and adds it.
    if (app::probe::get("dd-snap")) {
      root.child(menu.render(window));
    } else {
      // Placed against the dropdown's bounds, known once a frame has laid it out.
      relayout_ = window.after(ui::Millis(0), [](ui::Window& w) { w.refresh(); });
    }
  }

  if (dialog_open) {
    Element body = ui::div();
    body.flex_col().gap(4);
    body.child(widgets::text("删除通道「Kick」？", 13, 20, theme::kTextDim));
    body.child(widgets::text("可以撤销。", 13, 20, theme::kTextFaint));
    Element actions = ui::div();
    actions.flex().gap(8);
    Element cancel = widgets::button("dlg-cancel", "取消", true);
    cancel.on_click(act([](Gallery& g) { g.dialog_open = false; }));
    Element ok = widgets::button("dlg-ok", "删除", true);
    // The accent colours replace the button's own, so hover and pressed are set along with them to
    // keep all three states in the same family.
    ok.bg(rgb(theme::kAccent)).text_color(rgb(theme::kOnAccent)).border_color(rgb(theme::kAccent));
    ok.hover([](ui::Style& s) { s.background = rgb(theme::kAccentHover); });
    ok.active([](ui::Style& s) { s.background = rgb(theme::kAccentPressed); });
    // Confirming only closes the dialog and writes a log entry; no channel is removed. Cancel and
    // the dialog's own close callback just clear the flag.
    ok.on_click(act([](Gallery& g) {
      g.dialog_open = false;
      g.say("删除");
    }));
    actions.child(std::move(cancel)).child(std::move(ok));
    root.child(app::probe::mark(
        widgets::dialog("删除通道", std::move(body), std::move(actions), 420, window.viewport(),
                        [weak](ui::Window&) {
                          if (auto g = weak.upgrade()) {
                            g->update([](Gallery& v) { v.dialog_open = false; });
                            g->notify();
                          }
                        }),
        "gallery-dialog"));
  }
}

// Each id must match a mark or a control id from render, and the colours hold for the page as it
// starts: segment 0 of "mode" is expected active because mode begins at 0. Small offsets stay near
// the corner, away from the label. "ib-active" is sampled twice, at (3, 3) for its fill and at
// (14, 0) for its top border. The menu row has bounds only while the menu is shown.
std::vector<Gallery::Sample> Gallery::samples() {
  return {
      {"gallery", 4, 4, theme::kWindowBg},        {"btn-save", 3, 3, theme::kFieldBg},
      {"btn-off", 3, 3, theme::kDisabledBg},      {"ib-active", 3, 3, theme::kActiveBg},
      {"ib-active", 14, 0, theme::kStrongBorder}, {"ib-off-active", 3, 3, theme::kActiveBg},
      {"ib-idle", 3, 3, theme::kPanelBg},         {"seg:mode:0", 2, 2, theme::kActiveBg},
      {"seg:mode:1", 2, 2, theme::kFieldBg},      {"seg:export-depth:2", 2, 2, theme::kActiveBg},
      {"num:tempo", 2, 2, theme::kFieldBg},       {"logo:home", 24, 3, theme::kAccent},
      {"menu:1/4 拍", 20, 2, theme::kPanelBg},
  };
}

}  // namespace tavrin::gallery
