// The new-project dialog's tempo reading, meter choices and the project it creates.
#include "dialogs/new_project.hpp"

#include <gtest/gtest.h>

namespace tavrin::app::dialogs {
namespace {

TEST(NewProject, TempoTable) {
  const std::string number = "速度要写成数字，例如 90";
  const std::string range = "速度要在 20–300 BPM 之间";
  struct Case {
    std::string_view text;
    std::optional<double> tempo;
    std::string error;
  };
  // The rows pin the order of the steps. "99.95" becomes 100.0 while "120,5" keeps its half, which
  // fits rounding to tenths, yet "300.04" is refused although it would round to 300.0: the limits
  // apply to the number as typed. "inf" and "nan" do read as numbers, so they get the range text,
  // not the number text. The suffix may be repeated, but "Bpm" in mixed case isn't one.
  const Case cases[] = {
      {"120", 120.0, {}},      {"  120  ", 120.0, {}},
      {"120BPM", 120.0, {}},   {"120 bpm", 120.0, {}},
      {"120bpm", 120.0, {}},   {"120,5", 120.5, {}},
      {"99.95", 100.0, {}},    {"20", 20.0, {}},
      {"300", 300.0, {}},      {"\u3000128\u3000", 128.0, {}},
      {"90BPMBPM", 90.0, {}},  {"19.9", {}, range},
      {"300.04", {}, range},   {"inf", {}, range},
      {"nan", {}, range},      {"1e9", {}, range},
      {"abc", {}, number},     {"", {}, number},
      {"120 Bpm", {}, number}, {"1,2,3", {}, number},
  };
  for (const auto& c : cases) {
    const auto got = parse_tempo(c.text);
    if (c.tempo) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_DOUBLE_EQ(*got, *c.tempo) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    }
  }
  // Ties the default text to the parser: a new default that parse_tempo refuses fails here.
  EXPECT_TRUE(parse_tempo(kDefaultTempoText));
}

TEST(NewProject, MeterSegments) {
  EXPECT_EQ(meter_segment(model::Meter{2, 4}), 0u);
  EXPECT_EQ(meter_segment(model::Meter{6, 8}), 3u);
  // A meter without a segment gives no index, so callers must handle the empty case.
  EXPECT_EQ(meter_segment(model::Meter{7, 8}), std::nullopt);
}

TEST(NewProject, CreatedProjectHasTwoSendStrips) {
  const model::Key a_minor = model::Key::from_str("A minor").value();
  const model::Project p = new_project("  ", 90.0, model::Meter{4, 4}, a_minor);
  EXPECT_EQ(p.name, "未命名工程");
  EXPECT_EQ(p.tempo_bpm, 90.0);
  EXPECT_EQ(p.key, a_minor);
  EXPECT_EQ(p.meter, (model::Meter{4, 4}));
  // The size must hold before the sends are read by index; they sit last, at 8 and 9.
  ASSERT_EQ(p.mixer.tracks.size(), 10u);
  const auto& reverb = *p.mixer.tracks[8];
  const auto& delay = *p.mixer.tracks[9];
  EXPECT_EQ(reverb.name, "混响");
  EXPECT_EQ(delay.name, "延迟");
  EXPECT_TRUE(reverb.is_send && delay.is_send);
  ASSERT_EQ(reverb.effects.size(), 1u);
  ASSERT_EQ(delay.effects.size(), 1u);
  EXPECT_EQ(reverb.effects[0].id, model::EffectId("fx1"));
  EXPECT_EQ(reverb.effects[0].kind, model::EffectKind::Reverb);
  EXPECT_EQ(reverb.effects[0].params, (model::ParamMap{{"mix", 100.0f}}));
  EXPECT_EQ(delay.effects[0].id, model::EffectId("fx2"));
  EXPECT_EQ(delay.effects[0].kind, model::EffectKind::Delay);
  // With fx1 and fx2 taken, the counter stands at 3, so the next id doesn't collide with them.
  EXPECT_EQ(p.ids.effect, 3u);

  EXPECT_EQ(new_project(" Song ", 120.0, model::Meter{6, 8}, std::nullopt).name, "Song");
  EXPECT_EQ(new_project("x", 120.0, model::Meter{6, 8}, std::nullopt).meter, (model::Meter{6, 8}));
  // A lower number of 6 or an upper number of 33 is not kept: the whole meter falls back to 4/4,
  // not just the bad half.
  EXPECT_EQ(new_project("x", 120.0, model::Meter{5, 6}, std::nullopt).meter, (model::Meter{4, 4}));
  EXPECT_EQ(new_project("x", 120.0, model::Meter{33, 4}, std::nullopt).meter, (model::Meter{4, 4}));
  EXPECT_FALSE(new_project("x", 120.0, model::Meter{4, 4}, std::nullopt).key);
}

}  // namespace
}  // namespace tavrin::app::dialogs
