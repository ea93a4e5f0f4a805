#include "dsp/sampler.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tavrin::dsp {
namespace {

SamplePtr ramp_sample(std::size_t n) {
  std::vector<StereoFrame> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = {static_cast<float>(i + 1) / static_cast<float>(n), -0.5f};
  return std::make_shared<const SampleData>(SampleData::from_frames(f));
}
SamplePtr constant_sample(std::size_t n, float v = 0.5f) {
  std::vector<StereoFrame> f(n, StereoFrame{v, v});
  return std::make_shared<const SampleData>(SampleData::from_frames(f));
}

std::vector<StereoFrame> render(InstrumentDsp& s, std::size_t n) {
  std::vector<StereoFrame> out(n, StereoFrame{7.0f, -7.0f});  // garbage that must be overwritten
  for (std::size_t at = 0; at < n; at += 64)
    s.process(std::span(out).subspan(at, std::min<std::size_t>(64, n - at)));
  return out;
}

TEST(Sampler, RootKeyPlaysFrameForFrameAndAnOctaveUpSkipsEveryOther) {
  const auto sample = ramp_sample(1000);
  Sampler s(sample, 48000.0f);
  s.note_on(60, 127);
  EXPECT_EQ(s.voice_increment(0), 1.0);
  auto out = render(s, 200);
  for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(out[i], sample->frames[i + 1]) << i;

  Sampler up(sample, 48000.0f);
  up.note_on(72, 127);
  EXPECT_EQ(up.voice_increment(0), 2.0);
  out = render(up, 100);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[i].left, sample->frames[2 * i + 1].left) << i;

  Sampler fast(sample, 48000.0f);
  fast.set_param("tune", 48.0f);
  fast.set_param("root", 0.0f);
  fast.note_on(127, 127);
  EXPECT_EQ(fast.voice_increment(0), 64.0);
  render(fast, 64);
  EXPECT_EQ(fast.active_voices(), 0u);  // 1000 frames at 64 per frame end within 16 frames
}

TEST(Sampler, OutputDoesNotDependOnHowFramesAreSplit) {
  const auto sample = ramp_sample(5000);
  std::vector<std::vector<std::size_t>> splits = {{64}, {1, 63}, {32, 32}, {7, 50, 7}};
  std::vector<StereoFrame> first;
  for (const auto& split : splits) {
    Sampler s(sample, 44100.0f);
    s.set_param("tune", 0.37f);
    s.set_param("level", -3.0f);
    s.note_on(64, 90);
    std::vector<StereoFrame> out(64, StereoFrame{3, 3});
    std::size_t at = 0;
    for (std::size_t n : split) {
      s.process(std::span(out).subspan(at, n));
      at += n;
    }
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
  }
  // Frames one at a time take the frame loop only, longer calls run a steady voice two frames at a time:
  // the same bits, with notes running into the sound's end at even and odd frames, a fade and a glide.
  const auto short_sample = ramp_sample(151);
  for (const float tune : {0.37f, 0.0f, -5.2f, 7.0f}) {
    SCOPED_TRACE(::testing::Message() << "tune " << tune);
    std::vector<StereoFrame> whole;
    for (const std::size_t step : {std::size_t{64}, std::size_t{1}, std::size_t{37}}) {
      Sampler s(short_sample, 48000.0f);
      s.set_param("tune", tune);
      s.set_param("one_shot", 0.0f);
      s.note_on(60, 100);
      std::vector<StereoFrame> out(400, StereoFrame{3, 3});
      for (std::size_t at = 0; at < out.size();) {
        if (at == 100) s.note_on(61, 80);
        if (at == 111) s.slide(61, 66, 20);
        if (at == 150) s.note_off(66);
        std::size_t next = std::min(at + step, out.size());
        for (const std::size_t event : {100, 111, 150})
          if (event > at && event < next) next = event;
        s.process(std::span(out).subspan(at, next - at));
        at = next;
      }
      if (whole.empty()) whole = out;
      EXPECT_EQ(out, whole) << "calls of " << step;
    }
  }
}

// A voice at the root key and a whole position copies the points times its gain instead of
// interpolating; a sample holding a point above 1e30 always interpolates. Both give the same bits, for a
// lone voice under a steady level (the level applied as the frames are written), voices summed over one
// another, a fade-in from a start offset that turns steady at a whole position, a level ramp, ends inside
// a block and blocks of 1, 37 and 64 frames.
TEST(Sampler, UnitRateCopiesThePointsWithTheInterpolatedBits) {
  std::vector<StereoFrame> f(3000);
  for (std::size_t i = 0; i < f.size(); ++i)
    f[i] = {std::sin(0.01f * static_cast<float>(i)) * 0.8f,
            i % 7 == 0 ? -0.0f : 1e-40f * static_cast<float>(i % 5)};
  const auto tame = std::make_shared<const SampleData>(SampleData::from_frames(f));
  f.back() = {1e31f, 0.0f};  // reached by the cubic's four points only at the end of the last note
  const auto wild = std::make_shared<const SampleData>(SampleData::from_frames(f));
  const auto play = [](const SamplePtr& sample, std::size_t step) {
    Sampler s(sample, 48000.0f);
    s.set_param("level", -3.0f);
    s.set_param("one_shot", 0.0f);
    s.set_param("release", 10.0f);
    s.note_on(60, 90);
    std::vector<StereoFrame> out(3300, StereoFrame{3, 3});
    for (std::size_t at = 0; at < out.size();) {
      if (at == 500) s.note_on(60, 40);  // two voices from here, both released at 900
      if (at == 900) s.note_off(60);
      if (at == 1200) s.set_param("level", 2.0f);
      if (at == 1700) {
        s.set_param("start", 50.0f);
        s.note_on(60, 127);  // from frame 1500 of the sound: a fade-in, then steady to its end
      }
      std::size_t next = std::min(at + step, out.size());
      for (const std::size_t event : {500, 900, 1200, 1700})
        if (event > at && event < next) next = event;
      s.process(std::span(out).subspan(at, next - at));
      at = next;
    }
    EXPECT_EQ(s.active_voices(), 0u);
    return out;
  };
  for (const std::size_t step : {std::size_t{64}, std::size_t{1}, std::size_t{37}}) {
    SCOPED_TRACE(::testing::Message() << "calls of " << step);
    const auto copied = play(tame, step), interpolated = play(wild, step);
    // The last voice reads the wild point from its frame 3195 on.
    for (std::size_t i = 0; i < 3190; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(copied[i]), std::bit_cast<std::uint64_t>(interpolated[i])) << i;
    }
    EXPECT_NE(copied[1000].left, 0.0f);
    EXPECT_NE(copied[3150].left, 0.0f);
    EXPECT_EQ(copied[3200], StereoFrame{});  // every voice has ended
  }
}

TEST(Sampler, StartOffsetFadesInOverOneMillisecond) {
  const auto sample = constant_sample(1000);
  Sampler s(sample, 48000.0f);
  s.set_param("start", 50.0f);
  s.note_on(60, 127);
  auto out = render(s, 100);
  EXPECT_EQ(out[0].left, 0.0f);  // the level starts at 0
  EXPECT_NEAR(out[24].left, 0.5f * 24.0f / 48.0f, 1e-5f);
  EXPECT_NEAR(out[60].left, 0.5f, 1e-6f);
  render(s, 500);
  EXPECT_EQ(s.active_voices(), 0u);  // 500 frames were left
}

TEST(Sampler, LevelVelocityAndOneFrameSamples) {
  Sampler s(constant_sample(100), 48000.0f);
  s.set_param("level", 12.0f);
  EXPECT_NEAR(s.gain_target(), 3.981f, 1e-3f);
  s.set_param("level", -60.0f);
  EXPECT_EQ(s.gain_target(), 0.0f);
  s.set_param("level", NAN);
  EXPECT_EQ(s.gain_target(), 0.0f);
  s.note_on(60, 127);
  for (const auto& f : render(s, 64)) EXPECT_EQ(f, StereoFrame{});

  Sampler v(constant_sample(100), 48000.0f);
  v.set_param("vel_sens", 50.0f);
  v.note_on(60, 64);
  const float vv = 64.0f / 127.0f;
  EXPECT_NEAR(render(v, 1)[0].left, 0.5f * (0.5f + vv * vv * 0.5f), 1e-6f);
  v.note_on(60, 0);  // one-shot: a velocity-0 note-off changes nothing
  EXPECT_EQ(v.active_voices(), 1u);

  Sampler one(constant_sample(1, 0.25f), 48000.0f);
  one.note_on(60, 127);
  auto out = render(one, 4);
  EXPECT_EQ(out[0].left, 0.25f);
  EXPECT_EQ(out[1].left, 0.0f);
  EXPECT_EQ(one.active_voices(), 0u);

  Sampler empty(std::make_shared<const SampleData>(SampleData::from_frames({})), 48000.0f);
  empty.note_on(60, 127);
  EXPECT_EQ(empty.active_voices(), 0u);
}

TEST(Sampler, ChokeGroupsCutWithinFiveMilliseconds) {
  const auto open_hat = constant_sample(48000);
  Sampler own(open_hat, 48000.0f);
  own.set_param("choke", 1.0f);
  own.note_on(46, 127);
  render(own, 100);
  own.note_on(42, 127);
  EXPECT_EQ(own.active_voices(), 2u);
  render(own, 241);  // 5 ms; the level sums to about 0 and stops a frame later
  EXPECT_EQ(own.active_voices(), 1u);

  Sampler other(open_hat, 48000.0f);
  other.note_on(46, 127);
  other.choke();
  render(other, 241);
  EXPECT_EQ(other.active_voices(), 0u);
}

TEST(Sampler, NinthHeldNoteFadesTheOldestAndFullSlotsReplaceTheQuietest) {
  const auto sample = constant_sample(48000);
  Sampler s(sample, 48000.0f);
  s.set_param("one_shot", 0.0f);
  for (int k = 0; k < 9; ++k) s.note_on(static_cast<std::uint8_t>(40 + k), 100);
  EXPECT_EQ(s.active_voices(), 9u);
  render(s, 241);
  EXPECT_EQ(s.active_voices(), 8u);

  Sampler full(sample, 48000.0f);
  full.set_param("one_shot", 0.0f);
  full.set_param("release", 1000.0f);
  for (int k = 0; k < 8; ++k) {
    full.note_on(static_cast<std::uint8_t>(60 + k), 100);
    render(full, 10);
    full.note_off(static_cast<std::uint8_t>(60 + k));  // slot 0 has fallen the longest
  }
  for (int k = 0; k < 4; ++k) full.note_on(static_cast<std::uint8_t>(70 + k), 100);
  EXPECT_EQ(full.active_voices(), 12u);
  full.note_on(84, 100);
  EXPECT_EQ(full.active_voices(), 12u);
  EXPECT_EQ(full.voice_increment(0), 4.0);

  Sampler one_shot(sample, 48000.0f);
  one_shot.note_on(60, 100);
  one_shot.note_off(60);
  render(one_shot, 1000);
  EXPECT_EQ(one_shot.active_voices(), 1u);
  one_shot.all_notes_off();
  render(one_shot, 241);
  EXPECT_EQ(one_shot.active_voices(), 0u);
}

TEST(Sampler, SlidesJumpOrGlideAndResetSilences) {
  Sampler s(constant_sample(48000), 48000.0f);
  s.set_param("one_shot", 0.0f);
  s.note_on(60, 100);
  s.slide(60, 72, 0);
  EXPECT_EQ(s.voice_increment(0), 2.0);
  s.slide(72, 60, 100);
  render(s, 50);
  EXPECT_NEAR(s.voice_increment(0), std::exp2(0.5), 1e-9);
  render(s, 50);
  EXPECT_EQ(s.voice_increment(0), 1.0);
  s.note_off(72);
  EXPECT_EQ(s.active_voices(), 1u);
  s.note_off(60);
  render(s, 48000 / 1000 * 50 + 1);
  EXPECT_EQ(s.active_voices(), 0u);
  s.note_on(60, 100);
  s.reset();
  EXPECT_EQ(s.active_voices(), 0u);
  for (const auto& f : render(s, 64)) EXPECT_EQ(f, StereoFrame{});
}

TEST(Sampler, BuiltFromTheInstrumentWithItsParameters) {
  model::Instrument::Sampler inst{"factory:drums/hat-open", {{"choke", 1.0f}, {"level", 40.0f}, {"x", 3.0f}}};
  auto s = make_sampler(inst, 48000, std::nullopt);
  ASSERT_TRUE(s);
  auto* sampler = dynamic_cast<Sampler*>(s->get());
  ASSERT_NE(sampler, nullptr);
  EXPECT_NEAR(sampler->gain_target(), std::pow(10.0f, 12.0f / 20.0f), 1e-5f);  // cleaned to the 12 dB maximum
  EXPECT_EQ(sampler->sample()->len, static_cast<std::size_t>(48000.0f * 0.9f));
  inst.sample_ref = "factory:drums/none";
  auto bad = make_sampler(inst, 48000, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "missing asset: factory:drums/none");
}

}  // namespace
}  // namespace tavrin::dsp
