// The tool call path: the one way every agent tool runs, whoever asks (the protocol server's dispatcher,
// the application's window thread, the command-line tool, the general tools that run other tools by
// name). `call` finds the tool in the installed catalogue, checks the shape of the arguments, refuses an
// edit planned against an out-of-date revision (answering what changed instead), runs the handler the way
// its kind requires, commits an editing tool's operations through `Host::edit` as one undo step, and turns
// a crash inside a tool into an error reply. `guard_write` decides whether a tool may write a file.
//
// The catalogue (the table of tools and the text views the revision guard answers with) is installed
// once at start-up with `install_catalogue`; tests install small catalogues of their own.
//
// Threads: `call` runs wherever the dispatcher runs it (the host's thread); `Later` work and the first
// phase of `Staged` work run on the connection's thread and must not touch the host. The catalogue may be
// read from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/host.hpp"
#include "agent/reply.hpp"

namespace tavrin::agent {

// ---------------------------------------------------------------------------------------------------
// Outcome of a call

// The part of staged work that must run on the host's thread.
struct SecondPhase {
  std::function<Reply(Host&)> run;
};
using StagedResult = std::variant<Reply, SecondPhase>;

// The successful result of `call`: a finished reply, or work for the dispatcher to finish.
struct Outcome {
  struct Done {
    Reply reply;
  };
  // Runs off the host's thread (rendering, measuring, exporting).
  struct Later {
    std::function<Reply()> run;
  };
  // A first phase off the host's thread giving a reply or a second phase for the host's thread.
  struct Staged {
    std::function<StagedResult()> run;
  };
  // A file write the human must approve; when approved the dispatcher remembers the scope and runs the
  // same call again.
  struct Confirm {
    WriteRequest request;
  };
  std::variant<Done, Later, Staged, Confirm> v;

  static Outcome done(Reply reply) { return Outcome{Done{std::move(reply)}}; }
};

// ---------------------------------------------------------------------------------------------------
// The tool table

enum class ToolKind : std::uint8_t { read = 0, write = 1, custom = 2 };
// read_only: never changes anything; edits: changes the project (revision guard, "revision" argument);
// other: writes files, plays audio or edits through its own means.
enum class Access : std::uint8_t { read_only = 0, edits = 1, other = 2 };

using ReadHandler = std::function<std::expected<ReadResult, Fail>(Host&, const Json&)>;
// Only adds operations to the work; never touches the host.
using WriteHandler = std::function<std::expected<Json, Fail>(Work&, const Json&)>;
using CustomHandler = std::function<std::expected<Outcome, Fail>(Host&, const Json&)>;

// One row of the tool table.
struct ToolSpec {
  std::variant<ReadHandler, WriteHandler, CustomHandler> handler;  // its kind is the handler's form
  std::string name;
  std::string title;        // Chinese; also the undo label of the tool's edits
  std::string description;  // its first sentence is the tool's purpose
  std::string example;      // JSON text of a correct call
  // The argument schema, already slimmed, root "$defs"/"$schema"/"title"/"description" removed,
  // "properties" present.
  std::function<Json()> schema;
  Access access = Access::read_only;

  ToolKind kind() const { return static_cast<ToolKind>(handler.index()); }
};

// The text views the revision guard answers with (they belong to the text-view library).
struct TextViews {
  // The change lines between an older snapshot and the current project (empty when nothing differs).
  std::function<std::vector<std::string>(const model::Project& before, const model::Project& after)>
      diff_text;
  // The overview text of a project.
  std::function<std::string(const model::Project&)> project_overview;
};

// Everything the call path needs that lives outside it.
struct Catalogue {
  std::vector<ToolSpec> tools;  // in table order (also the order of "tools/list")
  TextViews views;
};

// Installs the catalogue used by every later call (any thread; calls already running keep theirs).
void install_catalogue(std::shared_ptr<const Catalogue> catalogue);
// The installed catalogue; an empty one before any was installed. Never null.
std::shared_ptr<const Catalogue> catalogue();

// The row whose name equals `name` exactly, or null. The row stays valid while the pointer is held.
std::shared_ptr<const ToolSpec> spec(std::string_view name);
const ToolSpec* find_spec(const Catalogue& catalogue, std::string_view name);

// ---------------------------------------------------------------------------------------------------
// The call path

// Runs one tool call; a ToolError only for a name that is not a tool.
std::expected<Outcome, ToolError> call(Host& host, std::string_view name, const Json& arguments);

// Applies the work's operations through `Host::edit` as one undo step named `label`: the work's warnings,
// or the text of a refused batch. No operations: nothing is applied.
std::expected<std::vector<std::string>, std::string> commit(Host& host, const std::string& label, Work work);

// What `guard_write` decided.
struct GuardWrite {
  struct GoAhead {};
  struct Ask {
    WriteRequest request;
  };
  struct Refuse {
    std::string text;
  };
  std::variant<GoAhead, Ask, Refuse> v;
};

// Whether a tool may write `path`; `what` names what is written in the request shown to the human.
GuardWrite guard_write(Host& host, const std::filesystem::path& path, bool overwrite, std::string_view what);

// The text of a caught failure: its message when it carries one, else "panic". Call only inside a catch
// block.
std::string panic_text();

}  // namespace tavrin::agent
