/*
 * Drives McpServer without sockets and compares its replies, mostly as exact JSON text. A tool
 * call travels from a JSON message through the server and a local dispatch to a stub handler on a
 * fake host, and comes back as a reply, a call log entry and stream notifications. Requests enter
 * at two levels: handle_post covers session header, query and HTTP status, while handle_one and
 * handle take a session name and a parsed message. Fixture tests each start with a new server,
 * host and log, but within a test the steps build on each other. The last tests do without the
 * fixture.
 */
#include "agent/server/mcp.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "agent/catalog/capability.hpp"
#include "agent/tests/host_fake.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent {
namespace {

using base::Json;
using testing::CatalogueGuard;
using testing::FakeHost;
using testing::LocalDispatch;

// Bad input is a test failure but not a fatal one: the caller goes on with a null value.
Json parse_text(std::string_view text) {
  auto r = base::parse_json(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : Json();
}

// A name in neither set counts as `other`, as "render" and "new_project" do. An edit tool left out
// of the second set would therefore get a read handler in mcp_catalogue and no "revision" in its
// schema.
Access access_of(std::string_view name) {
  static const std::set<std::string_view> read_only = {
      "get_project",         "get_pattern",           "get_mixer",         "list_sounds",
      "get_params",          "what_changed",          "get_recent_played", "get_automation",
      "theory_progressions", "theory_drum_templates", "theory_analyze",    "theory_parse",
      "list_presets",        "find_capability",       "describe_tool",     "call_tool"};
  static const std::set<std::string_view> edits = {
      "set_project", "add_channel", "set_channel",   "set_instrument", "add_pattern",
      "set_pattern", "remove",      "arrange",       "set_markers",    "set_playlist_track",
      "set_mixer",   "set_effects", "set_params",    "automate",       "set_steps",
      "write_notes", "edit_notes",  "theory_render", "apply_preset",   "mix_assist",
      "apply_ops",   "undo",        "redo",          "undo_ai"};
  if (read_only.contains(name)) return Access::read_only;
  if (edits.contains(name)) return Access::edits;
  return Access::other;
}

// The 54 tool names with their access classes; a few tools do real work.
Catalogue mcp_catalogue() {
  Catalogue c;
  // Tools are added in category order, which is also the order tools/list must keep:
  // ToolsListCoreSetAndAllTools expects get_project first and call_tool last.
  for (const auto& cat : discover::categories()) {
    for (auto name_view : cat.tools) {
      // An own copy of the name, which the default handler captures and keeps after the loop has
      // moved on.
      std::string name(name_view);
      Access access = access_of(name);
      std::variant<ReadHandler, WriteHandler, CustomHandler> handler =
          ReadHandler([name](Host&, const Json&) -> std::expected<ReadResult, Fail> {
            return ReadResult{"ran " + name, {}, std::nullopt};
          });
      // The special cases come before the general edit branch at the end. set_project is an edit
      // too and would otherwise get the handler that changes nothing.
      if (name == "set_project") {
        handler = WriteHandler([](Work& work, const Json& args) -> std::expected<Json, Fail> {
          model::op::SetProject set;
          // Several tests call set_project without arguments and rely on this fallback. Setting
          // the same name again still raises the revision, which the concurrency test counts on.
          set.name = args.value("name", "Renamed");
          if (auto r = work.apply(set); !r) return std::unexpected(r.error());
          return Json::object({{"ok", true}});
        });
      } else if (name == "new_project") {
        handler = CustomHandler([](Host& host, const Json&) -> std::expected<Outcome, Fail> {
          // Replaces the whole project, which makes the server announce a changed resource list
          // besides the update.
          host.replace_project(model::Project::create("Fresh"), std::nullopt);
          return Outcome::done(Reply::text("new"));
        });
      } else if (name == "snapshot_image") {
        handler = CustomHandler([](Host&, const Json&) -> std::expected<Outcome, Fail> {
          Reply r;
          // Four bytes make one full Base64 group and one byte over, so the encoded text
          // "UE5HIQ==" also shows the padding.
          r.content.push_back(ImageContent{"image/png", "PNG!"});
          r.content.push_back(TextContent{"a picture"});
          // An array on purpose: only an object may appear as structuredContent, so this value
          // must be missing from the reply.
          r.structured = Json::array({1});
          return Outcome::done(std::move(r));
        });
      } else if (name == "get_mixer") {
        handler = ReadHandler([](Host&, const Json&) -> std::expected<ReadResult, Fail> {
          // A handler that fails, to show how a tool's own error reaches the client.
          return std::unexpected(Fail{"没有这个"});
        });
      } else if (access == Access::edits) {
        handler =
            WriteHandler([](Work&, const Json&) -> std::expected<Json, Fail> { return Json::object(); });
      }
      ToolSpec t = testing::make_tool(name, access, std::move(handler), "Tool " + name + ".");
      // The title is not ASCII, so the exact text in ToolsListEntries also shows that such
      // characters are not escaped.
      t.title = "标题 " + name;
      c.tools.push_back(std::move(t));
    }
  }
  return c;
}

// Member order matters: the dispatch works on the host, and the server's callback uses the log and
// its mutex. They are declared before the server, so the fixture lets go of the server first when
// it is destroyed.
class Mcp : public ::testing::Test {
 protected:
  CatalogueGuard guard{mcp_catalogue()};
  FakeHost host;
  std::shared_ptr<LocalDispatch> dispatch = std::make_shared<LocalDispatch>(host);
  std::mutex log_mutex;
  std::vector<CallLogEntry> log;
  std::shared_ptr<McpServer> server = McpServer::create(dispatch, [this](const CallLogEntry& e) {
    // Calls from several threads reach this callback at once. The tests read the log without the
    // lock, which holds only because no call is running at that point.
    std::lock_guard lock(log_mutex);
    log.push_back(e);
  });

  // Without a session the header is absent, which is a different request from one that names
  // "default"; both are tested.
  PostResponse post(std::string body, std::optional<std::string> session = std::nullopt,
                    std::string path = "/mcp") {
    Request r;
    r.method = "POST";
    r.path = std::move(path);
    r.body = std::move(body);
    // The name is written in lower case here, while response headers carry "Mcp-Session-Id".
    if (session) r.headers["mcp-session-id"] = *session;
    return server->handle_post(r);
  }

  // Compares names exactly, including case. The text for a missing header has 6 characters, so it
  // can't pass for a session id of 32.
  std::string header(const PostResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "<none>";
  }

  // The result (or error) of one request in the default session.
  Json rpc(std::string_view method, Json params = nullptr, const std::string& session = "default") {
    Json msg = Json::object({{"jsonrpc", "2.0"}, {"id", 1}, {"method", std::string(method)}});
    // A null value leaves the key out, so "null" in the case tables below means a request without
    // params.
    if (!params.is_null()) msg["params"] = std::move(params);
    auto r = server->handle_one(session, msg);
    // The message has an id, so an answer is due; only messages without one may go unanswered.
    EXPECT_TRUE(r);
    return r ? *r : Json();
  }

  std::size_t listed_tools(const std::string& session) {
    return rpc("tools/list", nullptr, session)["result"]["tools"].size();
  }
};

TEST_F(Mcp, PingWithoutSessionUsesDefault) {
  auto r = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
  // The whole header list is compared, so an added header or another order fails too.
  EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "application/json"}, {"Mcp-Session-Id", "default"}}));
}

TEST_F(Mcp, InitializeCreatesASessionThatLivesUntilDeleted) {
  auto r = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"claude"}}})",
                std::string("default"));
  ASSERT_EQ(r.status, 200);
  std::string id = header(r, "Mcp-Session-Id");
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server->session(id)->client, "claude");
  EXPECT_EQ(server->session("default")->client, "");  // the header was ignored
  // Only the new session appears: "default" has no client name and is not listed.
  EXPECT_EQ(server->clients(), std::vector<std::string>{"claude"});

  auto next = post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})", id);
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(header(next, "Mcp-Session-Id"), id);

  EXPECT_TRUE(server->end_session(id));
  // The first call removed the session, so the second finds nothing to end.
  EXPECT_FALSE(server->end_session(id));
  auto gone = post(R"({"jsonrpc":"2.0","id":3,"method":"ping"})", id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(
      gone.body,
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Session not found: initialize again"}})");
  // The 404 names no session, neither the ended one nor "default".
  EXPECT_EQ(gone.headers, (HeaderList{{"Content-Type", "application/json"}}));

  // A second initialize always makes another session.
  auto again = post(
      R"([{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":1,"method":"initialize"}])");
  // The initialize is the second message of a batch, so the server has to look past the first one
  // to see that a session is due.
  EXPECT_NE(header(again, "Mcp-Session-Id"), id);
  EXPECT_EQ(header(again, "Mcp-Session-Id").size(), 32u);
}

TEST_F(Mcp, DefaultSessionCannotBeEnded) {
  // Requests without a session header depend on this session, so it has to outlive an attempt to
  // end it.
  EXPECT_FALSE(server->end_session("default"));
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", std::string("default")).status, 200);
}

TEST_F(Mcp, NotificationsAndBatches) {
  struct Case {
    const char* body;
    int status;
    const char* response;
  };
  // Whether an answer is due decides the status. A message without an id gets none, and neither
  // does one with "result" or "error", which is itself an answer; if nothing is due, the status is
  // 202. An id of null still counts as an id. A batch is answered with an array even when one
  // answer is left, and a "jsonrpc" other than "2.0" is not refused.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"ping"})", 202, ""},
      {R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])", 202,
       ""},
      {"[]", 202, ""},
      {R"([{"jsonrpc":"2.0","id":"a","method":"ping"},{"jsonrpc":"2.0","method":"ping"}])", 200,
       R"([{"jsonrpc":"2.0","id":"a","result":{}}])"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 200, R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", 202, ""},
      {R"({"jsonrpc":"2.0","id":5,"error":{}})", 202, ""},
      {R"({"jsonrpc":"2.0","id":5})", 200,
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"id":[1],"method":7})", 200,
       R"({"jsonrpc":"2.0","id":[1],"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"method":7})", 202, ""},
      {"5", 202, ""},
      {R"({"jsonrpc":"1.0","id":2,"method":"nope/x"})", 200,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found: nope/x"}})"},
  };
  for (const auto& c : cases) {
    auto r = post(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.response) << c.body;
    if (c.status == 202) {
      // With no body there is no Content-Type either, but the session is still named.
      EXPECT_EQ(r.headers, (HeaderList{{"Mcp-Session-Id", "default"}})) << c.body;
    }
  }
}

TEST_F(Mcp, ParseErrors) {
  // In order: no text at all, an object cut short, two values in a row, a comma before the closing
  // bracket, and a byte that is not valid UTF-8.
  for (const char* body : {"", "{", R"({"a":1} {"b":2})", "[1,]", "\xff"}) {
    auto r = post(body);
    EXPECT_EQ(r.status, 400) << body;
    // Unlike other answers without a session header, this one does not name "default".
    EXPECT_EQ(r.headers, (HeaderList{{"Content-Type", "application/json"}}));
    Json j = parse_text(r.body);
    EXPECT_EQ(j["jsonrpc"], "2.0");
    EXPECT_TRUE(j["id"].is_null());
    EXPECT_EQ(j["error"]["code"], -32700);
    std::string message = j["error"]["message"];
    EXPECT_TRUE(message.starts_with("Parse error: ")) << message;
    EXPECT_NE(message.find(" at line "), std::string::npos) << message;
  }
  // Trailing white space is fine.
  EXPECT_EQ(post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} \r\n\t").status, 200);
}

TEST_F(Mcp, InitializeAgreesOnAVersion) {
  struct Case {
    const char* params;
    const char* version;
  };
  // Three versions are echoed. An unknown one, a number, missing params and params that are an
  // array lead to 2025-06-18 instead of an error.
  const std::vector<Case> cases = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2023-01-01"})", "2025-06-18"},
      {R"({"protocolVersion":20241105})", "2025-06-18"},
      {"null", "2025-06-18"},
      {"[1]", "2025-06-18"},
  };
  for (const auto& c : cases) {
    Json result = rpc("initialize", parse_text(c.params))["result"];
    EXPECT_EQ(result["protocolVersion"], c.version) << c.params;
    // Through handle_one, initialize makes no new session but updates the one named, here
    // "default"; a new session comes from the POST path. Without clientInfo the client becomes
    // "unknown".
    EXPECT_EQ(server->session("default")->protocol, c.version);
    EXPECT_EQ(server->session("default")->client, "unknown");
  }
  Json result = rpc("initialize", Json::object())["result"];
  EXPECT_EQ(
      base::json_text(result["capabilities"]),
      R"({"tools":{"listChanged":false},"resources":{"subscribe":true,"listChanged":true},"prompts":{"listChanged":false}})");
  // The version is appVersion, a plus sign and buildId, so a new build value changes this text in
  // two places.
  EXPECT_EQ(
      base::json_text(result["serverInfo"]),
      R"({"name":"tavrin","title":"Tavrin","version":"0.3.0+1410ba5.20261115-1440","appVersion":"0.3.0","buildId":"1410ba5.20261115-1440"})");
  std::vector<std::string> keys;
  // Collects the keys as they are iterated, to check their order as well as their presence.
  for (const auto& [k, v] : result.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
  EXPECT_EQ(result["instructions"], std::string(mcp_instructions()));
}

TEST_F(Mcp, InstructionsText) {
  std::string_view text = mcp_instructions();
  // An exact length in bytes: a change to the instructions text needs a new number here. Seven
  // line breaks and a last line that ends in a full stop make eight lines.
  EXPECT_EQ(text.size(), 3054u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_TRUE(text.starts_with("Tavrin is a small pattern-based music workstation"));
  EXPECT_TRUE(text.ends_with("Resource: tavrin://project/current."));
}

TEST_F(Mcp, ToolsListCoreSetAndAllTools) {
  // A session starts with the core set of 16 tools; the full table has 54.
  EXPECT_EQ(listed_tools("default"), 16u);
  Json tools = rpc("tools/list")["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"]);
  // Table order (the catalogue's), not the order of the core list.
  EXPECT_EQ(names.front(), "get_project");
  EXPECT_EQ(names.back(), "call_tool");

  // The experimental capability asks for every tool.
  auto init = post(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{"tavrin":{"tools":"all"}}}}})");
  // Names the session that asked for all tools; the choice belongs to that session and not to the
  // server.
  std::string a = header(init, "Mcp-Session-Id");
  EXPECT_EQ(listed_tools(a), 54u);
  // A later initialize without it in the same session keeps all tools.
  rpc("initialize", Json::object(), a);
  EXPECT_EQ(listed_tools(a), 54u);

  // Any POST whose query holds the piece "tools=all".
  auto b_init = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})");
  std::string b = header(b_init, "Mcp-Session-Id");
  EXPECT_EQ(listed_tools(b), 16u);
  // The piece between the ampersands must match entirely, so "allx" changes nothing.
  post(R"({"jsonrpc":"2.0","method":"x"})", b, "/mcp?x=1&tools=allx");
  EXPECT_EQ(listed_tools(b), 16u);
  // The message is a notification and gets no body, yet its query takes effect. The choice then
  // stays with the session: the listing below has no query at all.
  post(R"({"jsonrpc":"2.0","method":"x"})", b, "/mcp?x=1&tools=all");
  EXPECT_EQ(listed_tools(b), 54u);
  // At this level an unknown session gets the core set, where a POST that names one is answered
  // with 404.
  EXPECT_EQ(listed_tools("no-such-session"), 16u);
  server->set_all_tools(b, false);
  EXPECT_EQ(listed_tools(b), 16u);
}

TEST_F(Mcp, ToolsListEntries) {
  // The checks below look tools up by name and need the full table, not only the 16 of the core
  // set.
  server->set_all_tools("default", true);
  Json tools = rpc("tools/list")["result"]["tools"];
  std::map<std::string, Json> by_name;
  for (const auto& t : tools) by_name[t["name"]] = t;
  Json get_project = by_name["get_project"];
  EXPECT_EQ(
      base::json_text(get_project),
      R"({"name":"get_project","title":"标题 get_project","description":"Tool get_project.","inputSchema":{"type":"object","properties":{}},)"
      R"("annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})");
  // An edit tool's schema accepts a revision; a tool of class `other`, such as render, has none.
  EXPECT_TRUE(by_name["set_mixer"]["inputSchema"]["properties"].contains("revision"));
  EXPECT_FALSE(by_name["render"]["inputSchema"]["properties"].contains("revision"));

  struct Case {
    const char* tool;
    bool read_only, destructive, idempotent;
  };
  // The hints are finer than the access class. remove, set_steps and edit_notes are all edits, yet
  // the first is destructive and only the second is idempotent. call_tool counts as read_only in
  // access_of but must not be announced so, since the tool it runs may edit.
  const std::vector<Case> cases = {
      {"call_tool", false, false, false},  {"describe_tool", true, false, true},
      {"remove", false, true, false},      {"export", false, true, false},
      {"new_project", false, true, false}, {"open_project", false, true, false},
      {"set_steps", false, false, true},   {"theory_render", false, false, true},
      {"edit_notes", false, false, false}, {"render", false, false, false},
  };
  for (const auto& c : cases) {
    const Json& a = by_name[c.tool]["annotations"];
    EXPECT_EQ(a["readOnlyHint"], c.read_only) << c.tool;
    EXPECT_EQ(a["destructiveHint"], c.destructive) << c.tool;
    EXPECT_EQ(a["idempotentHint"], c.idempotent) << c.tool;
    EXPECT_EQ(a["openWorldHint"], false) << c.tool;
  }
}

TEST_F(Mcp, ToolsCallResults) {
  Json ok = rpc("tools/call", parse_text(R"({"name":"get_project"})"));
  // The handler returned only "ran get_project"; the line with the revision is added on the way
  // out.
  EXPECT_EQ(
      base::json_text(ok),
      R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"ran get_project\n[rev 0]"}],"isError":false}})");

  // Revision 0 is that of the new host's project, so the edit is accepted and makes it 1. Revision
  // and warnings join the {"ok":true} of the handler.
  Json edit =
      rpc("tools/call", parse_text(R"({"name":"set_project","arguments":{"name":"X","revision":0}})"));
  EXPECT_EQ(base::json_text(edit["result"]["structuredContent"]),
            R"({"ok":true,"revision":1,"warnings":[]})");
  EXPECT_EQ(host.doc.project.name, "X");

  // A failing tool is still a successful request: the answer has a "result" with isError true, not
  // an "error".
  Json failed = rpc("tools/call", parse_text(R"({"name":"get_mixer","arguments":{}})"));
  EXPECT_EQ(base::json_text(failed["result"]),
            R"({"content":[{"type":"text","text":"没有这个"}],"isError":true})");

  // An image part is Base64; a structured value that is not an object is left out.
  Json image = rpc("tools/call", parse_text(R"({"name":"snapshot_image"})"));
  EXPECT_EQ(
      base::json_text(image["result"]),
      R"({"content":[{"type":"image","data":"UE5HIQ==","mimeType":"image/png"},{"type":"text","text":"a picture"}],"isError":false})");
  // back() on an empty log is undefined behaviour, so the test stops here in that case.
  ASSERT_FALSE(log.empty());
  // The log holds a short marker in place of the image, not its data.
  EXPECT_EQ(log.back().result, "[图片] a picture");

  // Arguments of any JSON type reach the call path, which refuses what is not an object.
  Json bad = rpc("tools/call", parse_text(R"({"name":"set_project","arguments":[1]})"));
  EXPECT_EQ(bad["result"]["isError"], true);
  EXPECT_TRUE(bad["result"]["content"][0]["text"].get<std::string>().starts_with(
      "set_project 的参数不对：参数要是一个 JSON 对象"));
}

TEST_F(Mcp, ProtocolErrors) {
  struct Case {
    const char* method;
    const char* params;
    int code;
    const char* message;
  };
  // A missing or wrongly typed parameter, an unknown tool and a call_tool without a usable inner
  // name give -32602, an unknown resource -32002 and an unknown method -32601. Method names are
  // case-sensitive: "Ping" is not "ping".
  const std::vector<Case> cases = {
      {"tools/call", "null", -32602, "missing tool name"},
      {"tools/call", R"({"name":5})", -32602, "missing tool name"},
      {"tools/call", R"({"name":"nope"})", -32602, "Unknown tool: nope"},
      {"tools/call", R"({"name":"call_tool","arguments":{"name":"call_tool"}})", -32602,
       "call_tool 需要 name（不能是 call_tool）和 arguments"},
      {"tools/call", R"({"name":"call_tool","arguments":{"arguments":{}}})", -32602,
       "call_tool 需要 name（不能是 call_tool）和 arguments"},
      {"tools/call", R"({"name":"call_tool","arguments":"get_project"})", -32602,
       "call_tool 需要 name（不能是 call_tool）和 arguments"},
      {"tools/call", R"({"name":"call_tool"})", -32602,
       "call_tool 需要 name（不能是 call_tool）和 arguments"},
      {"resources/read", "{}", -32602, "missing uri"},
      {"resources/read", R"({"uri":"tavrin://other"})", -32002, "Resource not found: tavrin://other"},
      {"resources/subscribe", R"({"uri":1})", -32602, "missing uri"},
      {"resources/unsubscribe", "[]", -32602, "missing uri"},
      {"Ping", "null", -32601, "Method not found: Ping"},
  };
  for (const auto& c : cases) {
    Json r = rpc(c.method, parse_text(c.params));
    // Comparing text and not values also fixes the key order and rules out further members such as
    // "data".
    EXPECT_EQ(base::json_text(r["error"]),
              base::json_text(Json::object({{"code", c.code}, {"message", c.message}})))
        << c.method << " " << c.params;
    EXPECT_FALSE(r.contains("result"));
  }
}

TEST_F(Mcp, CallToolRunsTheInnerToolAndLogsIt) {
  // Gives the "default" session a client name, which must then appear both in the log entry and in
  // the caller the dispatch records.
  rpc("initialize", parse_text(R"({"clientInfo":{"name":"cli"}})"));
  Json r = rpc("tools/call", parse_text(R"({"name":"call_tool","arguments":{"name":"get_project"}})"));
  EXPECT_EQ(r["result"]["content"][0]["text"], "ran get_project\n[rev 0]");
  // One entry for the whole exchange: initialize is not logged, and call_tool leaves no entry
  // besides that of its inner tool.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].tool, "get_project");
  EXPECT_EQ(log[0].client, "cli");
  // The call gave no inner arguments; they are logged as an empty object, not as null.
  EXPECT_EQ(log[0].args, Json::object());
  EXPECT_TRUE(log[0].ok);
  // The reply's line break is gone, so the logged result stays on one line.
  EXPECT_EQ(log[0].result, "ran get_project[rev 0]");
  ASSERT_EQ(dispatch->callers.size(), 1u);
  EXPECT_EQ(dispatch->callers[0].session, "default");
  EXPECT_EQ(dispatch->callers[0].client, "cli");

  rpc("tools/call", parse_text(R"({"name":"nope","arguments":{"a":1}})"));
  // A call refused as a protocol error is logged as well, with the arguments it came with.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].tool, "nope");
  EXPECT_FALSE(log[1].ok);
  EXPECT_EQ(log[1].result, "unknown tool nope");
  EXPECT_EQ(log[1].args, parse_text(R"({"a":1})"));
}

TEST_F(Mcp, Resources) {
  EXPECT_EQ(
      base::json_text(rpc("resources/list")["result"]),
      R"({"resources":[{"uri":"tavrin://project/current","name":"current project","description":"The open project: name, revision, file, and the overview text of get_project.","mimeType":"application/json"}]})");
  EXPECT_EQ(base::json_text(rpc("resources/templates/list")["result"]), R"({"resourceTemplates":[]})");
  EXPECT_EQ(base::json_text(rpc("prompts/list")["result"]), R"({"prompts":[]})");
  EXPECT_EQ(base::json_text(rpc("logging/setLevel", parse_text(R"({"level":"debug"})"))["result"]), "{}");

  // No resource has been set on the dispatch yet, which the server reports as a normal result with
  // "open": false, not as an error. The text is itself JSON, indented by two spaces.
  Json closed = rpc("resources/read", parse_text(R"({"uri":"tavrin://project/current"})"))["result"];
  EXPECT_EQ(
      base::json_text(closed),
      R"({"contents":[{"uri":"tavrin://project/current","mimeType":"application/json","text":"{\n  \"open\": false,\n  \"note\": \"现在没有打开的工程\"\n}"}]})");

  dispatch->resource = parse_text(R"({"name":"Song","revision":3,"file":null,"overview":"x"})");
  Json open = rpc("resources/read", parse_text(R"({"uri":"tavrin://project/current"})"))["result"];
  EXPECT_EQ(open["contents"][0]["text"],
            "{\n  \"name\": \"Song\",\n  \"revision\": 3,\n  \"file\": null,\n  \"overview\": \"x\"\n}");
}

TEST_F(Mcp, SubscribedSessionsHearOfChanges) {
  auto [sub_tx, sub_rx] = stream_channel();
  auto [other_tx, other_rx] = stream_channel();
  auto [dead_tx, dead_rx_holder] = stream_channel();
  std::string a = header(post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), "Mcp-Session-Id");
  std::string b = header(post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), "Mcp-Session-Id");
  ASSERT_TRUE(server->add_stream(a, std::move(sub_tx)));
  // Copied, not moved, because the sender is used again two lines below for the session that does
  // not exist.
  ASSERT_TRUE(server->add_stream(b, other_tx));
  // Session `a` now has two streams, one of which loses its receiver just below; the counts
  // afterwards must come to 1.
  ASSERT_TRUE(server->add_stream(a, std::move(dead_tx)));
  EXPECT_FALSE(server->add_stream("missing", other_tx));
  {
    // Moving the receiver into this block destroys it at the closing brace.
    auto ended = std::move(dead_rx_holder);  // this stream's receiver goes away
  }
  EXPECT_EQ(base::json_text(
                rpc("resources/subscribe", parse_text(R"({"uri":"tavrin://project/current"})"), a)["result"]),
            "{}");
  EXPECT_EQ(server->session(a)->streams, 1u);  // a stream whose receiver went is not counted

  auto next = [](StreamReceiver& rx) {
    auto e = rx.wait_for(std::chrono::seconds(0));
    return e.kind == StreamEvent::Kind::message ? e.text : std::string("<none>");
  };
  const std::string updated =
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"tavrin://project/current"}})";
  const std::string list_changed = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})";

  // A read tool changes nothing: no notification.
  rpc("tools/call", parse_text(R"({"name":"get_project"})"), a);
  EXPECT_EQ(next(sub_rx), "<none>");
  // An edit: only the subscribed session hears; the ended stream is dropped.
  rpc("tools/call", parse_text(R"({"name":"set_project"})"), b);
  // Session `b` made the edit, and `a` hears of it: the subscription counts, not who made the
  // change.
  EXPECT_EQ(next(sub_rx), updated);
  EXPECT_EQ(next(sub_rx), "<none>");
  EXPECT_EQ(next(other_rx), "<none>");
  EXPECT_EQ(server->session(a)->streams, 1u);
  // A new project: list changed for every stream, updated first for the subscribed one.
  rpc("tools/call", parse_text(R"({"name":"new_project"})"));
  EXPECT_EQ(next(sub_rx), updated);
  EXPECT_EQ(next(sub_rx), list_changed);
  EXPECT_EQ(next(other_rx), list_changed);
  // After unsubscribing, only list changes arrive.
  rpc("resources/unsubscribe", parse_text(R"({"uri":"tavrin://project/current"})"), a);
  rpc("tools/call", parse_text(R"({"name":"set_project"})"));
  EXPECT_EQ(next(sub_rx), "<none>");
  // Ending the session ends its streams.
  EXPECT_TRUE(server->end_session(a));
  EXPECT_EQ(sub_rx.wait_for(std::chrono::seconds(0)).kind, StreamEvent::Kind::closed);
}

TEST_F(Mcp, NoNotificationWithoutReportedRevisions) {
  // The server notices a change by comparing the revision before and after a call. Without these
  // readings it can't tell and stays silent, although the edit itself ran.
  dispatch->report_revision = false;
  auto [tx, rx] = stream_channel();
  ASSERT_TRUE(server->add_stream("default", std::move(tx)));
  rpc("resources/subscribe", parse_text(R"({"uri":"tavrin://project/current"})"));
  rpc("tools/call", parse_text(R"({"name":"set_project"})"));
  EXPECT_EQ(rx.wait_for(std::chrono::seconds(0)).kind, StreamEvent::Kind::timeout);
  // The application notifies from its own loop.
  server->notify_project_changed(false);
  // Shows that the subscription was in force all along, so the silence above came from the missing
  // revisions.
  EXPECT_EQ(rx.wait_for(std::chrono::seconds(0)).kind, StreamEvent::Kind::message);
}

TEST_F(Mcp, HandleArraysForTheCommandLine) {
  // Nothing to answer gives no value at all, rather than an empty array.
  EXPECT_FALSE(server->handle("default", Json::array()));
  EXPECT_FALSE(server->handle("default", parse_text(R"([{"jsonrpc":"2.0","method":"ping"}])")));
  auto r = server->handle(
      "default",
      parse_text(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},7,{"jsonrpc":"2.0","id":2,"method":"ping"}])"));
  // The 7 is not an object and has no id, so it is passed over without an error; the answers keep
  // the order of the requests.
  ASSERT_TRUE(r);
  EXPECT_EQ(base::json_text(*r),
            R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}}])");
  EXPECT_EQ(base::json_text(McpServer::rpc_error(Json("x"), -5, "m")),
            R"({"jsonrpc":"2.0","id":"x","error":{"code":-5,"message":"m"}})");
}

TEST_F(Mcp, ConcurrentConnectionsShareTheSessionTable) {
  // Several connection threads at once: sessions come and go, tools run, notifications go out.
  auto [tx, rx] = stream_channel();
  // The stream sits on "default", which no thread ends, so it can collect the notifications of
  // every round.
  ASSERT_TRUE(server->add_stream("default", std::move(tx)));
  rpc("resources/subscribe", parse_text(R"({"uri":"tavrin://project/current"})"));
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      // Each round works in a session of its own, so the threads share the table and the project
      // but never end each other's session.
      for (int i = 0; i < kRounds; ++i) {
        auto init =
            post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"t"}}})");
        std::string id = header(init, "Mcp-Session-Id");
        post(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"set_project","arguments":{}}})",
            id);
        post(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", id);
        (void)server->clients();
        server->end_session(id);
      }
    });
  }
  // Everything below, the log included, is read without a lock and so has to wait for all threads.
  for (auto& t : threads) t.join();
  // 4 threads with 25 rounds each make 100 edits; a lower number would mean that an edit was lost.
  EXPECT_EQ(host.revision(), static_cast<std::uint64_t>(kThreads * kRounds));
  int updates = 0;
  while (rx.wait_for(std::chrono::seconds(0)).kind == StreamEvent::Kind::message) ++updates;
  // Every call raised the revision between its two readings, so every call notified.
  EXPECT_EQ(updates, kThreads * kRounds);
  // Only tools/call leaves a log entry; the initialize and tools/list of each round add none.
  EXPECT_EQ(log.size(), static_cast<std::size_t>(kThreads * kRounds) + 0u);
  // Each named session was ended in its own round, and "default" never got a client name.
  EXPECT_TRUE(server->clients().empty());
}

TEST(McpRobustness, ExceptionFromTheDispatcherIsAnInternalError) {
  // Covers two kinds of exception: one derived from std::exception, whose text goes into the
  // message, and a plain int, which has no text and is reported as "panic".
  struct Throwing : Dispatch {
    std::expected<Reply, ToolError> call_tool(const std::string&, const Json&) override {
      throw std::runtime_error("boom");
    }
    std::expected<Reply, ToolError> call_tool_as(const Caller&, const std::string&, const Json&) override {
      throw std::runtime_error("boom");
    }
    std::optional<Json> project_resource() override { throw 5; }
    std::optional<std::uint64_t> revision() override { return std::nullopt; }
  };
  auto server = McpServer::create(std::make_shared<Throwing>());
  // The message has no "jsonrpc" member and is processed all the same. The exception becomes an
  // answer with the request's own id, and the server goes on to answer the next request.
  auto r = server->handle_one("default",
                              *base::parse_json(R"({"id":1,"method":"tools/call","params":{"name":"x"}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(base::json_text(*r),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error: boom"}})");
  auto read = server->handle_one(
      "default",
      *base::parse_json(R"({"id":2,"method":"resources/read","params":{"uri":"tavrin://project/current"}})"));
  EXPECT_EQ(base::json_text(*read),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"Internal error: panic"}})");
}

// The response of a single tool call is written straight from the reply: the same bytes as the tree,
// in both key orders, for every kind of reply and id.
TEST(McpReplyText, MatchesTheTreeText) {
  std::vector<Reply> replies;
  // Mixes what JSON must escape (quotes, line break, tab, a control character) with characters of
  // three and four bytes in UTF-8, which have to come out the same from both writers.
  replies.push_back(Reply::text("plain \"quoted\"\n\t\u0001 中文 \xF0\x9F\x8E\xB5"));
  replies.push_back(Reply::error("没有这个"));
  replies.push_back(Reply::error_with("stale", "detail", 7));
  Reply mixed;
  mixed.content.emplace_back(ImageContent{"", "PNG!"});
  mixed.content.emplace_back(TextContent{"a picture"});
  // The length is given because the second byte is zero; without it the string would end after the
  // first.
  mixed.content.emplace_back(ImageContent{"image/jpeg", std::string("\xff\x00", 2)});
  // "z" stands before "a", so stored and sorted order give different text, and the nested object
  // checks the inner levels.
  mixed.structured = *base::parse_json(R"({"z":1,"a":{"y":[1.5,null,"x"],"b":true}})");
  replies.push_back(mixed);
  Reply not_object = Reply::text("t");
  not_object.structured = Json::array({1, 2});
  replies.push_back(not_object);
  // A reply with no content at all.
  replies.push_back(Reply{});
  // An object is an unusual id, but with "b" before "a" it shows whether the key order is applied
  // to the id too.
  const std::vector<Json> ids = {1, "abc-中", nullptr, 2.5, -3, *base::parse_json(R"({"b":1,"a":2})")};
  for (base::KeyOrder order : {base::KeyOrder::stored, base::KeyOrder::sorted}) {
    // The order is a setting outside this test, so it is put back after the loops. The comparison
    // inside is not fatal, so a mismatch does not skip that.
    set_json_key_order(order);
    for (const Json& id : ids)
      for (const Reply& reply : replies) {
        // The members are added in the order the direct writer must use when the order is
        // `stored`: jsonrpc, id, result.
        Json tree = Json::object();
        tree["jsonrpc"] = "2.0";
        tree["id"] = id;
        tree["result"] = reply_json(reply);
        EXPECT_EQ(rpc_result_text(id, reply), agent_json_text(tree)) << agent_json_text(tree);
      }
  }
  set_json_key_order(base::KeyOrder::stored);
}

TEST(Base64, Vectors) {
  EXPECT_EQ(base64(""), "");
  // One byte over a full group of three gives two padding signs, two bytes give one, and a full
  // group gives none.
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  // These bytes split into the six-bit values 62, 63, 63, 62, which covers the last two signs of
  // the standard alphabet, "+" and "/".
  EXPECT_EQ(base64(std::string("\xfb\xff\xfe", 3)), "+//+");
}

}  // namespace
}  // namespace tavrin::agent
