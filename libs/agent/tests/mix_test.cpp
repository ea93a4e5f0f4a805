// Mix strips and roles, styles and targets, stem measurement and the shared mix measures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "agent/kept_audio.hpp"
#include "agent/mix/mix_measure.hpp"
#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_strips.hpp"
#include "agent/mix/mix_style.hpp"

namespace tavrin::agent::mix {
namespace {

using model::Instrument;

// `ref` is either a factory id such as "factory:drums/kick" or a path such as "user/x.wav"; the
// sampler's second member stays empty.
Instrument sampler(std::string ref) {
  return Instrument::Sampler{std::move(ref), {}};
}
Instrument synth(std::string preset = "") {
  return Instrument::SynthPatch{std::move(preset), {}};
}
// The bank separates drum kits from melodic presets: the role cases expect 128 and 120 to be read
// as drums and 0 as a pitched instrument.
Instrument kit(std::uint16_t bank = 128) {
  return Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", bank, 0, {}};
}

// Fluent builder for a small project. The methods return the same Song, so calls chain, and
// channels get the ids ch1, ch2 and so on in the order they are added.
struct Song {
  model::Project p = model::Project::create("Song");
  int next = 1;

  // Drops whatever channels `create` made, so a track holds just what the test puts on it.
  Song() { p.channels.clear(); }
  // Adds a channel on `track` playing `pitches` in the first pattern.
  Song& ch(std::string name, Instrument inst, std::size_t track, std::vector<int> pitches = {},
           bool mute = false) {
    model::Channel c;
    c.id = model::ChannelId("ch" + std::to_string(next++));
    c.name = std::move(name);
    c.instrument = std::move(inst);
    c.mixer_track = track;
    c.mute = mute;
    if (!pitches.empty()) {
      // The row is keyed by the channel's id, so it has to be filled before `c` is moved into the
      // project below. Without pitches no row is made, which is how a case gets a channel without
      // notes.
      auto& row = p.pattern_mut(0).rows[c.id];
      for (int pitch : pitches) {
        // The pitch alone is set; position and length keep their defaults, so the notes of one
        // call all sit at the same place.
        model::Note n;
        n.pitch = static_cast<model::Pitch>(pitch);
        row.notes.push_back(n);
      }
    }
    p.channels.emplace_back(std::move(c));
    return *this;
  }
  Song& name(std::size_t track, std::string n) {
    p.track_mut(track).name = std::move(n);
    return *this;
  }
};

// Each case puts its channels or name on track 0 and reads the role of the first strip, so the
// other tracks play no part in the result.
TEST(MixStrips, Roles) {
  struct Case {
    const char* what;
    Song song;
    Role role;
  };
  std::vector<Case> cases;
  // The builder returns an lvalue reference, so without std::move the Song would be copied. The
  // temporary lives to the end of the statement, after its contents have moved into the case.
  cases.push_back({"empty 808 track", std::move(Song().name(0, "808 Bus")), Role::Bass});
  cases.push_back({"empty BD track", std::move(Song().name(0, "BD")), Role::Kick});
  cases.push_back({"empty Pad track", std::move(Song().name(0, "Pad")), Role::Music});
  cases.push_back(
      {"factory kick", std::move(Song().ch("Kick", sampler("factory:drums/kick"), 0)), Role::Kick});
  cases.push_back(
      {"kick and hat",
       std::move(
           Song().ch("Kick", sampler("factory:drums/kick"), 0).ch("Hat", sampler("factory:drums/hat"), 0)),
       Role::Kick});
  cases.push_back(
      {"kick and keys",
       std::move(Song().ch("Kick", sampler("factory:drums/kick"), 0).ch("Keys", synth(), 0, {60})),
       Role::Music});
  cases.push_back(
      {"kick and bass",
       std::move(Song().ch("Kick", sampler("factory:drums/kick"), 0).ch("Bass", synth(), 0, {40})),
       Role::KickBass});
  cases.push_back(
      {"snare alone", std::move(Song().ch("Snare", sampler("factory:drums/snare"), 0)), Role::Snare});
  cases.push_back(
      {"snare and hat",
       std::move(
           Song().ch("Snare", sampler("factory:drums/snare"), 0).ch("Hat", sampler("factory:drums/hat"), 0)),
       Role::Drums});
  // These two differ in name and pitch but use the same sample reference, so the role cannot come
  // from the sampler's reference alone.
  cases.push_back({"perc sample", std::move(Song().ch("Perc", sampler("user/x.wav"), 0, {50})), Role::Drums});
  cases.push_back({"sub sample", std::move(Song().ch("Sub", sampler("user/x.wav"), 0, {30})), Role::Bass});
  // The edge for a synth is a mean pitch of 48: (47 + 49) / 2 = 48 is still Music, while 47.5 in
  // the next case is Bass. The name "Lead" is the same in both.
  cases.push_back({"synth mean 48", std::move(Song().ch("Lead", synth(), 0, {47, 49})), Role::Music});
  cases.push_back({"synth mean 47.5", std::move(Song().ch("Lead", synth(), 0, {47, 48})), Role::Bass});
  // General MIDI keys: 36 is a bass drum, 38 a snare, 42 a closed hat. Two kick notes of three
  // make the strip a Kick; one of two, in the next case, is not enough and gives Drums.
  cases.push_back({"kit 36 36 42", std::move(Song().ch("Kit", kit(), 0, {36, 36, 42})), Role::Kick});
  cases.push_back({"kit 36 42", std::move(Song().ch("Kit", kit(), 0, {36, 42})), Role::Drums});
  cases.push_back({"kit 38 38 42", std::move(Song().ch("Kit", kit(), 0, {38, 38, 42})), Role::Snare});
  cases.push_back({"kit without notes", std::move(Song().ch("Kit", kit(120), 0)), Role::Drums});
  // On a melodic bank key 36 is a low note, not a kick drum, so the strip is judged by pitch like
  // a synth.
  cases.push_back({"piano bank 0", std::move(Song().ch("Piano", kit(0), 0, {36})), Role::Bass});
  for (auto& c : cases) {
    auto s = strips(c.song.p);
    // One strip per mixer track, in track order. The assert stops the test before `s[0]` could be
    // read from an empty result.
    ASSERT_EQ(s.size(), c.song.p.mixer.tracks.size()) << c.what;
    EXPECT_EQ(s[0].role, c.role) << c.what << " got " << role_name(s[0].role);
  }
}

TEST(MixStrips, SendBusLowestNoteMuteLock) {
  Song song;
  song.ch("Bass", synth(), 0, {40, 33, 45}).ch("Kick", sampler("factory:drums/kick"), 0, {20});
  // Track 1 has a single channel and it is muted, so the strip counts as muted. Track 2 has one
  // muted and one sounding channel and does not.
  song.ch("Keys", synth(), 1, {60}, true);
  song.ch("A", synth(), 2, {60}, true).ch("B", synth(), 2, {62});
  song.p.track_mut(3).is_send = true;
  song.p.track_mut(4).output = 3;  // sends feed 3, still a send
  // Being the output of another track turns track 6 into a Bus. Track 3 receives track 4 in the
  // same way, but its send flag takes precedence.
  song.p.track_mut(5).output = 6;
  // Track 7 has no channels, so its muted state can come only from the track's own flag.
  song.p.track_mut(7).mute = true;
  song.p.track_mut(7).mix_lock = true;
  auto s = strips(song.p);
  EXPECT_EQ(s[0].lowest_note, std::optional<std::uint8_t>(33));  // the kick sample's note does not count
  EXPECT_TRUE(s[1].muted);
  EXPECT_FALSE(s[2].muted);
  EXPECT_EQ(s[3].role, Role::Send);
  EXPECT_EQ(s[6].role, Role::Bus);
  EXPECT_TRUE(s[7].muted);
  EXPECT_TRUE(s[7].locked);
  EXPECT_FALSE(s[7].has_channels);
  // Labels count from one: track index 0 is shown as m1.
  EXPECT_EQ(strip_label(s[0]), "m1 \"" + song.p.mixer.tracks[0]->name + "\"");
  // Must stay last, since the label check above still reads the first track.
  song.p.mixer.tracks.clear();
  EXPECT_TRUE(strips(song.p).empty());
}

TEST(MixStyle, TablesAndNames) {
  for (std::size_t i = 0; i < kStyleCount; ++i) {
    auto s = static_cast<Style>(i);
    auto [lo, hi] = window(s);
    // The target is the midpoint of the loudness window, compared exactly. A new style has to keep
    // its target and window in step, and its name must map back to it.
    EXPECT_EQ(target(s), (lo + hi) / 2);
    EXPECT_EQ(style_from_name(style_name(s)), s);
  }
  EXPECT_EQ(target(Style::Trap), -8.0);
  // Name lookup minds case: the upper-case form is refused rather than matched to Style::Edm.
  EXPECT_FALSE(style_from_name("EDM"));
  EXPECT_EQ(ducking_from_name("volshaper"), Ducking::Volshaper);
}

TEST(MixStyle, Infer) {
  struct Case {
    double bpm;
    std::vector<std::pair<std::string, Instrument>> chans;
    bool muted;
    Style style;
    // Left empty where just the style matters; the loop then skips the text comparison.
    std::string reason;
  };
  // The cases sit on the rule's edges. With a growl, 130 BPM is Dubstep and 129.9 is Edm; an 808
  // gives Trap at 70 BPM but not at 92. A muted Wobble is ignored, so 140 BPM falls back to
  // Streaming, and a song without channels is still judged by its tempo.
  const std::vector<Case> cases = {
      {140, {{"Wobble", synth()}}, false, Style::Dubstep, "140 BPM，有 wobble / growl 一类的声音"},
      {100, {{"Wobble", synth()}}, false, Style::Edm, "100 BPM，有 wobble / growl"},
      {70, {{"808", synth()}}, false, Style::Trap, "70 BPM，有 808"},
      {128, {{"Kick", sampler("factory:drums/kick")}}, false, Style::Edm, "128 BPM，四拍底鼓的速度"},
      {85, {{"Piano", synth()}}, false, Style::Lofi, "85 BPM，慢速，没有 808 和 wobble"},
      {110, {{"Piano", synth()}}, false, Style::Streaming, "110 BPM，没认出特定风格，按流媒体标准"},
      {130, {{"Growl", synth()}}, false, Style::Dubstep, ""},
      {80, {{"Growl", synth()}}, false, Style::Dubstep, ""},
      {129.9, {{"Growl", synth()}}, false, Style::Edm, ""},
      {140, {{"Wobble", synth()}}, true, Style::Streaming, ""},
      {92, {{"808", synth()}}, false, Style::Streaming, ""},
      {70, {}, false, Style::Lofi, ""},
  };
  for (const auto& c : cases) {
    Song song;
    song.p.tempo_bpm = c.bpm;
    // The channels get no notes, so the style has to follow from tempo, names, instruments and
    // mute state.
    for (const auto& [n, i] : c.chans) song.ch(n, i, 0, {}, c.muted);
    auto [style, reason] = infer_style(song.p);
    EXPECT_EQ(style, c.style) << c.bpm;
    if (!c.reason.empty()) {
      EXPECT_EQ(reason, c.reason);
    }
  }
}

// Identical left and right channels, starting at phase zero. `amp` is the linear peak and the
// length is truncated to whole frames: 2.0 s at 48000 gives 96000.
std::vector<analyze::Frame> sine(double hz, double amp, double seconds, std::uint32_t rate = 48000) {
  std::vector<analyze::Frame> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    float v = static_cast<float>(amp * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    out[i] = {v, v};
  }
  return out;
}

// The render result and the analysis code use separate frame types, so samples are copied field by
// field.
std::vector<dsp::StereoFrame> to_stereo(const std::vector<analyze::Frame>& f) {
  std::vector<dsp::StereoFrame> out;
  for (auto x : f) out.push_back({x.left, x.right});
  return out;
}

TEST(MixMeasure, StemsAndFundamental) {
  engine::RenderResult audio;
  audio.sample_rate = 48000;
  const auto bass = sine(55, 0.1, 2.0);
  audio.audio = to_stereo(bass);
  // The last field is the strip index. This stem is pure silence, with −0.0 on the left to check
  // that negative zero counts as zero too, and it is expected to be left out.
  audio.stems.push_back({"zero", std::vector<dsp::StereoFrame>(1000, {-0.0f, 0.0f}), 0});
  audio.stems.push_back({"bass", to_stereo(bass), 1});
  std::vector<dsp::StereoFrame> one(1000);
  // A single non-zero sample is enough for a stem to be kept.
  one[500].left = 0.5f;
  audio.stems.push_back({"click", one, 2});
  // A peak of 0.0005 is 20·log10(0.0005) ≈ −66 dB: loud enough to be kept as a stem, too quiet for
  // a fundamental to be reported.
  audio.stems.push_back({"quiet", to_stereo(sine(55, 0.0005, 1.0)), 3});
  auto kept = keep_result(audio, RenderPlace{});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  auto m = measure_audio(*kept);
  EXPECT_EQ(m.seconds, 2.0);
  // Dropping the silent stem shifts positions but not indices: position 0 holds strip 1. Look
  // strips up by `index`, not by place in the vector.
  ASSERT_EQ(m.stems.size(), 3u);
  EXPECT_EQ(m.stems[0].index, 1u);
  EXPECT_EQ(m.stems[0].fundamental_hz, std::optional<double>(55.0));
  EXPECT_EQ(m.stems[1].index, 2u);
  EXPECT_EQ(m.stems[2].index, 3u);
  EXPECT_FALSE(m.stems[2].fundamental_hz);  // −66 dB in the low band
  audio.stems.clear();
  EXPECT_TRUE(measure_audio(*keep_result(audio, RenderPlace{})).stems.empty());
}

class FailingBackend : public AudioBackend {
 public:
  int calls = 0;
  std::string name() const override { return "engine"; }
  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project&,
                                                                          const RenderRequest& r,
                                                                          const RenderPlace&) override {
    ++calls;
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function with a result.
    EXPECT_TRUE(r.stems);
    EXPECT_EQ(r.tail_seconds, 1.0);
    return std::unexpected(std::string("disk full"));
  }
  std::expected<std::string, std::string> export_midi(const model::Project&,
                                                      const std::optional<model::PatternId>&) override {
    return "";
  }
  std::expected<PlayInfo, std::string> play(const model::Project&,
                                            std::optional<std::pair<model::Ticks, model::Ticks>>,
                                            const std::optional<model::PatternId>&, bool) override {
    return PlayInfo{};
  }
  std::expected<void, std::string> stop() override { return {}; }
  std::optional<std::filesystem::path> assets_root() const override { return std::nullopt; }
};

TEST(MixMeasure, RenderRefusals) {
  FailingBackend b;
  Song song;
  auto r = render(b, song.p, {}, true, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kEmptyPlaylist);
  // The empty playlist is refused before the back end is reached, so no render is spent on it.
  EXPECT_EQ(b.calls, 0);
  // A default clip is enough to pass the playlist check. The second call then reaches the back
  // end, whose error comes back with a prefix.
  song.p.playlist.clips.push_back(model::PatternClip{});
  r = render(b, song.p, {}, true, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "渲染失败：disk full");
}

// Sets just the audio and the index; the other measurements keep their defaults. The frames are
// moved into a shared, read-only buffer.
StripMeasure stem_with(std::vector<analyze::Frame> frames, std::size_t index) {
  StripMeasure m;
  m.audio = std::make_shared<const StemFrames>(std::move(frames));
  m.index = index;
  return m;
}

TEST(MixMeasures, Ducking) {
  const std::uint32_t rate = 1000;  // hop = 50 frames
  auto constant = stem_with(std::vector<analyze::Frame>(2000, {0.5f, 0.5f}), 0);
  // The first field is the onset's frame, so hits are 400 frames, or eight hops, apart.
  std::vector<analyze::Onset> onsets = {{0, 0, 1}, {400, 0, 1}, {800, 0, 1}};
  auto d = ducking(onsets, constant, rate);
  ASSERT_TRUE(d);
  EXPECT_NEAR(*d, 0.0, 1e-9);
  // Two hits just two hops apart, and below a lone hit, give no value at all rather than 0 dB,
  // which would read as "no ducking".
  EXPECT_FALSE(ducking(std::vector<analyze::Onset>{{0, 0, 1}, {100, 0, 1}}, constant, rate));
  EXPECT_FALSE(ducking(std::vector<analyze::Onset>{{0, 0, 1}}, constant, rate));
  // Quiet at the hits, loud between them: −20 dB.
  std::vector<analyze::Frame> pump(2000, {1.0f, 1.0f});
  // Each dip lasts 50 frames, exactly one hop, so the level at a hit is not blended with the loud
  // part: 0.1 against 1.0 is 20·log10(0.1) = −20 dB.
  for (int h : {0, 400, 800})
    for (int i = 0; i < 50; ++i) pump[h + i] = {0.1f, 0.1f};
  auto p = ducking(onsets, stem_with(pump, 0), rate);
  ASSERT_TRUE(p);
  EXPECT_NEAR(*p, -20.0, 1e-4);
}

TEST(MixMeasures, RatioErrors) {
  Song song;
  song.ch("Kick", sampler("factory:drums/kick"), 0).ch("Snare", sampler("factory:drums/snare"), 1);
  // The muted Keys2 and the send on track 4 are given −5 LUFS below. If they were counted they
  // would pull the median up and change all three errors.
  song.ch("Keys", synth(), 2, {60}).ch("Keys2", synth(), 3, {60}, true);
  song.p.track_mut(4).is_send = true;
  auto s = strips(song.p);
  std::vector<StripMeasure> ms;
  for (auto [i, lufs] :
       std::vector<std::pair<std::size_t, double>>{{0, -10}, {1, -14}, {2, -25}, {3, -5}, {4, -5}}) {
    StripMeasure m;
    m.index = i;
    m.report.loudness.integrated_lufs = lufs;
    ms.push_back(m);
  }
  // Raw errors −10, −12 and −20: median −12.
  auto e = ratio_errors(s, ms, Style::Streaming);
  ASSERT_EQ(e.size(), 3u);
  // An error is the loudness minus the role's offset, then minus the median. The kick gives −10 −
  // (−12) = 2; the snare's raw −12 is its −14 less an offset of −2; the keys give −20 + 12 = −8.
  EXPECT_EQ(e[0], std::make_pair(std::size_t{0}, 2.0));
  EXPECT_EQ(e[1], std::make_pair(std::size_t{1}, 0.0));
  EXPECT_EQ(e[2], std::make_pair(std::size_t{2}, -8.0));
  ms.resize(2);
  e = ratio_errors(s, ms, Style::Streaming);
  ASSERT_EQ(e.size(), 2u);
  // With two strips left the raw errors are −10 and −12. The expected 2.0 shows that the lower one
  // serves as the median; averaging them to −11 would give 1.0.
  EXPECT_EQ(e[0].second, 2.0);
  ms.resize(1);
  // A balance needs something to compare with, so one strip yields no errors.
  EXPECT_TRUE(ratio_errors(s, ms, Style::Streaming).empty());
  EXPECT_EQ(role_offset(Role::Bass, Style::Edm), 0.0);
  EXPECT_EQ(role_offset(Role::Bass, Style::Lofi), -2.0);
}

model::EffectSlot slot(model::EffectKind k, bool enabled = true, model::ParamMap p = {}) {
  model::EffectSlot s;
  s.kind = k;
  s.enabled = enabled;
  s.params = std::move(p);
  return s;
}

TEST(MixMeasures, MasterChainEqAndDips) {
  using K = model::EffectKind;
  // The reverb shows that extra effects are tolerated. The saturation starts disabled, which is
  // fine for Streaming but counts as absent for Edm.
  std::vector<model::EffectSlot> chain = {slot(K::Reverb), slot(K::Eq), slot(K::Multiband),
                                          slot(K::Saturation, false), slot(K::Limiter)};
  EXPECT_TRUE(master_chain_ok(chain, Style::Streaming));
  EXPECT_FALSE(master_chain_ok(chain, Style::Edm));
  chain[3].enabled = true;
  EXPECT_TRUE(master_chain_ok(chain, Style::Edm));
  // Order matters as well as presence: here the limiter comes before the multiband.
  EXPECT_FALSE(
      master_chain_ok(std::vector{slot(K::Eq), slot(K::Limiter), slot(K::Multiband)}, Style::Streaming));
  EXPECT_FALSE(master_chain_ok(std::vector{slot(K::Limiter)}, Style::Streaming));

  EXPECT_EQ(master_eq_params(0.36, 0.01).size(), 7u);
  EXPECT_TRUE(master_eq_params(0.35, 0.02).empty());
  // 0.354 exceeds 0.35 yet still changes nothing, so the bound is not a plain comparison with
  // 0.35; to two decimals the values are equal. Likewise 0.0149 below is 0.01 to two decimals and
  // does act.
  EXPECT_EQ(master_eq_params(0.354, 0.5).size(), 0u);
  EXPECT_EQ(master_eq_params(0.2, 0.0149).size(), 3u);

  // A band counts as a dip when its frequency lies in the range, its cut is deep enough and its
  // slot is enabled. −3 dB at 250 Hz passes for 120 to 500; −1 dB is too shallow.
  auto eq = std::vector{slot(K::Eq, true, params({{"b2_gain", -3}, {"b2_freq", 250}}))};
  EXPECT_TRUE(has_dip(eq, 120, 500));
  EXPECT_FALSE(has_dip(eq, 500, 2000));
  eq[0].params["b2_gain"] = -1;
  EXPECT_FALSE(has_dip(eq, 120, 500));
  // The deep cut is restored first, so the disabled slot is the sole reason for the next refusal.
  eq[0].params["b2_gain"] = -3;
  eq[0].enabled = false;
  EXPECT_FALSE(has_dip(eq, 120, 500));

  // A repeated key keeps its last value.
  auto p = params({{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(p.at("a"), 3.0f);
}

TEST(MixMeasures, MaskingCandidatesAndThresholds) {
  Song song;
  song.ch("Keys", synth(), 0, {60}).ch("Pad", synth(), 1, {60}).ch("Muted", synth(), 2, {60}, true);
  song.p.track_mut(3).is_send = true;
  auto s = strips(song.p);
  Measurement m;
  m.sample_rate = 48000;
  analyze::BandLevels active{};
  active[1] = -20.0;
  for (std::size_t i = 0; i < 4; ++i) {
    StripMeasure sm;
    sm.index = i;
    // Share 0.3 and level −45 dB are the lowest values that still pass. The checks at the end
    // lower one at a time on a single strip, which shows that both strips of a pair must qualify.
    sm.report.bands[1].share = 0.3;
    sm.report.bands[1].level_db = -45.0;
    // The three envelope frames are identical in all strips, so the pair is active together
    // throughout and the overlap is exactly 1.0.
    sm.envelopes.levels = {active, active, active};
    sm.audio = std::make_shared<const StemFrames>(std::vector<analyze::Frame>{});
    m.stems.push_back(sm);
  }
  auto out = maskings(s, m);
  ASSERT_EQ(out.size(), 1u);  // the muted strip and the send never pair
  EXPECT_EQ(out[0].a, 0u);
  EXPECT_EQ(out[0].b, 1u);
  EXPECT_EQ(out[0].band, "low-mid");
  EXPECT_EQ(out[0].overlap, 1.0);
  EXPECT_EQ(out[0].level_gap_db, std::optional<double>(0.0));
  m.stems[1].report.bands[1].level_db = -45.1;
  EXPECT_TRUE(maskings(s, m).empty());
  // Back to the passing level, so that the share alone decides the last check.
  m.stems[1].report.bands[1].level_db = -45.0;
  m.stems[1].report.bands[1].share = 0.2999;
  EXPECT_TRUE(maskings(s, m).empty());
}

// The basses duck under one kick, the loudest that sounds: a louder kick wins, the earlier on a tie, a
// locked one may be the trigger, a muted one or one without a measured loudness never is. Every bass that
// sounds and is measured is judged against it, locked or not; a muted one is not.
TEST(MixMeasures, KickBassTriggerIsTheLoudestKickThatSounds) {
  struct Case {
    std::string what;
    std::optional<double> first, second;  // the kicks' loudness
    bool first_muted = false;
    // No value means that no kick qualifies, and then no bass is judged.
    std::optional<std::size_t> trigger;
  };
  const std::vector<Case> cases = {
      {"louder second, locked", -12.0, -10.0, false, 1},
      {"equal loudness", -10.0, -10.0, false, 0},
      {"louder first muted", -8.0, -12.0, true, 1},
      {"second without a loudness", -12.0, std::nullopt, false, 0},
      {"no loudness at all", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Song song;
    song.ch("Kick", sampler("factory:drums/kick"), 0, {}, c.first_muted)
        .ch("Kick 2", sampler("factory:drums/kick"), 1)
        .ch("Bass", synth(), 2)
        .ch("Bass 2", synth(), 3, {}, true);
    // The second kick and the first bass are locked in all the cases, so a lock that wrongly
    // excluded either would show up here.
    song.p.track_mut(1).mix_lock = true;
    song.p.track_mut(2).mix_lock = true;
    const auto s = strips(song.p);
    Measurement m;
    m.sample_rate = 48000;
    analyze::BandLevels low{};
    low[0] = -20.0;
    for (std::size_t i = 0; i < 4; ++i) {
      StripMeasure sm;
      sm.index = i;
      // Only the kicks are given a loudness. The basses keep the default, and strip 2 is still
      // expected in the pairs.
      if (i == 0) sm.report.loudness.integrated_lufs = c.first;
      if (i == 1) sm.report.loudness.integrated_lufs = c.second;
      // Kicks and basses share the same activity in band 0, so they sound together in the lows and
      // the bass needs ducking.
      sm.envelopes.levels = {low, low, low};
      sm.audio = std::make_shared<const StemFrames>(std::vector<analyze::Frame>{});
      m.stems.push_back(sm);
    }
    const KickBassPairs judged = kick_bass_pairs(s, m, song.p);
    EXPECT_EQ(judged.kick, c.trigger) << c.what;
    if (!c.trigger) {
      EXPECT_TRUE(judged.pairs.empty()) << c.what;
      // There is no pair to look at, so the checks below, which index the first one, must be
      // skipped.
      continue;
    }
    ASSERT_EQ(judged.pairs.size(), 1u) << c.what;
    EXPECT_EQ(judged.pairs[0].bass, 2u) << c.what;
    EXPECT_EQ(judged.pairs[0].ducking, BassDucking::Needed) << c.what;
    // The bass's chain comes from the project handed in.
    model::Project keyed = song.p;
    model::EffectSlot comp;
    comp.id = model::EffectId("fx9");
    comp.kind = model::EffectKind::Compressor;
    // The same compressor gives Already whether the trigger is strip 0 or strip 1. Strips and
    // measurements are reused unchanged, so the new effect is the sole difference from the Needed
    // result.
    comp.params = params({{"sidechain", 1}});
    keyed.track_mut(2).effects = {comp};
    EXPECT_EQ(kick_bass_pairs(s, m, keyed).pairs[0].ducking, BassDucking::Already) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::agent::mix
