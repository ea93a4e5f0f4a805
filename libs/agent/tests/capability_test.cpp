/*
 * Checks the capability table and the tool search built on it. The search tests run against a
 * made-up catalogue with one fake tool for each name the categories list, so names, keywords and
 * categories come from the real tables while the descriptions are fixed here. Scores are compared
 * as exact numbers, and some recipes are looked up by their position in the table, so a changed
 * keyword, description or row order can break a test far from the edit.
 */
#include "agent/catalog/capability.hpp"

#include <gtest/gtest.h>

#include <set>

#include "agent/tests/host_fake.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "model/effect_kind.hpp"
#include "model/mixfx.hpp"

namespace tavrin::agent::discover {
namespace {

using base::Json;

// Every tool of the categories, with plain descriptions and a one-property schema.
Catalogue full_catalogue() {
  Catalogue c;
  for (const auto& cat : categories()) {
    for (auto name : cat.tools) {
      // The wording counts: its words add to the scores expected below, and the second sentence is
      // there for purpose() to drop, leaving "Does set_effects."
      ToolSpec t = testing::make_tool(std::string(name), Access::read_only, ReadHandler{},
                                      "Does " + std::string(name) + ". More text here.");
      c.tools.push_back(std::move(t));
    }
  }
  return c;
}

// The set collapses repeats, so Shape can prove that no tool is listed twice by comparing its size
// with the plain sum over the categories.
std::set<std::string> all_tool_names() {
  std::set<std::string> names;
  for (const auto& cat : categories())
    for (auto t : cat.tools) names.insert(std::string(t));
  return names;
}

// Gives 0 for a tool that is not among the hits, so an expected positive score also proves that
// the tool was found.
int score_of(const std::vector<Hit>& hits, std::string_view name) {
  for (const auto& h : hits)
    if (h.name == name) return h.score;
  return 0;
}

TEST(CapabilityTable, Shape) {
  EXPECT_EQ(capability_table().size(), 39u);
  std::size_t listed = 0;
  for (const auto& cat : categories()) listed += cat.tools.size();
  EXPECT_EQ(categories().size(), 10u);
  EXPECT_EQ(listed, 54u);
  EXPECT_EQ(all_tool_names().size(), 54u);  // each tool once
  for (const auto& task : capability_table()) {
    for (auto tool : task.tools) EXPECT_TRUE(all_tool_names().contains(std::string(tool))) << tool;
    for (auto keyword : task.keywords) {
      if (keyword.find(' ') == std::string_view::npos) continue;
      // The cast matters where char is signed: a byte such as 0xE5 would be negative there and
      // pass as below 0x80.
      for (char ch : keyword) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << keyword;
    }
    EXPECT_FALSE(task.recipe.empty());
  }
}

TEST(CapabilityTable, RecipesQuoteTheMultibandPreset) {
  std::string p(model::mixfx::fx_presets(model::EffectKind::Multiband).front().name);
  // Rows are picked by zero-based position: [20] is the 21st task, and a row inserted before it
  // makes this test read another recipe.
  const std::string& r21 = capability_table()[20].recipe;
  EXPECT_TRUE(
      r21.starts_with("set_effects {track, effects:[…existing…, {kind:\"multiband\",params:{preset:\"" + p +
                      "\",depth:30}}]}: " + p + " lifts tails"))
      << r21;
  EXPECT_TRUE(r21.ends_with("Presets: " + p + ", 温和粘合, 低频收紧"));
  const std::string& r24 = capability_table()[23].recipe;
  EXPECT_NE(r24.find("one amount drives multiband (" + p + ") + tape saturation"), std::string::npos) << r24;
}

TEST(Purpose, FirstSentence) {
  EXPECT_EQ(purpose("  Reads the project. Then more.  "), "Reads the project.");
  // A full stop inside "1.2" has no space after it and so does not end the sentence.
  EXPECT_EQ(purpose("Version 1.2 of things. Rest"), "Version 1.2 of things.");
  EXPECT_EQ(purpose("Ends here."), "Ends here.");
  EXPECT_EQ(purpose("  没有句号  "), "没有句号");
}

TEST(AsciiWords, RunsOfTwoOrMore) {
  EXPECT_EQ(ascii_words("set_steps"), (std::vector<std::string>{"set", "steps"}));
  // Letters are lowered and digits kept; "a" and the "x" after the Chinese text are runs of one
  // and fall out.
  EXPECT_EQ(ascii_words("Make a BEAT 808 加混响x"), (std::vector<std::string>{"make", "beat", "808"}));
}

class Search : public ::testing::Test {
 protected:
  Catalogue catalogue = full_catalogue();
  // Must stay below catalogue: members are initialised in declaration order, and the index is
  // built from it.
  CapabilityIndex index{catalogue};
};

TEST_F(Search, EmptyQueryFindsNothing) {
  EXPECT_TRUE(find(index, "").empty());
  EXPECT_TRUE(find(index, " \t\u3000 ").empty());
}

TEST_F(Search, ReverbExample) {
  auto hits = find(index, "加混响");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].name, "set_effects");
  // Agrees with the arithmetic of the drum query below: a two-character keyword is worth 10 + 2 =
  // 12, one tool gets 12 + 6 = 18 and the other 12 / 2 - 1 = 5.
  EXPECT_EQ(hits[0].score, 18);
  EXPECT_EQ(hits[1].name, "get_params");
  EXPECT_EQ(hits[1].score, 5);
  ASSERT_EQ(hits[0].recipes.size(), 1u);
  EXPECT_EQ(hits[0].recipes[0], capability_table()[12].recipe);
  EXPECT_EQ(hits[1].recipes, hits[0].recipes);
}

TEST_F(Search, ToolNameQueryRanksTheTool) {
  auto hits = find(index, "set_steps");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].name, "set_steps");
  // 12 per word (its name occurs in the query) plus 2 per word found in its description "does set_steps".
  EXPECT_EQ(hits[0].score, 24 + 2 + 2);
  // Tools sharing a name part gain 5 for "set" (and 2 for "set" in their description).
  EXPECT_EQ(score_of(hits, "set_mixer"), 5 + 2);
}

TEST_F(Search, ChineseOnlyScoresThroughTasksAndCategories) {
  // "混音" is a category name and occurs in no keyword match beyond task 18's phrases.
  auto hits = find(index, "混音");
  EXPECT_EQ(score_of(hits, "mix_check"), 3);
  EXPECT_EQ(score_of(hits, "mix_assist"), 3);
  for (const auto& h : hits) EXPECT_EQ(h.score, 3) << h.name;
  // Several keywords of one task: best plus 4 per extra hit.
  auto drums = find(index, "鼓点节奏");
  // Keywords 鼓, 鼓点, 节奏 match: best = 10 + 2, hits 3 → 12 + 8 = 20.
  EXPECT_EQ(score_of(drums, "theory_render"), 26);
  EXPECT_EQ(score_of(drums, "set_steps"), 20 / 2 - 1);
  EXPECT_EQ(score_of(drums, "theory_drum_templates"), 20 / 2 - 2);
}

TEST_F(Search, PhrasesAndEqualScoresInNameOrder) {
  // Length adds 6 for "filter" with its 6 characters and no more for "filter sweep" with 12.
  auto hits = find(index, "a filter sweep please");
  // Task 12 matches "sweep" and "filter sweep" (10 + 6, two hits → 20), task 17 matches "filter" (16).
  EXPECT_EQ(score_of(hits, "automate"), 20 + 6 + 0);
  for (std::size_t i = 1; i < hits.size(); ++i) {
    ASSERT_GE(hits[i - 1].score, hits[i].score);
    if (hits[i - 1].score == hits[i].score) {
      // Strictly less, so equal scores have one fixed order and a tool repeated with the same
      // score would fail.
      EXPECT_LT(hits[i - 1].name, hits[i].name);
    }
  }
}

TEST_F(Search, GeneralToolsNeverAppear) {
  // Spelling out a tool's name is the strongest query, as each word of it earned set_steps 12
  // points above.
  for (const char* q : {"call_tool", "describe_tool find_capability", "通用 撤销"}) {
    for (const auto& h : find(index, q)) {
      EXPECT_NE(h.name, "call_tool") << q;
      EXPECT_NE(h.name, "describe_tool") << q;
      EXPECT_NE(h.name, "find_capability") << q;
    }
  }
}

TEST_F(Search, HitsJsonShowsEachRecipeOnce) {
  auto hits = find(index, "加混响");
  Json out = hits_json(catalogue, hits, 6);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(
      base::json_text(out[0]),
      std::string(R"({"name":"set_effects","purpose":"Does set_effects.","category":"写结构","recipe":[)") +
          base::json_text(Json(capability_table()[12].recipe)) + "]}");
  // This hit carries the same recipe as the first, which already showed it, so the member is left
  // out altogether.
  EXPECT_EQ(base::json_text(out[1]), R"({"name":"get_params","purpose":"Does get_params.","category":"读"})");

  // A hit that is no tool of the catalogue is skipped; a tool without a category shows null.
  Catalogue small;
  small.tools.push_back(testing::make_tool("set_effects", Access::edits, WriteHandler{}, "Edits chains."));
  small.tools.push_back(testing::make_tool("extra", Access::read_only, ReadHandler{}, "Extra tool."));
  // "ghost" is dropped, "extra" shows "r", and set_effects is left with "s" because "r" has been
  // shown.
  std::vector<Hit> mine = {{"ghost", 9, {}}, {"extra", 5, {"r"}}, {"set_effects", 4, {"r", "s"}}};
  EXPECT_EQ(base::json_text(hits_json(small, mine, 6)),
            R"([{"name":"extra","purpose":"Extra tool.","category":null,"recipe":["r"]},)"
            R"({"name":"set_effects","purpose":"Edits chains.","category":"写结构","recipe":["s"]}])");
  // The limit counts hits before unknown tools are skipped: the single place goes to "ghost", and
  // nothing is left to print.
  EXPECT_EQ(hits_json(small, mine, 1).size(), 0u);
}

TEST_F(Search, InstalledCatalogueIndexIsUsed) {
  // The guard needs a name: an unnamed temporary would be gone before the find without an index
  // runs.
  testing::CatalogueGuard guard(full_catalogue());
  EXPECT_EQ(find("加混响"), find(index, "加混响"));
  // Editing tools publish "revision", which the index sees as a property name.
  Catalogue c;
  c.tools.push_back(testing::make_tool("set_thing", Access::edits, WriteHandler{}, "Sets it."));
  CapabilityIndex small(c);
  ASSERT_EQ(small.tools().size(), 1u);
  EXPECT_EQ(small.tools()[0].props, std::vector<std::string>{"revision"});
  // Neither the name nor the description contains "revision", so the 2 points come from the
  // property alone.
  EXPECT_EQ(score_of(find(small, "revision"), "set_thing"), 2);
}

}  // namespace
}  // namespace tavrin::agent::discover
