/*
 * Replaces the song's marker list with a declared one. `set_markers_tool` reads the arguments,
 * trims names, converts positions to ticks and notes which colours were given; `declare_markers`
 * fills in the other colours, compares the result with the project and applies at most one
 * operation. The reply is then written from the project, whether or not something changed.
 */
#include "agent/tools/write_markers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/args.hpp"
#include "agent/text/text.hpp"
#include "base/text.hpp"
#include "model/document_json.hpp"

namespace tavrin::agent {

namespace {

using base::Field;

struct MarkerArg {
  // Kept as written, because ticks need the project's meter, which the reader does not have.
  Position at;
  std::string name;
  std::optional<model::Color> color;
  std::optional<model::MarkerKind> kind;
};

base::ReadResult<MarkerArg> read_marker(const Json& v) {
  MarkerArg m;
  auto s = base::read_record(v, {.expecting = "struct MarkerArg", .unknown = base::UnknownFields::refuse},
                             {Field::required("at", m.at), Field::required("name", m.name),
                              Field::optional("color", m.color, &model::read_optional_color),
                              Field::optional("kind", m.kind, &model::read_optional_marker_kind)});
  if (!s) return std::unexpected(s.error());
  return m;
}

struct SetMarkersArgs {
  std::vector<MarkerArg> markers;
};

base::ReadResult<std::vector<MarkerArg>> read_markers(const Json& v) {
  return base::read_seq(v, &read_marker);
}

base::ReadResult<SetMarkersArgs> read_args(const Json& v) {
  SetMarkersArgs a;
  auto s =
      base::read_record(v, {.expecting = "struct SetMarkersArgs", .unknown = base::UnknownFields::refuse},
                        {Field::required("markers", a.markers, &read_markers)});
  if (!s) return std::unexpected(s.error());
  return a;
}

}  // namespace

std::expected<void, Fail> declare_markers(Work& work, std::vector<model::Marker> markers,
                                          const std::vector<std::size_t>& explicit_colours) {
  // Refers into the project, so it is read only before the operation is applied.
  const auto& current = work.project.playlist.markers;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // The indices count places in the declared list, so colours must be settled before any
    // sorting.
    if (std::find(explicit_colours.begin(), explicit_colours.end(), i) != explicit_colours.end()) continue;
    auto same = std::find_if(current.begin(), current.end(),
                             [&](const model::Marker& m) { return m.name == markers[i].name; });
    // The palette follows the marker's own index, and markers with a given or inherited colour use
    // up their place too: index 2 takes entry 2 whatever the first two did, and index 6 starts
    // again at entry 0.
    markers[i].color = same != current.end() ? same->color : model::Color(kMarkerPalette[i % 6]);
  }
  std::vector<model::Marker> sorted = markers;
  // The project's list is in time order, so a copy is sorted for the comparison. The sort is
  // stable: markers at the same tick keep their declared order, and swapping two of them counts as
  // a change.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const model::Marker& a, const model::Marker& b) { return a.at < b.at; });
  if (sorted == current) return {};
  auto applied = work.apply(model::op::SetMarkers{std::move(markers)});
  if (!applied) return std::unexpected(applied.error());
  return {};
}

ToolResult set_markers_tool(Work& work, const Json& arguments) {
  constexpr std::string_view tool = "set_markers";
  auto args = parse_with(tool, arguments, read_args);
  if (!args) return std::unexpected(args.error());
  std::vector<model::Marker> markers;
  // Each pass of the loop adds one marker or returns, so `i` is also the marker's index in
  // `markers`.
  std::vector<std::size_t> explicit_colours;
  for (std::size_t i = 0; i < args->markers.size(); ++i) {
    const MarkerArg& arg = args->markers[i];
    model::Marker marker;
    // Trimmed before the colour lookup, so " Verse " finds the project's "Verse". A name of white
    // space alone is refused, with its place counted from 1.
    marker.name = std::string(base::trim(arg.name));
    if (marker.name.empty()) return fail(bad_args(tool, fmt::format("第 {} 个标记没有名字", i + 1)));
    if (arg.color) {
      explicit_colours.push_back(i);
      marker.color = *arg.color;
    }
    auto at = arg.at.ticks(work.project.meter);
    if (!at) return fail(at.error());
    marker.at = *at;
    marker.kind = arg.kind.value_or(model::MarkerKind::Section);
    markers.push_back(std::move(marker));
  }
  // There is no `require_change` here: declaring the list that is already there succeeds and
  // returns the markers.
  if (auto declared = declare_markers(work, std::move(markers), explicit_colours); !declared)
    return std::unexpected(declared.error());
  Json lines = Json::array();
  for (auto& line : markers_text(work.project)) lines.push_back(std::move(line));
  Json reply = Json::object();
  reply["markers"] = std::move(lines);
  return reply;
}

Json set_markers_schema() {
  namespace s = schema;
  // The default colour described here is the rule in `declare_markers`; the two must stay in step.
  s::Record marker("MarkerArg");
  marker.field("at", position_type(), "Bar number from 1 (`9`), or \"bar:beat\" (\"9:3\").")
      .field("name", s::string())
      .field("color", s::optional(s::color()),
             "\"#rrggbb\". Default: the colour of the marker of the same name, else the next in line.")
      .field("kind", s::optional(s::marker_kind()),
             "\"section\" (default): a part of the song, until the next marker; \"loop_start\": where a loop "
             "starts.");
  s::Record r("SetMarkersArgs");
  r.field("markers", s::array(s::record(std::move(marker))),
          "Every marker of the song (the list replaces what was there; an empty list removes them all).");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
