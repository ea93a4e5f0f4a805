/*
 * Runs the whole-signal analysis on synthetic stereo frames whose levels, times and counts can be
 * worked out by hand, and compares the resulting report with those numbers. Most tests build
 * frames with the helpers from signals.hpp, pass them once through report::analyze and look at one
 * group of fields; a few call levels::clipping or levels::silence directly. Values that do not
 * exist for an input, such as the level of silence, are expected to be absent optionals instead of
 * very low numbers. The last test feeds the same frames through report::analyze_source in uneven
 * pieces and compares both reports as text.
 */
#include "analyze/report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::sine;

// Shared by the tests without frames and with digital silence. The conditions test presence, not
// value, so a correlation of 0.0 fails here just as 0.5 would. Band shares are plain numbers and
// must read exactly 0.
void expect_no_levels(const AudioReport& r) {
  EXPECT_FALSE(r.peak_db || r.peak_left_db || r.peak_right_db);
  EXPECT_FALSE(r.rms_db || r.rms_left_db || r.rms_right_db || r.crest_db);
  EXPECT_FALSE(r.correlation || r.min_correlation || r.min_correlation_at_s);
  EXPECT_FALSE(r.mid_db || r.side_db || r.side_to_mid_db);
  EXPECT_FALSE(r.centroid_hz);
  for (const BandLevel& b : r.bands) {
    EXPECT_FALSE(b.level_db) << band_label(b.band);
    EXPECT_EQ(b.share, 0.0);
  }
}

TEST(Report, InterleavedInput) {
  const std::vector<float> interleaved = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  // The fifth value has no right-channel partner and is dropped: five floats give two frames.
  EXPECT_EQ(frames_from_interleaved(interleaved), (std::vector<Frame>{{0.1f, 0.2f}, {0.3f, 0.4f}}));
}

TEST(Report, NoFrames) {
  const AudioReport r = report::analyze({}, 48000);
  expect_no_levels(r);
  EXPECT_EQ(r.loudness, LoudnessStats{});
  EXPECT_EQ(r.dc_left, 0.0);
  EXPECT_EQ(r.dc_right, 0.0);
  // The transform length follows from the rate alone, so it is reported even when nothing was
  // transformed.
  EXPECT_EQ(r.fft_size, 4096u);
  EXPECT_TRUE(r.clipping.runs.empty());
  EXPECT_EQ(r.clipping.clipped_samples, 0u);
  EXPECT_TRUE(r.silence.segments.empty());
  EXPECT_EQ(r.silence.leading_s, 0.0);
  EXPECT_EQ(r.silence.trailing_s, 0.0);
  EXPECT_EQ(r.silence.total_s, 0.0);
  EXPECT_TRUE(r.onsets.empty());
  EXPECT_EQ(r.frames, 0u);
  EXPECT_EQ(r.duration_s, 0.0);
  EXPECT_EQ(r.sample_rate, 48000u);
}

TEST(Report, DigitalSilence) {
  const AudioReport r = report::analyze(test::silence(1.0, 48000), 48000);
  expect_no_levels(r);
  ASSERT_EQ(r.silence.segments.size(), 1u);
  // Segments are half-open: the end is the first frame after the silence, here the frame count
  // 48000.
  EXPECT_EQ(r.silence.segments[0], (SilenceSegment{0, 48000, 0.0, 1.0}));
  // One segment that touches both ends counts as leading and as trailing silence, but only once in
  // the total.
  EXPECT_EQ(r.silence.leading_s, 1.0);
  EXPECT_EQ(r.silence.trailing_s, 1.0);
  EXPECT_EQ(r.silence.total_s, 1.0);
  EXPECT_EQ(r.silence.threshold_db, -60.0);
  EXPECT_TRUE(r.onsets.empty());
  EXPECT_EQ(r.frames, 48000u);
  EXPECT_EQ(r.duration_s, 1.0);
}

// The only weight of a one-frame Hann window is 0, so the spectrum has no power.
TEST(Report, SingleFrameHasNoSpectrum) {
  const std::vector<Frame> one = {Frame{0.5f, -0.25f}};
  const AudioReport r = report::analyze(one, 48000);
  for (const BandLevel& b : r.bands) EXPECT_FALSE(b.level_db);
  EXPECT_FALSE(r.centroid_hz);
  ASSERT_TRUE(r.peak_db && r.peak_left_db && r.peak_right_db);
  EXPECT_NEAR(*r.peak_db, 20.0 * std::log10(0.5), 1e-9);
  EXPECT_NEAR(*r.peak_right_db, 20.0 * std::log10(0.25), 1e-9);
  EXPECT_EQ(r.dc_left, 0.5);
  EXPECT_EQ(r.dc_right, -0.25);
  ASSERT_TRUE(r.correlation && r.min_correlation && r.min_correlation_at_s);
  // With one frame the correlation is L·R / √(L²·R²) = −0.125 / 0.125 = −1. No mean is subtracted;
  // that would leave 0 / 0 for a single frame.
  EXPECT_EQ(*r.correlation, -1.0);
  // A signal shorter than a span still gets a lowest correlation, placed at its start.
  EXPECT_EQ(*r.min_correlation_at_s, 0.0);
}

TEST(Report, SineLevels) {
  auto tone = sine(1000.0, 0.5f, 2.0, 48000, 0.0, 0.5f);  // right channel 6 dB lower
  const AudioReport r = report::analyze(tone, 48000);
  const double half = 20.0 * std::log10(0.5);
  ASSERT_TRUE(r.peak_db && r.rms_db && r.crest_db && r.rms_left_db && r.rms_right_db);
  EXPECT_NEAR(*r.peak_db, half, 1e-4);
  EXPECT_NEAR(*r.peak_left_db, half, 1e-4);
  EXPECT_NEAR(*r.peak_right_db, 2 * half, 1e-4);
  // A sine's mean square is half its squared peak, which puts the RMS 10·log10(2) = 3.0103 dB
  // below the peak.
  EXPECT_NEAR(*r.rms_left_db, half - 3.0103, 1e-3);
  EXPECT_NEAR(*r.rms_right_db, 2 * half - 3.0103, 1e-3);
  // The overall RMS averages the powers of the channels, not their decibels: left 0.5² / 2 =
  // 0.125, right 0.25² / 2 = 0.03125, mean 0.078125, about −11.07 dB.
  EXPECT_NEAR(*r.rms_db, 10.0 * std::log10((0.125 + 0.03125) / 2.0), 1e-3);
  EXPECT_NEAR(*r.crest_db, *r.peak_db - *r.rms_db, 1e-12);
  EXPECT_NEAR(r.dc_left, 0.0, 1e-6);
  EXPECT_EQ(r.non_finite_samples, 0u);
  EXPECT_EQ(r.clipping.clipped_samples, 0u);
  EXPECT_TRUE(r.silence.segments.empty());
  ASSERT_TRUE(r.loudness.integrated_lufs);
}

TEST(Report, DcOffset) {
  // Both offsets are binary fractions, so their sums over 4800 frames are exact in double
  // precision.
  std::vector<Frame> dc(4800, Frame{0.25f, -0.125f});
  const AudioReport r = report::analyze(dc, 48000);
  EXPECT_DOUBLE_EQ(r.dc_left, 0.25);
  EXPECT_DOUBLE_EQ(r.dc_right, -0.125);
}

// A NaN counts once and is measured as 0; an infinity likewise.
TEST(Report, NonFiniteSamplesCountAsZero) {
  auto tone = sine(1000.0, 0.5f, 1.0, 48000);
  auto dirty = tone;
  dirty[100].left = std::numeric_limits<float>::quiet_NaN();
  dirty[200].right = std::numeric_limits<float>::infinity();
  // The reference holds real zeros at the same two places, so both runs do the same arithmetic and
  // the results below can be compared for equality without a tolerance.
  tone[100].left = 0.0f;
  tone[200].right = 0.0f;
  const AudioReport clean = report::analyze(tone, 48000);
  const AudioReport r = report::analyze(dirty, 48000);
  EXPECT_EQ(r.non_finite_samples, 2u);
  EXPECT_EQ(clean.non_finite_samples, 0u);
  EXPECT_EQ(r.peak_db, clean.peak_db);
  EXPECT_EQ(r.rms_db, clean.rms_db);
  EXPECT_EQ(r.loudness, clean.loudness);
  EXPECT_EQ(r.correlation, clean.correlation);
  for (std::size_t b = 0; b < kBandCount; ++b) EXPECT_EQ(r.bands[b].level_db, clean.bands[b].level_db);
  EXPECT_EQ(r.onsets, clean.onsets);
}

// A tone placed in each band puts nearly all of the spectrum's power there, at the tone's mean square.
TEST(Report, ToneInEachBand) {
  struct Case {
    double hz;
    Band band;
  };
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (const Case c : {Case{60.0, Band::Low}, Case{250.0, Band::LowMid}, Case{1000.0, Band::Mid},
                         Case{4000.0, Band::HighMid}, Case{10000.0, Band::High}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << c.hz << " Hz tone");
      const AudioReport r = report::analyze(sine(c.hz, 0.5f, 2.0, rate), rate);
      const BandLevel& bl = r.bands[band_index(c.band)];
      EXPECT_EQ(bl.band, c.band);
      ASSERT_TRUE(bl.level_db);
      // An amplitude of 0.5 has the mean square 0.5² / 2 = 0.125, about −9.03 dB. Both channels
      // carry the same tone, so averaging them changes nothing.
      EXPECT_NEAR(*bl.level_db, 10.0 * std::log10(0.125), 0.05);
      EXPECT_GT(bl.share, 0.999);
      double share_sum = 0.0;
      for (const BandLevel& b : r.bands) share_sum += b.share;
      EXPECT_NEAR(share_sum, 1.0, 1e-12);
      ASSERT_TRUE(r.centroid_hz);
      // The fixed 2 Hz matters for low tones: at 60 Hz the tolerance is 3.2 Hz, well below the
      // 11.7 Hz bin spacing of 48000 / 4096. At 10 kHz it is 202 Hz.
      EXPECT_NEAR(*r.centroid_hz, c.hz, c.hz * 0.02 + 2.0);
    }
  }
}

TEST(Report, TransformLengthAndEdgesByRate) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t fft;
    double high_top;
  };
  // The cases sit on the limits: 50000 Hz still takes 4096 points and 100000 Hz still 8192, while
  // 100001 Hz moves to 16384. The top edge is the smaller of 20 kHz and half the rate, so 32000 Hz
  // gives 16000, and rate 0, counted as 1 Hz, gives 0.5.
  for (const Case c : {Case{0, 4096, 0.5}, Case{32000, 4096, 16000.0}, Case{50000, 4096, 20000.0},
                       Case{96000, 8192, 20000.0}, Case{100000, 8192, 20000.0}, Case{100001, 16384, 20000.0},
                       Case{192000, 16384, 20000.0}}) {
    SCOPED_TRACE(c.rate);
    // Length and edges must not depend on the signal, so each rate runs with and without frames.
    // The generator gets at least 1 Hz, while the analysis still receives the 0.
    for (const std::vector<Frame>& frames :
         {std::vector<Frame>{}, sine(440.0, 0.5f, 0.1, std::max(c.rate, 1u))}) {
      const AudioReport r = report::analyze(frames, c.rate);
      EXPECT_EQ(r.fft_size, c.fft);
      EXPECT_EQ(r.bands[4].high_hz, c.high_top);
      // At rate 0 the usual 20 Hz lower edge would lie above the 0.5 Hz top, so it is lowered to
      // 0.5 as well.
      EXPECT_EQ(r.bands[0].low_hz, std::min(20.0, c.high_top));
    }
  }
}

TEST(Report, Clipping) {
  struct Run {
    int channel;
    std::size_t start, length;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;  // written as samples of 1.0
    std::uint64_t clipped, run_count, longest;
    std::vector<ClipRun> recorded;
  };
  const double sr = 48000.0;
  // Builds an expected record; its third value is the start in seconds, for example 4797 / 48000 =
  // 0.0999375.
  auto rec = [&](std::uint32_t ch, std::uint64_t start, std::uint64_t len) {
    return ClipRun{ch, start, start / sr, len};
  };
  // Runs of three start at 100, 110, … 180 with seven unclipped samples between them, so they
  // cannot merge. The ninth is one more than the eight that are recorded.
  std::vector<Run> nine_left;
  std::vector<ClipRun> first_eight;
  for (std::size_t i = 0; i < 9; ++i) {
    nine_left.push_back({0, 100 + 10 * i, 3});
    if (i < 8) first_eight.push_back(rec(0, 100 + 10 * i, 3));
  }
  // Left runs of 4 start every 20 frames; right runs of 3 start on the same frame for even i and 5
  // frames later for odd i. That makes 6·4 + 6·3 = 42 samples in 12 runs. The limit of eight
  // covers both channels together, so the records stop after the fourth pair instead of listing
  // all left runs first.
  std::vector<Run> both;
  for (std::size_t i = 0; i < 6; ++i) {
    both.push_back({0, 1000 + 20 * i, 4});
    both.push_back({1, 1000 + 20 * i + (i % 2 == 0 ? 0 : 5), 3});
  }
  // A run needs three samples to be counted, but clipped samples and the longest run include
  // shorter ones: two samples give 2 clipped, 0 runs, longest 2. The run at 4797 ends on the last
  // of 4800 frames, so no unclipped sample follows to close it.
  const std::vector<Case> cases = {
      {"run of two", {{0, 10, 2}}, 2, 0, 2, {}},
      {"run of three", {{1, 10, 3}}, 3, 1, 3, {rec(1, 10, 3)}},
      {"run touching the end", {{0, 4797, 3}}, 3, 1, 3, {rec(0, 4797, 3)}},
      {"ninth run counted, not recorded", nine_left, 27, 9, 3, first_eight},
      {"both channels sorted by start, left first",
       both,
       42,
       12,
       4,
       {rec(0, 1000, 4), rec(1, 1000, 3), rec(0, 1020, 4), rec(1, 1025, 3), rec(0, 1040, 4), rec(1, 1040, 3),
        rec(0, 1060, 4), rec(1, 1065, 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> audio(4800, Frame{0.1f, 0.1f});
    for (const Run& run : c.runs) {
      // The samples are negative, so the count has to work on the magnitude.
      for (std::size_t i = 0; i < run.length; ++i)
        (run.channel == 0 ? audio[run.start + i].left : audio[run.start + i].right) = -1.0f;
    }
    const ClipStats s = report::analyze(audio, 48000).clipping;
    EXPECT_EQ(s.clipped_samples, c.clipped);
    EXPECT_EQ(s.run_count, c.run_count);
    EXPECT_EQ(s.longest_run, c.longest);
    EXPECT_EQ(s.runs, c.recorded);
    EXPECT_EQ(s.threshold, 0.999f);
  }
}

TEST(Report, ClipThresholdIsInclusive) {
  struct Case {
    float value;
    std::uint64_t clipped;
  };
  // The first two values have exactly the magnitude of the threshold, the float nearest to 0.999,
  // so a strict comparison would miss them.
  for (const Case c : {Case{0.999f, 3}, Case{-0.999f, 3}, Case{0.9989f, 0}, Case{1.5f, 3}}) {
    SCOPED_TRACE(c.value);
    std::vector<Frame> audio(100);
    for (std::size_t i = 10; i < 13; ++i) audio[i].right = c.value;
    const ClipStats s = levels::clipping(audio, 48000);
    EXPECT_EQ(s.clipped_samples, c.clipped);
    EXPECT_EQ(s.runs.size(), c.clipped == 0 ? 0u : 1u);
  }
}

TEST(Report, SilentStretches) {
  const std::uint32_t rate = 10000;
  // 0.1 s silent, 0.5 s tone, 0.3 s silent (−61 dBFS noise floor), 0.5 s tone, 0.15 s silent.
  auto tone = sine(500.0, 0.5f, 0.5, rate, std::numbers::pi / 2);  // loud at both ends
  // Lengths in frames are 1000, 5000, 3000, 5000 and 1500, which puts the middle gap at 6000 to
  // 9000. The tone starts at its crest and ends near one, so it does not move these edges.
  std::vector<Frame> audio = test::silence(0.1, rate);
  audio = test::concat(audio, tone);
  audio = test::concat(audio, std::vector<Frame>(3000, Frame{0.0009f, -0.0009f}));
  audio = test::concat(audio, tone);
  audio = test::concat(audio, test::silence(0.15, rate));
  // The tone's zero crossings are single silent frames; they make no segment.
  const SilenceStats s = report::analyze(audio, rate).silence;
  // The silences at the two ends are shorter than the 0.2 s minimum: they are reported as leading
  // and trailing time, but make no segment and do not add to the total.
  EXPECT_DOUBLE_EQ(s.leading_s, 0.1);
  EXPECT_DOUBLE_EQ(s.trailing_s, 0.15);
  ASSERT_EQ(s.segments.size(), 1u);
  EXPECT_EQ(s.segments[0].start, 6000u);
  EXPECT_EQ(s.segments[0].end, 9000u);
  EXPECT_DOUBLE_EQ(s.segments[0].start_s, 0.6);
  EXPECT_DOUBLE_EQ(s.segments[0].end_s, 0.9);
  EXPECT_DOUBLE_EQ(s.total_s, 0.3);

  // Exactly the minimum length (ceil(0.2 s)) counts; one frame less does not.
  for (std::size_t len : {2000u, 1999u}) {
    // Tone on both sides leaves the length of the gap as the only thing that decides.
    std::vector<Frame> a = tone;
    a = test::concat(a, std::vector<Frame>(len));
    a = test::concat(a, tone);
    EXPECT_EQ(levels::silence(a, rate).segments.size(), len == 2000 ? 1u : 0u) << len;
  }
}

TEST(Report, StereoImage) {
  const std::uint32_t rate = 48000;
  struct Case {
    const char* name;
    float right_gain;
    std::optional<double> correlation;
    bool side, mid;
  };
  // Identical channels cancel in the side signal and inverted ones in the mid signal, leaving no
  // power and so no level. A silent right channel makes the denominator of the correlation 0, so
  // that value is absent.
  for (const Case c : {Case{"identical", 1.0f, 1.0, false, true}, Case{"inverted", -1.0f, -1.0, true, false},
                       Case{"right silent", 0.0f, std::nullopt, true, true}}) {
    SCOPED_TRACE(c.name);
    const AudioReport r = report::analyze(sine(300.0, 0.5f, 1.0, rate, 0.0, c.right_gain), rate);
    EXPECT_EQ(r.correlation.has_value(), c.correlation.has_value());
    if (c.correlation && r.correlation) {
      EXPECT_NEAR(*r.correlation, *c.correlation, 1e-12);
    }
    EXPECT_EQ(r.side_db.has_value(), c.side);
    EXPECT_EQ(r.mid_db.has_value(), c.mid);
    EXPECT_EQ(r.side_to_mid_db.has_value(), c.side && c.mid);
  }
  // Right silent: mid and side are both L/2, so their ratio is 0 dB.
  const AudioReport half = report::analyze(sine(300.0, 0.5f, 1.0, rate, 0.0, 0.0f), rate);
  ASSERT_TRUE(half.side_to_mid_db);
  EXPECT_NEAR(*half.side_to_mid_db, 0.0, 1e-9);
  // Halving the amplitude divides the mean square by 4: 0.125 / 4 = 0.03125, about −15.05 dB.
  EXPECT_NEAR(*half.mid_db, 10.0 * std::log10(0.125 / 4.0), 1e-3);
}

// One second in phase, then one second with the right channel inverted: the whole signal reads near 0,
// and the lowest two-window span is the first one wholly inside the inverted part.
TEST(Report, LowestCorrelationSpan) {
  const std::uint32_t rate = 48000;
  auto audio = test::concat(sine(300.0, 0.5f, 1.0, rate), sine(300.0, 0.5f, 1.0, rate, 0.0, -1.0f));
  const AudioReport r = report::analyze(audio, rate);
  ASSERT_TRUE(r.correlation && r.min_correlation && r.min_correlation_at_s);
  EXPECT_NEAR(*r.correlation, 0.0, 1e-3);
  EXPECT_NEAR(*r.min_correlation, -1.0, 1e-12);
  // Later spans in the inverted part also read about −1, so the time must be that of the earliest:
  // frame 48000 / 48000 = 1.0 s.
  EXPECT_DOUBLE_EQ(*r.min_correlation_at_s, 1.0);
}

TEST(Report, RateZeroCountsAsOneHertz) {
  const std::vector<Frame> audio(10, Frame{0.5f, 0.5f});
  const AudioReport r = report::analyze(audio, 0);
  // The report repeats the rate it was given; only the calculations use 1 Hz, so ten frames last
  // 10 s.
  EXPECT_EQ(r.sample_rate, 0u);
  EXPECT_EQ(r.duration_s, 10.0);
  EXPECT_EQ(r.fft_size, 4096u);
  EXPECT_EQ(r.loudness, LoudnessStats{});
  ASSERT_TRUE(r.peak_db);
}

// Calls share no state: reports made on several threads at once equal the one made alone.
TEST(Report, ConcurrentCallsAgree) {
  auto audio = sine(440.0, 0.5f, 1.0, 48000);
  test::mix_into(audio, test::click(480, 0.8f), 24000);
  const AudioReport alone = report::analyze(audio, 48000);
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // its own element. The audio is shared but only read.
  std::vector<AudioReport> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, &audio] { r = report::analyze(audio, 48000); });
  // All threads must have finished before their results are read below.
  for (auto& t : threads) t.join();
  for (const AudioReport& r : results) {
    EXPECT_EQ(r.loudness, alone.loudness);
    EXPECT_EQ(r.centroid_hz, alone.centroid_hz);
    EXPECT_EQ(r.onsets, alone.onsets);
  }
}

}  // namespace
}  // namespace tavrin::analyze

namespace tavrin::analyze {
namespace {

// Every value of a report, floats exact (hexadecimal), so two reports compare bit for bit.
std::string exact(const AudioReport& r) {
  std::string out;
  // An absent value is written as "-", so it cannot be mistaken for a present 0.
  auto num = [&](const char* key, const std::optional<double>& v) {
    out += v ? fmt::format("{} {:a}\n", key, *v) : fmt::format("{} -\n", key);
  };
  num("lufs", r.loudness.integrated_lufs);
  num("short", r.loudness.short_term_max_lufs);
  num("momentary", r.loudness.momentary_max_lufs);
  num("range", r.loudness.loudness_range_lu);
  num("true peak", r.loudness.true_peak_db);
  num("peak", r.peak_db);
  num("rms", r.rms_db);
  num("rms left", r.rms_left_db);
  num("centroid", r.centroid_hz);
  num("correlation", r.correlation);
  num("lowest", r.min_correlation);
  num("lowest at", r.min_correlation_at_s);
  num("side", r.side_to_mid_db);
  out += fmt::format("dc {:a} {:a}\n", r.dc_left, r.dc_right);
  // The share goes into the key, so one line holds both numbers of a band. The temporary string
  // lives until the call to num returns.
  for (const BandLevel& b : r.bands) num(fmt::format("band {:a}", b.share).c_str(), b.level_db);
  out += fmt::format("clips {} {} {}\n", r.clipping.clipped_samples, r.clipping.run_count,
                     r.clipping.longest_run);
  for (const ClipRun& c : r.clipping.runs) out += fmt::format(" {} {} {}\n", c.channel, c.start, c.length);
  out +=
      fmt::format("silence {:a} {:a} {:a}\n", r.silence.leading_s, r.silence.trailing_s, r.silence.total_s);
  for (const SilenceSegment& s : r.silence.segments) out += fmt::format(" {} {}\n", s.start, s.end);
  for (const Onset& o : r.onsets) out += fmt::format("onset {} {:a}\n", o.position, o.strength);
  out += fmt::format("frames {} non-finite {}\n", r.frames, r.non_finite_samples);
  return out;
}

// Audio read in pieces of any size (a file read back block by block) measures exactly as the whole of it
// at once: bursts, gaps, clipping, non-finite samples and onsets at odd places.
TEST(Report, PiecesOfAnySizeMeasureAsTheWhole) {
  for (std::uint32_t rate : {48000u, 44100u, 96000u}) {
    // The extra 777 frames keep the end off whole seconds and round block sizes.
    std::vector<Frame> f(rate * 3 + 777);
    for (std::size_t i = 0; i < f.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      // Every 24000 frames begin with a 3000-frame burst at full level. The rest is a quiet bed at
      // 0.05, or zero in the second of every three stretches: frame 30000 is 6000 into stretch 1,
      // so it is 0. Such a gap of 21000 frames lasts 0.21875 s even at 96 kHz, enough for a
      // silence segment.
      const float env = (i % 24000) < 3000 ? 1.0f : ((i / 24000) % 3 == 1 ? 0.0f : 0.05f);
      // Different frequencies left and right keep the correlation and the side level from being
      // trivial.
      f[i] = {env * static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * 220 * t)),
              env * static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 331 * t + 1.0))};
    }
    for (std::size_t i = 50000; i < 50010; ++i) f[i] = {1.0f, -1.0f};
    f[70001].left = std::numeric_limits<float>::quiet_NaN();
    f[90002].right = std::numeric_limits<float>::infinity();
    const std::string whole = exact(report::analyze(f, rate));
    for (std::size_t first : {1u, 7u, 1000u, 4097u, 100003u}) {
      int reads = 0;
      // The reader must pass on all frames in order, from the start, whenever it is called.
      const AudioReport pieces = report::analyze_source(
          [&](const std::function<void(Frames)>& piece) {
            ++reads;
            const Frames all(f);
            // The step expressions run left to right: the position moves by the piece just given
            // before the next size is worked out. From 1 the sizes go 1, 6, 31, 156, 781, 3906,
            // 9558; later sizes stay within 1 to 9973, so the loop always advances. Both variables
            // are local, so a second read gets the same pieces.
            for (std::size_t at = 0, size = first; at < all.size(); at += size, size = size * 5 % 9973 + 1)
              piece(all.subspan(at, std::min(size, all.size() - at)));
          },
          rate);
      EXPECT_EQ(exact(pieces), whole) << rate << " " << first;
      EXPECT_EQ(reads, 2);  // the onsets read it twice
    }
  }
}

}  // namespace
}  // namespace tavrin::analyze
