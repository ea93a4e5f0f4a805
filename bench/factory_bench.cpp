// bench-deps: tavrin_engine tavrin_dsp tavrin_model tavrin_base
// Side by side: a 16-channel General MIDI song rendered offline through our engine (DefaultFactory with
// SoundFont players, which interpolate linearly; streamed to a 16-bit WAV file, no stems) and the very same
// notes, written here as a Standard MIDI File, rendered by the fluidsynth program to a WAV file (reverb and
// chorus off, linear interpolation set with its "interp 1" command; its default fourth-order
// interpolation is timed too, for reference). Each side runs in a fresh process of its own, several times,
// the two sides in turns; the best CPU time (user + system) of each counts, so other work on the machine
// stays out of the ratio as far as it can, and the load average is printed. Both synthesizers run on one
// thread for the ratio (fluidsynth renders a file on one); our render on its default thread count (every
// core) is timed too, CPU and wall clock, so what its helper threads cost stays in sight. Each side's peak
// memory (maximum resident set) is printed beside the other's, ours on one thread and on the default
// threads. Targets: at least 2x fluidsynth's speed, peak memory at most fluidsynth's on both thread
// counts. The fluidsynth half is skipped when the program is not installed.
//
// Usage: bench_factory_bench [bars] [runs]   (default 16 bars at 120 bpm, 44100 Hz; 4 runs of each side, in
// turns) The SoundFont is assets/soundfonts/GeneralUser-GS.sf2 under TAVRIN_ASSETS, or under the source tree.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/asset_dir.hpp"
#include "dsp/samples.hpp"
#include "engine/factory.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "model/project.hpp"

extern char** environ;

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 44100;
constexpr std::int64_t kBar = 3840;  // ticks of a 4/4 bar at 960 per quarter
constexpr int kDrumChannel = 9;      // the General MIDI percussion channel

struct SongNote {
  int channel = 0;
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint8_t pitch = 60;
  std::uint8_t velocity = 100;
};

// General MIDI programs of the 15 melodic channels (the percussion channel plays the standard kit).
constexpr std::uint8_t kPrograms[16] = {0, 33, 48, 61, 24, 4, 73, 56, 11, 0, 19, 40, 65, 81, 89, 46};

// A deterministic arrangement: chords, bass line, arpeggios, melodies and a drum groove over a
// four-chord progression, every channel busy.
std::vector<SongNote> arrangement(int bars) {
  std::vector<SongNote> out;
  const int roots[4] = {48, 45, 41, 43};  // C, A, F, G
  const int thirds[4] = {4, 3, 4, 4};
  std::uint32_t rng = 12345;
  auto next = [&] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  for (int bar = 0; bar < bars; ++bar) {
    const std::int64_t t0 = bar * kBar;
    const int root = roots[bar % 4];
    const int chord[4] = {root, root + thirds[bar % 4], root + 7, root + 12};
    for (int ch = 0; ch < 16; ++ch) {
      if (ch == kDrumChannel) {
        for (int s = 0; s < 16; ++s) {
          const std::int64_t t = t0 + s * 240;
          if (s % 4 == 0) out.push_back({ch, t, 120, 36, 120});
          if (s % 8 == 4) out.push_back({ch, t, 120, 38, 110});
          out.push_back({ch, t, 60, static_cast<std::uint8_t>(s % 4 == 2 ? 46 : 42),
                         static_cast<std::uint8_t>(70 + next() % 40)});
        }
        continue;
      }
      switch (ch % 4) {
        case 0:  // sustained chord
          for (int k = 0; k < 3; ++k)
            out.push_back({ch, t0, kBar - 10, static_cast<std::uint8_t>(chord[k] + 12), 80});
          break;
        case 1:  // eighth-note bass
          for (int s = 0; s < 8; ++s)
            out.push_back({ch, t0 + s * 480, 400, static_cast<std::uint8_t>(root - 12 + (s % 2) * 12), 100});
          break;
        case 2:  // sixteenth arpeggio
          for (int s = 0; s < 16; ++s)
            out.push_back({ch, t0 + s * 240, 200,
                           static_cast<std::uint8_t>(chord[s % 4] + 12 + (ch % 3) * 12),
                           static_cast<std::uint8_t>(60 + next() % 50)});
          break;
        default:  // quarter-note melody
          for (int s = 0; s < 4; ++s)
            out.push_back({ch, t0 + s * 960, 900,
                           static_cast<std::uint8_t>(chord[next() % 4] + 24 + (next() % 2) * 2),
                           static_cast<std::uint8_t>(70 + next() % 50)});
      }
    }
  }
  return out;
}

model::Project project(const std::vector<SongNote>& notes, int bars) {
  model::Project p = model::Project::create("GM side by side");
  p.tempo_bpm = 120;
  p.channels.clear();
  for (int ch = 0; ch < 16; ++ch) {
    model::Channel c;
    c.id = model::ChannelId("ch" + std::to_string(ch + 1));
    c.name = "GM " + std::to_string(ch + 1);
    const bool drums = ch == kDrumChannel;
    c.instrument = model::Instrument(model::Instrument::SoundFont{
        "factory:soundfonts/GeneralUser-GS", static_cast<std::uint16_t>(drums ? 128 : 0), kPrograms[ch], {}});
    c.mixer_track = static_cast<std::size_t>(ch) % p.mixer.tracks.size();
    p.channels.push_back(std::move(c));
  }
  auto& pat = p.pattern_mut(0);
  pat.length_bars = static_cast<std::uint32_t>(bars);
  pat.rows.clear();
  std::uint64_t id = 1;
  for (const auto& n : notes) {
    model::Note note;
    note.id = model::NoteId(id++);
    note.start = n.start;
    note.length = n.length;
    note.pitch = n.pitch;
    note.velocity = n.velocity;
    pat.rows[model::ChannelId("ch" + std::to_string(n.channel + 1))].notes.push_back(note);
  }
  for (auto& [_, row] : pat.rows)
    std::stable_sort(row.notes.begin(), row.notes.end(), [](const model::Note& a, const model::Note& b) {
      return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
  model::PatternClip clip;
  clip.id = model::ClipId("c1");
  clip.pattern = pat.id;
  clip.track = 0;
  clip.start = 0;
  clip.length = bars * kBar;
  p.playlist.clips = {clip};
  return p;
}

// A format-0 Standard MIDI File of the notes at 960 ticks per quarter and 120 bpm: program changes at
// time 0, then note-ons and note-offs (offs first at equal times).
std::vector<std::uint8_t> midi_file(const std::vector<SongNote>& notes) {
  struct Ev {
    std::int64_t tick;
    int order;  // 0 off, 1 on
    std::uint8_t bytes[3];
  };
  std::vector<Ev> evs;
  for (const auto& n : notes) {
    const auto ch = static_cast<std::uint8_t>(n.channel);
    evs.push_back({n.start + n.length, 0, {static_cast<std::uint8_t>(0x80 | ch), n.pitch, 0}});
    evs.push_back({n.start, 1, {static_cast<std::uint8_t>(0x90 | ch), n.pitch, n.velocity}});
  }
  std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<std::uint8_t> track;
  auto vlq = [&](std::uint64_t v) {
    std::uint8_t buf[10];
    int n = 0;
    buf[n++] = v & 0x7F;
    while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) track.push_back(buf[--n]);
  };
  // Tempo 500000 µs per quarter.
  vlq(0);
  track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  for (int ch = 0; ch < 16; ++ch) {
    vlq(0);
    track.push_back(static_cast<std::uint8_t>(0xC0 | ch));
    track.push_back(kPrograms[ch]);
  }
  std::int64_t now = 0;
  for (const auto& e : evs) {
    vlq(static_cast<std::uint64_t>(e.tick - now));
    now = e.tick;
    track.insert(track.end(), e.bytes, e.bytes + 3);
  }
  vlq(0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd',      0,          0,   0,   6,   0,
                                0,   0,   1,   960 >> 8, 960 & 0xFF, 'M', 'T', 'r', 'k'};
  const auto len = static_cast<std::uint32_t>(track.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(len >> s));
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', pos), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(pos, end - pos)) / name;
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return std::nullopt;
}

struct Run {
  int status = -1;    // exit status, or -1
  double cpu = 0.0;   // user + system seconds
  long peak_kib = 0;  // maximum resident set
  double wall = 0.0;  // seconds from start to exit
};

// Runs a program with its output silenced and waits for it; its exit status, CPU time and peak memory.
// (Run from this small parent process, the child's peak is its own: a child created by vfork inherits the
// peak of the parent it shares memory with until exec.)
Run run_program(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (rc != 0) return run;
  int status = 0;
  rusage use{};
  while (wait4(pid, &status, 0, &use) < 0) {
    if (errno != EINTR) return run;
  }
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
  run.peak_kib = use.ru_maxrss;
  return run;
}

// fluidsynth on the files: reverb and chorus off, the commands file (interpolation) first.
Run run_fluidsynth(const fs::path& program, const fs::path& sf2, const fs::path& mid, const fs::path& wav,
                   const fs::path& commands) {
  return run_program({program.string(), "-ni", "-q", "-f", commands.string(), "-F", wav.string(), "-R", "0",
                      "-C", "0", "-r", std::to_string(kRate), sf2.string(), mid.string()});
}

// Root-mean-square level in dBFS of a 16-bit PCM WAV file's data chunk (NaN when it cannot be read).
double wav_rms_db(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    if (std::string_view(bytes.data() + at, 4) == "data") {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
        sum += (v / 32768.0) * (v / 32768.0);
      }
      return n > 0 ? 10.0 * std::log10(sum / static_cast<double>(n) + 1e-30) : NAN;
    }
    at += 8 + size + (size & 1);
  }
  return NAN;
}

// Child mode: our half, the factory's building of the instruments included, streamed to `wav`, on
// `threads` threads (0: the default, every core).
int our_render(int bars, const fs::path& assets, const fs::path& wav, std::size_t threads) {
  const model::Project p = project(arrangement(bars), bars);
  engine::RenderOptions o;
  o.threads = threads;
  o.sample_rate = kRate;
  o.block = 1024;
  o.tail = engine::TailMode::Fixed;
  o.tail_seconds = 1.0;
  engine::WavFileSink sink(wav, engine::WavFormat{engine::WavDepth::Pcm16, true, engine::wav_dither_seed});
  auto r = engine::render_to(p, o, std::make_unique<engine::DefaultFactory>(assets), sink);
  if (!r) {
    std::fprintf(stderr, "our render failed: %s\n", r.error().message().c_str());
    return 1;
  }
  return 0;
}

// The machine's load averages (1, 5 and 15 minutes), or an empty string.
std::string load_average() {
  std::ifstream f("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  if (!(f >> a >> b >> c)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", a, b, c);
  return text;
}

// Keeps the least CPU time and the shortest wall clock of several runs (and the largest peak memory).
void keep_best(Run& best, const Run& r) {
  if (r.status != 0) {
    if (best.status != 0) best = r;
    return;
  }
  if (best.status != 0) best = Run{0, 1e300, 0, 1e300};
  best.cpu = std::min(best.cpu, r.cpu);
  best.wall = std::min(best.wall, r.wall);
  best.peak_kib = std::max(best.peak_kib, r.peak_kib);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--ours") == 0)
    return our_render(std::atoi(argv[2]), argv[3], argv[4], static_cast<std::size_t>(std::atoi(argv[5])));
  int bars = 16;
  if (argc > 1) bars = std::clamp(std::atoi(argv[1]), 1, 64);
  int runs = 4;
  if (argc > 2) runs = std::clamp(std::atoi(argv[2]), 1, 20);
  const fs::path assets = base::find_asset_dir().value_or(fs::path(TAVRIN_SOURCE_DIR) / "assets");
  const fs::path sf2 = *dsp::resolve_soundfont(dsp::kGmSoundFontRef, assets);
  std::error_code ec;
  if (!fs::is_regular_file(sf2, ec)) {
    std::printf("no General MIDI SoundFont at %s; nothing to compare\n", sf2.c_str());
    return 0;
  }
  const auto notes = arrangement(bars);
  const double song_seconds = bars * 2.0;
  std::printf(
      "song: 16 General MIDI channels, %d bars at 120 bpm (%.0f s), %zu notes, %u Hz; best of %d runs "
      "each, taken in turns (load average %s)\n",
      bars, song_seconds, notes.size(), kRate, runs, load_average().c_str());
  char tmpl[] = "/tmp/tavrin-factory-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    std::printf("no temporary folder\n");
    return 1;
  }
  const fs::path ours_wav = fs::path(dir) / "ours.wav";
  const auto run_ours = [&](std::size_t threads) {
    return run_program({"/proc/self/exe", "--ours", std::to_string(bars), assets.string(), ours_wav.string(),
                        std::to_string(threads)});
  };
  const auto fluidsynth = find_program("fluidsynth");
  const fs::path mid = fs::path(dir) / "song.mid";
  const fs::path wav = fs::path(dir) / "out.wav";
  const fs::path linear = fs::path(dir) / "linear.txt";
  const fs::path fourth = fs::path(dir) / "fourth.txt";
  if (fluidsynth) {
    const auto bytes = midi_file(notes);
    std::ofstream f(mid, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(linear) << "interp 1\n";
    std::ofstream(fourth) << "interp 4\n";
  }
  // The two sides take turns, so that a busy spell on the machine falls on both alike.
  Run ours, ours_all, theirs, theirs4;
  for (int run = 0; run < runs; ++run) {
    keep_best(ours, run_ours(1));
    if (ours.status != 0) break;
    if (fluidsynth) keep_best(theirs, run_fluidsynth(*fluidsynth, sf2, mid, wav, linear));
    keep_best(ours_all, run_ours(0));
    if (ours_all.status != 0) break;
  }
  if (ours.status != 0 || ours_all.status != 0) {
    std::printf("our render failed\n");
    fs::remove_all(dir, ec);
    return 1;
  }
  std::printf(
      "ours:       %8.3f CPU s  (%.1fx real time, %.1f dBFS RMS), peak memory %.1f MiB (one thread)\n",
      ours.cpu, song_seconds / ours.cpu, wav_rms_db(ours_wav), static_cast<double>(ours.peak_kib) / 1024.0);
  std::printf(
      "ours:       %8.3f CPU s, %.3f s wall clock, peak memory %.1f MiB (default threads: %u cores)\n",
      ours_all.cpu, ours_all.wall, static_cast<double>(ours_all.peak_kib) / 1024.0,
      std::max(std::thread::hardware_concurrency(), 1u));
  if (!fluidsynth) {
    std::printf("fluidsynth: not installed; side-by-side half skipped\n");
    fs::remove_all(dir, ec);
    return 0;
  }
  const auto wav_size = fs::file_size(wav, ec);
  const double theirs_rms = wav_rms_db(wav);
  for (int run = 0; run < 2; ++run) keep_best(theirs4, run_fluidsynth(*fluidsynth, sf2, mid, wav, fourth));
  fs::remove_all(dir, ec);
  if (theirs.status != 0) {
    std::printf("fluidsynth: failed (status %d); skipped\n", theirs.status);
    return 0;
  }
  std::printf(
      "fluidsynth: %8.3f CPU s  (%.1fx real time, %ju bytes of WAV, %.1f dBFS RMS), peak memory %.1f MiB"
      " (linear interpolation)\n",
      theirs.cpu, song_seconds / theirs.cpu, static_cast<std::uintmax_t>(wav_size), theirs_rms,
      static_cast<double>(theirs.peak_kib) / 1024.0);
  if (theirs4.status == 0)
    std::printf("fluidsynth: %8.3f CPU s  (fourth-order interpolation, its default)\n", theirs4.cpu);
  std::printf(
      "speed ratio (fluidsynth CPU time / ours, one thread, linear interpolation both): %.2f  (target: 2)\n",
      theirs.cpu / ours.cpu);
  const double their_peak = static_cast<double>(std::max<long>(theirs.peak_kib, 1));
  std::printf(
      "memory ratio (ours / fluidsynth peak): %.2f one thread, %.2f default threads  (target: at most 1)\n",
      static_cast<double>(ours.peak_kib) / their_peak, static_cast<double>(ours_all.peak_kib) / their_peak);
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
