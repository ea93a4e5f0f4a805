/*
 * Turns one automate call into model operations that draw or switch the automation of a single
 * target. automate_tool parses the JSON, resolves the target and picks a branch: pattern_lane
 * merges new points into a pattern's lane, while song_clip places a new playlist clip or flips the
 * enabled flag of existing ones. Both turn 1-based inclusive bars into ticks, get their points
 * from automation::given_points and change the project only through work.apply. pattern_lane reads
 * the project again for its reply; song_clip answers from the operation's outcome and its own
 * values.
 */
#include "agent/tools/write_automation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "agent/args.hpp"
#include "agent/text/text_args.hpp"
#include "agent/text/text_automation.hpp"
#include "agent/tools/automation_args.hpp"
#include "agent/tools/read_automation.hpp"

namespace tavrin::agent {

namespace {

using automation::PointArg;
using automation::ShapeArg;
using automation::TargetArg;
using base::Field;
using model::AutomationPoint;
using model::Ticks;

constexpr std::string_view kTool = "automate";
constexpr std::string_view kNoPoints = "给 points 或 shape（或者只给 enabled 开关已有的）";

enum class Where : std::uint8_t { pattern, song };
// The order must match the enumerators of Where, because read_where casts the index of the matched
// name straight to the enum.
constexpr std::array<std::string_view, 2> kWhereNames = {"pattern", "song"};

base::ReadResult<std::optional<Where>> read_where(const Json& v) {
  return base::read_optional(v, [](const Json& x) -> base::ReadResult<Where> {
    auto i = base::read_unit_variant(x, kWhereNames);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<Where>(*i);
  });
}

base::ReadResult<std::optional<std::uint64_t>> read_track(const Json& v) {
  return base::read_optional(v, base::read_usize);
}

// Holds the call as parsed. Which fields are needed depends on the branch, so only `target` is
// required here; pattern_lane checks for `pattern` and song_clip for `bars`.
struct AutomateArgs {
  TargetArg target;
  std::optional<Where> where;
  std::optional<std::string> pattern;
  std::optional<Bars> bars;
  std::optional<std::uint64_t> track;
  std::optional<std::vector<PointArg>> points;
  std::optional<ShapeArg> shape;
  std::optional<bool> enabled;
};

base::ReadResult<AutomateArgs> read_automate(const Json& v) {
  AutomateArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct AutomateArgs", .unknown = base::UnknownFields::refuse},
                        {Field::required("target", a.target), Field::optional("where", a.where, read_where),
                         Field::optional("pattern", a.pattern), Field::optional("bars", a.bars),
                         Field::optional("track", a.track, read_track), Field::optional("points", a.points),
                         Field::optional("shape", a.shape), Field::optional("enabled", a.enabled)});
  if (!s) return std::unexpected(std::move(s.error()));
  return a;
}

// Treats both spans as half-open, so spans that merely touch do not overlap: a clip at 0 with
// length 100 and the range 100..200 give 100 < 100, which is false.
bool overlaps(Ticks clip_start, Ticks clip_length, Ticks start, Ticks end) {
  return clip_start < end && start < clip_start + clip_length;
}

Json id_list(const std::vector<model::ClipId>& ids) {
  Json out = Json::array();
  for (const auto& id : ids) out.push_back(id.text());
  return out;
}

// A lane of a pattern: the points inside the bars are replaced, those outside kept.
ToolResult pattern_lane(Work& work, const AutomateArgs& args, const automation::Resolved& target,
                        const std::string& target_text) {
  if (!args.pattern) return fail(bad_args(kTool, "where: \"pattern\" 要给 pattern"));
  auto id = find_pattern(work.project.patterns, *args.pattern);
  if (!id) return fail(id.error());
  // The id was just found in this same pattern list, so the pointer is used without a null check.
  const std::uint32_t length_bars = work.project.pattern(*id)->length_bars;
  // Bars count from 1 and include both ends; without `bars` the whole pattern is written.
  std::pair<std::uint32_t, std::uint32_t> bars{1, length_bars};
  if (args.bars) {
    auto range = args.bars->range();
    if (!range) return fail(range.error());
    bars = *range;
    if (bars.second > length_bars) {
      return fail(fmt::format("{} 只有 {} 小节，没有第 {} 小节（set_pattern 可以加长）", id->text(),
                              length_bars, bars.second));
    }
  }
  const Ticks bar = work.project.meter.bar_ticks();
  // With bars 3-4 and a bar of T ticks, start is 2T and end is 4T, the first tick after bar 4.
  const Ticks start = bar * (bars.first - 1);
  const Ticks end = bar * bars.second;
  auto made = automation::given_points(work.project.meter, args.points, args.shape, *target.desc, start, end);
  if (!made) return fail(made.error());

  // Stays empty when neither points nor a shape were given, so the operation then carries only
  // `enabled`. When set, it must hold the whole lane, kept points included, because it goes into
  // the operation as the lane's full list.
  std::optional<std::vector<AutomationPoint>> list;
  if (*made) {
    list.emplace();
    // There may be no lane yet for this target, in which case the new points are the entire list.
    // Old points exactly at start or end are dropped too, so they cannot stand beside a new point
    // on the same tick.
    if (const model::AutomationLane* lane = work.project.automation_lane(*id, target.target)) {
      for (const AutomationPoint& p : lane->points)
        if (p.at < start || p.at > end) list->push_back(p);
    }
    list->insert(list->end(), (*made)->begin(), (*made)->end());
    // The kept points come from both sides of the range, so appending the new ones leaves the list
    // out of order. A stable sort keeps two points on one tick, such as a sudden jump, in the
    // order they were given.
    std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  }
  if (!list && !args.enabled) return fail(bad_args(kTool, kNoPoints));
  auto applied =
      work.apply(model::op::SetPatternAutomation{*id, target.target, std::move(list), args.enabled});
  if (!applied) return std::unexpected(applied.error());

  // Looked up after the operation so the reply reports what the project now holds. If there is no
  // lane, the reply says 0 points and enabled.
  const model::AutomationLane* lane = work.project.automation_lane(*id, target.target);
  Json reply = Json::object();
  reply["lane"] = Json{{"pattern", id->text()}, {"target", target_text}};
  reply["points"] = lane != nullptr ? lane->points.size() : 0;
  reply["enabled"] = lane != nullptr ? lane->enabled : true;
  return reply;
}

// Clips on the playlist: a new clip over the bars (replacing the target's clips inside them), or only
// the enabled flag of the target's clips that overlap the bars.
ToolResult song_clip(Work& work, const AutomateArgs& args, const automation::Resolved& target,
                     const std::string& target_text) {
  if (!args.bars) return fail(bad_args(kTool, "where: \"song\" 要给 bars（歌曲的第几小节到第几小节）"));
  auto bars = args.bars->range();
  if (!bars) return fail(bars.error());
  const Ticks bar = work.project.meter.bar_ticks();
  const Ticks start = bar * (bars->first - 1);
  const Ticks end = bar * bars->second;
  auto made = automation::given_points(work.project.meter, args.points, args.shape, *target.desc, start, end);
  if (!made) return fail(made.error());

  // Ids are gathered before anything is applied, so no operation runs while the playlist is being
  // walked. For bars 5-8 (4T..8T), a clip at 4T..6T lands in both lists, but one at 3T..5T only in
  // `overlapping`: it can be switched, yet a new clip does not remove it.
  std::vector<model::ClipId> replaced;
  std::vector<model::ClipId> overlapping;
  for (const model::AutomationClip& clip : work.project.playlist.automation) {
    if (clip.target != target.target) continue;
    if (clip.start >= start && clip.start + clip.length <= end) replaced.push_back(clip.id);
    if (overlaps(clip.start, clip.length, start, end)) overlapping.push_back(clip.id);
  }

  // Without points or a shape this is a switch request, so it needs `enabled` and at least one
  // overlapping clip. No clip is created on this path.
  if (!*made) {
    if (!args.enabled) return fail(bad_args(kTool, kNoPoints));
    if (overlapping.empty()) {
      return fail(fmt::format("第 {}-{} 小节没有 {} 的自动化片段", bars->first, bars->second, target_text));
    }
    for (const auto& id : overlapping) {
      auto applied = work.apply(model::op::SetAutomationClip{id, std::nullopt, args.enabled});
      if (!applied) return std::unexpected(applied.error());
    }
    Json reply = Json::object();
    reply["clips"] = id_list(overlapping);
    reply["enabled"] = *args.enabled;
    return reply;
  }

  // Removal comes before the track is chosen, so free_track no longer counts the replaced clips
  // and can hand their track to the new one.
  for (const auto& id : replaced) {
    auto removed = work.apply(model::op::RemoveClip{id});
    if (!removed) return std::unexpected(removed.error());
  }
  std::uint64_t track = 0;
  if (args.track) {
    if (*args.track == 0) return fail("track 从 1 数");
    // Tracks count from 1 in the arguments and the reply but from 0 in the operation; zero is
    // refused first because the unsigned subtraction would wrap.
    track = *args.track - 1;
  } else {
    track = automation::free_track(work.project, start, end);
  }
  std::vector<AutomationPoint> points = std::move(**made);
  // Points arrive in song time, but a clip stores them relative to its own start: with start 4T, a
  // point at 5T becomes T.
  for (AutomationPoint& p : points) p.at -= start;
  auto added = work.apply(model::op::AddAutomationClip{target.target, track, start, end - start,
                                                       std::move(points), args.enabled});
  if (!added) return std::unexpected(added.error());

  // The new clip's id is known only from the objects the operation touched. The first clip among
  // them is taken, and the reply keeps null if there is none.
  Json clip = nullptr;
  for (const auto& ref : added->touched) {
    if (const auto* c = std::get_if<model::objref::Clip>(&ref.v)) {
      clip = c->id.text();
      break;
    }
  }
  Json reply = Json::object();
  reply["clip"] = std::move(clip);
  reply["target"] = target_text;
  reply["track"] = track + 1;
  reply["bars"] = fmt::format("{}-{}", bars->first, bars->second);
  reply["replaced"] = id_list(replaced);
  return reply;
}

}  // namespace

// Scans tracks from the lowest index and checks pattern clips and automation clips alike. A clip
// that ends exactly at `start` leaves its track free. If every track is busy, the result is one
// past the last valid index.
std::size_t automation::free_track(const model::Project& project, Ticks start, Ticks end) {
  const auto& playlist = project.playlist;
  for (std::size_t i = 0; i < playlist.tracks.size(); ++i) {
    const bool busy =
        std::any_of(playlist.clips.begin(), playlist.clips.end(),
                    [&](const auto& c) { return c.track == i && overlaps(c.start, c.length, start, end); }) ||
        std::any_of(playlist.automation.begin(), playlist.automation.end(),
                    [&](const auto& c) { return c.track == i && overlaps(c.start, c.length, start, end); });
    if (!busy) return i;
  }
  return playlist.tracks.size();
}

ToolResult automate_tool(Work& work, const Json& arguments) {
  auto args = parse_with(kTool, arguments, read_automate);
  if (!args) return std::unexpected(args.error());
  auto target = automation::resolve_target(work.project, args->target);
  if (!target) return fail(target.error());
  // Both branches dereference desc to build points, so a target without a parameter description
  // stops here.
  if (target->desc == nullptr) return fail("参数不存在");
  const std::string text = automation::target_text(target->target);
  // An explicit `where` wins. Otherwise a given `pattern` selects the lane and its absence selects
  // the song, so a call with only `bars` goes to the playlist.
  const bool song = args->where ? *args->where == Where::song : !args->pattern;
  return song ? song_clip(work, *args, *target, text) : pattern_lane(work, *args, *target, text);
}

Json automate_schema() {
  namespace s = schema;
  s::Record r("AutomateArgs");
  r.field("target", s::target_arg())
      .field("where", s::optional(automation::where_type()),
             "\"pattern\" (a lane in `pattern`, repeating with it; the default when `pattern` is given) or "
             "\"song\" "
             "(a clip on the playlist over `bars`).")
      .field("pattern", s::optional(s::pattern_id()), "The pattern (id or name) of a lane.")
      .field(
          "bars", s::optional(s::bars()),
          "Pattern: bars of the pattern to write (default all of it; points of the lane outside stay). Song: "
          "bars of the song the clip covers (needed).")
      .field("track", s::optional(s::uint()),
             "Song: playlist track from 1 (default: the first track with nothing in those bars).")
      .field("points", s::optional(s::array(automation::point_arg_type())), "The points, in any order.")
      .field("shape", s::optional(automation::shape_arg_type()), "Or a shape that makes the points.")
      .field("enabled", s::optional(s::boolean()),
             "false switches the lane (or the song clips of this parameter in `bars`) off without deleting; "
             "true "
             "on.");
  return s::schema_of(r);
}

std::optional<ToolImpl> automation_tool_impl(std::string_view name) {
  if (name == "automate")
    return ToolImpl{WriteHandler(automate_tool), std::function<Json()>(automate_schema)};
  // Reading and writing tools are told apart by the handler type wrapped here, so get_automation
  // must stay a ReadHandler.
  if (name == "get_automation") {
    return ToolImpl{ReadHandler(get_automation), std::function<Json()>(get_automation_schema)};
  }
  return std::nullopt;
}

}  // namespace tavrin::agent
