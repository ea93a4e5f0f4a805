// The offline render on several threads: the same bits as on one, whatever the threads and block size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/cpu.hpp"
#include "dsp/presets.hpp"
#include "engine/control.hpp"
#include "engine/factory.hpp"
#include "engine/render.hpp"
#include "engine/rt_frames.hpp"
#include "engine/rtstate.hpp"
#include "engine/wav_sink.hpp"
#include "engine/workers.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using dsp::StereoFrame;
using K = model::EffectKind;
using test::note;
using test::row;
namespace fs = std::filesystem;

model::EffectSlot fx(model::Project& p, K kind, model::ParamMap params = {}) {
  model::EffectSlot slot;
  slot.id = p.ids.issue_effect();
  slot.kind = kind;
  slot.params = std::move(params);
  return slot;
}

void channel(model::Project& p, const std::string& id, model::Instrument inst, std::size_t strip,
             float gain = 0.0f) {
  model::Channel c;
  c.id = model::ChannelId(id);
  c.name = id;
  c.instrument = std::move(inst);
  c.mixer_track = strip;
  c.gain_db = gain;
  p.channels.push_back(std::move(c));
}

model::Instrument preset(std::size_t i) {
  const auto presets = dsp::synth_presets();
  return presets.empty() ? model::Instrument::synth() : presets[i % presets.size()].instrument();
}

// Two bars of a mix as mixes are: drums (three channels on one strip), bass ducked by the drums through a
// sidechain, keys with a pre-fader send and a sidechain, a lead routed through a bus strip, reverb and delay
// returns fed by sends, a strip with an effect and nothing playing into it, a strip without anything, a
// master chain; automation of a channel's gain, a strip's fader, a send and an effect parameter. With
// `mute_bass` the bass strip is muted (its pre-fader send keeps going).
model::Project mix_song(bool mute_bass = false) {
  model::Project p = test::project(0, 2);
  p.tempo_bpm = 200.0;
  auto& tracks = p.mixer.tracks;
  while (tracks.size() < 10) tracks.emplace_back(model::MixerTrack{});
  const auto strip = [&](std::size_t i) -> model::MixerTrack& { return p.track_mut(i); };
  strip(0).effects = {fx(p, K::Compressor), fx(p, K::Eq)};
  strip(0).sends = {model::MixerSend{5, -12.0f, false}};
  strip(1).effects = {fx(p, K::Compressor, {{"sidechain", 1.0f}, {"threshold", -30.0f}}),
                      fx(p, K::Saturation)};
  strip(1).sends = {model::MixerSend{6, -6.0f, true}};
  strip(1).mute = mute_bass;
  strip(2).effects = {fx(p, K::Eq), fx(p, K::Compressor, {{"sidechain", 1.0f}}), fx(p, K::Delay)};
  strip(2).sends = {model::MixerSend{5, -8.0f, true}, model::MixerSend{6, -10.0f, false}};
  strip(3).effects = {fx(p, K::Distortion), fx(p, K::Width)};
  strip(3).output = 4;
  strip(4).effects = {fx(p, K::Filter), fx(p, K::Eq)};
  strip(4).sends = {model::MixerSend{5, -9.0f, false}};
  strip(5).effects = {fx(p, K::Reverb, {{"mix", 100.0f}})};
  strip(6).effects = {fx(p, K::Delay, {{"mix", 100.0f}})};
  strip(7).effects = {fx(p, K::Reverb)};  // idle: nothing plays into it
  p.mixer.master.mut().effects = {fx(p, K::Eq), fx(p, K::Compressor), fx(p, K::Multiband), fx(p, K::Limiter)};

  channel(p, "kick", model::Instrument::Sampler{"factory:drums/kick", {}}, 0);
  channel(p, "snare", model::Instrument::Sampler{"factory:drums/snare", {}}, 0, -3.0f);
  channel(p, "hat", model::Instrument::Sampler{"factory:drums/hat-closed", {}}, 0, -6.0f);
  channel(p, "bass", preset(1), 1, -4.0f);
  channel(p, "keys", preset(2), 2, -5.0f);
  channel(p, "lead", preset(3), 3, -6.0f);
  channel(p, "pad", preset(4), 9, -8.0f);                          // straight to a strip without effects
  channel(p, "blip", model::Instrument::synth(), 0xFFFF, -12.0f);  // not routed: the master
  for (int s = 0; s < 32; s += 4) row(p, "kick").notes.push_back(note(s * 240, 120, 36));
  for (int s = 4; s < 32; s += 8) row(p, "snare").notes.push_back(note(s * 240, 120, 38));
  for (int s = 0; s < 32; s += 2) row(p, "hat").notes.push_back(note(s * 240, 60, 42, 90));
  for (int s = 0; s < 32; s += 2) row(p, "bass").notes.push_back(note(s * 240, 200, 36 + (s % 6), 100));
  for (int b = 0; b < 4; ++b)
    for (int k : {60, 64, 67}) row(p, "keys").notes.push_back(note(b * 1920, 1700, k + b, 80));
  for (int s = 0; s < 16; ++s) row(p, "lead").notes.push_back(note(s * 480, 400, 72 + (s * 5) % 12, 96));
  row(p, "pad").notes = {note(0, 7000, 55, 70)};
  row(p, "blip").notes = {note(1000, 300, 84, 60), note(5000, 300, 86, 60)};
  p.pattern_mut(0).length_bars = 2;

  const auto clip = [&](std::string id, model::ParamTarget target, float from, float to) {
    model::AutomationClip c;
    c.id = model::ClipId(std::move(id));
    c.track = 1;
    c.start = 0;
    c.length = 7680;
    c.target = std::move(target);
    c.points = {model::AutomationPoint{0, from, model::CurveShape::Linear, 0.0f},
                model::AutomationPoint{7680, to, model::CurveShape::Linear, 0.0f}};
    p.playlist.automation.push_back(std::move(c));
  };
  clip("a1", model::ParamTarget::channel(model::ChannelId("lead"), "gain_db"), -20.0f, 0.0f);
  clip("a2", model::ParamTarget::mixer_track(model::MixerTrackRef::track(2), "volume_db"), 0.0f, -24.0f);
  clip("a3", model::ParamTarget::mixer_track(model::MixerTrackRef::track(0), "send_5"), -30.0f, 0.0f);
  clip("a4", model::ParamTarget::effect(strip(4).effects[0].id, "cutoff"), 300.0f, 8000.0f);
  clip("a5", model::ParamTarget::instrument(model::ChannelId("keys"), "flt_cutoff"), 400.0f, 6000.0f);
  return p;
}

RenderOptions options(std::size_t threads, std::size_t block) {
  RenderOptions o;
  o.threads = threads;
  o.block = block;
  o.stems = true;
  o.tail = TailMode::Fixed;
  o.tail_seconds = 0.5;
  o.range.value = RenderRange::Ticks{960, 4800};  // a bar from the second beat: automation already moving
  return o;
}

RenderResult render_ok(const model::Project& p, const RenderOptions& o) {
  auto r = render(p, o, std::make_unique<DefaultFactory>(fs::path(TAVRIN_SOURCE_DIR) / "assets"));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(*r) : RenderResult{};
}

bool same_bits(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(StereoFrame)) == 0;
}

TEST(RenderThreads, TheMixGraphFollowsTheRouting) {
  const auto p = mix_song();
  EnginePair pair =
      engine_pair(48000, std::make_unique<DefaultFactory>(fs::path(TAVRIN_SOURCE_DIR) / "assets"));
  Controller& ctl = *pair.controller;
  ctl.install(p);
  // Stages that can run at once: five of the eight instruments (the three samplers run in their strip's
  // first stage), a stage per run of effects of about equal cost on each strip (one for most strips,
  // those without effects too; two for the distortion and width of strip 3), and three for the master
  // (the multiband alone between the EQ with the compressor and the limiter).
  constexpr std::size_t stages = 5u + 11u + 3u;
  EXPECT_EQ(ctl.width(), stages);
  EXPECT_EQ(RenderWorkers::choose(1, ctl.width()), 1u);
  EXPECT_EQ(RenderWorkers::choose(3, ctl.width()), 3u);
  EXPECT_EQ(RenderWorkers::choose(64, 5), 5u);
  // On several threads the polyphonic synthesizers' voices render in parts, each a stage of its own.
  EnginePair parallel =
      engine_pair(48000, std::make_unique<DefaultFactory>(fs::path(TAVRIN_SOURCE_DIR) / "assets"));
  parallel.controller->set_parallel(true);
  parallel.controller->install(p);
  EXPECT_GT(parallel.controller->width(), stages);
  const std::size_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  ::unsetenv("TAVRIN_RENDER_THREADS");
  EXPECT_EQ(RenderWorkers::choose(0, 64), std::min<std::size_t>(cores, 64));
  EXPECT_EQ(RenderWorkers::choose(0, 2), std::min<std::size_t>(cores, 2));
  // The setting bounds the default, not an explicit number; a setting that is no number is ignored.
  ::setenv("TAVRIN_RENDER_THREADS", "1", 1);
  EXPECT_EQ(RenderWorkers::choose(0, 64), 1u);
  EXPECT_EQ(RenderWorkers::choose(4, 64), 4u);
  ::setenv("TAVRIN_RENDER_THREADS", "two", 1);
  EXPECT_EQ(RenderWorkers::choose(0, 64), std::min<std::size_t>(cores, 64));
  ::unsetenv("TAVRIN_RENDER_THREADS");
}

TEST(RenderThreads, EveryThreadCountAndBlockSizeGivesTheSameBits) {
  struct Case {
    std::size_t threads, block;
    bool batched = true;
  };
  for (const bool mute_bass : {false, true}) {
    SCOPED_TRACE(mute_bass);
    const auto p = mix_song(mute_bass);
    const RenderResult one = render_ok(p, options(1, 1024));
    ASSERT_GT(one.audio.size(), 48000u);  // a bar at 200 bpm and the tail
    float peak = 0.0f;
    for (const auto& f : one.audio) peak = std::max(peak, std::fabs(f.left));
    EXPECT_GT(peak, 0.01f);
    const std::vector<Case> cases =
        mute_bass ? std::vector<Case>{{8, 1024}, {1, 1024, false}}
                  : std::vector<Case>{{1, 1024, false}, {1, 333}, {1, 1},    {2, 1024},  {3, 333},
                                      {8, 1},           {8, 64},  {8, 1024}, {5, 20000}, {32, 4096}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.threads << " threads, block " << c.block
                                      << (c.batched ? "" : ", sub-block by sub-block"));
      RenderOptions o = options(c.threads, c.block);
      o.batched = c.batched;
      const RenderResult r = render_ok(p, o);
      EXPECT_TRUE(same_bits(r.audio, one.audio));
      ASSERT_EQ(r.stems.size(), one.stems.size());
      for (std::size_t s = 0; s < r.stems.size(); ++s)
        EXPECT_TRUE(same_bits(r.stems[s].audio, one.stems[s].audio)) << s;
    }
  }
}

// The mixing's steady passes (and every other loop) in the widest registers the processor has and in the
// portable ones: the same bits on one thread and on the pipeline, with the song's channel, fader and send
// ramps, sums of several channels and strips, pre- and post-fader sends, stems and a muted strip.
TEST(RenderThreads, TheMixingPassesGiveTheSameBitsInEitherRegisters) {
  SCOPED_TRACE(testing::Message() << "wide: " << base::cpu::name(base::cpu::widest())
                                  << ", narrow: portable");
  for (const bool mute_bass : {false, true}) {
    SCOPED_TRACE(mute_bass);
    const auto p = mix_song(mute_bass);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const RenderResult wide = render_ok(p, options(threads, 1024));
      RenderResult narrow;
      {
        const base::cpu::ScopedCap guard(base::cpu::Registers::kPortable);
        narrow = render_ok(p, options(threads, 1024));
      }
      ASSERT_GT(wide.audio.size(), 48000u);
      EXPECT_TRUE(same_bits(wide.audio, narrow.audio));
      ASSERT_EQ(wide.stems.size(), narrow.stems.size());
      for (std::size_t s = 0; s < wide.stems.size(); ++s)
        EXPECT_TRUE(same_bits(wide.stems[s].audio, narrow.stems[s].audio)) << s;
    }
  }
}

// Every call an instrument gets, with the instrument's own frame count at the time, per instrument.
using Calls = std::map<int, std::vector<std::tuple<char, std::uint64_t, int, int, float, std::string>>>;
Calls calls_by_instrument() {
  Calls out;
  const test::Log& log = test::log();
  for (std::size_t i = 0; i < std::min(log.count.load(), log.events.size()); ++i) {
    const test::Event& e = log.events[i];
    if (e.instrument < 0) continue;  // effects' parameters carry no owner
    out[e.instrument].emplace_back(e.what, e.frame, e.key, e.value, e.param, std::string(e.id));
  }
  return out;
}

struct Traced {
  RenderResult result;
  Calls calls;
};
Traced render_traced(const model::Project& p, RenderOptions o) {
  test::log().clear();
  auto r = render(p, o, test::factory());
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  EXPECT_LT(test::log().count.load(), test::log().events.size());
  return Traced{r ? std::move(*r) : RenderResult{}, calls_by_instrument()};
}

// The pipeline hands each instrument its notes, slides, chokes and parameter changes at the very frames
// the one-thread render does (a change applied a sub-block early or late would show here first).
TEST(RenderThreads, EveryInstrumentGetsTheSameCallsAtTheSameFrames) {
  model::Project p = mix_song();
  for (const char* drum : {"kick", "snare", "hat"})
    for (auto& c : p.channels)
      if (c->name == drum)
        std::get<model::Instrument::Sampler>(c.mut().instrument.value).params["choke"] = 1.0f;
  // Bass notes that overlap, every third sliding from the one before.
  auto& bass = row(p, "bass").notes;
  for (std::size_t i = 0; i < bass.size(); ++i) {
    bass[i].length = 600;
    bass[i].slide = i % 3 == 1;
  }
  model::AutomationClip cut;
  cut.id = model::ClipId("a5");
  cut.track = 2;
  cut.start = 0;
  cut.length = 7680;
  cut.target = model::ParamTarget::instrument(model::ChannelId("keys"), "flt_cutoff");
  cut.points = {model::AutomationPoint{0, 400.0f, model::CurveShape::Linear, 0.0f},
                model::AutomationPoint{7680, 9000.0f, model::CurveShape::Linear, 0.0f}};
  p.playlist.automation.push_back(std::move(cut));

  const Traced one = render_traced(p, options(1, 1024));
  ASSERT_FALSE(one.calls.empty());
  std::size_t slides = 0, chokes = 0, params = 0;
  for (const auto& [_, list] : one.calls)
    for (const auto& c : list) {
      slides += std::get<0>(c) == 's';
      chokes += std::get<0>(c) == 'c';
      params += std::get<0>(c) == 'p';
    }
  EXPECT_GT(slides, 0u);
  EXPECT_GT(chokes, 0u);
  EXPECT_GT(params, 10u);
  // (From `split_threads` threads on, the synthesizers' voices render in parts, unless that is off.)
  for (const auto& [threads, split] : {std::pair{2, true}, {8, true}, {16, true}, {16, false}}) {
    SCOPED_TRACE(testing::Message() << threads << (split ? " threads" : " threads, no split"));
    RenderOptions o = options(static_cast<std::size_t>(threads), 1024);
    o.split_voices = split;
    const Traced many = render_traced(p, o);
    EXPECT_TRUE(same_bits(many.result.audio, one.result.audio));
    EXPECT_EQ(many.calls, one.calls);
  }
}

// More changes at once than the pipeline queues (chords of a thousand notes on every channel, close
// enough to be in flight together): the rendering thread waits for the stages (or, alone, mixes them),
// or applies a sub-block's changes itself while they are idle, and the output stays the same.
TEST(RenderThreads, ChangesBeyondTheQueueKeepTheBits) {
  model::Project p = test::project(8, 1, true);
  for (int c = 0; c < 8; ++c) {
    auto& notes = row(p, "ch" + std::to_string(c + 1)).notes;
    for (int copy = 0; copy < 8; ++copy)
      for (int k = 0; k < 128; ++k) notes.push_back(note(0, 200, static_cast<std::uint8_t>(k), 90));
    for (const std::int64_t at : {10, 20, 30, 40})
      for (int copy = 0; copy < 3; ++copy)
        for (int k = 0; k < 128; ++k) notes.push_back(note(at, 40, static_cast<std::uint8_t>(k), 70));
  }
  RenderOptions o = options(1, 1024);
  o.range.value = RenderRange::Whole{};
  o.stems = true;
  o.batched = false;
  const Traced one = render_traced(p, o);
  ASSERT_GT(one.calls.size(), 7u);
  std::size_t on = 0;
  for (const auto& [_, list] : one.calls)
    on += static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& c) { return std::get<0>(c) == 'n'; }));
  EXPECT_GT(on, MixPipe::capacity);
  // The batches of one thread fill the queue as the pipeline does.
  o.batched = true;
  for (const std::size_t threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    o.threads = threads;
    const Traced many = render_traced(p, o);
    EXPECT_TRUE(same_bits(many.result.audio, one.result.audio));
    ASSERT_EQ(many.result.stems.size(), one.result.stems.size());
    for (std::size_t s = 0; s < one.result.stems.size(); ++s)
      EXPECT_TRUE(same_bits(many.result.stems[s].audio, one.result.stems[s].audio)) << s;
    EXPECT_EQ(many.calls, one.calls);
  }
}

// A sine instrument that cancels the render once it has played `at` frames and counts the frames it
// still plays after it has seen the cancel.
struct CancelWatch {
  std::atomic<bool>* cancel = nullptr;
  std::uint64_t at = 0;
  std::atomic<std::uint64_t> most_after{0};  // the most frames one instrument played after the cancel
  std::atomic<int> instruments{0};
};
class CancellingInstrument final : public dsp::InstrumentDsp {
 public:
  explicit CancellingInstrument(CancelWatch& watch) : watch_(watch) {}
  void note_on(std::uint8_t, std::uint8_t) noexcept override {}
  void note_off(std::uint8_t) noexcept override {}
  void all_notes_off() noexcept override {}
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<StereoFrame> frames) noexcept override {
    for (auto& f : frames) {
      const float s = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(played_++)));
      f = StereoFrame{s, s};
    }
    if (watch_.cancel->load()) {
      after_ += frames.size();
      std::uint64_t most = watch_.most_after.load();
      while (most < after_ && !watch_.most_after.compare_exchange_weak(most, after_)) {
      }
    } else if (played_ >= watch_.at) {
      watch_.cancel->store(true);
    }
  }
  void reset() noexcept override {}
  void slide(std::uint8_t, std::uint8_t, std::uint32_t) noexcept override {}
  std::uint32_t active_voices() const noexcept override { return 1; }

 private:
  CancelWatch& watch_;
  std::uint64_t played_ = 0, after_ = 0;
};
class CancellingFactory final : public dsp::DspFactory {
 public:
  explicit CancellingFactory(CancelWatch& watch) : watch_(watch) {}
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument&,
                                                            std::uint32_t) override {
    watch_.instruments.fetch_add(1);
    return std::make_unique<CancellingInstrument>(watch_);
  }
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t) override {
    return std::make_unique<test::TestEffect>(slot.kind);
  }

 private:
  CancelWatch& watch_;
};

TEST(RenderThreads, ACancelStopsEveryWorkerWithinOneBlockAndLeavesNoFile) {
  // Six instruments on five strips with an effect each, a minute long: the render is cancelled from
  // inside its mixing, while the pipeline is full.
  model::Project p = test::project(6, 32, false);
  while (p.mixer.tracks.size() < 5) p.mixer.tracks.emplace_back(model::MixerTrack{});
  for (std::size_t i = 0; i < 5; ++i) p.track_mut(i).effects = {fx(p, K::Reverb)};
  for (int c = 0; c < 6; ++c) {
    p.channels[static_cast<std::size_t>(c)].mut().mixer_track = static_cast<std::size_t>(c % 5);
    row(p, "ch" + std::to_string(c + 1)).notes = {note(0, 3840, 60)};
  }
  const fs::path dir = fs::temp_directory_path() / ("tavrin-render-cancel-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const std::uint64_t at : {3000u, 48000u, 200000u}) {
    SCOPED_TRACE(at);
    RenderProgress progress;
    CancelWatch watch;
    watch.cancel = &progress.cancel;
    watch.at = at;
    {
      WavFileSink file(dir / "mix.wav", WavFormat{WavDepth::Float32}, [&](std::size_t s, std::string_view) {
        return dir / ("stem" + std::to_string(s) + ".wav");
      });
      RenderOptions o = options(8, 1024);
      o.range.value = RenderRange::Whole{};
      auto r = render_to(p, o, std::make_unique<CancellingFactory>(watch), file, &progress);
      ASSERT_FALSE(r);
      ASSERT_TRUE(r.error().render);
      EXPECT_EQ(r.error().render->kind, RenderError::Kind::Cancelled);
    }
    EXPECT_EQ(watch.instruments.load(), 6);
    // Every thread ends the sub-block it is mixing and takes no other: well within a 1024-frame block.
    EXPECT_LE(watch.most_after.load(), 1024u);
    EXPECT_TRUE(fs::is_empty(dir));
  }
  fs::remove_all(dir);
}

// Counts the blocks that reach it and cancels the render at the `at`-th.
class CancellingSink final : public RenderSink {
 public:
  CancellingSink(RenderProgress& progress, int at) : progress_(progress), at_(at) {}
  std::expected<void, std::string> mix(std::span<const StereoFrame>) override {
    if (++calls == at_) progress_.cancel = true;
    return {};
  }
  std::expected<void, std::string> finish(const RenderSummary&) override {
    finished = true;
    return {};
  }
  int calls = 0;
  bool finished = false;

 private:
  RenderProgress& progress_;
  int at_;
};

TEST(RenderThreads, CancelStopsAfterTheBlockInProgressAndLeavesNoFile) {
  const auto p = mix_song();
  // Three steps of the render (131072 frames each on several threads): a bar and a long tail.
  const auto long_tail = [](std::size_t block) {
    RenderOptions o = options(8, block);
    o.tail_seconds = 6.0;
    return o;
  };
  {
    RenderProgress progress;
    CancellingSink sink(progress, 2);
    auto r = render_to(p, long_tail(1024), std::make_unique<DefaultFactory>(), sink, &progress);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().render);
    EXPECT_EQ(r.error().render->kind, RenderError::Kind::Cancelled);
    EXPECT_EQ(sink.calls, 2);  // no block after the one that saw the cancel
    EXPECT_FALSE(sink.finished);
  }
  const fs::path dir = fs::temp_directory_path() / ("tavrin-render-threads-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    RenderProgress progress;
    progress.cancel = false;
    WavFileSink file(dir / "mix.wav", WavFormat{WavDepth::Float32}, [&](std::size_t s, std::string_view) {
      return dir / ("stem" + std::to_string(s) + ".wav");
    });
    struct Tee final : RenderSink {
      RenderSink& to;
      RenderProgress& progress;
      int calls = 0;
      Tee(RenderSink& t, RenderProgress& pr) : to(t), progress(pr) {}
      std::expected<void, std::string> begin(std::uint32_t rate) override { return to.begin(rate); }
      std::expected<void, std::string> mix(std::span<const StereoFrame> f) override {
        if (++calls == 2) progress.cancel = true;
        return to.mix(f);
      }
      std::expected<void, std::string> stem(std::size_t s, std::string_view n, std::uint64_t at,
                                            std::span<const StereoFrame> f) override {
        return to.stem(s, n, at, f);
      }
      std::expected<void, std::string> finish(const RenderSummary& summary) override {
        return to.finish(summary);
      }
    } tee(file, progress);
    auto r = render_to(p, long_tail(512), std::make_unique<DefaultFactory>(), tee, &progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(tee.calls, 2);
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::engine
