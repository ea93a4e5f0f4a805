// The listen, export and project-file tools: render, analyze_audio, compare, snapshot_image, play_range,
// stop, export, save_project, open_project and new_project. Each handler reads its arguments and takes
// the listen session on the host's thread; rendering, measuring, drawing, encoding and writing run as the
// call's later work on the session alone (see listen.hpp). The project-file tools answer at once.
//
// Files an agent names are written only after the write guard allowed them, as regular files (never
// through a link at the temporary name), through a temporary sibling renamed over the target.
//
// Threads: handlers on the host's thread; later work on the thread the dispatcher gives it. analyze_audio
// measures the strips' stems with `base::parallel_for` (at most one thread per core), compare the second
// render on one scoped second thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/toolpath.hpp"
#include "model/project.hpp"

namespace tavrin::agent::listen {

std::expected<Outcome, Fail> render_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> analyze_audio_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> compare_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> snapshot_image_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> play_range_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> stop_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> export_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> save_project_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> open_project_tool(Host& host, const Json& args);
std::expected<Outcome, Fail> new_project_tool(Host& host, const Json& args);

Json render_schema();
Json analyze_audio_schema();
Json compare_schema();
Json snapshot_image_schema();
Json play_range_schema();
Json export_schema();
Json save_project_schema();
Json open_project_schema();
Json new_project_schema();

// The five bands "low 12% | low-mid 30% | …" of a report.
std::string bands_line(const analyze::AudioReport& report);
// analyze_audio's technical problems of a whole render, in order: phase, clipping, over full scale,
// silence, broken samples, then one per render warning.
std::vector<std::string> audio_problems(const analyze::AudioReport& report,
                                        const std::vector<std::string>& warnings);
// Whether a strip's energy sits in the low band: share above 0.4 at a level above -40 dB.
bool is_low_heavy(const analyze::AudioReport& strip);

// The stem file name of insert strip `index` (from 0) named `name`: "{:02}-{cleaned name}.wav".
std::string stem_file_name(std::size_t index, std::string_view name);
// The insert strips that at least one channel feeds, ascending.
std::vector<std::size_t> used_strips(const model::Project& project);

// The document new_project starts from: the model's new song plus the two send strips "混响" (reverb,
// fx1) and "延迟" (delay, fx2).
model::Project new_document(std::string name);

}  // namespace tavrin::agent::listen

namespace tavrin::agent {

// The handler and schema of one of these ten tools by its catalogue name; none for any other name.
std::optional<ToolImpl> listen_tool_impl(std::string_view name);

}  // namespace tavrin::agent
