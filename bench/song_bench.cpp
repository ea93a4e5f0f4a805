// bench-deps: tavrin_engine tavrin_dsp tavrin_model tavrin_base
// Song render speed and memory: a 45-second song in the manner of the example song (four sampled drums
// on a bus, SoundFont bass, electric piano and strings, two synthesizer parts, effects on the strips, two
// return strips with reverb and delay fed by sends, a limiter on the master) rendered offline on one core.
//
// Prints:
// - the real-time factor of the song at 1× length (target: at least 30×), in CPU time of the rendering
//   thread (the render is single-threaded; CPU time keeps other work on the machine out of the figure),
// - the cost per audio second at 1×, 4× and 16× the length (target: flat),
// - the peak memory (maximum resident set) of a render of the song to a WAV file at 1×, 4× and 16×, each
//   in a child process of its own (target: independent of the length),
// - the real-time factor of one instance of every effect kind at 48 kHz on noise (target: reverb ≥ 500×).
//
// Usage: bench_song_bench [max-multiple]   (default 16; 1, 4 and 16 up to the maximum)
// The SoundFont is assets/soundfonts/GeneralUser-GS.sf2 under TAVRIN_ASSETS, or under the source tree; the
// SoundFont channels are left out (and said so) when it is missing.
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

#include "bench_song.hpp"
#include "dsp/dsp.hpp"
#include "dsp/presets.hpp"
#include "engine/factory.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"

extern char** environ;

namespace {

using namespace tavrin;
namespace fs = std::filesystem;
using namespace bench_song;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

engine::RenderOptions options() {
  engine::RenderOptions o;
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

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Renders the song once, block by block into a consumer that keeps nothing; the CPU seconds of this
// thread (the render runs on it alone), or a negative value on failure.
double timed_render(const model::Project& p) {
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

// Child mode: renders the song at `multiple` to a WAV file in `dir`; exit status 0 on success.
int child_render_to_file(int multiple, bool soundfont, const fs::path& dir) {
  const model::Project p = song(multiple, soundfont);
  const fs::path out = dir / ("song-" + std::to_string(multiple) + ".wav");
  engine::WavFileSink sink(out, engine::WavFormat{engine::WavDepth::Pcm16, true, engine::wav_dither_seed});
  auto r = engine::render_to(p, options(), std::make_unique<engine::DefaultFactory>(assets_dir()), sink);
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
  std::vector<std::string> args{self, "--child", std::to_string(multiple), soundfont ? "1" : "0", dir.string()};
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    return child_render_to_file(std::atoi(argv[2]), std::strcmp(argv[3], "1") == 0, argv[4]);
  int max_multiple = 16;
  if (argc > 1) max_multiple = std::clamp(std::atoi(argv[1]), 1, 64);
  std::error_code ec;
  const bool soundfont = fs::is_regular_file(assets_dir() / "soundfonts" / "GeneralUser-GS.sf2", ec);
  if (!soundfont) std::printf("no General MIDI SoundFont under %s: SoundFont channels left out\n", assets_dir().c_str());

  std::printf("song: %d bars at %.0f bpm (%.1f s), %u Hz, one core\n", kBars, kTempo, song_seconds(1), kRate);
  double per_second_1x = 0.0;
  for (int multiple : {1, 4, 16}) {
    if (multiple > max_multiple) break;
    const model::Project p = song(multiple, soundfont);
    double best = 1e300;
    for (int run = 0; run < (multiple == 1 ? 3 : 1); ++run) {
      const double s = timed_render(p);
      if (s < 0) return 1;
      best = std::min(best, s);
    }
    const double audio = song_seconds(multiple) + 2.0;
    const double per_second = best / audio;
    if (multiple == 1) per_second_1x = per_second;
    std::printf("%2dx: %7.1f s of audio in %7.3f CPU s: %6.1fx real time (target: 30x), %.3f ms per audio second"
                " (%.2f of 1x)\n",
                multiple, audio, best, audio / best, per_second * 1000.0, per_second / per_second_1x);
  }

  char tmpl[] = "/tmp/tavrin-song-bench-XXXXXX";
  if (const char* dir = mkdtemp(tmpl); dir != nullptr) {
    for (int multiple : {1, 4, 16}) {
      if (multiple > max_multiple) break;
      const long kib = child_peak_kib(argv[0], multiple, soundfont, dir);
      if (kib < 0)
        std::printf("peak memory of a render to file at %2dx: failed\n", multiple);
      else
        std::printf("peak memory of a render to file at %2dx (%.0f s): %.1f MiB\n", multiple, song_seconds(multiple),
                    static_cast<double>(kib) / 1024.0);
    }
    fs::remove_all(dir, ec);
  }

  std::printf("effects, one instance at %u Hz, default parameters, noise in 64-frame blocks:\n", kRate);
  for (model::EffectKind kind : model::all_effect_kinds) {
    const double f = effect_rt_factor(kind);
    std::printf("  %-12s %8.0fx real time%s\n", std::string(model::effect_kind_tag(kind)).c_str(), f,
                kind == model::EffectKind::Reverb ? "  (target: 500x)" : "");
  }
  return 0;
}
