// The mix_assist tool through the tool call path: refusals before rendering, the dry run, applying one
// undo step per rule, a project changed while planning, a refused step, its kick–bass answer matching
// mix_check's; and the full tool catalogue.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "agent/mix/mix_measure.hpp"
#include "agent/tests/mix_fixture.hpp"
#include "agent/tools/mix_check.hpp"
#include "agent/tools/tools_all.hpp"

namespace tavrin::agent::testing {
namespace {

class MixAssistTest : public MixFamilyTest {
 protected:
  void SetUp() override {
    MixFamilyTest::SetUp();
    host.backend->frames = 96000;
  }
  // The handler's outcome: a finished reply, or the staged work.
  std::variant<Reply, std::function<StagedResult()>> start(std::string_view args) {
    auto outcome = call(host, "mix_assist", *base::parse_json(args));
    if (!outcome) return Reply::error(outcome.error().text);
    if (auto* done = std::get_if<Outcome::Done>(&outcome->v)) return done->reply;
    if (auto* staged = std::get_if<Outcome::Staged>(&outcome->v)) return staged->run;
    ADD_FAILURE() << "unexpected outcome";
    return Reply{};
  }
  // The whole call, the second phase run at once.
  Reply run(std::string_view args) {
    auto first = start(args);
    if (auto* reply = std::get_if<Reply>(&first)) return *reply;
    StagedResult r = std::get<1>(first)();
    if (auto* reply = std::get_if<Reply>(&r)) return *reply;
    return std::get<SecondPhase>(r).run(host);
  }
  // Another tool's whole call, later work run at once.
  Reply run_tool(std::string_view tool, std::string_view args) {
    auto outcome = call(host, tool, *base::parse_json(args));
    if (!outcome) return Reply::error(outcome.error().text);
    if (auto* done = std::get_if<Outcome::Done>(&outcome->v)) return done->reply;
    if (auto* later = std::get_if<Outcome::Later>(&outcome->v)) return later->run();
    ADD_FAILURE() << "unexpected outcome";
    return Reply{};
  }
  // Kick on insert 1, keys on insert 2, p1 placed for one bar.
  void song() {
    model::Project& p = host.doc.project;
    model::Channel kick;
    kick.id = model::ChannelId("ch1");
    kick.name = "Kick";
    kick.instrument = model::Instrument::Sampler{"factory:drums/kick", {}};
    kick.mixer_track = 0;
    model::Channel keys;
    keys.id = model::ChannelId("ch2");
    keys.name = "Keys";
    keys.mixer_track = 1;
    p.channels = {kick, keys};
    model::PatternRow drums;
    drums.steps.resize(16);
    drums.steps[0].on = true;
    p.pattern_mut(0).rows[kick.id] = drums;
    model::PatternRow melody;
    melody.notes.push_back(model::Note{model::NoteId{1}, 60, 0, 960, 100, false});
    p.pattern_mut(0).rows[keys.id] = melody;
    p.playlist.clips.push_back(
        model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 3840});
  }

  ListenHost host;
};

TEST_F(MixAssistTest, RefusalsBeforeRendering) {
  song();
  struct Case {
    std::string args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"({"rules":["gain","eq"],"dry_run":true})",
       "没有规则「eq」；有：sends、low_cut、mono_low、kick_bass、masking、gain、master、loudness"},
      {R"({"rule":["gain"]})", "合法字段：style、dry_run、rules、ducking、revision。"},
      {R"({"ducking":"notch"})", "unknown variant `notch`"},
  };
  for (const Case& c : cases) {
    Reply r = run(c.args);
    EXPECT_TRUE(r.is_error);
    EXPECT_NE(std::string(r.first_text()).find(c.text), std::string::npos) << r.first_text();
  }
  host.doc.project.playlist.clips.clear();
  Reply r = run("null");
  EXPECT_EQ(r.first_text(), mix::kEmptyPlaylist);
  EXPECT_TRUE(host.backend->requests.empty());
}

TEST_F(MixAssistTest, DryRunChangesNothing) {
  song();
  const std::uint64_t rev = host.doc.project.revision;
  const model::Project before = host.doc.project;
  Reply r = run(R"({"dry_run":true,"style":"edm","rules":[]})");
  ASSERT_FALSE(r.is_error) << r.first_text();
  const std::string t(r.first_text());
  EXPECT_TRUE(t.starts_with("style edm（你指定的）target -8…-6 LUFS\n1. ")) << t;
  EXPECT_TRUE(
      t.ends_with(fmt::format("\ndry_run: nothing changed. Call mix_assist without dry_run (revision {0}) to "
                              "apply these steps.\n[rev {0}]",
                              rev)))
      << t;
  EXPECT_EQ(t.find("已做"), std::string::npos);
  ASSERT_TRUE(r.structured);
  EXPECT_EQ((*r.structured)["dry_run"], true);
  EXPECT_EQ((*r.structured)["applied"], 0);
  EXPECT_EQ((*r.structured)["revision"], rev);
  EXPECT_FALSE((*r.structured)["steps"].empty());
  EXPECT_TRUE(host.edit_labels.empty());
  EXPECT_EQ(host.doc.project, before);
  // One render with stems, a second in the gain rule, then the loudness trials without.
  ASSERT_GE(host.backend->requests.size(), 3u);
  EXPECT_TRUE(host.backend->requests[0].stems);
  EXPECT_TRUE(host.backend->requests[1].stems);
  EXPECT_FALSE(host.backend->requests[2].stems);
}

TEST_F(MixAssistTest, AppliesOneUndoStepPerRule) {
  song();
  Reply r = run(R"({"rules":["master","low_cut","gain"],"style":"streaming"})");
  ASSERT_FALSE(r.is_error) << r.first_text();
  ASSERT_TRUE(r.structured);
  const Json& j = *r.structured;
  const std::size_t steps = j["steps"].size();
  ASSERT_GE(steps, 1u);
  EXPECT_EQ(j["applied"], steps);
  EXPECT_EQ(j["dry_run"], false);
  EXPECT_EQ(j["revision"], host.doc.project.revision);
  ASSERT_EQ(host.edit_labels.size(), steps);
  for (std::size_t i = 0; i < steps; ++i) EXPECT_EQ(host.edit_labels[i], j["steps"][i]["label"]);
  EXPECT_EQ(j["steps"].back()["rule"], "master") << "rules run in their own order";
  const std::string t(r.first_text());
  EXPECT_NE(t.find("1. 混音 · "), std::string::npos);
  EXPECT_NE(t.find("（已做，一步撤销）"), std::string::npos);
  EXPECT_TRUE(t.ends_with(fmt::format(
      "\n每一步是一个单独的撤销步骤（undo 一次撤一步）。用 mix_check 再量一次，再请人听。\n[rev {}]",
      host.doc.project.revision)))
      << t;
  EXPECT_FALSE(host.doc.project.mixer.master->effects.empty());
  ASSERT_TRUE(host.doc.undo().has_value());
  EXPECT_TRUE(host.doc.project.mixer.master->effects.empty()) << "one undo takes back the master rule only";
}

TEST_F(MixAssistTest, AProjectChangedWhilePlanningIsRefused) {
  song();
  const std::uint64_t planned = host.doc.project.revision;
  auto first = start(R"({"rules":["master"]})");
  ASSERT_EQ(first.index(), 1u);
  StagedResult r = std::get<1>(first)();
  ASSERT_TRUE(std::holds_alternative<SecondPhase>(r));
  ASSERT_TRUE(host.doc.edit_batch(
      "人改的", {model::op::SetMixerTrack{model::MixerTrackRef::track(0), std::nullopt, -3.0f}}, false));
  const std::uint64_t now = host.doc.project.revision;
  Reply reply = std::get<SecondPhase>(r).run(host);
  EXPECT_TRUE(reply.is_error);
  EXPECT_EQ(reply.first_text(), fmt::format("测量和计划期间工程被改过（计划基于修订号 {}，现在是 "
                                            "{}）。什么也没改；重新调用 mix_assist。\n[rev {}]",
                                            planned, now, now));
  ASSERT_TRUE(reply.structured);
  EXPECT_EQ((*reply.structured)["revision"], now);
  EXPECT_TRUE(host.edit_labels.empty());
}

TEST_F(MixAssistTest, ARefusedStepStopsTheRun) {
  song();
  host.refuse_edits = true;
  Reply r = run(R"({"rules":["master"]})");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(),
            "第 1 步「混音 · 母带链 · 主输出」没有被接受（第 0 个操作：NotFound { kind: \"channel\", id: "
            "\"ch7\" }）。前 0 "
            "步已经做了，每步可以单独撤销。");
  EXPECT_FALSE(r.structured);
}

TEST_F(MixAssistTest, PublishedSchema) {
  const Json schema = spec("mix_assist")->schema();
  std::vector<std::string> keys;
  for (const auto& [k, v] : schema["properties"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"style", "dry_run", "rules", "ducking"}));
  EXPECT_FALSE(schema.contains("required"));
  EXPECT_EQ(schema["properties"]["dry_run"],
            Json::parse(
                R"({"type":"boolean","description":"Only list the plan; change nothing.","default":false})"));
  const Json& ducking = schema["properties"]["ducking"];
  ASSERT_EQ(ducking["oneOf"].size(), 3u);
  EXPECT_EQ(
      ducking["oneOf"][1],
      Json::parse(
          R"({"type":"string","const":"volshaper","description":"Volume Shaper (Pump 1/4) on the bass: no trigger needed."})"));
}

// A back end whose every used strip plays `sound(track index, seconds)`; the mix is their sum.
class ScoreAudio : public FakeAudio {
 public:
  std::function<float(std::size_t, double)> sound;

  std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(const model::Project& project,
                                                                          const RenderRequest& request,
                                                                          const RenderPlace& place) override {
    requests.push_back(request);
    engine::RenderResult r;
    r.sample_rate = request.sample_rate;
    r.length = frames;
    const std::size_t total = frames + frames / 10;
    r.audio.resize(total);
    for (std::size_t s : listen::used_strips(project)) {
      engine::Stem stem;
      stem.name = project.mixer.tracks[s]->name;
      stem.strip = s;
      stem.audio.resize(total);
      for (std::size_t i = 0; i < frames; ++i) {
        const float v = sound(s, static_cast<double>(i) / request.sample_rate);
        stem.audio[i] = {v, v};
        r.audio[i].left += v;
        r.audio[i].right += v;
      }
      if (request.stems) r.stems.push_back(std::move(stem));
    }
    return keep_result(r, place);
  }
};

// Two kicks, the loud one on beats 1 and 3 and one 9 dB quieter on 2 and 4, and a bass that plays on the
// beats of one of them and drops 12 dB on the other's. The bass already ducks under the loud kick when it
// plays with the quiet one. Whichever strip holds the loud kick and wherever the bass sits in strip order,
// mix_check suggests kick_bass exactly when the dry run of mix_assist plans it, both keyed from the loud
// kick: a suggestion judged against the quiet kick used to send the agent to a step the assistant skipped.
TEST_F(MixAssistTest, KickBassSuggestionIsWhatTheDryRunPlansWithTwoKicks) {
  // One letter per mixer track: L the loud kick, Q the quiet kick, B the bass.
  const std::vector<std::string> layouts = {"LQB", "QLB", "BLQ", "BQL"};
  auto audio = std::make_shared<ScoreAudio>();
  audio->frames = 4 * 48000;  // two bars at 120 BPM
  host.backend = audio;
  const auto kick = [](double t, float amp) {  // a 55 Hz hit every second
    const double dt = std::fmod(t, 1.0);
    return amp * static_cast<float>(std::exp(-dt / 0.06) * std::sin(2.0 * std::numbers::pi * 55.0 * dt));
  };
  for (const std::string& layout : layouts) {
    for (const bool with_loud : {false, true}) {
      const std::string what = fmt::format("{}, bass with the {} kick", layout, with_loud ? "loud" : "quiet");
      model::Project p = model::Project::create("Song");
      p.tempo_bpm = 120;
      p.channels.clear();
      std::size_t loud = 0, bass = 0;
      int kicks = 0;
      for (std::size_t i = 0; i < layout.size(); ++i) {
        model::Channel ch;
        ch.id = model::ChannelId(fmt::format("ch{}", i + 1));
        ch.mixer_track = i;
        if (layout[i] == 'B') {
          ch.name = "Bass";
          bass = i;
        } else {
          ch.name = fmt::format("Kick {}", ++kicks);
          ch.instrument = model::Instrument::Sampler{"factory:drums/kick", {}};
          if (layout[i] == 'L') loud = i;
        }
        p.track_mut(i).name = ch.name;
        p.channels.emplace_back(std::move(ch));
      }
      p.playlist.clips.push_back(
          model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 2 * 3840});
      host.doc.project = p;
      audio->sound = [kick, layout, with_loud](std::size_t track, double t) -> float {
        if (layout[track] == 'L') return kick(t, 0.8f);
        if (layout[track] == 'Q') return kick(t + 0.5, 0.8f * std::pow(10.0f, -9.0f / 20.0f));
        const bool loud_beat = static_cast<int>(t / 0.5) % 2 == 0;
        const float amp = loud_beat == with_loud ? 0.4f : 0.1f;
        return amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * 41.2 * t));
      };

      Reply checked = run_tool("mix_check", R"({"style":"streaming"})");
      ASSERT_FALSE(checked.is_error) << checked.first_text();
      ASSERT_TRUE(checked.structured);
      std::vector<Json> suggested;
      for (const Json& f : (*checked.structured)["findings"])
        if (f["rule"] == "kick_bass") suggested.push_back(f);
      Reply planned = run(R"({"dry_run":true,"rules":["kick_bass"],"style":"streaming"})");
      ASSERT_FALSE(planned.is_error) << planned.first_text();
      ASSERT_TRUE(planned.structured);
      const Json& plan = *planned.structured;
      const std::string plan_text(planned.first_text());
      const std::string bass_label = fmt::format("m{} \"Bass\"", bass + 1);
      const std::string loud_label = fmt::format("m{} \"{}\"", loud + 1, p.channels[loud]->name);

      ASSERT_EQ(suggested.size(), plan["steps"].size()) << what << "\n"
                                                        << checked.first_text() << "\n"
                                                        << plan_text;
      if (!with_loud) {
        EXPECT_TRUE(suggested.empty()) << what;
        EXPECT_NE(plan_text.find("\nskipped: kick_bass：" + bass_label + " 已经在底鼓响时让开了"),
                  std::string::npos)
            << what << "\n"
            << plan_text;
        continue;
      }
      ASSERT_EQ(suggested.size(), 1u) << what;
      EXPECT_EQ(suggested[0]["strips"], Json::array({loud_label, bass_label})) << what;
      const Json& fix = suggested[0]["fix"][0];
      EXPECT_EQ(fix["track"], bass + 1) << what;
      const Json& compressor = fix["effects"].back();
      ASSERT_EQ(plan["steps"][0]["ops"].size(), 1u) << what;
      const Json& op = plan["steps"][0]["ops"][0];
      EXPECT_EQ(compressor["kind"], op["kind"]) << what;
      for (const auto& [name, value] : compressor["params"].items())
        EXPECT_EQ(value, op["params"][name]) << what << " " << name;
      EXPECT_EQ(compressor["params"]["sidechain"], loud + 1) << what;
      EXPECT_NE(plan_text.find("触发源 " + loud_label), std::string::npos) << what << "\n" << plan_text;
    }
  }
}

TEST(AllTools, TheCatalogueIsComplete) {
  const AllTools all = all_tools();
  EXPECT_TRUE(all.complete()) << fmt::format("{}", fmt::join(all.missing, ", "));
  EXPECT_EQ(all.catalogue.tools.size(), kToolCount);
  EXPECT_EQ(kToolCount, 54u);
}

}  // namespace
}  // namespace tavrin::agent::testing
