// The arrange tool: reads an arrangement text (section lines "## Intro @1" and track lines
// "1: p1 x4 | _ x2 | p2@9/2") and makes every named playlist track hold exactly the clips the text
// describes, replacing the section markers when the text has section lines. The writer of the same text
// is `arrange::write` (text_arrange.hpp); reading the writer's output back changes nothing.
//
// Threads: pure functions and a write handler; any thread, no state.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/reply.hpp"
#include "agent/text/text_arrange.hpp"
#include "agent/tools/write_frame.hpp"
#include "model/project.hpp"

namespace tavrin::agent::arrange {

// One clip the text asks for.
struct Placement {
  model::PatternId pattern;
  std::size_t track = 0;  // counted from 0
  model::Ticks start = 0;
  model::Ticks length = 0;
  bool operator==(const Placement&) const = default;
};

// A text after reading.
struct Arrangement {
  std::vector<std::size_t> tracks;  // the tracks the text names (from 0), in line order, each once
  std::vector<Placement> placements;
  // Present as soon as the text holds a section line: (name, position) in text order.
  std::optional<std::vector<std::pair<std::string, model::Ticks>>> sections;
};

// The fixed explanation appended to most reading errors.
extern const std::string_view kHint;

// A length: "{n}t" ticks, or a decimal number of bars (x × bar ticks, rounded half away from zero).
// None unless the result is above 0 (and, for bars, x is finite).
std::optional<model::Ticks> parse_bars_len(std::string_view text, model::Ticks bar_ticks);

// Reads a whole arrangement text against the project (its meter, tracks and patterns); the first
// problem ends the reading with its agent-facing text.
std::expected<Arrangement, std::string> read(const model::Project& project, std::string_view text);

}  // namespace tavrin::agent::arrange

namespace tavrin::agent {

// Handler of arrange: reads the text, declares the section markers (when any), replaces the clips of
// every named track that differs, and answers {"song_bars", "seconds", "playlist"}.
ToolResult arrange_tool(Work& work, const Json& arguments);
Json arrange_schema();

}  // namespace tavrin::agent
