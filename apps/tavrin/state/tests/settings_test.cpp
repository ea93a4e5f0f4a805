/*
 * Checks how Settings reads and writes its file, using real files below a temporary home. One test
 * feeds load a table of texts and expects either the full value or the plain defaults. The other
 * compares the saved bytes, then checks that saving leaves a neighbour's temporary file alone and
 * that a typing change keeps the stored pace.
 */
#include "state/settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fsio.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::testing {
namespace {

namespace fs = std::filesystem;

TEST(Settings, ReadingIsAllOrNothing) {
  TempHome home;
  const fs::path file = home.root() / "settings.json";
  struct Case {
    const char* text;
    Settings want;
  };
  const Settings defaults;
  // Several faulty rows carry a valid "slow" beside the fault, so a load that kept the good half
  // would show up as Slow. Octave 12 and velocity 0 come back as written: load does not clamp,
  // Typing::apply_settings does.
  const std::vector<Case> cases = {
      {R"({"demo_pace":"slow"})", {DemoPace::Slow, {}}},
      {R"({"demo_pace":"off","typing":{"octave":12,"velocity":0,"quantize":"eighth"},"x":[1]})",
       {DemoPace::Off, {12, 0, Quantize::Eighth}}},
      {R"(["slow",[3,90]])", {DemoPace::Slow, {3, 90, Quantize::Off}}},
      {" \r\n{}\t", defaults},
      {R"({"demo_pace":"Slow"})", defaults},
      {R"({"demo_pace":"fast"})", defaults},
      {R"({"demo_pace":"slow","typing":{"octave":200}})", defaults},
      {R"({"demo_pace":"slow","demo_pace":"off"})", defaults},
      {R"({"demo_pace":"slow"} x)", defaults},
      {R"("slow")", defaults},
  };
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before load
    // opens the file.
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(Settings::load(file), c.want) << c.text;
  }
  EXPECT_EQ(Settings::load(home.root() / "missing.json"), defaults);
}

TEST(Settings, SaveWritesTheFixedLayoutAndKeepsTheOtherPart) {
  TempHome home;
  // Nothing here creates a and b, so save has to make the folders itself.
  const fs::path file = home.root() / "a" / "b" / "settings.json";
  Settings s;
  s.typing.octave = -3;
  ASSERT_TRUE(s.save(file));
  EXPECT_EQ(base::read_file(file).value(),
            "{\n  \"demo_pace\": \"normal\",\n  \"typing\": {\n    \"octave\": -3,\n    \"velocity\": 100,\n"
            "    \"quantize\": \"off\"\n  }\n}");
  EXPECT_FALSE(fs::exists(file.parent_path() / "settings.json.tmp"));
  // Another window's temporary file in the folder is neither used nor removed; nothing of ours stays.
  std::ofstream(file.parent_path() / "settings.json.tmp") << "theirs";
  ASSERT_TRUE(s.save(file));
  EXPECT_EQ(base::read_file(file.parent_path() / "settings.json.tmp").value(), "theirs");
  // The two entries are settings.json and the planted temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 2);

  // A typing change keeps the pace as the file holds it; unknown keys disappear.
  std::ofstream(file, std::ios::trunc) << R"({"demo_pace":"slow","typing":{"octave":12},"other":1})";
  ASSERT_TRUE(save_typing_settings(file, TypingSettings{8, 100, Quantize::Off}));
  EXPECT_EQ(Settings::load(file), (Settings{DemoPace::Slow, {8, 100, Quantize::Off}}));
  EXPECT_EQ(base::read_file(file).value().find("other"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::app::testing
