// Helpers shared by the edit-operation tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::model::testing {

// Applies an operation that must succeed; fails the test with the error text otherwise.
inline Outcome ok(Project& p, Op op) {
  auto r = apply(p, std::move(op));
  EXPECT_TRUE(r.has_value()) << (r ? std::string() : r.error().message());
  return r ? std::move(*r) : Outcome{};
}

// Applies an operation that must fail, checks that the project is exactly as it was, gives the error text.
inline std::string fails(Project& p, Op op) {
  const Project before = p;
  auto r = apply(p, std::move(op));
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(p, before);
  EXPECT_EQ(p.revision, before.revision);
  return r ? std::string("<succeeded>") : r.error().message();
}

inline std::vector<std::string> fields(const Outcome& o) {
  std::vector<std::string> out;
  for (const auto& w : o.warnings) out.push_back(w.field);
  return out;
}

inline std::vector<std::string> messages(const Outcome& o) {
  std::vector<std::string> out;
  for (const auto& w : o.warnings) out.push_back(w.message);
  return out;
}

// A new song with `n` synth channels ch1..chN.
inline Project song(int channels = 1) {
  Project p = Project::create("Demo");
  for (int i = 0; i < channels; ++i) {
    op::AddChannel a;
    a.name = "Ch " + std::to_string(i + 1);
    a.instrument = Instrument::synth();
    ok(p, a);
  }
  return p;
}

inline NoteSpec spec(Pitch pitch, Ticks start, Ticks length, std::uint8_t velocity = 100) {
  NoteSpec s;
  s.pitch = pitch;
  s.start = start;
  s.length = length;
  s.velocity = velocity;
  return s;
}

inline const PatternRow* row(const Project& p, std::size_t pattern, const char* channel) {
  const auto& rows = p.patterns[pattern]->rows;
  auto it = rows.find(ChannelId(channel));
  return it == rows.end() ? nullptr : &it->second;
}

}  // namespace tavrin::model::testing
