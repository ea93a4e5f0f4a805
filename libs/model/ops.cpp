// The frame of the edit operations: the context's helpers, errors, lookups, apply and apply_batch.
#include "model/ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/ops_detail.hpp"

namespace tavrin::model {

using base::float_text;

namespace {

// Indexed by the position of an operation's type in the variant Op::v, from 0 for "set_project" to
// 42 for "set_effect". Both orders must change together: a type inserted in the middle of only one
// of them shifts the tags after it. With too few entries the array still compiles and ends in
// empty tags.
constexpr std::array<std::string_view, 43> kOpTags{
    "set_project",
    "set_key",
    "add_channel",
    "remove_channel",
    "set_channel",
    "move_channel",
    "set_instrument",
    "set_instrument_params",
    "add_pattern",
    "duplicate_pattern",
    "remove_pattern",
    "set_pattern",
    "set_step",
    "set_steps",
    "add_notes",
    "remove_notes",
    "update_notes",
    "write_notes",
    "edit_notes",
    "add_clip",
    "remove_clip",
    "move_clip",
    "duplicate_clip",
    "set_loop",
    "set_playlist_track",
    "add_playlist_track",
    "remove_playlist_track",
    "move_playlist_track",
    "set_markers",
    "set_pattern_automation",
    "remove_pattern_automation",
    "add_automation_clip",
    "set_automation_clip",
    "add_mixer_track",
    "set_mixer_track",
    "set_routing",
    "set_send",
    "set_mix_lock",
    "remove_send",
    "add_effect",
    "remove_effect",
    "move_effect",
    "set_effect",
};

std::string_view kind_name(OpError::Kind k) {
  switch (k) {
    case OpError::Kind::NotFound:
      return "NotFound";
    case OpError::Kind::UnknownParam:
      return "UnknownParam";
    case OpError::Kind::Invalid:
      return "Invalid";
    case OpError::Kind::LimitExceeded:
      return "LimitExceeded";
  }
  return "Invalid";
}

// Clamps and, for whole-number kinds, rounds halves away from zero. Never given a NaN.
float clean_value(const ParamDesc& d, float v) {
  // A NaN fails both comparisons and would come through unchanged, so the callers reject it first.
  // For a whole-number parameter ranging from 0 to 10, 2.5 becomes 3 and 12 becomes 10.
  float r = v < d.min ? d.min : (v > d.max ? d.max : v);
  if (d.kind != ParamKind::Continuous) r = std::round(r);
  return r;
}

}  // namespace

std::string_view op_tag(std::size_t i) {
  // The bounds test also covers a variant left without a value, whose index is the largest size_t;
  // its tag is empty.
  return i < kOpTags.size() ? kOpTags[i] : std::string_view{};
}
std::string_view Op::tag() const {
  return op_tag(v.index());
}

// ---------------------------------------------------------------------------------------------
// Errors

std::string OpError::message() const {
  // The meaning of first and second depends on the kind: object kind and id, owner and parameter,
  // or field and reason. LimitExceeded uses first and limit instead. A missing channel reads: no
  // channel "ch9".
  switch (kind) {
    case Kind::NotFound:
      return fmt::format("no {} {}", first, base::quoted(second));
    case Kind::UnknownParam:
      return fmt::format("{} has no parameter {}", first, base::quoted(second));
    case Kind::Invalid:
      return fmt::format("{}: {}", first, second);
    case Kind::LimitExceeded:
      return fmt::format("too many {}: the limit is {}", first, limit);
  }
  return {};
}

std::string OpError::debug() const {
  switch (kind) {
    case Kind::NotFound:
      // Doubled braces are fmt's escape for a single one, so this prints NotFound { kind:
      // "channel", id: "ch9" }.
      return fmt::format("NotFound {{ kind: {}, id: {} }}", base::quoted(first), base::quoted(second));
    case Kind::UnknownParam:
      return fmt::format("UnknownParam {{ owner: {}, param: {} }}", base::quoted(first),
                         base::quoted(second));
    case Kind::Invalid:
      return fmt::format("Invalid {{ field: {}, reason: {} }}", base::quoted(first), base::quoted(second));
    case Kind::LimitExceeded:
      return fmt::format("LimitExceeded {{ what: {}, limit: {} }}", base::quoted(first), limit);
  }
  return std::string(kind_name(kind));
}

std::string BatchError::message() const {
  // The index is the operation's position in the batch, counted from 0.
  return fmt::format("op {}: {}", index, error.message());
}
std::string BatchError::debug() const {
  return fmt::format("BatchError {{ index: {}, error: {} }}", index, error.debug());
}

OpError not_found_note(NoteId id) {
  // Passes the bare number and not NoteId::str(), so the message names the note "42" and not
  // "n42".
  return OpError::not_found("note", std::to_string(id.value));
}

// ---------------------------------------------------------------------------------------------
// The context

void Ctx::touch(ObjectRef ref) {
  // Keeps one entry per object, in order of first touch. The search is linear in the number of
  // objects already touched.
  if (std::find(touched_.begin(), touched_.end(), ref) != touched_.end()) return;
  touched_.push_back(std::move(ref));
}

void Ctx::touch_front(ObjectRef ref) {
  // Unlike touch, this does not look for an existing entry, so an object already in the list would
  // appear twice.
  touched_.insert(touched_.begin(), std::move(ref));
}

void Ctx::warn(WarningKind kind, std::string field, std::string message, std::optional<double> requested,
               std::optional<double> applied) {
  // The lambda moves the field and message out, so it can build a complete warning only once.
  warn_with([&] { return Warning{kind, std::move(field), std::move(message), requested, applied}; });
}

Warning Ctx::make_clamped(std::string field, double requested, double applied) {
  // The message is built before the return statement because it reads the field, which is moved
  // into the warning there.
  std::string msg =
      fmt::format("{}: {} is out of range, used {}", field, float_text(requested), float_text(applied));
  return Warning{WarningKind::Clamped, std::move(field), std::move(msg), requested, applied};
}

std::string Ctx::name(std::string_view field, std::string_view name) {
  // The limit counts characters and not bytes, so the cut cannot be a plain substr. The warning
  // carries the original character count as the requested value and the limit as the applied one.
  const std::size_t n = base::count_chars(name);
  if (n <= max_name_chars) return std::string(name);
  warn_with([&] {
    return Warning{WarningKind::Truncated, std::string(field),
                   fmt::format("{}: cut to {} characters", field, max_name_chars), static_cast<double>(n),
                   static_cast<double>(max_name_chars)};
  });
  return std::string(base::take_chars(name, max_name_chars));
}

std::expected<double, OpError> Ctx::f64(double tempo) {
  // NaN has to be refused before the clamp, which would return it unchanged. Infinities are
  // clamped like other values: positive infinity becomes 999.
  if (std::isnan(tempo)) return std::unexpected(OpError::invalid("tempo_bpm", "not a number"));
  const double r = std::clamp(tempo, 20.0, 999.0);
  if (r != tempo) clamped("tempo_bpm", tempo, r);
  return r;
}

Ctx::FittedNote Ctx::note(std::string_view label, const NoteSpec& n, Ticks lowest, Ticks highest, Ticks end) {
  FittedNote out;
  out.pitch = n.pitch;
  if (out.pitch > 127) {
    clamped([&] { return fmt::format("{}.pitch", label); }, n.pitch, 127);
    out.pitch = 127;
  }
  out.velocity = n.velocity;
  // Zero is raised to 1 and large values drop to 127. The warning takes its requested value from
  // the untouched input n, since out.velocity already holds the replacement.
  if (out.velocity == 0 || out.velocity > 127) {
    out.velocity = n.velocity == 0 ? 1 : 127;
    clamped([&] { return fmt::format("{}.velocity", label); }, n.velocity, out.velocity);
  }
  out.start = integer([&] { return fmt::format("{}.start", label); }, n.start, lowest, highest);
  // The start must be fitted first, because the room left for the length depends on it: with an
  // end of 3840 and a fitted start of 3600, the longest length is 240. Callers need highest to be
  // below end, or the range for the length would be empty.
  out.length = integer([&] { return fmt::format("{}.length", label); }, n.length, 1, end - out.start);
  out.slide = n.slide;
  return out;
}

std::expected<ParamMap, OpError> Ctx::params(std::string_view owner, std::span<const ParamDesc> descs,
                                             const ParamMap& map) {
  ParamMap out;
  // The first unknown key or NaN ends the check with an error, while values that can be repaired
  // only add a warning. The given map is not changed.
  for (const auto& [key, value] : map) {
    const ParamDesc* d = find_param(descs, key);
    if (d == nullptr) return std::unexpected(OpError::unknown_param(std::string(owner), key));
    if (std::isnan(value))
      return std::unexpected(OpError::invalid(fmt::format("params.{}", key), "not a number"));
    const float r = clean_value(*d, value);
    if (r != value) {
      // A value that is both out of range and fractional is reported as clamped; "not a whole
      // number" is used only for values inside the range.
      const bool outside = value < d->min || value > d->max;
      warn_with([&] {
        return Warning{outside ? WarningKind::Clamped : WarningKind::Rounded, fmt::format("params.{}", key),
                       fmt::format("{}: {} {}, used {}", key, float_text(value),
                                   outside ? "is out of range" : "is not a whole number", float_text(r)),
                       static_cast<double>(value), static_cast<double>(r)};
      });
    }
    // The source map is walked in key order, so a new key belongs at the end and the hint spares a
    // search.
    out.emplace_hint(out.end(), key, r);
  }
  return out;
}

std::expected<std::vector<AutomationPoint>, OpError> Ctx::points(const ParamDesc& desc,
                                                                 std::vector<AutomationPoint> pts,
                                                                 Ticks largest) {
  // Checked before the loop, so an oversized list fails without adding a warning for any of its
  // points.
  if (pts.size() > max_points)
    return std::unexpected(OpError::limit_exceeded("automation points", max_points));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    AutomationPoint& p = pts[i];
    if (std::isnan(p.value)) {
      return std::unexpected(OpError::invalid(fmt::format("points[{}].value", i), "not a number"));
    }
    const float r = clean_value(desc, p.value);
    if (r != p.value) {
      const bool outside = p.value < desc.min || p.value > desc.max;
      const float v = p.value;
      warn_with([&] {
        return Warning{outside ? WarningKind::Clamped : WarningKind::Rounded,
                       fmt::format("points[{}].value", i),
                       fmt::format("points[{}].value: {} is not a value of {}, used {}", i, float_text(v),
                                   desc.id, float_text(r)),
                       static_cast<double>(v), static_cast<double>(r)};
      });
      p.value = r;
    }
    p.at = integer([&] { return fmt::format("points[{}].at", i); }, p.at, 0, largest);
    auto t = f32([&] { return fmt::format("points[{}].tension", i); }, p.tension, -1.0F, 1.0F);
    if (!t) return std::unexpected(std::move(t.error()));
    p.tension = *t;
  }
  // Sorting waits until the positions are fitted, as fitting can change their order, and until the
  // warnings are made, so that points[i] in a message refers to the caller's order. The sort is
  // stable: points at the same position keep the order they were given in, which matters where two
  // of them form a jump.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const AutomationPoint& a, const AutomationPoint& b) { return a.at < b.at; });
  return pts;
}

std::expected<Instrument, OpError> Ctx::instrument(Instrument inst) {
  std::string_view owner;
  ParamTable table;
  // Picks the parameter table to check against and the owner's name for an unknown-parameter
  // error. The shared check below then serves all three kinds.
  switch (inst.kind()) {
    case Instrument::Kind::Sampler:
      owner = "the sampler";
      table = sampler_params();
      break;
    case Instrument::Kind::SoundFont:
      owner = "the SoundFont player";
      table = soundfont_params();
      break;
    case Instrument::Kind::SynthPatch:
      owner = "the synth";
      table = synth_params();
      break;
  }
  auto checked = params(owner, table, inst.params());
  if (!checked) return std::unexpected(std::move(checked.error()));
  inst.params() = std::move(*checked);
  // Only a SoundFont has a bank and a program. They lie outside the parameter map, so the table
  // check does not cover them.
  if (auto* sf = std::get_if<Instrument::SoundFont>(&inst.value)) {
    if (sf->bank > 16383) {
      clamped("instrument.bank", sf->bank, 16383);
      sf->bank = 16383;
    }
    if (sf->program > 127) {
      clamped("instrument.program", sf->program, 127);
      sf->program = 127;
    }
  }
  return inst;
}

// Callable only on an expiring context, because it moves the warnings and touched objects out; the
// context is not to be used afterwards.
Outcome Ctx::finish(std::uint64_t revision) && {
  // The summary is added last and directly to the list, with the number of suppressed warnings in
  // the applied field.
  if (suppressed_ != 0) {
    const auto n = suppressed_;
    warnings_.push_back(Warning{WarningKind::Suppressed,
                                {},
                                fmt::format("{} more warnings not shown", n),
                                std::nullopt,
                                static_cast<double>(n)});
  }
  return Outcome{std::move(warnings_), std::move(touched_), revision};
}

// ---------------------------------------------------------------------------------------------
// Lookups

std::expected<std::size_t, OpError> channel_index(const Project& project, const ChannelId& id) {
  for (std::size_t i = 0; i < project.channels.size(); ++i) {
    if (project.channels[i]->id == id) return i;
  }
  return std::unexpected(OpError::not_found("channel", id.text()));
}

std::expected<std::size_t, OpError> pattern_index(const Project& project, const PatternId& id) {
  for (std::size_t i = 0; i < project.patterns.size(); ++i) {
    if (project.patterns[i]->id == id) return i;
  }
  return std::unexpected(OpError::not_found("pattern", id.text()));
}

std::expected<RowLocation, OpError> locate_row(const Project& project, const PatternId& pattern,
                                               const ChannelId& channel) {
  // The pattern is looked up first, so when both ids are unknown the error names the pattern.
  auto pi = pattern_index(project, pattern);
  if (!pi) return std::unexpected(std::move(pi.error()));
  if (auto ci = channel_index(project, channel); !ci) return std::unexpected(std::move(ci.error()));
  const Ticks bar = ops_detail::bar_len(project.meter);
  const std::uint32_t bars = project.patterns[*pi]->length_bars;
  RowLocation loc;
  loc.pattern = *pi;
  loc.length = static_cast<Ticks>(bars) * bar;
  // Widened before multiplying, so that a large bar count cannot overflow 32 bits. With a bar of
  // 3840 ticks there are 16 steps of 240 ticks to a bar, so 2 bars give a length of 7680 and 32
  // steps.
  loc.steps = static_cast<std::uint64_t>(bars) * static_cast<std::uint64_t>(bar / 240);
  return loc;
}

std::expected<EffectLocation, OpError> effect_location(const Project& project, const EffectId& id) {
  if (auto loc = project.effect(id)) return *loc;
  return std::unexpected(OpError::not_found("effect", id.text()));
}

std::expected<const ParamDesc*, OpError> target_desc(const Project& project, const ParamTarget& target) {
  // The rest runs only on failure and works out the cause: the object is missing, or it exists but
  // lacks the parameter. Why needs an overload for each alternative of the target, or the visit
  // does not compile.
  if (const ParamDesc* d = target.desc(project)) return d;
  struct Why {
    const Project& p;
    OpError operator()(const ParamTarget::Channel& t) const {
      if (!p.channel_index(t.channel)) return OpError::not_found("channel", t.channel.text());
      return OpError::unknown_param(fmt::format("channel {}", t.channel.text()), t.param);
    }
    OpError operator()(const ParamTarget::Instrument& t) const {
      if (!p.channel_index(t.channel)) return OpError::not_found("channel", t.channel.text());
      return OpError::unknown_param(fmt::format("the instrument of channel {}", t.channel.text()), t.param);
    }
    OpError operator()(const ParamTarget::MixerTrack& t) const {
      // The master is exempt from the index test, so a failed lookup on it is reported as an
      // unknown parameter.
      if (!t.track.is_master() && t.track.index >= p.mixer.tracks.size()) {
        return OpError::not_found("mixer track", t.track.debug_text());
      }
      return OpError::unknown_param(fmt::format("mixer track {}", t.track.debug_text()), t.param);
    }
    OpError operator()(const ParamTarget::Effect& t) const {
      if (!p.effect(t.effect)) return OpError::not_found("effect", t.effect.text());
      return OpError::unknown_param(fmt::format("effect {}", t.effect.text()), t.param);
    }
  };
  return std::unexpected(std::visit(Why{project}, target.value));
}

std::expected<void, OpError> run(Project& project, Op op, Ctx& ctx) {
  // Overload resolution on the operation's type selects the arm, so a new alternative in Op needs
  // a matching arm overload to compile. The operation is moved in, which lets the arm take over
  // its data.
  return std::visit([&](auto&& o) { return ops_detail::arm(project, std::move(o), ctx); }, std::move(op.v));
}

// ---------------------------------------------------------------------------------------------
// The frame

std::expected<Outcome, OpError> apply(Project& project, Op op) {
  // The edit runs on a copy, so an arm that fails halfway leaves the caller's project as it was.
  Project work = project;
  Ctx ctx;
  if (auto r = run(work, std::move(op), ctx); !r) return std::unexpected(std::move(r.error()));
  // Set only after success and derived from the original project. The assignment that follows
  // replaces project, so the outcome below reports the new revision.
  work.revision = project.revision + 1;
  project = std::move(work);
  return std::move(ctx).finish(project.revision);
}

std::expected<BatchOutcome, BatchError> apply_batch(Project& project, std::vector<Op> ops) {
  BatchOutcome out;
  out.revision = project.revision;
  // An empty batch succeeds without using up a revision.
  if (ops.empty()) return out;
  Project work = project;
  // The whole batch counts as one revision: three operations on revision 7 all report 8.
  const std::uint64_t revision = project.revision + 1;
  out.outcomes.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // A fresh context per operation keeps its warnings and touched objects in its own outcome. The
    // working copy is shared, so later operations see the results of earlier ones.
    Ctx ctx;
    if (auto r = run(work, std::move(ops[i]), ctx); !r) {
      // One failure drops the working copy and the outcomes gathered so far, leaving project
      // unchanged. If the third operation fails, the index is 2.
      return std::unexpected(BatchError{i, std::move(r.error())});
    }
    out.outcomes.push_back(std::move(ctx).finish(revision));
  }
  work.revision = revision;
  project = std::move(work);
  out.revision = revision;
  return out;
}

}  // namespace tavrin::model
