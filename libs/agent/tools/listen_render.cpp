#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "agent/args.hpp"
#include "agent/backend.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/kept_audio.hpp"
#include "agent/tools/listen.hpp"
#include "agent/tools/listen_shared.hpp"
#include "agent/tools/listen_tools.hpp"
#include "analyze/band.hpp"
#include "analyze/report.hpp"
#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/m4a.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"

// render: the mix (or a pattern) to a kept WAV file, with its loudness and peak.

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

struct RenderArgs {
  std::optional<Bars> bars;
  std::optional<std::string> pattern;
  std::optional<bool> tail;
  std::optional<std::string> path;
  bool overwrite = false;
};

base::ReadResult<RenderArgs> read_render(const Json& v) {
  RenderArgs a;
  auto st = base::read_record(v, {.expecting = "struct RenderArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("bars", a.bars), Field::optional("pattern", a.pattern),
                               Field::optional("tail", a.tail), Field::optional("path", a.path),
                               Field::optional("overwrite", a.overwrite)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

Handled render_tool(Host& host, const Json& args) {
  auto a = parse_with("render", args, read_render);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  // Stems are kept for the later calls that read them; a host that ends with this call has none.
  auto t = target(ses.project, a->bars, a->pattern, a->tail, host.later_calls());
  if (!t) return std::unexpected(t.error());
  fs::path path;
  if (a->path) {
    auto where = resolve_path(host, *a->path);
    if (!where) return std::unexpected(where.error());
    path = *where;
    GuardWrite g = guard_write(host, path, a->overwrite, "把渲染写到");
    if (auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v)) return failed(refuse->text);
    if (auto* ask = std::get_if<GuardWrite::Ask>(&g.v)) return Outcome{Outcome::Confirm{ask->request}};
  } else {
    path = ses.output_dir / fmt::format("render-rev{}-{}.wav", ses.revision, t->file_tag);
  }
  cue(host, *t);
  // Only a file the agent may replace is replaced; a default render name is the session's own.
  const bool replace = !a->path || a->overwrite;
  return later([ses = std::move(ses), t = std::move(*t), path, replace]() -> Reply {
    // The WAV file is written as the render comes, beside the kept files; a file that cannot be written
    // does not undo the render, which stays kept.
    const std::optional<std::string> folder = make_folder(path);
    const TempSibling sibling(path);
    engine::WavFileSink file(sibling.path(), float_wav());
    SideSink side(file);
    PeakSink peak;
    std::vector<engine::RenderSink*> also{&peak};
    if (!folder) also.push_back(&side);
    // The file is what the caller asked for: it is written even when the render cache cannot keep it.
    auto kept = render(ses, t, path.string(), std::move(also), true);
    if (!kept) {
      std::error_code ignored;
      fs::remove(sibling.path(), ignored);
      return Reply::error(kept.error().text);
    }
    if (folder) return Reply::error(fmt::format("写不了 {}：{}", path.string(), *folder));
    if (side.error()) return Reply::error(fmt::format("写不了 {}：{}", path.string(), *side.error()));
    if (auto w = move_into_place(sibling.path(), path, replace); !w) return Reply::error(w.error().text);
    const RenderedAudio& audio = *kept->audio;
    const double rate = rate_of(audio);
    Json o = Json::object();
    o["render"] = kept->id.empty() ? Json(nullptr) : Json(kept->id);
    o["what"] = render_what(*kept);
    o["path"] = path.string();
    o["seconds"] = round2(static_cast<double>(audio.frames) / rate);
    o["frames"] = audio.frames;
    o["range_seconds"] = round2(static_cast<double>(audio.length) / rate);
    o["sample_rate"] = audio.sample_rate;
    o["peak_db"] = round2(peak.peak_db());
    o["hash"] = render_hash(*kept).substr(0, 16);
    o["backend"] = ses.audio->name();
    return finish(ses.revision, std::move(o), audio.warnings);
  });
}

Json render_schema() {
  s::Record r("RenderArgs");
  r.field("bars", s::optional(s::bars()), "Bars to render, e.g. \"1-8\". Default: the whole song.")
      .field("pattern", s::optional(s::pattern_id()),
             "Render this pattern alone (id or name) instead of the playlist.")
      .field("tail", s::optional(s::boolean()), "Keep the effect tail after the range (default true).")
      .field("path", s::optional(s::string()),
             "Where to write the WAV. Default: a file in the project's renders folder.")
      .field("overwrite", s::boolean(), "Replace an existing file at `path` (needs the human's OK).",
             s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
