// The seven factory presets, kept as preset-file texts and parsed on every listing.
#include <array>
#include <span>
#include <string_view>

#include "agent/presets/presets_store.hpp"

namespace tavrin::agent::presets {

namespace {

// Each text is the written form of a preset followed by one newline.
constexpr std::array<std::string_view, 7> kFactoryTexts{
    R"json({
  "format": 1,
  "name": "Wobble 1/8",
  "kind": "instrument",
  "instrument": {
    "type": "synth",
    "preset": "Saw Bass",
    "params": {
      "amp_a": 2.0,
      "amp_d": 200.0,
      "amp_r": 40.0,
      "amp_s": 100.0,
      "drive": 70.0,
      "flt_cutoff": 260.0,
      "flt_env": 0.0,
      "flt_key": 30.0,
      "flt_q": 7.0,
      "flt_slope": 1.0,
      "flt_type": 0.0,
      "glide": 0.0,
      "legato": 0.0,
      "lfo_depth": 85.0,
      "lfo_div": 1.0,
      "lfo_sync": 1.0,
      "lfo_target": 1.0,
      "lfo_wave": 0.0,
      "mod_a": 1.0,
      "mod_d": 180.0,
      "mod_r": 80.0,
      "mod_s": 0.0,
      "osc1_level": 0.0,
      "osc1_spread": 22.0,
      "osc1_voices": 5.0,
      "osc1_wave": 0.0,
      "osc2_level": -8.0,
      "osc2_oct": -1.0,
      "osc2_on": 1.0,
      "osc2_wave": 1.0,
      "out_level": -4.0,
      "vel_sens": 20.0,
      "voices": 1.0
    }
  }
}
)json",
    R"json({
  "format": 1,
  "name": "Wobble 1/16",
  "kind": "instrument",
  "instrument": {
    "type": "synth",
    "preset": "Saw Bass",
    "params": {
      "amp_a": 2.0,
      "amp_d": 200.0,
      "amp_r": 40.0,
      "amp_s": 100.0,
      "drive": 70.0,
      "flt_cutoff": 260.0,
      "flt_env": 0.0,
      "flt_key": 30.0,
      "flt_q": 7.0,
      "flt_slope": 1.0,
      "flt_type": 0.0,
      "glide": 0.0,
      "legato": 0.0,
      "lfo_depth": 85.0,
      "lfo_div": 0.0,
      "lfo_sync": 1.0,
      "lfo_target": 1.0,
      "lfo_wave": 0.0,
      "mod_a": 1.0,
      "mod_d": 180.0,
      "mod_r": 80.0,
      "mod_s": 0.0,
      "osc1_level": 0.0,
      "osc1_spread": 22.0,
      "osc1_voices": 5.0,
      "osc1_wave": 0.0,
      "osc2_level": -8.0,
      "osc2_oct": -1.0,
      "osc2_on": 1.0,
      "osc2_wave": 1.0,
      "out_level": -4.0,
      "vel_sens": 20.0,
      "voices": 1.0
    }
  }
}
)json",
    R"json({
  "format": 1,
  "name": "Growl（连奏）",
  "kind": "instrument",
  "instrument": {
    "type": "synth",
    "preset": "Saw Bass",
    "params": {
      "amp_a": 1.0,
      "amp_d": 120.0,
      "amp_r": 220.0,
      "amp_s": 100.0,
      "drive": 90.0,
      "flt_cutoff": 900.0,
      "flt_env": 0.0,
      "flt_key": 30.0,
      "flt_q": 11.0,
      "flt_type": 2.0,
      "glide": 55.0,
      "legato": 1.0,
      "lfo_depth": 45.0,
      "lfo_div": 0.0,
      "lfo_sync": 1.0,
      "lfo_target": 1.0,
      "lfo_wave": 2.0,
      "mod_a": 1.0,
      "mod_d": 180.0,
      "mod_r": 80.0,
      "mod_s": 0.0,
      "osc1_level": 0.0,
      "osc1_voices": 3.0,
      "osc1_wave": 0.0,
      "osc2_level": -10.0,
      "osc2_on": 1.0,
      "osc2_semi": 7.0,
      "osc2_wave": 1.0,
      "out_level": 0.0,
      "voices": 1.0
    }
  }
}
)json",
    R"json({
  "format": 1,
  "name": "Screech",
  "kind": "instrument",
  "instrument": {
    "type": "synth",
    "preset": "Square Lead",
    "params": {
      "amp_a": 3.0,
      "amp_d": 150.0,
      "amp_r": 150.0,
      "amp_s": 75.0,
      "drive": 85.0,
      "flt_cutoff": 2600.0,
      "flt_env": 17.0,
      "flt_key": 40.0,
      "flt_q": 9.0,
      "flt_type": 2.0,
      "glide": 45.0,
      "legato": 1.0,
      "lfo_delay": 250.0,
      "lfo_depth": 18.0,
      "lfo_rate": 7.0,
      "lfo_sync": 0.0,
      "lfo_target": 0.0,
      "lfo_wave": 1.0,
      "mod_a": 3.0,
      "mod_d": 250.0,
      "mod_r": 200.0,
      "mod_s": 50.0,
      "osc1_level": -3.0,
      "osc1_wave": 1.0,
      "osc2_fine": 12.0,
      "osc2_level": -6.0,
      "osc2_oct": -1.0,
      "osc2_on": 1.0,
      "osc2_wave": 0.0,
      "out_level": 0.0,
      "voices": 1.0
    }
  }
}
)json",
    R"json({
  "format": 1,
  "name": "808（滑音）",
  "kind": "instrument",
  "instrument": {
    "type": "synth",
    "preset": "Sub Boom",
    "params": {
      "amp_a": 1.0,
      "amp_d": 1700.0,
      "amp_r": 140.0,
      "amp_s": 12.0,
      "drive": 30.0,
      "flt_cutoff": 4200.0,
      "flt_env": 0.0,
      "flt_slope": 0.0,
      "glide": 65.0,
      "legato": 1.0,
      "lfo_depth": 0.0,
      "mod_a": 1.0,
      "mod_d": 45.0,
      "mod_r": 55.0,
      "mod_s": 0.0,
      "osc1_level": 0.0,
      "osc1_wave": 3.0,
      "osc2_fine": 0.0,
      "osc2_level": -22.0,
      "osc2_oct": 1.0,
      "osc2_on": 1.0,
      "osc2_wave": 2.0,
      "out_level": 0.0,
      "penv": 14.0,
      "vel_sens": 60.0,
      "voices": 1.0
    }
  }
}
)json",
    R"json({
  "format": 1,
  "name": "Dubstep 低音总线链",
  "kind": "chain",
  "effects": [
    {
      "kind": "filter",
      "enabled": true,
      "params": {
        "cutoff": 110.0,
        "slope": 1.0,
        "type": 1.0
      }
    },
    {
      "kind": "distortion",
      "enabled": true,
      "params": {
        "drive": 18.0,
        "mix": 55.0,
        "out": -6.0,
        "tone": 7000.0,
        "type": 0.0
      }
    },
    {
      "kind": "compressor",
      "enabled": true,
      "params": {
        "attack": 2.0,
        "makeup": 9.0,
        "ratio": 6.0,
        "release": 70.0,
        "threshold": -30.0
      }
    },
    {
      "kind": "eq",
      "enabled": true,
      "params": {
        "b2_freq": 450.0,
        "b2_gain": -3.0,
        "b3_freq": 2800.0,
        "b3_gain": 2.5
      }
    }
  ]
}
)json",
    R"json({
  "format": 1,
  "name": "Trap 母带链",
  "kind": "chain",
  "effects": [
    {
      "kind": "compressor",
      "enabled": true,
      "params": {
        "attack": 30.0,
        "makeup": 2.0,
        "ratio": 2.0,
        "release": 220.0,
        "threshold": -14.0
      }
    },
    {
      "kind": "limiter",
      "enabled": true,
      "params": {
        "ceiling": -1.0,
        "release": 120.0,
        "threshold": -4.0
      }
    }
  ]
}
)json",
};

}  // namespace

// The order of the texts is the order in which PresetStore::list shows them: five instruments,
// then two chains. None has the kind "effect", so a listing filtered to that kind holds user
// presets only. The texts are not checked here. factory_presets parses each one and skips one that
// does not parse, so a slip in a text makes its preset vanish from the listing instead of raising
// an error. The array's length is written out: an eighth text does not compile until 7 is raised,
// while removing one without lowering it leaves an empty view at the end.
std::span<const std::string_view> factory_texts() noexcept {
  // The array and the literals it points to live as long as the program, so callers may keep the
  // span and its views without copying. A name in a text is also the key that find compares, and
  // it may contain a slash: "Wobble 1/8" is found as it stands because "Wobble 1" is not an origin
  // word, and "factory/Wobble 1/8" is cut at the first slash only. Saved as a user preset, the
  // same name gives the file "Wobble 1_8.json", while the text inside keeps the slash.
  return kFactoryTexts;
}

}  // namespace tavrin::agent::presets
