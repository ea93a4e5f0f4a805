// The piano roll's view: the panel (header with the pattern, channel and length pickers, the toolbar,
// the body with its painted canvas, the playhead overlay and the readout card, the popup menus), built
// from the window-free panel state (panel.hpp) and the scene (scene.hpp). Handlers only call the
// panel's commands and gestures; the project changes only through the application state.
//
// The playhead is a thin live canvas over the body: playback frames repaint it alone, without a
// rebuild. The body's paint input and scene are kept while nothing they show changed, so a rebuild of
// the window for another reason costs the piano roll little.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/link.hpp"
#include "agent/reveal.hpp"
#include "piano_roll/panel.hpp"
#include "piano_roll/scene.hpp"
#include "piano_roll/shown.hpp"
#include "shell/editor.hpp"
#include "shell/root_view.hpp"
#include "state/app_state.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/window.hpp"

namespace tavrin::app::piano_roll {

// The key bindings of the "PianoRoll" context (and the three letters typed in text inputs), bound at
// most once per keymap.
void bind_keys(ui::Keymap& keymap);

class RollView {
 public:
  static ui::Entity<RollView> create(ui::Entity<AppState> state, ui::Window& window, AgentLink* agent);

  ui::Element render(ui::Window& window, float width, float height);
  bool escape(ui::Window& window);
  void frame(ui::Window& window);
  void hidden(ui::Window& window);

  Panel panel;
  const ui::FocusHandle& focus() const { return focus_; }
  const ui::Entity<AppState>& state() const { return state_; }
  // How many times the paint input was built (the benchmark and tests read it).
  std::uint64_t paint_builds() const { return paint_builds_; }
  const GhostCache& ghosts() const { return ghosts_; }
  // The body shows something new: its paint input is built again at the next render.
  void changed() { ++gen_; }

 private:
  RollView() = default;
  friend struct Handlers;

  // Runs `fn` on the panel with the application state, then redraws: the state's observers too when
  // `edits` (a command that may have edited or changed the selection of the window).
  void act(const std::function<void(Panel&, AppState&)>& fn, bool edits);
  // Runs the panel's sync; true when what the panel shows changed.
  bool on_sync(ui::Window& window);

  ui::Element header(ui::Window& w);
  ui::Element toolbar(ui::Window& w);
  ui::Element body(ui::Window& w, const Target& t);
  ui::Element playhead();
  ui::Element readout(const model::Note& note, float width, float height);
  ui::Element menu_view(ui::Window& w);
  ui::Element tool_panel_view(ui::Window& w, const Target& t);
  std::shared_ptr<const CanvasData> paint_input(const Target& t, Shown&& shown);

  ui::Entity<AppState> state_;
  ui::WeakEntity<RollView> self_;
  ui::Window* window_ = nullptr;
  AgentLink* agent_ = nullptr;
  ui::FocusHandle focus_ = ui::FocusHandle::create();
  GhostCache ghosts_;
  std::optional<reveal::Frame> reveal_;
  // The view as last clamped, read by the playhead's paint.
  std::shared_ptr<View> shared_view_ = std::make_shared<View>();
  // The paint input and its scene, kept while their key holds.
  struct PaintKey {
    std::uint64_t revision = 0;
    std::uint64_t gen = 0;
    View view;
    Canvas canvas;
    std::optional<model::ParamTarget> lane;
    bool operator==(const PaintKey&) const = default;
  };
  std::optional<PaintKey> paint_key_;
  std::shared_ptr<const CanvasData> paint_;
  std::shared_ptr<std::optional<Scene>> scene_;
  // The backdrop under the notes (rows, grid lines, ghosts, the ruler, the lane under its bars, the scroll
  // bars), painted by its own retained canvas: a drag step that moves notes only draws the last backdrop
  // picture again.
  struct BackdropKey {
    const void* ghosts = nullptr;
    View view;
    Canvas canvas;
    Ticks length = 0;
    int numerator = 0, denominator = 0, snap = 0;
    std::optional<model::Key> key;
    bool scale_highlight = false;
    std::uint32_t colour = 0;
    bool velocity_lane = true;
    bool operator==(const BackdropKey&) const = default;
  };
  std::optional<BackdropKey> backdrop_key_;
  std::shared_ptr<std::optional<std::pair<float, std::vector<Layer>>>>
      backdrop_;  // with the scale it was built for
  std::uint64_t backdrop_builds_ = 0;
  // The panel's selection as the last paint input saw it, checked at `selection_gen_` and
  // `selection_revision_` (a drag step moves the first along: it leaves the selection alone).
  std::shared_ptr<const IdSet> selection_;
  std::uint64_t selection_gen_ = 0, selection_revision_ = 0;
  std::optional<model::Note> focus_note_;
  std::uint64_t gen_ = 0;  // bumped by every handler that changes what the body shows
  std::uint64_t paint_builds_ = 0;
  std::vector<ui::Subscription> subs_;
};

// Puts the piano roll into the shell's piano-roll area and binds its keys.
ui::Entity<RollView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window);

}  // namespace tavrin::app::piano_roll
