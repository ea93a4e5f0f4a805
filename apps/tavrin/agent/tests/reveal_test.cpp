// The reveal as the editors read it: which steps, notes and clips a drawing pass hides, when a frame
// exists at all, and the press that ends a running reveal.
#include "agent/reveal.hpp"

#include <gtest/gtest.h>

#include "agent/app_host.hpp"
#include "agent/pace.hpp"
#include "agent/tests/agent_fixture.hpp"

namespace tavrin::app::testing {
namespace {

using namespace std::chrono_literals;

const model::PatternId kP("p1");
const model::ChannelId kC("ch1");

Reveal schedule(Instant t0, std::uint64_t revision) {
  Reveal r;
  r.revision = revision;
  r.steps[{kP, kC}] = {{4, t0}, {8, t0 + 100ms}};
  r.notes[{kP, kC}] = {{model::NoteId(7), t0 + 50ms}};
  r.clips[model::ClipId("c1")] = t0 + 100ms;
  r.until = t0 + 100ms;
  return r;
}

TEST(Reveal, AFrameHidesWhatIsStillScheduled) {
  const Instant t0 = Instant(std::chrono::seconds(100));
  const Reveal r = schedule(t0, 5);
  auto at = [&](Duration d) { return reveal::Frame::of(r, 5, t0 + d, DemoPace::Normal); };

  auto f = at(0ms);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->step_hidden(kP, kC, 4));  // its instant is now
  EXPECT_TRUE(f->step_hidden(kP, kC, 8));
  EXPECT_FALSE(f->step_hidden(kP, kC, 5));  // nothing scheduled: never hidden
  EXPECT_FALSE(f->step_hidden(model::PatternId("p2"), kC, 8));
  ASSERT_TRUE(f->row_notes(kP, kC));
  EXPECT_TRUE(f->row_notes(kP, kC)->hidden(model::NoteId(7)));
  EXPECT_FALSE(f->row_notes(kP, kC)->hidden(model::NoteId(8)));
  EXPECT_FALSE(f->row_notes(kP, model::ChannelId("ch2")));
  EXPECT_TRUE(f->clip_hidden(model::ClipId("c1")));

  f = at(99ms);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->row_notes(kP, kC)->hidden(model::NoteId(7)));
  EXPECT_TRUE(f->step_hidden(kP, kC, 8));

  // No frame once the end is reached, at another revision, at the pace off, or without an end.
  EXPECT_FALSE(at(100ms));
  EXPECT_FALSE(reveal::Frame::of(r, 6, t0, DemoPace::Normal));
  EXPECT_FALSE(reveal::Frame::of(r, 5, t0, DemoPace::Off));
  EXPECT_TRUE(reveal::Frame::of(r, 5, t0, DemoPace::Slow));
  Reveal ended = r;
  ended.until.reset();
  EXPECT_FALSE(reveal::Frame::of(ended, 5, t0, DemoPace::Normal));
}

TEST(Reveal, APressEndsARunningRevealOnly) {
  AgentFixture f;
  set_pace(DemoPace::Normal);
  const std::uint64_t rev = f.state->project().revision;
  f.link.reveal = schedule(f.clock->now(), rev);
  f.link.reveal.row = std::pair{kP, kC};

  // Pace off: the reveal does not run, so the press changes nothing.
  set_pace(DemoPace::Off);
  EXPECT_FALSE(reveal::finish_on_press(*f.state, f.link));
  EXPECT_TRUE(f.link.reveal.until);
  set_pace(DemoPace::Normal);

  EXPECT_TRUE(reveal::finish_on_press(*f.state, f.link));
  EXPECT_FALSE(f.link.reveal.until);
  EXPECT_TRUE(f.link.reveal.steps.empty() && f.link.reveal.notes.empty() && f.link.reveal.clips.empty());
  EXPECT_EQ(f.link.reveal.row, (std::pair{kP, kC}));  // the row and revision stay
  EXPECT_EQ(f.link.reveal.revision, rev);

  // After the end, a press changes nothing.
  f.link.reveal = schedule(f.clock->now(), rev);
  f.clock->advance(100ms);
  EXPECT_FALSE(reveal::finish_on_press(*f.state, f.link));
  EXPECT_EQ(f.link.reveal.steps.size(), 1u);
}

}  // namespace
}  // namespace tavrin::app::testing
