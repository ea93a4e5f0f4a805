#include "flows/flows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "dialogs/export_form.hpp"
#include "dialogs/new_project.hpp"
#include "engine/plan.hpp"
#include "dialogs/modal.hpp"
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
using ui::Element;

std::optional<std::string> home_env() {
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  return std::nullopt;
}

std::string tempo_text(double bpm) {
  if (bpm == std::floor(bpm)) return fmt::format("{}", static_cast<long long>(bpm));
  return fmt::format("{:.1f}", bpm);
}

}  // namespace

ExampleInfo example_info(const model::Project& song) {
  ExampleInfo info;
  std::int64_t end = 0;
  for (const model::PatternClip& c : song.playlist.clips) end = std::max<std::int64_t>(end, c.start + c.length);
  const std::int64_t denom = std::max<std::int64_t>(song.meter.denominator, 1);
  const std::int64_t bar = std::max<std::int64_t>(song.meter.numerator * (3840 / denom), 1);
  const std::int64_t bars = (end + bar - 1) / bar;
  info.summary = fmt::format("{} BPM · {} · {} 小节", tempo_text(song.tempo_bpm), key_label(song.key), bars);
  const float length = end < 2 ? 1.0f : static_cast<float>(end);
  for (const engine::TickNote& n : engine::expand_song(song)) {
    if (static_cast<float>(n.start) >= length) continue;
    const float w = std::min(static_cast<float>(std::max<std::int64_t>(n.end - n.start, 120)) / length, 1.0f);
    info.notes.push_back(ExampleNote{n.channel, static_cast<float>(n.start) / length, w});
  }
  return info;
}

// ---- wiring ----

ProjectFlows::ProjectFlows(const ui::Entity<RootView>& view, ui::Window& window,
                           std::optional<std::filesystem::path> assets)
    : view_(view.downgrade()), window_(&window), assets_(std::move(assets)) {}

std::shared_ptr<ProjectFlows> ProjectFlows::attach(const ui::Entity<RootView>& view, ui::Window& window,
                                                   std::optional<std::filesystem::path> assets) {
  std::shared_ptr<ProjectFlows> f(new ProjectFlows(view, window, std::move(assets)));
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
    if (earlier) earlier();
    if (auto s = weak.lock()) s->end_export(std::chrono::seconds(2));
  };
  window.refresh();
  return f;
}

RootState& ProjectFlows::root() { return view_.upgrade()->get().root(); }
AppState& ProjectFlows::state() { return root().state(); }
void ProjectFlows::notify() {
  if (auto e = view_.upgrade()) {
    e->get().root().state_entity().notify();
    e->notify();
  }
}
void ProjectFlows::focus_root() {
  if (auto e = view_.upgrade()) window_->focus(e->get().focus());
}

void ProjectFlows::run_flow(const Then& then) {
  if (!view_.upgrade()) return;
  switch (then.kind) {
    case Then::Kind::NewProject:
      open_new_project();
      break;
    case Then::Kind::OpenProject: {
      ui::FileDialogOptions o = file_panel("打开工程", "打开");
      if (auto h = home_env()) o.directory = *h;
      o.name_filters = {"Tavrin 工程 (*.tavrin)", "所有文件 (*)"};
      std::weak_ptr<ProjectFlows> weak = self_;
      window_->prompt_open_file(std::move(o), [weak](std::optional<std::string> path, ui::Window&) {
        auto s = weak.lock();
        if (!s || !s->view_.upgrade()) return;
        if (path) {
          (void)s->open_path(*path);
        } else {
          s->root().keep_autosaves();
        }
        s->notify();
      });
      break;
    }
    case Then::Kind::OpenExample:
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
  close_export();
  new_project.reset();
  root().screens.new_project = false;
  model::Project scratch = model::Project::create(std::string(dialogs::kUntitledName));
  scratch.tempo_bpm = 90.0;
  state().load(std::move(scratch), std::nullopt);
  root().document_replaced();
  state().expanded_editor.reset();
  home = Home{};
  home->example = example_info(demo::night_flight());
  root().screens.home = true;
  refresh_home();
  focus_root();
  notify();
}

void ProjectFlows::refresh_home() {
  if (!home) return;
  RootState& r = root();
  home->recent = r.recent_file ? dialogs::recent_rows(RecentList::load(*r.recent_file)) : std::vector<dialogs::RecentRow>{};
  home->autosaves = r.autosave_dir ? find_autosaves(*r.autosave_dir) : std::vector<Autosave>{};
  home->confirm_discard.reset();
  home->row_menu.reset();
}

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
  remember_recent();
  leave_home();
  return true;
}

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
  const Autosave copy = home->autosaves[index];
  discard_recovered_autosave(state(), copy);
  refresh_home();
  notify();
}

// ---- new project ----

void ProjectFlows::open_new_project() {
  NewProjectDialog d{ui::TextInput::create(*window_, std::string(dialogs::kUntitledName)),
                     ui::TextInput::create(*window_), model::Key{9, model::KeyMode::Minor}, model::Meter{4, 4}, false, {}};
  d.name.update([](ui::TextInput& t) { t.set_text(std::string(dialogs::kUntitledName)); });
  d.tempo.update([](ui::TextInput& t) { t.set_text(std::string(dialogs::kDefaultTempoText)); });
  std::weak_ptr<ProjectFlows> weak = self_;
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
  const ui::FocusHandle focus = d.name.get().focus_handle();
  new_project = std::move(d);
  root().screens.new_project = true;
  window_->focus(focus);
  notify();
}

void ProjectFlows::create_new_project() {
  if (!new_project) return;
  auto tempo = dialogs::parse_tempo(new_project->tempo.get().text());
  if (!tempo) return;
  model::Project p =
      dialogs::new_project(new_project->name.get().text(), *tempo, new_project->meter, new_project->key);
  new_project.reset();
  root().screens.new_project = false;
  focus_root();
  state().load(std::move(p), std::nullopt);
  root().document_replaced();
  leave_home();
}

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

// ---- export ----

void ProjectFlows::open_export() {
  if (root().screens.home || export_dialog) return;
  const model::Project& project = state().project();
  ExportDialog d;
  d.settings = dialogs::open_export_settings(project, state().path, export_dir, home_env());
  // Without a Music folder the file goes to the home folder.
  if (const auto home = home_env(); home && d.settings.path) {
    std::error_code ec;
    const fs::path folder = d.settings.path->parent_path();
    if (folder == fs::path(*home) / "Music" && !fs::is_directory(folder, ec))
      d.settings.path = fs::path(*home) / d.settings.path->filename();
  }
  d.start_input = ui::TextInput::create(*window_);
  d.end_input = ui::TextInput::create(*window_);
  d.tail_input = ui::TextInput::create(*window_);
  d.start_input.update([&](ui::TextInput& t) { t.set_text(d.settings.start); });
  d.end_input.update([&](ui::TextInput& t) { t.set_text(d.settings.end); });
  d.tail_input.update([&](ui::TextInput& t) { t.set_text(fmt::format("{:.1f}", d.settings.tail_secs)); });
  std::weak_ptr<ProjectFlows> weak = self_;
  auto listen = [weak](int which) {
    return [weak, which](const ui::TextInputEvent& e) {
      auto s = weak.lock();
      if (!s || !s->export_dialog) return;
      // Escape in a field is the dialog's Escape: cancel a running export, else close.
      if (e.kind == ui::TextInputEvent::Kind::Escape) {
        (void)s->export_cancel();
        return;
      }
      if (e.kind != ui::TextInputEvent::Kind::Changed) return;
      ExportDialog& x = *s->export_dialog;
      if (which == 0) x.settings.start = x.start_input.get().text();
      if (which == 1) x.settings.end = x.end_input.get().text();
      if (which == 2) {
        if (auto t = dialogs::parse_tail(x.tail_input.get().text())) {
          x.settings.tail_secs = *t;
          x.tail_invalid = false;
        } else {
          x.tail_invalid = true;
        }
      }
      s->notify();
    };
  };
  d.subscriptions.push_back(ui::subscribe<ui::TextInputEvent>(d.start_input, listen(0)));
  d.subscriptions.push_back(ui::subscribe<ui::TextInputEvent>(d.end_input, listen(1)));
  d.subscriptions.push_back(ui::subscribe<ui::TextInputEvent>(d.tail_input, listen(2)));
  export_dialog = std::move(d);
  root().screens.export_dialog = true;
  notify();
}

void ProjectFlows::close_export() {
  if (!export_dialog) return;
  if (export_dialog->job) export_dialog->job->cancel();
  export_dialog.reset();
  if (auto e = view_.upgrade()) e->get().root().screens.export_dialog = false;
  focus_root();
  notify();
}

ExportEscape ProjectFlows::export_cancel() {
  if (!export_dialog) return ExportEscape::NotOpen;
  if (export_dialog->job) {
    export_dialog->job->cancel();
    return ExportEscape::CancelledJob;
  }
  close_export();
  return ExportEscape::Closed;
}

std::optional<std::string> ProjectFlows::export_blocker() const {
  if (!export_dialog) return std::nullopt;
  auto* self = const_cast<ProjectFlows*>(this);
  return dialogs::export_blocker(export_dialog->settings, self->state().project(), export_dialog->tail_invalid);
}

void ProjectFlows::choose_export_path(bool start_after) {
  if (!export_dialog || export_dialog->job) return;
  const ExportSettings& st = export_dialog->settings;
  ui::FileDialogOptions o = file_panel("导出", "保存");
  switch (st.format) {
    case ExportFormat::Wav: o.name_filters = {"WAV 音频 (*.wav)"}; break;
    case ExportFormat::Aac: o.name_filters = {"M4A 音频 (*.m4a)"}; break;
    case ExportFormat::Midi: o.name_filters = {"MIDI 文件 (*.mid *.midi)"}; break;
  }
  o.name_filters.emplace_back("所有文件 (*)");
  o.directory = st.path && st.path->has_parent_path() ? st.path->parent_path().string() : "/";
  if (st.path) o.suggested_name = st.path->filename().string();
  std::weak_ptr<ProjectFlows> weak = self_;
  window_->prompt_save_file(std::move(o), [weak, start_after](std::optional<std::string> chosen, ui::Window&) {
    auto s = weak.lock();
    if (!s || !chosen || !s->export_dialog) return;
    ExportDialog& d = *s->export_dialog;
    dialogs::apply_chosen_path(d.settings, fs::path(*chosen));
    if (d.settings.path && d.settings.path->has_parent_path()) {
      s->export_dir = d.settings.path->parent_path();
    } else {
      s->export_dir.reset();
    }
    d.path_chosen = true;
    s->notify();
    if (start_after) s->start_export();
  });
}

void ProjectFlows::start_export() {
  if (export_blocker()) return;
  if (!export_dialog || !export_dialog->settings.path || export_dialog->job) return;
  ExportDialog& d = *export_dialog;
  std::error_code ec;
  if (fs::exists(*d.settings.path, ec) && !d.path_chosen) {
    choose_export_path(true);
    return;
  }
  model::Project copy = state().project();
  auto range = d.settings.resolve_range(copy);
  if (!range) return;
  ExportSettings settings = d.settings;
  if (settings.bit_depth == 2) settings.dither = false;
  d.job.emplace(ExportJob::start(std::move(copy), settings, *range, assets_));
  d.phase = ExportPhase{ExportPhase::Kind::Running, 0, false, {}, {}};
  notify();
}

void ProjectFlows::poll_export() {
  if (!export_dialog || !export_dialog->job) return;
  ExportDialog& d = *export_dialog;
  ExportPhase next;
  if (std::optional<JobState> st = d.job->state()) {
    d.job.reset();
    const dialogs::ExportStatus status = dialogs::export_status(*st);
    if (status.is_error) {
      state().say_error(status.text);
    } else {
      state().say(status.text);
    }
    if (auto* done = std::get_if<JobState::Done>(&st->value)) {
      next.kind = ExportPhase::Kind::Done;
      next.path = done->path;
    } else if (auto* failed = std::get_if<JobState::Failed>(&st->value)) {
      next.kind = ExportPhase::Kind::Failed;
      next.reason = failed->text;
    }
    d.phase = next;
    notify();
    return;
  }
  next.kind = ExportPhase::Kind::Running;
  next.percent = dialogs::export_percent(d.job->done(), d.job->total());
  next.writing = d.job->rendered();
  if (next != d.phase) {
    d.phase = next;
    notify();
  }
}

void ProjectFlows::end_export(Duration limit) {
  if (!export_dialog || !export_dialog->job) return;
  export_dialog->job->cancel();
  (void)export_dialog->job->wait_for(limit);
  export_dialog->job.reset();
}

}  // namespace tavrin::app::shell
