// The tool panel's models: the four tools with their titles, settings and controls, which notes a tool
// works on, the preview (before and after notes and the rectangles painted for them), where the panel
// sits in the viewport, what "应用" sends (a plan the piano roll turns into one undo step through its
// edit functions), and the status texts of the result.
//
// Threads: pure; the window's thread in practice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "piano_roll/tools/notes.hpp"
#include "piano_roll/tools/outcome.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll::tools {

enum class ToolKind : std::uint8_t { Quantize = 0, Arpeggio = 1, Humanize = 2, Chord = 3 };
// "量化", "琶音", "人性化", "和弦".
std::string_view tool_title(ToolKind kind);
// The number of setting rows: 2, 4, 2, 5.
std::size_t setting_row_count(ToolKind kind);

// The snap grids by index: 1/4, 1/8, 1/16, 1/32, 1/8 三连音, 1/16 三连音, 关闭.
inline constexpr std::size_t kSnapCount = 7;
inline constexpr std::uint8_t kSnapOff = 6;
// The snap's label ("1/16", "1/8 三连音", "关闭").
std::string_view snap_label(std::uint8_t snap);
// The grid a tool uses for the snap: its length, 240 (1/16) when snapping is off.
Ticks snap_grid(std::uint8_t snap);
// The label of that grid: the snap's label, "1/16" when snapping is off.
std::string_view snap_grid_label(std::uint8_t snap);

// The armed chord stamp: a chord table index and its inversion (already within the chord's size).
struct Stamp {
  std::size_t chord = 0;
  std::size_t inversion = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The tools' settings. They live as long as the piano roll panel and are not saved with the project.
struct ToolSettings {
  std::uint16_t quantize_strength = 1000;  // per mille
  ArpSettings arp;
  theory::HumanizeLevel humanize_amount = theory::HumanizeLevel::Natural;
  std::uint64_t humanize_seed = 1;
  std::size_t chord = 0;  // chord table index
  std::size_t inversion = 0;
  bool to_chords = false;  // the chord panel's use: false "点击放置", true "变成和弦"
  std::optional<Stamp> stamp;
  friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

// Opening a tool from the note menu: "变成和弦…" turns the chord panel to "变成和弦" and copies the
// armed stamp (chord and inversion) into it; the other tools turn it back to "点击放置".
void open_from_menu(ToolSettings& settings, ToolKind kind);

// ---- controls ----

// Ids of the panel's elements and probes.
inline constexpr std::string_view kScrimId = "pr-tool-scrim";
inline constexpr std::string_view kPanelId = "pr-tool-panel";
inline constexpr std::string_view kPanelProbe = "pr:tool-panel";
inline constexpr std::string_view kStampOffId = "pr-stamp-off";
inline constexpr std::string_view kStampOffProbe = "pr:stamp-off";
inline constexpr std::string_view kCancelId = "pr-cancel";
inline constexpr std::string_view kCancelProbe = "pr:cancel";
inline constexpr std::string_view kApplyId = "pr-apply";
inline constexpr std::string_view kApplyProbe = "pr:apply";
inline constexpr std::string_view kSeedNextId = "pr-seed-next";
inline constexpr std::string_view kSeedNextProbe = "pr:seed-next";
inline constexpr std::string_view kSeedResetId = "pr-seed-reset";
inline constexpr std::string_view kSeedResetProbe = "pr:seed-reset";

struct SegOption {
  std::string label;
  std::int64_t value = 0;
  friend bool operator==(const SegOption&, const SegOption&) = default;
};
// A segmented control: 264 × 28, each option floor(262 / n) px wide; its options carry the probe ids
// "seg:{id}:{index}".
struct Segmented {
  std::string id;
  std::vector<SegOption> options;
  std::optional<std::size_t> selected;  // none when the field holds a value the list lacks
  static constexpr float kWidth = 264;
  static constexpr float kHeight = 28;
  float option_width() const noexcept;
  std::string probe(std::size_t index) const;
};
// The quantize grid row's text "{}（跟随吸附）".
struct GridText {
  std::string text;
};
// The humanize seed row: the seed in decimal, "换一个" (seed + 1), "重置" (enabled while the seed is not 1).
struct SeedControl {
  std::uint64_t seed = 1;
  std::string text;
  bool reset_enabled = false;
};
struct SettingRow {
  std::string label;  // empty for the chord grid's second and third rows
  std::variant<Segmented, GridText, SeedControl> control;
};
// The setting rows of a tool, in order.
std::vector<SettingRow> setting_rows(ToolKind kind, const ToolSettings& settings, std::uint8_t snap);

// Choosing option `index` of the segmented control `id` writes its field. False when the id or the
// index is unknown or the field already held the value.
bool choose(ToolSettings& settings, std::string_view id, std::size_t index);
// "换一个" and "重置".
void next_seed(ToolSettings& settings);
void reset_seed(ToolSettings& settings);

// ---- placement ----

struct PanelBox {
  float left = 0, top = 0, width = 360, height = 0;
  friend bool operator==(const PanelBox&, const PanelBox&) = default;
};
// The panel hung from (x, y) in a viewport of w × h: 360 wide, rows × 36 + 246 high, kept 8 px inside
// the viewport's edges (at 8 px when the viewport is too small).
PanelBox panel_box(ToolKind kind, float x, float y, float viewport_w, float viewport_h);

// ---- source, preview and summary ----

// What a tool works on: the row's notes in row order, the selection and the pattern.
struct ToolInput {
  std::span<const Note> row;
  const Selection& selection;
  Ticks length = 1;  // the pattern's length in ticks
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  double tempo = 120;
  std::uint8_t snap = 2;
};

// The selected notes, else all (quantize, arpeggio, humanize); the selected notes only for "变成和弦";
// none for "点击放置".
std::vector<Note> source_notes(ToolKind kind, const ToolSettings& settings, const ToolInput& in);

struct ToolPreview {
  std::vector<Note> before;  // the source notes (none for "点击放置")
  std::vector<Note> after;   // what applying gives
};
ToolPreview preview(ToolKind kind, const ToolSettings& settings, const ToolInput& in);

// The line under the title.
std::string summary(ToolKind kind, const ToolSettings& settings, const ToolInput& in);
// "应用" is enabled with a source note (quantize, arpeggio, humanize) or a preview note (chord).
bool apply_enabled(ToolKind kind, const ToolPreview& preview);

// One rectangle of the preview canvas (corner radius 1).
struct PreviewRect {
  float x = 0, y = 0, w = 0, h = 0;
  std::uint32_t rgb = 0;
  friend bool operator==(const PreviewRect&, const PreviewRect&) = default;
};
inline constexpr std::uint32_t kPreviewBefore = theme::kPreviewBefore;
inline constexpr std::uint32_t kPreviewBackground = theme::kWindowBg;
inline constexpr std::uint32_t kPreviewNoChannel = theme::kText;
// The before notes in #4e5863, then the after notes in the channel colour (#edf1f4 without one) mixed
// toward the background by velocity, over the canvas less 8 px on every side.
std::vector<PreviewRect> preview_rects(const ToolPreview& preview, float width, float height,
                                       std::optional<std::uint32_t> channel_rgb);

// ---- apply ----

// What "应用" sends.
struct ToolPlan {
  enum class Kind : std::uint8_t { Update, Replace, ArmStamp };
  Kind kind = Kind::Update;
  std::string_view label;       // the undo label ("量化", "琶音", "人性化", "变成和弦")
  std::vector<NoteEdit> edits;  // Update: one update edit
  std::vector<NoteId> remove;   // Replace: the source notes, removed ...
  std::vector<NoteSpec> specs;  // ... and these added, in one batch; the new notes become the selection
  Stamp stamp;                  // ArmStamp: no edit; the stamp is armed and the tool becomes the brush
};
ToolPlan plan(ToolKind kind, const ToolSettings& settings, const ToolInput& in);

// The status after the plan was sent; `count` is the number of edits (Update) or new notes (Replace).
// None for a refused edit (the edit path's error stays) and for "变成和弦" that made nothing.
std::optional<std::string> tool_status(ToolKind kind, const ToolSettings& settings, Outcome outcome,
                                       std::size_t count);

}  // namespace tavrin::app::piano_roll::tools
