/*
 * Leads keystrokes and actions to the code that carries them out. `press_key` looks up the keys in
 * the contexts along the focus path, and `dispatch` offers the bound action to the views from the
 * last node to the first, then to the application handlers. `run_state_action` is a separate way
 * in, for actions that work on the application state.
 */
#include "state/commands.hpp"

#include <utility>

#include "state/app_state.hpp"

namespace tavrin::app {

void set_menus(AppContext& ctx) {
  const DemoPace pace = ctx.demo_pace();
  ctx.install_menu_bar(build_menu_bar(pace), ctx.keymap());
}

void AppHandlers::on(Action action, std::function<void(AppContext&)> handler) {
  // Registering an action again replaces its handler, so the list holds one entry per action.
  for (auto& [a, h] : handlers_) {
    if (a == action) {
      h = std::move(handler);
      return;
    }
  }
  handlers_.emplace_back(action, std::move(handler));
}

bool AppHandlers::run(const Action& action, AppContext& ctx) const {
  for (const auto& [a, h] : handlers_) {
    // An entry with an empty function counts as no handler, and the action is reported as not run.
    if (a == action && h) {
      h(ctx);
      return true;
    }
  }
  return false;
}

void register_global_handlers(AppHandlers& handlers) {
  using enum GlobalAction;
  for (GlobalAction a : {DemoPaceOff, DemoPaceNormal, DemoPaceSlow}) {
    // The list above may hold only actions for which `demo_pace_of` gives a value, since the
    // result is dereferenced unchecked.
    const DemoPace pace = *demo_pace_of(a);
    handlers.on(a, [pace](AppContext& ctx) {
      // The pace must be set first, because `set_menus` reads it back from the context.
      ctx.set_demo_pace(pace);
      set_menus(ctx);  // moves the check mark to the chosen pace
      ctx.refresh_windows();
    });
  }
  handlers.on(Quit, [](AppContext& ctx) { ctx.request_quit(); });
}

DispatchResult dispatch(std::span<const FocusNode> path, const Action& action, const AppHandlers& handlers,
                        AppContext& ctx) {
  // `i` stays one above the index, since an unsigned counter would wrap below 0. A path of three
  // nodes is tried as 2, 1, 0.
  for (std::size_t i = path.size(); i > 0; --i) {
    const FocusNode& node = path[i - 1];
    if (node.on_action && node.on_action(action)) return {DispatchResult::By::View, i - 1};
  }
  if (handlers.run(action, ctx)) return {DispatchResult::By::Application, 0};
  return {};
}

KeyResult press_key(const Keymap& keymap, std::span<const FocusNode> path, const Keystroke& keys,
                    const AppHandlers& handlers, AppContext& ctx) {
  std::vector<std::string> contexts;
  contexts.reserve(path.size());
  for (const FocusNode& node : path) {
    if (node.context) contexts.push_back(*node.context);
  }
  KeyResult out;
  out.match = keymap.match(keys, contexts);
  if (out.match.kind == KeyMatch::Kind::Bound)
    out.dispatched = dispatch(path, *out.match.action, handlers, ctx);
  return out;
}

bool typing_may_take(const Keystroke& keys, std::span<const FocusNode> path) {
  // Any modifier, or a text input or popup menu anywhere on the path, keeps the key from the
  // typing keyboard.
  if (keys.mods.any()) return false;
  for (const FocusNode& node : path) {
    if (node.context && (*node.context == kContextInput || *node.context == kContextPopupMenu)) return false;
  }
  return true;
}

// Returns whether the action belongs here, not whether it changed anything: Undo gives true
// whatever `undo` returns.
bool run_state_action(AppState& state, GlobalAction action) {
  using enum GlobalAction;
  switch (action) {
    case PlayPause:
      state.play_pause();
      return true;
    case StopTransport:
      state.stop_transport();
      return true;
    case ToggleLoop:
      state.toggle_loop();
      return true;
    case ToggleMetronome:
      state.toggle_metronome();
      return true;
    case PatternMode:
      state.set_transport_mode(TransportMode::Pattern);
      return true;
    case SongMode:
      state.set_transport_mode(TransportMode::Song);
      return true;
    case ShowChannelRack:
      state.expanded_editor = EditorKind::ChannelRack;
      return true;
    case ShowPianoRoll:
      state.expanded_editor = EditorKind::PianoRoll;
      return true;
    case ShowPlaylist:
      state.expanded_editor = EditorKind::Playlist;
      return true;
    case ShowMixer:
      state.expanded_editor = EditorKind::Mixer;
      return true;
    case DefaultLayout:
      state.expanded_editor.reset();
      return true;
    case Undo:
      (void)state.undo();
      return true;
    case Redo:
      (void)state.redo();
      return true;
    case ToggleTypingKeyboard:
      state.set_typing_keyboard(!state.typing.enabled);
      return true;
    case ToggleRecordNotes:
      state.toggle_record_notes();
      return true;
    case InsertRecentPlayed:
      state.insert_recent_played();
      return true;
    default:
      return false;
  }
}

}  // namespace tavrin::app
