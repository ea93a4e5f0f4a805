// The mix_assist tool through the tool call path: refusals before rendering, the dry run, applying one
// undo step per rule, a project changed while planning, a refused step; and the full tool catalogue.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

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

TEST(AllTools, TheCatalogueIsComplete) {
  const AllTools all = all_tools();
  EXPECT_TRUE(all.complete()) << fmt::format("{}", fmt::join(all.missing, ", "));
  EXPECT_EQ(all.catalogue.tools.size(), kToolCount);
  EXPECT_EQ(kToolCount, 54u);
}

}  // namespace
}  // namespace tavrin::agent::testing
