// The playlist's view: the panel header and toolbar, the body canvas that replays the scene, the
// playhead overlay repainted from the live transport without a rebuild, the hover hint, the inline
// rename box, the window-wide drag capture while a gesture runs, and the popup menus. Every handler
// hands its event to the window-free panel (panel.hpp); nothing here edits the project itself.
//
// Threads: the UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "agent/link.hpp"
#include "playlist/panel.hpp"
#include "playlist/scene.hpp"
#include "shell/editor.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/text_input.hpp"
#include "ui/window.hpp"

namespace tavrin::app::playlist {

// The playlist's key actions ("Playlist" context).
inline constexpr std::string_view kDeleteClips = "playlist::DeleteClips";
inline constexpr std::string_view kSelectAllClips = "playlist::SelectAllClips";
inline constexpr std::string_view kDuplicateClips = "playlist::DuplicateClips";
inline constexpr std::string_view kNudgeLeft = "playlist::NudgeLeft";
inline constexpr std::string_view kNudgeRight = "playlist::NudgeRight";
inline constexpr std::string_view kNudgeUp = "playlist::NudgeUp";
inline constexpr std::string_view kNudgeDown = "playlist::NudgeDown";
inline constexpr std::string_view kSelectTool = "playlist::SelectTool";
inline constexpr std::string_view kBrushTool = "playlist::BrushTool";

// Binds the playlist's keys once per key map (later calls bind nothing).
void bind_playlist_keys(ui::Keymap& keymap);

class PlaylistView {
 public:
  static ui::Entity<PlaylistView> create(ui::Entity<AppState> state, ui::Window& window);

  // The panel inside a `width` × `height` area.
  ui::Element render(ui::Window& window, float width, float height);
  // Escape: the menu, then a gesture; false lets it go on.
  bool escape(ui::Window& window);
  // The frame tick: follows song playback (turns pages) without a rebuild unless the view moved.
  void frame(ui::Window& window);
  // The view stopped being shown or the window lost activation: every gesture ends without an edit.
  void hidden(ui::Window& window);

  Panel panel;
  LookCache looks;

  const ui::Entity<ui::TextInput>& rename_input() const { return rename_input_; }
  const ui::FocusHandle& focus() const { return focus_; }
  const ui::Entity<AppState>& state() const { return state_; }
  // The agent's link (the window's; none without an agent): a press here ends a running reveal.
  AgentLink* agent = nullptr;
  // How many times the body canvas built a scene (tests and benchmarks).
  std::uint64_t scenes_built = 0;

 private:
  PlaylistView() = default;
  void redraw() const;
  void state_changed() const;
  // Window position to panel-local.
  std::pair<float, float> local(ui::Point p) const { return {p.x - origin_.x, p.y - origin_.y}; }
  void start_rename(RenameTarget::Kind kind, std::size_t index);
  // Applies the typed name (Enter, the focus leaving the box, the box scrolled out of view).
  void commit_rename();
  void after_press(ui::Window& w);
  void arm_hint(ui::Window& w);

  ui::Element toolbar(ui::Window& w);
  ui::Element body(ui::Window& w);
  ui::Element playhead();
  ui::Element rename_box(ui::Window& w);
  ui::Element menu_view(ui::Window& w);

  static void on_drag_move(PlaylistView& v, const ui::MouseMoveEvent& e, ui::Window& w,
                           const ui::Entity<PlaylistView>& self);
  static void on_drag_up(PlaylistView& v, const ui::MouseUpEvent& e, ui::Window& w,
                         const ui::Entity<PlaylistView>& self);

  ui::Entity<AppState> state_;
  ui::WeakEntity<PlaylistView> self_;
  ui::Window* window_ = nullptr;
  ui::Entity<ui::TextInput> rename_input_;
  ui::FocusHandle focus_ = ui::FocusHandle::create();
  ui::Point origin_;
  std::uint64_t rename_focused_ = 0;
  ui::Subscription hint_timer_;
  std::vector<ui::Subscription> subs_;
};

// The playlist as the shell's editor.
class PlaylistEditor final : public shell::Editor {
 public:
  explicit PlaylistEditor(ui::Entity<PlaylistView> view) : view_(std::move(view)) {}
  ui::Element render(ui::Window& window, const shell::Rect& area) override;
  bool escape(ui::Window& window) override;
  void frame(ui::Window& window) override;
  void hidden(ui::Window& window) override;
  const ui::Entity<PlaylistView>& view() const { return view_; }

 private:
  ui::Entity<PlaylistView> view_;
};

// Registers the playlist in the shell's playlist area and binds its keys.
ui::Entity<PlaylistView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);

}  // namespace tavrin::app::playlist
