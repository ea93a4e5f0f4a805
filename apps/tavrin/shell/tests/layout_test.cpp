// The shell's regions at the two window sizes people use most, the agent pieces' room, and the
// dividers' drags and limits.
#include "shell/layout.hpp"

#include <gtest/gtest.h>

namespace tavrin::app::shell {
namespace {

// Each expected layout is written out from top to bottom: two full-width rows, the side column,
// the whole work area, its top, middle and bottom parts, and the status bar. The parts must add
// up: 900 less 36, 60 and 24 leaves 780, which is 300 + 280 + 200, and 216 + 1224 is the full
// 1440.
TEST(ShellLayout, EveryRegionAtTheTwoCommonSizes) {
  struct Case {
    float w, h;
    ShellLayout want;
  };
  const Case cases[] = {
      {1440,
       900,
       {{0, 0, 1440, 36},
        {0, 36, 1440, 60},
        {0, 96, 216, 780},
        {216, 96, 1224, 780},
        {216, 96, 1224, 300},
        {216, 396, 1224, 280},
        {216, 676, 1224, 200},
        {0, 876, 1440, 24}}},
      {1280,
       800,
       {{0, 0, 1280, 36},
        {0, 36, 1280, 60},
        {0, 96, 184, 680},
        {184, 96, 1096, 680},
        {184, 96, 1096, 280},
        {184, 376, 1096, 220},
        {184, 596, 1096, 180},
        {0, 776, 1280, 24}}},
      // Smaller than the minimum: laid out as 1280 × 800.
      {900,
       600,
       {{0, 0, 1280, 36},
        {0, 36, 1280, 60},
        {0, 96, 184, 680},
        {184, 96, 1096, 680},
        {184, 96, 1096, 280},
        {184, 376, 1096, 220},
        {184, 596, 1096, 180},
        {0, 776, 1280, 24}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_layout(c.w, c.h, {}), c.want) << c.w << "x" << c.h;

  // Beyond 1440 × 900 the side, top and bottom keep their sizes and the middle takes the extra
  // height: 1000 - 120 - 300 - 200 = 380.
  const ShellLayout big = shell_layout(1600, 1000, {});
  EXPECT_EQ(big.side.w, 216);
  EXPECT_EQ(big.top.h, 300);
  EXPECT_EQ(big.bottom.h, 200);
  EXPECT_EQ(big.middle.h, 380);
}

TEST(ShellLayout, OversizedUserSizesGiveWayBottomFirst) {
  // The sizes are given as side, top, bottom. Of the 680 pixels available, 420 and 300 would leave
  // the middle less than nothing. The bottom drops to 180 first, which leaves the middle 80; then
  // the top drops to 300, which leaves it 200.
  const ShellLayout l = shell_layout(1280, 800, {std::nullopt, 420.0f, 300.0f});
  EXPECT_EQ(l.top.h, 300);
  EXPECT_EQ(l.bottom.h, 180);
  EXPECT_EQ(l.middle.h, 200);
}

TEST(ShellLayout, AgentPiecesTakeTheirRoom) {
  const ShellLayout l = shell_layout(1440, 900, {});
  const Regions none = place_regions(l, {});
  EXPECT_EQ(none.layout, l);
  EXPECT_FALSE(none.strip || none.log_line || none.drawer);

  // The flags are strip, log line, drawer. The drawer takes 360 pixels on the right over the full
  // 780 height, and the log line takes 32 above the status bar, up to the drawer's edge. The
  // strip's 48 come out of the top part (300 to 252) and the log line's 32 out of the middle (280
  // to 248), so the bottom keeps its 200 and only moves up.
  const Regions all = place_regions(l, {true, true, true});
  EXPECT_EQ(all.log_line, (Rect{0, 844, 1080, 32}));
  EXPECT_EQ(all.drawer, (Rect{1080, 96, 360, 780}));
  EXPECT_EQ(all.strip, (Rect{216, 96, 864, 48}));
  EXPECT_EQ(all.layout.side, (Rect{0, 96, 216, 748}));
  EXPECT_EQ(all.layout.top, (Rect{216, 144, 864, 252}));
  EXPECT_EQ(all.layout.middle, (Rect{216, 396, 864, 248}));
  EXPECT_EQ(all.layout.bottom, (Rect{216, 644, 864, 200}));
  EXPECT_EQ(all.layout.status_bar, l.status_bar);
  EXPECT_EQ(all.layout.transport, l.transport);

  // A drawer without the log line is not shown.
  const Regions drawer_only = place_regions(l, {false, false, true});
  EXPECT_FALSE(drawer_only.drawer);
  EXPECT_EQ(drawer_only.layout, l);

  // The strip alone moves only the rack.
  const Regions strip = place_regions(l, {true, false, false});
  EXPECT_EQ(strip.layout.top, (Rect{216, 144, 1224, 252}));
  EXPECT_EQ(strip.layout.middle, l.middle);
  EXPECT_EQ(strip.layout.bottom, l.bottom);
}

// The log line waits for the activity log's first entry: an agent link with nothing logged leaves the
// editors the rectangles of the plain layout (1280 × 800: rack 96–376, playlist 376–596, mixer 596–776).
TEST(ShellLayout, AgentPiecesFollowTheLinkAndTheLog) {
  const ShellLayout l = shell_layout(1280, 800, {});
  struct Case {
    const char* what;
    AgentFacts facts;
    AgentPieces want;
    float bottom_y;  // the mixer's top edge as placed
  };
  // The facts are, in order: link running, client connected, something logged, drawer asked for.
  // The strip needs the link and a client, the log line needs the link and an entry, and the
  // drawer also needs the log line. With the log line the mixer's top edge rises by 32, from 596
  // to 564.
  const Case cases[] = {
      {"no link, a log and the drawer asked for", {false, true, true, true}, {}, 596},
      {"link running, nothing done", {true, false, false, false}, {}, 596},
      {"link running, empty log, drawer asked for", {true, false, false, true}, {}, 596},
      {"a client connected, nothing logged", {true, true, false, true}, {true, false, false}, 596},
      {"one log entry", {true, false, true, false}, {false, true, false}, 564},
      {"one log entry, drawer open", {true, true, true, true}, {true, true, true}, 564},
  };
  for (const Case& c : cases) {
    const AgentPieces got = agent_pieces(c.facts);
    EXPECT_EQ(got.strip, c.want.strip) << c.what;
    EXPECT_EQ(got.log_line, c.want.log_line) << c.what;
    EXPECT_EQ(got.drawer, c.want.drawer) << c.what;
    const Regions r = place_regions(l, got);
    EXPECT_EQ(r.layout.bottom.y, c.bottom_y) << c.what;
    // The bottom's height and the middle's top edge hold in every case, so the log line's room can
    // come only from the middle: 564 - 376 leaves it 188 of its 220.
    EXPECT_EQ(r.layout.bottom.h, 180) << c.what;
    EXPECT_EQ(r.layout.middle.y, 376) << c.what;
    EXPECT_EQ(r.layout.status_bar, l.status_bar) << c.what;
    EXPECT_EQ(r.log_line.has_value(), c.want.log_line) << c.what;
    if (!got.log_line) {
      EXPECT_EQ(r.layout.middle, l.middle) << c.what;
      EXPECT_EQ(r.layout.bottom, l.bottom) << c.what;
    }
  }
  // The checks in the loop compare mostly with l, so l itself is pinned to fixed numbers here.
  EXPECT_EQ(l.top, (Rect{184, 96, 1096, 280}));
  EXPECT_EQ(l.middle, (Rect{184, 376, 1096, 220}));
  EXPECT_EQ(l.bottom, (Rect{184, 596, 1096, 180}));
}

TEST(ShellLayout, DividerStrips) {
  const ShellLayout l = shell_layout(1280, 800, {});
  // A strip is 6 pixels thick and centred on the edge it moves: the side ends at 184, so the strip
  // starts at 181. The two horizontal strips start at the work area's left edge, not at the
  // window's.
  EXPECT_EQ(divider_rect(Divider::Browser, l), (Rect{181, 96, 6, 680}));
  EXPECT_EQ(divider_rect(Divider::Rack, l), (Rect{184, 373, 1096, 6}));
  EXPECT_EQ(divider_rect(Divider::Mixer, l), (Rect{184, 593, 1096, 6}));
}

TEST(ShellLayout, DividerDragsAndTheirLimits) {
  struct Case {
    Divider d;
    float x, y, w, h;
    LayoutSizes before;
    bool log_line;
    std::optional<LayoutSizes> want;
  };
  // The browser reads only x, held between 184 and 280 here and rounded to whole pixels. The rack
  // reads y from the work area's top at 96, so 366 gives 270. The mixer measures up from the
  // status bar: 976 - 700 = 276. "Nothing changes" is judged against the stored sizes, not the
  // layout on screen: the first case stores 184 although the default at that width is already 184.
  const Case cases[] = {
      {Divider::Browser, 100, 0, 1280, 800, {}, false, LayoutSizes{184.0f, {}, {}}},
      {Divider::Browser, 500, 0, 1280, 800, {}, false, LayoutSizes{280.0f, {}, {}}},
      {Divider::Browser, 230.5f, 0, 1280, 800, {}, false, LayoutSizes{231.0f, {}, {}}},
      // The rack moves between 240 and 300 in an 800-high window with the mixer at 180, and pins it.
      {Divider::Rack, 0, 300, 1280, 800, {}, false, LayoutSizes{{}, 240.0f, 180.0f}},
      {Divider::Rack, 0, 600, 1280, 800, {}, false, LayoutSizes{{}, 300.0f, 180.0f}},
      {Divider::Rack, 0, 366, 1280, 800, {}, false, LayoutSizes{{}, 270.0f, 180.0f}},
      // The mixer: distance from the pointer to the status bar; with the log line 32 pixels less.
      {Divider::Mixer, 0, 700, 1600, 1000, {}, false, LayoutSizes{{}, 300.0f, 276.0f}},
      {Divider::Mixer, 0, 700, 1600, 1000, {}, true, LayoutSizes{{}, 300.0f, 244.0f}},
      // Nothing changes: no new sizes.
      {Divider::Browser, 216, 0, 1440, 900, LayoutSizes{216.0f, {}, {}}, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(divider_move(c.d, c.x, c.y, c.w, c.h, c.before, c.log_line), c.want)
        << static_cast<int>(c.d) << " " << c.x << "," << c.y;
}

TEST(ShellLayout, APinnedBottomNoLongerFollowsTheWindow) {
  // The pointer is exactly on the rack's present edge (96 + 280), so nothing moves on screen, yet
  // the drag still stores the bottom's 180. That stored value then holds in the larger window,
  // where an unset bottom would be 200.
  auto sizes = divider_move(Divider::Rack, 0, 376, 1280, 800, {}, false);
  ASSERT_TRUE(sizes);
  EXPECT_EQ(shell_layout(1600, 1000, *sizes).bottom.h, 180);
  EXPECT_EQ(shell_layout(1600, 1000, {}).bottom.h, 200);
}

}  // namespace
}  // namespace tavrin::app::shell
