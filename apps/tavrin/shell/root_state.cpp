#include "shell/root_state.hpp"

#include <atomic>
#include <utility>

#include "agent/follow.hpp"
#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "agent/reveal.hpp"
#include "state/commands.hpp"
#include "state/demo.hpp"
#include "state/recent.hpp"

namespace tavrin::app::shell {
namespace {

std::atomic<bool> g_quit_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RootState::note_quit_signal() noexcept {
  g_quit_signal.store(true, std::memory_order_relaxed);
}

RootState::RootState(model::Project project, std::unique_ptr<AudioPort> port, std::shared_ptr<Clock> clock,
                     std::filesystem::path presets_dir)
    : state_(ui::Entity<AppState>::make(std::move(project), std::move(port), std::move(clock),
                                        std::move(presets_dir))) {
  state().reset_engine();
}

// ---- layout ----

AgentPieces RootState::agent_pieces() const {
  AgentFacts f;
  f.running = agent_.conn && agent_.conn->server;
  if (!f.running) return {};
  const bool undoable = has_ai_run(state());
  f.at_work = !agent_.clients().empty() || undoable || !agent_.activity.calm(undoable) ||
              agent_.conn->shared->gate.is_paused();
  f.has_log = !agent_.log.empty();
  f.drawer_open = agent_.drawer_open;
  return shell::agent_pieces(f);
}

Regions RootState::regions(float width, float height) const {
  return place_regions(shell_layout(width, height, layout), agent_pieces());
}

bool RootState::move_divider(float x, float y, float width, float height) {
  if (!drag) return false;
  auto next = divider_move(*drag, x, y, width, height, layout, agent_pieces().log_line);
  if (!next) return false;
  layout = *next;
  return true;
}

// ---- menus ----

bool RootState::choose_menu_entry(std::size_t index) {
  if (!menu) return false;
  auto entries = menu_entries(menu->kind, state());
  if (index >= entries.size()) return false;
  ShellMenuEntry& e = entries[index];
  if (e.kind != ShellMenuEntry::Kind::Item || !e.enabled || !e.choose) return false;
  menu.reset();
  e.choose(state());
  return true;
}

// ---- actions ----

bool RootState::run_action(GlobalAction action) {
  using enum GlobalAction;
  switch (action) {
    case NewProject:
      guard_unsaved(Then{Then::Kind::NewProject, {}});
      return true;
    case OpenProject:
      guard_unsaved(Then{Then::Kind::OpenProject, {}});
      return true;
    case OpenExample:
      guard_unsaved(Then{Then::Kind::OpenExample, {}});
      return true;
    case SaveProject:
      save(false);
      return true;
    case SaveProjectAs:
      save(true);
      return true;
    case ExportAudio:
      if (hooks.open_export) hooks.open_export();
      return true;
    case Quit:
      request_quit();
      return true;
    case CloseProject:
      if (!screens.home) guard_unsaved(Then{Then::Kind::CloseProject, {}});
      return true;
    case Escape:
      (void)on_escape();
      return true;
    case DemoPaceOff:
    case DemoPaceNormal:
    case DemoPaceSlow:
      return false;
    default:
      return run_state_action(state(), action);
  }
}

EscapeCase RootState::on_escape() {
  auto refocus = [this] {
    if (hooks.focus_root) hooks.focus_root();
  };
  if (screens.preset_save && hooks.close_preset_save && hooks.close_preset_save()) {
    refocus();
    return EscapeCase::PresetSave;
  }
  if (screens.export_dialog && hooks.export_escape) {
    const ExportEscape e = hooks.export_escape();
    if (e == ExportEscape::CancelledJob) return EscapeCase::Export;
    if (e == ExportEscape::Closed) {
      refocus();
      return EscapeCase::Export;
    }
  }
  if (screens.new_project && hooks.close_new_project && hooks.close_new_project()) {
    refocus();
    return EscapeCase::NewProject;
  }
  if (screens.home && hooks.home_escape && hooks.home_escape()) return EscapeCase::StartScreen;
  if (menu) {
    menu.reset();
    return EscapeCase::ShellMenu;
  }
  if (hooks.editor_escape && hooks.editor_escape()) return EscapeCase::EditorMenu;
  if (hooks.browser_escape && hooks.browser_escape()) return EscapeCase::BrowserMenu;
  if (state().cancel_gesture()) return EscapeCase::LiveGesture;
  state().expanded_editor.reset();
  return EscapeCase::DefaultLayout;
}

// ---- the guard, saving and quitting ----

bool RootState::close_requested() {
  if (approved_ || !state().has_unsaved_changes()) {
    if (!approved_) end_autosaves();
    approved_ = true;
    return true;
  }
  guard_unsaved(Then{Then::Kind::Quit, {}});
  return approved_;
}

void RootState::guard_unsaved(Then then) {
  if (!guard_.prompting()) keep_autosaves();
  const UnsavedGuard::Decision d = guard_.request(state(), std::move(then));
  switch (d.step) {
    case UnsavedGuard::Step::BringToFront:
      if (hooks.bring_to_front) hooks.bring_to_front();
      return;
    case UnsavedGuard::Step::Proceed:
      proceed(*d.then);
      return;
    case UnsavedGuard::Step::Ask:
      break;
  }
  auto answer = [this](std::optional<int> index) {
    UnsavedGuard::Resolution r = guard_.answer(index);
    switch (r.next) {
      case UnsavedGuard::Next::Save:
        save(false, std::move(r.then));
        return;
      case UnsavedGuard::Next::Discard:
        // The copies go only once the document is replaced (or on quit): a cancelled new project or
        // open keeps the edited document together with its crash copy.
        discard_after_replace_ = own_autosave_files(state(), autosave_dir);
        proceed(*r.then);
        return;
      case UnsavedGuard::Next::Drop:
        return;
    }
  };
  if (hooks.ask_unsaved) {
    hooks.ask_unsaved(unsaved_alert(state().project().name), std::move(answer));
    return;
  }
  // No one to ask: the changes stay in an autosave, which the start screen offers back, and the action
  // goes on.
  std::optional<Then> pending = guard_.answer(1).then;
  if (autosave_dir) (void)state().write_autosave(*autosave_dir);
  if (pending) proceed(*pending);
}

void RootState::proceed(const Then& then) {
  switch (then.kind) {
    case Then::Kind::Quit:
      approved_ = true;
      document_replaced();
      end_autosaves();
      if (hooks.before_quit) hooks.before_quit();
      if (hooks.quit) hooks.quit();
      return;
    case Then::Kind::CloseProject:
      if (hooks.project_flow) {
        hooks.project_flow(then);
      } else {
        screens.home = true;
      }
      return;
    case Then::Kind::OpenExample:
      if (hooks.project_flow) {
        hooks.project_flow(then);
      } else {
        state().load(demo::night_flight(), std::nullopt);
        document_replaced();
        screens.home = false;
      }
      return;
    default:
      if (hooks.project_flow) hooks.project_flow(then);
      return;
  }
}

void RootState::document_replaced() {
  discard_autosaves(state(), discard_after_replace_);
  discard_after_replace_.clear();
}

void RootState::end_autosaves() {
  drop_needless_autosaves(state(), autosave_dir);
  (void)state().finish_autosaves();
}

void RootState::remember_recent() {
  if (hooks.remember_recent) {
    hooks.remember_recent();
    return;
  }
  if (!recent_file || !state().path) return;
  RecentList list = RecentList::load(*recent_file);
  list.remember(*state().path, state().project().name);
  (void)list.save(*recent_file);
}

void RootState::save(bool save_as, std::optional<Then> then) {
  SaveStart start = plan_save(state(), save_as);
  if (auto* file = std::get_if<std::filesystem::path>(&start)) {
    save_to(*file, std::move(then));
    return;
  }
  if (!hooks.save_panel) return;
  hooks.save_panel(std::get<SavePanel>(start),
                   [this, then = std::move(then)](std::optional<std::filesystem::path> chosen) {
                     if (chosen) save_to(with_project_extension(*chosen), then);
                   });
}

void RootState::save_to(const std::filesystem::path& target, std::optional<Then> then) {
  if (!save_document(state(), target, autosave_dir)) return;
  remember_recent();
  if (then) proceed(*then);
}

// ---- typing keyboard ----

bool RootState::typing_key_down(const Keystroke& keys, std::span<const std::string> focus_contexts,
                                bool auto_repeat) {
  if (keys.mods.any()) return false;
  for (const std::string& c : focus_contexts)
    if (c == kContextInput || c == kContextPopupMenu || c == kContextModal) return false;
  if (screens.home || screens.new_project || screens.export_dialog || !state().typing.enabled) return false;
  if (auto_repeat) return typing_key_offset(keys.key).has_value() || typing_octave_step(keys.key).has_value();
  return state().typing_key_down(keys.key);
}

void RootState::typing_key_up(std::string_view key, bool auto_repeat) {
  if (auto_repeat || state().typing.held.empty()) return;
  state().typing_key_up_at(key, state().clock().now());
}

void RootState::window_deactivated() {
  state().release_typed_notes();
  // Leaving the window aborts a drag as Escape does: the drags that saw the window's release abort theirs,
  // and a view that keeps a gesture past the buttons (the equalizer's wheel run) ends it as the window
  // deactivates, after this. The gesture still live at the next tick has lost its drag and is taken back
  // there; only that one.
  agent_.mouse_held = false;
  released_ = false;
  deactivated_gesture_ = state().live_gesture;
}

// ---- human input ----

void RootState::human_key_down() {
  agent_.last_human_input = state().clock().now();
}
void RootState::human_mouse_down() {
  agent_.last_human_input = state().clock().now();
  // Gestures begun from here on, until every button is up, are this press's.
  if (!agent_.mouse_held) pressed_at_gesture_ = state().gesture_counter;
  agent_.mouse_held = true;
}
void RootState::human_mouse_up(bool button_still_held) {
  agent_.last_human_input = state().clock().now();
  agent_.mouse_held = button_still_held;
  if (!button_still_held) released_ = true;
}
void RootState::human_mouse_move(bool button_pressed) {
  // A move without a button after a press: the release went missing.
  if (!button_pressed && agent_.mouse_held) released_ = true;
  if (!button_pressed) agent_.mouse_held = false;
}

// ---- frame tick ----

RootState::TickResult RootState::tick() {
  AppState& s = state();
  const Instant now = s.clock().now();
  TickResult out;
  bool changed = s.tick(now);
  if (const std::optional<Gesture> g = std::exchange(deactivated_gesture_, std::nullopt))
    changed |= s.cancel_gesture(*g);
  // Every drag ends its gesture at the release. A gesture that the press began and that is still live
  // at the first tick after the last button came up has lost its drag (its view stopped drawing before
  // the release reached it), and would hold every agent edit back for good: it ends here, before the
  // pump. A gesture begun before the press is its own view's to end.
  if (std::exchange(released_, false) && !agent_.mouse_held && s.live_gesture &&
      s.live_gesture->key > pressed_at_gesture_) {
    s.end_gesture(*s.live_gesture);
    changed = true;
  }
  Live next = make_live(s);
  changed |= agent_pump(s, agent_);
  if (AgentStatus st = agent_.status(has_ai_run(s)); st != agent_status_) {
    changed |= agent_status_.has_value();
    agent_status_ = std::move(st);
  }
  // A running reveal of an agent's edit is drawn anew every frame, and once more when it has ended.
  const bool revealing =
      reveal::running(agent_.reveal, s.project().revision, s.clock().now(), current_pace());
  if (revealing || revealing_) changed = true;
  revealing_ = revealing;
  const FollowUp follow =
      agent_follow_up(s, agent_,
                      ShellBusy{screens.home, dialog_open(), menu.has_value(), drag.has_value(),
                                typing_focus || (hooks.editor_busy && hooks.editor_busy())});
  if (follow.remember_recent) {
    remember_recent();
  }
  if (follow.close_start_screen && screens.home) {
    screens.home = false;
    changed = true;
  }
  if (follow.applied) {
    changed = true;
    if (follow.applied->focus) {
      if (hooks.reveal_in_mixer) {
        hooks.reveal_in_mixer(*follow.applied);
      } else {
        // No mixer panel in this window: keep the place for it and name it in the status line.
        if (auto text = focus_text(s.project(), *follow.applied)) s.say(std::move(*text));
        mixer_focus = *follow.applied;
      }
    }
  }
  out.repaint = changed;
  out.live_changed = replace_live(live_, std::move(next));
  auto said = [&s] {
    return s.status ? std::optional(std::pair(s.status->text, s.status->at)) : std::nullopt;
  };
  const auto before = said();
  (void)frame_autosave(s, now, autosave_dir, screens.home);
  if (said() != before) out.repaint = true;  // a failed autosave says so
  if (hooks.poll_export) hooks.poll_export();
  if (g_quit_signal.exchange(false, std::memory_order_relaxed)) {
    request_quit();
    out.repaint = true;
  }
  return out;
}

}  // namespace tavrin::app::shell
