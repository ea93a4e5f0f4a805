/*
 * Changes project-wide settings by splitting one argument record over up to three operations:
 * basic settings, key and loop. The meter text is parsed before anything is applied, so a
 * malformed one changes nothing. The basic settings must go before the loop, because loop bars are
 * converted to ticks with the meter the project has by then. The reply is built from the work at
 * the end and so shows the values as the operations left them.
 */
#include "agent/tools/write_project.hpp"

#include <fmt/format.h>

#include "agent/args.hpp"
#include "agent/text/text_args.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kTool = "set_project";

// key and loop are optional twice over: an empty outer value means the field was left out and the
// setting stays, while an empty inner one means null was given and the setting is cleared.
struct SetProjectArgs {
  std::optional<std::string> name;
  std::optional<double> tempo_bpm;
  Nullable<std::string> key;
  std::optional<float> swing;
  std::optional<std::string> meter;
  Nullable<Bars> loop;
};

base::ReadResult<SetProjectArgs> read_args(const Json& v) {
  using base::Field;
  SetProjectArgs a;
  auto s = base::read_record(
      v, {.expecting = "struct SetProjectArgs", .unknown = base::UnknownFields::refuse},
      {Field::optional("name", a.name), Field::optional("tempo_bpm", a.tempo_bpm),
       Field::optional("key", a.key, &read_nullable<std::string>), Field::optional("swing", a.swing),
       Field::optional("meter", a.meter), Field::optional("loop", a.loop, &read_nullable<Bars>)});
  if (!s) return std::unexpected(s.error());
  return a;
}

// "7/8", " 12 / 16 ", "+4/4"; numerator 1..32, denominator 1, 2, 4, 8 or 16.
std::optional<model::Meter> read_meter_text(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Each side is trimmed on its own, so " 12 / 16 " reads as 12 and 16. A number that does not fit
  // 8 bits, such as 256, gives no meter.
  auto num = base::parse_u8(base::trim(text.substr(0, slash)));
  auto den = base::parse_u8(base::trim(text.substr(slash + 1)));
  if (!num || !den || *num < 1 || *num > 32) return std::nullopt;
  if (*den != 1 && *den != 2 && *den != 4 && *den != 8 && *den != 16) return std::nullopt;
  return model::Meter{*num, *den};
}

}  // namespace

ToolResult set_project_tool(Work& work, const Json& arguments) {
  auto args = parse_with(kTool, arguments, read_args);
  if (!args) return std::unexpected(args.error());

  std::optional<model::Meter> meter;
  if (args->meter) {
    meter = read_meter_text(*args->meter);
    if (!meter)
      return fail(fmt::format("拍号「{}」不对：写 \"4/4\"、\"3/4\"、\"6/8\" 这样（分母 1、2、4、8、16）",
                              *args->meter));
  }

  // These four share one operation; those left out go along as empty optionals. The operation is
  // skipped when none was given, as in a call that only sets the loop.
  if (args->name || args->tempo_bpm || args->swing || meter) {
    auto applied = work.apply(model::op::SetProject{args->name, args->tempo_bpm, meter, args->swing});
    if (!applied) return std::unexpected(applied.error());
  }

  if (args->key) {
    // Stays empty when null was given, which is how SetKey is told to clear the key.
    std::optional<model::Key> key;
    if (*args->key) {
      auto read = parse_key(**args->key);
      if (!read) return fail(read.error());
      key = *read;
    }
    // Setting the key the project already has is skipped, so by itself it adds no operation before
    // the change check at the end.
    if (key != work.project.key) {
      auto applied = work.apply(model::op::SetKey{key});
      if (!applied) return std::unexpected(applied.error());
    }
  }

  if (args->loop) {
    std::optional<model::LoopRegion> region;
    if (*args->loop) {
      auto range = (*args->loop)->range();
      if (!range) return fail(range.error());
      // Uses the meter as it is now, so a call giving both meter and loop measures the loop in the
      // new bars.
      model::Ticks bar = bar_ticks(work.project.meter);
      // The first bar is shifted to count from 0 and the last is not, so the end lies just after
      // it: "5-8" runs from 4 bars to 8 bars, a region 4 bars long.
      region = model::LoopRegion{static_cast<model::Ticks>(range->first - 1) * bar,
                                 static_cast<model::Ticks>(range->second) * bar};
    }
    // An empty region, from a null loop, is applied as well and clears the loop.
    auto applied = work.apply(model::op::SetLoop{region});
    if (!applied) return std::unexpected(applied.error());
  }

  // Comes after all three operations so that it judges the call as a whole.
  if (auto changed = require_change(work, kTool); !changed) return std::unexpected(changed.error());

  const model::Project& p = work.project;
  Json reply = Json::object();
  reply["tempo_bpm"] = p.tempo_bpm;
  reply["meter"] = fmt::format("{}/{}", p.meter.numerator, p.meter.denominator);
  // A project without a key answers null, the same value that clears it in the arguments.
  reply["key"] = p.key ? Json(p.key->str()) : Json(nullptr);
  reply["swing"] = static_cast<double>(p.swing);
  return reply;
}

Json set_project_schema() {
  namespace s = schema;
  s::Record r("SetProjectArgs");
  r.field("name", s::optional(s::string()))
      .field("tempo_bpm", s::optional(s::float64()), "Beats per minute, 20–999.")
      .field("key", s::optional(s::string()),
             "\"A minor\", \"F# dorian\", \"C major pentatonic\". null clears the key.",
             s::default_value(nullptr))
      .field("swing", s::optional(s::float32()),
             "0 (straight) to 1 (full triplet feel); applied to sixteenths at playback, stored notes do not "
             "move.")
      .field("meter", s::optional(s::string()),
             "\"4/4\", \"3/4\", \"6/8\". Changes how long every pattern is.")
      .field("loop", s::optional(s::bars()), "Loop region in bars, e.g. \"1-8\". null clears it.");
  return s::schema_of(r);
}

}  // namespace tavrin::agent
