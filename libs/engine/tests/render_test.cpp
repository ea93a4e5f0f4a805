/*
 * Checks the offline render against exact frame positions, sample values and error messages on
 * small projects. A test builds its project, takes its settings from opts and then calls render
 * directly when it needs the error, the stems, the length or the warnings, or goes through
 * render_ok when the audio is enough. Two tests bypass render and drive an EnginePair by hand: the
 * controller installs the project and sends Play, and only then does the processor fill buffers.
 * The expected positions follow from the tempo, so a change to tempo, meter or sample rate in a
 * test moves its numbers too.
 */
#include "engine/render.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "engine/control.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using test::factory;
using test::log;
using test::nonzero_frames;
using test::note;
using test::project;
using test::row;
using test::steps;

// At 48 kHz and 120 bpm a beat of 960 ticks lasts 24000 frames, so a tick is exactly 25 frames and
// a step of 240 ticks is 6000. The defaults therefore put events on whole frames, which lets tests
// compare positions exactly.
RenderOptions opts(std::size_t block = 64, std::uint32_t rate = 48000) {
  RenderOptions o;
  o.block = block;
  o.sample_rate = rate;
  return o;
}

// A failed render is recorded with its message and yields an empty vector. EXPECT is used because
// ASSERT cannot return from a function that has a result.
std::vector<dsp::StereoFrame> render_ok(const model::Project& p, const RenderOptions& o) {
  auto r = render(p, o, factory());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->audio : std::vector<dsp::StereoFrame>{};
}

TEST(Render, FourOnTheFloorSampleAccurate) {
  auto p = project(1, 1);
  steps(p, "ch1", {0, 4, 8, 12});
  const auto audio = render_ok(p, opts());
  EXPECT_EQ(audio.size(), 96000u);
  // Step 4 is tick 960, so frame 24000; one frame early or late fails the comparison.
  EXPECT_EQ(nonzero_frames(audio), (std::vector<std::size_t>{0, 24000, 48000, 72000}));
  EXPECT_EQ(audio[24000].left, 1.0f);
}

TEST(Render, BlockSizesGiveTheSameSamples) {
  auto p = project(2, 2, false);
  steps(p, "ch1", {0, 3, 5, 9, 14});
  // The notes overlap: the second runs from tick 500 to 2500 and the third starts inside it at
  // 1300. None starts on a step.
  row(p, "ch2").notes = {note(17, 1000, 64), note(500, 2000, 67, 90, false), note(1300, 700, 71, 100, true)};
  p.swing = 0.3f;
  model::EffectSlot fx;
  fx.id = model::EffectId("fx1");
  fx.kind = model::EffectKind::Limiter;  // latency
  p.track_mut(1).effects = {fx};
  // At 44.1 kHz a tick is 22.96875 frames, so events fall between frames: tick 17 lands at about
  // 390.47. Any rounding that depended on the block size would show up here.
  auto o = opts(64, 44100);
  o.tail = TailMode::Fixed;
  o.tail_seconds = 0.5;
  const auto ref = render_ok(p, o);
  ASSERT_FALSE(ref.empty());
  // One frame at a time, sizes just off 64 and its double, and large blocks, so block edges cut
  // notes, swing and the limiter's delay at different places.
  for (std::size_t block : {1u, 63u, 65u, 127u, 512u, 1024u}) {
    o.block = block;
    EXPECT_EQ(render_ok(p, o), ref) << "block " << block;
  }
  // Bit-for-bit repeatable.
  o.block = 64;
  EXPECT_EQ(render_ok(p, o), ref);
}

TEST(Render, ProcessorSplitsOfOneBlockAreEquivalent) {
  // 64 frames as one call, as 1 + 63 and as odd random sizes give the same samples.
  auto p = project(1, 1, false);
  row(p, "ch1").notes = {note(0, 480, 69), note(7, 300, 72)};
  // Each run gets a fresh engine, so no voice or playhead position carries over between the two
  // split patterns being compared.
  auto run = [&](auto sizes) {
    EnginePair e = engine_pair(48000, factory());
    e.controller->install(p);
    (void)e.controller->send(Command::Play{0});
    std::vector<dsp::StereoFrame> out;
    for (std::size_t n : sizes) {
      std::vector<dsp::StereoFrame> buf(n);
      e.processor->run(buf);
      // The pieces are joined in order, so the comparison sees one continuous signal whatever the
      // split.
      out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
  };
  // 12800 frames cover ticks 0 to 512, so both notes start and end inside the run. The second
  // starts at tick 7, frame 175, which is 47 frames into the third block of 64.
  const auto a = run(std::vector<std::size_t>(200, 64));
  std::vector<std::size_t> b{1, 63};
  std::mt19937 rng(7);
  // Starts at 64 because 1 + 63 are already in the list.
  std::size_t total = 64;
  while (total < 200 * 64) {
    // Sizes run from 1 to 300, and the last is cut to what remains, so both runs total 12800
    // frames; vectors of different length would never compare equal. The fixed seed repeats the
    // same sizes on each run.
    std::size_t n = std::min<std::size_t>(1 + rng() % 300, 200 * 64 - total);
    b.push_back(n);
    total += n;
  }
  EXPECT_EQ(run(b), a);
}

TEST(Render, ErrorsInOrder) {
  // With no bars the range is empty as well, so the loop below also proves that the sample rate is
  // checked before the range.
  auto p = project(1, 0);
  auto o = opts();
  for (std::uint32_t rate : {999u, 768001u}) {
    o.sample_rate = rate;
    auto r = render(p, o, factory());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the sample rate " + std::to_string(rate) + " is not usable");
  }
  // The lowest rate accepted: the error moves on to the empty range.
  o.sample_rate = 1000;
  auto r = render(p, o, factory());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the range to render is empty");
  // A range that ends before it starts counts as empty, just like the zero-length one after it.
  o.range.value = RenderRange::Ticks{3840, 960};
  EXPECT_EQ(render(p, o, factory()).error().kind, RenderError::Kind::Empty);
  o.range.value = RenderRange::Ticks{960, 960};
  EXPECT_EQ(render(p, o, factory()).error().kind, RenderError::Kind::Empty);

  // Seven hours of song.
  auto q = project(1, 0);
  model::PatternClip c;
  c.id = model::ClipId("c1");
  c.pattern = model::PatternId("p1");
  // Two beats a second at 120 bpm: 7 * 3600 * 2 * 960 = 48384000 ticks, or 25200 s, against a
  // limit of six hours.
  c.length = 7 * 3600 * 2 * 960;
  q.playlist.clips = {c};
  o = opts();
  r = render(q, o, factory());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the range to render is 25200 s long; the limit is 21600 s");
}

// A render whose buffers would pass the memory budget is refused up front instead of exhausting memory.
TEST(Render, MemoryBudgetRefusesHugeBuffers) {
  auto p = project(1, 4);
  auto o = opts();
  o.memory_budget = 1 << 20;  // 1 MiB: about 2.7 s of stereo at 48 kHz
  auto r = render(p, o, factory());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RenderError::Kind::TooLong);
  // Four bars are 16 beats, so 8 s. The limit in the message comes from the budget here and is
  // rounded down to whole seconds.
  EXPECT_EQ(r.error().message(), "the range to render is 8 s long; the limit is 2 s");
  // A tail counts too, and stems multiply the need.
  o.memory_budget = std::uint64_t{4} << 30;
  o.tail = TailMode::Fixed;
  o.tail_seconds = 21600.0;
  o.sample_rate = 768000;
  r = render(p, o, factory());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RenderError::Kind::TooLong);
}

TEST(Render, TailsAndLength) {
  auto p = project(1, 0);
  steps(p, "ch1", {0});
  p.meter = model::Meter{2, 4};  // one bar = 1 s at 120 bpm
  model::PatternClip c;
  c.id = model::ClipId("c1");
  c.pattern = model::PatternId("p1");
  c.length = 1920;
  p.playlist.clips = {c};
  auto o = opts(1024);
  auto r = render(p, o, factory());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->audio.size(), 48000u);
  EXPECT_EQ(r->length, 48000u);
  o.tail = TailMode::Fixed;
  o.tail_seconds = 2.0;
  // 48000 frames of range plus 2 s * 48000 of tail. A fixed tail keeps its full length even when
  // silent, unlike the automatic one below.
  EXPECT_EQ(render(p, o, factory())->audio.size(), 144000u);
  o.tail = TailMode::Auto;
  o.tail_seconds = 10.0;
  EXPECT_EQ(render(p, o, factory())->audio.size(), 48000u);  // ends in silence

  // A long ring on the master stops at the last frame above the threshold, or at the limit.
  steps(p, "ch1", {7});  // at 0.875 s
  model::EffectSlot rev;
  rev.id = model::EffectId("fx1");
  rev.kind = model::EffectKind::Reverb;
  p.master_mut().effects = {rev};
  auto ring = render(p, o, factory());
  ASSERT_TRUE(ring);
  const auto& a = ring->audio;
  // Strictly between the range alone and the range plus 10 s, so it was the threshold that ended
  // the tail and not either bound.
  ASSERT_GT(a.size(), 48000u);
  ASSERT_LT(a.size(), 48000u + 480000u);
  // -90 dB is about 0.0000316. The last frame kept must itself be louder, which shows that the
  // quiet frames after it were cut.
  EXPECT_GT(std::fabs(a.back().left), std::pow(10.0f, -90.0f / 20.0f));
  // The reverb is still ringing after 0.1 s, so the limit cuts it at 4800 frames.
  o.tail_seconds = 0.1;
  EXPECT_EQ(render(p, o, factory())->audio.size(), 48000u + 4800u);
  o.tail = TailMode::Auto;
  o.tail_seconds = 10.0;
  // 0 dB is full scale, 1.0. The tail shrinks to nothing, but the range itself is never shortened.
  o.threshold_db = 0.0f;  // nothing is loud: the range alone
  EXPECT_EQ(render(p, o, factory())->audio.size(), 48000u);
}

TEST(Render, LatencyIsRemovedAndStemsMatchTheMix) {
  auto p = project(2, 1);
  steps(p, "ch1", {0});
  steps(p, "ch2", {4});
  model::EffectSlot lim;
  lim.id = model::EffectId("fx1");
  lim.kind = model::EffectKind::Limiter;
  p.track_mut(1).effects = {lim};
  auto o = opts();
  o.stems = true;
  auto r = render(p, o, factory());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->latency, 64u);
  // The limiter delays strip 1 by 64 frames, yet both hits sit at their musical positions in the
  // mix.
  EXPECT_EQ(nonzero_frames(r->audio), (std::vector<std::size_t>{0, 24000}));
  ASSERT_EQ(r->stems.size(), 8u);
  EXPECT_EQ(r->stems[0].name, "Insert 1");
  for (const auto& s : r->stems) EXPECT_EQ(s.audio.size(), r->audio.size());
  // Strip 0 has no latency of its own: its stem is the strip's post-fader signal before the output
  // compensation delay, so it leads the mix by 64 frames.
  EXPECT_EQ(nonzero_frames(r->stems[0].audio), (std::vector<std::size_t>{0}));
  // The limiter's own delay stays in this stem, so its hit comes 64 frames later than the same hit
  // in the mix.
  EXPECT_EQ(nonzero_frames(r->stems[1].audio), (std::vector<std::size_t>{24000 + 64}));
}

TEST(Render, StemsSumToTheMixWithoutLatency) {
  auto p = project(3, 1, false);
  row(p, "ch1").notes = {note(0, 960, 60)};
  row(p, "ch2").notes = {note(480, 960, 64)};
  row(p, "ch3").notes = {note(960, 960, 67)};
  // A fader and a pan away from their defaults make the sum fail if stems were taken before either
  // of them.
  p.track_mut(1).fader_db = -6.0f;
  p.track_mut(2).pan = 0.5f;
  auto o = opts();
  o.stems = true;
  auto r = render(p, o, factory());
  ASSERT_TRUE(r);
  double err = 0.0;
  for (std::size_t i = 0; i < r->audio.size(); ++i) {
    float l = 0, rr = 0;
    for (const auto& s : r->stems) {
      l += s.audio[i].left;
      rr += s.audio[i].right;
    }
    // Keeps the worst frame, with the left and right errors added together.
    err = std::max(err,
                   static_cast<double>(std::fabs(l - r->audio[i].left) + std::fabs(rr - r->audio[i].right)));
  }
  EXPECT_LT(err, 1e-5);
}

// The master sums its strips' signals (their stems here) in routing order, one addition each from silence,
// whatever number of them a pass takes at once: the output is that sum to the bit, for 1 to 7 strips.
TEST(Render, TheMasterSumsItsStripsInOrderToTheBit) {
  for (const std::size_t strips : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(strips);
    auto p = project(static_cast<int>(strips), 1, false);
    // Leaves as many strips as channels, so the stem count below equals the loop's number.
    p.mixer.tracks.resize(strips);
    // Each strip enters 240 ticks, or 6000 frames, after the one before. Notes last 1500 ticks, so
    // with seven strips all of them sound together from frame 36000 to 37500.
    for (std::size_t i = 0; i < strips; ++i)
      row(p, "ch" + std::to_string(i + 1)).notes = {
          note(static_cast<std::int64_t>(240 * i), 1500, static_cast<int>(48 + 5 * i))};
    auto o = opts();
    o.stems = true;
    auto r = render(p, o, factory());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->stems.size(), strips);
    for (std::size_t f = 0; f < r->audio.size(); ++f) {
      // Float and not double, added in stem order: float addition is not associative, so a wider
      // type or another order could change the last bits.
      float l = 0.0f, rr = 0.0f;
      for (const auto& s : r->stems) {
        l += s.audio[f].left;
        rr += s.audio[f].right;
      }
      // Comparing bits also tells 0.0 from -0.0, which == would treat as equal.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(r->audio[f].left), std::bit_cast<std::uint32_t>(l)) << f;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(r->audio[f].right), std::bit_cast<std::uint32_t>(rr)) << f;
    }
    // Guards against a silent render, for which the comparisons above would hold trivially.
    EXPECT_GT(nonzero_frames(r->audio).size(), 1000u);
  }
}

TEST(Render, MuteSoloSendsAndOrder) {
  auto base = project(2, 1);
  steps(base, "ch1", {0});
  steps(base, "ch2", {4});
  // Gives the left sample at the two hits: ch1 at frame 0 and ch2 at frame 24000, so each pair
  // below reads as (ch1, ch2).
  auto peaks = [](const model::Project& p) {
    auto a = render_ok(p, opts());
    return std::pair{a[0].left, a[24000].left};
  };
  EXPECT_EQ(peaks(base), (std::pair{1.0f, 1.0f}));
  auto p = base;
  p.channels[0].mut().mute = true;
  EXPECT_EQ(peaks(p), (std::pair{0.0f, 1.0f}));
  p = base;
  p.channels[1].mut().solo = true;
  EXPECT_EQ(peaks(p), (std::pair{0.0f, 1.0f}));
  p = base;
  p.track_mut(0).solo = true;
  EXPECT_EQ(peaks(p), (std::pair{1.0f, 0.0f}));
  p = base;
  p.track_mut(1).mute = true;
  EXPECT_EQ(peaks(p), (std::pair{1.0f, 0.0f}));
  // Strip 0 sends post-fader at 0 dB into strip 2, whose effect halves it; soloing strip 0 keeps strip 2.
  p = base;
  p.track_mut(0).sends = {model::MixerSend{2, 0.0f, false}};
  model::EffectSlot half;
  half.id = model::EffectId("fx1");
  half.kind = model::EffectKind::Distortion;
  p.track_mut(2).effects = {half};
  // The dry 1.0 plus 0.5 from strip 2. ch2 goes through strip 1, untouched by the send, until the
  // solo below silences it.
  EXPECT_EQ(peaks(p), (std::pair{1.5f, 1.0f}));
  p.track_mut(0).solo = true;
  EXPECT_EQ(peaks(p), (std::pair{1.5f, 0.0f}));
  // Muting the sending strip silences its pre-fader send too.
  p.track_mut(0).solo = false;
  p.track_mut(0).sends = {model::MixerSend{2, 0.0f, true}};
  p.track_mut(0).mute = true;
  EXPECT_EQ(peaks(p), (std::pair{0.0f, 1.0f}));
  // Strip order: 0 outputs into 1, whose effect halves everything it receives; the master halves again.
  p = base;
  p.track_mut(0).output = 1;
  p.track_mut(1).effects = {half};
  half.id = model::EffectId("fx2");
  p.master_mut().effects = {half};
  // ch1 passes strip 1 and the master, 1.0 * 0.5 * 0.5. ch2 plays on strip 1 itself and meets the
  // same two effects.
  EXPECT_EQ(peaks(p), (std::pair{0.25f, 0.25f}));
  // -96 dB counts as off: plain conversion would leave a gain of about 0.000016, but the result
  // must be exactly zero.
  p.master_mut().fader_db = -96.0f;
  EXPECT_EQ(peaks(p), (std::pair{0.0f, 0.0f}));
}

TEST(Render, PanLaw) {
  struct Case {
    float pan;
    float left, right;
  };
  // 0.5411961 is sqrt(2) * sin(pi / 8), a constant-power curve scaled so that the centre is 1. The
  // near side stays at 1 and does not rise to the 1.307 that curve would give.
  for (const Case c : {Case{0.0f, 1.0f, 1.0f}, Case{1.0f, 0.0f, 1.0f}, Case{-0.5f, 1.0f, 0.5411961f},
                       Case{0.5f, 0.5411961f, 1.0f}}) {
    auto p = project(1, 1);
    steps(p, "ch1", {0});
    p.channels[0].mut().pan = c.pan;
    const auto a = render_ok(p, opts());
    EXPECT_NEAR(a[0].left, c.left, 1e-6) << c.pan;
    EXPECT_NEAR(a[0].right, c.right, 1e-6) << c.pan;
  }
}

TEST(Render, SongLoopRangeAndPatternMode) {
  auto p = project(1, 2);
  steps(p, "ch1", {0, 8});
  p.playlist.loop_region = model::LoopRegion{1920, 3840};
  auto o = opts();
  o.range.value = RenderRange::Loop{};
  auto a = render_ok(p, o);
  EXPECT_EQ(a.size(), 48000u);
  // Step 8 is tick 1920, the loop's first tick, so its hit moves to frame 0. The hit at tick 3840
  // is outside, as the end is exclusive.
  EXPECT_EQ(nonzero_frames(a), (std::vector<std::size_t>{0}));
  // Pattern mode renders the chosen pattern (the first one when the selection does not exist).
  o.range.value = RenderRange::Whole{};
  o.song = false;
  o.pattern = "p9";
  a = render_ok(p, o);
  EXPECT_EQ(a.size(), 96000u);
  EXPECT_EQ(nonzero_frames(a), (std::vector<std::size_t>{0, 48000}));
  // A ticks range starts at its first tick.
  o.song = true;
  o.range.value = RenderRange::Ticks{960, 5760};
  a = render_ok(p, o);
  EXPECT_EQ(a.size(), 120000u);
  // The song's hits are at ticks 0, 1920, 3840 and 5760. The first lies before the range and the
  // last on its exclusive end; the others give (1920 - 960) * 25 = 24000 and (3840 - 960) * 25 =
  // 72000.
  EXPECT_EQ(nonzero_frames(a), (std::vector<std::size_t>{24000, 72000}));
}

TEST(Render, AutomationFromLanesAndClips) {
  auto p = project(1, 2);
  steps(p, "ch1", {0, 4, 8, 12});
  const auto gain = model::ParamTarget::channel(model::ChannelId("ch1"), "gain_db");
  model::AutomationLane lane;
  lane.target = gain;
  lane.points = {model::AutomationPoint{0, -6.0f, model::CurveShape::Hold, 0.0f}};
  p.pattern_mut(0).automation = {lane};
  // Bar 2 gets a clip at -12 dB from beat 3 on.
  model::AutomationClip clip;
  clip.id = model::ClipId("c9");
  clip.track = 1;
  // Tick 5760 is frame 144000, where step 8 of the second bar plays.
  clip.start = 3840 + 1920;
  clip.length = 1920;
  clip.target = gain;
  clip.points = {model::AutomationPoint{0, -12.0f, model::CurveShape::Hold, 0.0f}};
  p.playlist.automation = {clip};
  const auto a = render_ok(p, opts());
  const float m6 = std::pow(10.0f, -6.0f / 20.0f), m12 = std::pow(10.0f, -12.0f / 20.0f);
  EXPECT_NEAR(a[0].left, m6, 1e-6);
  // The pattern's lane applies again when the pattern repeats in bar 2.
  EXPECT_NEAR(a[96000].left, m6, 1e-6);
  // The clip takes over at its first frame; channel gains glide there over 10 ms.
  EXPECT_LT(a[144000].left, m6);
  // Strictly between both gains: the glide has begun but is not finished. The next hit comes 24000
  // frames later, long after the 480 frames of the glide, and has the full -12 dB.
  EXPECT_GT(a[144000].left, m12);
  EXPECT_NEAR(a[168000].left, m12, 1e-6);
}

TEST(Render, MetronomeClicksOnBeats) {
  auto p = project(1, 1);
  EnginePair e = engine_pair(48000, factory());
  e.controller->install(p);
  (void)e.controller->send(Command::Metronome{0.0f, true});
  (void)e.controller->send(Command::Play{0});
  std::vector<dsp::StereoFrame> out(96000);
  e.processor->run(out);
  // Clicks start at every beat (24000 frames) and last 2880 frames.
  for (std::size_t beat = 0; beat < 4; ++beat) {
    const std::size_t s = beat * 24000;
    // The click is a sine starting at phase zero, so its first frame is exactly 0 and the sound
    // shows from the second on.
    EXPECT_EQ(out[s].left, 0.0f);
    EXPECT_NE(out[s + 1].left, 0.0f);
    EXPECT_NE(out[s + 2879].left, 0.0f);
    EXPECT_EQ(out[s + 2880].left, 0.0f);
  }
  // The accent (first beat) is at 2000 Hz: about 2000/48000 of a cycle per frame → first zero crossing
  // after 12 frames; the normal click at 1000 Hz after 24.
  auto crossing = [&](std::size_t s) {
    // Starts at s + 2 because each frame is compared with the one before: the zero at s would
    // otherwise count as a sign change. With no crossing within 100 frames the result is 0, which
    // fails the checks below.
    for (std::size_t i = s + 2; i < s + 100; ++i)
      if ((out[i].left > 0) != (out[i - 1].left > 0)) return i - s;
    return std::size_t{0};
  };
  // Half a cycle ends right on frame 12, where rounding decides the sign, so 12 and 13 both pass;
  // likewise 24 and 25 for the normal click.
  EXPECT_NEAR(static_cast<double>(crossing(0)), 12.5, 0.6);
  EXPECT_NEAR(static_cast<double>(crossing(24000)), 24.5, 0.6);
}

TEST(Render, ProgressAndCancel) {
  auto p = project(1, 4);
  steps(p, "ch1", {0});
  RenderProgress progress;
  auto r = render(p, opts(4096), factory(), &progress);
  ASSERT_TRUE(r);
  // Progress is counted in ticks, 3840 a bar, and done must reach total exactly, although a
  // 4096-frame block does not divide the song evenly.
  EXPECT_EQ(progress.total.load(), 4 * 3840);
  EXPECT_EQ(progress.done.load(), 4 * 3840);
  RenderProgress cancelled;
  // Set before the start, so the render must notice it without any progress having been made.
  cancelled.cancel = true;
  auto c = render(p, opts(), factory(), &cancelled);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "the render was cancelled");
}

TEST(Render, FailingInstrumentPlaysSilenceWithWarning) {
  auto p = project(2, 1);
  steps(p, "ch1", {0});
  steps(p, "ch2", {4});
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::SoundFont{"gone.sf2", 0, 0, {}});
  auto r = render(p, opts(), factory());
  ASSERT_TRUE(r);
  // The instrument's failure does not fail the render: it becomes one warning that names the
  // channel, and ch2 still plays at its usual frame.
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{"channel ch1 (Chan 1): missing asset: gone.sf2; it plays silence"}));
  EXPECT_EQ(nonzero_frames(r->audio), (std::vector<std::size_t>{24000}));
}

TEST(Render, NonFiniteOutputBecomesSilence) {
  auto p = project(1, 1);
  steps(p, "ch1", {0});
  model::EffectSlot nan;
  nan.id = model::EffectId("fx1");
  nan.kind = model::EffectKind::Filter;
  p.master_mut().effects = {nan};
  const auto a = render_ok(p, opts());
  // render_ok reports a failed render by itself, so an empty list here stands for silence and not
  // for missing audio.
  EXPECT_TRUE(nonzero_frames(a).empty());
}

}  // namespace
}  // namespace tavrin::engine
