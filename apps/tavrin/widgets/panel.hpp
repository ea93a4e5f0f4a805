// The header row of the four editor panels: the editor's icon and title. A double-click on it makes that
// editor the expanded one, or clears the expansion when it already is; the expanded editor's header is
// 40 px high, the others 36 px.
//
// Threads: the UI thread.
#pragma once

#include <string_view>

#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"

namespace tavrin::app::panel {

struct EditorTitle {
  std::string_view icon;
  std::string_view title;
};
// Icon and title of an editor: 通道架, 钢琴卷帘, 播放列表, 混音台.
EditorTitle editor_title(EditorKind editor) noexcept;

// The header's height: 40 px for the expanded editor, 36 px otherwise.
inline constexpr float header_height(bool expanded) noexcept {
  return expanded ? 40.0f : 36.0f;
}

// Element id ("panel-header", editor); reads the state's `expanded_editor` when built.
ui::Element header(EditorKind editor, const ui::Entity<AppState>& state);

}  // namespace tavrin::app::panel
