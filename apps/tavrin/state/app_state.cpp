/*
 * Applies edits to the open project, keeps the undo history and selection in step with them, and
 * mirrors the result to the audio engine. A successful edit, undo, redo or cancel goes through
 * `changed`, which repairs the selection and then sends the whole project; a fast drag move sends
 * one parameter and leaves `engine_stale` set until the gesture ends. In the other direction,
 * `tick` copies the engine's polled status into the transport fields, from which the playhead and
 * automation queries compute their answers. The unsaved check and the automation cache are keyed
 * on the project's revision, so they rely on it moving with every change.
 */
#include "state/app_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/num.hpp"
#include "state/frame.hpp"
#include "state/recent.hpp"

namespace tavrin::app {

namespace {

// Gesture 7 gives "gesture-7". Live edits and the cancel must build the same text, because the
// history finds the drag's undo step by it.
std::string gesture_merge_key(Gesture g) {
  return fmt::format("gesture-{}", g.key);
}

std::optional<model::ChannelId> touched_channel(const model::Outcome& outcome) {
  for (const auto& t : outcome.touched) {
    if (const auto* c = std::get_if<model::objref::Channel>(&t.v)) return c->id;
  }
  return std::nullopt;
}

// C++ `%` keeps the sign of the dividend: -100 over 3840 leaves -100, which becomes 3740 here. `m`
// must be positive; the callers pass a pattern length, which is at least 1.
model::Ticks mod_floor(model::Ticks a, model::Ticks m) {
  const model::Ticks r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

// One bar of 7/8 is 7 × (3840 / 8) = 3360 ticks. The denominator is raised to 1 before the integer
// division, and the final clamp keeps the result usable as a divisor even for a pattern of zero
// bars.
model::Ticks pattern_length_ticks(const model::Pattern& pattern, const model::Meter& meter) {
  const model::Ticks den = std::max<model::Ticks>(meter.denominator, 1);
  const model::Ticks len = static_cast<model::Ticks>(pattern.length_bars) * meter.numerator * (3840 / den);
  return std::max<model::Ticks>(len, 1);
}

// The body reads the clock at once, so `clock` must not be null.
AppState::AppState(model::Project project, std::unique_ptr<AudioPort> audio, std::shared_ptr<Clock> clock,
                   std::filesystem::path presets)
    : doc(std::move(project)),
      presets_dir(std::move(presets)),
      audio_(std::move(audio)),
      clock_(std::move(clock)) {
  last_poll = clock_->now();
  last_autosave = last_poll;  // the autosave period starts with the window
  autosaved_revision = doc.project.revision;
  autosave_session = new_autosave_session();
  set_file_content(doc.project);  // the scratch or new project: nothing to lose until it changes
  select_defaults();
}

// The memo goes too: a save changes what the file holds without needing a new revision, so an
// answer cached for the current revision would be stale.
void AppState::set_file_content(std::optional<model::Project> content) {
  file_content_ = std::move(content);
  differs_at_.reset();
}

void AppState::mark_unsaved() {
  saved_revision.reset();
  set_file_content(std::nullopt);
}

// The answer is remembered per revision, so repeated calls between edits skip the project copy and
// comparison. With no file content it is true at every revision.
bool AppState::differs_from_file() const {
  const std::uint64_t rev = doc.project.revision;
  if (differs_at_ && differs_at_->first == rev) return differs_at_->second;
  bool differs = true;
  if (file_content_) {
    // The records undo and redo bring back are the very ones the file's content holds, so the
    // comparison mostly compares handles.
    model::Project file = *file_content_;
    // The revision is not content; the copy takes the current one so that an undo back to the
    // saved content compares equal.
    file.revision = rev;
    differs = !(file == doc.project);
  }
  differs_at_ = std::pair(rev, differs);
  return differs;
}

void AppState::select_defaults() {
  const auto& p = doc.project;
  selection.pattern = p.patterns.empty() ? model::PatternId("p1") : p.patterns.front()->id;
  selection.channel = p.channels.empty() ? std::nullopt : std::optional(p.channels.front()->id);
}

void AppState::set_status(std::string text, bool is_error) {
  status = StatusLine{std::move(text), clock_->now(), is_error};
}

void AppState::say_error(std::string text) {
  set_status(std::move(text), true);
}
void AppState::say(std::string text) {
  set_status(std::move(text), false);
}

// ---------------------------------------------------------------------------------------------------
// The edit path

std::expected<model::Outcome, model::OpError> AppState::edit(model::Op op, std::string label) {
  // `apply` changes the project in place, so the state for the undo step has to be copied first.
  // It is recorded only when the operation succeeds.
  model::Project before = doc.project;
  auto out = model::apply(doc.project, std::move(op));
  if (!out) {
    say_error(fmt::format("无法修改：{}", out.error().message()));
    return out;
  }
  doc.history.record(std::move(label), false, std::move(before));
  changed();
  return out;
}

std::expected<void, model::BatchError> AppState::edit_batch(std::vector<model::Op> ops, std::string label) {
  // `label` is copied rather than moved because the failure message below still needs it.
  auto out = doc.edit_batch(label, std::move(ops), false);
  if (!out) {
    say_error(fmt::format("{}失败：{}", label, out.error().message()));
    return std::unexpected(std::move(out.error()));
  }
  changed();
  return {};
}

// Moves with the same gesture key merge into one undo step. Returns false when the move was
// refused or failed, and then neither the live gesture nor the engine is touched.
bool AppState::edit_live(model::Op op, std::string label, Gesture gesture,
                         std::optional<std::pair<model::ParamTarget, float>> fast) {
  // Moves that still arrive after the drag was cancelled are dropped; otherwise they would bring
  // the cancelled change back.
  if (cancelled_gesture && *cancelled_gesture == gesture) return false;
  auto out = doc.edit_merged(std::move(label), std::move(op), gesture_merge_key(gesture));
  if (!out) {
    say_error(fmt::format("无法修改：{}", out.error().message()));
    return false;
  }
  live_gesture = gesture;
  if (fast) {
    // A parameter moved by hand during playback is listed once, so that `automated_now` stops
    // reporting its automation value. `tick` empties the list when playback stops.
    if (playing &&
        std::find(touched_params.begin(), touched_params.end(), fast->first) == touched_params.end()) {
      touched_params.push_back(fast->first);
    }
    audio_->set_param(fast->first, fast->second);
    // The engine now has the value but not the edited project; `finish_live_gesture` sends the
    // project once, at the end of the drag.
    engine_stale = true;
    save_error.reset();
  } else {
    changed();
  }
  return true;
}

// Keys start at 1, so a default `Gesture{}` with key 0 does not match the first ones handed out.
Gesture AppState::begin_gesture() {
  return Gesture{++gesture_counter};
}

void AppState::finish_live_gesture() {
  live_gesture.reset();
  if (engine_stale) {
    engine_stale = false;
    (void)audio_->set_project(doc.project);
  }
}

void AppState::end_gesture() {
  finish_live_gesture();
}

void AppState::end_gesture(Gesture g) {
  // An empty `live_gesture` never equals `g`, so a late end from an older drag leaves a newer one
  // running.
  if (live_gesture == g) finish_live_gesture();
}

bool AppState::cancel_gesture(Gesture g) {
  return live_gesture == g && cancel_gesture();
}

bool AppState::cancel_gesture() {
  if (!live_gesture) return false;
  const Gesture g = *live_gesture;
  live_gesture.reset();
  // Only the latest cancelled gesture is remembered, for the check at the top of `edit_live`.
  cancelled_gesture = g;
  engine_stale = false;
  // The model's cancel also gives back the redo steps the drag's first edit set aside.
  (void)doc.history.cancel_gesture(doc.project, gesture_merge_key(g));
  changed();
  return true;
}

void AppState::changed() {
  save_error.reset();
  const auto& p = doc.project;
  // An undo or edit may have removed the selected pattern or channel. With no patterns left, the
  // old pattern id stays selected, and the playhead functions handle an id that finds nothing.
  if (!p.patterns.empty() && !p.pattern(selection.pattern)) {
    selection.pattern = p.patterns.front()->id;
    audio_->set_pattern(selection.pattern);
  }
  if (selection.channel && !p.channel(*selection.channel)) {
    selection.channel = p.channels.empty() ? std::nullopt : std::optional(p.channels.front()->id);
  }
  engine_stale = false;
  (void)audio_->set_project(p);
}

bool AppState::undo() {
  // The drag ends before history moves, so a later Escape finds no live gesture and cannot cancel
  // a step that was already undone.
  finish_live_gesture();
  auto step = doc.history.undo(doc.project);
  if (!step) return false;
  changed();
  say(fmt::format("已撤销：{}", step->label));
  return true;
}

bool AppState::redo() {
  finish_live_gesture();
  doc.history.drop_displaced();
  auto step = doc.history.redo(doc.project);
  if (!step) return false;
  changed();
  say(fmt::format("已重做：{}", step->label));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Selection and sounds

std::string AppState::pattern_label(const std::vector<model::Shared<model::Pattern>>& patterns,
                                    const model::PatternId& id) {
  // The number is the 1-based place in the list, not the id: the third pattern reads "P03 · " and
  // its name, and changes when the order does.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i]->id == id) return fmt::format("P{:02} · {}", i + 1, patterns[i]->name);
  }
  return "—";
}

void AppState::select_pattern(const model::PatternId& id) {
  if (!doc.project.pattern(id) || id == selection.pattern) return;
  selection.pattern = id;
  audio_->set_pattern(selection.pattern);
}

std::optional<model::ChannelId> AppState::add_channel(std::string name, model::Instrument instrument) {
  auto taken = [&](const std::string& n) {
    return std::any_of(doc.project.channels.begin(), doc.project.channels.end(),
                       [&](const auto& c) { return c->name == n; });
  };
  std::string used = name;
  // Numbers are added to the original name: with "Kick" and "Kick 2" taken, the new channel
  // becomes "Kick 3".
  for (std::uint64_t n = 2; taken(used); ++n) used = fmt::format("{} {}", name, n);
  model::op::AddChannel op;
  op.name = used;
  op.instrument = std::move(instrument);
  auto out = edit(std::move(op), "添加通道");
  if (!out) return std::nullopt;
  auto id = touched_channel(*out);
  if (!id) return std::nullopt;
  selection.channel = id;
  say(fmt::format("已添加{}", used));
  return id;
}

std::optional<model::ChannelId> AppState::apply_sound(const SoundEntry& sound,
                                                      const std::optional<model::ChannelId>& target) {
  if (!target) return add_channel(sound.name, sound.instrument);
  const model::Channel* ch = doc.project.channel(*target);
  if (ch == nullptr) return std::nullopt;
  // `ch` points into the project that the edit is about to change, so the name is copied out for
  // the message.
  const std::string name = ch->name;
  model::op::SetInstrument op;
  op.channel = *target;
  op.instrument = sound.instrument;
  if (!edit(std::move(op), "替换音色")) return std::nullopt;
  selection.channel = *target;
  say(fmt::format("{} 的音色已替换为 {}", name, sound.name));
  return target;
}

// ---------------------------------------------------------------------------------------------------
// Playhead

model::Ticks AppState::current_pattern_length() const {
  const auto& p = doc.project;
  const model::Pattern* pat = p.pattern(selection.pattern);
  if (pat == nullptr && !p.patterns.empty()) pat = &p.patterns.front().get();
  if (pat == nullptr) return 1;
  return pattern_length_ticks(*pat, p.meter);
}

// In song mode the position is taken relative to the first listed clip of the selected pattern
// that covers it. With a clip at 7680 and a 3840-tick pattern, position 12000 gives 4320, which
// wraps to 480. Between clips there is no position.
std::optional<model::Ticks> AppState::pattern_position() const {
  const auto& p = doc.project;
  if (p.patterns.empty()) return std::nullopt;
  model::Ticks pos = position;
  if (mode == TransportMode::Song) {
    const model::PatternClip* hit = nullptr;
    for (const auto& clip : p.playlist.clips) {
      // A clip covers its start but not its end; the saturating sum keeps a clip near the largest
      // tick from overflowing.
      if (clip.pattern == selection.pattern && clip.start <= pos &&
          pos < base::saturating_add(clip.start, clip.length)) {
        hit = &clip;
        break;
      }
    }
    if (hit == nullptr) return std::nullopt;
    pos -= hit->start;
  }
  return mod_floor(pos, current_pattern_length());
}

std::optional<model::Ticks> AppState::heard_pattern_position(Instant at) const {
  auto p = pattern_position();
  if (!p) return std::nullopt;
  model::Ticks extra = 0;
  if (playing) {
    // Estimates the ticks played since the last poll: 0.05 s at 120 bpm adds 120 × 0.05 × 960 / 60
    // = 96. The cap limits how far the playhead runs ahead when polls are late.
    const double e = std::min(seconds_since(last_poll, at), 0.06);
    extra = static_cast<model::Ticks>(std::round(doc.project.tempo_bpm * e * 960.0 / 60.0));
  }
  return mod_floor(*p + extra, current_pattern_length());
}

std::vector<std::pair<model::ParamTarget, float>> AppState::automated_now() {
  const auto& p = doc.project;
  // The values are rebuilt only when the pattern, revision or mode differs from the cached one;
  // moving the playhead just looks up another tick.
  if (!auto_cache || auto_cache->pattern != selection.pattern || auto_cache->revision != p.revision ||
      auto_cache->mode != mode) {
    auto values = std::make_shared<const engine::AutoValues>(
        engine::AutoValues::make(p, mode == TransportMode::Song, selection.pattern.text()));
    auto_cache = AutoCache{selection.pattern, p.revision, mode, std::move(values)};
  }
  const model::Ticks tick =
      mode == TransportMode::Song ? position : mod_floor(position, current_pattern_length());
  auto values = auto_cache->values->values_at(tick);
  std::erase_if(values, [&](const auto& v) {
    return std::find(touched_params.begin(), touched_params.end(), v.first) != touched_params.end();
  });
  return values;
}

// ---------------------------------------------------------------------------------------------------
// Engine and frame tick

void AppState::reset_engine() {
  // Stops first, then replays the transport settings held here. The seek moves the engine only;
  // `position` keeps its value.
  audio_->stop();
  audio_->set_mode(mode);
  audio_->set_pattern(selection.pattern);
  audio_->set_loop(loop_on);
  audio_->set_metronome(metronome);
  engine_stale = false;
  (void)audio_->set_project(doc.project);
  audio_->seek(0);
}

bool AppState::tick(Instant now) {
  // Taken before the poll changes `position` and `playing`, so the comparison near the end sees a
  // real before and after.
  const PlayheadMark before = playhead_mark(*this);
  AudioStatus st = audio_->poll();
  // Has to be compared before the new status is moved into `audio_status` below.
  const bool device_changed =
      st.device_state != audio_status.device_state || st.device != audio_status.device;
  const bool was_playing = playing;
  // A stop is final: a status that still says "playing" after our stop is older than the stop and
  // moves nothing; the first one that says stopped ends the wait.
  if (stop_pending) {
    if (st.playing)
      st.playing = false;
    else
      stop_pending = false;
  }
  // While stopped the engine may still report where it was before a seek we sent; our own
  // position holds until it plays again.
  if (st.playing) position = std::max<model::Ticks>(st.position, 0);
  playing = st.playing;
  last_poll = now;
  if (!playing) {
    touched_params.clear();
    typing.take.reset();
  }
  audio_status = std::move(st);
  bool changed = device_changed || was_playing != playing || playhead_mark(*this) != before;
  // `now` must come from the same clock as `clock_`, which stamped the message.
  if (status && now - status->at >= kStatusLifetime) {
    status.reset();
    changed = true;
  }
  return changed;
}

}  // namespace tavrin::app
