#include "shell/root_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "state/commands.hpp"
#include "state/frame.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"
#include "ui/bounds.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/segmented.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"

namespace tavrin::app::shell {
namespace {

using ui::Color;
using ui::Element;

Color rgb(std::uint32_t c) { return Color::rgb(c); }

Element label(std::string s, std::uint32_t color, float size, float line) {
  return ui::text(std::move(s)).text_color(rgb(color)).text_size(size).line_height(line).whitespace_nowrap();
}

Element icon(std::string_view name, std::uint32_t color, float size) {
  return ui::svg(fmt::format("icons/{}.svg", name)).size(size).text_color(rgb(color)).flex_none();
}

Element field_box() {
  return ui::div().bg(rgb(color::kField)).border(1, rgb(color::kBorder)).rounded(4);
}

Element place(const Rect& r) { return ui::div().absolute().left(r.x).top(r.y).w(r.w).h(r.h); }

std::optional<Bounds> probe(std::string_view id) {
  auto b = ui::get_bounds(id);
  if (!b) return std::nullopt;
  return Bounds{b->x, b->y, b->width, b->height};
}

// Runs `f` on the root view behind `weak` and notifies it.
template <class F>
auto with_root(ui::WeakEntity<RootView> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](auto&&... args) {
    auto e = weak.upgrade();
    if (!e) return;
    f(e->get(), args...);
    e->notify();
  };
}

constexpr std::string_view kEditorIcons[] = {"grid-3x3", "piano", "list", "sliders-vertical"};

}  // namespace

// ---- placeholders ----

Element editor_placeholder(EditorKind k, const ui::Entity<AppState>& state) {
  Element header = panel::header(k, state).mark(fmt::format("panel-header:{}", static_cast<int>(k)));
  Element body = ui::div().flex_1().relative().flex().items_center().justify_center().child(
      label(fmt::format("{}：由编辑器面板填入", editor_name(k)), color::kFaint, 12, 18));
  if (k == EditorKind::Playlist) {
    // The song's playhead, drawn from the live position without rebuilding anything.
    model::Ticks end = 0;
    const model::Project& project = state.read().project();
    for (const auto& c : project.playlist.clips) end = std::max(end, c.start + c.length);
    if (end <= 0) end = project.meter.bar_ticks();
    body.child(ui::canvas(nullptr,
                          [end](ui::Bounds b, ui::Painter& p, ui::Window& w) {
                            const double pos = w.live().read(kLivePosition);
                            const double frac = std::clamp(pos / static_cast<double>(end), 0.0, 1.0);
                            const float x = b.x + static_cast<float>(frac) * std::max(b.width - 2, 0.0f);
                            p.fill_rect({x, b.y, 2, b.height}, rgb(color::kAmber));
                          })
                   .live()
                   .absolute()
                   .inset(0));
  }
  return ui::div().size_full().flex_col().child(std::move(header)).child(std::move(body));
}

Slots placeholder_slots(const ui::Entity<RootView>& root) {
  Slots s;
  auto weak = root.downgrade();
  auto editor = [weak](EditorKind k) -> AreaView {
    return [weak, k](ui::Window&, const Rect&) -> Element {
      auto e = weak.upgrade();
      if (!e) return ui::empty();
      return editor_placeholder(k, e->get().root().state_entity());
    };
  };
  s.rack = editor(EditorKind::ChannelRack);
  s.piano_roll = editor(EditorKind::PianoRoll);
  s.playlist = editor(EditorKind::Playlist);
  s.mixer = editor(EditorKind::Mixer);
  s.browser = [](ui::Window&, const Rect&) -> Element {
    return ui::div()
        .size_full()
        .flex_col()
        .child(ui::div().h(36).flex_none().flex().items_center().px(12).gap(8)
                   .child(icon("folder", color::kLabel, 16))
                   .child(label("音色", color::kText, 14, 20).font_weight(600)))
        .child(ui::div().flex_1().flex().items_center().justify_center().child(
            label("音色浏览器：由浏览器面板填入", color::kFaint, 12, 18)));
  };
  // The agent's pieces until the agent panel brings its own: the status in the strip, the newest log
  // entry in the log line, the whole log in the drawer.
  s.agent_strip = [weak](ui::Window&, const Rect&) -> Element {
    auto e = weak.upgrade();
    if (!e) return ui::empty();
    RootState& r = e->get().root();
    const AgentStatus st = r.agent().status(has_ai_run(r.state()));
    return ui::div()
        .size_full()
        .bg(rgb(color::kPanel))
        .border_b(1)
        .border_color(rgb(color::kBorder))
        .flex()
        .items_center()
        .gap(8)
        .px(12)
        .child(ui::div().size(8).rounded(4).bg(rgb(st.tone == 3 ? color::kError : color::kAmber)))
        .child(label(st.detail, color::kText, 13, 20).truncate());
  };
  s.agent_log_line = [weak](ui::Window&, const Rect&) -> Element {
    auto e = weak.upgrade();
    if (!e) return ui::empty();
    AgentLink& link = e->get().root().agent();
    Element left = ui::div().flex_1().min_w(0).overflow_hidden();
    if (link.log.empty()) {
      left.child(label("Agent 还没有操作", color::kLabel, 13, 20));
    } else {
      const LogEntry& n = link.log.entries().front();
      const bool failed = n.tone != LogTone::Ok;
      const int tone = failed ? 3 : n.undoable ? 2 : 1;
      left.flex().items_center().gap(8);
      left.child(ui::div().size(8).flex_none().rounded(4).bg(rgb(color::kAgentTone[tone])));
      left.child(label(fmt::format("{} · {}{}", n.time, n.text, n.undoable ? " · 可撤销" : ""),
                       failed ? color::kError : color::kText, 13, 20)
                     .min_w(0)
                     .truncate());
    }
    const bool open = link.drawer_open;
    return ui::div()
        .mark("agent-log")
        .size_full()
        .bg(rgb(color::kWindow))
        .border_t(1)
        .border_color(rgb(color::kBorder))
        .flex()
        .items_center()
        .justify_between()
        .px(12)
        .child(std::move(left))
        .child(ui::div()
                   .id("agent-log-toggle")
                   .mark("agent-log-toggle")
                   .h(24)
                   .flex_none()
                   .flex()
                   .items_center()
                   .gap(6)
                   .px(8)
                   .rounded(4)
                   .hover([](ui::Style& st) { st.background = rgb(color::kHover); })
                   .child(icon(open ? "panel-right" : "file-text", color::kLabel, 14))
                   .child(label(open ? "收起日志" : "展开日志", color::kLabel, 12, 18))
                   .on_click(with_root(weak, [](RootView& v, const ui::ClickEvent&, ui::Window&) {
                     v.root().agent().drawer_open = !v.root().agent().drawer_open;
                   })));
  };
  s.agent_drawer = [weak](ui::Window&, const Rect&) -> Element {
    auto e = weak.upgrade();
    if (!e) return ui::empty();
    AgentLink& link = e->get().root().agent();
    Element list = ui::div().flex_1().min_h(0).overflow_hidden().flex_col();
    for (const LogEntry& n : link.log.entries())
      list.child(ui::div().px(12).py(6).child(
          label(fmt::format("{} · {}", n.time, n.text), n.tone != LogTone::Ok ? color::kError : color::kText, 12, 18)
              .truncate()));
    return ui::div()
        .size_full()
        .bg(rgb(color::kPanel))
        .border_l(1)
        .border_color(rgb(color::kBorder))
        .flex_col()
        .child(ui::div()
                   .h(36)
                   .flex_none()
                   .flex()
                   .items_center()
                   .justify_between()
                   .pl(12)
                   .pr(4)
                   .border_b(1)
                   .border_color(rgb(color::kBorder))
                   .child(ui::div().flex().items_center().gap(8)
                              .child(icon("scroll-text", color::kLabel, 16))
                              .child(label("Agent 活动日志", color::kText, 14, 20).font_weight(600)))
                   .child(ui::div()
                              .id("agent-drawer-close")
                              .mark("agent-drawer-close")
                              .size(28)
                              .flex()
                              .items_center()
                              .justify_center()
                              .rounded(4)
                              .hover([](ui::Style& st) { st.background = rgb(color::kHover); })
                              .tooltip("收起日志")
                              .child(icon("x", color::kLabel, 16))
                              .on_click(with_root(weak, [](RootView& v, const ui::ClickEvent&, ui::Window&) {
                                v.root().agent().drawer_open = false;
                              }))))
        .child(std::move(list));
  };
  // A file write the agent waits on: the human allows or refuses it here. Drawn above everything, so a
  // waiting agent is never stuck behind the start screen or a dialog.
  s.agent_dialog = [weak](ui::Window&, ui::Size viewport) -> std::optional<Element> {
    auto e = weak.upgrade();
    if (!e) return std::nullopt;
    AgentLink& link = e->get().root().agent();
    if (!link.pending) return std::nullopt;
    auto answer = [weak](bool allow) {
      return with_root(weak, [allow](RootView& v, const ui::ClickEvent&, ui::Window&) {
        agent_confirm(v.state(), v.root().agent(), allow);
      });
    };
    auto button = [](std::string id, std::string text, bool primary) {
      return ui::div()
          .id(id)
          .mark(id)
          .h(28)
          .px(12)
          .flex()
          .items_center()
          .rounded(4)
          .bg(rgb(primary ? color::kAmber : color::kField))
          .border(1, rgb(primary ? color::kAmber : color::kBorder))
          .hover([primary](ui::Style& st) { st.background = rgb(primary ? color::kAmberHover : color::kHover); })
          .child(label(std::move(text), primary ? color::kOnAmber : color::kText, 13, 20));
    };
    return ui::div()
        .id("dialog-scrim")
        .absolute()
        .left(0)
        .top(0)
        .w(viewport.width)
        .h(viewport.height)
        .bg(Color::rgba(0, 143.0f / 255.0f))
        .occlude()
        .flex()
        .items_center()
        .justify_center()
        .child(ui::div()
                   .id("agent-confirm")
                   .mark("agent-confirm")
                   .w(440)
                   .p(24)
                   .bg(rgb(color::kPanel))
                   .border(1, rgb(color::kBorder))
                   .rounded(10)
                   .flex_col()
                   .gap(12)
                   .child(label("Agent 想写文件", color::kText, 20, 28).font_weight(600))
                   .child(ui::text(link.pending->request.description).text_color(rgb(color::kLabel)).text_size(13).line_height(20))
                   .child(ui::div()
                              .flex()
                              .justify_end()
                              .gap(8)
                              .child(button("agent-confirm-deny", "拒绝", false).on_click(answer(false)))
                              .child(button("agent-confirm-allow", "允许", true).on_click(answer(true)))));
  };
  s.start_screen = [weak](ui::Window&, ui::Size viewport) -> std::optional<Element> {
    auto e = weak.upgrade();
    if (!e) return std::nullopt;
    const std::string name = e->get().state().project().name;
    return ui::div()
        .absolute()
        .left(0)
        .top(kTitleHeight)
        .w(viewport.width)
        .h(std::max(viewport.height - kTitleHeight, 0.0f))
        .bg(rgb(color::kWindow))
        .occlude()
        .flex()
        .items_center()
        .justify_center()
        .child(ui::div()
                   .id("home-card")
                   .w(420)
                   .p(24)
                   .bg(rgb(color::kPanel))
                   .border(1, rgb(color::kBorder))
                   .rounded(10)
                   .flex_col()
                   .gap(12)
                   .child(label("欢迎回来", color::kText, 20, 28).font_weight(600))
                   .child(label(fmt::format("打开的工程：「{}」", name), color::kLabel, 13, 20))
                   .child(ui::div()
                              .id("home-continue")
                              .mark("home-continue")
                              .h(32)
                              .flex()
                              .items_center()
                              .justify_center()
                              .bg(rgb(color::kAmber))
                              .rounded(4)
                              .cursor(ui::Cursor::Pointer)
                              .hover([](ui::Style& st) { st.background = rgb(color::kAmberHover); })
                              .active([](ui::Style& st) { st.background = rgb(color::kAmberPressed); })
                              .child(label("进入工程", color::kOnAmber, 13, 20).font_weight(600))
                              .on_click(with_root(weak, [](RootView& v, const ui::ClickEvent&, ui::Window& w) {
                                v.root().screens.home = false;
                                w.focus(v.focus());
                              }))));
  };
  return s;
}

// ---- the root view ----

RootView::RootView(std::unique_ptr<RootState> state) : root_(std::move(state)) {}

namespace {

struct Builder {
  RootView& view;
  RootState& root;
  AppState& state;
  ui::WeakEntity<RootView> weak;
  ui::Window& window;

  template <class F>
  auto act(F f) const {
    return with_root(weak, std::move(f));
  }

  Element icon_button(std::string id, std::string_view icon_name, bool enabled, std::string tip,
                      std::function<void(RootView&)> on) const {
    Element b = widgets::icon_button(id, icon_name, enabled, false).mark(id).tooltip(std::move(tip));
    if (enabled)
      b.on_click(act([on = std::move(on)](RootView& v, const ui::ClickEvent&, ui::Window&) { on(v); }));
    return b;
  }

  Element titlebar(const Rect& r) const {
    const SaveState ss = save_state(state);
    Element save = ui::div().mark("save-state").flex().items_center();
    if (ss == SaveState::Failed) {
      save.id("save-state")
          .cursor(ui::Cursor::Pointer)
          .tooltip(state.save_error.value_or(""))
          .child(label(std::string(save_state_text(ss)), color::kError, 12, 18))
          .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) { v.root().save(false); }));
    } else {
      save.child(label(std::string(save_state_text(ss)), color::kLabel, 12, 18));
    }
    Element left = ui::div()
                       .flex_1()
                       .min_w(0)
                       .h_full()
                       .flex()
                       .items_center()
                       .pl(96)
                       .gap(8)
                       .overflow_hidden()
                       .child(label(state.project().name, color::kText, 13, 20).font_weight(600).truncate())
                       .child(label("·", color::kFaint, 12, 18))
                       .child(std::move(save));
    Element brand = ui::div()
                        .flex()
                        .items_center()
                        .gap(6)
                        .pr(12)
                        .child(widgets::logo("titlebar", 16))
                        .child(label("Tavrin", color::kLabel, 12, 18));
    const bool can_undo = state.doc.history.can_undo();
    const bool can_redo = state.doc.history.can_redo();
    Element right =
        ui::div()
            .flex_none()
            .h_full()
            .flex()
            .items_center()
            .gap(4)
            .pr(8)
            .child(std::move(brand))
            .child(icon_button("undo", "undo-2", can_undo, "撤销  " + ui::shortcut_text("cmd-z"),
                               [](RootView& v) { (void)v.state().undo(); }))
            .child(icon_button("redo", "redo-2", can_redo, "重做  " + ui::shortcut_text("cmd-shift-z"),
                               [](RootView& v) { (void)v.state().redo(); }))
            .child(widgets::button("export", "导出", true)
                       .mark("export")
                       .w(64)
                       .px(0)
                       .tooltip("导出 WAV 或 MIDI  " + ui::shortcut_text("cmd-e"))
                       .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                         v.root().run_action(GlobalAction::ExportAudio);
                       })));
    return place(r).mark("titlebar").bg(rgb(color::kWindow)).flex().items_center().child(std::move(left)).child(
        std::move(right));
  }

  Element home_titlebar(const Rect& r) const {
    return place(r)
        .mark("home-titlebar")
        .bg(rgb(color::kWindow))
        .border_b(1)
        .border_color(rgb(color::kBorder))
        .occlude()
        .flex()
        .items_center()
        .pl(96)
        .child(widgets::logo("home-titlebar", 18).mr(8))
        .child(label("Tavrin", color::kText, 13, 20).font_weight(600))
        .child(label("·", color::kFaint, 12, 18).mx(8))
        .child(label("首页", color::kLabel, 12, 18));
  }

  Element segmented(std::string group, std::vector<std::string> items, std::optional<std::size_t> highlighted,
                    float width, float height, std::function<void(RootView&, std::size_t)> on) const {
    return widgets::segmented(group, items, highlighted, width, height,
                              [weak = weak, on = std::move(on)](std::size_t i, ui::Window&) {
                                auto e = weak.upgrade();
                                if (!e) return;
                                on(e->get(), i);
                                e->notify();
                              });
  }

  Element transport_button(std::string id, std::string_view icon_name, bool highlighted, std::string tip,
                           std::function<void(RootView&)> on) const {
    Element b = field_box()
                    .id(id)
                    .mark(id)
                    .size(32)
                    .flex_none()
                    .flex()
                    .items_center()
                    .justify_center()
                    .tooltip(std::move(tip))
                    .hover([](ui::Style& s) {
                      s.background = rgb(color::kHover);
                      s.border_color = rgb(color::kHoverBorder);
                    })
                    .active([](ui::Style& s) { s.background = rgb(color::kActive); })
                    .child(icon(icon_name, highlighted ? color::kText : color::kLabel, 16))
                    .on_click(act([on = std::move(on)](RootView& v, const ui::ClickEvent&, ui::Window&) { on(v); }));
    if (highlighted) b.bg(rgb(color::kActive)).border_color(rgb(color::kHoverBorder));
    return b;
  }

  Element dropdown(std::string id, std::string text, float w, float h, std::string tip, ShellMenu kind) const {
    return widgets::dropdown(id, std::move(text), w, h)
        .mark(id)
        .tooltip(std::move(tip))
        .on_click(act([id, kind](RootView& v, const ui::ClickEvent&, ui::Window&) {
          v.root().open_menu(kind, probe(id));
        }));
  }

  Element typing_controls(float bar_width) const {
    const Typing& t = state.typing;
    Element record = field_box()
                         .id("record-notes")
                         .mark("record-notes")
                         .size(32)
                         .flex_none()
                         .flex()
                         .items_center()
                         .justify_center()
                         .hover([](ui::Style& s) {
                           s.background = rgb(color::kHover);
                           s.border_color = rgb(color::kHoverBorder);
                         })
                         .active([](ui::Style& s) { s.background = rgb(color::kActive); })
                         .tooltip(t.record ? "录制音符：开（播放时弹的音写进当前 Pattern，循环叠加；每次录制一步撤销）"
                                           : "录制音符：关")
                         .child(ui::div().size(10).rounded(5).bg(rgb(t.record ? color::kError : color::kLabel)))
                         .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                           v.root().run_action(GlobalAction::ToggleRecordNotes);
                         }));
    if (t.record) record.bg(rgb(color::kActive)).border_color(rgb(color::kError));
    const std::uint32_t fg = t.enabled ? color::kText : color::kLabel;
    Element keyboard =
        field_box()
            .id("typing-keyboard")
            .mark("typing-keyboard")
            .h(28)
            .flex_none()
            .flex()
            .items_center()
            .gap(4)
            .pl(8)
            .pr(t.enabled ? 4 : 8)
            .hover([](ui::Style& s) {
              s.background = rgb(color::kHover);
              s.border_color = rgb(color::kHoverBorder);
            })
            .tooltip("键盘弹琴：Z S X D C V G B H N J M 一个八度，Q 2 W 3 E R 5 T 6 Y 7 U 高一个八度；↑↓ 或 -/= "
                     "换八度。开着时这些键只弹琴（文字输入框除外）")
            .child(icon("keyboard", fg, 14))
            .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
              v.root().run_action(GlobalAction::ToggleTypingKeyboard);
            }));
    if (bar_width >= 1360) keyboard.child(label("键盘弹琴", fg, 12, 18));
    if (t.enabled) {
      keyboard.bg(rgb(color::kActive))
          .border_color(rgb(color::kHoverBorder))
          .child(ui::div().px(4).rounded(4).bg(rgb(color::kField)).child(
              label(fmt::format("C{}", t.octave), color::kAmber, 12, 18).tabular_nums()));
    }
    Element caret = field_box()
                        .id("typing-menu")
                        .mark("typing-menu")
                        .w(20)
                        .h(28)
                        .flex_none()
                        .flex()
                        .items_center()
                        .justify_center()
                        .hover([](ui::Style& s) {
                          s.background = rgb(color::kHover);
                          s.border_color = rgb(color::kHoverBorder);
                        })
                        .tooltip("键盘弹琴设置：力度、量化、把最近弹奏放进钢琴卷帘")
                        .child(icon("kel-caret-down", color::kLabel, 12))
                        .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                          v.root().open_menu(ShellMenu::Typing, probe("typing-menu"));
                        }));
    return ui::div()
        .flex()
        .flex_none()
        .items_center()
        .gap(8)
        .child(std::move(record))
        .child(ui::div().flex().items_center().gap(2).child(std::move(keyboard)).child(std::move(caret)));
  }

  Element transport(const Rect& r) const {
    const model::Project& p = state.project();
    Element mode = segmented("mode", {"Pattern", "乐曲"}, static_cast<std::size_t>(state.mode), 128, 28,
                             [](RootView& v, std::size_t m) { v.state().set_transport_mode(static_cast<TransportMode>(m)); });
    Element play = ui::div()
                       .id("play")
                       .mark("play")
                       .w(36)
                       .h(32)
                       .flex_none()
                       .flex()
                       .items_center()
                       .justify_center()
                       .rounded(4)
                       .bg(rgb(color::kAmber))
                       .hover([](ui::Style& s) { s.background = rgb(color::kAmberHover); })
                       .active([](ui::Style& s) { s.background = rgb(color::kAmberPressed); })
                       .tooltip(state.playing ? "暂停  空格" : "播放  空格")
                       .child(icon(state.playing ? "kel-pause" : "kel-play", color::kOnAmber, 16))
                       .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) { v.state().play_pause(); }));
    Element position = field_box()
                           .id("position")
                           .mark("position")
                           .w(100)
                           .h(36)
                           .flex_none()
                           .flex()
                           .items_center()
                           .justify_between()
                           .px(8)
                           .tooltip("播放位置（小节:拍）")
                           .child(label("位置", color::kLabel, 11, 16))
                           .child(label(playhead_text(playhead_mark(state)), color::kText, 20, 28)
                                      .font_weight(500)
                                      .tabular_nums());
    Element transport_group =
        ui::div()
            .flex()
            .flex_none()
            .items_center()
            .gap(8)
            .child(transport_button("stop", "kel-stop", false, "停止并回到播放起点；再按一次回到 1:1",
                                    [](RootView& v) { v.state().stop_transport(); }))
            .child(std::move(play))
            .child(transport_button("loop", "repeat", state.loop_on, state.loop_on ? "循环：开" : "循环：关",
                                    [](RootView& v) { v.state().toggle_loop(); }))
            .child(std::move(position));
    Element tempo = view.tempo() ? view.tempo().get().render(window) : ui::empty();
    const bool metro = state.metronome;
    Element metronome = field_box()
                            .id("metronome")
                            .mark("metronome")
                            .w(80)
                            .h(28)
                            .flex_none()
                            .flex()
                            .items_center()
                            .justify_center()
                            .gap(4)
                            .hover([](ui::Style& s) {
                              s.background = rgb(color::kHover);
                              s.border_color = rgb(color::kHoverBorder);
                            })
                            .tooltip(metro ? "节拍器：开" : "节拍器：关")
                            .child(icon("metronome", metro ? color::kText : color::kLabel, 14))
                            .child(label("节拍器", metro ? color::kText : color::kLabel, 12, 18))
                            .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                              v.state().toggle_metronome();
                            }));
    if (metro) metronome.bg(rgb(color::kActive)).border_color(rgb(color::kHoverBorder));
    Element song = ui::div()
                       .flex()
                       .flex_none()
                       .items_center()
                       .gap(8)
                       .child(std::move(tempo))
                       .child(dropdown("meter", meter_text(p.meter), 64, 32, "拍号", ShellMenu::Meter))
                       .child(dropdown("key", key_label(p.key), 112, 32, "调号（钢琴卷帘按它高亮音阶）", ShellMenu::Key))
                       .child(std::move(metronome));
    Element editors;
    if (editor_tabs_fit(r.w)) {
      std::optional<std::size_t> hi;
      if (state.expanded_editor) hi = static_cast<std::size_t>(*state.expanded_editor);
      editors = segmented("editor-tab", {"通道架", "钢琴卷帘", "播放列表", "混音台"}, hi, 328, 28,
                          [](RootView& v, std::size_t k) { click_editor_tab(v.state(), static_cast<EditorKind>(k)); });
    } else {
      editors = dropdown("editor-menu", editor_menu_label(state.expanded_editor), 128, 28, "编辑器", ShellMenu::Editor);
    }
    return place(r)
        .mark("transport")
        .bg(rgb(color::kPanel))
        .border_t(1)
        .border_b(1)
        .border_color(rgb(color::kBorder))
        .flex()
        .items_center()
        .px(16)
        .child(std::move(mode))
        .child(ui::div().w(12).flex_none())
        .child(std::move(transport_group))
        .child(ui::div().w(12).flex_none())
        .child(std::move(song))
        .child(ui::div().w(12).flex_none())
        .child(typing_controls(r.w))
        .child(ui::div().flex_1())
        .child(std::move(editors));
  }

  Element panel(const Rect& r, const AreaView& slot) const {
    Element box = place(r).bg(rgb(color::kPanel)).overflow_hidden();
    if (slot) box.child(slot(window, r));
    return box;
  }

  Element divider(Divider d, const ShellLayout& l) const {
    static constexpr std::string_view kIds[] = {"divider-browser", "divider-rack", "divider-mixer"};
    const Rect r = divider_rect(d, l);
    const std::string id(kIds[static_cast<int>(d)]);
    Element strip = place(r)
                        .id(id)
                        .mark(id)
                        .cursor(d == Divider::Browser ? ui::Cursor::ResizeLeftRight : ui::Cursor::ResizeUpDown)
                        .hover([](ui::Style& s) { s.background = Color::rgba(color::kHoverBorder, 0.5f); })
                        .on_mouse_down(ui::MouseButton::Left,
                                       [weak = weak, d](const ui::MouseDownEvent&, ui::Window& w) {
                                         w.stop_propagation();
                                         auto e = weak.upgrade();
                                         if (!e) return;
                                         e->get().root().press_divider(d);
                                         e->notify();
                                       });
    if (root.drag == d) strip.bg(rgb(color::kHoverBorder));
    return strip;
  }

  Element status_bar(const Rect& r) const {
    const StatusText left = status_left(state);
    Element right = ui::div().flex_none().flex().items_center().gap(12);
    if (auto sel = selected_notes_text(state)) right.child(label(*sel, color::kText, 12, 18).mark("status-selected"));
    right.child(label(audio_output_text(state.audio_status), color::kLabel, 12, 18));
    const AgentStatus st = root.agent().status(has_ai_run(state));
    right.child(ui::div()
                    .id("agent-chip")
                    .mark("agent-chip")
                    .flex()
                    .items_center()
                    .gap(6)
                    .tooltip(root.agent().chip_tooltip(has_ai_run(state)))
                    .child(ui::div().size(6).flex_none().rounded(3).bg(rgb(color::kAgentTone[std::min<int>(st.tone, 3)])))
                    .child(label(st.label, st.tone == 3 ? color::kError : color::kLabel, 12, 18)));
    return place(r)
        .mark("status-bar")
        .bg(rgb(color::kWindow))
        .border_t(1)
        .border_color(rgb(color::kBorder))
        .flex()
        .items_center()
        .justify_between()
        .px(12)
        .child(ui::div().mark("status-left").flex_1().min_w(0).overflow_hidden().child(
            label(left.text, left.color, 12, 18).truncate()))
        .child(std::move(right));
  }

  Element shell_menu(const OpenMenu& m) const {
    auto entries = std::make_shared<widgets::MenuEntries>();
    for (ShellMenuEntry& e : menu_entries(m.kind, state)) {
      switch (e.kind) {
        case ShellMenuEntry::Kind::Separator:
          entries->push_back(widgets::MenuEntry::separator());
          break;
        case ShellMenuEntry::Kind::Heading:
          entries->push_back(widgets::MenuEntry::header(e.label));
          break;
        case ShellMenuEntry::Kind::Item: {
          widgets::MenuEntry item =
              widgets::MenuEntry::item(e.label, [weak = weak, choose = std::move(e.choose)](ui::Window&) {
                auto v = weak.upgrade();
                if (!v || !choose) return;
                v->get().root().dismiss_menu();
                choose(v->get().state());
                v->notify();
              });
          item.checked = e.checked;
          item.enabled = e.enabled;
          entries->push_back(std::move(item));
          break;
        }
      }
    }
    widgets::PopupMenu popup;
    popup.entries = std::move(entries);
    popup.position = {m.x, m.y};
    popup.on_close = [weak = weak](ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->get().root().dismiss_menu();
      v->notify();
    };
    return popup.render(window);
  }
};

}  // namespace

ui::Element RootView::render(ui::Window& window) {
  RootState& r = *root_;
  AppState& s = r.state();
  const ui::Size vp = window.viewport();
  const Regions regions = r.regions(vp.width, vp.height);
  const ShellLayout& l = regions.layout;
  Builder b{*this, r, s, self_, window};

  // The window title, handed over only when it changes.
  const std::string title = window_title(s, r.screens.home);
  if (title != r.title) {
    window.set_title(title);
    r.title = title;
  }

  Element root =
      ui::div()
          .id("root")
          .key_context(std::string(kContextMain))
          .track_focus(focus_)
          .size_full()
          .relative()
          .bg(rgb(color::kWindow))
          .font_family("PingFang SC")
          .text_size(13)
          .line_height(20)
          .text_color(rgb(color::kText))
          .on_mouse_down(ui::MouseButton::Left, [focus = focus_](const ui::MouseDownEvent&, ui::Window& w) {
            w.focus(focus);
          });
  for (const GlobalActionSpec& spec : global_actions()) {
    if (spec.handled_by == HandledBy::Application) continue;
    const GlobalAction a = spec.action;
    root.on_action(std::string(spec.name), [weak = self_, a](ui::Window&) {
      auto e = weak.upgrade();
      if (!e) return;
      e->get().root().run_action(a);
      e->notify();
    });
  }

  root.child(b.titlebar(l.title_bar));
  root.child(b.transport(l.transport));
  root.child(b.panel(l.side, slots_.browser).border_r(1).border_color(rgb(color::kBorder)).mark("side-panel"));
  const std::optional<EditorKind> expanded = s.expanded_editor;
  auto editor_slot = [&](EditorKind k) -> const AreaView& {
    switch (k) {
      case EditorKind::ChannelRack:
        return slots_.rack;
      case EditorKind::PianoRoll:
        return slots_.piano_roll;
      case EditorKind::Playlist:
        return slots_.playlist;
      case EditorKind::Mixer:
        return slots_.mixer;
    }
    return slots_.rack;
  };
  if (!expanded) {
    root.child(b.panel(l.top, slots_.rack).mark("editor:0"));
    root.child(b.panel(l.middle, slots_.playlist).border_t(1).border_color(rgb(color::kBorder)).mark("editor:2"));
    root.child(b.panel(l.bottom, slots_.mixer).border_t(1).border_color(rgb(color::kBorder)).mark("editor:3"));
    root.child(b.divider(Divider::Rack, l));
    root.child(b.divider(Divider::Mixer, l));
  } else {
    root.child(b.panel(l.editor_area, editor_slot(*expanded)).mark(fmt::format("editor:{}", static_cast<int>(*expanded))));
  }
  root.child(b.divider(Divider::Browser, l));
  root.child(b.status_bar(l.status_bar));

  // The agent's pieces.
  if (regions.strip && slots_.agent_strip)
    root.child(place(*regions.strip).mark("agent-strip").child(slots_.agent_strip(window, *regions.strip)));
  if (regions.log_line && slots_.agent_log_line)
    root.child(place(*regions.log_line).child(slots_.agent_log_line(window, *regions.log_line)));
  if (regions.drawer && slots_.agent_drawer)
    root.child(place(*regions.drawer).mark("agent-drawer").child(slots_.agent_drawer(window, *regions.drawer)));

  // Window-wide listeners: the divider drag and the human's input.
  const float vw = vp.width, vh = vp.height;
  if (r.drag) {
    root.child(ui::canvas(
        [weak = self_, vw, vh](ui::Bounds, ui::Window& w) {
          w.on_mouse_move_event([weak, vw, vh](const ui::MouseMoveEvent& e, ui::Phase ph, ui::Window&) {
            if (ph != ui::Phase::Capture) return;
            auto v = weak.upgrade();
            if (v && v->get().root().move_divider(e.position.x, e.position.y, vw, vh)) v->notify();
          });
          w.on_mouse_up_event([weak](const ui::MouseUpEvent&, ui::Phase ph, ui::Window&) {
            if (ph != ui::Phase::Capture) return;
            auto v = weak.upgrade();
            if (!v) return;
            v->get().root().release_divider();
            v->notify();
          });
        },
        nullptr));
  }
  root.child(ui::canvas(
      [weak = self_](ui::Bounds, ui::Window& w) {
        w.on_mouse_down_event([weak](const ui::MouseDownEvent&, ui::Phase ph, ui::Window&) {
          if (ph != ui::Phase::Capture) return;
          if (auto v = weak.upgrade()) v->get().root().human_mouse_down();
        });
        w.on_mouse_up_event([weak](const ui::MouseUpEvent&, ui::Phase ph, ui::Window& win) {
          if (ph != ui::Phase::Capture) return;
          if (auto v = weak.upgrade()) v->get().root().human_mouse_up(win.left_button_down());
        });
        w.on_mouse_move_event([weak](const ui::MouseMoveEvent& e, ui::Phase ph, ui::Window&) {
          if (ph != ui::Phase::Capture) return;
          if (auto v = weak.upgrade()) v->get().root().human_mouse_move(e.left_down || e.right_down);
        });
      },
      nullptr));

  // The start screen over the shell, with its own title bar.
  if (r.screens.home && slots_.start_screen) {
    if (auto screen = slots_.start_screen(window, vp)) {
      root.child(b.home_titlebar(l.title_bar));
      root.child(std::move(*screen));
    }
  }
  for (const OverlayView& dialog : slots_.dialogs) {
    if (!dialog) continue;
    if (auto e = dialog(window, vp)) root.child(std::move(*e));
  }
  if (r.menu) root.child(b.shell_menu(*r.menu));
  // A confirmation the agent waits for is never hidden under the start screen or a dialog.
  if (slots_.agent_dialog) {
    if (auto e = slots_.agent_dialog(window, vp)) root.child(std::move(e->deferred(kAgentPromptLayer)));
  }
  return root;
}

// ---- the native menu bar ----

std::vector<ui::MenuBarMenu> native_menu_bar(DemoPace pace, const ui::Keymap& keys) {
  auto convert = [&](auto& self, const std::vector<MenuEntry>& entries, bool checkable) -> std::vector<ui::MenuBarItem> {
    std::vector<ui::MenuBarItem> out;
    for (const MenuEntry& e : entries) {
      switch (e.kind) {
        case MenuEntry::Kind::Action: {
          const std::string name(e.action->name());
          std::string shortcut;
          if (auto k = keys.keystroke_for(name)) shortcut = k->text();
          ui::MenuBarItem item = ui::MenuBarItem::action_item(e.title, name, shortcut);
          item.checkable = checkable;
          item.checked = e.checked;
          out.push_back(std::move(item));
          break;
        }
        case MenuEntry::Kind::Separator:
          out.push_back(ui::MenuBarItem::separator());
          break;
        case MenuEntry::Kind::Submenu:
          out.push_back(ui::MenuBarItem::submenu(e.title, self(self, e.entries, true)));
          break;
        case MenuEntry::Kind::System:
          break;  // the services menu exists on macOS only
      }
    }
    // A separator left at the top by a dropped system menu goes too.
    while (!out.empty() && out.front().kind == ui::MenuBarItem::Kind::Separator) out.erase(out.begin());
    return out;
  };
  std::vector<ui::MenuBarMenu> bar;
  for (const Menu& m : build_menu_bar(pace)) bar.push_back(ui::MenuBarMenu{m.title, convert(convert, m.entries, false), true});
  return bar;
}

// ---- wiring the window ----

namespace {

void bind_application_keys(ui::Keymap& keys) {
  const Keymap defaults = default_keymap();
  for (const Binding& b : defaults.bindings()) {
    std::optional<std::string_view> action;
    std::string name;
    if (b.action) {
      name = std::string(b.action->name());
      action = name;
    }
    std::optional<std::string_view> context;
    if (b.context) context = *b.context;
    (void)keys.bind(b.keys.text(), action, context);
  }
}

void install_menu_bar(ui::Window& window, const ui::WeakEntity<RootView>& weak) {
  window.set_menu_bar(native_menu_bar(current_pace(), window.keymap()),
                      [weak](const std::string& action, ui::Window& w) {
                        if (!w.dispatch_action(action)) {
                          // Nothing on the focus path took it (no focus yet): the root handles it.
                          auto a = Action::from_name(action);
                          auto e = weak.upgrade();
                          if (a && a->global() && e) {
                            e->get().root().run_action(*a->global());
                            e->notify();
                          }
                        }
                      });
}

}  // namespace

namespace {
thread_local ui::FocusHandle g_root_focus;
}

ui::FileDialogOptions file_panel(std::string title, std::string accept) {
  ui::FileDialogOptions o;
  o.title = std::move(title);
  o.accept_label = std::move(accept);
  o.cancel_label = "取消";
  o.folder_label = "位置：";
  o.file_name_label = "文件名：";
  o.file_type_label = "类型：";
  return o;
}

void focus_root(ui::Window& window) {
  if (g_root_focus) window.focus(g_root_focus);
}

void install(const ui::Entity<RootView>& view, ui::Window& window) {
  RootView& v = view.get();
  g_root_focus = v.focus_;
  v.self_ = view.downgrade();
  const ui::WeakEntity<RootView> weak = v.self_;
  {
    Slots defaults = placeholder_slots(view);
    Slots& s = v.slots_;
    auto fill = [](auto& slot, auto& def) {
      if (!slot) slot = std::move(def);
    };
    fill(s.browser, defaults.browser);
    fill(s.rack, defaults.rack);
    fill(s.piano_roll, defaults.piano_roll);
    fill(s.playlist, defaults.playlist);
    fill(s.mixer, defaults.mixer);
    fill(s.start_screen, defaults.start_screen);
    fill(s.agent_strip, defaults.agent_strip);
    fill(s.agent_log_line, defaults.agent_log_line);
    fill(s.agent_drawer, defaults.agent_drawer);
    fill(s.agent_dialog, defaults.agent_dialog);
  }
  window.set_root(view);
  window.focus(v.focus_);
  v.tempo_ = widgets::tempo_field(v.root_->state_entity(), window);
  v.tempo_.get().focus_root = [weak](ui::Window& w) {
    if (auto e = weak.upgrade()) w.focus(e->get().focus());
  };
  // The platform's own alert and save panel, until the project dialogs bring theirs. Neither blocks:
  // the answer comes back through the callback on a later event.
  ShellHooks& hooks = v.root_->hooks;
  if (!hooks.ask_unsaved) {
    hooks.ask_unsaved = [&window, weak](const UnsavedAlert& alert, std::function<void(std::optional<int>)> answer) {
      ui::AlertOptions o;
      o.level = ui::AlertOptions::Level::Warning;
      o.title = "Tavrin";
      o.text = alert.message;
      o.detail = alert.detail;
      for (std::string_view b : UnsavedAlert::kButtons) o.buttons.emplace_back(b);
      window.alert(std::move(o), [weak, answer = std::move(answer)](std::optional<int> button, ui::Window&) {
        answer(button);
        if (auto e = weak.upgrade()) e->notify();
      });
    };
  }
  if (!hooks.save_panel) {
    hooks.save_panel = [&window, weak](const SavePanel& panel,
                                      std::function<void(std::optional<std::filesystem::path>)> chosen) {
      ui::FileDialogOptions o = file_panel("保存工程", "保存");
      o.directory = panel.folder.string();
      // Without a Music folder the panel starts in the home folder.
      std::error_code ec;
      if (const char* home = std::getenv("HOME"); home && *home && !std::filesystem::is_directory(panel.folder, ec) &&
                                                   panel.folder == std::filesystem::path(home) / "Music")
        o.directory = home;
      o.suggested_name = panel.file_name;
      o.name_filters = {"Tavrin 工程 (*.tavrin)"};
      window.prompt_save_file(std::move(o), [weak, chosen = std::move(chosen)](std::optional<std::string> path,
                                                                             ui::Window&) {
        chosen(path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
        if (auto e = weak.upgrade()) e->notify();
      });
    };
  }
  if (!hooks.bring_to_front) hooks.bring_to_front = [&window] { window.show(); };
  v.root_->hooks.focus_root = [weak, &window] {
    if (auto e = weak.upgrade()) window.focus(e->get().focus());
  };
  const auto bound = window.keymap().bindings();
  if (std::none_of(bound.begin(), bound.end(),
                   [](const ui::KeyBinding& b) { return b.action && b.action->starts_with("tavrin::"); }))
    bind_application_keys(window.keymap());

  // The frame tick.
  v.subscriptions_.push_back(window.on_frame([weak](ui::Window& w) {
    auto e = weak.upgrade();
    if (!e) return;
    RootState& r = e->get().root();
    r.typing_focus = w.has_context(kContextInput) || w.has_context(kContextPopupMenu);
    const RootState::TickResult t = r.tick();
    if (t.repaint) e->notify();
    if (t.live_changed) {
      const Live& live = r.live();
      w.live().set(kLivePosition, static_cast<double>(live.position));
      w.live().set(kLivePlaying, live.playing ? 1.0 : 0.0);
      w.live().set(kLiveMasterLeft, live.master_peak.first);
      w.live().set(kLiveMasterRight, live.master_peak.second);
      for (std::size_t i = 0; i < live.track_peaks.size(); ++i) {
        w.live().set(fmt::format("track.{}.peak.left", i), live.track_peaks[i].first);
        w.live().set(fmt::format("track.{}.peak.right", i), live.track_peaks[i].second);
      }
      for (const auto& [effect, reduction] : live.reductions)
        w.live().set(fmt::format("fx.{}.reduction", effect), reduction);
    }
  }));

  // Keys: the typing keyboard sees them before anyone else.
  window.set_key_interceptor([weak](const ui::KeyEvent& e, bool pressed, ui::Window& w) {
    auto v = weak.upgrade();
    if (!v) return false;
    RootState& r = v->get().root();
    if (!pressed) {
      r.typing_key_up(e.key, e.is_repeat);
      v->notify();
      return false;
    }
    r.human_key_down();
    Keystroke k;
    k.mods = Modifiers{e.modifiers.ctrl, e.modifiers.alt, e.modifiers.shift, e.modifiers.cmd, e.modifiers.fn};
    k.key = e.key;
    const std::vector<std::string> contexts = w.context_stack();
    if (r.typing_key_down(k, contexts, e.is_repeat)) {
      v->notify();
      return true;
    }
    return false;
  });

  v.subscriptions_.push_back(window.on_deactivate([weak](ui::Window&) {
    if (auto e = weak.upgrade()) {
      e->get().root().window_deactivated();
      e->notify();
    }
  }));

  window.on_close_request([weak](ui::Window&) {
    auto e = weak.upgrade();
    if (!e) return true;
    const bool close = e->get().root().close_requested();
    e->notify();
    return close;
  });

  // Application-wide handlers: quitting and the demo pace.
  v.subscriptions_.push_back(window.on_global_action("tavrin::Quit", [weak](ui::Window&) {
    if (auto e = weak.upgrade()) {
      e->get().root().request_quit();
      e->notify();
    }
  }));
  for (GlobalAction a : {GlobalAction::DemoPaceOff, GlobalAction::DemoPaceNormal, GlobalAction::DemoPaceSlow}) {
    const DemoPace pace = *demo_pace_of(a);
    v.subscriptions_.push_back(
        window.on_global_action(std::string(global_spec(a).name), [weak, pace](ui::Window& w) {
          set_pace(pace);
          install_menu_bar(w, weak);
          w.refresh();
        }));
  }
  install_menu_bar(window, weak);
}

}  // namespace tavrin::app::shell
