// The mix_check tool through the tool call path: argument refusals, the empty playlist, render failures
// and the report for a small song rendered by a fake back end.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent/mix/mix_measure.hpp"
#include "agent/tests/mix_fixture.hpp"
#include "agent/tests/temp_cache.hpp"
#include "agent/tools/mix_check.hpp"

namespace tavrin::agent::testing {
namespace {

class MixToolsTest : public MixFamilyTest {
 protected:
  // The reply, running deferred work at once; a refusal gives its text as an error reply.
  Reply run(std::string_view args) {
    auto outcome = call(host, "mix_check", *base::parse_json(args));
    if (!outcome) return Reply::error(outcome.error().text);
    if (auto* done = std::get_if<Outcome::Done>(&outcome->v)) return done->reply;
    if (auto* later = std::get_if<Outcome::Later>(&outcome->v)) return later->run();
    ADD_FAILURE() << "unexpected outcome";
    return {};
  }
  void song() {
    model::Project& p = host.doc.project;
    model::Channel kick;
    kick.id = model::ChannelId("ch1");
    kick.name = "Kick";
    kick.instrument = model::Instrument::Sampler{"factory:drums/kick", {}};
    kick.mixer_track = 0;
    p.channels = {kick};
    model::PatternRow drums;
    drums.steps.resize(16);
    drums.steps[0].on = true;
    p.pattern_mut(0).rows[kick.id] = drums;
    p.playlist.clips.push_back(
        model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 3840});
  }

  ListenHost host;
};

TEST_F(MixToolsTest, RefusalsBeforeRendering) {
  auto r = run(R"({"rules":["gain"]})");
  EXPECT_TRUE(r.is_error);
  EXPECT_NE(std::string(r.first_text()).find("mix_check 的参数不对：unknown field `rules`"),
            std::string::npos)
      << r.first_text();
  r = run(R"({"style":"EDM"})");
  EXPECT_TRUE(r.is_error);
  EXPECT_NE(std::string(r.first_text()).find("unknown variant `EDM`"), std::string::npos) << r.first_text();
  r = run("null");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(), mix::kEmptyPlaylist);
  EXPECT_TRUE(host.backend->requests.empty());
}

// A failed render, and one whose stems the render cache's budget left out (the check measures strip by
// strip), answer with the reason.
TEST_F(MixToolsTest, RenderFailures) {
  song();
  host.backend->render_error = "boom";
  auto r = run("{}");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(), "渲染失败：boom");
  EXPECT_FALSE(r.structured);

  host.backend->render_error.reset();
  host.backend->frames = 100000;  // an 880058-byte mix, twice that with its stem
  const ScopedEnv budget("TAVRIN_RENDER_CACHE_MB", "1");
  r = run("{}");
  EXPECT_TRUE(r.is_error);
  EXPECT_EQ(r.first_text(),
            "整首歌太长，按渲染缓存的预算（1 MB）只留下了混音，没有留分轨，没法逐轨测量：把 "
            "TAVRIN_RENDER_CACHE_MB 调大。");
}

TEST_F(MixToolsTest, ReportForAStyle) {
  song();
  auto r = run(R"({"style":"edm"})");
  ASSERT_FALSE(r.is_error) << r.first_text();
  const std::string t(r.first_text());
  EXPECT_TRUE(t.starts_with("style edm（你指定的）target -8…-6 LUFS, true peak ≤ -1 dBTP\nmaster: ")) << t;
  EXPECT_NE(t.find("\nm1 \"Insert 1\" 底鼓: "), std::string::npos) << t;
  EXPECT_TRUE(t.ends_with(
      fmt::format("needs_human_listen: true（规则和数字只能说明技术上对不对，好不好听要人听）\n[rev {}]",
                  host.doc.project.revision)))
      << t;
  ASSERT_TRUE(r.structured);
  const Json& j = *r.structured;
  EXPECT_EQ(j["style"], "edm");
  EXPECT_EQ(j["strips"].size(), 1u);
  EXPECT_EQ(j["strips"][0]["role"], "kick");
  EXPECT_EQ(j["needs_human_listen"], true);
  ASSERT_EQ(host.backend->requests.size(), 1u);
  EXPECT_TRUE(host.backend->requests[0].stems);
  EXPECT_EQ(host.backend->requests[0].sample_rate, 48000u);
  EXPECT_EQ(host.cues.size(), 1u);
}

}  // namespace
}  // namespace tavrin::agent::testing
