/*
 * Edits one mixer strip, or adds one and edits it in the same call. `set_mixer` settles the target
 * first, then applies one operation for each group of given fields: strip settings, output and
 * send role, mix lock, and one for each listed send. Later steps resolve strip names against the
 * project as the earlier steps left it, so their order matters. `routing_json` then describes the
 * result when a routing field was given.
 */
#include "agent/tools/write_mixer.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/text/text_args.hpp"
#include "model/ops.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_mixer";

struct SendArg {
  TrackArg to;
  std::optional<float> level_db;
  std::optional<bool> pre;
  // Wins over the other fields: with `remove` set, `level_db` and `pre` are not used.
  bool remove = false;
};

// An empty optional means "leave as it is". Exactly one of `track` and `add` must be given, which
// `set_mixer` checks, since the reader accepts either, both or neither.
struct SetMixerArgs {
  std::optional<TrackArg> track;
  bool add = false;
  std::optional<std::string> name;
  std::optional<float> fader_db;
  std::optional<float> pan;
  std::optional<bool> mute;
  std::optional<bool> solo;
  std::optional<TrackArg> output;
  std::optional<std::vector<SendArg>> sends;
  std::optional<bool> is_send;
  std::optional<bool> mix_lock;
};

base::ReadResult<SendArg> read_send(const Json& v) {
  SendArg s;
  auto r =
      base::read_record(v, {.expecting = "struct SendArg", .unknown = base::UnknownFields::refuse},
                        {base::Field::required("to", s.to), base::Field::optional("level_db", s.level_db),
                         base::Field::optional("pre", s.pre), base::Field::optional("remove", s.remove)});
  if (!r) return std::unexpected(r.error());
  return s;
}

base::ReadResult<std::optional<std::vector<SendArg>>> read_sends(const Json& v) {
  return base::read_optional(v, [](const Json& list) { return base::read_seq(list, read_send); });
}

base::ReadResult<SetMixerArgs> read_args(const Json& v) {
  SetMixerArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct SetMixerArgs", .unknown = base::UnknownFields::refuse},
      {base::Field::optional("track", a.track), base::Field::optional("add", a.add),
       base::Field::optional("name", a.name), base::Field::optional("fader_db", a.fader_db),
       base::Field::optional("pan", a.pan), base::Field::optional("mute", a.mute),
       base::Field::optional("solo", a.solo), base::Field::optional("output", a.output),
       base::Field::optional("sends", a.sends, read_sends), base::Field::optional("is_send", a.is_send),
       base::Field::optional("mix_lock", a.mix_lock)});
  if (!s) return std::unexpected(s.error());
  return a;
}

std::string strip_name(const model::Project& project, std::size_t index) {
  // An index past the end gives an empty name instead of reading outside the list.
  return index < project.mixer.tracks.size() ? project.mixer.tracks[index]->name : std::string();
}

Json level_json(float level) {
  // Widened to double before rounding, so the float 0.1 is written as 0.1 and not 0.10000000149;
  // -6.0206 becomes -6.02. JSON has no infinity or NaN, so such a level is written as null.
  const double rounded = std::round(static_cast<double>(level) * 100.0) / 100.0;
  return std::isfinite(rounded) ? Json(rounded) : Json(nullptr);
}

}  // namespace

Json routing_json(const model::Project& project, model::MixerTrackRef strip) {
  const model::MixerTrack* track = project.mixer_track(strip);
  if (track == nullptr) return nullptr;
  Json out = Json::object();
  // The model counts strips from 0 and the agent from 1: a stored output of 7 is written as track
  // 8. No stored output means the master.
  if (track->output)
    out["output"] =
        Json::object({{"track", *track->output + 1}, {"name", strip_name(project, *track->output)}});
  else
    out["output"] = "master";
  Json sends = Json::array();
  for (const auto& s : track->sends)
    sends.push_back(Json::object({{"to", s.to + 1},
                                  {"name", strip_name(project, s.to)},
                                  {"level_db", level_json(s.level_db)},
                                  {"pre", s.pre}}));
  out["sends"] = std::move(sends);
  out["is_send"] = track->is_send;
  return out;
}

ToolResult set_mixer(Work& work, const Json& args) {
  auto a = parse_with(kTool, args, read_args);
  if (!a) return std::unexpected(a.error());
  // The two sides are equal when both fields are given (true, true) and when neither is (false,
  // false), so one test refuses both cases.
  if (a->track.has_value() == a->add)
    return fail(bad_args(kTool, "给 track（改已有的），或者 add: true（加一条），二选一"));

  model::MixerTrackRef target;
  if (a->add) {
    if (auto r = work.apply(model::op::AddMixerTrack{}); !r) return std::unexpected(r.error());
    // The new strip is the last one: with three strips before, the size is now 4, the index 3 and
    // the number in the reply 4.
    target = model::MixerTrackRef::track(work.project.mixer.tracks.size() - 1);
  } else {
    auto resolved = a->track->resolve(work.project.mixer.tracks);
    if (!resolved) return fail(resolved.error());
    target = *resolved;
  }

  // Comes before `output` and `sends` are resolved, so a name given in this call can already be
  // used in them.
  if (a->name || a->fader_db || a->pan || a->mute || a->solo) {
    auto r = work.apply(model::op::SetMixerTrack{target, a->name, a->fader_db, a->pan, a->mute, a->solo});
    if (!r) return std::unexpected(r.error());
  }

  const bool routing = a->output || a->is_send || a->sends;
  // Only the routing fields are refused for the master; name, fader, pan, mute, solo and
  // `mix_lock` pass.
  if (routing && target.is_master()) return fail("master 没有路由：它总是送到输出，也没有发送");
  if (a->output || a->is_send) {
    // Stays empty when only `is_send` was given. An explicit "master" resolves to a reference, so
    // the operation can tell it from an output that was not mentioned.
    std::optional<model::MixerTrackRef> output;
    if (a->output) {
      auto resolved = a->output->resolve(work.project.mixer.tracks);
      if (!resolved) return fail(resolved.error());
      output = *resolved;
    }
    if (auto r = work.apply(model::op::SetRouting{target, output, a->is_send}); !r)
      return std::unexpected(r.error());
  }

  if (a->mix_lock) {
    if (auto r = work.apply(model::op::SetMixLock{target, *a->mix_lock}); !r)
      return std::unexpected(r.error());
  }

  if (a->sends) {
    // Entries are applied in list order, one operation each, and strips that are not listed are
    // not touched. An empty list applies nothing but still counts as a routing field.
    for (const SendArg& send : *a->sends) {
      auto to = send.to.resolve(work.project.mixer.tracks);
      if (!to) return fail(to.error());
      // Must come before `to->index` is used, because a send is stored by strip index and the
      // master is not in that list.
      if (to->is_master()) return fail(fmt::format("{} 不能是 master：主输出不接发送", "sends.to"));
      std::expected<model::Outcome, Fail> r =
          send.remove ? work.apply(model::op::RemoveSend{target, to->index})
                      : work.apply(model::op::SetSend{target, to->index, send.level_db, send.pre});
      if (!r) return std::unexpected(r.error());
    }
  }

  // Must follow the last `apply`. With no earlier steps in the work, `track` alone or with an
  // empty `sends` fails here, while `add: true` alone passes, since adding the strip is itself an
  // operation.
  if (auto r = require_change(work, kTool); !r) return std::unexpected(r.error());
  Json reply = Json::object();
  if (target.is_master())
    reply["track"] = "master";
  else
    reply["track"] = target.index + 1;
  // Read from the project after the edits, so it also lists sends that the call did not mention.
  if (routing) reply["routing"] = routing_json(work.project, target);
  return reply;
}

Json set_mixer_schema() {
  namespace s = schema;
  s::Record send("SendArg");
  send.field("to", s::track_arg(), "The receiving strip: a number or a name (\"混响\", \"延迟\").")
      .field("level_db", s::optional(s::float32()), "dB, -96..6. A new send starts at 0 dB.")
      .field("pre", s::optional(s::boolean()),
             "Before the fader (true) or after it (false, the default for a new send).")
      .field("remove", s::boolean(), "Remove this send.", s::default_value(false));
  // Both `track` and `add` may be left out as far as the schema goes; the rule that exactly one is
  // needed is enforced in `set_mixer`.
  s::Record r("SetMixerArgs");
  r.field("track", s::optional(s::track_arg()), "1, 2, … or \"master\".")
      .field("add", s::boolean(), "Add a strip at the end (leave `track` out).", s::default_value(false))
      .field("name", s::optional(s::string()))
      .field("fader_db", s::optional(s::float32()), "dB, -96..6.")
      .field("pan", s::optional(s::float32()), "-1 (left) .. 1 (right).")
      .field("mute", s::optional(s::boolean()))
      .field("solo", s::optional(s::boolean()))
      .field("output", s::optional(s::track_arg()),
             "Where the output goes: \"master\" (the default) or another strip, which becomes a bus\n"
             "(e.g. 8 or \"Drum Bus\"). A loop is refused.")
      .field("sends", s::optional(s::array(s::record(std::move(send)))),
             "Sends to change; sends not listed stay. E.g. [{\"to\": \"混响\", \"level_db\": -12},\n"
             "{\"to\": 10, \"pre\": true}, {\"to\": 9, \"remove\": true}].")
      .field("is_send", s::optional(s::boolean()),
             "Make this a send track (it gets a send knob on every other strip) or an ordinary one.")
      .field("mix_lock", s::optional(s::boolean()),
             "Lock the strip (or the master) against the mix assistant: mix_assist leaves it alone.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
