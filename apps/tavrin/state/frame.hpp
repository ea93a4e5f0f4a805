// The window's 16 ms frame tick, the parts that need no window: what the playhead shows (bar:beat and
// the sixteenth-note step inside the current pattern), the per-frame live playback value that meters and
// playheads observe, and the paced autosave of the open document.
//
// Threads: the UI thread only, like AppState.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/project.hpp"
#include "state/clock.hpp"

namespace tavrin::app {

class AppState;

// What the window shows of the playhead: bar and beat (from 1) of the position clamped to at least 0,
// and, while playing inside the current pattern, the position in the pattern in sixteenth notes.
struct PlayheadMark {
  std::int64_t bar = 1;
  std::int64_t beat = 1;
  std::optional<std::int64_t> step;
  bool operator==(const PlayheadMark&) const = default;
};

PlayheadMark playhead_mark(const AppState& state);
// "{bar}:{beat}".
std::string playhead_text(const PlayheadMark& mark);

// The live playback value of one frame. Floats compare by numeric equality.
struct Live {
  std::vector<std::pair<float, float>> track_peaks;
  std::vector<std::pair<std::string, float>> reductions;            // compressor and limiter meters
  std::vector<std::pair<std::string, std::array<float, 8>>> bands;  // multiband and sweeten meters
  std::vector<std::pair<model::ParamTarget, float>> automated;      // empty while stopped
  model::Ticks position = 0;
  std::pair<float, float> master_peak{0.0f, 0.0f};
  bool playing = false;
  bool operator==(const Live&) const = default;
};

// The live value after this frame's `AppState::tick`: the engine status's meters, the automated values
// while playing, the playhead and the playing flag.
Live make_live(AppState& state);

// Replaces `current` with `next` when they differ; true when it did (the observers repaint).
bool replace_live(Live& current, Live next);

// The frame's autosave. First the writer's finished copies come back (`AppState::collect_autosaves`) and,
// when the document no longer differs from its file, its own copies are dropped
// (`drop_needless_autosaves`). Then nothing more without an autosave folder or while the start screen is
// shown (the period keeps running from where it was); otherwise `AppState::autosave_tick`, which hands
// the writer a snapshot: the frame never touches a file.
bool frame_autosave(AppState& state, Instant now, const std::optional<std::filesystem::path>& folder,
                    bool start_screen_shown);

}  // namespace tavrin::app
