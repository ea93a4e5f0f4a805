/*
 * Builds the sets of closures through which a pan or send knob reads, drags, parses and writes the
 * project. The closures capture track references or indices and look the track up again on each
 * call, so they show the project as it is then, not as it was when the law was built. A drag
 * writes live edits under a gesture, while a reset or a typed value is one plain edit.
 */
#include "mixer/knobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "values/values.hpp"

namespace tavrin::app::mixer {

namespace {

namespace op = model::op;

// Null means either that the source track does not exist or that it has no send to `to`; callers
// that must tell these apart check the track count first.
const model::MixerSend* find_send(const AppState& s, std::size_t from, std::size_t to) {
  const model::MixerTrack* t = s.project().mixer_track(MixerTrackRef::track(from));
  if (t == nullptr) return nullptr;
  for (const auto& x : t->sends) {
    if (x.to == to) return &x;
  }
  return nullptr;
}

}  // namespace

std::string pan_knob_id(MixerTrackRef track) {
  return "pan:" + strip_key(track);
}
std::string send_knob_id(std::size_t from, std::size_t to) {
  // The id counts the target from one: `to` = 2 ends in ":3".
  return fmt::format("send:{}:{}", strip_key(MixerTrackRef::track(from)), to + 1);
}

std::shared_ptr<widgets::KnobLaw> pan_law(MixerTrackRef track) {
  auto law = std::make_shared<widgets::KnobLaw>();
  law->id = pan_knob_id(track);
  law->rest = 0;
  law->value = [track](const AppState& s) -> std::optional<float> {
    const model::MixerTrack* t = s.project().mixer_track(track);
    if (t == nullptr) return std::nullopt;
    return std::round(t->pan * 100);
  };
  law->drag = [](float start, float start_y, float y, bool fine) {
    return values::knob_drag_value(values::Knob::Pan, start, start_y, y, fine);
  };
  law->parse = [](std::string_view text) { return values::parse_knob(values::Knob::Pan, text); };
  law->typing_text = [track](const AppState& s) {
    const model::MixerTrack* t = s.project().mixer_track(track);
    return values::format_knob(values::Knob::Pan, t != nullptr ? std::round(t->pan * 100) : 0.0f);
  };
  law->write = [track](AppState& s, widgets::KnobWrite why, std::optional<Gesture> g, float v) {
    // The project stores pan as a fraction and the knob works in percent, so 50 becomes 0.5 and a
    // typed 150 is held at 1.0.
    const float pan = std::clamp(v / 100, -1.0f, 1.0f);
    const op::SetMixerTrack set{.track = track, .pan = pan};
    // The labels of every pan knob: "调整声像", "复位声像", "设置声像".
    const values::KnobInfo& info = values::knob_info(values::Knob::Pan);
    switch (why) {
      case widgets::KnobWrite::Drag:
        (void)s.edit_live(set, std::string(info.drag_label), g.value_or(Gesture{}),
                          std::pair{mixer_target(track, "pan"), pan});
        break;
      case widgets::KnobWrite::Reset:
        (void)s.edit(set, std::string(info.reset_label));
        break;
      case widgets::KnobWrite::Typed:
        (void)s.edit(set, std::string(info.typed_label));
        break;
    }
  };
  return law;
}

std::shared_ptr<widgets::KnobLaw> send_law(const model::Project& project, std::size_t from, std::size_t to) {
  auto law = std::make_shared<widgets::KnobLaw>();
  law->id = send_knob_id(from, to);
  // Empty means a track is gone; a missing send between existing tracks reads as the floor
  // instead, so its knob can still be dragged. Levels stored below the floor, such as −96, also
  // read as the floor.
  auto shown = [from, to](const AppState& s) -> std::optional<float> {
    const auto& tracks = s.project().mixer.tracks;
    if (from >= tracks.size() || to >= tracks.size()) return std::nullopt;
    const model::MixerSend* send = find_send(s, from, to);
    return send != nullptr ? std::max(send->level_db, values::kFloorDb) : values::kFloorDb;
  };
  law->value = shown;
  law->rest = values::kFloorDb;
  // Read once, while the law is built, unlike `value`. The rest follows a later level change only
  // when the law is built again.
  if (from < project.mixer.tracks.size()) {
    for (const auto& x : project.mixer.tracks[from]->sends) {
      if (x.to == to) law->rest = std::max(x.level_db, values::kFloorDb);
    }
  }
  law->drag = [](float start, float start_y, float y, bool fine) {
    return values::knob_drag_value(values::Knob::Gain, start, start_y, y, fine);
  };
  law->parse = [](std::string_view text) { return values::parse_knob(values::Knob::Gain, text); };
  law->typing_text = [shown](const AppState& s) {
    return values::knob_typing_text(values::Knob::Gain, shown(s).value_or(values::kFloorDb));
  };
  law->write = [from, to](AppState& s, widgets::KnobWrite why, std::optional<Gesture> g, float v) {
    // Clamping to the knob's range comes first, so `send_level` receives only values the knob can
    // show and picks the level to store.
    const float level = values::send_level(std::clamp(v, values::kFloorDb, values::kTopDb));
    const op::SetSend set{.track = MixerTrackRef::track(from), .to = to, .level_db = level};
    if (why != widgets::KnobWrite::Drag) {
      (void)s.edit(set, "调整发送");
      return;
    }
    std::optional<std::pair<model::ParamTarget, float>> fast;
    // Tested at each step before the edit: the step that creates the send passes no live value,
    // and later steps find the send and do. The parameter name uses the zero-based `to`, unlike
    // the knob id.
    if (find_send(s, from, to) != nullptr) {
      fast = std::pair{mixer_target(MixerTrackRef::track(from), fmt::format("send_{}", to)), level};
    }
    (void)s.edit_live(set, "调整发送", g.value_or(Gesture{}), fast);
  };
  return law;
}

}  // namespace tavrin::app::mixer
