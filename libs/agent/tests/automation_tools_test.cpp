// The automation tools automate and get_automation through the tool call path over the in-memory host,
// and the argument forms they share: targets, explicit points, generated shapes, values and selectors.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent/catalog/catalog.hpp"
#include "agent/tests/write_tools_fixture.hpp"
#include "agent/text/text_automation.hpp"
#include "agent/tools/automation_args.hpp"
#include "agent/tools/read_automation.hpp"
#include "agent/tools/write_automation.hpp"
#include "base/json_read.hpp"
#include "base/numtext.hpp"
#include "model/params.hpp"

namespace tavrin::agent {
namespace {

using automation::AutomationSel;
using automation::PointArg;
using automation::ShapeArg;
using automation::TargetArg;
using model::CurveShape;

// Dereferences unchecked: the text must be valid JSON, though its fields may be wrong for the tool
// under test.
Json js(std::string_view text) {
  return *base::parse_json(text);
}

// A project with a synth channel ch1 "Bass" on strip 1, a delay fx1 on strip 1, a send from strip 3 to 5
// and a four-bar pattern p1 "Verse" next to the one-bar p2 "Drop".
class AutomationToolsTest : public testing::WriteToolTest {
 protected:
  // Installs the two tools from their catalogue rows and implementations, then fills the project.
  // The document is then at revision 1 with no undo step, and the revision numbers and undo counts
  // expected in the tests start from there.
  void SetUp() override {
    std::vector<ToolSpec> tools;
    for (std::string_view name : {"automate", "get_automation"}) {
      auto spec = to_spec(*find_row(name), *automation_tool_impl(name));
      ASSERT_TRUE(spec.has_value()) << spec.error();
      tools.push_back(std::move(*spec));
    }
    install(std::move(tools));
    using model::MixerTrackRef;
    namespace op = model::op;
    // `MixerTrackRef::track` counts from 0 while tools count from 1: track(0) is m1, and track(2)
    // with destination 5 is what the tools call m3.send_5. Pattern p1 is already there and is just
    // renamed and lengthened; `AddPattern` then makes p2.
    std::vector<model::Op> ops = {
        op::AddChannel{"Bass", model::Instrument::synth(), {}, 0, {}},
        op::AddEffect{MixerTrackRef::track(0), model::EffectKind::Delay, {}, {}, {}},
        op::SetSend{MixerTrackRef::track(2), 5, -6.0f, {}},
        op::SetPattern{model::PatternId("p1"), "Verse", 4}, op::AddPattern{"Drop", 1}};
    ASSERT_TRUE(host.doc.edit_batch("setup", std::move(ops), false));
  }

  std::string text(const Json& args) {
    Reply r = call("get_automation", args);
    EXPECT_FALSE(r.is_error) << r.first_text();
    return std::string(r.first_text());
  }
  // Revision and warnings are taken out so that the dumps compare nothing but lanes and clips.
  Json json(Json args) {
    args["format"] = "json";
    Json r = ok("get_automation", args);
    r.erase("revision");
    r.erase("warnings");
    return r;
  }
  // Looks a lane up by the model's own target; null when the pattern has no such lane. The pointer
  // leads into the project, so ask again after an edit.
  const model::AutomationLane* lane(std::string_view pattern, const model::ParamTarget& target) {
    return project().automation_lane(model::PatternId(pattern), target);
  }
};

const model::ParamTarget kCutoff = model::ParamTarget::instrument(model::ChannelId("ch1"), "flt_cutoff");

// ---------------------------------------------------------------------------------------------------
// Targets

TEST_F(AutomationToolsTest, TargetsResolveToTheirShortText) {
  // Names are trimmed and tool aliases accepted: " volume ", "level_db" and "fader" all end as
  // volume, and "bass" finds "Bass". send_5 resolves while send_4 does not, because the strip has
  // a send to 5 alone.
  struct Case {
    std::string_view arg;
    std::string_view expected;  // target text, or the error
  } cases[] = {
      {R"({"channel":"ch1","param":" volume "})", "ch1.volume"},
      {R"({"channel":"bass","param":"pan"})", "ch1.pan"},
      {R"({"channel":"ch1","param":"level_db"})", "ch1.volume"},
      {R"({"channel":"ch1","param":"flt_cutoff"})", "ch1.flt_cutoff"},
      {R"({"mixer":"master","param":"volume"})", "master.volume"},
      {R"({"mixer":1,"param":"fader"})", "m1.volume"},
      {R"({"mixer":"m2","param":"pan"})", "m2.pan"},
      {R"({"mixer":3,"param":"send_5"})", "m3.send_5"},
      {R"({"effect":"fx1","param":"mix"})", "fx1.mix"},
      {R"({"mixer":2,"param":"gain_db"})", "m2.volume 没有参数「gain_db」；能自动化的有：volume、pan"},
      {R"({"mixer":3,"param":"send_4"})", "m3.send_4 没有参数「send_4」；能自动化的有：volume、pan"},
      {R"({"channel":"ch1","param":"fader_db"})",
       "ch1.fader_db 没有参数「fader_db」；能自动化的有：volume、pan、osc1_on"},
      {R"({"effect":"fx9","param":"mix"})", "没有效果 fx9；get_mixer 列出每条混音轨的效果"},
      {R"({"effect":"fx1","param":"wet"})",
       "fx1.wet 没有参数「wet」；能自动化的有：sync、div、time、feedback、mix、highcut、mode"},
      {R"({"channel":"ch1","mixer":1,"param":"pan"})",
       "target 要给且只给 channel、effect、mixer 之一，再加 param"},
      {R"({"param":"pan"})", "target 要给且只给 channel、effect、mixer 之一，再加 param"},
      {R"({"channel":"ch9","param":"pan"})", "没有通道 ch9；现有：ch1 \"Bass\""},
      {R"({"mixer":99,"param":"pan"})", "没有混音轨 99：混音轨写 1–8 的编号、名字或 \"master\""},
  };
  for (const Case& c : cases) {
    auto arg = base::JsonRead<TargetArg>::read(js(c.arg));
    // Reading succeeds even for a target with two owners or none; the rule of exactly one owner is
    // applied by `resolve_target`, so those errors are expected from the next call.
    ASSERT_TRUE(arg.has_value()) << c.arg;
    auto r = automation::resolve_target(project(), *arg);
    // Success and failure share one string, so a row needs a single expectation. An unexpected
    // error then shows up as readable text in the failure message.
    std::string got = r ? automation::target_text(r->target) : r.error();
    // The parameter lists of a channel are long; compare their start.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.arg;
    if (r) {
      EXPECT_NE(r->desc, nullptr);
    }
  }
  // "Volume" is not an alias: it names an instrument parameter and the error lists the synth's table.
  auto upper = automation::resolve_target(
      project(), *base::JsonRead<TargetArg>::read(js(R"({"channel":"ch1","param":"Volume"})")));
  ASSERT_FALSE(upper.has_value());
  EXPECT_TRUE(
      upper.error().starts_with("ch1.Volume 没有参数「Volume」；能自动化的有：volume、pan、osc1_on、"));
  // Entries are counted by their separators, with 1 to start because n entries have n-1
  // separators. Stepping one byte on lands inside the three-byte separator, where it cannot match
  // a second time.
  std::size_t listed = 1;
  for (std::size_t at = 0; (at = upper.error().find("、", at)) != std::string::npos; at += 1) ++listed;
  // The 2 stands for volume and pan, which come before the synth's own parameters.
  EXPECT_EQ(listed, 2 + model::synth_params().size());
}

// ---------------------------------------------------------------------------------------------------
// Values, rates, points and shapes

const model::ParamDesc& param(model::ParamTable table, std::string_view id) {
  return *model::find_param(table, id);
}
const model::ParamDesc& delay(std::string_view id) {
  return param(model::effect_params(model::EffectKind::Delay), id);
}

// Text for a choice is matched against its labels, trimmed and without regard to case: "1/8d"
// gives index 2, while the text "2" is refused although the number 2 passes. On/off words become 1
// and 0. Text that reads as NaN gets an error of its own, different from text that is no number.
TEST(AutomationValues, AgentValuesBecomeParameterNumbers) {
  struct Case {
    std::string_view param;  // of the delay
    std::string_view value;
    std::string_view expected;  // the number's text, or the error
  } cases[] = {
      {"div", R"(" 1/16 ")", "0"},
      {"div", R"("1/8d")", "2"},
      {"div", "2", "2"},
      {"div", "9", "9"},  // numbers are taken without a check
      {"div", R"("2")", "第 1 个点：div 没有选项「2」；可选：1/16、1/8、1/8D、1/4、1/4D、1/2"},
      {"mix", "true", "1"},
      {"mix", R"(" ON ")", "1"},
      {"mix", R"("False")", "0"},
      {"mix", R"("1e3")", "1000"},
      {"mix", R"("-2.5")", "-2.5"},
      {"mix", R"("nan")", "第 1 个点：不是一个数"},
      {"mix", R"("50%")", "第 1 个点：mix 要是数字（0..100%），收到「50%」"},
      {"time", R"(" 20 Hz")", "第 1 个点：time 要是数字（1..2000ms），收到「20 Hz」"},
      {"mix", "null", "第 1 个点：mix 要是数字或选项名"},
      {"mix", "[1]", "第 1 个点：mix 要是数字或选项名"},
  };
  for (const Case& c : cases) {
    auto v = automation::value_of(delay(c.param), js(c.value), "第 1 个点");
    EXPECT_EQ(v ? base::float_text(*v) : v.error(), c.expected) << c.param << " " << c.value;
  }
}

// With 3840 ticks to the bar, 1/8 is 3840 / 8 = 480; a triplet takes two thirds (320) and a dotted
// value one and a half (720). A fraction may have a decimal numerator, 1.5/8 = 720, but bars must
// be whole. 1/1000000 is far below one tick and is refused.
TEST(AutomationValues, RateTexts) {
  struct Case {
    std::string_view rate;
    model::Ticks ticks;  // 0: refused
  } cases[] = {
      {"1/8", 480},      {"1/16", 240},    {"1/8T", 320},   {"1/8t", 320},  {"1/16T", 160},
      {"1/8D", 720},     {"1/4", 960},     {"1/4D", 1440},  {"1/4d", 1440}, {"1/4.", 1440},
      {" 1 bar ", 3840}, {"2 bars", 7680}, {"2BARS", 7680}, {"3/4", 2880},  {"1.5/8", 720},
      {"0/8", 0},        {"1/0", 0},       {"8", 0},        {"bar", 0},     {"0 bars", 0},
      {"-1 bar", 0},     {"1.5 bars", 0},  {"1/8x", 0},     {"/8", 0},      {"1/1000000", 0},
  };
  for (const Case& c : cases) {
    auto p = automation::rate_ticks(c.rate, 3840);
    if (c.ticks == 0) {
      ASSERT_FALSE(p.has_value()) << c.rate;
      EXPECT_EQ(p.error(),
                fmt::format("rate「{}」写法不对：写 \"1/8\"、\"1/16\"、\"1/8T\"（三连）、\"1/8D\"（附点）、"
                            "\"1 bar\"、\"2 bars\"",
                            c.rate));
    } else {
      // The fallback -1 matches no row, so a wrongly refused rate fails the comparison instead of
      // reading an empty result.
      EXPECT_EQ(p.value_or(-1), c.ticks) << c.rate;
    }
  }
}

// "at:value:shape" per point, joined with blanks; or the error.
std::string made(const model::ParamDesc& desc, std::string_view points, std::string_view shape,
                 model::Ticks start, model::Ticks end) {
  // An empty string leaves the argument unset, while "[]" is a given but empty list. The two must
  // stay apart: the first yields "none", the second an empty result, and "[]" next to a shape
  // still counts as giving both.
  std::optional<std::vector<PointArg>> p;
  std::optional<ShapeArg> s;
  if (!points.empty()) p = *base::JsonRead<std::vector<PointArg>>::read(js(points));
  if (!shape.empty()) s = *base::JsonRead<ShapeArg>::read(js(shape));
  auto r = automation::given_points(model::Meter{4, 4}, p, s, desc, start, end);
  if (!r) return r.error();
  // `given_points` has three outcomes: an error, no value when neither argument was given, and a
  // list that may be empty.
  if (!*r) return "none";
  std::string out;
  for (const model::AutomationPoint& pt : **r) {
    if (!out.empty()) out += " ";
    out += fmt::format("{}:{}", pt.at, base::float_text(pt.value));
    // Linear shape and zero tension are left out, so "0:0:curve@1" reads as tick 0, value 0, curve
    // shape, tension 1.
    if (pt.shape != CurveShape::Linear) out += fmt::format(":{}", model::curve_shape_tag(pt.shape));
    if (pt.tension != 0) out += fmt::format("@{}", base::float_text(pt.tension));
  }
  return out;
}

TEST(AutomationPoints, ShapesAndExplicitPoints) {
  // A sine has twelve points a cycle, by default one cycle a bar: 3840 / 12 = 320 ticks apart. The
  // value is 50 - 50cos(30° · k), so k=1 gives 6.69873 and k=2 gives 25. A rise with curve 2 ends
  // up with tension 1, the bend being limited.
  const model::ParamDesc& mix = delay("mix");  // 0..100 %, continuous
  // Steps are 960 ticks long by default, so a bar holds four; from 0 to 3 they take the values 0,
  // 1, 2, 3. The label "1/4" is index 3 and gives the same result. A range of 480 ticks still gets
  // one step, at the low value.
  const model::ParamDesc& div = delay("div");  // choices 0..5
  // Values outside the parameter are cut point by point after the shape is computed. For low -50
  // and high 50 the sine's first points are -50, -43.3 and -25, which become 0, and the later 25
  // and 43.30127 are unchanged; cutting `low` first would alter the whole curve.
  struct Case {
    std::string_view name;
    const model::ParamDesc* desc;
    std::string_view points;
    std::string_view shape;
    // Both ends belong to the range: a point at tick 3840 is accepted when `end` is 3840. Position
    // "2:2" is 3840 + 960 = 4800 and is refused, with the message naming it as point 2.
    model::Ticks start, end;
    // The size limit is checked on the computed count: rate 1/64 is 60 ticks, 64 bars hold 245760
    // / 60 = 4096 cycles, and 4096 · 12 + 1 = 49153 points. Errors also fix an order: `low` is
    // reported before `high` and `rate`, and a bad `rate` fails even a rise.
    std::string_view expected;
  } cases[] = {
      {"nothing given", &mix, "", "", 0, 3840, "none"},
      {"rise", &mix, "", R"({"type":"rise"})", 3840, 7680, "3840:0 7680:100"},
      {"fall between given values", &mix, "", R"({"type":"fall","low":10,"high":"20"})", 0, 3840,
       "0:20 3840:10"},
      {"rise bent", &mix, "", R"({"type":"rise","curve":2})", 0, 3840, "0:0:curve@1 3840:100"},
      {"rise with null fields", &mix, "", R"({"type":"rise","curve":null,"low":null,"rate":null})", 0, 3840,
       "0:0 3840:100"},
      {"sine over one bar", &mix, "", R"({"type":"sine"})", 0, 3840,
       "0:0 320:6.69873 640:25 960:50 1280:75 1600:93.30127 1920:100 2240:93.30127 2560:75 2880:50 3200:25 "
       "3520:6.69873 3840:0"},
      {"triangle by halves", &mix, "", R"({"type":"triangle","rate":"1/2"})", 0, 3840,
       "0:0 960:100 1920:0 2880:100 3840:0"},
      {"square by halves", &mix, "", R"({"type":"square","rate":"1/2"})", 0, 3840,
       "0:100:hold 960:0:hold 1920:100:hold 2880:0:hold 3840:100:hold"},
      {"steps", &div, "", R"({"type":"steps","low":0,"high":3})", 0, 3840,
       "0:0:hold 960:1:hold 1920:2:hold 2880:3:hold"},
      {"steps rounded for a choice", &div, "", R"({"type":"steps","low":0,"high":"1/4"})", 0, 3840,
       "0:0:hold 960:1:hold 1920:2:hold 2880:3:hold"},
      {"one step when shorter", &div, "", R"({"type":"steps","low":1,"high":3})", 0, 480, "0:1:hold"},
      {"sine fitted into the range", &mix, "", R"({"type":"sine","low":-50,"high":50,"rate":"1/2"})", 0, 960,
       "0:0 160:0 320:0 480:0 640:25 800:43.30127 960:50"},
      {"low above high runs the other way", &mix, "", R"({"type":"triangle","low":80,"high":20})", 0, 3840,
       "0:80 1920:20 3840:80"},
      {"too many", &mix, "", R"({"type":"sine","rate":"1/64"})", 0, 64 * 3840,
       "shape 生成了 49153 个点，最多 4096：rate 放慢或者小节少一点"},
      {"malformed rate fails a rise", &mix, "", R"({"type":"rise","rate":"8"})", 0, 3840,
       "rate「8」写法不对：写 \"1/8\"、\"1/16\"、\"1/8T\"（三连）、\"1/8D\"（附点）、\"1 bar\"、\"2 bars\""},
      {"low is converted first", &mix, "", R"({"type":"rise","low":"x","high":"y","rate":"8"})", 0, 3840,
       "shape.low：mix 要是数字（0..100%），收到「x」"},
      {"explicit, sorted stably", &mix,
       R"([{"at":"1:3","value":5},{"at":1,"value":1},{"at":"1:3","value":7,"shape":"curve","tension":-0.5}])",
       "", 0, 3840, "0:1 1920:5 1920:7:curve@-0.5"},
      {"on the end", &mix, R"([{"at":2,"value":1}])", "", 0, 3840, "3840:1"},
      {"after the end", &mix, R"([{"at":1,"value":1},{"at":"2:2","value":1}])", "", 0, 3840,
       "第 2 个点在 2:2:0，不在要写的范围 1:1:0–2:1:0 里"},
      {"bad position", &mix, R"([{"at":"1:5","value":1}])", "", 0, 3840, "位置「1:5」不对"},
      {"bad value", &mix, R"([{"at":1,"value":1},{"at":1,"value":{}}])", "", 0, 3840,
       "第 2 个点：mix 要是数字或选项名"},
      {"empty list", &mix, "[]", "", 0, 3840, ""},
      {"both, even empty", &mix, "[]", R"({"type":"rise"})", 0, 3840, "参数不对：points 和 shape 只给一个"},
  };
  for (const Case& c : cases) {
    std::string got = made(*c.desc, c.points, c.shape, c.start, c.end);
    // For a bad position the text after the opening words is not pinned, so the start alone is
    // compared.
    if (c.expected.starts_with("位置")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// automate: pattern lanes

TEST_F(AutomationToolsTest, PatternLaneWholePatternByName) {
  // Channel and pattern are given by name and come back as ids. With a pattern and no `where`, the
  // lane of that pattern is written, and without `bars` the shape spans all of it. The given
  // revision 1 matches the document, and the edit makes it 2.
  Json r = ok("automate", js(R"({"target":{"channel":"Bass","param":"flt_cutoff"},"pattern":"verse",
                                 "shape":{"type":"rise","low":200,"high":8000},"revision":1})"));
  EXPECT_EQ(
      r.dump(),
      R"({"lane":{"pattern":"p1","target":"ch1.flt_cutoff"},"points":2,"enabled":true,"revision":2,"warnings":[]})");
  EXPECT_EQ(host.edit_labels.back(), "写自动化");
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"set_pattern_automation"}));
  const auto* l = lane("p1", kCutoff);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->points.back().at, 4 * 3840);  // the whole four bars
}

TEST_F(AutomationToolsTest, PatternBarsReplaceOnlyInsideTheRange) {
  // These four points lie at ticks 0, 7680, 11520 and 15360, the last one exactly on the end of
  // the four-bar pattern.
  ok("automate", js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p1",
                        "points":[{"at":1,"value":100},{"at":3,"value":300},{"at":4,"value":400},{"at":5,"value":500}]})"));
  // Bars 3-4 run from 7680 to 15360. The old points at 7680, 11520 and also 15360 go, the new one
  // lands on 7680 + 960 = 8640, and the point at 0 survives, so two are left.
  Json r = ok("automate", js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p1","bars":"3-4",
                                 "points":[{"at":"3:2","value":320}]})"));
  EXPECT_EQ(r["points"], 2);
  const auto* l = lane("p1", kCutoff);
  ASSERT_EQ(l->points.size(), 2u);
  EXPECT_EQ(l->points[0].at, 0);
  EXPECT_EQ(l->points[1].at, 2 * 3840 + 960);
  // An empty list clears the range only.
  ok("automate",
     js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p1","bars":3,"points":[]})"));
  EXPECT_EQ(lane("p1", kCutoff)->points.size(), 1u);
  // Switching off keeps the points.
  EXPECT_EQ(
      ok("automate",
         js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p1","enabled":false})"))
          .dump(),
      R"({"lane":{"pattern":"p1","target":"ch1.flt_cutoff"},"points":1,"enabled":false,"revision":5,"warnings":[]})");
  // Each of the four calls is one undo step. Together with the setup's revision 1 that explains
  // revision 5 above.
  EXPECT_EQ(undo_steps(), 4u);
}

TEST_F(AutomationToolsTest, ValuesOutsideTheRangeAreFittedWithAWarning) {
  // The tool's "volume" on a strip is stored under the model's id "fader_db", hence the lookup
  // below. The range ends at 6 dB, so 12 is written as 6 with a warning instead of being refused.
  Json r = ok("automate", js(R"({"target":{"mixer":1,"param":"volume"},"pattern":"p2",
                                 "points":[{"at":1,"value":12}]})"));
  EXPECT_EQ(r["lane"]["target"], "m1.volume");
  ASSERT_EQ(r["warnings"].size(), 1u);
  EXPECT_EQ(lane("p2", model::ParamTarget::mixer_track(model::MixerTrackRef::track(0), "fader_db"))
                ->points[0]
                .value,
            6);
}

TEST_F(AutomationToolsTest, AutomateErrors) {
  const std::string cutoff = R"("target":{"channel":"ch1","param":"flt_cutoff"})";
  // The doubled braces are literal ones for fmt, so `rest` is put inside the object after the
  // target and must start with a comma unless it is empty.
  auto args = [&](std::string_view rest) { return js(fmt::format("{{{}{}}}", cutoff, rest)); };
  // Without `where`, a given pattern means its lane and no pattern means the song, which is why
  // the empty row asks for bars. Rows that fill `detail` compare the start of the argument error's
  // detail; the others compare the whole message through `text`.
  struct Case {
    std::string_view rest;
    std::string_view detail;  // the argument error's detail
    std::string_view text;    // or the whole error
  } cases[] = {
      {"", "where: \"song\" 要给 bars（歌曲的第几小节到第几小节）", ""},
      {R"(,"where":"pattern")", "where: \"pattern\" 要给 pattern", ""},
      {R"(,"pattern":"p1")", "给 points 或 shape（或者只给 enabled 开关已有的）", ""},
      {R"(,"bars":"1-2")", "给 points 或 shape（或者只给 enabled 开关已有的）", ""},
      {R"(,"pattern":"p1","points":[],"shape":{"type":"rise"})", "points 和 shape 只给一个", ""},
      {R"(,"where":"verse")", "unknown variant `verse`", ""},
      {R"(,"bars":1,"shape":{"type":"zigzag"})", "unknown variant `zigzag`", ""},
      {R"(,"bars":1,"shape":{"type":"rise","speed":1})", "unknown field `speed`", ""},
      {R"(,"bars":1,"points":[{"at":1,"value":1,"shape":"bent"}])", "unknown variant `bent`", ""},
      {R"(,"bars":1,"points":[{"value":1}])", "missing field `at`", ""},
      {R"(,"revisionx":1)", "unknown field `revisionx`", ""},
      {R"(,"pattern":"p1","bars":"5-6","points":[])", "",
       "p1 只有 4 小节，没有第 6 小节（set_pattern 可以加长）"},
      {R"(,"pattern":"p7","points":[])", "", "没有 Pattern p7；现有：p1 \"Verse\"、p2 \"Drop\""},
      {R"(,"pattern":"p1","bars":"0-2","points":[])", "", "bars 0-2 不成立：小节从 1 数，结束不能小于开始"},
      {R"(,"bars":"1-8","track":0,"points":[])", "", "track 从 1 数"},
      {R"(,"bars":"1-8","enabled":false)", "", "第 1-8 小节没有 ch1.flt_cutoff 的自动化片段"},
      {R"(,"pattern":"p1","enabled":false)", "",
       "没有"},  // the model refuses switching a lane that is not there
  };
  for (const Case& c : cases) {
    std::string e = err("automate", args(c.rest));
    if (!c.detail.empty()) {
      EXPECT_EQ(detail(e).substr(0, c.detail.size()), c.detail) << c.rest;
    } else if (c.text == "没有") {
      EXPECT_FALSE(e.empty()) << c.rest;
    } else {
      EXPECT_EQ(e, c.text) << c.rest;
    }
  }
  EXPECT_EQ(detail(err("automate", js(R"({"pattern":"p1"})"))), "missing field `target`");
  EXPECT_EQ(err("automate", js(R"({"target":{"effect":"fx9","param":"mix"},"bars":1,"points":[]})")),
            "没有效果 fx9；get_mixer 列出每条混音轨的效果");
  // After all these refusals there is still no undo step, so a failed call leaves no edit behind.
  EXPECT_EQ(undo_steps(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// automate: song clips

TEST_F(AutomationToolsTest, SongClipsReplaceTheirPredecessorsAndFindAFreeTrack) {
  const std::string target = R"("target":{"mixer":2,"param":"volume"})";
  // Positions are given in song time but stored relative to the clip. Bar 5 is tick 15360 and
  // becomes 0; "8:4" is 7 · 3840 + 3 · 960 = 29760 and becomes 29760 - 15360 = 14400.
  Json first =
      ok("automate",
         js(fmt::format(R"({{{},"bars":"5-8","points":[{{"at":5,"value":-6}},{{"at":"8:4","value":0}}]}})",
                        target)));
  EXPECT_EQ(
      first.dump(),
      R"({"clip":"clip1","target":"m2.volume","track":1,"bars":"5-8","replaced":[],"revision":2,"warnings":[]})");
  const model::AutomationClip& clip = project().playlist.automation.at(0);
  EXPECT_EQ(clip.start, 4 * 3840);
  EXPECT_EQ(clip.length, 4 * 3840);
  EXPECT_EQ(clip.points.at(0).at, 0);  // relative to the clip
  EXPECT_EQ(clip.points.at(1).at, 3 * 3840 + 3 * 960);

  // The same target over the same bars replaces clip1. Removal and addition form one edit, with
  // the removal first, and the new clip can take track 1 again because the old one no longer
  // occupies it.
  Json again = ok("automate", js(fmt::format(R"({{{},"bars":"5-8","shape":{{"type":"fall"}}}})", target)));
  EXPECT_EQ(again["clip"], "clip2");
  EXPECT_EQ(again["track"], 1);
  EXPECT_EQ(again["replaced"], Json::array({"clip1"}));
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"remove_clip", "add_automation_clip"}));

  // A clip reaching past the bars stays and keeps its track busy.
  Json wide = ok("automate", js(fmt::format(R"({{{},"bars":"1-6","points":[]}})", target)));
  EXPECT_EQ(wide["replaced"], Json::array());
  EXPECT_EQ(wide["track"], 2);
  EXPECT_EQ(project().playlist.automation.size(), 2u);

  // Given tracks are used as asked.
  EXPECT_EQ(ok("automate", js(fmt::format(R"({{{},"bars":9,"track":3,"points":[]}})", target)))["track"], 3);
  // The reply repeats the asked 100, while the stored index is 63, the 64th track counted from 0;
  // a warning accompanies the change.
  Json far = ok("automate", js(fmt::format(R"({{{},"bars":10,"track":100,"points":[]}})", target)));
  EXPECT_EQ(far["track"], 100);
  EXPECT_EQ(project().playlist.automation.back().track, 63u);
  EXPECT_FALSE(far["warnings"].empty());
}

TEST_F(AutomationToolsTest, SongClipGoesPastTheLastBusyTrack) {
  std::vector<model::Op> ops;
  // One four-bar clip on each of the tracks 0 to 7 leaves no free track for bars 1-2, so the tool
  // has to open a ninth.
  for (std::uint64_t t = 0; t < 8; ++t) ops.push_back(model::op::AddClip{model::PatternId("p1"), t, 0, {}});
  ASSERT_TRUE(host.doc.edit_batch("clips", std::move(ops), false));
  Json r = ok("automate", js(R"({"target":{"channel":"ch1","param":"pan"},"bars":"1-2","points":[]})"));
  EXPECT_EQ(r["track"], 9);
  EXPECT_EQ(project().playlist.tracks.size(), 9u);
  // `free_track` counts from 0, unlike the tool's reply. The end of a clip is exclusive: clips
  // ending at tick 15360 do not block a range that starts there.
  EXPECT_EQ(automation::free_track(project(), 4 * 3840, 5 * 3840), 0u);  // the clips end after bar 4
}

TEST_F(AutomationToolsTest, EnabledAloneSwitchesOverlappingSongClips) {
  const std::string target = R"("target":{"mixer":"master","param":"pan"})";
  ok("automate", js(fmt::format(R"({{{},"bars":"1-4","points":[]}})", target)));
  // This clip overlaps bars 7-8 and reaches beyond them. Switching takes clips that merely overlap
  // the range, whereas replacing needs a clip to lie wholly within it.
  ok("automate", js(fmt::format(R"({{{},"bars":"7-10","points":[]}})", target)));
  ok("automate",
     js(fmt::format(R"({{{},"bars":"9","points":[]}})", target)));  // starts where bar 8 ends: untouched
  // Another parameter of the same strip over the same bars; it must not be switched, which shows
  // that the target is compared too.
  ok("automate", js(R"({"target":{"mixer":"master","param":"volume"},"bars":"1-8","points":[]})"));
  // Four writes after the setup bring the revision to 5, and the switch of both clips is a single
  // edit, giving 6.
  Json r = ok("automate", js(fmt::format(R"({{{},"bars":"1-8","enabled":false}})", target)));
  EXPECT_EQ(r.dump(), R"({"clips":["clip1","clip2"],"enabled":false,"revision":6,"warnings":[]})");
  EXPECT_EQ(last_ops(), (std::vector<std::string>{"set_automation_clip", "set_automation_clip"}));
  for (std::string_view id : {"clip1", "clip2", "clip3", "clip4"}) {
    // Just clip3, outside the bars, and clip4, with the other target, are expected to be still
    // enabled.
    EXPECT_EQ(project().automation_clip(model::ClipId(id))->enabled, id == "clip3" || id == "clip4") << id;
  }
}

// ---------------------------------------------------------------------------------------------------
// get_automation

TEST_F(AutomationToolsTest, NoAutomation) {
  // Null arguments read like an empty object. The answer carries the revision even when there is
  // nothing to list.
  EXPECT_EQ(text(nullptr), "no automation\n[rev 1]");
  EXPECT_EQ(json(Json::object()).dump(), R"({"lanes":[],"clips":[]})");
  ASSERT_FALSE(host.cues.empty());
  // A read also leaves a cue with the host; it names no pattern because none was asked for.
  const auto* read = std::get_if<Cue::Read>(&host.cues.back().v);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->pattern.has_value());
}

TEST_F(AutomationToolsTest, LinesAndJson) {
  ok("automate", js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p1","bars":"1-2",
      "points":[{"at":1,"value":2400},{"at":"1:3","value":500.5,"shape":"curve","tension":0.5},{"at":2,"value":20,"shape":"hold"},
                {"at":"2:2","value":100,"shape":"stairs"}]})"));
  // The number 9 lies above the last choice index, 5, so it is stored as 5 and shown further down
  // as "1/2" in text and 5.0 in JSON.
  ok("automate",
     js(R"({"target":{"effect":"fx1","param":"div"},"pattern":"p2","points":[{"at":1,"value":"1/8D"},{"at":"1:2","value":9}]})"));
  ok("automate", js(R"({"target":{"mixer":2,"param":"volume"},"bars":"5-8","enabled":false,
      "points":[{"at":5,"value":-6},{"at":"8:4","value":-0.001}]})"));
  // Added through the model, since the tool writes whole bars. Track index 1 shows as track 2;
  // start 480 plus length 7200 ends at 7680, which is 3:1:0. Without whole bars the line gives
  // positions instead of "bars". Though made after clip1, it is listed first: it starts at 480,
  // clip1 at 15360.
  model::op::AddAutomationClip odd{
      model::ParamTarget::mixer_track(model::MixerTrackRef::master(), "pan"), 1, 480, 7200, {}, {}};
  ASSERT_TRUE(host.doc.edit_batch("odd clip", {odd}, false));

  EXPECT_EQ(
      text(nullptr),
      "lane p1 \"Verse\" ch1.flt_cutoff 20..20000Hz: 1:1:0 2400 | 1:3:0 500.5 curve(0.50) | 2:1:0 20 hold | "
      "2:2:0 100 stairs(0.00)\n"
      "lane p2 \"Drop\" fx1.div choices 1/16/1/8/1/8D/1/4/1/4D/1/2: 1:1:0 1/8D | 1:2:0 1/2\n"
      "clip clip2 track 2 1:1:480–3:1:0 master.pan -1..1: (no points)\n"
      "clip clip1 track 1 bars 5-8 m2.volume -96..6dB (off): 5:1:0 -6 | 8:4:0 -0\n"
      "[rev 5]");
  // Only one pattern's lanes: no clips.
  EXPECT_EQ(text({{"pattern", "drop"}}),
            "lane p2 \"Drop\" fx1.div choices 1/16/1/8/1/8D/1/4/1/4D/1/2: 1:1:0 1/8D | 1:2:0 1/2\n[rev 5]");
  EXPECT_EQ(json({{"pattern", "p2"}})["clips"], Json::array());
  // Only one target.
  EXPECT_EQ(text({{"target", {{"mixer", "m2"}, {"param", "fader"}}}}).substr(0, 18), "clip clip1 track 1");
  EXPECT_EQ(text({{"target", {{"mixer", 1}, {"param", "pan"}}}}), "no automation\n[rev 5]");

  Json all = json(Json::object());
  EXPECT_EQ(all["lanes"][1].dump(),
            R"({"pattern":"p2","target":"fx1.div","enabled":true,"points":[)"
            R"({"at":"1:1:0","at_ticks":0,"value":2.0,"shape":"linear","tension":0.0},)"
            R"({"at":"1:2:0","at_ticks":960,"value":5.0,"shape":"linear","tension":0.0}]})");
  // JSON gives song time, 29760, although the clip stores 14400. The value is the stored float
  // written in full, where the text form rounds -0.001 to "-0".
  EXPECT_EQ(
      all["clips"][1]["points"][1].dump(),
      R"({"at":"8:4:0","at_ticks":29760,"value":-0.0010000000474974513,"shape":"linear","tension":0.0})");
  EXPECT_EQ(
      all["clips"][0].dump(),
      R"({"clip":"clip2","track":2,"start":"1:1:480","end":"3:1:0","target":"master.pan","enabled":true,"points":[]})");
}

TEST_F(AutomationToolsTest, LanesWithoutADescriptorAreOnlyInJson) {
  // Edits drop automation whose parameter goes away; a lane of a missing effect is put in by hand.
  model::AutomationLane orphan{model::ParamTarget::effect(model::EffectId("fx9"), "mix"), true, {}};
  // Changed directly, past the edit path, so the revision stays 1. With fx9 missing there is no
  // descriptor for the lane's range and values; the text form leaves the lane out, while JSON
  // still lists it.
  host.doc.project.patterns[0].mut().automation.push_back(orphan);
  EXPECT_EQ(text(nullptr), "no automation\n[rev 1]");
  EXPECT_EQ(json(Json::object())["lanes"].size(), 1u);
}

TEST_F(AutomationToolsTest, OverviewLinesPatternsFirstThenClips) {
  ok("automate",
     js(R"({"target":{"mixer":"master","param":"pan"},"bars":"1-4","enabled":false,"points":[]})"));
  // Start 1920 is 1:3:0, and 1920 + 5760 = 7680 is 3:1:0. As it does not begin on a bar line, the
  // summary shows positions, unlike clip1 with "bars 1-4".
  model::op::AddAutomationClip half{
      model::ParamTarget::mixer_track(model::MixerTrackRef::track(1), "fader_db"), 0, 1920, 5760, {}, {}};
  ASSERT_TRUE(host.doc.edit_batch("half bar", {half}, false));
  ok("automate", js(R"({"target":{"channel":"ch1","param":"flt_cutoff"},"pattern":"p2","points":[]})"));
  ok("automate", js(R"({"target":{"mixer":2,"param":"volume"},"pattern":"p2","enabled":false,"points":[]})"));
  // The lanes of one pattern share a line, joined by commas, with "(off)" after a disabled one. p1
  // has no lane and gets no line. Patterns come first although the clips were made earlier.
  EXPECT_EQ(automation::automation_summary(project(), 3840),
            (std::vector<std::string>{"p2 lanes ch1.flt_cutoff,m2.volume(off)",
                                      "clip1 master.pan bars 1-4 (off)", "clip2 m2.volume 1:3:0–3:1:0"}));
}

TEST_F(AutomationToolsTest, GetAutomationErrors) {
  // The target is checked before the pattern.
  EXPECT_TRUE(err("get_automation", {{"target", {{"channel", "ch1"}, {"param", "cutof"}}}, {"pattern", "p9"}})
                  .starts_with("ch1.cutof 没有参数「cutof」；能自动化的有：volume、pan、osc1_on、"));
  EXPECT_EQ(err("get_automation", {{"pattern", "p9"}}), "没有 Pattern p9；现有：p1 \"Verse\"、p2 \"Drop\"");
  EXPECT_EQ(detail(err("get_automation", {{"format", "xml"}})),
            "unknown variant `xml`, expected `text` or `json`");
  // The tool edits nothing, so it refuses `revision`; its published schema leaves the field out as
  // well.
  EXPECT_EQ(detail(err("get_automation", {{"revision", 1}})), "unknown field `revision`");
  EXPECT_EQ(detail(err("get_automation", {{"target", {{"channel", "ch1"}}}})), "missing field `param`");
}

TEST(AutomationTexts, ValueTexts) {
  // A choice value is rounded and kept within the labels: 7 becomes index 5, -3 becomes 0, and 2.5
  // goes up to 3, "1/4". NaN gives "1/8" instead of an invalid index.
  const model::ParamDesc& div = delay("div");
  // Continuous values keep at most two decimals without trailing zeros: 0.709 gives "0.71" and 100
  // stays "100". They are not fitted to the range of 1..2000, so 2400 and -6 print as they are.
  const model::ParamDesc& time = delay("time");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const model::ParamDesc* desc;
    float value;
    std::string_view expected;
  } cases[] = {
      {&div, 7, "1/2"},       {&div, nan, "1/8"},   {&div, 2.5f, "1/4"}, {&div, -3, "1/16"},
      {&time, 2400, "2400"},  {&time, 0.5f, "0.5"}, {&time, -6, "-6"},   {&time, 0.709f, "0.71"},
      {&time, -0.001f, "-0"}, {&time, 100, "100"},
  };
  for (const Case& c : cases) EXPECT_EQ(automation::value_text(*c.desc, c.value), c.expected) << c.value;
}

// ---------------------------------------------------------------------------------------------------
// Selectors and schemas

TEST(AutomationSelectors, Reader) {
  // Null means the argument was not given, which differs from a given list.
  EXPECT_EQ(automation::read_selectors(Json(nullptr)).value(), std::nullopt);
  auto one = automation::read_selectors(js("[{}]"));
  ASSERT_TRUE(one.has_value());
  // An empty object reads as a selector with no field set; the reader itself does not refuse it.
  EXPECT_EQ(one->value(), std::vector<AutomationSel>{AutomationSel{}});
  auto full = automation::read_selectors(
      js(R"([{"clip":"clip3"},{"pattern":"p2","target":{"mixer":2,"param":"pan"}}])"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ((*full)->at(1).target->param, "pan");
  EXPECT_EQ(automation::read_selectors(js(R"([{"lane":1}])")).error().message(),
            "unknown field `lane`, expected one of `clip`, `pattern`, `target`");
  // A single selector without the surrounding list is refused, not wrapped into one.
  EXPECT_EQ(automation::read_selectors(js(R"({"clip":"clip1"})")).error().message(),
            "invalid type: map, expected a sequence");
}

TEST(AutomationSchemas, PublishedShapes) {
  Json automate = input_schema(automate_schema(), Access::edits);
  EXPECT_EQ(automate["required"], Json::array({"target"}));
  std::vector<std::string> keys;
  // Keys are collected in stored order, so the comparison also pins the order in which arguments
  // are published, with `revision` added last.
  for (const auto& [k, v] : automate["properties"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"target", "where", "pattern", "bars", "track", "points", "shape",
                                            "enabled", "revision"}));
  const Json& shape = automate["properties"]["shape"];
  EXPECT_EQ(shape["required"], Json::array({"type"}));
  EXPECT_EQ(shape["properties"]["type"]["oneOf"][0].dump(), R"({"type":"string","enum":["triangle"]})");
  // `low` has a description but no type, because it accepts numbers as well as text such as "20"
  // or a choice label.
  EXPECT_EQ(shape["properties"]["low"].dump(),
            R"({"description":"Bottom value (default: the parameter's minimum)."})");
  const Json& point = automate["properties"]["points"]["items"];
  EXPECT_EQ(point["required"], Json::array({"at", "value"}));
  EXPECT_EQ(automate["properties"]["where"]["oneOf"][1]["const"], "song");

  Json get = input_schema(get_automation_schema(), Access::read_only);
  EXPECT_FALSE(get["properties"].contains("revision"));
  EXPECT_FALSE(get.contains("required"));
  EXPECT_EQ(get["properties"]["target"]["description"], "Only this parameter.");

  // The selector type is a field type, not a whole schema, so a one-field record is made here to
  // publish it.
  schema::Record r("RemoveLike");
  r.field("automation", automation::selectors_type());
  Json sel = schema::schema_of(r)["properties"]["automation"];
  EXPECT_EQ(sel["type"], "array");
  EXPECT_EQ(sel["items"]["description"],
            "What `remove {automation: [...]}` deletes: an automation clip (`clip`), a pattern's "
            "lane\n(`pattern` + "
            "`target`), every lane of a pattern (`pattern`), or all automation of a\nparameter (`target`).");
  // No field is required, in line with the reader, which accepts an empty object.
  EXPECT_FALSE(sel["items"].contains("required"));
}

}  // namespace
}  // namespace tavrin::agent
