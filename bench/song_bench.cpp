// bench-deps: tavrin_engine tavrin_dsp tavrin_model tavrin_base
// Song render speed and memory: a 45-second song in the manner of the example song (four sampled drums
// on a bus, SoundFont bass, electric piano and strings, two synthesizer parts, effects on the strips, two
// return strips with reverb and delay fed by sends, a limiter on the master) rendered offline on one core.
//
// Prints:
// - the real-time factor of the song at 1× length (target: at least 30×), in CPU time of the rendering
//   thread (the render on one thread; CPU time keeps other work on the machine out of the figure),
// - the dense song (eight strips of three or four effects, a master chain of EQ, compressor, multiband
//   and limiter) on one core (target: at least 20×), and both songs on 1 and on 8 threads in wall-clock
//   time, in turns (target for the dense song: 5× faster on 8, at least 100× real time),
// - the export of a 4-minute dense song to a WAV file on 1 and on 8 threads,
// - the cost per audio second at 1×, 4× and 16× the length (target: flat),
// - the peak memory (maximum resident set) of a render of the song on 8 threads to a WAV file at 1×, 4× and
// 16×, each
//   in a child process of its own (target: independent of the length),
// - the real-time factor of one instance of every effect kind at 48 kHz on noise (target: reverb ≥ 500×),
// - the SoundFont side by side with fluidsynth (the bench_factory_bench program beside this one, run as it
//   is: speed ratio, target ≥ 2×, and both peak memories, ours the larger of one thread and every core,
//   target at most fluidsynth's),
// - a summary of every figure against its target, and the machine's load average (the machine may be
//   shared: each figure is the best of its runs).
//
// Usage: bench_song_bench [max-multiple] [--no-fluidsynth]   (default 16; 1, 4 and 16 up to the maximum)
//        bench_song_bench --scaling [runs]   (the dense song on 1, 2, 4, 8 threads and every core, into a
//        sink that keeps nothing and through the render tool's path: CPU time of all threads and wall)
//        bench_song_bench --one dense|song [runs]   (one song on one core only, for profiling)
//        bench_song_bench --wall dense|song THREADS [runs]   (one song on that many threads, wall clock)
//        bench_song_bench --dump dense|song THREADS FILE   (the song's mix as raw 32-bit floats, to compare
//        builds)
//        bench_song_bench --write dense|song MULTIPLE FILE   (the song, its arrangement repeated MULTIPLE
//        times, as a project file, for tavrin-cli to render)
// The SoundFont is assets/soundfonts/GeneralUser-GS.sf2 under TAVRIN_ASSETS, or under the source tree; the
// SoundFont channels are left out (and said so) when it is missing.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bench_song.hpp"
#include "dsp/dsp.hpp"
#include "dsp/presets.hpp"
#include "engine/factory.hpp"
#include "engine/queued_sink.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"
#include "model/storage.hpp"

extern char** environ;

namespace {

using namespace tavrin;
namespace fs = std::filesystem;
using namespace bench_song;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

engine::RenderOptions options(std::size_t threads = 1) {
  engine::RenderOptions o;
  o.threads = threads;
  o.sample_rate = kRate;
  o.block = 1024;
  o.tail = engine::TailMode::Fixed;
  o.tail_seconds = 2.0;
  return o;
}

// A consumer that keeps nothing: the render alone is timed.
class Discard final : public engine::RenderSink {
 public:
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame>) override { return {}; }
  std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
};

// A consumer that writes the mix as raw 32-bit floats (left, right, ...) to a file, for comparing renders bit
// for bit between builds.
class RawFile final : public engine::RenderSink {
 public:
  explicit RawFile(const char* path) : f_(std::fopen(path, "wb")) {}
  ~RawFile() override {
    if (f_ != nullptr) std::fclose(f_);
  }
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    if (f_ == nullptr ||
        std::fwrite(frames.data(), sizeof(dsp::StereoFrame), frames.size(), f_) != frames.size())
      return std::unexpected(std::string("cannot write the raw file"));
    return {};
  }
  std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }

 private:
  std::FILE* f_;
};

bool soundfont_present() {
  std::error_code ec;
  return fs::is_regular_file(assets_dir() / "soundfonts" / "GeneralUser-GS.sf2", ec);
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Renders the song once, block by block into a consumer that keeps nothing; the CPU seconds of this
// thread (the render runs on it alone), or a negative value on failure.
double timed_render(const model::Project& p) {  // on one thread
  Discard sink;
  const double t = thread_seconds();
  auto r = engine::render_to(p, options(), std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  const double s = thread_seconds() - t;
  if (!r) {
    std::printf("render failed: %s\n", r.error().message().c_str());
    return -1.0;
  }
  return s;
}

// Wall-clock seconds of a render of `p` on `threads` threads into `sink`, or a negative value on failure.
double wall_render(const model::Project& p, std::size_t threads, engine::RenderSink& sink) {
  const auto t = std::chrono::steady_clock::now();
  auto r =
      engine::render_to(p, options(threads), std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  const double s = seconds_since(t);
  if (!r) {
    std::printf("render failed: %s\n", r.error().message().c_str());
    return -1.0;
  }
  return s;
}

// The best wall-clock seconds of `runs` renders on 1 and on `threads` threads, taken in turns (the
// machine's speed drifts); into a consumer that keeps nothing, or into a 16-bit WAV file under `dir`.
struct OneVsMany {
  double one = 1e300, many = 1e300;
};
OneVsMany one_vs_many(const model::Project& p, std::size_t threads, int runs, const fs::path* dir) {
  OneVsMany best;
  for (int run = 0; run < runs; ++run) {
    for (const std::size_t n : {std::size_t{1}, threads}) {
      double s = -1.0;
      if (dir != nullptr) {
        const fs::path out = *dir / "export.wav";
        engine::WavFileSink sink(out,
                                 engine::WavFormat{engine::WavDepth::Pcm16, true, engine::wav_dither_seed});
        s = wall_render(p, n, sink);
        std::error_code ec;
        fs::remove(out, ec);
      } else {
        Discard sink;
        s = wall_render(p, n, sink);
      }
      if (s < 0) return {};
      (n == 1 ? best.one : best.many) = std::min(n == 1 ? best.one : best.many, s);
    }
  }
  return best;
}

// Child mode: renders the song at `multiple` to a WAV file in `dir`; exit status 0 on success.
int child_render_to_file(int multiple, bool soundfont, const fs::path& dir) {
  const model::Project p = song(multiple, soundfont);
  const fs::path out = dir / ("song-" + std::to_string(multiple) + ".wav");
  engine::WavFileSink sink(out, engine::WavFormat{engine::WavDepth::Pcm16, true, engine::wav_dither_seed});
  // On eight threads: the helpers' buffers must not grow with the length either.
  auto r = engine::render_to(p, options(8), std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  if (!r) {
    std::fprintf(stderr, "render failed: %s\n", r.error().message().c_str());
    return 1;
  }
  std::error_code ec;
  fs::remove(out, ec);
  // The high-water mark of this process's own memory (the resource usage a parent sees can carry the
  // parent's peak across exec).
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  std::FILE* f = std::fopen((dir / "peak").c_str(), "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%ld\n", kib);
  std::fclose(f);
  return kib < 0 ? 1 : 0;
}

// Runs this program in child mode and returns the child's peak resident set in KiB (negative on failure).
long child_peak_kib(const char* self, int multiple, bool soundfont, const fs::path& dir) {
  std::vector<std::string> args{self, "--child", std::to_string(multiple), soundfont ? "1" : "0",
                                dir.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::FILE* f = std::fopen((dir / "peak").c_str(), "r");
  if (f == nullptr) return -1;
  long kib = -1;
  if (std::fscanf(f, "%ld", &kib) != 1) kib = -1;
  std::fclose(f);
  return kib;
}

// Real-time factor of one effect of `kind` with its default parameters on stereo noise in 64-frame blocks.
double effect_rt_factor(model::EffectKind kind) {
  dsp::DenormalGuard ftz;
  engine::DefaultFactory factory;
  model::EffectSlot slot;
  slot.kind = kind;
  auto fx = factory.effect(slot, kRate);
  if (!fx) return 0.0;
  std::vector<dsp::StereoFrame> noise(kRate);
  std::uint32_t s = 1;
  for (auto& f : noise) {
    s = s * 1664525u + 1013904223u;
    f.left = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * 0.3f;
    s = s * 1664525u + 1013904223u;
    f.right = static_cast<float>((s >> 8) * (1.0 / 8388608.0) - 1.0) * 0.3f;
  }
  std::vector<dsp::StereoFrame> buf(64);
  double best = 0.0;
  for (int rep = 0; rep < 3; ++rep) {
    const std::size_t seconds = 10;
    const auto t = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < seconds * kRate; at += 64) {
      std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at % kRate), 64, buf.begin());
      fx->process(buf);
    }
    best = std::max(best, static_cast<double>(seconds) / seconds_since(t));
  }
  return best;
}

// The machine's load averages (1, 5 and 15 minutes), or an empty string.
std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return {};
  double a = 0, b = 0, c = 0;
  const bool ok = std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3;
  std::fclose(f);
  if (!ok) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
  return text;
}

// The SoundFont side by side: runs bench_factory_bench (beside this program) and prints its lines; the
// speed ratio and both peak memories when it reports them.
struct SideBySide {
  double ratio = -1.0;
  double ours_mib = -1.0, theirs_mib = -1.0;
  std::string note;  // why there is no ratio
};
SideBySide fluidsynth_side_by_side() {
  SideBySide out;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path program = self.parent_path() / "bench_factory_bench";
  if (ec || !fs::is_regular_file(program, ec)) {
    out.note = "bench_factory_bench not built";
    return out;
  }
  const std::string command = "'" + program.string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    out.note = "could not run bench_factory_bench";
    return out;
  }
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::printf("  %s", line);
    double v = 0.0;
    // "speed ratio (fluidsynth CPU time / ours, ...): R"
    if (std::strncmp(line, "speed ratio (fluidsynth CPU time / ours", 39) == 0)
      if (const char* at = std::strstr(line, "): "); at != nullptr && std::sscanf(at + 3, "%lf", &v) == 1)
        out.ratio = v;
    const char* peak = std::strstr(line, "peak memory ");
    if (peak != nullptr && std::sscanf(peak, "peak memory %lf MiB", &v) == 1) {
      if (std::strncmp(line, "ours:", 5) == 0) out.ours_mib = std::max(out.ours_mib, v);  // one thread or all
      if (std::strncmp(line, "fluidsynth:", 11) == 0) out.theirs_mib = v;
    }
    if (std::strstr(line, "not installed") != nullptr) out.note = "fluidsynth not installed";
  }
  pclose(pipe);
  if (out.ratio < 0 && out.note.empty()) out.note = "no ratio reported";
  return out;
}

const char* verdict(bool ok) {
  return ok ? "met" : "NOT met";
}

// CPU seconds of every thread of this process so far (user and system).
double process_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// One render's CPU time (all threads) and wall time.
struct Cost {
  double cpu = 1e300, wall = 1e300;
};

// Renders `p` on `threads` threads, into a sink that keeps nothing, or (with `dir`) as the render tool
// does: the mix and a stem per strip as float WAV files in `dir`, written on a thread of their own when
// the render has several; `split`: whether instruments' voices may split (as from
// `engine::split_threads` threads they do). Negative times on failure.
Cost costed_render(const model::Project& p, std::size_t threads, const fs::path* dir, bool split = true) {
  engine::RenderOptions o = options(threads);
  o.split_voices = split;
  const double cpu = process_seconds();
  const auto t = std::chrono::steady_clock::now();
  std::expected<engine::RenderSummary, engine::RenderToError> r;
  if (dir == nullptr) {
    Discard sink;
    r = engine::render_to(p, o, std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  } else {
    o.stems = true;
    const engine::WavFormat format{engine::WavDepth::Float32, false, engine::wav_dither_seed, false};
    engine::WavFileSink files(*dir / "mix.wav", format, [&](std::size_t strip, std::string_view) {
      return *dir / ("stem-" + std::to_string(strip + 1) + ".wav");
    });
    std::optional<engine::QueuedSink> queued;
    if (threads > 1) queued.emplace(files);
    engine::RenderSink& sink = queued ? static_cast<engine::RenderSink&>(*queued) : files;
    r = engine::render_to(p, o, std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  }
  Cost c{process_seconds() - cpu, seconds_since(t)};
  if (dir != nullptr) {
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(*dir, ec)) fs::remove(f.path(), ec);
  }
  if (!r) {
    std::printf("render failed: %s\n", r.error().message().c_str());
    return {-1.0, -1.0};
  }
  return c;
}

// `p` with no effect anywhere and only channel `keep` playing (every other channel's rows taken out of
// every pattern), or none playing for an empty name: what an instrument's stage costs, with no chain.
model::Project only_channel(const model::Project& p, const model::ChannelId& keep) {
  model::Project out = p;
  for (std::size_t i = 0; i < out.patterns.size(); ++i) {
    auto& rows = out.pattern_mut(i).rows;
    std::erase_if(rows, [&](const auto& row) { return row.first != keep; });
  }
  for (std::size_t i = 0; i < out.mixer.tracks.size(); ++i) out.track_mut(i).effects.clear();
  out.master_mut().effects.clear();
  return out;
}

// Ten chains of 256-bit multiply-adds for `rounds` rounds (the vector work the dsp's AVX2 passes do), or
// the same in plain floats where the processor lacks AVX2 and FMA.
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float vector_adds_avx2(long rounds) {
  __m256 a[10];
  for (int k = 0; k < 10; ++k) a[k] = _mm256_set1_ps(1.0f + static_cast<float>(k) * 1e-3f);
  const __m256 b = _mm256_set1_ps(0.9999999f), c = _mm256_set1_ps(1e-7f);
  for (long i = 0; i < rounds; ++i)
    for (auto& x : a) x = _mm256_fmadd_ps(x, b, c);
  alignas(32) float f[8];
  float sum = 0.0f;
  for (const auto& x : a) {
    _mm256_store_ps(f, x);
    sum += f[0];
  }
  return sum;
}
#endif
float vector_adds(long rounds) {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return vector_adds_avx2(rounds);
#endif
  float a[80];
  for (int k = 0; k < 80; ++k) a[k] = 1.0f + static_cast<float>(k) * 1e-3f;
  for (long i = 0; i < rounds; ++i)
    for (auto& x : a) x = x * 0.9999999f + 1e-7f;
  return a[0];
}

// `count` threads running `vector_adds` at once: the mean and the slowest one's thread time.
std::pair<double, double> vector_cores(std::size_t count) {
  std::vector<double> took(count);
  std::vector<std::thread> threads;
  std::atomic<float> sink{0.0f};
  for (std::size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      const double t = thread_seconds();
      sink.store(vector_adds(50'000'000), std::memory_order_relaxed);
      took[i] = thread_seconds() - t;
    });
  for (auto& t : threads) t.join();
  double mean = 0.0, slowest = 0.0;
  for (double t : took) {
    mean += t / static_cast<double>(count);
    slowest = std::max(slowest, t);
  }
  return {mean, slowest};
}

// The scaling table's thread counts: 1, 2, 4 and 8 below `cores`, then `cores`.
std::vector<std::size_t> thread_rows(std::size_t cores) {
  std::vector<std::size_t> rows;
  for (const std::size_t count : {1, 2, 4, 8})
    if (count < cores) rows.push_back(count);
  rows.push_back(cores);
  return rows;
}

// What bounds the gain of more threads on `p`, printed under the scaling figures (the best of `runs`):
// - the busiest instrument: its cost alone (the song with only it playing, less the song with nothing
//   playing) as a share of the whole one-thread render; a stage of its own, it bounds the wall speed-up
//   at 1 / share unless its voices are split (as they are from `engine::split_threads` threads on);
// - the split: on each row from `engine::split_threads` threads, the song with no instrument's voices
//   split against split, in turns: the work the split adds and the wall it gains;
// - the machine itself: for each row of the table, as many independent one-thread renders at once as it
//   has threads, each one's CPU time against one render alone (shared caches, memory and the host's other
//   guests: no scheduling of ours in it), and 8 and `cores` threads of vector multiply-adds at once
//   against one alone (a host that shares its cores' vector units may run the busiest instrument up to
//   that much slower beside the other busy threads).
bool print_bounds(const model::Project& p, std::size_t cores, double whole_cpu, int runs) {
  const auto best_of = [&](const model::Project& q, std::size_t threads) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) best = std::min(best, costed_render(q, threads, nullptr).cpu);
    return best;
  };
  const double quiet_one = best_of(only_channel(p, model::ChannelId("")), 1);
  if (quiet_one < 0) return false;
  double top = -1.0;
  const model::Channel* busiest = nullptr;
  for (const auto& c : p.channels) {
    const double cost = best_of(only_channel(p, c->id), 1) - quiet_one;
    if (cost > top) {
      top = cost;
      busiest = &*c;
    }
  }
  if (busiest == nullptr) return false;
  const double share = top / whole_cpu;
  std::printf(
      "bounds:\n  busiest instrument %s alone: %.3f s of the one-thread render's %.3f s CPU (%.1f%%): "
      "as one stage it bounds the wall speed-up at %.2fx\n",
      busiest->name.c_str(), top, whole_cpu, 100.0 * share, 1.0 / share);
  const std::vector<std::size_t> rows = [&] {
    std::vector<std::size_t> all = thread_rows(cores);
    all.erase(all.begin());  // (the one-thread row is the reference)
    return all;
  }();
  // The split, on each row that has it (from `engine::split_threads`): the same render with no voices
  // split, in turns; what the split adds as a share of the one-thread work.
  std::vector<double> added(rows.size(), 0.0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r] < engine::split_threads) continue;
    Cost split, whole;
    for (int run = 0; run < runs; ++run) {
      const Cost on = costed_render(p, rows[r], nullptr), off = costed_render(p, rows[r], nullptr, false);
      if (on.wall < 0 || off.wall < 0) return false;
      split = {std::min(split.cpu, on.cpu), std::min(split.wall, on.wall)};
      whole = {std::min(whole.cpu, off.cpu), std::min(whole.wall, off.wall)};
    }
    added[r] = (split.cpu - whole.cpu) / whole_cpu;
    std::printf(
        "  on %zu threads with the voices split and with none split: CPU %.3f and %.3f s, wall %.3f and "
        "%.3f s: the split adds %.1f%% of the one-thread work and makes the render %.2fx as fast\n",
        rows[r], split.cpu, whole.cpu, split.wall, whole.wall, 100.0 * added[r], whole.wall / split.wall);
  }
  // The machine: as many independent one-thread renders at once as each row of the table has threads,
  // each one's CPU time against one alone just before (what that many busy cores cost, with no
  // scheduling of ours in it; the lone one in the same spell, as the host's speed drifts). Where the row
  // splits, both together, before any cost of our scheduling or of buffers moving between cores: the
  // one-thread work plus what the split adds, that many cores busy.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t count = rows[r];
    std::vector<double> each(count, 1e300);
    double lone = 1e300;
    for (int run = 0; run < runs; ++run) {
      const double alone = timed_render(p);
      if (alone < 0) return false;
      lone = std::min(lone, alone);
      std::vector<std::thread> threads;
      std::vector<double> got(count, -1.0);
      for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&, i] { got[i] = timed_render(p); });
      for (auto& t : threads) t.join();
      for (std::size_t i = 0; i < count; ++i) {
        if (got[i] < 0) return false;
        each[i] = std::min(each[i], got[i]);
      }
    }
    double mean = 0.0;
    for (double e : each) mean += e / static_cast<double>(count);
    const double busy = mean / lone;
    std::printf(
        "  %zu independent one-thread renders at once: %.3f s CPU each on average, %.2fx one alone "
        "(%.3f s; the machine's own cost of %zu busy cores)\n",
        count, mean, busy, lone, count);
    if (count >= engine::split_threads)
      std::printf(
          "  so the render on %zu threads takes at least %.2fx the one-thread CPU time: %.2f x (1 + %.3f)\n",
          count, busy * (1.0 + added[r]), busy, added[r]);
  }
  // Vector work alone, where a busy host shares its cores' vector units: the critical stage (a
  // synthesizer's lanes) runs at the slower speed beside the other busy threads.
  double lone = 1e300;
  for (int run = 0; run < runs; ++run) lone = std::min(lone, vector_cores(1).first);
  std::vector<std::size_t> busy{cores};
  if (cores > 8) busy.insert(busy.begin(), 8);
  for (std::size_t count : busy) {
    std::pair<double, double> best{1e300, 1e300};
    for (int run = 0; run < runs; ++run) {
      const auto got = vector_cores(count);
      best = {std::min(best.first, got.first), std::min(best.second, got.second)};
    }
    std::printf("  %zu threads of 256-bit multiply-adds at once: each %.2fx one alone (the slowest %.2fx)",
                count, best.first / lone, best.second / lone);
    // (From `engine::split_threads` the synthesizers' voices are split: no one stage holds the render.)
    if (count < engine::split_threads)
      std::printf("; the busiest instrument slowed as much, as one stage, would allow %.2fx",
                  1.0 / (share * best.first / lone));
    std::printf("\n");
  }
  return true;
}

// The dense song on 1, 2, 4, 8 threads and every core, both ways (above), the best CPU and wall time of
// `runs` turns each, against the render on one thread (batched, as every one-thread render is).
int scaling(int runs) {
  const model::Project p = dense_song(2, soundfont_present());
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  const std::vector<std::size_t> counts = thread_rows(cores);
  char tmpl[] = "/tmp/tavrin-song-scaling-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) return 1;
  const fs::path where(dir);
  std::vector<Cost> best[2]{std::vector<Cost>(counts.size()), std::vector<Cost>(counts.size())};
  for (int run = 0; run < runs; ++run)
    for (int way = 0; way < 2; ++way)
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const Cost c = costed_render(p, counts[i], way == 0 ? nullptr : &where);
        if (c.wall < 0) return 1;
        best[way][i].cpu = std::min(best[way][i].cpu, c.cpu);
        best[way][i].wall = std::min(best[way][i].wall, c.wall);
      }
  std::error_code ec;
  fs::remove_all(where, ec);
  const char* ways[2] = {"dense song into a sink that keeps nothing",
                         "dense song as the render tool runs it (float WAV mix and a stem per strip)"};
  for (int way = 0; way < 2; ++way) {
    std::printf("%s, %.0f s of audio, best of %d in turns:\n", ways[way], song_seconds(2) + 2.0, runs);
    const Cost one = best[way][0];
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const Cost c = best[way][i];
      std::printf("  %2zu threads: CPU %6.3f s (%.2fx one thread's), wall %6.3f s (%.2fx faster)\n",
                  counts[i], c.cpu, c.cpu / one.cpu, c.wall, one.wall / c.wall);
    }
  }
  if (!print_bounds(p, cores, best[0][0].cpu, runs)) return 1;
  std::printf("targets: CPU <= 1.3x; faster >= 1.9x (2), 3.5x (4), 5.5x (8), 6.5x (15)\n");
  std::printf("load average %s\n", load_average().c_str());
  return 0;
}

// --wall: one song on `threads` threads, for profiling the pipeline: the best of `runs` renders, wall clock.
int wall_mode(bool is_dense, std::size_t threads, int runs) {
  const model::Project p = is_dense ? dense_song(1, soundfont_present()) : song(1, soundfont_present());
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    Discard sink;
    const double s = wall_render(p, threads, sink);
    if (s < 0) return 1;
    best = std::min(best, s);
  }
  std::printf("%s song on %zu threads: %.3f s, %.0fx real time\n", is_dense ? "dense" : "bench", threads,
              best, (song_seconds(1) + 2.0) / best);
  return 0;
}

// --dump: one song rendered on `threads` threads to a raw float file.
int dump_mode(bool is_dense, std::size_t threads, const char* file) {
  const model::Project p = is_dense ? dense_song(1, soundfont_present()) : song(1, soundfont_present());
  RawFile sink(file);
  auto r =
      engine::render_to(p, options(threads), std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
  if (!r) {
    std::printf("render failed: %s\n", r.error().message().c_str());
    return 1;
  }
  return 0;
}

// --write: one song, its arrangement repeated `multiple` times, saved as a project file.
int write_mode(bool is_dense, int multiple, const char* file) {
  const bool soundfont = soundfont_present();
  const model::Project p = is_dense ? dense_song(multiple, soundfont) : song(multiple, soundfont);
  auto saved = model::storage::save_project_atomic(file, p);
  if (!saved) {
    std::printf("save failed: %s\n", saved.error().message().c_str());
    return 1;
  }
  std::printf("%s: %s song at %d×, %.1f s of audio, %zu bytes%s\n", file,
              is_dense ? "the dense" : "the bench", multiple, song_seconds(multiple), *saved,
              soundfont ? "" : " (no SoundFont channels)");
  return 0;
}

// The best CPU seconds of `runs` one-core renders of `p`, or a negative value on failure.
double best_one_core(const model::Project& p, int runs) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const double s = timed_render(p);
    if (s < 0) return -1.0;
    best = std::min(best, s);
  }
  return best;
}

// --one: one song on one core only, for profiling: the best of `runs` renders in CPU time.
int one_mode(bool is_dense, int runs) {
  const model::Project p = is_dense ? dense_song(1, soundfont_present()) : song(1, soundfont_present());
  const double best = best_one_core(p, runs);
  if (best < 0) return 1;
  std::printf("%s song at 1x, one core: %.3f CPU s, %.1fx real time\n", is_dense ? "dense" : "bench", best,
              (song_seconds(1) + 2.0) / best);
  return 0;
}

// Every figure of the full run, for the summary.
struct Figures {
  double rt_1x = 0.0, worst_flat = 0.0, dense_rt = 0.0, reverb = 0.0;
  OneVsMany dense_mt, export_mt;
  double peak_min = 1e300, peak_max = 0.0;
  SideBySide side;
};

// The song at 1x, 4x and 16x (up to `max_multiple`) on one core: real time and cost per audio second.
bool song_lengths(int max_multiple, bool soundfont, Figures& f) {
  double per_second_1x = 0.0;
  for (int multiple : {1, 4, 16}) {
    if (multiple > max_multiple) break;
    const double best = best_one_core(song(multiple, soundfont), multiple == 1 ? 5 : multiple == 4 ? 2 : 1);
    if (best < 0) return false;
    const double audio = song_seconds(multiple) + 2.0;
    const double per_second = best / audio;
    if (multiple == 1) per_second_1x = per_second, f.rt_1x = audio / best;
    f.worst_flat = std::max(f.worst_flat, std::fabs(per_second / per_second_1x - 1.0));
    std::printf(
        "%2dx: %7.1f s of audio in %7.3f CPU s: %6.1fx real time (target: 30x), %.3f ms per audio second"
        " (%.2f of 1x)\n",
        multiple, audio, best, audio / best, per_second * 1000.0, per_second / per_second_1x);
  }
  return true;
}

// The dense song on one core (CPU time), then 1 against 8 threads (wall clock, in turns) for both songs.
bool dense_and_threads(bool soundfont, Figures& f) {
  const model::Project dense = dense_song(1, soundfont);
  const double best = best_one_core(dense, 3);
  if (best < 0) return false;
  f.dense_rt = (song_seconds(1) + 2.0) / best;
  std::printf(
      "dense song at 1x (8 strips of 3-4 effects, master EQ/compressor/multiband/limiter): %.1fx real time"
      " on one core (target: 20x)\n",
      f.dense_rt);
  const double audio_1x = song_seconds(1) + 2.0;
  f.dense_mt = one_vs_many(dense, 8, 3, nullptr);
  const OneVsMany bench_mt = one_vs_many(song(1, soundfont), 8, 3, nullptr);
  std::printf("threads, wall clock, best of 3 in turns (load average %s):\n", load_average().c_str());
  std::printf(
      "  dense song: 1 thread %.3f s (%.1fx real time), 8 threads %.3f s (%.1fx real time): %.2fx faster"
      " (target: 5x, 100x real time)\n",
      f.dense_mt.one, audio_1x / f.dense_mt.one, f.dense_mt.many, audio_1x / f.dense_mt.many,
      f.dense_mt.one / f.dense_mt.many);
  std::printf(
      "  bench song: 1 thread %.3f s (%.1fx real time), 8 threads %.3f s (%.1fx real time): %.2fx faster\n",
      bench_mt.one, audio_1x / bench_mt.one, bench_mt.many, audio_1x / bench_mt.many,
      bench_mt.one / bench_mt.many);
  return true;
}

// The peak memory of a render to file at each length (a child process each), and the export of a
// 4-minute dense song (5x: 3 min 46 s) to a 16-bit WAV file on 1 and on 8 threads.
void memory_and_export(const char* self, int max_multiple, bool soundfont, Figures& f) {
  char tmpl[] = "/tmp/tavrin-song-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) return;
  for (int multiple : {1, 4, 16}) {
    if (multiple > max_multiple) break;
    const long kib = child_peak_kib(self, multiple, soundfont, dir);
    if (kib < 0) {
      std::printf("peak memory of a render to file at %2dx: failed\n", multiple);
      continue;
    }
    const double mib = static_cast<double>(kib) / 1024.0;
    f.peak_min = std::min(f.peak_min, mib);
    f.peak_max = std::max(f.peak_max, mib);
    std::printf("peak memory of a render to file at %2dx (%.0f s): %.1f MiB\n", multiple,
                song_seconds(multiple), mib);
  }
  const fs::path where(dir);
  f.export_mt = one_vs_many(dense_song(5, soundfont), 8, 1, &where);
  std::printf(
      "export of the dense song at 5x (%.0f s) to WAV: 1 thread %.2f s, 8 threads %.2f s: %.2fx faster\n",
      song_seconds(5) + 2.0, f.export_mt.one, f.export_mt.many, f.export_mt.one / f.export_mt.many);
  std::error_code ec;
  fs::remove_all(where, ec);
}

// One instance of every effect kind on noise.
void effects(Figures& f) {
  std::printf("effects, one instance at %u Hz, default parameters, noise in 64-frame blocks:\n", kRate);
  for (model::EffectKind kind : model::all_effect_kinds) {
    const double rt = effect_rt_factor(kind);
    if (kind == model::EffectKind::Reverb) f.reverb = rt;
    std::printf("  %-12s %8.0fx real time%s\n", std::string(model::effect_kind_tag(kind)).c_str(), rt,
                kind == model::EffectKind::Reverb ? "  (target: 500x)" : "");
  }
}

void summary(const Figures& f, int max_multiple) {
  const double audio_1x = song_seconds(1) + 2.0;
  std::printf("summary (load average %s):\n", load_average().c_str());
  std::printf("  song at 1x:                 %6.1fx real time   target >= 30x          %s\n", f.rt_1x,
              verdict(f.rt_1x >= 30.0));
  std::printf("  dense song at 1x, one core: %6.1fx real time   target >= 20x          %s\n", f.dense_rt,
              verdict(f.dense_rt >= 20.0));
  std::printf("  dense song, 8 threads:      %6.2fx one thread (%.0fx real time)   target >= 5x (100x)  %s\n",
              f.dense_mt.one / f.dense_mt.many, audio_1x / f.dense_mt.many,
              verdict(f.dense_mt.one / f.dense_mt.many >= 5.0));
  if (f.export_mt.many < 1e300)
    std::printf("  export, 8 threads:          %6.2fx one thread\n", f.export_mt.one / f.export_mt.many);
  if (max_multiple >= 4)
    std::printf("  cost per audio second:      within %4.1f %% of 1x up to %dx   target: flat (10 %%)  %s\n",
                f.worst_flat * 100.0, max_multiple >= 16 ? 16 : 4, verdict(f.worst_flat <= 0.10));
  if (f.peak_max > 0.0)
    std::printf("  peak memory, render to file: %.1f..%.1f MiB over the lengths   target: independent  %s\n",
                f.peak_min, f.peak_max, verdict(f.peak_max <= f.peak_min * 1.10 + 1.0));
  std::printf("  reverb, one instance:       %6.0fx real time   target >= 500x         %s\n", f.reverb,
              verdict(f.reverb >= 500.0));
  const SideBySide& side = f.side;
  if (side.ratio >= 0.0)
    std::printf(
        "  SoundFont vs fluidsynth:    %6.2fx its speed   target >= 2x           %s;  peak memory %.1f MiB"
        " (fluidsynth %.1f MiB)   target <= fluidsynth's  %s\n",
        side.ratio, verdict(side.ratio >= 2.0), side.ours_mib, side.theirs_mib,
        verdict(side.ours_mib > 0.0 && side.theirs_mib > 0.0 && side.ours_mib <= side.theirs_mib));
  else
    std::printf("  SoundFont vs fluidsynth:    %s\n", side.note.c_str());
}

// The full run: every figure, then the summary against the targets.
int full_run(const char* self, int max_multiple, bool with_fluidsynth) {
  const bool soundfont = soundfont_present();
  if (!soundfont)
    std::printf("no General MIDI SoundFont under %s: SoundFont channels left out\n", assets_dir().c_str());
  std::printf("song: %d bars at %.0f bpm (%.1f s), %u Hz, one core (load average %s)\n", kBars, kTempo,
              song_seconds(1), kRate, load_average().c_str());
  Figures f;
  if (!song_lengths(max_multiple, soundfont, f) || !dense_and_threads(soundfont, f)) return 1;
  memory_and_export(self, max_multiple, soundfont, f);
  effects(f);
  if (with_fluidsynth) {
    std::printf("SoundFont side by side with fluidsynth (bench_factory_bench):\n");
    f.side = fluidsynth_side_by_side();
  } else {
    f.side.note = "left out (--no-fluidsynth)";
  }
  summary(f, max_multiple);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto dense = [&] { return std::strcmp(argv[2], "dense") == 0; };
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return child_render_to_file(std::atoi(argv[2]), std::strcmp(argv[3], "1") == 0, argv[4]);
  if (argc >= 2 && std::strcmp(argv[1], "--scaling") == 0)
    return scaling(argc >= 3 ? std::clamp(std::atoi(argv[2]), 1, 20) : 2);
  if (argc >= 4 && std::strcmp(argv[1], "--wall") == 0)
    return wall_mode(dense(), static_cast<std::size_t>(std::max(std::atoi(argv[3]), 1)),
                     argc >= 5 ? std::max(std::atoi(argv[4]), 1) : 3);
  if (argc == 5 && std::strcmp(argv[1], "--dump") == 0)
    return dump_mode(dense(), static_cast<std::size_t>(std::max(std::atoi(argv[3]), 1)), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--write") == 0)
    return write_mode(dense(), std::clamp(std::atoi(argv[3]), 1, 64), argv[4]);
  if (argc >= 3 && std::strcmp(argv[1], "--one") == 0)
    return one_mode(dense(), argc >= 4 ? std::clamp(std::atoi(argv[3]), 1, 100) : 3);
  int max_multiple = 16;
  bool with_fluidsynth = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-fluidsynth") == 0)
      with_fluidsynth = false;
    else
      max_multiple = std::clamp(std::atoi(argv[i]), 1, 64);
  }
  return full_run(argv[0], max_multiple, with_fluidsynth);
}
