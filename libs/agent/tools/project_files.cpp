// save_project, open_project and new_project.

#include <fmt/format.h>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text.hpp"
#include "agent/tools/listen.hpp"
#include "agent/tools/listen_tools.hpp"
#include "agent/tools/write_frame.hpp"
#include "base/fsio.hpp"
#include "model/storage.hpp"

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

// Returns only the error side, so it fits both the Outcome results of the handlers and the void
// result of the `run` helper in new_project_tool.
std::unexpected<Fail> failed(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

// No path means the project's own file. overwrite matters only when the path names a different
// file.
struct SaveArgs {
  std::optional<std::string> path;
  bool overwrite = false;
};

struct OpenArgs {
  std::string path;
};

// Every field may be missing: the tool then creates an "Untitled" document that has no file yet.
struct NewArgs {
  std::optional<std::string> name;
  std::optional<double> tempo_bpm;
  std::optional<std::string> key;
  std::optional<float> swing;
  std::optional<std::string> path;
  bool overwrite = false;
};

// Fills the struct and returns it only if the whole record was read. Unknown fields are refused,
// so a misspelt "overwrite" is reported instead of being silently ignored.
base::ReadResult<SaveArgs> read_save(const Json& v) {
  SaveArgs a;
  auto st = base::read_record(v, {.expecting = "struct SaveArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("path", a.path), Field::optional("overwrite", a.overwrite)});
  if (!st) return std::unexpected(st.error());
  return a;
}

base::ReadResult<OpenArgs> read_open(const Json& v) {
  OpenArgs a;
  auto st = base::read_record(v, {.expecting = "struct OpenArgs", .unknown = base::UnknownFields::refuse},
                              {Field::required("path", a.path)});
  if (!st) return std::unexpected(st.error());
  return a;
}

base::ReadResult<NewArgs> read_new(const Json& v) {
  NewArgs a;
  auto st = base::read_record(v, {.expecting = "struct NewArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("name", a.name), Field::optional("tempo_bpm", a.tempo_bpm),
                               Field::optional("key", a.key), Field::optional("swing", a.swing),
                               Field::optional("path", a.path), Field::optional("overwrite", a.overwrite)});
  if (!st) return std::unexpected(st.error());
  return a;
}

// Paths equal component by component once written plainly ("x.tavrin/", "./x.tavrin" and "dir//x.tavrin"
// name the same entry). ".." is kept: "sub/../song.tavrin" may name another file when sub is a link, and
// only the project's own file skips the write check.
bool same_path(const fs::path& a, const fs::path& b) {
  return base::tidy_path(a) == base::tidy_path(b);
}

// The reply form of open_project and new_project, which answer with a readable overview;
// save_project answers with JSON.
Outcome text_reply(Host& host, std::string text, std::vector<std::string> warnings) {
  ReadResult r;
  r.text = std::move(text);
  r.warnings = std::move(warnings);
  return Outcome::done(done_text(host, std::move(r)));
}

}  // namespace

// A project with two send strips, reverb first and delay second, each holding one enabled effect
// whose mix is 100.
model::Project new_document(std::string name) {
  model::Project p = model::Project::create(std::move(name));
  auto send = [&](std::string strip, model::EffectKind kind) {
    model::MixerTrack t;
    t.name = std::move(strip);
    t.is_send = true;
    model::EffectSlot slot;
    // The id comes from the document's own counter, so effects added later through the same
    // counter do not collide with these two.
    slot.id = p.ids.issue_effect();
    slot.kind = kind;
    slot.enabled = true;
    slot.params["mix"] = 100.0f;
    t.effects.push_back(std::move(slot));
    p.mixer.tracks.emplace_back(std::move(t));
  };
  send("混响", model::EffectKind::Reverb);
  send("延迟", model::EffectKind::Delay);
  return p;
}

// Saves to the project's own file or to a given path. Another file has to pass guard_write first,
// and nothing is written when that refuses or asks for confirmation.
std::expected<Outcome, Fail> save_project_tool(Host& host, const Json& args) {
  auto a = parse_with("save_project", args, read_save);
  if (!a) return std::unexpected(a.error());
  std::optional<fs::path> to;
  // `to` stays empty here, which makes host.save use the project's own file; a project without one
  // is refused with a hint to pass a path.
  if (!a->path) {
    if (!host.project_path())
      return failed("这个工程还没有文件，要传 path，例如 {\"path\":\"~/Music/demo.tavrin\"}");
  } else {
    auto where = resolve_path(host, *a->path);
    if (!where) return std::unexpected(where.error());
    const fs::path resolved = *where;
    auto own = host.project_path();
    // Naming the project's own file counts as an ordinary save, so it needs neither overwrite nor
    // confirmation. If the project lives in /m/a.tavrin, the path /m/./a.tavrin skips the guard,
    // while /m/b.tavrin goes through it.
    if (!(own && same_path(*own, resolved))) {
      GuardWrite g = guard_write(host, resolved, a->overwrite, "把工程存到");
      if (auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v)) return failed(refuse->text);
      // Confirm hands the question back to the caller as a normal outcome and not as a failure.
      // When neither alternative is held, the write may go ahead.
      if (auto* ask = std::get_if<GuardWrite::Ask>(&g.v)) return Outcome{Outcome::Confirm{ask->request}};
    }
    to = resolved;
  }
  auto saved = host.save(to);
  if (!saved) return failed(fmt::format("保存失败：{}", saved.error()));
  return Outcome::done(done(host, obj({{"path", saved->string()}}), {}));
}

// Loads the file completely before touching the host, so a file that cannot be read leaves the
// open project in place.
std::expected<Outcome, Fail> open_project_tool(Host& host, const Json& args) {
  auto a = parse_with("open_project", args, read_open);
  if (!a) return std::unexpected(a.error());
  auto where = resolve_path(host, a->path);
  if (!where) return std::unexpected(where.error());
  const fs::path resolved = *where;
  auto doc = model::storage::load_project(resolved);
  if (!doc) return failed(fmt::format("打不开 {}：{}", resolved.string(), doc.error().message()));
  host.replace_project(std::move(*doc), resolved);
  return text_reply(host, fmt::format("{}\nfile: {}", project_overview(host.project()), resolved.string()),
                    {});
}

// Builds the whole document locally and replaces the open project only after the settings, the key
// and the path have been accepted. A bad key, for example, returns an error with the old project
// still open.
std::expected<Outcome, Fail> new_project_tool(Host& host, const Json& args) {
  auto a = parse_with("new_project", args, read_new);
  if (!a) return std::unexpected(a.error());
  model::Project doc = new_document(a->name.value_or("Untitled"));
  std::vector<std::string> warnings;
  // Applies one operation to the local document and collects its warnings as "field: message" for
  // the final reply.
  auto run = [&](model::Op op) -> std::expected<void, Fail> {
    auto out = model::apply(doc, std::move(op));
    if (!out) return failed(out.error().message());
    for (const auto& w : out->warnings) warnings.push_back(fmt::format("{}: {}", w.field, w.message));
    return {};
  };
  // Tempo and swing travel in one operation. One that was not given stays empty in it, and with
  // neither given the operation is skipped and the document keeps its initial values.
  if (a->tempo_bpm || a->swing) {
    model::op::SetProject sp;
    sp.tempo_bpm = a->tempo_bpm;
    sp.swing = a->swing;
    if (auto r = run(sp); !r) return std::unexpected(r.error());
  }
  if (a->key) {
    auto key = parse_key(*a->key);
    if (!key) return failed(key.error());
    model::op::SetKey sk;
    sk.key = *key;
    if (auto r = run(sk); !r) return std::unexpected(r.error());
  }
  std::optional<fs::path> path;
  if (a->path) {
    auto where = resolve_path(host, *a->path);
    if (!where) return std::unexpected(where.error());
    path = *where;
    // Asked before replace_project, so a refusal or a pending confirmation changes nothing. Unlike
    // save_project there is no exception for the open project's own file, since its content would
    // be replaced by a different document.
    GuardWrite g = guard_write(host, *path, a->overwrite, "把新工程存到");
    if (auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v)) return failed(refuse->text);
    if (auto* ask = std::get_if<GuardWrite::Ask>(&g.v)) return Outcome{Outcome::Confirm{ask->request}};
  }
  // The path is handed over together with the document, which lets the save below run without a
  // path of its own. Without a path the new project stays unsaved.
  host.replace_project(std::move(doc), path);
  if (path) {
    auto saved = host.save(std::nullopt);
    // By now the new project has already replaced the old one, so the message says it was created
    // and only the saving failed.
    if (!saved) return failed(fmt::format("新工程建好了，但保存失败：{}", saved.error()));
  }
  std::string text = project_overview(host.project());
  // Asks the host which file the project has; the line is left out for a project without one.
  if (auto file = host.project_path()) text += fmt::format("\nfile: {}", file->string());
  return text_reply(host, std::move(text), std::move(warnings));
}

Json save_project_schema() {
  s::Record r("SaveArgs");
  r.field("path", s::optional(s::string()),
          "Save as: the project then lives in this file. Default: its own file.")
      .field("overwrite", s::boolean(), "Replace another existing file at `path`.", s::default_value(false));
  return s::schema_of(r);
}

Json open_project_schema() {
  s::Record r("OpenArgs");
  r.field("path", s::string());
  return s::schema_of(r);
}

// The key is plain text in the schema. Whether it names a real key is decided by parse_key when
// the tool runs.
Json new_project_schema() {
  s::Record r("NewArgs");
  r.field("name", s::optional(s::string()))
      .field("tempo_bpm", s::optional(s::float64()), "Beats per minute (default 120).")
      .field("key", s::optional(s::string()), "\"A minor\", \"F# dorian\"…")
      .field("swing", s::optional(s::float32()), "0–1.")
      .field("path", s::optional(s::string()), "Save the new project here at once.")
      .field("overwrite", s::boolean(), "Replace an existing file at `path`.", s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
