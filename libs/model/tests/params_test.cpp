/*
 * Checks the parameter descriptors and the lookups built on them. The table tests compare each
 * descriptor with a text listing and with general rules on ranges, kinds and unique ids. The
 * conversion tests then cover mapping between values and 0..1 positions, and the cleaning of raw
 * input, with NaN and infinities included. The last tests go from stored maps through instruments
 * and effect slots up to targets resolved in a whole project. Descriptors are often compared by
 * address, because a lookup must return the table's own entry.
 */
#include "model/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "model/effect_kind.hpp"
#include "model/project.hpp"

namespace tavrin::model::params {
namespace {

// NaN compares unequal even to itself, so tests that expect it as a result use std::isnan and not
// EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The enum value is used directly as the index, so the names must stand in the order of the
// enumerators and a new unit needs its entry here. The same holds for the two functions below.
std::string unit_text(ParamUnit u) {
  static const char* names[] = {"None",      "Db",    "Hz",      "Ms",    "Seconds", "Percent",
                                "Semitones", "Cents", "Octaves", "Ratio", "Note"};
  return names[static_cast<int>(u)];
}
std::string kind_text(ParamKind k) {
  static const char* names[] = {"Continuous", "Integer", "Toggle", "Choice"};
  return names[static_cast<int>(k)];
}
std::string scale_text(ParamScale s) {
  static const char* names[] = {"Linear", "Log", "Fader"};
  return names[static_cast<int>(s)];
}

// Builds one line in the format of the reference listing, which is compared as exact text. The
// choices come last, joined by ", ", so a descriptor without choices ends in a bare "|".
std::string row(std::string_view table, const ParamDesc& d) {
  std::string choices;
  for (std::size_t i = 0; i < d.choices.size(); ++i) {
    if (i > 0) choices += ", ";
    choices += d.choices[i];
  }
  std::ostringstream o;
  o << table << '|' << d.id << '|' << d.label << '|' << base::float_text(d.min) << '|'
    << base::float_text(d.max) << '|' << base::float_text(d.default_value) << '|' << base::float_text(d.step)
    << '|' << unit_text(d.unit) << '|' << kind_text(d.kind) << '|' << scale_text(d.scale) << '|' << choices;
  return o.str();
}

// The order is part of the result: effects in all_effect_kinds order, then sampler, synth and
// soundfont. The reference listing is compared row by row and must follow the same sequence.
std::vector<std::pair<std::string, ParamTable>> all_tables() {
  std::vector<std::pair<std::string, ParamTable>> out;
  for (EffectKind k : all_effect_kinds) out.emplace_back(std::string(effect_kind_tag(k)), effect_params(k));
  out.emplace_back("sampler", sampler_params());
  out.emplace_back("synth", synth_params());
  out.emplace_back("soundfont", soundfont_params());
  return out;
}

// Every descriptor of every table, field by field, against an independent transcription.
TEST(ParamTables, MatchTheReferenceListing) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/libs/model/tests/data/param_tables.txt");
  ASSERT_TRUE(in) << "reference listing missing";
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped, so the listing may use them as separators without shifting the row
    // numbers.
    if (!line.empty()) expected.push_back(line);
  }
  std::vector<std::string> actual;
  for (const auto& [name, table] : all_tables()) {
    for (const ParamDesc& d : table) actual.push_back(row(name, d));
  }
  // These five descriptors belong to no table, so they are added by hand under the name "fixed".
  // In the listing they must come last and in this order.
  for (const ParamDesc* d :
       {&channel_gain_desc(), &channel_pan_desc(), &mixer_fader_desc(), &mixer_pan_desc(), &send_desc()}) {
    actual.push_back(row("fixed", *d));
  }
  // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
}

TEST(ParamTables, KindsNamesAndCounts) {
  struct Case {
    EffectKind kind;
    std::string_view tag;
    std::string_view name;
    std::size_t count;
  };
  // Must follow the enumerator order: the loop checks that entry i has enum value i and matches
  // all_effect_kinds[i].
  const Case cases[] = {
      {EffectKind::Eq, "eq", "Parametric EQ", 16},
      {EffectKind::Filter, "filter", "Filter", 4},
      {EffectKind::Delay, "delay", "Delay", 7},
      {EffectKind::Reverb, "reverb", "Reverb", 5},
      {EffectKind::Distortion, "distortion", "Distortion", 5},
      {EffectKind::Compressor, "compressor", "Compressor", 7},
      {EffectKind::Limiter, "limiter", "Limiter", 3},
      {EffectKind::Timefx, "timefx", "TimeFX", 21},
      {EffectKind::Multiband, "multiband", "Multiband Compressor", 22},
      {EffectKind::Saturation, "saturation", "Saturation", 6},
      {EffectKind::Width, "width", "Stereo Width", 3},
      {EffectKind::Transient, "transient", "Transient Shaper", 3},
      {EffectKind::Sweeten, "sweeten", "Sweeten", 2},
      {EffectKind::Volshaper, "volshaper", "Volume Shaper", 7},
  };
  ASSERT_EQ(std::size(cases), effect_kind_count);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i);
    EXPECT_EQ(all_effect_kinds[i], c.kind);
    EXPECT_EQ(effect_kind_tag(c.kind), c.tag);
    EXPECT_EQ(effect_kind_from_tag(c.tag), c.kind);
    EXPECT_EQ(effect_kind_name(c.kind), c.name);
    EXPECT_EQ(effect_params(c.kind).size(), c.count) << c.tag;
  }
  // Tags match exactly, so neither a different case nor the display name is accepted.
  EXPECT_EQ(effect_kind_from_tag("EQ"), std::nullopt);
  EXPECT_EQ(effect_kind_from_tag("Parametric EQ"), std::nullopt);
  // A value outside the enumerators gives an empty table, not a read past the end.
  EXPECT_TRUE(effect_params(static_cast<EffectKind>(200)).empty());
  EXPECT_EQ(sampler_params().size(), 10u);
  EXPECT_EQ(soundfont_params().size(), 3u);
  EXPECT_EQ(synth_params().size(), 57u);
}

TEST(ParamTables, EveryDescriptorIsWellFormed) {
  // The rules every descriptor must meet, whether it sits in a table or is one of the fixed five.
  // The trace adds table and id to each failure, since the expectations alone would not tell which
  // descriptor broke.
  auto check = [](std::string_view table, const ParamDesc& d) {
    SCOPED_TRACE(std::string(table) + "." + std::string(d.id));
    EXPECT_FALSE(d.id.empty());
    EXPECT_FALSE(d.label.empty());
    EXPECT_FALSE(std::isnan(d.min) || std::isnan(d.max));
    EXPECT_LE(d.min, d.max);
    // A log scale needs a minimum above zero, as the logarithm of zero or less has no finite
    // value.
    if (d.scale == ParamScale::Log) {
      EXPECT_GT(d.min, 0.0f);
    }
    EXPECT_GE(d.default_value, d.min);
    EXPECT_LE(d.default_value, d.max);
    EXPECT_TRUE(d.step == 1.0f || d.step == 0.1f || d.step == 0.01f);
    // The default must pass its own cleaning rule, or replacing NaN by the default would give a
    // value that needs cleaning again.
    EXPECT_TRUE(d.is_clean(d.default_value));
    if (d.kind == ParamKind::Choice) {
      // A choice is stored as its index, so the range runs from 0 to one less than the number of
      // choices: three choices give a maximum of 2.
      EXPECT_EQ(d.min, 0.0f);
      EXPECT_EQ(d.max + 1, static_cast<float>(d.choices.size()));
    } else {
      EXPECT_TRUE(d.choices.empty());
    }
    if (d.kind == ParamKind::Toggle) {
      EXPECT_EQ(d.min, 0.0f);
      EXPECT_EQ(d.max, 1.0f);
    }
  };
  for (const auto& [name, table] : all_tables()) {
    std::set<std::string_view> ids;
    for (const ParamDesc& d : table) {
      check(name, d);
      // Ids must be unique within a table, because find_param returns a single entry and a
      // repeated id would leave the other out of reach.
      EXPECT_TRUE(ids.insert(d.id).second) << name << " repeats " << d.id;
      // Compares addresses, so an equal copy of the descriptor would not pass.
      EXPECT_EQ(find_param(table, d.id), &d);
    }
  }
  for (const ParamDesc* d :
       {&channel_gain_desc(), &channel_pan_desc(), &mixer_fader_desc(), &mixer_pan_desc(), &send_desc()}) {
    check("fixed", *d);
  }
}

TEST(ParamFind, ByExactId) {
  EXPECT_EQ(find_param(effect_params(EffectKind::Compressor), "sidechain")->kind, ParamKind::Integer);
  EXPECT_EQ(find_param(effect_params(EffectKind::Compressor), "Sidechain"), nullptr);
  EXPECT_EQ(find_param(effect_params(EffectKind::Compressor), "sidechain "), nullptr);
  EXPECT_EQ(find_param(effect_params(EffectKind::Compressor), ""), nullptr);
  // "width" is a real parameter of another effect; the search stays within the table it is given.
  EXPECT_EQ(find_param(effect_params(EffectKind::Compressor), "width"), nullptr);
  EXPECT_EQ(find_param({}, "mix"), nullptr);
  // The SoundFont table's rows are the sampler's.
  for (const ParamDesc& d : soundfont_params()) EXPECT_EQ(d, *find_param(sampler_params(), d.id));
  // Shows that descriptor equality can tell two rows apart, without which the loop above would
  // prove nothing.
  EXPECT_FALSE(*find_param(sampler_params(), "tune") == *find_param(sampler_params(), "fine"));
}

// The id must exist in the table, since the result of find_param is dereferenced without a check.
// The sampler helper below has the same condition.
const ParamDesc& fx(EffectKind k, std::string_view id) {
  return *find_param(effect_params(k), id);
}
const ParamDesc& sampler(std::string_view id) {
  return *find_param(sampler_params(), id);
}

TEST(ParamFader, NormalizedAtBreakpointsAndBelow) {
  const ParamDesc& f = mixer_fader_desc();
  struct Case {
    float db;
    float pos;
  };
  // The curve is linear between breakpoints. For -4 dB, two of the six steps from -6 (0.65) to 0
  // (0.8) give 0.65 + 0.15 / 3 = 0.7. Anything below -60 drops straight to position 0, and so does
  // NaN.
  const Case cases[] = {
      {0, 0.8f},   {-6, 0.65f}, {-18, 0.45f},  {-36, 0.2f}, {-60, 0.02f}, {6, 1.0f},
      {-70, 0},    {-96, 0},    {-60.001f, 0}, {kNaN, 0},   {-kInf, 0},   {kInf, 1.0f},
      {100, 1.0f}, {3, 0.9f},   {-15, 0.5f},   {-4, 0.7f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(f.normalized(c.db), c.pos) << c.db;
  // Exact at the breakpoints.
  EXPECT_EQ(f.normalized(0), 0.8f);
  EXPECT_EQ(f.normalized(-60), 0.02f);
  EXPECT_EQ(f.normalized(6), 1.0f);
}

TEST(ParamFader, DenormalizedPlateausAndSegments) {
  const ParamDesc& f = mixer_fader_desc();
  struct Case {
    float pos;
    float db;
  };
  // The low end is made of flat steps: positions up to 0.01 give -96 and those just above it, up
  // to 0.02, give -60. Higher up the segments are interpolated: 0.5 lies a quarter of the way from
  // 0.45 (-18) to 0.65 (-6), which is -15. A NaN position gives -96.
  const Case cases[] = {
      {0.5f, -15}, {0.7f, -4},  {0.9f, 3},    {0.015f, -60}, {0.02f, -60},      {0.01f, -96},
      {0, -96},    {-1, -96},   {kNaN, -96},  {1.0f, 6},     {1.5f, 6},         {kInf, 6},
      {0.8f, 0},   {0.2f, -36}, {0.45f, -18}, {0.65f, -6},   {0.0100001f, -60},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(f.denormalized(c.pos), c.db) << c.pos;
  EXPECT_EQ(f.denormalized(0.8f), 0.0f);
  EXPECT_EQ(f.denormalized(1.0f), 6.0f);
}

TEST(ParamFader, RoundTrips) {
  const ParamDesc& f = mixer_fader_desc();
  // Steps of 0.5 are exact in binary floating point, so the loop gathers no error and really
  // reaches 6.
  for (float db = -60; db <= 6; db += 0.5f) EXPECT_NEAR(f.denormalized(f.normalized(db)), db, 1e-4) << db;
  // Between -96 and -60 dB the curve has no room: the value falls to -96 dB.
  for (float db : {-61.0f, -80.0f, -95.9f}) EXPECT_EQ(f.denormalized(f.normalized(db)), -96.0f) << db;
  // Monotonic over the whole position range.
  float last = f.denormalized(0);
  for (int i = 1; i <= 1000; ++i) {
    const float v = f.denormalized(static_cast<float>(i) / 1000);
    // Allows equal neighbours, because the curve has flat stretches at its low end.
    EXPECT_GE(v, last) << i;
    last = v;
  }
}

TEST(ParamLinearLog, NormalizeAndDenormalize) {
  const ParamDesc& pan = channel_pan_desc();
  EXPECT_EQ(pan.normalized(0), 0.5f);
  EXPECT_EQ(pan.normalized(-1), 0.0f);
  EXPECT_EQ(pan.normalized(1), 1.0f);
  EXPECT_EQ(pan.normalized(-5), 0.0f);  // clamped first
  EXPECT_EQ(pan.normalized(kInf), 1.0f);
  // NaN passes through normalized() on linear and log scales, unlike the fader, which turns it
  // into 0.
  EXPECT_TRUE(std::isnan(pan.normalized(kNaN)));
  EXPECT_EQ(pan.denormalized(0.5f), 0.0f);
  EXPECT_EQ(pan.denormalized(2), 1.0f);
  EXPECT_EQ(pan.denormalized(-2), -1.0f);
  EXPECT_EQ(channel_gain_desc().denormalized(1), 6.0f);
  EXPECT_EQ(channel_gain_desc().normalized(-96), 0.0f);

  const ParamDesc& freq = fx(EffectKind::Eq, "b1_freq");
  EXPECT_EQ(freq.normalized(20), 0.0f);
  EXPECT_EQ(freq.normalized(20000), 1.0f);
  EXPECT_EQ(freq.normalized(1), 0.0f);
  EXPECT_EQ(freq.normalized(-5), 0.0f);  // below a positive minimum: no log of a negative number
  EXPECT_TRUE(std::isnan(freq.normalized(kNaN)));
  // The middle of a log scale is the geometric mean of its ends: the square root of 20 * 20000 is
  // about 632.456.
  EXPECT_NEAR(freq.denormalized(0.5f), 632.456f, 0.01f);
  EXPECT_EQ(freq.denormalized(0), 20.0f);
  EXPECT_EQ(freq.denormalized(1), 20000.0f);
  EXPECT_NEAR(freq.normalized(freq.denormalized(0.37f)), 0.37f, 1e-6f);

  // A NaN position gives the default on linear and log descriptors.
  for (const auto& [name, table] : all_tables()) {
    for (const ParamDesc& d : table) {
      EXPECT_EQ(d.denormalized(kNaN), d.default_value) << name << "." << d.id;
      // Whatever the position, the result must be in range and already clean, so whole-number
      // kinds have to be rounded inside denormalized() and not left to a later sanitize().
      for (float p : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
        const float v = d.denormalized(p);
        EXPECT_GE(v, d.min) << d.id;
        EXPECT_LE(v, d.max) << d.id;
        EXPECT_TRUE(d.is_clean(v)) << d.id << " at " << p;
      }
    }
  }
}

TEST(ParamLinearLog, WholeNumberKindsRound) {
  // Choice 0..2: position 0.25 is 0.5, rounded away from zero to 1; 0.74 is 1.48, to 1.
  const ParamDesc& type = fx(EffectKind::Eq, "b1_type");
  EXPECT_EQ(type.denormalized(0.25f), 1.0f);
  EXPECT_EQ(type.denormalized(0.74f), 1.0f);
  EXPECT_EQ(type.denormalized(0.76f), 2.0f);
  // Integer -24..24: position 0.5 + 0.5/48 is 0.5 exactly in value terms.
  const ParamDesc& tune = sampler("tune");
  EXPECT_EQ(tune.denormalized(0.5f), 0.0f);
  EXPECT_EQ(tune.denormalized(0.0f), -24.0f);
  // The range spans 48 semitones from -24: 0.51 gives 0.48 and rounds to 0, while 0.52 gives 0.96
  // and rounds to 1.
  EXPECT_EQ(tune.denormalized(0.51f), 0.0f);
  EXPECT_EQ(tune.denormalized(0.52f), 1.0f);
  // A toggle flips at the middle: exactly 0.5 counts as on.
  EXPECT_EQ(sampler("one_shot").denormalized(0.5f), 1.0f);
  EXPECT_EQ(sampler("one_shot").denormalized(0.49f), 0.0f);
}

TEST(ParamSanitize, ClampsRoundsAndReplacesNaN) {
  struct Case {
    const ParamDesc* d;
    float in;
    float out;
  };
  const ParamDesc& type = fx(EffectKind::Eq, "b1_type");
  const ParamDesc& tune = sampler("tune");
  const ParamDesc& toggle = sampler("one_shot");
  const ParamDesc& level = sampler("level");
  const ParamDesc& fine = sampler("fine");
  const ParamDesc& freq = fx(EffectKind::Eq, "b2_freq");
  // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. NaN becomes the
  // descriptor's own default, as 350 for b2_freq and 2 for b4_type show. Continuous values are
  // clamped but not snapped to the step: 0.123 stays as it is. The fader keeps -70, although that
  // value has no position of its own on the curve.
  const Case cases[] = {
      {&type, 1.5f, 2},
      {&type, -0.5f, 0},
      {&type, 2.4f, 2},
      {&type, 7, 2},
      {&tune, 2.5f, 3},
      {&tune, -2.5f, -3},
      {&tune, 1e9f, 24},
      {&tune, -kInf, -24},
      {&toggle, 0.5f, 1},
      {&toggle, 0.49f, 0},
      {&level, 1e9f, 12},
      {&level, kNaN, 0},
      {&fine, 0.123f, 0.123f},
      {&fine, -100.5f, -100},
      {&freq, kNaN, 350},
      {&freq, 0, 20},
      {&type, kNaN, 0},
      {&fx(EffectKind::Eq, "b4_type"), kNaN, 2},
      {&mixer_fader_desc(), -200, -96},
      {&mixer_fader_desc(), -70, -70},
      {&fx(EffectKind::Compressor, "sidechain"), 3.5f, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.d->sanitize(c.in), c.out) << c.d->id << " " << c.in;
    // Cleaning must settle in one pass: a sanitized value is clean.
    EXPECT_TRUE(c.d->is_clean(c.d->sanitize(c.in)));
    // A value is clean exactly when sanitize() would leave it unchanged. For NaN the comparison is
    // false, so it must be reported as not clean.
    EXPECT_EQ(c.d->is_clean(c.in), c.in == c.out) << c.d->id << " " << c.in;
  }
}

TEST(ParamMaps, ResolvedAndStored) {
  const ParamTable comp = effect_params(EffectKind::Compressor);
  // Without stored values the result holds one entry per descriptor, each at its default.
  const ParamMap defaults = resolved_params(comp);
  ASSERT_EQ(defaults.size(), comp.size());
  for (const ParamDesc& d : comp) EXPECT_EQ(defaults.at(std::string(d.id)), d.default_value);
  // Ordered by identifier, not by table order.
  EXPECT_EQ(defaults.begin()->first, "attack");
  EXPECT_EQ(defaults.rbegin()->first, "threshold");

  // One value to carry over, one id the compressor does not have, and one NaN. The unknown id is
  // dropped, the other two replace their defaults, and the remaining parameters are filled in from
  // the table.
  const ParamMap stored{{"ratio", 99}, {"width", 50}, {"mix", kNaN}};
  const ParamMap r = resolved_params(comp, stored);
  EXPECT_EQ(r.size(), comp.size());
  EXPECT_EQ(r.at("ratio"), 99.0f);  // carried over unchanged, not cleaned
  EXPECT_TRUE(std::isnan(r.at("mix")));
  EXPECT_FALSE(r.contains("width"));
  EXPECT_EQ(r.at("threshold"), -18.0f);

  // A known id with no stored value gives the default, while an unknown id gives nullopt even
  // though the map holds a value for it.
  EXPECT_EQ(stored_param(comp, stored, "sidechain"), 0.0f);
  EXPECT_EQ(stored_param(comp, stored, "ratio"), 99.0f);
  EXPECT_EQ(stored_param(comp, stored, "width"), std::nullopt);

  // Maps that look keys up by std::string work too.
  const std::map<std::string, float> plain{{"tune", 5}};
  EXPECT_EQ(stored_param(sampler_params(), plain, "tune"), 5.0f);
  EXPECT_EQ(resolved_params(soundfont_params(), plain).at("tune"), 5.0f);
}

// A song with a sampler channel "ch1" and a synth channel "ch2" (gain -3, pan 0.25), a compressor "fx1"
// on insert track 1 and a width "fx2" on the master, and insert track 0 sending to track 2 at -12 dB.
Project target_fixture() {
  Project p = Project::create("Targets");
  Channel sampler_channel;
  sampler_channel.id = ChannelId("ch1");
  // The project is built directly, without operations, so these values stay as written. Tune 30 is
  // above the maximum of 24 and "bogus" is not a sampler parameter; the target test expects the
  // first back as 30 and the second as missing.
  sampler_channel.instrument = Instrument::Sampler{"factory:drums/kick", {{"tune", 30}, {"bogus", 1}}};
  p.channels.emplace_back(std::move(sampler_channel));
  Channel synth_channel;
  synth_channel.id = ChannelId("ch2");
  synth_channel.instrument = Instrument::synth();
  synth_channel.gain_db = -3;
  synth_channel.pan = 0.25f;
  p.channels.emplace_back(std::move(synth_channel));
  p.track_mut(1).effects.push_back(EffectSlot{EffectId("fx1"), EffectKind::Compressor, true, {{"ratio", 8}}});
  p.master_mut().effects.push_back(EffectSlot{EffectId("fx2"), EffectKind::Width, true, {}});
  p.master_mut().fader_db = -1.5f;
  // The first number is the destination track, and it is what "send_2" refers to. The send itself
  // sits at position 0 of the list.
  p.track_mut(0).sends.push_back(MixerSend{2, -12, false});
  p.track_mut(0).pan = -0.5f;
  return p;
}

TEST(ParamLookups, InstrumentAndEffectSlotValues) {
  const Instrument sampler = Instrument::Sampler{"x", {{"tune", 30}, {"bogus", 1}}};
  EXPECT_EQ(sampler.param("tune"), 30.0f);  // stored, not cleaned
  EXPECT_EQ(sampler.param("root"), 60.0f);
  EXPECT_EQ(sampler.param("bogus"), std::nullopt);
  EXPECT_EQ(instrument_params(sampler).size(), 10u);
  const Instrument sf = Instrument::SoundFont{"gm.sf2", 0, 0, {}};
  EXPECT_EQ(sf.param("level"), 0.0f);
  // The SoundFont table holds only some of the sampler's rows, and "root" is not among them.
  EXPECT_EQ(sf.param("root"), std::nullopt);
  EXPECT_EQ(instrument_params(sf).size(), 3u);
  EXPECT_EQ(Instrument::synth().param("osc2_fine"), 7.0f);
  EXPECT_EQ(instrument_params(Instrument::synth()).size(), 57u);

  const EffectSlot comp{EffectId("fx1"), EffectKind::Compressor, true, {{"ratio", 8}}};
  EXPECT_EQ(comp.param("sidechain"), 0.0f);
  EXPECT_EQ(comp.param("ratio"), 8.0f);
  EXPECT_EQ(comp.param("width"), std::nullopt);
  EXPECT_EQ(comp.param(""), std::nullopt);
}

TEST(ParamLookups, TargetsResolveToDescriptorsAndValues) {
  const Project p = target_fixture();
  const auto track = [](std::size_t i, std::string param) {
    return ParamTarget::mixer_track(MixerTrackRef::track(i), std::move(param));
  };
  struct Case {
    ParamTarget target;
    const ParamDesc* desc;
    std::optional<float> value;
  };
  const ParamTable sampler = sampler_params();
  const ParamTable comp = effect_params(EffectKind::Compressor);
  // Descriptor and value go together: where one is missing, so is the other. The number after
  // "send_" may have leading zeros or a single plus, but no space, minus sign or trailing text.
  // The twenty-digit number is 2^64 + 2, which would wrap to 2 in 64 bits and find the real send,
  // so overflow must be rejected. "send_3" is well formed but has no send behind it.
  const Case cases[] = {
      {ParamTarget::channel(ChannelId("ch2"), "gain_db"), &channel_gain_desc(), -3.0f},
      {ParamTarget::channel(ChannelId("ch2"), "pan"), &channel_pan_desc(), 0.25f},
      {ParamTarget::channel(ChannelId("ch2"), "volume"), nullptr, std::nullopt},
      {ParamTarget::channel(ChannelId("ch9"), "gain_db"), nullptr, std::nullopt},
      {ParamTarget::instrument(ChannelId("ch1"), "tune"), find_param(sampler, "tune"), 30.0f},
      {ParamTarget::instrument(ChannelId("ch1"), "choke"), find_param(sampler, "choke"), 0.0f},
      {ParamTarget::instrument(ChannelId("ch1"), "bogus"), nullptr, std::nullopt},
      {ParamTarget::instrument(ChannelId("ch1"), "osc1_on"), nullptr, std::nullopt},
      {ParamTarget::instrument(ChannelId("ch2"), "osc1_on"), find_param(synth_params(), "osc1_on"), 1.0f},
      {ParamTarget::instrument(ChannelId("ch9"), "tune"), nullptr, std::nullopt},
      {track(0, "fader_db"), &mixer_fader_desc(), 0.0f},
      {track(0, "pan"), &mixer_pan_desc(), -0.5f},
      {track(0, "send_2"), &send_desc(), -12.0f},
      {track(0, "send_02"), &send_desc(), -12.0f},
      {track(0, "send_+2"), &send_desc(), -12.0f},
      {track(0, "send_"), nullptr, std::nullopt},
      {track(0, "send_-2"), nullptr, std::nullopt},
      {track(0, "send_2x"), nullptr, std::nullopt},
      {track(0, "send_ 2"), nullptr, std::nullopt},
      {track(0, "send_++2"), nullptr, std::nullopt},
      {track(0, "send_3"), nullptr, std::nullopt},
      {track(0, "send_18446744073709551618"), nullptr, std::nullopt},
      {track(0, "send"), nullptr, std::nullopt},
      {track(0, "gain_db"), nullptr, std::nullopt},
      {track(1, "send_2"), nullptr, std::nullopt},
      {track(7, "pan"), &mixer_pan_desc(), 0.0f},
      {track(8, "fader_db"), nullptr, std::nullopt},  // index equal to the number of insert tracks
      {ParamTarget::mixer_track(MixerTrackRef::master(), "fader_db"), &mixer_fader_desc(), -1.5f},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "pan"), &mixer_pan_desc(), 0.0f},
      {ParamTarget::mixer_track(MixerTrackRef::master(), "send_0"), nullptr, std::nullopt},
      {ParamTarget::effect(EffectId("fx1"), "ratio"), find_param(comp, "ratio"), 8.0f},
      {ParamTarget::effect(EffectId("fx1"), "sidechain"), find_param(comp, "sidechain"), 0.0f},
      {ParamTarget::effect(EffectId("fx1"), "width"), nullptr, std::nullopt},
      {ParamTarget::effect(EffectId("fx2"), "width"), find_param(effect_params(EffectKind::Width), "width"),
       100.0f},
      {ParamTarget::effect(EffectId("fx3"), "mix"), nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.debug_text());
    // Compares pointers, so the target must lead to the table's own descriptor and not to one that
    // merely has the same contents.
    EXPECT_EQ(c.target.desc(p), c.desc);
    EXPECT_EQ(c.target.current_value(p), c.value);
  }
}

TEST(ParamLookups, EffectTargetTakesTheFirstSlotWithTheId) {
  Project p = target_fixture();
  // The same id again on a later insert track and on the master: the earliest insert track wins.
  p.track_mut(5).effects.push_back(EffectSlot{EffectId("fx9"), EffectKind::Delay, true, {{"mix", 5}}});
  // Added before the slot on track 6, so the order of insertion cannot explain the result. Each of
  // the three slots stores a different mix, which shows which one was found.
  p.master_mut().effects.push_back(EffectSlot{EffectId("fx9"), EffectKind::Reverb, true, {{"mix", 7}}});
  p.track_mut(6).effects.push_back(EffectSlot{EffectId("fx9"), EffectKind::Reverb, true, {{"mix", 6}}});
  const ParamTarget mix = ParamTarget::effect(EffectId("fx9"), "mix");
  // Delay and reverb both have a "mix", but in separate tables, so the address also tells which
  // effect was chosen.
  EXPECT_EQ(mix.desc(p), find_param(effect_params(EffectKind::Delay), "mix"));
  EXPECT_EQ(mix.current_value(p), 5.0f);
  // The id leads to the delay slot, whose table has no "decay", so the target resolves to nothing.
  EXPECT_EQ(ParamTarget::effect(EffectId("fx9"), "decay").desc(p), nullptr);
}

TEST(ParamSyncedDivisions, BeatsByChoiceIndex) {
  // The choice index selects a length in quarter-note beats. A dotted eighth is 0.5 * 1.5 = 0.75.
  EXPECT_EQ(delay_div_beats(2), 0.75);    // 1/8D
  EXPECT_EQ(delay_div_beats(4.9f), 1.5);  // truncated: 1/4D
  // Negative input and NaN both fall back to the first entry, and an index that is too large gives
  // the last.
  EXPECT_EQ(delay_div_beats(-3), 0.25);
  EXPECT_EQ(delay_div_beats(std::nanf("")), 0.25);
  EXPECT_EQ(delay_div_beats(99), 2.0);
  EXPECT_EQ(lfo_div_beats(4), 4.0);        // 1 bar
  // A sixteenth triplet is two thirds of a quarter of a beat, which is 1/6.
  EXPECT_EQ(lfo_div_beats(8), 1.0 / 6.0);  // 1/16T
  EXPECT_EQ(lfo_div_beats(13), 1.5);
  EXPECT_EQ(lfo_div_beats(1e9f), 1.5);
}

}  // namespace
}  // namespace tavrin::model::params
