// The system's DSP factory: turns a channel's instrument or a mixer slot's effect into a running DSP object
// for a sample rate, loading samples and SoundFonts for playback and applying every stored parameter.
//
// Threads: control side only (the controller calls it under its lock, an offline render on its own
// thread); never the audio thread. It may block on file input and on the process-wide sample, SoundFont
// and wavetable caches. It keeps no objects: every result belongs to the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "dsp/dsp.hpp"
#include "model/effect_kind.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

class DefaultFactory final : public dsp::DspFactory {
 public:
  // `assets`: the folder that "factory:" sample and SoundFont references are resolved against; without
  // one only the synthesized factory drums and absolute file paths can be loaded.
  explicit DefaultFactory(std::optional<std::filesystem::path> assets = std::nullopt)
      : assets_(std::move(assets)) {}

  // A fresh instrument for `rate` Hz with every parameter of its kind applied, or the reason it cannot be
  // built: "missing asset: {}" / "unusable asset: {}" for a sample or SoundFont that cannot be had (a
  // SoundFont at a rate its synthesizer cannot host is an unusable asset "SoundFont synthesizer: {}").
  // The synthesizer never fails for a non-zero rate.
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument& instrument,
                                                            std::uint32_t rate) override;

  // A fresh effect of the slot's kind for `rate` Hz with every parameter of its kind applied. Never fails
  // (a zero rate gives an effect that passes its input through). Bypass and sidechain routing are the
  // processor's business.
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t rate) override;

  const std::optional<std::filesystem::path>& assets() const noexcept { return assets_; }

 private:
  std::optional<std::filesystem::path> assets_;
};

// Walks `table` in order and calls `set(id, value)` once per descriptor with the stored value from `stored`
// (cleaned by its descriptor: clamped, whole where the kind is whole, NaN as the default) or the
// descriptor's default. Map entries no descriptor names are ignored. Control side.
template <class Target>
void apply_params(model::ParamTable table, const model::ParamMap& stored, Target& target) {
  for (const model::ParamDesc& d : table) {
    const float* v = model::find_stored(stored, d.id);
    target.set_param(d.id, v != nullptr ? d.sanitize(*v) : d.default_value);
  }
}

}  // namespace tavrin::engine
