// The export dialog's rows, built by `ProjectFlows::render_export`: the settings it edits and the rows
// of each part (the form in export_view.cpp, the phase line and the footer in export_status.cpp).
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "flows/flows.hpp"
#include "model/project.hpp"
#include "ui/element.hpp"

namespace tavrin::app::shell {

// Wraps a change of the export dialog's settings: nothing while a job runs, and a change that makes the
// finished result stale clears the "done" phase.
struct ExportEdit {
  std::weak_ptr<ProjectFlows> weak;
  template <class F>
  auto operator()(F fn, bool leaves_done) const {
    return [weak = weak, fn, leaves_done](auto&&... args) {
      auto s = weak.lock();
      if (!s || !s->export_dialog || s->export_dialog->job) return;
      fn(*s->export_dialog, args...);
      if (leaves_done && s->export_dialog->phase.kind == ExportPhase::Kind::Done)
        s->export_dialog->phase = {};
      s->notify();
    };
  }
};

// The export dialog, a group of rows per function.
struct ExportView {
  std::weak_ptr<ProjectFlows> weak;
  ExportDialog& d;
  ExportSettings& st;
  const model::Project& project;
  bool running;
  decltype(st.resolve_range(project)) range;
  std::optional<std::string> blocker;
  std::uint8_t num, den;

  ui::Element header() const;
  // Format and range.
  void format_and_range(ui::Element& body) const;
  // The rows that depend on the format.
  void format_rows(ui::Element& body) const;
  // File and duration.
  void file_rows(ui::Element& body) const;
  ui::Element phase_area() const;
  ui::Element footer_row() const;
};

}  // namespace tavrin::app::shell
