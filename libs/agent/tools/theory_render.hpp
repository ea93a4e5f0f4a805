// The recipe tool `theory_render`: expands a music-theory recipe (chords, bass, arp, comp, drums, euclid,
// melody, steps) into notes in the project's key and meter. Without `into` it answers the notes as text
// (step rows for drum-like recipes, score notation for melodic ones) and changes nothing; with `into` it
// replaces a bar range of a pattern, grows the pattern when needed and remembers the recipe on every row
// it writes. Drum-like recipes without a channel go row by row to the channels that play those drum
// sounds (created when missing), and the other drum channels lose what they had in the range.
//
// Also `recipe_help` (every recipe kind with all its fields at their defaults and the allowed names, the
// one source of the recipe field help that describe_tool and tavrin-cli show), the hand-written argument
// schema, and `theory_tool_impl`, the catalogue implementations of the five theory tools.
//
// Threads: pure functions of their arguments and the work; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/tools/write_frame.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"
#include "theory/pitch.hpp"

namespace tavrin::agent {

// {"recipes": {kind: default recipe, ...}, "values": {field: names or a description, ...}}.
Json recipe_help();

// The published argument schema of theory_render (written by hand: the recipe's own fields are left to
// recipe_help).
Json render_schema();

// The handler of theory_render.
ToolResult theory_render(Work& work, const Json& args);

// Rendered drum notes grouped by pitch and named by drum row (K S C H O R T1 T2 T3 CR RD P in that order,
// then other pitches by number, lowest first); each group keeps the rendered order.
std::vector<std::pair<std::string, std::vector<theory::TNote>>> drum_rows(
    const std::vector<theory::TNote>& notes);

// Writes drum hits (starts counted from bar `first`) into bars `first` to `last` of the channel's row as
// steps: a hit alone on a step boundary turns the step on, every other hit becomes a short pitch-60
// note. The range's steps and short notes are replaced; the row's recipe becomes `recipe`.
std::expected<void, Fail> write_hits(Work& work, const model::PatternId& pattern,
                                     const model::ChannelId& channel, std::uint32_t first, std::uint32_t last,
                                     const std::vector<theory::TNote>& hits,
                                     std::optional<model::Recipe> recipe);

// The handler and schema of a theory tool by its catalogue name (theory_render, theory_progressions,
// theory_drum_templates, theory_analyze, theory_parse); none for any other name.
std::optional<ToolImpl> theory_tool_impl(std::string_view name);

}  // namespace tavrin::agent
