/*
 * Compares two kept renders and reports how b differs from a, as text and as JSON. The tool
 * function picks the two renders, by id or by age, and moves them into a closure for `later`.
 * compare_reply then takes a short path when they are identical; otherwise it measures both at
 * once, subtracts the reports and scans the two mix files for their largest difference.
 * Differences are b minus a throughout, so a positive loudness figure means the later render is
 * louder.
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

// compare: two kept renders side by side.

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

// Both ids may be absent; compare_tool then fills in the last two renders of the session.
struct CompareArgs {
  std::optional<std::string> a;
  std::optional<std::string> b;
};

base::ReadResult<CompareArgs> read_compare(const Json& v) {
  CompareArgs a;
  // Here a is the whole record, so a.a and a.b are its two fields.
  auto st = base::read_record(v, {.expecting = "struct CompareArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("a", a.a), Field::optional("b", a.b)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

namespace {

// Gives b minus a with its sign: -14.0 and -12.5 become "+1.5 LU". If either value is missing
// there is no difference to state, and the caller prints "n/a".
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
  // The step is taken at the end of the body, by the size really read, since the last piece may be
  // shorter than a block. With no common frames the loop does not run and the result is 0.
  for (std::uint64_t at = 0; at < common;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, common - at));
    auto na = ra->read(at, std::span(fa.data(), want));
    auto nb = rb->read(at, std::span(fb.data(), want));
    // A failed or short read ends the scan, and the largest difference found up to there is
    // returned.
    if (!na || !nb || *na != want || *nb != want) break;
    for (std::size_t i = 0; i < want; ++i) {
      // The channels are compared separately, so a change on one side is not averaged away. A NaN
      // difference fails the test below and does not become the largest.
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
  // When this holds, no report is made and no file is scanned: both deltas are a plain 0 and the
  // band and correlation lines are left out.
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
    // An exception that leaves a thread's function ends the program, so measure_a catches it and
    // stores it here. The thread writes this value and it is read only after the join, so it needs
    // no lock.
    std::exception_ptr failure;
    auto measure_a = [&] {
      try {
        (void)a.report();
      } catch (...) {
        failure = std::current_exception();
      }
    };
    {
      // The inner block exists for its closing brace: the jthread's destructor joins there, also
      // when b's measurement throws. Declared outside, the thread could still be running when
      // failure and a's report are read.
      std::optional<std::jthread> second;
      try {
        second.emplace(measure_a);
      } catch (...) {
        // No thread to be had: a is measured here after b.
      }
      (void)b.report();
      // An emplace that threw leaves second empty, which is how a missing thread is noticed.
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
    // Indexes both reports with the count of the first, so they must hold the same bands in the
    // same order. The result is in percentage points: a share going from 0.30 to 0.36 prints
    // "+6%".
    for (std::size_t i = 0; i < ra.bands.size(); ++i) {
      if (i > 0) bands += " | ";
      bands += fmt::format("{} {:+.0f}%", analyze::band_label(ra.bands[i].band),
                           (rb.bands[i].share - ra.bands[i].share) * 100.0);
    }
    text += "\nband share: " + bands;
    std::string corr = (ra.correlation && rb.correlation)
                           ? fmt::format("{:+.2f}", *rb.correlation - *ra.correlation)
                           : std::string("n/a");
    // The counts are made signed before subtracting, so that going from 120 clipped samples to 20
    // gives -100 instead of wrapping round.
    text += fmt::format("\ncorrelation {}, clipped samples {:+}", corr,
                        static_cast<std::int64_t>(rb.clipping.clipped_samples) -
                            static_cast<std::int64_t>(ra.clipping.clipped_samples));
    // Renders of different lengths are compared over the shorter one; the text then adds that the
    // lengths differ.
    const std::uint64_t common = std::min(na_frames, nb_frames);
    const float largest = difference_peak(a.audio->mix, b.audio->mix, common);
    // The logarithm of zero is kept out by printing "-inf" when nothing differs. A largest
    // difference of 0.1 gives -20.0.
    std::string peak = (common == 0 || !(largest > 0.0f))
                           ? std::string("-inf")
                           : fmt::format("{:.1f}", 20.0 * std::log10(static_cast<double>(largest)));
    text += fmt::format("\ndifference signal: peak {} dBFS{}", peak,
                        na_frames != nb_frames ? " (lengths differ)" : "");
    // Does the same subtraction as diff_text but keeps the number, since the JSON values are
    // rounded by round2 and not cut to one decimal.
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
  // Dereferences ses.renders, so it may be called only after the null check that follows.
  auto none = [&] {
    return failed(
        fmt::format("compare 需要两次渲染；这次会话里有：{}。先改前 render 一次、改后再 render 一次。",
                    kept_list(*ses.renders)));
  };
  if (!ses.renders)
    return failed("compare 需要两次渲染；这次会话里有：（没有）。先改前 render 一次、改后再 render 一次。");
  // Positions count back from the end of the list. With r1, r2 and r3, 1 gives index 3 - 1 - 1 =
  // 1, which is r2, and 0 gives r3. The size test comes first because the unsigned subtraction
  // would wrap with a single render.
  auto pick = [&](const std::optional<std::string>& id,
                  std::size_t from_newest) -> std::optional<StoredRender> {
    if (id) return ses.renders->find(*id);
    auto ids = ses.renders->ids();
    if (ids.size() <= from_newest) return std::nullopt;
    return ses.renders->find(ids[ids.size() - 1 - from_newest]);
  };
  // Each side gets its default independently: giving only a as r1 compares r1 with the latest
  // render.
  auto ra = pick(a->a, 1);
  if (!ra) return none();
  auto rb = pick(a->b, 0);
  if (!rb) return none();
  // The closure holds its own two StoredRender values, so it does not go back to the session's
  // list when it runs.
  return later(
      [ra = std::move(*ra), rb = std::move(*rb), rev = ses.revision] { return compare_reply(ra, rb, rev); });
}

// The names must match the two in read_compare, which refuses others.
Json compare_schema() {
  s::Record r("CompareArgs");
  r.field("a", s::optional(s::string()), "The earlier render (default: the one before the latest).")
      .field("b", s::optional(s::string()), "The later render (default: the latest).");
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
