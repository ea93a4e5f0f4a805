/*
 * Changes the playback fields of AppState and passes them on to audio_, with play_start
 * remembering where playback began.
 */
#include "state/app_state.hpp"

namespace tavrin::app {

void AppState::play_pause() {
  if (playing) {
    audio_->stop();
    playing = false;  // `position` keeps what the frame tick last copied from the engine
    stop_pending = true;
    return;
  }
  play_start = position;
  audio_->play(position);
  playing = true;
  stop_pending = false;
}

void AppState::stop_transport() {
  // The first stop returns to play_start, and a further stop from there goes to 0. Started at 960,
  // two stops give 960, then 0.
  const model::Ticks target = playing || position != play_start ? play_start : 0;
  audio_->stop();
  audio_->seek(target);
  playing = false;
  stop_pending = true;
  position = target;
  play_start = target;
}

void AppState::toggle_loop() {
  loop_on = !loop_on;
  audio_->set_loop(loop_on);
}

void AppState::toggle_metronome() {
  metronome = !metronome;
  audio_->set_metronome(metronome);
}

void AppState::set_transport_mode(TransportMode m) {
  if (m == mode) return;
  mode = m;
  audio_->set_mode(m);
  position = 0;
  play_start = 0;
}

void AppState::toggle_record_notes() {
  typing.record = !typing.record;
  if (typing.record) {
    say("录制音符：开（播放时弹的音写进当前 Pattern）");
  } else {
    // Without a take, the next recorded note opens a new undo step.
    typing.take.reset();
    say("录制音符：关");
  }
}

}  // namespace tavrin::app
