/*
 * Gives the commands one way to call tools, whether a running application or a headless host in
 * this process does the work. connect picks the side; afterwards a set server_ means HTTP requests
 * in a session, and otherwise dispatch_ answers directly. Both sides return the reply as JSON,
 * which show prints and checks for isError. A Target owns its session and ends it when destroyed
 * or assigned over, through an AppSessions object that the stop handling can share. The remaining
 * functions read JSON arguments and describe schema types in short text.
 */
#include "tavrin-cli/cli_target.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <istream>
#include <iterator>
#include <ostream>
#include <system_error>
#include <utility>

#include "agent/reply.hpp"
#include "agent/server/http_read.hpp"
#include "agent/server/mcp.hpp"
#include "base/fsio.hpp"
#include "base/text.hpp"
#include "tavrin-cli/client.hpp"

namespace fs = std::filesystem;

namespace tavrin::agent::cli {

// The comparison is exact and case-sensitive; the tools command uses the answer for its asterisk.
bool is_core_tool(std::string_view name) {
  for (std::string_view core : kCoreTools)
    if (core == name) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Target

std::expected<Target, base::Error> Target::connect(const fs::path& data_dir, const CommandLine& line,
                                                   bool blocking_playback, bool one_call) {
  // A running application wins over a project file: when one is found, line.project, the
  // environment variable and both playback flags go unused. --headless skips the search.
  if (!line.headless) {
    if (auto server = running_app(data_dir)) return app(std::move(*server), line.sessions);
  }
  std::optional<fs::path> file = line.project;
  if (!file) {
    // -p comes before the variable, and a variable set to nothing counts as unset. With neither,
    // the host is opened without a file.
    if (const char* env = std::getenv("TAVRIN_PROJECT"); env != nullptr && *env != '\0') file = fs::path(env);
  }
  auto host = headless_host(data_dir, file);
  if (!host) return std::unexpected(std::move(host.error()));
  (*host)->set_blocking_playback(blocking_playback);
  (*host)->set_one_call(one_call);
  return headless(std::make_shared<HeadlessDispatch>(std::move(*host), std::chrono::seconds(120)));
}

Target Target::app(ServerInfo server, std::shared_ptr<AppSessions> sessions) {
  Target t;
  t.server_ = std::move(server);
  // request and end work through sessions_, so a caller that passes none gets a private object
  // instead of a null pointer.
  t.sessions_ = sessions ? std::move(sessions) : std::make_shared<AppSessions>();
  return t;
}

// server_ stays empty, which is how call recognises the headless side.
Target Target::headless(std::shared_ptr<HeadlessDispatch> dispatch) {
  Target t;
  t.dispatch_ = std::move(dispatch);
  return t;
}

// A moved-from optional still holds a value, so a plain move of session_ would let the old
// object's destructor end a session that now belongs to the new one. std::exchange empties it.
Target::Target(Target&& other) noexcept
    : server_(std::move(other.server_)),
      sessions_(std::move(other.sessions_)),
      session_(std::exchange(other.session_, std::nullopt)),
      counter_(other.counter_),
      dispatch_(std::move(other.dispatch_)) {}

Target& Target::operator=(Target&& other) noexcept {
  if (this != &other) {
    // The session held so far is ended first, while sessions_ still is the object it was
    // registered with. The self-assignment check keeps an object from ending its own live session.
    end();
    server_ = std::move(other.server_);
    sessions_ = std::move(other.sessions_);
    session_ = std::exchange(other.session_, std::nullopt);
    counter_ = other.counter_;
    dispatch_ = std::move(other.dispatch_);
  }
  return *this;
}

Target::~Target() {
  end();
}

void Target::end() {
  // Emptying session_ before the call makes a second end do nothing. A headless target has no
  // session and passes straight through.
  const std::optional<std::string> session = std::exchange(session_, std::nullopt);
  if (session && sessions_) sessions_->end(*session);
}

// Sends one JSON-RPC message and unwraps the answer. It needs server_ and sessions_, so only the
// application side may use it.
std::expected<Json, base::Error> Target::request(std::string_view method, const Json& params) {
  // Raised before use, so ids start at 1 and differ within one Target, also after a failed
  // request.
  ++counter_;
  Json message = Json::object();
  message["id"] = counter_;
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  message["params"] = params;
  auto response = post_query(*server_, session_, agent_json_text(message), "");
  if (!response) return std::unexpected(std::move(response.error()));
  // The session id is handled before the status is checked, so a session opened by a response that
  // reports an error is still registered and can be ended.
  if (auto it = response->headers.find("mcp-session-id"); it != response->headers.end()) {
    // When the shared sessions have already been ended by a stop, the id is not kept in session_
    // and the call is given up.
    if (sessions_->learn(*server_, it->second) == AppSessions::Learned::ended)
      return std::unexpected(base::Error("tavrin-cli 正在停止"));
    session_ = it->second;
  }
  if (response->status != 200)
    return std::unexpected(
        base::Error(fmt::format("Tavrin 返回 {}：{}", response->status, base::trim(response->body))));
  auto answer = base::parse_json(response->body);
  if (!answer)
    return std::unexpected(base::Error("Tavrin 的回答不是 JSON", base::Error(answer.error().message())));
  // An answer that is not an object, or has neither error nor result, becomes null; show prints
  // nothing for it and counts it as no failure.
  if (!answer->is_object()) return Json(nullptr);
  // The presence of the member decides, not its content: without a message text the failure is
  // reported simply as "error".
  if (auto error = answer->find("error"); error != answer->end()) {
    if (error->is_object()) {
      if (auto message_it = error->find("message"); message_it != error->end() && message_it->is_string())
        return std::unexpected(base::Error(message_it->get<std::string>()));
    }
    return std::unexpected(base::Error("error"));
  }
  if (auto result = answer->find("result"); result != answer->end()) return *result;
  return Json(nullptr);
}

std::expected<Json, base::Error> Target::call(const std::string& name, const Json& arguments) {
  if (server_) {
    // The handshake is put off until the first call and repeated only while no session id is
    // known. With an id from the first response, the first call sends ids 1 and 2, and the second
    // call sends just 3.
    if (!session_) {
      Json client = Json::object();
      client["name"] = "tavrin-cli";
      client["version"] = std::string(kAppVersion);
      Json params = Json::object();
      params["capabilities"] = Json::object();
      params["clientInfo"] = std::move(client);
      params["protocolVersion"] = "2025-06-18";
      if (auto r = request("initialize", params); !r) return std::unexpected(std::move(r.error()));
    }
    Json params = Json::object();
    params["arguments"] = arguments;
    params["name"] = name;
    return request("tools/call", params);
  }
  auto reply = dispatch_->call_tool(name, arguments);
  if (!reply) {
    // An unknown tool gets a hint to the find command; other failures pass on the dispatcher's own
    // text.
    if (reply.error().kind == ToolError::Kind::unknown_tool)
      return std::unexpected(base::Error(fmt::format("没有工具 {}；用 tavrin-cli find <词> 找", name)));
    return std::unexpected(base::Error(reply.error().text));
  }
  // Brings the headless reply into JSON, so callers handle both sides alike.
  return reply_json(*reply);
}

// ---------------------------------------------------------------------------------------------------
// Printing and reading

namespace {

// "image-{pid}-{index}.b64" in `dir`; when an earlier reply of this run (a replay shows many) or an
// earlier process with the same id left that file, the first free "image-{pid}-{index}-{n}.b64" from
// n = 2, so that no saved image is written over.
fs::path free_image_path(const fs::path& dir, std::size_t index) {
  const std::string stem = fmt::format("image-{}-{}", ::getpid(), index);
  fs::path file = dir / (stem + ".b64");
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as a taken name. If the
  // status cannot be read, the file counts as absent and the loop ends. With process 812 and index
  // 0 the names tried are image-812-0.b64, image-812-0-2.b64, image-812-0-3.b64.
  for (std::uint64_t n = 2; fs::exists(fs::symlink_status(file, ec)); ++n)
    file = dir / fmt::format("{}-{}.b64", stem, n);
  return file;
}

}  // namespace

// Returns whether the reply reports a failure, not whether printing worked. Items of unknown type
// or shape are skipped.
bool show(const Json& result, const fs::path& data_dir, std::ostream& out) {
  if (!result.is_object()) return false;
  if (auto content = result.find("content"); content != result.end() && content->is_array()) {
    std::size_t index = 0;
    for (const auto& item : *content) {
      // Counts skipped items as well, so the number in an image's file name is its position in the
      // reply: an image after one text gets 1.
      const std::size_t i = index++;
      if (!item.is_object()) continue;
      auto type = item.find("type");
      if (type == item.end() || !type->is_string()) continue;
      if (*type == "text") {
        auto text = item.find("text");
        out << (text != item.end() && text->is_string() ? text->get<std::string>() : std::string()) << '\n';
      } else if (*type == "image") {
        const fs::path dir = data_dir / "out";
        (void)base::create_folders(dir);
        const fs::path file = free_image_path(dir, i);
        auto data = item.find("data");
        // The data is stored as the base64 text it arrives in, without decoding, hence the file's
        // ending.
        const std::string bytes =
            data != item.end() && data->is_string() ? data->get<std::string>() : std::string();
        (void)base::write_bytes_atomic(file, bytes);
        out << "[image (base64) saved: " << file.string() << "]\n";
      }
    }
  }
  auto flag = result.find("isError");
  return flag != result.end() && flag->is_boolean() && flag->get<bool>();
}

std::expected<std::string, base::Error> read_all(std::istream& in) {
  // The stream buffer iterators keep white space, unlike formatted reading. The parentheses around
  // the first argument stop the line from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(base::Error("read standard input", base::Error("input/output error")));
  if (!valid_utf8(text)) return std::unexpected(base::Error("stream did not contain valid UTF-8"));
  return text;
}

// No argument means an empty object, "-" means all of standard input, and other text is the JSON
// itself. The result may be any JSON value, not just an object.
std::expected<Json, base::Error> read_json(const std::optional<std::string>& arg, std::istream& in) {
  std::string text;
  if (!arg) {
    text = "{}";
  } else if (*arg == "-") {
    auto all = read_all(in);
    if (!all) return std::unexpected(std::move(all.error()));
    text = std::move(*all);
  } else {
    text = *arg;
  }
  auto value = base::parse_json(text);
  if (!value)
    return std::unexpected(base::Error(
        "参数不是合法的 JSON；复杂参数用 - 从标准输入读：tavrin-cli call <tool> - <<'JSON' … JSON",
        base::Error(value.error().message())));
  return std::move(*value);
}

// Texts come out without quotes, so an enum reads up|down and not "up"|"down".
std::string text_or_json(const Json& v) {
  return v.is_string() ? v.get<std::string>() : agent_json_text(v);
}

// The checks run from the most specific to the least: reference, enum, const, alternatives, then
// the plain type. A schema with both an enum and a type is therefore shown by its values.
std::string type_of(const Json& schema, const Json& definitions) {
  if (schema.is_object()) {
    if (auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
      const std::string text = ref->get<std::string>();
      const auto slash = text.rfind('/');
      // Keeps what follows the last slash: "#/$defs/Note" gives "Note".
      const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
      if (!definitions.is_object() || definitions.empty()) return name;
      auto def = definitions.find(name);
      if (def == definitions.end() || !def->is_object()) return name;
      // Definitions that are a choice are spelled out, because the choices are what a caller has
      // to type; other definitions are shown by name.
      if (def->contains("enum") || def->contains("anyOf") || def->contains("oneOf"))
        return type_of(*def, definitions);
      return name;
    }
    if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
      std::string out;
      bool first = true;
      for (const auto& v : *e) {
        if (!first) out += "|";
        first = false;
        out += text_or_json(v);
      }
      return out;
    }
    if (auto c = schema.find("const"); c != schema.end()) return text_or_json(*c);
    const Json* alternatives = nullptr;
    if (auto a = schema.find("anyOf"); a != schema.end() && a->is_array())
      alternatives = &*a;
    else if (auto o = schema.find("oneOf"); o != schema.end() && o->is_array())
      alternatives = &*o;
    if (alternatives != nullptr) {
      std::vector<std::string> parts;
      for (const auto& alt : *alternatives) {
        std::string t = type_of(alt, definitions);
        // Null alternatives are dropped, since sig marks optional arguments by itself. Only
        // neighbouring repeats are merged: string, null, string gives "string", but integer,
        // string, integer keeps all three.
        if (t == "null") continue;
        if (!parts.empty() && parts.back() == t) continue;
        parts.push_back(std::move(t));
      }
      std::string out;
      for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
      return out;
    }
    if (auto type = schema.find("type"); type != schema.end()) {
      if (type->is_string()) {
        const std::string t = type->get<std::string>();
        if (t == "array") {
          auto items = schema.find("items");
          // An array of integers gives "[integer]"; without items the null schema falls through to
          // the last line and gives "[any]".
          return "[" + type_of(items != schema.end() ? *items : Json(nullptr), definitions) + "]";
        }
        return t;
      }
      if (type->is_array()) {
        std::string out;
        for (const auto& v : *type) {
          // A list such as ["integer", "null"] gives "integer".
          if (!v.is_string() || v.get<std::string>() == "null") continue;
          if (!out.empty()) out += "|";
          out += v.get<std::string>();
        }
        return out;
      }
    }
  }
  // Reached by schemas that are not objects and by objects with none of the forms above.
  return "any";
}

fs::path absolute_or_given(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // The path need not exist. If the working directory cannot be determined, the path is returned
  // as given instead of failing the command.
  return ec ? path : abs;
}

}  // namespace tavrin::agent::cli
