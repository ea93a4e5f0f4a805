// Tool replies and the texts agents read: the `Reply` record and its builders, the finishing steps that
// stamp the project's revision into every successful answer (`done`, `done_text`), the `Work` record on
// which an editing tool collects operations and warnings on a scratch copy of the project, and
// `translate`, the Chinese text of an edit model error.
//
// Member order of JSON objects: the application keeps insertion order; the command-line tool shows every
// object with its keys sorted. `set_json_key_order` switches the whole agent library (called once by the
// command-line tool's main before any tool runs).
//
// Threads: everything here may be called from any thread; `Work` belongs to one tool call.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_read.hpp"
#include "base/json_write.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"

namespace tavrin::agent {

using base::Json;

class Host;

// ---------------------------------------------------------------------------------------------------
// Key order of the JSON texts the agent library writes

// Stored (insertion) order by default; sorted in the command-line tool. Any thread.
void set_json_key_order(base::KeyOrder order);
base::KeyOrder json_key_order();
// `base::json_text` in the library's key order (non-finite floats as null).
std::string agent_json_text(const Json& value, base::JsonStyle style = base::JsonStyle::compact);

// ---------------------------------------------------------------------------------------------------
// Replies

struct TextContent {
  std::string text;
  bool operator==(const TextContent&) const = default;
};
struct ImageContent {
  std::string mime;   // e.g. "image/png"
  std::string bytes;  // the image file's bytes
  bool operator==(const ImageContent&) const = default;
};
using Content = std::variant<TextContent, ImageContent>;

// What a tool answers: the text the agent reads, optionally the same as structured JSON, and whether it
// is a failure.
struct Reply {
  std::vector<Content> content;
  std::optional<Json> structured;
  bool is_error = false;

  // One text part, no structured content, marked as an error.
  static Reply error(std::string text);
  // "{message}\n{detail}", structured {"error": message, "revision": revision}, marked as an error.
  static Reply error_with(const std::string& message, const std::string& detail, std::uint64_t revision);
  // The value as compact JSON text, structured content the value itself.
  static Reply json(Json value);
  // One text part, not an error.
  static Reply text(std::string text);

  // The first text part (empty when there is none).
  std::string_view first_text() const;
};

// The one-line text used in the call log and the activity list: the first text part without line feeds,
// at most 160 characters; "[图片] " in front when any part is an image.
std::string summary(const std::vector<Content>& content);

// What a read tool's handler gives.
struct ReadResult {
  std::string text;
  std::vector<std::string> warnings;
  std::optional<Json> json;  // present when the tool was asked for JSON
};

// A tool failure carrying one text.
struct Fail {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const Fail&) const = default;
};

// A call that could not be made: a tool name that does not exist, or a failure message.
struct ToolError {
  enum class Kind : std::uint8_t { unknown_tool, failure };
  Kind kind = Kind::unknown_tool;
  std::string text;  // unknown_tool: the name; failure: the message

  static ToolError unknown(std::string name) { return {Kind::unknown_tool, std::move(name)}; }
  static ToolError failure(std::string message) { return {Kind::failure, std::move(message)}; }
  const std::string& message() const { return text; }
  bool operator==(const ToolError&) const = default;
};

// Records the host's current project in its revision log (unless that revision is there already).
void note_revision(Host& host);

// The reply of a tool that answers JSON: a non-object value is wrapped as {"result": value}; then
// "revision" and "warnings" are set (replacing in place, or appended).
Reply done(Host& host, Json value, const std::vector<std::string>& warnings);

// The reply of a read tool: its JSON through `done` when present; otherwise the text, "\n! {}" per
// warning and "\n[rev {}]".
Reply done_text(Host& host, ReadResult result);

// ---------------------------------------------------------------------------------------------------
// Work

// The warning editing tools give for a selection that matched nothing.
inline constexpr std::string_view kNothingMatched =
    "没有音符符合条件，什么都没改（用 get_pattern 看看这一行）";

// An editing tool's pending change on a scratch copy of the project.
struct Work {
  model::Project project;
  std::vector<model::Op> ops;
  std::vector<std::string> warnings;  // without duplicates, first-seen order
  std::string warn_prefix;
  std::optional<std::filesystem::path> assets_root;
  std::optional<std::filesystem::path> presets_dir;

  // Runs the operation on the scratch project. Success: the operation is recorded and its warnings added
  // as "{field}: {message}" (with "（请求 {}，实际 {}）" when both numbers are known). Failure: the
  // translated text; the scratch project is unchanged.
  std::expected<model::Outcome, Fail> apply(model::Op op);
  // Adds `warn_prefix` + text unless an equal entry is there.
  void warn(std::string_view text);
};

// The agent-facing text of an edit model error; lists what exists for a missing channel, pattern, clip
// or effect of `project`.
std::string translate(const model::OpError& error, const model::Project& project);

}  // namespace tavrin::agent
