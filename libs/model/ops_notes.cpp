// Note editing by filter and action: transpose, quantize, scale velocities or lengths, delete, set the
// slide flag, humanize.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/num.hpp"
#include "model/ops_detail.hpp"

namespace tavrin::model::ops_detail {

namespace {

namespace na = note_action;

// 128-bit working integers: sums and products of outside values never overflow in them.
__extension__ typedef __int128 Wide;

// A small generator whose whole state is s. Each call adds a fixed odd constant to s and returns a
// mixed copy of it, so equal seeds give equal sequences. Humanize relies on this: the same seed
// over the same notes gives the same result.
struct SplitMix64 {
  std::uint64_t s;
  std::uint64_t next() {
    s += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

// Rounds half away from zero into a 64-bit integer, saturating (NaN cannot reach here).
std::int64_t round_i64(double x) {
  return base::round_sat<std::int64_t>(x);
}

// Floor of a / b for b >= 1, in 128-bit arithmetic so that no sum of outside values overflows.
Wide floor_div(Wide a, Wide b) {
  // Division in C++ truncates toward zero, so a negative value with a remainder comes out one too
  // high. For a = -7 and b = 4, q is -1 with remainder -3, and the decrement gives the floor, -2.
  Wide q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// The comparisons are made in 128 bits, before the cast, so the narrowing only happens to a value
// known to lie within lo..hi.
std::int64_t clamp_i128(Wide v, std::int64_t lo, std::int64_t hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<std::int64_t>(v);
}

}  // namespace

// Returns the identifiers of the matching notes in the row's order before the edit. pattern must
// be a valid index and R the length of that pattern in ticks. Every error return comes before the
// first write to p, and when the row is missing or nothing matches p stays untouched.
std::expected<std::vector<NoteId>, OpError> edit_notes(Project& p, Ctx& ctx, std::size_t pattern, Ticks R,
                                                       const ChannelId& channel, const NoteFilter& filter,
                                                       const NoteAction& action_in) {
  // 1. Validate the action.
  NoteAction action = action_in;
  if (auto* q = std::get_if<na::Quantize>(&action)) {
    if (q->grid < 1)
      return std::unexpected(OpError::invalid("action.grid", "the grid must be at least 1 tick"));
    // Strength is the share of the way to the grid line that a note travels, so it is fitted with
    // the limits 0 and 1. The result goes into the local copy of the action, which the visitor
    // below reads.
    auto k = ctx.f32("action.strength", q->strength, 0.0F, 1.0F);
    if (!k) return std::unexpected(k.error());
    q->strength = *k;
  } else if (auto* sv = std::get_if<na::ScaleVelocity>(&action)) {
    // The finite test is needed because NaN would pass the comparison with 0. A factor of 0 is
    // accepted here, since the final clamp brings the velocity up to 1.
    if (!std::isfinite(sv->factor) || sv->factor < 0.0F) {
      return std::unexpected(OpError::invalid("action.factor", "must be a number, 0 or more"));
    }
  } else if (auto* sl = std::get_if<na::ScaleLength>(&action)) {
    if (!std::isfinite(sl->factor) || sl->factor <= 0.0F) {
      return std::unexpected(OpError::invalid("action.factor", "must be a number above 0"));
    }
  } else if (auto* h = std::get_if<na::Humanize>(&action)) {
    h->timing = ctx.integer("action.timing", h->timing, 0, bar_len(p.meter));
    if (h->velocity > 127) {
      ctx.clamped("action.velocity", h->velocity, 127);
      h->velocity = 127;
    }
  }

  // 2. The filter's bar range and identifier set.
  std::optional<std::pair<Ticks, Ticks>> bars;
  if (filter.bars) {
    auto b = bar_ticks(ctx, *filter.bars, p.patterns[pattern]->length_bars, p.meter);
    if (!b) return std::unexpected(b.error());
    bars = *b;
  }
  // An absent set and an empty one differ: without a set the identifier is not checked, while an
  // empty set matches no note.
  std::optional<std::set<NoteId>> ids;
  if (filter.ids) ids.emplace(filter.ids->begin(), filter.ids->end());

  // 3, 4. Select.
  const auto& rows = p.patterns[pattern]->rows;
  auto row_it = rows.find(channel);
  if (row_it == rows.end()) return std::vector<NoteId>{};
  // Every condition that is given must hold. Tick ranges include their first tick and exclude
  // their last; pitch and velocity limits include both ends. Only the start of a note is compared
  // with the ranges, so a note that begins earlier and sounds into the range does not match.
  const auto matches = [&](const Note& n) {
    if (ids && !ids->contains(n.id)) return false;
    if (bars && (n.start < bars->first || n.start >= bars->second)) return false;
    if (filter.from && n.start < *filter.from) return false;
    if (filter.to && n.start >= *filter.to) return false;
    if (filter.pitch_min && n.pitch < *filter.pitch_min) return false;
    if (filter.pitch_max && n.pitch > *filter.pitch_max) return false;
    if (filter.velocity_min && n.velocity < *filter.velocity_min) return false;
    if (filter.velocity_max && n.velocity > *filter.velocity_max) return false;
    return true;
  };
  std::vector<NoteId> selected;
  for (const auto& n : row_it->second.notes) {
    if (matches(n)) selected.push_back(n.id);
  }
  if (selected.empty()) return selected;

  // 5. Work on a copy.
  std::vector<Note> notes = row_it->second.notes;
  // Deletion needs none of the range checks below, so it only filters the copy.
  if (std::holds_alternative<na::Delete>(action)) {
    std::erase_if(notes, matches);
  } else {
    // One generator serves the whole pass and is drawn from in the row's note order, so that order
    // is part of what makes a seed repeatable.
    SplitMix64 rng{0};
    if (auto* h = std::get_if<na::Humanize>(&action)) rng.s = h->seed;
    std::uint64_t clamped_notes = 0;
    for (Note& n : notes) {
      // The test must run before the note is written, because it reads the start, pitch and
      // velocity that the action may change.
      if (!matches(n)) continue;
      // Wide working values: every change below is computed without overflow and then brought back.
      Wide s = n.start, l = n.length, pitch = n.pitch, vel = n.velocity;
      std::visit(
          [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, na::Transpose>) {
              pitch += a.semitones;
            } else if constexpr (std::is_same_v<A, na::SetSlide>) {
              n.slide = a.slide;
            } else if constexpr (std::is_same_v<A, na::ScaleVelocity>) {
              vel = round_i64(static_cast<double>(vel) * static_cast<double>(a.factor));
            } else if constexpr (std::is_same_v<A, na::ScaleLength>) {
              l = round_i64(static_cast<double>(l) * static_cast<double>(a.factor));
            } else if constexpr (std::is_same_v<A, na::Quantize>) {
              const Wide g = a.grid;
              const Wide half = g / 2;
              // Nearest grid line, with a tie going to the later one. With a grid of 240, start
              // 350 gives 470 / 240 = 1, so 240, and start 360 gives 480 / 240 = 2, so 480.
              Wide q = floor_div(s + half, g) * g;
              // A line at or past the pattern end cannot hold a start, so the line before it is
              // used. With R = 3840 and a grid of 240, start 3800 rounds to 3840 and steps back to
              // 3600. The floor of 0 is the limit for a grid longer than the pattern.
              if (q >= R) q = std::max<Wide>(q - g, 0);
              const double k = static_cast<double>(a.strength);
              const std::int64_t d1 = round_i64(k * static_cast<double>(q - s));
              if (a.ends) {
                const Wide e = s + l;
                const Wide qe = floor_div(e + half, g) * g;
                // The end aims at its own nearest line, but at least one grid step after the new
                // start and at most at R.
                const Wide target = std::min<Wide>(std::max<Wide>(q + g, qe), R);
                const std::int64_t d2 = round_i64(k * static_cast<double>(target - e));
                // The start moves by d1, so d1 is taken off the length to leave the end moving by
                // d2 alone. With a grid of 240 and full strength, start 250 and length 200 give d1
                // = -10, target 480, d2 = 30 and a length of 240.
                l = l - d1 + d2;
              }
              s = s + d1;
            } else if constexpr (std::is_same_v<A, na::Humanize>) {
              // Both numbers are drawn even if one of the amounts is 0, so turning timing off does
              // not shift the velocity changes that a seed produces.
              const std::uint64_t x1 = rng.next();
              const std::uint64_t x2 = rng.next();
              const auto t = static_cast<std::uint64_t>(a.timing);
              // The remainder lies in 0..2t, and taking off t centres it. For t = 10 the offset
              // runs from -10 to 10.
              if (a.timing >= 1) s += static_cast<Wide>(x1 % (2 * t + 1)) - static_cast<Wide>(t);
              const std::uint64_t r = a.velocity;
              if (r != 0) vel += static_cast<Wide>(x2 % (2 * r + 1)) - static_cast<Wide>(r);
            }
          },
          action);
      // 8. Back into range.
      const std::int64_t ns = clamp_i128(s, 0, R - 1);
      const std::int64_t nl = clamp_i128(l, 1, R - ns);
      const std::int64_t np = clamp_i128(pitch, 0, 127);
      const std::int64_t nv = clamp_i128(vel, 1, 127);
      // A note counts once, however many of its values were brought back.
      if (ns != s || nl != l || np != pitch || nv != vel) ++clamped_notes;
      n.start = ns;
      n.length = nl;
      n.pitch = static_cast<Pitch>(np);
      n.velocity = static_cast<std::uint8_t>(nv);
    }
    if (clamped_notes > 0) {
      const auto m = selected.size();
      ctx.warn_with([&] {
        return Warning{
            WarningKind::Clamped, "notes",
            fmt::format("{} of {} notes were clamped to stay inside the pattern and the valid pitch and "
                        "velocity range",
                        clamped_notes, m),
            static_cast<double>(m), static_cast<double>(m - clamped_notes)};
      });
    }
  }

  // 10. Store.
  PatternRow& row = row_mut(p, pattern, channel);
  row.notes = std::move(notes);
  // The recipe has to be cleared before prune_row, which keeps a row that still has one. Sorting
  // is needed because starts and pitches may have changed.
  row.recipe.reset();
  sort_notes(row.notes);
  prune_row(p, pattern, channel);
  return selected;
}

}  // namespace tavrin::model::ops_detail
