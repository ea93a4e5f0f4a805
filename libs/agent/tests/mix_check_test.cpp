// The mix check report: master findings, strip and pair findings with their fixes, ordering, text and JSON,
// on synthetic measurements.
#include "agent/mix/mix_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/mix/mix_plan.hpp"

namespace tavrin::agent::mix {
namespace {

using K = model::EffectKind;

model::EffectSlot slot(std::string id, K kind, model::ParamMap p = {}, bool enabled = true) {
  model::EffectSlot s;
  s.id = model::EffectId(id);
  s.kind = kind;
  s.params = std::move(p);
  s.enabled = enabled;
  return s;
}

struct Fixture {
  model::Project p = model::Project::create("Song");
  Measurement m;

  Fixture() {
    p.channels.clear();
    m.sample_rate = 48000;
    // A master that breaks nothing: loud enough for streaming, chain in order.
    m.master.loudness.integrated_lufs = -14.0;
    m.master.loudness.true_peak_db = -2.0;
    m.master.bands[1].share = 0.2;
    m.master.bands[4].share = 0.1;
    p.master_mut().effects = {slot("fx1", K::Eq), slot("fx2", K::Multiband), slot("fx3", K::Limiter)};
  }
  StripMeasure& stem(std::size_t index, double lufs) {
    StripMeasure s;
    s.index = index;
    s.report.loudness.integrated_lufs = lufs;
    s.audio = std::make_shared<const StemFrames>(std::vector<analyze::Frame>{});
    m.stems.push_back(s);
    return m.stems.back();
  }
  void channel(std::string name, model::Instrument inst, std::size_t track) {
    model::Channel c;
    c.id = model::ChannelId("ch" + std::to_string(p.channels.size() + 1));
    c.name = std::move(name);
    c.instrument = std::move(inst);
    c.mixer_track = track;
    p.channels.emplace_back(std::move(c));
  }
  // A kick and a bass on the first two strips, the kick first or second, both measured in the low band
  // (`kick_low` and `bass_low` dB in each of three windows). Gives the kick's and the bass's track indices.
  std::pair<std::size_t, std::size_t> kick_and_bass(bool kick_first, double kick_low = -10.0,
                                                    double bass_low = -10.0) {
    const std::size_t kick = kick_first ? 0 : 1;
    const std::size_t bass = kick_first ? 1 : 0;
    channel("Kick", model::Instrument::Sampler{"factory:drums/kick", {}}, kick);
    channel("Bass", model::Instrument::SynthPatch{"", {}}, bass);
    for (std::size_t i : {0u, 1u}) {
      analyze::BandLevels on{};
      on[0] = i == kick ? kick_low : bass_low;
      auto& s = stem(i, -10);
      s.report.bands[0].share = 0.6;
      s.report.bands[0].level_db = -12;
      s.envelopes.levels = {on, on, on};
    }
    return {kick, bass};
  }
  Check run(Style style = Style::Streaming) { return check(p, m, style, "test"); }
};

std::vector<Finding> rule(const Check& c, std::string_view r) {
  std::vector<Finding> out;
  for (const auto& f : c.findings) {
    if (f.rule == r) out.push_back(f);
  }
  return out;
}

std::string dump(const Json& j) {
  return j.dump();
}

TEST(MixCheck, CleanMasterHasNoFindings) {
  Fixture f;
  auto c = f.run();
  EXPECT_TRUE(c.findings.empty());
  EXPECT_EQ(c.target_lufs, std::make_pair(-15.0, -13.0));
  EXPECT_NE(text(c).find("\nfindings: none — no mixing rule is broken\nneeds_human_listen: true"),
            std::string::npos);
  EXPECT_NE(text(c).find("low end side/mid mono"), std::string::npos);
}

TEST(MixCheck, Clipping) {
  Fixture f;
  f.m.master.loudness.true_peak_db = -0.5;
  auto c = f.run();
  auto fs = rule(c, "clipping");
  ASSERT_EQ(fs.size(), 1u);
  EXPECT_EQ(fs[0].severity, Severity::Problem);
  EXPECT_TRUE(fs[0].reason.starts_with("主输出真峰值 -0.5 dBTP：超过 -1 dBTP")) << fs[0].reason;
  ASSERT_EQ(fs[0].fix.size(), 3u);
  // The default ceiling (−1) comes down by the overshoot over −1.1 dBTP.
  EXPECT_EQ(dump(fs[0].fix[0]), R"({"tool":"set_params","effect":"fx3","params":{"ceiling":-1.6}})");
  EXPECT_EQ(dump(fs[0].fix[1]), R"({"tool":"mix_assist","rules":["gain"]})");
  EXPECT_EQ(dump(fs[0].fix[2]), R"({"tool":"mix_assist","rules":["master"]})");
  f.m.master.loudness.true_peak_db = 0.2;
  f.m.master.clipping.clipped_samples = 37;
  EXPECT_TRUE(rule(f.run(), "clipping")[0].reason.starts_with("主输出真峰值 +0.2 dBTP，37 个采样削波：超过"));
  f.m.master.loudness.true_peak_db = -1.0;
  f.m.master.clipping.clipped_samples = 0;
  EXPECT_TRUE(rule(f.run(), "clipping").empty());
}

TEST(MixCheck, ClippingFixNeverRaisesTheCeiling) {
  struct Case {
    std::optional<float> ceiling;  // none: the limiter's default (−1)
    double true_peak;
    std::uint64_t clipped;
    double fixed;
  };
  const std::vector<Case> cases = {
      {-0.1f, -0.5, 0, -1.0},  // a ceiling above −1 comes to −1
      {-1.5f, -0.3, 0, -2.3},  // already lower and still over: lower again, never back to −1
      {-1.5f, 0.2, 0, -2.8},
      {-3.0f, -2.0, 12, -3.0},  // clipped samples under a low peak: the ceiling stays
      {-11.0f, 1.0, 0, -12.0},  // the parameter's floor
      {std::nullopt, -0.5, 0, -1.6},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.ceiling) f.p.master_mut().effects[2].params["ceiling"] = *c.ceiling;
    f.m.master.loudness.true_peak_db = c.true_peak;
    f.m.master.clipping.clipped_samples = c.clipped;
    auto fs = rule(f.run(), "clipping");
    ASSERT_EQ(fs.size(), 1u) << c.true_peak;
    EXPECT_EQ(fs[0].fix[0]["params"]["ceiling"].get<double>(), c.fixed)
        << c.ceiling.value_or(-1) << " " << c.true_peak;
    if (c.ceiling) {
      EXPECT_LE(c.fixed, std::min(-1.0, static_cast<double>(*c.ceiling)));
    }
  }
}

TEST(MixCheck, LoudnessWindowAndLimiterThreshold) {
  struct Case {
    double lufs;
    bool limiter;
    std::optional<Severity> sev;
    std::string first_fix;
  };
  const std::vector<Case> cases = {
      {-15.9, true, std::nullopt, ""},
      {-16.5, true, Severity::Suggestion,
       R"({"tool":"set_params","effect":"fx3","params":{"threshold":-3.5}})"},
      {-18, false, Severity::Problem,
       R"({"tool":"set_effects","track":"master","effects":[{"kind":"eq","params":{}},{"kind":"multiband","params":{}},{"kind":"reverb","params":{}},{"kind":"limiter","params":{"threshold":-4}}]})"},
      {-34, true, Severity::Problem, R"({"tool":"set_params","effect":"fx3","params":{"threshold":-21.0}})"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.m.master.loudness.integrated_lufs = c.lufs;
    if (!c.limiter) f.p.master_mut().effects[2].kind = K::Reverb;
    auto fs = rule(f.run(), "loudness");
    ASSERT_EQ(fs.size(), c.sev ? 1u : 0u) << c.lufs;
    if (!c.sev) continue;
    EXPECT_EQ(fs[0].severity, *c.sev);
    EXPECT_EQ(dump(fs[0].fix[0]), c.first_fix) << c.lufs;
  }
  // The limiter's threshold stays at −24 at least.
  Fixture f;
  f.p.master_mut().effects[2].params["threshold"] = -20;
  f.m.master.loudness.integrated_lufs = -24;
  EXPECT_EQ(dump(rule(f.run(), "loudness")[0].fix[0]),
            R"({"tool":"set_params","effect":"fx3","params":{"threshold":-24.0}})");
}

TEST(MixCheck, MasterChainRebuiltAndLockedMaster) {
  Fixture f;
  f.p.master_mut().effects = {slot("fx1", K::Delay, {{"mix", 30}}, false), slot("fx2", K::Limiter),
                              slot("fx3", K::Eq)};
  f.m.master.bands[1].share = 0.4;
  f.m.master.crest_db = 5;
  auto c = f.run(Style::Edm);
  auto fs = rule(c, "master");
  ASSERT_EQ(fs.size(), 1u);
  const std::string call = dump(fs[0].fix[0]);
  EXPECT_TRUE(call.starts_with(
      R"({"tool":"set_effects","track":"master","effects":[{"kind":"delay","params":{"mix":30},"enabled":false},{"kind":"eq","params":{"b2_freq":300,"b2_gain":-2)"))
      << call;
  EXPECT_NE(call.find(R"({"kind":"saturation","params":{}},{"kind":"limiter","params":{}}]})"),
            std::string::npos)
      << call;
  EXPECT_NE(fs[0].reason.find("edm 要到 -8 LUFS 以上"), std::string::npos);
  EXPECT_TRUE(rule(c, "dynamics").empty());  // loud style
  EXPECT_EQ(rule(f.run(Style::Lofi), "dynamics").size(), 1u);
  EXPECT_TRUE(rule(f.run(Style::Lofi), "dynamics")[0].fix.size() == 1u);
  f.p.master_mut().mix_lock = true;
  EXPECT_TRUE(rule(f.run(Style::Edm), "master").empty());
}

model::Instrument sampler(std::string ref) {
  return model::Instrument::Sampler{std::move(ref), {}};
}

TEST(MixCheck, StripGainSendsLowCutAndOrder) {
  Fixture f;
  f.channel("Kick", sampler("factory:drums/kick"), 0);
  f.channel("Snare", sampler("factory:drums/snare"), 1);
  f.channel("Keys", model::Instrument::SynthPatch{"", {}}, 2);
  f.p.track_mut(1).fader_db = -3;
  f.p.track_mut(2).effects = {slot("fx7", K::Reverb, {{"mix", 30}})};
  f.p.track_mut(3).is_send = true;
  f.p.track_mut(3).effects = {slot("fx8", K::Reverb, {{"mix", 100}})};
  f.p.track_mut(0).effects = {slot("fx9", K::Delay)};
  f.stem(0, -10);
  f.stem(1, -7.8);  // raw −5.8 against the kick's −10: +4.2
  auto& keys = f.stem(2, -15);
  keys.report.bands[0].share = 0.3;
  keys.report.bands[0].level_db = -30;
  f.m.master.loudness.true_peak_db = 0.0;  // one problem, made first but listed first anyway
  auto c = f.run();
  ASSERT_EQ(c.strips.size(), 3u);
  auto gain = rule(c, "gain");
  ASSERT_EQ(gain.size(), 1u);
  EXPECT_EQ(gain[0].reason, "m2 \"Insert 2\" -7.8 LUFS 比目标比例响 4.2 LU（军鼓应比参考轨轻 2 LU）")
      << gain[0].reason;
  EXPECT_EQ(dump(gain[0].fix[0]), R"({"tool":"set_mixer","track":2,"fader_db":-7.2})");
  auto sends = rule(c, "sends");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0].reason.find("是底鼓，插了延迟（fx9）"), std::string::npos) << sends[0].reason;
  EXPECT_EQ(sends[0].fix.size(), 2u);
  EXPECT_EQ(dump(sends[1].fix[1]), R"({"tool":"set_mixer","track":3,"sends":[{"to":4,"level_db":-10.5}]})");
  auto cut = rule(c, "low_cut");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(dump(cut[0].fix[0]).find(R"({"kind":"filter","params":{"type":"highpass","cutoff":120}})"),
            std::string::npos)
      << dump(cut[0].fix[0]);
  EXPECT_EQ(c.findings[0].severity, Severity::Problem);
  EXPECT_EQ(c.findings[0].rule, "clipping");
  const std::string t = text(c);
  EXPECT_NE(t.find("\nm2 \"Insert 2\" 军鼓: -7.8 LUFS (ratio +4.2 LU), peak n/a, crest n/a | low 0% |"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\n1. [PROBLEM] clipping: "), std::string::npos);
  auto j = to_json(c, 9);
  EXPECT_EQ(j["strips"][1]["role"], "snare");
  EXPECT_EQ(j["revision"], 9);
  EXPECT_EQ(j.items().begin().key(), "style");
  EXPECT_EQ(std::prev(j.end()).key(), "needs_human_listen");
}

// A gain reason measures the strip against the style's balance, whose offsets are relative to the kick (the
// reference): it gives the role's own offset from the kick, not a strip that happens to sit at the median,
// and the strip's error with its sign.
TEST(MixCheck, GainReasonsGiveEachRolesOffsetFromTheKick) {
  struct Case {
    Style style;
    std::array<double, 4> lufs;  // Kick, Bass, Snare, Keys
    std::size_t strip;
    std::string reason;  // empty: no gain finding for this strip
    double fader;
  };
  const std::vector<Case> cases = {
      // Raw −14.2, −23.1, −18.8, −18.8: the mix's level is the snare's and the keys'.
      {Style::Streaming,
       {-14.2, -25.1, -20.8, -23.8},
       0,
       "m1 \"Kick\" -14.2 LUFS 比目标比例响 4.6 LU（底鼓应比参考轨一样响）",
       -4.6},
      {Style::Streaming,
       {-14.2, -25.1, -20.8, -23.8},
       1,
       "m2 \"Bass\" -25.1 LUFS 比目标比例轻 4.3 LU（低音应比参考轨轻 2 LU）",
       4.3},
      {Style::Streaming, {-14.2, -25.1, -20.8, -23.8}, 2, "", 0},
      // Raw −10, −10, −10, −15.
      {Style::Streaming,
       {-10, -12, -12, -20},
       3,
       "m4 \"Keys\" -20.0 LUFS 比目标比例轻 5.0 LU（旋律/和声应比参考轨轻 5 LU）",
       5.0},
      // Raw −10, −18, −8, −11.
      {Style::Edm,
       {-10, -18, -10, -16},
       1,
       "m2 \"Bass\" -18.0 LUFS 比目标比例轻 7.0 LU（低音应比参考轨一样响）",
       6.0},                                         // fader limit
      {Style::Edm, {-10, -18, -10, -16}, 2, "", 0},  // +2 LU is within the 3 LU allowance
      // Raw −10, −14, −10, −10.
      {Style::Lofi,
       {-10, -16, -12, -15},
       1,
       "m2 \"Bass\" -16.0 LUFS 比目标比例轻 4.0 LU（低音应比参考轨轻 2 LU）",
       4.0},
      // Raw −10, −10, −15, −10.
      {Style::Lofi,
       {-10, -12, -17, -15},
       2,
       "m3 \"Snare\" -17.0 LUFS 比目标比例轻 5.0 LU（军鼓应比参考轨轻 2 LU）",
       5.0},
      // Raw −16, −10, −10, −10: a quiet kick is measured against the same balance.
      {Style::Edm,
       {-16, -10, -12, -15},
       0,
       "m1 \"Kick\" -16.0 LUFS 比目标比例轻 6.0 LU（底鼓应比参考轨一样响）",
       6.0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.channel("Kick", sampler("factory:drums/kick"), 0);
    f.channel("Bass", model::Instrument::SynthPatch{"", {}}, 1);
    f.channel("Snare", sampler("factory:drums/snare"), 2);
    f.channel("Keys", model::Instrument::SynthPatch{"", {}}, 3);
    const std::array<std::string, 4> names = {"Kick", "Bass", "Snare", "Keys"};
    for (std::size_t i = 0; i < 4; ++i) {
      f.p.track_mut(i).name = names[i];
      f.stem(i, c.lufs[i]);
    }
    const std::string label = fmt::format("m{} \"{}\"", c.strip + 1, names[c.strip]);
    std::vector<Finding> mine;
    for (const auto& g : rule(f.run(c.style), "gain")) {
      if (g.strips == std::vector<std::string>{label}) mine.push_back(g);
    }
    if (c.reason.empty()) {
      EXPECT_TRUE(mine.empty()) << label;
      continue;
    }
    ASSERT_EQ(mine.size(), 1u) << label;
    EXPECT_EQ(mine[0].reason, c.reason);
    EXPECT_EQ(mine[0].fix[0]["fader_db"].get<double>(), c.fader) << label;
  }
}

TEST(MixCheck, KickBassGapIsTheKicksOverTheBassInEitherOrder) {
  for (const bool kick_first : {true, false}) {
    Fixture f;
    f.kick_and_bass(kick_first, -10.0, -20.0);  // the kick 10 dB over the bass in the low band
    auto kb = rule(f.run(), "kick_bass");
    ASSERT_EQ(kb.size(), 1u) << kick_first;
    EXPECT_NE(kb[0].reason.find("（底鼓比低音 +10.0 dB）"), std::string::npos) << kb[0].reason;
  }
}

// An offbeat bass that is already quiet when the kick hits gets no kick_bass suggestion, whichever strip
// comes first: the check measures the bass at the kick's hits as mix_assist does, so every suggestion is one
// the assistant carries out and every skip one it skips.
TEST(MixCheck, KickBassSuggestionAgreesWithTheAssistantInEitherOrder) {
  constexpr std::size_t kBeat = 24000;  // 120 bpm at 48 kHz
  for (const bool kick_first : {true, false}) {
    for (const bool offbeat : {true, false}) {
      Fixture f;
      const auto [kick, bass] = f.kick_and_bass(kick_first);
      // Eight kicks a beat apart; the bass is 40 dB down for 100 ms from each hit, or steady.
      std::vector<analyze::Frame> frames(8 * kBeat, analyze::Frame{0.5f, 0.5f});
      for (std::size_t k = 0; k < 8; ++k) {
        f.m.stems[kick].report.onsets.push_back(
            analyze::Onset{k * kBeat, 0.5 * static_cast<double>(k), 1.0f});
        if (!offbeat) continue;
        for (std::size_t i = k * kBeat; i < k * kBeat + 4800; ++i) frames[i] = analyze::Frame{0.005f, 0.005f};
      }
      f.m.stems[bass].audio = std::make_shared<const StemFrames>(std::move(frames));

      const auto suggested = rule(f.run(), "kick_bass");
      EXPECT_EQ(suggested.size(), offbeat ? 0u : 1u) << kick_first << offbeat;
      PlanOptions o;
      o.rules = {"kick_bass"};
      PlanState st = start_plan(nullptr, f.p, o, f.m);
      ASSERT_TRUE(run_rules(st).has_value());
      const bool skipped = std::ranges::any_of(
          st.plan.skipped, [](const std::string& l) { return l.ends_with("已经在底鼓响时让开了"); });
      EXPECT_EQ(skipped, offbeat) << kick_first;
      EXPECT_EQ(st.plan.steps.size(), suggested.size()) << kick_first << offbeat;
    }
  }
}

TEST(MixCheck, KickBassPairAndSharedTrackNote) {
  Fixture f;
  f.p.tempo_bpm = 120;
  f.kick_and_bass(true);
  for (auto& s : f.m.stems) s.report.peak_db = -2;
  auto c = f.run();
  auto kb = rule(c, "kick_bass");
  ASSERT_EQ(kb.size(), 1u);
  EXPECT_EQ(
      dump(kb[0].fix[0]),
      R"({"tool":"set_effects","track":2,"effects":[{"kind":"compressor","params":{"threshold":-14,"ratio":6,"attack":1,"release":175,"sidechain":1}}]})");
  f.p.track_mut(1).effects = {slot("fx5", K::Compressor, {{"sidechain", 1}})};
  EXPECT_TRUE(rule(f.run(), "kick_bass").empty());

  Fixture shared;
  shared.channel("Kick", sampler("factory:drums/kick"), 0);
  shared.channel("Bass", model::Instrument::SynthPatch{"", {}}, 0);
  auto note = rule(shared.run(), "kick_bass");
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ(note[0].severity, Severity::Info);
  EXPECT_TRUE(note[0].fix.empty());
  EXPECT_NE(note[0].reason.find("（set_channel {mixer_track}）"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::agent::mix
