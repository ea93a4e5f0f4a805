/*
 * Turns presses and pointer moves on the note grid into drag values, then writes a finished drag
 * to the project. Draw, move, resize and marquee keep their starting point and recompute from it
 * on every update, while the eraser gathers hits along the pointer's path. Notes are only read
 * until `commit`, which picks the branch for the drag's type and hands back any new selection or
 * brush length.
 */
#include "piano_roll/gestures.hpp"

#include <algorithm>
#include <cmath>

namespace tavrin::app::piano_roll {

namespace {

// Nearest multiple of the step, halves away from zero, so shifts may be negative: with a step of
// 240, 370 gives 480 and −130 gives −240.
Ticks round_to(double t, int snap) {
  if (const auto step = snap_step(snap))
    return static_cast<Ticks>(std::round(t / static_cast<double>(*step))) * *step;
  return static_cast<Ticks>(std::round(t));
}

}  // namespace

int GestureCtx::pitch_at(float grid_y) const noexcept {
  return 127 - static_cast<int>(std::floor(row_at(grid_y)));
}

PitchIndex PitchIndex::of(std::span<const model::Note> notes) {
  PitchIndex p;
  // Walking the row forwards keeps each list in row order, which `hit_note` needs to return the
  // last match.
  for (std::size_t i = 0; i < notes.size(); ++i)
    p.at[notes[i].pitch & 127].push_back(static_cast<std::uint32_t>(i));
  return p;
}

// ---- draw ----

std::optional<Draw> Draw::begin(const GestureCtx& c, std::vector<model::Pitch> pitches, Ticks requested,
                                float x, float y) {
  const double t = c.tick_at(x);
  // The length test also turns away an empty pattern, so the clamps below have valid ranges.
  if (pitches.empty() || t < 0 || t >= static_cast<double>(c.length)) return std::nullopt;
  // Floor rather than rounding starts the note in the cell under the pointer: with a step of 240,
  // tick 470 gives 240.
  Ticks start = 0;
  if (const auto step = snap_step(c.snap))
    start = static_cast<Ticks>(std::floor(t / static_cast<double>(*step))) * *step;
  else
    start = static_cast<Ticks>(std::round(t));
  // With the grid off, rounding can reach the pattern's end; stopping one tick earlier leaves room
  // for a length of 1.
  start = std::clamp<Ticks>(start, 0, c.length - 1);
  Draw d;
  d.pitches = std::move(pitches);
  d.start = start;
  d.length = std::clamp<Ticks>(requested, 1, c.length - start);
  d.press_x = x;
  d.press_y = y;
  return d;
}

void Draw::update(const GestureCtx& c, float x) {
  // Under 3 px the requested length stands; once set, the flag stays set even if the pointer comes
  // back.
  if (std::abs(x - press_x) >= 3) dragged = true;
  if (!dragged) return;
  const Ticks e = round_to(c.tick_at(x), c.snap);
  // The pattern's end wins over the smallest step: a note starting 40 ticks before it gets at most
  // 40.
  length = std::max<Ticks>(1, std::min(c.length - start, std::max(snap_min(c.snap), e - start)));
}

// ---- move ----

Move Move::begin(const GestureCtx& c, IdSet ids, model::NoteId anchor, float x, float y, bool copy) {
  Move m;
  // Must come before `ids` is moved from.
  m.group = edit::pick(c.notes, ids);
  m.ids = std::move(ids);
  m.anchor = anchor;
  m.press_x = x;
  m.press_y = y;
  m.press_tick = c.tick_at(x);
  m.press_pitch = c.pitch_at(y);
  m.copy = copy;
  return m;
}

void Move::update(const GestureCtx& c, float x, float y, bool shift, bool alt) {
  copy = alt;
  if (std::abs(x - press_x) >= 3 || std::abs(y - press_y) >= 3) moved = true;
  if (!moved) return;
  // The shift is snapped, not the position, so an off-grid note keeps its offset: 100 dragged by
  // 250 with a step of 240 lands on 340.
  Ticks ndt = round_to(c.tick_at(x) - press_tick, c.snap);
  int ndp = c.pitch_at(y) - press_pitch;
  // The axis with more pixel travel since the press wins, chosen afresh on every move; a tie keeps
  // the horizontal one.
  if (shift) {
    if (std::abs(x - press_x) >= std::abs(y - press_y))
      ndp = 0;
    else
      ndt = 0;
  }
  std::tie(dt, dp) = clamp_move(group, ndt, ndp, c.length);
}

// ---- resize ----

std::optional<Resize> Resize::begin(const GestureCtx& c, IdSet ids, model::NoteId anchor, float x, float y) {
  const auto it =
      std::find_if(c.notes.begin(), c.notes.end(), [&](const model::Note& n) { return n.id == anchor; });
  if (it == c.notes.end()) return std::nullopt;
  Resize r;
  r.ids = std::move(ids);
  r.anchor = anchor;
  r.press_x = x;
  r.press_y = y;
  r.press_tick = c.tick_at(x);
  r.end = it->start + it->length;
  return r;
}

void Resize::update(const GestureCtx& c, float x) {
  if (delta == 0 && std::abs(x - press_x) < 3) return;
  // Here the anchor's end is snapped, not the travel: end 500 dragged by 200 with a step of 240
  // gives 720, so delta is 220.
  const Ticks new_end = round_to(static_cast<double>(end) + c.tick_at(x) - press_tick, c.snap);
  delta = new_end - end;
}

// ---- marquee ----

void Marquee::update(const GestureCtx& c, float x, float y) {
  tick = c.tick_at(x);
  row = c.row_at(y);
}

IdSet Marquee::selection(std::span<const model::Note> notes) const {
  const double t0 = std::min(start_tick, tick), t1 = std::max(start_tick, tick);
  const float r0 = std::min(start_row, row), r1 = std::max(start_row, row);
  IdSet out = base;
  for (const model::Note& n : notes) {
    // Strict comparisons leave out notes that only touch the rectangle's border. Pitch 60 fills
    // rows 67 to 68.
    const bool inside = static_cast<double>(n.start)<t1&& static_cast<double>(n.start + n.length)> t0 &&
                        127.0f - n.pitch < r1 && 128.0f - n.pitch > r0;
    if (!inside) continue;
    if (subtract)
      out.erase(n.id);
    else
      out.insert(n.id);
  }
  return out;
}

// ---- erase ----

namespace {
void erase_at(Erase& e, const GestureCtx& c, const PitchIndex& index, float x, float y) {
  const int pitch = c.pitch_at(y);
  // `pitch_at` does not clamp, so this guards the 128-entry index.
  if (pitch < 0 || pitch > 127) return;
  if (const auto h = hit_note(c.notes, index.at[static_cast<std::size_t>(pitch)], c.view, x))
    e.hit.insert(c.notes[h->index].id);
}
}  // namespace

Erase Erase::begin(const GestureCtx& c, const PitchIndex& index, float x, float y) {
  Erase e;
  e.last_x = x;
  e.last_y = y;
  erase_at(e, c, index, x, y);
  return e;
}

void Erase::update(const GestureCtx& c, const PitchIndex& index, float x, float y) {
  const float dx = x - last_x, dy = y - last_y;
  // At least one sample, so a still pointer never divides by zero; a move of (10, −3) takes 3.
  const int n = std::clamp(static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / 4.0f)), 1, 512);
  for (int k = 1; k <= n; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(n);
    erase_at(*this, c, index, last_x + dx * f, last_y + dy * f);
  }
  last_x = x;
  last_y = y;
}

// ---- commit ----

Done commit(AppState& state, const Target& target, const Drag& drag, int snap) {
  Done done;
  const std::span<const model::Note> notes = target.notes(state.project());
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Draw>) {
          std::vector<model::NoteSpec> specs;
          for (model::Pitch p : d.pitches) specs.push_back({p, d.start, d.length, d.velocity, d.slide});
          done.created = edit::add(state, target, std::move(specs), draw_label(d));
          // When nothing was created the selection stays unset rather than becoming empty.
          if (!done.created.empty()) done.selection = IdSet(done.created.begin(), done.created.end());
          if (d.dragged) done.brush_len = d.length;
        } else if constexpr (std::is_same_v<T, Move>) {
          const auto ids = move_notes(state, target, d.ids, d.dt, d.dp, d.copy);
          if (!ids.empty()) done.selection = IdSet(ids.begin(), ids.end());
        } else if constexpr (std::is_same_v<T, Resize>) {
          const Ticks step = snap_min(snap);
          std::vector<model::NoteEdit> edits;
          std::optional<Ticks> anchor_len;
          for (const model::Note& n : edit::pick(notes, d.ids)) {
            // A note already shorter than the step may keep its length but not shrink: with a step
            // of 240, length 100 stays 100 while 400 with delta −200 stops at 240.
            const Ticks lo = std::max<Ticks>(1, std::min(step, n.length));
            const Ticks hi = std::max(lo, target.length - n.start);
            const Ticks len = std::clamp(n.length + d.delta, lo, hi);
            if (n.id == d.anchor) anchor_len = len;
            if (len != n.length) edits.push_back({.id = n.id, .length = len});
          }
          if (edit::update(state, target, std::move(edits), "改变音符长度") && anchor_len)
            done.brush_len = anchor_len;
        } else if constexpr (std::is_same_v<T, Marquee>) {
          done.selection = d.selection(notes);
        } else if constexpr (std::is_same_v<T, VelocityDrag>) {
          std::vector<model::NoteEdit> edits;
          // Going through the row's present notes skips dragged values whose note is gone.
          for (const model::Note& n : notes) {
            auto it = d.values.find(n.id);
            if (it == d.values.end()) continue;
            const auto v = std::clamp<std::uint8_t>(it->second, 1, 127);
            if (v != n.velocity) edits.push_back({.id = n.id, .velocity = v});
          }
          (void)edit::update(state, target, std::move(edits), "调整力度");
        } else if constexpr (std::is_same_v<T, Erase>) {
          (void)edit::remove(state, target, d.hit, "删除音符");
        }
      },
      drag);
  return done;
}

}  // namespace tavrin::app::piano_roll
