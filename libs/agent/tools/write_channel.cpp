/*
 * Creates channels, changes their settings and swaps their instruments on behalf of tool calls.
 * Each tool parses its JSON into an argument struct, resolves names and strip numbers against the
 * current project, applies one or more operations through Work, and then looks the channel up
 * again to build its reply. Sound identifiers go through sounds::resolve_in, whose warning is
 * passed on to the work. Strip and rack numbers count from 1 in arguments and are turned into
 * 0-based indexes before an operation sees them.
 */
#include "agent/tools/write_channel.hpp"

#include <fmt/format.h>

#include "agent/args.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/text/text.hpp"
#include "agent/text/text_args.hpp"
#include "model/document_json.hpp"

namespace tavrin::agent {

namespace {

using base::Field;

// Shared by the three readers, so they all refuse unknown fields: a misspelt argument becomes an
// error and is not silently ignored.
constexpr base::RecordSpec spec(std::string_view name) {
  return {.expecting = name, .unknown = base::UnknownFields::refuse};
}

// The reader accepts any mix of these fields; add_channel_tool enforces that exactly one of
// `sound` and `instrument` is present. `mixer_track` still counts from 1 here.
struct AddChannelArgs {
  std::optional<std::string> sound;
  std::optional<std::string> name;
  std::optional<std::size_t> mixer_track;
  std::optional<float> gain_db;
  std::optional<float> pan;
  std::optional<model::Color> color;
  std::optional<model::Instrument> instrument;
};

base::ReadResult<std::optional<std::size_t>> read_optional_usize(const Json& v) {
  return base::read_optional(v, &base::read_usize);
}

base::ReadResult<AddChannelArgs> read_add(const Json& v) {
  AddChannelArgs a;
  auto s = base::read_record(v, spec("struct AddChannelArgs"),
                             {Field::optional("sound", a.sound), Field::optional("name", a.name),
                              Field::optional("mixer_track", a.mixer_track, &read_optional_usize),
                              Field::optional("gain_db", a.gain_db), Field::optional("pan", a.pan),
                              Field::optional("color", a.color, &model::read_optional_color),
                              Field::optional("instrument", a.instrument, &model::read_optional_instrument)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// Only `channel` is required. An empty optional means the caller did not mention that setting,
// which set_channel_tool keeps distinct from an explicit false or 0. `mixer_track` and `index`
// count from 1.
struct SetChannelArgs {
  std::string channel;
  std::optional<std::string> name;
  std::optional<float> gain_db;
  std::optional<float> pan;
  std::optional<bool> mute;
  std::optional<bool> solo;
  std::optional<std::size_t> mixer_track;
  std::optional<model::Color> color;
  std::optional<std::size_t> index;
};

base::ReadResult<SetChannelArgs> read_set(const Json& v) {
  SetChannelArgs a;
  auto s = base::read_record(
      v, spec("struct SetChannelArgs"),
      {Field::required("channel", a.channel), Field::optional("name", a.name),
       Field::optional("gain_db", a.gain_db), Field::optional("pan", a.pan), Field::optional("mute", a.mute),
       Field::optional("solo", a.solo), Field::optional("mixer_track", a.mixer_track, &read_optional_usize),
       Field::optional("color", a.color, &model::read_optional_color),
       Field::optional("index", a.index, &read_optional_usize)});
  if (!s) return std::unexpected(s.error());
  return a;
}

struct SetInstrumentArgs {
  std::string channel;
  std::optional<std::string> sound;
  std::optional<model::Instrument> instrument;
};

base::ReadResult<SetInstrumentArgs> read_instrument_args(const Json& v) {
  SetInstrumentArgs a;
  auto s = base::read_record(v, spec("struct SetInstrumentArgs"),
                             {Field::required("channel", a.channel), Field::optional("sound", a.sound),
                              Field::optional("instrument", a.instrument, &model::read_optional_instrument)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// The strip index (from 0) of a strip number counted from 1, or the strip text.
std::expected<std::size_t, Fail> strip_index(const model::Project& project, std::size_t number) {
  std::size_t n = project.mixer.tracks.size();
  // The lower bound also protects the unsigned subtraction below from wrapping at 0. With 3
  // strips, 1 to 3 become 0 to 2, while 0 and 4 fail with the valid range in the message.
  if (number < 1 || number > n)
    return std::unexpected(Fail{fmt::format(
        "mixer_track {} 不存在：混音轨是 1–{}（set_mixer {{\"add\":true}} 可以加一条）", number, n)});
  return number - 1;
}

// The channel's id is not known before the operation runs, so it is taken from the objects the
// outcome says were touched. Finding none is reported as an internal error, not as a mistake in
// the arguments.
std::expected<model::ChannelId, Fail> new_channel(const model::Outcome& outcome) {
  if (auto id = touched_channel(outcome)) return *id;
  return std::unexpected(Fail{"内部错误：通道没有建出来"});
}

}  // namespace

std::expected<model::ChannelId, Fail> add_sound_channel(Work& work, std::string_view sound,
                                                        std::optional<std::string> name,
                                                        std::optional<std::size_t> strip) {
  // Resolving comes before the operation, so an identifier that cannot be resolved adds no
  // channel.
  auto resolved = sounds::resolve_in(sound, work.assets_root, work.presets_dir);
  if (!resolved) return std::unexpected(Fail{resolved.error()});
  if (resolved->warning) work.warn(*resolved->warning);
  model::op::AddChannel op;
  // A name given by the caller wins over the sound's own; either one is moved, since neither is
  // needed afterwards.
  op.name = name ? std::move(*name) : std::move(resolved->name);
  op.instrument = std::move(resolved->instrument);
  // Left untouched when no strip was asked for, so the operation keeps its own default.
  if (strip) op.mixer_track = *strip;
  auto applied = work.apply(std::move(op));
  if (!applied) return std::unexpected(applied.error());
  return new_channel(*applied);
}

// Adds the channel first and applies gain, pan and colour in a second operation, because that one
// needs the id the first produced. Both the sound and the instrument route end in an id, so the
// code after them is shared.
ToolResult add_channel_tool(Work& work, const Json& arguments) {
  constexpr std::string_view tool = "add_channel";
  auto args = parse_with(tool, arguments, read_add);
  if (!args) return std::unexpected(args.error());
  // The strip number is checked before any operation, which is also the precondition
  // add_sound_channel leaves to its callers.
  std::optional<std::size_t> strip;
  if (args->mixer_track) {
    auto index = strip_index(work.project, *args->mixer_track);
    if (!index) return std::unexpected(index.error());
    strip = *index;
  }
  // The two flags are equal when both arguments are present or both are missing, so this single
  // test rejects both cases.
  if (args->sound.has_value() == args->instrument.has_value())
    return fail(bad_args(tool, "sound 和 instrument 给且只给一个（通常给 sound）"));

  std::expected<model::ChannelId, Fail> id;
  if (args->sound) {
    id = add_sound_channel(work, *args->sound, args->name, strip);
  } else {
    model::op::AddChannel op;
    // The default name is derived from the instrument and so must be computed before the next line
    // moves the instrument away.
    op.name = args->name ? *args->name : sounds::sound_id(*args->instrument);
    op.instrument = std::move(*args->instrument);
    if (strip) op.mixer_track = *strip;
    auto applied = work.apply(std::move(op));
    if (!applied) return std::unexpected(applied.error());
    id = new_channel(*applied);
  }
  if (!id) return std::unexpected(id.error());

  // Skipped when none of the three is given, so a plain add applies a single operation.
  if (args->gain_db || args->pan || args->color) {
    model::op::SetChannel op;
    op.channel = *id;
    op.gain_db = args->gain_db;
    op.pan = args->pan;
    op.color = args->color;
    auto applied = work.apply(std::move(op));
    if (!applied) return std::unexpected(applied.error());
  }

  // Reads the channel back from the project so the reply shows the name, sound and strip it ended
  // up with, including defaults the caller never gave. The strip goes back to counting from 1.
  auto found = find_channel(work.project.channels, id->text());
  if (!found) return fail(found.error());
  const model::Channel& ch = *work.project.channel(*found);
  Json reply = Json::object();
  reply["channel"] = ch.id.text();
  reply["name"] = ch.name;
  reply["sound"] = sounds::sound_id(ch.instrument);
  reply["mixer_track"] = ch.mixer_track + 1;
  return reply;
}

// Splits the request into a settings operation and a move, each applied only when one of its
// arguments is present. The channel and the strip are both resolved first, so a bad reference
// fails before anything is applied.
ToolResult set_channel_tool(Work& work, const Json& arguments) {
  constexpr std::string_view tool = "set_channel";
  auto args = parse_with(tool, arguments, read_set);
  if (!args) return std::unexpected(args.error());
  auto id = find_channel(work.project.channels, args->channel);
  if (!id) return fail(id.error());
  std::optional<std::size_t> strip;
  if (args->mixer_track) {
    auto index = strip_index(work.project, *args->mixer_track);
    if (!index) return std::unexpected(index.error());
    strip = *index;
  }
  // Tests presence, not value: `mute` set to false or `gain_db` set to 0 still counts as a
  // setting. A call with only `index` skips this block.
  if (args->name || args->gain_db || args->pan || args->mute || args->solo || strip || args->color) {
    model::op::SetChannel op;
    op.channel = *id;
    // The optionals are copied as they are, so settings the caller left out stay empty in the
    // operation.
    op.name = args->name;
    op.color = args->color;
    op.gain_db = args->gain_db;
    op.pan = args->pan;
    op.mute = args->mute;
    op.solo = args->solo;
    if (strip) op.mixer_track = *strip;
    auto applied = work.apply(std::move(op));
    if (!applied) return std::unexpected(applied.error());
  }
  if (args->index) {
    // Positions 0 and 1 both mean the front of the rack, and 5 becomes index 4. The test for 0
    // keeps the unsigned subtraction from wrapping.
    std::uint64_t position = *args->index == 0 ? 0 : *args->index - 1;
    auto applied = work.apply(model::op::MoveChannel{*id, position});
    if (!applied) return std::unexpected(applied.error());
  }
  // Must follow both operations, since it judges the work as they left it; its error ends the call
  // before a reply is built.
  if (auto changed = require_change(work, tool); !changed) return std::unexpected(changed.error());
  // Fetched only now, so that channel_line describes the channel after the changes.
  const model::Channel* ch = work.project.channel(*id);
  if (ch == nullptr) return fail(find_channel(work.project.channels, id->text()).error());
  Json reply = Json::object();
  reply["channel"] = ch->id.text();
  reply["now"] = channel_line(*ch);
  return reply;
}

// Gets an instrument either by resolving `sound` or directly from `instrument`, then replaces the
// channel's instrument in one operation. The operation carries nothing but the channel id and the
// instrument.
ToolResult set_instrument_tool(Work& work, const Json& arguments) {
  constexpr std::string_view tool = "set_instrument";
  auto args = parse_with(tool, arguments, read_instrument_args);
  if (!args) return std::unexpected(args.error());
  auto id = find_channel(work.project.channels, args->channel);
  if (!id) return fail(id.error());
  if (args->sound.has_value() == args->instrument.has_value())
    return fail(bad_args(tool, "sound 和 instrument 给且只给一个"));
  model::Instrument instrument;
  if (args->sound) {
    auto resolved = sounds::resolve_in(*args->sound, work.assets_root, work.presets_dir);
    if (!resolved) return fail(resolved.error());
    // The warning is passed on here because this path does not go through add_sound_channel, which
    // does the same for new channels.
    if (resolved->warning) work.warn(*resolved->warning);
    instrument = std::move(resolved->instrument);
  } else {
    instrument = std::move(*args->instrument);
  }
  auto applied = work.apply(model::op::SetInstrument{*id, std::move(instrument)});
  if (!applied) return std::unexpected(applied.error());
  const model::Channel* ch = work.project.channel(*id);
  if (ch == nullptr) return fail(find_channel(work.project.channels, id->text()).error());
  Json reply = Json::object();
  reply["channel"] = ch->id.text();
  // The identifier is derived from the instrument now stored in the channel, so it need not be
  // spelled like the `sound` argument.
  reply["sound"] = sounds::sound_id(ch->instrument);
  return reply;
}

// Declares only a plain object and shows the three accepted shapes as text in the description. The
// schema itself therefore does not constrain the fields; parsing does that.
Json instrument_schema() {
  Json s = Json::object();
  s["type"] = "object";
  s["description"] =
      "{\"type\":\"sampler\",\"sample_ref\":<WAV path>} | {\"type\":\"soundfont\",\"sf_ref\":<.sf2 "
      "path>,\"bank\":0,"
      "\"program\":4} | {\"type\":\"synth\",\"params\":{…}}";
  return s;
}

// Field names must match those in read_add, which refuses any it does not know. The dB and pan
// ranges are descriptive text: the tool hands the numbers to the operation as given.
Json add_channel_schema() {
  namespace s = schema;
  s::Record r("AddChannelArgs");
  r.field("sound", s::optional(s::string()),
          "Sound id from list_sounds: \"drums/kick\", \"synth/Sub Bass\", \"sf/0/4\", \"sf/E.Piano 1\".")
      .field("name", s::optional(s::string()), "Default: the sound's name.")
      .field("mixer_track", s::optional(s::uint()), "Mixer strip, from 1. Default: the next strip in line.")
      .field("gain_db", s::optional(s::float32()), "dB, -96..6. Default 0.")
      .field("pan", s::optional(s::float32()), "-1 (left) .. 1 (right).")
      .field("color", s::optional(s::color()), "\"#rrggbb\".")
      .field("instrument", s::optional(s::instrument_object()),
             "Instead of `sound`: a full instrument object, e.g. "
             "{\"type\":\"sampler\",\"sample_ref\":\"/path/snare.wav\"}.",
             s::default_value(nullptr));
  return s::schema_of(r);
}

// Describes the fields read by read_set; a field added to one has to be added to the other, or
// calls that follow the schema are refused.
Json set_channel_schema() {
  namespace s = schema;
  s::Record r("SetChannelArgs");
  r.field("channel", s::channel_id(), "Channel id (ch1) or name.")
      .field("name", s::optional(s::string()))
      .field("gain_db", s::optional(s::float32()), "dB, -96..6.")
      .field("pan", s::optional(s::float32()), "-1 (left) .. 1 (right).")
      .field("mute", s::optional(s::boolean()))
      .field("solo", s::optional(s::boolean()))
      .field("mixer_track", s::optional(s::uint()), "Mixer strip, from 1.")
      .field("color", s::optional(s::color()), "\"#rrggbb\".")
      .field("index", s::optional(s::uint()), "Position in the channel rack, from 1.");
  return s::schema_of(r);
}

// Lists both `sound` and `instrument` as optional, because the rule that exactly one is needed is
// checked in set_instrument_tool.
Json set_instrument_schema() {
  namespace s = schema;
  s::Record r("SetInstrumentArgs");
  r.field("channel", s::channel_id(), "Channel id (ch1) or name.")
      .field("sound", s::optional(s::string()), "Sound id from list_sounds.")
      .field("instrument", s::optional(s::instrument_object()),
             "Instead of `sound`: a full instrument object.", s::default_value(nullptr));
  return s::schema_of(r);
}

}  // namespace tavrin::agent
