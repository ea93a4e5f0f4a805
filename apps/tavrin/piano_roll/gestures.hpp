// The pointer gestures of the note grid as a machine of values: what a press starts (draw, move or copy,
// resize, marquee, erase, the lane's velocity drag), how each pointer move updates it, and the one
// labelled edit its release commits. A drag edits nothing while it lasts (the shown notes preview it);
// dropping the value is the abort and leaves nothing behind.
//
// Coordinates are grid-local: (x − 64, y − 28) of the canvas. The lane's velocity drag takes lane-local
// coordinates (lane.hpp).
//
// Threads: the UI thread for `commit` (it edits the application state); the rest is pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "piano_roll/edit.hpp"
#include "piano_roll/geometry.hpp"
#include "piano_roll/lane.hpp"

namespace tavrin::app::piano_roll {

// What a gesture reads of the panel: the view, the snap, the pattern length and the target row's notes.
struct GestureCtx {
  View view;
  int snap = kSnapDefault;
  Ticks length = 0;
  std::span<const model::Note> notes;

  double tick_at(float grid_x) const noexcept {
    return (grid_x / view.px_per_beat + view.scroll_x) * kTicksPerBeat;
  }
  float row_at(float grid_y) const noexcept { return grid_y / view.row_h + view.top_row; }
  int pitch_at(float grid_y) const noexcept;  // 127 − floor(row), unclamped
};

// The notes of each pitch, as indices in row order: built once per row revision, so that the eraser
// finds notes without scanning the whole row for every sample.
struct PitchIndex {
  std::array<std::vector<std::uint32_t>, 128> at;
  static PitchIndex of(std::span<const model::Note> notes);
};

struct Draw {
  std::vector<model::Pitch> pitches;
  Ticks start = 0;
  Ticks length = 1;
  float press_x = 0, press_y = 0;
  bool slide = false;
  bool dragged = false;
  std::uint8_t velocity = 100;

  // None outside the pattern or without pitches.
  static std::optional<Draw> begin(const GestureCtx& c, std::vector<model::Pitch> pitches, Ticks requested,
                                   float x, float y);
  void update(const GestureCtx& c, float x);
};

struct Move {
  IdSet ids;
  model::NoteId anchor;
  float press_x = 0, press_y = 0;
  double press_tick = 0;
  Ticks dt = 0;
  int press_pitch = 0;
  int dp = 0;
  bool copy = false;
  bool moved = false;
  // The picked group's extent at the press, for clamping every move without picking again.
  std::vector<model::Note> group;

  static Move begin(const GestureCtx& c, IdSet ids, model::NoteId anchor, float x, float y, bool copy);
  void update(const GestureCtx& c, float x, float y, bool shift, bool alt);
};

struct Resize {
  IdSet ids;
  model::NoteId anchor;
  float press_x = 0, press_y = 0;
  double press_tick = 0;
  Ticks end = 0;
  Ticks delta = 0;

  static std::optional<Resize> begin(const GestureCtx& c, IdSet ids, model::NoteId anchor, float x, float y);
  void update(const GestureCtx& c, float x);
};

struct Marquee {
  double start_tick = 0, tick = 0;
  IdSet base;
  float start_row = 0, row = 0;
  bool subtract = false;

  void update(const GestureCtx& c, float x, float y);
  // `base` with the notes inside the rectangle added (or removed when subtracting).
  IdSet selection(std::span<const model::Note> notes) const;
};

struct Erase {
  IdSet hit;
  float last_x = 0, last_y = 0;

  static Erase begin(const GestureCtx& c, const PitchIndex& index, float x, float y);
  // Samples the path from the last point every 4 px (at most 512 samples).
  void update(const GestureCtx& c, const PitchIndex& index, float x, float y);
};

using Drag = std::variant<Draw, Move, Resize, Marquee, VelocityDrag, Erase>;

// A press on the keys column, the ruler or a scroll-bar thumb.
struct Press {
  enum class Kind : std::uint8_t { Key, Ruler, HThumb, VThumb };
  Kind kind = Kind::Ruler;
  int pitch = 0;   // Key: the sounding pitch
  float grab = 0;  // thumbs: the grab offset from the thumb's start
};

// What a committed drag leaves for the panel.
struct Done {
  std::optional<IdSet> selection;
  std::optional<Ticks> brush_len;
  std::vector<model::NoteId> created;
};

// The release of a drag: at most one labelled edit (none when nothing changes).
Done commit(AppState& state, const Target& target, const Drag& drag, int snap);

// The undo label of a drawn drag.
inline const char* draw_label(const Draw& d) {
  return d.pitches.size() > 1 ? "和弦印章" : "画音符";
}

}  // namespace tavrin::app::piano_roll
