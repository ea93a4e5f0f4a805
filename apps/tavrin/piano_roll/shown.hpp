// What the grid shows in one frame: the row's notes with the gesture in progress applied as a preview,
// notes an agent has just written hidden until their reveal instant, the focus note of the readout
// card, the empty-row hint, the ghost notes of the other channels (built once per project revision and
// reveal state, not per frame), and the view following an agent's reveal.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/link.hpp"
#include "agent/reveal.hpp"
#include "piano_roll/panel.hpp"

namespace tavrin::app::piano_roll {

struct Ghost {
  Ticks start = 0;
  Ticks length = 0;
  std::uint32_t colour = 0;
  model::Pitch pitch = 0;
  bool operator==(const Ghost&) const = default;
};

struct Shown {
  std::vector<model::Note> notes;          // sorted by (start, pitch, id) after a preview
  std::shared_ptr<const IdSet> selection;  // never null
  std::optional<model::Note> focus;        // the readout card's note
  std::optional<std::string> hint;
};

inline constexpr const char* kHintBrush =
    "这个通道在这个 Pattern 里还没有音符。用画笔在网格上点一下，画出第一个。";
// "这个通道在这个 Pattern 里还没有音符。换到画笔（B），在网格上点一下。", the key in `key_text`'s name.
std::string hint_other();

// The shown notes of the target row for this frame. `selection`, when given, holds what the panel's
// selection holds (a copy the caller keeps while the selection stays, so a drag step of a large
// selection copies no set); without it the panel's selection is copied.
Shown shown_notes(const Panel& panel, std::span<const model::Note> row, const Target& t,
                  const std::optional<reveal::Frame>& frame,
                  std::shared_ptr<const IdSet> selection = nullptr);

// The other rows' notes as ghosts, sorted stably by (start, pitch). Rebuilt only when the project
// revision, the target or the reveal's state changes (while a reveal runs, notes still hidden stay out).
class GhostCache {
 public:
  std::shared_ptr<const std::vector<Ghost>> get(const AppState& state, const Target& t,
                                                const std::optional<reveal::Frame>& frame);
  std::uint64_t builds() const { return builds_; }

 private:
  struct Key {
    std::uint64_t revision = 0;
    model::PatternId pattern;
    model::ChannelId channel;
    std::size_t hidden = 0;  // notes still hidden by a running reveal
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key_;
  std::shared_ptr<const std::vector<Ghost>> ghosts_;
  std::uint64_t builds_ = 0;
};

// The view following a running reveal of the target row (first step of every render). `counter` is the
// reveal's request counter and `row` the row it names.
void follow_reveal(Panel& panel, const AppState& state, const Reveal& reveal, const Marks& marks,
                   const std::optional<reveal::Frame>& frame);

}  // namespace tavrin::app::piano_roll
