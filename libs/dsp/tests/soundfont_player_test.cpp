#include "dsp/soundfont_player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <string>

#include "base/cpu.hpp"
#include "dsp/soundfont/synthesizer.hpp"
#include "dsp/soundfont_file.hpp"
#include "dsp/tests/sf2_bytes.hpp"

namespace tavrin::dsp {
namespace {

using testing::Sf2Bank;
using testing::sine_bank;

std::shared_ptr<const corvane::SoundFont> parse(const Sf2Bank& b) {
  const auto bytes = b.bytes();
  auto sf = corvane::read_soundfont(std::span(bytes.data(), bytes.size()));
  if (!sf) throw std::runtime_error(sf.error().message());
  return std::make_shared<const corvane::SoundFont>(std::move(*sf));
}

std::unique_ptr<SoundFontPlayer> player(std::shared_ptr<const corvane::SoundFont> sf, std::uint16_t bank = 0,
                                        std::uint8_t program = 0, std::uint32_t rate = 48000) {
  auto p = SoundFontPlayer::create(std::move(sf), bank, program, rate);
  if (!p) throw std::runtime_error(p.error().message());
  return std::move(*p);
}

std::vector<StereoFrame> render(InstrumentDsp& s, std::size_t n) {
  std::vector<StereoFrame> out(n, StereoFrame{9.0f, 9.0f});
  for (std::size_t at = 0; at < n; at += 64)
    s.process(std::span(out).subspan(at, std::min<std::size_t>(64, n - at)));
  return out;
}

double rms(std::span<const StereoFrame> f) {
  double s = 0;
  for (const auto& x : f) s += 0.5 * (double(x.left) * x.left + double(x.right) * x.right);
  return f.empty() ? 0 : std::sqrt(s / static_cast<double>(f.size()));
}

// Frequency from the autocorrelation peak near `periods` whole periods of the expected frequency, refined by
// a parabola through the three lags around it.
double frequency(std::span<const StereoFrame> f, double expected, double rate, int periods = 20) {
  std::vector<double> x(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) x[i] = f[i].left + f[i].right;
  const double lag0 = periods * rate / expected;
  const auto corr = [&](long lag) {
    double s = 0;
    for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < x.size(); ++i)
      s += x[i] * x[i + static_cast<std::size_t>(lag)];
    return s / static_cast<double>(x.size() - static_cast<std::size_t>(lag));
  };
  long best = static_cast<long>(lag0);
  double best_v = -1e300;
  const long span = static_cast<long>(lag0 * 0.03) + 2;  // about half a semitone either side
  for (long l = static_cast<long>(lag0) - span; l <= static_cast<long>(lag0) + span; ++l) {
    const double v = corr(l);
    if (v > best_v) best_v = v, best = l;
  }
  const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return periods * rate / (static_cast<double>(best) + shift);
}

double cents(double f, double want) {
  return 1200.0 * std::log2(f / want);
}

TEST(SoundFontPlayer, BlockSizeFollowsTheRateAndLowRatesFail) {
  const auto sf = parse(sine_bank());
  EXPECT_EQ(player(sf, 0, 0, 48000)->block_size(), 64);
  EXPECT_EQ(player(sf, 0, 0, 96000)->block_size(), 128);
  EXPECT_EQ(player(sf, 0, 0, 22050)->block_size(), 32);
  EXPECT_EQ(player(sf, 0, 0, 192000)->block_size(), 256);
  auto low = SoundFontPlayer::create(sf, 0, 0, 8000);
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().message(), "the sample rate must be between 16000 and 192000, but was 8000");
  EXPECT_FALSE(SoundFontPlayer::create(sf, 0, 0, 4000000000u));
}

TEST(SoundFontPlayer, SinePitchIsExactAndTuningMovesIt) {
  // One period of 100 frames at 44100 Hz: 441 Hz at the root key 69.
  const auto sf = parse(sine_bank());
  struct Case {
    int key;
    float tune, fine;
    double want;
  };
  for (const Case& c : {Case{69, 0, 0, 441.0}, Case{81, 0, 0, 882.0}, Case{57, 0, 0, 220.5},
                        Case{69, 12, 50, 441.0 * std::exp2(12.5 / 12)},
                        Case{69, 60, -150, 441.0 * std::exp2((48 - 1) / 12.0)}}) {
    SCOPED_TRACE(c.key);
    for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
      auto p = player(sf, 0, 0, rate);
      p->set_param("tune", c.tune);
      p->set_param("fine", c.fine);
      p->note_on(static_cast<std::uint8_t>(c.key), 127);
      const auto out = render(*p, rate / 2);
      const double f = frequency(std::span(out).subspan(rate / 10), c.want, rate);
      EXPECT_NEAR(cents(f, c.want), 0.0, 1.0) << rate;
    }
  }
}

TEST(SoundFontPlayer, OutputDoesNotDependOnHowFramesAreSplit) {
  const auto sf = parse(sine_bank());
  std::vector<StereoFrame> first;
  for (std::vector<std::size_t> split :
       {std::vector<std::size_t>{64, 64, 64}, {1, 63, 128}, {32, 32, 17, 47, 64}}) {
    auto p = player(sf);
    p->note_on(60, 100);
    std::vector<StereoFrame> out(192, StereoFrame{5, 5});
    std::size_t at = 0;
    for (std::size_t n : split) {
      p->process(std::span(out).subspan(at, n));
      at += n;
    }
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
  }
  EXPECT_GT(rms(first), 0.01);
}

TEST(SoundFontPlayer, LevelFadeAndVelocityZero) {
  const auto sf = parse(sine_bank());
  auto p = player(sf);
  p->set_param("level", 40.0f);
  EXPECT_NEAR(p->target_level(), std::pow(10.0f, 24.0f / 20.0f), 1e-4f);
  p->set_param("level", -60.0f);
  p->note_on(69, 127);
  for (const auto& f : render(*p, 2000)) EXPECT_EQ(f, StereoFrame{});
  p->set_param("level", 0.0f);
  const auto rising = render(*p, 480);  // 10 ms time constant: about 1 - e^-1 after 480 frames
  EXPECT_LT(rms(std::span(rising).first(48)), rms(std::span(rising).last(48)));

  auto q = player(sf);
  q->note_on(69, 127);
  render(*q, 4800);
  q->all_notes_off();
  q->all_notes_off();  // a second call during the fade changes nothing
  const auto fade = render(*q, 240);
  EXPECT_GT(std::fabs(fade[0].left) + std::fabs(fade[1].left), 0.0f);
  EXPECT_EQ(q->active_voices(), 0u);  // 240 frames at 48 kHz: the fade has ended
  for (const auto& f : render(*q, 64)) EXPECT_EQ(f, StereoFrame{});

  auto r = player(sf);
  r->note_on(69, 127);
  r->note_on(69, 0);  // velocity 0 releases
  render(*r, 48000);
  EXPECT_EQ(r->active_voices(), 0u);
}

TEST(SoundFontPlayer, DecayHoldsTheSustainLevelAndTheReleaseFallsFromIt) {
  // 0.1 s decay and release, sustain 20 dB down. Once the decay meets the sustain level the level holds
  // (the envelope stops taking its exponential there) until the release; a sustain below the quiet
  // threshold ends the held note after its decay.
  const auto with = [](int sustain_cb) {
    Sf2Bank b = sine_bank();
    auto& zone = b.instruments[0].zones[0];
    zone.insert(zone.begin(), testing::Sf2Gen{38, -3986});  // release
    zone.insert(zone.begin(), testing::Sf2Gen{37, static_cast<std::int16_t>(sustain_cb)});
    zone.insert(zone.begin(), testing::Sf2Gen{36, -3986});  // decay
    return player(parse(b));
  };
  auto plain = player(parse(sine_bank()));
  plain->note_on(69, 100);
  const auto steady = render(*plain, 24000);
  const double full = rms(std::span(steady).last(4800));

  auto p = with(200);
  p->note_on(69, 100);
  const auto held = render(*p, 48000);
  const double early = rms(std::span(held).subspan(19200, 4800)), late = rms(std::span(held).last(4800));
  EXPECT_NEAR(early / full, 0.1, 0.002);
  EXPECT_NEAR(late / early, 1.0, 1e-3);
  p->note_off(69);
  const auto fall = render(*p, 48000);
  const double first = rms(std::span(fall).first(480));
  EXPECT_LT(first, early);
  EXPECT_GT(first, 0.5 * early);
  EXPECT_EQ(p->active_voices(), 0u);

  auto q = with(1440);  // silent sustain
  q->note_on(69, 100);
  render(*q, 48000);
  EXPECT_EQ(q->active_voices(), 0u);
}

TEST(SoundFontPlayer, SlidesMoveTheKeyAndPitch) {
  const auto sf = parse(sine_bank());
  auto p = player(sf);
  p->note_on(60, 127);
  p->slide(60, 64, 31);  // shorter than half a 64-frame block: a jump
  render(*p, 64);
  auto out = render(*p, 24000);
  const double want = 441.0 * std::exp2((64 - 69) / 12.0);
  EXPECT_NEAR(cents(frequency(out, want, 48000), want), 0.0, 1.0);
  p->note_off(60);
  render(*p, 64);
  EXPECT_EQ(p->active_voices(), 1u);
  p->note_off(64);
  render(*p, 48000);
  EXPECT_EQ(p->active_voices(), 0u);

  auto g = player(sf);
  g->note_on(69, 127);
  g->slide(69, 81, 4 * 64);
  render(*g, 4 * 64);
  out = render(*g, 24000);
  EXPECT_NEAR(cents(frequency(out, 882.0, 48000), 882.0), 0.0, 1.0);
}

TEST(SoundFontPlayer, ExclusiveClassAndVoiceLimit) {
  Sf2Bank b = sine_bank();
  b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), testing::Sf2Gen{57, 1});
  auto p = player(parse(b));
  p->note_on(60, 100);
  p->note_on(62, 100);
  EXPECT_EQ(p->active_voices(), 1u);

  auto q = player(parse(sine_bank()));
  for (int i = 0; i < 70; ++i) q->note_on(static_cast<std::uint8_t>(30 + i), 100);
  EXPECT_EQ(q->active_voices(), 64u);
  render(*q, 256);
}

// The widest registers the processor has, or the portable loops, for the length of a scope.
struct WideRegisters {
  explicit WideRegisters(bool on)
      : cap(on ? base::cpu::Registers::kAvx512 : base::cpu::Registers::kPortable) {}
  base::cpu::ScopedCap cap;
};

// Which wide loops the comparisons ran, for their traces.
std::string wide_path() {
  return std::string("wide registers: ") + base::cpu::name(base::cpu::widest());
}

// What `run()` gives with wide registers, then with the portable loops. Where the processor has AVX-512,
// the AVX2 loops (oscillators and filters of their own) run too and must give the same.
template <class Run>
auto wide_and_portable(Run&& run) {
  decltype(run()) wide;
  {
    const WideRegisters registers(true);
    wide = run();
  }
  if (base::cpu::widest() == base::cpu::Registers::kAvx512) {
    const base::cpu::ScopedCap registers(base::cpu::Registers::kAvx2);
    EXPECT_TRUE(run() == wide) << "the AVX2 loops differ from the AVX-512 ones";
  }
  const WideRegisters registers(false);
  return std::pair{wide, run()};
}

TEST(SoundFontSynthesizer, VoicesTogetherSumToEachAloneBitForBit) {
  // Voices are made side by side (filtered ones share their inner loops in groups of eight, four and two;
  // with wide registers the oscillators run first and the filters after) and only sounding voices are
  // visited: notes together must give exactly the sum of each alone, with notes starting mid-block, odd
  // chunk sizes, and voices that are released and end (so that the groups change size as voices come and
  // go). Both ways of making blocks give the same bits, at a block size of 64 and at others (45 leaves
  // frames after the filters' four-frame tiles).
  Sf2Bank filtered = sine_bank();
  filtered.instruments[0].zones[0].insert(filtered.instruments[0].zones[0].begin(),
                                          testing::Sf2Gen{8, 9000});  // initial filter cutoff ≈ 1.5 kHz
  filtered.instruments[0].zones[0].insert(filtered.instruments[0].zones[0].begin(),
                                          testing::Sf2Gen{38, -7200});  // 16 ms volume release
  const auto sf = parse(filtered);
  struct Note {
    int key, velocity;
    std::size_t on, off;
  };
  const Note notes[] = {{60, 100, 0, 900},    {67, 90, 37, 2000},  {72, 80, 300, 1200}, {48, 70, 301, 3100},
                        {55, 110, 305, 2500}, {62, 60, 320, 1700}, {64, 95, 400, 4000}, {69, 85, 410, 800},
                        {74, 75, 450, 2900},  {76, 65, 451, 1500}, {79, 105, 700, 3500}};
  const std::size_t frames = 6000;
  for (const int block : {64, 36, 45}) {
    const auto run = [&](std::span<const Note> play) {
      auto made = corvane::Synthesizer::create(sf, 48000, block, 64);
      if (!made) throw std::runtime_error(made.error().message());
      corvane::Synthesizer& synth = **made;
      std::vector<float> left(frames), right(frames);
      for (std::size_t at = 0; at < frames;) {
        for (const Note& n : play) {
          if (n.on == at) synth.note_on(0, n.key, n.velocity);
          if (n.off == at) synth.note_off(0, n.key);
        }
        std::size_t next = std::min<std::size_t>(at + 37, frames);
        for (const Note& n : play) {
          if (n.on > at && n.on < next) next = n.on;
          if (n.off > at && n.off < next) next = n.off;
        }
        synth.render(std::span(left).subspan(at, next - at), std::span(right).subspan(at, next - at));
        at = next;
      }
      EXPECT_EQ(synth.active_voices(), 0u);
      return std::pair{left, right};
    };
    std::vector<float> wide_left;
    for (const bool wide : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "block " << block << ", " << (wide ? wide_path() : "portable"));
      const WideRegisters registers(wide);
      const auto [l_all, r_all] = run(notes);
      std::vector<float> l_sum(frames, 0.0f), r_sum(frames, 0.0f);
      for (const Note& n : notes) {
        const auto [l, r] = run(std::span(&n, 1));
        for (std::size_t i = 0; i < frames; ++i) l_sum[i] += l[i], r_sum[i] += r[i];
      }
      EXPECT_EQ(l_all, l_sum);
      EXPECT_EQ(r_all, r_sum);
      EXPECT_GT(*std::max_element(l_all.begin(), l_all.end()), 0.01f);
      if (wide) {
        wide_left = l_all;
      } else {
        EXPECT_EQ(wide_left, l_all);
      }
    }
  }
}

TEST(SoundFontSynthesizer, SilentSidesAddNothing) {
  // A side whose gain is below the quiet threshold is not mixed at all: a hard-panned channel leaves the
  // other side exactly zero, and a channel too quiet to hear (both sides silent, its voice still running)
  // leaves the loud channel's bits as they are alone.
  const auto sf = parse(sine_bank());
  const auto run = [&](std::int16_t pan, bool quiet_too) {
    auto made = corvane::Synthesizer::create(sf, 48000, 64, 64);
    if (!made) throw std::runtime_error(made.error().message());
    corvane::Synthesizer& synth = **made;
    synth.channel(0).pan = pan;
    synth.channel(1).volume = 40;
    synth.note_on(0, 69, 100);
    if (quiet_too) synth.note_on(1, 57, 100);
    std::vector<float> left(4800), right(4800);
    for (std::size_t at = 0; at < left.size(); at += 100)
      synth.render(std::span(left).subspan(at, 100), std::span(right).subspan(at, 100));
    EXPECT_EQ(synth.active_voices(), quiet_too ? 2u : 1u);
    return std::pair{left, right};
  };
  for (const std::int16_t pan : {std::int16_t{0}, std::int16_t{8192}, std::int16_t{16383}}) {
    SCOPED_TRACE(::testing::Message() << "pan " << pan);
    const auto [l, r] = run(pan, false);
    const auto [lq, rq] = run(pan, true);
    EXPECT_EQ(l, lq);
    EXPECT_EQ(r, rq);
    const auto peak = [](const std::vector<float>& x) {
      float m = 0;
      for (const float v : x) m = std::max(m, std::fabs(v));
      return m;
    };
    EXPECT_EQ(peak(r) == 0.0f, pan == 0);
    EXPECT_EQ(peak(l) == 0.0f, pan == 16383);
  }
}

TEST(SoundFontSynthesizer, VoicesTooQuietToHearLiveAsLongAsLoudOnes) {
  // A voice whose envelope times its note gain falls below the quiet threshold after the attack is never
  // heard again, whatever its channel does: its oscillator and filter stop, but it must live exactly as
  // long as the same note played loud (to the wave's end, the envelope's, or both for a loop until
  // release), be heard the same until then, and leave a loud note's bits alone. Mid-note the channels are
  // turned up and panned hard; the decay falls to a sustain of -40 dB over about 0.12 s.
  struct Case {
    const char* name;
    int modes, key, release;  // sample modes, key, release in timecents (0: none)
    std::size_t off;          // the note-off frame
  };
  const Case cases[] = {{"unlooped", 0, 69, 0, 20000},
                        {"unlooped, released", 0, 57, -1200, 1500},
                        {"looped, held", 1, 63, 0, 20000},
                        {"looped, released", 1, 69, -4800, 2000},
                        {"looped until release", 3, 81, -2400, 3000}};
  const std::size_t frames = 24000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sf2Bank b = sine_bank();
    auto& zone = b.instruments[0].zones[0];
    zone[0] = testing::Sf2Gen{54, static_cast<std::int16_t>(c.modes)};
    zone.insert(zone.begin(),
                {testing::Sf2Gen{8, 9000}, testing::Sf2Gen{36, -2400}, testing::Sf2Gen{37, 400}});
    if (c.release != 0) zone.insert(zone.begin(), testing::Sf2Gen{38, static_cast<std::int16_t>(c.release)});
    const auto sf = parse(b);
    struct Run {
      std::vector<float> left, right;
      std::vector<std::uint32_t> voices;  // after each call
    };
    const auto run = [&](std::initializer_list<int> velocities) {
      auto made = corvane::Synthesizer::create(sf, 48000, 64, 64);
      if (!made) throw std::runtime_error(made.error().message());
      corvane::Synthesizer& synth = **made;
      Run r{std::vector<float>(frames), std::vector<float>(frames), {}};
      int channels = 0;
      for (const int v : velocities) synth.note_on(channels++, c.key, v);
      for (std::size_t at = 0; at < frames; at += 50) {
        if (at == 1000) {
          for (int ch = 0; ch < channels; ++ch) {
            synth.channel(ch).volume = synth.channel(ch).expression = 16383;
            synth.channel(ch).pan = 0;
          }
        }
        if (at == c.off / 50 * 50) {
          for (int ch = 0; ch < channels; ++ch) synth.note_off(ch, c.key);
        }
        synth.render(std::span(r.left).subspan(at, 50), std::span(r.right).subspan(at, 50));
        r.voices.push_back(synth.active_voices());
      }
      return r;
    };
    const Run loud = run({100}), quiet = run({20}), both = run({100, 20});
    EXPECT_EQ(quiet.voices, loud.voices);
    EXPECT_EQ(loud.voices.back(), 0u);
    // Heard at first, silent for the last 500 frames of its life at least.
    const auto life = 50 * std::count(loud.voices.begin(), loud.voices.end(), 1u);
    const auto heard =
        std::find_if(quiet.left.rbegin(), quiet.left.rend(), [](float x) { return x != 0.0f; });
    ASSERT_NE(heard, quiet.left.rend());
    EXPECT_LT(quiet.left.rend() - heard + 500, life);
    EXPECT_EQ(both.voices.size(), loud.voices.size());
    for (std::size_t i = 0; i < both.voices.size(); ++i) EXPECT_EQ(both.voices[i], 2 * loud.voices[i]);
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = loud.left[i] + quiet.left[i], right[i] = loud.right[i] + quiet.right[i];
    }
    EXPECT_EQ(both.left, left);
    EXPECT_EQ(both.right, right);
  }
}

TEST(SoundFontSynthesizer, FiltersRingingDownToZeroTakeThePortableBits) {
  // The eight-lane filters run eight frames without the flush to zero of outputs below 1e-20 and make a
  // stretch again with it when one might have come: a sample with a long silence between two bursts
  // rings the filters down through the flush to exact zeros and back, for a lone filter and full and
  // part-filled groups, and the wide registers must give the portable loops' bits throughout.
  Sf2Bank b = sine_bank();
  std::vector<std::int16_t> wave;
  for (int burst = 0; burst < 2; ++burst) {
    for (int i = 0; i < 2000; ++i)
      wave.push_back(static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979323846 * i / 100)));
    wave.insert(wave.end(), 4000, 0);
  }
  const auto points = static_cast<std::uint32_t>(wave.size());
  wave.insert(wave.end(), 46, 0);
  b.wave = wave;
  b.samples[0].end = b.samples[0].loop_end = points;
  b.samples[0].loop_start = 0;
  b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(),
                                   testing::Sf2Gen{8, 9000});  // low-pass at about 1.5 kHz
  const auto sf = parse(b);
  for (const int voices : {1, 3, 8, 11, 16}) {
    SCOPED_TRACE(::testing::Message() << voices << " voices");
    const auto run = [&] {
      auto made = corvane::Synthesizer::create(sf, 48000, 64, 64);
      if (!made) throw std::runtime_error(made.error().message());
      for (int v = 0; v < voices; ++v) (*made)->note_on(v, 69 + v % 3, 100);
      std::vector<float> left(30720), right(30720);
      for (std::size_t at = 0; at < left.size(); at += 64)
        (*made)->render(std::span(left).subspan(at, 64), std::span(right).subspan(at, 64));
      return std::pair{left, right};
    };
    SCOPED_TRACE(wide_path());
    const auto [wide, portable] = wide_and_portable(run);
    EXPECT_EQ(wide, portable);
    // Silent in the gap (the filters flushed to zero), sounding in the bursts.
    const auto& l = wide.first;
    EXPECT_TRUE(std::all_of(l.begin() + 3000, l.begin() + 5000, [](float x) { return x == 0.0f; }));
    EXPECT_GT(*std::max_element(l.begin() + 7000, l.begin() + 8000), 0.01f);
  }
}

TEST(SoundFontSynthesizer, WideOscillatorTakesThePortableBitsAtEveryStep) {
  // The wide oscillator takes a register's points with one load when its frames lie close together (two
  // registers from one load at steps up to two points a frame, one register up to 30/7 points, the window
  // inside the wave) and with a gather otherwise: every way must match the portable loops (keys 82 and 83
  // step just below and past two points a frame). Unfiltered, unlooped notes from far below to far above
  // the root run into the wave's end, one bank padded as files are and one with only two points after its
  // sample, so that the last windows would overrun it. The points of one wave jump across the whole 16-bit
  // range (the extremes included), so that every difference and product of the interpolation is met.
  struct Case {
    int padding;
    bool full_range;
  };
  for (const Case c : {Case{46, false}, Case{2, false}, Case{46, true}}) {
    Sf2Bank b = sine_bank();
    b.instruments[0].zones[0][0] = testing::Sf2Gen{54, 0};  // no loop
    b.wave.resize(b.wave.size() - 46 + static_cast<std::size_t>(c.padding));
    if (c.full_range) {
      std::uint32_t noise = 1;
      for (std::size_t i = 0; i + 46 < b.wave.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        b.wave[i] = i % 7 == 0 ? (i % 2 == 0 ? -32768 : 32767) : static_cast<std::int16_t>(noise >> 16);
      }
    }
    const auto sf = parse(b);
    for (const int key : {21, 57, 69, 82, 83, 90, 93, 94, 100, 127}) {
      SCOPED_TRACE(::testing::Message()
                   << "padding " << c.padding << (c.full_range ? ", full range" : "") << ", key " << key);
      const auto run = [&] {
        auto made = corvane::Synthesizer::create(sf, 48000, 64, 64);
        if (!made) throw std::runtime_error(made.error().message());
        std::vector<float> left(12000), right(12000);
        (*made)->note_on(0, key, 100);
        for (std::size_t at = 0; at < left.size(); at += 50)
          (*made)->render(std::span(left).subspan(at, 50), std::span(right).subspan(at, 50));
        return std::pair{left, right};
      };
      SCOPED_TRACE(wide_path());
      const auto [wide, portable] = wide_and_portable(run);
      EXPECT_EQ(wide, portable);
      EXPECT_GT(*std::max_element(wide.first.begin(), wide.first.end()), 0.01f);
    }
  }
}

TEST(SoundFontPlayer, OddBanksNeverReadOutsideTheirSamples) {
  // Loops that end before they start, one-frame loops, rates of 0 and 1 Hz and extreme pitches: the
  // sanitizer build checks every read.
  struct Case {
    const char* what;
    std::function<void(Sf2Bank&)> edit;
  };
  const Case cases[] = {
      {"loop end before loop start",
       [](Sf2Bank& b) { std::swap(b.samples[0].loop_start, b.samples[0].loop_end); }},
      {"one-frame loop", [](Sf2Bank& b) { b.samples[0].loop_end = b.samples[0].loop_start + 1; }},
      {"loop at the very end",
       [](Sf2Bank& b) {
         b.samples[0].loop_end = static_cast<std::uint32_t>(b.wave.size() - 1);
         b.samples[0].end = b.samples[0].loop_end;
       }},
      {"zero sample rate", [](Sf2Bank& b) { b.samples[0].rate = 0; }},
      {"one hertz", [](Sf2Bank& b) { b.samples[0].rate = 1; }},
      {"huge rate", [](Sf2Bank& b) { b.samples[0].rate = 0xFFFFFFF0u; }},
      {"coarse tune far up",
       [](Sf2Bank& b) {
         b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), {51, 32000});
       }},
      {"coarse tune far down",
       [](Sf2Bank& b) {
         b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), {51, -32000});
       }},
      {"no loop, two frames",
       [](Sf2Bank& b) {
         b.samples[0].end = 2;
         b.instruments[0].zones[0] = {{53, 0}};
       }},
      {"zero-length envelopes and filter extremes",
       [](Sf2Bank& b) {
         b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), {{34, -32768},
                                                                              {36, -32768},
                                                                              {38, -32768},
                                                                              {8, 32767},
                                                                              {9, 32767},
                                                                              {22, 32767},
                                                                              {13, 32767},
                                                                              {10, 32767}});
       }},
      {"modulation far out",
       [](Sf2Bank& b) {
         b.instruments[0].zones[0].insert(
             b.instruments[0].zones[0].begin(),
             {{5, 32767}, {6, -32768}, {7, 32767}, {24, 32767}, {21, -32768}, {17, 32767}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2Bank b = sine_bank();
    c.edit(b);
    const auto bytes = b.bytes();
    auto sf = corvane::read_soundfont(std::span(bytes.data(), bytes.size()));
    if (!sf) continue;  // refused at load is a safe result too
    auto p = player(std::make_shared<const corvane::SoundFont>(std::move(*sf)));
    for (int key : {0, 60, 127}) p->note_on(static_cast<std::uint8_t>(key), 127);
    p->slide(127, 0, 1000);
    auto out = render(*p, 9600);
    p->note_off(0);
    p->note_off(60);
    auto tail = render(*p, 9600);
    for (const auto& f : out) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
    for (const auto& f : tail) ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
  }
}

// ---- the installed General MIDI bank ----

class GeneralMidi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path gm =
        std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets/soundfonts/GeneralUser-GS.sf2";
    if (!std::filesystem::exists(gm)) return;
    auto f = load_soundfont(gm);
    if (f) file_ = new SoundFontFile(*f);
  }
  static void TearDownTestSuite() {
    delete file_;
    file_ = nullptr;
  }
  void SetUp() override {
    if (file_ == nullptr) GTEST_SKIP() << "no General MIDI SoundFont installed";
  }
  static SoundFontFile* file_;
};
SoundFontFile* GeneralMidi::file_ = nullptr;

// A plain re-reading of the only region that a program plays for a key: the sample from its start through its
// loop, stepped at sample rate / output rate × 2^(transposition / 12). Empty when the key sounds more than
// one region (layers beat against each other and blur the pitch estimate).
std::vector<StereoFrame> reference_tone(const corvane::SoundFont& sf, int program, int key, int velocity,
                                        std::size_t n, double rate) {
  const corvane::PresetRegion* pr_found = nullptr;
  const corvane::InstrumentRegion* ir_found = nullptr;
  int count = 0;
  for (const auto& preset : sf.presets) {
    if (preset.bank != 0 || preset.patch != program) continue;
    for (const auto& pr : preset.regions) {
      if (!corvane::in_ranges(pr.gens, key, velocity)) continue;
      for (const auto& ir : sf.instruments[static_cast<std::size_t>(pr.instrument)].regions) {
        if (!corvane::in_ranges(ir.gens, key, velocity)) continue;
        ++count;
        pr_found = &pr;
        ir_found = &ir;
      }
    }
  }
  if (count != 1) return {};
  const auto& pr = *pr_found;
  const auto& ir = *ir_found;
  const auto span = corvane::sample_span(ir);
  const int g_root = ir.gens[corvane::gen::OverridingRootKey];
  const int root = g_root != -1 ? g_root : ir.original_pitch;
  const double tune =
      (pr.gens[corvane::gen::FineTune] + ir.gens[corvane::gen::FineTune] + ir.pitch_correction) * 0.01 +
      pr.gens[corvane::gen::CoarseTune] + ir.gens[corvane::gen::CoarseTune];
  const double step = ir.sample_rate / rate * std::exp2((key - root + tune) / 12.0);
  std::vector<StereoFrame> out;
  double pos = static_cast<double>(span.start);
  for (std::size_t j = 0; j < n; ++j) {
    auto i = static_cast<std::int64_t>(pos);
    if (i >= span.loop_end) {
      pos -= static_cast<double>(span.loop_end - span.loop_start);
      i = static_cast<std::int64_t>(pos);
    }
    const auto next = i + 1 >= span.loop_end ? span.loop_start : i + 1;
    const double frac = pos - static_cast<double>(i);
    const double a = sf.wave_data[static_cast<std::size_t>(i)],
                 b = sf.wave_data[static_cast<std::size_t>(next)];
    const float v = static_cast<float>((a + (b - a) * frac) / 32768.0);
    out.push_back({v, v});
    pos += step;
  }
  return out;
}

TEST_F(GeneralMidi, ProgramsPlayInTuneWithinOneCent) {
  // Sustained programs whose loops hold whole periods (flute, organs, guitar, strings, trumpet, clarinet).
  int checked = 0;
  for (auto [program, key] :
       {std::pair{73, 81}, {16, 57}, {24, 64}, {40, 69}, {56, 72}, {71, 62}, {19, 57}}) {
    SCOPED_TRACE(program);
    const auto ref = reference_tone(*file_->soundfont(), program, key, 100, 24000, 48000);
    if (ref.empty()) continue;
    ++checked;
    auto p = player(file_->soundfont(), 0, static_cast<std::uint8_t>(program));
    p->note_on(static_cast<std::uint8_t>(key), 100);
    const auto out = render(*p, 24000);
    EXPECT_GT(rms(out), 0.001);
    const double nominal = 440.0 * std::exp2((key - 69) / 12.0);
    const double want = frequency(std::span(ref).subspan(2400, 12000), nominal, 48000, 8);
    // The bank is tuned to within a few cents of the nominal note, and the player follows its data.
    EXPECT_NEAR(cents(want, nominal), 0.0, 15.0);
    EXPECT_NEAR(cents(frequency(std::span(out).subspan(2400, 12000), nominal, 48000, 8), want), 0.0, 1.0);
  }
  EXPECT_GE(checked, 3);
}

TEST_F(GeneralMidi, VelocityLoopsAndRelease) {
  auto loud = player(file_->soundfont(), 0, 19);
  auto soft = player(file_->soundfont(), 0, 19);
  loud->note_on(60, 127);
  soft->note_on(60, 64);
  const double ratio_db = 20 * std::log10(rms(render(*soft, 9600)) / rms(render(*loud, 9600)));
  EXPECT_NEAR(ratio_db, 40 * std::log10(64.0 / 127.0), 1.0);

  // The organ holds for seconds on its sample loop, then releases to silence.
  auto p = player(file_->soundfont(), 0, 19);
  p->note_on(60, 100);
  const auto held = render(*p, 48000 * 4);
  EXPECT_GT(rms(std::span(held).last(4800)), 0.5 * rms(std::span(held).subspan(4800, 4800)));
  p->note_off(60);
  const auto released = render(*p, 48000 * 3);
  EXPECT_LT(rms(std::span(released).last(4800)), 0.01 * rms(std::span(held).last(4800)));
  EXPECT_EQ(p->active_voices(), 0u);
}

TEST_F(GeneralMidi, DrumKitsOfBank128) {
  auto kit = player(file_->soundfont(), 128, 0);
  EXPECT_EQ(kit->channel(), 9);
  for (int key : {36, 38, 42, 49}) {
    kit->reset();
    kit->note_on(static_cast<std::uint8_t>(key), 110);
    const auto hit = render(*kit, 9600);
    EXPECT_GT(rms(hit), 0.005) << key;
  }
  // A kit the bank lacks plays bank 128 program 0; a missing melodic bank falls back to bank 0.
  auto missing_kit = player(file_->soundfont(), 128, 99);
  auto std_kit = player(file_->soundfont(), 128, 0);
  missing_kit->note_on(36, 110);
  std_kit->note_on(36, 110);
  EXPECT_EQ(render(*missing_kit, 4800), render(*std_kit, 4800));
  auto bank3 = player(file_->soundfont(), 3, 19);
  auto bank0 = player(file_->soundfont(), 0, 19);
  bank3->note_on(60, 100);
  bank0->note_on(60, 100);
  EXPECT_EQ(render(*bank3, 4800), render(*bank0, 4800));
}

TEST_F(GeneralMidi, WideRegistersGiveTheSameBits) {
  // Layered programs, unlooped drum samples that end mid-block, filters swept by envelopes and LFOs, more
  // voices than the groups hold: the wide registers and the portable loops must agree bit for bit.
  const auto play = [&](std::uint16_t bank, std::uint8_t program, std::initializer_list<int> keys) {
    auto p = player(file_->soundfont(), bank, program);
    std::vector<StereoFrame> out(48000);
    std::size_t at = 0;
    int i = 0;
    for (const int key : keys) {
      p->note_on(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(70 + 5 * (i % 8)));
      const std::size_t next = at + 1500 + static_cast<std::size_t>(i++) * 97;
      p->process(std::span(out).subspan(at, next - at));
      if (i % 3 == 0) p->note_off(static_cast<std::uint8_t>(key));
      at = next;
    }
    p->process(std::span(out).subspan(at));
    return out;
  };
  const std::pair<std::uint16_t, std::uint8_t> programs[] = {{0, 0}, {0, 48}, {0, 81}, {0, 89}, {128, 0}};
  for (const auto& [bank, program] : programs) {
    SCOPED_TRACE(::testing::Message() << "bank " << bank << " program " << int(program));
    const std::initializer_list<int> keys = {36, 38, 42, 48, 52, 55, 60, 64, 67,
                                             72, 46, 49, 51, 57, 76, 79, 84};
    SCOPED_TRACE(wide_path());
    const auto [wide, portable] = wide_and_portable([&] { return play(bank, program, keys); });
    EXPECT_GT(rms(wide), 0.001);
    EXPECT_TRUE(std::equal(wide.begin(), wide.end(), portable.begin(), [](StereoFrame a, StereoFrame b) {
      return std::bit_cast<std::uint32_t>(a.left) == std::bit_cast<std::uint32_t>(b.left) &&
             std::bit_cast<std::uint32_t>(a.right) == std::bit_cast<std::uint32_t>(b.right);
    }));
  }
}

TEST_F(GeneralMidi, BuiltFromTheInstrument) {
  model::Instrument::SoundFont inst{"factory:soundfonts/GeneralUser-GS", 0, 19, {{"level", -6.0f}}};
  auto p = make_soundfont_player(inst, 48000, std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets");
  ASSERT_TRUE(p) << p.error().message();
  (*p)->note_on(60, 100);
  EXPECT_GT(rms(render(**p, 4800)), 0.001);
  auto low = make_soundfont_player(inst, 8000, std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets");
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error().message(),
            "unusable asset: SoundFont synthesizer: the sample rate must be between 16000 and 192000, but "
            "was 8000");
  inst.sf_ref = "factory:soundfonts/none";
  EXPECT_EQ(make_soundfont_player(inst, 48000, std::filesystem::path("/nowhere")).error().kind,
            AssetError::Kind::Missing);
}

}  // namespace
}  // namespace tavrin::dsp

namespace tavrin::dsp {
namespace {

TEST(SoundFontPlayer, PresetFallbacks) {
  // Two presets that sound at different pitches: bank 0 program 5 (root 69) and bank 128 program 0 (root 57).
  Sf2Bank b = sine_bank();
  b.samples.push_back(b.samples[0]);
  b.samples[1].pitch = 57;
  b.instruments.push_back({"low", {{{54, 1}, {53, 1}}}});
  b.presets = {{"five", 5, 0, {{{41, 0}}}}, {"kit", 0, 128, {{{41, 1}}}}};
  const auto sf = parse(b);
  const auto pitch_of = [&](std::uint16_t bank, std::uint8_t program) {
    auto p = player(sf, bank, program);
    p->note_on(69, 127);
    const auto out = render(*p, 24000);
    int crossings = 0;
    for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1].left < 0) != (out[i].left < 0);
    return crossings > 660 ? 882 : 441;  // 441 Hz crosses zero 441 times in half a second
  };
  EXPECT_EQ(pitch_of(0, 5), 441);
  EXPECT_EQ(pitch_of(0, 0), 441);    // missing in bank 0: the default preset (smallest bank and program)
  EXPECT_EQ(pitch_of(3, 5), 441);    // a melodic bank the file lacks: bank 0 of the same program
  EXPECT_EQ(pitch_of(128, 0), 882);  // the kit, one octave up (root 57)
  EXPECT_EQ(pitch_of(128, 7), 882);  // a kit the file lacks: bank 128 program 0
  EXPECT_EQ(pitch_of(130, 0), 882);
}

TEST(SoundFontPlayer, ShortNotesLastTwoMillisecondsAndFadesCutOnNewNotes) {
  const auto sf = parse(sine_bank());
  auto p = player(sf);
  p->note_on(69, 127);
  p->note_off(69);
  const auto out = render(*p, 64);  // one block: still under the 96-frame minimum at 48 kHz
  EXPECT_GT(rms(out), 0.01);
  render(*p, 48000);
  EXPECT_EQ(p->active_voices(), 0u);

  auto q = player(sf);
  q->note_on(60, 127);
  render(*q, 480);
  q->all_notes_off();
  render(*q, 100);
  q->note_on(72, 127);  // cuts the fading tail and plays at once
  EXPECT_EQ(q->active_voices(), 1u);
  const auto after = render(*q, 4800);
  EXPECT_GT(rms(std::span(after).last(480)), 0.01);
}

TEST(SoundFontPlayer, StealingTakesReleasingVoicesBeforeHeldOnes) {
  Sf2Bank b = sine_bank();
  b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(),
                                   testing::Sf2Gen{38, 2400});  // 4 s release
  auto p = player(parse(b));
  for (int k = 0; k < 64; ++k) p->note_on(static_cast<std::uint8_t>(20 + k), 100);
  render(*p, 2048);
  p->note_off(20);  // this voice enters its release and becomes the quietest priority
  render(*p, 256);
  p->note_on(100, 100);
  EXPECT_EQ(p->active_voices(), 64u);
  const auto& synth = p->synthesizer();
  EXPECT_EQ(synth.voices_on_key(0, 20), 0u);  // the releasing voice was taken
  EXPECT_EQ(synth.voices_on_key(0, 100), 1u);
  for (int k = 21; k < 84; ++k) EXPECT_EQ(synth.voices_on_key(0, k), 1u) << k;
}

}  // namespace
}  // namespace tavrin::dsp
