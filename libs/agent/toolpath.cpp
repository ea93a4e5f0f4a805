/*
 * Runs a named tool from the installed catalogue and turns whatever happens into an `Outcome`.
 * `call` looks up the row, compares revisions for editing tools, then hands over to `run_handler`,
 * which branches on the handler's form; write tools collect operations that `commit` passes to the
 * host. Exceptions are caught at each place where tool code runs, including work that runs after
 * `call` has returned. The catalogue is shared state behind a mutex, and each reader holds its own
 * reference to it. `guard_write` stands apart and decides on file writes.
 */
#include "agent/toolpath.hpp"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "agent/args.hpp"

namespace tavrin::agent {

// ---------------------------------------------------------------------------------------------------
// The installed catalogue

namespace {

// Protects the pointer inside `installed()`; the catalogue it points to is const and needs no
// lock.
std::mutex g_catalogue_mutex;

// Starts with an empty catalogue, so there is a table before the first install. Hold the mutex
// while using the returned reference.
std::shared_ptr<const Catalogue>& installed() {
  static std::shared_ptr<const Catalogue> current = std::make_shared<const Catalogue>();
  return current;
}

}  // namespace

void install_catalogue(std::shared_ptr<const Catalogue> next) {
  // Keeps the installed pointer non-null, which lets readers dereference it unchecked.
  if (!next) next = std::make_shared<const Catalogue>();
  // Declared outside the locked block so that the replaced catalogue, if this was its last owner,
  // is destroyed after the mutex is released. Destroying handlers under the lock would deadlock if
  // one of their captures called `catalogue()`.
  std::shared_ptr<const Catalogue> old;
  {
    std::lock_guard lock(g_catalogue_mutex);
    old = std::exchange(installed(), std::move(next));
  }
}

// Returns a copy of the pointer, so a table in use outlives a later install.
std::shared_ptr<const Catalogue> catalogue() {
  std::lock_guard lock(g_catalogue_mutex);
  return installed();
}

// The first row wins if a name occurs twice. The result points into `cat` and is valid as long as
// `cat` is.
const ToolSpec* find_spec(const Catalogue& cat, std::string_view name) {
  for (const auto& row : cat.tools)
    if (row.name == name) return &row;
  return nullptr;
}

std::shared_ptr<const ToolSpec> spec(std::string_view name) {
  auto cat = catalogue();
  const ToolSpec* row = find_spec(*cat, name);
  if (!row) return nullptr;
  // The aliasing constructor: the pointer addresses the row but shares ownership of the whole
  // catalogue.
  return std::shared_ptr<const ToolSpec>(cat, row);
}

// ---------------------------------------------------------------------------------------------------
// Crash capture

std::string panic_text() {
  try {
    // Rethrows the exception being handled so its type can be matched below; with none active this
    // would terminate the program.
    throw;
  } catch (const std::system_error& e) {
    return e.what();
  } catch (const std::exception& e) {
    std::string text = e.what();
    return text.empty() ? std::string("panic") : text;
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // Building a string from a null pointer is undefined, so a thrown null gets the fixed word.
    return text ? std::string(text) : std::string("panic");
  } catch (...) {
    return "panic";
  }
}

namespace {

// Runs `f` (giving a Reply); a caught failure gives an error reply of `prefix` + the failure text.
template <class F>
Reply guarded_reply(F&& f, const std::string& tool, std::string_view form) {
  try {
    return f();
  } catch (...) {
    std::string text = panic_text();
    // Formatting allocates and can throw as well; the fixed text is then the last resort.
    try {
      return Reply::error(fmt::format(fmt::runtime(form), tool, text));
    } catch (...) {
      return Reply::error("panic");
    }
  }
}

// Both placeholders are filled in order: the tool's name, then the failure text.
constexpr std::string_view kCrash = "工具 {} 出错了（程序内部错误，工程没有被这次调用改动）：{}";
constexpr std::string_view kBackgroundCrash = "工具 {} 的后台任务出错了（程序内部错误）：{}";
// Says nothing about the state of the project, because a second phase holds the host and may have
// edited before it failed.
constexpr std::string_view kSecondPhaseCrash = "工具 {} 出错了（程序内部错误）：{}";

// Wraps deferred work so that a crash inside it becomes an error reply.
Outcome wrap_deferred(Outcome outcome, const std::string& tool) {
  // Deferred work runs after the `try` in `call` has ended, so it needs a catch of its own. The
  // tool name is captured by value because the catalogue row may be gone by then.
  if (auto* later = std::get_if<Outcome::Later>(&outcome.v)) {
    auto inner = std::move(later->run);
    return Outcome{Outcome::Later{[inner = std::move(inner), tool]() -> Reply {
      return guarded_reply([&] { return inner(); }, tool, kBackgroundCrash);
    }}};
  }
  if (auto* staged = std::get_if<Outcome::Staged>(&outcome.v)) {
    auto inner = std::move(staged->run);
    return Outcome{Outcome::Staged{[inner = std::move(inner), tool]() -> StagedResult {
      try {
        StagedResult first = inner();
        // A second phase is wrapped in turn, since it runs later still; a finished reply passes
        // through.
        if (auto* phase = std::get_if<SecondPhase>(&first)) {
          auto second = std::move(phase->run);
          return SecondPhase{[second = std::move(second), tool](Host& host) -> Reply {
            return guarded_reply([&] { return second(host); }, tool, kSecondPhaseCrash);
          }};
        }
        return first;
      } catch (...) {
        std::string text = panic_text();
        return Reply::error(fmt::format(fmt::runtime(kBackgroundCrash), tool, text));
      }
    }}};
  }
  // `Done` and `Confirm` carry no function to run and pass unchanged.
  return outcome;
}

// The revision an editing call says it saw: a JSON number holding a non-negative integer.
std::optional<std::uint64_t> seen_revision(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find("revision");
  if (it == arguments.end()) return std::nullopt;
  // Tested before the signed case so that values above the signed 64-bit range survive. 0 is a
  // valid revision; -1 or the text "3" gives none.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

Reply stale_revision_reply(Host& host, const Catalogue& cat, std::uint64_t seen, std::uint64_t cur) {
  note_revision(host);
  model::Project project = host.project();
  std::vector<std::string> lines;
  bool found = false;
  if (auto log = host.revision_log()) {
    if (auto snapshot = log->find(seen)) {
      found = true;
      if (cat.views.diff_text) lines = cat.views.diff_text(*snapshot, project);
    }
  }
  std::string body;
  // The overview is the fallback for three cases: no revision log, no snapshot for `seen`, or no
  // difference lines to show.
  if (found && !lines.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) joined += "\n";
      joined += lines[i];
    }
    body = fmt::format("自修订号 {} 以来的变化：\n{}", seen, joined);
  } else {
    std::string overview = cat.views.project_overview ? cat.views.project_overview(project) : std::string();
    body = fmt::format("最新概览：\n{}", overview);
  }
  std::string message = fmt::format(
      "工程在修订号 {} 之后又被改过（现在是 {}，可能是人在编辑）。修改没有执行；看下面的最新状态，带上 "
      "revision {} "
      "重新改。",
      seen, cur, cur);
  // Carries the current state and its revision, so the agent can plan again without a further
  // read.
  return Reply::error_with(message, fmt::format("{}\n[rev {}]", body, cur), cur);
}

Outcome run_handler(Host& host, const ToolSpec& row, const Json& arguments) {
  // `kind()` is the index of the handler variant, so the `std::get` in each case matches the form
  // held.
  switch (row.kind()) {
    case ToolKind::read: {
      const auto& handler = std::get<ReadHandler>(row.handler);
      auto result = handler(host, arguments);
      if (!result) return Outcome::done(Reply::error(std::move(result.error().text)));
      return Outcome::done(done_text(host, std::move(*result)));
    }
    case ToolKind::write: {
      const auto& handler = std::get<WriteHandler>(row.handler);
      // The handler sees a project copy inside `Work` and not the host, so a failure before
      // `commit` leaves the project as it was.
      Work work;
      work.project = host.project();
      if (auto audio = host.audio()) work.assets_root = audio->assets_root();
      work.presets_dir = host.presets_dir();
      auto value = handler(work, arguments);
      if (!value) return Outcome::done(Reply::error(std::move(value.error().text)));
      auto committed = commit(host, row.title, std::move(work));
      if (!committed) return Outcome::done(Reply::error(std::move(committed.error())));
      return Outcome::done(done(host, std::move(*value), *committed));
    }
    case ToolKind::custom: {
      const auto& handler = std::get<CustomHandler>(row.handler);
      auto outcome = handler(host, arguments);
      if (!outcome) return Outcome::done(Reply::error(std::move(outcome.error().text)));
      return wrap_deferred(std::move(*outcome), row.name);
    }
  }
  // Reached for a kind outside the three cases, such as the one a valueless variant gives.
  return Outcome::done(Reply::error("panic"));
}

}  // namespace

std::expected<Outcome, ToolError> call(Host& host, std::string_view name, const Json& arguments) {
  // Held for the whole call because `row` points into it, also in the catch block below.
  auto cat = catalogue();
  const ToolSpec* row = find_spec(*cat, name);
  if (!row) return std::unexpected(ToolError::unknown(std::string(name)));

  // Null passes as "no arguments"; arrays, strings and numbers are refused.
  if (!arguments.is_object() && !arguments.is_null())
    return Outcome::done(Reply::error(bad_args(name, "参数要是一个 JSON 对象")));

  try {
    if (row->access == Access::edits) {
      // If the call names revision 7 and the host is at 9, the handler is not run. A call without
      // a revision goes ahead.
      if (auto seen = seen_revision(arguments)) {
        std::uint64_t cur = host.revision();
        if (*seen != cur) return Outcome::done(stale_revision_reply(host, *cat, *seen, cur));
      }
    }

    Json handed;
    if (row->access == Access::edits) {
      handed = arguments.is_null() ? Json::object() : arguments;
      // The revision belongs to the call path; an argument reader that refuses unknown fields
      // would reject it. Null was turned into an object above because erasing a key needs one.
      handed.erase("revision");
    } else {
      handed = arguments;
    }

    return run_handler(host, *row, handed);
  } catch (...) {
    std::string text = panic_text();
    try {
      return Outcome::done(Reply::error(fmt::format(fmt::runtime(kCrash), row->name, text)));
    } catch (...) {
      return Outcome::done(Reply::error("panic"));
    }
  }
}

std::expected<std::vector<std::string>, std::string> commit(Host& host, const std::string& label, Work work) {
  // Without operations the host is not asked to edit, so no undo step arises; warnings still reach
  // the caller.
  if (work.ops.empty()) return std::move(work.warnings);
  auto result = host.edit(label, std::move(work.ops));
  if (!result) {
    model::Project current = host.project();
    return std::unexpected(fmt::format("宿主没有接受这次修改（第 {} 个操作：{}）。工程没有变化。",
                                       result.error().index, translate(result.error().error, current)));
  }
  // Merges the objects of all operations into one cue; one touched twice appears twice.
  std::vector<model::ObjectRef> touched;
  for (const auto& outcome : *result)
    touched.insert(touched.end(), outcome.touched.begin(), outcome.touched.end());
  host.cue(Cue{Cue::Touched{std::move(touched)}});
  return std::move(work.warnings);
}

GuardWrite guard_write(Host& host, const std::filesystem::path& path, bool overwrite, std::string_view what) {
  std::error_code ec;
  // Does not follow links, so a link whose target is missing still counts as an existing file.
  auto status = std::filesystem::symlink_status(path, ec);
  bool exists = !ec && std::filesystem::exists(status);
  std::string shown = path.string();
  if (exists && !overwrite)
    return GuardWrite{GuardWrite::Refuse{
        fmt::format("{} 已经存在。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。", shown)}};
  // Marks a real replacement: `overwrite` with a path that does not exist yet leaves the flag
  // false.
  WriteRequest request{path, fmt::format("{}：{}", what, shown), exists && overwrite};
  // Asked before the user interface check, so a scope approved earlier passes without a new
  // question when the call is run again.
  if (host.trusted(request)) return GuardWrite{GuardWrite::GoAhead{}};
  if (host.has_ui()) return GuardWrite{GuardWrite::Ask{std::move(request)}};
  if (request.overwriting)
    return GuardWrite{GuardWrite::Refuse{
        fmt::format("无界面模式下没有人能确认，不能覆盖已有文件 {}。换一个文件名。", shown)}};
  return GuardWrite{GuardWrite::Refuse{fmt::format("这个会话不允许写到 {}。", shown)}};
}

}  // namespace tavrin::agent
