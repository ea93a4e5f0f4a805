/*
 * Turns a finished agent call into the place in the window that shows its effect, and into the
 * status line for it. `follow_target` branches on the tool name and searches the touched objects
 * for one that the tool's editor can show; most branches also check that the object is still in
 * the project, since a call may touch what it deletes. `focus_text` takes the resulting target and
 * looks its object up again, so a target kept while the project moves on yields no text rather
 * than a stale name.
 */
#include "agent/follow.hpp"

#include <fmt/format.h>

#include "agent/steps.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app {

namespace {

// Skips channels that are gone: with a deleted channel first and a live one second, the second is
// returned.
std::optional<model::ChannelId> existing_channel(const model::Project& p,
                                                 const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched)
    if (const auto* c = std::get_if<model::objref::Channel>(&o.v))
      if (p.channel(c->id)) return c->id;
  return std::nullopt;
}

// `id` is written only when an effect is found, so a caller must test the result before it reads
// `id`.
std::optional<model::EffectLocation> effect_in_chain(const model::Project& p,
                                                     const std::vector<model::ObjectRef>& touched,
                                                     model::EffectId* id = nullptr) {
  for (const auto& o : touched) {
    if (const auto* e = std::get_if<model::objref::Effect>(&o.v)) {
      if (auto loc = p.effect(e->id)) {
        if (id != nullptr) *id = e->id;
        return loc;
      }
    }
  }
  return std::nullopt;
}

FollowTarget at(EditorKind editor) {
  FollowTarget t;
  t.editor = editor;
  return t;
}

}  // namespace

std::optional<FollowTarget> follow_target(const model::Project& p, std::string_view tool, const Json& args,
                                          const std::vector<model::ObjectRef>& touched) {
  // The editor alone is the target here, so these tools are followed even when `touched` is empty.
  if (tool == "arrange" || tool == "set_markers" || tool == "set_playlist_track")
    return at(EditorKind::Playlist);
  if (tool == "set_steps" || tool == "write_notes" || tool == "edit_notes" || tool == "theory_render") {
    const auto rows = touched_rows(touched);
    // `back()` needs a non-empty list, so this test must come first. With several rows touched,
    // the last one is shown.
    if (rows.empty()) return std::nullopt;
    const auto& [pat, ch] = rows.back();
    FollowTarget t = at(EditorKind::ChannelRack);
    t.pattern = pat;
    t.channel = ch;
    // The piano roll needs both facts: the call touched notes of this very row, and the row still
    // holds notes now. An `edit_notes` call that removes a row's last note therefore stays on the
    // channel rack, as does a row or pattern that no longer exists. `set_steps` stays there in any
    // case.
    if (tool != "set_steps") {
      bool notes_of_row = false;
      for (const auto& o : touched)
        if (const auto* n = std::get_if<model::objref::Notes>(&o.v);
            n && n->pattern == pat && n->channel == ch)
          notes_of_row = true;
      const model::Pattern* pattern = p.pattern(pat);
      bool has_notes = false;
      if (pattern != nullptr)
        if (auto r = pattern->rows.find(ch); r != pattern->rows.end()) has_notes = !r->second.notes.empty();
      if (notes_of_row && has_notes) t.editor = EditorKind::PianoRoll;
    }
    return t;
  }
  if (tool == "add_channel" || tool == "set_channel" || tool == "set_instrument") {
    auto ch = existing_channel(p, touched);
    if (!ch) return std::nullopt;
    FollowTarget t = at(EditorKind::ChannelRack);
    t.channel = *ch;
    return t;
  }
  if (tool == "add_pattern" || tool == "set_pattern") {
    for (const auto& o : touched) {
      if (const auto* pt = std::get_if<model::objref::Pattern>(&o.v); pt && p.pattern(pt->id)) {
        FollowTarget t = at(EditorKind::ChannelRack);
        t.pattern = pt->id;
        return t;
      }
    }
    return std::nullopt;
  }
  if (tool == "set_mixer" || tool == "set_effects" || tool == "mix_assist") {
    // A mixer track named directly wins over an effect, whatever their order: an effect on track 3
    // followed by track 1 gives strip 1. Only without such a reference is the track taken from the
    // first effect still in a chain. The strip's existence is not checked here; `focus_text` does
    // that.
    std::optional<model::MixerTrackRef> strip;
    for (const auto& o : touched) {
      if (const auto* m = std::get_if<model::objref::MixerTrack>(&o.v)) {
        strip = m->track;
        break;
      }
    }
    if (!strip)
      if (auto loc = effect_in_chain(p, touched)) strip = loc->track;
    if (!strip) return std::nullopt;
    FollowTarget t = at(EditorKind::Mixer);
    t.focus = FollowTarget::ShowStrip{*strip};
    return t;
  }
  if (tool == "set_params") {
    model::EffectId id;
    if (effect_in_chain(p, touched, &id)) {
      FollowTarget t = at(EditorKind::Mixer);
      t.focus = FollowTarget::ShowEffect{id};
      return t;
    }
    if (auto ch = existing_channel(p, touched)) {
      FollowTarget t = at(EditorKind::Mixer);
      // `ShowInstrument` carries no id, so the channel has to travel beside it; `focus_text` reads
      // it from there.
      t.channel = *ch;
      t.focus = FollowTarget::ShowInstrument{};
      return t;
    }
    return std::nullopt;
  }
  if (tool == "automate") {
    // The first touched clip or lane that still exists decides; missing ones are passed over and
    // the search goes on.
    for (const auto& o : touched) {
      if (const auto* c = std::get_if<model::objref::Clip>(&o.v)) {
        for (const auto& clip : p.playlist.automation)
          if (clip.id == c->id) return at(EditorKind::Playlist);
      } else if (const auto* l = std::get_if<model::objref::Lane>(&o.v)) {
        const model::Pattern* pat = p.pattern(l->pattern);
        if (pat == nullptr) continue;
        bool exists = false;
        for (const auto& lane : pat->automation) exists = exists || lane.target == l->target;
        if (!exists) continue;
        FollowTarget t = at(EditorKind::PianoRoll);
        t.param = l->target;
        t.pattern = l->pattern;
        // Only channel and instrument parameters name a channel. For other targets `channel` stays
        // unset.
        if (const auto* c2 = std::get_if<model::ParamTarget::Channel>(&l->target.value))
          t.channel = c2->channel;
        if (const auto* i = std::get_if<model::ParamTarget::Instrument>(&l->target.value))
          t.channel = i->channel;
        return t;
      }
    }
    return std::nullopt;
  }
  if (tool == "apply_ops") {
    if (!args.is_object() || !args.contains("ops") || !args["ops"].is_array()) return std::nullopt;
    const Json& ops = args["ops"];
    // The newest operation that gives a target wins: for `set_mixer`, `add_pattern` and then a
    // tool without a target, the last yields none and `add_pattern` decides if its pattern exists.
    // Each operation is tried with the `touched` list of the whole batch, so it may match an
    // object that another operation touched.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      if (!it->is_object()) continue;
      auto t = it->find("tool");
      // Skipping a nested `apply_ops` keeps the recursion one level deep, however the arguments
      // are nested.
      if (t == it->end() || !t->is_string() || t->get_ref<const std::string&>() == "apply_ops") continue;
      if (auto found = follow_target(p, t->get_ref<const std::string&>(), *it, touched)) return found;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> focus_text(const model::Project& project, const FollowTarget& target) {
  if (!target.focus) return std::nullopt;
  if (const auto* strip = std::get_if<FollowTarget::ShowStrip>(&*target.focus)) {
    if (project.mixer_track(strip->strip) == nullptr) return std::nullopt;
    return fmt::format("Agent 改了{}", strip_name(project, strip->strip));
  }
  if (const auto* fx = std::get_if<FollowTarget::ShowEffect>(&*target.focus)) {
    auto loc = project.effect(fx->effect);
    if (!loc) return std::nullopt;
    return fmt::format("Agent 改了{} · {}", strip_name(project, loc->track),
                       params::effect_title(loc->slot->kind));
  }
  // The remaining focus is `ShowInstrument`, which needs the target's channel.
  if (!target.channel) return std::nullopt;
  const model::Channel* c = project.channel(*target.channel);
  if (c == nullptr) return std::nullopt;
  return fmt::format("Agent 改了{}的乐器", c->name);
}

}  // namespace tavrin::app
