/*
 * Tool handlers that save, list, delete, rename and apply sound presets, each paired with a
 * builder for its JSON schema. Each handler first turns its arguments into a private struct
 * through read_args, then opens a fresh PresetStore on the presets folder, and every failure comes
 * back as a Fail with text for the caller. Four handlers work on a Host. The apply handler works
 * on a Work instead and changes the project only through work.apply; it finds the preset and then
 * branches on the kind found. preset_tool_impl at the end ties each tool name to its handler and
 * schema, so field names in a reader and its schema have to stay in step.
 */
#include "agent/tools/preset_tools.hpp"

#include <fmt/format.h>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/paths.hpp"
#include "agent/presets/presets.hpp"
#include "agent/presets/presets_convert.hpp"
#include "agent/presets/presets_store.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/text/text_args.hpp"
#include "agent/tools/write_effects.hpp"
#include "base/text.hpp"

namespace tavrin::agent::presets {

namespace {

using base::Field;
using base::UnknownFields;

// Adapts a reader that fills a struct in place to the value-returning form parse_with takes.
// Args{} gives the fields their defaults before `read` runs, and a failed read passes on only its
// error, so a half-filled struct never leaves the lambda.
template <class Args, class F>
std::expected<Args, Fail> read_args(std::string_view tool, const Json& arguments, F read) {
  return parse_with(tool, arguments, [&](const Json& v) -> base::ReadResult<Args> {
    Args args{};
    base::ReadStatus status = read(v, args);
    if (!status) return std::unexpected(std::move(status.error()));
    return args;
  });
}

// Returning std::unexpected rather than a full result lets the same helper serve handlers with
// different success types: Outcome, ReadResult and Json.
std::unexpected<Fail> fail(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

// Used for fields where "not given" must stay distinct from an empty string: save_preset counts
// its targets with has_value, so an empty channel text still counts as a target.
base::ReadResult<std::optional<std::string>> opt_string(const Json& v) {
  return base::read_optional(v, base::read_string);
}
base::ReadResult<std::optional<TrackArg>> opt_track(const Json& v) {
  return base::read_optional(v, [](const Json& x) { return base::JsonRead<TrackArg>::read(x); });
}

std::string path_text(const std::filesystem::path& path) {
  return path.string();
}

// The text of a failed save or rename of a preset of `kind` named `name`.
std::string save_error_text(const SaveError& error, PresetKind kind, std::string_view name) {
  // Only the Exists text is composed from the kind and the name; Name passes its text through
  // unchanged, and Io puts a prefix before it. There is no default label, so the return after the
  // switch serves any value not listed.
  switch (error.kind) {
    case SaveError::Kind::Exists:
      return fmt::format("已经有{}「{}」；换个名字，或者加 overwrite: true 替换它", kind_label(kind),
                         base::trim(name));
    case SaveError::Kind::Name:
      return error.text;
    case SaveError::Kind::Io:
      return fmt::format("存不进去：{}", error.text);
  }
  return error.message();
}

// The id under which a reply names a user preset. It takes the spelling check_name returns, so the
// id follows the checked name and not the raw argument. If the check fails, the trimmed name is
// used: " Pad " gives "user/Pad".
std::string user_id(std::string_view name) {
  auto checked = check_name(name);
  return fmt::format("user/{}", checked ? *checked : std::string(base::trim(name)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// save_preset

namespace {

// channel, effect and track are alternatives. The struct can hold any combination of them;
// save_preset enforces that exactly one is present.
struct SavePresetArgs {
  std::string name;
  std::optional<std::string> channel;
  std::optional<std::string> effect;
  std::optional<TrackArg> track;
  bool overwrite = false;
};

}  // namespace

// Builds a Preset from one source in the project, stores it and replies with its id, kind, path
// and summary. The project itself is only read. A name already taken is refused unless overwrite
// is true.
std::expected<Outcome, Fail> save_preset(Host& host, const Json& arguments) {
  auto args = read_args<SavePresetArgs>("save_preset", arguments, [](const Json& v, SavePresetArgs& a) {
    return base::read_record(
        v, {.expecting = "struct SavePresetArgs", .unknown = UnknownFields::refuse},
        {Field::required("name", a.name), Field::optional("channel", a.channel, opt_string),
         Field::optional("effect", a.effect, opt_string), Field::optional("track", a.track, opt_track),
         Field::optional("overwrite", a.overwrite)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  // Kept as a local for the whole call, because the slot and strip pointers looked up below point
  // into it.
  const model::Project project = host.project();
  const int given =
      int(args->channel.has_value()) + int(args->effect.has_value()) + int(args->track.has_value());
  // The sum counts the targets given: channel with track makes 2 and no target makes 0, and both
  // are refused. The if/else chain below depends on this, since its last branch dereferences track
  // without testing it.
  if (given != 1) return fail(bad_args("save_preset", "channel、effect、track 给且只给一个"));

  Preset preset;
  if (args->channel) {
    auto id = find_channel(project.channels, *args->channel);
    if (!id) return fail(id.error());
    preset.format = 1;
    preset.name = args->name;
    preset.body = project.channel(*id)->instrument;
  } else if (args->effect) {
    // The effect id is used exactly as given, while channel and track arguments go through a
    // lookup that can also match other spellings, such as a channel's name.
    auto found = project.effect(model::EffectId(*args->effect));
    if (!found) return fail(fmt::format("没有效果 {}；用 get_mixer 看效果的 id", *args->effect));
    preset = Preset::effect(args->name, *found->slot);
  } else {
    auto track = args->track->resolve(project.mixer.tracks);
    if (!track) return fail(track.error());
    const model::MixerTrack* strip = project.mixer_track(*track);
    // A strip that is not found and a strip without effects get the same answer, so an empty chain
    // is never stored as a preset.
    if (strip == nullptr || strip->effects.empty())
      return fail(fmt::format("混音轨 {} 没有效果，存不成效果链预设", track_name(*track)));
    preset = Preset::chain(args->name, strip->effects);
  }
  const PresetStore store(host.presets_dir());
  auto saved = store.save(preset, args->overwrite);
  if (!saved) return fail(save_error_text(saved.error(), preset.kind(), args->name));

  // Computed after the save has succeeded, so the reply names a preset only once it exists.
  const std::string id = user_id(args->name);
  Json out = Json::object();
  out["preset"] = id;
  out["kind"] = std::string(preset_kind_tag(preset.kind()));
  out["path"] = path_text(*saved);
  out["summary"] = preset.summary();
  // Only instrument presets can be used as a sound, so the "sound" key is left out for effects and
  // chains.
  if (preset.kind() == PresetKind::Instrument) out["sound"] = id;
  return Outcome::done(done(host, std::move(out), {}));
}

// The three targets are each marked optional here, so the schema alone does not express that
// exactly one is needed; the handler checks it.
Json save_preset_schema() {
  namespace s = schema;
  s::Record r("SavePresetArgs");
  r.field("name", s::string(), "Name of the preset (at most 60 characters).")
      .field("channel", s::optional(s::channel_id()), "Save this channel's instrument (id or name).")
      .field("effect", s::optional(s::effect_id()), "Save this effect (fx3).")
      .field("track", s::optional(s::track_arg()),
             "Save the whole effect chain of this strip: 1, 2, … or \"master\".")
      .field("overwrite", s::boolean(), "Replace the user's preset of the same name and kind.",
             s::default_value(false));
  return s::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// list_presets

namespace {

struct ListPresetsArgs {
  std::optional<PresetKind> kind;
  std::optional<std::string> query;
};

// Appended to every listing, also when nothing matched, so the caller learns how to use a preset
// id without another call.
constexpr std::string_view kApplyHint =
    "apply_preset {name, channel | effect | track} 载入；instrument 预设也能当 sound 用（add_channel / "
    "set_instrument）";

// Splits the query at white space into lower-case words. decode_utf8 moves pos past one character,
// so lower[at, pos) is that character's whole byte sequence and multi-byte characters stay intact.
// Runs of spaces yield no empty words: "Warm  Pad" gives "warm" and "pad", because the second
// space finds `word` empty.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  const std::string lower = base::to_lower(query);
  std::string word;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const std::size_t at = pos;
    if (base::is_white_space(base::decode_utf8(lower, pos))) {
      if (!word.empty()) words.push_back(std::move(word));
      // The string has just been moved from when it held text; clearing it puts it back into a
      // known empty state before the next word is appended.
      word.clear();
    } else {
      word.append(lower, at, pos - at);
    }
  }
  // The loop stores a word only when it meets a space, so the last word has to be added here.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

// Lists the presets of the asked kind, or of all kinds, one per line as id, [kind] and summary.
// Problems met while reading the library go back beside the text instead of failing the call, so
// the remaining presets are still listed.
std::expected<ReadResult, Fail> list_presets(Host& host, const Json& arguments) {
  auto args = read_args<ListPresetsArgs>("list_presets", arguments, [](const Json& v, ListPresetsArgs& a) {
    return base::read_record(v, {.expecting = "struct ListPresetsArgs", .unknown = UnknownFields::refuse},
                             {Field::optional("kind", a.kind, read_optional_preset_kind),
                              Field::optional("query", a.query, opt_string)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const PresetStore store(host.presets_dir());
  Listing listing = store.list(args->kind);
  // A missing query becomes an empty string and so no words, which lets every preset pass the
  // filter.
  const std::vector<std::string> words = query_words(args->query.value_or(""));
  std::string text;
  for (const Stored& stored : listing.presets) {
    const std::string summary = stored.preset.summary();
    // Both sides are lower-cased, so matching ignores case. The id is part of the searched text,
    // which means a query of "user" or "factory" also selects by origin.
    const std::string searchable = base::to_lower(fmt::format("{} {}", stored.id(), summary));
    bool pass = true;
    // Every word must occur somewhere, in any order and also inside a longer word: "pad warm"
    // matches "user/Warm Pads".
    for (const std::string& word : words) pass = pass && searchable.find(word) != std::string::npos;
    if (!pass) continue;
    text += fmt::format("{} [{}] {}\n", stored.id(), preset_kind_tag(stored.preset.kind()), summary);
  }
  if (text.empty()) text = "没有匹配的预设\n";
  text += kApplyHint;
  return ReadResult{std::move(text), std::move(listing.problems), std::nullopt};
}

Json list_presets_schema() {
  namespace s = schema;
  s::Record r("ListPresetsArgs");
  r.field("kind", s::optional(s::preset_kind()), "instrument, effect or chain. Default: all.")
      .field("query", s::optional(s::string()), "Words to find in names and contents.");
  return s::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// delete_preset and rename_preset

namespace {

struct DeletePresetArgs {
  std::string name;
  std::optional<PresetKind> kind;
};

struct RenamePresetArgs {
  std::string name;
  std::string new_name;
  std::optional<PresetKind> kind;
  bool overwrite = false;
};

// Shared by the delete, rename and apply schemas, which all use kind to settle a name that several
// kinds share.
constexpr std::string_view kKindDoc =
    "instrument, effect or chain, when a name is used by more than one kind.";

}  // namespace

// Looks the preset up among the user's own with user_preset, then removes it. The reply's moved_to
// is the path remove returns, which tells the caller where the file went.
std::expected<Outcome, Fail> delete_preset(Host& host, const Json& arguments) {
  auto args = read_args<DeletePresetArgs>("delete_preset", arguments, [](const Json& v, DeletePresetArgs& a) {
    return base::read_record(
        v, {.expecting = "struct DeletePresetArgs", .unknown = UnknownFields::refuse},
        {Field::required("name", a.name), Field::optional("kind", a.kind, read_optional_preset_kind)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const PresetStore store(host.presets_dir());
  auto stored = store.user_preset(args->kind, args->name);
  if (!stored) return fail(stored.error());
  auto moved = store.remove(*stored);
  if (!moved) return fail(moved.error());
  Json out = Json::object();
  out["deleted"] = stored->id();
  out["kind"] = std::string(preset_kind_tag(stored->preset.kind()));
  out["moved_to"] = path_text(*moved);
  return Outcome::done(done(host, std::move(out), {}));
}

// Finds the user's preset by its old name and gives it a new one, with the same rule as saving: a
// taken name needs overwrite.
std::expected<Outcome, Fail> rename_preset(Host& host, const Json& arguments) {
  auto args = read_args<RenamePresetArgs>("rename_preset", arguments, [](const Json& v, RenamePresetArgs& a) {
    return base::read_record(v, {.expecting = "struct RenamePresetArgs", .unknown = UnknownFields::refuse},
                             {Field::required("name", a.name), Field::required("new_name", a.new_name),
                              Field::optional("kind", a.kind, read_optional_preset_kind),
                              Field::optional("overwrite", a.overwrite)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const PresetStore store(host.presets_dir());
  auto stored = store.user_preset(args->kind, args->name);
  if (!stored) return fail(stored.error());
  const PresetKind kind = stored->preset.kind();
  auto path = store.rename(*stored, args->new_name, args->overwrite);
  // The error text is given new_name, since a clash concerns the name being taken and not the one
  // being given up.
  if (!path) return fail(save_error_text(path.error(), kind, args->new_name));
  const std::string id = user_id(args->new_name);
  Json out = Json::object();
  // "renamed" carries the id of the record that was looked up, while "preset" is the id built from
  // new_name, so a caller can update references from one to the other.
  out["renamed"] = stored->id();
  out["preset"] = id;
  out["kind"] = std::string(preset_kind_tag(kind));
  out["path"] = path_text(*path);
  if (kind == PresetKind::Instrument) out["sound"] = id;
  return Outcome::done(done(host, std::move(out), {}));
}

Json delete_preset_schema() {
  namespace s = schema;
  s::Record r("DeletePresetArgs");
  r.field("name", s::string(),
          "The user's preset: user/<name> or its name. Factory presets cannot be deleted.")
      .field("kind", s::optional(s::preset_kind()), std::string(kKindDoc));
  return s::schema_of(r);
}

Json rename_preset_schema() {
  namespace s = schema;
  s::Record r("RenamePresetArgs");
  r.field("name", s::string(),
          "The user's preset: user/<name> or its name. Factory presets cannot be renamed.")
      .field("new_name", s::string(), "Its new name (at most 60 characters).")
      .field("kind", s::optional(s::preset_kind()), std::string(kKindDoc))
      .field("overwrite", s::boolean(),
             "Replace the user's preset of the same kind that already has `new_name`.",
             s::default_value(false));
  return s::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// apply_preset

namespace {

// Which target is right depends on the preset's kind, known only after the lookup. All targets are
// therefore optional here, and each apply_ function checks its own combination.
struct ApplyPresetArgs {
  std::string name;
  std::optional<std::string> channel;
  std::optional<std::string> effect;
  std::optional<TrackArg> track;
  std::optional<PresetKind> kind;
};

// Reports a wrong set of targets as an argument error of apply_preset. `need` says which target
// this kind of preset takes.
std::unexpected<Fail> wrong_target(std::string_view id, std::string_view need) {
  return fail(bad_args("apply_preset", fmt::format("{}：{}，而且只给一个", id, need)));
}

// Joins with "；" between items. The separator depends on the text so far and not on the position,
// so leading empty items leave no trace: {"", "b"} gives "b".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += "；";
    out += item;
  }
  return out;
}

// Puts an instrument preset on a channel. The std::get relies on apply_preset having switched on
// the preset's kind. instrument_of adds its warnings to the shared list, which the caller passes
// on only if the whole call succeeds.
std::expected<Json, Fail> apply_instrument(Work& work, const ApplyPresetArgs& args, const Stored& stored,
                                           const std::string& id, std::vector<std::string>& warnings) {
  if (!args.channel || args.effect || args.track) return wrong_target(id, "音源预设要给 channel");
  auto channel = find_channel(work.project.channels, *args.channel);
  if (!channel) return fail(channel.error());
  model::Instrument instrument = instrument_of(std::get<model::Instrument>(stored.preset.body), warnings);
  auto applied = work.apply(model::op::SetInstrument{*channel, std::move(instrument)});
  if (!applied) return std::unexpected(applied.error());
  Json out = Json::object();
  out["preset"] = id;
  out["channel"] = channel->text();
  // Read from the project after the operation, so the reply shows the sound the channel now has.
  out["sound"] = sounds::sound_id(work.project.channel(*channel)->instrument);
  return out;
}

// Two uses of an effect preset: with `effect` it sets an existing effect of the same kind, with
// `track` it adds a new one to that strip.
std::expected<Json, Fail> apply_effect(Work& work, const ApplyPresetArgs& args, const Stored& stored,
                                       const std::string& id, std::vector<std::string>& warnings) {
  // The comparison is true when effect and track are both given or both missing, so it refuses
  // both cases at once.
  if (args.channel || args.effect.has_value() == args.track.has_value())
    return wrong_target(id, "效果预设要给 effect（同类效果）或 track（加到链尾）");
  const EffectPreset& entry = std::get<EffectPreset>(stored.preset.body);
  Json out = Json::object();
  out["preset"] = id;
  if (args.effect) {
    auto found = work.project.effect(model::EffectId(*args.effect));
    if (!found) return fail(fmt::format("没有效果 {}；用 get_mixer 看效果的 id", *args.effect));
    const model::EffectSlot slot = *found->slot;
    // effects_of works on a list, so the single entry is viewed as a span of length one. An entry
    // it cannot turn into a known effect leaves the result empty, and the collected warnings then
    // become the error text, because a failed call passes on no warnings.
    const std::vector<KnownEffect> known = effects_of(std::span(&entry, 1), warnings);
    if (known.empty()) return fail(joined(warnings));
    // A preset never changes the kind of an existing effect. The error names both kinds and points
    // to `track`, which adds the preset as a new effect.
    if (known.front().kind != slot.kind) {
      return fail(fmt::format("{} 是 {} 的预设，{} 是 {}；用 track 把它加成新效果", id,
                              model::effect_kind_name(known.front().kind), *args.effect,
                              model::effect_kind_name(slot.kind)));
    }
    // effect_ops may return nothing, in which case no operation is applied and the call still
    // succeeds with the effect's id.
    if (auto op = effect_ops(slot, known.front().params, known.front().enabled)) {
      auto applied = work.apply(std::move(*op));
      if (!applied) return std::unexpected(applied.error());
    }
    out["effect"] = *args.effect;
    return out;
  }
  auto track = args.track->resolve(work.project.mixer.tracks);
  if (!track) return fail(track.error());
  const std::vector<KnownEffect> known = effects_of(std::span(&entry, 1), warnings);
  if (known.empty()) return fail(joined(warnings));
  auto applied = work.apply(model::op::AddEffect{*track, known.front().kind, std::nullopt,
                                                 known.front().enabled, known.front().params});
  if (!applied) return std::unexpected(applied.error());
  // The new effect's id is taken from the objects the operation reports as touched, using the
  // first effect among them. If there were none, the reply would carry null.
  Json new_id = nullptr;
  for (const model::ObjectRef& ref : applied->touched) {
    if (const auto* effect = std::get_if<model::objref::Effect>(&ref.v)) {
      new_id = effect->id.text();
      break;
    }
  }
  out["track"] = track_name(*track);
  out["effect"] = std::move(new_id);
  return out;
}

// Replaces a strip's chain by a series of operations. All of them are worked out by chain_ops
// before the first is applied, and the first one that fails ends the call with its error.
std::expected<Json, Fail> apply_chain(Work& work, const ApplyPresetArgs& args, const Stored& stored,
                                      const std::string& id, std::vector<std::string>& warnings) {
  if (!args.track || args.channel || args.effect) return wrong_target(id, "效果链预设要给 track");
  auto track = args.track->resolve(work.project.mixer.tracks);
  if (!track) return fail(track.error());
  const auto& entries = std::get<std::vector<EffectPreset>>(stored.preset.body);
  const std::vector<KnownEffect> known = effects_of(entries, warnings);
  for (model::Op& op : chain_ops(work.project, *track, known)) {
    auto applied = work.apply(std::move(op));
    if (!applied) return std::unexpected(applied.error());
  }
  Json out = Json::object();
  out["preset"] = id;
  out["track"] = track_name(*track);
  Json ids = Json::array();
  // The ids are collected after the operations have run, so they describe the resulting chain.
  if (const model::MixerTrack* strip = work.project.mixer_track(*track)) {
    for (const std::string& effect : chain_ids(strip->effects)) ids.push_back(effect);
  }
  out["effects"] = std::move(ids);
  return out;
}

}  // namespace

// Resolves the preset, hands it to the function for its kind and returns that function's reply.
// Editing goes through Work, so the operations act on work.project and not on a Host.
std::expected<Json, Fail> apply_preset(Work& work, const Json& arguments) {
  auto args = read_args<ApplyPresetArgs>("apply_preset", arguments, [](const Json& v, ApplyPresetArgs& a) {
    return base::read_record(
        v, {.expecting = "struct ApplyPresetArgs", .unknown = UnknownFields::refuse},
        {Field::required("name", a.name), Field::optional("channel", a.channel, opt_string),
         Field::optional("effect", a.effect, opt_string), Field::optional("track", a.track, opt_track),
         Field::optional("kind", a.kind, read_optional_preset_kind)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  // The work's own folder has priority; the detected application folder is used only when the work
  // names none.
  const PresetStore store(work.presets_dir ? *work.presets_dir : AppPaths::detect().presets_dir());
  std::optional<PresetKind> kind = args->kind;
  // Without an explicit kind the target narrows the search: channel alone means an instrument,
  // effect alone an effect. A track fits both effect and chain presets, so the kind stays open and
  // the store decides by name. It also stays open when channel and effect are both given, which
  // every apply_ function refuses later.
  if (!kind) {
    if (args->channel && !args->effect)
      kind = PresetKind::Instrument;
    else if (args->effect && !args->channel)
      kind = PresetKind::Effect;
  }
  auto stored = store.find(kind, args->name);
  if (!stored) return fail(stored.error());
  const std::string id = stored->id();
  std::vector<std::string> warnings;
  std::expected<Json, Fail> out;
  // Branches on the kind of the preset found and not on the requested one, which may be empty.
  switch (stored->preset.kind()) {
    case PresetKind::Instrument:
      out = apply_instrument(work, *args, *stored, id, warnings);
      break;
    case PresetKind::Effect:
      out = apply_effect(work, *args, *stored, id, warnings);
      break;
    case PresetKind::Chain:
      out = apply_chain(work, *args, *stored, id, warnings);
      break;
  }
  if (!out) return out;
  // Reached only on success; on failure the error has already been returned and the warnings are
  // dropped.
  for (const std::string& warning : warnings) work.warn(warning);
  return out;
}

Json apply_preset_schema() {
  namespace s = schema;
  s::Record r("ApplyPresetArgs");
  r.field("name", s::string(),
          "Preset id (factory/<name>, user/<name>) or name; the user's comes first for a bare name.")
      .field("channel", s::optional(s::channel_id()),
             "Put an instrument preset on this channel (id or name).")
      .field("effect", s::optional(s::effect_id()),
             "Set this effect (fx3) to an effect preset of the same kind.")
      .field("track", s::optional(s::track_arg()),
             "A chain preset replaces this strip's chain; an effect preset is added at its end. 1, 2, … or "
             "\"master\".")
      .field("kind", s::optional(s::preset_kind()), std::string(kKindDoc));
  return s::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// Catalogue

std::optional<ToolImpl> preset_tool_impl(std::string_view name) {
  // The wrapper type follows the handler's signature: CustomHandler for those that return an
  // Outcome, ReadHandler for the one that returns a ReadResult, and WriteHandler for apply_preset,
  // which takes a Work.
  if (name == "save_preset") return ToolImpl{CustomHandler(save_preset), save_preset_schema};
  if (name == "list_presets") return ToolImpl{ReadHandler(list_presets), list_presets_schema};
  if (name == "delete_preset") return ToolImpl{CustomHandler(delete_preset), delete_preset_schema};
  if (name == "rename_preset") return ToolImpl{CustomHandler(rename_preset), rename_preset_schema};
  if (name == "apply_preset") return ToolImpl{WriteHandler(apply_preset), apply_preset_schema};
  return std::nullopt;
}

}  // namespace tavrin::agent::presets
