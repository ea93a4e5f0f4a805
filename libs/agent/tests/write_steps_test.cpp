/*
 * Sends row text to the set_steps tool through a WriteCall and checks the reply, the warnings or
 * refusal text, and the project left behind. A test starts from make_call, may put channels, notes
 * or patterns in place with setup, passes its rows through steps_args, then reads the project back
 * with row_of and hits. Expected channel ids follow creation order, so changing the order of setup
 * operations or row lines changes the ids a test must expect. Where a call is repeated with the
 * same content, the project revision is compared to show that nothing was written.
 */
#include "agent/tools/write_steps.hpp"

#include <gtest/gtest.h>

#include "agent/presets/sounds.hpp"
#include "agent/tests/write_call.hpp"
#include "agent/tools/write_content.hpp"

namespace tavrin::agent {
namespace {

using testing::Answer;
using testing::WriteCall;
namespace op = model::op;

WriteCall make_call() {
  return WriteCall(content_tool_impl, {"set_steps"});
}

// Drops the two fields that tests check separately or not at all, so that the rest of the reply
// can be compared as one whole object.
Json reply_of(const Answer& a) {
  Json out = a.json;
  out.erase("revision");
  out.erase("warnings");
  return out;
}

Json steps_args(std::string_view rows, std::string_view pattern = "p1") {
  return Json::object({{"pattern", pattern}, {"rows", rows}});
}

// The pattern must exist, because the lookup result is used directly. A null result means the
// pattern stores no row for that channel, which is how the clearing tests recognise an emptied
// row.
const model::PatternRow* row_of(const model::Project& p, std::string_view pattern, std::string_view channel) {
  const model::Pattern* pat = p.pattern(model::PatternId(pattern));
  auto it = pat->rows.find(model::ChannelId(channel));
  return it == pat->rows.end() ? nullptr : &it->second;
}

// Gives the indexes of the steps that are on, so a row of "x...x..." yields 0 and 4.
std::vector<std::size_t> hits(const model::PatternRow& row) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < row.steps.size(); ++i)
    if (row.steps[i].on) out.push_back(i);
  return out;
}

// Resolves a sound id to its instrument and builds the operation that adds a channel with it.
// `strip` is a zero-based mixer index: 4 is the strip that text views call m5.
model::op::AddChannel drum(std::string name, std::string_view sound,
                           std::optional<std::uint64_t> strip = {}) {
  auto resolved = sounds::resolve_in(sound, std::nullopt, std::nullopt);
  EXPECT_TRUE(resolved) << sound;
  return {std::move(name), resolved->instrument, std::nullopt, strip, std::nullopt};
}

TEST(SetSteps, CreatesADrumChannelOnceAndRepeatsNothing) {
  WriteCall call = make_call();
  // The project has no channels yet, so the letter K has to create one; the reply maps the row
  // name as written to the id it ended up on.
  Answer first = call.with("set_steps", steps_args("K: x...x...x...x..."));
  ASSERT_FALSE(first.error) << first.text;
  EXPECT_EQ(reply_of(first), Json::parse(R"({"pattern": "p1", "rows": {"K": "ch1"}, "created": ["ch1"]})"));
  const model::Channel& kick = *call.project().channels.at(0);
  EXPECT_EQ(kick.name, "Kick");
  EXPECT_EQ(sounds::sound_id(kick.instrument), "drums/kick");
  EXPECT_EQ(hits(*row_of(call.project(), "p1", "ch1")), (std::vector<std::size_t>{0, 4, 8, 12}));
  EXPECT_EQ(row_of(call.project(), "p1", "ch1")->steps[4].velocity, 100);
  EXPECT_EQ(call.host.edit_labels.back(), "写步进");

  const std::uint64_t revision = call.project().revision;
  // The lower-case letter must find the channel made above. The reply echoes "k" as typed and has
  // no "created" field, since nothing was created.
  Answer again = call.with("set_steps", steps_args("k: x...x...x...x..."));
  EXPECT_EQ(reply_of(again), Json::parse(R"({"pattern": "p1", "rows": {"k": "ch1"}})"));
  EXPECT_EQ(call.project().revision, revision);
}

TEST(SetSteps, GrowsThePatternOrFitsTheRow) {
  // One call on a fresh project per case: the rows sent, the length of p1 before and after, the
  // exact warnings, and the number of hits expected in ch1.
  struct Case {
    std::string rows;
    std::uint32_t bars_before;
    std::uint32_t bars_after;
    std::vector<std::string> warnings;
    std::size_t hits_of_first;
  };
  const std::string x16 = "x...x...x...x...";
  // Whole bars lengthen the pattern: 32 steps / 16 = 2 bars. Other long rows are cut: "x.." * 4095
  // is 12285 steps, 16 stay with hits at 0, 3, 6, 9, 12 and 15, and 12269 go. A short row that
  // divides the pattern is tiled: "x.x." fills 32 steps 8 times, giving 16 hits. A 12-step row
  // does not divide 16, so it is padded with 4 empty steps.
  const std::vector<Case> cases = {
      {"K: " + x16 + x16, 1, 2, {"p1 从 1 小节加长到 2 小节"}, 8},
      {"K: x...x...x...x...x...\nS: x...........",
       1,
       1,
       {"ch1: 步进字符串有 20 步，超过 Pattern 的 16 步，多出的 4 步被截掉了",
        "ch2: 步进字符串有 12 步，Pattern 有 16 步，不能整除，右边补了 4 个空步"},
       4},
      {"H: x.x.", 2, 2, {}, 16},
      {"K: x.. *4095",
       1,
       1,
       {"ch1: 步进字符串有 12285 步，超过 Pattern 的 16 步，多出的 12269 步被截掉了"},
       6},
      {"K: x... *8", 1, 2, {"p1 从 1 小节加长到 2 小节"}, 8},
      {"K: x... *0", 1, 1, {}, 4},
      {"K: x *1024", 1, 64, {"p1 从 1 小节加长到 64 小节"}, 1024},
  };
  for (const auto& c : cases) {
    WriteCall call = make_call();
    // p1 starts with one bar, so only a case that needs another length edits it first.
    if (c.bars_before != 1) call.setup({op::SetPattern{model::PatternId("p1"), std::nullopt, c.bars_before}});
    Answer a = call.with("set_steps", steps_args(c.rows));
    ASSERT_FALSE(a.error) << c.rows << ": " << a.text;
    EXPECT_EQ(a.warnings(), Json(c.warnings)) << c.rows;
    EXPECT_EQ(call.project().patterns[0]->length_bars, c.bars_after) << c.rows;
    const auto* row = row_of(call.project(), "p1", "ch1");
    ASSERT_NE(row, nullptr) << c.rows;
    // A bar holds 16 steps here, and the row must cover the full pattern even when the text was
    // shorter.
    EXPECT_EQ(row->steps.size(), c.bars_after * 16U) << c.rows;
    EXPECT_EQ(hits(*row).size(), c.hits_of_first) << c.rows;
  }
}

// A digit splits its step into that many equal notes. A step is 240 ticks, so "2" on step 4 gives
// notes at 960 and 1080 of 120 ticks, and "4" on step 12 gives four 60-tick notes from 2880.
TEST(SetSteps, RollsAreNotesBesideTheSteps) {
  WriteCall call = make_call();
  call.setup({drum("Snare", "drums/snare")});
  // This note has pitch 64 while roll notes have pitch 60, so the test can tell whether rewriting
  // the rolls leaves other notes alone.
  call.setup({op::AddNotes{model::PatternId("p1"), model::ChannelId("ch1"), {{64, 0, 480, 100, false}}}});
  Answer a = call.with("set_steps", steps_args("S: ....2.......4..."));
  ASSERT_FALSE(a.error) << a.text;
  const auto* row = row_of(call.project(), "p1", "ch1");
  // A roll lives in the notes alone; its digit must not switch the step on as well.
  EXPECT_TRUE(hits(*row).empty());
  std::vector<std::pair<model::Ticks, model::Ticks>> rolls;
  for (const auto& n : row->notes)
    if (n.pitch == 60) rolls.emplace_back(n.start, n.length);
  EXPECT_EQ(rolls, (std::vector<std::pair<model::Ticks, model::Ticks>>{
                       {960, 120}, {1080, 120}, {2880, 60}, {2940, 60}, {3000, 60}, {3060, 60}}));

  // Writing the same rolls again must neither add a second set of notes nor raise the revision.
  const std::uint64_t revision = call.project().revision;
  ASSERT_FALSE(call.with("set_steps", steps_args("S: ....2.......4...")).error);
  EXPECT_EQ(call.project().revision, revision);

  // Plain hits in place of the digits must remove the earlier roll notes, or both would sound
  // together.
  ASSERT_FALSE(call.with("set_steps", steps_args("S: ....x.......x...")).error);
  row = row_of(call.project(), "p1", "ch1");
  EXPECT_EQ(hits(*row), (std::vector<std::size_t>{4, 12}));
  ASSERT_EQ(row->notes.size(), 1U);  // the ordinary note stays
  EXPECT_EQ(row->notes[0].pitch, 64);
}

TEST(SetSteps, AnEmptyLineClearsARow) {
  WriteCall call = make_call();
  ASSERT_FALSE(call.with("set_steps", steps_args("K: x...")).error);
  Answer cleared = call.with("set_steps", steps_args("K:"));
  ASSERT_FALSE(cleared.error) << cleared.text;
  EXPECT_EQ(row_of(call.project(), "p1", "ch1"), nullptr);

  // Separators alone also make an empty row. The channel for S is still created, but no row is
  // stored for it in the pattern.
  Answer created = call.with("set_steps", steps_args("S: | |"));
  ASSERT_FALSE(created.error) << created.text;
  EXPECT_EQ(reply_of(created)["created"], Json::parse(R"(["ch2"])"));
  EXPECT_EQ(row_of(call.project(), "p1", "ch2"), nullptr);
  EXPECT_EQ(call.project().channels.size(), 2U);
}

TEST(SetSteps, RowNamesIdsLettersAndNames) {
  WriteCall call = make_call();
  // These become ch1 to ch3, and Verse becomes p2 beside the existing p1. The third channel is
  // named K but carries a snare sound, so the S line must reach it through its sound and not its
  // name.
  call.setup({drum("Hats", "drums/hat-closed", 4), drum("Crash", "drums/cymbal"), drum("K", "drums/snare"),
              op::AddPattern{std::string("Verse"), 1}});
  // Covers a row named by id, by drum letter in either case and by channel name, with the pattern
  // given by name in another case. RD creates ch4 although Crash already uses the same cymbal
  // sound.
  Answer a = call.with("set_steps",
                       steps_args("ch2: x...\nh: ..x.\nRD: x...\nhats: .x..\nS: x...\nt1: x...", "verse"));
  ASSERT_FALSE(a.error) << a.text;
  EXPECT_EQ(reply_of(a), Json::parse(R"({"pattern": "p2",
      "rows": {"ch2": "ch2", "h": "ch1", "RD": "ch4", "hats": "ch1", "S": "ch3", "t1": "ch5"},
      "created": ["ch4", "ch5"]})"));
  const auto& channels = call.project().channels;
  EXPECT_EQ(channels[3]->name, "Ride");
  EXPECT_EQ(sounds::sound_id(channels[3]->instrument), "drums/cymbal");
  EXPECT_EQ(channels[3]->mixer_track, 4U);  // the strip of the first drum channel in the rack
  EXPECT_EQ(channels[4]->name, "High Tom");
  // "h" and "hats" both wrote ch1: the later line wins.
  EXPECT_EQ(hits(*row_of(call.project(), "p2", "ch1")), (std::vector<std::size_t>{1, 5, 9, 13}));
}

TEST(SetSteps, Refusals) {
  WriteCall call = make_call();
  // The copy is compared after all refusals. Some cases hold a valid K line before the bad one, so
  // the comparison also shows that a refused call writes none of its rows.
  const model::Project before = call.project();
  const std::string repeat = "里 * 后面要跟重复次数，例如 x...x...x...x... *4";
  // Each row text is paired with the full message expected. The length case is just over the
  // limit: 1040 steps / 16 = 65 bars, one more than the 64 allowed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"K x...", "「K x...」要写成「行名: 步进字符串」，例如 K: x...x...x...x..."},
      {"K: x...\n : x...", "「: x...」要写成「行名: 步进字符串」，例如 K: x...x...x...x..."},
      {"K: x... *", "「x... *」" + repeat},
      {"K: x... *two", "「x... *two」" + repeat},
      {"K: x... *-1", "「x... *-1」" + repeat},
      {"K: x *1040", "需要 65 小节，Pattern 最长 64 小节；拆成几个 Pattern 再用 arrange 接起来"},
      // The position counts from the first character after the colon.
      {"K: x..y",
       "步进字符串「x..y」第 5 个字符处：步进字符串里不认识字符「y」。可用的字符：. 或 - 空，x 普通，X "
       "重音，g 鬼音，2 / 3 / 4 "
       "表示这一步里均匀打几下；| 和空格只是分隔，可以随便加。一个字符是一步（默认十六分音符），16 个字符是 "
       "4/4 的一小节。可用字符："
       "x 击打、X 重音、g 轻（鬼音）、. 空、2/3/4 一格内连击；| 和空格只是分隔"},
      {"K: x...\nBass: x...",
       "没有通道 Bass；现有：ch1 \"Kick\"。行名可以是通道 id、通道名，或鼓的字母（K S C H O R T1 T2 T3 CR RD "
       "P，没有对应通道时自动建）"},
  };
  for (const auto& [rows, text] : cases) {
    Answer a = call.with("set_steps", steps_args(rows));
    EXPECT_TRUE(a.error) << rows;
    EXPECT_EQ(a.text, text) << rows;
  }
  EXPECT_TRUE(call.project() == before);
  // Blanks and line breaks alone count as no rows at all, unlike "K:", which names a row to clear.
  Answer empty = call.with("set_steps", steps_args(" \r\n\n  "));
  // The message goes on with a list of valid fields, which is cut off so the check depends on the
  // detail alone.
  EXPECT_EQ(empty.text.substr(0, empty.text.find("。合法字段")), "set_steps 的参数不对：rows 是空的");
  Answer pattern = call.with("set_steps", steps_args("K: x", "p9"));
  EXPECT_EQ(pattern.text, "没有 Pattern p9；现有：p1 \"Pattern 1\"");
}

}  // namespace
}  // namespace tavrin::agent
