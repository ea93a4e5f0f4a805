// bench-deps: tavrin_cli tavrin_agent tavrin_engine tavrin_analyze tavrin_dsp tavrin_model tavrin_base
// Listening and exporting long songs through the headless host, with the peak memory of each run.
//
// Each run is a child process of its own (its peak resident set, VmHWM, is its own), on the song of the
// render benchmark (bench_song.hpp, 45.2 s) repeated to length, with the tools called as an agent calls
// them (HeadlessDispatch::call_tool, sound card off):
// - a long song (default 30 minutes): "render" (mix and stems kept in files), "analyze_audio" of that
//   render with one line per strip, and "mix_check" (its own render with stems, every strip measured);
//   the time of each call and the peak memory after it (target: under 1 GiB throughout);
// - "export" to WAV (16-bit, dithered) and to M4A (256 kbit/s) at 1× and 8× the song; the peak memory of
//   each (target: flat, the same at 8× as at 1×).
// - "snapshot_image" of a kept render (kind audio, 1200 × 500) of the long song and of the song once: the
//   peak memory of the picture alone (VmHWM reset after the render; target: flat, the same for both).
//
// - with --threads only: "render" + "analyze_audio" of the dense song and of the song at 5x (3 min 48 s),
//   the agent's round trip, on one thread (TAVRIN_RENDER_THREADS=1) against the machine's cores, in turns,
//   with the bits of the mix and of every stem compared (targets: the dense song's render 5x faster, the
//   song's 3x).
//
// The kept renders go to the render cache, whose budget the bench raises to 1 TiB unless
// TAVRIN_RENDER_CACHE_MB says otherwise (a 30-minute song takes 691 MB a file, mix and each stem, past the
// default; the cache still takes at most a quarter of the free space).
//
// Usage: bench_listen_bench [minutes]   (default 30)
//        bench_listen_bench --threads
//        bench_listen_bench --one-thread   (one render of the dense song at 5x on one thread, to profile)
// The SoundFont is assets/soundfonts/GeneralUser-GS.sf2 under TAVRIN_ASSETS, or under the source tree; the
// SoundFont channels are left out (and said so) when it is missing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/kept_audio.hpp"
#include "agent/tools/listen.hpp"
#include "bench_song.hpp"
#include "tavrin-cli/cli_tools.hpp"
#include "tavrin-cli/headless.hpp"

extern char** environ;

namespace {

using namespace tavrin;
using namespace bench_song;
namespace fs = std::filesystem;

long peak_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

double mib(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

// Resets the peak resident set to the current one, so that VmHWM then measures what comes after.
bool reset_peak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool soundfont_present() {
  std::error_code ec;
  return fs::is_regular_file(assets_dir() / "soundfonts" / "GeneralUser-GS.sf2", ec);
}

// The headless dispatcher over the song (or the dense song) at `multiple`, its file and data in `dir`.
std::unique_ptr<agent::HeadlessDispatch> dispatcher(int multiple, const fs::path& dir, bool dense = false) {
  agent::cli::install_cli_catalogue();
  agent::HeadlessEnv env;
  env.audio_enabled = false;
  env.assets = assets_dir();
  const fs::path file = dir / "song.tavrin";
  auto host = agent::headless_host(dir / "data", file, env);
  if (!host) {
    std::fprintf(stderr, "no host: %s\n", host.error().chain().c_str());
    return nullptr;
  }
  (*host)->replace_project(
      dense ? dense_song(multiple, soundfont_present()) : song(multiple, soundfont_present()), file);
  return std::make_unique<agent::HeadlessDispatch>(std::move(*host));
}

// Calls a tool and prints its time, the first line of its answer and the peak memory so far; false when
// the call failed.
bool call(agent::HeadlessDispatch& d, const char* tool, const char* args, const char* label) {
  const auto t = std::chrono::steady_clock::now();
  auto reply = d.call_tool(tool, *base::parse_json(args));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  if (!reply || reply->is_error) {
    std::printf("  %-14s failed: %s\n", label,
                reply ? std::string(reply->first_text()).c_str() : "unknown tool");
    return false;
  }
  std::string first(reply->first_text());
  if (const auto nl = first.find('\n'); nl != std::string::npos) first.resize(nl);
  if (first.size() > 110) first = first.substr(0, 110) + "…";
  std::printf("  %-14s %7.1f s, peak %7.1f MiB  | %s\n", label, s, mib(peak_kib()), first.c_str());
  std::fflush(stdout);
  return true;
}

int child_tools(int multiple, const fs::path& dir) {
  auto d = dispatcher(multiple, dir);
  if (!d) return 1;
  std::printf("  %-14s            peak %7.1f MiB\n", "set up", mib(peak_kib()));
  bool ok = call(*d, "render", "{}", "render");
  ok = call(*d, "analyze_audio", R"({"render": "r1"})", "analyze_audio") && ok;
  ok = call(*d, "mix_check", "{}", "mix_check") && ok;
  const long kib = peak_kib();
  std::printf("  peak memory of the whole run: %.1f MiB (target: under 1024 MiB) %s\n", mib(kib),
              kib >= 0 && kib < 1024 * 1024 ? "ok" : "OVER");
  return ok ? 0 : 1;
}

int child_export(const std::string& kind, int multiple, const fs::path& dir) {
  auto d = dispatcher(multiple, dir);
  if (!d) return 1;
  const fs::path out = dir / ("song." + kind);
  const std::string args = "{\"kind\": \"" + kind + "\", \"path\": \"" + out.string() + "\"}";
  const std::string label = kind + " " + std::to_string(multiple) + "x";
  const bool ok = call(*d, "export", args.c_str(), label.c_str());
  std::error_code ec;
  std::printf("  %-14s file %.1f MiB\n", "", static_cast<double>(fs::file_size(out, ec)) / 1048576.0);
  return ok ? 0 : 1;
}

int child_picture(int multiple, const fs::path& dir) {
  auto d = dispatcher(multiple, dir);
  if (!d) return 1;
  const std::string label = "render " + std::to_string(multiple) + "x";
  bool ok = call(*d, "render", "{}", label.c_str());
  if (!reset_peak()) std::printf("  (the peak cannot be reset: the next row's peak includes the render)\n");
  ok = call(*d, "snapshot_image", R"({"kind": "audio", "render": "r1"})", "snapshot_image") && ok;
  return ok ? 0 : 1;
}

// Seconds of one tool call, or a negative value when it failed.
double timed_call(agent::HeadlessDispatch& d, const std::string& tool, const std::string& args) {
  const auto t = std::chrono::steady_clock::now();
  auto reply = d.call_tool(tool, *base::parse_json(args));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  if (!reply || reply->is_error) {
    std::printf("  %s failed: %s\n", tool.c_str(),
                reply ? std::string(reply->first_text()).c_str() : "unknown tool");
    return -1.0;
  }
  return s;
}

// The bits of a kept render: the fingerprint of its mix and of each stem file.
std::string render_bits(agent::HeadlessDispatch& d, const std::string& id) {
  auto kept = d.with_host([&](agent::HeadlessHost& h) { return h.renders()->find(id); });
  if (!kept || !kept->audio) return "missing " + id;
  std::string bits = agent::listen::render_hash(*kept);
  for (const auto& stem : kept->audio->stems) {
    agent::listen::FingerprintSink print;
    (void)print.begin(kept->audio->sample_rate);
    auto read =
        agent::for_each_piece(stem.file, [&](std::span<const dsp::StereoFrame> f) { (void)print.mix(f); });
    (void)print.finish({});
    bits += " " + std::to_string(stem.strip) + ":" + (read ? print.hex() : read.error());
  }
  return bits;
}

// The round trip an agent makes on every turn, "render" then "analyze_audio" of that render, of a song at
// 5x through the headless host, on one thread (TAVRIN_RENDER_THREADS=1) and on the machine's cores, three
// times in turns; the best of each, and whether every render gave the same bits (mix and stems).
int threads_round_trip(const fs::path& dir, bool dense) {
  auto d = dispatcher(5, dir / (dense ? "dense" : "song"), dense);
  if (!d) return 1;
  const char* saved = std::getenv("TAVRIN_RENDER_THREADS");
  const std::string keep = saved != nullptr ? saved : "";
  double best[2][2] = {{1e300, 1e300}, {1e300, 1e300}};  // [one, all][render, analyze]
  int renders = 0;
  std::string first_bits;
  bool same = true;
  for (int run = 0; run < 3; ++run)
    for (int all = 0; all < 2; ++all) {
      if (all == 0)
        ::setenv("TAVRIN_RENDER_THREADS", "1", 1);
      else if (saved != nullptr)
        ::setenv("TAVRIN_RENDER_THREADS", keep.c_str(), 1);
      else
        ::unsetenv("TAVRIN_RENDER_THREADS");
      const double r = timed_call(*d, "render", "{}");
      if (r < 0) return 1;
      const std::string id = "r" + std::to_string(++renders);
      const double a = timed_call(*d, "analyze_audio", "{\"render\": \"" + id + "\"}");
      if (a < 0) return 1;
      best[all][0] = std::min(best[all][0], r);
      best[all][1] = std::min(best[all][1], a);
      if (run == 0) {  // the bits of one round in each mode (hashing a round takes a while)
        const std::string bits = render_bits(*d, id);
        if (first_bits.empty()) first_bits = bits;
        same = same && bits == first_bits;
      }
    }
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  std::printf(
      "render + analyze_audio of the %s at 5x (%.0f s) through the headless host, best of 3 in turns:\n",
      dense ? "dense song" : "bench song", song_seconds(5) + 2.0);
  std::printf("  one thread:  render %.2f s + analyze_audio %.2f s = %.2f s\n", best[0][0], best[0][1],
              best[0][0] + best[0][1]);
  std::printf("  %u cores:    render %.2f s + analyze_audio %.2f s = %.2f s\n", cores, best[1][0], best[1][1],
              best[1][0] + best[1][1]);
  std::printf("  render %.2fx faster (target: %s), round trip %.2fx faster; mix and stems %s\n",
              best[0][0] / best[1][0], dense ? "5x" : "3x",
              (best[0][0] + best[0][1]) / (best[1][0] + best[1][1]), same ? "the same bits" : "DIFFER");
  return same ? 0 : 1;
}

// Runs this program in child mode; its exit status.
int run_child(const char* self, const std::string& mode, int multiple, const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<std::string> args{self, "--child", mode, std::to_string(multiple), dir.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // The long song's render keeps every stem, past the render cache's default budget (the children inherit
  // it; a quarter of the disk's free space still caps it).
  if (std::getenv("TAVRIN_RENDER_CACHE_MB") == nullptr) ::setenv("TAVRIN_RENDER_CACHE_MB", "1048576", 1);
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    const std::string mode = argv[2];
    const int multiple = std::atoi(argv[3]);
    if (mode == "tools") return child_tools(multiple, argv[4]);
    if (mode == "picture") return child_picture(multiple, argv[4]);
    return child_export(mode, multiple, argv[4]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--one-thread") == 0) {  // one render of the dense song, to profile
    char dir[] = "/tmp/tavrin-listen-one-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    ::setenv("TAVRIN_RENDER_THREADS", "1", 1);
    auto d = dispatcher(5, dir, true);
    const double s = d ? timed_call(*d, "render", "{}") : -1.0;
    if (s >= 0) std::printf("render of the dense song at 5x on one thread: %.2f s\n", s);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return s >= 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--threads") == 0) {
    char dir[] = "/tmp/tavrin-listen-threads-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    int status = threads_round_trip(dir, true);
    status |= threads_round_trip(dir, false);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
  }
  const double minutes = argc > 1 ? std::clamp(std::atof(argv[1]), 1.0, 180.0) : 30.0;
  const int multiple = std::max(1, static_cast<int>(std::lround(minutes * 60.0 / song_seconds(1))));
  if (!soundfont_present())
    std::printf("no General MIDI SoundFont under %s: SoundFont channels left out\n", assets_dir().c_str());

  char tmpl[] = "/tmp/tavrin-listen-bench-XXXXXX";
  const char* root = mkdtemp(tmpl);
  if (root == nullptr) return 1;
  int failures = 0;
  std::printf("listening to a %.1f-minute song (%dx the %.1f s song) through the headless host:\n",
              song_seconds(multiple) / 60.0, multiple, song_seconds(1));
  failures += run_child(argv[0], "tools", multiple, fs::path(root) / "tools") != 0;
  std::printf("exports (peak memory; target: flat):\n");
  for (const char* kind : {"wav", "m4a"})
    for (int m : {1, 8})
      failures += run_child(argv[0], kind, m, fs::path(root) / (std::string(kind) + std::to_string(m))) != 0;
  std::printf("snapshot_image of a kept render (peak memory after the render; target: flat):\n");
  for (int m : {1, multiple})
    failures += run_child(argv[0], "picture", m, fs::path(root) / ("picture" + std::to_string(m))) != 0;
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures == 0 ? 0 : 1;
}
