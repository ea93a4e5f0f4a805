/*
 * Pins the JSON form of recipes: which documents Recipe::read refuses and with what exact text,
 * what fills absent fields, which unusual values pass through, and what Recipe::write emits. Input
 * texts go through parse_json and then Recipe::read, and the tests look at the resulting variant
 * in kind without rendering anything. The last test closes the loop by writing one sample of each
 * recipe kind and reading it back.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "theory/recipe.hpp"

using namespace tavrin::theory;
using namespace tavrin::theory::recipe;
using tavrin::base::Json;

namespace {
// The text must be well-formed JSON, because a refusal under test has to come from Recipe::read
// and not from the parser. The expectation streams the text, so a typo in a test case can be told
// apart from a decoding error.
std::expected<Recipe, std::string> read_text(std::string_view text) {
  auto json = tavrin::base::parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  return Recipe::read(*json);
}
}  // namespace

// Whole messages are compared, so a change of wording, of field order or of the variants listed in
// a message breaks this test.
TEST(RecipeRead, RefusesWithTheDecodingTexts) {
  const std::string kinds = "one of `chords`, `drums`, `euclid`, `arp`, `bass`, `comp`, `melody`, `steps`";
  // The refused rate is quoted exactly as given, neither trimmed nor lowercased: " 1/8.. " keeps
  // its blanks in the message.
  auto rate_text = [&](std::string_view v) {
    return "不认识的速率「" + std::string(v) + "」；可用的有 1/4、1/8、1/16、1/32、1/8t、1/16t、1/8.";
  };
  struct Case {
    std::string_view json;
    std::string error;
  };
  // The type is settled before other fields, wherever it stands: tempo precedes an unknown type
  // and the type is still what gets reported. After that the first bad field in document order
  // wins, which is why the two drums cases with density and tempo swapped give different errors.
  // In array form the tag is not counted, so melody followed by four values is length 4 against 3
  // fields.
  const Case cases[] = {
      {"3", "invalid type: integer `3`, expected internally tagged enum Recipe"},
      {"\"chords\"", "invalid type: string \"chords\", expected internally tagged enum Recipe"},
      {"null", "invalid type: null, expected internally tagged enum Recipe"},
      {R"({"type":"Chords"})", "unknown variant `Chords`, expected " + kinds},
      {R"({"Type":"chords"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"tempo":1,"type":"nope"})", "unknown variant `nope`, expected " + kinds},
      {R"({"type":"drums","density":"high","tempo":1})", "invalid type: string \"high\", expected f32"},
      {R"({"type":"drums","tempo":1,"density":"high"})",
       "unknown field `tempo`, expected one of `style`, `variant`, `density`, `fill_every`, `fill`, "
       "`humanize`"},
      {R"({"type":"melody","txt":""})",
       "unknown field `txt`, expected one of `text`, `transpose`, `humanize`"},
      {R"({"type":"euclid","hits":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"type":"euclid","pitch":300})", "invalid value: integer `300`, expected u8"},
      {R"({"type":"chords","velocity":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"type":"chords","velocity":null})", "invalid type: null, expected u8"},
      {R"({"type":"chords","center":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"type":"chords","voices":-2})", "invalid value: integer `-2`, expected usize"},
      {R"({"type":"chords","cyclic":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"chords","progression":["C"]})", "invalid type: sequence, expected a string"},
      {R"({"type":"chords","voicing":"Close"})",
       "unknown variant `Close`, expected one of `close`, `open`, `drop2`, `drop3`, `drop24`, `shell_a`, "
       "`shell_b`, "
       "`rootless_a`, `rootless_b`, `spread`, `power`"},
      {R"({"type":"chords","voice_leading":{}})", "invalid value: map, expected map with a single key"},
      {R"({"type":"chords","humanize":{"off":null,"tight":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"chords","humanize":{"off":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"type":"chords","humanize":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"type":"drums","fill":"Snare_Roll"})",
       "unknown variant `Snare_Roll`, expected one of `auto`, `snare_roll`, `toms_down`, `snare_triplet`, "
       "`trap_hats`"},
      {R"({"type":"arp","mode":"sideways"})",
       "unknown variant `sideways`, expected one of `up`, `down`, `updown`, `updown_incl`, `downup`, "
       "`converge`, "
       "`diverge`, `as_played`, `pinky`, `thumb`, `random`, `chord`"},
      {R"({"type":"bass","pattern":"disco"})",
       "unknown variant `disco`, expected one of `root_whole`, `root_eighths`, `root_fifth`, `octave`, "
       "`offbeat`, "
       "`offbeat_16`, `tresillo`, `syncopated`, `follow_kick`, `walking`, `pedal`"},
      {R"({"type":"comp","texture":"lush"})",
       "unknown variant `lush`, expected one of `block`, `block_quarters`, `offbeat_stab`, `charleston`, "
       "`broken`, "
       "`alberti`, `arp_wide`, `waltz`, `stride`, `pad`, `strum`"},
      {R"({"type":"arp","rate":240})", "invalid type: integer `240`, expected a string"},
      {R"({"type":"arp","rate":"0"})", rate_text("0")},
      {R"({"type":"arp","rate":"-240"})", rate_text("-240")},
      {R"({"type":"arp","rate":"1/8D"})", rate_text("1/8D")},
      {R"({"type":"arp","rate":""})", rate_text("")},
      {R"({"type":"steps","step":" 1/8.. "})", rate_text(" 1/8.. ")},
      {R"({"type":"steps","step":"99999999999999999999"})", rate_text("99999999999999999999")},
      {R"(["melody", "C4:4", 0, "off", 1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"comp","gate":"x","velocity":1000})", "invalid type: string \"x\", expected f32"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.json);
    // Has to be an ASSERT, since error() on the next line may only be called when there is no
    // value.
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(RecipeRead, DefaultsFillEveryAbsentField) {
  auto chords = read_text(R"({"type":"chords"})");
  ASSERT_TRUE(chords);
  // Comparing with ChordsRecipe{} shows that reading uses the struct's own defaults; the literals
  // below then pin those defaults, which the comparison alone would let drift.
  EXPECT_EQ(std::get<ChordsRecipe>(chords->kind), ChordsRecipe{});
  const auto& c = std::get<ChordsRecipe>(chords->kind);
  EXPECT_EQ(c.center, 60);
  EXPECT_EQ(c.velocity, 90);
  EXPECT_EQ(c.voice_leading, VoiceLeading::Nearest);

  auto comp = read_text(R"({"type":"comp","texture":"strum"})");
  ASSERT_TRUE(comp);
  const auto& k = std::get<CompRecipe>(comp->kind);
  EXPECT_EQ(k.texture, comp::Texture::Strum);
  EXPECT_EQ(k.strum_pattern, "x...x.x...x.x.x.");
  EXPECT_EQ(k.strum_directions, "DDUUDU");
  EXPECT_EQ(k.strum_spread_ms, 12.0f);
  EXPECT_FALSE(k.gate.has_value());

  // Copied by value on purpose: read_text returns a temporary, so a reference into its kind would
  // dangle after this statement. The chords and comp results above are named variables, which is
  // why references into them are fine.
  const auto a = std::get<ArpRecipe>(read_text(R"({"type":"arp"})")->kind);
  EXPECT_TRUE(a.retrigger);
  EXPECT_EQ(a.gate, 0.8f);
  // A sixteenth note, at 960 ticks to the quarter.
  EXPECT_EQ(a.rate.ticks, 240);
  EXPECT_EQ(a.mode, arp::ArpMode::Up);
  const auto b = std::get<BassRecipe>(read_text(R"({"type":"bass"})")->kind);
  EXPECT_EQ(std::tuple(b.center, b.lowest, b.highest), std::tuple(40, 28, 55));
  const auto d = std::get<DrumsRecipe>(read_text(R"({"type":"drums"})")->kind);
  EXPECT_EQ(d.style, "house");
  EXPECT_EQ(d.fill, drums::FillKind::Auto);
  EXPECT_TRUE(std::get<MelodyRecipe>(read_text(R"({"type":"melody"})")->kind).text.empty());
  EXPECT_TRUE(std::get<StepsRecipe>(read_text(R"({"type":"steps"})")->kind).rows.empty());
}

TEST(RecipeRead, AcceptsValuesAsGivenWithoutClamping) {
  // The type comes second here, so its position is free. Velocity 200 fits u8 and is kept although
  // MIDI stops at 127, the integer 1 is taken for a float gate, and null means absent for the
  // optional voices. A variant may also be a map with a single key, whose value is an empty map or
  // null.
  auto r = read_text(
      R"({"velocity":200,"type":"chords","gate":1,"voices":null,"bass_octave":-7,"voicing":{"drop2":{}},)"
      R"("humanize":{"loose":null},"progression":"Am F C G"})");
  // The streamed error() is evaluated only when the assertion fails, which is exactly when an
  // error exists.
  ASSERT_TRUE(r) << r.error();
  const auto& c = std::get<ChordsRecipe>(r->kind);
  EXPECT_EQ(c.velocity, 200);
  EXPECT_EQ(c.gate, 1.0f);
  EXPECT_FALSE(c.voices);
  EXPECT_EQ(c.bass_octave, -7);
  EXPECT_EQ(c.voicing, VoicingKind::Drop2);
  EXPECT_EQ(c.humanize, HumanizeLevel::Loose);
  EXPECT_EQ(c.progression, "Am F C G");

  EXPECT_EQ(std::get<DrumsRecipe>(read_text(R"({"type":"drums","fill":{"snare_roll":null}})")->kind).fill,
            drums::FillKind::SnareRoll);
  // In array form the values after the tag fill the fields in order, here hits and steps; the
  // fields not reached keep their defaults, rotation 0 and pitch 36.
  const auto e = std::get<EuclidRecipe>(read_text(R"(["euclid", 5, 8])")->kind);
  EXPECT_EQ(std::tuple(e.hits, e.steps, e.rotation, e.pitch), std::tuple(5u, 8u, 0u, std::uint8_t{36}));
  // 1e300 is beyond the range of float and becomes infinity instead of being refused, so code that
  // uses density has to cope with infinity.
  EXPECT_TRUE(
      std::isinf(std::get<DrumsRecipe>(read_text(R"({"type":"drums","density":1e300})")->kind).density));

  struct RateCase {
    std::string_view text;
    std::int64_t ticks;
  };
  // With an eighth at 480 ticks, the dotted form is 480 * 3 / 2 = 720 and the triplet 480 * 2 / 3
  // = 320. A bare number is a tick count and may carry a plus sign. Surrounding blanks are
  // dropped, the ideographic space U+3000 included. Only the first entry names RateCase; that
  // fixes the element type the other braces convert to.
  for (auto [text, ticks] : {RateCase{" 1/8T ", 320},
                             {"+96", 96},
                             {"1/4", 960},
                             {"1/8.", 720},
                             {"1/16t", 160},
                             {"1/32", 120},
                             {"200", 200},
                             {"\u30001/8\u3000", 480}}) {
    auto rate = Rate::try_from(text);
    ASSERT_TRUE(rate) << text;
    EXPECT_EQ(rate->ticks, ticks) << text;
  }
}

TEST(RecipeWrite, WritesEveryFieldInOrderAndReadsBack) {
  Recipe arp{ArpRecipe{}};
  const Json w = arp.write();
  // Comparing the dump fixes the key order, with type first. Absent optionals are written as null,
  // not left out. The gate is 0.8f widened to double, hence the long decimal.
  EXPECT_EQ(
      w.dump(),
      R"({"type":"arp","progression":null,"bars_per_chord":1,"mode":"up","octaves":1,"rate":"1/16",)"
      R"("gate":0.800000011920929,"steps":null,"retrigger":true,"velocity":100,"accent":null,"no_repeat":false,)"
      R"("voicing":"close","voice_leading":"nearest","center":60,"voices":null,"humanize":"off"})");
  EXPECT_EQ(Recipe{DrumsRecipe{.fill = drums::FillKind::SnareRoll}}.write()["fill"], "snare_roll");
  // 200 ticks match no named rate and are written as a plain number, while 720 finds its name,
  // 1/8.
  EXPECT_EQ(Recipe{StepsRecipe{.step = Rate{200}}}.write()["step"], "200");
  EXPECT_EQ(Recipe{StepsRecipe{.step = Rate{720}}}.write()["step"], "1/8.");
  // JSON has no NaN, so null takes its place.
  EXPECT_TRUE(
      Recipe{ChordsRecipe{.gate = std::numeric_limits<float>::quiet_NaN()}}.write()["gate"].is_null());

  // The samples set fields away from their defaults, so a field that write or read dropped would
  // come back different. Rate 333 has no name and must survive as a tick count; floats such as
  // 0.3f must come back exact after passing through double.
  const Recipe samples[] = {
      Recipe{ChordsRecipe{.progression = "ii–V–I", .voices = 5, .bass_octave = 2, .gate = 0.3f}},
      Recipe{DrumsRecipe{.style = "trap", .variant = "alt_hat", .density = 0.7f, .fill_every = 4}},
      Recipe{EuclidRecipe{.hits = 5, .rotation = 2, .step = Rate{333}}},
      Recipe{ArpRecipe{.mode = arp::ArpMode::Pinky, .steps = 3, .accent = "x.X."}},
      Recipe{BassRecipe{.pattern = bass::BassPattern::Walking, .kick = "x..x", .ghost_density = 0.25f}},
      Recipe{CompRecipe{.texture = comp::Texture::Strum, .gate = 0.5f, .strum_directions = "du"}},
      Recipe{MelodyRecipe{.text = "C4 D4", .transpose = -3, .humanize = HumanizeLevel::Natural}},
      Recipe{StepsRecipe{.rows = "K: x...", .step = Rate{480}}},
  };
  for (const auto& s : samples) {
    auto back = Recipe::read(s.write());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s) << s.write().dump();
  }
}
