// The start screen's recent rows: names, folders, moved files, the height limit and the row menu.
#include "dialogs/home.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "state/tests/fakes.hpp"

namespace tavrin::app::dialogs {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// The list holds one entry for each outcome: an ordinary file, a name that is just ".tavrin", a
// path with no file behind it, a directory, a file directly in the home folder, and the root path.
// The rows are read by index, so they must come back in list order.
TEST(RecentRows, WhatEachRowShows) {
  TempHome home;  // HOME points into it
  const fs::path songs = home.home() / "songs";
  fs::create_directories(songs / "Folder.tavrin");
  std::ofstream(songs / "Beat.final.tavrin") << "{}";
  std::ofstream(songs / ".tavrin") << "{}";
  std::ofstream(home.home() / "Top.tavrin") << "{}";

  RecentList list;
  list.projects = {{songs / "Beat.final.tavrin", "Beat"}, {songs / ".tavrin", "Dot"},
                   {songs / "Gone.tavrin", "Gone"},       {songs / "Folder.tavrin", "Folder"},
                   {home.home() / "Top.tavrin", "Top"},   {"/", "Root"}};
  const auto rows = recent_rows(list);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, "Beat.final");
  EXPECT_EQ(rows[0].folder, "~/songs");
  EXPECT_FALSE(rows[0].missing);
  ASSERT_TRUE(rows[0].modified);
  // The timestamp is the moment the test ran, so just the length of its format is compared.
  EXPECT_EQ(rows[0].modified->size(), std::string("2026-01-02 03:04").size());
  // A name with only a leading dot has no extension for std::filesystem, so nothing is cut from
  // it, while "Beat.final.tavrin" loses its last part alone.
  EXPECT_EQ(rows[1].name, ".tavrin");
  EXPECT_TRUE(rows[2].missing);
  EXPECT_FALSE(rows[2].modified);
  EXPECT_EQ(rows[2].name, "Gone");
  EXPECT_TRUE(rows[3].missing);  // a folder is no project file
  EXPECT_EQ(rows[4].folder, "~");
  EXPECT_EQ(rows[5].name, "Root");  // no file name: the stored name
  EXPECT_TRUE(rows[5].missing);
}

TEST(RecentRows, HeightAndMenu) {
  EXPECT_EQ(recent_list_max_height(900, 0), 900 - 48 - 368);
  EXPECT_EQ(recent_list_max_height(900, 2), 900 - 48 - (136 + 368));
  // This case ends at the floor of 64: 500 - 48 - 368 leaves just 84 before anything is deducted
  // for the 9.
  EXPECT_EQ(recent_list_max_height(500, 9), 64);
  RecentRow moved;
  moved.missing = true;
  using A = RecentMenuItem::Action;
  EXPECT_EQ(recent_row_menu(moved),
            (std::vector<RecentMenuItem>{{A::Relocate, "重新定位…"}, {A::Remove, "从列表中移除"}}));
  EXPECT_EQ(recent_row_menu(RecentRow{}).front().action, A::Reveal);
}

}  // namespace
}  // namespace tavrin::app::dialogs
