/*
 * Checks the theory_render tool from its schema and help text through to what a render leaves in
 * the project. The schema, the help and the grouping of drum hits are compared directly; the other
 * tests run on the TheoryTools fixture, where they set a key, add channels, make the call, and
 * then compare the reply with the stored pattern rows. Channels get their ids in order of
 * creation, ch1 first, and the expected replies rely on that. Many expectations are whole texts,
 * so a changed message, default or field order in the tool has to be changed here as well.
 */
#include "agent/tools/theory_render.hpp"

#include <gtest/gtest.h>

#include "agent/reply.hpp"
#include "agent/tests/theory_fixture.hpp"

namespace tavrin::agent {
namespace {

using testing::TheoryTools;

// Compares the dumped text and not parsed values, which makes the order of the members part of the
// contract: "type" comes before "required" and "additionalProperties", where sorted keys would put
// "additionalProperties" first.
TEST(RenderSchema, IsWrittenByHandInItsKeyOrder) {
  EXPECT_EQ(
      render_schema().dump(),
      R"({"type":"object","required":["recipe"],"additionalProperties":false,"properties":{"recipe":{"type":"object","required":["type"],"properties":{"type":{"type":"string","enum":["chords","bass","arp","comp","drums","euclid","melody","steps"]}},"description":"What to generate. Every other field has a default: {\"type\":\"chords\",\"progression\":\"i-VI-III-VII\"} is complete. describe_tool {names:[\"theory_render\"]} lists the fields of each type."},"into":{"type":"object","required":["pattern"],"additionalProperties":false,"properties":{"pattern":{"type":"string","description":"Pattern id (p1) or name."},"channel":{"type":"string","description":"Channel id or name. Leave out for drums: rows go to the channels with those drum sounds."},"bars":{"description":"Bars to fill and replace, e.g. \"1-4\". Default: the whole pattern.","anyOf":[{"type":"string"},{"type":"integer"}]}},"description":"Write the notes here. Without it nothing changes and the notes are returned as text."},"key":{"type":"string","description":"Default: the project key. \"A minor\", \"D dorian\", \"C major pentatonic\", \"D shang\"…"},"progression":{"type":"string","description":"Chords for recipes that have no progression of their own, so chords, bass and arp can share one: \"i-VI-III-VII\"."},"bars":{"type":"integer","description":"Length when there is no `into` (default 4)."},"seed":{"type":"integer","description":"Picks among random variations (humanize, fills, walking bass). Default 0."}}})");
}

// The order of the kinds and of the value names is checked too, because both vectors are filled in
// iteration order and compared element by element.
TEST(RecipeHelp, ListsEveryKindAtItsDefaultsAndTheValueNames) {
  const Json help = recipe_help();
  std::vector<std::string> kinds, values;
  for (const auto& [k, v] : help.at("recipes").items()) {
    kinds.push_back(k);
    // Each recipe entry has to open with its "type", and that type has to equal the key it is
    // listed under, so an entry can be copied as a complete recipe.
    EXPECT_EQ(v.begin().key(), "type") << k;
    EXPECT_EQ(v.at("type"), k);
  }
  for (const auto& [k, v] : help.at("values").items()) values.push_back(k);
  EXPECT_EQ(kinds, (std::vector<std::string>{"chords", "bass", "arp", "comp", "drums", "euclid", "melody",
                                             "steps"}));
  EXPECT_EQ(values,
            (std::vector<std::string>{"progression", "voicing", "voice_leading", "center", "bass.pattern",
                                      "comp.texture", "arp.mode", "rate / step", "drums.style", "drums.fill",
                                      "drums.density", "humanize", "gate", "velocity"}));
  // Refers into help, so help has to stay alive for the checks below. A gate of 0.8 held in single
  // precision and widened to double would print as 0.800000011920929; the texts below expect 0.8.
  const Json& r = help.at("recipes");
  // Single-precision fields print tidily; integers stay integers.
  EXPECT_EQ(
      base::json_text(r.at("arp")),
      R"({"type":"arp","progression":null,"bars_per_chord":1,"mode":"up","octaves":1,"rate":"1/16","gate":0.8,"steps":null,"retrigger":true,"velocity":100,"accent":null,"no_repeat":false,"voicing":"close","voice_leading":"nearest","center":60,"voices":null,"humanize":"off"})");
  EXPECT_EQ(
      base::json_text(r.at("comp")),
      R"({"type":"comp","progression":null,"bars_per_chord":1,"texture":"block","voicing":"close","voice_leading":"nearest","center":60,"voices":null,"velocity":90,"gate":null,"strum_pattern":"x...x.x...x.x.x.","strum_directions":"DDUUDU","strum_spread_ms":12.0,"humanize":"off"})");
  EXPECT_EQ(
      base::json_text(r.at("drums")),
      R"({"type":"drums","style":"house","variant":null,"density":0.5,"fill_every":0,"fill":"auto","humanize":"off"})");
  // A zero in a floating-point field keeps its decimal point, while an integer zero such as
  // fill_every in the drums text prints as plain 0.
  EXPECT_EQ(base::json_text(r.at("bass").at("ghost_density")), "0.0");
  EXPECT_EQ(r.at("euclid").at("pitch"), 36);
  EXPECT_EQ(r.at("euclid").at("step"), "1/16");
  EXPECT_EQ(r.at("melody").at("text"), "");
  EXPECT_EQ(r.at("steps").at("rows"), "");
  EXPECT_EQ(help.at("values").at("arp.mode").size(), 12u);
}

// The first call has to come before set_key: once the project has a key, the refusal for a missing
// key can no longer be reached this way.
TEST_F(TheoryTools, RenderRefusesWithExactTexts) {
  EXPECT_EQ(err("theory_render", R"({"recipe":{"type":"chords"}})"),
            "工程还没有调，乐理工具不知道按什么调展开。先 set_project {\"key\":\"A "
            "minor\"}，或者在这次调用里传 key。");
  set_key("A minor");
  // A refusal is checked at both ends because its middle may hold the JSON reader's own wording,
  // as in the two "recipe" cases, which this test leaves open.
  struct Case {
    std::string_view args;
    std::string_view starts;
    std::string_view ends;
  };
  // The cases use a project where pattern p1 exists and p9 does not. Bars "60-65" are refused
  // because the range ends at bar 65, one past the limit of 64, although it covers only six bars.
  // The last case shows that chords need a channel inside `into`, while drums may leave it out.
  const std::vector<Case> cases{
      {R"({"recipe":{"type":"polka"}})", "recipe 不对：",
       "。recipe 要有 "
       "type，可选：chords、bass、arp、comp、drums、euclid、melody、steps。例子：{\"type\":\"chords\","
       "\"progression\":\"i-VI-III-VII\"}"},
      {R"({"recipe":{"type":"drums","density":"lots"}})", "recipe 不对：",
       "。drums "
       "的全部字段和默认值：{\"type\":\"drums\",\"style\":\"house\",\"variant\":null,\"density\":0.5,\"fill_"
       "every\":0,\"fill\":\"auto\",\"humanize\":\"off\"}"},
      {R"({"recipe":{"type":"chords"},"key":"Q minor"})", "key 不对：", ""},
      {R"({"recipe":{"type":"chords"},"progression":"i-XQ"})", "progression「i-XQ」不对：",
       "。写级数 \"i-VI-III-VII\" 或和弦名 \"Am F C G\""},
      {R"({"recipe":{"type":"chords"},"into":{"pattern":"p9"}})", "没有 Pattern p9；现有：p1 \"Pattern 1\"",
       ""},
      {R"({"recipe":{"type":"chords"},"into":{"pattern":"p1","channel":"Lead"}})", "没有通道 Lead；现有：",
       ""},
      {R"({"recipe":{"type":"chords"},"into":{"pattern":"p1","bars":"4-2"}})",
       "bars 4-2 不成立：小节从 1 数，结束不能小于开始", ""},
      {R"({"recipe":{"type":"drums"},"into":{"pattern":"p1","bars":"60-65"}})",
       "需要 65 小节，Pattern 最长 64 小节；拆成几个 Pattern 再用 arrange 接起来", ""},
      {R"({"recipe":{"type":"chords","progression":"i-VI"},"into":{"pattern":"p1"}})",
       "theory_render 的参数不对：into 里要有 "
       "channel（只有鼓可以不写：鼓行会自动找到或新建对应的鼓通道）。合法字段：recipe（必填）、into、key、pro"
       "gression、bars、seed、revision",
       ""},
  };
  for (const Case& c : cases) {
    const std::string text = err("theory_render", c.args);
    // An empty `ends` matches any text, so for those cases only the start of the message is
    // pinned.
    EXPECT_TRUE(text.starts_with(c.starts)) << c.args << "\n" << text;
    EXPECT_TRUE(text.ends_with(c.ends)) << c.args << "\n" << text;
  }
  // Unknown and missing fields are refused by name, at the top level and, in the last of these
  // checks, inside `into` as well. A misspelled field therefore can't be dropped silently.
  EXPECT_EQ(detail(err("theory_render", R"({"recipe":{"type":"chords"},"colour":1})")),
            "unknown field `colour`");
  EXPECT_EQ(detail(err("theory_render", R"({"into":{"pattern":"p1"}})")), "missing field `recipe`");
  EXPECT_EQ(detail(err("theory_render", R"({"recipe":{"type":"chords"},"into":{"pattern":"p1","x":1}})")),
            "unknown field `x`");
}

TEST_F(TheoryTools, RenderWithoutIntoAnswersTextAndChangesNothing) {
  set_key("A minor");
  // Taken after set_key, so that only the renders below could move it.
  const std::uint64_t revision = host.revision();
  Json chords = ok("theory_render", R"({"recipe":{"type":"chords","progression":"i-VI"},"bars":0})");
  EXPECT_EQ(chords.at("bars"), 1);   // 0 bars render one
  EXPECT_EQ(chords.at("notes"), 3);  // one bar: the first chord only
  // Either octave is accepted for the root, which leaves the choice of inversion to the voicing
  // code.
  EXPECT_TRUE(chords.at("notation").get<std::string>().find("A3") != std::string::npos ||
              chords.at("notation").get<std::string>().find("A4") != std::string::npos)
      << chords;
  // The answer is a step grid with one line per drum. K has 4 hits, C has 2, H has 4 and O has 4,
  // which gives the 14 notes expected below.
  Json drums = ok("theory_render", R"({"recipe":{"type":"drums","style":"house"},"bars":1})");
  EXPECT_EQ(drums.at("steps"),
            "K: x...|x...|x...|x...\nC: ....|x...|....|x...\nH: x...|x...|x...|x...\nO: ..x.|..x.|..x.|..x.");
  EXPECT_EQ(drums.at("notes"), 14);
  // Drum renders answer with "steps" in place of "notation"; a reader of the reply has to look for
  // the one that fits the recipe.
  EXPECT_FALSE(drums.contains("notation"));
  EXPECT_EQ(host.revision(), revision);
  EXPECT_TRUE(host.edit_labels.empty());
  // A shared progression feeds a recipe without its own.
  EXPECT_EQ(ok("theory_render", R"({"recipe":{"type":"bass"},"progression":"i-VI-III-VII"})").at("notes"), 4);
}

// Follows one render from the reply to the stored row and its remembered arguments, then renders
// over the same row with other arguments.
TEST_F(TheoryTools, RenderIntoAChannelRemembersTheRecipeAsOneUndoStep) {
  set_key("A minor");
  add_channel("Keys");
  Json reply = ok(
      "theory_render",
      R"({"recipe":{"type":"chords","progression":"i-VI"},"into":{"pattern":"p1","channel":"keys","bars":"1-2"},"seed":7})");
  // Two triads, one per bar, make the 6 notes. The call named the channel "keys" and the reply
  // gives the id ch1, so names match regardless of case. Bars 1-2 go past the one-bar pattern,
  // which is lengthened and reported as a warning.
  EXPECT_EQ(reply, Json::parse(R"({"pattern":"p1","channel":"ch1","bars":"1-2","notes":6,
                                   "warnings":["p1 从 1 小节加长到 2 小节"]})"));
  // Lengthening the pattern, writing the notes and storing the recipe share this single label, so
  // one undo takes all of them back.
  ASSERT_EQ(host.edit_labels, std::vector<std::string>{"乐理生成"});
  EXPECT_EQ(project().pattern(model::PatternId("p1"))->length_bars, 2u);
  // Used only until the next render; after that the row is looked up again.
  const model::PatternRow* r = row("ch1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->notes.size(), 6u);
  ASSERT_TRUE(r->recipe.has_value());
  EXPECT_EQ(r->recipe->tool, "theory_render");
  // The stored arguments are completed, not copied: the key comes from the project although the
  // call gave none, and `into` shrinks to its bars. A progression shared between recipes appears
  // only if the call passed one.
  EXPECT_EQ(r->recipe->args.dump(),
            R"({"recipe":{"type":"chords","progression":"i-VI"},"key":"A minor","seed":7,"bars":"1-2"})");
  // The key argument is used and remembered; the shared progression is remembered when given.
  ok("theory_render",
     R"({"recipe":{"type":"chords"},"progression":"I-IV","key":"D dorian","into":{"pattern":"p1","channel":"ch1"}})");
  // Without bars in `into` the whole pattern is filled, which is 1-2 now that the first render has
  // lengthened it. The omitted seed is stored as 0.
  EXPECT_EQ(row("ch1")->recipe->args.dump(),
            R"({"recipe":{"type":"chords"},"key":"D dorian","seed":0,"bars":"1-2","progression":"I-IV"})");
}

TEST_F(TheoryTools, DrumRowsFindOrCreateTheirChannelsAndClearOtherDrums) {
  set_key("A minor");
  add_channel("Kick", "drums/kick");
  add_channel("Snare", "drums/snare");
  // Gives the snare a row in p1, so that its removal by the render can be seen.
  setup({model::op::SetSteps{model::PatternId("p1"), model::ChannelId("ch2"), {{true, 100}}, std::nullopt}});

  // No channel is named, so each drum row looks for a channel with its sound. K finds the kick in
  // ch1; clap, closed hat and open hat have none and become ch3 to ch5, since the snare already
  // holds ch2.
  Json first = ok("theory_render", R"({"recipe":{"type":"drums","style":"house"},"into":{"pattern":"p1"}})");
  EXPECT_EQ(first,
            Json::parse(R"({"pattern":"p1","bars":"1-1","rows":{"K":"ch1","C":"ch3","H":"ch4","O":"ch5"},
                                   "created":["ch3","ch4","ch5"],"notes":14,"warnings":[
            "ch1 Kick、ch3 Clap、ch4 Closed Hat、ch5 Open Hat 都走混音轨 m1 \"Insert 1\"：mix_check 和 mix_assist 只能把它们当一条轨来混，没法在鼓和鼓之间平衡（比如底鼓对军鼓）。要分开平衡，先用 set_channel {channel, mixer_track} 给每个鼓一条自己的混音轨"]})"));
  // The new drum channels follow the first drum channel's strip.
  for (std::string_view id : {"ch3", "ch4", "ch5"})
    EXPECT_EQ(project().channel(model::ChannelId(id))->mixer_track,
              project().channel(model::ChannelId("ch1"))->mixer_track);
  // "x...|x...|x...|x..." read as sixteenths: every fourth step is on.
  EXPECT_EQ(on_steps("ch1"), (std::vector<std::size_t>{0, 4, 8, 12}));
  EXPECT_EQ(row("ch2"), nullptr);  // the whole pattern was written: the unused snare row is gone
  ASSERT_TRUE(row("ch1")->recipe.has_value());
  EXPECT_EQ(row("ch1")->recipe->args.at("bars"), "1-1");

  // Every row finds its channel now: "created" is null, not an empty array.
  Json again = ok("theory_render", R"({"recipe":{"type":"drums","style":"house"},"into":{"pattern":"p1"}})");
  EXPECT_TRUE(again.at("created").is_null());
  EXPECT_EQ(again.at("warnings"), Json::array());  // said once, when the channels were made

  // A range that starts later only empties that range of the drums the recipe does not use.
  set_bars(2);
  // Bars may also be a plain integer. Bar 2 begins at step 16, so four hits spread over 16 steps
  // land on 16, 20, 24 and 28, and the kicks of bar 1 stay.
  ok("theory_render", R"({"recipe":{"type":"euclid","hits":4,"steps":16},"into":{"pattern":"p1","bars":2}})");
  EXPECT_EQ(on_steps("ch1"), (std::vector<std::size_t>{0, 4, 8, 12, 16, 20, 24, 28}));
  EXPECT_EQ(on_steps("ch4"), (std::vector<std::size_t>{0, 4, 8, 12}));  // bar 2 emptied
  // The row survives with its bar 1 hits but loses the remembered recipe, which would no longer
  // describe it.
  EXPECT_FALSE(row("ch4")->recipe.has_value());
}

TEST_F(TheoryTools, DrumRowsWithoutAFactorySoundAreSkippedWithAWarning) {
  set_key("C major");
  add_channel("Kick", "drums/kick");
  // Puts a step in the kick row so that the clearing checked at the end has something to remove.
  setup({model::op::SetSteps{model::PatternId("p1"), model::ChannelId("ch1"), {{true, 100}}, std::nullopt}});
  Json reply = ok("theory_render", R"({"recipe":{"type":"euclid","pitch":44},"into":{"pattern":"p1"}})");
  // The count covers the rendered hits even when no row took them: "rows" is empty here and
  // "notes" is still 6.
  EXPECT_EQ(reply, Json::parse(R"({"pattern":"p1","bars":"1-1","rows":{},"created":null,"notes":6,
                                   "warnings":["鼓行 44 没有对应的内置鼓音色，跳过了"]})"));
  EXPECT_EQ(row("ch1"), nullptr);  // the range of the other drum channels is still cleared
}

TEST_F(TheoryTools, DrumHitsIntoASamplerShareOneStepGrid) {
  set_key("C major");
  add_channel("Kit", "drums/kick");
  // Names the channel for a drum recipe, so both rows go into the one sampler and have to share
  // its single row of steps.
  Json reply = ok(
      "theory_render",
      R"({"recipe":{"type":"steps","rows":"K: x.......x.......\nH: x...x...x...x..."},"into":{"pattern":"p1","channel":"Kit"}})");
  // Two kicks and four hats, counted one by one even where they fall together.
  EXPECT_EQ(reply.at("notes"), 6);
  // Kick and hat together on steps 0 and 8 become short notes; the hats alone turn steps on.
  EXPECT_EQ(on_steps("ch1"), (std::vector<std::size_t>{4, 12}));
  // Steps 0 and 8 hold two hits each, which one on/off step can't express, so each hit there
  // becomes a note. A step is 240 ticks, which puts step 8 at 1920. The notes are at most one step
  // long and use pitch 60 whatever the drum's own pitch.
  std::vector<model::Ticks> starts;
  for (const auto& n : row("ch1")->notes) {
    EXPECT_EQ(n.pitch, 60);
    EXPECT_LE(n.length, 240);
    starts.push_back(n.start);
  }
  EXPECT_EQ(starts, (std::vector<model::Ticks>{0, 0, 1920, 1920}));

  // Written again, the old short notes of the range go first.
  ok("theory_render",
     R"({"recipe":{"type":"steps","rows":"K: x..............."},"into":{"pattern":"p1","channel":"Kit"}})");
  // The single kick fits the grid, so no notes are needed, and the hat steps 4 and 12 from the
  // first render are gone too.
  EXPECT_TRUE(row("ch1")->notes.empty());
  EXPECT_EQ(on_steps("ch1"), (std::vector<std::size_t>{0}));
}

// Unlike a sampler, a pitched channel keeps the drum's own pitch and gets notes, not steps. Eight
// sixteenth steps are half a bar, so 3 hits played twice fill the one-bar pattern with 6 notes.
TEST_F(TheoryTools, DrumRecipeIntoAPitchedChannelIsWrittenAsNotes) {
  set_key("C major");
  add_channel("Synth");
  Json reply =
      ok("theory_render",
         R"({"recipe":{"type":"euclid","hits":3,"steps":8},"into":{"pattern":"p1","channel":"ch1"}})");
  EXPECT_EQ(reply.at("notes"), 6);
  EXPECT_EQ(row("ch1")->notes.size(), 6u);
  EXPECT_EQ(row("ch1")->notes.front().pitch, 36);
}

TEST_F(TheoryTools, RenderArgumentFormsAndLimits) {
  set_key("A minor");
  add_channel("Bass");
  // Six positional elements (the handler's own reader; the call path passes only objects); the length
  // argument has no effect with `into`.
  Work work{project()};
  // The positions are recipe, into, key, progression, bars and seed, with `into` itself given as
  // pattern, channel and bars. Here 9 is the length and 3 the seed.
  auto reply = theory_render(
      work, Json::parse(R"([{"type":"bass","progression":"i"},["p1","ch1",null],null,null,9,3])"));
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ(reply->at("bars"), "1-1");
  EXPECT_EQ(work.ops.size(), 1u);
  auto short_array = theory_render(work, Json::parse(R"([{"type":"bass"}])"));
  ASSERT_FALSE(short_array.has_value());
  EXPECT_TRUE(detail(short_array.error().text).starts_with("invalid length 1")) << short_array.error().text;
  // Null arguments count as an empty object, so the complaint is about the missing recipe and not
  // about the type of the arguments.
  EXPECT_EQ(detail(err("theory_render", "null")), "missing field `recipe`");
  // Only the first 14 characters, "invalid value:", are compared; the rest of the wording is left
  // open.
  EXPECT_EQ(detail(err("theory_render", R"({"recipe":{"type":"bass"},"seed":-1})")).substr(0, 14),
            "invalid value:");
  // More bars than one render may cover fail inside the renderer; nothing is written.
  EXPECT_FALSE(
      err("theory_render", R"({"recipe":{"type":"bass","progression":"i"},"bars":4000000000})").empty());
  // The notation is spelled with the project's key even when another key drives the render.
  set_key("E major");
  Json flat =
      ok("theory_render", R"({"recipe":{"type":"chords","progression":"I"},"key":"Bb major","bars":1})");
  // The tonic triad of Bb major is Bb, D, F. The project key E major uses sharps, so the root is
  // written A#3.
  EXPECT_EQ(flat.at("notation"), "v90 [A#3 D4 F4]:1 |");
}

TEST(DrumRows, GroupsByPitchInDrumRowOrder) {
  // The third number is the pitch. The notes are out of order on purpose, with 42 first and also
  // given twice, to show that neither the groups nor their order follow the input.
  std::vector<theory::TNote> notes{{0, 10, 42, 90}, {0, 10, 36, 90},   {240, 10, 44, 90},
                                   {0, 10, 40, 90}, {480, 10, 42, 80}, {0, 10, 56, 90}};
  std::vector<std::string> names;
  for (const auto& [name, group] : drum_rows(notes))
    names.push_back(name + "×" + std::to_string(group.size()));
  // Pitches with a row letter come first, in drum row order: 36 as K, 42 as H, 56 as P. Pitches
  // without one follow in rising order and are named by their number.
  EXPECT_EQ(names, (std::vector<std::string>{"K×1", "H×2", "P×1", "40×1", "44×1"}));
}

}  // namespace
}  // namespace tavrin::agent
