// The rack's menu texts, enabled states and the delete dialog.
#include "rack/menus.hpp"

#include <gtest/gtest.h>

#include "model/ops.hpp"

namespace tavrin::app::rack {
namespace {

// Builds a project by applying n AddChannel operations, as an edit would. The names run c1, c2 and
// so on, while the tests look the channels up by the ids ch1, ch2, so a name cannot pass for an
// id. A failed add is reported but does not stop the loop.
model::Project with_channels(int n) {
  model::Project p = model::Project::create("Song");
  for (int i = 0; i < n; ++i) {
    model::op::AddChannel add;
    add.name = "c" + std::to_string(i + 1);
    add.instrument = model::Instrument::synth();
    EXPECT_TRUE(model::apply(p, add));
  }
  return p;
}

TEST(RackMenus, TrackLabelsAndLengths) {
  // The index counts from 0 and the label from 1, so 2 gives 3. An empty name adds nothing, nor
  // does "Track" or "Insert" with a number, even one that differs from the label's, as 9 does
  // here. "Trackless" only shares the prefix, so it is kept.
  EXPECT_EQ(track_label(2, ""), "混音轨 3");
  EXPECT_EQ(track_label(2, "Track 3"), "混音轨 3");
  EXPECT_EQ(track_label(2, "Insert 9"), "混音轨 3");
  EXPECT_EQ(track_label(2, "Trackless"), "混音轨 3 · Trackless");
  EXPECT_EQ(track_label(0, "鼓组"), "混音轨 1 · 鼓组");
  EXPECT_EQ(length_label(4), "4 小节");
  const auto items = add_channel_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "鼓");
  EXPECT_EQ(items[1].instrument,
            model::Instrument(model::Instrument::SoundFont{"factory:soundfonts/GeneralUser-GS", 0, 0, {}}));
  EXPECT_EQ(items[2].instrument, model::Instrument::synth());
}

TEST(RackMenus, RowMenuMovesByPosition) {
  const model::Project p = with_channels(5);
  using A = RowMenuItem::Action;
  auto enabled = [&](const char* id, A action) {
    for (const auto& item : row_menu(p, model::ChannelId(id))) {
      if (item.action == action) return item.enabled;
    }
    // An action absent from the menu also reads as disabled; the EXPECT_TRUE checks below show
    // that both moves are listed.
    return false;
  };
  EXPECT_FALSE(enabled("ch1", A::MoveUp));
  EXPECT_TRUE(enabled("ch1", A::MoveDown));
  EXPECT_TRUE(enabled("ch3", A::MoveUp));
  EXPECT_FALSE(enabled("ch5", A::MoveDown));
  const auto menu = row_menu(p, model::ChannelId("ch3"));
  ASSERT_EQ(menu.size(), 7u);
  EXPECT_EQ(menu.back(), (RowMenuItem{A::Delete, "删除通道…", true, true}));
}

TEST(RackMenus, PatternDeleteLabel) {
  model::Project p = with_channels(1);
  const model::PatternId p1("p1");
  EXPECT_EQ(delete_pattern_label(p, p1), "删除当前 Pattern");
  EXPECT_FALSE(can_delete_pattern(p));
  for (int i = 0; i < 3; ++i) {
    // Goes straight into the playlist, without an operation. The label counts the clips that refer
    // to p1, and drops the bracketed part when there are none.
    p.playlist.clips.push_back(model::PatternClip{model::ClipId::from_number(i + 1), p1, 0, i * 3840, 3840});
  }
  EXPECT_EQ(delete_pattern_label(p, p1), "删除当前 Pattern（含 3 个片段）");
  // Deleting needs a second pattern to remain; the three clips do not matter to it.
  ASSERT_TRUE(model::apply(p, model::op::AddPattern{}));
  EXPECT_TRUE(can_delete_pattern(p));
}

TEST(RackMenus, DeleteDialogCountsContent) {
  model::Project p = with_channels(2);
  const model::ChannelId ch1("ch1");
  EXPECT_EQ(delete_dialog_text(p, ch1)->body, "它在任何 Pattern 里都没有内容。删除后可以用撤销恢复。");
  // The title quotes the channel's name, c1, not its id.
  EXPECT_EQ(delete_dialog_text(p, ch1)->title, "删除通道「c1」？");
  // A single step that is off but has velocity 90 counts as content.
  ASSERT_TRUE(model::apply(p, model::op::SetStep{model::PatternId("p1"), ch1, 0, false, 90}));
  EXPECT_EQ(content_patterns(p, ch1), 1u);
  EXPECT_EQ(delete_dialog_text(p, ch1)->body,
            "它在 1 个 Pattern 里有内容，这些内容会一起删除。删除后可以用撤销恢复。");
  // Content is counted per channel: the step set for ch1 leaves ch2 at 0.
  EXPECT_EQ(content_patterns(p, model::ChannelId("ch2")), 0u);
  EXPECT_FALSE(delete_dialog_text(p, model::ChannelId("ch9")));
}

}  // namespace
}  // namespace tavrin::app::rack
