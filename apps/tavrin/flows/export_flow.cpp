// The flows' export: opening and closing the dialog, the path, and the running job.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "dialogs/export_form.hpp"
#include "dialogs/modal.hpp"
#include "dialogs/new_project.hpp"
#include "engine/plan.hpp"
#include "flows/flows.hpp"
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

namespace fs = std::filesystem;
using flow_parts::home_env;

// ---- export ----

void ProjectFlows::open_export() {
  // A second request while the dialog is open does nothing, so what has been typed there is kept.
  if (root().screens.home || export_dialog) return;
  const model::Project& project = state().project();
  ExportDialog d;
  d.settings = dialogs::open_export_settings(project, state().path, export_dir, home_env());
  // Without a Music folder the file goes to the home folder.
  if (const auto home = home_env(); home && d.settings.path) {
    // The change applies only if the proposed folder is exactly Music in the home:
    // ~/Music/Song.wav becomes ~/Song.wav when Music isn't a directory. With the error code the
    // check doesn't throw, and a folder that can't be examined counts as absent.
    std::error_code ec;
    const fs::path folder = d.settings.path->parent_path();
    if (folder == fs::path(*home) / "Music" && !fs::is_directory(folder, ec))
      d.settings.path = fs::path(*home) / d.settings.path->filename();
  }
  d.start_input = ui::TextInput::create(*window_);
  d.end_input = ui::TextInput::create(*window_);
  d.tail_input = ui::TextInput::create(*window_);
  // The texts are filled in before the subscriptions exist, so setting them doesn't reach the
  // listeners.
  d.start_input.update([&](ui::TextInput& t) { t.set_text(d.settings.start); });
  d.end_input.update([&](ui::TextInput& t) { t.set_text(d.settings.end); });
  d.tail_input.update([&](ui::TextInput& t) { t.set_text(fmt::format("{:.1f}", d.settings.tail_secs)); });
  // The listeners end up in the dialog, which this object owns. A strong pointer in them would
  // keep the object alive through itself.
  std::weak_ptr<ProjectFlows> weak = self_;
  // Makes one listener per field: 0 is the start, 1 the end, 2 the tail. Start and end are kept as
  // raw text and resolved in start_export. The tail is parsed on each change: a bad text leaves
  // the last good number in place and sets tail_invalid, which export_blocker passes on.
  auto listen = [weak](int which) {
    return [weak, which](const ui::TextInputEvent& e) {
      auto s = weak.lock();
      if (!s || !s->export_dialog) return;
      // Escape in a field is the dialog's Escape: cancel a running export, else close.
      if (e.kind == ui::TextInputEvent::Kind::Escape) {
        (void)s->export_cancel();
        // export_cancel may have destroyed the dialog, so nothing of it may be touched after the
        // call.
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
  // The listeners reach the dialog through `export_dialog`, not through the local `d`, so moving
  // it here is fine.
  export_dialog = std::move(d);
  // This flag mirrors `export_dialog`; close_export clears both, and they have to change together.
  root().screens.export_dialog = true;
  notify();
}

// Cancels a running job without waiting for it, then drops the dialog together with its fields,
// subscriptions and job. The view may already be gone, hence the upgrade.
void ProjectFlows::close_export() {
  if (!export_dialog) return;
  if (export_dialog->job) export_dialog->job->cancel();
  export_dialog.reset();
  if (auto e = view_.upgrade()) e->get().root().screens.export_dialog = false;
  focus_root();
  notify();
}

// With a job running, the first Escape just asks it to stop and the dialog stays open. The job
// stays set until poll_export sees its end, so closing takes another call after that.
ExportEscape ProjectFlows::export_cancel() {
  if (!export_dialog) return ExportEscape::NotOpen;
  if (export_dialog->job) {
    export_dialog->job->cancel();
    return ExportEscape::CancelledJob;
  }
  close_export();
  return ExportEscape::Closed;
}

// An empty result means that nothing blocks or that no dialog is open, so start_export has to
// check for the dialog itself.
std::optional<std::string> ProjectFlows::export_blocker() const {
  if (!export_dialog) return std::nullopt;
  auto* self = const_cast<ProjectFlows*>(this);
  return dialogs::export_blocker(export_dialog->settings, self->state().project(),
                                 export_dialog->tail_invalid);
}

void ProjectFlows::choose_export_path(bool start_after) {
  if (!export_dialog || export_dialog->job) return;
  const ExportSettings& st = export_dialog->settings;
  ui::FileDialogOptions o = file_panel("导出", "保存");
  switch (st.format) {
    case ExportFormat::Wav:
      o.name_filters = {"WAV 音频 (*.wav)"};
      break;
    case ExportFormat::Aac:
      o.name_filters = {"M4A 音频 (*.m4a)"};
      break;
    case ExportFormat::Midi:
      o.name_filters = {"MIDI 文件 (*.mid *.midi)"};
      break;
  }
  o.name_filters.emplace_back("所有文件 (*)");
  o.directory = st.path && st.path->has_parent_path() ? st.path->parent_path().string() : "/";
  if (st.path) o.suggested_name = st.path->filename().string();
  std::weak_ptr<ProjectFlows> weak = self_;
  // The answer arrives later, when the flows or the dialog may be gone, so both are checked again.
  // Cancelling the panel gives no path and leaves the settings as they were.
  window_->prompt_save_file(std::move(o),
                            [weak, start_after](std::optional<std::string> chosen, ui::Window&) {
                              auto s = weak.lock();
                              if (!s || !chosen || !s->export_dialog) return;
                              ExportDialog& d = *s->export_dialog;
                              dialogs::apply_chosen_path(d.settings, fs::path(*chosen));
                              // Remembers the folder as the starting point for the next
                              // open_export.
                              if (d.settings.path && d.settings.path->has_parent_path()) {
                                s->export_dir = d.settings.path->parent_path();
                              } else {
                                s->export_dir.reset();
                              }
                              // Must be set before start_export runs again; otherwise an existing
                              // file would bring the panel straight back up.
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
  // A file that exists but wasn't picked in the panel isn't overwritten silently: the panel opens
  // and, once a path is chosen, calls back into this method.
  if (fs::exists(*d.settings.path, ec) && !d.path_chosen) {
    choose_export_path(true);
    return;
  }
  // The job renders its own copy of the project. The range is resolved against that same copy,
  // which has to happen before it is moved into the job.
  model::Project copy = state().project();
  auto range = d.settings.resolve_range(copy);
  if (!range) return;
  ExportSettings settings = d.settings;
  // Changed in the job's settings only, so the dialog keeps the user's dither choice for other bit
  // depths.
  if (settings.bit_depth == 2) settings.dither = false;
  d.job.emplace(ExportJob::start(std::move(copy), settings, *range, assets_));
  d.phase = ExportPhase{ExportPhase::Kind::Running, 0, false, {}, {}};
  notify();
}

// Has to be called repeatedly while a job runs: it turns the job's state into the phase the dialog
// shows. An empty state means the job is still running.
void ProjectFlows::poll_export() {
  if (!export_dialog || !export_dialog->job) return;
  ExportDialog& d = *export_dialog;
  ExportPhase next;
  if (std::optional<JobState> st = d.job->state()) {
    // `st` is a separate value, so the job can go before its result is reported, and a new export
    // may start afterwards.
    d.job.reset();
    const dialogs::ExportStatus status = dialogs::export_status(*st);
    if (status.is_error) {
      state().say_error(status.text);
    } else {
      state().say(status.text);
    }
    // A result that is neither Done nor Failed leaves `next` at its default kind.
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
  // Redraws only when something visible changed: two polls that both give 41 percent notify at
  // most once.
  if (next != d.phase) {
    d.phase = next;
    notify();
  }
}

// Asks the job to stop and waits no longer than the limit, then drops it whether or not it
// finished in time. The dialog itself stays open, and no status is reported.
void ProjectFlows::end_export(Duration limit) {
  if (!export_dialog || !export_dialog->job) return;
  export_dialog->job->cancel();
  (void)export_dialog->job->wait_for(limit);
  export_dialog->job.reset();
}

}  // namespace tavrin::app::shell
