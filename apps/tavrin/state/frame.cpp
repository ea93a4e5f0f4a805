/*
 * Derives what one frame displays from AppState and runs that frame's autosave step. Everything
 * handed out is a value, so the window can keep the last mark or Live and compare it with the new
 * one. The functions hold no state of their own.
 */
#include "state/frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "state/app_state.hpp"
#include "state/guard.hpp"

namespace tavrin::app {

// With a beat of 960 ticks and numerator 4, a bar is 3840; position 5000 gives 5000 / 3840 + 1 =
// bar 2 and 1160 / 960 + 1 = beat 2.
PlayheadMark playhead_mark(const AppState& state) {
  const model::Meter& meter = state.project().meter;
  const model::Ticks beat = meter.beat_ticks();
  // A numerator below 1 counts as 1, so it can't make the divisor zero.
  const model::Ticks bar = beat * std::max<model::Ticks>(meter.numerator, 1);
  // Division truncates toward zero, so a negative position would yield beats below 1.
  const model::Ticks p = std::max<model::Ticks>(state.position, 0);
  PlayheadMark mark{p / bar + 1, (p % bar) / beat + 1, std::nullopt};
  if (state.playing) {
    if (auto in_pattern = state.pattern_position()) mark.step = *in_pattern / 240;
  }
  return mark;
}

std::string playhead_text(const PlayheadMark& mark) {
  return fmt::format("{}:{}", mark.bar, mark.beat);
}

Live make_live(AppState& state) {
  const AudioStatus& st = state.audio_status;
  Live live;
  live.track_peaks = st.peaks;
  live.reductions = st.reductions;
  live.bands = st.bands;
  if (state.playing) live.automated = state.automated_now();
  live.position = state.position;
  live.master_peak = st.master_peak;
  live.playing = state.playing;
  return live;
}

bool replace_live(Live& current, Live next) {
  if (current == next) return false;
  current = std::move(next);
  return true;
}

bool frame_autosave(AppState& state, Instant now, const std::optional<std::filesystem::path>& folder,
                    bool start_screen_shown) {
  (void)state.collect_autosaves();
  drop_needless_autosaves(state, folder);
  if (!folder || start_screen_shown) return false;
  return state.autosave_tick(now, *folder);
}

}  // namespace tavrin::app
