// The loopback HTTP server: response bytes, request reading, routing and checks, limits and malformed input.
#include "agent/server/http.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/server/http_read.hpp"
#include "net_client.hpp"

namespace tavrin::agent {
namespace {

using testing::Client;

// The BearerToken test relies on this ending in 'f': it swaps the last character for 'e' to get a
// token that differs only there.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Answers POST with the path and body, GET with "stream", and removes the session "s1" once.
class EchoHandler : public HttpHandler {
 public:
  std::expected<void, HttpError> post(int fd, const Request& req) override {
    {
      // The lock covers only the bookkeeping and is dropped before respond() writes to the socket,
      // so a slow peer cannot hold up last() or ended(). Storing before answering also means that
      // a test which has read the response finds its request in last().
      std::lock_guard lock(mutex_);
      last_ = req;
      ++posts_;
    }
    return respond(fd, 200, {{"Content-Type", "text/plain"}}, "post " + req.path + " " + req.body);
  }
  std::expected<void, HttpError> get(int fd, const Request&) override {
    return respond(fd, 200, {}, "stream");
  }
  bool end_session(std::string_view id) override {
    std::lock_guard lock(mutex_);
    // The id is recorded before it is judged, so ended() also lists calls that returned false and
    // shows which DELETE requests reached the handler at all.
    ended_.emplace_back(id);
    // The assignment yields true, so the first "s1" returns true and sets the flag. Later calls
    // with "s1", and calls with other ids, fall through to false.
    if (id == "s1" && !s1_gone_) return s1_gone_ = true;
    return false;
  }
  // Returns a copy made under the lock, because connection threads may overwrite last_ while the
  // test is still looking at it.
  Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  std::vector<std::string> ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  // Guards the fields below: the server calls the handler from its connection threads while the
  // test body reads from its own.
  std::mutex mutex_;
  Request last_;
  int posts_ = 0;
  std::vector<std::string> ended_;
  bool s1_gone_ = false;
};

// Builds a complete request with the valid token. extra holds whole header lines, each with its
// own \r\n. Content-Length is added only for a non-empty body: "{}" gives "Content-Length: 2",
// while an empty body gives no length line. That lets a test declare its own length or chunked
// encoding in extra and send the body bytes separately.
std::string authorized(std::string_view method, std::string_view path, std::string_view extra = "",
                       std::string_view body = "") {
  std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += "Authorization: Bearer " + std::string(kToken) + "\r\n";
  r += extra;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

class HttpServerTest : public ::testing::Test {
 protected:
  // Each test begins with a server on default limits. A test that needs other limits calls start()
  // again, and must do so before it creates clients, since the port changes with the server.
  void SetUp() override { start({}); }
  void start(HttpLimits limits, std::shared_ptr<HttpHandler> handler = nullptr) {
    // The previous server is stopped before anything is replaced, so two servers never run side by
    // side in one test.
    server_.reset();
    handler_ = std::make_shared<EchoHandler>();
    // Port 0 lets the system choose a free port, so tests running at the same time do not collide.
    // The tests learn the number through port().
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message();
    // Ownership of the listening socket moves into the server. When a test passes its own handler,
    // handler_ still points to a fresh EchoHandler, but that one receives no requests.
    auto server =
        HttpServer::start(std::move(*listener), handler ? handler : handler_, std::string(kToken), limits);
    ASSERT_TRUE(server) << server.error().message();
    server_.emplace(std::move(*server));
  }
  // Needs a running server: after server_.reset() there is nothing to ask, so a test that stops
  // the server must save the port first.
  std::uint16_t port() const { return server_->port(); }

  std::shared_ptr<EchoHandler> handler_;
  // Optional so that a test can stop the server midway with reset(). Being declared last, it is
  // also destroyed before handler_.
  std::optional<HttpServer> server_;
};

// ---------------------------------------------------------------------------------------------------
// Response bytes

std::string respond_bytes(std::uint16_t status, const HeaderList& headers, std::string_view body) {
  // A socket pair stands in for a connection, so the exact bytes can be compared without a server.
  // respond() finishes before reading starts, which means the response must fit in the socket
  // buffer.
  int sv[2];
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return a string.
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  UniqueFd a(sv[0]), b(sv[1]);
  EXPECT_TRUE(respond(a.get(), status, headers, body));
  // Assigning an empty UniqueFd closes the writing end. Without that the read loop below would
  // never see the end of input and would block after the last byte.
  a = UniqueFd();
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(b.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(Respond, WritesExactBytes) {
  struct Case {
    std::uint16_t status;
    HeaderList headers;
    std::string body;
    std::string expected;
  };
  // The expected strings fix the layout: status line, Content-Length first (written as 0 for an
  // empty body), then the given headers in their given order, a blank line and the body.
  const std::vector<Case> cases = {
      {404, {}, "not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
      {500, {}, "x", "HTTP/1.1 500 Error\r\nContent-Length: 1\r\n\r\nx"},
      {202,
       {{"Mcp-Session-Id", "default"}},
       "",
       "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nMcp-Session-Id: default\r\n\r\n"},
      {405,
       {{"Allow", "GET, POST, DELETE"}, {"X-B", "2"}},
       "",
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nAllow: GET, POST, DELETE\r\nX-B: 2\r\n\r\n"},
      {200,
       {{"Content-Type", "application/json"}},
       "{}",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(respond_bytes(c.status, c.headers, c.body), c.expected) << c.status;
  // 301 has no phrase of its own and falls back to "Error", the same text that 500 gets above.
  for (auto [code, phrase] : std::vector<std::pair<int, std::string>>{
           {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {301, "Error"}})
    EXPECT_EQ(reason_phrase(static_cast<std::uint16_t>(code)), phrase);
}

TEST(Respond, WriteToClosedPeerIsAnErrorNotASignal) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  UniqueFd a(sv[0]);
  ::close(sv[1]);
  // The other end is already closed, so the write must fail. If it raised SIGPIPE with the default
  // action, the whole test process would end here instead of reporting EPIPE.
  auto r = respond(a.get(), 200, {}, "body");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, EPIPE);
}

TEST(RequestHeader, NamesAreLowerCase) {
  Request r;
  EXPECT_FALSE(r.header("accept"));
  r.headers["content-type"] = "application/json";
  EXPECT_EQ(r.header("content-type"), "application/json");
  // Lookup compares names exactly and does not fold the argument. Callers must ask in lower case,
  // the form in which the server stores names.
  EXPECT_FALSE(r.header("Content-Type"));
}

// ---------------------------------------------------------------------------------------------------
// Pure checks

TEST(Checks, OriginHosts) {
  const std::vector<std::pair<std::optional<std::string_view>, bool>> cases = {
      {std::nullopt, true},
      {"null", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1", true},
      {"https://[::1]:8080", true},
      {"localhost", true},
      {"http://localhost/app", true},
      {"http://localhostx", false},
      {"http://localhost.evil.com", false},
      {"http://LOCALHOST", false},
      {"http://example.com", false},
      {"http://127.0.0.2", false},
      {"http://[::2]:1", false},
      {"http://[::1", false},
      {"", false},
      {"Null", false},
  };
  for (const auto& [origin, ok] : cases) EXPECT_EQ(origin_allowed(origin), ok) << origin.value_or("<none>");
}

TEST(Checks, BearerToken) {
  const std::string token(kToken);
  // Differs from the valid value only in its final character, so a comparison that stopped early
  // would wrongly accept it.
  std::string last_differs = "Bearer " + token;
  last_differs.back() = 'e';
  // The scheme word is accepted as "Bearer" or "bearer" only, followed by exactly one space. With
  // two spaces the second counts as part of the token, which then no longer matches.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},
      {"Bearer " + token, true},
      {"bearer " + token, true},
      {"BEARER " + token, false},
      {"Basic " + token, false},
      {last_differs, false},
      {"Bearer " + token + "0", false},
      {"Bearer " + token.substr(1), false},
      {"Bearer  " + token, false},
      {"Bearer", false},
      {"Bearer ", false},
  };
  for (const auto& [auth, ok] : cases) {
    // A missing header must stay nullopt rather than become an empty string. The view points into
    // the case's own string, which outlives the call.
    std::optional<std::string_view> v;
    if (auth) v = *auth;
    EXPECT_EQ(token_allowed(v, token), ok) << auth.value_or("<none>");
  }
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("a", "ab"));
  // The explicit length 2 keeps the NUL byte in the view. Without it the first view would end at
  // "a", and the two would differ by length rather than by their second byte.
  EXPECT_FALSE(constant_time_equal(std::string_view("a\0", 2), std::string_view("a\1", 2)));
}

TEST(Checks, TargetsAndNumbers) {
  EXPECT_EQ(target_of("/mcp/"), "/mcp");
  // The query has to go before the trailing slashes: "/mcp///?x=/" becomes "/mcp///" and then
  // "/mcp". Stripping slashes first would remove only the one inside the query.
  EXPECT_EQ(target_of("/mcp///?x=/"), "/mcp");
  EXPECT_EQ(target_of("/mcp?tools=all"), "/mcp");
  // One leading plus is accepted and digits may be of either case: f and F give 15 * 16 + 15 =
  // 255. Sixteen f digits just fit in 64 bits; the next value up, with seventeen digits, is
  // refused rather than wrapped.
  EXPECT_EQ(parse_hex_u64("+fF"), 255u);
  EXPECT_EQ(parse_hex_u64("ffffffffffffffff"), UINT64_MAX);
  EXPECT_FALSE(parse_hex_u64("10000000000000000"));
  EXPECT_FALSE(parse_hex_u64("+"));
  EXPECT_FALSE(parse_hex_u64("-1"));
  EXPECT_FALSE(parse_hex_u64("0x5"));
  EXPECT_TRUE(valid_utf8("Tavrin \xE2\x86\x92 AI \xE6\x8E\xA5\xE5\x85\xA5"));
  // In order: overlong forms of two and three bytes, a surrogate, a code point above U+10FFFF, a
  // sequence cut short, and a byte that never occurs in UTF-8.
  for (std::string_view bad :
       {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x86", "\xFF"})
    EXPECT_FALSE(valid_utf8(bad));
}

// ---------------------------------------------------------------------------------------------------
// Through the server

TEST_F(HttpServerTest, RoutesOnlyTheMcpTarget) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"/mcp", 200}, {"/mcp/", 200}, {"/mcp?tools=all", 200}, {"/mcp//", 200},
      {"/MCP", 404}, {"/", 404},     {"/mcp/x", 404},         {"mcp", 404},
  };
  // All paths go over one connection, so the test also shows that a 404 leaves it usable for the
  // next request.
  Client c(port());
  ASSERT_TRUE(c.connected());
  for (const auto& [path, status] : cases) {
    ASSERT_TRUE(c.send(authorized("POST", path, "", "{}")));
    auto r = c.read_response();
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
    // The handler receives the path as it was sent, not the normalized target: "/mcp?tools=all" is
    // echoed with its query.
    if (status == 200)
      EXPECT_EQ(r->body, "post " + path + " {}");
    else
      EXPECT_EQ(r->body, "not found");
  }
}

TEST_F(HttpServerTest, OriginIsCheckedBeforeTheToken) {
  Client c(port());
  // Wrong origin and no token: 403, not 401.
  ASSERT_TRUE(c.send("POST /mcp HTTP/1.1\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n\r\n"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, "origin not allowed");
  // Allowed origin, no token: 401 with the JSON text.
  ASSERT_TRUE(c.send("POST /mcp HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n"));
  r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->header("Content-Type"), "application/json");
  EXPECT_EQ(r->body, kTokenRefusal);
  // The comparison with kTokenRefusal would follow any change to that constant. The fixed size
  // makes a change to the text show up here.
  EXPECT_EQ(r->body.size(), 121u);
  // Allowed origin and token.
  ASSERT_TRUE(c.send(authorized("POST", "/mcp", "Origin: http://[::1]:9\r\n", "x")));
  r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The body of a refused request is read past (not kept), so the same connection goes on after it.
TEST_F(HttpServerTest, RefusedRequestsReadPastTheirBodies) {
  Client c(port());
  ASSERT_TRUE(c.connected());
  const std::vector<std::pair<std::string, int>> refused = {
      {"POST /mcp HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 401},
      {"POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\n", 401},
      {authorized("POST", "/other", "", "hello"), 404},
      {"POST /mcp HTTP/1.1\r\nOrigin: http://evil.example\r\nContent-Length: 3\r\n\r\nabc", 403},
  };
  for (const auto& [request, status] : refused) {
    // The refused request and a valid one leave in one write. If the refused body were left
    // unread, its "hello" would be taken for the start of the next request line and the second
    // answer would not come.
    ASSERT_TRUE(c.send(request + authorized("POST", "/mcp", "", "{}")));
    auto r = c.read_response();
    ASSERT_TRUE(r) << request;
    EXPECT_EQ(r->status, status) << request;
    r = c.read_response();
    ASSERT_TRUE(r) << request;
    EXPECT_EQ(r->status, 200) << request;
    EXPECT_EQ(r->body, "post /mcp {}");
  }
  // A refused request whose body is malformed still ends the connection without an answer.
  Client d(port());
  // "zz" is not a hex size, so the end of this body cannot be found. That not even the 401 arrives
  // shows that a refusal is sent only after the body has been read past.
  ASSERT_TRUE(d.send("POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"));
  std::string rest;
  EXPECT_TRUE(d.closed_by_server(&rest));
  EXPECT_EQ(rest, "");
}

TEST_F(HttpServerTest, MethodsAndDelete) {
  Client c(port());
  // No token is sent, so the answer is 401 although the method is unsupported too: the token check
  // comes before the method check.
  ASSERT_TRUE(c.send("OPTIONS /mcp HTTP/1.1\r\n\r\n"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);

  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // Method names are case-sensitive, so "post" gets the same 405 as OPTIONS.
  const std::vector<Case> cases = {
      {authorized("OPTIONS", "/mcp"), 405, ""},
      {authorized("post", "/mcp"), 405, ""},
      {authorized("GET", "/mcp"), 200, "stream"},
  };
  for (const auto& k : cases) {
    // A new connection for each case, because a GET ends the one it came on.
    Client d(port());
    ASSERT_TRUE(d.send(k.request));
    r = d.read_response();
    ASSERT_TRUE(r) << k.request;
    EXPECT_EQ(r->status, k.status) << k.request;
    EXPECT_EQ(r->body, k.body);
    if (k.status == 405) {
      EXPECT_EQ(r->header("Allow"), "GET, POST, DELETE");
    }
  }
  // A GET ends its connection once the stream returns.
  {
    Client d(port());
    // The POST is already waiting behind the GET when the stream returns, and it must be dropped
    // unanswered.
    ASSERT_TRUE(d.send(authorized("GET", "/mcp") + authorized("POST", "/mcp")));
    ASSERT_TRUE(d.read_response());
    std::string rest;
    EXPECT_TRUE(d.closed_by_server(&rest));
    EXPECT_EQ(rest, "");
  }

  // DELETE: without a header, of a session that exists once, and with a repeated header (the later wins).
  ASSERT_TRUE(c.send(authorized("DELETE", "/mcp")));
  EXPECT_EQ(c.read_response()->status, 404);
  // The two names differ only in case and count as one header. The later value wins and loses its
  // surrounding spaces, so the handler sees "s1".
  ASSERT_TRUE(c.send(authorized("DELETE", "/mcp", "Mcp-Session-Id: zz\r\nmcp-session-id:  s1 \r\n")));
  r = c.read_response();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
  ASSERT_TRUE(c.send(authorized("DELETE", "/mcp", "Mcp-Session-Id: s1\r\n")));
  EXPECT_EQ(c.read_response()->status, 404);
  // Three DELETE requests but only two entries: the one without a session header got its 404
  // without reaching the handler.
  EXPECT_EQ(handler_->ended(), (std::vector<std::string>{"s1", "s1"}));
}

TEST_F(HttpServerTest, HeadersAreLowerCasedAndTrimmed) {
  Client c(port());
  ASSERT_TRUE(c.send(authorized(
      "POST", "/mcp?a=b",
      "X-Thing :\t value with  spaces \t\r\nno colon line\r\nMcp-Session-Id: a\r\nMCP-SESSION-ID: b\r\n",
      "hello")));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  // Reading the response first matters: the handler stores the request before it answers, so
  // last() is sure to hold this one.
  Request got = handler_->last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/mcp?a=b");
  EXPECT_EQ(got.body, "hello");
  // Whitespace around the name and at both ends of the value is removed, but the two spaces inside
  // the value stay. The line without a colon is skipped and does not fail the request.
  EXPECT_EQ(got.header("x-thing"), "value with  spaces");
  EXPECT_EQ(got.header("mcp-session-id"), "b");
  EXPECT_FALSE(got.header("no colon line"));
}

TEST_F(HttpServerTest, BodiesChunkedAndByLength) {
  struct Case {
    std::string name;
    std::string extra;  // headers and body after the authorization line
    std::string body;
  };
  // Chunk sizes are hex, so "A" takes ten bytes, and "+3" is accepted as 3. In the "XY" case, size
  // 2 takes "ok", the next two bytes are dropped without checking that they are \r\n, and "0" is
  // read as the last chunk. An unreadable or overflowing Content-Length counts as 0 instead of
  // failing.
  const std::vector<Case> cases = {
      {"chunked with extension", "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunked two pieces", "Transfer-Encoding: CHUNKED\r\n\r\n+3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       "abc0123456789"},
      {"chunk line end not examined", "transfer-encoding: chunked\r\n\r\n2\r\nokXY0\r\n\r\n", "ok"},
      {"length not a number", "Content-Length: abc\r\n\r\n", ""},
      {"length with plus", "Content-Length: +2\r\n\r\nhi", "hi"},
      {"length beyond 64 bits reads as 0", "Content-Length: 99999999999999999999999\r\n\r\n", ""},
      {"chunked wins over length",
       "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n", "z"},
      {"no body", "\r\n", ""},
  };
  for (const auto& k : cases) {
    Client c(port());
    std::string req = "POST /mcp HTTP/1.1\r\nAuthorization: bearer " + std::string(kToken) + "\r\n" + k.extra;
    // The second request follows the body directly, so a body read even one byte too long or too
    // short would spoil its request line.
    ASSERT_TRUE(c.send(req + authorized("POST", "/mcp", "", "next")));
    auto r = c.read_response();
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->body, "post /mcp " + k.body) << k.name;
    // The connection stays usable: the following request was read from the same buffer.
    r = c.read_response();
    ASSERT_TRUE(r) << k.name;
    EXPECT_EQ(r->body, "post /mcp next") << k.name;
  }
}

// Malformed or oversized requests close the connection without any response, and never crash or stall.
TEST_F(HttpServerTest, MalformedRequestsCloseQuietly) {
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  // Several cases sit just past a limit: chunk size 4000001 in hex and length 67108865 in decimal
  // are the same number, one more than the 67108864 that LargestBodyIsRead sends. "5 ;x" fails
  // although "5;x=1" is fine, because a size must end right at the semicolon. The NUL case passes
  // its length of 8, as the string would otherwise end at its first byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one word", "POST\r\n\r\n"},
      {"blank request line", "\r\n\r\n"},
      {"only spaces", "   \t \r\n\r\n"},
      {"invalid UTF-8 in request line", "POST /mcp\xFF HTTP/1.1\r\n\r\n"},
      {"invalid UTF-8 in header", "POST /mcp HTTP/1.1\r\nX: \xC0\xAF\r\n\r\n"},
      {"end inside headers", "POST /mcp HTTP/1.1\r\n" + auth},
      {"end inside request line", "POST /mcp"},
      {"bad chunk size", "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"chunk size with space before extension",
       "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n5 ;x\r\nhello\r\n0\r\n\r\n"},
      {"negative chunk size", "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n-5\r\n"},
      {"chunk size overflow",
       "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n"},
      {"chunk larger than the limit",
       "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n4000001\r\n"},
      {"huge chunk size",
       "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"},
      {"short chunk", "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"},
      {"missing last chunk",
       "POST /mcp HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"},
      {"length over the limit", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 67108865\r\n\r\n"},
      {"body shorter than announced", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 10\r\n\r\nabc"},
      {"header line too long", "POST /mcp HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n"},
      {"request line too long", "POST /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n"},
      {"too many headers", "POST /mcp HTTP/1.1\r\n" +
                               [] {
                                 // Every line here is short, but together the 8000 lines come to
                                 // 86890 bytes, so it is the limit on the whole head that is
                                 // exceeded, not one on a single line.
                                 std::string s;
                                 for (int i = 0; i < 8000; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
                                 return s;
                               }() +
                               "\r\n"},
      {"nul bytes", std::string("\0\0\0\0\r\n\r\n", 8)},
  };
  for (const auto& [name, bytes] : cases) {
    Client c(port());
    ASSERT_TRUE(c.connected());
    // The result is not checked, since the server may close the connection before it has taken all
    // the bytes.
    c.send(bytes);
    // Half-close so that a reader waiting for more bytes sees the end of input.
    ::shutdown(c.fd(), SHUT_WR);
    std::string rest;
    EXPECT_TRUE(c.closed_by_server(&rest)) << name;
    EXPECT_EQ(rest, "") << name;
  }
  // The server still answers afterwards.
  Client c(port());
  ASSERT_TRUE(c.send(authorized("POST", "/mcp", "", "ok")));
  ASSERT_TRUE(c.read_response());
}

TEST_F(HttpServerTest, HeaderBlockLimitIsExact) {
  // Request line + header lines + empty line of exactly 65536 bytes pass; one byte more closes.
  for (std::size_t extra : {0u, 1u}) {
    std::string head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\n";
    // Everything except the padding: 108 bytes for the first two lines, 9 for the empty X-Pad line
    // and 2 for the blank line, 119 in all. That leaves 65417 padding characters to reach 65536.
    const std::size_t fixed = head.size() + std::string("X-Pad: \r\n").size() + 2;
    head += "X-Pad: " + std::string(65536 - fixed + extra, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 65536 + extra);
    Client c(port());
    ASSERT_TRUE(c.send(head));
    auto r = c.read_response();
    if (extra == 0) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    } else {
      EXPECT_FALSE(r);
    }
  }
}

TEST_F(HttpServerTest, LargestBodyIsRead) {
  const std::size_t n = 67108864;
  Client c(port());
  // The length is written by hand because the body is sent separately in blocks; authorized() adds
  // no length line for an empty body.
  std::string req = authorized("POST", "/mcp", "Content-Length: 67108864\r\n");
  ASSERT_TRUE(c.send(req));
  const std::string block(1 << 20, 'b');
  // The size is exactly 64 blocks of 1 MiB. A size that is not a multiple of the block would send
  // more than the announced length.
  for (std::size_t sent = 0; sent < n; sent += block.size()) ASSERT_TRUE(c.send(block));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.size(), std::string("post /mcp ").size() + n);
}

TEST_F(HttpServerTest, KeepAliveAndConnectionClose) {
  Client c(port());
  // Two requests in one write: both answered in order.
  ASSERT_TRUE(c.send(authorized("POST", "/mcp", "", "one") + authorized("POST", "/mcp", "", "two")));
  EXPECT_EQ(c.read_response()->body, "post /mcp one");
  EXPECT_EQ(c.read_response()->body, "post /mcp two");
  // "Connection: close" (any case) gets its answer, then the connection ends; a 404 too.
  for (std::string path : {"/mcp", "/nothing"}) {
    Client d(port());
    ASSERT_TRUE(
        d.send(authorized("POST", path, "Connection: Close\r\n", "x") + authorized("POST", "/mcp", "", "y")));
    // Only the first request may be answered. The one behind it, with body "y", has to go
    // unanswered, which the empty rest confirms.
    auto r = d.read_response();
    ASSERT_TRUE(r);
    std::string rest;
    EXPECT_TRUE(d.closed_by_server(&rest));
    EXPECT_EQ(rest, "");
  }
  // End of input before a request line: closed quietly.
  Client e(port());
  ::shutdown(e.fd(), SHUT_WR);
  EXPECT_TRUE(e.closed_by_server());
}

// Looks through the names of this process's threads in Linux's /proc. The match is exact, and the
// result is false when the directory cannot be opened.
bool thread_named(std::string_view name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return false;
  bool found = false;
  while (dirent* ent = ::readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + ent->d_name + "/comm");
    std::string line;
    // An entry without a readable comm file, such as a thread that has just ended, fails getline
    // and is skipped.
    if (std::getline(comm, line) && line == name) found = true;
  }
  ::closedir(dir);
  return found;
}

TEST_F(HttpServerTest, ThreadsAreNamed) {
  Client c(port());
  ASSERT_TRUE(c.send(authorized("POST", "/mcp")));
  // Waiting for the answer makes sure the connection is being served before the names are read.
  // The client stays open, so its thread is still there and the count is at least 1.
  ASSERT_TRUE(c.read_response());
  EXPECT_TRUE(thread_named("mcp-http"));
  EXPECT_TRUE(thread_named("mcp-conn"));
  EXPECT_GE(server_->open_connections(), 1u);
}

TEST_F(HttpServerTest, StoppingClosesTheListenerAndIdleConnections) {
  Client open(port());
  ASSERT_TRUE(open.send(authorized("POST", "/mcp")));
  // The answer proves that the server had accepted this connection before it is stopped below.
  // Otherwise the connection might still be waiting in the listen queue.
  ASSERT_TRUE(open.read_response());
  const std::uint16_t p = port();
  server_.reset();
  // The port can be bound again once the accept thread has let go; bounded retries.
  bool rebound = false;
  // Each successful attempt creates a listener only as a temporary, so the port is released again
  // at once.
  for (int i = 0; i < 200000 && !rebound; ++i) {
    if (listen_loopback(p))
      rebound = true;
    else
      std::this_thread::yield();
  }
  EXPECT_TRUE(rebound);
  // A connection that was open sees the stop flag after its next request and closes without answering.
  ASSERT_TRUE(open.send(authorized("POST", "/mcp")));
  std::string rest;
  EXPECT_TRUE(open.closed_by_server(&rest));
  EXPECT_EQ(rest, "");
}

// A peer that opens connections and sends nothing (or a little) used to hold a thread and a descriptor
// for ever; enough of them shut every real client out.
TEST_F(HttpServerTest, AFloodOfIdleConnectionsDoesNotShutOutAClient) {
  HttpLimits limits;
  limits.max_connections = 8;
  start(limits);
  std::vector<std::unique_ptr<Client>> flood;
  // Odd-numbered clients send the start of a head and even-numbered ones send nothing, so both
  // kinds of waiting connection are among those that can be closed.
  for (int i = 0; i < 20; ++i) {
    flood.push_back(std::make_unique<Client>(port()));
    ASSERT_TRUE(flood.back()->connected());
    if (i % 2 == 1) {
      ASSERT_TRUE(flood.back()->send("POST /mcp HTTP/1.1\r\n"));  // half a head
    }
  }
  Client c(port());
  ASSERT_TRUE(c.send(authorized("POST", "/mcp", "", "{}")));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "post /mcp {}");
  // The oldest ones were closed to make room, without an answer.
  std::string rest;
  // The first client never sent a byte and the second sent half a head; both are old enough to
  // have been pushed out.
  EXPECT_TRUE(flood[0]->closed_by_server(&rest));
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(flood[1]->closed_by_server());
  // 20 flood clients and one real client make 21 connections. With room for 8, at least 13 must
  // have been closed.
  EXPECT_GE(server_->evicted_connections(), 13u);
}

// Each phase of a request has its deadline: the wait for a request, its head and its body.
TEST_F(HttpServerTest, SlowPeersAreCutOffAtTheirDeadlines) {
  HttpLimits limits;
  limits.idle_timeout = std::chrono::milliseconds(30);
  limits.head_timeout = std::chrono::milliseconds(30);
  limits.body_timeout = std::chrono::milliseconds(30);
  start(limits);
  // Each entry stalls in a different place. The third announces 100 bytes and sends 4; the fourth
  // announces a chunk of 4 and sends 2, so the body deadline is tested for both ways of framing.
  const std::vector<std::string> stalls = {
      "",                                                                      // never a byte
      "POST /mcp HTTP/1.1\r\nContent-",                                        // head never ends
      authorized("POST", "/mcp", "Content-Length: 100\r\n").append("{\"a\""),  // body never ends
      authorized("POST", "/mcp", "Transfer-Encoding: chunked\r\n").append("4\r\nab"),
  };
  for (const auto& bytes : stalls) {
    Client c(port());
    if (!bytes.empty()) {
      ASSERT_TRUE(c.send(bytes));
    }
    std::string rest;
    EXPECT_TRUE(c.closed_by_server(&rest)) << bytes;
    EXPECT_EQ(rest, "") << bytes;
  }
  // A request sent in time is answered, and the connection then waits for the next one.
  Client ok(port());
  ASSERT_TRUE(ok.send(authorized("POST", "/mcp", "", "{}")));
  auto r = ok.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Nothing more is sent, so after the answer the idle deadline of 30 ms ends this connection as
  // well.
  EXPECT_TRUE(ok.closed_by_server());
}

// Holds every POST until released, so connections stay busy.
class HoldingHandler : public HttpHandler {
 public:
  std::expected<void, HttpError> post(int fd, const Request&) override {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    // Waiting gives up the mutex, so several POSTs can be held at the same time. The condition is
    // checked before sleeping, so a POST that arrives after release() goes straight through.
    changed_.wait(lock, [&] { return released_; });
    return respond(fd, 200, {}, "done");
  }
  std::expected<void, HttpError> get(int fd, const Request&) override { return respond(fd, 200, {}, ""); }
  bool end_session(std::string_view) override { return false; }
  // Blocks until at least n POSTs have entered the handler. held_ only grows, so it counts
  // arrivals, not the requests still waiting.
  void wait_held(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    // Both the held POSTs and wait_held() sleep on this one condition variable, so all must be
    // woken; waking a single one might leave the other POSTs stuck.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

TEST_F(HttpServerTest, WhenEveryConnectionIsBusyANewOneHearsBusy) {
  HttpLimits limits;
  limits.max_connections = 2;
  auto holding = std::make_shared<HoldingHandler>();
  start(limits, holding);
  Client a(port()), b(port());
  ASSERT_TRUE(a.send(authorized("POST", "/mcp", "", "{}")));
  ASSERT_TRUE(b.send(authorized("POST", "/mcp", "", "{}")));
  // Both connections must be inside the handler before the third arrives. One still waiting for
  // its request could be closed to make room, and the new client would then not hear "server
  // busy".
  holding->wait_held(2);
  Client c(port());
  // The client sends nothing: the 503 comes on connecting, without waiting for a request.
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, "server busy");
  EXPECT_TRUE(c.closed_by_server());
  // Must come before the two reads below, which would otherwise wait for answers that the handler
  // is still holding back.
  holding->release();
  EXPECT_EQ(a.read_response()->body, "done");
  EXPECT_EQ(b.read_response()->body, "done");
  EXPECT_EQ(server_->refused_connections(), 1u);
}

// curl and other clients ask before sending a large body and otherwise wait a second for the answer.
TEST_F(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  Client c(port());
  ASSERT_TRUE(c.send(authorized("POST", "/mcp", "Expect: 100-continue\r\nContent-Length: 2\r\n")));
  // The interim response is exactly 25 bytes: 21 of text and two line ends. Reading just that many
  // leaves the final response for read_response().
  EXPECT_EQ(c.read_exact(25), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.send("{}"));
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "post /mcp {}");
  // A refused request is answered at once, without "100 Continue", and the connection closes unread.
  Client refused(port());
  ASSERT_TRUE(refused.send("POST /mcp HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5000000\r\n\r\n"));
  auto no = refused.read_response();
  ASSERT_TRUE(no);
  EXPECT_EQ(no->status, 401);
  // Unlike the refusals whose bodies are read past, this one ends the connection: the client was
  // never told to go on, and none of its 5000000 bytes have been sent.
  EXPECT_TRUE(refused.closed_by_server());
}

TEST(Listen, TakenPortFails) {
  auto a = listen_loopback(0);
  ASSERT_TRUE(a);
  auto p = local_port(a->get());
  ASSERT_TRUE(p);
  EXPECT_NE(*p, 0);
  // The first listener is still in scope and holds the port, so the second bind has to fail with
  // EADDRINUSE.
  auto b = listen_loopback(*p);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().err, EADDRINUSE);
}

}  // namespace
}  // namespace tavrin::agent
