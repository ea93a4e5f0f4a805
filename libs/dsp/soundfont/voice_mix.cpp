// The voice's blocks added into the mix at their gains.
#include <algorithm>

#include "base/cpu.hpp"
#include "dsp/soundfont/voice.hpp"
#include "dsp/soundfont/wide_voices.hpp"

namespace tavrin::dsp::corvane {

// Adds the voice's samples to the stereo output, cutting the caller's span into pieces that fit
// what is left of the current block. When read_pos_ reaches n_, a block prepared earlier
// (pending_) or one from make_block is swapped in along with its gains. mix then picks a loop by
// the two sides' modes and the register width, and read_pos_ moves on. If no block can be had, the
// voice turns inactive and the rest of the output stays untouched.
void Voice::render(const ChannelTerms& ch, float master, std::span<float> left, std::span<float> right,
                   base::cpu::Registers regs) {
  std::size_t at = 0;
  const std::size_t n = left.size();
  while (at < n && active) {
    if (read_pos_ >= n_) {
      const bool ok = pending_ ? pending_ok_ : make_block(ch, master);
      // Cleared before the result is tested, so a prepared block is taken once, even a failed one.
      pending_ = false;
      if (!ok) {
        active = false;
        return;
      }
      std::swap(block_, next_);
      mix_ = next_mix_;
      read_pos_ = 0;
    }
    // With n_ = 64, read_pos_ = 48 and 100 frames wanted, the pieces are 16, 64 and 20 frames, and
    // the next call goes on at 20.
    const int take = std::min<int>(n_ - read_pos_, static_cast<int>(n - at));
    mix(take, left.data() + at, right.data() + at, regs);
    at += static_cast<std::size_t>(take);
    read_pos_ += take;
  }
}

// j counts from the start of the block, not of the call, so a ramp split over two calls goes on
// without a jump: from 0.2 with a ramp of 0.01, frame 10 gets 0.3.
template <int Mode>
float Voice::side_gain(int side, int j) const {
  if constexpr (Mode == 0) {
    return 0.0f;
  } else if constexpr (Mode == 1) {
    return static_cast<float>(mix_.new_gain[side]);
  } else {
    return static_cast<float>(mix_.block_prev[side] + mix_.ramp[side] * j);
  }
}

template <int Left, int Right>
[[gnu::always_inline]] inline void Voice::mix_sides(int take, float* left, float* right) const {
  const float* x = block_.data() + read_pos_;
  for (int j = 0; j < take; ++j) {
    if constexpr (Left != 0) left[j] += x[j] * side_gain<Left>(0, read_pos_ + j);
    if constexpr (Right != 0) right[j] += x[j] * side_gain<Right>(1, read_pos_ + j);
  }
}

template <int Left, int Right>
__attribute__((target("avx2"))) void Voice::mix_sides_avx2(int take, float* left, float* right) const {
  mix_sides<Left, Right>(take, left, right);
}

void Voice::mix(int take, float* left, float* right, base::cpu::Registers regs) const {
  // A ramping side (mode 2) can't go this way, since mix_steady_wide takes one gain per side for
  // the whole piece.
  if (regs == base::cpu::Registers::kAvx512 && mix_.mode[0] < 2 &&
      mix_.mode[1] < 2) {  // steady or silent sides in 512-bit registers
    const float* x = block_.data() + read_pos_;
    const float gl = side_gain<1>(0, 0), gr = side_gain<1>(1, 0);
    switch (mix_.mode[0] * 2 + mix_.mode[1]) {
      case 0:
        return;
      case 1:
        return mix_steady_wide<false, true>(x, take, gl, gr, left, right);
      case 2:
        return mix_steady_wide<true, false>(x, take, gl, gr, left, right);
      default:
        return mix_steady_wide<true, true>(x, take, gl, gr, left, right);
    }
  }
  if (regs >= base::cpu::Registers::kAvx2) {
    // The modes form two base-3 digits, left first: ramping left and steady right give 2 * 3 + 1 =
    // 7.
    switch (mix_.mode[0] * 3 + mix_.mode[1]) {
      case 0:
        return;  // both sides silent
      case 1:
        return mix_sides_avx2<0, 1>(take, left, right);
      case 2:
        return mix_sides_avx2<0, 2>(take, left, right);
      case 3:
        return mix_sides_avx2<1, 0>(take, left, right);
      case 4:
        return mix_sides_avx2<1, 1>(take, left, right);
      case 5:
        return mix_sides_avx2<1, 2>(take, left, right);
      case 6:
        return mix_sides_avx2<2, 0>(take, left, right);
      case 7:
        return mix_sides_avx2<2, 1>(take, left, right);
      default:
        return mix_sides_avx2<2, 2>(take, left, right);
    }
  }
  switch (mix_.mode[0] * 3 + mix_.mode[1]) {
    case 0:
      return;
    case 1:
      return mix_sides<0, 1>(take, left, right);
    case 2:
      return mix_sides<0, 2>(take, left, right);
    case 3:
      return mix_sides<1, 0>(take, left, right);
    case 4:
      return mix_sides<1, 1>(take, left, right);
    case 5:
      return mix_sides<1, 2>(take, left, right);
    case 6:
      return mix_sides<2, 0>(take, left, right);
    case 7:
      return mix_sides<2, 1>(take, left, right);
    default:
      return mix_sides<2, 2>(take, left, right);
  }
}

}  // namespace tavrin::dsp::corvane
