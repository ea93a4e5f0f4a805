// bench-deps: tavrin_cli tavrin_agent tavrin_model tavrin_analyze tavrin_dsp tavrin_engine tavrin_base
// The costs that grow with the song, side by side with their targets, in one run:
// - serialising a project of about 10 MB (target at most 15 ms; counter "MB/s");
// - an edit (set_channel) through the headless host on that project, which saves the file after the change
//   with the atomic, flushed write (target: median at most 20 ms). The write and flush alone are measured
//   beside it: they depend on the disk;
// - loudness and true peak of a 10-minute stereo WAV at 48 kHz, read from disk and measured, against
//   `ffmpeg -af ebur128=peak=true` on the same file (target: at most 1.0 times ffmpeg's time, results
//   within 0.1 LU and 0.1 dB of it). Without ffmpeg on PATH only our side is measured.
// After the benchmarks a summary prints each figure with its target and ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tools/tools_all.hpp"
#include "analyze/loudness.hpp"
#include "analyze/true_peak.hpp"
#include "base/fsio.hpp"
#include "big_project.hpp"
#include "dsp/wav_reader.hpp"
#include "engine/wav.hpp"
#include "model/storage.hpp"
#include "tavrin-cli/headless.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

// Figures gathered by the benchmarks for the summary.
std::map<std::string, double> g_figures;

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// for 30 samples, index 15, the 16th smallest. An empty list gives NaN, which the summary treats
// as not measured.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU time of the calling thread, ms: on a busy machine the wall clock also counts time spent waiting
// for a core.
double thread_cpu_ms() {
  // This clock covers the calling thread only, so work handed to other threads would not show up
  // in it.
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

fs::path work_dir() {
  // The static initialiser creates the directory once per process. The process id in the name
  // keeps two simultaneous runs apart, and main removes the directory at the end.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tavrin-scale-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// ---------------------------------------------------------------------------------------------------
// Serialising a 10 MB project

const model::Project& big() {
  // Built on the first call and then shared. Callers fetch it before their loops, so the build is
  // not timed.
  static const model::Project p = bench::big_project();
  return p;
}

void BM_Serialise10MB(benchmark::State& state) {
  const model::Project& p = big();
  // This untimed pass supplies the size handed to the first timed call; later calls get the size
  // of the previous output.
  std::size_t bytes = model::storage::project_to_bytes(p)->size();
  std::vector<double> times;
  std::vector<double> cpu;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    auto out = model::storage::project_to_bytes(p, bytes);
    // The CPU interval lies inside the wall interval, and both are closed before the result is
    // checked, so error handling is in neither.
    cpu.push_back(thread_cpu_ms() - c0);
    times.push_back(ms_since(t0));
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  const double ms = median(times);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  // Bytes / 1e3 / ms equals MB per second: 10,000,000 bytes in 10 ms is 1,000 MB/s. It uses the
  // median of the times gathered here, not the mean the library reports.
  state.counters["MB/s"] = static_cast<double>(bytes) / 1e3 / ms;
  g_figures["serialise_ms"] = ms;
  g_figures["serialise_cpu_ms"] = median(cpu);
  g_figures["serialise_mb"] = static_cast<double>(bytes) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Picks index floor(p * n): for 40 samples, p = 0.9 gives index 36, the 37th smallest. The min
  // keeps p = 1 from reading past the end.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// set_channel on the 10 MB project through the headless dispatcher: the edit, its undo step and the save.
void BM_EditSave10MB(benchmark::State& state) {
  const fs::path file = work_dir() / "big.tavrin";
  auto bytes = model::storage::project_to_bytes(big());
  // The file has to be on disk before the host is created, since the host is given its path.
  if (!bytes || !base::write_bytes_atomic(file, *bytes)) {
    state.SkipWithError("cannot write the project file");
    return;
  }
  auto host = agent::headless_host(work_dir() / "data", file, agent::HeadlessEnv{.audio_enabled = false});
  if (!host) {
    state.SkipWithError(host.error().message().c_str());
    return;
  }
  agent::install_all_tools();
  // The dispatcher takes over the host, so `host` must not be used after this line.
  agent::HeadlessDispatch dispatch(std::move(*host));
  std::vector<double> times;
  int k = 0;
  for (auto _ : state) {
    // The gain alternates between -4.0 and -3.5, so each call differs from the one before and has
    // a change to save. The arguments are built before the clock starts.
    const base::Json args = {{"channel", "ch1"}, {"gain_db", (k++ % 2 == 0) ? -4.0 : -3.5}};
    const auto t0 = Clock::now();
    auto reply = dispatch.call_tool("set_channel", args);
    times.push_back(ms_since(t0));
    // A call can fail in two ways: no reply at all, or a reply that is flagged as an error and
    // carries the reason in its text.
    if (!reply || reply->is_error) {
      const std::string why = reply ? std::string(reply->first_text()) : reply.error().message();
      state.SkipWithError(("set_channel failed: " + why).c_str());
      return;
    }
  }
  // Stored only after all passes succeeded. A failed run returns earlier and leaves no entry, so
  // the summary omits its line.
  g_figures["edit_save_p50"] = percentile(times, 0.5);
  g_figures["edit_save_p90"] = percentile(times, 0.9);
  state.counters["p50_ms"] = g_figures["edit_save_p50"];
  state.counters["p90_ms"] = g_figures["edit_save_p90"];
}

// The atomic, flushed write of the 10 MB text alone: what the disk costs.
void BM_WriteFlush10MB(benchmark::State& state) {
  const fs::path file = work_dir() / "flush.tavrin";
  // Serialised once outside the loop, so the samples hold only the write. The target file is
  // separate from the one the edit benchmark uses.
  const auto bytes = model::storage::project_to_bytes(big());
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto w = base::write_bytes_atomic(file, *bytes);
    times.push_back(ms_since(t0));
    if (!w) {
      state.SkipWithError(w.error().message().c_str());
      return;
    }
  }
  g_figures["write_flush_p50"] = percentile(times, 0.5);
  state.counters["p50_ms"] = g_figures["write_flush_p50"];
}

// ---------------------------------------------------------------------------------------------------
// Loudness and true peak of a 10-minute WAV

constexpr std::uint32_t kRate = 48000;
// 600 s at 48 kHz is 28,800,000 frames, or about 230 MB as stereo 32-bit float.
constexpr std::size_t kSeconds = 600;

// A song-like signal: a kick every half second, hats, a bass of a few harmonics and a chord, in sections
// whose level changes every 30 s, peaking close to full scale.
fs::path ten_minute_wav() {
  // Generated on the first call and reused, so our meter and ffmpeg measure the very same file.
  static const fs::path path = [] {
    const std::size_t n = kSeconds * kRate;
    std::vector<dsp::StereoFrame> frames(n);
    // The fixed seed makes the noise, and with it the expected loudness, the same on every run.
    std::uint32_t noise = 12345;
    float hat = 0.0f;
    const double chord[] = {220.0, 277.18, 329.63, 440.0};
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // floor(t / 30) numbers the sections 0 to 19. Section 0 has level 0.55 and section 3 about
      // 0.99, which gives the loudness range something to measure.
      const double section = 0.55 + 0.45 * std::fabs(std::sin(std::numbers::pi * std::floor(t / 30.0) / 7.0));
      const double beat = std::fmod(t, 0.5);
      // The phase term makes the pitch fall from 50 + 9 * 25 = 275 Hz towards 50 Hz. By the end of
      // the half second the envelope is down to exp(-9), about 0.0001, so the restart makes no
      // audible step.
      const double kick =
          0.7 * std::exp(-beat * 18.0) *
          std::sin(2.0 * std::numbers::pi * (50.0 * beat + 9.0 * (1.0 - std::exp(-beat * 25.0))));
      // Relies on unsigned 32-bit wrap-around, which is well defined. The upper 24 bits, divided
      // by 2^23 and shifted by 1, give white noise in the range -1 up to just under 1.
      noise = noise * 1664525u + 1013904223u;
      const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
      // The 0.125 s shift puts the hats at 0.125, 0.375 and so on, between the kicks.
      const double off = std::fmod(t + 0.125, 0.25);
      // Uses the previous sample's value, so the frames have to be computed in order. With input
      // within 1 the result stays within 1.5.
      hat = 0.6f * (white - hat);  // a rough high-pass
      const double hats = 0.25 * std::exp(-off * 60.0) * hat;
      double bass = 0.0;
      for (int h = 1; h <= 6; ++h) bass += std::sin(2.0 * std::numbers::pi * 55.0 * h * t) / h;
      double pad = 0.0;
      for (double f : chord) pad += std::sin(2.0 * std::numbers::pi * f * t);
      // The two sides use different weights and opposite signs for the hats, so the meter does not
      // see two identical channels.
      const double left = section * (kick + 0.22 * bass + 0.06 * pad) + hats;
      const double right = section * (kick + 0.2 * bass + 0.07 * pad) - 0.8 * hats;
      frames[i] = dsp::StereoFrame{static_cast<float>(0.7 * left), static_cast<float>(0.7 * right)};
    }
    const fs::path p = work_dir() / "ten-minutes.wav";
    if (auto w =
            engine::write_wav_file(p, frames, kRate, engine::WavFormat{.depth = engine::WavDepth::Float32});
        !w) {
      // Aborts because the benchmarks that call this have nothing to measure without the file.
      std::fprintf(stderr, "cannot write the test WAV: %s\n", w.error().c_str());
      std::abort();
    }
    return p;
  }();
  return path;
}

// Returns an empty list if the file cannot be read or parsed or is not stereo; `rate` is then left
// as the caller set it.
std::vector<analyze::Frame> read_frames(const fs::path& path, std::uint32_t& rate) {
  auto bytes = base::read_file(path);
  if (!bytes) return {};
  std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto header = dsp::wav::read_header(data);
  if (!header || header->channels != 2) return {};
  auto samples = dsp::wav::read_samples(data, *header);
  if (!samples) return {};
  rate = header->sample_rate;
  return analyze::frames_from_interleaved(*samples);
}

// Does the whole job from disk to result. On any failure it returns default stats, whose missing
// values the caller turns into NaN.
analyze::LoudnessStats measure_file(const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return {};
  std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto header = dsp::wav::read_header(data);
  if (!header || header->channels != 2) return {};
  auto samples = dsp::wav::read_samples(data, *header);
  if (!samples) return {};
  // Releases the file's bytes before the next copy of the audio is made, to hold down peak memory.
  // `data` points into them and must not be used from here on. The samples are dropped the same
  // way once the frames exist.
  bytes->clear();
  bytes->shrink_to_fit();
  auto frames = analyze::frames_from_interleaved(*samples);
  samples->clear();
  samples->shrink_to_fit();
  return analyze::loudness::measure(frames, header->sample_rate);
}

void BM_LoudnessTenMinutes(benchmark::State& state) {
  const fs::path wav = ten_minute_wav();
  std::vector<double> times;
  std::vector<double> cpu;
  analyze::LoudnessStats s;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    // The stats are overwritten on each pass, so the figures below are those of the last one; the
    // input does not change between passes.
    s = measure_file(wav);
    cpu.push_back(thread_cpu_ms() - c0);
    times.push_back(ms_since(t0));
  }
  g_figures["loudness_ms"] = median(times);
  g_figures["loudness_cpu_ms"] = median(cpu);
  g_figures["ours_i"] = s.integrated_lufs.value_or(NAN);
  g_figures["ours_lra"] = s.loudness_range_lu.value_or(NAN);
  g_figures["ours_tp"] = s.true_peak_db.value_or(NAN);
  state.counters["I"] = g_figures["ours_i"];
  state.counters["LRA"] = g_figures["ours_lra"];
  state.counters["TP"] = g_figures["ours_tp"];
}

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory: "/usr/bin::/opt" tries /usr/bin, then ".",
    // then /opt. The first executable match wins.
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Runs ffmpeg's meter on `wav` with its report going to `log`; false when it could not run. `cpu_ms`: the
// user and system time it used.
bool run_ffmpeg(const std::string& ffmpeg, const fs::path& wav, const fs::path& log, double& cpu_ms) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // ffmpeg writes its report to stderr, so descriptor 2 goes to the log. O_TRUNC makes each run
  // replace the last, leaving one report to parse.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The null output format makes ffmpeg decode and meter without encoding a file, and -nostdin
  // keeps it from reading the terminal.
  std::vector<std::string> args = {ffmpeg,       "-nostdin", "-hide_banner",      "-nostats", "-i",
                                   wav.string(), "-af",      "ebur128=peak=true", "-f",       "null",
                                   "-"};
  std::vector<char*> argv;
  // argv points into the strings of `args`, so that vector must not change or go away before the
  // spawn. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly instead of setting errno; in that case there is
  // no child to wait for.
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so the CPU time excludes this process and earlier
  // runs.
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  // A child ended by a signal counts as a failure, as does a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The value after `label` in the summary at the end of ffmpeg's report.
std::optional<double> summary_value(const std::string& report, const std::string& label) {
  // Labels such as "I:" also appear in the progress lines before the summary, so the search starts
  // at the last "Summary:".
  auto summary = report.rfind("Summary:");
  if (summary == std::string::npos) return std::nullopt;
  auto at = report.find(label, summary);
  if (at == std::string::npos) return std::nullopt;
  // strtod skips the padding and stops at the unit, so "I:   -14.2 LUFS" yields -14.2.
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

void BM_LoudnessTenMinutesFfmpeg(benchmark::State& state) {
  const auto ffmpeg = find_on_path("ffmpeg");
  if (!ffmpeg) {
    state.SkipWithError("ffmpeg is not on PATH: only our side is measured");
    return;
  }
  const fs::path wav = ten_minute_wav();
  const fs::path log = work_dir() / "ffmpeg.log";
  std::vector<double> times;
  std::vector<double> cpu;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    double used = 0.0;
    const bool ran = run_ffmpeg(*ffmpeg, wav, log, used);
    times.push_back(ms_since(t0));
    cpu.push_back(used);
    // The benchmark is registered with UseManualTime, so each pass must report its own time, in
    // seconds; the stored values are in milliseconds.
    state.SetIterationTime(times.back() / 1e3);
    if (!ran) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  // Read after the loop, when the log holds the report of the last run.
  std::ifstream in(log);
  std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  g_figures["ffmpeg_ms"] = median(times);
  g_figures["ffmpeg_cpu_ms"] = median(cpu);
  g_figures["ffmpeg_i"] = summary_value(report, "I:").value_or(NAN);
  g_figures["ffmpeg_lra"] = summary_value(report, "LRA:").value_or(NAN);
  g_figures["ffmpeg_tp"] = summary_value(report, "Peak:").value_or(NAN);
  state.counters["I"] = g_figures["ffmpeg_i"];
  state.counters["LRA"] = g_figures["ffmpeg_lra"];
  state.counters["TP"] = g_figures["ffmpeg_tp"];
}

// The parts of the measurement above: reading the file, the loudness meter alone, the true peak alone.
void BM_LoudnessParts(benchmark::State& state) {
  std::uint32_t rate = 0;
  // Loaded before the loop for the two metering cases; the read case loads the file again on each
  // pass.
  const auto frames = read_frames(ten_minute_wav(), rate);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(read_frames(ten_minute_wav(), rate));
        break;
      case 1:
        // This is the same call that measure_file ends with, and its stats include true_peak_db.
        benchmark::DoNotOptimize(analyze::loudness::measure(frames, rate));
        break;
      default:
        benchmark::DoNotOptimize(analyze::true_peak::measure(frames, rate));
        break;
    }
  }
  state.SetLabel(state.range(0) == 0 ? "read" : state.range(0) == 1 ? "loudness" : "true peak");
}

// The fixed iteration counts give the medians and percentiles a known number of samples, without
// trial runs that would overwrite g_figures.
BENCHMARK(BM_Serialise10MB)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_EditSave10MB)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WriteFlush10MB)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LoudnessTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoudnessTenMinutesFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
// DenseRange(0, 2) passes 0, 1 and 2, matching the cases of the switch and the labels in
// BM_LoudnessParts.
BENCHMARK(BM_LoudnessParts)->Unit(benchmark::kMillisecond)->DenseRange(0, 2)->Iterations(3);

double figure(const char* name) {
  // Uses find, not operator[], so that asking for a missing figure does not insert a zero that
  // would look like a measurement.
  auto it = g_figures.find(name);
  return it == g_figures.end() ? NAN : it->second;
}

void print_summary() {
  std::printf("\nsummary (target in brackets)\n");
  // A figure is NaN when its benchmark was filtered out or skipped, and its line is then left out.
  // The same test guards the blocks below.
  if (double ms = figure("serialise_ms"); std::isfinite(ms)) {
    const double mb = figure("serialise_mb");
    const double cpu = figure("serialise_cpu_ms");
    // The ratio is time over target, so 12 ms prints as 0.80 and values above 1 miss the target.
    std::printf(
        "  serialise %.1f MB project: %.2f ms, %.0f MB/s (thread CPU %.2f ms, %.0f MB/s)  [<= 15 ms: ratio "
        "%.2f]\n",
        mb, ms, mb * 1e3 / ms, cpu, mb * 1e3 / cpu, ms / 15.0);
  }
  if (double p50 = figure("edit_save_p50"); std::isfinite(p50)) {
    std::printf(
        "  edit + save on that project: p50 %.1f ms, p90 %.1f ms  [p50 <= 20 ms: ratio %.2f]; the atomic "
        "flushed write alone: p50 %.1f ms\n",
        p50, figure("edit_save_p90"), p50 / 20.0, figure("write_flush_p50"));
  }
  if (double ms = figure("loudness_ms"); std::isfinite(ms)) {
    std::printf("  loudness + true peak, 10 min WAV: %.0f ms (I %.2f LUFS, LRA %.2f LU, TP %.2f dBTP)\n", ms,
                figure("ours_i"), figure("ours_lra"), figure("ours_tp"));
    if (double ff = figure("ffmpeg_ms"); std::isfinite(ff)) {
      std::printf("  ffmpeg ebur128=peak=true: %.0f ms (I %.1f LUFS, LRA %.1f LU, TP %.1f dBTP)\n", ff,
                  figure("ffmpeg_i"), figure("ffmpeg_lra"), figure("ffmpeg_tp"));
      std::printf("  CPU time: ours %.0f ms, ffmpeg %.0f ms, ratio %.2f\n", figure("loudness_cpu_ms"),
                  figure("ffmpeg_cpu_ms"), figure("loudness_cpu_ms") / figure("ffmpeg_cpu_ms"));
      // Differences are ours minus ffmpeg's, with the sign kept. ffmpeg reports one decimal, so up
      // to 0.05 of a difference can be its rounding.
      std::printf(
          "  ratio ours/ffmpeg %.2f [<= 1.0]; differences I %.2f LU, LRA %.2f LU, TP %.2f dB [each <= 0.1]\n",
          ms / ff, figure("ours_i") - figure("ffmpeg_i"), figure("ours_lra") - figure("ffmpeg_lra"),
          figure("ours_tp") - figure("ffmpeg_tp"));
    } else {
      std::printf("  ffmpeg not measured (not on PATH)\n");
    }
  }
}

}  // namespace

// A hand-written main takes the place of BENCHMARK_MAIN because the summary needs the figures of
// all finished benchmarks and the work directory has to be removed afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup does not change the exit code.
  fs::remove_all(work_dir(), ec);
  return 0;
}
