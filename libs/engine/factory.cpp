/*
 * Builds ready-to-run instruments and effects from stored project data. Instruments go through a
 * variant visit to one of three builders, each of which creates its processor, pushes the stored
 * parameters through the shared apply_params template and hands over ownership. Asset and
 * synthesizer errors come back as text, while an effect that has no processor becomes a
 * pass-through, so the mixer gets a usable object either way. The only state shared between calls
 * here is the assets folder, which is read and not changed.
 */
#include "engine/factory.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "dsp/fx/compressor.hpp"
#include "dsp/fx/delay.hpp"
#include "dsp/fx/distortion.hpp"
#include "dsp/fx/eq.hpp"
#include "dsp/fx/filter.hpp"
#include "dsp/fx/limiter.hpp"
#include "dsp/fx/multiband.hpp"
#include "dsp/fx/reverb.hpp"
#include "dsp/fx/saturation.hpp"
#include "dsp/fx/sweeten.hpp"
#include "dsp/fx/timefx.hpp"
#include "dsp/fx/transient.hpp"
#include "dsp/fx/volshaper.hpp"
#include "dsp/fx/width.hpp"
#include "dsp/sampler.hpp"
#include "dsp/samples.hpp"
#include "dsp/soundfont_file.hpp"
#include "dsp/soundfont_player.hpp"
#include "dsp/synth.hpp"

namespace tavrin::engine {
namespace {

using model::EffectKind;

// Stands in where no processor can be built (a zero rate, a kind value outside the enumeration): the
// signal passes unchanged.
class PassThrough final : public dsp::EffectDsp {
 public:
  // Parameter ids and values are ignored, and the frame span is left untouched, so the object
  // needs no rate or memory.
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<dsp::StereoFrame>) noexcept override {}
  void reset() noexcept override {}
};

// Fails only while loading the sample; after that, construction and parameters have no error path.
std::expected<dsp::InstrumentPtr, std::string> build_sampler(
    const model::Instrument::Sampler& s, std::uint32_t rate,
    const std::optional<std::filesystem::path>& assets) {
  auto sample = dsp::load_sample(s.sample_ref, rate, assets);
  if (!sample) return std::unexpected(sample.error().message());
  // The loaded sample is moved into the sampler, so the local result must not be used after this
  // line.
  auto sampler = std::make_unique<dsp::Sampler>(std::move(*sample), static_cast<float>(rate));
  apply_params(model::sampler_params(), s.params, *sampler);
  return sampler;
}

// Three steps can fail in turn: resolving the reference to a path, loading the file, and creating
// the player. Each returns its text at once, so later steps can rely on the earlier result.
std::expected<dsp::InstrumentPtr, std::string> build_soundfont(
    const model::Instrument::SoundFont& s, std::uint32_t rate,
    const std::optional<std::filesystem::path>& assets) {
  auto path = dsp::resolve_soundfont(s.sf_ref, assets);
  if (!path) return std::unexpected(path.error().message());
  auto file = dsp::load_soundfont(*path);
  if (!file) return std::unexpected(file.error().message());
  // Bank is capped at 16383, the 14-bit MIDI maximum, and program at 127: a stored bank of 20000
  // plays as 16383 and program 200 as 127, instead of being refused.
  auto player = dsp::SoundFontPlayer::create(file->soundfont(), std::min<std::uint16_t>(s.bank, 16383),
                                             std::min<std::uint8_t>(s.program, 127), rate);
  if (!player) {
    // The player's error is wrapped as an unusable asset, so callers see the same form of text as
    // for a bad file.
    return std::unexpected(
        dsp::AssetError::unusable("SoundFont synthesizer: " + player.error().message()).message());
  }
  // The first dereference opens the expected, the second the owning pointer inside it.
  apply_params(model::soundfont_params(), s.params, **player);
  return dsp::InstrumentPtr(std::move(*player));
}

// Has no failing step; it returns an expected only to match the other builders in the visitor.
std::expected<dsp::InstrumentPtr, std::string> build_synth(const model::Instrument::SynthPatch& s,
                                                           std::uint32_t rate) {
  // The preset name is not consulted: the parameter map alone defines the sound.
  auto synth = std::make_unique<dsp::Synth>(rate);
  apply_params(model::synth_params(), s.params, *synth);
  return synth;
}

// Gives every effect class the same construction from a rate, and converts the result to the base
// pointer that construct returns.
template <class Effect>
dsp::EffectPtr make(std::uint32_t rate) {
  return std::make_unique<Effect>(rate);
}

// The kind's own processor for the rate, or null for a value outside the enumeration.
dsp::EffectPtr construct(EffectKind kind, std::uint32_t rate) {
  // There is no default label, so compilers that check enum switches can report a kind added
  // without a case here.
  switch (kind) {
    case EffectKind::Eq:
      return make<dsp::ParametricEq>(rate);
    case EffectKind::Filter:
      return make<dsp::Filter>(rate);
    case EffectKind::Delay:
      return make<dsp::Delay>(rate);
    case EffectKind::Reverb:
      return make<dsp::Reverb>(rate);
    case EffectKind::Distortion:
      return make<dsp::Distortion>(rate);
    case EffectKind::Compressor:
      return make<dsp::Compressor>(rate);
    case EffectKind::Limiter:
      return make<dsp::Limiter>(rate);
    case EffectKind::Timefx:
      return make<dsp::TimeFx>(rate);
    case EffectKind::Multiband:
      return make<dsp::Multiband>(rate);
    case EffectKind::Saturation:
      return make<dsp::Saturation>(rate);
    case EffectKind::Width:
      return make<dsp::StereoWidth>(rate);
    case EffectKind::Transient:
      return make<dsp::Transient>(rate);
    case EffectKind::Sweeten:
      return make<dsp::Sweeten>(rate);
    case EffectKind::Volshaper:
      return make<dsp::VolShaper>(rate);
  }
  // Reached only by a value that matches no case; effect() turns this null into a PassThrough.
  return nullptr;
}

}  // namespace

std::expected<dsp::InstrumentPtr, std::string> DefaultFactory::instrument(const model::Instrument& instrument,
                                                                          std::uint32_t rate) {
  // Checked before the visit, so no builder or asset loader sees a zero rate.
  if (rate == 0) return std::unexpected(std::string("the sample rate 0 is not usable"));
  return std::visit(
      [&](const auto& v) -> std::expected<dsp::InstrumentPtr, std::string> {
        using V = std::decay_t<decltype(v)>;
        // The alternatives are told apart at compile time. The final branch takes whatever is not
        // a Sampler or SoundFont, so a new alternative that build_synth cannot accept stops the
        // build here.
        if constexpr (std::is_same_v<V, model::Instrument::Sampler>) {
          return build_sampler(v, rate, assets_);
        } else if constexpr (std::is_same_v<V, model::Instrument::SoundFont>) {
          return build_soundfont(v, rate, assets_);
        } else {
          return build_synth(v, rate);
        }
      },
      instrument.value);
}

dsp::EffectPtr DefaultFactory::effect(const model::EffectSlot& slot, std::uint32_t rate) {
  // The rate is tested first, so no effect constructor runs with zero.
  dsp::EffectPtr fx = rate > 0 ? construct(slot.kind, rate) : nullptr;
  // Returns before parameters are applied, as a PassThrough would discard them.
  if (!fx) return std::make_unique<PassThrough>();
  // The parameter table is picked by the same kind that picked the processor, which keeps ids and
  // processor matched.
  apply_params(model::effect_params(slot.kind), slot.params, *fx);
  return fx;
}

}  // namespace tavrin::engine
