// The streamed render (render_to) against the in-memory render, and the WAV file sink.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "base/fsio.hpp"
#include "engine/factory.hpp"
#include "engine/queued_sink.hpp"
#include "engine/render.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

namespace fs = std::filesystem;
using test::factory;
using test::project;
using test::steps;

// Collects what a streamed render delivers and checks the order of the calls.
class Recorder final : public RenderSink {
 public:
  std::vector<dsp::StereoFrame> mix_frames;
  struct StemCapture {
    std::string name;
    std::uint64_t at = 0;
    std::vector<dsp::StereoFrame> frames;
  };
  std::map<std::size_t, StemCapture> stems;
  int begins = 0, finishes = 0;
  std::int64_t refuse_after = -1;  // refuse the mix call that passes this many frames
  std::optional<std::string> refuse_bound;
  std::optional<RenderBound> bound;
  RenderSummary summary;

  std::expected<void, std::string> expect(const RenderBound& b) override {
    EXPECT_EQ(begins, 0);
    EXPECT_FALSE(bound) << "expect came twice";
    bound = b;
    if (refuse_bound) return std::unexpected(*refuse_bound);
    return {};
  }
  std::expected<void, std::string> begin(std::uint32_t) override {
    EXPECT_TRUE(bound) << "begin came before expect";
    ++begins;
    return {};
  }
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    EXPECT_EQ(begins, 1);
    if (refuse_after >= 0 && mix_frames.size() + frames.size() > static_cast<std::size_t>(refuse_after))
      return std::unexpected(std::string("disk full"));
    mix_frames.insert(mix_frames.end(), frames.begin(), frames.end());
    return {};
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override {
    auto [it, fresh] = stems.try_emplace(strip);
    if (fresh) {
      it->second.name = std::string(name);
      it->second.at = at;
    } else {
      EXPECT_EQ(at, it->second.at + it->second.frames.size()) << "stem " << strip << " has a gap";
    }
    it->second.frames.insert(it->second.frames.end(), frames.begin(), frames.end());
    return {};
  }
  std::expected<void, std::string> finish(const RenderSummary& s) override {
    ++finishes;
    summary = s;
    return {};
  }
};

bool same_bits(const std::vector<dsp::StereoFrame>& a, const std::vector<dsp::StereoFrame>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(dsp::StereoFrame)) == 0);
}

// A project with latency (a limiter on strip 1), a long ring (reverb on the master) and two of the eight
// insert strips carrying sound.
model::Project ringing_project() {
  auto p = project(2, 2);
  steps(p, "ch1", {0, 6});
  steps(p, "ch2", {4, 12});
  model::EffectSlot lim;
  lim.id = model::EffectId("fx1");
  lim.kind = model::EffectKind::Limiter;
  p.track_mut(1).effects = {lim};
  model::EffectSlot rev;
  rev.id = model::EffectId("fx2");
  rev.kind = model::EffectKind::Reverb;
  p.master_mut().effects = {rev};
  return p;
}

// Every tail mode and block size: the streamed mix is the in-memory mix bit for bit, the stems of the
// sounding strips are the in-memory stems from their first sound on (silence before), and silent strips
// get no stem. The bound the sink is told first is the range and the longest tail, over every strip.
TEST(RenderTo, MatchesTheInMemoryRender) {
  const auto p = ringing_project();
  struct Case {
    TailMode tail;
    double seconds;
    std::size_t block;
  };
  for (const Case& c : {Case{TailMode::None, 0.0, 64}, Case{TailMode::Fixed, 0.7, 1000},
                        Case{TailMode::Auto, 3.0, 512}, Case{TailMode::Auto, 30.0, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.tail) * 1000 + static_cast<int>(c.block));
    RenderOptions o;
    o.tail = c.tail;
    o.tail_seconds = c.seconds;
    o.block = c.block;
    o.stems = true;
    o.threshold_db = -60.0f;
    auto whole = render(p, o, factory());
    ASSERT_TRUE(whole);
    Recorder rec;
    auto streamed = render_to(p, o, factory(), rec);
    ASSERT_TRUE(streamed) << streamed.error().message();
    EXPECT_EQ(rec.finishes, 1);
    EXPECT_TRUE(same_bits(rec.mix_frames, whole->audio));
    EXPECT_EQ(streamed->frames, whole->audio.size());
    EXPECT_EQ(streamed->length, whole->length);
    EXPECT_EQ(streamed->latency, whole->latency);
    EXPECT_EQ(streamed->latency, 64u);
    ASSERT_TRUE(rec.bound);
    const std::uint64_t tail = c.tail == TailMode::None ? 0 : static_cast<std::uint64_t>(c.seconds * 48000);
    EXPECT_EQ(rec.bound->frames, streamed->length + tail);
    EXPECT_LE(streamed->frames, rec.bound->frames);
    EXPECT_EQ(rec.bound->strips, whole->stems.size());
    ASSERT_EQ(rec.stems.size(), 2u);
    ASSERT_EQ(streamed->stems.size(), 2u);
    for (const auto& [strip, cap] : rec.stems) {
      const auto& full = whole->stems[strip].audio;
      EXPECT_EQ(cap.name, whole->stems[strip].name);
      ASSERT_EQ(cap.at + cap.frames.size(), full.size());
      for (std::size_t i = 0; i < cap.at; ++i) ASSERT_TRUE(full[i].left == 0.0f && full[i].right == 0.0f);
      EXPECT_TRUE(same_bits(cap.frames, std::vector<dsp::StereoFrame>(
                                            full.begin() + static_cast<std::ptrdiff_t>(cap.at), full.end())));
    }
    EXPECT_EQ(rec.stems.begin()->first, 0u);
    EXPECT_EQ(std::next(rec.stems.begin())->first, 1u);
  }
}

// The in-memory budget does not apply to a streamed render (its memory does not grow with the length),
// while the six-hour range limit and the other errors still do; a sink's refusal (of the bound, before
// any audio, or of a later call) ends the render with its message and no finish.
TEST(RenderTo, NoMemoryBudgetButTheSameErrors) {
  auto p = project(1, 4);
  RenderOptions o;
  o.memory_budget = 1 << 20;  // refuses the 8 s render in memory
  EXPECT_FALSE(render(p, o, factory()));
  Recorder rec;
  auto r = render_to(p, o, factory(), rec);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(rec.mix_frames.size(), 8u * 48000u);

  o.sample_rate = 999;
  Recorder bad_rate;
  auto e = render_to(p, o, factory(), bad_rate);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "the sample rate 999 is not usable");
  EXPECT_EQ(bad_rate.begins, 0);

  o.sample_rate = 48000;
  Recorder no_room;
  no_room.refuse_bound = "no room";
  e = render_to(p, o, factory(), no_room);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "no room");
  EXPECT_EQ(no_room.begins, 0);

  Recorder full;
  full.refuse_after = 100000;
  e = render_to(p, o, factory(), full);
  ASSERT_FALSE(e);
  EXPECT_FALSE(e.error().render);
  EXPECT_EQ(e.error().message(), "disk full");
  EXPECT_EQ(full.finishes, 0);

  RenderProgress progress;
  progress.cancel = true;
  Recorder cancelled;
  e = render_to(p, o, factory(), cancelled, &progress);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "the render was cancelled");
  EXPECT_TRUE(cancelled.mix_frames.empty());
}

// Counts the blocks each effect skipped, around the real factory's effects. The effects run on the
// render's worker threads, so they share one atomic count.
class CountingFactory final : public dsp::DspFactory {
 public:
  using Count = std::atomic<std::size_t>;
  explicit CountingFactory(std::shared_ptr<Count> skipped) : skipped_(std::move(skipped)) {}
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument& i,
                                                            std::uint32_t rate) override {
    return inner_.instrument(i, rate);
  }
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t rate) override {
    class Counted final : public dsp::EffectDsp {
     public:
      Counted(dsp::EffectPtr fx, std::shared_ptr<Count> n) : fx_(std::move(fx)), n_(std::move(n)) {}
      void set_param(std::string_view id, float v) noexcept override { fx_->set_param(id, v); }
      void process(std::span<dsp::StereoFrame> f) noexcept override { fx_->process(f); }
      void reset() noexcept override { fx_->reset(); }
      std::uint32_t latency_samples() const noexcept override { return fx_->latency_samples(); }
      void set_transport(const dsp::TransportInfo& t) noexcept override { fx_->set_transport(t); }
      bool idle_skip(std::size_t frames) noexcept override {
        const bool skipped = fx_->idle_skip(frames);
        if (skipped) n_->fetch_add(1, std::memory_order_relaxed);
        return skipped;
      }

     private:
      dsp::EffectPtr fx_;
      std::shared_ptr<Count> n_;
    };
    return std::make_unique<Counted>(inner_.effect(slot, rate), skipped_);
  }

 private:
  DefaultFactory inner_;
  std::shared_ptr<Count> skipped_;
};

// A song whose reverb and delay return strips idle for long stretches (one fed for a bar, then silent;
// the other never fed) renders to the same bits with idle skipping on and off, mix and stems alike.
TEST(RenderTo, IdleSendsRenderTheSameBothWays) {
  auto p = project(1, 0, false);
  p.tempo_bpm = 120;
  auto& tracks = p.mixer.tracks;
  for (model::EffectKind kind : {model::EffectKind::Reverb, model::EffectKind::Delay}) {
    model::MixerTrack t;
    t.name = kind == model::EffectKind::Reverb ? "Reverb" : "Delay";
    t.is_send = true;
    model::EffectSlot slot;
    slot.id = p.ids.issue_effect();
    slot.kind = kind;
    slot.params["mix"] = 100.0f;
    t.effects.push_back(std::move(slot));
    tracks.emplace_back(std::move(t));
  }
  p.track_mut(0).sends = {model::MixerSend{8, -6.0f, false}};
  test::row(p, "ch1").notes = {test::note(0, 960, 60, 100), test::note(14 * 3840, 960, 67, 100)};
  p.pattern_mut(0).length_bars = 16;
  model::PatternClip clip;
  clip.id = model::ClipId("c1");
  clip.pattern = model::PatternId("p1");
  clip.length = 16 * 3840;  // 32 s: the reverb rings out in between
  p.playlist.clips = {clip};

  RenderOptions o;
  o.stems = true;
  o.block = 1024;
  o.tail = TailMode::Fixed;
  o.tail_seconds = 1.0;
  auto skipped = std::make_shared<CountingFactory::Count>(0);
  o.skip_idle = false;
  auto plain = render(p, o, std::make_unique<CountingFactory>(skipped));
  ASSERT_TRUE(plain);
  EXPECT_EQ(skipped->load(), 0u);
  o.skip_idle = true;
  auto quick = render(p, o, std::make_unique<CountingFactory>(skipped));
  ASSERT_TRUE(quick);
  EXPECT_GT(skipped->load(), 20000u);  // the delay return all along, the reverb return for a stretch
  EXPECT_TRUE(same_bits(plain->audio, quick->audio));
  ASSERT_EQ(plain->stems.size(), quick->stems.size());
  for (std::size_t i = 0; i < plain->stems.size(); ++i)
    EXPECT_TRUE(same_bits(plain->stems[i].audio, quick->stems[i].audio)) << i;
  EXPECT_GT(test::nonzero_frames(plain->stems[8].audio).size(), 48000u);  // the reverb return did ring
}

fs::path temp_dir() {
  const fs::path dir = fs::temp_directory_path() / ("tavrin-render-stream-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The WAV sink writes the very bytes encode_wav gives for the in-memory render (dither included), and a
// stem file per sounding strip as long as the mix; a failed render leaves no file.
TEST(WavFileSink, WritesWhatEncodeWavWouldAndNothingOnFailure) {
  const fs::path dir = temp_dir();
  const auto p = ringing_project();
  RenderOptions o;
  o.tail = TailMode::Fixed;
  o.tail_seconds = 0.5;
  o.stems = true;
  auto whole = render(p, o, factory());
  ASSERT_TRUE(whole);
  for (WavDepth depth : {WavDepth::Pcm16, WavDepth::Pcm24, WavDepth::Float32}) {
    const WavFormat format{depth, depth != WavDepth::Float32, wav_dither_seed};
    const fs::path mix = dir / "mix.wav";
    WavFileSink sink(mix, format, [&](std::size_t strip, std::string_view) {
      return dir / ("stem-" + std::to_string(strip) + ".wav");
    });
    auto r = render_to(p, o, factory(), sink);
    ASSERT_TRUE(r) << r.error().message();
    const auto bytes = base::read_file(mix);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, *encode_wav(whole->audio, 48000, format));
    // The blocks the writer took ahead of its writing are given back: the file holds no more than its bytes.
    struct stat st {};
    ASSERT_EQ(::stat(mix.c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, bytes->size() + (1u << 20));
    ASSERT_EQ(sink.stem_files().size(), 2u);
    const auto stem1 = base::read_file(dir / "stem-1.wav");
    ASSERT_TRUE(stem1);
    EXPECT_EQ(*stem1, *encode_wav(whole->stems[1].audio, 48000, format));
  }
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());

  RenderProgress progress;
  progress.cancel = true;
  {
    WavFileSink sink(dir / "gone.wav");
    EXPECT_FALSE(render_to(p, o, factory(), sink, &progress));
  }
  EXPECT_TRUE(fs::is_empty(dir));

  // The mix cannot be put in place (a folder holds its name) after the stems were complete: no stem is
  // left behind, and the folder is untouched.
  fs::create_directories(dir / "mix.wav" / "inside");
  {
    WavFileSink sink(dir / "mix.wav", {}, [&](std::size_t strip, std::string_view) {
      return dir / ("stem-" + std::to_string(strip) + ".wav");
    });
    auto r = render_to(p, o, factory(), sink);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().render.has_value());
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"mix.wav"});
  EXPECT_TRUE(fs::exists(dir / "mix.wav" / "inside"));
  fs::remove_all(dir);
}

// The ringing project's render as the agent's render tool asks for it: an auto tail, stems, short steps.
RenderOptions ringing_options() {
  RenderOptions o;
  o.tail = TailMode::Auto;
  o.tail_seconds = 3.0;
  o.threshold_db = -60.0f;
  o.stems = true;
  o.block = 300;
  return o;
}

// What a sink got is what a direct render gave: the mix, and each stem from the same frame on.
void expect_same_audio(const Recorder& got, const Recorder& want) {
  EXPECT_TRUE(same_bits(got.mix_frames, want.mix_frames));
  EXPECT_EQ(got.summary.frames, want.summary.frames);
  EXPECT_EQ(got.summary.stems.size(), want.summary.stems.size());
  ASSERT_EQ(got.stems.size(), want.stems.size());
  for (const auto& [strip, cap] : want.stems) {
    const auto& stem = got.stems.at(strip);
    EXPECT_EQ(stem.name, cap.name);
    EXPECT_EQ(stem.at, cap.at);
    EXPECT_TRUE(same_bits(stem.frames, cap.frames));
  }
}

// Behind the writer thread a sink gets the very calls of a direct render: the same frames, stems and
// summary, whatever the threads, the block size and how soon the queue is full (1 frame: every call waits
// for the one before it to be written).
TEST(QueuedSink, GivesTheInnerSinkWhatTheRenderGivesDirectly) {
  const auto p = ringing_project();
  RenderOptions o = ringing_options();
  o.threads = 1;
  Recorder direct;
  ASSERT_TRUE(render_to(p, o, factory(), direct));
  for (const auto& [threads, queue] :
       {std::pair<std::size_t, std::size_t>{1, 1}, {1, QueuedSink::default_frames}, {4, 1}, {4, 5000}}) {
    SCOPED_TRACE(threads * 100000 + queue);
    o.threads = threads;
    Recorder rec;
    {
      QueuedSink queued(rec, queue);
      auto r = render_to(p, o, factory(), queued);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->frames, direct.summary.frames);
    }
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.finishes, 1);
    ASSERT_TRUE(rec.bound);
    EXPECT_EQ(rec.bound->frames, direct.bound->frames);
    expect_same_audio(rec, direct);
  }
}

// A sink that keeps buffers gets the very buffers the render rendered into, holding what the span calls
// would have given, and those it gives back are rendered into again: a render of many steps goes round a
// few buffers (a mix and two stems) rather than taking new ones.
TEST(RenderSink, ASinkThatKeepsBuffersGetsTheRendersOwn) {
  struct Keeper final : RenderSink {
    Recorder rec;
    std::vector<std::vector<dsp::StereoFrame>> spares;
    std::set<const dsp::StereoFrame*> storages;
    int given = 0;
    std::expected<void, std::string> expect(const RenderBound& b) override { return rec.expect(b); }
    std::expected<void, std::string> begin(std::uint32_t rate) override { return rec.begin(rate); }
    std::expected<void, std::string> mix(std::span<const dsp::StereoFrame>) override {
      return std::unexpected(std::string("a span call"));
    }
    std::expected<void, std::string> finish(const RenderSummary& s) override { return rec.finish(s); }
    bool keeps_buffers() const noexcept override { return true; }
    std::expected<void, std::string> mix_buffer(Buffer&& b) override {
      auto r = rec.mix(b.frames());
      keep(std::move(b));
      return r;
    }
    std::expected<void, std::string> stem_buffer(std::size_t strip, std::string_view name, std::uint64_t at,
                                                 Buffer&& b) override {
      auto r = rec.stem(strip, name, at, b.frames());
      keep(std::move(b));
      return r;
    }
    std::vector<dsp::StereoFrame> spare() override {
      if (spares.empty()) return {};
      auto out = std::move(spares.back());
      spares.pop_back();
      return out;
    }
    void keep(Buffer&& b) {
      EXPECT_LE(b.from + b.count, b.storage.size());
      storages.insert(b.storage.data());
      ++given;
      spares.push_back(std::move(b.storage));
    }
  };
  const auto p = ringing_project();
  RenderOptions o = ringing_options();
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    o.threads = threads;
    Recorder direct;
    ASSERT_TRUE(render_to(p, o, factory(), direct));
    Keeper keeper;
    auto r = render_to(p, o, factory(), keeper);
    ASSERT_TRUE(r) << r.error().message();
    expect_same_audio(keeper.rec, direct);
    // The mix and two sounding stems, handed on step after step: on one thread (steps of 4096 frames)
    // the same few buffers go round.
    EXPECT_GE(keeper.given, 3 * 3);
    if (threads == 1) {
      EXPECT_GT(keeper.given, 3 * static_cast<int>(keeper.storages.size()));
    }
  }
}

// A write that fails mid-render fails the render with the writer's own message, as it does without the
// queue, and nothing after the failed call reaches the sink: a refusal of the mix, and a stem file that
// cannot be made (its folder is missing), whose sink leaves no file behind. A cancelled render stops the
// writer too and never finishes.
TEST(QueuedSink, AFailedWriteFailsTheRenderAsWithoutTheQueue) {
  const fs::path dir = temp_dir();
  const auto p = ringing_project();
  RenderOptions o;
  o.stems = true;
  o.block = 512;
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    o.threads = threads;
    auto refused = [&](bool queue, Recorder& rec) {
      std::optional<QueuedSink> queued;
      if (queue) queued.emplace(rec, 4096);
      auto r = render_to(p, o, factory(), queue ? static_cast<RenderSink&>(*queued) : rec);
      EXPECT_FALSE(r);
      return r ? std::string() : r.error().sink + (r.error().render ? " (render)" : "");
    };
    Recorder plain, queued;
    plain.refuse_after = queued.refuse_after = 70000;
    EXPECT_EQ(refused(false, plain), "disk full");
    EXPECT_EQ(refused(true, queued), "disk full");
    EXPECT_EQ(queued.finishes, 0);
    EXPECT_TRUE(same_bits(queued.mix_frames, plain.mix_frames));
    for (const auto& [strip, cap] : plain.stems)
      EXPECT_TRUE(same_bits(queued.stems.at(strip).frames, cap.frames));

    auto file_failure = [&](bool queue) {
      std::string text;
      {
        WavFileSink file(dir / "mix.wav", {}, [&](std::size_t s, std::string_view) {
          return dir / "missing" / ("stem" + std::to_string(s) + ".wav");
        });
        std::optional<QueuedSink> queued;
        if (queue) queued.emplace(file);
        auto r = render_to(p, o, factory(), queue ? static_cast<RenderSink&>(*queued) : file);
        EXPECT_FALSE(r);
        // The temporary name's number differs from one file to the next.
        if (!r) text = std::regex_replace(r.error().message(), std::regex(R"(\.[0-9]+-[0-9]+\.tmp)"), ".tmp");
      }
      EXPECT_TRUE(fs::is_empty(dir));
      return text;
    };
    const std::string plain_text = file_failure(false);
    EXPECT_TRUE(plain_text.starts_with("write " + (dir / "missing").string())) << plain_text;
    EXPECT_EQ(file_failure(true), plain_text);

    RenderProgress progress;
    struct Cancelling final : RenderSink {
      RenderProgress& progress;
      int calls = 0, finishes = 0;
      explicit Cancelling(RenderProgress& pr) : progress(pr) {}
      std::expected<void, std::string> mix(std::span<const dsp::StereoFrame>) override {
        if (++calls == 2) progress.cancel = true;
        return {};
      }
      std::expected<void, std::string> finish(const RenderSummary&) override {
        ++finishes;
        return {};
      }
    } cancelling(progress);
    {
      QueuedSink queued(cancelling, 1);
      auto r = render_to(p, o, factory(), queued, &progress);
      ASSERT_FALSE(r);
      ASSERT_TRUE(r.error().render);
      EXPECT_EQ(r.error().render->kind, RenderError::Kind::Cancelled);
    }
    EXPECT_GE(cancelling.calls, 2);
    EXPECT_EQ(cancelling.finishes, 0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::engine
