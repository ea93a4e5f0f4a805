/*
 * Tests how effect chains and parameters are set, first through the helpers resolve_params and
 * with_sidechain, then through the set_effects and set_params tools that report the same errors.
 * Tool tests set the scene with direct operations, make calls, then compare the reply, the project
 * and the operations of the last undo step. Two rules run through them: a call that would change
 * nothing leaves the revision alone, and a refused call leaves the project as it was. Tool
 * arguments number strips from 1, while MixerTrackRef::track and the tracks array count from 0.
 */
#include "agent/tools/write_effects.hpp"

#include <gtest/gtest.h>

#include "agent/tests/write_call.hpp"
#include "agent/tools/write_content.hpp"
#include "agent/tools/write_params.hpp"

namespace tavrin::agent {
namespace {

using testing::Answer;
using testing::WriteCall;
namespace op = model::op;
using model::EffectKind;
using model::MixerTrackRef;

// Returns a temporary, which is built straight in the caller's variable, so WriteCall is neither
// copied nor moved. Each call gives a new host with its own project.
WriteCall make_call() {
  return WriteCall(content_tool_impl, {"set_effects", "set_params"});
}

// Drops the two keys that vary with the history of the project, so that replies to different calls
// can be compared. It is meant for successful answers: an error carries null, which has no keys to
// erase.
Json reply_of(const Answer& a) {
  Json out = a.json;
  out.erase("revision");
  out.erase("warnings");
  return out;
}

// The strip must exist, as the result of the lookup is dereferenced unchecked.
std::vector<std::string> ids_of(const model::Project& p, MixerTrackRef strip) {
  return chain_ids(p.mixer_track(strip)->effects);
}

// ---------------------------------------------------------------------------------------------------
// resolve_params and with_sidechain

TEST(ResolveParams, ValuesTextsPresetsAndPatterns) {
  struct Case {
    EffectKind kind;
    std::string params;
    std::expected<model::ParamMap, std::string> want;  // for a success: the entries checked
  };
  // resolve_params puts this label in front of its messages. The tools pass their own: set_effects
  // names the kind, as the effect may have no id yet, and set_params names the id.
  const std::string fx = "效果 fx2";
  // Option names match without regard to case or outer spaces and give their place in the list
  // from 0, so `1/8d` is 2. A bare number is taken as that place, but the text "2" is looked up as
  // a name and refused. Ranges are not applied here: ratio 100 passes although the limit is 20. A
  // short pattern is repeated over 16 steps, so `RRRR` also sets step16. Filter has no presets, so
  // `preset` is treated there as an unknown parameter.
  const std::vector<Case> cases = {
      {EffectKind::Delay, R"({"div": "1/8d", "mode": " PING_PONG ", "sync": "On"})",
       model::ParamMap{{"div", 2}, {"mode", 1}, {"sync", 1}}},
      {EffectKind::Delay, R"({"div": 2, "sync": "false", "feedback": true})",
       model::ParamMap{{"div", 2}, {"feedback", 1}, {"sync", 0}}},
      {EffectKind::Delay, R"({"div": "2"})",
       std::unexpected(fx + " 的 div 没有选项「2」；可选：1/16、1/8、1/8D、1/4、1/4D、1/2")},
      {EffectKind::Compressor, R"({"threshold": " -12.5 ", "ratio": 100})",
       model::ParamMap{{"ratio", 100}, {"threshold", -12.5F}}},
      {EffectKind::Compressor, R"({"ratio": "strong"})",
       std::unexpected(fx + " 的 ratio 要是数字（1..20:1），收到「strong」")},
      {EffectKind::Compressor, R"({"threshold": "-12 dB"})",
       std::unexpected(fx + " 的 threshold 要是数字（-60..0dB），收到「-12 dB」")},
      {EffectKind::Compressor, R"({"threshold": null})",
       std::unexpected(fx + " 的 threshold 要是数字或选项名")},
      {EffectKind::Compressor, R"({"threshold": ["x"]})",
       std::unexpected(fx + " 的 threshold 要是数字或选项名")},
      {EffectKind::Compressor, R"({"threshold": "NaN"})", std::unexpected(fx + " 的 threshold 不是一个数")},
      {EffectKind::Compressor, R"({"tresh": 1})",
       std::unexpected(fx +
                       " 没有参数「tresh」；有：threshold、ratio、attack、release、makeup、mix、sidechain")},
      {EffectKind::Filter, R"({"preset": "OFF"})",
       std::unexpected(fx + " 没有参数「preset」；有：type、slope、cutoff、q")},
      {EffectKind::Timefx, R"({"preset": "stutter1/16", "step1": "stop"})", model::ParamMap{{"step1", 4}}},
      {EffectKind::Timefx, R"({"pattern": "RRRR"})", model::ParamMap{{"step1", 1}, {"step16", 1}}},
      {EffectKind::Timefx, R"({"pattern": "R.R"})",
       std::unexpected(fx + " 的 pattern：a pattern has 1, 2, 4, 8 or 16 steps, this one has 3")},
      {EffectKind::Timefx, R"({"pattern": 4})",
       std::unexpected(fx + " 的 pattern 要是步模式串，比如 \"....RRRR....SSSS\"")},
      {EffectKind::Timefx, R"({"preset": "x"})",
       std::unexpected(fx + " 没有预置「x」；有：卡带停止（最后一拍）、Stutter 1/16、半速、Trance gate")},
      {EffectKind::Volshaper, R"({"preset": "pump 1/8"})", model::ParamMap{}},
      {EffectKind::Volshaper, R"({"preset": 3})",
       std::unexpected(fx + " 没有预置「」；有：Pump 1/4、Pump 1/8、Gate")},
      {EffectKind::Volshaper, R"({"preset": "Pump 1/4", "depth": 50})", model::ParamMap{{"depth", 50}}},
  };
  // Errors are compared whole, but for a success only the listed entries are checked, so a preset
  // may add others. An empty map therefore only asserts that the input is accepted.
  for (const auto& c : cases) {
    auto got = resolve_params(fx, model::effect_params(c.kind), Json::parse(c.params));
    if (!c.want) {
      EXPECT_EQ(got, c.want) << c.params;
      continue;
    }
    ASSERT_TRUE(got) << c.params << ": " << got.error();
    for (const auto& [id, value] : *c.want) EXPECT_EQ(got->at(id), value) << c.params << " " << id;
  }

  // Presets give every parameter of the kind; the explicit key still wins.
  auto pump = resolve_params(fx, model::effect_params(EffectKind::Volshaper),
                             Json::parse(R"({"preset": "Pump 1/4"})"));
  ASSERT_TRUE(pump);
  EXPECT_EQ(pump->size(), 7U);
  auto stutter = resolve_params(fx, model::effect_params(EffectKind::Timefx),
                                Json::parse(R"({"preset": "Stutter 1/16"})"));
  ASSERT_TRUE(stutter);
  EXPECT_EQ(stutter->size(), 21U);
}

TEST(WithSidechain, StripNumbersNamesAndNone) {
  model::Project p = model::Project::create("Song");
  // Index 2 is strip 3, which is why `Kick` resolves to 3 below; the lower case here shows that
  // the match ignores case.
  p.track_mut(2).name = "kick";
  struct Case {
    Json value;
    std::expected<Json, std::string> want;
  };
  const std::string hint = "混音轨写 1–8 的编号、名字或 \"master\"";
  // The result is always the strip number counted from 1, which leaves 0 free to mean no
  // sidechain. Null, false, "none" and its Chinese form all give 0, but true is refused because it
  // names no strip. The master is refused as a source too.
  const std::vector<Case> cases = {
      {"Kick", Json(3)},
      {" m5 ", Json(5)},
      {2, Json(2)},
      {"None", Json(0)},
      {" 无 ", Json(0)},
      {0, Json(0)},
      {nullptr, Json(0)},
      {false, Json(0)},
      {"master", std::unexpected("sidechain 不能是 master：触发源要是一条混音轨")},
      {true, std::unexpected("sidechain 写触发轨的编号或名字，或者 \"none\"")},
      {Json::array(), std::unexpected("sidechain 写触发轨的编号或名字，或者 \"none\"")},
      {2.5, std::unexpected("没有混音轨 -1：" + hint)},
      {"Snare", std::unexpected(hint)},
  };
  for (const auto& c : cases) {
    Json params = Json::object({{"ratio", 3}, {"sidechain", c.value}, {"mix", 50}});
    auto got = with_sidechain(p.mixer.tracks, EffectKind::Compressor, params);
    if (!c.want) {
      EXPECT_EQ(got, c.want) << c.value.dump();
      continue;
    }
    ASSERT_TRUE(got) << c.value.dump() << ": " << got.error();
    params["sidechain"] = *c.want;
    EXPECT_EQ(got->dump(), params.dump()) << c.value.dump();  // the key keeps its place
  }
  // Only kinds with a sidechain are touched: for a reverb the key comes back as it was, with the
  // name not looked up.
  const Json other = Json::object({{"sidechain", "Kick"}});
  EXPECT_EQ(with_sidechain(p.mixer.tracks, EffectKind::Reverb, other), other);
}

// ---------------------------------------------------------------------------------------------------
// set_effects

TEST(SetEffects, TheSameChainTwiceChangesNothing) {
  // Declaring a chain is idempotent: the second call keeps the ids, the revision and the number of
  // undo labels, so a caller may repeat it freely.
  WriteCall call = make_call();
  const std::string args =
      R"({"track": 3, "effects": [{"kind": "compressor", "params": {"threshold": -18, "ratio": 3}}, {"kind": "limiter"}]})";
  Answer first = call("set_effects", args);
  ASSERT_FALSE(first.error) << first.text;
  EXPECT_EQ(reply_of(first), Json::parse(R"({"track": "m3", "effects": ["fx1", "fx2"]})"));
  EXPECT_EQ(call.host.edit_labels.back(), "设置效果链");
  const std::uint64_t revision = call.project().revision;
  Answer again = call("set_effects", args);
  EXPECT_EQ(reply_of(again), reply_of(first));
  EXPECT_EQ(call.project().revision, revision);
  EXPECT_EQ(call.host.edit_labels.size(), 1U);

  // `m3` means the same strip as 3. The threshold is left out this time, but its default is -18,
  // the value set before, so there is still nothing to change.
  EXPECT_EQ(reply_of(call("set_effects", R"({"track": "m3", "effects": [{"kind": "compressor", "params":
            {"ratio": 3}}, {"kind": "limiter"}]})"))["effects"],
            Json::parse(R"(["fx1", "fx2"])"));
  EXPECT_EQ(call.project().revision, revision);
}

// Slots are paired by position, not searched by kind. Dropping the limiter from the end costs one
// removal and adding a reverb costs one addition, with the other ids kept. Dropping the eq from
// the front shifts the rest, so the compressor and limiter no longer line up: all three are
// removed and two are added as fx4 and fx5. Automatic ids are not used again after a removal. A
// compressor declared without its threshold goes back to the default through one set_effect.
TEST(SetEffects, ReconcilesTheDeclaredChainWithTheStrip) {
  struct Case {
    std::string declared;
    std::vector<std::string> ids;
    std::vector<std::string> ops;
  };
  const std::string rm = "remove_effect";
  const std::string add = "add_effect";
  // Strip 1 holds eq fx1, compressor fx2 (threshold -30), limiter fx3.
  const std::vector<Case> cases = {
      {R"([{"kind":"eq"},{"kind":"compressor","params":{"threshold":-30}},{"kind":"limiter"}])",
       {"fx1", "fx2", "fx3"},
       {}},
      {R"([{"kind":"eq"},{"kind":"compressor"},{"kind":"limiter"}])", {"fx1", "fx2", "fx3"}, {"set_effect"}},
      {R"([{"kind":"eq"},{"kind":"compressor","params":{"threshold":-30}}])", {"fx1", "fx2"}, {rm}},
      {R"([{"kind":"eq"},{"kind":"compressor","params":{"threshold":-30}},{"kind":"limiter"},{"kind":"reverb"}])",
       {"fx1", "fx2", "fx3", "fx4"},
       {add}},
      {R"([{"kind":"compressor"},{"kind":"limiter"}])", {"fx4", "fx5"}, {rm, rm, rm, add, add}},
      {R"([])", {}, {rm, rm, rm}},
  };
  for (const auto& c : cases) {
    // A fresh host for each case makes ids start at fx1 again. Because setup bypasses the tool
    // path, host.edits is still empty afterwards, so last_ops gives an empty list for the case
    // that changes nothing.
    WriteCall call = make_call();
    call.setup({op::AddEffect{MixerTrackRef::track(0), EffectKind::Eq, std::nullopt, std::nullopt, {}},
                op::AddEffect{MixerTrackRef::track(0),
                              EffectKind::Compressor,
                              std::nullopt,
                              std::nullopt,
                              {{"threshold", -30}}},
                op::AddEffect{MixerTrackRef::track(0), EffectKind::Limiter, std::nullopt, std::nullopt, {}}});
    Answer a = call("set_effects", R"({"track": 1, "effects": )" + c.declared + "}");
    ASSERT_FALSE(a.error) << c.declared << ": " << a.text;
    EXPECT_EQ(ids_of(call.project(), MixerTrackRef::track(0)), c.ids) << c.declared;
    EXPECT_EQ(reply_of(a)["effects"], Json(c.ids)) << c.declared;
    EXPECT_EQ(call.last_ops(), c.ops) << c.declared;
  }
}

// Declared values are compared as they would be stored, not as written: -100 is cut to -60 and div
// 1.5 becomes 2, both equal to what the slots already hold. Comparing the raw numbers would record
// an edit that changes nothing.
TEST(SetEffects, ComparesEffectiveValuesOfMatchedSlots) {
  WriteCall call = make_call();
  call.setup(
      {op::AddEffect{
           MixerTrackRef::track(0), EffectKind::Compressor, std::nullopt, std::nullopt, {{"threshold", -60}}},
       op::AddEffect{MixerTrackRef::track(0), EffectKind::Delay, std::nullopt, std::nullopt, {{"div", 2}}}});
  const std::uint64_t revision = call.project().revision;
  Answer same =
      call("set_effects", R"({"track": 1, "effects": [{"kind": "compressor", "params": {"threshold": -100}},
                                       {"kind": "delay", "params": {"div": 1.5}}]})");
  ASSERT_FALSE(same.error) << same.text;
  EXPECT_EQ(call.project().revision, revision);

  // Leaving a parameter out means its default, not its current value, so the threshold goes from
  // -60 back to -18. This differs from a partial update and is why callers must declare each value
  // they want to keep.
  Answer reset = call("set_effects", R"({"track": 1, "effects": [{"kind": "compressor"},
                                        {"kind": "delay", "params": {"div": 2}, "enabled": false}]})");
  ASSERT_FALSE(reset.error) << reset.text;
  const auto& chain = call.project().mixer.tracks[0]->effects;
  EXPECT_EQ(chain[0].param("threshold"), -18.0F);
  EXPECT_FALSE(chain[1].enabled);
  EXPECT_EQ(chain[1].param("div"), 2.0F);

  // The same -100 now meets a slot at -18, so it is a real change and the cut to -60 is reported.
  // The delay is repeated exactly as it stands and adds no warning.
  Answer clamped =
      call("set_effects", R"({"track": 1, "effects": [{"kind": "compressor", "params": {"threshold": -100}},
                                          {"kind": "delay", "params": {"div": 2}, "enabled": false}]})");
  ASSERT_FALSE(clamped.error) << clamped.text;
  EXPECT_EQ(call.project().mixer.tracks[0]->effects[0].param("threshold"), -60.0F);
  EXPECT_EQ(clamped.warnings().size(), 1U) << clamped.warnings().dump();
}

TEST(SetEffects, SidechainsByNameAndRefusalsBeforeAnyEdit) {
  WriteCall call = make_call();
  call.setup({op::SetMixerTrack{MixerTrackRef::track(1), "Kick", std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt},
              op::AddEffect{MixerTrackRef::master(), EffectKind::Limiter, std::nullopt, std::nullopt, {}}});
  Answer duck = call("set_effects",
                     R"({"track": 4, "effects": [{"kind": "compressor", "params": {"sidechain": "Kick"}}]})");
  ASSERT_FALSE(duck.error) << duck.text;
  // Kick was given to index 1, which is strip 2, and the parameter stores the number counted from
  // 1.
  EXPECT_EQ(call.project().mixer.tracks[3]->effects[0].param("sidechain"), 2.0F);

  // The whole project is kept for comparison after the refusals. Two of the cases put a valid eq
  // before the faulty compressor, so an eq added before the error was found would show up as a
  // difference.
  const model::Project before = call.project();
  struct Case {
    std::string args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {R"({"track": 1, "effects": [{"kind": "eq"}, {"kind": "compressor", "params": {"sidechain": "master"}}]})",
       "sidechain 不能是 master：触发源要是一条混音轨"},
      {R"({"track": 1, "effects": [{"kind": "eq"}, {"kind": "compressor", "params": {"tresh": -3}}]})",
       "Compressor 没有参数「tresh」；有：threshold、ratio、attack、release、makeup、mix、sidechain"},
      {R"({"track": 1, "effects": [{"kind": "timefx", "params": {"preset": "x"}}]})",
       "TimeFX 没有预置「x」；有：卡带停止（最后一拍）、Stutter 1/16、半速、Trance gate"},
      {R"({"track": 9, "effects": []})", "没有混音轨 9：混音轨写 1–8 的编号、名字或 \"master\""},
      // Strip 4 already listens to strip 2: strip 2 listening to strip 4 closes a loop.
      {R"({"track": 2, "effects": [{"kind": "eq"}, {"kind": "compressor", "params": {"sidechain": 4}}]})",
       ""},
  };
  // An empty expected text marks the case whose message is checked only for the part saying that
  // the routing forms a loop.
  for (const auto& c : cases) {
    Answer a = call("set_effects", c.args);
    EXPECT_TRUE(a.error) << c.args;
    if (!c.text.empty()) {
      EXPECT_EQ(a.text, c.text) << c.args;
    } else
      EXPECT_NE(a.text.find("路由成环"), std::string::npos) << a.text;
  }
  EXPECT_TRUE(call.project() == before);

  Answer bad = call("set_effects", R"({"track": 1, "effects": [{"kind": "chorus"}]})");
  EXPECT_TRUE(bad.error);
  // The message goes on with a list of the legal fields; cutting it there keeps this check
  // independent of that list.
  EXPECT_EQ(bad.text.substr(0, bad.text.find("。合法字段")),
            "set_effects 的参数不对：unknown variant `chorus`");

  // An empty list is a valid chain: it clears the limiter that setup put on the master.
  Answer master = call("set_effects", R"({"track": "master", "effects": []})");
  EXPECT_EQ(reply_of(master), Json::parse(R"({"track": "master", "effects": []})"));
}

// The limit is 16 per strip, and going over it refuses the whole chain: the strip ends up empty
// rather than with the first 16 effects.
TEST(SetEffects, SeventeenthEffectIsRefused) {
  WriteCall call = make_call();
  Json effects = Json::array();
  for (int i = 0; i < 17; ++i) effects.push_back(Json::object({{"kind", "eq"}}));
  Answer a = call.with("set_effects", Json::object({{"track", 1}, {"effects", effects}}));
  EXPECT_EQ(a.text, "effects on a mixer track 太多了，上限是 16");
  EXPECT_TRUE(call.project().mixer.tracks[0]->effects.empty());
}

// ---------------------------------------------------------------------------------------------------
// set_params

TEST(SetParams, InstrumentsAndEffectSlots) {
  // Effect ids run across strips, so the delay on strip 1 is fx1 and the compressor on strip 2 is
  // fx2. That is why set_params needs only the effect id and no track.
  WriteCall call = make_call();
  call.setup(
      {op::AddChannel{"Bass", model::Instrument::synth(), std::nullopt, std::nullopt, std::nullopt},
       op::AddEffect{MixerTrackRef::track(0), EffectKind::Delay, std::nullopt, std::nullopt, {}},
       op::AddEffect{MixerTrackRef::track(1), EffectKind::Compressor, std::nullopt, std::nullopt, {}}});

  // For an effect, `enabled` alone is enough of a change and params may be left out. For a channel
  // it is not, as Refusals shows.
  Answer off = call("set_params", R"({"effect": "fx1", "enabled": false})");
  ASSERT_FALSE(off.error) << off.text;
  EXPECT_EQ(call.last_ops(), std::vector<std::string>{"set_effect"});
  EXPECT_EQ(reply_of(off), Json::parse(R"({"effect": "fx1"})"));
  EXPECT_FALSE(call.project().mixer.tracks[0]->effects[0].enabled);
  EXPECT_EQ(call.host.edit_labels.back(), "调参数");

  Answer delay = call("set_params", R"({"effect": "fx1", "params": {"div": "1/4", "mix": 25}})");
  ASSERT_FALSE(delay.error) << delay.text;
  EXPECT_EQ(call.project().mixer.tracks[0]->effects[0].param("div"), 3.0F);
  EXPECT_EQ(call.project().mixer.tracks[0]->effects[0].param("mix"), 25.0F);

  // `Insert 1` is the name strip 1 has without being renamed, so names can be used before anyone
  // has set one.
  Answer side = call("set_params", R"({"effect": "fx2", "params": {"sidechain": "Insert 1"}})");
  ASSERT_FALSE(side.error) << side.text;
  EXPECT_EQ(call.project().mixer.tracks[1]->effects[0].param("sidechain"), 1.0F);

  // The channel is found by name regardless of case, and the reply gives its id. An `enabled`
  // beside valid params does not cause a refusal for a channel; only the voices value is checked
  // afterwards.
  Answer synth = call("set_params", R"({"channel": "bass", "params": {"voices": 4}, "enabled": false})");
  ASSERT_FALSE(synth.error) << synth.text;
  EXPECT_EQ(reply_of(synth), Json::parse(R"({"channel": "ch1"})"));
  EXPECT_EQ(call.project().channels[0]->instrument.param("voices"), 4.0F);
}

TEST(SetParams, Refusals) {
  WriteCall call = make_call();
  call.setup(
      {op::AddChannel{"Bass", model::Instrument::synth(), std::nullopt, std::nullopt, std::nullopt},
       op::AddEffect{MixerTrackRef::track(0), EffectKind::Compressor, std::nullopt, std::nullopt, {}}});
  const model::Project before = call.project();
  // These refusals concern the project's content and are reported without the argument prefix.
  // Effect ids are matched exactly, so FX1 does not find fx1. An empty text means that only the
  // part before the quoted parameter name is checked.
  const std::vector<std::pair<std::string, std::string>> plain = {
      {R"({"effect": "FX1", "params": {"ratio": 2}})", "没有效果 FX1；现有：fx1"},
      {R"({"channel": "Lead", "params": {"voices": 2}})", "没有通道 Lead；现有：ch1 \"Bass\""},
      {R"({"effect": "fx1", "params": {"ratio": "strong"}})",
       "效果 fx1 的 ratio 要是数字（1..20:1），收到「strong」"},
      {R"({"channel": "ch1", "params": {"cutof": 1}})", ""},
  };
  for (const auto& [args, text] : plain) {
    Answer a = call("set_params", args);
    EXPECT_TRUE(a.error) << args;
    if (!text.empty()) {
      EXPECT_EQ(a.text, text) << args;
    } else
      EXPECT_EQ(a.text.substr(0, a.text.find("「")), "通道 ch1 没有参数") << a.text;
  }
  // These are faults in the arguments themselves, so each message starts with the tool's name and
  // ends with the legal fields, which the loop cuts off. Here a null params is an error and is not
  // treated as left out.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"channel": "ch1", "enabled": false})", "params 是空的"},
      {R"({"effect": "fx1"})", "params 是空的"},
      {R"({"params": {"ratio": 2}})", "channel 和 effect 给且只给一个"},
      {R"({"channel": "ch1", "effect": "fx1", "params": {"ratio": 2}})", "channel 和 effect 给且只给一个"},
      {R"({"effect": "fx1", "params": null})", "invalid type: null, expected a map"},
  };
  for (const auto& [args, message] : bad) {
    Answer a = call("set_params", args);
    EXPECT_TRUE(a.error) << args;
    EXPECT_EQ(a.text.substr(0, a.text.find("。合法字段")), "set_params 的参数不对：" + message) << args;
  }
  EXPECT_TRUE(call.project() == before);
}

}  // namespace
}  // namespace tavrin::agent
