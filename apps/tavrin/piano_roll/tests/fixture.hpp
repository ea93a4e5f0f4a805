// A small project for the piano roll's window-free tests: one 4/4 pattern of `bars` bars, two channels
// ("Lead" selected, "Bass" with a note of its own), the recording audio port, a manual clock and the
// panel measured at the default 1224 × 700 body with the default view, so window coordinates are
// canvas coordinates. Timers run from a manual list.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/ops.hpp"
#include "piano_roll/panel.hpp"
#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::piano_roll::test {

struct Roll {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<std::vector<std::string>> calls;
  std::unique_ptr<AppState> state;
  Panel panel;
  model::ChannelId lead, bass;
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void(Panel&, AppState&)> fn;
  };
  std::vector<Timer> timers;
  std::chrono::milliseconds elapsed{0};

  explicit Roll(std::uint32_t bars = 4) {
    auto port = std::make_unique<testing::FakePort>();
    calls = port->calls;
    state = std::make_unique<AppState>(model::Project::create("Song"), std::move(port), clock);
    lead = *state->add_channel("Lead", model::Instrument{});
    bass = *state->add_channel("Bass", model::Instrument{});
    (void)state->edit(model::op::SetPattern{.pattern = model::PatternId("p1"), .length_bars = bars}, "len");
    state->selection.pattern = model::PatternId("p1");
    state->selection.channel = lead;
    state->expanded_editor = EditorKind::PianoRoll;
    panel.schedule = [this](int ms, std::function<void(Panel&, AppState&)> fn) {
      timers.push_back({elapsed + std::chrono::milliseconds(ms), std::move(fn)});
    };
    (void)panel.sync(*state);
    (void)panel.set_canvas(*state, Canvas{0, 0, 1224, 700});
    panel.view = View{};
    calls->clear();
  }

  // Advances the clock and runs the timers that fell due.
  void run(int ms) {
    elapsed += std::chrono::milliseconds(ms);
    clock->advance(std::chrono::milliseconds(ms));
    auto due = std::partition(timers.begin(), timers.end(), [&](const Timer& t) { return t.due > elapsed; });
    std::vector<Timer> ready(std::make_move_iterator(due), std::make_move_iterator(timers.end()));
    timers.erase(due, timers.end());
    for (Timer& t : ready) t.fn(panel, *state);
  }

  Target target() const { return *Target::of(*state); }
  std::span<const model::Note> notes() const { return target().notes(state->project()); }
  model::NoteId add(model::Pitch pitch, Ticks start, Ticks length = 240, std::uint8_t velocity = 100,
                    bool slide = false, const std::optional<model::ChannelId>& channel = std::nullopt) {
    Target t = target();
    if (channel) t.channel = *channel;
    return edit::add(*state, t, {{pitch, start, length, velocity, slide}}, "add").at(0);
  }
  const model::Note* note(model::NoteId id) const {
    for (const model::Note& n : notes())
      if (n.id == id) return &n;
    return nullptr;
  }
  std::string undo_label() const {
    const auto& u = state->doc.history.undo_entries();
    return u.empty() ? std::string() : u.back().label;
  }
  std::size_t undo_depth() const { return state->doc.history.undo_entries().size(); }
  std::string status() const { return state->status ? state->status->text : std::string(); }

  // The window point at the middle of the row of `pitch`, `tick` from the pattern start (default view).
  static Point at(double tick, int pitch) {
    const View v;
    return {tick_x(v, tick), pitch_top(v, pitch) + v.row_h / 2};
  }
};

// The port's note calls ("note_on ch1 60 100", "note_off ch1 60").
inline std::vector<std::string> note_calls(const Roll& r) {
  std::vector<std::string> out;
  for (const std::string& c : *r.calls)
    if (c.rfind("note_", 0) == 0) out.push_back(c);
  return out;
}

}  // namespace tavrin::app::piano_roll::test
