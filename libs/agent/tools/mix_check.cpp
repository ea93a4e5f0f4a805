/*
 * Renders the whole song from a snapshot, measures it and reports how the mix stands against a
 * style. The handler gathers the snapshot, revision, backend and render store from the host, and
 * the later work uses only those, so it needs no second visit to the host. The style and ducking
 * readers here also serve the mix_assist arguments, and the lookup at the end covers both tools.
 */
#include "agent/tools/mix_check.hpp"

#include <fmt/format.h>

#include <array>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/kept_audio.hpp"
#include "agent/mix/mix_check.hpp"
#include "agent/mix/mix_measure.hpp"
#include "agent/tools/mix_assist.hpp"

namespace tavrin::agent::mix {
namespace {

// Position is meaning: the index found here is cast straight to Style, so the order must follow
// the enumerators. "trap" sits at index 3 and becomes static_cast<Style>(3).
constexpr std::array<std::string_view, kStyleCount> kStyles = {"streaming", "edm",    "dubstep",
                                                               "trap",      "hiphop", "lofi"};
// The same index-to-enumerator rule holds for Ducking.
constexpr std::array<std::string_view, kDuckingCount> kDuckings = {"sidechain", "volshaper", "eq"};

}  // namespace

base::ReadResult<std::optional<Style>> read_style(const base::Json& v) {
  // An explicit null is accepted and reads as no choice, just like leaving the field out.
  if (v.is_null()) return std::optional<Style>();
  auto i = base::read_unit_variant(v, kStyles);
  if (!i) return std::unexpected(std::move(i.error()));
  return std::optional<Style>(static_cast<Style>(*i));
}

base::ReadResult<std::optional<Ducking>> read_ducking(const base::Json& v) {
  if (v.is_null()) return std::optional<Ducking>();
  auto i = base::read_unit_variant(v, kDuckings);
  if (!i) return std::unexpected(std::move(i.error()));
  return std::optional<Ducking>(static_cast<Ducking>(*i));
}

Json mix_check_schema() {
  namespace s = schema;
  s::Record r("MixCheckArgs");
  r.field(
      "style", s::optional(s::style()),
      "Loudness target by style: streaming (−14 LUFS), edm / dubstep (−8…−6), trap / hiphop\n(−9…−7), lofi "
      "(−14…−12). Default: guessed from the tempo and the sounds.");
  return s::schema_of(r);
}

std::expected<Outcome, Fail> mix_check_tool(Host& host, const Json& args) {
  auto parsed = parse<MixCheckArgs>("mix_check", args);
  if (!parsed) return std::unexpected(parsed.error());
  note_revision(host);
  model::Project snapshot = host.project();
  const std::uint64_t revision = host.revision();
  std::shared_ptr<AudioBackend> audio = host.audio();
  if (snapshot.playlist.clips.empty()) return std::unexpected(Fail{std::string(kEmptyPlaylist)});
  if (!audio) return std::unexpected(Fail{"渲染失败：没有音频后端"});
  host.cue(Cue{Cue::Render{}});
  const std::optional<Style> style = parsed->style;
  // Holding the shared pointer in the closure keeps the store alive while render uses the raw
  // pointer taken from it.
  std::shared_ptr<RenderStore> renders = host.renders();
  return Outcome{Outcome::Later{[snapshot = std::move(snapshot), audio = std::move(audio), revision, style,
                                 renders = std::move(renders)]() -> Reply {
    auto rendered = render(*audio, snapshot, engine::RenderRange{}, true, renders.get());
    if (!rendered) return Reply::error(rendered.error());
    const Measurement measurement = measure_audio(*rendered);
    // The style is inferred only when none was given, and from the same snapshot that was
    // rendered.
    auto [chosen, reason] = style ? std::pair<Style, std::string>(*style, "你指定的") : infer_style(snapshot);
    const Check report = check(snapshot, measurement, chosen, std::move(reason));
    // This is the revision that was measured, not the current one. If the project moves from 12 to
    // 14 during the render, the reply still says 12.
    Reply reply = Reply::text(text(report) + fmt::format("\n[rev {}]", revision));
    reply.structured = to_json(report, revision);
    return reply;
  }}};
}

std::optional<ToolImpl> mix_tool_impl(std::string_view name) {
  if (name == "mix_check")
    return ToolImpl{CustomHandler(mix_check_tool), std::function<Json()>(mix_check_schema)};
  if (name == "mix_assist")
    return ToolImpl{CustomHandler(mix_assist_tool), std::function<Json()>(mix_assist_schema)};
  // Any other name gives an empty result rather than an error.
  return std::nullopt;
}

}  // namespace tavrin::agent::mix

namespace tavrin::base {
ReadResult<agent::mix::MixCheckArgs> JsonRead<agent::mix::MixCheckArgs>::read(const Json& v) {
  agent::mix::MixCheckArgs a;
  auto s = read_record(v, {.expecting = "struct MixCheckArgs", .unknown = UnknownFields::refuse},
                       {Field::optional("style", a.style, agent::mix::read_style)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}
}  // namespace tavrin::base
