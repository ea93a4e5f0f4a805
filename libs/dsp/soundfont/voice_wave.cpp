// The voice's oscillator: sample points read and interpolated from the wave, looped or ended, alone, in
// groups of voices or in AVX2 (voice_groups.cpp) and AVX-512 (wide_voices.cpp) registers.
#include <algorithm>
#include <limits>

#include "dsp/soundfont/voice.hpp"
#include "dsp/soundfont/voice_groups.hpp"
#include "dsp/soundfont/wide_voices.hpp"

namespace tavrin::dsp::corvane {

// Fills next_ with interpolated wave points, in runs that need no bounds checks, each followed by
// one checked frame that handles the loop seam or the end. A Cursor carries the block's progress,
// while position_ lives in the voice and carries over to the next block. wave_pending makes raw
// frames with vector code and leaves the filter for later, oscillate_group advances several voices
// in step, and run_cursor serves one voice. The first two read pending_step_, which must be set
// before them, and leave the frame count in pending_got_.
bool Voice::wave_pending(bool wide) {
  Cursor c = cursor(pending_step_);
  while (!c.done) {
    const std::int64_t r = fast_frames(c);
    float* const out = next_.data() + c.got;
    position_ = wide ? wave_frames_wide(wave_, wave_count_, position_, c.step, out, r)
                     : wave_frames_avx2(wave_, wave_count_, position_, c.step, out, r);
    c.got += static_cast<int>(r);
    // Left unfiltered like the frames before it: the filter has memory and must see the block in
    // order.
    after_fast(c, false);
  }
  pending_got_ = c.got;
  // The next block's sample points (up to 4 KiB of them), fetched into the cache while the other voices
  // run: gathers get no help from the processor's own prefetching.
  if (c.got > 0 && pending_step_ > 0 && wave_count_ > 0) {
    const std::int64_t first = std::min(position_ >> 24, wave_count_ - 1);
    // The two extra points cover the fractional start and the last frame's right neighbour. With
    // n_ = 64 and a step of 1.5 points this is 98 points, or 196 bytes: four cache lines.
    const std::int64_t points = std::min<std::int64_t>(((n_ * pending_step_) >> 24) + 2, wave_count_ - first);
    const char* at = reinterpret_cast<const char*>(wave_ + first);
    for (std::int64_t b = 0; b < std::min<std::int64_t>(points * 2, 4096); b += 64)
      __builtin_prefetch(at + b);
  }
  // True means that next_ holds raw frames which filter_ must still process; its tail past an
  // early end is zeroed first.
  if (!filter_.on || c.got == 0) return false;
  std::fill(next_.begin() + c.got, next_.end(), 0.0f);
  return true;
}

template <int N>
void Voice::oscillate_group(Voice* const (&v)[N]) {
  Cursor c[N];
  for (int i = 0; i < N; ++i) c[i] = v[i]->cursor(v[i]->pending_step_);
  for (;;) {
    bool running = true;
    for (int i = 0; i < N; ++i) running = running && !c[i].done;
    if (!running) break;
    std::int64_t r[N];
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < N; ++i) {
      r[i] = v[i]->fast_frames(c[i]);
      least = std::min(least, r[i]);
    }
    if (least > 0) {
      fast_group<N>(v, c, least);
      for (int i = 0; i < N; ++i) c[i].got += static_cast<int>(least);
    }
    for (int i = 0; i < N; ++i) {
      // Only voices whose run is used up take a checked frame; the others are still clear of their
      // seam. With runs of 10 and 3, both advance 3 frames, then the second alone takes one.
      if (r[i] == least) v[i]->after_fast(c[i], v[i]->filter_.on);
    }
  }
  // Once one voice is done the group stops, and the others finish their blocks alone.
  for (int i = 0; i < N; ++i) v[i]->pending_got_ = v[i]->run_cursor(c[i]);
}

Voice::Cursor Voice::cursor(std::int64_t step) const {
  // While the next sample point is inside the wave and short of the loop end (or the end), no wrap, end
  // or clamp applies: those frames run without the checks.
  const std::int64_t limit = std::min(looping_ ? loop_end_ : end_, wave_count_);
  return Cursor{step, (limit - 1) << 24};
}

std::int64_t Voice::fast_frames(const Cursor& c) const {
  std::int64_t run = n_ - c.got;
  if (position_ >= c.clear) {
    run = 0;
  } else if (c.step > 0 && c.clear - position_ <= (run - 1) * c.step) {
    // Rounded up, because a frame starting just short of clear still counts: 2.5 points left at a
    // step of 1 give 3 frames.
    run = (c.clear - position_ + c.step - 1) / c.step;  // (the division only when the run ends early)
  }
  return run;
}

// Reads wave[i + 1] too, so pos must lie before the last point. Points 1000 and 2000 at fraction
// 0.25 give 1250 / 32768.
float Voice::wave_frame(const std::int16_t* wave, std::int64_t pos) {
  const std::int64_t i = pos >> 24;
  const double frac = static_cast<double>(pos & 0xFFFFFF) / 16777216.0;
  const double a = wave[i], b = wave[i + 1];
  return static_cast<float>((a + (b - a) * frac) / 32768.0);
}

void Voice::fast(Cursor& c, std::int64_t r) {
  std::int64_t pos = position_;
  float* out = next_.data() + c.got;
  if (filter_.on) {
    for (std::int64_t k = 0; k < r; ++k) {
      out[k] = filter_.step(wave_frame(wave_, pos));
      pos += c.step;
    }
  } else {
    for (std::int64_t k = 0; k < r; ++k) {
      out[k] = wave_frame(wave_, pos);
      pos += c.step;
    }
  }
  position_ = pos;
}

template <int N>
void Voice::fast_group(Voice* const (&v)[N], const Cursor (&c)[N], std::int64_t r) {
  GroupRun<N> g;
  // One wave pointer serves the whole group, so its voices must all play from the same wave data.
  g.wave = v[0]->wave_;
  for (int i = 0; i < N; ++i) {
    const LowPass& f = v[i]->filter_;
    g.pos[i] = v[i]->position_;
    g.step[i] = c[i].step;
    g.out[i] = v[i]->next_.data() + c[i].got;
    g.b0[i] = f.b0, g.b1[i] = f.b1, g.b2[i] = f.b2, g.a1[i] = f.a1, g.a2[i] = f.a2;
    g.x1[i] = f.x1, g.x2[i] = f.x2, g.y1[i] = f.y1, g.y2[i] = f.y2;
  }
  if constexpr (N == 8) {
    run_group8(g, r);
  } else if constexpr (N == 4) {
    run_group4(g, r);
  } else {
    run_group2(g, r);
  }
  for (int i = 0; i < N; ++i) {
    LowPass& f = v[i]->filter_;
    // The run changes only the filter history and the position, so the coefficients aren't copied
    // back; c.got is left to the caller.
    f.x1 = g.x1[i], f.x2 = g.x2[i], f.y1 = g.y1[i], f.y2 = g.y2[i];
    v[i]->position_ = g.pos[i];
  }
}

void Voice::after_fast(Cursor& c, bool filtered) {
  if (c.got >= n_) {
    c.done = true;
    return;
  }
  std::int64_t i = position_ >> 24;
  if (looping_) {
    if (i >= loop_end_) {
      const std::int64_t len = loop_end_ - loop_start_;
      // The remainder copes with steps longer than the loop: with a loop from 100 to 104, point
      // 111 becomes 100 + 11 % 4 = 103. The fraction is kept below.
      const std::int64_t wrapped = loop_start_ + (i - loop_start_) % len;
      position_ = (wrapped << 24) | (position_ & 0xFFFFFF);
      i = wrapped;
    }
  } else if (i >= end_) {
    c.done = true;
    return;
  }
  // The last point of a loop blends towards the loop's first point, which keeps the seam smooth;
  // without a loop the neighbour is held at the wave's last point.
  const std::int64_t next = (looping_ && i + 1 >= loop_end_) ? loop_start_ : std::min(i + 1, wave_count_ - 1);
  const double frac = static_cast<double>(position_ & 0xFFFFFF) / 16777216.0;
  const double a = wave_[i], b = wave_[next];
  const float x = static_cast<float>((a + (b - a) * frac) / 32768.0);
  next_[static_cast<std::size_t>(c.got)] = filtered ? filter_.step(x) : x;
  position_ += c.step;
  ++c.got;
  if (c.got >= n_) c.done = true;
}

// Each turn either ends the cursor or adds at least one frame, so the loop finishes even when
// fast_frames gives 0. A result below n_ means the wave ended early.
int Voice::run_cursor(Cursor& c) {
  while (!c.done) {
    const std::int64_t r = fast_frames(c);
    fast(c, r);
    c.got += static_cast<int>(r);
    after_fast(c, filter_.on);
  }
  return c.got;
}

int Voice::skip_wave(std::int64_t step) {
  Cursor c = cursor(step);
  while (!c.done) {
    const std::int64_t r = fast_frames(c);
    // Skipped runs cost one multiplication. after_fast still does the wraps and the end test; it
    // writes a stray frame into next_, but with false the filter history stays as it was.
    position_ += r * c.step;
    c.got += static_cast<int>(r);
    after_fast(c, false);
  }
  return c.got;
}

int Voice::oscillate_into(std::int64_t step) {
  Cursor c = cursor(step);
  return run_cursor(c);
}

// The template's body is in this file, so other files can link only to these group sizes.
template void Voice::oscillate_group<8>(Voice* const (&)[8]);
template void Voice::oscillate_group<4>(Voice* const (&)[4]);
template void Voice::oscillate_group<2>(Voice* const (&)[2]);

}  // namespace tavrin::dsp::corvane
