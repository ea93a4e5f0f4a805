// The general tools over the full catalogue: describe_tool, call_tool, apply_ops (all or nothing, "$N.field"
// references), undo / redo / undo_ai over the shared history, and find_capability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/capability.hpp"
#include "agent/catalog/catalog.hpp"
#include "agent/server/mcp.hpp"
#include "agent/tests/write_tools_fixture.hpp"
#include "agent/tools/general.hpp"
#include "agent/tools/tools_all.hpp"
#include "base/json_write.hpp"

namespace tavrin::agent {
namespace {

using general::lookup;
using general::substitute;

// Builds an edit that sets nothing but the project name. Using a step's label as the name lets a
// test read from `project().name` which step the project currently stands at.
model::Op rename_op(std::string name) {
  model::op::SetProject op;
  op.name = std::move(name);
  return op;
}

// `get<std::string>()` throws on an element that is not a string, so using this helper also checks
// the element types.
std::vector<std::string> strings(const Json& array) {
  std::vector<std::string> out;
  for (const Json& v : array) out.push_back(v.get<std::string>());
  return out;
}

// Returns the keys in the order the object keeps them. The tests compare this list directly, so
// the order of fields in a reply is part of what they pin.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Every implemented row of the real catalogue over the in-memory host.
class GeneralTools : public testing::WriteToolTest {
 protected:
  // Installs the implemented tools before each test, so a call made by a test goes through the
  // real handlers, while project and history belong to the fixture's host.
  void SetUp() override { install(all_tools().catalogue.tools); }

  // A step recorded by the human (no agent flag).
  void human(const std::string& label) {
    // The final `false` marks the step as not made by the agent; undo_ai and the makers shown
    // under `recent` depend on that flag. It bypasses `host.edit`, so the label is not added to
    // `host.edit_labels`.
    ASSERT_TRUE(host.doc.edit_batch(label, {rename_op(label)}, false).has_value());
  }
  // A step recorded through the host's edit path (agent flag set).
  void agent(const std::string& label) { ASSERT_TRUE(host.edit(label, {rename_op(label)}).has_value()); }

  // For replies whose exact text matters. The text is copied into a string of its own before the
  // reply goes out of scope.
  std::string text_of(const std::string& tool, const Json& args) {
    Reply r = call(tool, args);
    EXPECT_FALSE(r.is_error) << r.first_text();
    return std::string(r.first_text());
  }
  // Takes the example from the catalogue, so the expected error messages follow it when an example
  // is reworded. The name has to be a catalogue row, because the result is dereferenced directly.
  std::string example(std::string_view tool) { return std::string(find_row(tool)->example); }
};

// ---------------------------------------------------------------------------------------------------
// describe_tool

TEST_F(GeneralTools, DescribeToolEntriesInRequestOrder) {
  // Eight names go in: six are answered as tools and two as unknown. Blanks around a name are
  // removed, the ideographic space U+3000 included, but case is not folded, so `Set_Mixer` is
  // unknown.
  Json r = ok("describe_tool", {{"names",
                                 {" set_mixer\u3000", "get_project", "Set_Mixer", "arrange", "theory_render",
                                  "call_tool", "set_mixr", "set_mixer"}}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"tools", "unknown"}));
  const Json& tools = r["tools"];
  std::vector<std::string> names;
  for (const Json& t : tools) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"set_mixer", "get_project", "arrange", "theory_render",
                                             "call_tool", "set_mixer"}));
  // The padded name and the plain one at the end give identical entries: a repeated name is
  // answered again, not merged, and trimming leaves no trace.
  EXPECT_EQ(tools[0], tools[5]);

  const Json& mixer = tools[0];
  EXPECT_EQ(keys(mixer), (std::vector<std::string>{"name", "description", "category", "read_only", "example",
                                                   "inputSchema"}));
  EXPECT_EQ(mixer["description"], std::string(find_row("set_mixer")->description));
  EXPECT_EQ(mixer["category"], "写结构");
  EXPECT_EQ(mixer["read_only"], false);
  EXPECT_EQ(mixer["example"], *base::parse_json(example("set_mixer")));
  // The guard property is appended after the tool's own arguments, so it has to be the last key.
  EXPECT_EQ(keys(mixer["inputSchema"]["properties"]).back(), "revision");
  EXPECT_EQ(mixer["inputSchema"]["properties"]["revision"]["description"], std::string(kRevisionDescription));

  EXPECT_FALSE(tools[1]["inputSchema"]["properties"].contains("revision"));
  EXPECT_EQ(tools[1]["read_only"], true);
  // `arrange` and `theory_render` carry one extra field after the schema, for a notation the
  // schema alone does not explain. The size is in bytes, not characters.
  EXPECT_EQ(keys(tools[2]).back(), "syntax");
  EXPECT_EQ(tools[2]["syntax"].get<std::string>().size(), 318u);
  EXPECT_EQ(tools[2]["syntax"], std::string(general::kArrangeSyntax));
  EXPECT_EQ(keys(tools[3]).back(), "recipe_fields");
  EXPECT_TRUE(tools[3]["recipe_fields"].contains("recipes"));
  // call_tool counts as read-only although it can run editing tools, because the entry reports the
  // access class of its own catalogue row.
  EXPECT_EQ(tools[4]["read_only"], true);
  EXPECT_EQ(tools[4]["category"], "通用");
  for (std::size_t i : {0u, 1u, 4u}) {
    EXPECT_FALSE(tools[i].contains("syntax"));
    EXPECT_FALSE(tools[i].contains("recipe_fields"));
  }

  // Unknown names keep their case; suggestions come from the discovery search, never the general tools.
  ASSERT_EQ(r["unknown"].size(), 2u);
  EXPECT_EQ(r["unknown"][0]["name"], "Set_Mixer");
  // The whole entry is compared, so the suggestions, their number and their order are fixed. A
  // change to the search ranking can show up here.
  EXPECT_EQ(base::json_text(r["unknown"][1]),
            R"({"name":"set_mixr","did_you_mean":["set_channel","set_effects","set_instrument"]})");
}

TEST_F(GeneralTools, DescribeToolUnknownNamesAndEmptyList) {
  // An empty list is a valid request. The reply then has no `unknown` key at all, as opposed to an
  // empty one.
  EXPECT_EQ(text_of("describe_tool", {{"names", Json::array()}}), R"({"tools":[]})");
  // The first three are close misspellings of general tools, the likeliest to draw those tools as
  // suggestions; the last resembles nothing.
  Json r = ok("describe_tool", {{"names", {"describe_tools", "call_tools", "find_capabilities", "qqqzzz"}}});
  EXPECT_TRUE(r["tools"].empty());
  ASSERT_EQ(r["unknown"].size(), 4u);
  for (const Json& u : r["unknown"]) {
    EXPECT_LE(u["did_you_mean"].size(), 3u);
    for (const Json& name : u["did_you_mean"]) {
      EXPECT_NE(name, "describe_tool");
      EXPECT_NE(name, "call_tool");
      EXPECT_NE(name, "find_capability");
    }
  }
  // With no match the field is still present as an empty array, so a client can read it without
  // checking first.
  EXPECT_EQ(r["unknown"][3]["did_you_mean"], Json::array());
}

TEST_F(GeneralTools, DescribeToolArgumentErrors) {
  const std::string tail = "。合法字段：names（必填）。正确的例子：" + example("describe_tool");
  // Null arguments are reported as a missing field, not as a wrong type. This check pins the
  // complete message with the legal fields and the example; the ones below compare only the
  // reason.
  EXPECT_EQ(err("describe_tool", nullptr), "describe_tool 的参数不对：missing field `names`" + tail);
  EXPECT_EQ(detail(err("describe_tool", {{"names", "set_mixer"}})),
            "invalid type: string \"set_mixer\", expected a sequence");
  EXPECT_EQ(detail(err("describe_tool", {{"names", {"a"}}, {"x", 1}})),
            "unknown field `x`, expected `names`");
  EXPECT_EQ(detail(err("describe_tool", {{"names", {1}}})), "invalid type: integer `1`, expected a string");
}

// ---------------------------------------------------------------------------------------------------
// call_tool

TEST_F(GeneralTools, CallToolRunsTheNamedToolThroughTheCallPath) {
  // A fresh project is at revision 0, so the guard inside `arguments` matches and the edit moves
  // it to 1. The undo label is the inner tool's title, not call_tool's.
  Json r = ok("call_tool", {{"name", "set_project"}, {"arguments", {{"name", "Neu"}, {"revision", 0}}}});
  EXPECT_EQ(r["revision"], 1);
  EXPECT_EQ(project().name, "Neu");
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"工程设置"});
  // A stale revision inside the arguments is refused as for a direct call.
  std::string stale =
      err("call_tool", {{"name", "set_project"}, {"arguments", {{"name", "X"}, {"revision", 0}}}});
  // `rfind(text, 0) == 0` is true only if the string starts with `text`. It is used throughout for
  // messages whose remainder is not pinned. Revision 0 is stale here because the call above
  // already moved the project to 1.
  EXPECT_EQ(stale.rfind("工程在修订号 0 之后又被改过（现在是 1", 0), 0u) << stale;
  // The inner tool's own argument error, under its own name.
  EXPECT_EQ(err("call_tool", {{"name", "set_project"}, {"arguments", {{"nme", "X"}}}})
                .rfind("set_project 的参数不对：", 0),
            0u);
  // Without arguments the inner tool gets an empty object.
  EXPECT_EQ(detail(err("call_tool", {{"name", "describe_tool"}})), "missing field `names`");
}

TEST_F(GeneralTools, CallToolRefusals) {
  // Nesting is refused by name, before the inner arguments matter: with or without them the answer
  // is the same.
  EXPECT_EQ(err("call_tool", {{"name", "call_tool"}}), "call_tool 不能调用 call_tool 自己");
  EXPECT_EQ(err("call_tool", {{"name", "call_tool"}, {"arguments", {{"name", "get_project"}}}}),
            "call_tool 不能调用 call_tool 自己");
  // Unlike describe_tool, call_tool does not trim the name. The leading blank is kept in the
  // message, which is why two spaces stand in a row there.
  EXPECT_EQ(err("call_tool", {{"name", " get_project"}}), "没有工具  get_project；用 find_capability 找");
  const std::string tail = "。合法字段：name（必填）、arguments。正确的例子：" + example("call_tool");
  EXPECT_EQ(err("call_tool", Json::object()), "call_tool 的参数不对：missing field `name`" + tail);
  EXPECT_EQ(detail(err("call_tool", {{"name", "get_project"}, {"arguments", "x"}})),
            "invalid type: string \"x\", expected a map");
  // An explicit null is an error although leaving `arguments` out is allowed: only absence stands
  // for the empty object.
  EXPECT_EQ(detail(err("call_tool", {{"name", "get_project"}, {"arguments", nullptr}})),
            "invalid type: null, expected a map");
  EXPECT_EQ(detail(err("call_tool", {{"name", 5}})), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(detail(err("call_tool", {{"name", "get_project"}, {"extra", 1}})),
            "unknown field `extra`, expected `name` or `arguments`");
}

TEST_F(GeneralTools, ProtocolServerUnwrapsCallToolBeforeDispatch) {
  // Declared before the server, whose log callback refers to it, so that it is destroyed after the
  // server.
  std::vector<CallLogEntry> log;
  auto server = McpServer::create(std::make_shared<testing::LocalDispatch>(host),
                                  [&log](const CallLogEntry& e) { log.push_back(e); });
  auto answer =
      server->call_tool("s", "call_tool", {{"name", "set_project"}, {"arguments", {{"name", "X"}}}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(project().name, "X");
  // One call leaves one entry, under the inner tool's name and with the inner arguments. The
  // wrapper does not appear in the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tool, "set_project");
  EXPECT_EQ(log[0].args, Json({{"name", "X"}}));
  // Arguments of another JSON kind reach the inner tool, which refuses them under its own name.
  answer = server->call_tool("s", "call_tool", {{"name", "describe_tool"}, {"arguments", "x"}});
  ASSERT_TRUE(answer.has_value());
  // The call still yields an answer; that the tool failed is recorded in the entry's `ok` and
  // `result`. A failing tool is a normal reply here, not a protocol error.
  EXPECT_EQ(log.back().tool, "describe_tool");
  EXPECT_FALSE(log.back().ok);
  EXPECT_EQ(detail(log.back().result), "参数要是一个 JSON 对象");
}

TEST(CallToolStub, DeferredWorkOfTheInnerToolComesBackUnchanged) {
  testing::FakeHost host;
  // Stands for a tool that finishes its work after the call returns: it hands back a `Later`
  // holding the function to run in place of a finished reply.
  CustomHandler slow = [](Host&, const Json&) -> std::expected<Outcome, Fail> {
    return Outcome{Outcome::Later{[] { return Reply::text("rendered"); }}};
  };
  auto call_tool = to_spec(*find_row("call_tool"), *general::general_tool_impl("call_tool"));
  ASSERT_TRUE(call_tool.has_value());
  // The catalogue is cut down to the slow tool and call_tool, so the inner call can only reach the
  // stub above.
  testing::CatalogueGuard guard(Catalogue{{testing::make_tool("slow", Access::other, slow), *call_tool}, {}});
  auto outcome = call(host, "call_tool", {{"name", "slow"}});
  ASSERT_TRUE(outcome.has_value());
  // `get_if` gives null if the outcome holds anything else, for example a finished reply.
  // call_tool has to hand the deferred work on to its caller.
  auto* later = std::get_if<Outcome::Later>(&outcome->v);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->run().first_text(), "rendered");
}

// ---------------------------------------------------------------------------------------------------
// apply_ops

TEST_F(GeneralTools, ApplyOpsRunsStepsWithReferencesAsOneUndoStep) {
  // Traced through: step 0 makes `ch1`, step 1 makes `p2` beside the existing `p1`. Step 2 then
  // writes to `p2` and, as a bare `$0` picks the channel, to `ch1`; step 3 names the channel "Bass
  // p2". Step 1 uses `op` in place of `tool`, and its own revision of 99 does not make the batch
  // fail as stale.
  Json r =
      ok("apply_ops",
         {{"label", "  鼓和贝斯 "},
          {"ops",
           {{{"tool", "add_channel"}, {"sound", "synth/Sub Bass"}, {"name", "Bass"}},
            {{"op", "add_pattern"}, {"name", "Verse"}, {"bars", 2}, {"revision", 99}},
            {{"tool", "write_notes"}, {"pattern", "$1.pattern"}, {"channel", "$0"}, {"notes", "C3:4 D3"}},
            {{"tool", "set_channel"}, {"channel", "$0.channel"}, {"name", "$0.name $1.pattern"}}}}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"results", "revision", "warnings"}));
  ASSERT_EQ(r["results"].size(), 4u);
  EXPECT_EQ(r["results"][0]["channel"], "ch1");
  EXPECT_EQ(r["results"][1]["pattern"], "p2");
  // Single results carry no revision, because the steps are not committed one by one; only the
  // batch has one. Four steps raise it from 0 to 1.
  EXPECT_FALSE(r["results"][0].contains("revision"));
  EXPECT_EQ(r["revision"], 1);
  EXPECT_EQ(host.edit_labels, std::vector<std::string>{"鼓和贝斯"});
  EXPECT_EQ(project().channels[0]->name, "Bass p2");
  // "C3:4 D3" is two notes, the second without a length of its own.
  EXPECT_EQ(project().patterns[1]->rows.at(model::ChannelId("ch1")).notes.size(), 2u);
  EXPECT_TRUE(host.doc.history.undo_entries().back().by_agent);
}

TEST_F(GeneralTools, ApplyOpsFailingStepLeavesTheProjectAlone) {
  const std::string tail = "\n整批没有执行，工程没有变化。";
  // The tools a step may use, which are the rows of the write kind in catalogue order. Custom
  // tools that edit, such as mix_assist or undo, are not among them. A new write tool has to be
  // added here and to the published schema.
  const std::string step_tools =
      "set_project、add_channel、set_channel、set_instrument、add_pattern、set_pattern、remove、arrange、"
      "set_markers、set_playlist_track、set_mixer、set_effects、set_params、automate、set_steps、write_"
      "notes、"
      "edit_notes、theory_render、apply_preset";
  // Put in front of every failing step, so that each batch has already done something when it
  // fails. The channel from this step must not survive.
  const Json add = {{"tool", "add_channel"}, {"sound", "drums/kick"}};
  struct Case {
    Json step;
    std::string text;
  };
  // The last case shows that steps see each other's work before anything is committed: its message
  // lists `ch1 "Kick"`, which exists only because step 0 of the same batch made it.
  const std::vector<Case> cases = {
      {5, "第 1 步失败：每一步要是一个对象 {\"tool\": …, …参数}"},
      {{{"tool", 3}}, "第 1 步失败：缺少 tool（编辑工具的名字）"},
      {{{"name", "x"}}, "第 1 步失败：缺少 tool（编辑工具的名字）"},
      {{{"tool", "nope"}}, "第 1 步（nope）失败：没有工具 nope。可以放的有：" + step_tools},
      {{{"tool", "render"}},
       "第 1 步（render）失败：render 不是编辑工具，不能放进 apply_ops（它要单独调用）。可以放的有：" +
           step_tools},
      {{{"tool", "set_channel"}, {"channel", "$1.channel"}},
       "第 1 步（set_channel）失败：引用「$1.channel」指向第 1 步，但它只能引用前面的步骤（现在是第 1 步）"},
      {{{"tool", "set_channel"}, {"channel", "$0.chan"}},
       "第 1 步（set_channel）失败：引用「$0.chan」：第 0 步的结果里没有「chan」；有：channel、name、sound、"
       "mixer_track"},
      {{{"tool", "set_channel"}, {"channel", "ch9"}, {"gain_db", 1}},
       "第 1 步（set_channel）失败：没有通道 ch9；现有：ch1 \"Kick\""},
  };
  for (const Case& c : cases) {
    std::string text = err("apply_ops", {{"ops", {add, c.step}}});
    EXPECT_EQ(text, c.text + tail) << c.step.dump();
    // Checked after every case, which also means that each one starts from the same empty project
    // and the new channel is `ch1` again.
    EXPECT_TRUE(project().channels.empty());
  }
  // "tool" and "op" together: "op" goes to the tool as an argument.
  EXPECT_EQ(detail(err("apply_ops", {{"ops", {{{"tool", "set_project"}, {"op", "x"}}}}})),
            "unknown field `op`");
}

TEST_F(GeneralTools, ApplyOpsArgumentsAndEmptyBatches) {
  const std::string tail = "。合法字段：label、ops（必填）、revision。正确的例子：" + example("apply_ops");
  EXPECT_EQ(err("apply_ops", {{"ops", Json::array()}}), "apply_ops 的参数不对：ops 是空的" + tail);
  EXPECT_EQ(err("apply_ops", nullptr), "apply_ops 的参数不对：missing field `ops`" + tail);
  EXPECT_EQ(detail(err("apply_ops", {{"label", 3}, {"ops", Json::array()}})),
            "invalid type: integer `3`, expected a string");
  // Positionally the optional label must still be given before the steps (the call path only hands
  // objects to the handler, so ask it directly).
  EXPECT_EQ(detail(general::apply_ops(host, Json::array({"x"})).error().text),
            "invalid length 1, expected struct ApplyOpsArgs with 2 elements");

  // Steps that change nothing commit nothing, and a label of blanks falls back to the batch title.
  ok("add_channel", {{"sound", "synth/Sub Bass"}});
  // The new channel has no notes to transpose, so the step succeeds without changing anything. The
  // revision stays at 1 from the add_channel call, no label is recorded, and the only sign is a
  // warning with the step's number.
  Json r = ok("apply_ops",
              {{"label", " "},
               {"ops", {{{"tool", "edit_notes"}, {"pattern", "p1"}, {"channel", "ch1"}, {"transpose", 2}}}}});
  EXPECT_EQ(r["results"].size(), 1u);
  EXPECT_EQ(r["revision"], 1);
  EXPECT_EQ(strings(r["warnings"]), std::vector<std::string>{"#0 " + std::string(kNothingMatched)});
  EXPECT_EQ(host.edit_labels.size(), 1u);
  // This batch does change the project, so its label is used. A label of blanks counts as none,
  // and the catalogue title of apply_ops takes its place.
  ok("apply_ops", {{"label", " "}, {"ops", {{{"tool", "set_project"}, {"name", "X"}}}}, {"revision", 1}});
  EXPECT_EQ(host.edit_labels.back(), "批量修改");
  // The batch's own revision is guarded.
  EXPECT_EQ(err("apply_ops", {{"ops", {{{"tool", "set_project"}, {"name", "Y"}}}}, {"revision", 1}})
                .rfind("工程在修订号 1 之后又被改过", 0),
            0u);
}

TEST_F(GeneralTools, ApplyOpsWarningsCarryTheStepPrefix) {
  // A gain of 99 is out of range but does not fail the step; it gives a warning. Step 2 sets the
  // gain back to 0 before the same step runs again.
  const Json loud = {{"tool", "set_channel"}, {"channel", "ch1"}, {"gain_db", 99}};
  Json r = ok("apply_ops", {{"ops",
                             {{{"tool", "add_channel"}, {"sound", "drums/kick"}},
                              loud,
                              {{"tool", "set_channel"}, {"channel", "ch1"}, {"gain_db", 0}},
                              loud}}});
  const std::vector<std::string> warnings = strings(r["warnings"]);
  ASSERT_EQ(warnings.size(), 2u);
  ASSERT_EQ(warnings[0].rfind("#1 ", 0), 0u);
  // Cuts the three characters of "#1 " and puts the other number in front: the same step gives the
  // same warning, and only the prefix tells which step it came from.
  EXPECT_EQ("#3 " + warnings[0].substr(3), warnings[1]);

  // The host refusing the collected batch.
  host.refuse_edits = true;
  EXPECT_EQ(err("apply_ops", {{"ops", {{{"tool", "set_project"}, {"name", "Z"}}}}})
                .rfind("宿主没有接受这次修改（第 0 个操作：", 0),
            0u);
}

TEST(ApplyOpsReferences, SubstituteAndLookup) {
  // Made-up step results, addressed by index. They cover nested fields, a null channel, a plain
  // text (3), an empty object (4), and objects with and without an identifying field (5 and 6).
  const std::vector<Json> results = {
      {{"channel", "ch2"}, {"n", 5}, {"f", 2.5}, {"b", true}, {"o", {{"x", {{"y", "deep"}}}}}},
      {{"pattern", "p3"}, {"channel", nullptr}},
      {{"effect", "fx1"}, {"track", "m2"}},
      "text",
      Json::object(),
      {{"a", 1}, {"track", "master"}},
      {{"a", 1}},
  };
  // Equal to the number of results, 7, so `$0` to `$6` may be referred to and `$7` is the step
  // itself.
  const std::size_t step = results.size();
  struct Case {
    Json in;
    Json out;
  };
  // A reference that is the entire string takes over the value with its type: `$0.n` becomes the
  // number 5. Inside a longer text it is written out, so "($0.n)" becomes "(5)". A dollar sign
  // without a digit after it is plain text, the dot ending "$0.n." is not part of the path, and
  // object keys are left alone.
  const std::vector<Case> ok_cases = {
      {"$0.channel", "ch2"},
      {"$0.n", 5},
      {"$0.b", true},
      {"$0.o", {{"x", {{"y", "deep"}}}}},
      {"$0.o.x.y", "deep"},
      {"$0", "ch2"},
      {"$1", nullptr},  // the first of channel, pattern, effect, track that the result has
      {"$2", "fx1"},
      {"$5", "master"},
      {"1: $1.pattern x4", "1: p3 x4"},
      {"$0.channel, $0.n.", "ch2, 5."},
      {"$0.f bars ($0.n)", "2.5 bars (5)"},
      {"a $ b $x $", "a $ b $x $"},
      {"no reference", "no reference"},
      {7, 7},
      {Json::array({"$2.effect", Json::object({{"$0", "$1.pattern"}})}),
       Json::array({"fx1", Json::object({{"$0", "p3"}})})},
  };
  for (const Case& c : ok_cases) {
    // `substitute` changes the value in place, so each case works on a copy. It returns the error
    // text, or nothing on success.
    Json v = c.in;
    auto error = substitute(v, results, step);
    EXPECT_FALSE(error.has_value()) << c.in.dump() << ": " << error.value_or("");
    EXPECT_EQ(v, c.out) << c.in.dump();
  }
  struct Bad {
    std::string in;
    std::string text;
  };
  // Inside a text only strings and numbers can be written, so a boolean, an object or the like is
  // refused there although it works as a whole value. The 20-digit number exceeds the 64-bit range
  // and is reported as badly written, not as a step too far ahead. In the hint for a bare `$6` the
  // result's first field serves as the example.
  const std::vector<Bad> bad_cases = {
      {"$7.channel", "引用「$7.channel」指向第 7 步，但它只能引用前面的步骤（现在是第 7 步）"},
      {"price $9", "引用「$9」指向第 9 步，但它只能引用前面的步骤（现在是第 7 步）"},
      {"$0.b!", "引用「$0.b」的值是 true，不能写进一段文字里；单独作为一个参数值时才行"},
      {"x $0.o", "引用「$0.o」的值是 {\"x\":{\"y\":\"deep\"}}，不能写进一段文字里；单独作为一个参数值时才行"},
      {"$0.nope", "引用「$0.nope」：第 0 步的结果里没有「nope」；有：channel、n、f、b、o"},
      {"$4.a", "引用「$4.a」：第 4 步的结果里没有「a」；有："},
      {"$0.channel.x", "引用「$0.channel.x」：第 0 步的结果里没有「x」；有：（不是对象）"},
      {"$3", "引用「$3」：第 3 步的结果里没有 channel 或 pattern，要写清字段，例如 \"$3.field\""},
      {"$4", "引用「$4」：第 4 步的结果里没有 channel 或 pattern，要写清字段，例如 \"$4.field\""},
      {"$6", "引用「$6」：第 6 步的结果里没有 channel 或 pattern，要写清字段，例如 \"$6.a\""},
      {"$99999999999999999999",
       "引用「$99999999999999999999」写法不对：写 \"$0.channel\" 这样，$ 后面是步骤号（从 0 数）"},
  };
  for (const Bad& c : bad_cases) {
    Json v = c.in;
    // The placeholder makes a reference that was accepted by mistake show up as a readable
    // mismatch.
    EXPECT_EQ(substitute(v, results, step).value_or("(no error)"), c.text) << c.in;
  }
  // The last argument is the current step and sets the limit: with 1 only step 0 may be used,
  // though more results are in the list.
  EXPECT_EQ(lookup("$0.o.x", results, 1).value(), Json({{"y", "deep"}}));
}

TEST_F(GeneralTools, ApplyOpsPublishedSchema) {
  auto spec = agent::spec("apply_ops");
  ASSERT_TRUE(spec);
  // The exact text fixes the order of the keys and the list of permitted tools, which has to match
  // the list in the step errors. `revision` comes last and is not required.
  EXPECT_EQ(
      base::json_text(input_schema(*spec)),
      R"({"type":"object","additionalProperties":false,"properties":{"label":{"type":"string","description":"Name of the undo step (shown to the human), e.g. \"鼓和贝斯\"."},)"
      R"("ops":{"type":"array","minItems":1,"description":"Applied in order; if any fails, none is applied.","items":{"type":"object","required":["tool"],)"
      R"("properties":{"tool":{"type":"string","enum":["set_project","add_channel","set_channel","set_instrument","add_pattern","set_pattern","remove","arrange",)"
      R"("set_markers","set_playlist_track","set_mixer","set_effects","set_params","automate","set_steps","write_notes","edit_notes","theory_render","apply_preset"]}},)"
      R"("description":"The other fields are exactly the arguments of that tool (describe_tool {names:[…]}). \"$N.field\" is replaced by that field of step N's result )"
      R"((steps count from 0), e.g. \"$0.channel\", \"$1.pattern\"; it also works inside a text: \"1: $1.pattern x4\"."}},)"
      R"("revision":{"type":"integer","description":"Revision your view is based on (from an earlier result). If the project changed since, the edit is refused and you get what changed."}},)"
      R"("required":["ops"]})");
  const std::string description = spec->schema()["properties"]["ops"]["items"]["description"];
  // `size()` counts bytes, and the ellipsis in this text takes three of them in UTF-8.
  EXPECT_EQ(description.size(), 246u);
}

// ---------------------------------------------------------------------------------------------------
// undo, redo, undo_ai

TEST_F(GeneralTools, UndoAndRedoWalkTheSharedHistory) {
  // An empty history is an error, not a reply with an empty list, and asking for several steps
  // makes no difference.
  EXPECT_EQ(err("undo", Json::object()), "没有可撤销的步骤");
  EXPECT_EQ(err("redo", {{"steps", 3}}), "没有可重做的步骤");
  for (const char* label : {"A1", "A2"}) agent(label);
  human("H1");
  // Zero steps still undoes one. Undoing counts as a change: three edits bring the revision to 3
  // and this call to 4. `recent` lists the remaining steps, newest first, with their maker in
  // front, while `undone` has the bare labels.
  Json r = ok("undo", {{"steps", 0}});
  EXPECT_EQ(base::json_text(r),
            R"({"can_undo":true,"can_redo":true,"recent":["AI: A2","AI: A1"],"undone":["H1"],)"
            R"("revision":4,"warnings":[]})");
  // Asks for three steps when two are left. The call undoes what there is and reports those two;
  // only an empty history is an error.
  r = ok("undo", {{"steps", 3}});
  EXPECT_EQ(strings(r["undone"]), (std::vector<std::string>{"A2", "A1"}));
  EXPECT_EQ(r["can_undo"], false);
  EXPECT_EQ(r["recent"], Json::array());
  // Null arguments mean the default of one step. Redo starts with the step undone last, so A1
  // returns before A2.
  r = ok("redo", nullptr);
  EXPECT_EQ(strings(r["redone"]), std::vector<std::string>{"A1"});
  EXPECT_EQ(strings(r["recent"]), std::vector<std::string>{"AI: A1"});
  EXPECT_EQ(project().name, "A1");

  EXPECT_EQ(detail(err("undo", {{"steps", -1}})), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(detail(err("redo", {{"step", 1}})), "unknown field `step`, expected `steps`");
  // Called directly, because an array would not get to the handler through the call path. An empty
  // array is refused even though `steps` is optional in an object.
  EXPECT_EQ(detail(general::undo(host, Json::array()).error().text),
            "invalid length 0, expected struct UndoArgs with 1 element");
}

TEST(UndoSteps, AtMost500PerCall) {
  // A host whose history never runs out.
  struct Bottomless : testing::FakeHost {
    // Counts the calls. As `undo` below always returns a step, only the limit in the tool can end
    // the loop: 10000 are requested and 500 are made.
    int undos = 0;
    std::optional<model::StepInfo> undo() override {
      return model::StepInfo{"s" + std::to_string(++undos), true};
    }
  } host;
  auto outcome = general::undo(host, {{"steps", 10000}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(host.undos, 500);
}

// Seven steps are recorded and the default undo removes h2. Of the six left, the five newest are
// shown, so a0 drops off the list.
TEST_F(GeneralTools, RecentShowsFiveNewestWithTheirMakers) {
  for (int i = 0; i < 4; ++i) agent("a" + std::to_string(i));
  for (int i = 0; i < 3; ++i) human("h" + std::to_string(i));
  Json r = ok("undo", nullptr);
  EXPECT_EQ(strings(r["recent"]),
            (std::vector<std::string>{"人: h1", "人: h0", "AI: a3", "AI: a2", "AI: a1"}));
}

TEST_F(GeneralTools, UndoAiTakesBackTheLatestAgentRun) {
  EXPECT_EQ(err("undo_ai", nullptr), "历史里没有 AI 的修改可撤销");
  // Builds a history of A0, H0, A1, A2, H1, H2. The latest agent run is A1 and A2, with two human
  // steps on top of it and one below.
  agent("A0");
  human("H0");
  agent("A1");
  agent("A2");  // two batches without a human step between them: one run
  human("H1");
  human("H2");
  const std::string refusal =
      "AI 的修改之后，人又手动改了 2 步；撤销 AI 的修改会把这 2 步也撤掉。确认要这样做就传 "
      "include_later_human: "
      "true，否则先问人。";
  // The refusal states how many human steps would be lost. Leaving the flag out and passing false
  // are the same, but null is an error.
  EXPECT_EQ(err("undo_ai", Json::object()), refusal);
  EXPECT_EQ(err("undo_ai", {{"include_later_human", false}}), refusal);
  EXPECT_EQ(detail(err("undo_ai", {{"include_later_human", nullptr}})),
            "invalid type: null, expected a boolean");

  Json r = ok("undo_ai", {{"include_later_human", true}});
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"can_undo", "can_redo", "recent", "undone", "revision", "warnings"}));
  // Undoing goes from the newest step down to the start of the run, A1, and takes the human steps
  // above with it. It stops at H0, so the older agent step A0 stays.
  EXPECT_EQ(strings(r["undone"]), (std::vector<std::string>{"H2", "H1", "A2", "A1"}));
  EXPECT_EQ(strings(r["recent"]), (std::vector<std::string>{"人: H0", "AI: A0"}));
  EXPECT_EQ(project().name, "H0");
  EXPECT_EQ(r["can_redo"], true);

  // Now the newest run is A0 below H0.
  EXPECT_EQ(err("undo_ai", nullptr).rfind("AI 的修改之后，人又手动改了 1 步", 0), 0u);
  // After clearing, the history holds a human step but none by the agent, which gives the same
  // error as an empty one.
  host.doc.history.clear();
  human("only human");
  EXPECT_EQ(err("undo_ai", nullptr), "历史里没有 AI 的修改可撤销");
}

TEST_F(GeneralTools, PublishedSchemasOfTheReadOnlyGeneralTools) {
  // None of these three schemas has a `revision`, as the tools belong to the read-only class. The
  // schemas of find_capability and call_tool state their defaults, so a client can see what
  // leaving a field out means.
  EXPECT_EQ(
      base::json_text(input_schema(*agent::spec("describe_tool"))),
      R"({"type":"object","additionalProperties":false,"properties":{"names":{"type":"array","items":{"type":"string"}}},)"
      R"("required":["names"]})");
  EXPECT_EQ(
      base::json_text(input_schema(*agent::spec("call_tool"))),
      R"({"type":"object","additionalProperties":false,"properties":{"name":{"type":"string","description":"The tool to call."},)"
      R"("arguments":{"type":"object","additionalProperties":true,"description":"Its arguments.","default":{}}},"required":["name"]})");
  EXPECT_EQ(
      base::json_text(input_schema(*agent::spec("find_capability"))),
      R"({"type":"object","additionalProperties":false,"properties":{"query":{"type":"string","description":)"
      R"("What you want to do, in Chinese or English. Empty: the whole directory.","default":""},)"
      R"("limit":{"type":"integer","description":"Most results (default 6)."}}})");
}

TEST_F(GeneralTools, UndoSchemas) {
  EXPECT_EQ(
      base::json_text(input_schema(*agent::spec("undo"))),
      R"({"type":"object","additionalProperties":false,"properties":{"steps":{"type":"integer","description":"How many steps (default 1)."},)"
      R"("revision":{"type":"integer","description":")" +
          std::string(kRevisionDescription) + R"("}}})");
  // Both tools take the same arguments, so comparing the schemas spares a second copy of the text.
  EXPECT_EQ(input_schema(*agent::spec("redo")), input_schema(*agent::spec("undo")));
  Json ai = input_schema(*agent::spec("undo_ai"))["properties"]["include_later_human"];
  EXPECT_EQ(
      base::json_text(ai),
      R"({"type":"boolean","description":"Also undo the hand edits made after the AI's.","default":false})");
}

// ---------------------------------------------------------------------------------------------------
// find_capability

TEST_F(GeneralTools, FindCapabilityDirectoryForAnEmptyQuery) {
  // Missing arguments and a query of nothing but blanks, U+3000 included, both give the whole
  // directory.
  for (const Json& args : {Json(nullptr), Json({{"query", " \u3000 "}})}) {
    Json r = ok("find_capability", args);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"categories", "tool_count", "core", "note"}));
    EXPECT_EQ(r["tool_count"], 54);
    ASSERT_EQ(r["categories"].size(), 10u);
    // Adds up the tools of the categories to show that the directory lists as many as `tool_count`
    // claims; a tool without a category would make the sum fall short.
    std::size_t tools = 0;
    for (const Json& c : r["categories"]) tools += c["tools"].size();
    EXPECT_EQ(tools, 54u);
    EXPECT_EQ(r["categories"][0]["category"], "读");
    EXPECT_EQ(r["categories"][0]["tools"][0],
              "get_project: " + discover::purpose(find_row("get_project")->description));
    // The order differs from the catalogue: `theory_render` stands before `set_steps` here, and
    // `arrange` comes after `write_notes`. The list is therefore compared in full, not derived
    // from the rows.
    EXPECT_EQ(strings(r["core"]),
              (std::vector<std::string>{"get_project", "get_pattern", "list_sounds", "set_project",
                                        "add_channel", "theory_render", "set_steps", "write_notes", "arrange",
                                        "render", "analyze_audio", "export", "apply_ops", "find_capability",
                                        "describe_tool", "call_tool"}));
  }
}

TEST_F(GeneralTools, FindCapabilityHitsLimitsAndFallback) {
  Json r = ok("find_capability", {{"query", " 加混响 "}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"query", "results", "note"}));
  // The query is echoed as it was sent, with its blanks.
  EXPECT_EQ(r["query"], " 加混响 ");
  ASSERT_FALSE(r["results"].empty());
  // Collects the recipe lines over all results: a line already shown with one hit must not be
  // repeated with a later one.
  std::vector<std::string> shown;
  for (const Json& e : r["results"]) {
    EXPECT_EQ(keys(e).front(), "name");
    if (!e.contains("recipe")) continue;
    EXPECT_FALSE(e["recipe"].empty());
    for (const Json& line : e["recipe"]) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), line.get<std::string>()), 0);
      shown.push_back(line);
    }
  }
  // Without this the loop could pass with no recipe in any result, and the check for repeats would
  // have tested nothing.
  EXPECT_FALSE(shown.empty());

  struct Case {
    Json limit;
    std::size_t at_most;
  };
  // Null stands for leaving the limit out, which gives 6. A limit of 0 is raised to 1 and 100 is
  // lowered to 20. The query is broad on purpose: the sizes are compared for equality, so it needs
  // at least twenty hits.
  for (const Case& c : {Case{nullptr, 6}, Case{0, 1}, Case{100, 20}, Case{3, 3}}) {
    Json args = {{"query", "set pattern channel mixer effects notes steps"}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    EXPECT_EQ(ok("find_capability", args)["results"].size(), c.at_most) << c.limit;
  }

  // Without hits, `results` is an empty array and the directory is added so that the client has
  // something to choose from. Its entries are bare names here, without the purpose the full
  // directory gives.
  r = ok("find_capability", {{"query", "Qqq Zzzz"}});
  EXPECT_EQ(keys(r), (std::vector<std::string>{"query", "results", "note", "categories"}));
  EXPECT_EQ(r["query"], "Qqq Zzzz");
  EXPECT_EQ(r["results"], Json::array());
  EXPECT_EQ(r["categories"][9]["tools"][0], "apply_ops");

  EXPECT_EQ(detail(err("find_capability", {{"limit", -1}})), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(detail(err("find_capability", {{"query", 5}})), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(detail(err("find_capability", {{"q", "x"}})), "unknown field `q`, expected `query` or `limit`");
}

}  // namespace
}  // namespace tavrin::agent
