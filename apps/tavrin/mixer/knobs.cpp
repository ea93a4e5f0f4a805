#include "mixer/knobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "rack/values.hpp"

namespace tavrin::app::mixer {

namespace {

namespace op = model::op;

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
    return rack::knob_drag_value(rack::Knob::Pan, start, start_y, y, fine);
  };
  law->parse = [](std::string_view text) { return rack::parse_knob(rack::Knob::Pan, text); };
  law->typing_text = [track](const AppState& s) {
    const model::MixerTrack* t = s.project().mixer_track(track);
    return rack::format_knob(rack::Knob::Pan, t != nullptr ? std::round(t->pan * 100) : 0.0f);
  };
  law->write = [track](AppState& s, widgets::KnobWrite why, std::optional<Gesture> g, float v) {
    const float pan = std::clamp(v / 100, -1.0f, 1.0f);
    const op::SetMixerTrack set{.track = track, .pan = pan};
    switch (why) {
      case widgets::KnobWrite::Drag:
        (void)s.edit_live(set, "调整声像", g.value_or(Gesture{}), std::pair{mixer_target(track, "pan"), pan});
        break;
      case widgets::KnobWrite::Reset:
        (void)s.edit(set, "复位声像");
        break;
      case widgets::KnobWrite::Typed:
        (void)s.edit(set, "设置声像");
        break;
    }
  };
  return law;
}

std::shared_ptr<widgets::KnobLaw> send_law(const model::Project& project, std::size_t from, std::size_t to) {
  auto law = std::make_shared<widgets::KnobLaw>();
  law->id = send_knob_id(from, to);
  auto shown = [from, to](const AppState& s) -> std::optional<float> {
    const auto& tracks = s.project().mixer.tracks;
    if (from >= tracks.size() || to >= tracks.size()) return std::nullopt;
    const model::MixerSend* send = find_send(s, from, to);
    return send != nullptr ? std::max(send->level_db, rack::kFloorDb) : rack::kFloorDb;
  };
  law->value = shown;
  law->rest = rack::kFloorDb;
  if (from < project.mixer.tracks.size()) {
    for (const auto& x : project.mixer.tracks[from]->sends) {
      if (x.to == to) law->rest = std::max(x.level_db, rack::kFloorDb);
    }
  }
  law->drag = [](float start, float start_y, float y, bool fine) {
    return rack::knob_drag_value(rack::Knob::Gain, start, start_y, y, fine);
  };
  law->parse = [](std::string_view text) { return rack::parse_knob(rack::Knob::Gain, text); };
  law->typing_text = [shown](const AppState& s) {
    return rack::knob_typing_text(rack::Knob::Gain, shown(s).value_or(rack::kFloorDb));
  };
  law->write = [from, to](AppState& s, widgets::KnobWrite why, std::optional<Gesture> g, float v) {
    const float level = rack::send_level(std::clamp(v, rack::kFloorDb, rack::kTopDb));
    const op::SetSend set{.track = MixerTrackRef::track(from), .to = to, .level_db = level};
    if (why != widgets::KnobWrite::Drag) {
      (void)s.edit(set, "调整发送");
      return;
    }
    std::optional<std::pair<model::ParamTarget, float>> fast;
    if (find_send(s, from, to) != nullptr) {
      fast = std::pair{mixer_target(MixerTrackRef::track(from), fmt::format("send_{}", to)), level};
    }
    (void)s.edit_live(set, "调整发送", g.value_or(Gesture{}), fast);
  };
  return law;
}

}  // namespace tavrin::app::mixer
