// bench-deps: tavrin_cli tavrin_agent tavrin_model tavrin_base
// The tool server under load, with real keep-alive clients on the loopback interface, in one run:
// - `get_project` from 8 concurrent clients against a trivial loopback HTTP server answering the same
//   clients (target: at least 50% of its throughput on a small project);
// - `get_project` p50 from 8 clients against one client on a 10 MB project (target: at most 3 times);
// - an edit (`set_project`) on a 10 MB project, including the fsync'd save (target: p50 at most 20 ms);
// - 8 clients editing that project at once (`set_channel`, each its own channel), each reply after its
//   change is saved (target: p99 at most 300 ms; the first round, with the once-per-file costs, apart);
// - serialising that project alone (ms and MB/s).
// After the benchmarks a summary prints each figure with its target and ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/server/http.hpp"
#include "agent/server/mcp.hpp"
#include "agent/server/startup_mcp.hpp"
#include "big_project.hpp"
#include "model/storage.hpp"
#include "tavrin-cli/cli_tools.hpp"
#include "tavrin-cli/headless.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using Clock = std::chrono::steady_clock;

std::map<std::string, double> g_figures;

// Rounds of each throughput measurement; the best one counts.
constexpr int kRounds = 5;

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends one request and reads one response with a Content-Length body; false when the connection broke
// or the status was not 200.
bool exchange(int fd, const std::string& request, std::string& buffer) {
  if (!agent::write_all(fd, request)) return false;
  buffer.clear();
  std::size_t head_end = std::string::npos;
  std::size_t need = 0;
  char chunk[65536];
  while (true) {
    if (head_end == std::string::npos) {
      head_end = buffer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const std::size_t at = buffer.find("Content-Length: ");
        if (at == std::string::npos || at > head_end) return false;
        need = head_end + 4 + std::stoull(buffer.substr(at + 16));
      }
    }
    if (head_end != std::string::npos && buffer.size() >= need) break;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return buffer.starts_with("HTTP/1.1 200");
}

// A loopback HTTP server that answers every request on a connection with the same short reply: the
// least work a server can do per request, to set the throughput the tool server is measured against.
class TrivialServer {
 public:
  TrivialServer() {
    auto l = agent::listen_loopback(0);
    listener_ = std::move(*l);
    port_ = *agent::local_port(listener_.get());
    accept_ = std::thread([this] {
      while (true) {
        int c = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0 || stop_.load()) {
          if (c >= 0) ::close(c);
          return;
        }
        conns_.emplace_back([c] { serve(c); });
      }
    });
  }
  ~TrivialServer() {
    stop_.store(true);
    if (int fd = connect_loopback(port_); fd >= 0) ::close(fd);
    accept_.join();
    for (auto& t : conns_) t.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  static void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
    while (true) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::size_t length = 0;
      if (auto at = buffer.find("Content-Length: "); at != std::string::npos && at < head_end)
        length = std::stoull(buffer.substr(at + 16));
      while (buffer.size() < head_end + 4 + length) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      buffer.erase(0, head_end + 4 + length);
      if (!agent::write_all(fd, reply)) {
        ::close(fd);
        return;
      }
    }
  }

  agent::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::vector<std::thread> conns_;
};

// The tool server of `tavrin-cli serve` on a temporary data folder holding `project`.
class ToolServer {
 public:
  explicit ToolServer(const model::Project& project) {
    std::string tmpl = (fs::temp_directory_path() / "tavrin-server-bench-XXXXXX").string();
    root_ = fs::path(::mkdtemp(tmpl.data()));
    file_ = root_ / "song.tavrin";
    (void)model::storage::write_bytes_atomic(file_, *model::storage::project_to_bytes(project));
    agent::cli::install_cli_catalogue();
    auto host = agent::headless_host(root_, file_, agent::HeadlessEnv{false, std::nullopt});
    dispatch_ = std::make_shared<agent::HeadlessDispatch>(std::move(*host));
    auto served = agent::serve(dispatch_, root_, 0);
    served_ = std::make_unique<agent::Served>(std::move(*served));
  }
  ~ToolServer() {
    served_.reset();
    dispatch_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::uint16_t port() const { return served_->info.port; }
  agent::McpServer& mcp() const { return static_cast<agent::McpServer&>(*served_->server); }
  std::string request(const std::string& tool, const std::string& arguments) const {
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
                             R"(","arguments":)" + arguments + "}}";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + served_->info.token +
           "\r\nContent-Type: application/json\r\nAccept: application/json, "
           "text/event-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

 private:
  fs::path root_;
  fs::path file_;
  std::shared_ptr<agent::HeadlessDispatch> dispatch_;
  std::unique_ptr<agent::Served> served_;
};

struct LoadResult {
  double per_second = 0;
  std::vector<double> latencies_ms;
  bool ok = true;
};

// `clients` keep-alive connections each sending `each` copies of `request`, started together.
LoadResult load(std::uint16_t port, const std::string& request, int clients, int each) {
  LoadResult out;
  std::latch go(clients + 1);
  std::vector<std::vector<double>> lat(static_cast<std::size_t>(clients));
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      int fd = connect_loopback(port);
      std::string buffer;
      if (fd < 0)
        ok = false;
      else
        exchange(fd, request, buffer);  // warm the connection
      go.arrive_and_wait();
      if (fd < 0) return;
      for (int i = 0; i < each; ++i) {
        const auto t0 = Clock::now();
        if (!exchange(fd, request, buffer)) {
          ok = false;
          break;
        }
        lat[static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      ::close(fd);
    });
  }
  go.arrive_and_wait();
  const auto t0 = Clock::now();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& l : lat) out.latencies_ms.insert(out.latencies_ms.end(), l.begin(), l.end());
  out.per_second = static_cast<double>(out.latencies_ms.size()) / seconds;
  out.ok = ok.load();
  return out;
}

void BM_GetProjectEightClientsSmall(benchmark::State& state) {
  ToolServer server(model::Project::create("Small"));
  TrivialServer trivial;
  const std::string request = server.request("get_project", "{}");
  // Rounds alternate between the two servers, and each keeps its best round: the machine is shared, and
  // a round that another program slowed says nothing about either server.
  double ours = 0, theirs = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const LoadResult a = load(server.port(), request, 8, 2000);
      const LoadResult b = load(trivial.port(), request, 8, 2000);
      ok = ok && a.ok && b.ok;
      ours = std::max(ours, a.per_second);
      theirs = std::max(theirs, b.per_second);
    }
  }
  // The protocol layer alone (message, tool, reply, call log), without the socket.
  {
    agent::Request req;
    req.method = "POST";
    req.path = "/mcp";
    req.body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project","arguments":{}}})";
    std::vector<double> us;
    for (int i = 0; i < 4000; ++i) {
      const auto t0 = Clock::now();
      auto r = server.mcp().handle_post(req);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      benchmark::DoNotOptimize(r);
    }
    g_figures["small_handle_us"] = percentile(us, 0.5);
  }
  // One client alone: the time of one request on either server, without contention.
  const LoadResult one_ours = load(server.port(), request, 1, 4000);
  const LoadResult one_theirs = load(trivial.port(), request, 1, 4000);
  g_figures["small_one_us"] = percentile(one_ours.latencies_ms, 0.5) * 1000.0;
  g_figures["small_one_trivial_us"] = percentile(one_theirs.latencies_ms, 0.5) * 1000.0;
  if (!ok) state.SkipWithError("a request failed");
  state.counters["calls/s"] = ours;
  state.counters["trivial/s"] = theirs;
  g_figures["small_ours"] = ours;
  g_figures["small_trivial"] = theirs;
}

void BM_GetProjectLatency10MB(benchmark::State& state) {
  ToolServer server(bench::big_project());
  const std::string request = server.request("get_project", "{}");
  LoadResult one, eight;
  for (auto _ : state) {
    one = load(server.port(), request, 1, 200);
    eight = load(server.port(), request, 8, 100);
  }
  if (!one.ok || !eight.ok) state.SkipWithError("a request failed");
  g_figures["big_p50_one"] = percentile(one.latencies_ms, 0.5);
  g_figures["big_p50_eight"] = percentile(eight.latencies_ms, 0.5);
  g_figures["big_eight_per_s"] = eight.per_second;
  state.counters["p50_1_ms"] = g_figures["big_p50_one"];
  state.counters["p50_8_ms"] = g_figures["big_p50_eight"];
}

void BM_Edit10MB(benchmark::State& state) {
  ToolServer server(bench::big_project());
  LoadResult edits;
  for (auto _ : state) {
    // Tempo 100, 101, ... so every call is a real change with its own save.
    std::vector<double> all;
    for (int i = 0; i < 60; ++i) {
      auto r = load(server.port(),
                    server.request("set_project", "{\"tempo_bpm\":" + std::to_string(100 + i) + "}"), 1, 1);
      if (!r.ok) state.SkipWithError("an edit failed");
      all.insert(all.end(), r.latencies_ms.begin(), r.latencies_ms.end());
    }
    edits.latencies_ms = std::move(all);
  }
  g_figures["edit_p50"] = percentile(edits.latencies_ms, 0.5);
  g_figures["edit_p99"] = percentile(edits.latencies_ms, 0.99);
  state.counters["p50_ms"] = g_figures["edit_p50"];
}

// Eight agents editing at once, each its own channel, every call a real change with its save.
void BM_EditEightClients10MB(benchmark::State& state) {
  ToolServer server(bench::big_project());
  constexpr int kClients = 8;
  constexpr int kEach = 40;
  std::vector<double> all;
  bool ok = true;
  const auto t0 = Clock::now();
  for (auto _ : state) {
    std::latch go(kClients);
    std::vector<std::vector<double>> lat(kClients);
    std::vector<double> first(kClients, NAN);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        int fd = connect_loopback(server.port());
        std::string buffer;
        go.arrive_and_wait();
        if (fd < 0) return;
        // The first round is timed apart: it holds the once-per-file costs (the format check reads the
        // whole file, the first save writes every record), not those of an edit.
        for (int i = -1; i < kEach; ++i) {
          const std::string args = "{\"channel\":\"ch" + std::to_string(c + 1) +
                                   "\",\"gain_db\":" + (i % 2 == 0 ? "-4.0" : "-3.5") + "}";
          const auto e0 = Clock::now();
          if (!exchange(fd, server.request("set_channel", args), buffer) ||
              buffer.find("\"isError\":true") != std::string::npos) {
            ok = false;
            break;
          }
          const double took = std::chrono::duration<double, std::milli>(Clock::now() - e0).count();
          if (i < 0)
            first[static_cast<std::size_t>(c)] = took;
          else
            lat[static_cast<std::size_t>(c)].push_back(took);
        }
        ::close(fd);
      });
    }
    for (auto& t : threads) t.join();
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    g_figures["edit8_first"] = *std::max_element(first.begin(), first.end());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!ok || all.size() != static_cast<std::size_t>(kClients * kEach)) state.SkipWithError("an edit failed");
  // The disk's own atomic replace of a file of that size, right after: a save can be no faster, and its
  // spread on a shared machine is the spread of the edits' waits.
  {
    const std::string bytes = *model::storage::project_to_bytes(bench::big_project());
    const fs::path file =
        fs::temp_directory_path() / ("tavrin-server-bench-" + std::to_string(::getpid()) + ".tavrin");
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
      const auto w0 = Clock::now();
      (void)model::storage::write_bytes_atomic(file, bytes);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
    }
    std::error_code ec;
    fs::remove(file, ec);
    g_figures["replace_p50"] = percentile(ms, 0.5);
    g_figures["replace_p99"] = percentile(ms, 0.99);
  }
  g_figures["edit8_p50"] = percentile(all, 0.5);
  g_figures["edit8_p99"] = percentile(all, 0.99);
  g_figures["edit8_per_s"] = static_cast<double>(all.size()) / seconds;
  state.counters["p50_ms"] = g_figures["edit8_p50"];
  state.counters["p99_ms"] = g_figures["edit8_p99"];
}

// Serialising the 10 MB project alone, the larger part of an edit's save (best and median of 15).
void BM_Serialise10MB(benchmark::State& state) {
  const model::Project project = bench::big_project();
  std::size_t bytes = model::storage::project_to_bytes(project)->size();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 15; ++i) {
      const auto t0 = Clock::now();
      auto out = model::storage::project_to_bytes(project, bytes);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      bytes = out->size();
      benchmark::DoNotOptimize(out);
    }
  }
  g_figures["serialise_ms"] = percentile(ms, 0.5);
  g_figures["serialise_best_ms"] = percentile(ms, 0.0);
  g_figures["serialise_mb"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_GetProjectEightClientsSmall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GetProjectLatency10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Edit10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EditEightClients10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Serialise10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// The system's load averages (1, 5 and 15 minutes): the machine may be shared.
std::string load_text() {
  double l[3] = {NAN, NAN, NAN};
  if (::getloadavg(l, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", l[0], l[1], l[2]);
  return text;
}

int main(int argc, char** argv) {
  ::setenv("TAVRIN_NO_AUDIO", "", 1);
  const std::string load_before = load_text();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto fig = [](const char* k) { return g_figures.count(k) ? g_figures[k] : NAN; };
  std::printf(
      "\nTool server at scale (load average %s before, %s after; throughput is the best of %d rounds):\n",
      load_before.c_str(), load_text().c_str(), kRounds);
  std::printf(
      "  get_project, 8 clients, small project: %.0f calls/s vs trivial server %.0f/s  [>= 50%%: ratio "
      "%.2f]\n",
      fig("small_ours"), fig("small_trivial"), fig("small_ours") / fig("small_trivial"));
  std::printf(
      "    one client alone: p50 %.1f us per call vs %.1f us on the trivial server; the protocol layer's "
      "share %.1f us\n",
      fig("small_one_us"), fig("small_one_trivial_us"), fig("small_handle_us"));
  std::printf(
      "  get_project, 10 MB project: p50 %.2f ms with 8 clients vs %.2f ms with one (%.0f calls/s)  [<= 3x: "
      "ratio %.2f]\n",
      fig("big_p50_eight"), fig("big_p50_one"), fig("big_eight_per_s"),
      fig("big_p50_eight") / fig("big_p50_one"));
  std::printf(
      "  set_project on a 10 MB project incl. fsync'd save: p50 %.2f ms, p99 %.2f ms  [p50 <= 20 ms: ratio "
      "%.2f]\n",
      fig("edit_p50"), fig("edit_p99"), fig("edit_p50") / 20.0);
  std::printf(
      "  set_channel from 8 clients at once on that project: p50 %.2f ms, p99 %.2f ms, %.1f edits/s  [p99 <= "
      "300 ms: ratio %.2f]\n",
      fig("edit8_p50"), fig("edit8_p99"), fig("edit8_per_s"), fig("edit8_p99") / 300.0);
  std::printf(
      "    the disk's own atomic replace of that file right after: p50 %.2f ms, p99 %.2f ms; the first round "
      "(format check, first save) apart: at most %.2f ms\n",
      fig("replace_p50"), fig("replace_p99"), fig("edit8_first"));
  std::printf("  serialising that project: median %.2f ms (best %.2f), %.0f MB/s for %.1f MB\n",
              fig("serialise_ms"), fig("serialise_best_ms"),
              fig("serialise_mb") * 1000.0 / fig("serialise_ms"), fig("serialise_mb"));
  return 0;
}
