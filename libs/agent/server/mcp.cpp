/*
 * Answers JSON-RPC messages of the Model Context Protocol over HTTP and turns tool calls into
 * calls on the project's dispatcher. A POST body is parsed, tied to a session and then either
 * takes a direct path for a single tools/call, written straight to text, or goes message by
 * message through handle_one_on and request. Both paths meet in call_tool_reply, which runs the
 * tool, logs it and tells streaming clients when the project's revision moved. Sessions, their
 * event streams and their running calls live in one map guarded by mutex_. Tools run without that
 * lock, and stream senders are moved out under it but released after it. A session has to exist
 * before its messages are handled, so an initialize message creates one first.
 */
#include "agent/server/mcp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "agent/args.hpp"
#include "agent/server/random.hpp"
#include "agent/toolpath.hpp"
#include "base/json_fast_parse.hpp"

namespace tavrin::agent {

namespace {

// Sent to the client in the result of initialize and returned by mcp_instructions. It spells out
// tool names, notations and ranges in prose, so a renamed tool or a changed range has to be
// changed here as well.
constexpr std::string_view kInstructions =
    R"INSTR(Tavrin is a small pattern-based music workstation (channel rack with step sequencer, piano roll, playlist, mixer). These tools read, write and listen to the open project; a human may be watching and editing too.
Work loop: 看 get_project (everything on one screen) and get_pattern (steps and notation as text) → 改 with the `revision` from your last result (refused if the human changed the project meanwhile; apply_ops for steps that must succeed or fail together, one undo step) → 读谱检查 theory_analyze → 渲染测量 analyze_audio (loudness, peak, band energy per mixer strip, clipping) and snapshot_image → 请人听 play_range, or hand over the WAV from render / export. Numbers prove it is not broken; only the human can say it sounds good, so never claim that yourself.
Writing notes, cheapest first: (1) theory_render expands a recipe (chords from a progression, bass, arp, comp, drums by style) straight into a pattern; (2) set_steps for drum rows (`x...x...x...x...`) and write_notes for shorthand notation (`A3:4 C4:8 E4:8 [A3 C4 E4]:2`), both replace a whole row or bar range and are safe to repeat; (3) edit_notes changes many notes by condition (bars 5-8 up an octave). There are no single-note tools.
Units: positions are bars counted from 1 ("5-8" = bars 5 to 8, "3:2" = bar 3 beat 2); lengths are note values (:4 quarter, :8 eighth); pitch is C4 = 60; velocity 1–127; gains in dB (0 = unchanged, max +6); pan -1..1; tempo in BPM; swing 0–1. Ids are short strings: channels ch1, patterns p1, effects fx1; mixer strips 1…N and "master"; playlist tracks 1…N. Out-of-range values are clamped and reported in `warnings`: read them.
A song is patterns placed on the playlist with arrange (`1: p1 x4 | p2 x4`). All channels of a pattern sound together; a channel feeds one mixer strip; effects sit on strips.
tools/list shows the core set only; every other tool is callable by name through tools/call or call_tool {name, arguments}. find_capability {query} (Chinese or English: 加混响, 鼓太吵, write a bassline) ranks tools with a recipe; describe_tool {names} gives exact arguments and an example: read it before the first call of a new tool.
Capabilities: 读 (project, patterns, mixer, sounds, parameters, changes); 写结构 (project settings, channels and sounds, patterns, playlist, mixer, effect chains, parameters); 写音符 (steps, notation, bulk edits); 自动化 (parameters over time: pattern lanes, playlist clips — automate, get_automation); 乐理 (recipes, progression library, drum templates, checks, notation validator); 听 (render, measure, compare, pictures, playback); 混音 (mix_check: rules, masking, loudness targets; mix_assist: rule by rule, one undo step each); 交付 (export WAV / MIDI / stems, save, open, new); 预设 (save, list, apply sound / effect / chain presets); 通用 (batches, undo / redo, undo_ai, discovery).
Files: exporting to a new file is allowed; replacing an existing file asks the human and is refused when nobody is there. Resource: tavrin://project/current.)INSTR";

// initialize agrees to a requested version on this list and otherwise answers with
// kDefaultProtocol.
constexpr std::string_view kSupportedProtocols[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
// This list and kIdempotent feed only the annotations in tools_list. They are hints for the
// client; call_tool_reply does not consult them, so adding a name here blocks nothing.
constexpr std::string_view kDestructive[] = {"remove", "export", "new_project", "open_project"};
constexpr std::string_view kIdempotent[] = {"arrange",     "set_mixer",    "set_steps",   "set_params",
                                            "set_project", "set_channel",  "set_pattern", "set_effects",
                                            "write_notes", "theory_render"};

// Exact, case-sensitive search; the array's length is deduced from the argument, so a list can
// grow without a separate count.
template <std::size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Gives null both for a missing key and for a value that is no object, so callers can probe
// untrusted JSON without checking its shape first. A key that is present with a JSON null gives a
// non-null pointer: a message with "id": null therefore counts as having an id. The pointer refers
// into `value` and must not outlive it or a change to it.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The string at a path of object members, or null.
const std::string* string_at(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* cur = &value;
  for (auto key : path) {
    // member returns null for a non-object, so a path that runs into a string or number half way
    // ends here instead of throwing.
    cur = member(*cur, key);
    if (!cur) return nullptr;
  }
  return cur->is_string() ? &cur->get_ref<const std::string&>() : nullptr;
}

bool is_initialize(const Json& message) {
  const Json* method = member(message, "method");
  return method && method->is_string() && method->get_ref<const std::string&>() == "initialize";
}

// A plain function so that count_if and stable_partition can both take it as their predicate.
bool stream_open(const StreamSender& sender) {
  return sender.open();
}

PostResponse json_response(std::uint16_t status, HeaderList headers, const Json& body) {
  return PostResponse{status, std::move(headers), agent_json_text(body)};
}

}  // namespace

std::string_view mcp_instructions() {
  return kInstructions;
}

// Standard padded Base64: each 3 bytes become 4 characters of 6 bits. "Man" is 0x4D616E, which
// splits into 19, 22, 5, 46 and gives "TWFu". Empty input gives an empty text.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to an unsigned byte matter: where char is signed, a byte from 0x80 up would
    // otherwise be sign-extended and its high bits would spill over the other bytes of the group.
    std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                      (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // The loop leaves 0, 1 or 2 bytes. They are shifted to the top of the 24 bits, the missing bits
  // are zero, and "=" fills the group to 4 characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t n =
        (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Copies the reply so that the moving overload below can take the copy apart.
Json reply_json(const Reply& reply) {
  return reply_json(Reply(reply));
}

// Consumes the reply: texts and the structured value are moved out, images are encoded. The fields
// built here and those written by rpc_result_text describe the same result to the client, so a
// change to one belongs in the other too.
Json reply_json(Reply&& reply) {
  Json content = Json::array();
  for (auto& part : reply.content) {
    Json item = Json::object();
    if (auto* text = std::get_if<TextContent>(&part)) {
      item["type"] = "text";
      item["text"] = std::move(text->text);
    } else {
      const auto& image = std::get<ImageContent>(part);
      item["type"] = "image";
      item["data"] = base64(image.bytes);
      item["mimeType"] = image.mime.empty() ? std::string("image/png") : image.mime;
    }
    content.push_back(std::move(item));
  }
  Json out = Json::object();
  out["content"] = std::move(content);
  out["isError"] = reply.is_error;
  // A structured value that is not an object is left out of the result without an error.
  if (reply.structured && reply.structured->is_object())
    out["structuredContent"] = std::move(*reply.structured);
  return out;
}

// Writes the whole response in one pass, without first building a Json tree as reply_json does.
// The key order follows json_key_order, so the text matches the setting used for other JSON.
std::string rpc_result_text(const Json& id, const Reply& reply) {
  const bool sorted = json_key_order() == base::KeyOrder::sorted;
  // Only an estimate to avoid regrowing the string: 96 bytes for the envelope, an eighth extra per
  // text for escapes, and the Base64 size plus 64 per image. A text of 800 bytes reserves 96 + 800
  // + 100 = 996. Structured content is not counted; the string grows if it has to.
  std::size_t size = 96;
  for (const auto& part : reply.content) {
    if (const auto* text = std::get_if<TextContent>(&part))
      size += text->text.size() + text->text.size() / 8;
    else
      size += std::get<ImageContent>(part).bytes.size() / 3 * 4 + 64;
  }
  std::string out;
  out.reserve(size);
  base::JsonWriter w(out);
  w.set_lenient(true);
  w.set_sorted_keys(sorted);
  auto jsonrpc = [&] { w.member("jsonrpc", "2.0"); };
  auto id_m = [&] { w.key("id").json(id); };
  // "content", "isError" and "structuredContent" are already in alphabetical order, so this level
  // needs no sorted variant. A new key has to keep that order or gain a branch like those around
  // it.
  auto result = [&] {
    w.key("result").begin_object();
    w.key("content").begin_array();
    for (const auto& part : reply.content) {
      w.begin_object();
      if (const auto* text = std::get_if<TextContent>(&part)) {
        if (sorted)
          w.member("text", text->text).member("type", "text");
        else
          w.member("type", "text").member("text", text->text);
      } else {
        const auto& image = std::get<ImageContent>(part);
        const std::string_view mime =
            image.mime.empty() ? std::string_view("image/png") : std::string_view(image.mime);
        const std::string data = base64(image.bytes);
        if (sorted)
          w.member("data", data).member("mimeType", mime).member("type", "image");
        else
          w.member("type", "image").member("data", data).member("mimeType", mime);
      }
      w.end_object();
    }
    w.end_array();
    w.member("isError", reply.is_error);
    if (reply.structured && reply.structured->is_object()) w.key("structuredContent").json(*reply.structured);
    w.end_object();
  };
  w.begin_object();
  if (sorted)
    id_m(), jsonrpc(), result();
  else
    jsonrpc(), id_m(), result();
  w.end_object();
  return out;
}

// A null log gives an empty sink, which call_tool_reply tests before it builds an entry. Otherwise
// the sink shares ownership of the log and keeps it alive.
CallLogSink call_log_sink(std::shared_ptr<CallLog> log) {
  if (!log) return {};
  return [log = std::move(log)](const CallLogEntry& e) {
    log->append(e.client, e.tool, e.args, e.ok, e.result, e.elapsed);
  };
}

// The returned maker can be called more than once: every server gets its own copy of the dispatch
// pointer. `made`, when not null, is written on each call, so what it points to must outlive the
// maker.
MakeServer mcp_server_maker(std::shared_ptr<Dispatch> dispatch, std::shared_ptr<McpServer>* made) {
  return
      [dispatch = std::move(dispatch), made](std::shared_ptr<CallLog> log) -> std::shared_ptr<HttpHandler> {
        auto server = McpServer::create(dispatch, call_log_sink(std::move(log)));
        if (made) *made = server;
        return server;
      };
}

McpServer::McpServer(std::shared_ptr<Dispatch> dispatch, CallLogSink log)
    : dispatch_(std::move(dispatch)), log_(std::move(log)) {
  // The session of requests that carry no session header. Neither create_session nor end_session
  // removes it, and the "size() - 1" in create_session and session_count counts on it being there.
  sessions_.emplace("default", Session{});
}

// ---------------------------------------------------------------------------------------------------
// Sessions

std::optional<std::string> McpServer::create_session() {
  // The new session is stored without a client name or protocol; initialize fills those in later
  // under the same id.
  std::string id = random_hex().substr(0, 32);
  const Clock::time_point now = now_();
  std::vector<StreamSender> dropped;  // released after the lock, as `end_session` does
  std::lock_guard lock(mutex_);
  // The default session does not count towards the limit. With kMaxSessions others present, one
  // has to go before the new one is added, so the limit is reached but not passed.
  if (sessions_.size() - 1 >= kMaxSessions) {
    // Room is made by the session used least recently whose client holds no open stream and waits for
    // no answer; a session with an open stream or a call in flight is there, and is never removed this
    // way.
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->first == "default" || it->second.in_flight > 0 || open_streams(it->second) > 0) continue;
      if (oldest == sessions_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
    }
    // Every candidate is busy or has a stream open. Nothing has been changed yet, and
    // handle_post_inner turns this into a 503.
    if (oldest == sessions_.end()) return std::nullopt;
    dropped = std::move(oldest->second.streams);
    sessions_.erase(oldest);
  }
  Session& session = sessions_.insert_or_assign(id, Session{}).first->second;
  session.last_request = now;
  // A running number rather than a time: it gives each use a distinct rank, so the search for the
  // least recently used session has no ties even when two requests share a clock reading.
  session.last_use = ++uses_;
  return id;
}

// Refreshes both marks of use: last_request is the time that present compares, last_use the rank
// that create_session compares when it makes room. False means the id is unknown, which the caller
// reports as 404.
bool McpServer::touch(std::string_view session_id) {
  const Clock::time_point now = now_();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return false;
  it->second.last_request = now;
  it->second.last_use = ++uses_;
  return true;
}

// Each call needs one matching end_request. While the count is above zero the session is not
// evicted and its client counts as present.
void McpServer::begin_request(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  if (auto it = sessions_.find(session_id); it != sessions_.end()) ++it->second.in_flight;
}

void McpServer::end_request(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  // The session may have been ended while the request ran; the zero test keeps the unsigned count
  // from wrapping round.
  if (it == sessions_.end() || it->second.in_flight == 0) return;
  --it->second.in_flight;
}

// Counts the senders that are still open, not the length of the list, which can hold hung-up ones
// until stream_closed runs. The caller holds mutex_, as for present.
std::size_t McpServer::open_streams(const Session& s) {
  return static_cast<std::size_t>(std::count_if(s.streams.begin(), s.streams.end(), stream_open));
}

bool McpServer::present(const Session& s, Clock::time_point now) {
  if (s.in_flight > 0 || open_streams(s) > 0) return true;
  // A client whose stream hung up is gone at once (also in the moment before the stream's writer has
  // reported the close); a request after that brings it back for a while.
  if (!s.streams.empty()) return false;
  // A request at the same instant as the hang-up does not bring the client back; it has to be
  // later. With a hang-up at second 10, a last request at 9 or 10 means gone, while one at 11
  // means present until kClientQuietTime has passed since 11.
  if (s.last_hang_up && s.last_request <= *s.last_hang_up) return false;
  return now - s.last_request < kClientQuietTime;
}

bool McpServer::has_session(std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  return sessions_.find(session_id) != sessions_.end();
}

// False for an unknown session; the sender is then dropped with the parameter, which ends up
// outside the lock.
bool McpServer::add_stream(std::string_view session_id, StreamSender sender) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return false;
  it->second.streams.push_back(std::move(sender));
  return true;
}

void McpServer::stream_closed(std::string_view session_id) {
  const Clock::time_point now = now_();
  std::vector<StreamSender> closed;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return;
  // The closed senders are released after the lock (declared before it).
  auto& streams = it->second.streams;
  // Open senders move to the front in their old order. The closed tail is moved into `closed`
  // before the erase, so the erase destroys only moved-from senders while the lock is held.
  const auto open_end = std::stable_partition(streams.begin(), streams.end(), stream_open);
  std::move(open_end, streams.end(), std::back_inserter(closed));
  streams.erase(open_end, streams.end());
  // Set even when no closed sender was found, since the report of the hang-up is itself what
  // counts for present.
  it->second.last_hang_up = now;
}

// False for the default session and for an unknown id, so ending the same session twice succeeds
// once. Streams and calls are taken out in the same locked step that erases the session; a request
// still running on it finds no session afterwards and its clean-up does nothing.
bool McpServer::end_session(std::string_view session_id) {
  if (session_id == "default") return false;
  std::vector<StreamSender> dropped;
  std::vector<Call> calls;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return false;
    dropped = std::move(it->second.streams);
    calls = std::move(it->second.calls);
    sessions_.erase(it);
  }
  // Its calls stop at their next block: nobody is left to take their answers.
  for (const auto& call : calls) call.cancel->cancel("session ended");
  // The senders are released here, outside the lock: their streams see every sender gone and end.
  return true;
}

void McpServer::set_all_tools(std::string_view session_id, bool all) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it != sessions_.end()) it->second.all_tools = all;
}

// One entry per session that has a name and whose client is present, so two sessions of the same
// client list its name twice. Sessions that have not been through initialize have an empty name
// and are left out.
std::vector<std::string> McpServer::clients() const {
  const Clock::time_point now = now_();
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, s] : sessions_)
    if (!s.client.empty() && present(s, now)) out.push_back(s.client);
  return out;
}

// A copy taken under the lock; it does not follow later changes to the session.
std::optional<SessionInfo> McpServer::session(std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  if (it == sessions_.end()) return std::nullopt;
  const Session& s = it->second;
  return SessionInfo{s.client, s.protocol, s.subscriptions, s.all_tools, open_streams(s)};
}

std::size_t McpServer::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size() - 1;
}

// Subscribers of the project resource get "updated"; with `list_changed`, every session with a
// stream also gets "list_changed", subscribed or not. Both texts are built once, before the lock
// is taken.
void McpServer::notify_project_changed(bool list_changed) {
  Json updated_json = Json::object();
  updated_json["jsonrpc"] = "2.0";
  updated_json["method"] = "notifications/resources/updated";
  updated_json["params"] = Json::object({{"uri", std::string(kProjectResourceUri)}});
  Json list_json = Json::object();
  list_json["jsonrpc"] = "2.0";
  list_json["method"] = "notifications/resources/list_changed";
  const std::string updated = agent_json_text(updated_json);
  const std::string list = agent_json_text(list_json);

  // Declared before the lock, so senders that failed are released after it is given up.
  std::vector<StreamSender> ended;
  std::lock_guard lock(mutex_);
  for (auto& [id, s] : sessions_) {
    if (s.streams.empty()) continue;
    const bool subscribed = s.subscriptions.contains(std::string(kProjectResourceUri));
    std::vector<StreamSender> kept;
    kept.reserve(s.streams.size());
    for (auto& sender : s.streams) {
      bool ok = true;
      // The send stands on the left of "&&" so that the second notice is still tried after a
      // failed first one. One failure is enough to drop the sender; when there is nothing to send
      // it is kept.
      if (subscribed) ok = sender.send(updated) && ok;
      if (list_changed) ok = sender.send(list) && ok;
      if (ok)
        kept.push_back(std::move(sender));
      else
        ended.push_back(std::move(sender));
    }
    s.streams = std::move(kept);
  }
}

// ---------------------------------------------------------------------------------------------------
// HTTP

std::expected<void, HttpError> McpServer::post(int fd, const Request& request) {
  // The socket goes along so that a tool call's cancel token can be tied to the connection its
  // client waits on. handle_post passes -1 instead, as no socket is involved there.
  PostResponse r = handle_post_on(request, fd);
  return respond(fd, r.status, r.headers, r.body);
}

std::expected<void, HttpError> McpServer::get(int fd, const Request& request) {
  return sse(fd, *this, request);
}

PostResponse McpServer::handle_post(const Request& request) {
  return handle_post_on(request, -1);
}

template <class Run>
auto McpServer::with_call(const std::string& session_id, const Json& id, int connection, Run&& run) {
  // Registers the call under its request id so that cancel_call and end_session can reach it, runs
  // it, and unregisters it however `run` ends. If the session is already gone the call still runs
  // but cannot be found by id.
  auto token = std::make_shared<CallCancel>(connection);
  {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(session_id); it != sessions_.end())
      it->second.calls.push_back(Call{id, token});
  }
  // A destructor does the clean-up so that it also happens when `run` throws. Its references are
  // to objects declared before it, which outlive it.
  struct Ended {
    McpServer& server;
    const std::string& session_id;
    const std::shared_ptr<CallCancel>& token;
    ~Ended() {
      token->release_connection();
      // A client that hung up the call's connection has gone (a killed process), as one whose stream
      // hung up has.
      const auto now = server.now_();
      std::lock_guard lock(server.mutex_);
      if (auto it = server.sessions_.find(session_id); it != server.sessions_.end()) {
        // Removes by token, not by id: a client may reuse an id while an earlier call with it is
        // still running, and only this call's own entry may go.
        std::erase_if(it->second.calls, [&](const Call& c) { return c.cancel == token; });
        if (token->hung_up()) it->second.last_hang_up = now;
      }
    }
  } const ended{*this, session_id, token};
  // Declared last, so the scope ends before the clean-up above releases the connection and
  // unregisters the call.
  const CancelScope scope(token);
  return run(*token);
}

// Looks only among the calls of the given session, so one client cannot stop another's call. Ids
// are compared as JSON values: the number 7 does not match the string "7".
void McpServer::cancel_call(std::string_view session_id, const Json& request_id, std::string_view reason) {
  std::shared_ptr<CallCancel> token;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return;
    // Taking a shared pointer keeps the token alive if the call finishes between the unlock and
    // the cancel.
    for (const auto& call : it->second.calls)
      if (call.id == request_id) token = call.cancel;
  }
  if (token) token->cancel(reason);
}

// The last barrier for exceptions: they become a 500 with a JSON-RPC error. Faults inside a single
// tool or method are caught further in and answered with 200.
PostResponse McpServer::handle_post_on(const Request& request, int connection) {
  try {
    return handle_post_inner(request, connection);
  } catch (...) {
    std::string text = panic_text();
    try {
      return json_response(500, {{"Content-Type", "application/json"}},
                           rpc_error(nullptr, kInternalError, "Internal error: " + text));
    } catch (...) {
      // Building the error text can itself throw, for example when memory is short; a bare 500
      // without a body is then all that is sent.
      return PostResponse{500, {}, {}};
    }
  }
}

PostResponse McpServer::handle_post_inner(const Request& request, int connection) {
  // The fast reader takes the usual well-formed message; anything else (and every fault) the full one.
  std::expected<Json, base::JsonParseError> parsed = [&]() -> std::expected<Json, base::JsonParseError> {
    if (auto fast = base::parse_json_fast(request.body, base::ParseOptions{}.max_depth))
      return std::move(*fast);
    return base::parse_json(request.body);
  }();
  // The id is null because an unparsed message has no id to read.
  if (!parsed) {
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = nullptr;
    body["error"] = Json::object({{"code", -32700}, {"message", "Parse error: " + parsed.error().message()}});
    return json_response(400, {{"Content-Type", "application/json"}}, body);
  }
  const Json& value = *parsed;

  // One initialize anywhere in a batch makes the whole batch run in a new session.
  bool initialize = is_initialize(value);
  if (!initialize && value.is_array())
    initialize = std::any_of(value.begin(), value.end(), [](const Json& m) { return is_initialize(m); });

  std::string session_id;
  // Initialize wins over a session header: a client that sends both gets a fresh session, and the
  // one it named is left as it is.
  if (initialize) {
    auto created = create_session();
    if (!created)
      return json_response(
          503, {{"Content-Type", "application/json"}},
          rpc_error(nullptr, kInternalError,
                    fmt::format(
                        "Too many sessions: all {} hold an open event stream or wait for an answer; end one "
                        "(DELETE) and initialize again",
                        kMaxSessions)));
    session_id = std::move(*created);
  } else if (auto header = request.header("mcp-session-id")) {
    if (!touch(*header))
      return json_response(404, {{"Content-Type", "application/json"}},
                           rpc_error(nullptr, -32001, "Session not found: initialize again"));
    session_id = std::string(*header);
  } else {
    session_id = "default";
  }

  // While it is answered the client waits on its connection: it is there however long the call takes.
  begin_request(session_id);
  struct Answered {
    McpServer& server;
    const std::string& id;
    ~Answered() { server.end_request(id); }
  } const answered{*this, session_id};

  // Looks for an exact "tools=all" among the pieces between "&". For "/mcp?a=1&tools=all" the
  // pieces are "a=1" and "tools=all", and the second turns on the full tool list for this session.
  // It stays on for later requests without the query.
  if (auto q = request.path.find('?'); q != std::string::npos) {
    std::string_view query = std::string_view(request.path).substr(q + 1);
    while (true) {
      std::size_t amp = query.find('&');
      std::string_view piece = query.substr(0, amp);
      if (piece == "tools=all") set_all_tools(session_id, true);
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }

  // A single tool call, the usual message: its response is written straight from the reply.
  if (value.is_object()) {
    const Json* id = member(value, "id");
    const Json* method = member(value, "method");
    // A tools/call without an id is a notification and falls through to handle_one_on, which does
    // not run it.
    if (id && method && method->is_string() && method->get_ref<const std::string&>() == "tools/call") {
      const Json* params = member(value, "params");
      static const Json kNull;
      // Missing params become JSON null, in which string_at finds nothing, so the call ends as
      // "missing tool name" rather than needing a case of its own.
      const Json& p = params ? *params : kNull;
      HeaderList headers{{"Content-Type", "application/json"}, {"Mcp-Session-Id", session_id}};
      std::expected<Reply, RpcError> reply = with_call(
          session_id, *id, connection, [&](const CallCancel& cancel) -> std::expected<Reply, RpcError> {
            std::expected<Reply, RpcError> r;
            try {
              const std::string* name = string_at(p, {"name"});
              if (!name) return std::unexpected(RpcError{-32602, "missing tool name"});
              const Json* arguments = member(p, "arguments");
              r = call_tool_reply(session_id, *name, arguments ? *arguments : Json::object());
            } catch (...) {
              r = std::unexpected(RpcError{kInternalError, "Internal error: " + panic_text()});
            }
            // Tested after the tool has returned: a cancelled call answers with the cancel message
            // even if a result was ready, and that result is dropped.
            if (cancel.cancelled())
              return std::unexpected(RpcError{kInternalError, std::string(kCancelledMessage)});
            return r;
          });
      // JSON-RPC errors travel with status 200: the HTTP exchange itself worked, and the client
      // matches the error by its id.
      if (!reply)
        return json_response(200, std::move(headers),
                             rpc_error(*id, reply.error().code, reply.error().message));
      return PostResponse{200, std::move(headers), rpc_result_text(*id, *reply)};
    }
  }

  std::optional<Json> response;
  // Batch elements run one after another in their order. Notifications add nothing, so a ping with
  // an id followed by a notification gives an array of one response.
  if (value.is_array()) {
    Json responses = Json::array();
    for (const auto& element : value)
      if (auto r = handle_one_on(session_id, element, connection)) responses.push_back(std::move(*r));
    if (!responses.empty()) response = std::move(responses);
  } else {
    response = handle_one_on(session_id, value, connection);
  }

  if (response)
    return json_response(200, {{"Content-Type", "application/json"}, {"Mcp-Session-Id", session_id}},
                         *response);
  // Nothing to answer: a notification, a batch of them, an empty batch or a client's own response.
  // The status is 202 and the body stays empty.
  return PostResponse{202, {{"Mcp-Session-Id", session_id}}, {}};
}

// ---------------------------------------------------------------------------------------------------
// Messages

std::optional<Json> McpServer::handle(const std::string& session_id, const Json& message) {
  // The way in for messages that do not come over HTTP: the caller names the session, and no
  // session is created, touched or counted as in flight here.
  if (!message.is_array()) return handle_one(session_id, message);
  Json responses = Json::array();
  for (const auto& element : message)
    if (auto r = handle_one(session_id, element)) responses.push_back(std::move(*r));
  if (responses.empty()) return std::nullopt;
  return responses;
}

// `id` is null where the failure cannot be tied to one request, such as a parse error or an
// unknown session.
Json McpServer::rpc_error(const Json& id, std::int64_t code, std::string_view message) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  out["error"] = std::move(error);
  return out;
}

std::optional<Json> McpServer::handle_one(const std::string& session_id, const Json& message) {
  return handle_one_on(session_id, message, -1);
}

std::optional<Json> McpServer::handle_one_on(const std::string& session_id, const Json& message,
                                             int connection) {
  // A non-object, including an array nested in a batch, is passed over without an answer.
  if (!message.is_object()) return std::nullopt;
  const Json* id = member(message, "id");
  const Json* method = member(message, "method");
  if (method && method->is_string()) {
    const std::string& name = method->get_ref<const std::string&>();
    const Json* params = member(message, "params");
    if (!id) {
      // A notification: nothing is answered. A cancel stops the session's call of that id, if it is
      // still being answered; an unknown or finished id is ignored.
      if (name == "notifications/cancelled" && params) {
        if (const Json* request_id = member(*params, "requestId")) {
          const std::string* reason = string_at(*params, {"reason"});
          cancel_call(session_id, *request_id, reason ? std::string_view(*reason) : std::string_view());
        }
      }
      return std::nullopt;
    }
    static const Json kNull;
    auto run = [&]() -> std::expected<Json, RpcError> {
      try {
        return request(session_id, name, params ? *params : kNull);
      } catch (...) {
        return std::unexpected(RpcError{kInternalError, "Internal error: " + panic_text()});
      }
    };
    // Only tool calls are registered as cancellable; the other methods run directly.
    std::expected<Json, RpcError> result =
        name != "tools/call"
            ? run()
            : with_call(session_id, *id, connection,
                        [&](const CallCancel& cancel) -> std::expected<Json, RpcError> {
                          auto r = run();
                          if (cancel.cancelled())
                            return std::unexpected(RpcError{kInternalError, std::string(kCancelledMessage)});
                          return r;
                        });
    if (!result) return rpc_error(*id, result.error().code, result.error().message);
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = *id;
    out["result"] = std::move(*result);
    return out;
  }
  // An id without a usable method is an invalid request, unless "result" or "error" marks the
  // message as a response from the client, which gets no answer.
  if (id && !message.contains("result") && !message.contains("error"))
    return rpc_error(*id, -32600, "Invalid Request");
  return std::nullopt;
}

std::expected<Json, RpcError> McpServer::request(const std::string& session_id, std::string_view method,
                                                 const Json& params) {
  // Dispatch by method name. Failures come back as JSON-RPC codes: -32601 for an unknown method,
  // -32602 for missing parameters, -32002 for an unknown resource.
  if (method == "initialize") return initialize(session_id, params);
  if (method == "ping") return Json::object();
  if (method == "tools/list") return tools_list(session_id);
  if (method == "tools/call") {
    const std::string* name = string_at(params, {"name"});
    if (!name) return std::unexpected(RpcError{-32602, "missing tool name"});
    const Json* arguments = member(params, "arguments");
    return call_tool(session_id, *name, arguments ? *arguments : Json::object());
  }
  if (method == "resources/list") {
    Json resource = Json::object();
    resource["uri"] = std::string(kProjectResourceUri);
    resource["name"] = "current project";
    resource["description"] = "The open project: name, revision, file, and the overview text of get_project.";
    resource["mimeType"] = "application/json";
    Json out = Json::object();
    out["resources"] = Json::array({std::move(resource)});
    return out;
  }
  if (method == "resources/read") {
    const std::string* uri = string_at(params, {"uri"});
    if (!uri) return std::unexpected(RpcError{-32602, "missing uri"});
    if (*uri != kProjectResourceUri)
      return std::unexpected(RpcError{-32002, fmt::format("Resource not found: {}", *uri)});
    return resources_read_result(*uri);
  }
  if (method == "resources/templates/list") return Json::object({{"resourceTemplates", Json::array()}});
  if (method == "resources/subscribe" || method == "resources/unsubscribe") {
    const std::string* uri = string_at(params, {"uri"});
    if (!uri) return std::unexpected(RpcError{-32602, "missing uri"});
    // Any uri is accepted, but notify_project_changed looks only for kProjectResourceUri.
    // Subscribing twice or removing an absent uri changes nothing and still succeeds.
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it != sessions_.end()) {
      if (method == "resources/subscribe")
        it->second.subscriptions.insert(*uri);
      else
        it->second.subscriptions.erase(*uri);
    }
    return Json::object();
  }
  if (method == "prompts/list") return Json::object({{"prompts", Json::array()}});
  if (method == "logging/setLevel") return Json::object();
  return std::unexpected(RpcError{-32601, fmt::format("Method not found: {}", method)});
}

Json McpServer::initialize(const std::string& session_id, const Json& params) {
  std::string requested(kDefaultProtocol);
  if (const std::string* v = string_at(params, {"protocolVersion"})) requested = *v;
  // "2025-03-26" is on the list and is agreed as asked; "2023-01-01" is not, and the client is
  // offered kDefaultProtocol instead.
  std::string agreed = listed(kSupportedProtocols, requested) ? requested : std::string(kDefaultProtocol);
  const std::string* client_name = string_at(params, {"clientInfo", "name"});
  std::string client = client_name ? *client_name : std::string("unknown");
  // A client can ask for the full tool list through this experimental capability, as it can with
  // "tools=all" in the query.
  const std::string* tools = string_at(params, {"capabilities", "experimental", "tavrin", "tools"});
  const bool all_tools = tools && *tools == "all";
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it != sessions_.end()) {
      it->second.client = client;
      it->second.protocol = agreed;
      // Only ever switched on here, so a client that does not ask for all tools keeps a setting it
      // already had.
      if (all_tools) it->second.all_tools = true;
    }
  }

  Json capabilities = Json::object();
  capabilities["tools"] = Json::object({{"listChanged", false}});
  Json resources = Json::object();
  resources["subscribe"] = true;
  resources["listChanged"] = true;
  capabilities["resources"] = std::move(resources);
  capabilities["prompts"] = Json::object({{"listChanged", false}});

  Json info = Json::object();
  info["name"] = name_;
  info["title"] = "Tavrin";
  info["version"] = fmt::format("{}+{}", kAppVersion, kBuildStamp);
  info["appVersion"] = std::string(kAppVersion);
  info["buildId"] = std::string(kBuildStamp);

  Json out = Json::object();
  out["protocolVersion"] = agreed;
  out["capabilities"] = std::move(capabilities);
  out["serverInfo"] = std::move(info);
  out["instructions"] = std::string(kInstructions);
  return out;
}

Json McpServer::tools_list(const std::string& session_id) {
  bool all = false;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    all = it != sessions_.end() && it->second.all_tools;
  }
  // Held for the whole loop, since `row` refers into it.
  auto cat = catalogue();
  Json tools = Json::array();
  for (const auto& row : cat->tools) {
    // Leaving a tool out here only hides it: call_tool_reply does not check this setting, so a
    // hidden tool can still be called by name.
    if (!all && !listed(kCoreTools, row.name)) continue;
    // call_tool can run any other tool, including ones that write, so it is not announced as
    // read-only whatever its own row says.
    const bool read_only = row.access == Access::read_only && row.name != "call_tool";
    Json annotations = Json::object();
    annotations["readOnlyHint"] = read_only;
    annotations["destructiveHint"] = listed(kDestructive, row.name);
    annotations["idempotentHint"] = read_only || listed(kIdempotent, row.name);
    annotations["openWorldHint"] = false;
    Json entry = Json::object();
    entry["name"] = row.name;
    entry["title"] = row.title;
    entry["description"] = row.description;
    entry["inputSchema"] = input_schema(row);
    entry["annotations"] = std::move(annotations);
    tools.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["tools"] = std::move(tools);
  return out;
}

Json McpServer::resources_read_result(const std::string& uri) {
  // Without a dispatcher or an open project the read still succeeds, with "open": false and a
  // note, so the client can tell "nothing open" from a wrong uri.
  std::optional<Json> content = dispatch_ ? dispatch_->project_resource() : std::nullopt;
  if (!content) {
    Json closed = Json::object();
    closed["open"] = false;
    closed["note"] = "现在没有打开的工程";
    content = std::move(closed);
  }
  Json item = Json::object();
  item["uri"] = uri;
  item["mimeType"] = "application/json";
  // The project's JSON goes in as a string, so it is serialized here and escaped again when the
  // response is written.
  item["text"] = agent_json_text(*content, base::JsonStyle::pretty);
  Json out = Json::object();
  out["contents"] = Json::array({std::move(item)});
  return out;
}

std::expected<Json, RpcError> McpServer::call_tool(const std::string& session_id, std::string name,
                                                   Json arguments) {
  auto reply = call_tool_reply(session_id, std::move(name), std::move(arguments));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return reply_json(std::move(*reply));
}

std::expected<Reply, RpcError> McpServer::call_tool_reply(const std::string& session_id, std::string name,
                                                          Json arguments) {
  // Unwraps exactly one level: {name: "call_tool", arguments: {name: "arrange", arguments: {...}}}
  // goes on as "arrange" with the inner arguments. A nested call_tool is refused. From here on the
  // log and the errors carry the inner name.
  if (name == "call_tool") {
    const std::string* inner = string_at(arguments, {"name"});
    if (!arguments.is_object() || !inner || *inner == "call_tool")
      return std::unexpected(RpcError{-32602, "call_tool 需要 name（不能是 call_tool）和 arguments"});
    // `inner` and `inner_args` point into `arguments`, so both are copied out before `arguments`
    // is overwritten.
    std::string inner_name = *inner;
    const Json* inner_args = member(arguments, "arguments");
    Json next = inner_args ? *inner_args : Json::object();
    name = std::move(inner_name);
    arguments = std::move(next);
  }

  const auto start = std::chrono::steady_clock::now();
  // The lock covers only this copy. Holding it while the tool runs would stall every other
  // session, and notify_project_changed below takes it again.
  std::string client;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it != sessions_.end()) client = it->second.client;
  }

  // Read before and after the call, so no tool has to report its own changes. Any difference
  // counts, including an edit made by someone else meanwhile; if either reading is missing, no
  // notice is sent.
  std::optional<std::uint64_t> before = dispatch_ ? dispatch_->revision() : std::nullopt;
  std::expected<Reply, ToolError> outcome =
      dispatch_ ? dispatch_->call_tool_as(Caller{session_id, client}, name, arguments)
                : std::expected<Reply, ToolError>(std::unexpected(ToolError::unknown(name)));
  std::optional<std::uint64_t> after = dispatch_ ? dispatch_->revision() : std::nullopt;
  if (before && after && *before != *after)
    notify_project_changed(name == "new_project" || name == "open_project");

  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  };

  // An unknown name is a fault of the request and becomes a JSON-RPC error, logged as failed.
  // Other tool errors become a reply whose text the client can read.
  if (!outcome && outcome.error().kind == ToolError::Kind::unknown_tool) {
    if (log_)
      log_(CallLogEntry{client, name, arguments, false, fmt::format("unknown tool {}", name), elapsed()});
    return std::unexpected(RpcError{-32602, fmt::format("Unknown tool: {}", name)});
  }
  Reply reply = outcome ? std::move(*outcome) : Reply::error(outcome.error().text);

  // The last use of the name and arguments: moved into the log's entry, not copied.
  if (log_)
    log_(CallLogEntry{std::move(client), std::move(name), std::move(arguments), !reply.is_error,
                      summary(reply.content), elapsed()});

  return reply;
}

}  // namespace tavrin::agent
