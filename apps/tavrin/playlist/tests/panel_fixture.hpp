// The playlist panel over a real application state with a fake audio port, in the compact sizes of a
// 1224 x 600 panel, for the panel's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "playlist/panel.hpp"
#include "state/clock.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::playlist {

// Compact sizes: lanes start at x 112 and y 44, rows are 44 px, 64 px per bar (60 ticks per px).
constexpr float kX = 112, kY = 44, kRow = 44;

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  testing::FakePort* port = nullptr;
  AppState s;
  Panel pl;

  static model::Project song() {
    model::Project p = model::Project::create("Song");
    return p;
  }
  Fixture() : s(song(), make_port(), clock) {
    pl.measured_w = 1224;
    pl.measured_h = 600;
    pl.sync(s);
  }
  std::unique_ptr<AudioPort> make_port() {
    auto p = std::make_unique<testing::FakePort>();
    port = p.get();
    return p;
  }
  // A pattern clip placed directly through the edit path.
  model::ClipId add(std::size_t track, model::Ticks start, std::optional<model::Ticks> length = 3840) {
    auto r = s.edit(model::op::AddClip{model::PatternId("p1"), track, start, length}, "放置片段");
    EXPECT_TRUE(r.has_value());
    pl.sync(s);
    return std::get<model::objref::Clip>(r->touched.front().v).id;
  }
  std::size_t steps() const { return s.doc.history.undo_entries().size(); }
  std::string label() const {
    return s.doc.history.undo_entries().empty() ? "" : s.doc.history.undo_entries().back().label;
  }
  const model::PatternClip* clip(const model::ClipId& id) const {
    for (const auto& c : s.project().playlist.clips)
      if (c.id == id) return &c;
    return nullptr;
  }
  // Lane point of a tick on a row's clip body.
  static std::pair<float, float> at(double tick, std::size_t row) {
    return {kX + static_cast<float>(tick / 60.0), kY + static_cast<float>(row) * kRow + 20};
  }
  void press(std::pair<float, float> p, int clicks = 1, bool shift = false, bool alt = false,
             bool cmd = false) {
    pl.mouse_down(s, {p.first, p.second, clicks, shift, alt, cmd});
  }
  void move(std::pair<float, float> p, bool alt = false) { pl.drag_move(s, p.first, p.second, alt); }
  void release() {
    pl.drag_up(s);
    pl.sync(s);
  }
};

}  // namespace tavrin::app::playlist
