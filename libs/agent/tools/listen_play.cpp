/*
 * Starts and stops audible playback through the session's audio backend. The play handler parses
 * its arguments and resolves them to a target on the host's side, then defers the backend call to
 * later work that owns the session and target. Stopping is done before its handler returns. Bad
 * arguments or an unresolvable target fail the call, whereas a missing backend or a refused
 * playback still gives an ordinary reply, with playing false and a reason.
 */
#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "agent/args.hpp"
#include "agent/backend.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/kept_audio.hpp"
#include "agent/tools/listen.hpp"
#include "agent/tools/listen_shared.hpp"
#include "agent/tools/listen_tools.hpp"
#include "analyze/band.hpp"
#include "analyze/report.hpp"
#include "base/parallel.hpp"
#include "base/text.hpp"
#include "engine/m4a.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"

// play_range and stop: the human hears a range through the window's transport.

namespace tavrin::agent::listen {

namespace fs = std::filesystem;
namespace s = schema;
using base::Field;

namespace {

struct PlayArgs {
  std::optional<Bars> bars;
  std::optional<std::string> pattern;
  bool loop = false;
};

base::ReadResult<PlayArgs> read_play(const Json& v) {
  PlayArgs a;
  auto st = base::read_record(v, {.expecting = "struct PlayArgs", .unknown = base::UnknownFields::refuse},
                              {Field::optional("bars", a.bars), Field::optional("pattern", a.pattern),
                               Field::optional("loop", a.loop)});
  if (!st) return std::unexpected(st.error());
  return a;
}

}  // namespace

Handled play_range_tool(Host& host, const Json& args) {
  auto a = parse_with("play_range", args, read_play);
  if (!a) return std::unexpected(a.error());
  Session ses = session(host);
  auto t = target(ses.project, a->bars, a->pattern, std::nullopt, false);
  if (!t) return std::unexpected(t.error());
  // A loop has no end to wait for, so it counts as unwaited even on a blocking host. Blocking with
  // loop false replies playing=false, played=true; blocking with loop true replies playing=true,
  // played=false.
  const bool wait = host.blocking_playback() && !a->loop;
  cue(host, *t);
  // The closure runs after this function has returned, so it owns what it uses and touches neither
  // host nor args. The cue has to come before this move empties t.
  return later([ses = std::move(ses), t = std::move(*t), loop = a->loop, wait]() -> Reply {
    if (!ses.audio) return finish(ses.revision, obj({{"playing", false}, {"reason", "没有音频后端"}}), {});
    auto played = ses.audio->play(ses.project, t.range, t.pattern, loop);
    if (!played) return finish(ses.revision, obj({{"playing", false}, {"reason", played.error()}}), {});
    const std::string& device = played->device;
    const double seconds = played->seconds;
    Json o = Json::object();
    o["playing"] = !wait;
    o["played"] = wait;
    o["what"] = t.what;
    o["seconds"] = round2(seconds);
    o["device"] = device;
    o["loop"] = loop;
    o["note"] = "放给人听了；问问人觉得怎么样，不要自己下结论";
    return finish(ses.revision, std::move(o), {});
  });
}

Handled stop_tool(Host& host, const Json& args) {
  auto a = parse<NoArgs>("stop", args);
  if (!a) return std::unexpected(a.error());
  auto audio = host.audio();
  const std::uint64_t revision = host.revision();
  // Without a backend nothing can be sounding, so stopping succeeds with the same reply.
  if (audio) {
    auto r = audio->stop();
    if (!r) return Outcome::done(Reply::error(fmt::format("停不下来：{}", r.error())));
  }
  return Outcome::done(finish(revision, obj({{"playing", false}}), {}));
}

Json play_range_schema() {
  s::Record r("PlayArgs");
  r.field("bars", s::optional(s::bars()), "Bars to play, e.g. \"1-8\". Default: the whole song.")
      .field("pattern", s::optional(s::pattern_id()), "Play this pattern alone.")
      .field("loop", s::boolean(), "Repeat until `stop`.", s::default_value(false));
  return s::schema_of(r);
}

}  // namespace tavrin::agent::listen
