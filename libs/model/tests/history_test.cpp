// The undo history: steps, limits, merged live edits and the undo of an agent run.
#include "model/history.hpp"

#include <gtest/gtest.h>

#include "ops_test_util.hpp"

namespace tavrin::model {
namespace {

using testing::song;

// Sets only the name, so the project's name tells which step the document currently stands at.
Op rename(const std::string& name) {
  return op::SetProject{.name = name};
}

TEST(History, SizeEstimateOfANewSong) {
  // The estimate grows with the text held: the four bytes of "Demo" account for 2259 - 2255.
  EXPECT_EQ(snapshot_bytes(Project::create("")), 2255U);
  EXPECT_EQ(snapshot_bytes(Project::create("Demo")), 2259U);
}

TEST(History, EntryCountLimitKeepsTheNewest) {
  // Room for three entries and a million bytes, so the entry count is the limit that acts here. Of
  // steps 0 to 4, the first two are dropped.
  Document d(song(), History(3, 1'000'000));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(d.edit("step " + std::to_string(i), rename(std::to_string(i)), false));
  ASSERT_EQ(d.history.undo_entries().size(), 3U);
  EXPECT_EQ(d.history.undo_entries().front().label, "step 2");
  std::uint64_t sum = 0;
  for (const auto& e : d.history.undo_entries()) sum += e.bytes;
  // Dropped entries must leave the total as well, or the byte budget would slowly fill with steps
  // that no longer exist.
  EXPECT_EQ(d.history.total_bytes(), sum);
}

TEST(History, ByteBudgetSmallerThanOneSnapshotKeepsOnlyTheNewest) {
  // A budget of 10 bytes is below the size of any snapshot. The newest entry is kept all the same,
  // so the last edit can be undone even when the total exceeds the budget.
  Document d(song(), History(500, 10));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.edit("s", rename(std::to_string(i)), false));
  EXPECT_EQ(d.history.undo_entries().size(), 1U);
  EXPECT_EQ(d.history.total_bytes(), d.history.undo_entries().front().bytes);
}

TEST(History, UndoRedoRestoreContentAndRaiseTheRevision) {
  Document d(song());
  const auto r0 = d.project.revision;
  // With nothing to undo the call gives no step and does not count as a change, so the revision
  // stays.
  EXPECT_FALSE(d.undo().has_value());
  EXPECT_EQ(d.project.revision, r0);

  const Project before = d.project;
  ASSERT_TRUE(d.edit("rename", rename("New"), true));
  const auto step = d.undo();
  ASSERT_TRUE(step.has_value());
  // The step reports the label and the agent flag that were given to the edit.
  EXPECT_EQ(*step, (StepInfo{"rename", true}));
  EXPECT_EQ(d.project.name, before.name);
  // Undo and redo move the revision forward like an edit does: edit, undo and redo make r0 + 1, +
  // 2 and + 3. A revision number is therefore not reused for different content.
  EXPECT_EQ(d.project.revision, r0 + 2);
  ASSERT_TRUE(d.redo().has_value());
  EXPECT_EQ(d.project.name, "New");
  EXPECT_EQ(d.project.revision, r0 + 3);
  ASSERT_TRUE(d.undo().has_value());
  Project expect = before;
  // The revision is the one field undo does not bring back, so it is copied over before the whole
  // projects are compared.
  expect.revision = d.project.revision;
  EXPECT_EQ(d.project, expect);
}

TEST(History, RecordDropsRedoAndMergedEditDisplacesIt) {
  Document d(song());
  ASSERT_TRUE(d.edit("a", rename("a"), false));
  d.undo();
  // Taken after the undo, when the entry sits in the redo list; redo entries count towards the
  // total too.
  const auto total = d.history.total_bytes();
  ASSERT_TRUE(d.edit("b", rename("b"), false));
  EXPECT_TRUE(d.history.redo_entries().empty());
  EXPECT_EQ(d.history.total_bytes(), total);  // one entry in, the redone one out (same size)

  d.undo();
  // Unlike a plain edit, a live edit sets the redo entries aside as displaced, because the gesture
  // may still be cancelled.
  ASSERT_TRUE(d.edit_merged("drag", rename("c"), "gesture-1"));
  EXPECT_EQ(d.history.displaced_entries().size(), 1U);
  EXPECT_TRUE(d.history.redo_entries().empty());
  // Cancelling the gesture restores the project and the redo list.
  EXPECT_TRUE(d.history.cancel_gesture(d.project, "gesture-1"));
  // "b" had been undone before the drag began, so cancelling returns to the song's own name and
  // not to "b".
  EXPECT_EQ(d.project.name, "Demo");
  EXPECT_EQ(d.history.redo_entries().size(), 1U);
  ASSERT_TRUE(d.redo().has_value());
  EXPECT_EQ(d.project.name, "b");

  ASSERT_TRUE(d.edit_merged("drag", rename("d"), "gesture-2"));
  ASSERT_TRUE(d.edit("x", rename("x"), false));
  EXPECT_TRUE(d.history.displaced_entries().empty());
}

TEST(History, LiveEditsMergeIntoOneStep) {
  Document d(song());
  const Project start = d.project;
  for (const char* n : {"1", "2", "3"}) ASSERT_TRUE(d.edit_merged("drag", rename(n), "gesture-1"));
  ASSERT_EQ(d.history.undo_entries().size(), 1U);
  // The merged step keeps the snapshot from before the first edit, so one undo takes back the
  // whole drag.
  EXPECT_EQ(d.history.undo_entries().back().snapshot.name, start.name);
  // A new key starts a new step even though the label is the same.
  ASSERT_TRUE(d.edit_merged("drag", rename("4"), "gesture-2"));
  EXPECT_EQ(d.history.undo_entries().size(), 2U);

  // An agent step or an undo in between prevents merging.
  ASSERT_TRUE(d.edit("agent", rename("5"), true));
  // The key matches an earlier step, but the newest step is the agent's, so this becomes the
  // fourth entry.
  ASSERT_TRUE(d.edit_merged("drag", rename("6"), "gesture-2"));
  EXPECT_EQ(d.history.undo_entries().size(), 4U);
  d.undo();
  // The undo left three entries with the agent's on top; this edit adds the fourth again.
  ASSERT_TRUE(d.edit_merged("drag", rename("7"), "gesture-2"));
  EXPECT_EQ(d.history.undo_entries().size(), 4U);
  EXPECT_EQ(d.history.undo_entries().back().merge_key, "gesture-2");

  // A failed edit records nothing.
  const auto n = d.history.undo_entries().size();
  EXPECT_FALSE(d.edit_merged("drag", op::RemovePattern{PatternId("p9")}, "gesture-2"));
  EXPECT_EQ(d.history.undo_entries().size(), n);
}

TEST(History, BatchIsOneStepAndEmptyBatchNone) {
  Document d(song());
  const auto r0 = d.project.revision;
  auto empty = d.edit_batch("nothing", {}, false);
  ASSERT_TRUE(empty);
  // An empty batch succeeds without raising the revision or adding an entry, so no undo step
  // appears that would do nothing.
  EXPECT_EQ(empty->revision, r0);
  EXPECT_TRUE(d.history.undo_entries().empty());
  ASSERT_TRUE(d.edit_batch("three", {op::AddPattern{}, op::AddPattern{}, rename("x")}, true));
  EXPECT_EQ(d.history.undo_entries().size(), 1U);
  // The first operation alone would succeed, but the second names a pattern the song lacks. One
  // failure fails the whole batch, and no step is recorded for it.
  EXPECT_FALSE(d.edit_batch("bad", {op::AddPattern{}, op::RemovePattern{PatternId("p9")}}, true));
  EXPECT_EQ(d.history.undo_entries().size(), 1U);
  d.undo();
  // One undo takes back all of "three", both added patterns included, and leaves the song's single
  // pattern.
  EXPECT_EQ(d.project.patterns.size(), 1U);
}

TEST(History, AgentRunIsUndoneAsOneUnit) {
  Document d(song());
  ASSERT_TRUE(d.edit("h1", rename("h1"), false));
  ASSERT_TRUE(d.edit("a1", rename("a1"), true));
  ASSERT_TRUE(d.edit("a2", rename("a2"), true));
  ASSERT_TRUE(d.edit("h2", rename("h2"), false));
  // The run holds two agent steps with one human step after it.
  EXPECT_EQ(d.history.last_ai_run(), (AiRun{2, 1}));
  // Without the flag, an undo that would also take back later human work is refused and reports
  // how many such steps there are.
  auto refused = d.undo_ai_run(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (UndoAiError{UndoAiError::Kind::LaterHuman, 1}));
  const auto r = d.project.revision;
  auto undone = d.undo_ai_run(true);
  ASSERT_TRUE(undone);
  // Steps come off newest first, so the human step "h2" has to go before the agent's two. "h1",
  // made before the run, stays.
  EXPECT_EQ(*undone, (std::vector<StepInfo>{{"h2", false}, {"a2", true}, {"a1", true}}));
  EXPECT_EQ(d.project.name, "h1");
  // Each of the three undone steps raises the revision by one.
  EXPECT_EQ(d.project.revision, r + 3);
  EXPECT_EQ(d.undo_ai_run(true).error().kind, UndoAiError::Kind::NoAiRun);

  Document e(song());
  EXPECT_EQ(e.undo_ai_run(false).error().kind, UndoAiError::Kind::NoAiRun);
  ASSERT_TRUE(e.edit("a", rename("a"), true));
  ASSERT_TRUE(e.edit("h", rename("h"), false));
  ASSERT_TRUE(e.edit("b", rename("b"), true));
  // The human step "h" ends the earlier run, so only "b" belongs to the last one.
  EXPECT_EQ(e.history.last_ai_run(), (AiRun{1, 0}));
}

TEST(History, ReplaceEmptiesTheHistory) {
  Document d(song(), History(7, 9999));
  ASSERT_TRUE(d.edit("a", rename("a"), false));
  d.replace(Project::create("Other"));
  EXPECT_EQ(d.project.name, "Other");
  EXPECT_FALSE(d.history.can_undo());
  EXPECT_EQ(d.history.total_bytes(), 0U);
  // Replacing the project clears the entries but keeps the limits the history was made with.
  EXPECT_EQ(d.history.max_entries(), 7U);
}

}  // namespace
}  // namespace tavrin::model
