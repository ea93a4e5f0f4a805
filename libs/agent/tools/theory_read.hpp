// The read-only theory tools: theory_progressions (the progression library, filtered by style tag or
// words), theory_drum_templates (the drum templates, one in detail or a summary line each, optionally
// only those that fit a tempo), theory_analyze (a paper check of the written notes of one pattern: key,
// register, out-of-key notes, density, data errors, chords and crossing parts) and theory_parse (score
// notation or drum step rows checked without writing). Each reads its argument record (refusals through
// `bad_args`) and answers one text; none changes the project.
//
// Threads: the handlers run where the tool call path runs them; they take a copy of the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "theory/drum_templates.hpp"

namespace tavrin::agent {

std::expected<ReadResult, Fail> theory_progressions(Host& host, const Json& args);
std::expected<ReadResult, Fail> theory_drum_templates(Host& host, const Json& args);
std::expected<ReadResult, Fail> theory_analyze(Host& host, const Json& args);
std::expected<ReadResult, Fail> theory_parse(Host& host, const Json& args);

// A template's swing in the terms of the project's swing setting: "swing 0", "swing {lo:.1}-{hi:.1}", or
// the eighth-note shuffle hint for a swing period other than 480 ticks.
std::string swing_text(const theory::drums::DrumTemplate& tmpl);

Json progressions_schema();
Json drum_templates_schema();
Json theory_analyze_schema();
Json theory_parse_schema();

// The handler and schema of a read-only theory tool by catalogue name; none for any other name.
std::optional<ToolImpl> theory_read_tool_impl(std::string_view name);

}  // namespace tavrin::agent
