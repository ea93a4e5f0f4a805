/*
 * Builds an editor panel's header row from the state as it stands at build time, and turns a
 * double-click on the row into a write of `expanded_editor`.
 */
#include "widgets/panel.hpp"

#include "widgets/controls.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::panel {

EditorTitle editor_title(EditorKind editor) noexcept {
  switch (editor) {
    case EditorKind::ChannelRack:
      return {"grid-3x3", "通道架"};
    case EditorKind::PianoRoll:
      return {"piano", "钢琴卷帘"};
    case EditorKind::Playlist:
      return {"list", "播放列表"};
    case EditorKind::Mixer:
      return {"sliders-vertical", "混音台"};
  }
  // Reached only by a value outside the four cases, which gets an icon and an empty title.
  return {"grid-3x3", ""};
}

ui::Element header(EditorKind editor, const ui::Entity<AppState>& state) {
  const bool is_expanded = state.read().expanded_editor == editor;
  const EditorTitle t = editor_title(editor);
  ui::Element row = ui::div();
  row.id("panel-header", static_cast<std::size_t>(editor));
  row.w_full().h(header_height(is_expanded)).flex_none().flex().items_center().px(12).gap(8);
  row.child(widgets::icon(t.icon, theme::kTextDim, 16));
  ui::Element title = widgets::text(std::string(t.title), 14, 20, theme::kText);
  title.font_weight(600);
  row.child(std::move(title));
  // `is_expanded` is captured at build, so the click reverses what the row was drawn with: an
  // editor drawn expanded resets the field, another replaces whichever editor held it.
  row.on_click([expand = widgets::with_view_notify(state.downgrade(), [editor, is_expanded](AppState& st) {
                  st.expanded_editor = is_expanded ? std::nullopt : std::optional<EditorKind>(editor);
                })](const ui::ClickEvent& e, ui::Window&) {
    if (e.click_count() == 2) expand();
  });
  return row;
}

}  // namespace tavrin::app::panel
