// The looks of the playlist's clips: their colours and the miniature of a pattern or a curve, kept per
// clip until the project changes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "automation/labels.hpp"
#include "playlist/scene.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::playlist {

namespace {

// A step that is off still counts when its velocity is not 100, so a row with only such a change
// is treated as having content.
bool has_content(const model::PatternRow& r) {
  if (!r.notes.empty() || r.recipe) return true;
  return std::any_of(r.steps.begin(), r.steps.end(),
                     [](const auto& st) { return st.on || st.velocity != 100; });
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> clip_colours(std::uint32_t c) {
  return {theme::mix_rgb(theme::kPanelBg, c, 0.82f), theme::mix_rgb(theme::kPanelBg, c, 0.3f)};
}

// Builds the miniature in fractions: a mark's start and end are parts of the pattern length, and y
// runs from 0 to 1. Notes take the part above u and steps the part below it.
Look pattern_look(const model::Project& p, const model::Pattern& pat, std::size_t n) {
  Look look;
  look.label = fmt::format("P{:02} {}", n, pat.name);
  const model::Ticks beat = beat_ticks_of(p.meter);
  // In a meter with 4 beats, a pattern of 2 bars is 8 beats long. The minimum of 1 keeps the
  // divisions by len below valid.
  look.length =
      std::max<model::Ticks>(static_cast<model::Ticks>(p.meter.numerator) * pat.length_bars * beat, 1);
  struct Row {
    const model::PatternRow* row;
    std::uint32_t colour;
  };
  std::vector<Row> note_rows, step_rows;
  for (const auto& ch : p.channels) {
    const auto it = pat.rows.find(ch->id);
    if (it == pat.rows.end() || !has_content(it->second)) continue;
    // The colour is recorded for each row with content, even one that yields no marks, such as a
    // row with only a recipe.
    look.colours.push_back(ch->color.rgb);
    if (!it->second.notes.empty()) note_rows.push_back({&it->second, ch->color.rgb});
    if (std::any_of(it->second.steps.begin(), it->second.steps.end(), [](const auto& s) { return s.on; }))
      step_rows.push_back({&it->second, ch->color.rgb});
  }
  // With both kinds present, notes get the upper 0.6 and steps the rest; a kind on its own gets
  // the full height.
  const float u = note_rows.empty() ? 0.0f : step_rows.empty() ? 1.0f : 0.6f;
  int hi = -1, lo = 1000;
  for (const Row& r : note_rows)
    for (const auto& nt : r.row->notes) {
      hi = std::max<int>(hi, nt.pitch);
      lo = std::min<int>(lo, nt.pitch);
    }
  const auto len = static_cast<double>(look.length);
  for (const Row& r : note_rows)
    for (const auto& nt : r.row->notes) {
      // The highest pitch lies at 0 and the lowest at u. For pitches 60 to 72 and u of 1, pitch 66
      // lands at 0.5. A single pitch is centred, which also avoids dividing by zero.
      const float y =
          hi == lo ? u * 0.5f : u * static_cast<float>(hi - nt.pitch) / static_cast<float>(hi - lo);
      look.marks.push_back({static_cast<float>(static_cast<double>(nt.start) / len),
                            static_cast<float>(static_cast<double>(nt.start + nt.length) / len), y,
                            r.colour});
    }
  for (std::size_t i = 0; i < step_rows.size(); ++i) {
    // Step rows spread evenly from u to 1: with u at 0.6, three rows lie at 0.6, 0.8 and 1. A
    // single row takes the middle, since the formula would divide by zero.
    const float y = step_rows.size() == 1
                        ? u + (1 - u) * 0.5f
                        : u + (1 - u) * static_cast<float>(i) / static_cast<float>(step_rows.size() - 1);
    const auto& steps = step_rows[i].row->steps;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      if (!steps[k].on) continue;
      // Steps are 240 ticks apart and a mark covers 180, which leaves a gap between neighbours.
      // Step 4 runs from 960 to 1140.
      const double s0 = 240.0 * static_cast<double>(k) / len;
      look.marks.push_back(
          {static_cast<float>(s0), static_cast<float>(s0 + 180.0 / len), y, step_rows[i].colour});
    }
  }
  // Content that starts at or after the pattern's end is dropped, while a mark that starts inside
  // may still end beyond 1. The stable sort keeps notes ahead of steps that start together.
  std::erase_if(look.marks, [](const Mark& m) { return m.start >= 1; });
  std::stable_sort(look.marks.begin(), look.marks.end(),
                   [](const Mark& a, const Mark& b) { return a.start < b.start; });
  return look;
}

std::optional<Look> automation_look(const model::Project& p, const model::AutomationClip& clip) {
  const model::ParamDesc* desc = clip.target.desc(p);
  if (desc == nullptr) return std::nullopt;
  Look look;
  // The default colour stays unless the target is a channel or an instrument whose channel is
  // found in the project.
  std::uint32_t colour = theme::kPointsDefault;
  if (const auto* c = std::get_if<model::ParamTarget::Channel>(&clip.target.value)) {
    if (const model::Channel* ch = p.channel(c->channel)) colour = ch->color.rgb;
  } else if (const auto* i = std::get_if<model::ParamTarget::Instrument>(&clip.target.value)) {
    if (const model::Channel* ch = p.channel(i->channel)) colour = ch->color.rgb;
  }
  const std::optional<float> now = clip.target.current_value(p);
  look.default_norm = now ? desc->normalized(*now) : 0.0f;
  look.label = "自动化 · " + automation::target_label(p, clip.target);
  look.colours = {colour};
  look.points = clip.points;
  look.desc = desc;
  look.enabled = clip.enabled;
  look.length = std::max<model::Ticks>(clip.length, 1);
  return look;
}

// Compares channels and meter first, since pattern looks draw on both: a change in either rebuilds
// them all. It returns early only if the patterns and the revision match too, because clips and
// automation are not compared one by one.
void LookCache::refresh(const model::Project& p) {
  bool channels_same = channels_.size() == p.channels.size() && meter_ == p.meter;
  for (std::size_t i = 0; channels_same && i < p.channels.size(); ++i)
    channels_same = channels_[i].same(p.channels[i]);
  bool patterns_same = channels_same && pattern_entries_.size() == p.patterns.size();
  for (std::size_t i = 0; patterns_same && i < p.patterns.size(); ++i)
    patterns_same = pattern_entries_[i].pattern.same(p.patterns[i]);
  if (patterns_same && revision_ == p.revision) return;
  // Pattern looks: reuse the look of an unchanged pattern at the same place.
  std::vector<Entry> entries;
  entries.reserve(p.patterns.size());
  for (std::size_t i = 0; i < p.patterns.size(); ++i) {
    const auto& sp = p.patterns[i];
    // The number must match as well as the pattern, because the label contains it: a pattern that
    // goes from third to second place needs P02 instead of P03.
    auto old = std::find_if(pattern_entries_.begin(), pattern_entries_.end(),
                            [&](const Entry& e) { return e.pattern.same(sp) && e.n == i + 1; });
    if (channels_same && old != pattern_entries_.end()) {
      // Moving out of the old entry is fine because the old list is replaced right after the loop,
      // and the number in the match keeps an entry from being taken twice.
      entries.push_back(std::move(*old));
    } else {
      entries.push_back({sp, i + 1, pattern_look(p, *sp, i + 1)});
      ++built;
    }
  }
  pattern_entries_ = std::move(entries);
  channels_ = p.channels;
  meter_ = p.meter;
  revision_ = p.revision;
  looks_.clear();
  by_clip_.clear();
  by_pattern_.clear();
  // Pattern looks go in first, so a pattern's place is also its index in looks_. Automation looks
  // are appended after them and must not come earlier.
  for (std::size_t i = 0; i < pattern_entries_.size(); ++i) {
    looks_.push_back(pattern_entries_[i].look);
    by_pattern_.emplace(pattern_entries_[i].pattern->id, i);
  }
  in_order_.clear();
  in_order_.reserve(p.playlist.clips.size() + p.playlist.automation.size());
  for (const auto& c : p.playlist.clips) {
    const auto it = by_pattern_.find(c.pattern);
    // A clip without a look still gets an empty entry, so positions here keep matching the clips
    // followed by the automation clips.
    in_order_.push_back(it == by_pattern_.end() ? std::nullopt : std::optional(it->second));
    if (it != by_pattern_.end()) by_clip_.emplace(c.id, it->second);
  }
  for (const auto& c : p.playlist.automation) {
    std::optional<std::size_t> li;
    if (auto look = automation_look(p, c)) {
      li = looks_.size();
      by_clip_.emplace(c.id, looks_.size());
      looks_.push_back(std::move(*look));
      ++built;
    }
    in_order_.push_back(li);
  }
}

// The index refers to the current looks_ and holds only until a refresh rebuilds that list.
std::optional<std::size_t> LookCache::look_of(const model::ClipId& id) const {
  const auto it = by_clip_.find(id);
  return it == by_clip_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::size_t> LookCache::pattern_look_index(const model::PatternId& id) const {
  const auto it = by_pattern_.find(id);
  return it == by_pattern_.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace tavrin::app::playlist
