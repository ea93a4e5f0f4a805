#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "dsp/presets.hpp"
#include "engine/control.hpp"
#include "engine/factory.hpp"
#include "engine/ring.hpp"
#include "engine/rt_frames.hpp"
#include "fixtures.hpp"

// The replaced operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts allocations made while the calling thread is inside Processor::run.
namespace {
std::atomic<std::size_t> audio_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (tavrin::engine::in_audio_callback()) audio_allocations.fetch_add(1);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (tavrin::engine::in_audio_callback()) audio_allocations.fetch_add(1);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace tavrin::engine {
namespace {

using test::log;
using test::note;
using test::project;
using test::row;
using test::steps;

struct Rig {
  EnginePair e;
  explicit Rig(std::uint32_t rate = 48000) { e = engine_pair(rate, test::factory()); }
  Controller& c() { return *e.controller; }
  Processor& p() { return *e.processor; }
  std::vector<dsp::StereoFrame> run(std::size_t n = 64) {
    std::vector<dsp::StereoFrame> out(n);
    e.processor->run(out);
    return out;
  }
};

TEST(Ring, KeepsOrderAndCapacity) {
  SpscRing<int> ring(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.try_push(i));
  int extra = 9;
  EXPECT_FALSE(ring.try_push(extra));
  EXPECT_EQ(extra, 9);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ring.try_pop(), i);
  EXPECT_FALSE(ring.try_pop());
  // Across threads, every value arrives once and in order.
  SpscRing<int> big(1024);
  std::thread producer([&] {
    for (int i = 0; i < 100000;)
      if (big.try_push(i)) ++i;
  });
  int expect = 0;
  while (expect < 100000) {
    if (auto v = big.try_pop()) {
      ASSERT_EQ(*v, expect++);
    }
  }
  producer.join();
}

// Everything the processor does while running must be free of allocation.
TEST(Realtime, ProcessDoesNotAllocate) {
  Rig r;
  auto p = project(3, 4, false);
  row(p, "ch1").notes = {note(0, 480, 60), note(480, 960, 62, 100, true), note(960, 20, 64)};
  steps(p, "ch2", {0, 2, 4, 6, 8});
  row(p, "ch3").notes = {note(100, 3000, 70)};
  model::AutomationLane lane;
  lane.target = model::ParamTarget::instrument(model::ChannelId("ch1"), "flt_cutoff");
  lane.points = {model::AutomationPoint{0, 100.0f, model::CurveShape::Linear, 0},
                 model::AutomationPoint{3840, 5000.0f, model::CurveShape::Stairs, 0.3f}};
  p.pattern_mut(0).automation = {lane};
  model::EffectSlot comp;
  comp.id = model::EffectId("fx1");
  comp.kind = model::EffectKind::Compressor;
  comp.params = {{"sidechain", 2.0f}};
  p.track_mut(2).effects = {comp};
  p.track_mut(1).output = 2;
  p.track_mut(0).sends = {model::MixerSend{2, -3.0f, true}};
  p.playlist.loop_region = model::LoopRegion{0, 7680};
  r.c().install(p);
  (void)r.c().send(Command::Metronome{-12.0f, true});
  (void)r.c().send(Command::SetLoop{std::nullopt, true});
  (void)r.c().send(Command::Play{0});
  audio_allocations = 0;
  for (int i = 0; i < 400; ++i) {
    r.run(i % 3 == 0 ? 1000 : 77);
    if (i == 50) {
      p.tempo_bpm = 133.0;
      p.track_mut(2).effects[0].enabled = false;
      r.c().install(p);
    }
    if (i == 60) (void)r.c().send(Command::NoteOn{"ch2", 70, 90});
    if (i == 61)
      (void)r.c().send(Command::SetParam{model::ParamTarget::channel(model::ChannelId("ch1"), "pan"), 0.3f});
    if (i == 100) (void)r.c().send(Command::Seek{1920});
    if (i == 150) (void)r.c().send(Command::SetMode{0});
    if (i == 200) (void)r.c().send(Command::Stop{});
    if (i == 210) (void)r.c().send(Command::Play{std::nullopt});
    if (i == 300) {
      p.channels[2].mut().instrument = model::Instrument::synth();
      r.c().install(p);
    }
    r.c().collect_garbage();
  }
  EXPECT_EQ(audio_allocations.load(), 0u);
  EXPECT_GT(r.e.controller->shared()->loops.load(), 0u);
}

// The real instruments and effects keep the same rule: the widest synth preset (its wavetable bank is
// fetched when the synth is built, never while it plays), a factory drum, General MIDI programs and drums
// when the SoundFont is installed, and every effect kind in one chain.
TEST(Realtime, RealInstrumentsAndEffectsDoNotAllocate) {
  const auto assets = std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets";
  const bool gm = std::filesystem::is_regular_file(assets / "soundfonts" / "GeneralUser-GS.sf2");
  EnginePair e = engine_pair(48000, std::make_unique<DefaultFactory>(assets));
  auto p = project(gm ? 4 : 2, 2, true);
  p.channels[0].mut().instrument = dsp::find_synth_preset("Supersaw Lead")->instrument();
  row(p, "ch1").notes = {note(0, 1900, 60), note(0, 1900, 64), note(0, 1900, 67), note(1920, 1900, 72)};
  steps(p, "ch2", {0, 4, 8, 12});
  if (gm) {
    p.channels[2].mut().instrument =
        model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", 0, 0, {}});
    p.channels[3].mut().instrument =
        model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", 128, 0, {}});
    row(p, "ch3").notes = {note(0, 900, 48), note(960, 900, 55), note(1920, 1800, 60, 60)};
    row(p, "ch4").notes = {note(0, 100, 36), note(960, 100, 38), note(1920, 100, 42), note(2880, 100, 46)};
  }
  std::vector<model::EffectSlot> chain;
  for (auto kind : model::all_effect_kinds) {
    model::EffectSlot fx;
    fx.id = model::EffectId("fx" + std::to_string(chain.size() + 1));
    fx.kind = kind;
    chain.push_back(std::move(fx));
  }
  p.track_mut(0).effects = chain;
  p.master_mut().effects = {chain[static_cast<std::size_t>(model::EffectKind::Limiter)]};
  e.controller->install(p);
  (void)e.controller->send(Command::Play{0});
  audio_allocations = 0;
  std::vector<dsp::StereoFrame> out;
  float peak = 0.0f;
  for (int i = 0; i < 300; ++i) {
    out.resize(i % 3 == 0 ? 1000 : 77);
    e.processor->run(out);
    for (const auto& f : out) peak = std::max(peak, std::fabs(f.left));
    if (i == 100) {
      p.track_mut(0).effects[0].params = {{"b1_gain", 6.0f}};
      e.controller->install(p);
    }
    if (i == 120) (void)e.controller->send(Command::NoteOn{"ch1", 80, 110});
    e.controller->collect_garbage();
  }
  EXPECT_EQ(audio_allocations.load(), 0u);
  EXPECT_GT(peak, 0.01f) << "the instruments must actually play";
}

// Objects replaced on the audio side travel back and are destroyed on the control side.
TEST(Realtime, ReplacedObjectsAreFreedOnTheControlSide) {
  log().clear();
  {
    Rig r;
    auto p = project(2, 1);
    model::EffectSlot fx;
    fx.id = model::EffectId("fx1");
    fx.kind = model::EffectKind::Reverb;
    p.track_mut(0).effects = {fx};
    r.c().install(p);
    r.run();
    p.channels[0].mut().instrument = model::Instrument::synth();
    p.track_mut(0).effects[0].id = model::EffectId("fx2");
    r.c().install(p);
    r.run();
    EXPECT_EQ(log().destroyed.load(), 0);  // still in the garbage ring
    EXPECT_EQ(r.c().collect_garbage(), 2u);
    EXPECT_EQ(log().destroyed.load(), 2);
  }
  EXPECT_EQ(log().destroyed_on_audio.load(), 0);
}

// With the garbage ring full, an install and every command behind it wait, in order.
TEST(Realtime, FullReturnRingDefersInstallsInOrder) {
  Rig r;
  auto p = project(1, 1, false);
  r.c().install(p);
  r.run();
  for (int i = 0; i < 63; ++i) {
    r.c().install(p);
    r.run();
  }
  EXPECT_EQ(r.p().generation(), 64u);
  log().clear();
  r.c().install(p);
  (void)r.c().send(Command::NoteOn{"ch1", 1, 100});
  (void)r.c().send(Command::NoteOn{"ch1", 2, 100});
  r.run();
  r.run();
  const auto shared = r.c().shared();
  EXPECT_EQ(shared->deferred_installs.load(), 2u);
  EXPECT_EQ(r.p().generation(), 64u);
  EXPECT_TRUE(log().of('n').empty());
  EXPECT_EQ(r.c().collect_garbage(), 64u);
  r.run();
  EXPECT_EQ(r.p().generation(), 65u);
  const auto on = log().of('n');
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].key, 1);
  EXPECT_EQ(on[1].key, 2);
}

TEST(Realtime, RateMismatchRendersSilence) {
  Rig r(48000);
  auto p = project(1, 1, false);
  (void)r.c().send(Command::NoteOn{"ch1", 60, 100});
  r.c().set_sample_rate(44100);  // the plan now differs from the processor's rate
  steps(p, "ch1", {0});
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  const auto out = r.run(4800);
  EXPECT_TRUE(test::nonzero_frames(out).empty());
  EXPECT_FALSE(r.p().playing());
  EXPECT_EQ(r.p().position(), 0);
}

TEST(Realtime, TransportCommands) {
  Rig r;
  auto p = project(1, 2, false);
  row(p, "ch1").notes = {note(0, 3840, 60)};
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  r.run(1000);
  EXPECT_EQ(r.p().position(), 1000);
  EXPECT_EQ(r.p().held_notes(), 1u);
  log().clear();
  (void)r.c().send(Command::Play{std::nullopt});  // ignored while playing
  r.run(1000);
  EXPECT_EQ(r.p().position(), 2000);
  EXPECT_TRUE(log().of('a').empty());
  (void)r.c().send(Command::Play{960});  // jumps and releases everything
  r.run(100);
  EXPECT_EQ(r.p().position(), 24100);
  EXPECT_EQ(log().of('a').size(), 1u);
  (void)r.c().send(Command::Stop{});
  r.run(100);
  EXPECT_EQ(r.p().position(), 24100);
  EXPECT_FALSE(r.p().playing());
  (void)r.c().send(Command::Play{std::nullopt});
  r.run(100);
  EXPECT_EQ(r.p().position(), 24200);
  // A tempo change keeps the musical position.
  p.tempo_bpm = 60.0;
  r.c().install(p);
  r.run(1);
  EXPECT_EQ(r.p().position(), 48401);
}

TEST(Realtime, NoteOrderingRetriggerChokeAndSlide) {
  Rig r;
  auto p = project(3, 1, false);
  // Two notes on the same key at the same position retrigger; a note ends exactly where the next starts.
  row(p, "ch1").notes = {note(0, 960, 60), note(960, 960, 60), note(960, 100, 60)};
  // A slide with two held notes on its channel merges them.
  row(p, "ch2").notes = {note(0, 960, 50), note(0, 1920, 52), note(480, 960, 55, 100, true)};
  p.channels[2].mut().instrument = model::Instrument(model::Instrument::Sampler{"s.wav", {{"choke", 1.0f}}});
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::Sampler{"t.wav", {{"choke", 1.0f}}});
  r.c().install(p);
  log().clear();
  (void)r.c().send(Command::Play{0});
  r.run(48000);
  std::vector<std::pair<char, std::uint64_t>> ch1;
  for (std::size_t i = 0; i < log().count; ++i) {
    const auto& e = log().events[i];
    if (e.instrument == 1 && (e.what == 'n' || e.what == 'f')) ch1.emplace_back(e.what, e.frame);
  }
  // The ending note is released before the new one starts; the second note on the same key retriggers.
  const std::vector<std::pair<char, std::uint64_t>> want = {
      {'n', 0}, {'f', 24000}, {'n', 24000}, {'f', 24000}, {'n', 24000}};
  EXPECT_EQ(ch1, want);
  const auto slides = log().of('s');
  ASSERT_EQ(slides.size(), 2u);
  EXPECT_EQ(slides[0].frame, 12000u);
  EXPECT_EQ(slides[0].value, 24000);  // glide = event end − position
  // Channel 1's notes choke channel 3 (same group), never channel 2.
  for (const auto& c : log().of('c')) EXPECT_EQ(c.instrument, 3);
  EXPECT_EQ(r.p().held_notes(), 2u);  // ch1's last note (ends at 48000) and the merged slide note
  // Live notes choke too.
  log().clear();
  (void)r.c().send(Command::NoteOn{"ch3", 40, 100});
  r.run(1);
  ASSERT_EQ(log().of('c').size(), 1u);
  EXPECT_EQ(log().of('c')[0].instrument, 1);
}

TEST(Realtime, NoteStealingBeyond1024) {
  Rig r;
  auto p = project(9, 1, false);
  for (int i = 0; i < 1025; ++i) {
    auto& notes = row(p, "ch" + std::to_string(i / 128 + 1)).notes;
    notes.push_back(note(0, 3000 - i, static_cast<std::uint8_t>(i % 128)));
  }
  r.c().install(p);
  log().clear();
  (void)r.c().send(Command::Play{0});
  r.run(64);
  EXPECT_EQ(r.c().shared()->stolen_notes.load(), 1u);
  EXPECT_EQ(r.p().held_notes(), 1024u);
  // The stolen note is the one that ends first: the 1024th (key 127 of ch8, shortest so far).
  const auto offs = log().of('f');
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].key, 127);
}

TEST(Realtime, HandMadeValueHoldsAgainstAutomationUntilRestart) {
  Rig r;
  auto p = project(1, 1);
  steps(p, "ch1", {0, 4, 8, 12});
  model::AutomationLane lane;
  lane.target = model::ParamTarget::channel(model::ChannelId("ch1"), "gain_db");
  lane.points = {model::AutomationPoint{0, 0.0f, model::CurveShape::Hold, 0}};
  p.pattern_mut(0).automation = {lane};
  r.c().install(p);
  (void)r.c().send(Command::SetMode{0});
  (void)r.c().send(Command::Play{0});
  auto a = r.run(100);
  EXPECT_EQ(a[0].left, 1.0f);
  (void)r.c().send(
      Command::SetParam{model::ParamTarget::channel(model::ChannelId("ch1"), "gain_db"), -96.0f});
  a = r.run(96000 - 100);
  EXPECT_EQ(a[24000 - 100].left, 0.0f);
  a = r.run(24000);  // the loop wraps: the hand-made value still holds
  EXPECT_EQ(a[0].left, 0.0f);
  (void)r.c().send(Command::Stop{});
  (void)r.c().send(Command::Play{0});
  a = r.run(100);
  EXPECT_EQ(a[0].left, 1.0f);
}

// The idle test of the effect chain: silence is zeros of either sign in every sample, and any other value
// anywhere (the last sample, a denormal, a NaN, the largest magnitude) is not, at every length.
TEST(Realtime, SilenceIsZerosOfEitherSignInEverySample) {
  const float others[] = {1e-45f, -1e-38f, NAN, -INFINITY, 1.0f, -2.0f, -3.4e38f};
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    SCOPED_TRACE(n);
    std::vector<dsp::StereoFrame> buf(n);
    EXPECT_TRUE(frames::silent(buf));
    for (std::size_t i = 0; i < n; ++i) buf[i] = {i % 2 ? -0.0f : 0.0f, i % 3 ? 0.0f : -0.0f};
    EXPECT_TRUE(frames::silent(buf));
    for (const std::size_t at : {std::size_t{0}, n / 2, n - 1})
      for (const bool right : {false, true})
        for (const float v : others) {
          auto odd = buf;
          (right ? odd[at].right : odd[at].left) = v;
          EXPECT_FALSE(frames::silent(odd)) << at << " " << right << " " << v;
        }
  }
  EXPECT_TRUE(frames::silent({}));
}

TEST(Realtime, MetersPublishPeaksAndGainReduction) {
  Rig r;
  auto p = project(1, 1);
  steps(p, "ch1", {0});
  p.channels[0].mut().gain_db = -6.0f;
  model::EffectSlot comp;
  comp.id = model::EffectId("fx1");
  comp.kind = model::EffectKind::Compressor;
  p.master_mut().effects = {comp};
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  r.run(128);
  const auto& s = *r.c().shared();
  EXPECT_NEAR(bits_float(s.peaks[0].load()), 0.501187f, 1e-5f);
  EXPECT_NEAR(bits_float(s.peaks[2 * 64].load()), 0.501187f, 1e-5f);
  EXPECT_EQ(bits_float(s.gain_reductions[0].load()), 3.0f);
}

TEST(Realtime, PeakMetersHoldTheLargestMagnitudeOfTheOutput) {
  // The strip and master meters compare several frames side by side: with one strip at unity into the
  // master, both must publish exactly the largest magnitude of the output, wherever in the block it lies
  // (a sine rising to its peak at a key's own frame).
  for (int key = 40; key < 88; key += 3) {
    SCOPED_TRACE(::testing::Message() << "key " << key);
    Rig r;
    auto p = project(1, 1, false);
    row(p, "ch1").notes = {note(0, 1920, static_cast<std::uint8_t>(key), 100)};
    r.c().install(p);
    (void)r.c().send(Command::Play{0});
    float top = 0.0f;
    for (int block = 0; block < 12; ++block) {
      for (const auto& f : r.run(64)) top = std::max({top, std::fabs(f.left), std::fabs(f.right)});
    }
    ASSERT_GT(top, 0.01f);
    const auto& s = *r.c().shared();
    EXPECT_EQ(bits_float(s.peaks[0].load()), top);
    EXPECT_EQ(bits_float(s.peaks[2 * 64].load()), top);
  }
}

TEST(Realtime, MasterSilencesAndCountsFramesThatAreNotFinite) {
  // Runs of odd lengths: the master takes two frames at a time and the last one alone.
  Rig r;
  auto p = project(1, 1);
  steps(p, "ch1", {0});
  model::EffectSlot nan;
  nan.id = model::EffectId("fx1");
  nan.kind = model::EffectKind::Filter;
  p.master_mut().effects = {nan};
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  std::size_t frames = 0;
  for (const std::size_t n : {61, 64, 3, 1}) {
    const auto out = r.run(n);
    frames += n;
    EXPECT_TRUE(test::nonzero_frames(out).empty());
    for (const auto& f : out) EXPECT_FALSE(std::signbit(f.left) || std::signbit(f.right));
  }
  const auto& s = *r.c().shared();
  EXPECT_EQ(s.non_finite.load(), frames);
  EXPECT_EQ(bits_float(s.peaks[2 * 64].load()), 0.0f);
}

TEST(Realtime, DisablingAnEffectCrossfadesThenResets) {
  Rig r;
  auto p = project(1, 1);
  model::EffectSlot fx;
  fx.id = model::EffectId("fx1");
  fx.kind = model::EffectKind::Distortion;
  p.master_mut().effects = {fx};
  row(p, "ch1").steps.assign(16, model::Step{true, 127});
  p.channels[0].mut().instrument = model::Instrument::synth();
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  r.run(1000);
  p.master_mut().effects[0].enabled = false;
  r.c().install(p);
  r.run(1000);  // 10 ms = 480 frames of crossfade
  log().clear();
  r.run(1000);
  EXPECT_TRUE(log().of('p').empty());
}

TEST(Realtime, LoopShorterThan64SamplesIsNoLoop) {
  Rig r;
  auto p = project(1, 1);
  steps(p, "ch1", {0});
  r.c().install(p);
  (void)r.c().send(Command::SetLoop{std::pair<std::int64_t, std::int64_t>{0, 1}, true});  // 25 samples
  (void)r.c().send(Command::Play{0});
  r.run(2000);
  EXPECT_EQ(r.p().position(), 2000);
  (void)r.c().send(Command::SetLoop{std::pair<std::int64_t, std::int64_t>{0, 60}, true});  // 1500 samples
  (void)r.c().send(Command::Play{0});
  r.run(2000);
  EXPECT_EQ(r.p().position(), 500);
  EXPECT_EQ(r.c().shared()->loops.load(), 1u);
}

}  // namespace
}  // namespace tavrin::engine

namespace tavrin::engine {
namespace {

TEST(Realtime, SyncedAutomationSendsRateOnceAndOnlyOnChange) {
  Rig r;
  auto p = test::project(1, 1, false);
  p.channels[0].mut().instrument = model::Instrument(model::Instrument::SynthPatch{"", {{"lfo_sync", 1.0f}}});
  model::AutomationLane l;
  l.target = model::ParamTarget::instrument(model::ChannelId("ch1"), "lfo_div");
  l.points = {model::AutomationPoint{0, 4.0f, model::CurveShape::Hold, 0},
              model::AutomationPoint{1920, 2.0f, model::CurveShape::Hold, 0}};
  p.pattern_mut(0).automation = {l};
  r.c().install(p);
  r.run();
  log().clear();
  (void)r.c().send(Command::Play{0});
  r.run(96000 - 1);
  std::vector<std::pair<std::string_view, float>> got;
  for (const auto& e : log().of('p')) got.emplace_back(e.id, e.param);
  // 1 bar (4 beats) at 120 bpm: 0.5 Hz; from beat 3 on, 1 beat: 2 Hz (reached through the 5 ms smoothing
  // of instrument parameters). Every division comes with its rate, and no value is sent twice.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], (std::pair<std::string_view, float>{"lfo_div", 4.0f}));
  EXPECT_EQ(got[1], (std::pair<std::string_view, float>{"lfo_rate", 0.5f}));
  EXPECT_EQ(got[got.size() - 2], (std::pair<std::string_view, float>{"lfo_div", 2.0f}));
  EXPECT_EQ(got.back(), (std::pair<std::string_view, float>{"lfo_rate", 2.0f}));
  ASSERT_EQ(got.size() % 2, 0u);
  for (std::size_t i = 2; i < got.size(); i += 2) {
    EXPECT_EQ(got[i].first, "lfo_div");
    EXPECT_NE(got[i].second, got[i - 2].second);
  }
}

}  // namespace
}  // namespace tavrin::engine

namespace tavrin::engine {
namespace {

TEST(Realtime, InstallKeepsHeldNotesOfReusedInstruments) {
  Rig r;
  auto p = test::project(2, 1, false);
  test::row(p, "ch1").notes = {test::note(0, 3000, 60)};
  test::row(p, "ch2").notes = {test::note(0, 3000, 62)};
  r.c().install(p);
  (void)r.c().send(Command::Play{0});
  r.run(1000);
  EXPECT_EQ(r.p().held_notes(), 2u);
  log().clear();
  // ch1 goes away; ch2 moves to index 0 and keeps its instrument and its held note.
  p.channels.erase(p.channels.begin());
  r.c().install(p);
  r.run(64);
  EXPECT_EQ(r.p().held_notes(), 1u);
  EXPECT_TRUE(log().of('f').empty());  // the dropped note gets no note_off
  EXPECT_TRUE(log().of('a').empty());
  EXPECT_EQ(r.c().instruments_built(), 2u);
  r.c().collect_garbage();
  EXPECT_EQ(log().destroyed.load(), 1);  // ch1's instrument, freed here
}

}  // namespace
}  // namespace tavrin::engine
