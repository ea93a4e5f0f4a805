/*
 * Turns the project into files: a WAV or M4A mix, a MIDI file, or one WAV per used mixer strip.
 * export_tool validates the arguments, resolves the paths and asks about each file to be written
 * before any work starts, gathering the results in an ExportJob. The job then runs inside a
 * closure for `later`. Audio goes through sinks into temporary files beside their targets and is
 * moved into place only after the render and the writing have succeeded, while MIDI bytes are
 * built in memory and written in one step. Failures inside the job come back as error replies.
 */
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
#include "agent/cancel.hpp"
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

// export: WAV, MIDI, stems and M4A files.

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

enum class ExportKind : std::uint8_t { wav, midi, stems, m4a };

base::ReadResult<ExportKind> read_export_kind(const Json& v) {
  // The index found here is cast straight to ExportKind, so the order must equal that of the
  // enumerators: "midi" is index 1 and so ExportKind::midi.
  static constexpr std::array<std::string_view, 4> kNames{"wav", "midi", "stems", "m4a"};
  auto i = base::read_unit_variant(v, kNames);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<ExportKind>(*i);
}

// bit_depth and bitrate_kbps stay optional here; export_tool replaces missing ones with 16 and 256
// and checks the range.
struct ExportArgs {
  ExportKind kind = ExportKind::wav;
  std::string path;
  std::optional<Bars> bars;
  std::optional<std::uint8_t> bit_depth;
  std::optional<std::uint32_t> bitrate_kbps;
  bool overwrite = false;
};

base::ReadResult<ExportArgs> read_export(const Json& v) {
  ExportArgs a;
  // Only kind and path must be given. An absent overwrite leaves the member at false, so replacing
  // files has to be asked for.
  auto st = base::read_record(
      v, {.expecting = "struct ExportArgs", .unknown = base::UnknownFields::refuse},
      {Field::required("kind", a.kind, &read_export_kind), Field::required("path", a.path),
       Field::optional("bars", a.bars), Field::optional("bit_depth", a.bit_depth),
       Field::optional("bitrate_kbps", a.bitrate_kbps), Field::optional("overwrite", a.overwrite)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

// The set both sorts and removes duplicates. With five mixer tracks and channels on 2, 0, 2 and 9
// the result is 0 and 2: the index out of range is dropped, so callers may index mixer.tracks with
// what they get.
std::vector<std::size_t> used_strips(const model::Project& project) {
  std::set<std::size_t> used;
  for (const auto& ch : project.channels)
    if (ch->mixer_track < project.mixer.tracks.size()) used.insert(ch->mixer_track);
  return {used.begin(), used.end()};
}

// Builds a file name that stays a single path component: index 0 with "Kick/Snare" gives
// "01-Kick_Snare.wav". The number in front keeps two strips of the same name apart.
std::string stem_file_name(std::size_t index, std::string_view name) {
  std::string cleaned;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Bytes that are not valid UTF-8 advance by one and leave one underscore each. Without this
    // step the loop would not move on.
    if (n <= 0) {
      cleaned += '_';
      ++p;
      --left;
      continue;
    }
    // Testing Unicode categories and not ASCII ranges keeps letters and digits of other scripts,
    // so 鼓 survives as it is. Punctuation, control characters and combining marks become
    // underscores.
    const auto cat = utf8proc_category(cp);
    const bool alpha = cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
                       cat == UTF8PROC_CATEGORY_LT || cat == UTF8PROC_CATEGORY_LM ||
                       cat == UTF8PROC_CATEGORY_LO;
    const bool numeric =
        cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
    if (alpha || numeric || cp == ' ' || cp == '-' || cp == '_') {
      cleaned.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    } else {
      cleaned += '_';
    }
    p += n;
    left -= n;
  }
  // Trimmed after cleaning, so spaces at the ends go but underscores stay. An empty name still
  // gives a usable file, "01-.wav" for index 0.
  return fmt::format("{:02}-{}.wav", index + 1, base::trim(cleaned));
}

namespace {

// Writes the stems of the chosen strips as WAV files, each as long as the mix: silence up to a strip's
// first sound, and a file of silence for a chosen strip that never sounds. Every file goes to its own path
// (a temporary one: the export moves them into place) only when all of them are complete.
class StemFilesSink final : public engine::RenderSink {
 public:
  StemFilesSink(std::vector<std::pair<std::size_t, fs::path>> files, engine::WavFormat format)
      : files_(std::move(files)), format_(format) {}

  std::expected<void, std::string> begin(std::uint32_t sample_rate) override {
    // Has to be known before the first stem block, since open creates the writers with this rate.
    rate_ = sample_rate;
    return {};
  }
  // The mix is accepted and dropped; an error here would end an export that only wants the strips.
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    (void)frames;
    return {};
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override {
    (void)name;
    auto it = std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.first == strip; });
    // A strip that was not chosen is no error, its audio is just not kept.
    if (it == files_.end()) return {};
    auto w = writers_.find(strip);
    if (w == writers_.end()) {
      // `at` matters for a strip's first block only: a first sound at frame 48000 puts 48000
      // silent frames before it. Later blocks are appended without looking at it, so a strip's
      // blocks must arrive in order and without gaps.
      auto made = open(it->second, at);
      if (!made) return std::unexpected(std::move(made.error()));
      w = writers_.emplace(strip, std::move(*made)).first;
    }
    return w->second.append(frames);
  }
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override {
    // Strips without a writer had no audio at all. They get silence for the full length of the
    // render, so the set of files is complete and all line up.
    for (const auto& [strip, file] : files_) {
      if (writers_.contains(strip)) continue;
      auto made = open(file, summary.frames);
      if (!made) return std::unexpected(std::move(made.error()));
      writers_.emplace(strip, std::move(*made));
    }
    // All writers are sealed before the first is published, so an error while completing one
    // leaves none in place.
    for (auto& [strip, w] : writers_)
      if (auto r = w.seal(); !r) return r;
    std::vector<fs::path> placed;
    for (auto& [strip, w] : writers_) {
      if (auto r = w.publish(); !r) {
        // The files published so far are removed again. The error code overload keeps a failed
        // removal from throwing over the error being returned.
        std::error_code ignored;
        for (const auto& p : placed) fs::remove(p, ignored);
        return r;
      }
      placed.push_back(w.path());
    }
    return {};
  }

 private:
  // Puts the leading silence in before the writer is handed out, so callers can append audio
  // directly. A count of 0 means the sound starts at the first frame.
  std::expected<engine::WavStreamWriter, std::string> open(const fs::path& file, std::uint64_t silence) {
    auto w = engine::WavStreamWriter::create(file, rate_, format_);
    if (!w) return std::unexpected(std::move(w.error()));
    if (auto s = w->append_silence(silence); !s) return std::unexpected(std::move(s.error()));
    return std::move(*w);
  }

  std::vector<std::pair<std::size_t, fs::path>> files_;
  engine::WavFormat format_;
  std::uint32_t rate_ = 0;
  // Keyed by strip. A strip has an entry from its first block on, which is how finish tells those
  // that stayed silent.
  std::map<std::size_t, engine::WavStreamWriter> writers_;
};

// Holds what the export needs, settled by export_tool beforehand, so that run depends on no
// argument or local of the tool call.
struct ExportJob {
  Session ses;
  Target target;
  // A file for wav, m4a and midi, but a folder for stems.
  fs::path path;
  // Strip index and final path of each stem, in strip order; empty for the other kinds.
  std::vector<std::pair<std::size_t, fs::path>> stems;
  bool bars_given = false;
  std::uint32_t bitrate = 256;
  // The number given back in the answer. depth is the same choice in the writer's terms, and
  // export_tool sets the two together.
  std::uint8_t bit_depth = 16;
  engine::WavDepth depth = engine::WavDepth::Pcm16;
  ExportKind kind = ExportKind::wav;
  // Without it the last step never replaces a file, also one that appeared while rendering.
  bool overwrite = false;

  Reply run() const {
    std::vector<std::string> warnings;
    const std::string path_text = path.string();
    auto cant = [&](const fs::path& file, const std::string& why) {
      return Reply::error(fmt::format("写不了 {}：{}", file.string(), why));
    };
    switch (kind) {
      case ExportKind::wav:
      case ExportKind::m4a: {
        // Rendered, encoded and written block by block into a temporary sibling, then moved into place.
        if (auto folder = make_folder(path)) return cant(path, *folder);
        // Writing beside the target leaves a file already at path untouched until the new one is
        // ready.
        const TempSibling sibling(path);
        std::unique_ptr<engine::RenderSink> file;
        if (kind == ExportKind::wav) {
          // The second value is true only at 16 bits, the one depth the schema describes as
          // dithered.
          file = std::make_unique<engine::WavFileSink>(
              sibling.path(),
              engine::WavFormat{depth, depth == engine::WavDepth::Pcm16, engine::wav_dither_seed});
        } else {
          file = std::make_unique<engine::M4aFileSink>(sibling.path(), bitrate);
        }
        // Wraps the file sink so that its write error can be read after the render, apart from a
        // failure of the render itself.
        SideSink side(*file);
        // Measures the peak while the audio passes, so the answer can give it without reading the
        // file back.
        PeakSink peak;
        auto kept = render(ses, target, path_text, {&peak, &side}, true);
        if (!kept) {
          std::error_code ignored;
          fs::remove(sibling.path(), ignored);
          return Reply::error(kept.error().text);
        }
        const RenderedAudio& audio = *kept->audio;
        warnings = audio.warnings;
        // Must come before the move: a render can succeed while writing its file failed, and such
        // a file may not take the target's place.
        if (side.error()) return cant(path, *side.error());
        if (auto moved = move_into_place(sibling.path(), path, overwrite); !moved)
          return Reply::error(moved.error().text);
        std::error_code ec;
        // Read from the final path after the move, so the size is that of the delivered file.
        const auto size = fs::file_size(path, ec);
        if (ec) return cant(path, ec.message());
        Json o = Json::object();
        o["path"] = path_text;
        if (kind == ExportKind::wav) {
          o["kind"] = "wav";
          o["seconds"] = round2(static_cast<double>(audio.frames) / rate_of(audio));
          o["frames"] = audio.frames;
          o["sample_rate"] = audio.sample_rate;
          o["bit_depth"] = bit_depth;
        } else {
          o["kind"] = "m4a";
          o["seconds"] = round2(static_cast<double>(audio.frames) / rate_of(audio));
          o["sample_rate"] = audio.sample_rate;
          o["bitrate_kbps"] = bitrate;
        }
        o["peak_db"] = round2(peak.peak_db());
        o["bytes"] = size;
        // A render without an id is given as null, so a reader of the JSON does not mistake an
        // empty string for an id.
        o["render"] = kept->id.empty() ? Json(nullptr) : Json(kept->id);
        return finish(ses.revision, std::move(o), warnings);
      }
      case ExportKind::midi: {
        // The export call below takes no range from the target, so bars given by the caller lead
        // to a warning and not to a shorter file.
        if (bars_given) warnings.push_back("MIDI 导出的是整首，bars 被忽略了");
        auto bytes = ses.audio->export_midi(ses.project, std::nullopt);
        if (!bytes) return Reply::error(bytes.error());
        // Checked between building the bytes and writing them, so a call cancelled by then leaves
        // no file behind.
        if (call_cancelled()) return Reply::error(std::string(kCancelledText));
        if (auto w = write_file(path, *bytes, overwrite); !w) return Reply::error(w.error().text);
        Json o = Json::object();
        o["path"] = path_text;
        o["kind"] = "midi";
        o["bytes"] = bytes->size();
        o["channels"] = ses.project.channels.size();
        return finish(ses.revision, std::move(o), warnings);
      }
      case ExportKind::stems: {
        // For the other kinds make_folder gets the path of a file. The dummy name "x" makes path
        // itself the folder to create. Without used strips no folder is made.
        if (!stems.empty())
          if (auto folder = make_folder(path / "x")) return cant(path, *folder);
        // Filled in the order of stems, so siblings[i] is the temporary file of stems[i]; the
        // moves below rely on that.
        std::vector<std::unique_ptr<TempSibling>> siblings;
        std::vector<std::pair<std::size_t, fs::path>> temps;
        for (const auto& [strip, file] : stems) {
          siblings.push_back(std::make_unique<TempSibling>(file));
          temps.emplace_back(strip, siblings.back()->path());
        }
        StemFilesSink files(std::move(temps), engine::WavFormat{depth, depth == engine::WavDepth::Pcm16,
                                                                engine::wav_dither_seed});
        SideSink side(files);
        auto kept = render(ses, target, std::nullopt, {&side}, true);
        auto drop_all = [&] {
          std::error_code ignored;
          for (const auto& s : siblings) fs::remove(s->path(), ignored);
        };
        if (!kept) {
          drop_all();
          return Reply::error(kept.error().text);
        }
        const RenderedAudio& audio = *kept->audio;
        warnings = audio.warnings;
        // A failed write of one stem gives up all of them, so that no partial set is moved into
        // the folder.
        if (side.error()) {
          drop_all();
          return cant(path, *side.error());
        }
        // All the files or none: the ones already moved into place go again when a later one cannot.
        std::vector<fs::path> placed;
        Json list = Json::array();
        for (std::size_t i = 0; i < stems.size(); ++i) {
          if (auto moved = move_into_place(siblings[i]->path(), stems[i].second, overwrite); !moved) {
            std::error_code ignored;
            for (const auto& p : placed) fs::remove(p, ignored);
            // Files after i are still temporary and go too. With three stems and a failure at
            // index 1, stem 0 is removed from its final place and the temporary file of stem 2 is
            // deleted.
            for (std::size_t j = i + 1; j < stems.size(); ++j) fs::remove(siblings[j]->path(), ignored);
            return Reply::error(moved.error().text);
          }
          placed.push_back(stems[i].second);
          list.push_back(stems[i].second.string());
        }
        Json o = Json::object();
        o["folder"] = path_text;
        o["kind"] = "stems";
        o["files"] = std::move(list);
        o["seconds"] = round2(static_cast<double>(audio.frames) / rate_of(audio));
        o["note"] = "每条用到的混音轨一个文件：效果、推子、声像之后，主输出链之前";
        return finish(ses.revision, std::move(o), warnings);
      }
    }
    // The cases above all return, so this is reached only with a kind that is none of the
    // enumerators.
    return Reply::error("内部错误：没有这种导出");
  }
};

}  // namespace

// Does the checks that can fail quickly before any rendering, and fills the job step by step. The
// kind decides whether path is one file or the folder that the stem names are joined to.
Handled export_tool(Host& host, const Json& args) {
  auto a = parse_with("export", args, read_export);
  if (!a) return std::unexpected(a.error());
  ExportJob job;
  job.ses = session(host);
  job.bit_depth = a->bit_depth.value_or(16);
  // Runs for each kind, so a depth of 20 is refused for MIDI as well, although only the WAV files
  // use it.
  switch (job.bit_depth) {
    case 16:
      job.depth = engine::WavDepth::Pcm16;
      break;
    case 24:
      job.depth = engine::WavDepth::Pcm24;
      break;
    case 32:
      job.depth = engine::WavDepth::Float32;
      break;
    default:
      return failed(fmt::format("bit_depth {} 不支持：16、24 或 32（浮点）", job.bit_depth));
  }
  job.bitrate = a->bitrate_kbps.value_or(256);
  // The bitrate is checked for M4A alone; the other kinds do not read it.
  if (a->kind == ExportKind::m4a && job.bitrate != 128 && job.bitrate != 192 && job.bitrate != 256)
    return failed(fmt::format("bitrate_kbps {} 不支持：128、192 或 256", job.bitrate));
  job.kind = a->kind;
  job.overwrite = a->overwrite;
  auto where = resolve_path(host, a->path);
  if (!where) return std::unexpected(where.error());
  job.path = *where;
  auto t = target(job.ses.project, a->bars, std::nullopt, std::nullopt, a->kind == ExportKind::stems);
  if (!t) return std::unexpected(t.error());
  job.target = std::move(*t);
  job.bars_given = a->bars.has_value();
  std::vector<fs::path> guarded;
  if (a->kind == ExportKind::stems) {
    // The index can be used on tracks directly, because used_strips leaves out those beyond the
    // mixer's size.
    for (std::size_t i : used_strips(job.ses.project)) {
      fs::path file = job.path / stem_file_name(i, job.ses.project.mixer.tracks[i]->name);
      job.stems.emplace_back(i, file);
      guarded.push_back(file);
    }
  } else {
    guarded.push_back(job.path);
  }
  // Each file is put to the guard before cue and later, so a refusal or a question ends the call
  // with nothing rendered or written. The first file that needs an answer decides the outcome.
  for (const auto& file : guarded) {
    GuardWrite g = guard_write(host, file, a->overwrite, "导出到");
    if (auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v)) return failed(refuse->text);
    if (auto* ask = std::get_if<GuardWrite::Ask>(&g.v)) return Outcome{Outcome::Confirm{ask->request}};
  }
  cue(host, job.target);
  // run is const because a lambda that is not mutable holds its captured job as const.
  return later([job = std::move(job)] { return job.run(); });
}

// Field names must match read_export, which refuses unknown keys, and the kinds must match kNames.
// The defaults told to the caller here are applied in ExportArgs and export_tool, so a change has
// to be made in both places.
Json export_schema() {
  s::Record r("ExportArgs");
  r.field("kind",
          s::enumeration("ExportKind", {{"wav", ""},
                                        {"midi", ""},
                                        {"stems", ""},
                                        {"m4a", "AAC in an M4A file, through FFmpeg's AAC encoder."}}))
      .field(
          "path", s::string(),
          "File to write (wav, midi) or folder (stems). `~` and paths relative to the project's folder work.")
      .field("bars", s::optional(s::bars()), "Bars to export, e.g. \"1-16\". Default: the whole song.")
      .field("bit_depth", s::optional(s::uint8()), "16 (default, dithered), 24, or 32 (float).")
      .field("bitrate_kbps", s::optional(s::uint32()), "M4A only: 128, 192 or 256 (default) kbit/s.")
      .field("overwrite", s::boolean(),
             "Replace existing files (needs the human's OK; refused when nobody can be asked).",
             s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
