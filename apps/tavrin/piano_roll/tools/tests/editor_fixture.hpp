// A one-channel song ("Lead", ch1, in pattern p1 of one 4/4 bar) in an application state, and note edit
// functions over it that send one labelled edit each, as the piano roll's own do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"
#include "piano_roll/tools/run.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::piano_roll::testing {

inline const model::PatternId kPattern{"p1"};
inline const model::ChannelId kLead{"ch1"};

// The song with the given notes in the lead's row; no undo steps.
inline model::Project lead_song(std::vector<model::NoteSpec> notes) {
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddChannel{"Lead", model::Instrument::synth(), {}, {}, {}});
  if (!notes.empty()) ops.push_back(model::op::AddNotes{kPattern, kLead, std::move(notes)});
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

inline std::span<const model::Note> lead_notes(const AppState& s) {
  const model::Pattern* p = s.project().pattern(kPattern);
  if (p == nullptr) return {};
  auto it = p->rows.find(kLead);
  return it == p->rows.end() ? std::span<const model::Note>{}
                             : std::span<const model::Note>(it->second.notes);
}

// Edit functions on `pattern` (a pattern that does not exist makes every edit fail).
inline NoteEditor note_editor(AppState& s, model::PatternId pattern = kPattern) {
  NoteEditor e;
  e.update = [&s, pattern](std::vector<model::NoteEdit> edits, std::string_view label) {
    return s.edit(model::op::UpdateNotes{pattern, kLead, std::move(edits)}, std::string(label)).has_value();
  };
  e.replace = [&s, pattern](std::vector<model::NoteId> remove, std::vector<model::NoteSpec> specs,
                            std::string_view label) -> std::optional<std::vector<model::NoteId>> {
    std::set<model::NoteId> before;
    for (const model::Note& n : lead_notes(s)) before.insert(n.id);
    std::vector<model::Op> ops;
    ops.push_back(model::op::RemoveNotes{pattern, kLead, std::move(remove)});
    ops.push_back(model::op::AddNotes{pattern, kLead, std::move(specs)});
    if (!s.edit_batch(std::move(ops), std::string(label))) return std::nullopt;
    std::vector<model::NoteId> made;
    for (const model::Note& n : lead_notes(s))
      if (!before.contains(n.id)) made.push_back(n.id);
    return made;
  };
  return e;
}

inline std::size_t undo_steps(const AppState& s) {
  return s.doc.history.undo_entries().size();
}
inline std::string last_label(const AppState& s) {
  const auto& u = s.doc.history.undo_entries();
  return u.empty() ? std::string() : u.back().label;
}
inline std::string status_text(const AppState& s) {
  return s.status ? s.status->text : std::string();
}

}  // namespace tavrin::app::piano_roll::testing
