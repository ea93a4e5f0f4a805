/*
 * Holds the tool catalogue to a hand-written copy of its rows and texts, so that a change to a
 * name, an order, an access class or a wording has to be made in both places. The table tests walk
 * `tool_rows()` and compare it with `kExpected`, with the default tool list and with a hash over
 * the texts. The later tests join rows to stub handlers through `to_spec` and `assemble`, then
 * look at the schemas the resulting specs publish. The rows are shared, read-only input; no test
 * depends on another having run first.
 */
#include "agent/catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/server/mcp.hpp"

namespace tavrin::agent {
namespace {

// Short aliases keep each row of the table below on one line, so it can be read against the
// catalogue column by column.
constexpr ToolKind R = ToolKind::read;
constexpr ToolKind W = ToolKind::write;
constexpr ToolKind C = ToolKind::custom;
constexpr Access RO = Access::read_only;
constexpr Access ED = Access::edits;
constexpr Access OT = Access::other;

// One expected row. The views point at string literals, which live for the whole program, so the
// constant table can hold them without owning any text.
struct Expected {
  std::string_view name;
  std::string_view title;
  ToolKind kind;
  Access access;
  bool listed;
  // Empty for `theory_render` and `apply_ops`, whose rows name no argument type; the comparison
  // requires the catalogue's field to be empty there too.
  std::string_view arguments;
};

// Every row in catalogue order: name, title, kind, access class, listed by default, argument type.
const std::vector<Expected> kExpected = {
    {"get_project", "查看工程", R, RO, true, "NoArgs"},
    {"get_pattern", "读谱", R, RO, true, "GetPatternArgs"},
    {"get_mixer", "查看混音台", R, RO, false, "GetMixerArgs"},
    {"list_sounds", "找音色", R, RO, true, "ListSoundsArgs"},
    {"get_params", "查看参数", R, RO, false, "GetParamsArgs"},
    {"what_changed", "查看变化", R, RO, false, "WhatChangedArgs"},
    {"get_recent_played", "读最近弹奏", R, RO, false, "RecentPlayedArgs"},
    {"set_project", "工程设置", W, ED, true, "SetProjectArgs"},
    {"add_channel", "添加通道", W, ED, true, "AddChannelArgs"},
    {"set_channel", "修改通道", W, ED, false, "SetChannelArgs"},
    {"set_instrument", "换音色", W, ED, false, "SetInstrumentArgs"},
    {"add_pattern", "添加 Pattern", W, ED, false, "AddPatternArgs"},
    {"set_pattern", "修改 Pattern", W, ED, false, "SetPatternArgs"},
    {"remove", "删除", W, ED, false, "RemoveArgs"},
    {"arrange", "编排播放列表", W, ED, true, "ArrangeArgs"},
    {"set_markers", "设置段落标记", W, ED, false, "SetMarkersArgs"},
    {"set_playlist_track", "改播放列表轨道", W, ED, false, "SetPlaylistTrackArgs"},
    {"set_mixer", "调混音台", W, ED, false, "SetMixerArgs"},
    {"set_effects", "设置效果链", W, ED, false, "SetEffectsArgs"},
    {"set_params", "调参数", W, ED, false, "SetParamsArgs"},
    {"automate", "写自动化", W, ED, false, "AutomateArgs"},
    {"get_automation", "读自动化", R, RO, false, "GetAutomationArgs"},
    {"set_steps", "写步进", W, ED, true, "SetStepsArgs"},
    {"write_notes", "写音符", W, ED, true, "WriteNotesArgs"},
    {"edit_notes", "批改音符", W, ED, false, "EditNotesArgs"},
    {"theory_render", "乐理生成", W, ED, true, ""},
    {"theory_progressions", "查进行库", R, RO, false, "ProgressionsArgs"},
    {"theory_drum_templates", "查鼓型模板", R, RO, false, "DrumTemplatesArgs"},
    {"theory_analyze", "读谱检查", R, RO, false, "AnalyzeArgs"},
    {"theory_parse", "校验记谱", R, RO, false, "ParseArgs"},
    {"render", "渲染", C, OT, true, "RenderArgs"},
    {"analyze_audio", "测量音频", C, OT, true, "AnalyzeArgs"},
    {"compare", "对比两次渲染", C, OT, false, "CompareArgs"},
    {"snapshot_image", "出图", C, OT, false, "SnapshotArgs"},
    {"play_range", "播放给人听", C, OT, false, "PlayArgs"},
    {"stop", "停止播放", C, OT, false, "NoArgs"},
    {"mix_check", "混音检查", C, OT, false, "MixCheckArgs"},
    {"mix_assist", "混音助手", C, ED, false, "MixAssistArgs"},
    {"export", "导出", C, OT, true, "ExportArgs"},
    {"save_project", "保存工程", C, OT, false, "SaveArgs"},
    {"open_project", "打开工程", C, OT, false, "OpenArgs"},
    {"new_project", "新建工程", C, OT, false, "NewArgs"},
    {"save_preset", "存预设", C, OT, false, "SavePresetArgs"},
    {"list_presets", "查预设", R, RO, false, "ListPresetsArgs"},
    {"delete_preset", "删除预设", C, OT, false, "DeletePresetArgs"},
    {"rename_preset", "预设改名", C, OT, false, "RenamePresetArgs"},
    {"apply_preset", "载入预设", W, ED, false, "ApplyPresetArgs"},
    {"apply_ops", "批量修改", C, ED, true, ""},
    {"undo", "撤销", C, ED, false, "UndoArgs"},
    {"redo", "重做", C, ED, false, "UndoArgs"},
    {"undo_ai", "撤销 AI 的修改", C, ED, false, "UndoAiArgs"},
    {"find_capability", "找工具", C, RO, true, "FindArgs"},
    {"describe_tool", "看工具参数", C, RO, true, "DescribeArgs"},
    {"call_tool", "调用工具", C, RO, true, "CallToolArgs"},
};

// Rows are paired by index, so inserting or moving a tool makes the rows from that point on fail,
// not just the new one. A new tool therefore goes into `kExpected` at the same position, and the
// count of 54 changes with it.
TEST(Catalogue, RowsInOrderWithTitlesKindsAndClasses) {
  const auto rows = tool_rows();
  ASSERT_EQ(rows.size(), 54u);
  // Both sizes are asserted before the loop because it is bounded by `rows` yet indexes
  // `kExpected`; a shorter table would be read past its end.
  ASSERT_EQ(kExpected.size(), 54u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ToolRow& row = rows[i];
    const Expected& e = kExpected[i];
    EXPECT_EQ(row.name, e.name) << "row " << i + 1;
    EXPECT_EQ(row.title, e.title) << e.name;
    EXPECT_EQ(row.kind, e.kind) << e.name;
    EXPECT_EQ(row.access, e.access) << e.name;
    EXPECT_EQ(row.listed, e.listed) << e.name;
    EXPECT_EQ(row.arguments, e.arguments) << e.name;
    // `insert` returns false in `second` when the name is already in the set, which catches a
    // duplicate even if the same duplicate had been copied into the expected table.
    EXPECT_TRUE(names.insert(row.name).second) << "repeated name " << row.name;
    // Names may hold lowercase ASCII letters and underscores and nothing else: a digit, a hyphen
    // or a capital fails here.
    for (char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << row.name;
  }
}

// The sixteen rows the tool list shows by default, in catalogue order.
TEST(Catalogue, ToolListDefaultsToSixteenRows) {
  // Filled in catalogue order and compared as a vector, so the order of the default list is
  // checked as well as its members.
  std::vector<std::string_view> listed;
  for (const ToolRow& row : tool_rows())
    if (row.listed) listed.push_back(row.name);
  EXPECT_EQ(listed, (std::vector<std::string_view>{
                        "get_project", "get_pattern", "list_sounds", "set_project", "add_channel", "arrange",
                        "set_steps", "write_notes", "theory_render", "render", "analyze_audio", "export",
                        "apply_ops", "find_capability", "describe_tool", "call_tool"}));
  // The server's tool list shows the same rows.
  std::set<std::string_view> core(std::begin(kCoreTools), std::end(kCoreTools));
  // Compared as sets because `kCoreTools` is free to use an order of its own; only membership has
  // to agree with the `listed` flags.
  EXPECT_EQ(core, std::set<std::string_view>(listed.begin(), listed.end()));
}

// FNV-1a over every row's name, title, description and example, each followed by a zero byte.
std::uint64_t fingerprint(std::size_t& bytes) {
  // The 64-bit FNV offset basis; the multiplier below is the matching FNV prime. The products wrap
  // modulo 2^64, which is well defined for an unsigned type.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Reset here, so the caller's earlier value has no influence on the total.
  bytes = 0;
  auto add = [&](std::string_view text) {
    // Reading the text as `unsigned char` matters for the Chinese titles: their UTF-8 bytes are
    // 0x80 or above, and on a platform with signed `char` they would be sign-extended and give
    // another hash.
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    // XOR with zero changes nothing, but the multiplication still moves the hash. That marks the
    // end of a text, so moving a letter from the end of a title to the start of the description
    // gives a different result.
    h = (h ^ 0u) * 0x100000001b3ull;
    // The separator is counted too. With 54 rows of four texts that makes 216 extra bytes, so a
    // total of 23508 stands for 23292 bytes of text.
    bytes += text.size() + 1;
  };
  for (const ToolRow& row : tool_rows()) {
    add(row.name);
    add(row.title);
    add(row.description);
    add(row.example);
  }
  return h;
}

// Works at two levels: a few rows are spelled out so that a failure shows the differing text, and
// the hash at the end covers the rows that are not. Any deliberate change of wording needs the
// hash updated, and usually the byte count.
TEST(Catalogue, TextsAreExact) {
  struct Text {
    std::string_view name;
    std::string_view description;  // empty: not checked
    std::string_view example;      // empty: not checked
  };
  const std::vector<Text> texts = {
      {"get_pattern",
       R"x(Read one pattern as text. Drum rows are step strings (16 characters per 4/4 bar: x hit, X accent, g ghost, . rest, 2/3/4 roll; bars separated by |, `*4` = four identical bars). Melodic rows are shorthand notation (`A3:4 C4:8 E4:8 [A3 C4 E4]:2 r:4 |`, :4 quarter, :8 eighth, v96 velocity, `~G2:8` slide note, a leading `≈` = only approximate); notes on a drum row that are not step rolls are shown as notation too. Ends with the chords recognised bar by bar. `bars: "5-8"` reads part of it; `format: "json"` gives notes as objects (costly).)x",
       R"x({"pattern":"p1"})x"},
      {"arrange", "", R"x({"text":"1: p1 x4 | p2 x4\n2: _ x4 | p3 x4"})x"},
      {"set_steps", "",
       R"x({"pattern":"p1","rows":"K: x...x...x...x...\nS: ....x.......x...\nH: x.x.x.x.x.x.x.x."})x"},
      {"set_markers", "",
       R"x({"markers":[{"at":1,"name":"前奏"},{"at":9,"name":"Drop 1"},{"at":25,"name":"Drop 2"}]})x"},
      {"mix_check",
       R"x(Check the mix against mixing rules, from a render of every strip: per strip loudness, band shares, crest, stereo correlation, mono low end, and how far it is from its target ratio (kick = reference, bass 0 to −2 LU, snare −2, hats −9, music −5); strip pairs that play in the same band at the same time (masking: kick × bass in low); the song's loudness, true peak, crest, loudness range against the style's target (`style`: streaming −14 LUFS, edm / dubstep −8…−6, trap / hiphop −9…−7, lofi −14…−12; guessed from tempo and sounds when left out). Every finding has a reason and the tool calls that fix it (apply_ops steps), or `mix_assist {rules:[…]}` to let the assistant do it. Changes nothing.)x",
       R"x({"style":"edm"})x"},
      {"list_presets",
       R"x(Presets: factory ones (factory/<name>: Wobble 1/8, Wobble 1/16, Growl（连奏）, Screech, 808（滑音）, Dubstep 低音总线链, Trap 母带链) and the user's (user/<name>). Each line: id, kind (instrument, effect, chain) and what is inside. Filter by `kind` or `query`.)x",
       R"x({"kind":"instrument"})x"},
      {"apply_ops", "",
       R"x({"label":"鼓和贝斯","ops":[{"tool":"add_channel","sound":"synth/Sub Bass"},{"tool":"theory_render","recipe":{"type":"bass","progression":"i-VI-III-VII"},"into":{"pattern":"p1","channel":"$0.channel","bars":"1-4"}}]})x"},
      {"undo_ai",
       R"x(Undo the whole latest run of AI edits in one go. Refused when the human edited after them, unless `include_later_human: true` (which undoes those hand edits too).)x",
       R"x({})x"},
      {"call_tool",
       R"x(Call any tool by name, for clients that can only call what tools/list shows: {name, arguments}. The same as calling the tool directly.)x",
       R"x({"name":"set_mixer","arguments":{"track":1,"fader_db":-3}})x"},
  };
  for (const Text& t : texts) {
    const ToolRow* row = find_row(t.name);
    // Has to stop the test, since the row is dereferenced right below.
    ASSERT_NE(row, nullptr) << t.name;
    if (!t.description.empty()) {
      EXPECT_EQ(row->description, t.description) << t.name;
    }
    if (!t.example.empty()) {
      EXPECT_EQ(row->example, t.example) << t.name;
    }
  }
  // Every text of every row, pinned as a whole.
  std::size_t bytes = 0;
  // This call also fills `bytes`, so it has to come before the check of the count. If the hash
  // differs while the count holds, the edit kept the total length.
  EXPECT_EQ(fingerprint(bytes), 0xcf953c628a6ffb57ull);
  EXPECT_EQ(bytes, 23508u);
}

TEST(Catalogue, ExamplesAreJsonObjects) {
  for (const ToolRow& row : tool_rows()) {
    // The third argument turns exceptions off: malformed text yields a discarded value, for which
    // `is_object()` is false, so a broken example is reported with its row name and the loop goes
    // on to the next row.
    const Json example = Json::parse(row.example, nullptr, false);
    EXPECT_TRUE(example.is_object()) << row.name << ": " << row.example;
  }
}

TEST(Catalogue, LookupIsExact) {
  ASSERT_NE(find_row("get_project"), nullptr);
  EXPECT_EQ(find_row("get_project")->title, "查看工程");
  // Compares addresses, not contents: the lookup has to return the element of the table itself.
  // Index 53 is the last of the 54 rows.
  EXPECT_EQ(find_row("call_tool"), &tool_rows()[53]);
  // Near misses of one valid name: other case, a space before or after, one letter short, and
  // empty. The lookup neither trims nor folds case nor accepts a prefix.
  for (std::string_view name :
       {"Get_project", "GET_PROJECT", " get_project", "get_project ", "get_projec", ""})
    EXPECT_EQ(find_row(name), nullptr) << "[" << name << "]";
}

// This stub and the two after it succeed with an empty result. What counts is the handler's type,
// because the kind of a spec follows from which of the three handler types it holds.
ReadHandler read_handler() {
  return [](Host&, const Json&) -> std::expected<ReadResult, Fail> { return ReadResult{}; };
}
WriteHandler write_handler() {
  return [](Work&, const Json&) -> std::expected<Json, Fail> { return Json::object(); };
}
CustomHandler custom_handler() {
  return [](Host&, const Json&) -> std::expected<Outcome, Fail> { return Outcome::done(Reply::text("")); };
}

// An implementation of the row's kind; `get_project` and `stop` share the empty argument schema.
ToolImpl impl_for(const ToolRow& row) {
  ToolImpl impl;
  // There is no default branch: a kind without a case here would leave `handler` as it was
  // constructed, so a new kind needs its own stub.
  switch (row.kind) {
    case ToolKind::read:
      impl.handler = read_handler();
      break;
    case ToolKind::write:
      impl.handler = write_handler();
      break;
    case ToolKind::custom:
      impl.handler = custom_handler();
      break;
  }
  // The same schema goes to every row whatever its argument type, so differences between the
  // published schemas can only come from the rows.
  impl.schema = schema::no_args_schema;
  return impl;
}

// `to_spec` copies the row's texts and access class into the spec and accepts an implementation
// only if its handler is of the row's kind, is not empty, and comes with a schema.
TEST(Catalogue, ToSpecCarriesTheRowAndChecksTheKind) {
  const ToolRow& add_channel = *find_row("add_channel");
  auto spec = to_spec(add_channel, impl_for(add_channel));
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_EQ(spec->name, "add_channel");
  EXPECT_EQ(spec->title, "添加通道");  // also the undo label of its edit
  EXPECT_EQ(spec->description, add_channel.description);
  EXPECT_EQ(spec->example, add_channel.example);
  EXPECT_EQ(spec->kind(), ToolKind::write);
  EXPECT_EQ(spec->access, Access::edits);

  // A read handler for a write row. The message names the tool and both kinds, so a wrong
  // registration can be found from the text alone.
  auto wrong = to_spec(add_channel, ToolImpl{read_handler(), schema::no_args_schema});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(),
            "tool add_channel: the handler is of the read kind, the catalogue row of the write kind");
  // The right kind is not enough: a default-constructed `WriteHandler` has the correct type but
  // nothing to call, and is refused. The next line does the same for a null schema.
  EXPECT_FALSE(to_spec(add_channel, ToolImpl{WriteHandler{}, schema::no_args_schema}).has_value());
  EXPECT_FALSE(to_spec(add_channel, ToolImpl{write_handler(), nullptr}).has_value());
}

// `assemble` asks the callback for an implementation of each row and returns either specs for the
// whole catalogue, in its order, or one error text.
TEST(Catalogue, AssembleBuildsEveryRowInOrder) {
  auto specs = assemble([](const ToolRow& row) -> std::optional<ToolImpl> { return impl_for(row); });
  ASSERT_TRUE(specs.has_value()) << specs.error();
  ASSERT_EQ(specs->size(), 54u);
  for (std::size_t i = 0; i < specs->size(); ++i) {
    EXPECT_EQ((*specs)[i].name, tool_rows()[i].name);
    EXPECT_EQ((*specs)[i].kind(), tool_rows()[i].kind);
  }

  // Two gaps instead of one show that assembly does not stop at the first: the error lists both,
  // in catalogue order, joined by a semicolon.
  auto missing = assemble([](const ToolRow& row) -> std::optional<ToolImpl> {
    if (row.name == "stop" || row.name == "undo") return std::nullopt;
    return impl_for(row);
  });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "tool stop: not implemented; tool undo: not implemented");
}

TEST(Catalogue, SharedSchemasPublishByAccessClass) {
  auto specs = assemble([](const ToolRow& row) -> std::optional<ToolImpl> { return impl_for(row); });
  ASSERT_TRUE(specs.has_value());
  // Looks a spec up by name and publishes its schema. An unknown name gives a null value, which
  // matches none of the expected texts.
  auto published = [&](std::string_view name) {
    for (const ToolSpec& s : *specs)
      if (s.name == name) return input_schema(s);
    return Json();
  };
  // get_project (read-only) and stop (other class) share the empty schema and publish it unchanged.
  const std::string empty = R"({"type":"object","additionalProperties":false,"properties":{}})";
  // Comparing the dumped text also pins the order of the keys, which clients see.
  EXPECT_EQ(published("get_project").dump(), empty);
  EXPECT_EQ(published("stop").dump(), empty);
  // Custom tools of the editing class gain the optional "revision" property, never required.
  for (std::string_view name : {"mix_assist", "apply_ops", "undo", "redo", "undo_ai"}) {
    // These five are the custom rows of the editing class. Since each was given the empty schema,
    // `revision` can only have been added on publishing, and without a `required` list it stays
    // optional.
    const Json schema = published(name);
    ASSERT_TRUE(schema["properties"].contains("revision")) << name;
    EXPECT_FALSE(schema.contains("required")) << name;
  }
  // Custom tools as well, but of the read-only class: the access class decides about `revision`,
  // not the kind of handler.
  for (std::string_view name : {"find_capability", "describe_tool", "call_tool"})
    EXPECT_FALSE(published(name)["properties"].contains("revision")) << name;
}

}  // namespace
}  // namespace tavrin::agent
