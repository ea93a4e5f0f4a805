// The transport bar: playback mode, stop, play, loop, position, tempo, meter, key, metronome, the typing
// keyboard and the editor switch.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "shell/view_parts.hpp"
#include "state/commands.hpp"
#include "state/frame.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"
#include "ui/bounds.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell::parts {

// Adapts the segmented widget to callers that need only the view and the index of the clicked
// item; the window argument is dropped here. The index is the item's position in `items`, and the
// callers cast it to an enum, so the order of the labels carries meaning. An empty `highlighted`
// marks no item.
Element Builder::segmented(std::string group, std::vector<std::string> items,
                           std::optional<std::size_t> highlighted, float width, float height,
                           std::function<void(RootView&, std::size_t)> on) const {
  return widgets::segmented(group, items, highlighted, width, height,
                            widgets::with_view_notify(weak, [on = std::move(on)](RootView& v, std::size_t i,
                                                                                 ui::Window&) { on(v, i); }));
}

// Builds a square 32-unit button that stays clickable in both looks. `highlighted` affects only
// its colours; what a click does is up to `on`, which must read the current state itself.
Element Builder::transport_button(std::string id, std::string_view icon_name, bool highlighted,
                                  std::string tip, std::function<void(RootView&)> on) const {
  Element b =
      field_box()
          .id(id)
          .mark(id)
          .size(32)
          .flex_none()
          .flex()
          .items_center()
          .justify_center()
          .tooltip(std::move(tip))
          .hover([](ui::Style& s) {
            s.background = rgb(theme::kHoverBg);
            s.border_color = rgb(theme::kStrongBorder);
          })
          .active([](ui::Style& s) { s.background = rgb(theme::kActiveBg); })
          .child(icon(icon_name, highlighted ? theme::kText : theme::kTextDim, 16))
          .on_click(act([on = std::move(on)](RootView& v, const ui::ClickEvent&, ui::Window&) { on(v); }));
  // Comes after the base style because `field_box` has already set a background and border, which
  // these calls replace while the button is on.
  if (highlighted) b.bg(rgb(theme::kActiveBg)).border_color(rgb(theme::kStrongBorder));
  return b;
}

// `id` is used as the element's id, as its mark and inside the click handler, where it finds the
// button's bounds again. It must therefore be unique among the marks on screen, or the menu could
// open at another element.
Element Builder::dropdown(std::string id, std::string text, float w, float h, std::string tip,
                          ShellMenu kind) const {
  return widgets::dropdown(id, std::move(text), w, h)
      .mark(id)
      .tooltip(std::move(tip))
      .on_click(act([id, kind](RootView& v, const ui::ClickEvent&, ui::Window&) {
        // The bounds are looked up at the click, not while building, so the menu gets the place
        // where the button was really drawn. `probe` yields none when nothing is recorded under
        // the id.
        v.root().open_menu(kind, probe(id));
      }));
}

// Builds the record button and the typing keyboard toggle with its settings caret. `bar_width`
// decides only whether the toggle spells out its name; on and off come from `state.typing`, which
// this method reads and does not change.
Element Builder::typing_controls(float bar_width) const {
  const Typing& t = state.typing;
  Element record =
      field_box()
          .id("record-notes")
          .mark("record-notes")
          .size(32)
          .flex_none()
          .flex()
          .items_center()
          .justify_center()
          .hover([](ui::Style& s) {
            s.background = rgb(theme::kHoverBg);
            s.border_color = rgb(theme::kStrongBorder);
          })
          .active([](ui::Style& s) { s.background = rgb(theme::kActiveBg); })
          .tooltip(t.record ? "录制音符：开（播放时弹的音写进当前 Pattern，循环叠加；每次录制一步撤销）"
                            : "录制音符：关")
          .child(ui::div().size(10).rounded(5).bg(rgb(t.record ? theme::kError : theme::kTextDim)))
          .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
            // Both toggles go through `run_action` instead of writing to `state.typing`, so the
            // buttons and any other source of the same action share one path. The action table
            // assigns both to the typing handlers.
            v.root().run_action(GlobalAction::ToggleRecordNotes);
          }));
  // The red border joins the red dot while recording is armed, which sets this button apart from
  // the others, whose active border is neutral.
  if (t.record) record.bg(rgb(theme::kActiveBg)).border_color(rgb(theme::kError));
  const std::uint32_t fg = t.enabled ? theme::kText : theme::kTextDim;
  // The right padding shrinks from 8 to 4 when the keyboard is on, because the octave chip added
  // below then stands last and brings 4 of its own. The octave text so ends 8 from the inner edge,
  // as the content does when the chip is absent.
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
            s.background = rgb(theme::kHoverBg);
            s.border_color = rgb(theme::kStrongBorder);
          })
          .tooltip(
              "键盘弹琴：Z S X D C V G B H N J M 一个八度，Q 2 W 3 E R 5 T 6 Y 7 U 高一个八度；↑↓ 或 -/= "
              "换八度。开着时这些键只弹琴（文字输入框除外）")
          .child(icon("keyboard", fg, 14))
          .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
            v.root().run_action(GlobalAction::ToggleTypingKeyboard);
          }));
  // Below 1360 only the icon is shown, and the tooltip still explains it. This must run before the
  // chip is added, since children are laid out in the order they are appended: icon, name, octave.
  if (bar_width >= 1360) keyboard.child(label("键盘弹琴", fg, 12, 18));
  // The chip exists only while typing is on, so the button grows and shrinks with the toggle. An
  // octave of 4 reads "C4".
  if (t.enabled) {
    keyboard.bg(rgb(theme::kActiveBg))
        .border_color(rgb(theme::kStrongBorder))
        .child(ui::div()
                   .px(4)
                   .rounded(4)
                   .bg(rgb(theme::kFieldBg))
                   .child(label(fmt::format("C{}", t.octave), theme::kAccent, 12, 18).tabular_nums()));
  }
  // The caret is its own element beside the toggle, not a child of it, so that a click on it opens
  // the settings without also switching the keyboard on or off.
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
                        s.background = rgb(theme::kHoverBg);
                        s.border_color = rgb(theme::kStrongBorder);
                      })
                      .tooltip("键盘弹琴设置：力度、量化、把最近弹奏放进钢琴卷帘")
                      .child(icon("kel-caret-down", theme::kTextDim, 12))
                      .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                        // The id given to `probe` must stay equal to the mark set above; otherwise
                        // the menu is opened with no bounds, or with those of another element.
                        v.root().open_menu(ShellMenu::Typing, probe("typing-menu"));
                      }));
  // The gap of 2 holds toggle and caret together as one control, while the gap of 8 sets the
  // record button apart.
  return ui::div()
      .flex()
      .flex_none()
      .items_center()
      .gap(8)
      .child(std::move(record))
      .child(ui::div().flex().items_center().gap(2).child(std::move(keyboard)).child(std::move(caret)));
}

// Builds the groups first and places them from left to right at the end. All widths but the final
// spacer are fixed or follow the content. Most values are read straight from the state, so the bar
// shows a change once it is built again.
Element Builder::transport(const Rect& r) const {
  const model::Project& p = state.project();
  // The mode travels as a number in both directions: its enum value picks the highlighted item,
  // and the clicked index is cast back to `TransportMode`. The two labels must therefore stand in
  // enum order.
  Element mode = segmented(
      "mode", {"Pattern", "乐曲"}, static_cast<std::size_t>(state.mode), 128, 28,
      [](RootView& v, std::size_t m) { v.state().set_transport_mode(static_cast<TransportMode>(m)); });
  // Drawn apart from `transport_button` because it keeps the accent colours whether or not it is
  // playing. Only the icon and tooltip follow `state.playing`; the click calls `play_pause` for
  // both cases.
  Element play =
      ui::div()
          .id("play")
          .mark("play")
          .w(36)
          .h(32)
          .flex_none()
          .flex()
          .items_center()
          .justify_center()
          .rounded(4)
          .bg(rgb(theme::kAccent))
          .hover([](ui::Style& s) { s.background = rgb(theme::kAccentHover); })
          .active([](ui::Style& s) { s.background = rgb(theme::kAccentPressed); })
          .tooltip(state.playing ? "暂停  空格" : "播放  空格")
          .child(icon(state.playing ? "kel-pause" : "kel-play", theme::kOnAccent, 16))
          .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) { v.state().play_pause(); }));
  // Shows the playhead and has no click handler. The fixed width and the tabular digits keep the
  // box and its figures from shifting while the position runs.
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
                         .child(label("位置", theme::kTextDim, 11, 16))
                         .child(label(playhead_text(playhead_mark(state)), theme::kText, 20, 28)
                                    .font_weight(500)
                                    .tabular_nums());
  // Stop never looks switched on, so its highlight is a constant false; loop takes its highlight
  // and its tooltip from the same flag, so the two agree.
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
  // The tempo field is a view of its own that may not exist, in which case an empty element takes
  // its place and the rest of the row is built as usual. It is rendered with this frame's window.
  Element tempo = view.tempo() ? view.tempo().get().render(window) : ui::empty();
  const bool metro = state.metronome;
  // The tooltip, icon, text and the highlight added afterwards all use the one copy in `metro`.
  // The click toggles whatever the state holds by then, not this copy.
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
                            s.background = rgb(theme::kHoverBg);
                            s.border_color = rgb(theme::kStrongBorder);
                          })
                          .tooltip(metro ? "节拍器：开" : "节拍器：关")
                          .child(icon("metronome", metro ? theme::kText : theme::kTextDim, 14))
                          .child(label("节拍器", metro ? theme::kText : theme::kTextDim, 12, 18))
                          .on_click(act([](RootView& v, const ui::ClickEvent&, ui::Window&) {
                            v.state().toggle_metronome();
                          }));
  if (metro) metronome.bg(rgb(theme::kActiveBg)).border_color(rgb(theme::kStrongBorder));
  // The ids "meter" and "key" also anchor their menus, since `dropdown` looks up the bounds under
  // the id it was given. A project without a key still gets a dropdown, labelled "无调号".
  Element song =
      ui::div()
          .flex()
          .flex_none()
          .items_center()
          .gap(8)
          .child(std::move(tempo))
          .child(dropdown("meter", meter_text(p.meter), 64, 32, "拍号", ShellMenu::Meter))
          .child(dropdown("key", key_label(p.key), 112, 32, "调号（钢琴卷帘按它高亮音阶）", ShellMenu::Key))
          .child(std::move(metronome));
  Element editors;
  // The width of the whole bar decides, not the room left beside the other groups. A bar of 1160
  // shows the tabs; one of 1159 shows the dropdown.
  if (editor_tabs_fit(r.w)) {
    std::optional<std::size_t> hi;
    // In the default layout no editor is expanded, so `hi` stays empty and no tab is lit.
    if (state.expanded_editor) hi = static_cast<std::size_t>(*state.expanded_editor);
    // The index is cast to `EditorKind`, so the labels must follow the enum's order. Clicking the
    // tab that is already lit returns to the default layout.
    editors = segmented(
        "editor-tab", {"通道架", "钢琴卷帘", "播放列表", "混音台"}, hi, 328, 28,
        [](RootView& v, std::size_t k) { click_editor_tab(v.state(), static_cast<EditorKind>(k)); });
  } else {
    editors = dropdown("editor-menu", editor_menu_label(state.expanded_editor), 128, 28, "编辑器",
                       ShellMenu::Editor);
  }
  // The 12-unit spacers are `flex_none` and keep their width in a narrow bar. The last spacer
  // grows instead, taking all the free width and so pushing the editor switch to the right end.
  return place(r)
      .mark("transport")
      .bg(rgb(theme::kPanelBg))
      .border_t(1)
      .border_b(1)
      .border_color(rgb(theme::kBorder))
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

}  // namespace tavrin::app::shell::parts
