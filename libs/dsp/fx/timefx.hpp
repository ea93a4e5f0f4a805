// The "timefx" insert effect: a 16-step sequencer (one step per sixteenth of a bar) that plays the track's
// recent audio back repeated, reversed, at half speed, slowing to a stop, or gates it to silence. It keeps
// ten seconds of history, follows the song position given once per block, and crossfades between read
// modes. It acts only while the transport plays and only in every n-th bar.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/dsp.hpp"
#include "dsp/smoothing.hpp"

namespace tavrin::dsp {

class TimeFx final : public EffectDsp {
 public:
  enum Step : std::uint8_t { kNormal = 0, kRepeat = 1, kReverse = 2, kHalf = 3, kStop = 4, kGate = 5 };

  // Control side: allocates the ten-second history.
  explicit TimeFx(std::uint32_t rate);

  // Owning thread (the audio thread once installed); never allocate, lock or throw.
  void set_param(std::string_view id, float value) noexcept override;
  void process(std::span<StereoFrame> frames) noexcept override;
  void reset() noexcept override;
  void set_transport(const TransportInfo& info) noexcept override;

 private:
  struct ReadMode {
    enum Kind : std::uint8_t { kLive = 0, kSilence = 1, kLinear = 2, kStopRead = 3 };
    Kind kind = kLive;
    std::int64_t anchor = 0;  // history frame where the mode started
    double base = 0.0;        // linear: read position at the anchor; stop: duration in frames
    double rate = 0.0;        // linear: read speed; stop: curve exponent
    bool same_as(const ReadMode& o) const noexcept;
  };
  struct Region {
    std::int64_t step = 0;     // global index of the run's first step
    std::uint8_t value = 255;  // 255: none
    std::int64_t cycle = 0;
    bool same_as(const Region& o) const noexcept {
      return value != 255 && o.value != 255 && step == o.step && value == o.value && cycle == o.cycle;
    }
  };

  void find_runs() noexcept;
  void wanted(Region& region, ReadMode& mode) const noexcept;
  StereoFrame read(const ReadMode& mode, StereoFrame input) const noexcept;

  std::vector<StereoFrame> history_;
  std::uint64_t mask_;
  std::uint64_t now_ = 0;
  std::array<std::uint8_t, 16> steps_{};
  std::array<std::uint8_t, 16> run_start_{};
  std::array<std::uint8_t, 16> run_length_{};
  std::uint64_t position_ = 0;
  double samples_per_beat_;
  double samples_per_bar_;
  bool playing_ = true;
  std::uint8_t repeat_ = 2;
  std::uint32_t every_ = 1;
  double curve_ = 1.0;
  double smooth_;  // crossfade length in frames
  double rate_;
  SmoothedParam mix_;
  ReadMode current_{};
  ReadMode previous_{};
  double progress_ = 1.0;
  Region seen_{};
  bool primed_ = false;
};

}  // namespace tavrin::dsp
