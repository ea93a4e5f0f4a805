// What the editors read of the reveal of an agent's edit while they draw: `Frame`, the reveal as one
// drawing pass sees it (which steps, notes and clips are still hidden at that instant), and
// `finish_on_press`, with which a press in an editor shows everything at once.
//
// A frame exists only while the reveal runs: the project is still at the revision the reveal belongs
// to, its end lies ahead, and the demo pace is not off. Outside that the editors draw everything.
//
// Threads: the UI thread (the demo pace is read without locking).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "agent/link.hpp"
#include "state/app_state.hpp"
#include "state/clock.hpp"
#include "state/menus.hpp"

namespace tavrin::app::reveal {

// Whether the reveal runs at `now` for a project at `revision` under `pace`.
bool running(const Reveal& reveal, std::uint64_t revision, Instant now, DemoPace pace) noexcept;

// The notes of one row with their reveal instants, as seen at one instant.
class RowNotes {
 public:
  RowNotes(const std::map<model::NoteId, Instant>& times, Instant now) : times_(&times), now_(now) {}
  // A note with an instant later than now; a note without one is visible.
  bool hidden(const model::NoteId& id) const;

 private:
  const std::map<model::NoteId, Instant>* times_;
  Instant now_;
};

class Frame {
 public:
  // The frame of a drawing pass at `now`; none when the reveal does not run.
  static std::optional<Frame> of(const Reveal& reveal, std::uint64_t revision, Instant now, DemoPace pace);

  bool step_hidden(const model::PatternId& pattern, const model::ChannelId& channel,
                   std::uint32_t step) const;
  // None when the row has nothing scheduled.
  std::optional<RowNotes> row_notes(const model::PatternId& pattern, const model::ChannelId& channel) const;
  bool clip_hidden(const model::ClipId& clip) const;
  Instant now() const { return now_; }

 private:
  Frame(const Reveal& reveal, Instant now) : reveal_(&reveal), now_(now) {}
  const Reveal* reveal_;
  Instant now_;
};

// A press in an editor's area: when the reveal runs (at the state's clock and the current pace), it is
// cleared so that every hidden step, note and clip shows. True when it ended one; the caller notifies
// the state's observers.
bool finish_on_press(AppState& state, AgentLink& link);

}  // namespace tavrin::app::reveal
