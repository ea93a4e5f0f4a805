/*
 * Computes note edits, chopped pieces and new selections from a row's notes without changing the
 * notes it is given. The batch edits first measure the extent of the given notes, then emit an
 * edit for a note only where the value really differs, so an empty result means there is nothing
 * to change. Chopping instead lists notes to remove along with their replacements, and the
 * selection rules build a fresh set of ids. The status functions put an outcome into words and
 * give none when it was refused.
 */
#include "piano_roll/tools/batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/num.hpp"

namespace tavrin::app::piano_roll::batch {
namespace {

using Kind = BatchOp::Kind;

// Clamps while the value is still 64 bits wide, since narrowing first would wrap: 300 becomes 127
// here, not 44. The lower bound is 1, so no edit gives a note velocity 0.
std::uint8_t velocity_byte(std::int64_t v) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 1, 127));
}

}  // namespace

std::string_view batch_label(BatchOp op) {
  switch (op.kind) {
    case Kind::SetVelocity:
      return "设置力度";
    case Kind::ScaleVelocity:
      return "缩放力度";
    case Kind::RampUp:
      return "渐强";
    case Kind::RampDown:
      return "渐弱";
    case Kind::Legato:
      return "连奏";
    case Kind::Staccato:
      return "断奏";
    case Kind::SetLength:
      return "设置长度";
    case Kind::Flip:
      return "翻转";
    case Kind::Reverse:
      return "反转";
  }
  return {};
}

std::vector<NoteEdit> batch_edits(BatchOp op, std::span<const Note> notes, Ticks length) {
  std::vector<NoteEdit> out;
  if (notes.empty()) return out;
  auto velocity = [&](const Note& n, std::uint8_t v) {
    if (v != n.velocity) out.push_back(NoteEdit{.id = n.id, .velocity = v});
  };
  auto set_length = [&](const Note& n, Ticks l) {
    if (l != n.length) out.push_back(NoteEdit{.id = n.id, .length = l});
  };
  // Ticks from the note's start to the pattern's end, but at least 1, so a note that starts at or
  // past the end still gets a positive length.
  auto room = [&](const Note& n) { return std::max<Ticks>(length - n.start, 1); };

  // s1 is the latest start and end the latest note end, which may belong to different notes. The
  // ramps need the first, Reverse the second.
  Ticks s0 = notes.front().start, s1 = notes.front().start, end = notes.front().start + notes.front().length;
  int plo = notes.front().pitch, phi = notes.front().pitch;
  for (const Note& n : notes) {
    s0 = std::min(s0, n.start);
    s1 = std::max(s1, n.start);
    end = std::max(end, n.start + n.length);
    plo = std::min<int>(plo, n.pitch);
    phi = std::max<int>(phi, n.pitch);
  }

  switch (op.kind) {
    case Kind::SetVelocity:
      for (const Note& n : notes) velocity(n, velocity_byte(op.value));
      break;
    case Kind::ScaleVelocity:
      for (const Note& n : notes) {
        // The factor is in thousandths, and adding 500 before the division rounds to the nearest
        // velocity: 750 on velocity 101 gives 76250, hence 76. A negative factor counts as 0.
        const std::int64_t t = std::max<std::int64_t>(op.value, 0) * n.velocity + 500;
        velocity(n, t < 1000 ? 1 : velocity_byte(std::min<std::int64_t>(t / 1000, 127)));
      }
      break;
    case Kind::RampUp:
    case Kind::RampDown: {
      // The ramp runs over note starts, from a quarter of each note's own velocity to all of it.
      // Three notes of velocity 100 at 0, 960 and 1920 become 25, 63 and 100 with RampUp. If all
      // notes start together, the floor of 1 avoids dividing by zero and c is 0 for each.
      const double span = static_cast<double>(std::max<Ticks>(s1 - s0, 1));
      for (const Note& n : notes) {
        const double c = static_cast<double>(n.start - s0) / span;
        const double f = op.kind == Kind::RampUp ? 0.25 + 0.75 * c : 0.25 + 0.75 * (1 - c);
        velocity(n, velocity_byte(static_cast<std::int64_t>(std::round(n.velocity * f))));
      }
      break;
    }
    case Kind::Legato: {
      std::set<Ticks> starts;
      for (const Note& n : notes) starts.insert(n.start);
      for (const Note& n : notes) {
        // Looks for the next different start, so the notes of a chord all stretch to the same
        // following note instead of to each other. The last group has no next start and keeps its
        // length, cut to the room left in the pattern.
        const auto next = starts.upper_bound(n.start);
        const Ticks f = next == starts.end() ? n.length : *next - n.start;
        set_length(n, f <= 0 ? 1 : std::min(f, room(n)));
      }
      break;
    }
    case Kind::Staccato:
      for (const Note& n : notes) set_length(n, std::min(std::max<Ticks>(n.length / 2, 1), room(n)));
      break;
    case Kind::SetLength:
      for (const Note& n : notes) set_length(n, std::max<Ticks>(1, std::min(op.value, room(n))));
      break;
    case Kind::Flip:
      for (const Note& n : notes) {
        // Mirrors the pitch between the lowest and highest given: 60, 64, 67 become 67, 63, 60.
        // The result stays within those two pitches.
        const auto p = static_cast<std::uint8_t>(plo + phi - n.pitch);
        if (p != n.pitch) out.push_back(NoteEdit{.id = n.id, .pitch = p});
      }
      break;
    case Kind::Reverse:
      for (const Note& n : notes) {
        // Mirrors the whole note, not just its start, inside the span from s0 to end. With lengths
        // 480 and 960 at 0 and 480, the first moves to 960 and the second to 0.
        const Ticks st = s0 + end - (n.start + n.length);
        if (st != n.start) out.push_back(NoteEdit{.id = n.id, .start = st});
      }
      break;
  }
  return out;
}

std::optional<std::string> batch_status(BatchOp op, Outcome outcome, std::size_t count) {
  switch (outcome) {
    case Outcome::Applied:
      return fmt::format("{} · {} 个音符", batch_label(op), count);
    case Outcome::Unchanged:
      return fmt::format("{}：没有需要改变的音符", batch_label(op));
    case Outcome::Refused:
      break;
  }
  return std::nullopt;
}

ChopPlan chop(std::span<const Note> notes, Ticks piece) {
  const Ticks d = std::max<Ticks>(piece, 1);
  ChopPlan out;
  for (const Note& n : notes) {
    // A note exactly one piece long is left alone. A longer one is cut from its start, with the
    // remainder last: 1000 ticks in pieces of 480 give 480, 480 and 40.
    if (n.length <= d) continue;
    out.remove.push_back(n.id);
    const Ticks end = n.start + n.length;
    for (Ticks s = n.start; s < end; s += d)
      out.specs.push_back(NoteSpec{.pitch = n.pitch,
                                   .start = s,
                                   .length = std::min(d, end - s),
                                   .velocity = n.velocity,
                                   .slide = n.slide});
  }
  return out;
}

std::optional<std::string> chop_status(Outcome outcome, std::size_t count) {
  switch (outcome) {
    case Outcome::Applied:
      return fmt::format("切碎：{} 个音符", count);
    case Outcome::Unchanged:
      return std::string("没有比切碎长度更长的音符");
    case Outcome::Refused:
      break;
  }
  return std::nullopt;
}

Selection pick(SelectRule rule, std::uint64_t value, std::span<const Note> row, const Selection& selection,
               Ticks bar) {
  const Ticks b = std::max<Ticks>(bar, 1);
  const std::vector<Note> sel = picked(row, selection);
  Selection out;
  auto keep = [&](auto&& pred) {
    for (const Note& n : row)
      if (pred(n)) out.insert(n.id);
  };
  switch (rule) {
    case SelectRule::All:
      keep([](const Note&) { return true; });
      break;
    case SelectRule::Invert:
      keep([&](const Note& n) { return !selection.contains(n.id); });
      break;
    case SelectRule::SamePitch: {
      std::set<std::uint8_t> pitches;
      for (const Note& n : sel) pitches.insert(n.pitch);
      keep([&](const Note& n) { return pitches.contains(n.pitch); });
      break;
    }
    case SelectRule::VelocityRange: {
      if (sel.empty()) break;
      const auto [lo, hi] = std::minmax_element(
          sel.begin(), sel.end(), [](const Note& a, const Note& c) { return a.velocity < c.velocity; });
      keep([&](const Note& n) { return lo->velocity <= n.velocity && n.velocity <= hi->velocity; });
      break;
    }
    case SelectRule::SelectionBars: {
      if (sel.empty()) break;
      Ticks first = base::div_floor(sel.front().start, b);
      // A note's end is exclusive, hence the last tick is used: a note from 0 to 3840 in bars of
      // 3840 lies in bar 0 alone and doesn't pull in bar 1.
      Ticks last = base::div_floor(sel.front().start + sel.front().length - 1, b);
      for (const Note& n : sel) {
        first = std::min(first, base::div_floor(n.start, b));
        last = std::max(last, base::div_floor(n.start + n.length - 1, b));
      }
      // The selected notes span bars by their full length, but a note of the row is kept by its
      // start alone. One that begins earlier and sounds into the first bar is not picked.
      keep([&](const Note& n) {
        const Ticks k = base::div_floor(n.start, b);
        return first <= k && k <= last;
      });
      break;
    }
    case SelectRule::Bar:
      // Division truncates towards zero, so without the sign check a start of -5 would count as
      // bar 0.
      keep([&](const Note& n) { return n.start >= 0 && static_cast<std::uint64_t>(n.start / b) == value; });
      break;
  }
  return out;
}

std::string selection_status(std::size_t count) {
  return count == 0 ? std::string("没有选中音符") : fmt::format("已选 {} 个音符", count);
}

}  // namespace tavrin::app::piano_roll::batch
