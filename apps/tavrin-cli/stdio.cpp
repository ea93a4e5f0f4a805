#include "tavrin-cli/stdio.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <ostream>
#include <utility>

#include "agent/server/calllog.hpp"
#include "agent/server/http_read.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "tavrin-cli/client.hpp"
#include "tavrin-cli/headless.hpp"

namespace fs = std::filesystem;

namespace tavrin::agent::cli {

namespace {

// An error response the bridge builds itself (members in sorted order).
std::string error_line(const Json& id, std::int64_t code, const std::string& message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json out = Json::object();
  out["error"] = std::move(error);
  out["id"] = id;
  out["jsonrpc"] = "2.0";
  return base::json_text(out, base::JsonStyle::compact, base::KeyOrder::sorted);
}

bool blank(std::string_view line) {
  return base::trim(line).empty();
}

// A line that is not UTF-8 is answered like any other line that is not JSON, and the bridge goes on.
constexpr std::string_view kNotUtf8 = "Parse error: stream did not contain valid UTF-8";

// The "id" of a request line, when the line is a JSON object that has one.
std::optional<Json> request_id(std::string_view line) {
  auto value = base::parse_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  auto id = value->find("id");
  if (id == value->end()) return std::nullopt;
  return *id;
}

}  // namespace

void write_line(SharedOutput& output, std::string_view text) {
  std::lock_guard lock(output.mutex);
  output.out << text << '\n';
  output.out.flush();
  output.out.clear();
}

std::expected<std::optional<std::string>, base::Error> read_input_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) {
    if (in.bad())
      return std::unexpected(base::Error("read standard input", base::Error("input/output error")));
    return std::optional<std::string>();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional<std::string>(std::move(line));
}

std::vector<std::string> EventParser::feed(std::string_view piece) {
  buffer_.append(piece);
  std::vector<std::string> out;
  for (;;) {
    const auto end = buffer_.find("\n\n");
    if (end == std::string::npos) break;
    const std::string event = buffer_.substr(0, end + 2);
    buffer_.erase(0, end + 2);
    std::vector<std::string> data;
    std::size_t start = 0;
    while (start < event.size()) {
      auto nl = event.find('\n', start);
      if (nl == std::string::npos) nl = event.size();
      std::string_view line(event.data() + start, nl - start);
      start = nl + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with("data:")) data.emplace_back(base::trim_start(line.substr(5)));
    }
    if (data.empty()) continue;
    std::string joined;
    for (std::size_t i = 0; i < data.size(); ++i) joined += (i ? "\n" : "") + data[i];
    out.push_back(std::move(joined));
  }
  return out;
}

void relay_events(ServerInfo server, std::string session, std::shared_ptr<SharedOutput> output) {
  auto conn = connect_loopback(server.port);
  if (!conn) return;
  const std::string head = fmt::format(
      "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nAccept: text/event-stream\r\n"
      "Mcp-Session-Id: {}\r\n\r\n",
      server.port, server.token, session);
  if (!write_all(conn->get(), head)) return;
  ConnReader reader(conn->get());
  reader.set_deadline(ConnReader::Clock::now() + kStreamSilenceTimeout);
  auto status = read_head(reader);
  if (!status || status->status != 200) return;
  bool chunked = false;
  if (auto te = status->headers.find("transfer-encoding"); te != status->headers.end())
    chunked = ascii_iequal(te->second, "chunked");
  // One event may not grow past the body limit of a request: a stream that never sends a line end or a
  // blank line ends instead of taking all memory.
  const HttpLimits limits;
  const auto max_line = static_cast<std::size_t>(limits.max_body_bytes);
  EventParser parser;
  for (;;) {
    // The server pings every 15 seconds: a stream silent for much longer is not our server's.
    reader.set_deadline(ConnReader::Clock::now() + kStreamSilenceTimeout);
    std::string piece;
    if (chunked) {
      auto line = reader.read_line(limits.max_head_bytes, "bad chunk size");
      if (!line) return;
      auto size = parse_hex_u64(base::trim(*line));
      if (!size || *size == 0 || *size > limits.max_body_bytes) return;
      std::string bytes;
      if (!reader.read_exact(bytes, *size + 2)) return;
      piece = lossy_utf8(std::string_view(bytes).substr(0, static_cast<std::size_t>(*size)));
    } else {
      auto line = reader.read_line(max_line, "event too large");
      if (!line || line->empty()) return;
      piece = std::move(*line);
    }
    if (parser.pending() + piece.size() > max_line) return;
    for (const auto& text : parser.feed(piece)) write_line(*output, text);
  }
}

namespace {

// Whether a message is the client's cancel of one of its requests ("notifications/cancelled").
bool is_cancel(const Json& value) {
  if (!value.is_object()) return false;
  auto method = value.find("method");
  return method != value.end() && method->is_string() &&
         method->get_ref<const std::string&>() == "notifications/cancelled";
}
bool is_cancel_line(std::string_view line) {
  if (line.find("notifications/cancelled") == std::string_view::npos) return false;
  auto value = base::parse_json(line);
  return value && is_cancel(*value);
}

// The input's lines forwarded in order on a thread of their own, so that the input is read on while a
// call is being answered: a cancel of that call goes out at once instead of after the call's answer.
// Each step forwards a line (or writes the answer to one that cannot go) and answers false when no more
// lines may go (ending has begun); the thread then stops.
class Forwarder {
 public:
  using Step = std::function<bool()>;
  Forwarder() : thread_([this] { run(); }) {}
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;
  // Drops the lines not yet forwarded and waits for the one in progress.
  ~Forwarder() {
    {
      std::lock_guard lock(mutex_);
      closing_ = dropping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void push(Step step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    changed_.notify_all();
  }
  // Waits until every line pushed has been forwarded (or forwarding stopped), and ends the thread.
  void drain() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  void run() {
    for (;;) {
      Step step;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || !steps_.empty(); });
        if (dropping_ || steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      if (!step()) {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        return;
      }
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  bool closing_ = false;
  bool dropping_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// The end of proxy mode on every path out of it (the input's end, a read failure, an exception). On the
// normal end the lines read are all forwarded first, then the sessions are ended; on any other, the
// sessions are ended first (which cancels their calls in flight), then the forwarder stops. Then a reader
// still held here is detached: a joinable thread is never destroyed, which would end the process.
class BridgeEnd {
 public:
  explicit BridgeEnd(AppSessions& sessions) : sessions_(sessions) {}
  BridgeEnd(const BridgeEnd&) = delete;
  BridgeEnd& operator=(const BridgeEnd&) = delete;
  ~BridgeEnd() {
    try {
      sessions_.end_all();
    } catch (...) {  // out of memory for a request: the sessions that are left end with their streams
    }
    forwarder.reset();  // before `forward`, which its thread calls, goes
    if (reader && reader->joinable()) reader->detach();
  }
  // The normal end: every line forwarded, the sessions ended, the reader handed over.
  std::optional<std::thread> finish() {
    if (forwarder) forwarder->drain();
    sessions_.end_all();
    forwarder.reset();
    return std::exchange(reader, std::nullopt);
  }

  // Forwards one line; called on the forwarder's thread.
  std::function<bool(const std::string&)> forward;
  // Started by the forwarder's thread; touched here only once that thread has ended.
  std::optional<std::thread> reader;
  std::optional<Forwarder> forwarder;

 private:
  AppSessions& sessions_;
};

}  // namespace

std::expected<std::optional<std::thread>, base::Error> proxy(const ServerInfo& server, bool all_tools,
                                                             std::istream& in,
                                                             std::shared_ptr<SharedOutput> output,
                                                             std::shared_ptr<AppSessions> sessions) {
  const std::string query = all_tools ? "?tools=all" : "";
  BridgeEnd end(*sessions);
  // One line to the window and its answer to the output; false once no line may go.
  end.forward = [&](const std::string& line) -> bool {
    const auto forwarding = sessions->forwarding();
    if (!forwarding) return false;
    const std::optional<Json> id = request_id(line);
    auto answer = post_query(server, forwarding->session, line, query);
    if (!answer) {
      if (id)
        write_line(*output, error_line(*id, -32603,
                                       fmt::format("连接 Tavrin 失败（软件是否已关闭？）：{}",
                                                   answer.error().chain())));
      return true;
    }
    if (auto it = answer->headers.find("mcp-session-id"); it != answer->headers.end()) {
      const auto learned = sessions->learn(server, it->second);
      if (learned == AppSessions::Learned::ended) return false;
      if (learned == AppSessions::Learned::first && !end.reader)
        end.reader.emplace(relay_events, server, it->second, output);
    }
    if (answer->status == 200) {
      const std::string_view body = base::trim(answer->body);
      if (!body.empty()) write_line(*output, body);
    } else if (answer->status >= 400 && id) {
      write_line(*output,
                 error_line(*id, -32603,
                            fmt::format("Tavrin 返回 {}：{}", answer->status, base::trim(answer->body))));
    }
    return true;
  };
  end.forwarder.emplace();
  while (!sessions->ending() && !end.forwarder->stopped()) {
    auto next = read_input_line(in);
    if (!next) return std::unexpected(std::move(next.error()));  // the reader ends with the process
    if (!*next) break;
    std::string& line = **next;
    if (!valid_utf8(line)) {
      end.forwarder->push([&] {
        write_line(*output, error_line(nullptr, -32700, std::string(kNotUtf8)));
        return true;
      });
      continue;
    }
    if (blank(line)) continue;
    if (is_cancel_line(line)) {
      // Past the lines waiting for the call's answer: the window stops the call at its next block.
      if (const auto forwarding = sessions->forwarding())
        (void)post_query(server, forwarding->session, line, query);
      continue;
    }
    end.forwarder->push([&end, line = std::move(line)] { return end.forward(line); });
  }
  return end.finish();
}

std::expected<void, base::Error> serve_lines(McpServer& server, std::istream& in, SharedOutput& output) {
  // The session's change notifications ("resources/updated" to a subscribed client, "list_changed" after
  // a new or opened project) come through a stream of the default session, written after each answer.
  auto [sender, notes] = stream_channel();
  server.add_stream("default", std::move(sender));
  auto write_notes = [&] {
    for (;;) {
      StreamEvent e = notes.wait_for(std::chrono::steady_clock::duration::zero());
      if (e.kind != StreamEvent::Kind::message) return;
      write_line(output, e.text);
    }
  };
  // Answered in order on a thread of their own while the input is read on, as in proxy mode: a cancel of
  // the call being answered stops it at its next block. At the input's end every line read is answered.
  Forwarder answers;
  for (;;) {
    auto next = read_input_line(in);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) {
      answers.drain();
      return {};
    }
    const std::string& line = **next;
    if (!valid_utf8(line)) {
      answers.push([&] {
        write_line(output, error_line(nullptr, -32700, std::string(kNotUtf8)));
        return true;
      });
      continue;
    }
    if (blank(line)) continue;
    auto value = base::parse_json(line);
    if (!value) {
      answers.push([&, text = fmt::format("Parse error: {}", value.error().message())] {
        write_line(output, error_line(nullptr, -32700, text));
        return true;
      });
      continue;
    }
    if (is_cancel(*value)) {
      (void)server.handle("default", *value);
      continue;
    }
    answers.push([&, message = std::move(*value)] {
      if (auto response = server.handle("default", message))
        write_line(output, base::json_text(*response, base::JsonStyle::compact, base::KeyOrder::sorted));
      write_notes();
      return true;
    });
  }
}

std::expected<void, base::Error> run_bridge(const fs::path& data_dir, const std::optional<fs::path>& project,
                                            bool headless, bool all_tools, std::istream& in,
                                            std::ostream& out, std::shared_ptr<AppSessions> sessions) {
  auto output = std::make_shared<SharedOutput>(out);
  if (!headless) {
    if (auto server = running_app(data_dir)) {
      auto reader = proxy(*server, all_tools, in, output, std::move(sessions));
      if (!reader) return std::unexpected(std::move(reader.error()));
      if (*reader) (*reader)->detach();
      return {};
    }
  }
  auto host = headless_host(data_dir, project);
  if (!host) return std::unexpected(std::move(host.error()));
  auto dispatch = std::make_shared<HeadlessDispatch>(std::move(*host), std::chrono::seconds(120));
  auto log = std::make_shared<CallLog>(data_dir / "agent" / "calls.log", base::KeyOrder::sorted);
  McpServer server(dispatch, call_log_sink(log));
  server.set_all_tools("default", all_tools);
  return serve_lines(server, in, *output);
}

}  // namespace tavrin::agent::cli
