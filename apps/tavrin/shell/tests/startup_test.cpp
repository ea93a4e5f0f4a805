// Start-up without a window: "--version", the window's first place, the environment switches and the
// settings the root takes from the data folder.
#include "shell/startup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "state/demo.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::shell {
namespace {

using testing::FakePort;
using testing::TempHome;

TEST(Startup, VersionOnlyForTheWholeArgument) {
  using V = std::vector<std::string>;
  EXPECT_EQ(kVersionLine, "Tavrin 0.3.0\n");
  // The flag may stand at any position, but the comparison is exact: a longer word, another case
  // or a leading space does not match.
  EXPECT_TRUE(wants_version(V{"tavrin", "--version"}));
  EXPECT_TRUE(wants_version(V{"tavrin", "-x", "--version"}));
  EXPECT_FALSE(wants_version(V{"tavrin", "--versions"}));
  EXPECT_FALSE(wants_version(V{"tavrin", "--Version"}));
  EXPECT_FALSE(wants_version(V{"tavrin", " --version"}));
  EXPECT_FALSE(wants_version(V{"tavrin"}));
}

TEST(Startup, WindowBoundsShrinkToTheDisplayAndCentre) {
  EXPECT_EQ(window_bounds(Rect{0, 0, 1280, 800}), (Rect{0, 0, 1280, 800}));
  // The window keeps 1440×900 when the display has room, and half of what is left over goes on
  // each side: (2560 − 1440) / 2 = 560 and (1440 − 900) / 2 = 270.
  EXPECT_EQ(window_bounds(Rect{0, 0, 2560, 1440}), (Rect{560, 270, 1440, 900}));
  // A display that does not start at 0,0 adds its own origin: 100 + 240 = 340 and 50 + 90 = 140.
  EXPECT_EQ(window_bounds(Rect{100, 50, 1920, 1080}), (Rect{340, 140, 1440, 900}));
  EXPECT_EQ(window_bounds(std::nullopt), (Rect{0, 0, 1440, 900}));
}

// Sets a variable, or removes it for nullopt, until the end of the scope. The environment belongs
// to the whole process, so the destructor puts back the earlier state, and a variable that was
// absent becomes absent again.
struct EnvVar {
  std::string name;
  std::optional<std::string> old;
  EnvVar(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    // Copied before the change below, because setenv and unsetenv may invalidate the pointer
    // getenv returned.
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

TEST(Startup, SwitchesAreSetEvenWhenEmpty) {
  {
    EnvVar a("TAVRIN_NO_AUDIO", ""), b("TAVRIN_NO_AGENT", "");
    EXPECT_TRUE(audio_disabled());
    EXPECT_TRUE(agent_disabled());
  }
  // Removed explicitly, so the result does not depend on the environment the tests were started
  // from.
  EnvVar a("TAVRIN_NO_AUDIO", std::nullopt), b("TAVRIN_NO_AGENT", std::nullopt);
  EXPECT_FALSE(audio_disabled());
  EXPECT_FALSE(agent_disabled());
}

TEST(Startup, FinishRootTakesFoldersSettingsAndNoAgentWhenSwitchedOff) {
  struct Case {
    std::string typing;
    int octave, velocity;
  };
  // Each pair lies outside the range on one side: octaves end up within 0 to 8 and velocities
  // within 1 to 127.
  const Case cases[] = {
      {R"({"octave": -2, "velocity": 0, "quantize": "eighth"})", 0, 1},
      {R"({"octave": 12, "velocity": 200, "quantize": "eighth"})", 8, 127},
  };
  for (const Case& c : cases) {
    TempHome home;
    EnvVar no_agent("TAVRIN_NO_AGENT", "");
    const auto data = home.root() / "data";
    std::filesystem::create_directories(data);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before finish_root reads it.
    std::ofstream(data / "settings.json") << R"({"demo_pace": "slow", "typing": )" << c.typing << "}";
    RootState root(demo::night_flight(), std::make_unique<FakePort>(), std::make_shared<ManualClock>());
    finish_root(root, data, std::nullopt);
    EXPECT_EQ(root.autosave_dir, data / "autosave");
    EXPECT_EQ(root.recent_file, data / "recent.json");
    EXPECT_TRUE(root.screens.home);
    EXPECT_EQ(root.state().typing.octave, c.octave) << c.typing;
    EXPECT_EQ(root.state().typing.velocity, c.velocity) << c.typing;
    EXPECT_EQ(root.state().typing.quantize, Quantize::Eighth);
    EXPECT_EQ(root.state().settings_path, data / "settings.json");
    EXPECT_FALSE(root.agent().conn);
    EXPECT_FALSE(std::filesystem::exists(data / "agent" / "server.json"));
  }
}

TEST(Startup, WithoutADataFolderNothingIsKept) {
  RootState root(demo::night_flight(), std::make_unique<FakePort>(), std::make_shared<ManualClock>());
  EnvVar no_agent("TAVRIN_NO_AGENT", "1");
  finish_root(root, std::nullopt, std::nullopt);
  EXPECT_FALSE(root.autosave_dir);
  EXPECT_FALSE(root.recent_file);
  EXPECT_FALSE(root.state().settings_path);
}

}  // namespace
}  // namespace tavrin::app::shell
