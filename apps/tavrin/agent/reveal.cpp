/*
 * Looks up reveal instants: an entry is hidden while now lies before its instant, and one without
 * an instant is visible. Frame and RowNotes point into the Reveal instead of copying it, so the
 * reveal must outlive them and stay unchanged during a drawing pass.
 */
#include "agent/reveal.hpp"

#include "agent/pace.hpp"

namespace tavrin::app::reveal {

bool running(const Reveal& reveal, std::uint64_t revision, Instant now, DemoPace pace) noexcept {
  // The end is exclusive: at the until instant itself the reveal no longer runs.
  return pace != DemoPace::Off && reveal.revision == revision && reveal.until && now < *reveal.until;
}

bool RowNotes::hidden(const model::NoteId& id) const {
  auto it = times_->find(id);
  return it != times_->end() && now_ < it->second;
}

std::optional<Frame> Frame::of(const Reveal& reveal, std::uint64_t revision, Instant now, DemoPace pace) {
  if (!running(reveal, revision, now, pace)) return std::nullopt;
  return Frame(reveal, now);
}

bool Frame::step_hidden(const model::PatternId& pattern, const model::ChannelId& channel,
                        std::uint32_t step) const {
  auto row = reveal_->steps.find({pattern, channel});
  if (row == reveal_->steps.end()) return false;
  auto it = row->second.find(step);
  return it != row->second.end() && now_ < it->second;
}

std::optional<RowNotes> Frame::row_notes(const model::PatternId& pattern,
                                         const model::ChannelId& channel) const {
  auto row = reveal_->notes.find({pattern, channel});
  if (row == reveal_->notes.end()) return std::nullopt;
  return RowNotes(row->second, now_);
}

bool Frame::clip_hidden(const model::ClipId& clip) const {
  auto it = reveal_->clips.find(clip);
  return it != reveal_->clips.end() && now_ < it->second;
}

bool finish_on_press(AppState& state, AgentLink& link) {
  // This is the same test that lets a Frame exist, so a press outside a running reveal leaves it
  // alone and reports false.
  if (!running(link.reveal, state.project().revision, state.clock().now(), current_pace())) return false;
  link.reveal.clear();
  return true;
}

}  // namespace tavrin::app::reveal
