/*
 * Measures a render and answers with text and JSON built from the same figures. The tool function
 * parses the arguments, takes a session and settles what to render, then leaves the slow part to a
 * closure given to `later`. That closure obtains the render and passes it to analyze_reply, which
 * measures the mix and the strips in parallel and then formats in sequence. The helpers between
 * the anonymous namespaces turn one finished report into a line of text, a list of problems or a
 * yes/no verdict, and they keep no state.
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

// analyze_audio: the loudness, bands and problems of a render, whole and per strip.

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

// Optional fields keep "not given" apart from a given value. The defaults are applied in
// analyze_audio_tool: no per_track counts as true, and no render means a target is built from bars
// and pattern.
struct AnalyzeArgs {
  std::optional<std::string> render;
  std::optional<Bars> bars;
  std::optional<std::string> pattern;
  std::optional<bool> per_track;
};

base::ReadResult<AnalyzeArgs> read_analyze(const Json& v) {
  AnalyzeArgs a;
  // The fields are bound to a's members, so a is filled in place and returned only if the whole
  // record was accepted. Unknown keys are refused: a misspelt name gives an error instead of a
  // silent default.
  auto st =
      base::read_record(v, {.expecting = "struct AnalyzeArgs", .unknown = base::UnknownFields::refuse},
                        {Field::optional("render", a.render), Field::optional("bars", a.bars),
                         Field::optional("pattern", a.pattern), Field::optional("per_track", a.per_track)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

// Shares are fractions of one and print as whole percents, so 0.426 becomes "43%". Each is rounded
// by itself, so a line need not add up to exactly 100.
std::string bands_line(const analyze::AudioReport& report) {
  std::string out;
  for (std::size_t i = 0; i < report.bands.size(); ++i) {
    if (i > 0) out += " | ";
    out +=
        fmt::format("{} {:.0f}%", analyze::band_label(report.bands[i].band), report.bands[i].share * 100.0);
  }
  return out;
}

// Collects one sentence per finding, in a fixed order. An empty result is what analyze_reply
// prints as "no technical problem found", so anything added here also takes that line away.
std::vector<std::string> audio_problems(const analyze::AudioReport& rep,
                                        const std::vector<std::string>& warnings) {
  std::vector<std::string> problems;
  // The limit is strict: a lowest correlation of -0.35 is reported, -0.30 is not. A report without
  // this figure skips the check.
  if (rep.min_correlation && *rep.min_correlation < -0.3) {
    problems.push_back(fmt::format("{:.1f}s 附近左右声道反相（相关性 {:.2f}），单声道播放会抵消",
                                   rep.min_correlation_at_s.value_or(0.0), *rep.min_correlation));
  }
  const bool clipped = rep.clipping.run_count > 0;
  if (clipped) problems.push_back("有削波：降低推子，或在 master 上加 limiter");
  // Left out when clipping was already reported, so one loud render does not get two lines with
  // the same advice. A peak of +1.2 with no clipped run is reported here; exactly 0.0 is not.
  if (rep.peak_db && *rep.peak_db > 0.0 && !clipped) {
    problems.push_back(
        fmt::format("峰值 {:+.1f} dBFS 超过满刻度：导出 16/24 位 WAV 会削波。降低推子（set_mixer），或在 "
                    "master 上加 limiter",
                    *rep.peak_db));
  }
  // A missing peak stands for silence, and the "silent" value in the JSON uses the same test.
  if (!rep.peak_db) problems.push_back("整段是静音：检查通道是否有音符、是否静音、音色是否加载成功");
  if (rep.non_finite_samples != 0) {
    problems.push_back(fmt::format("有 {} 个非法采样（NaN/无穷），渲染坏了", rep.non_finite_samples));
  }
  // Render warnings count as problems too, so a render that measures well but came with a warning
  // still lists it.
  for (const auto& w : warnings) problems.push_back(fmt::format("渲染警告：{}", w));
  return problems;
}

// Asks for both a large share and a real level, because a nearly silent strip can have most of its
// little energy in the first band. A share of 0.55 at -20 dB is true, the same share at -55 dB is
// false. The report must hold at least one band.
bool is_low_heavy(const analyze::AudioReport& strip) {
  const auto& low = strip.bands[0];
  return low.share > 0.4 && low.level_db && *low.level_db > -40.0;
}

namespace {

// Points into the stems of the render being analysed, so it must not outlive that audio. An empty
// report means the strip was silent or could not be measured.
struct StripReport {
  const RenderedAudio::StemFile* stem = nullptr;
  std::optional<analyze::AudioReport> report;
};

Reply analyze_reply(const Session& ses, const StoredRender& kept, bool per_track) {
  const RenderedAudio& audio = *kept.audio;
  std::vector<StripReport> strips;
  // The list reaches its full size before the parallel part starts. Growing it later would
  // invalidate the references the threads hold to its elements.
  if (per_track) {
    for (const auto& stem : audio.stems) strips.push_back(StripReport{&stem, std::nullopt});
  }
  // The whole render (piece 0) and the strips (piece i + 1) on as many threads as there are cores; each
  // strip's report lands at its own place. A silent strip gets none.
  base::parallel_for(strips.size() + 1, [&](std::size_t piece) {
    // The value is dropped because this piece is run only for its effect; report() is called again
    // for the figures once the loop is done.
    if (piece == 0) {
      (void)kept.report();
      return;
    }
    // Piece 3 writes strips[2] and nothing else, so no two threads share an element and no lock is
    // needed.
    StripReport& strip = strips[piece - 1];
    // An exception costs only this strip its report. The line is then missing from the answer
    // while the other strips and the mix stand.
    try {
      if (file_peak(strip.stem->file) > 0.0f)
        strip.report = analyze_file(strip.stem->file, audio.sample_rate);
    } catch (...) {
      strip.report.reset();
    }
  });
  const analyze::AudioReport& rep = kept.report();
  const double rate = rate_of(audio);
  // The song's length and the rendered length differ by the tail. At 44100 Hz, a length of 441000
  // and 485100 frames print as "10.0s (+1.0s tail)".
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
    // Strip indexes start at zero and are shown from one, so strip 0 is "m1" here and in the
    // hints.
    strip_lines += fmt::format("\nm{} \"{}\": {} LUFS, peak {} | {}", st.stem->strip + 1, st.stem->name,
                               opt1(r.loudness.integrated_lufs), opt1(r.peak_db), bands_line(r));
    if (is_low_heavy(r)) low_heavy.push_back(fmt::format("m{}", st.stem->strip + 1));
  }
  std::vector<std::string> hints;
  // One bass-heavy strip is ordinary; the hint needs two that may mask each other. With m1 and m4
  // the joined text is "m1 和 m4".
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
    // Takes the smallest start instead of trusting the order of the runs. If runs are counted but
    // none are listed, the time stays 0.00.
    double first = 0.0;
    if (!rep.clipping.runs.empty()) {
      first = rep.clipping.runs.front().start_s;
      for (const auto& run : rep.clipping.runs) first = std::min(first, run.start_s);
    }
    text += fmt::format("\nclipping: {} samples in {} runs, first at {:.2f}s", rep.clipping.clipped_samples,
                        rep.clipping.run_count, first);
  }
  std::vector<const analyze::SilenceSegment*> gaps;
  // Only silence strictly inside the song is a gap. With a 10 s song, 2.0–3.5 counts, while
  // 0.0–1.0 is the leading silence and 9.0–11.0 runs into the tail.
  for (const auto& seg : rep.silence.segments)
    if (seg.start_s > 0.0 && seg.end_s < song_s) gaps.push_back(&seg);
  text += fmt::format("\nsilence: leading {:.2f}s, gaps inside {}", rep.silence.leading_s, gaps.size());
  if (!gaps.empty())
    text += fmt::format(" (first {:.1f}–{:.1f}s)", gaps.front()->start_s, gaps.front()->end_s);
  text += strip_lines;
  // Stems the render cache could not keep: the reason stands where the strips' lines would.
  const std::optional<std::string> no_stems = per_track ? stems_left_out(kept) : std::nullopt;
  if (no_stems) text += "\nstrips: " + *no_stems;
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
  // This is the full length with the tail, unlike the first figure in the text, which is the song
  // alone.
  o["seconds"] = round2(all_s);
  o["problems"] = strings(problems);
  o["hints"] = strings(hints);
  // The key is present only when stems were asked for and a reason for their absence exists.
  if (no_stems) o["strips"] = *no_stems;
  return text_and_json(std::move(text), finished(ses.revision, std::move(o), audio.warnings));
}

}  // namespace

// Argument and target errors are returned at once; rendering and measuring wait in the closure. It
// captures by value, so it does not refer to locals of this call that are gone when it runs.
Handled analyze_audio_tool(Host& host, const Json& args) {
  auto a = parse_with("analyze_audio", args, read_analyze);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  const bool per_track = a->per_track.value_or(true);
  std::optional<Target> t;
  // With a render id, t stays empty and obtain gets the id to look up instead.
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

// The names must match those in read_analyze, which refuses keys it does not know.
Json analyze_audio_schema() {
  s::Record r("AnalyzeArgs");
  r.field("render", s::optional(s::string()), "Measure this earlier render (r1) instead of rendering again.")
      .field("bars", s::optional(s::bars()),
             "Bars to render and measure, e.g. \"1-8\". Default: the whole song.")
      .field("pattern", s::optional(s::pattern_id()), "Measure this pattern alone.")
      .field("per_track", s::optional(s::boolean()), "One line per mixer strip (default true).");
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
