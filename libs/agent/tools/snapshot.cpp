// snapshot_image: piano roll, playlist or audio picture as a PNG file in the output folder.

#include <fmt/format.h>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/kept_audio.hpp"
#include "agent/tools/listen.hpp"
#include "agent/tools/listen_tools.hpp"
#include "agent/tools/raster.hpp"
#include "analyze/image.hpp"

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

// The order here must match kNames in read_image_kind, which casts the index of the matched name
// straight to this enum.
enum class ImageKind : std::uint8_t { piano_roll, playlist, audio };

base::ReadResult<ImageKind> read_image_kind(const Json& v) {
  static constexpr std::array<std::string_view, 3> kNames{"piano_roll", "playlist", "audio"};
  auto i = base::read_unit_variant(v, kNames);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<ImageKind>(*i);
}

// Each kind reads only some of these fields: audio with a render ignores pattern and bars, and the
// playlist ignores pattern and channels. The initial kind is a placeholder, since the reader
// requires that field.
struct SnapshotArgs {
  ImageKind kind = ImageKind::piano_roll;
  std::optional<std::string> pattern;
  std::optional<std::vector<std::string>> channels;
  std::optional<Bars> bars;
  std::optional<std::string> render;
  std::optional<std::uint64_t> width;  // any unsigned integer; clamped
  std::optional<std::uint64_t> height;
  bool inline_image = false;
};

base::ReadResult<SnapshotArgs> read_snapshot(const Json& v) {
  SnapshotArgs a;
  auto st = base::read_record(
      v, {.expecting = "struct SnapshotArgs", .unknown = base::UnknownFields::refuse},
      {Field::required("kind", a.kind, &read_image_kind), Field::optional("pattern", a.pattern),
       Field::optional("channels", a.channels), Field::optional("bars", a.bars),
       Field::optional("render", a.render), Field::optional("width", a.width),
       Field::optional("height", a.height), Field::optional("inline", a.inline_image)});
  if (!st) return std::unexpected(st.error());
  return a;
}

constexpr std::string_view kAudioNote =
    "top: waveform; bottom: spectrogram (log frequency, brighter = louder); x: seconds";

}  // namespace

// Arguments, names and bar ranges are checked at once, so a bad call fails before any work is
// queued. Obtaining audio and drawing wait in an Outcome::Later closure, which owns its captures
// because the locals here are gone when it runs.
std::expected<Outcome, Fail> snapshot_image_tool(Host& host, const Json& args) {
  auto a = parse_with("snapshot_image", args, read_snapshot);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  // Clamping happens in 64 bits before the cast, so a huge request cannot wrap to a small one:
  // 4294967297 becomes 4096, not 1. A width of 100 becomes 160.
  const auto width =
      static_cast<std::uint32_t>(a->width ? std::clamp<std::uint64_t>(*a->width, 160, 4096) : 1200);
  const auto height =
      static_cast<std::uint32_t>(a->height ? std::clamp<std::uint64_t>(*a->height, 120, 4096) : 500);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
  std::string bars_suffix;
  // The range is read before the switch, so a malformed one refuses every kind of image, including
  // the playlist, which has no use for it.
  if (a->bars) {
    auto r = a->bars->range();
    if (!r) return std::unexpected(Fail{r.error()});
    span = *r;
    bars_suffix = fmt::format("-bars{}-{}", r->first, r->second);
  }
  // Builds names such as playlist-rev7.png. The lambda reads ses by reference, so it has to be
  // called before ses or its parts are moved into a closure.
  auto file = [&](std::string_view stem, const std::string& suffix) {
    return ses.output_dir / fmt::format("{}-rev{}{}.png", stem, ses.revision, suffix);
  };
  const bool inline_image = a->inline_image;
  switch (a->kind) {
    case ImageKind::audio: {
      std::optional<Target> t;
      std::string suffix;
      // With an earlier render t stays empty and its id names the file; otherwise the target is
      // resolved now, so a bad pattern or range is refused immediately.
      if (a->render) {
        suffix = "-" + *a->render;
      } else {
        auto made = target(ses.project, a->bars, a->pattern, std::nullopt, false);
        if (!made) return std::unexpected(made.error());
        suffix = "-" + made->file_tag;
        t = std::move(*made);
      }
      // Must precede the closure below, whose capture list moves ses away.
      fs::path path = file("audio", suffix);
      return Outcome{Outcome::Later{[ses = std::move(ses), t = std::move(t), id = a->render, width, height,
                                     path, inline_image]() -> Reply {
        auto kept = obtain(ses, id, t);
        if (!kept) return Reply::error(kept.error().text);
        analyze::PictureOptions options;
        options.fft_size = 4096;
        options.width = width;
        options.height = height;
        options.db_min = -90.0f;
        options.db_max = 0.0f;
        options.min_freq = 30.0f;
        options.clip_level = 0.999f;
        options.labels = true;
        const auto& audio = *kept->audio;
        auto bytes = file_picture(audio.mix, audio.sample_rate, options);
        if (!bytes) return Reply::error(fmt::format("读不了渲染 {}：{}", kept->id, bytes.error()));
        Reply r = raster::image_reply(ses.revision, path, std::string(bytes->begin(), bytes->end()),
                                      std::nullopt, inline_image);
        // The fields below are added through r.structured, so an error reply or one without a
        // structured part is returned as it is.
        if (r.is_error || !r.structured) return r;
        (*r.structured)["render"] = kept->id;
        (*r.structured)["note"] = kAudioNote;
        // The first content item is rewritten from the extended JSON; otherwise the text would
        // lack the render id and the note that the structured part now carries.
        r.content[0] = TextContent{agent_json_text(*r.structured)};
        return r;
      }}};
    }
    case ImageKind::playlist: {
      fs::path path = file("playlist", "");
      // The closure holds its own copy of the project, so the picture and the revision in its name
      // belong together even if the project is edited meanwhile.
      return Outcome{
          Outcome::Later{[project = ses.project, rev = ses.revision, width, height, path, inline_image] {
            auto [png, legend] = raster::playlist(project, width, height);
            return raster::image_reply(rev, path, png, legend, inline_image);
          }}};
    }
    case ImageKind::piano_roll: {
      // The schema leaves pattern optional because the other kinds can do without it, so the
      // requirement is enforced here.
      if (!a->pattern) return std::unexpected(Fail{bad_args("snapshot_image", "piano_roll 需要 pattern")});
      auto id = find_pattern(ses.project.patterns, *a->pattern);
      if (!id) return std::unexpected(Fail{id.error()});
      raster::PianoRollInput in;
      in.pattern = *ses.project.pattern(*id);
      if (a->channels) {
        std::vector<model::ChannelId> ids;
        // One unknown channel refuses the whole call instead of drawing the rest.
        for (const auto& c : *a->channels) {
          auto ch = find_channel(ses.project.channels, c);
          if (!ch) return std::unexpected(Fail{ch.error()});
          ids.push_back(*ch);
        }
        in.channels = std::move(ids);
      }
      in.bars = span;
      in.width = width;
      in.height = height;
      fs::path path = file("pianoroll", fmt::format("-{}{}", id->text(), bars_suffix));
      // The project is moved last, after the pattern and channel lookups that read it. The capture
      // below still reads ses.revision, a separate member the move leaves alone.
      in.project = std::move(ses.project);
      return Outcome{Outcome::Later{[in = std::move(in), rev = ses.revision, path, inline_image] {
        auto [png, legend] = raster::piano_roll(in);
        return raster::image_reply(rev, path, png, legend, inline_image);
      }}};
    }
  }
  return std::unexpected(Fail{"内部错误：没有这种图"});
}

// Field names must equal those in read_snapshot, which refuses unknown fields.
Json snapshot_image_schema() {
  s::Record r("SnapshotArgs");
  r.field("kind", s::enumeration("ImageKind", {{"piano_roll", ""}, {"playlist", ""}, {"audio", ""}}))
      .field("pattern", s::optional(s::pattern_id()),
             "piano_roll: the pattern (id or name). audio: render this pattern alone.")
      .field("channels", s::optional(s::array(s::channel_id())), "piano_roll: only these channels.")
      .field("bars", s::optional(s::bars()), "piano_roll and audio: only these bars, e.g. \"1-4\".")
      .field("render", s::optional(s::string()),
             "audio: picture of this earlier render (r1) instead of a fresh one.")
      .field("width", s::optional(s::uint64()), "Pixels (default 1200 × 500).")
      .field("height", s::optional(s::uint64()))
      .field("inline", s::boolean(), "Also return the image itself in the result (costs tokens).",
             s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
