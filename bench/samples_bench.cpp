// bench-deps: tavrin_dsp tavrin_model tavrin_base
// Sample and SoundFont loading: parsing the General MIDI SoundFont, resampling a one-minute stereo WAV
// (target: under 0.5 s from 44.1 to 48 kHz), decoding that WAV end to end, and synthesizing factory drums.
// A side-by-side run against another SoundFont player needs the audio engine and lives with its benchmarks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <vector>

#include "base/asset_dir.hpp"
#include "base/fsio.hpp"
#include "dsp/drums.hpp"
#include "dsp/samples.hpp"
#include "dsp/soundfont/soundfont.hpp"

namespace {

using tavrin::dsp::StereoFrame;

// The General MIDI SoundFont the programs would play (an empty path when there is none).
std::filesystem::path gm_soundfont() {
  const auto assets =
      tavrin::base::find_asset_dir().value_or(std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets");
  // An unresolved reference becomes an empty path, which the callers notice when read_file fails
  // and then skip the benchmark.
  return tavrin::dsp::resolve_soundfont(tavrin::dsp::kGmSoundFontRef, assets)
      .value_or(std::filesystem::path());
}

// Builds rate * 60 frames, 2,646,000 at 44.1 kHz, with 440 Hz on the left and 660 Hz on the right
// so that the channels differ. Time comes from the index, not from a running sum, so no rounding
// error builds up.
std::vector<StereoFrame> minute_of_sines(std::uint32_t rate) {
  std::vector<StereoFrame> f(static_cast<std::size_t>(rate) * 60);
  for (std::size_t i = 0; i < f.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    f[i] = {static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t)),
            static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 660 * t))};
  }
  return f;
}

void BM_ResampleOneMinute(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  const auto to = static_cast<std::uint32_t>(state.range(1));
  const auto frames = minute_of_sines(from);
  for (auto _ : state) {
    auto out = tavrin::dsp::resample(frames, from, to);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are input frames, so the reported rates compare by source length whatever the output
  // rate is.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(frames.size()));
}
// The pairs are source rate, then target rate. The first two are the ratio 147:160 in both
// directions, and the third is 147:320.
BENCHMARK(BM_ResampleOneMinute)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({44100, 96000})
    ->Unit(benchmark::kMillisecond);

void BM_DecodeOneMinuteWav(benchmark::State& state) {
  const auto frames = minute_of_sines(44100);
  std::vector<std::uint8_t> bytes;
  // Appends the raw bytes of a value in the host's byte order. WAV fields are little-endian, so
  // the header is right on a little-endian machine.
  const auto put = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  // A frame is two 16-bit samples, 4 bytes, so a minute holds 10,584,000 data bytes. The RIFF size
  // adds 36: the 44-byte header less the 8 bytes of the RIFF tag and the size field itself.
  const std::uint32_t data_len = static_cast<std::uint32_t>(frames.size() * 4);
  const std::uint32_t riff = 36 + data_len, fmt_len = 16, rate = 44100, bps = rate * 4;
  const std::uint16_t tag = 1, ch = 2, align = 4, bits = 16;
  put("RIFF", 4), put(&riff, 4), put("WAVEfmt ", 8), put(&fmt_len, 4), put(&tag, 2), put(&ch, 2),
      put(&rate, 4);
  put(&bps, 4), put(&align, 2), put(&bits, 2), put("data", 4), put(&data_len, 4);
  for (const auto& f : frames) {
    // The sines peak at 0.4, so samples stay within about 13,106 and the cast cannot overflow.
    const std::int16_t l = static_cast<std::int16_t>(f.left * 32767),
                       r = static_cast<std::int16_t>(f.right * 32767);
    put(&l, 2), put(&r, 2);
  }
  for (auto _ : state) {
    auto s = tavrin::dsp::decode_wav(bytes, "bench.wav", 48000);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecodeOneMinuteWav)->Unit(benchmark::kMillisecond);

void BM_ParseGeneralMidiSoundFont(benchmark::State& state) {
  const auto path = gm_soundfont();
  // Read once outside the loop, so that only parsing is timed; the span below is a view into this
  // buffer, which has to stay alive and unchanged.
  auto bytes = tavrin::base::read_file(path);
  if (!bytes) {
    state.SkipWithError("no General MIDI SoundFont installed");
    return;
  }
  for (auto _ : state) {
    auto sf = tavrin::dsp::corvane::read_soundfont(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    benchmark::DoNotOptimize(sf);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes->size()));
}
BENCHMARK(BM_ParseGeneralMidiSoundFont)->Unit(benchmark::kMillisecond);

void BM_LoadGeneralMidiSoundFontFromFile(benchmark::State& state) {
  const auto path = gm_soundfont();
  for (auto _ : state) {
    // Read and parse, bypassing the cache (which would hold the first result while it is alive).
    auto bytes = tavrin::base::read_file(path);
    // The file is read again on each pass, so a failure can also appear here, inside the timed
    // loop.
    if (!bytes) {
      state.SkipWithError("no General MIDI SoundFont installed");
      return;
    }
    auto sf = tavrin::dsp::corvane::read_soundfont(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    benchmark::DoNotOptimize(sf);
  }
}
BENCHMARK(BM_LoadGeneralMidiSoundFontFromFile)->Unit(benchmark::kMillisecond);

// The load as load_soundfont does it: the file parsed as it is read, the sample data straight into place.
void BM_LoadGeneralMidiSoundFontReadAsParsed(benchmark::State& state) {
  // Looks only in the source tree, unlike gm_soundfont(), so this benchmark can be skipped while
  // the two above run.
  const auto path = std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets/soundfonts/GeneralUser-GS.sf2";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      // Either call may have failed: the descriptor is closed only if open succeeded, because the
      // early return bypasses the close below.
      if (fd >= 0) ::close(fd);
      state.SkipWithError("no General MIDI SoundFont installed");
      return;
    }
    // The parser gets the length from fstat and reads through a descriptor this loop owns. Opening
    // and closing it are part of the measured time.
    auto sf = tavrin::dsp::corvane::read_soundfont(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    benchmark::DoNotOptimize(sf);
  }
}
BENCHMARK(BM_LoadGeneralMidiSoundFontReadAsParsed)->Unit(benchmark::kMillisecond);

void BM_SynthesizeAllDrums(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& s : tavrin::dsp::drums::SOUNDS) {
      // The synthesizer takes the name without its prefix, so each id in SOUNDS must be at least
      // as long as kDrumPrefix; substr throws otherwise. One iteration covers the whole kit.
      auto v = tavrin::dsp::drums::synthesize(s.id.substr(tavrin::dsp::drums::kDrumPrefix.size()), 48000.0f);
      benchmark::DoNotOptimize(v.data());
    }
  }
}
BENCHMARK(BM_SynthesizeAllDrums)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
