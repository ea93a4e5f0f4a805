// The render cache: its byte budget while the files grow, its removal at every end of the process, and the
// removal of ended processes' folders at a start.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "agent/kept_audio.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/temp_cache.hpp"
#include "engine/factory.hpp"

namespace tavrin::agent::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClosed = "渲染缓存已经清掉了：程序正在退出，不再渲染。";

engine::RenderResult tone(std::size_t frames) {
  engine::RenderResult r;
  r.sample_rate = 48000;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 0.05));
    r.audio.push_back({v, v});
  }
  return r;
}

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    bytes += it->file_size(ec);
  return bytes;
}

// Runs `body` in a forked child (its own cache state, the same cache folder); its exit status, or 128 +
// the signal that ended it.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The budget is TAVRIN_RENDER_CACHE_MB when it is a positive integer, else the default; never more than a
// quarter of the cache file system's free space.
TEST(KeptCache, TheBudgetIsThePositiveIntegerAskedForElseTheDefault) {
  // The default, or the disk's quarter when that is less.
  const auto is_default = [](const CacheBudget& b) {
    return b.by_disk ? b.bytes < kDefaultCacheMb << 20 : b.bytes == kDefaultCacheMb << 20;
  };
  {
    const ScopedEnv unset("TAVRIN_RENDER_CACHE_MB", std::nullopt);
    EXPECT_TRUE(is_default(cache_budget()));
  }
  for (const char* ignored : {"0", "-3", "2.5", "abc", "", " 7", "99999999999999999999"}) {
    const ScopedEnv env("TAVRIN_RENDER_CACHE_MB", ignored);
    EXPECT_TRUE(is_default(cache_budget())) << ignored;
  }
  {
    const ScopedEnv env("TAVRIN_RENDER_CACHE_MB", "3");
    EXPECT_EQ(cache_budget().bytes, 3u << 20);
    EXPECT_FALSE(cache_budget().by_disk);
  }
  const ScopedEnv env("TAVRIN_RENDER_CACHE_MB", "17592186044415");  // 16 EiB: more than any disk
  EXPECT_TRUE(cache_budget().by_disk);
  EXPECT_LT(cache_budget().bytes, std::uint64_t{17592186044415} << 20);
}

// A streamed render too large with its stems keeps its mix alone, and its folder never holds more than
// the budget while it is written, on the rendering thread or on a writer thread. A producer that writes
// more than it announced is stopped at its reservation, leaving no file and no bytes held.
TEST(KeptCache, TheBudgetHoldsWhileTheFilesGrow) {
  const ScopedEnv budget("TAVRIN_RENDER_CACHE_MB", "4");
  ASSERT_EQ(kept_bytes(), 0u);
  const model::Project p = three_strips();
  struct Watch final : engine::RenderSink {
    std::uintmax_t most = 0;
    std::expected<void, std::string> mix(std::span<const dsp::StereoFrame>) override {
      most = std::max(most, folder_bytes(kept_folder()));
      return {};
    }
    std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
  };
  RenderRequest request;
  request.stems = true;
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    request.threads = threads;
    Watch watch;
    auto kept = render_files(p, request, std::make_unique<engine::DefaultFactory>(), RenderPlace{{&watch}});
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(fs::file_size((*kept)->mix), 58u + 8u * 48000u * 8u);
    EXPECT_TRUE((*kept)->stems.empty());
    ASSERT_TRUE((*kept)->over_budget);
    EXPECT_EQ((*kept)->over_budget->bytes, 4u << 20);
    EXPECT_GT(watch.most, 0u);
    EXPECT_LE(watch.most, 4u << 20);
    EXPECT_EQ(kept_bytes(), fs::file_size((*kept)->mix));
  }
  EXPECT_EQ(kept_bytes(), 0u);

  engine::RenderResult lying = tone(1000);
  lying.stems.push_back(engine::Stem{"Insert 1", tone(5000).audio, 0});
  auto refused = keep_result(lying, RenderPlace{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "渲染缓存：这次渲染要写的超出了预留的 16116 字节，停下了");
  EXPECT_TRUE(fs::is_empty(kept_folder()));
  EXPECT_EQ(kept_bytes(), 0u);
}

// The process's folder goes at its end: removed by the call (a render under way stops at its next write,
// no render makes a file after it, the call may come again), or by the exit hook the first render
// registered when the process just exits. A forked child's end leaves its parent's folder alone.
TEST(KeptCache, TheFolderGoesAtTheEndAndNothingComesAfter) {
  auto mine = keep_result(tone(4800), RenderPlace{});
  ASSERT_TRUE(mine) << mine.error();
  const int removed = in_child([&] {
    const std::uint64_t held = kept_bytes();
    auto kept = keep_result(tone(4800), RenderPlace{});
    if (!kept || !fs::exists((*kept)->mix)) return 2;
    struct RemoveMidway final : engine::RenderSink {
      std::size_t frames = 0;
      std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> f) override {
        if ((frames += f.size()) > 100000 && frames - f.size() <= 100000) remove_kept_renders();
        return {};
      }
      std::expected<void, std::string> finish(const engine::RenderSummary&) override { return {}; }
    } midway;
    RenderRequest request;
    request.threads = 4;
    auto cut = render_files(three_strips(), request, std::make_unique<engine::DefaultFactory>(),
                            RenderPlace{{&midway}});
    if (cut || cut.error() != kClosed) return 3;
    if (fs::exists(kept_folder())) return 4;
    remove_kept_renders();
    auto after = keep_result(tone(4800), RenderPlace{});
    if (after || after.error() != kClosed || fs::exists(kept_folder())) return 5;
    kept->reset();
    return kept_bytes() == held ? 0 : 6;
  });
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(fs::exists((*mine)->mix));

  const pid_t exiting = ::fork();
  if (exiting == 0) {
    auto kept = keep_result(tone(4800), RenderPlace{});
    std::exit(kept && fs::exists((*kept)->mix) ? 0 : 2);
  }
  int status = 0;
  ::waitpid(exiting, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(kept_folder().parent_path() / std::to_string(exiting)));
  EXPECT_TRUE(fs::exists((*mine)->mix));
}

// A start removes the folders of processes that no longer run (also one caught while being removed);
// those of running processes, this one's among them, and names that are no process's stay.
TEST(KeptCache, AStartRemovesTheFoldersOfEndedProcesses) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path root = kept_folder().parent_path();
  struct Case {
    std::string name;
    bool stays;
  };
  const std::vector<Case> cases = {
      {std::to_string(ended), false},
      {std::to_string(ended) + ".gone", false},
      {std::to_string(::getppid()), true},
      {std::to_string(::getpid()), true},
      {"notes", true},
      {std::to_string(ended) + "x", true},
  };
  for (const Case& c : cases) {
    fs::create_directories(root / c.name);
    std::ofstream(root / c.name / "1-1.wav") << "RIFF";
  }
  sweep_kept_renders();
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(root / c.name), c.stays) << c.name;
    if (c.name != std::to_string(::getpid())) fs::remove_all(root / c.name);
  }
}

}  // namespace
}  // namespace tavrin::agent::testing
