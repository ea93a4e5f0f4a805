/*
 * Moves the application between documents: the start screen, the new-project dialog, and opening,
 * relocating and recovering projects. `attach` creates the object and hangs its renderers and
 * hooks on the root view, and `run_flow` turns a request into one of these moves. Where a document
 * is loaded here, `state().load` comes first, then `document_replaced` on the root, and only then
 * is the start screen shown or left. The optional members `home` and `new_project` each have a
 * matching flag in `root().screens`, and the two must change together. Answers from file panels
 * arrive later, so their callbacks hold weak pointers and check that the view still exists.
 */
#include "flows/flows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "dialogs/export_form.hpp"
#include "dialogs/modal.hpp"
#include "dialogs/new_project.hpp"
#include "engine/plan.hpp"
#include "flows/parts.hpp"
#include "model/storage.hpp"
#include "shell/texts.hpp"
#include "state/app_state.hpp"
#include "state/demo.hpp"
#include "state/files.hpp"
#include "state/guard.hpp"
#include "state/recovery.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {
namespace {

namespace fs = std::filesystem;
using flow_parts::home_env;
using ui::Element;

// Only an exactly whole tempo loses its decimal: 120.0 gives "120" and 92.5 gives "92.5", but
// 119.96 is rounded by the format and gives "120.0".
std::string tempo_text(double bpm) {
  if (bpm == std::floor(bpm)) return fmt::format("{}", static_cast<long long>(bpm));
  return fmt::format("{:.1f}", bpm);
}

}  // namespace

// Sums up a song for the start screen: a line of text, and its notes with start and width as
// fractions of the song's length, so they can be drawn at any size.
ExampleInfo example_info(const model::Project& song) {
  ExampleInfo info;
  std::int64_t end = 0;
  for (const model::PatternClip& c : song.playlist.clips)
    end = std::max<std::int64_t>(end, c.start + c.length);
  // A denominator of zero would divide by zero in the next line, so it counts as 1. The bar length
  // gets the same floor because it is a divisor too.
  const std::int64_t denom = std::max<std::int64_t>(song.meter.denominator, 1);
  // Bar length in ticks: 4/4 gives 4 * (3840 / 4) = 3840, and 6/8 gives 6 * (3840 / 8) = 2880.
  const std::int64_t bar = std::max<std::int64_t>(song.meter.numerator * (3840 / denom), 1);
  // Rounds up, so a bar that is only begun counts in full. An end at 4000 with bars of 3840 gives
  // (4000 + 3839) / 3840 = 2, and an empty playlist gives 0.
  const std::int64_t bars = (end + bar - 1) / bar;
  info.summary = fmt::format("{} BPM · {} · {} 小节", tempo_text(song.tempo_bpm), key_label(song.key), bars);
  // Divisor for the fractions below; the floor of 1 covers a playlist without clips.
  const float length = end < 2 ? 1.0f : static_cast<float>(end);
  for (const engine::TickNote& n : engine::expand_song(song)) {
    // Leaves out notes that start at or after the end of the last clip, so each stored start is
    // below 1.
    if (static_cast<float>(n.start) >= length) continue;
    // Short notes are widened to 120 ticks so they remain visible: in a song of 38400 ticks, a
    // note of 30 gets 120 / 38400 = 0.003125. The cap keeps a width from exceeding the whole song.
    const float w = std::min(static_cast<float>(std::max<std::int64_t>(n.end - n.start, 120)) / length, 1.0f);
    info.notes.push_back(ExampleNote{n.channel, static_cast<float>(n.start) / length, w});
  }
  return info;
}

// ---- wiring ----

ProjectFlows::ProjectFlows(const ui::Entity<RootView>& view, ui::Window& window,
                           std::optional<std::filesystem::path> assets)
    : view_(view.downgrade()), window_(&window), assets_(std::move(assets)) {}

// The caller has to keep the returned pointer. The slots and hooks hold the object weakly, so once
// it is dropped they draw nothing and do no work of their own.
std::shared_ptr<ProjectFlows> ProjectFlows::attach(const ui::Entity<RootView>& view, ui::Window& window,
                                                   std::optional<std::filesystem::path> assets) {
  std::shared_ptr<ProjectFlows> f(new ProjectFlows(view, window, std::move(assets)));
  // Set before any closure is made, since the callbacks and handlers created later take their weak
  // pointer from `self_`.
  f->self_ = f;
  std::weak_ptr<ProjectFlows> weak = f;
  RootView& v = view.get();
  v.slots().start_screen = [weak](ui::Window&, ui::Size vp) -> std::optional<Element> {
    auto s = weak.lock();
    return s ? s->render_home(vp) : std::nullopt;
  };
  v.slots().dialogs.push_back([weak](ui::Window&, ui::Size vp) -> std::optional<Element> {
    auto s = weak.lock();
    return s ? s->render_new_project(vp) : std::nullopt;
  });
  v.slots().dialogs.push_back([weak](ui::Window&, ui::Size vp) -> std::optional<Element> {
    auto s = weak.lock();
    return s ? s->render_export(vp) : std::nullopt;
  });
  ShellHooks& h = v.root().hooks;
  h.project_flow = [weak](const Then& then) {
    if (auto s = weak.lock()) s->run_flow(then);
  };
  h.open_export = [weak] {
    if (auto s = weak.lock()) s->open_export();
  };
  h.export_escape = [weak] {
    auto s = weak.lock();
    return s ? s->export_cancel() : ExportEscape::NotOpen;
  };
  h.close_new_project = [weak] {
    auto s = weak.lock();
    return s && s->close_new_project();
  };
  h.home_escape = [weak] {
    auto s = weak.lock();
    if (!s || !s->home) return false;
    // Read before the resets, because the result tells the caller whether Escape closed something
    // here.
    const bool open = s->home->confirm_discard || s->home->row_menu;
    s->home->confirm_discard.reset();
    s->home->row_menu.reset();
    return open;
  };
  h.remember_recent = [weak] {
    if (auto s = weak.lock()) s->remember_recent();
  };
  h.poll_export = [weak] {
    if (auto s = weak.lock()) s->poll_export();
  };
  // An editor's own quit step (set before the flows) runs first.
  h.before_quit = [weak, earlier = std::move(h.before_quit)] {
    // The capture moves the old hook out before the assignment replaces it. It may be empty, hence
    // the test, and it runs even if the flows object is gone.
    if (earlier) earlier();
    if (auto s = weak.lock()) s->end_export(std::chrono::seconds(2));
  };
  window.refresh();
  return f;
}

// Needs a live view, as the result of `upgrade` is not tested here. Callbacks that may arrive late
// check `view_.upgrade()` before they reach `root()` or `state()`.
RootState& ProjectFlows::root() {
  return view_.upgrade()->get().root();
}
AppState& ProjectFlows::state() {
  return root().state();
}
// Notifies both the state entity and the view, so observers of either one hear of the change. Does
// nothing once the view is gone.
void ProjectFlows::notify() {
  if (auto e = view_.upgrade()) {
    e->get().root().state_entity().notify();
    e->notify();
  }
}
void ProjectFlows::focus_root() {
  if (auto e = view_.upgrade()) window_->focus(e->get().focus());
}

// For OpenProject this returns while the file panel is still open. The panel's callback does the
// loading and sends its own notification.
void ProjectFlows::run_flow(const Then& then) {
  if (!view_.upgrade()) return;
  switch (then.kind) {
    case Then::Kind::NewProject:
      open_new_project();
      break;
    case Then::Kind::OpenProject: {
      ui::FileDialogOptions o = file_panel("打开工程", "打开");
      const RecentList recent = root().recent_file ? RecentList::load(*root().recent_file) : RecentList{};
      if (auto folder = open_panel_folder(state().path, recent, home_env())) o.directory = folder->string();
      o.name_filters = {"Tavrin 工程 (*.tavrin)", "所有文件 (*)"};
      std::weak_ptr<ProjectFlows> weak = self_;
      window_->prompt_open_file(std::move(o), [weak](std::optional<std::string> path, ui::Window&) {
        auto s = weak.lock();
        if (!s || !s->view_.upgrade()) return;
        if (path) {
          (void)s->open_path(*path);
        } else {
          // The panel was cancelled, so the current document stays and its autosaves must stay
          // with it.
          s->root().keep_autosaves();
        }
        s->notify();
      });
      break;
    }
    case Then::Kind::OpenExample:
      // Loaded without a path, since the example does not belong to a file of the user's.
      state().load(demo::night_flight(), std::nullopt);
      root().document_replaced();
      leave_home();
      break;
    case Then::Kind::CloseProject:
      show_home();
      break;
    case Then::Kind::Open:
      (void)open_path(then.path);
      break;
    case Then::Kind::Quit:
      break;
  }
  notify();
}

void ProjectFlows::leave_home() {
  home.reset();
  root().screens.home = false;
  notify();
}

// ---- the start screen ----

void ProjectFlows::show_home() {
  // Both dialogs are closed before the load, because the export dialog works on the project that
  // is about to be replaced.
  close_export();
  new_project.reset();
  root().screens.new_project = false;
  // An empty project stands in behind the start screen, so `state().project()` does not go on
  // returning the one that was closed.
  model::Project scratch = model::Project::create(std::string(dialogs::kUntitledName));
  scratch.tempo_bpm = 90.0;
  state().load(std::move(scratch), std::nullopt);
  root().document_replaced();
  state().expanded_editor.reset();
  home = Home{};
  home->example = example_info(demo::night_flight());
  root().screens.home = true;
  // Has to follow the assignment of `home`, as `refresh_home` returns at once without it.
  refresh_home();
  focus_root();
  notify();
}

// Reads both lists from disk again; a location that is not configured gives an empty list. An open
// row menu or discard question is closed, so neither outlives the list it was opened on.
void ProjectFlows::refresh_home() {
  if (!home) return;
  RootState& r = root();
  home->recent = r.recent_file ? dialogs::recent_rows(RecentList::load(*r.recent_file))
                               : std::vector<dialogs::RecentRow>{};
  home->autosaves = r.autosave_dir ? find_autosaves(*r.autosave_dir) : std::vector<Autosave>{};
  home->confirm_discard.reset();
  home->row_menu.reset();
}

// The file is read into a local first, so a failed load leaves the current document as it was.
// `refresh_home` then has an effect only if the start screen is open.
bool ProjectFlows::open_path(const std::filesystem::path& path) {
  auto loaded = model::storage::load_project(path);
  if (!loaded) {
    state().say_error(fmt::format("打不开工程：{}", loaded.error().message()));
    root().keep_autosaves();
    refresh_home();
    notify();
    return false;
  }
  state().load(std::move(*loaded), path);
  root().document_replaced();
  // Must come after the load, because it takes the path and name from the state.
  remember_recent();
  leave_home();
  return true;
}

// A project without a path is not remembered. The list is loaded afresh before each change instead
// of being kept in memory.
void ProjectFlows::remember_recent() {
  RootState& r = root();
  if (!r.recent_file || !r.state().path) return;
  RecentList list = RecentList::load(*r.recent_file);
  list.remember(*r.state().path, r.state().project().name);
  (void)list.save(*r.recent_file);
}

void ProjectFlows::prompt_relocate(const std::filesystem::path& old_path) {
  ui::FileDialogOptions o = file_panel("重新定位", "重新定位");
  o.directory = old_path.parent_path().string();
  o.name_filters = {"Tavrin 工程 (*.tavrin)", "所有文件 (*)"};
  std::weak_ptr<ProjectFlows> weak = self_;
  window_->prompt_open_file(std::move(o), [weak, old_path](std::optional<std::string> chosen, ui::Window&) {
    auto s = weak.lock();
    if (!s || !chosen || !s->view_.upgrade()) return;
    RootState& r = s->root();
    // The old entry is removed only after a file was chosen; cancelling the panel returns earlier
    // and leaves the list alone.
    if (r.recent_file) {
      RecentList list = RecentList::load(*r.recent_file);
      list.remove(old_path);
      (void)list.save(*r.recent_file);
    }
    s->refresh_home();
    // Like every other switch of the document, through the unsaved-changes guard.
    r.guard_unsaved(Then::open(*chosen));
    s->notify();
  });
}

void ProjectFlows::remove_recent(const std::filesystem::path& path) {
  RootState& r = root();
  if (r.recent_file) {
    RecentList list = RecentList::load(*r.recent_file);
    list.remove(path);
    (void)list.save(*r.recent_file);
  }
  refresh_home();
  notify();
}

void ProjectFlows::reveal(const std::filesystem::path& path) {
  std::weak_ptr<ProjectFlows> weak = self_;
  (void)ui::reveal_path(path.string(), [weak] {
    auto s = weak.lock();
    if (!s || !s->view_.upgrade()) return;
    s->state().say_error(kRevealFailed);
    s->notify();
  });
}

// `index` refers to the autosaves as last read by `refresh_home`; one past the end is refused. If
// recovery fails, the start screen stays open.
bool ProjectFlows::recover(std::size_t index) {
  if (!home || index >= home->autosaves.size()) return false;
  const Autosave copy = home->autosaves[index];
  if (!recover_autosave(state(), copy)) {
    notify();
    return false;
  }
  leave_home();
  return true;
}

void ProjectFlows::discard_autosave_confirmed(std::size_t index) {
  if (!home || index >= home->autosaves.size()) return;
  // A copy, because `refresh_home` below replaces the list this entry comes from.
  const Autosave copy = home->autosaves[index];
  discard_recovered_autosave(state(), copy);
  refresh_home();
  notify();
}

// ---- new project ----

void ProjectFlows::open_new_project() {
  NewProjectDialog d{ui::TextInput::create(*window_, std::string(dialogs::kUntitledName)),
                     ui::TextInput::create(*window_),
                     model::Key{9, model::KeyMode::Minor},
                     model::Meter{4, 4},
                     false,
                     {}};
  d.name.update([](ui::TextInput& t) { t.set_text(std::string(dialogs::kUntitledName)); });
  d.tempo.update([](ui::TextInput& t) { t.set_text(std::string(dialogs::kDefaultTempoText)); });
  std::weak_ptr<ProjectFlows> weak = self_;
  // One handler serves both fields: Enter tries to create the project, and events other than Enter
  // and Escape redraw the dialog so it follows the text.
  auto on_event = [weak](const ui::TextInputEvent& e) {
    auto s = weak.lock();
    if (!s) return;
    if (e.kind == ui::TextInputEvent::Kind::Enter) {
      s->create_new_project();
      return;
    }
    // The field keeps Escape from the window's bindings; it closes the dialog all the same.
    if (e.kind == ui::TextInputEvent::Kind::Escape) {
      (void)s->close_new_project();
      return;
    }
    s->notify();
  };
  d.subscriptions.push_back(ui::subscribe<ui::TextInputEvent>(d.name, on_event));
  d.subscriptions.push_back(ui::subscribe<ui::TextInputEvent>(d.tempo, on_event));
  // Taken before `d` is moved into `new_project`, since `d` must not be read afterwards.
  const ui::FocusHandle focus = d.name.get().focus_handle();
  new_project = std::move(d);
  root().screens.new_project = true;
  window_->focus(focus);
  notify();
}

void ProjectFlows::create_new_project() {
  if (!new_project) return;
  auto tempo = dialogs::parse_tempo(new_project->tempo.get().text());
  // An invalid tempo leaves the dialog open with its text, and the current project untouched.
  if (!tempo) return;
  model::Project p =
      dialogs::new_project(new_project->name.get().text(), *tempo, new_project->meter, new_project->key);
  // The project above had to be built first, since it reads the dialog's fields. This does not go
  // through `close_new_project`, which would also keep the autosaves of the project being
  // replaced.
  new_project.reset();
  root().screens.new_project = false;
  focus_root();
  state().load(std::move(p), std::nullopt);
  root().document_replaced();
  leave_home();
}

// The result tells the caller whether there was a dialog to close.
bool ProjectFlows::close_new_project() {
  if (!new_project) return false;
  new_project.reset();
  root().screens.new_project = false;
  // The project that was to be replaced stays, and so does its crash copy.
  root().keep_autosaves();
  focus_root();
  notify();
  return true;
}

}  // namespace tavrin::app::shell
