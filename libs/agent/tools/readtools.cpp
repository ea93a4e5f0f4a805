/*
 * Implements a set of tools that report on a project, its mixer, sounds, parameters, revisions and
 * recently played notes. A call goes through read_tool_impl, which pairs a tool name with its
 * handler and argument schema; the handler parses its arguments, asks the host for what it needs,
 * resolves ids or names and returns text or JSON, or a Fail with a message. Handlers that work on
 * the project take it from the host once and use that value for both lookup and output, so the two
 * agree. The one state kept between calls is the text cached in get_project, guarded by its own
 * mutex.
 */
#include "agent/tools/readtools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "agent/args.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/text/text.hpp"
#include "agent/text/text_params.hpp"
#include "agent/text/text_pattern.hpp"
#include "agent/text/text_sounds.hpp"
#include "base/json_write.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/document_json.hpp"

namespace tavrin::agent {

namespace {

using base::Field;
using base::ReadStatus;
using base::UnknownFields;

// The message for get_params when none of its three fields is given, and also when more than one
// is.
constexpr std::string_view kOneOfThree = "channel、effect、kind 三个里给且只给一个";
constexpr std::string_view kNothingPlayed = "最近没有人用电脑键盘弹过音（键盘弹琴开着时弹的音会记 5 分钟）";

// Reads a tool's argument record with `read` ((const Json&, Args&) -> ReadStatus).
template <class Args, class F>
std::expected<Args, Fail> read_args(std::string_view tool, const Json& arguments, F read) {
  return parse_with(tool, arguments, [&](const Json& v) -> base::ReadResult<Args> {
    // Value-initialised, so plain types have a defined start: the bool of get_mixer is false when
    // its field is absent.
    Args args{};
    ReadStatus status = read(v, args);
    if (!status) return std::unexpected(std::move(status.error()));
    return args;
  });
}

using base::join;

base::ReadResult<std::optional<model::EffectKind>> read_optional_kind(const Json& v) {
  return base::read_optional(v, [](const Json& x) { return model::read_effect_kind(x); });
}

ReadResult text_result(std::string text) {
  // The empty last member marks a text-only answer; the JSON answers below do the reverse, with an
  // empty text and a document in that place.
  return ReadResult{std::move(text), {}, std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// get_project

namespace {
// The overview of the project, its file and the undo history.
std::string get_project_text(Host& host);
}  // namespace

std::expected<ReadResult, Fail> get_project(Host& host, const Json& args) {
  auto parsed = parse<NoArgs>("get_project", args);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  host.cue(Cue{Cue::Read{std::nullopt}});
  // The text is made of the project, its file and the history only: a host serving an unchanging
  // picture of those gets the text kept for that picture (the last one asked for), without making it again.
  struct Kept {
    // Guards picture and text together, so a reader never pairs the text of one picture with the
    // identity of another.
    std::mutex mutex;
    // Weak, so that the cache does not keep the host's picture alive. The text itself stays until
    // another picture replaces it.
    std::weak_ptr<const void> picture;
    std::shared_ptr<const std::string> text;
  };
  // One slot shared by all calls in the process, whichever host they come from; calls that
  // alternate between two pictures rebuild the text each time.
  static Kept kept;
  // Fetched before the text is made and held until the end of the call. A null picture means there
  // is no identity to compare, so the cache is neither read nor filled.
  const std::shared_ptr<const void> picture = host.picture();
  if (picture) {
    std::shared_ptr<const std::string> text;
    {
      std::lock_guard lock(kept.mutex);
      // The same control block: the same picture (a picture made later never shares an expired one's).
      if (!kept.picture.owner_before(picture) && !picture.owner_before(kept.picture)) text = kept.text;
    }
    // Only the shared pointer is copied under the lock; the string is copied here, after the lock
    // is released.
    if (text) return text_result(*text);
  }
  // Built without holding the lock, so a slow build does not block other calls. Two calls may
  // build at the same time, and the one that stores last stays in the cache.
  std::string text = get_project_text(host);
  if (picture) {
    auto shared = std::make_shared<const std::string>(text);
    std::lock_guard lock(kept.mutex);
    kept.picture = picture;
    kept.text = std::move(shared);
  }
  return text_result(std::move(text));
}

namespace {

std::string get_project_text(Host& host) {
  const model::Project project = host.project();
  std::string text = project_overview(project);
  // The file line appears only for a project that has a path.
  if (auto path = host.project_path()) text += "\nfile: " + path->string();
  const HistoryInfo history = host.history();
  if (history.can_undo) {
    // An empty history list gives an empty label instead of reading front() of an empty container.
    const std::string label = history.recent.empty() ? std::string() : history.recent.front().label;
    const std::uint64_t run = history.last_ai_run ? history.last_ai_run->run : 0;
    const std::uint64_t after = history.last_ai_run ? history.last_ai_run->after : 0;
    // Human changes are mentioned only when there are some: run 2 and after 1 give "(AI 连续 2
    // 步，之后人改了 1 步)", while after 0 ends at the first part.
    const std::string human = after > 0 ? fmt::format("，之后人改了 {} 步", after) : std::string();
    text += fmt::format("\nundo: {} (AI 连续 {} 步{})", label, run, human);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// get_pattern

namespace {

struct GetPatternArgs {
  std::string pattern;
  std::optional<std::vector<std::string>> channels;
  std::optional<Bars> bars;
  Format format = Format::text;
};

}  // namespace

std::expected<ReadResult, Fail> get_pattern(Host& host, const Json& arguments) {
  // Parsing checks the shape of the arguments only. Whether the pattern, channels and bars exist
  // is checked afterwards against the project.
  auto args = read_args<GetPatternArgs>("get_pattern", arguments, [](const Json& v, GetPatternArgs& a) {
    return base::read_record(v, {.expecting = "struct GetPatternArgs", .unknown = UnknownFields::refuse},
                             {Field::required("pattern", a.pattern), Field::optional("channels", a.channels),
                              Field::optional("bars", a.bars), Field::optional("format", a.format)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const model::Project project = host.project();
  auto id = find_pattern(project.patterns, args->pattern);
  if (!id) return std::unexpected(Fail{id.error()});
  // The id was found in this same copy of the project, so the lookup has a pattern to dereference.
  const model::Pattern& pattern = *project.pattern(*id);
  PatternSelection selection;
  if (args->channels) {
    // Made present before the loop, so an empty "channels" array reaches the view as an empty list
    // and not as no filter. One unknown channel fails the whole call.
    selection.channels.emplace();
    for (const std::string& text : *args->channels) {
      auto channel = find_channel(project.channels, text);
      if (!channel) return std::unexpected(Fail{channel.error()});
      selection.channels->push_back(*channel);
    }
  }
  if (args->bars) {
    auto range = args->bars->range();
    if (!range) return std::unexpected(Fail{range.error()});
    // Only the first bar is checked here: with 4 bars, "5-8" fails, while "3-8" goes to the view
    // as it is.
    if (range->first > pattern.length_bars) {
      return std::unexpected(Fail{fmt::format("{} 只有 {} 小节，没有第 {} 小节", pattern.id.text(),
                                              pattern.length_bars, range->first)});
    }
    selection.bars = *range;
  }
  // Sent once all arguments have resolved, so a failing request gives no cue. It names the pattern
  // being read.
  host.cue(Cue{Cue::Read{pattern.id}});
  if (args->format == Format::json) return ReadResult{"", {}, pattern_view_json(project, pattern, selection)};
  return text_result(pattern_view_text(project, pattern, selection));
}

// ---------------------------------------------------------------------------------------------------
// get_mixer

std::expected<ReadResult, Fail> get_mixer(Host& host, const Json& arguments) {
  auto all = read_args<bool>("get_mixer", arguments, [](const Json& v, bool& a) {
    return base::read_record(v, {.expecting = "struct GetMixerArgs", .unknown = UnknownFields::refuse},
                             {Field::optional("all", a)});
  });
  if (!all) return std::unexpected(std::move(all.error()));
  const model::Project project = host.project();
  // The count covers the insert tracks only; the master is a separate member of the mixer.
  return text_result(fmt::format("mixer ({} inserts; fader dB, pan -1..1):\n{}", project.mixer.tracks.size(),
                                 mixer_text(project, *all, true)));
}

// ---------------------------------------------------------------------------------------------------
// list_sounds

namespace {

struct ListSoundsArgs {
  std::optional<std::string> query;
  std::optional<std::string> kind;
  std::optional<std::uint64_t> limit;
};

}  // namespace

std::expected<ReadResult, Fail> list_sounds(Host& host, const Json& arguments) {
  auto args = read_args<ListSoundsArgs>("list_sounds", arguments, [](const Json& v, ListSoundsArgs& a) {
    return base::read_record(v, {.expecting = "struct ListSoundsArgs", .unknown = UnknownFields::refuse},
                             {Field::optional("query", a.query), Field::optional("kind", a.kind),
                              Field::optional("limit", a.limit, [](const Json& x) {
                                return base::read_optional(x, base::read_usize);
                              })});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const std::shared_ptr<AudioBackend> audio = host.audio();
  // Without an audio backend there is no assets root, and the listing is gathered with the presets
  // directory alone.
  const std::optional<std::filesystem::path> assets = audio ? audio->assets_root() : std::nullopt;
  const std::vector<SoundEntry> entries = gather_sounds(assets, host.presets_dir());
  // The raw query, kind and limit are passed on, so a refusal by sound_listing becomes this tool's
  // failure.
  auto text = sound_listing(entries, args->query, args->kind, args->limit);
  if (!text) return std::unexpected(Fail{text.error()});
  return text_result(std::move(*text));
}

// ---------------------------------------------------------------------------------------------------
// get_params

namespace {

struct GetParamsArgs {
  std::optional<std::string> channel;
  std::optional<std::string> effect;
  std::optional<model::EffectKind> kind;
};

}  // namespace

std::expected<ReadResult, Fail> get_params(Host& host, const Json& arguments) {
  auto args = read_args<GetParamsArgs>("get_params", arguments, [](const Json& v, GetParamsArgs& a) {
    return base::read_record(v, {.expecting = "struct GetParamsArgs", .unknown = UnknownFields::refuse},
                             {Field::optional("channel", a.channel), Field::optional("effect", a.effect),
                              Field::optional("kind", a.kind, read_optional_kind)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  const model::Project project = host.project();
  // Shared by the three places that find a wrong number of fields.
  const auto one_of_three = [] { return std::unexpected(Fail{bad_args("get_params", kOneOfThree)}); };

  // The order of the branches enforces exactly one field: channel rejects the other two, effect
  // then has only kind left to reject, and falling past all three means none was given.
  if (args->channel) {
    if (args->effect || args->kind) return one_of_three();
    auto id = find_channel(project.channels, *args->channel);
    if (!id) return std::unexpected(Fail{id.error()});
    const model::Channel& c = *project.channel(*id);
    // Passing the instrument's parameters fills the table from this channel; the kind branch below
    // passes nullptr because no instance exists there.
    return text_result(
        fmt::format("{} \"{}\" {} {}\n{}", c.id.text(), c.name, sounds::sound_id(c.instrument), kParamsLegend,
                    params_table(model::instrument_params(c.instrument), &c.instrument.params())));
  }
  if (args->effect) {
    if (args->kind) return one_of_three();
    std::vector<std::string> ids;
    // Looks for an exact id match in one strip and, on the way, adds each id it passes to ids.
    // After a full miss that list names every effect in the project for the error message.
    auto search = [&](const model::MixerTrack& strip,
                      model::MixerTrackRef ref) -> std::optional<std::string> {
      for (const model::EffectSlot& slot : strip.effects) {
        if (slot.id.text() == *args->effect) {
          return fmt::format("{} {} on {}{} {}\n{}", slot.id.text(), model::effect_kind_name(slot.kind),
                             track_name(ref), slot.enabled ? "" : " (off)", kParamsLegend,
                             params_table(model::effect_params(slot.kind), &slot.params));
        }
        ids.push_back(slot.id.text());
      }
      return std::nullopt;
    };
    // Inserts come first and the master last. The index becomes part of the strip reference, so
    // the answer can name the track the effect sits on.
    for (std::size_t i = 0; i < project.mixer.tracks.size(); ++i) {
      if (auto text = search(*project.mixer.tracks[i], model::MixerTrackRef::track(i)))
        return text_result(*text);
    }
    if (auto text = search(*project.mixer.master, model::MixerTrackRef::master())) return text_result(*text);
    const std::string list = ids.empty() ? std::string("（还没有，用 set_effects 加）") : join(ids, "、");
    return std::unexpected(Fail{fmt::format("没有效果 {}；现有：{}", *args->effect, list)});
  }
  // Describes an effect kind as such, so it works before any effect of that kind has been added.
  if (args->kind) {
    return text_result(fmt::format("{}\n{}", model::effect_kind_name(*args->kind),
                                   params_table(model::effect_params(*args->kind), nullptr)));
  }
  return one_of_three();
}

// ---------------------------------------------------------------------------------------------------
// what_changed

std::expected<ReadResult, Fail> what_changed(Host& host, const Json& arguments) {
  auto since = read_args<std::uint64_t>("what_changed", arguments, [](const Json& v, std::uint64_t& a) {
    return base::read_record(v, {.expecting = "struct WhatChangedArgs", .unknown = UnknownFields::refuse},
                             {Field::required("since", a)});
  });
  if (!since) return std::unexpected(std::move(since.error()));
  const model::Project project = host.project();
  const std::uint64_t cur = project.revision;
  // Equal and newer revisions are settled first, so the snapshot lookup below runs only for a
  // revision older than the current one.
  if (*since == cur) return text_result(fmt::format("自修订号 {} 以来没有变化", *since));
  if (*since > cur) {
    return std::unexpected(
        Fail{fmt::format("修订号 {} 比现在的 {} 还新；用结果里给过的 revision", *since, cur)});
  }
  const std::shared_ptr<RevisionLog> log = host.revision_log();
  // A missing log is treated like a missing snapshot.
  const std::optional<model::Project> before = log ? log->find(*since) : std::nullopt;
  // Not a failure: with nothing to compare against, the caller gets the whole current overview
  // after a line that says why.
  if (!before) {
    return text_result(
        fmt::format("修订号 {} 的快照已经不在了（只留最近 {} 个，或者是另一次会话的），下面是当前全貌：\n{}",
                    *since, RevisionLog::kCapacity, project_overview(project)));
  }
  const std::vector<std::string> lines = diff_text(*before, project);
  // The revision number has moved although the contents are equal, so this case is told apart from
  // no change at all.
  if (lines.empty()) return text_result(fmt::format("修订号 {} → {}：内容相同（改了又撤销）", *since, cur));
  return text_result(fmt::format("修订号 {} → {}：\n{}", *since, cur, join(lines, "\n")));
}

// ---------------------------------------------------------------------------------------------------
// get_recent_played

namespace {

struct RecentPlayedArgs {
  std::optional<double> seconds;
  std::optional<std::string> channel;
  Format format = Format::text;
};

std::uint64_t unix_ms(std::chrono::system_clock::time_point at) {
  const auto since_epoch = at.time_since_epoch();
  // A time before the epoch gives 0, because a negative count would wrap to a huge number in the
  // unsigned cast.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

ReadResult recent_played_view(const model::Project& project, const std::vector<PlayedNote>& notes,
                              Format format) {
  // This text is returned for the JSON format too, so a JSON caller must expect a result without a
  // document when nothing matches.
  if (notes.empty()) return text_result(std::string(kNothingPlayed));
  // Ages count back from now, so the largest age is the first note and serves as time zero. It is
  // searched for, so the beats do not depend on the order of the list.
  double oldest = notes.front().age_s;
  for (const PlayedNote& n : notes) oldest = std::max(oldest, n.age_s);
  const double tempo = project.tempo_bpm;
  if (format == Format::json) {
    Json list = Json::array();
    for (const PlayedNote& n : notes) {
      Json item = Json::object();
      // Seconds since the first note times beats per second: with ages of 10 s and 4 s at 120 BPM
      // the later note falls on beat (10 - 4) * 120 / 60 = 12.
      item["beat"] = base::json_float((oldest - n.age_s) * tempo / 60.0);
      item["length_beats"] = base::json_float(n.length_s * tempo / 60.0);
      item["pitch"] = n.pitch;
      item["name"] = model::pitch_text(n.pitch);
      item["velocity"] = n.velocity;
      item["channel"] = n.channel.text();
      item["seconds"] = base::json_float(oldest - n.age_s);
      item["length_s"] = base::json_float(n.length_s);
      item["seconds_ago"] = base::json_float(n.age_s);
      item["unix_ms"] = unix_ms(n.played_at);
      item["held"] = n.held;
      list.push_back(std::move(item));
    }
    Json doc = Json::object();
    doc["tempo_bpm"] = base::json_float(tempo);
    doc["notes"] = std::move(list);
    return ReadResult{"", {}, std::move(doc)};
  }
  // The span is measured to notes.back(), so the list must run from oldest to newest for the
  // header to be right. It is the distance between note starts: one note gives 0 s.
  std::string text = fmt::format(
      "recent played: {} notes over {} s, oldest first. beat = quarter notes from the first note at the "
      "project "
      "tempo ({} BPM); played freely, not on the grid\n",
      notes.size(), base::fixed_text(oldest - notes.back().age_s, 1), base::float_text(tempo));
  for (const PlayedNote& n : notes) {
    // A played note can outlast its channel. The lookup then gives null and a placeholder stands
    // in for the name, while the channel id is still printed.
    const model::Channel* channel = project.channel(n.channel);
    text += fmt::format("beat {} len {}  {} ({}) v{}  {} \"{}\"  {} s ago (unix_ms {}){}\n",
                        base::fixed_text((oldest - n.age_s) * tempo / 60.0, 2),
                        base::fixed_text(n.length_s * tempo / 60.0, 2), model::pitch_text(n.pitch), n.pitch,
                        n.velocity, n.channel.text(),
                        channel != nullptr ? channel->name : std::string("（已删除）"),
                        base::fixed_text(n.age_s, 1), unix_ms(n.played_at), n.held ? "  still held" : "");
  }
  // Each note line ends with a newline, and the last one is cut off here.
  return text_result(std::string(base::trim_end(text)));
}

std::expected<ReadResult, Fail> get_recent_played(Host& host, const Json& arguments) {
  auto args =
      read_args<RecentPlayedArgs>("get_recent_played", arguments, [](const Json& v, RecentPlayedArgs& a) {
        return base::read_record(
            v, {.expecting = "struct RecentPlayedArgs", .unknown = UnknownFields::refuse},
            {Field::optional("seconds", a.seconds), Field::optional("channel", a.channel),
             Field::optional("format", a.format)});
      });
  if (!args) return std::unexpected(std::move(args.error()));
  const model::Project project = host.project();
  std::optional<model::ChannelId> channel;
  if (args->channel) {
    // The channel must exist in the current project, so notes of a deleted channel can be reached
    // only without this filter.
    auto id = find_channel(project.channels, *args->channel);
    if (!id) return std::unexpected(Fail{id.error()});
    channel = *id;
  }
  std::vector<PlayedNote> kept;
  for (PlayedNote& n : host.recent_played()) {
    // The limit is inclusive: with seconds at 30, a note aged 30.0 stays and one aged 30.1 is
    // dropped. Kept notes stay in the host's order, which the text view depends on.
    if (args->seconds && n.age_s > *args->seconds) continue;
    if (channel && n.channel != *channel) continue;
    kept.push_back(std::move(n));
  }
  return recent_played_view(project, kept, args->format);
}

// ---------------------------------------------------------------------------------------------------
// Schemas

Json get_pattern_schema() {
  namespace s = schema;
  s::Record r("GetPatternArgs");
  // Names and optionality must stay in step with the record read in get_pattern, which refuses
  // unknown fields and requires the pattern.
  r.field("pattern", s::pattern_id(), "Pattern id (p1) or name.")
      .field("channels", s::optional(s::array(s::channel_id())), "Only these channels (ids).")
      .field("bars", s::optional(s::bars()), "Only these bars, e.g. \"5-8\".")
      .field("format", s::format(),
             "\"text\" (default) or \"json\": every note as an object. JSON costs many times more tokens.",
             s::default_without_json());
  return s::schema_of(r);
}

Json get_mixer_schema() {
  namespace s = schema;
  s::Record r("GetMixerArgs");
  // The declared default agrees with the value-initialised bool that the handler starts from.
  r.field("all", s::boolean(), "Also list strips nothing uses.", s::default_value(false));
  return s::schema_of(r);
}

Json list_sounds_schema() {
  namespace s = schema;
  s::Record r("ListSoundsArgs");
  // All three are optional in the handler as well. An absent limit is passed on empty, so the
  // default number of lines is not applied in the handler.
  r.field("query", s::optional(s::string()),
          "Words to search in names and categories, e.g. \"piano\", \"bass\", \"hat\".")
      .field("kind", s::optional(s::string()),
             "\"drums\", \"synth\", \"sf\", \"user\" (instrument presets the user saved) or \"factory\" "
             "(factory "
             "instrument presets).")
      .field("limit", s::optional(s::uint()), "Most lines returned (default 40).");
  return s::schema_of(r);
}

Json get_params_schema() {
  namespace s = schema;
  s::Record r("GetParamsArgs");
  // The schema marks each field as optional and cannot express that exactly one is needed;
  // get_params checks that when called.
  r.field("channel", s::optional(s::channel_id()), "The instrument of this channel.")
      .field("effect", s::optional(s::effect_id()), "This effect (fx1).")
      .field("kind", s::optional(s::effect_kind()), "The table of an effect kind, before adding one.");
  return s::schema_of(r);
}

Json what_changed_schema() {
  namespace s = schema;
  s::Record r("WhatChangedArgs");
  // The only required number among these tools: without a starting revision there is nothing to
  // compare.
  r.field("since", s::uint64(), "A revision from an earlier result.");
  return s::schema_of(r);
}

Json recent_played_schema() {
  namespace s = schema;
  s::Record r("RecentPlayedArgs");
  // An absent limit applies no age filter, so whatever the host still holds is returned.
  r.field("seconds", s::optional(s::float64()),
          "Only the last this many seconds (default: the whole log, five minutes).")
      .field("channel", s::optional(s::channel_id()), "Only what was played on this channel (id or name).")
      .field("format", s::format(), "\"text\" (default) or \"json\".", s::default_without_json());
  return s::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// Catalogue

std::optional<ToolImpl> read_tool_impl(std::string_view name) {
  // Plain function pointers let the table be constexpr; they are wrapped into the handler and
  // schema objects only for the row that matches.
  struct Row {
    std::string_view name;
    std::expected<ReadResult, Fail> (*handler)(Host&, const Json&);
    Json (*schema)();
  };
  // A new tool needs its row here with name, handler and schema together, or it cannot be found by
  // name.
  static constexpr Row kRows[] = {
      {"get_project", get_project, schema::no_args_schema},
      {"get_pattern", get_pattern, get_pattern_schema},
      {"get_mixer", get_mixer, get_mixer_schema},
      {"list_sounds", list_sounds, list_sounds_schema},
      {"get_params", get_params, get_params_schema},
      {"what_changed", what_changed, what_changed_schema},
      {"get_recent_played", get_recent_played, recent_played_schema},
  };
  for (const Row& row : kRows) {
    if (row.name == name) return ToolImpl{ReadHandler(row.handler), std::function<Json()>(row.schema)};
  }
  // An unknown name is not an error here; the empty result leaves that decision to the caller.
  return std::nullopt;
}

TextViews text_views() {
  TextViews views;
  // The lambdas capture nothing, so the returned views may be kept and called without any lifetime
  // to watch.
  views.diff_text = [](const model::Project& before, const model::Project& after) {
    return diff_text(before, after);
  };
  views.project_overview = [](const model::Project& project) { return project_overview(project); };
  return views;
}

}  // namespace tavrin::agent
