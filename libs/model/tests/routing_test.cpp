/*
 * Checks the routing graph drawn from the mixer: outputs, sends and compressor sidechains become
 * edges between track indexes, and cycles, paths and neighbours are searched on them. The helpers
 * build plain tracks and add one connection at a time, so a test's graph holds just what it sets
 * up. Indexes count from 0, while sidechain values and the written texts count from 1.
 */
#include "model/routing.hpp"

#include <gtest/gtest.h>

using namespace tavrin::model;
using namespace tavrin::model::routing;

namespace {

// The tracks start with no connections. Their names carry the number counted from 1, which the
// cycle texts repeat in brackets.
std::vector<Shared<MixerTrack>> mixer(std::size_t n) {
  std::vector<Shared<MixerTrack>> tracks;
  for (std::size_t i = 0; i < n; ++i) {
    MixerTrack t;
    t.name = "Insert " + std::to_string(i + 1);
    tracks.emplace_back(std::move(t));
  }
  return tracks;
}

// The sidechain parameter is a float holding a track number from 1, not an index: compressor(1)
// listens to track 0.
EffectSlot compressor(float sidechain, EffectKind kind = EffectKind::Compressor) {
  return EffectSlot{EffectId("fx1"), kind, true, {{"sidechain", sidechain}}};
}

void output(std::vector<Shared<MixerTrack>>& t, std::size_t from, std::size_t to) {
  t[from].mut().output = to;
}
void send(std::vector<Shared<MixerTrack>>& t, std::size_t from, std::size_t to) {
  t[from].mut().sends.push_back(MixerSend{to, -6, false});
}

}  // namespace

TEST(Routing, EdgesCycleAndItsText) {
  auto t = mixer(4);
  output(t, 0, 1);
  send(t, 1, 2);
  t[2].mut().effects.push_back(compressor(1));  // track 2 listens to track 0
  // Edges follow the signal, so a sidechain runs from the track listened to towards the
  // compressor's track. They are listed under the track that holds the setting, which puts {0, 2}
  // last here and {2, 0} second in the next graph.
  const std::vector<Edge> expected{
      {0, 1, EdgeKind::Output}, {1, 2, EdgeKind::Send}, {0, 2, EdgeKind::Sidechain}};
  EXPECT_EQ(edges(t), expected);

  // A compressor on track 0 listening to track 3 (counted from 1) closes the loop 0 -> 1 -> 2 -> 0.
  auto u = mixer(3);
  output(u, 0, 1);
  send(u, 1, 2);
  u[0].mut().effects.push_back(compressor(3));
  const std::vector<Edge> expected_u{
      {0, 1, EdgeKind::Output}, {2, 0, EdgeKind::Sidechain}, {1, 2, EdgeKind::Send}};
  EXPECT_EQ(edges(u), expected_u);
  const auto cycle = find_cycle(u);
  ASSERT_TRUE(cycle);
  // A cycle's path repeats its first track at the end.
  EXPECT_EQ(*cycle, (Path{0, 1, 2, 0}));
  EXPECT_EQ(describe_cycle(u, *cycle),
            "Insert 1 (1) \u2192 Insert 2 (2) \u2192 Insert 3 (3) \u2192 Insert 1 (1)");
}

TEST(Routing, SidechainSources) {
  // Values are rounded to the nearest number and then lowered by one: 2.5 becomes 3, index 2.
  // Anything below 1 is refused before rounding, so 0.9 gives nothing although it would round to
  // 1. NaN gives nothing either.
  const std::pair<float, std::optional<std::size_t>> cases[] = {
      {2.5f, 2},
      {1.4f, 0},
      {1.0f, 0},
      {0.9f, std::nullopt},
      {0, std::nullopt},
      {-3, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {64, 63},
  };
  for (auto [v, src] : cases) EXPECT_EQ(sidechain_source(compressor(v)), src) << v;
  EXPECT_FALSE(sidechain_source(compressor(3, EffectKind::Limiter)));
  EXPECT_FALSE(sidechain_source(EffectSlot{EffectId("fx2"), EffectKind::Compressor, true, {}}));
  // A disabled compressor still listens.
  EffectSlot off = compressor(2);
  off.enabled = false;
  EXPECT_EQ(sidechain_source(off), 1u);
}

TEST(Routing, SelfOutputIsACycle) {
  auto t = mixer(4);
  output(t, 0, 1);
  output(t, 2, 2);
  // The search has to go on after track 0, whose way ends at track 1 without a loop.
  EXPECT_EQ(*find_cycle(t), (Path{2, 2}));
  EXPECT_EQ(describe_cycle(t, Path{2, 2}), "Insert 3 (3) \u2192 Insert 3 (3)");
}

TEST(Routing, CycleThrough) {
  auto t = mixer(4);
  // Asks which loop a new edge from the second argument to the third would close; the edge need
  // not exist in t.
  EXPECT_EQ(*cycle_through(t, 3, 3), (Path{3, 3}));
  output(t, 1, 2);
  output(t, 2, 3);
  // Tracks 1 and 2 already lead to 3, so adding 3 -> 1 closes the loop. Adding 1 -> 3 would not,
  // as nothing leads back from 3.
  EXPECT_EQ(*cycle_through(t, 3, 1), (Path{3, 1, 2, 3}));
  EXPECT_FALSE(cycle_through(t, 1, 3));
  EXPECT_FALSE(cycle_through(t, 3, 4));
  EXPECT_FALSE(cycle_through(t, 9, 1));
  EXPECT_FALSE(find_cycle(t));
}

TEST(Routing, EdgesToMissingTracksAreListedButIgnored) {
  auto t = mixer(8);
  output(t, 0, 9);
  send(t, 1, 8);
  EXPECT_EQ(edges(t).size(), 2u);
  EXPECT_FALSE(find_cycle(t));
  EXPECT_TRUE(downstream(t, 0).empty());
  EXPECT_TRUE(feeding(t, 0).empty());
  // An index without a track has no name to show, so only its number is written: 12 becomes 13.
  EXPECT_EQ(describe_cycle(t, Path{12, 0}), "13 \u2192 Insert 1 (1)");
  EXPECT_FALSE(find_cycle(mixer(0)));
}

TEST(Routing, DownstreamAndFeeding) {
  auto t = mixer(5);
  send(t, 0, 1);
  output(t, 1, 2);
  output(t, 3, 0);
  t[4].mut().effects.push_back(compressor(1));  // sidechain edges count for neither
  EXPECT_EQ(downstream(t, 0), (std::vector<std::size_t>{1, 2}));
  // Downstream follows edges all the way and leaves out the starting track.
  EXPECT_EQ(downstream(t, 3), (std::vector<std::size_t>{0, 1, 2}));
  // Feeding looks one step back only: track 0 reaches 2 through 1 but is not listed.
  EXPECT_EQ(feeding(t, 2), (std::vector<std::size_t>{1}));
  EXPECT_EQ(feeding(t, 0), (std::vector<std::size_t>{3}));
  EXPECT_TRUE(feeding(t, 4).empty());
  EXPECT_TRUE(downstream(t, 5).empty());
  EXPECT_TRUE(feeding(t, 99).empty());
}

TEST(Routing, ShortestPathPrefersLowerIndexes) {
  const std::vector<Edge> es{
      {0, 2, EdgeKind::Output}, {0, 1, EdgeKind::Send}, {2, 3, EdgeKind::Output}, {1, 3, EdgeKind::Output}};
  // Both ways take two steps and the edge to 2 is listed first, yet the way through 1 wins: ties
  // go by index, not by edge order.
  EXPECT_EQ(*path(4, es, 0, 3), (Path{0, 1, 3}));
  EXPECT_FALSE(path(4, es, 3, 0));
  EXPECT_FALSE(path(4, es, 4, 0));
  // From a track to itself: the shortest way back.
  const std::vector<Edge> loop{{0, 1, EdgeKind::Output},
                               {1, 2, EdgeKind::Output},
                               {2, 0, EdgeKind::Send},
                               {1, 0, EdgeKind::Sidechain}};
  EXPECT_EQ(*path(3, loop, 0, 0), (Path{0, 1, 0}));
  // Being at the goal already is no path; without an edge back there is none.
  EXPECT_FALSE(path(3, std::vector<Edge>{}, 1, 1));
}
