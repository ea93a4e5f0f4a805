// The read tools of the agent: get_project, get_pattern, get_mixer, list_sounds, get_params, what_changed
// and get_recent_played. Each reads its argument record (refusals through `bad_args`), reads the project
// through the host and answers a read result built from the text views; none changes the project. Also
// the argument schemas they publish, their catalogue implementations and the text views the tool call
// path answers a stale revision with.
//
// Threads: the handlers run where the tool call path runs them (the host's thread); they take a copy of
// the project and hold no lock of their own (what_changed briefly uses the revision log's).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/text/text_args.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

// ---------------------------------------------------------------------------------------------------
// Handlers

std::expected<ReadResult, Fail> get_project(Host& host, const Json& args);
std::expected<ReadResult, Fail> get_pattern(Host& host, const Json& args);
std::expected<ReadResult, Fail> get_mixer(Host& host, const Json& args);
std::expected<ReadResult, Fail> list_sounds(Host& host, const Json& args);
std::expected<ReadResult, Fail> get_params(Host& host, const Json& args);
std::expected<ReadResult, Fail> what_changed(Host& host, const Json& args);
std::expected<ReadResult, Fail> get_recent_played(Host& host, const Json& args);

// The answer of get_recent_played for notes already filtered (oldest first): the empty-case text when
// there are none, else the text or the JSON document.
ReadResult recent_played_view(const model::Project& project, const std::vector<PlayedNote>& notes,
                              Format format);

// ---------------------------------------------------------------------------------------------------
// Published argument schemas

Json get_pattern_schema();
Json get_mixer_schema();
Json list_sounds_schema();
Json get_params_schema();
Json what_changed_schema();
Json recent_played_schema();

// ---------------------------------------------------------------------------------------------------
// Catalogue

// The handler and schema of a read tool of this file by its catalogue name; none for any other name.
std::optional<ToolImpl> read_tool_impl(std::string_view name);

// The text views the tool call path answers a stale revision with: `diff_text` and `project_overview`.
TextViews text_views();

}  // namespace tavrin::agent
