/*
 * Drives the tool panel without drawing it: it describes the setting rows, applies a click to the
 * settings, places the panel, and computes the preview, texts and final plan. `setting_rows` gives
 * each control an id, and `choose` finds the setting again from that id and the option's index, so
 * the two must change together. `preview` and `plan` both start from `source_notes` and call the
 * same note functions with the same settings, which keeps the picture and the applied result
 * alike. The chord tool has two modes, chosen by `to_chords`: replace the selected notes, or arm a
 * stamp for the brush.
 */
#include "piano_roll/tools/panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll::tools {
namespace {

using theory::HumanizeLevel;
using theory::arp::ArpMode;

constexpr std::array<std::string_view, kSnapCount> kSnapLabels{"1/4",        "1/8",         "1/16", "1/32",
                                                               "1/8 三连音", "1/16 三连音", "关闭"};
// Parallel to `kSnapLabels`, with 960 ticks to a quarter note, so an eighth triplet is 960 / 3 =
// 320. The entry for "关闭" is 240, not 0: quantizing with snap off works on a 1/16 grid.
constexpr std::array<Ticks, kSnapCount> kSnapTicks{960, 480, 240, 120, 320, 160, 240};

// One value type for ticks, per mille, counts and enum values; `choose` casts it back to the type
// of the setting.
struct Choice {
  std::string_view label;
  std::int64_t value;
};
constexpr std::array<Choice, 4> kStrengths{{{"25%", 250}, {"50%", 500}, {"75%", 750}, {"100%", 1000}}};
constexpr std::array<Choice, 5> kModes{{{"上行", std::int64_t(ArpMode::Up)},
                                        {"下行", std::int64_t(ArpMode::Down)},
                                        {"上下", std::int64_t(ArpMode::UpDown)},
                                        {"随机", std::int64_t(ArpMode::Random)},
                                        {"弹奏顺序", std::int64_t(ArpMode::AsPlayed)}}};
constexpr std::array<Choice, 5> kRates{
    {{"1/8", 480}, {"1/16", 240}, {"1/32", 120}, {"1/8T", 320}, {"1/16T", 160}}};
constexpr std::array<Choice, 3> kOctaves{{{"1", 1}, {"2", 2}, {"3", 3}}};
constexpr std::array<Choice, 3> kGates{{{"50%", 500}, {"80%", 800}, {"100%", 1000}}};
constexpr std::array<Choice, 3> kAmounts{{{"轻微", std::int64_t(HumanizeLevel::Tight)},
                                          {"自然", std::int64_t(HumanizeLevel::Natural)},
                                          {"松散", std::int64_t(HumanizeLevel::Loose)}}};
constexpr std::array<Choice, 2> kUses{{{"点击放置", 0}, {"变成和弦", 1}}};

Segmented segmented(std::string_view id, std::span<const Choice> choices, std::int64_t current) {
  Segmented s;
  s.id = std::string(id);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    s.options.push_back({std::string(choices[i].label), choices[i].value});
    // A current value that is not among the choices, such as an arpeggio step of 200, leaves
    // `selected` at its default.
    if (choices[i].value == current) s.selected = i;
  }
  return s;
}

// One of the three rows of the chord grid: chords first..first+4.
Segmented chord_row(std::size_t row, std::size_t chord) {
  Segmented s;
  // `choose` reads the row back from the last character of this id, so the row number has to stay
  // a single digit at the end.
  s.id = fmt::format("pr-chord-{}", row);
  const std::size_t first = row * 5;
  for (std::size_t i = 0; i < 5; ++i)
    s.options.push_back({std::string(chord_entry(first + i).short_name), std::int64_t(first + i)});
  if (chord >= first && chord < first + 5) s.selected = chord - first;
  return s;
}

Segmented inversion_row(const ToolSettings& s) {
  Segmented seg;
  seg.id = "pr-chord-inv";
  const std::size_t m = std::max<std::size_t>(chord_entry(s.chord).inversions, 1);
  for (std::size_t i = 0; i < m; ++i)
    seg.options.push_back({std::string(inversion_label(i)), std::int64_t(i)});
  // Limits the highlight, not the setting. Going from a seventh chord in inversion 3 to a triad
  // highlights the second inversion, and going back to the seventh shows the third again.
  seg.selected = std::min(s.inversion, m - 1);
  return seg;
}

// The inversion a chord is played in: none for the power chord, else at most its size − 1.
std::size_t effective_inversion(std::size_t chord, std::size_t inversion) {
  const ChordEntry& e = chord_entry(chord);
  if (e.symbol == "5") return 0;
  // Matches the limit in `chord_pitches`, so the status text names the inversion that is heard: a
  // triad (size 3) with a stored inversion of 3 gives 2.
  return std::min(inversion, e.size - 1);
}

std::vector<NoteId> ids_of(std::span<const Note> notes) {
  std::vector<NoteId> out;
  out.reserve(notes.size());
  for (const Note& n : notes) out.push_back(n.id);
  return out;
}

}  // namespace

std::string_view tool_title(ToolKind kind) {
  switch (kind) {
    case ToolKind::Quantize:
      return "量化";
    case ToolKind::Arpeggio:
      return "琶音";
    case ToolKind::Humanize:
      return "人性化";
    case ToolKind::Chord:
      return "和弦";
  }
  return {};
}

// Must equal the number of rows `setting_rows` pushes for the same tool, since `panel_box`
// computes the height from it without building the rows.
std::size_t setting_row_count(ToolKind kind) {
  switch (kind) {
    case ToolKind::Quantize:
      return 2;
    case ToolKind::Arpeggio:
      return 4;
    case ToolKind::Humanize:
      return 2;
    case ToolKind::Chord:
      return 5;
  }
  return 0;
}

std::string_view snap_label(std::uint8_t snap) {
  return kSnapLabels[std::min<std::size_t>(snap, kSnapOff)];
}
Ticks snap_grid(std::uint8_t snap) {
  return kSnapTicks[std::min<std::size_t>(snap, kSnapOff)];
}
// With snap off this gives "1/16" rather than "关闭", matching the 240 ticks that `snap_grid`
// returns then.
std::string_view snap_grid_label(std::uint8_t snap) {
  return snap >= kSnapOff ? kSnapLabels[2] : kSnapLabels[snap];
}

// Coming from the note menu, the chord tool starts in replace mode, and any other tool clears that
// mode. An armed stamp hands its chord and inversion to the panel, so the panel opens on the chord
// in use.
void open_from_menu(ToolSettings& settings, ToolKind kind) {
  settings.to_chords = kind == ToolKind::Chord;
  if (kind == ToolKind::Chord && settings.stamp) {
    settings.chord = settings.stamp->chord;
    settings.inversion = settings.stamp->inversion;
  }
}

// Rounded down to whole units, so the options together never exceed 262: five options get 52 each,
// 260 in all. No options gives 0 instead of a division by zero.
float Segmented::option_width() const noexcept {
  return options.empty() ? 0.0f : std::floor(262.0f / static_cast<float>(options.size()));
}

std::string Segmented::probe(std::size_t index) const {
  return fmt::format("seg:{}:{}", id, index);
}

std::vector<SettingRow> setting_rows(ToolKind kind, const ToolSettings& s, std::uint8_t snap) {
  std::vector<SettingRow> rows;
  switch (kind) {
    case ToolKind::Quantize:
      rows.push_back({"网格", GridText{fmt::format("{}（跟随吸附）", snap_grid_label(snap))}});
      rows.push_back({"强度", segmented("pr-strength", kStrengths, s.quantize_strength)});
      break;
    case ToolKind::Arpeggio:
      rows.push_back({"方向", segmented("pr-arp-mode", kModes, std::int64_t(s.arp.mode))});
      rows.push_back({"速率", segmented("pr-arp-rate", kRates, s.arp.step)});
      rows.push_back({"八度", segmented("pr-arp-oct", kOctaves, s.arp.octaves)});
      rows.push_back({"时值", segmented("pr-arp-gate", kGates, s.arp.gate)});
      break;
    case ToolKind::Humanize:
      rows.push_back({"程度", segmented("pr-human", kAmounts, std::int64_t(s.humanize_amount))});
      // The last value tells whether the seed differs from 1, the value `reset_seed` restores.
      rows.push_back(
          {"种子", SeedControl{s.humanize_seed, std::to_string(s.humanize_seed), s.humanize_seed != 1}});
      break;
    case ToolKind::Chord:
      rows.push_back({"类型", chord_row(0, s.chord)});
      rows.push_back({"", chord_row(1, s.chord)});
      rows.push_back({"", chord_row(2, s.chord)});
      rows.push_back({"转位", inversion_row(s)});
      rows.push_back({"用途", segmented("pr-chord-use", kUses, s.to_chords ? 1 : 0)});
      break;
  }
  return rows;
}

// True when a setting really changed. An unknown id, an index past the options and the value
// already set all give false and leave the settings as they were.
bool choose(ToolSettings& s, std::string_view id, std::size_t index) {
  auto pick = [&](std::span<const Choice> choices) -> std::optional<std::int64_t> {
    if (index >= choices.size()) return std::nullopt;
    return choices[index].value;
  };
  auto write = [](auto& field, auto value) {
    using T = std::remove_reference_t<decltype(field)>;
    // Cast first, so the comparison is made in the setting's own type, be it an enum, a bool or an
    // integer.
    const T v = static_cast<T>(value);
    if (field == v) return false;
    field = v;
    return true;
  };
  std::optional<std::int64_t> v;
  if (id == "pr-strength") {
    if ((v = pick(kStrengths))) return write(s.quantize_strength, *v);
  } else if (id == "pr-arp-mode") {
    if ((v = pick(kModes))) return write(s.arp.mode, *v);
  } else if (id == "pr-arp-rate") {
    if ((v = pick(kRates))) return write(s.arp.step, *v);
  } else if (id == "pr-arp-oct") {
    if ((v = pick(kOctaves))) return write(s.arp.octaves, *v);
  } else if (id == "pr-arp-gate") {
    if ((v = pick(kGates))) return write(s.arp.gate, *v);
  } else if (id == "pr-human") {
    if ((v = pick(kAmounts))) return write(s.humanize_amount, *v);
  } else if (id == "pr-chord-use") {
    if ((v = pick(kUses))) return write(s.to_chords, *v != 0);
  } else if (id == "pr-chord-inv") {
    // The same bound as in `inversion_row`, so an index the row does not show is rejected.
    if (index < std::max<std::size_t>(chord_entry(s.chord).inversions, 1)) return write(s.inversion, index);
  } else if (id == "pr-chord-0" || id == "pr-chord-1" || id == "pr-chord-2") {
    // Row times five plus column: "pr-chord-2" with index 3 is chord 13, maj9. The stored
    // inversion is left alone; it is limited where it is used.
    if (index < 5) return write(s.chord, std::size_t(id.back() - '0') * 5 + index);
  }
  return false;
}

void next_seed(ToolSettings& s) {
  s.humanize_seed += 1;
}
void reset_seed(ToolSettings& s) {
  s.humanize_seed = 1;
}

PanelBox panel_box(ToolKind kind, float x, float y, float viewport_w, float viewport_h) {
  PanelBox b;
  // 36 per setting row plus 246 for the fixed parts, so the chord tool's five rows make 426. In a
  // viewport 800 high, a menu at y = 700 puts the top at 800 - 426 - 8 = 366.
  b.height = static_cast<float>(setting_row_count(kind)) * 36 + 70 + 96 + 32 + 48;
  // max(min(…), 8): the lower bound wins when the viewport is smaller than the panel.
  b.left = std::max(std::min(x, viewport_w - b.width - 8), 8.0f);
  b.top = std::max(std::min(y, viewport_h - b.height - 8), 8.0f);
  return b;
}

// Replacing notes with chords needs an explicit selection and never falls back to the whole row as
// the other tools do. Stamp mode has no source notes at all.
std::vector<Note> source_notes(ToolKind kind, const ToolSettings& s, const ToolInput& in) {
  if (kind == ToolKind::Chord) return s.to_chords ? picked(in.row, in.selection) : std::vector<Note>{};
  return selected_or_all(in.row, in.selection);
}

ToolPreview preview(ToolKind kind, const ToolSettings& s, const ToolInput& in) {
  ToolPreview p;
  p.before = source_notes(kind, s, in);
  switch (kind) {
    case ToolKind::Quantize:
      // Edits cover just the notes that change, so they are laid over the full source list;
      // `after` then has as many notes as `before`.
      p.after = with_edits(p.before, quantize(p.before, snap_grid(in.snap), s.quantize_strength, in.length));
      break;
    case ToolKind::Arpeggio:
      p.after = preview_notes(arpeggiate(p.before, s.arp, in.length));
      break;
    case ToolKind::Humanize:
      p.after = with_edits(p.before, humanize(p.before, s.humanize_amount, in.numerator, in.denominator,
                                              s.humanize_seed, in.length, in.tempo));
      break;
    case ToolKind::Chord: {
      const std::string_view symbol = chord_entry(s.chord).symbol;
      if (s.to_chords) {
        p.after = preview_notes(batch::to_chords(p.before, symbol, s.inversion));
      } else {
        // Nothing in the row is affected in stamp mode, so the preview shows a sample chord on
        // pitch 60, a quarter note long.
        std::vector<NoteSpec> specs;
        for (std::uint8_t pitch : chord_pitches(60, symbol, s.inversion))
          specs.push_back(
              NoteSpec{.pitch = pitch, .start = 0, .length = 960, .velocity = 100, .slide = false});
        p.after = preview_notes(specs);
      }
      break;
    }
  }
  return p;
}

std::string summary(ToolKind kind, const ToolSettings& s, const ToolInput& in) {
  const std::size_t n = source_notes(kind, s, in).size();
  if (kind == ToolKind::Chord) {
    if (!s.to_chords) return "用画笔在网格上点一下，放下整个和弦";
    if (n == 0) return "先选中要变成和弦的音符";
    return fmt::format("选中的 {} 个音符各变成一个和弦", n);
  }
  if (!in.selection.empty()) return fmt::format("选中的 {} 个音符", n);
  return fmt::format("当前通道全部音符（{} 个）", n);
}

// The chord tool is judged by its result, because stamp mode has an empty `before` by design. The
// others need just a source note, so quantizing notes already on the grid can still be applied and
// is then reported as unchanged.
bool apply_enabled(ToolKind kind, const ToolPreview& p) {
  return kind == ToolKind::Chord ? !p.after.empty() : !p.before.empty();
}

std::vector<PreviewRect> preview_rects(const ToolPreview& p, float width, float height,
                                       std::optional<std::uint32_t> channel_rgb) {
  std::vector<PreviewRect> out;
  if (p.before.empty() && p.after.empty()) return out;
  // The limits start reversed, so the first note sets all four. The early return above guarantees
  // there is at least one.
  Ticks lo = std::numeric_limits<Ticks>::max();
  Ticks hi = std::numeric_limits<Ticks>::min();
  int pmin = 127;
  int pmax = 0;
  for (const auto* list : {&p.before, &p.after}) {
    for (const Note& n : *list) {
      lo = std::min(lo, n.start);
      hi = std::max(hi, n.start + n.length);
      pmin = std::min<int>(pmin, n.pitch);
      pmax = std::max<int>(pmax, n.pitch);
    }
  }
  const float il = 8;
  const float it = 8;
  const float iw = std::max(width - 16, 0.0f);
  const float ih = std::max(height - 16, 0.0f);
  const float rows = static_cast<float>(pmax - pmin + 1);
  // Bar height is the row height kept within 2..6. Pitches 60..67 in a height of 96 make 8 rows of
  // 10, so bars are 6 high and the top one starts at 8 + 80 * 0.5 / 8 - 3 = 10.
  const float r = std::clamp(ih / rows, 2.0f, 6.0f);
  // At least 1, because it is a divisor below.
  const double span = static_cast<double>(std::max<Ticks>(hi - lo, 1));
  const std::uint32_t channel = channel_rgb.value_or(kPreviewNoChannel);
  out.reserve(p.before.size() + p.after.size());
  auto add = [&](const Note& n, std::uint32_t rgb) {
    const auto x = static_cast<float>(il + iw * static_cast<double>(n.start - lo) / span);
    // Very short notes still get a width of 2 so they stay visible.
    const auto w = std::max(static_cast<float>(iw * static_cast<double>(n.length) / span), 2.0f);
    const float y = it + ih * (static_cast<float>(pmax - n.pitch) + 0.5f) / rows - r / 2;
    out.push_back({x, y, w, r, rgb});
  };
  // The source notes come first in the list, followed by the result.
  for (const Note& n : p.before) add(n, kPreviewBefore);
  for (const Note& n : p.after) {
    // Velocity sets the colour mix: 1 gives about 0.40 and 127 gives 0.90, so the note's loudness
    // shows in its colour.
    const float t = 0.4f + 0.5f * static_cast<float>(std::clamp<int>(n.velocity, 1, 127)) / 127.0f;
    add(n, theme::mix_rgb(channel, kPreviewBackground, t));
  }
  return out;
}

// Computes the change but does not apply it. Quantize and humanize leave `kind` at its default and
// fill `edits`, which keeps the notes' ids. Arpeggio and chord replacement list the source ids in
// `remove` and the new notes in `specs`. Stamp mode fills just `stamp`.
ToolPlan plan(ToolKind kind, const ToolSettings& s, const ToolInput& in) {
  ToolPlan out;
  const std::vector<Note> source = source_notes(kind, s, in);
  switch (kind) {
    case ToolKind::Quantize:
      out.label = "量化";
      out.edits = quantize(source, snap_grid(in.snap), s.quantize_strength, in.length);
      break;
    case ToolKind::Humanize:
      out.label = "人性化";
      out.edits = humanize(source, s.humanize_amount, in.numerator, in.denominator, s.humanize_seed,
                           in.length, in.tempo);
      break;
    case ToolKind::Arpeggio:
      out.kind = ToolPlan::Kind::Replace;
      out.label = "琶音";
      out.remove = ids_of(source);
      out.specs = arpeggiate(source, s.arp, in.length);
      break;
    case ToolKind::Chord:
      if (s.to_chords) {
        out.kind = ToolPlan::Kind::Replace;
        out.label = "变成和弦";
        out.remove = ids_of(source);
        out.specs = batch::to_chords(source, chord_entry(s.chord).symbol, s.inversion);
      } else {
        out.kind = ToolPlan::Kind::ArmStamp;
        // The inversion is stored already limited to the chord, so the stamp carries one that can
        // be played.
        out.stamp = {std::min(s.chord, kChordCount - 1), effective_inversion(s.chord, s.inversion)};
      }
      break;
  }
  return out;
}

std::optional<std::string> tool_status(ToolKind kind, const ToolSettings& s, Outcome outcome,
                                       std::size_t count) {
  // Arming a stamp changes no notes, so this comes before the outcome is looked at, and `outcome`
  // and `count` are ignored here.
  if (kind == ToolKind::Chord && !s.to_chords) {
    const std::size_t inv = effective_inversion(s.chord, s.inversion);
    return fmt::format("和弦印章 · {} · {}：用画笔在网格上点一下", chord_entry(s.chord).label,
                       inversion_label(inv));
  }
  // No text of its own here, so the status the edit path wrote about the refusal stays visible.
  if (outcome == Outcome::Refused) return std::nullopt;
  const bool applied = outcome == Outcome::Applied;
  switch (kind) {
    case ToolKind::Quantize:
      return applied ? fmt::format("已量化 {} 个音符", count) : std::string("音符已经在网格上");
    case ToolKind::Arpeggio:
      return applied ? fmt::format("琶音：{} 个音符", count) : std::string("没有可以做成琶音的音符");
    case ToolKind::Humanize:
      // Unchanged is reported as 0 notes together with the seed, where quantize and arpeggio use a
      // separate sentence.
      return fmt::format("已人性化 {} 个音符 · 种子 {}", applied ? count : 0, s.humanize_seed);
    case ToolKind::Chord:
      if (!applied) return std::nullopt;
      return fmt::format("变成和弦 · {}：{} 个音符", chord_entry(s.chord).label, count);
  }
  return std::nullopt;
}

}  // namespace tavrin::app::piano_roll::tools
