// The call log: line form, shortening, rotation and failures that stay silent.
#include "agent/server/calllog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json_read.hpp"

namespace tavrin::agent {
namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavrin-calllog-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(Shorten, CutsLongStringsAtEveryDepth) {
  const std::string s301 = repeat("a", 301), s300 = repeat("b", 300), zh200 = repeat("\xE5\x92\x8C", 200);
  const std::string cut = repeat("a", 300) +
                          "\xE2\x80\xA6\xEF\xBC\x88"
                          "301 \xE5\xAD\x97\xEF\xBC\x89";
  EXPECT_EQ(shorten(Json(s301)), Json(cut));
  EXPECT_EQ(shorten(Json(s300)), Json(s300));
  EXPECT_EQ(shorten(Json(zh200)), Json(zh200));
  const std::string zh301 = repeat("\xE5\x92\x8C", 301);
  EXPECT_EQ(shorten(Json(zh301)).get<std::string>(), repeat("\xE5\x92\x8C", 300) +
                                                         "\xE2\x80\xA6\xEF\xBC\x88"
                                                         "301 \xE5\xAD\x97\xEF\xBC\x89");

  Json nested = Json::object();
  nested["z"] = Json::array({s301, 1, Json::object({{"deep", Json::array({s301})}})});
  nested["a"] = nullptr;
  nested["b"] = 2.5;
  Json want = Json::object();
  want["z"] = Json::array({cut, 1, Json::object({{"deep", Json::array({cut})}})});
  want["a"] = nullptr;
  want["b"] = 2.5;
  const Json got = shorten(nested);
  EXPECT_EQ(got, want);
  EXPECT_EQ(base::json_text(got).substr(0, 6), "{\"z\":[");  // member order kept
}

TEST(CallLog, LineMembersInOrder) {
  CallLog log("unused/calls.log");
  Json args = Json::object();
  args["pattern"] = "p1";
  args["bars"] = "1-4";
  EXPECT_EQ(
      log.line(1700000000123, "claude", "get_pattern", args, true, "p1 4 bars", 1999999us),
      R"({"time":"1700000000123","client":"claude","tool":"get_pattern","args":{"pattern":"p1","bars":"1-4"},)"
      R"("ok":true,"result":"p1 4 bars","ms":1999})");
  CallLog sorted("unused/calls.log", base::KeyOrder::sorted);
  EXPECT_EQ(sorted.line(0, "", "x", Json::array(), false, "unknown tool x", 0ns),
            R"({"args":[],"client":"","ms":0,"ok":false,"result":"unknown tool x","time":"0","tool":"x"})");
  EXPECT_EQ(log.rotated_path(), fs::path("unused/calls.1.log"));
}

TEST(CallLog, AppendsLinesAndCreatesTheFolder) {
  TempDir dir;
  const fs::path p = dir.path() / "agent" / "calls.log";
  CallLog log(p);
  EXPECT_TRUE(fs::is_directory(p.parent_path()));
  EXPECT_FALSE(fs::exists(p));
  log.append("c", "get_project", Json::object({{"long", repeat("x", 400)}}), true, "ok", 5ms);
  log.append("c", "nope", Json::object(), false, "unknown tool nope", 0ms);
  log.flush();
  const auto lines = read_lines(p);
  ASSERT_EQ(lines.size(), 2u);
  auto first = base::parse_json(lines[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["tool"], "get_project");
  EXPECT_EQ((*first)["ms"], 5);
  EXPECT_EQ((*first)["args"]["long"].get<std::string>().size(), 300u + std::string("…（400 字）").size());
  const std::string time = (*first)["time"].get<std::string>();
  EXPECT_FALSE(time.empty());
  EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(base::parse_json(lines[1])->at("ok"), false);
}

// Only the arguments' strings were cut: a long tool or client name, or thousands of short arguments,
// made a line of any length.
TEST(CallLog, EveryLineIsBoundedAsAWhole) {
  CallLog log("calls.log");
  const std::string name = repeat("n", 100000);
  Json many = Json::array();
  for (int i = 0; i < 20000; ++i) many.push_back("x");
  const std::string named = log.line(1, name, name, Json::object(), false, name, 0ms);
  const std::string crowded = log.line(1, "c", "t", Json::object({{"list", many}}), true, "ok", 0ms);
  EXPECT_LT(named.size(), 4096u);
  EXPECT_LT(crowded.size(), 4096u);
  EXPECT_NE(named.find(repeat("n", 300) + "…（100000 字）"), std::string::npos);
  auto parsed = base::parse_json(crowded);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE((*parsed)["args"].get<std::string>().starts_with(R"({"list":["x","x",)"));
  // A line within the bound keeps its arguments as they are.
  EXPECT_EQ(base::parse_json(log.line(1, "c", "t", Json::object({{"a", 1}}), true, "ok", 0ms))->at("args"),
            Json::object({{"a", 1}}));
}

TEST(CallLog, RotatesPastEightMebibytes) {
  TempDir dir;
  const fs::path p = dir.path() / "calls.log";
  CallLog log(p);
  { std::ofstream(log.rotated_path()) << "older\n"; }
  // Exactly the threshold: no rotation yet.
  { std::ofstream(p) << ""; }
  fs::resize_file(p, CallLog::kRotateBytes);
  log.append("", "a", nullptr, true, "", 0ms);
  log.flush();
  EXPECT_EQ(read_lines(log.rotated_path()), std::vector<std::string>{"older"});
  // Now one line over: the file moves to calls.1.log (replacing it) and a fresh file holds the new line.
  const auto big = fs::file_size(p);
  EXPECT_GT(big, CallLog::kRotateBytes);
  log.append("", "b", nullptr, true, "", 0ms);
  log.flush();
  EXPECT_EQ(fs::file_size(log.rotated_path()), big);
  const auto lines = read_lines(p);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(base::parse_json(lines[0])->at("tool"), "b");
}

// The file stays open between appends, but the path decides where a line goes: a log that someone
// removed, rotated away or replaced by a link is not written through the old handle.
TEST(CallLog, FollowsThePathNotTheOpenFile) {
  TempDir dir;
  const fs::path p = dir.path() / "calls.log";
  CallLog log(p);
  log.append("", "a", nullptr, true, "", 0ms);
  log.flush();
  fs::rename(p, dir.path() / "moved.log");  // another process rotated it
  log.append("", "b", nullptr, true, "", 0ms);
  log.flush();
  EXPECT_EQ(read_lines(dir.path() / "moved.log").size(), 1u);
  ASSERT_EQ(read_lines(p).size(), 1u);
  EXPECT_EQ(base::parse_json(read_lines(p)[0])->at("tool"), "b");
  fs::remove(p);
  log.append("", "c", nullptr, true, "", 0ms);
  log.flush();
  ASSERT_EQ(read_lines(p).size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link in its place is not followed: the line is lost, the link's target untouched.
  fs::remove(p);
  { std::ofstream(dir.path() / "target") << "keep\n"; }
  fs::create_symlink(dir.path() / "target", p);
  log.append("", "d", nullptr, true, "", 0ms);
  log.flush();
  EXPECT_EQ(read_lines(dir.path() / "target"), std::vector<std::string>{"keep"});
}

TEST(CallLog, FailuresAreSilent) {
  TempDir dir;
  { std::ofstream(dir.path() / "file") << "x"; }
  CallLog under_file(dir.path() / "file" / "agent" / "calls.log");
  under_file.append("", "t", nullptr, true, "", 0ms);  // no folder can exist there: nothing happens
  if (::geteuid() != 0) {
    fs::create_directories(dir.path() / "ro");
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    CallLog read_only(dir.path() / "ro" / "calls.log");
    read_only.append("", "t", nullptr, true, "", 0ms);
    read_only.flush();
    EXPECT_FALSE(fs::exists(dir.path() / "ro" / "calls.log"));
  }
}

// The lines are written by the log's own thread: dropping the log writes every line appended before,
// in each caller's order, none interleaved.
TEST(CallLog, ConcurrentAppendsNeverInterleaveAndDroppingWritesThemAll) {
  TempDir dir;
  {
    CallLog log(dir.path() / "calls.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i)
          log.append("c" + std::to_string(t), std::to_string(i), Json::object({{"text", repeat("y", 1000)}}),
                     true, "r", 1ms);
      });
    for (auto& t : threads) t.join();
  }
  const auto lines = read_lines(dir.path() / "calls.log");
  ASSERT_EQ(lines.size(), 400u);
  std::map<std::string, int> next;
  for (const auto& l : lines) {
    auto j = base::parse_json(l);
    ASSERT_TRUE(j) << l;
    int& n = next[(*j)["client"].get<std::string>()];
    EXPECT_EQ((*j)["tool"], std::to_string(n));
    ++n;
  }
  // Lines queued while the writer is busy go out with the next batch; a flush waits for them.
  CallLog log(dir.path() / "again.log");
  for (int i = 0; i < 100; ++i) log.append("", "t", nullptr, true, "", 0ms);
  log.flush();
  EXPECT_EQ(read_lines(dir.path() / "again.log").size(), 100u);
}

}  // namespace
}  // namespace tavrin::agent
