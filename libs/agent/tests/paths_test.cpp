// The data folder and random text.
#include "agent/paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "agent/server/random.hpp"

namespace tavrin::agent {
namespace {

TEST(AppPaths, DataAndCacheFoldersFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  // An absent key means the variable is unset, while "" means set but empty. The rows rely on the
  // difference: an empty TAVRIN_HOME falls through to HOME, yet an empty HOME is kept and yields
  // relative paths.
  struct Case {
    Env env;
    std::string home;
    std::string cache;
  };
  // TAVRIN_HOME is taken whole, without a tavrin suffix, and does not move the cache. XDG values
  // that are relative or empty fall back to the folder under HOME; with HOME unset, TMPDIR
  // replaces it, then /tmp.
  const std::vector<Case> cases = {
      {{{"TAVRIN_HOME", "/t/h"}, {"HOME", "/u"}, {"XDG_DATA_HOME", "/x"}}, "/t/h", "/u/.cache/tavrin"},
      {{{"TAVRIN_HOME", ""}, {"HOME", "/u"}}, "/u/.local/share/tavrin", "/u/.cache/tavrin"},
      {{{"HOME", "/u"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}},
       "/x/data/tavrin",
       "/x/cache/tavrin"},
      {{{"HOME", "/u"}, {"XDG_DATA_HOME", "relative"}, {"XDG_CACHE_HOME", "relative"}},
       "/u/.local/share/tavrin",
       "/u/.cache/tavrin"},
      {{{"HOME", "/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}},
       "/u/.local/share/tavrin",
       "/u/.cache/tavrin"},
      {{{"HOME", ""}}, ".local/share/tavrin", ".cache/tavrin"},
      {{{"TMPDIR", "/var/tmp/me"}}, "/var/tmp/me/.local/share/tavrin", "/var/tmp/me/.cache/tavrin"},
      {{}, "/tmp/.local/share/tavrin", "/tmp/.cache/tavrin"},
  };
  for (const auto& c : cases) {
    const AppPaths::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto paths = AppPaths::detect_with(env);
    EXPECT_EQ(paths.home, c.home);
    EXPECT_EQ(paths.agent_dir(), std::filesystem::path(c.home) / "agent");
    EXPECT_EQ(paths.presets_dir(), std::filesystem::path(c.home) / "presets");
    EXPECT_EQ(AppPaths::cache_dir_with(env), c.cache);
  }
}

// True for an empty text as well, so callers check the length separately.
bool is_lower_hex(const std::string& s) {
  return s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(RandomHex, SixtyFourDistinctHexDigits) {
  // Shared by both generators, so a repeat between them fails too.
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    for (const std::string& h : {random_hex(), random_hex_fallback()}) {
      EXPECT_EQ(h.size(), 64u);
      EXPECT_TRUE(is_lower_hex(h)) << h;
      EXPECT_TRUE(seen.insert(h).second) << "repeated " << h;
    }
  }
  // The explicit length is needed because the first byte is NUL, where a plain C string would end.
  EXPECT_EQ(hex_text(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

}  // namespace
}  // namespace tavrin::agent
