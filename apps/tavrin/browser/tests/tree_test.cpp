// The browser's folder tree, its empty state, visible rows and row colours.
#include "browser/tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/library.hpp"

namespace tavrin::app::browser {
namespace {

// Fields not set here, such as the instrument, keep their defaults. build_tree reads only the
// category and group of an entry, so these short entries are enough to drive it.
SoundEntry entry(std::string id, std::string name, std::string group, SoundCategory category,
                 std::string detail = {}) {
  SoundEntry e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.group = std::move(group);
  e.detail = std::move(detail);
  e.category = category;
  return e;
}

// The rows as short texts: "F0 鼓 (17) open", "S 3".
std::vector<std::string> describe(const Tree& tree) {
  // Titles, categories and the depth of sound rows are left out of the text, so a test comparing
  // these strings does not check them.
  std::vector<std::string> out;
  for (const auto& r : tree.rows) {
    if (r.kind == TreeRow::Kind::Folder) {
      out.push_back("F" + std::to_string(r.depth) + " " + r.key + " (" + std::to_string(r.count) + ")" +
                    (r.open ? " open" : " closed"));
    } else {
      // The number is the position in the full sound list, not in the hits, so it stays the same
      // whatever the query is.
      out.push_back("S " + std::to_string(r.index));
    }
  }
  return out;
}

// Runs the whole path from a raw query to rows. The same normalised text goes to search and to
// build_tree; with different texts, the hits and the searching state could disagree.
Tree tree_for(std::span<const SoundEntry> sounds, std::string_view query,
              const std::set<std::string>& collapsed) {
  const std::string text = search_text(query);
  const auto hits = search(sounds, text);
  return build_tree(sounds, hits, text, collapsed);
}

// The browser's list: presets first, then the factory entries with a few SoundFont programs in between.
std::vector<SoundEntry> sample_list() {
  // Loaded without an assets directory, so the only SoundFont entries are the three added below
  // and the expected counts stay fixed.
  const FactoryLibrary lib = FactoryLibrary::load(std::nullopt);
  std::vector<SoundEntry> v(lib.sounds().begin(), lib.sounds().end());
  std::vector<SoundEntry> sf = {entry("sf/0/0", "Piano", "钢琴", SoundCategory::SoundFont),
                                entry("sf/0/1", "Bright", "钢琴", SoundCategory::SoundFont),
                                entry("sf/0/33", "Finger Bass", "贝斯", SoundCategory::SoundFont)};
  // The 17 drums keep indices 0 to 16, the SoundFont programs take 17 to 19, and the synth entries
  // start at 20. The "S" numbers expected further down depend on this offset.
  v.insert(v.begin() + 17, sf.begin(), sf.end());
  return v;
}

TEST(BrowserTree, FirstShowListsFoldersInOrderWithSoundFontClosed) {
  const auto list = sample_list();
  const auto collapsed = initial_collapsed(list);
  // Only the group keys are collapsed. The top "SoundFont" folder stays open, which is why its
  // closed groups still appear as rows.
  EXPECT_EQ(collapsed, (std::set<std::string>{"SoundFont/钢琴", "SoundFont/贝斯"}));
  const auto rows = describe(tree_for(list, "", collapsed));
  std::vector<std::string> folders;
  for (const auto& r : rows) {
    if (r[0] == 'F') folders.push_back(r);
  }
  const std::vector<std::string> expected = {"F0 我的预设 (0) open",         "F0 鼓 (17) open",
                                             "F1 鼓/底鼓 (2) open",          "F1 鼓/军鼓 (3) open",
                                             "F1 鼓/拍手 (1) open",          "F1 鼓/镲片 (3) open",
                                             "F1 鼓/嗵鼓 (3) open",          "F1 鼓/打击乐 (5) open",
                                             "F0 SoundFont (3) open",        "F1 SoundFont/钢琴 (2) closed",
                                             "F1 SoundFont/贝斯 (1) closed", "F0 合成器预置 (27) open",
                                             "F1 合成器预置/主音 (4) open",  "F1 合成器预置/贝斯 (13) open",
                                             "F1 合成器预置/拨弦 (4) open",  "F1 合成器预置/铺底 (3) open",
                                             "F1 合成器预置/键盘 (2) open",  "F1 合成器预置/效果 (1) open"};
  EXPECT_EQ(folders, expected);
  // "军鼓" lists snare, tight snare and rim shot in that order, right after its folder row.
  const auto tree = tree_for(list, "", collapsed);
  for (std::size_t i = 0; i < tree.rows.size(); ++i) {
    // Sound rows carry an empty key, so this can match only the folder row.
    if (tree.rows[i].key != "鼓/军鼓") continue;
    ASSERT_LT(i + 3, tree.rows.size());
    EXPECT_EQ(list[tree.rows[i + 1].index].name, "军鼓");
    EXPECT_EQ(list[tree.rows[i + 2].index].name, "紧军鼓");
    EXPECT_EQ(list[tree.rows[i + 3].index].name, "鼓边");
  }
  EXPECT_FALSE(tree.empty);
  // 18 folder rows, 17 drums and 27 synth sounds make 62. The three SoundFont programs are counted
  // in their folders but add no rows, because both groups are closed.
  EXPECT_EQ(tree.rows.size(), folders.size() + 17 + 27);
}

TEST(BrowserTree, ClosedFoldersHideTheirRowsAndToggleBack) {
  const std::vector<SoundEntry> list = {entry("user/A", "A", "我存的", SoundCategory::Preset),
                                        entry("drums/kick", "底鼓", "底鼓", SoundCategory::Drum)};
  std::set<std::string> collapsed;
  toggle_folder(collapsed, "鼓");
  // A closed top folder keeps its count of 1 but hides its group row as well as the sound.
  // Categories without sounds still get a row, since no search is active.
  EXPECT_EQ(
      describe(tree_for(list, "", collapsed)),
      (std::vector<std::string>{"F0 我的预设 (1) open", "F1 我的预设/我存的 (1) open", "S 0",
                                "F0 鼓 (1) closed", "F0 SoundFont (0) open", "F0 合成器预置 (0) open"}));
  // Closing a group hides only its sounds and leaves its own row. The second toggle of "鼓" removes
  // the key again, so that folder reopens.
  toggle_folder(collapsed, "我的预设/我存的");
  toggle_folder(collapsed, "鼓");
  EXPECT_EQ(describe(tree_for(list, "", collapsed)),
            (std::vector<std::string>{"F0 我的预设 (1) open", "F1 我的预设/我存的 (1) closed",
                                      "F0 鼓 (1) open", "F1 鼓/底鼓 (1) open", "S 1", "F0 SoundFont (0) open",
                                      "F0 合成器预置 (0) open"}));
}

TEST(BrowserTree, SearchingOpensEveryFolderAndDropsEmptyCategories) {
  const auto list = sample_list();
  std::set<std::string> collapsed = initial_collapsed(list);
  // Closes a top folder too, to show that a search overrides both levels of the collapsed set.
  collapsed.insert("合成器预置");
  // The query is trimmed, including the ideographic space U+3000, and lower-cased to "keys".
  // Categories without a hit vanish, and the folder counts cover hits only.
  EXPECT_EQ(
      describe(tree_for(list, "  KEYS\u3000", collapsed)),
      (std::vector<std::string>{"F0 合成器预置 (2) open", "F1 合成器预置/键盘 (2) open", "S 26", "S 45"}));
  // "Bright" is the second SoundFont program, so its index is 17 + 1 = 18. Its group is in the
  // collapsed set but is shown open.
  EXPECT_EQ(describe(tree_for(list, "bright", collapsed)),
            (std::vector<std::string>{"F0 SoundFont (1) open", "F1 SoundFont/钢琴 (1) open", "S 18"}));
}

TEST(BrowserTree, SearchOfOnlySpacesCountsAsEmpty) {
  const auto list = sample_list();
  const auto collapsed = initial_collapsed(list);
  // Trimming leaves an empty text, so the collapsed set applies again and the rows equal those of
  // an empty query.
  const Tree spaces = tree_for(list, " \t\u3000", collapsed);
  EXPECT_EQ(spaces.rows, tree_for(list, "", collapsed).rows);
  EXPECT_FALSE(spaces.empty);
}

TEST(BrowserTree, EmptyStates) {
  const auto list = sample_list();
  // With a search active each category without hits is skipped, so no row is left and the empty
  // state is filled in.
  const Tree none = tree_for(list, "zzz", {});
  EXPECT_TRUE(none.rows.empty());
  ASSERT_TRUE(none.empty);
  EXPECT_EQ(none.empty->text, "没有匹配的音色");
  EXPECT_TRUE(none.empty->clear_button);

  // The empty sound list picks the message, while the active search alone decides the clear
  // button.
  const Tree nothing = tree_for({}, "x", {});
  ASSERT_TRUE(nothing.empty);
  EXPECT_EQ(nothing.empty->text, "音色库是空的");
  EXPECT_TRUE(nothing.empty->clear_button);
  // An empty library without a search still shows the four top folders.
  EXPECT_EQ(tree_for({}, "", {}).rows.size(), 4u);
}

TEST(BrowserTree, VisibleRows) {
  struct Case {
    std::size_t count;
    float scroll, height;
    RowRange expected;
  };
  // Rows are 28 px high and the end of a range is exclusive. A partly visible row counts: 281 px
  // reaches one pixel into an eleventh row. Scrolling by 27.9 still shows row 0 and ends at 307.9
  // / 28, rounded up to 11. Scrolling to 2700 starts at row 96 and is capped at 100, a negative
  // scroll acts as 0, and no rows or no height gives an empty range.
  const Case cases[] = {
      {100, 0, 280, {0, 10}},  {100, 0, 281, {0, 11}},      {100, 27.9f, 280, {0, 11}},
      {100, 28, 280, {1, 11}}, {100, 2700, 280, {96, 100}}, {100, 9000, 280, {100, 100}},
      {100, -50, 56, {0, 2}},  {0, 0, 280, {0, 0}},         {10, 0, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_rows(c.count, c.scroll, c.height), c.expected)
        << c.count << " " << c.scroll << " " << c.height;
  }
}

TEST(BrowserTree, RowColoursAndTexts) {
  EXPECT_EQ(blend_color(0xDDE6EE), 0x323940u);  // 50.9, 57.2, 64.3 truncated
  EXPECT_EQ(blend_color(0x000000), 0x1C2228u);
  EXPECT_EQ(blend_color(0x020000), 0x1D2228u);  // 0.2 + 28.8 is exactly 29
  // Blue comes to exactly 66 (0x42), while red 54.3 and green 59.7 are cut to 54 and 59.
  EXPECT_EQ(blend_color(0xFFFFFF), 0x363B42u);

  model::Project project = model::Project::create("t");
  // No channel and an id the project does not contain both fall back to the same colour.
  EXPECT_EQ(channel_color(project, std::nullopt), kNoChannelColor);
  EXPECT_EQ(channel_color(project, model::ChannelId("ch99")), kNoChannelColor);

  SoundEntry e = entry("drums/kick", "底鼓", "底鼓", SoundCategory::Drum, "Kick");
  EXPECT_EQ(sound_tooltip(e), "底鼓 · Kick\n单击试听，双击换到选中的通道，或拖到通道架");
  EXPECT_EQ(sound_row_id(e), "sound:drums/kick");
  EXPECT_EQ(folder_row_id("鼓/镲片"), "folder:鼓/镲片");
}

}  // namespace
}  // namespace tavrin::app::browser
