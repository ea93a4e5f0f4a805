/*
 * Builds a drum part from a named template in stages whose order matters. The rows are parsed, a
 * variant replaces or adds one, all are padded to one length, and density thins or thickens them
 * once. Each bar then starts from a copy of that result, gets its fill and crash, and goes through
 * rows_to_notes. Density picks its steps from a sorted list of candidates with a seeded hash as
 * tie-break, so equal parameters give equal notes.
 */
#include "theory/drum_render.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "theory/drums.hpp"
#include "theory/recipe_hash.hpp"

namespace tavrin::theory::drums {

namespace {

// In ticks. A bar is 16 steps of 240, which makes a beat 960.
constexpr std::int64_t kStep = 240;
constexpr std::int64_t kBar = 3840;

// Wraps at the bar, so rows longer than 16 steps get the same weights in each bar: step 20 is
// 4800, which wraps to 960, the second beat.
std::int64_t position(std::size_t i) {
  return (static_cast<std::int64_t>(i) * kStep) % kBar;
}

// Metric weight: bar start 4, half bar 3, other beats 2, eighths 1, remaining sixteenths 0.
// Candidates are sorted upwards, so the weakest places change first and the beats last.
int strength_s(std::int64_t p) {
  if (p == 0) return 4;
  if (p % 1920 == 0) return 3;
  if (p % 960 == 0) return 2;
  if (p % 480 == 0) return 1;
  return 0;
}

// The weight for added ghosts, with bar start and half bar level. thicken asks only about places
// off the beat, where it gives 0 or 1.
int strength_t(std::int64_t p) {
  if (p == 0 || p % 1920 == 0) return 3;
  if (p % 960 == 0) return 2;
  if (p % 480 == 0) return 1;
  return 0;
}

// Thousandths of a count, rounded half up in integers: share(500, 5) is (2500 + 500) / 1000 = 3.
std::size_t share(std::int64_t milli, std::size_t count) {
  return static_cast<std::size_t>((milli * static_cast<std::int64_t>(count) + 500) / 1000);
}

bool any_sounds(const std::vector<DrumRow>& rows, std::initializer_list<std::string_view> names,
                std::size_t i) {
  for (const auto& r : rows)
    for (auto n : names)
      if (r.name == n && i < r.steps.size() && !r.steps[i].is_rest()) return true;
  return false;
}

bool has_row(const std::vector<DrumRow>& rows, std::string_view name) {
  return std::any_of(rows.begin(), rows.end(), [&](const DrumRow& r) { return r.name == name; });
}

void thin(std::vector<DrumRow>& rows, std::int64_t d, std::uint64_t seed) {
  struct Candidate {
    int strength;
    std::uint64_t key;
    std::size_t r, i;
  };
  std::vector<Candidate> cands;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool hats = hat_like(rows[r].name);
    for (std::size_t i = 0; i < rows[r].steps.size(); ++i) {
      const auto& s = rows[r].steps[i];
      // A hat-like row can lose any sounding step, other rows only their ghosts, so plain kick and
      // snare hits survive even density 0.
      if (hats ? s.is_rest() : s.kind != StepKind::Ghost) continue;
      cands.push_back({strength_s(position(i)), recipe::seeded_hash(seed, {r, i, 1}), r, i});
    }
  }
  // Row and step come last in the comparison to make the order total; std::sort is not stable, so
  // equal hashes could otherwise land either way.
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.strength, a.key, a.r, a.i) < std::tie(b.strength, b.key, b.r, b.i);
  });
  // Density 0 removes every candidate. House has 12 hat steps, so density 250 gives share(500, 12)
  // = 6, all taken from the 8 that lie on off-beat eighths.
  std::size_t n = std::min(cands.size(), share(1000 - 2 * d, cands.size()));
  for (std::size_t k = 0; k < n; ++k) rows[cands[k].r].steps[cands[k].i] = Step{};
}

void thicken(std::vector<DrumRow>& rows, std::int64_t d, std::uint64_t seed, std::size_t length) {
  // Ghosts go to the snare row, else to the clap row; with neither, row_mut adds a snare row.
  const std::string ghost_row = has_row(rows, "S") ? "S" : has_row(rows, "C") ? "C" : "S";
  struct Candidate {
    int strength;
    std::uint64_t key;
    int kind;  // 0 added hat, 1 added ghost
    std::size_t i;
  };
  // All candidates are gathered before any step is written, so an added hat or ghost does not
  // affect which others qualify.
  std::vector<Candidate> cands;
  const bool hat_row = has_row(rows, "H");
  for (std::size_t i = 0; i < length; ++i) {
    const auto p = position(i);
    if (hat_row && !any_sounds(rows, {"H", "O"}, i))
      cands.push_back({strength_s(p), recipe::seeded_hash(seed, {0, i, 2}), 0, i});
    if (p % 960 != 0 && !any_sounds(rows, {"K", "S", "C"}, i))
      cands.push_back({strength_t(p), recipe::seeded_hash(seed, {1, i, 2}), 1, i});
  }
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.strength, a.key, a.kind, a.i) < std::tie(b.strength, b.key, b.kind, b.i);
  });
  std::size_t n = std::min(cands.size(), share(2 * d - 1000, cands.size()));
  for (std::size_t k = 0; k < n; ++k) {
    const auto& c = cands[k];
    if (c.kind == 0) {
      auto& row = row_mut(rows, "H", length);
      if (row.steps.size() <= c.i) row.steps.resize(c.i + 1);
      row.steps[c.i] = Step{StepKind::Hit, 0};
    } else {
      // Fetched anew for each candidate, because row_mut may append a row and so invalidate
      // earlier references.
      auto& row = row_mut(rows, ghost_row, length);
      if (row.steps.size() < length) row.steps.resize(length);
      row.steps[c.i] = Step{StepKind::Ghost, 0};
    }
  }
}

std::string joined_names(const std::vector<std::string_view>& names) {
  return fmt::format("{}", fmt::join(names, "、"));
}

}  // namespace

std::expected<DrumRender, std::string> render_drums(const DrumParams& params, Meter meter) {
  DrumRender out;
  // Another meter gives only a warning; the bars are still built as 4/4.
  if (meter.numerator != 4 || meter.denominator != 4)
    out.warnings.push_back(Warning::make(
        "drum_meter",
        fmt::format("鼓型模板是 4/4 的 16 步，工程拍号是 {}，小节线会对不上", meter.display())));

  const DrumTemplate* tpl = drum_template(params.style);
  if (!tpl) {
    std::vector<std::string_view> names;
    for (const auto& t : drum_templates()) names.push_back(t.name);
    return std::unexpected(
        fmt::format("没有叫「{}」的鼓型；可用的有：{}", params.style, joined_names(names)));
  }

  std::vector<DrumRow> rows;
  for (const auto& r : tpl->rows) {
    auto steps = parse_steps(r.steps);
    rows.push_back(DrumRow{std::string(r.name), steps ? std::move(*steps) : std::vector<Step>{}});
  }

  if (params.variant && !params.variant->empty()) {
    if (tpl->variants.empty()) return std::unexpected(fmt::format("鼓型「{}」没有变体", tpl->name));
    auto it = std::find_if(tpl->variants.begin(), tpl->variants.end(),
                           [&](const DrumVariant& v) { return v.name == *params.variant; });
    if (it == tpl->variants.end()) {
      std::vector<std::string_view> names;
      for (const auto& v : tpl->variants) names.push_back(v.name);
      return std::unexpected(fmt::format("鼓型「{}」没有变体「{}」；可用的变体：{}", tpl->name,
                                         *params.variant, joined_names(names)));
    }
    auto steps = parse_steps(it->steps);
    std::vector<Step> vs = steps ? std::move(*steps) : std::vector<Step>{};
    auto row = std::find_if(rows.begin(), rows.end(), [&](const DrumRow& r) { return r.name == it->row; });
    if (row != rows.end())
      row->steps = std::move(vs);
    else
      rows.push_back(DrumRow{std::string(it->row), std::move(vs)});
  }

  // Measured after the variant is in place, so that its length counts too.
  std::size_t length = 0;
  for (const auto& r : rows) length = std::max(length, r.steps.size());
  for (auto& r : rows) r.steps.resize(length);

  const std::int64_t d = std::min<std::int64_t>(params.density, 1000);
  if (d < 500)
    thin(rows, d, params.seed);
  else if (d > 500)
    thicken(rows, d, params.seed, rows.empty() ? 16 : length);

  FillKind fill = params.fill;
  if (fill == FillKind::Auto) fill = tpl->name == "trap" ? FillKind::TrapHats : FillKind::SnareRoll;
  const FillPattern& pattern = fill_pattern(fill);

  const auto snare = row_to_gm("S").value_or(38);
  for (std::uint32_t b = 0; b < params.bars; ++b) {
    // A fresh copy, so that fills and crashes do not carry over into later bars.
    std::vector<DrumRow> bar = rows;
    // With fill_every 4, bars 3 and 7 counted from 0 are fills and bars 4 and 8 open with a crash.
    // A fill in the last bar gets no crash after it.
    const bool fill_bar = params.fill_every > 0 && (b + 1) % params.fill_every == 0;
    const bool after_fill = params.fill_every > 0 && b > 0 && b % params.fill_every == 0;
    if (fill_bar) {
      for (auto& r : bar)
        if (r.steps.size() < 16) r.steps.resize(16);
      for (auto& r : bar)
        if (std::find(pattern.cleared.begin(), pattern.cleared.end(), r.name) != pattern.cleared.end())
          for (std::size_t i = pattern.from; i < r.steps.size(); ++i) r.steps[i] = Step{};
      for (const auto& w : pattern.writes) {
        auto steps = parse_steps(w.steps);
        if (!steps) continue;
        auto& row = row_mut(bar, w.row, 16);
        if (row.steps.size() < 16) row.steps.resize(16);
        // Rests are copied too, so from this step on the pattern replaces whatever the row had;
        // earlier steps keep the groove.
        for (std::size_t i = pattern.from; i < 16 && i < steps->size(); ++i) row.steps[i] = (*steps)[i];
      }
    }
    if (after_fill) {
      auto& crash = row_mut(bar, "CR", 16);
      if (crash.steps.empty()) crash.steps.resize(1);
      crash.steps[0] = Step{StepKind::Hit, 0};
      for (auto& r : bar)
        if (r.name == "K") {
          if (r.steps.empty()) r.steps.resize(1);
          // A kick that already sounds is left alone, so an accent stays an accent.
          if (r.steps[0].is_rest()) r.steps[0] = Step{StepKind::Hit, 0};
          break;
        }
    }
    const std::int64_t bar_start = static_cast<std::int64_t>(b) * kBar;
    // Each bar is converted on its own, so an open hat rings no further than the end of its bar.
    auto made = rows_to_notes(bar, kStep, bar_start);
    if (fill_bar && fill == FillKind::SnareRoll) {
      for (auto& n : made.notes)
        if (n.pitch == snare && n.start >= bar_start + 1920) {
          std::int64_t k = (n.start - bar_start) / kStep;
          // A crescendo over the second half: step 8 gives 70, step 12 gives 70 + 200 / 7 = 98,
          // step 15 gives 70 + 350 / 7 = 120. It replaces the velocities the step symbols gave.
          n.velocity = static_cast<std::uint8_t>(std::clamp<std::int64_t>(70 + (50 * k - 400) / 7, 1, 127));
        }
    }
    out.notes.insert(out.notes.end(), made.notes.begin(), made.notes.end());
    // A row that causes a warning does so in every bar, so repeats are left out.
    for (auto& w : made.warnings)
      if (std::find(out.warnings.begin(), out.warnings.end(), w) == out.warnings.end())
        out.warnings.push_back(std::move(w));
  }
  return out;
}

}  // namespace tavrin::theory::drums
