// The system's DSP factory: real instruments and effects built from project records and rendered offline.
#include "engine/factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/fx/compressor.hpp"
#include "dsp/fx/delay.hpp"
#include "dsp/fx/distortion.hpp"
#include "dsp/fx/eq.hpp"
#include "dsp/fx/filter.hpp"
#include "dsp/fx/limiter.hpp"
#include "dsp/fx/multiband.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/fx/sweeten.hpp"
#include "dsp/fx/timefx.hpp"
#include "dsp/fx/transient.hpp"
#include "dsp/fx/volshaper.hpp"
#include "dsp/fx/width.hpp"
#include "dsp/presets.hpp"
#include "dsp/soundfont_player.hpp"
#include "engine/render.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using dsp::StereoFrame;
using test::note;
using test::row;

std::filesystem::path source_assets() {
  return std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets";
}

RenderOptions options(std::uint32_t rate = 48000, std::size_t block = 1024) {
  RenderOptions o;
  o.sample_rate = rate;
  o.block = block;
  return o;
}

// Each call builds a new DefaultFactory, so two renders of one project share no factory state and
// their audio can be compared for equality. A failed render is recorded as a non-fatal failure and
// yields an empty result. Leaving `assets` out means no assets folder is configured.
RenderResult render_with(const model::Project& p, const RenderOptions& o,
                         std::optional<std::filesystem::path> assets = std::nullopt) {
  auto r = render(p, o, std::make_unique<DefaultFactory>(std::move(assets)));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(*r) : RenderResult{};
}

// A song of one bar: a clip of pattern p1 on playlist track 0, no channels yet.
model::Project song() {
  return test::project(0, 1);
}

// The channel makes no sound until notes are put in the pattern row with the same id, through
// `row` or `test::steps`. The return value is the new channel's index in the project.
std::size_t add_channel(model::Project& p, std::string id, std::string name, model::Instrument inst,
                        std::size_t track) {
  model::Channel c;
  c.id = model::ChannelId(std::move(id));
  c.name = std::move(name);
  c.instrument = std::move(inst);
  c.mixer_track = track;
  p.channels.push_back(std::move(c));
  return p.channels.size() - 1;
}

struct Level {
  float peak = 0.0f;
  bool finite = true;
  // SIZE_MAX stands for "nothing sounded", so an upper bound such as `first < 16` also fails on
  // silent audio, while a lower bound alone passes on it.
  std::size_t first = SIZE_MAX;  // first non-zero frame
};
// Scans the half-open range from `from` to `to`, cut to the audio's length. `first` is an index
// into the whole buffer, not an offset from `from`.
Level level(const std::vector<StereoFrame>& audio, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  Level l;
  for (std::size_t i = from; i < std::min(to, audio.size()); ++i) {
    const auto& f = audio[i];
    // Tracked apart from the peak because a NaN compares false with everything: it would never
    // raise `peak`, so a broken render could look merely quiet.
    if (!std::isfinite(f.left) || !std::isfinite(f.right)) l.finite = false;
    const float m = std::max(std::fabs(f.left), std::fabs(f.right));
    if (m > l.peak) l.peak = m;
    if (m != 0.0f && l.first == SIZE_MAX) l.first = i;
  }
  return l;
}

// Compares samples exactly, with no tolerance. Buffers that agree over their common length return
// that length, so callers pair a lower bound with an upper one; the upper bound catches an added
// note that changed nothing.
std::size_t first_difference(const std::vector<StereoFrame>& a, const std::vector<StereoFrame>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(a[i] == b[i])) return i;
  return n;
}

// ---- parameters ----

// Records set_param calls in order.
struct Recorder {
  std::vector<std::pair<std::string, float>> calls;
  // The id is copied into a string because a string_view need not outlive the call. This one
  // method is what lets a Recorder be passed to `apply_params` in place of a real processor.
  void set_param(std::string_view id, float v) { calls.emplace_back(std::string(id), v); }
};

TEST(Factory, ParametersFollowTheTableOnceEachWithStoredOrDefaultValues) {
  struct Case {
    const char* what;
    model::ParamTable table;
  };
  std::vector<Case> cases{{"sampler", model::sampler_params()},
                          {"soundfont", model::soundfont_params()},
                          {"synth", model::synth_params()}};
  // Every effect kind runs under the same trace label, "effect"; the parameter id printed with a
  // failed value tells which table is at fault.
  for (auto kind : model::all_effect_kinds) cases.push_back({"effect", model::effect_params(kind)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.table.empty());
    // An entry that no table describes. If it were forwarded, the call count checked below would
    // be one too high.
    model::ParamMap stored{{"zz_not_a_param", 3.0f}};
    // Every other descriptor gets an explicit value: its maximum, or NaN (which reads as the default), or
    // a value far past the range (which is clamped).
    for (std::size_t i = 0; i < c.table.size(); i += 2) {
      const auto& d = c.table[i];
      // `i` is even here, so `i % 6` is 0, 2 or 4. Indices 0, 2 and 4 store the maximum, NaN and
      // maximum + 1e6, and the cycle restarts at 6; odd indices store nothing.
      stored[std::string(d.id)] = i % 6 == 0 ? d.max : i % 6 == 2 ? NAN : d.max + 1e6f;
    }
    Recorder r;
    apply_params(c.table, stored, r);
    // Fatal, because the loop below indexes `calls` by table position.
    ASSERT_EQ(r.calls.size(), c.table.size());
    for (std::size_t i = 0; i < c.table.size(); ++i) {
      const auto& d = c.table[i];
      EXPECT_EQ(r.calls[i].first, d.id);
      // For indices 0 to 5 the expected values are max, default, default, default, max, default:
      // the odd ones were never stored, 2 held NaN and 4 was clamped.
      const float want = i % 2 == 1 ? d.default_value : i % 6 == 2 ? d.default_value : d.max;
      EXPECT_EQ(r.calls[i].second, want) << d.id;
    }
  }
  // The table sizes are pinned, so adding or removing a parameter means changing these numbers
  // too.
  EXPECT_EQ(model::sampler_params().size(), 10u);
  EXPECT_EQ(model::soundfont_params().size(), 3u);
  EXPECT_EQ(model::synth_params().size(), 57u);
}

TEST(Factory, UnknownParametersAreIgnoredAndStoredOnesMatter) {
  const auto play = [](model::ParamMap params) {
    auto p = song();
    add_channel(p, "ch1", "Lead",
                model::Instrument(model::Instrument::SynthPatch{"whatever", std::move(params)}), 0);
    row(p, "ch1").notes = {note(0, 960, 57)};
    return render_with(p, options()).audio;
  };
  const auto plain = play({});
  // Guards the comparisons below: if the plain render were silent, ignoring an unknown parameter
  // would prove nothing.
  ASSERT_GT(level(plain).peak, 0.01f);
  EXPECT_EQ(play({{"no_such_param", 1.0f}}), plain);
  EXPECT_NE(play({{"flt_cutoff", 300.0f}}), plain);
}

// ---- instruments ----

TEST(Factory, SynthSongRendersRepeatablyWithNotesAtTheirFrames) {
  // Two synth channels on their own strips: a factory preset and a bare synth; a second note on ch2
  // changes nothing before its frame.
  const auto presets = dsp::synth_presets();
  ASSERT_FALSE(presets.empty());
  // Builds the project afresh on each call. The two variants differ by a single note, so any
  // difference in their audio comes from it.
  const auto make = [&](bool second_note) {
    auto p = song();
    add_channel(p, "ch1", "Bass", presets[0].instrument(), 0);
    // Here, as in the other tests that read stems, channel n sits on mixer track n, which is why
    // stem index and channel index agree.
    add_channel(p, "ch2", "Keys", model::Instrument::synth(), 1);
    row(p, "ch1").notes = {note(0, 480, 36), note(1920, 480, 43)};
    row(p, "ch2").notes = {note(240, 1200, 64)};
    if (second_note) row(p, "ch2").notes.push_back(note(2000, 600, 71));
    return p;
  };
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    auto o = options(rate);
    o.stems = true;
    const auto a = render_with(make(false), o);
    const auto b = render_with(make(true), o);
    ASSERT_EQ(a.audio.size(), static_cast<std::size_t>(2 * rate));  // one bar at 120 bpm
    EXPECT_TRUE(a.warnings.empty());
    const Level l = level(a.audio);
    EXPECT_TRUE(l.finite);
    EXPECT_GT(l.peak, 0.01f);
    EXPECT_LT(l.peak, 4.0f);
    // A bar is 3840 ticks and lasts two seconds, hence 1920 ticks a second. Tick 2000 at 48000 Hz
    // is frame 50000; tick 240 at 44100 Hz is 5512.5, which rounds away from zero to 5513.
    const auto frame = [&](std::int64_t tick) {
      return static_cast<std::size_t>(std::llround(tick * rate / 1920.0));
    };
    // Each channel's stem starts sounding at its first note's frame (allowing the synthesizer's few frames
    // of attack and decimation delay), and is silent before it.
    ASSERT_EQ(a.stems.size() >= 2, true);
    EXPECT_GE(level(a.stems[0].audio).first, frame(0));
    EXPECT_LT(level(a.stems[0].audio).first, frame(0) + 16);
    EXPECT_GE(level(a.stems[1].audio).first, frame(240));
    EXPECT_LT(level(a.stems[1].audio).first, frame(240) + 16);
    const std::size_t diff = first_difference(a.audio, b.audio);
    // The lower bound shows that a later note does not disturb earlier audio; the upper bound
    // shows that the note is heard, and on time.
    EXPECT_GE(diff, frame(2000));
    EXPECT_LT(diff, frame(2000) + 16);
    // Bit for bit repeatable, whatever the block size.
    EXPECT_EQ(render_with(make(false), o).audio, a.audio);
    // 37 shares no factor with the default 1024, so block edges fall in quite different places
    // relative to the notes.
    o.block = 37;
    EXPECT_EQ(render_with(make(false), o).audio, a.audio);
  }
}

TEST(Factory, SynthBuildsAtEveryRenderRate) {
  auto p = song();
  add_channel(p, "ch1", "Lead", model::Instrument::synth(), 0);
  // Key 69 is A4, 440 Hz in standard tuning, which still lies below 500 Hz, half of the lowest
  // rate tried.
  row(p, "ch1").notes = {note(0, 960, 69)};
  for (std::uint32_t rate : {1000u, 8000u, 22050u, 192000u, 768000u}) {
    SCOPED_TRACE(rate);
    const auto r = render_with(p, options(rate));
    EXPECT_TRUE(r.warnings.empty());
    const Level l = level(r.audio);
    EXPECT_TRUE(l.finite);
    EXPECT_GT(l.peak, 0.001f);
  }
  DefaultFactory f;
  // At a zero rate an instrument comes back as an error, unlike an effect, for which the factory
  // returns a processor that passes the signal through.
  EXPECT_FALSE(f.instrument(model::Instrument::synth(), 0).has_value());
}

TEST(Factory, DrumSamplerHitsLandOnTheirSteps) {
  const auto make = [](std::initializer_list<int> hits) {
    auto p = song();
    add_channel(p, "ch1", "Kick", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}), 0);
    add_channel(p, "ch2", "Hat",
                model::Instrument(model::Instrument::Sampler{"factory:drums/hat-closed", {{"level", -6.0f}}}),
                1);
    test::steps(p, "ch1", hits);
    test::steps(p, "ch2", {2, 6, 10, 14}, 90);
    return p;
  };
  for (std::uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    auto o = options(rate, 64);
    o.stems = true;
    const auto a = render_with(make({0, 8}), o);
    const auto b = render_with(make({0, 8, 12}), o);
    // No assets folder is passed, so the absence of warnings also shows that these
    // `factory:drums/` sounds do not need one.
    EXPECT_TRUE(a.warnings.empty());
    const Level l = level(a.audio);
    EXPECT_TRUE(l.finite);
    EXPECT_GT(l.peak, 0.1f);
    // A step is 240 ticks, a sixteenth of the bar: step 2 at 44100 Hz is frame 11025 and step 12
    // is 66150. The product is taken in 32-bit unsigned arithmetic; the largest here, 12 * 240 *
    // 48000 = 138240000, fits.
    const auto step = [&](int s) { return static_cast<std::size_t>(std::llround(s * 240 * rate / 1920.0)); };
    // The kick starts at frame 0, the hats at step 2; the added hit changes nothing before step 12.
    EXPECT_LT(level(a.stems[0].audio).first, 2u);
    EXPECT_GE(level(a.stems[1].audio).first, step(2));
    // Two frames of slack, against sixteen for the synth, because a drum hit has no slow attack to
    // wait for.
    EXPECT_LT(level(a.stems[1].audio).first, step(2) + 2);
    const std::size_t diff = first_difference(a.audio, b.audio);
    EXPECT_GE(diff, step(12));
    EXPECT_LT(diff, step(12) + 2);
    EXPECT_EQ(render_with(make({0, 8}), o).audio, a.audio);
  }
}

// A 16-bit mono WAV file of `frames` frames at half scale.
void write_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames) {
  std::vector<std::uint8_t> b;
  // WAV numbers are little-endian whatever the host: 480 is written as the bytes E0 01 00 00.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after this field: 36 bytes of remaining headers plus two bytes
  // a frame. For 480 frames that is 996, in a file of 1004 bytes.
  u32(36 + frames * 2);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  // Format 1 is uncompressed PCM; the next field is the channel count.
  u16(1);
  u16(1);
  u32(rate);
  // Bytes per second, which for one 16-bit channel is twice the rate. The two fields after it,
  // bytes per frame and bits per sample, must agree with it.
  u32(rate * 2);
  u16(2);
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(frames * 2);
  // 16384 of 32768 is 0.5. A constant level means the very first frame is non-zero, so the start
  // of a hit can be located exactly.
  for (std::uint32_t i = 0; i < frames; ++i) u16(16384);
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a render opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(Factory, SampleFilesResolveAgainstTheAssetsFolder) {
  const auto assets = std::filesystem::path(::testing::TempDir()) / "tavrin-factory-assets";
  write_wav(assets / "kits" / "click.wav", 48000, 480);
  const auto make = [&](std::string ref) {
    auto p = song();
    add_channel(p, "ch1", "Click", model::Instrument(model::Instrument::Sampler{std::move(ref), {}}), 0);
    test::steps(p, "ch1", {0, 8});
    return p;
  };
  const auto opts = options(48000, 64);
  // The same file is reached two ways: by a factory name without extension, looked up below the
  // assets folder, and by a full path after `file:`.
  for (const auto& ref :
       {std::string("factory:kits/click"), "file:" + (assets / "kits" / "click.wav").string()}) {
    SCOPED_TRACE(ref);
    const auto r = render_with(make(ref), opts, assets);
    EXPECT_TRUE(r.warnings.empty()) << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_LT(level(r.audio).first, 2u);
    // Step 8 is tick 1920, frame 48000 at this rate, so this window holds the second hit.
    EXPECT_GT(level(r.audio, 48000, 48000 + 100).peak, 0.2f);
    // The first hit is only 480 frames long, so the hundred frames before the second must be
    // exactly zero.
    EXPECT_EQ(level(r.audio, 48000 - 100, 48000).peak, 0.0f);
  }
  // Without the assets folder the factory reference cannot be resolved.
  const auto r = render_with(make("factory:kits/click"), opts);
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{
                "channel ch1 (Click): missing asset: factory:kits/click: no assets folder configured; it "
                "plays silence"});
  EXPECT_EQ(level(r.audio).peak, 0.0f);
  // The checks above are EXPECT rather than ASSERT, so a failed one does not skip this cleanup.
  std::filesystem::remove_all(assets);
}

TEST(Factory, UnbuildableInstrumentsPlaySilenceWithAWarning) {
  auto p = song();
  add_channel(p, "ch1", "Kick", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}), 0);
  add_channel(p, "ch2", "Gone", model::Instrument(model::Instrument::Sampler{"/no/such/dir/gone.wav", {}}),
              1);
  add_channel(p, "ch3", "Kit", model::Instrument(model::Instrument::Sampler{"factory:kits/a", {}}), 2);
  add_channel(p, "ch4", "Drum", model::Instrument(model::Instrument::Sampler{"factory:drums/nope", {}}), 3);
  add_channel(p, "ch5", "GM",
              model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/none", 0, 0, {}}), 4);
  // Every channel gets hits, so a silent stem can be put down to its instrument and not to an
  // empty row.
  for (const char* ch : {"ch1", "ch2", "ch3", "ch4", "ch5"}) test::steps(p, ch, {0, 4, 8, 12});
  auto o = options();
  o.stems = true;
  const auto r = render_with(p, o);
  // Four warnings for five channels, since ch1 builds. They are expected in channel order, and the
  // count is fatal because the entries are indexed below.
  ASSERT_EQ(r.warnings.size(), 4u);
  // `rfind` with position 0 can match only at the start, so a result of 0 means "starts with". The
  // rest of the text is left open except for its ending, which the loop below checks.
  EXPECT_EQ(r.warnings[0].rfind("channel ch2 (Gone): missing asset: ", 0), 0u) << r.warnings[0];
  EXPECT_EQ(
      r.warnings[1],
      "channel ch3 (Kit): missing asset: factory:kits/a: no assets folder configured; it plays silence");
  EXPECT_EQ(r.warnings[2].rfind("channel ch4 (Drum): missing asset: ", 0), 0u) << r.warnings[2];
  EXPECT_EQ(r.warnings[3],
            "channel ch5 (GM): missing asset: factory:soundfonts/none: no assets folder configured; it plays "
            "silence");
  for (const auto& w : r.warnings) EXPECT_TRUE(w.ends_with("; it plays silence")) << w;
  EXPECT_GT(level(r.stems[0].audio).peak, 0.1f);
  for (std::size_t s = 1; s <= 4; ++s) EXPECT_EQ(level(r.stems[s].audio).peak, 0.0f) << s;
}

// The General MIDI SoundFont the repository links in; tests that need it skip when it is absent.
std::optional<std::filesystem::path> gm_assets() {
  const auto dir = source_assets();
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as absent and
  // the tests skip.
  if (!std::filesystem::is_regular_file(dir / "soundfonts" / "GeneralUser-GS.sf2", ec)) return std::nullopt;
  return dir;
}

// Takes the program before the bank, while the SoundFont record wants the bank first. Programs
// count from 0, and bank 128 is the SoundFont convention for percussion.
model::Instrument gm(std::uint8_t program, std::uint16_t bank = 0, model::ParamMap params = {}) {
  return model::Instrument(
      model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", bank, program, std::move(params)});
}

TEST(Factory, SoundFontChannelsRender) {
  const auto assets = gm_assets();
  if (!assets) GTEST_SKIP() << "no General MIDI SoundFont in the assets folder";
  const auto make = [](bool extra) {
    auto p = song();
    add_channel(p, "ch1", "Piano", gm(0), 0);
    add_channel(p, "ch2", "Bass", gm(33, 0, {{"level", -3.0f}, {"tune", 12.0f}}), 1);
    add_channel(p, "ch3", "Drums", gm(0, 128), 2);
    row(p, "ch1").notes = {note(0, 960, 60), note(0, 960, 64), note(960, 960, 67)};
    row(p, "ch2").notes = {note(480, 480, 36)};
    row(p, "ch3").notes = {note(0, 120, 36), note(960, 120, 38)};
    if (extra) row(p, "ch1").notes.push_back(note(1500, 200, 72));
    return p;
  };
  for (std::uint32_t rate : {22050u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    // A render block of 100 is no multiple of the synthesizer's own block, which is 32, 64 or 128
    // frames at these rates.
    auto o = options(rate, 100);
    o.stems = true;
    const auto a = render_with(make(false), o, assets);
    const auto b = render_with(make(true), o, assets);
    EXPECT_TRUE(a.warnings.empty()) << (a.warnings.empty() ? "" : a.warnings[0]);
    const auto frame = [&](std::int64_t tick) {
      return static_cast<std::size_t>(std::llround(tick * rate / 1920.0));
    };
    for (std::size_t s = 0; s < 3; ++s) {
      const Level l = level(a.stems[s].audio);
      EXPECT_TRUE(l.finite) << s;
      EXPECT_GT(l.peak, 0.01f) << s;
      EXPECT_LT(l.peak, 4.0f) << s;
    }
    EXPECT_LT(level(a.stems[0].audio).first, 8u);
    EXPECT_GE(level(a.stems[1].audio).first, frame(480));
    // Eight frames is tighter than the synthesizer's block. At 44100 Hz tick 480 is frame 11025;
    // rounding to 64-frame blocks would give 11008 or 11072, and both would fail.
    EXPECT_LT(level(a.stems[1].audio).first, frame(480) + 8);
    const std::size_t diff = first_difference(a.audio, b.audio);
    EXPECT_GE(diff, frame(1500));
    EXPECT_LT(diff, frame(1500) + 8);
    EXPECT_EQ(render_with(make(false), o, assets).audio, a.audio);
  }
}

TEST(Factory, SoundFontSynthesizerBlockAndUnusableRates) {
  const auto assets = gm_assets();
  if (!assets) GTEST_SKIP() << "no General MIDI SoundFont in the assets folder";
  DefaultFactory f(assets);
  struct Case {
    std::uint32_t rate;
    int block;
  };
  // The synthesizer's block grows with the rate, which keeps it between 500 and 750 blocks a
  // second: 16000 / 32 = 500, 48000 / 64 = 750, 192000 / 256 = 750.
  for (const Case c : {Case{16000, 32}, Case{22050, 32}, Case{44100, 64}, Case{48000, 64}, Case{96000, 128},
                       Case{192000, 256}}) {
    auto built = f.instrument(gm(0), c.rate);
    ASSERT_TRUE(built.has_value()) << c.rate << ": " << built.error();
    // The factory returns the general instrument type; `block_size` is read from the concrete
    // player.
    auto* player = dynamic_cast<dsp::SoundFontPlayer*>(built->get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->block_size(), c.block) << c.rate;
  }
  // 15999 and 192001 lie one step outside the lowest and highest rates that built above.
  for (std::uint32_t rate : {8000u, 15999u, 192001u}) {
    auto built = f.instrument(gm(0), rate);
    ASSERT_FALSE(built.has_value()) << rate;
    EXPECT_TRUE(built.error().starts_with("unusable asset: SoundFont synthesizer: ")) << built.error();
  }
  // Rendered at 8000 Hz the channel is silent and reported; the synth beside it still plays.
  auto p = song();
  add_channel(p, "ch1", "Piano", gm(0), 0);
  add_channel(p, "ch2", "Lead", model::Instrument::synth(), 1);
  row(p, "ch1").notes = {note(0, 960, 60)};
  row(p, "ch2").notes = {note(0, 960, 60)};
  const auto r = render_with(p, options(8000), assets);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_TRUE(r.warnings[0].starts_with("channel ch1 (Piano): unusable asset: SoundFont synthesizer: "))
      << r.warnings[0];
  EXPECT_TRUE(r.warnings[0].ends_with("; it plays silence"));
  // The piano is silent, so this level in the mix comes from the synth.
  EXPECT_GT(level(r.audio).peak, 0.001f);
}

// ---- effects ----

model::EffectSlot slot(model::EffectKind kind, model::ParamMap params = {}, std::string id = "fx1") {
  model::EffectSlot s;
  s.id = model::EffectId(std::move(id));
  s.kind = kind;
  s.params = std::move(params);
  return s;
}

// A stereo test signal: a 440 Hz sine on the left, a 3 kHz sine on the right, loud, then silence.
std::vector<StereoFrame> test_signal(std::uint32_t rate, std::size_t n) {
  std::vector<StereoFrame> out(n);
  // The second half stays zero, which lets an effect's tail or feedback ring on with no input.
  for (std::size_t i = 0; i < n / 2; ++i) {
    // At 2000 Hz the right tone advances one and a half cycles a frame, so its samples land on
    // zero crossings and that side is nearly silent.
    const double t = static_cast<double>(i) / rate;
    out[i] = {static_cast<float>(0.8 * std::sin(2 * M_PI * 440 * t)),
              static_cast<float>(0.8 * std::sin(2 * M_PI * 3000 * t))};
  }
  return out;
}

// Works in place, in blocks of 64 with a shorter last one. The transport is set before each block
// with an advancing position, so effects that follow the beat see continuous time. The bar is four
// beats.
void run_effect(dsp::EffectDsp& fx, std::vector<StereoFrame>& audio, double samples_per_beat) {
  dsp::TransportInfo info{0, samples_per_beat, samples_per_beat * 4, true};
  for (std::size_t i = 0; i < audio.size(); i += 64) {
    const std::size_t n = std::min<std::size_t>(64, audio.size() - i);
    info.position = i;
    fx.set_transport(info);
    fx.process(std::span(audio).subspan(i, n));
  }
}

// Each instantiation is a plain function with the same signature, so the checks for different
// classes can sit in one table of function pointers.
template <class T>
bool is(dsp::EffectDsp* e) {
  return dynamic_cast<T*>(e) != nullptr;
}

TEST(Factory, EachEffectKindBuildsItsOwnProcessor) {
  using K = model::EffectKind;
  struct Case {
    K kind;
    bool (*is_right)(dsp::EffectDsp*);
  };
  const std::vector<Case> cases{
      {K::Eq, is<dsp::ParametricEq>},       {K::Filter, is<dsp::Filter>},
      {K::Delay, is<dsp::Delay>},           {K::Reverb, is<dsp::Reverb>},
      {K::Distortion, is<dsp::Distortion>}, {K::Compressor, is<dsp::Compressor>},
      {K::Limiter, is<dsp::Limiter>},       {K::Timefx, is<dsp::TimeFx>},
      {K::Multiband, is<dsp::Multiband>},   {K::Saturation, is<dsp::Saturation>},
      {K::Width, is<dsp::StereoWidth>},     {K::Transient, is<dsp::Transient>},
      {K::Sweeten, is<dsp::Sweeten>},       {K::Volshaper, is<dsp::VolShaper>},
  };
  // With the order check in the loop, this ties the table to the full list of kinds: a new kind
  // fails here until it gets an entry.
  ASSERT_EQ(cases.size(), model::effect_kind_count);
  DefaultFactory f;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(model::effect_kind_tag(c.kind)));
    ASSERT_EQ(c.kind, model::all_effect_kinds[i]);
    for (std::uint32_t rate : {2000u, 8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
      auto fx = f.effect(slot(c.kind), rate);
      ASSERT_NE(fx, nullptr);
      EXPECT_TRUE(c.is_right(fx.get())) << rate;
      // Half a second of audio: a quarter second of tone, then a quarter second of silence.
      auto out = test_signal(rate, rate / 2);
      run_effect(*fx, out, rate * 0.5);
      const Level l = level(out);
      EXPECT_TRUE(l.finite) << rate;
      // Below 22050 Hz an effect need only build, be of the right class and stay finite.
      if (rate >= 22050) {
        EXPECT_GT(l.peak, 0.01f) << rate;
      }
    }
  }
  // Nothing to build at a zero rate: the signal passes through.
  auto fx = f.effect(slot(K::Reverb), 0);
  const auto in = test_signal(48000, 256);
  auto out = in;
  // Only 64 of the 256 frames are processed, yet the whole buffer is compared, so a write beyond
  // the span would show as well.
  fx->process(std::span(out).subspan(0, 64));
  EXPECT_EQ(out, in);
}

TEST(Factory, StoredEffectParametersReachTheProcessor) {
  DefaultFactory f;
  // A new processor and a new signal each time, so no filter state carries over and results can be
  // compared exactly.
  const auto right_level = [&](const model::EffectSlot& s) {
    auto fx = f.effect(s, 48000);
    auto audio = test_signal(48000, 24000);
    run_effect(*fx, audio, 24000);
    float peak = 0.0f;
    // The tone fills frames 0 to 11999. Skipping the first 4000 keeps the filter's settling out of
    // the peak.
    for (std::size_t i = 4000; i < 12000; ++i) peak = std::max(peak, std::fabs(audio[i].right));
    return peak;
  };
  // The 3 kHz tone passes the default low-pass (12 kHz) and is cut by one at 200 Hz; a NaN and an
  // unknown entry change nothing.
  const float open = right_level(slot(model::EffectKind::Filter));
  EXPECT_GT(open, 0.7f);
  // 3 kHz is fifteen times the 200 Hz cutoff. A first-order slope would leave about 1/15, or
  // 0.067, so the 0.05 limit asks for a steeper filter.
  EXPECT_LT(right_level(slot(model::EffectKind::Filter, {{"cutoff", 200.0f}})), open * 0.05f);
  EXPECT_EQ(right_level(slot(model::EffectKind::Filter, {{"cutoff", NAN}, {"zz", 1.0f}})), open);
  // A limiter's latency is its look-ahead and is reported through the render.
  auto limiter = f.effect(slot(model::EffectKind::Limiter), 48000);
  EXPECT_GT(limiter->latency_samples(), 0u);
}

TEST(Factory, SongWithEffectChainsRendersRepeatably) {
  const auto presets = dsp::synth_presets();
  auto p = song();
  add_channel(p, "ch1", "Lead", presets[presets.size() / 2].instrument(), 0);
  add_channel(p, "ch2", "Kick", model::Instrument(model::Instrument::Sampler{"factory:drums/kick", {}}), 1);
  row(p, "ch1").notes = {note(0, 900, 60), note(960, 900, 64), note(1920, 900, 67), note(2880, 900, 72)};
  test::steps(p, "ch2", {0, 4, 8, 12});
  std::vector<model::EffectSlot> chain;
  int n = 0;
  // Each slot gets its own id, fx1, fx2 and so on, as the helper's default would repeat one id
  // along the chain.
  for (auto kind : model::all_effect_kinds) chain.push_back(slot(kind, {}, "fx" + std::to_string(++n)));
  p.track_mut(0).effects = chain;
  p.track_mut(1).effects = {slot(model::EffectKind::Compressor, {{"threshold", -30.0f}}, "fxc"),
                            slot(model::EffectKind::Saturation, {}, "fxs")};
  p.master_mut().effects = {slot(model::EffectKind::Limiter, {}, "fxl")};
  auto o = options(44100, 512);
  // A fixed tail renders past the end of the bar, so the decay of the delay and reverb is part of
  // the comparison too.
  o.tail = TailMode::Fixed;
  o.tail_seconds = 0.5;
  const auto a = render_with(p, o);
  EXPECT_TRUE(a.warnings.empty());
  const Level l = level(a.audio);
  EXPECT_TRUE(l.finite);
  EXPECT_GT(l.peak, 0.05f);
  EXPECT_GT(a.latency, 0u);
  // 88200 frames for the bar plus 22050 for the tail, 110250 in all. The latency checked above is
  // non-zero but does not lengthen the audio.
  EXPECT_EQ(a.audio.size(), 2 * 44100u + 44100u / 2);
  // 512 repeats the first render's setting and tests plain repeatability; 64 and 100 test that the
  // block size leaves no trace in any effect.
  for (std::size_t block : {64u, 100u, 512u}) {
    o.block = block;
    EXPECT_EQ(render_with(p, o).audio, a.audio) << block;
  }
}

}  // namespace
}  // namespace tavrin::engine
