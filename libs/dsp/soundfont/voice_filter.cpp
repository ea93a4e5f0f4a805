// The voice's filter over a whole block, alone or beside other voices' in lanes.
#include "dsp/soundfont/voice.hpp"
#include "dsp/soundfont/voice_groups.hpp"
#include "dsp/soundfont/wide_voices.hpp"

namespace tavrin::dsp::corvane {

// Filters in place and in frame order, because each output depends on the two before it; filter_
// carries that state into the next block.
void Voice::filter_alone() {
  for (float& x : next_) x = filter_.step(x);
}

// Needs count from 1 to R * W and one block length for all voices, since v[0]'s n_ serves the
// whole group.
template <int W, int R>
void Voice::filter_group(Voice* const* v, int count, float* spare, bool wide) {
  for (int j = 0; j < count; ++j) {
    // One mismatch, NaN included, sends the whole group through filter_alone, before any state is
    // copied out.
    if (!(v[j]->filter_.b2 == v[j]->filter_.b0)) {  // never from LowPass::set; the grouped loop needs it
      for (int i = 0; i < count; ++i) v[i]->filter_alone();
      return;
    }
  }
  FilterRun<W> g[R];
  for (int j = 0; j < R * W; ++j) {
    FilterRun<W>& run = g[j / W];
    const int i = j % W;
    // Unused lanes compute y = 0 - (-1) * 1 = 1 each frame, well above the 1e-20 flush that would
    // make filter_avx2 redo its frames. Their output lands in spare, which needs n_ floats.
    if (j >= count) {
      run.block[i] = spare;
      run.b0[i] = run.b1[i] = run.b2[i] = run.a2[i] = 0.0;
      run.a1[i] = -1.0;
      run.x1[i] = run.x2[i] = 0.0;
      run.y1[i] = run.y2[i] = 1.0;
      continue;
    }
    const LowPass& f = v[j]->filter_;
    run.block[i] = v[j]->next_.data();
    run.b0[i] = f.b0, run.b1[i] = f.b1, run.b2[i] = f.b2, run.a1[i] = f.a1, run.a2[i] = f.a2;
    run.x1[i] = f.x1, run.x2[i] = f.x2, run.y1[i] = f.y1, run.y2[i] = f.y2;
  }
  if constexpr (W == 4) {
    if (!wide) {
      filter_avx2<R>(g, v[0]->n_);
    } else {
      filter_wide<W, R>(g, v[0]->n_);
    }
  } else {
    filter_wide<W, R>(g, v[0]->n_);
  }
  // Filler lanes are skipped; with W = 4, voice 5 returns from run 1, lane 1.
  for (int j = 0; j < count; ++j) {
    const FilterRun<W>& run = g[j / W];
    const int i = j % W;
    LowPass& f = v[j]->filter_;
    f.x1 = run.x1[i], f.x2 = run.x2[i], f.y1 = run.y1[i], f.y2 = run.y2[i];
  }
}

template void Voice::filter_group<8, 2>(Voice* const*, int, float*, bool);
template void Voice::filter_group<8, 1>(Voice* const*, int, float*, bool);
template void Voice::filter_group<4, 2>(Voice* const*, int, float*, bool);
template void Voice::filter_group<4, 1>(Voice* const*, int, float*, bool);
template void Voice::filter_group<2, 1>(Voice* const*, int, float*, bool);

}  // namespace tavrin::dsp::corvane
