#include "agent/tools/listen_tools.hpp"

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
#include "analyze/band.hpp"
#include "analyze/report.hpp"
#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/m4a.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

using Handled = std::expected<Outcome, Fail>;

std::unexpected<Fail> failed(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

Outcome later(std::function<Reply()> run) {
  return Outcome{Outcome::Later{std::move(run)}};
}

// Shows the human which bars are being rendered or played (none: the whole song or pattern).
void cue(Host& host, const std::optional<Target>& t) {
  host.cue(Cue{Cue::Render{t ? t->cue_range : std::nullopt}});
}

std::string opt1(const std::optional<double>& v) {
  return v ? fmt::format("{:.1f}", *v) : std::string("n/a");
}

double rate_of(const RenderedAudio& a) {
  return static_cast<double>(std::max<std::uint32_t>(a.sample_rate, 1));
}

Reply text_and_json(std::string text, Json value) {
  Reply r;
  r.content.push_back(TextContent{std::move(text)});
  r.structured = std::move(value);
  return r;
}

// Sets "revision" and "warnings" as `finish` does.
Json finished(std::uint64_t revision, Json value, const std::vector<std::string>& warnings) {
  Reply r = finish(revision, std::move(value), warnings);
  return r.structured.value_or(Json(nullptr));
}

Json strings(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& t : v) a.push_back(t);
  return a;
}

// Creates the folder a file goes to; the system's reason when it cannot be made.
std::optional<std::string> make_folder(const fs::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

engine::WavFormat float_wav() {
  return engine::WavFormat{engine::WavDepth::Float32, false, engine::wav_dither_seed};
}

// The sample peak of the mix as it is rendered.
class PeakSink final : public engine::RenderSink {
 public:
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    for (const auto& f : frames) {
      for (float v : {f.left, f.right}) {
        const float a = std::fabs(v);
        if (a > peak_) peak_ = a;  // NaN compares false
      }
    }
    frames_ += frames.size();
    return {};
  }
  std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
  // As `peak_db` of the frames seen.
  std::optional<double> peak_db() const {
    if (frames_ == 0 || !(peak_ > 0.0f)) return std::nullopt;
    const double db = 20.0 * std::log10(static_cast<double>(peak_));
    if (!std::isfinite(db)) return std::nullopt;
    return db;
  }

 private:
  float peak_ = 0.0f;
  std::uint64_t frames_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Argument records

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

struct AnalyzeArgs {
  std::optional<std::string> render;
  std::optional<Bars> bars;
  std::optional<std::string> pattern;
  std::optional<bool> per_track;
};

base::ReadResult<AnalyzeArgs> read_analyze(const Json& v) {
  AnalyzeArgs a;
  auto st =
      base::read_record(v, {.expecting = "struct AnalyzeArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("render", a.render), Field::optional("bars", a.bars),
                         Field::optional("pattern", a.pattern), Field::optional("per_track", a.per_track)});
  if (!st) return std::unexpected(st.error());
  return a;
}

struct CompareArgs {
  std::optional<std::string> a;
  std::optional<std::string> b;
};

base::ReadResult<CompareArgs> read_compare(const Json& v) {
  CompareArgs a;
  auto st = base::read_record(v, {.expecting = "struct CompareArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("a", a.a), Field::optional("b", a.b)});
  if (!st) return std::unexpected(st.error());
  return a;
}

struct PlayArgs {
  std::optional<Bars> bars;
  std::optional<std::string> pattern;
  bool loop = false;
};

base::ReadResult<PlayArgs> read_play(const Json& v) {
  PlayArgs a;
  auto st = base::read_record(v, {.expecting = "struct PlayArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("bars", a.bars), Field::optional("pattern", a.pattern),
                               Field::optional("loop", a.loop)});
  if (!st) return std::unexpected(st.error());
  return a;
}

enum class ExportKind : std::uint8_t { wav, midi, stems, m4a };

base::ReadResult<ExportKind> read_export_kind(const Json& v) {
  static constexpr std::array<std::string_view, 4> kNames{"wav", "midi", "stems", "m4a"};
  auto i = base::read_unit_variant(v, kNames);
  if (!i) return std::unexpected(std::move(i.error()));
  return static_cast<ExportKind>(*i);
}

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
  auto st = base::read_record(
      v, {.expecting = "struct ExportArgs", .unknown = base::UnknownFields::refuse},
      {Field::required("kind", a.kind, &read_export_kind), Field::required("path", a.path),
       Field::optional("bars", a.bars), Field::optional("bit_depth", a.bit_depth),
       Field::optional("bitrate_kbps", a.bitrate_kbps), Field::optional("overwrite", a.overwrite)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// render

Handled render_tool(Host& host, const Json& args) {
  auto a = parse_with("render", args, read_render);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  auto t = target(ses.project, a->bars, a->pattern, a->tail, true);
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
    auto kept = render(ses, t, path.string(), std::move(also));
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
    o["render"] = kept->id;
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

// ---------------------------------------------------------------------------------------------------
// analyze_audio

std::string bands_line(const analyze::AudioReport& report) {
  std::string out;
  for (std::size_t i = 0; i < report.bands.size(); ++i) {
    if (i > 0) out += " | ";
    out +=
        fmt::format("{} {:.0f}%", analyze::band_label(report.bands[i].band), report.bands[i].share * 100.0);
  }
  return out;
}

std::vector<std::string> audio_problems(const analyze::AudioReport& rep,
                                        const std::vector<std::string>& warnings) {
  std::vector<std::string> problems;
  if (rep.min_correlation && *rep.min_correlation < -0.3) {
    problems.push_back(fmt::format("{:.1f}s 附近左右声道反相（相关性 {:.2f}），单声道播放会抵消",
                                   rep.min_correlation_at_s.value_or(0.0), *rep.min_correlation));
  }
  const bool clipped = rep.clipping.run_count > 0;
  if (clipped) problems.push_back("有削波：降低推子，或在 master 上加 limiter");
  if (rep.peak_db && *rep.peak_db > 0.0 && !clipped) {
    problems.push_back(
        fmt::format("峰值 {:+.1f} dBFS 超过满刻度：导出 16/24 位 WAV 会削波。降低推子（set_mixer），或在 "
                    "master 上加 limiter",
                    *rep.peak_db));
  }
  if (!rep.peak_db) problems.push_back("整段是静音：检查通道是否有音符、是否静音、音色是否加载成功");
  if (rep.non_finite_samples != 0) {
    problems.push_back(fmt::format("有 {} 个非法采样（NaN/无穷），渲染坏了", rep.non_finite_samples));
  }
  for (const auto& w : warnings) problems.push_back(fmt::format("渲染警告：{}", w));
  return problems;
}

bool is_low_heavy(const analyze::AudioReport& strip) {
  const auto& low = strip.bands[0];
  return low.share > 0.4 && low.level_db && *low.level_db > -40.0;
}

namespace {

struct StripReport {
  const RenderedAudio::StemFile* stem = nullptr;
  std::optional<analyze::AudioReport> report;
};

Reply analyze_reply(const Session& ses, const StoredRender& kept, bool per_track) {
  const RenderedAudio& audio = *kept.audio;
  std::vector<StripReport> strips;
  if (per_track) {
    for (const auto& stem : audio.stems) strips.push_back(StripReport{&stem, std::nullopt});
  }
  // The whole render (piece 0) and the strips (piece i + 1) on as many threads as there are cores; each
  // strip's report lands at its own place. A silent strip gets none.
  base::parallel_for(strips.size() + 1, [&](std::size_t piece) {
    if (piece == 0) {
      (void)kept.report();
      return;
    }
    StripReport& strip = strips[piece - 1];
    try {
      if (file_peak(strip.stem->file) > 0.0f)
        strip.report = analyze_file(strip.stem->file, audio.sample_rate);
    } catch (...) {
      strip.report.reset();
    }
  });
  const analyze::AudioReport& rep = kept.report();
  const double rate = rate_of(audio);
  const double song_s = static_cast<double>(audio.length) / rate;
  const double all_s = static_cast<double>(audio.frames) / rate;
  const std::string backend = ses.audio ? ses.audio->name() : std::string();

  const bool clipped = rep.clipping.run_count > 0;
  const bool over = rep.peak_db && *rep.peak_db > 0.0;
  const std::vector<std::string> problems = audio_problems(rep, audio.warnings);

  std::vector<std::string> low_heavy;
  std::string strip_lines;
  for (const auto& st : strips) {
    if (!st.report) continue;
    const auto& r = *st.report;
    strip_lines += fmt::format("\nm{} \"{}\": {} LUFS, peak {} | {}", st.stem->strip + 1, st.stem->name,
                               opt1(r.loudness.integrated_lufs), opt1(r.peak_db), bands_line(r));
    if (is_low_heavy(r)) low_heavy.push_back(fmt::format("m{}", st.stem->strip + 1));
  }
  std::vector<std::string> hints;
  if (low_heavy.size() >= 2) {
    std::string who;
    for (std::size_t i = 0; i < low_heavy.size(); ++i) who += (i > 0 ? " 和 " : "") + low_heavy[i];
    hints.push_back(fmt::format(
        "{} 的能量都集中在低频（20–120 "
        "Hz）。底鼓和贝斯本来如此；如果听起来发浑，让它们错开节奏或音区，或给不是贝斯的那条加高通",
        who));
  }

  std::string text =
      fmt::format("{} {} {:.1f}s (+{:.1f}s tail) rev {} backend={}", kept.id, render_what(kept), song_s,
                  std::max(all_s - song_s, 0.0), kept.revision, backend);
  text += fmt::format("\nloudness {} LUFS, true peak {} dBTP, peak {} dBFS, rms {} dBFS, crest {} dB",
                      opt1(rep.loudness.integrated_lufs), opt1(rep.loudness.true_peak_db), opt1(rep.peak_db),
                      opt1(rep.rms_db), opt1(rep.crest_db));
  text += "\nbands: " + bands_line(rep);
  text += "\nstereo: correlation " +
          (rep.correlation ? fmt::format("{:.2f}", *rep.correlation) : std::string("n/a"));
  if (rep.min_correlation) {
    text += fmt::format(" (lowest {:.2f} at {:.1f}s)", *rep.min_correlation,
                        rep.min_correlation_at_s.value_or(0.0));
  }
  if (!clipped) {
    text += "\nclipping: none";
  } else {
    double first = 0.0;
    if (!rep.clipping.runs.empty()) {
      first = rep.clipping.runs.front().start_s;
      for (const auto& run : rep.clipping.runs) first = std::min(first, run.start_s);
    }
    text += fmt::format("\nclipping: {} samples in {} runs, first at {:.2f}s", rep.clipping.clipped_samples,
                        rep.clipping.run_count, first);
  }
  std::vector<const analyze::SilenceSegment*> gaps;
  for (const auto& seg : rep.silence.segments)
    if (seg.start_s > 0.0 && seg.end_s < song_s) gaps.push_back(&seg);
  text += fmt::format("\nsilence: leading {:.2f}s, gaps inside {}", rep.silence.leading_s, gaps.size());
  if (!gaps.empty())
    text += fmt::format(" (first {:.1f}–{:.1f}s)", gaps.front()->start_s, gaps.front()->end_s);
  text += strip_lines;
  if (problems.empty()) {
    text += "\nchecks: no technical problem found";
  } else {
    text += "\nchecks: ";
    for (std::size_t i = 0; i < problems.size(); ++i) text += (i > 0 ? "；" : "") + problems[i];
  }
  if (!hints.empty()) {
    text += "\nhints: ";
    for (std::size_t i = 0; i < hints.size(); ++i) text += (i > 0 ? "；" : "") + hints[i];
  }
  text +=
      "\nneeds_human_listen: true（数字只能证明没坏，好不好听要人听：play_range，或把 render 的 WAV 给人）";
  text += fmt::format("\n[rev {}]", ses.revision);

  Json o = Json::object();
  o["render"] = kept.id;
  o["needs_human_listen"] = true;
  o["silent"] = !rep.peak_db.has_value();
  o["clipped"] = clipped;
  o["over_full_scale"] = over;
  o["lufs"] = round2(rep.loudness.integrated_lufs);
  o["true_peak_db"] = round2(rep.loudness.true_peak_db);
  o["peak_db"] = round2(rep.peak_db);
  o["seconds"] = round2(all_s);
  o["problems"] = strings(problems);
  o["hints"] = strings(hints);
  return text_and_json(std::move(text), finished(ses.revision, std::move(o), audio.warnings));
}

}  // namespace

Handled analyze_audio_tool(Host& host, const Json& args) {
  auto a = parse_with("analyze_audio", args, read_analyze);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  const bool per_track = a->per_track.value_or(true);
  std::optional<Target> t;
  if (!a->render) {
    auto made = target(ses.project, a->bars, a->pattern, std::nullopt, per_track);
    if (!made) return std::unexpected(made.error());
    t = std::move(*made);
  }
  cue(host, t);
  return later([ses = std::move(ses), t = std::move(t), id = a->render, per_track]() -> Reply {
    auto kept = obtain(ses, id, t);
    if (!kept) return Reply::error(kept.error().text);
    return analyze_reply(ses, *kept, per_track);
  });
}

// ---------------------------------------------------------------------------------------------------
// compare

namespace {

std::optional<std::string> diff_text(const std::optional<double>& a, const std::optional<double>& b,
                                     std::string_view unit) {
  if (!a || !b) return std::nullopt;
  return fmt::format("{:+.1f} {}", *b - *a, unit);
}

// The largest absolute difference between the first `common` frames of two kept files, read side by
// side in pieces (0 when either cannot be read).
float difference_peak(const fs::path& a, const fs::path& b, std::uint64_t common) {
  auto ra = engine::WavReader::open(a);
  auto rb = engine::WavReader::open(b);
  if (!ra || !rb) return 0.0f;
  std::vector<dsp::StereoFrame> fa(kReadBlock), fb(kReadBlock);
  float largest = 0.0f;
  for (std::uint64_t at = 0; at < common;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, common - at));
    auto na = ra->read(at, std::span(fa.data(), want));
    auto nb = rb->read(at, std::span(fb.data(), want));
    if (!na || !nb || *na != want || *nb != want) break;
    for (std::size_t i = 0; i < want; ++i) {
      const float dl = std::fabs(fb[i].left - fa[i].left);
      const float dr = std::fabs(fb[i].right - fa[i].right);
      if (dl > largest) largest = dl;
      if (dr > largest) largest = dr;
    }
    at += want;
  }
  return largest;
}

Reply compare_reply(const StoredRender& a, const StoredRender& b, std::uint64_t revision) {
  const std::uint64_t na_frames = a.audio->frames;
  const std::uint64_t nb_frames = b.audio->frames;
  const bool identical = render_hash(a) == render_hash(b) && na_frames == nb_frames;
  std::string text = fmt::format("{} ({}, rev {}) → {} ({}, rev {})", a.id, render_what(a), a.revision, b.id,
                                 render_what(b), b.revision);
  Json o = Json::object();
  o["a"] = a.id;
  o["b"] = b.id;
  o["identical"] = identical;
  if (identical) {
    text += "\nidentical: every sample is the same";
    o["lufs_delta"] = 0;
    o["peak_delta_db"] = 0;
  } else {
    std::exception_ptr failure;
    auto measure_a = [&] {
      try {
        (void)a.report();
      } catch (...) {
        failure = std::current_exception();
      }
    };
    {
      std::optional<std::jthread> second;
      try {
        second.emplace(measure_a);
      } catch (...) {
        // No thread to be had: a is measured here after b.
      }
      (void)b.report();
      if (!second) measure_a();
    }
    if (failure) return Reply::error("测量失败（程序内部错误）");
    const auto& ra = a.report();
    const auto& rb = b.report();
    auto na = [](const std::optional<std::string>& t) { return t.value_or("n/a"); };
    text += fmt::format("\nloudness {}, true peak {}, peak {}, rms {}, length {:+.2f}s",
                        na(diff_text(ra.loudness.integrated_lufs, rb.loudness.integrated_lufs, "LU")),
                        na(diff_text(ra.loudness.true_peak_db, rb.loudness.true_peak_db, "dB")),
                        na(diff_text(ra.peak_db, rb.peak_db, "dB")),
                        na(diff_text(ra.rms_db, rb.rms_db, "dB")), rb.duration_s - ra.duration_s);
    std::string bands;
    for (std::size_t i = 0; i < ra.bands.size(); ++i) {
      if (i > 0) bands += " | ";
      bands += fmt::format("{} {:+.0f}%", analyze::band_label(ra.bands[i].band),
                           (rb.bands[i].share - ra.bands[i].share) * 100.0);
    }
    text += "\nband share: " + bands;
    std::string corr = (ra.correlation && rb.correlation)
                           ? fmt::format("{:+.2f}", *rb.correlation - *ra.correlation)
                           : std::string("n/a");
    text += fmt::format("\ncorrelation {}, clipped samples {:+}", corr,
                        static_cast<std::int64_t>(rb.clipping.clipped_samples) -
                            static_cast<std::int64_t>(ra.clipping.clipped_samples));
    const std::uint64_t common = std::min(na_frames, nb_frames);
    const float largest = difference_peak(a.audio->mix, b.audio->mix, common);
    std::string peak = (common == 0 || !(largest > 0.0f))
                           ? std::string("-inf")
                           : fmt::format("{:.1f}", 20.0 * std::log10(static_cast<double>(largest)));
    text += fmt::format("\ndifference signal: peak {} dBFS{}", peak,
                        na_frames != nb_frames ? " (lengths differ)" : "");
    auto delta = [](const std::optional<double>& x, const std::optional<double>& y) -> std::optional<double> {
      if (!x || !y) return std::nullopt;
      return *y - *x;
    };
    o["lufs_delta"] = round2(delta(ra.loudness.integrated_lufs, rb.loudness.integrated_lufs));
    o["peak_delta_db"] = round2(delta(ra.peak_db, rb.peak_db));
  }
  text += "\nneeds_human_listen: true";
  text += fmt::format("\n[rev {}]", revision);
  o["needs_human_listen"] = true;
  return text_and_json(std::move(text), finished(revision, std::move(o), {}));
}

}  // namespace

Handled compare_tool(Host& host, const Json& args) {
  auto a = parse_with("compare", args, read_compare);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  auto none = [&] {
    return failed(
        fmt::format("compare 需要两次渲染；这次会话里有：{}。先改前 render 一次、改后再 render 一次。",
                    kept_list(*ses.renders)));
  };
  if (!ses.renders)
    return failed("compare 需要两次渲染；这次会话里有：（没有）。先改前 render 一次、改后再 render 一次。");
  auto pick = [&](const std::optional<std::string>& id,
                  std::size_t from_newest) -> std::optional<StoredRender> {
    if (id) return ses.renders->find(*id);
    auto ids = ses.renders->ids();
    if (ids.size() <= from_newest) return std::nullopt;
    return ses.renders->find(ids[ids.size() - 1 - from_newest]);
  };
  auto ra = pick(a->a, 1);
  if (!ra) return none();
  auto rb = pick(a->b, 0);
  if (!rb) return none();
  return later(
      [ra = std::move(*ra), rb = std::move(*rb), rev = ses.revision] { return compare_reply(ra, rb, rev); });
}

// ---------------------------------------------------------------------------------------------------
// play_range and stop

Handled play_range_tool(Host& host, const Json& args) {
  auto a = parse_with("play_range", args, read_play);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  auto t = target(ses.project, a->bars, a->pattern, std::nullopt, false);
  if (!t) return std::unexpected(t.error());
  const bool wait = host.blocking_playback() && !a->loop;
  cue(host, *t);
  return later([ses = std::move(ses), t = std::move(*t), loop = a->loop, wait]() -> Reply {
    if (!ses.audio) return finish(ses.revision, obj({{"playing", false}, {"reason", "没有音频后端"}}), {});
    auto played = ses.audio->play(ses.project, t.range, t.pattern, loop);
    if (!played) return finish(ses.revision, obj({{"playing", false}, {"reason", played.error()}}), {});
    const std::string& device = played->device;
    const double seconds = played->seconds;
    Json o = Json::object();
    o["playing"] = !wait;
    o["played"] = wait;
    o["what"] = t.what;
    o["seconds"] = round2(seconds);
    o["device"] = device;
    o["loop"] = loop;
    o["note"] = "放给人听了；问问人觉得怎么样，不要自己下结论";
    return finish(ses.revision, std::move(o), {});
  });
}

Handled stop_tool(Host& host, const Json& args) {
  auto a = parse<NoArgs>("stop", args);
  if (!a) return std::unexpected(a.error());
  auto audio = host.audio();
  const std::uint64_t revision = host.revision();
  if (audio) {
    auto r = audio->stop();
    if (!r) return Outcome::done(Reply::error(fmt::format("停不下来：{}", r.error())));
  }
  return Outcome::done(finish(revision, obj({{"playing", false}}), {}));
}

// ---------------------------------------------------------------------------------------------------
// export

std::vector<std::size_t> used_strips(const model::Project& project) {
  std::set<std::size_t> used;
  for (const auto& ch : project.channels)
    if (ch->mixer_track < project.mixer.tracks.size()) used.insert(ch->mixer_track);
  return {used.begin(), used.end()};
}

std::string stem_file_name(std::size_t index, std::string_view name) {
  std::string cleaned;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cleaned += '_';
      ++p;
      --left;
      continue;
    }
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
    rate_ = sample_rate;
    return {};
  }
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    (void)frames;
    return {};
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override {
    (void)name;
    auto it = std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.first == strip; });
    if (it == files_.end()) return {};
    auto w = writers_.find(strip);
    if (w == writers_.end()) {
      auto made = open(it->second, at);
      if (!made) return std::unexpected(std::move(made.error()));
      w = writers_.emplace(strip, std::move(*made)).first;
    }
    return w->second.append(frames);
  }
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override {
    for (const auto& [strip, file] : files_) {
      if (writers_.contains(strip)) continue;
      auto made = open(file, summary.frames);
      if (!made) return std::unexpected(std::move(made.error()));
      writers_.emplace(strip, std::move(*made));
    }
    for (auto& [strip, w] : writers_)
      if (auto r = w.seal(); !r) return r;
    std::vector<fs::path> placed;
    for (auto& [strip, w] : writers_) {
      if (auto r = w.publish(); !r) {
        std::error_code ignored;
        for (const auto& p : placed) fs::remove(p, ignored);
        return r;
      }
      placed.push_back(w.path());
    }
    return {};
  }

 private:
  std::expected<engine::WavStreamWriter, std::string> open(const fs::path& file, std::uint64_t silence) {
    auto w = engine::WavStreamWriter::create(file, rate_, format_);
    if (!w) return std::unexpected(std::move(w.error()));
    if (auto s = w->append_silence(silence); !s) return std::unexpected(std::move(s.error()));
    return std::move(*w);
  }

  std::vector<std::pair<std::size_t, fs::path>> files_;
  engine::WavFormat format_;
  std::uint32_t rate_ = 0;
  std::map<std::size_t, engine::WavStreamWriter> writers_;
};

struct ExportJob {
  Session ses;
  Target target;
  fs::path path;
  std::vector<std::pair<std::size_t, fs::path>> stems;
  bool bars_given = false;
  std::uint32_t bitrate = 256;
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
        const TempSibling sibling(path);
        std::unique_ptr<engine::RenderSink> file;
        if (kind == ExportKind::wav) {
          file = std::make_unique<engine::WavFileSink>(
              sibling.path(),
              engine::WavFormat{depth, depth == engine::WavDepth::Pcm16, engine::wav_dither_seed});
        } else {
          file = std::make_unique<engine::M4aFileSink>(sibling.path(), bitrate);
        }
        SideSink side(*file);
        PeakSink peak;
        auto kept = render(ses, target, path_text, {&peak, &side});
        if (!kept) {
          std::error_code ignored;
          fs::remove(sibling.path(), ignored);
          return Reply::error(kept.error().text);
        }
        const RenderedAudio& audio = *kept->audio;
        warnings = audio.warnings;
        if (side.error()) return cant(path, *side.error());
        if (auto moved = move_into_place(sibling.path(), path, overwrite); !moved)
          return Reply::error(moved.error().text);
        std::error_code ec;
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
        o["render"] = kept->id;
        return finish(ses.revision, std::move(o), warnings);
      }
      case ExportKind::midi: {
        if (bars_given) warnings.push_back("MIDI 导出的是整首，bars 被忽略了");
        auto bytes = ses.audio->export_midi(ses.project, std::nullopt);
        if (!bytes) return Reply::error(bytes.error());
        if (auto w = write_file(path, *bytes, overwrite); !w) return Reply::error(w.error().text);
        Json o = Json::object();
        o["path"] = path_text;
        o["kind"] = "midi";
        o["bytes"] = bytes->size();
        o["channels"] = ses.project.channels.size();
        return finish(ses.revision, std::move(o), warnings);
      }
      case ExportKind::stems: {
        if (!stems.empty())
          if (auto folder = make_folder(path / "x")) return cant(path, *folder);
        std::vector<std::unique_ptr<TempSibling>> siblings;
        std::vector<std::pair<std::size_t, fs::path>> temps;
        for (const auto& [strip, file] : stems) {
          siblings.push_back(std::make_unique<TempSibling>(file));
          temps.emplace_back(strip, siblings.back()->path());
        }
        StemFilesSink files(std::move(temps), engine::WavFormat{depth, depth == engine::WavDepth::Pcm16,
                                                                engine::wav_dither_seed});
        SideSink side(files);
        auto kept = render(ses, target, std::nullopt, {&side});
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
    return Reply::error("内部错误：没有这种导出");
  }
};

}  // namespace

Handled export_tool(Host& host, const Json& args) {
  auto a = parse_with("export", args, read_export);
  if (!a) return std::unexpected(a.error());
  ExportJob job;
  job.ses = session(host);
  job.bit_depth = a->bit_depth.value_or(16);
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
    for (std::size_t i : used_strips(job.ses.project)) {
      fs::path file = job.path / stem_file_name(i, job.ses.project.mixer.tracks[i]->name);
      job.stems.emplace_back(i, file);
      guarded.push_back(file);
    }
  } else {
    guarded.push_back(job.path);
  }
  for (const auto& file : guarded) {
    GuardWrite g = guard_write(host, file, a->overwrite, "导出到");
    if (auto* refuse = std::get_if<GuardWrite::Refuse>(&g.v)) return failed(refuse->text);
    if (auto* ask = std::get_if<GuardWrite::Ask>(&g.v)) return Outcome{Outcome::Confirm{ask->request}};
  }
  cue(host, job.target);
  return later([job = std::move(job)] { return job.run(); });
}

// ---------------------------------------------------------------------------------------------------
// Schemas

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

Json analyze_audio_schema() {
  s::Record r("AnalyzeArgs");
  r.field("render", s::optional(s::string()), "Measure this earlier render (r1) instead of rendering again.")
      .field("bars", s::optional(s::bars()),
             "Bars to render and measure, e.g. \"1-8\". Default: the whole song.")
      .field("pattern", s::optional(s::pattern_id()), "Measure this pattern alone.")
      .field("per_track", s::optional(s::boolean()), "One line per mixer strip (default true).");
  return s::schema_of(r);
}

Json compare_schema() {
  s::Record r("CompareArgs");
  r.field("a", s::optional(s::string()), "The earlier render (default: the one before the latest).")
      .field("b", s::optional(s::string()), "The later render (default: the latest).");
  return s::schema_of(r);
}

Json play_range_schema() {
  s::Record r("PlayArgs");
  r.field("bars", s::optional(s::bars()), "Bars to play, e.g. \"1-8\". Default: the whole song.")
      .field("pattern", s::optional(s::pattern_id()), "Play this pattern alone.")
      .field("loop", s::boolean(), "Repeat until `stop`.", s::default_value(false));
  return s::schema_of(r);
}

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

namespace tavrin::agent {

std::optional<ToolImpl> listen_tool_impl(std::string_view name) {
  using namespace listen;
  struct Entry {
    std::string_view name;
    std::expected<Outcome, Fail> (*handler)(Host&, const Json&);
    Json (*schema)();
  };
  static constexpr Entry kEntries[] = {
      {"render", render_tool, render_schema},
      {"analyze_audio", analyze_audio_tool, analyze_audio_schema},
      {"compare", compare_tool, compare_schema},
      {"snapshot_image", snapshot_image_tool, snapshot_image_schema},
      {"play_range", play_range_tool, play_range_schema},
      {"stop", stop_tool, schema::no_args_schema},
      {"export", export_tool, export_schema},
      {"save_project", save_project_tool, save_project_schema},
      {"open_project", open_project_tool, open_project_schema},
      {"new_project", new_project_tool, new_project_schema},
  };
  for (const auto& e : kEntries)
    if (e.name == name) return ToolImpl{CustomHandler(e.handler), std::function<Json()>(e.schema)};
  return std::nullopt;
}

}  // namespace tavrin::agent
