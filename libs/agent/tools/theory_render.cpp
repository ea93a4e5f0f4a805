/*
 * Turns a recipe into notes and, when `into` is given, writes them over a range of bars; without
 * it the project stays as it is and the notes come back as text. theory_render settles key and bar
 * range first, then renders, grows the pattern and writes. Pitched notes go through write_range,
 * while drum hits for sampler or automatically found channels go through write_hits, which puts
 * them on the step grid. Edits change the project inside the shared Work, so rows and patterns are
 * looked up afresh after an edit.
 */
#include "agent/tools/theory_render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "agent/args.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_pattern.hpp"
#include "agent/tools/theory_read.hpp"
#include "agent/tools/write_notes.hpp"
#include "agent/tools/write_remove.hpp"
#include "agent/tools/write_steps.hpp"
#include "base/text.hpp"
#include "model/ops.hpp"
#include "theory/drum_notation.hpp"
#include "theory/drums.hpp"
#include "theory/progression.hpp"
#include "theory/recipe.hpp"
#include "theory/scale.hpp"

namespace tavrin::agent {

namespace {

// Names the tool in argument errors and also goes into the recipe record saved with the written
// rows.
constexpr std::string_view kTool = "theory_render";
// One grid cell in ticks: a sixteenth when a whole note has 3840 ticks.
constexpr model::Ticks kStep = 240;

// The recipe kinds in the order agents see them.
constexpr std::array<std::string_view, 8> kKinds{"chords", "bass",   "arp",    "comp",
                                                 "drums",  "euclid", "melody", "steps"};

// Decides three things in theory_render: whether the reply is step rows or score notation, whether
// `into` may omit the channel, and which write path is taken. A new kind that yields drum pitches
// has to be added here.
bool drum_like(std::string_view kind) {
  return kind == "drums" || kind == "euclid" || kind == "steps";
}

// ---------------------------------------------------------------------------------------------------
// Arguments

struct IntoArg {
  std::string pattern;
  std::optional<std::string> channel;
  // Still unresolved here; theory_render calls range() on it, which can refuse. When absent, the
  // range is bar 1 to the end of the pattern.
  std::optional<Bars> bars;
};

struct RenderArgs {
  // Kept as raw JSON because it is used twice: Recipe::read interprets it, and the saved record
  // stores it just as the caller sent it.
  Json recipe;
  std::optional<IntoArg> into;
  std::optional<std::string> key;
  std::optional<std::string> progression;
  // Used only without `into`; with it, the length comes from the bar range and this value is
  // ignored.
  std::optional<std::uint32_t> bars;
  std::optional<std::uint64_t> seed;
};

base::ReadResult<IntoArg> read_into(const Json& v) {
  IntoArg a;
  using base::Field;
  using base::Need;
  // Unknown fields are refused, so a misspelt "chanel" gives an error instead of silently counting
  // as no channel, which for drums would mean choosing channels automatically.
  auto s = base::read_record(v, {.expecting = "struct IntoArg", .unknown = base::UnknownFields::refuse},
                             {Field::required("pattern", a.pattern),
                              Field::with_need("channel", Need::optional_in_object, a.channel),
                              Field::with_need("bars", Need::optional_in_object, a.bars)});
  if (!s) return std::unexpected(s.error());
  return a;
}

base::ReadResult<RenderArgs> read_args(const Json& v) {
  RenderArgs a;
  using base::Field;
  using base::Need;
  auto s = base::read_record(v, {.expecting = "struct RenderArgs", .unknown = base::UnknownFields::refuse},
                             {Field::required("recipe", a.recipe),
                              Field("into", Need::optional_in_object,
                                    [&a](const Json& x) -> base::ReadStatus {
                                      // `into` is a nested record, so it gets its own reader; an
                                      // error inside it is passed on and fails the whole argument
                                      // record.
                                      auto r = base::read_optional(x, read_into);
                                      if (!r) return std::unexpected(std::move(r.error()));
                                      a.into = std::move(*r);
                                      return {};
                                    }),
                              Field::with_need("key", Need::optional_in_object, a.key),
                              Field::with_need("progression", Need::optional_in_object, a.progression),
                              Field::with_need("bars", Need::optional_in_object, a.bars),
                              Field::with_need("seed", Need::optional_in_object, a.seed)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// ---------------------------------------------------------------------------------------------------
// Recipe help

// Fractional numbers rounded to three decimals (halves away from zero); a result that is not finite
// becomes null. Objects are tidied member by member; everything else stays.
void tidy(Json& value) {
  if (value.is_number_float()) {
    const double x = value.get<double>();
    // A default held in single precision prints its noise once widened to double: 0.3 becomes
    // 0.30000001192, times 1000 rounds to 300, and divided by 1000 gives 0.3 again.
    const double r = std::round(x * 1000.0) / 1000.0;
    value = std::isfinite(r) ? Json(r) : Json(nullptr);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) tidy(member);
  }
}

// The last return serves "steps" and also any tag not tested above it. A kind added to kKinds
// without a branch here would therefore show the steps defaults in the help.
theory::recipe::Recipe default_recipe(std::string_view kind) {
  namespace r = theory::recipe;
  if (kind == "chords") return {r::ChordsRecipe{}};
  if (kind == "bass") return {r::BassRecipe{}};
  if (kind == "arp") return {r::ArpRecipe{}};
  if (kind == "comp") return {r::CompRecipe{}};
  if (kind == "drums") return {r::DrumsRecipe{}};
  if (kind == "euclid") return {r::EuclidRecipe{}};
  if (kind == "melody") return {r::MelodyRecipe{}};
  return {r::StepsRecipe{}};
}

Json names(std::initializer_list<std::string_view> list) {
  Json out = Json::array();
  for (std::string_view n : list) out.push_back(n);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Writing

bool row_empty(const model::PatternRow& row) {
  // A saved recipe makes a row count as filled even with no notes and no active steps. Steps are
  // compared with a default Step, so a row with a long but untouched grid is still empty.
  return row.notes.empty() && !row.recipe &&
         std::ranges::all_of(row.steps, [](const model::Step& s) { return s == model::Step{}; });
}

// A numerator limited to 1..32 and a denominator that is a power of two up to 32 (else 4).
theory::Meter render_meter(const model::Meter& meter) {
  const std::uint8_t d = meter.denominator;
  // d & (d - 1) clears the lowest set bit and is zero only for a power of two or zero: 8 & 7 = 0
  // keeps 8, while 6 & 5 = 4 sends 6 to the fallback. The d >= 1 test keeps out zero, which would
  // later be a divisor.
  const bool power_of_two = d >= 1 && d <= 32 && (d & (d - 1)) == 0;
  return {std::clamp<std::uint8_t>(meter.numerator, 1, 32), power_of_two ? d : std::uint8_t{4}};
}

// Builds a refusal the caller can act on. If `type` names a known kind, the text holds the
// defaults of that kind alone; if it is absent, not a string or unknown, such as "bas", the text
// lists the kinds and one working example.
std::string recipe_error(const Json& recipe, const std::string& message) {
  std::string type;
  if (recipe.is_object()) {
    auto t = recipe.find("type");
    if (t != recipe.end() && t->is_string()) type = t->get<std::string>();
  }
  const Json help = recipe_help();
  const Json& recipes = help.at("recipes");
  if (!type.empty() && recipes.contains(type))
    return fmt::format("recipe 不对：{}。{} 的全部字段和默认值：{}", message, type,
                       agent_json_text(recipes.at(type)));
  return fmt::format(
      "recipe 不对：{}。recipe 要有 "
      "type，可选：{}。例子：{{\"type\":\"chords\",\"progression\":\"i-VI-III-VII\"}}",
      message, fmt::join(kKinds, "、"));
}

}  // namespace

// The defaults come from writing real default recipes, so they follow the recipe types by
// themselves. The value lists below are written by hand and have to be kept in step with what the
// recipe reader accepts.
Json recipe_help() {
  Json recipes = Json::object();
  for (std::string_view kind : kKinds) {
    Json written = default_recipe(kind).write();
    tidy(written);
    recipes[std::string(kind)] = std::move(written);
  }
  Json values = Json::object();
  values["progression"] =
      "numerals \"i-VI-III-VII\", \"ii7 V7 | Imaj7\" (| = bar line, several chords share a bar) or symbols "
      "\"Am F "
      "C G\"; null uses the tool's `progression` argument";
  values["voicing"] = names({"close", "open", "drop2", "drop3", "drop24", "shell_a", "shell_b", "rootless_a",
                             "rootless_b", "spread", "power"});
  values["voice_leading"] = names({"none", "nearest", "free", "parallel"});
  values["center"] = "MIDI pitch the voicing or the bass sits around (60 = C4, 40 = E2)";
  values["bass.pattern"] = names({"root_whole", "root_eighths", "root_fifth", "octave", "offbeat",
                                  "offbeat_16", "tresillo", "syncopated", "follow_kick", "walking", "pedal"});
  values["comp.texture"] = names({"block", "block_quarters", "offbeat_stab", "charleston", "broken",
                                  "alberti", "arp_wide", "waltz", "stride", "pad", "strum"});
  values["arp.mode"] = names({"up", "down", "updown", "updown_incl", "downup", "converge", "diverge",
                              "as_played", "pinky", "thumb", "random", "chord"});
  values["rate / step"] = names({"1/4", "1/8", "1/16", "1/32", "1/8t", "1/16t", "1/8."});
  values["drums.style"] = names({"house", "techno", "disco", "boom_bap", "lofi", "trap", "funk", "rock",
                                 "dnb", "reggaeton", "uk_garage_2step", "uk_garage_4x4", "half_time"});
  values["drums.fill"] = names({"auto", "snare_roll", "toms_down", "snare_triplet", "trap_hats"});
  values["drums.density"] = "0–1, 0.5 = the template as written";
  values["humanize"] = names({"off", "tight", "natural", "loose"});
  values["gate"] = "note length as a share of its slot (1 = legato, 0.5 = staccato)";
  values["velocity"] = "1–127";
  Json help = Json::object();
  help["recipes"] = std::move(recipes);
  help["values"] = std::move(values);
  return help;
}

Json render_schema() {
  Json kind = Json::object();
  kind["type"] = "string";
  // Repeats kKinds by hand; both lists must hold the same kinds, or the schema and the error text
  // would offer different choices.
  kind["enum"] = names({"chords", "bass", "arp", "comp", "drums", "euclid", "melody", "steps"});
  Json recipe = Json::object();
  recipe["type"] = "object";
  recipe["required"] = names({"type"});
  recipe["properties"] = Json::object({{"type", std::move(kind)}});
  // The recipe object, unlike `into` and the root, does not forbid additional properties, because
  // its other fields depend on the type and are not listed in this schema. Recipe::read judges
  // them.
  recipe["description"] =
      "What to generate. Every other field has a default: "
      "{\"type\":\"chords\",\"progression\":\"i-VI-III-VII\"} "
      "is complete. describe_tool {names:[\"theory_render\"]} lists the fields of each type.";

  auto typed = [](std::string_view type, std::string_view description) {
    Json p = Json::object();
    p["type"] = type;
    p["description"] = description;
    return p;
  };
  Json into_props = Json::object();
  into_props["pattern"] = typed("string", "Pattern id (p1) or name.");
  into_props["channel"] = typed(
      "string", "Channel id or name. Leave out for drums: rows go to the channels with those drum sounds.");
  Json bars = Json::object();
  bars["description"] = "Bars to fill and replace, e.g. \"1-4\". Default: the whole pattern.";
  // A single bar may come as a plain number, so both forms are allowed.
  bars["anyOf"] = Json::array({Json::object({{"type", "string"}}), Json::object({{"type", "integer"}})});
  into_props["bars"] = std::move(bars);
  Json into = Json::object();
  into["type"] = "object";
  into["required"] = names({"pattern"});
  into["additionalProperties"] = false;
  into["properties"] = std::move(into_props);
  into["description"] =
      "Write the notes here. Without it nothing changes and the notes are returned as text.";

  Json props = Json::object();
  props["recipe"] = std::move(recipe);
  props["into"] = std::move(into);
  props["key"] = typed(
      "string", "Default: the project key. \"A minor\", \"D dorian\", \"C major pentatonic\", \"D shang\"…");
  props["progression"] =
      typed("string",
            "Chords for recipes that have no progression of their own, so chords, bass and arp "
            "can share one: \"i-VI-III-VII\".");
  props["bars"] = typed("integer", "Length when there is no `into` (default 4).");
  props["seed"] =
      typed("integer", "Picks among random variations (humanize, fills, walking bass). Default 0.");

  Json root = Json::object();
  root["type"] = "object";
  root["required"] = names({"recipe"});
  root["additionalProperties"] = false;
  root["properties"] = std::move(props);
  return root;
}

// Splits hits by pitch into named rows, keeping the incoming order inside each row. Pitches 42, 60
// and 36 come out as "K", "H" and "60": known sounds in table order first, then unlisted pitches
// in rising order, named by their number.
std::vector<std::pair<std::string, std::vector<theory::TNote>>> drum_rows(
    const std::vector<theory::TNote>& notes) {
  struct Named {
    std::uint8_t pitch;
    std::string_view name;
  };
  // The order of entries is the order of the rows, and so also the order in which theory_render
  // finds or creates channels.
  static constexpr std::array<Named, 12> kTable{{{36, "K"},
                                                 {38, "S"},
                                                 {39, "C"},
                                                 {42, "H"},
                                                 {46, "O"},
                                                 {37, "R"},
                                                 {50, "T1"},
                                                 {47, "T2"},
                                                 {43, "T3"},
                                                 {49, "CR"},
                                                 {51, "RD"},
                                                 {56, "P"}}};
  // Place in the table (after every entry when absent), then pitch.
  std::map<std::pair<std::size_t, std::uint8_t>, std::vector<theory::TNote>> groups;
  for (const theory::TNote& n : notes) {
    // For an unlisted pitch the search ends at kTable.end(), giving index 12, which sorts behind
    // each table entry and is what the size test below recognises.
    const auto* it = std::ranges::find(kTable, n.pitch, &Named::pitch);
    groups[{static_cast<std::size_t>(it - kTable.begin()), n.pitch}].push_back(n);
  }
  std::vector<std::pair<std::string, std::vector<theory::TNote>>> out;
  for (auto& [place, group] : groups) {
    std::string name =
        place.first < kTable.size() ? std::string(kTable[place.first].name) : std::to_string(place.second);
    out.emplace_back(std::move(name), std::move(group));
  }
  return out;
}

// Replaces bars first to last (counted from 1) of one channel's row with `hits`, whose starts
// count from the beginning of that range. The pitch of a hit is ignored: the channel itself
// decides the sound. An empty `hits` clears the range. Rows outside this channel are not touched.
std::expected<void, Fail> write_hits(Work& work, const model::PatternId& pattern,
                                     const model::ChannelId& channel, std::uint32_t first, std::uint32_t last,
                                     const std::vector<theory::TNote>& hits,
                                     std::optional<model::Recipe> recipe) {
  auto pid = find_pattern(work.project.patterns, pattern.text());
  if (!pid) return std::unexpected(Fail{pid.error()});
  const model::Pattern& p = *work.project.pattern(*pid);
  const auto row_it = p.rows.find(channel);
  // `row` and `p` point into the project that the ops below edit, so everything needed from them
  // is gathered before the first apply.
  const model::PatternRow* row = row_it == p.rows.end() ? nullptr : &row_it->second;

  const std::int64_t n = work.project.meter.numerator;
  const std::int64_t beat = model::kTicksPerWhole / std::max<std::int64_t>(work.project.meter.denominator, 1);
  const std::int64_t per_bar = beat * n / kStep;
  const std::int64_t total = static_cast<std::int64_t>(p.length_bars) * per_bar;
  // Both ends are held to the pattern's length. In 4/4 with 16 cells a bar, bars 2-3 of a 4-bar
  // pattern give from_step 16 and to_step 48 of 64; a range wholly past the end becomes empty.
  const std::int64_t from_step =
      std::min<std::int64_t>(total, (static_cast<std::int64_t>(first) - 1) * per_bar);
  const std::int64_t to_step = std::min<std::int64_t>(total, static_cast<std::int64_t>(last) * per_bar);
  const std::int64_t from_tick = beat * n * (static_cast<std::int64_t>(first) - 1);

  // SetSteps receives the grid of the whole pattern, not just the range, so the old steps are
  // copied first and only the cells in the range are reset. Cells the old row did not have start
  // as default steps.
  std::vector<model::Step> steps(static_cast<std::size_t>(std::max<std::int64_t>(total, 0)));
  if (row != nullptr)
    for (std::size_t i = 0; i < steps.size() && i < row->steps.size(); ++i) steps[i] = row->steps[i];
  for (std::int64_t i = from_step; i < to_step; ++i) steps[static_cast<std::size_t>(i)] = model::Step{};

  // Finds the notes an earlier write_hits may have left: pitch 60, at most one cell long, starting
  // in the range. Longer notes and other pitches stay, so melodic material in the same row
  // survives.
  std::vector<model::NoteId> removed;
  if (row != nullptr)
    for (const model::Note& note : row->notes)
      if (note.pitch == 60 && note.length <= kStep && note.start >= from_tick && note.start / kStep < to_step)
        removed.push_back(note.id);

  // Counts hits per cell, since a cell holds just one step. The keys count from the start of the
  // range, unlike `step` below, which counts from the start of the pattern.
  std::map<std::int64_t, std::size_t> per_step;
  for (const theory::TNote& h : hits)
    if (h.start >= 0) ++per_step[h.start / kStep];
  std::vector<model::NoteSpec> shorts;
  for (const theory::TNote& h : hits) {
    // A hit before the range is dropped here, as one past its end is two lines on, so neighbouring
    // bars are not changed.
    if (h.start < 0) continue;
    const std::int64_t step = h.start / kStep + from_step;
    if (step >= to_step) continue;
    const std::uint8_t velocity = std::clamp<std::uint8_t>(h.velocity, 1, 127);
    // Only a hit exactly on the grid and alone in its cell becomes a step. With starts 0, 240 and
    // 300, the first becomes step 0; the other two share cell 1, so both become short notes and
    // keep their exact times.
    if (h.start % kStep == 0 && per_step[h.start / kStep] == 1) {
      steps[static_cast<std::size_t>(step)] = model::Step{true, velocity};
    } else {
      // Pitch 60 and a length of at most kStep are the very marks the removal above looks for, so
      // a later render over the same bars replaces these notes instead of piling up. Change both
      // places together.
      shorts.push_back(model::NoteSpec{60, from_tick + h.start, std::clamp<model::Ticks>(h.length, 1, kStep),
                                       velocity, false});
    }
  }

  if (!removed.empty()) {
    if (auto r = work.apply(model::op::RemoveNotes{*pid, channel, std::move(removed)}); !r)
      return std::unexpected(r.error());
  }
  // Runs even when no step is active, since this is what clears the old cells; the recipe record
  // is attached here and not to the short notes.
  if (auto r = work.apply(model::op::SetSteps{*pid, channel, std::move(steps), std::move(recipe)}); !r)
    return std::unexpected(r.error());
  if (!shorts.empty()) {
    if (auto r = work.apply(model::op::AddNotes{*pid, channel, std::move(shorts)}); !r)
      return std::unexpected(r.error());
  }
  return {};
}

// Checks run from cheap to costly, and nothing is written before the recipe has rendered. The
// reply has three shapes: text without `into`, one channel with a count, or a map of drum rows to
// channels.
ToolResult theory_render(Work& work, const Json& arguments) {
  auto args = parse_with(kTool, arguments, read_args);
  if (!args) return std::unexpected(args.error());
  auto recipe = theory::recipe::Recipe::read(args->recipe);
  if (!recipe) return fail(recipe_error(args->recipe, recipe.error()));
  const std::string_view kind = recipe->tag();

  // The key.
  theory::Key key;
  // A key in the call wins over the project's. One of the two is needed for each recipe, drums
  // included.
  if (args->key) {
    auto parsed = theory::Key::parse(*args->key);
    if (!parsed) return fail(fmt::format("key 不对：{}", parsed.error().display()));
    key = *parsed;
  } else if (!work.project.key) {
    return fail(
        "工程还没有调，乐理工具不知道按什么调展开。先 set_project {\"key\":\"A minor\"}，或者在这次调用里传 "
        "key。");
  } else {
    key = theory_key(work.project.key->mode, work.project.key->tonic);
  }

  // The range and the length.
  std::optional<model::PatternId> pattern;
  std::optional<model::ChannelId> channel;
  std::uint32_t first = 1;
  std::uint32_t last = 1;
  // Four bars is only the default without `into`; otherwise it is overwritten by last - first + 1,
  // so "3-4" renders 2 bars.
  std::uint32_t length = args->bars.value_or(4);
  if (args->into) {
    auto pid = find_pattern(work.project.patterns, args->into->pattern);
    if (!pid) return fail(pid.error());
    pattern = *pid;
    if (args->into->bars) {
      auto range = args->into->bars->range();
      if (!range) return fail(range.error());
      std::tie(first, last) = *range;
    } else {
      last = work.project.pattern(*pid)->length_bars;
    }
    if (args->into->channel) {
      auto cid = find_channel(work.project.channels, *args->into->channel);
      if (!cid) return fail(cid.error());
      channel = *cid;
    }
    length = last - first + 1;
  }
  // A request for 0 bars, or a pattern of length 0, still renders one bar.
  length = std::max<std::uint32_t>(length, 1);

  theory::recipe::Context context;
  context.tempo = work.project.tempo_bpm;
  context.seed = args->seed.value_or(0);
  context.bars = length;
  // The renderer gets the limited meter, so its arithmetic never meets a zero denominator.
  context.meter = render_meter(work.project.meter);
  context.key = key;
  // Laid out for the context, for recipes with no progression of their own. Numerals are read in
  // the key settled above, so the key must come first.
  if (args->progression) {
    auto parsed = theory::parse_progression(*args->progression, key);
    if (!parsed)
      return fail(fmt::format("progression「{}」不对：{}。写级数 \"i-VI-III-VII\" 或和弦名 \"Am F C G\"",
                              *args->progression, parsed.error().display()));
    context.chords = theory::layout_progression(*parsed, context.meter.numerator, context.meter.denominator,
                                                std::nullopt, 1);
  }

  auto rendered = recipe->try_render(context);
  if (!rendered) return fail(rendered.error());
  for (const auto& w : rendered->warnings) work.warn(w.message);
  const std::vector<theory::TNote>& notes = rendered->notes;

  if (!pattern) {
    Json reply = Json::object();
    reply["bars"] = length;
    reply["notes"] = notes.size();
    if (drum_like(kind)) {
      // Ticks in a bar: 3840 in 4/4, so 4 bars make 4 * 3840 / 240 = 64 steps; 6/8 gives 2880, or
      // 12 steps a bar.
      const std::uint64_t bar = std::uint64_t{context.meter.numerator} * 3840 / context.meter.denominator;
      const std::uint64_t steps = std::uint64_t{length} * bar / 240;
      reply["steps"] = theory::write_drum_rows(theory::drum_rows_from_notes(notes, steps).rows);
    } else {
      reply["notation"] =
          score_text(notes, work.project.meter.numerator, work.project.meter.denominator, work.project.key);
    }
    return reply;
  }

  // Has to come before any write: write_hits cuts its range at the pattern's current length, so
  // hits in bars past the old end would be lost.
  if (auto g = grow_pattern(work, pattern->text(), last); !g) return fail(g.error());
  const std::string range_text = fmt::format("{}-{}", first, last);
  // Stores the settled key, seed and range rather than the arguments as given, so the record keeps
  // its meaning if the project key changes later.
  Json record_args = Json::object();
  record_args["recipe"] = args->recipe;
  record_args["key"] = key.display();
  record_args["seed"] = args->seed.value_or(0);
  record_args["bars"] = range_text;
  if (args->progression) record_args["progression"] = *args->progression;
  const model::Recipe record{std::string(kTool), std::move(record_args)};

  // Reads `channel` without testing it, so it may be called only where a channel is known to be
  // set, as in both uses below.
  auto with_channel = [&](std::size_t count) {
    Json reply = Json::object();
    reply["pattern"] = pattern->text();
    reply["channel"] = channel->text();
    reply["bars"] = range_text;
    reply["notes"] = count;
    return reply;
  };

  if (!drum_like(kind)) {
    if (!channel)
      return fail(bad_args(kTool, "into 里要有 channel（只有鼓可以不写：鼓行会自动找到或新建对应的鼓通道）"));
    auto written = write_range(work, *pattern, *channel, first, last, notes, record);
    if (!written) return fail(written.error());
    return with_channel(*written);
  }

  if (channel) {
    const model::Channel* c = work.project.channel(*channel);
    // A sampler channel gets grid steps, where the pitch is dropped. Other instruments get the
    // notes with their pitches through write_range, since there the pitch can select the drum.
    if (c != nullptr && c->instrument.kind() == model::Instrument::Kind::Sampler) {
      if (auto r = write_hits(work, *pattern, *channel, first, last, notes, record); !r)
        return std::unexpected(r.error());
    } else {
      auto written = write_range(work, *pattern, *channel, first, last, notes, record);
      if (!written) return fail(written.error());
    }
    return with_channel(notes.size());
  }

  // Drum rows, each into the channel that plays its sound.
  Json rows = Json::object();
  Json created = Json::array();
  std::vector<model::ChannelId> written;
  for (const auto& [name, row_notes] : drum_rows(notes)) {
    // A row without a known drum sound is skipped with a warning, so one odd pitch does not fail
    // the rest of the kit.
    if (!theory::drums::row_to_gm(name) || !sounds::drum_row_sound(name)) {
      work.warn(fmt::format("鼓行 {} 没有对应的内置鼓音色，跳过了", name));
      continue;
    }
    auto resolved = resolve_row(work, name);
    if (!resolved) return fail(resolved.error());
    const model::ChannelId& cid = resolved->first;
    // The second value tells whether the channel was newly made; `created` both goes into the
    // reply and triggers the strip check below.
    if (resolved->second) created.push_back(cid.text());
    if (auto r = write_hits(work, *pattern, cid, first, last, row_notes, record); !r)
      return std::unexpected(r.error());
    written.push_back(cid);
    rows[name] = cid.text();
  }

  // A new drum channel feeds the strip of the first drum channel, so a fresh kit plays through one strip;
  // the reply says so, since the mix tools can then only treat that kit as a whole.
  if (!created.empty()) {
    // Distinct strips in the order they first appear, so each shared strip gives one warning
    // however many drums feed it.
    std::vector<std::size_t> strips;
    for (const model::ChannelId& cid : written) {
      const std::size_t strip = work.project.channel(cid)->mixer_track;
      if (std::ranges::find(strips, strip) == strips.end()) strips.push_back(strip);
    }
    for (const std::size_t strip : strips) {
      std::vector<std::string> sharing;
      for (const model::ChannelId& cid : written) {
        const model::Channel& c = *work.project.channel(cid);
        if (c.mixer_track == strip) sharing.push_back(fmt::format("{} {}", c.id.text(), c.name));
      }
      // A strip with a single drum needs no warning, and the bounds test guards the name lookup.
      // The text shows strip + 1: index 3 reads as m4.
      if (sharing.size() < 2 || strip >= work.project.mixer.tracks.size()) continue;
      work.warn(
          fmt::format("{} 都走混音轨 m{} \"{}\"：mix_check 和 mix_assist "
                      "只能把它们当一条轨来混，没法在鼓和鼓之间平衡（比如底鼓对军鼓）。要分开平衡，先用 "
                      "set_channel {{channel, mixer_track}} 给每个鼓一条自己的混音轨",
                      base::join(sharing, "、"), strip + 1, work.project.mixer.tracks[strip]->name));
    }
  }

  // Other drum channels lose what they had in the range.
  std::vector<model::ChannelId> others;
  for (const auto& c : work.project.channels)
    if (sounds::drum_role(c->instrument) && std::ranges::find(written, c->id) == written.end())
      others.push_back(c->id);
  for (const model::ChannelId& cid : others) {
    const model::Pattern& p = *work.project.pattern(*pattern);
    const auto row = p.rows.find(cid);
    if (row == p.rows.end() || row_empty(row->second)) continue;
    // If the range covers the whole pattern, the row is cleared as one. Otherwise write_hits with
    // no hits resets only the cells in the range, and the record passed is empty because nothing
    // was rendered for this channel.
    if (first == 1 && last >= p.length_bars) {
      if (auto r = clear_row(work, pattern->text(), cid.text()); !r) return std::unexpected(r.error());
    } else if (auto r = write_hits(work, *pattern, cid, first, last, {}, std::nullopt); !r) {
      return std::unexpected(r.error());
    }
  }

  Json reply = Json::object();
  reply["pattern"] = pattern->text();
  reply["bars"] = range_text;
  reply["rows"] = std::move(rows);
  // Null rather than an empty list when no channel was made.
  reply["created"] = created.empty() ? Json(nullptr) : std::move(created);
  reply["notes"] = notes.size();
  return reply;
}

// Answers for the one writing tool here and hands other names to the read-only lookup, whose
// answer, including none, is returned unchanged.
std::optional<ToolImpl> theory_tool_impl(std::string_view name) {
  if (name == "theory_render")
    return ToolImpl{WriteHandler(theory_render), std::function<Json()>(render_schema)};
  return theory_read_tool_impl(name);
}

}  // namespace tavrin::agent
