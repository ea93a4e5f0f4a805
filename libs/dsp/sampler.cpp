#include "dsp/sampler.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/lanes.hpp"
#include "model/params.hpp"

namespace tavrin::dsp {

namespace {
// One frame (left, right) and two (left, right, left, right).
using Pair = lanes<float, 2>;
using Quad = lanes<float, 4>;
}  // namespace

static_assert(Sampler::kVoices <= 16, "a bit per voice slot in live_");

Sampler::Sampler(SamplePtr sample, float rate)
    : sample_(std::move(sample)), rate_(rate), gain_coef_(1.0f - std::exp(-1.0f / (0.01f * rate))) {
  if (sample_) data_ = sample_->frames.data(), len_ = sample_->len;
  // The cubic's sums of four points stay finite (so 0 times them is a zero) for points up to 1e30.
  if (sample_)
    unit_exact_ = std::all_of(sample_->frames.begin(), sample_->frames.end(), [](const StereoFrame& f) {
      return std::fabs(f.left) <= 1e30f && std::fabs(f.right) <= 1e30f;
    });
}

float Sampler::fade_rate() const noexcept {
  return -1.0f / std::max(0.005f * rate_, 1.0f);
}

void Sampler::fade_all() noexcept {
  const float fade = fade_rate();
  for (Voice& v : voices_) {
    if (!v.active) continue;
    if (!(v.released && v.env_rate < fade)) v.env_rate = fade;
    v.released = true;
  }
}

void Sampler::note_on(std::uint8_t key, std::uint8_t velocity) noexcept {
  key = std::min<std::uint8_t>(key, 127);
  velocity = std::min<std::uint8_t>(velocity, 127);
  if (velocity == 0) {
    note_off(key);
    return;
  }
  if (!sample_ || sample_->len == 0) return;
  if (choke_ != 0) {
    fade_all();
  } else {
    std::size_t held = 0;
    Voice* oldest = nullptr;
    for (Voice& v : voices_) {
      if (!v.active || v.released) continue;
      ++held;
      if (oldest == nullptr || v.age < oldest->age) oldest = &v;
    }
    if (held >= kMaxHeld && oldest != nullptr) {
      oldest->env_rate = fade_rate();
      oldest->released = true;
    }
  }
  Voice* slot = nullptr;
  for (Voice& v : voices_) {
    if (!v.active) {
      slot = &v;
      break;
    }
  }
  if (slot == nullptr) {
    slot = &voices_[0];
    for (Voice& v : voices_) {
      if (v.env < slot->env) slot = &v;
    }
  }
  Voice& v = *slot;
  const double p = static_cast<double>(static_cast<int>(key) - root_) + static_cast<double>(tune_) +
                   static_cast<double>(fine_) / 100.0;
  v.pitch = v.pitch_target = p;
  v.glide_step = 0.0;
  v.glide_left = 0;
  v.inc = std::min(std::exp2(p / 12.0), 64.0);
  const double len = static_cast<double>(sample_->len);
  v.pos = std::trunc(static_cast<double>(start_) / 100.0 * len);
  const float vv = static_cast<float>(velocity) / 127.0f;
  const float s = vel_sens_ / 100.0f;
  v.vel_gain = (1.0f - s) + vv * vv * s;
  if (attack_ > 0.0f) {
    v.env = 0.0f;
    v.env_rate = 1.0f / std::max(attack_ * 0.001f * rate_, 1.0f);
  } else if (v.pos > 0.0) {
    v.env = 0.0f;  // a start inside the sound fades in over 1 ms against a click
    v.env_rate = 1.0f / std::max(0.001f * rate_, 1.0f);
  } else {
    v.env = 1.0f;
    v.env_rate = 0.0f;
  }
  v.age = ++counter_;
  v.key = key;
  v.released = false;
  v.active = v.pos < len;
  const auto bit = static_cast<std::uint16_t>(1u << (&v - voices_.data()));
  live_ = v.active ? live_ | bit : live_ & ~bit;
}

void Sampler::note_off(std::uint8_t key) noexcept {
  if (one_shot_) return;
  key = std::min<std::uint8_t>(key, 127);
  const float rate = -1.0f / std::max(std::max(release_, 0.1f) * 0.001f * rate_, 1.0f);
  for (Voice& v : voices_) {
    if (v.active && !v.released && v.key == key) {
      v.env_rate = rate;
      v.released = true;
    }
  }
}

void Sampler::slide(std::uint8_t from_key, std::uint8_t to_key, std::uint32_t glide) noexcept {
  from_key = std::min<std::uint8_t>(from_key, 127);
  to_key = std::min<std::uint8_t>(to_key, 127);
  const double d = static_cast<double>(to_key) - static_cast<double>(from_key);
  for (Voice& v : voices_) {
    if (!v.active || v.released || v.key != from_key) continue;
    v.key = to_key;
    if (glide == 0) {
      v.pitch_target += d;
      v.pitch += d;
      v.glide_left = 0;
      v.inc = std::min(std::exp2(v.pitch / 12.0), 64.0);
    } else {
      v.pitch_target += d;
      v.glide_step = (v.pitch_target - v.pitch) / static_cast<double>(glide);
      v.glide_left = glide;
    }
  }
}

void Sampler::set_param(std::string_view id, float value) noexcept {
  if (std::isnan(value)) return;
  if (id == "root") {
    root_ = static_cast<int>(std::round(std::clamp(value, 0.0f, 127.0f)));
  } else if (id == "tune") {
    tune_ = std::clamp(value, -48.0f, 48.0f);
  } else if (id == "fine") {
    fine_ = std::clamp(value, -100.0f, 100.0f);
  } else if (id == "level") {
    gain_target_ = value <= -60.0f ? 0.0f : std::pow(10.0f, std::min(value, 24.0f) / 20.0f);
  } else if (id == "start") {
    start_ = std::clamp(value, 0.0f, 100.0f);
  } else if (id == "attack") {
    attack_ = std::clamp(value, 0.0f, 10000.0f);
  } else if (id == "release") {
    release_ = std::clamp(value, 1.0f, 60000.0f);
  } else if (id == "one_shot") {
    one_shot_ = value >= 0.5f;
  } else if (id == "vel_sens") {
    vel_sens_ = std::clamp(value, 0.0f, 100.0f);
  } else if (id == "choke") {
    choke_ = static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 16.0f)));
  }
}

void Sampler::process(std::span<StereoFrame> frames) noexcept {
  if (!started_) {
    gain_ = gain_target_;
    started_ = true;
  }
  const std::size_t n = frames.size();
  StereoFrame* const outs = frames.data();
  // The level ramp's gain and target (in locals: the output stores could otherwise alias them).
  float gain = gain_;
  const float target = gain_target_;
  // The frames start as silence that the voices add to. The clearing waits for the first voice: one on
  // the unit path (below) writes 0 + its signal where the others add it to the zeros, the same values.
  bool cleared = false;
  const auto clear = [&] {
    if (!cleared) std::fill(frames.begin(), frames.end(), StereoFrame{});
    cleared = true;
  };
  // Whether the level was applied as the frames were written (a lone voice under a steady level).
  bool leveled = false;
  bool sounding = false;
  if (live_ != 0) {
    const StereoFrame* data = data_;
    const double len = static_cast<double>(len_);
    const std::size_t voices = static_cast<std::size_t>(std::popcount(live_));
    // The sounding voices in slot order (the order their signals are summed in), from the mask alone: the
    // silent slots' state stays untouched (out of the cache).
    for (unsigned live = live_; live != 0; live &= live - 1) {
      Voice& v = voices_[static_cast<std::size_t>(std::countr_zero(live))];
      sounding = true;
      // The voice's moving state in locals (the output stores could otherwise alias it).
      double pos = v.pos, inc = v.inc, pitch = v.pitch;
      float env = v.env, env_rate = v.env_rate;
      auto glide_left = v.glide_left;
      const float vel_gain = v.vel_gain;
      bool active = true;
      std::size_t k = 0;
      if (glide_left == 0 && env_rate == 0.0f && inc == 1.0 && unit_exact_ && pos >= 0.0 && pos < len &&
          pos == std::trunc(pos)) {
        // Unit rate at a whole position (a key at the root): every frame's fraction is 0, so the cubic
        // gives the point p1 itself (p1 + 0 * a finite sum; the sign of a zero aside, which the sums into
        // the frames do not keep). The frames until the block or the sound ends, in one vector loop.
        const std::size_t at = static_cast<std::size_t>(pos);
        const std::size_t m = std::min(n, len_ - at);
        const StereoFrame* __restrict src = data + at + 1;
        StereoFrame* __restrict dst = outs;
        const float g = vel_gain * env;
        if (cleared) {
          for (std::size_t i = 0; i < m; ++i) {
            dst[i].left += src[i].left * g;
            dst[i].right += src[i].right * g;
          }
        } else if (voices == 1 && gain == target) {
          for (std::size_t i = 0; i < m; ++i) {
            dst[i].left = (0.0f + src[i].left * g) * gain;
            dst[i].right = (0.0f + src[i].right * g) * gain;
          }
          std::fill(frames.begin() + static_cast<std::ptrdiff_t>(m), frames.end(), StereoFrame{});
          leveled = true;
        } else {
          for (std::size_t i = 0; i < m; ++i) {
            dst[i].left = 0.0f + src[i].left * g;
            dst[i].right = 0.0f + src[i].right * g;
          }
          std::fill(frames.begin() + static_cast<std::ptrdiff_t>(m), frames.end(), StereoFrame{});
        }
        // The points of the next two blocks, on their way into the cache meanwhile (a voice streams its
        // sound from memory, a block's worth at a time between the other instruments' and effects' work).
        for (std::size_t b = 0; b < 128 * sizeof(StereoFrame); b += 64)
          __builtin_prefetch(reinterpret_cast<const char*>(src + m) + b);
        cleared = true;
        pos += static_cast<double>(m);
        k = n;
        active = pos < len;
      }
      clear();
      if (active && k == 0 && glide_left == 0 && env_rate == 0.0f) {
        // Steady (no glide, no envelope moving): two frames at a time, both sides of both in one vector,
        // while both positions are inside the sound. Each lane computes what the frame loop below computes
        // for its side and frame, operation for operation.
        const float g = vel_gain * env;
        const auto points = [data](std::size_t a, std::size_t b) {
          Pair x, y;
          std::memcpy(&x, data + a, sizeof x);
          std::memcpy(&y, data + b, sizeof y);
          return Quad(__builtin_shufflevector(x, y, 0, 1, 2, 3));
        };
        for (; k + 2 <= n; k += 2) {
          const double next = pos + inc;
          if (!(pos < len) || pos < 0.0 || !(next < len) || next < 0.0) break;  // the frame loop decides
          const std::size_t a = static_cast<std::size_t>(pos), b = static_cast<std::size_t>(next);
          const float ta = static_cast<float>(pos - static_cast<double>(a));
          const float tb = static_cast<float>(next - static_cast<double>(b));
          const Quad t{ta, ta, tb, tb};
          const Quad p0 = points(a, b), p1 = points(a + 1, b + 1), p2 = points(a + 2, b + 2),
                     p3 = points(a + 3, b + 3);
          const Quad c = p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                                           t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
          Quad out;
          std::memcpy(&out, &frames[k], sizeof out);
          out += c * g;
          std::memcpy(static_cast<void*>(&frames[k]), &out, sizeof out);
          pos = next + inc;
          if (!(pos < len)) {
            active = false;
            break;
          }
        }
      }
      for (; active && k < n; ++k) {
        StereoFrame& out = frames[k];
        // The voice stops before its position reaches the end, so list positions ⌊pos⌋..⌊pos⌋+3 stay
        // inside the len + 4 stored frames.
        if (!(pos < len) || pos < 0.0) {
          active = false;
          break;
        }
        const std::size_t i = static_cast<std::size_t>(pos);
        const float t = static_cast<float>(pos - static_cast<double>(i));
        const StereoFrame& f0 = data[i];
        const StereoFrame& f1 = data[i + 1];
        const StereoFrame& f2 = data[i + 2];
        const StereoFrame& f3 = data[i + 3];
        const auto cubic = [t](float p0, float p1, float p2, float p3) {
          return p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                                   t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
        };
        const float g = vel_gain * env;
        out.left += cubic(f0.left, f1.left, f2.left, f3.left) * g;
        out.right += cubic(f0.right, f1.right, f2.right, f3.right) * g;

        pos += inc;
        if (glide_left > 0) {
          --glide_left;
          pitch = glide_left == 0 ? v.pitch_target : pitch + v.glide_step;
          inc = std::min(std::exp2(pitch / 12.0), 64.0);
        }
        if (env_rate != 0.0f) {
          env += env_rate;
          if (env >= 1.0f) {
            env = 1.0f;
            env_rate = 0.0f;
          } else if (env <= 0.0f) {
            active = false;
            break;
          }
        }
        if (!(pos < len)) {
          active = false;
          break;
        }
      }
      v.pos = pos, v.inc = inc, v.pitch = pitch;
      v.env = env, v.env_rate = env_rate;
      v.glide_left = glide_left;
      v.active = active;
      if (!active) live_ &= static_cast<std::uint16_t>(~(1u << (&v - voices_.data())));
    }
  }
  clear();
  // The level ramp. Once it has arrived, every frame takes the target as it is.
  if (gain == target) {
    if (!sounding || leveled) return;  // silence times a level (finite, not negative) is the same silence
    for (StereoFrame& out : frames) {
      out.left *= gain;
      out.right *= gain;
    }
    return;
  }
  for (StereoFrame& out : frames) {
    if (std::fabs(target - gain) > 0.000001f) {
      gain += (target - gain) * gain_coef_;
    } else {
      gain = target;
    }
    out.left *= gain;
    out.right *= gain;
  }
  gain_ = gain;
}

void Sampler::reset() noexcept {
  voices_.fill(Voice{});
  live_ = 0;
  counter_ = 0;
  started_ = false;
}

std::uint32_t Sampler::active_voices() const noexcept {
  return static_cast<std::uint32_t>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}

std::expected<InstrumentPtr, AssetError> make_sampler(const model::Instrument::Sampler& instrument,
                                                      std::uint32_t rate,
                                                      const std::optional<std::filesystem::path>& assets) {
  auto sample = load_sample(instrument.sample_ref, rate, assets);
  if (!sample) return std::unexpected(sample.error());
  auto sampler = std::make_unique<Sampler>(std::move(*sample), static_cast<float>(rate));
  const model::ParamTable table = model::sampler_params();
  for (const model::ParamDesc& d : table) {
    const float stored = *model::stored_param(std::span(&d, 1), instrument.params, d.id);
    sampler->set_param(d.id, d.sanitize(stored));
  }
  return sampler;
}

}  // namespace tavrin::dsp
