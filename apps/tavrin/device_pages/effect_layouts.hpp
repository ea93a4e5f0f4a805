// The page layout of every effect kind as data: a column of rows (12 px apart), each a list of items
// (graphs and previews with their axis texts, preset chips, choices, toggles, labels, captions, knob
// rows, band fields, meters) with the widths the page gives them at body width w. The view builds one
// element per item; the graphs' own drawing and handling live in their modules.
//
// Widths computed as differences are never negative.
// Threads: pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_pages/axes.hpp"
#include "model/effect_kind.hpp"

namespace tavrin::app::pages::layouts {

enum class ItemKind : std::uint8_t {
  EqBody,     // the whole equalizer page (eq.hpp)
  Graph,      // a graph or preview box: `id`, width × height, canvas height, axis texts
  Chips,      // the kind's preset chips (`id` names the chip family: "fx", "timefx", "volshaper")
  Choice,     // choice(`id`, width)
  Toggle,     // toggle(`id`)
  Label,      // a 12 px label `text`
  Caption,    // an 11 px caption `text`
  KnobRows,   // knob_rows(`ids`, width)
  Fields,     // a band column: swatch and `text` header, then stacked fields `ids`, each `width` wide
  Spacer,     // a flexible spacer
  GrMeter,    // the gain-reduction meter
  Sidechain,  // the sidechain picker row
  Steps,      // the time effect's sixteen step cells, `width` wide in all
  Legend,     // the time effect's step legend
  Notice,     // the sweetener's notice box
  Loudness,   // the sweetener's loudness box "sweeten-loudness"
  Summary,    // the sweetener's stage summary line
  Live,       // the sweetener's live meter line
  Group,      // a nested row or column of `children`
};

struct AxisText {
  std::string text;
  float x = 0, y = 0, width = 0;
  axes::Align align = axes::Align::Start;
  friend bool operator==(const AxisText&, const AxisText&) = default;
};

struct Item {
  ItemKind kind = ItemKind::Spacer;
  std::string id;
  std::string text;
  std::vector<std::string> ids;
  float width = 0, height = 0;
  float canvas_height = 0;  // graphs: the canvas inside the box
  std::vector<AxisText> axis;
  // Group only
  bool column = false;
  float gap = 0;
  float padding_top = 0;
  std::vector<Item> children;
};

enum class RowKind : std::uint8_t {
  Plain,         // one item per line (a full-width element)
  Row,           // a row with `gap`
  Wrap,          // a wrapping row with `gap`
  SpaceBetween,  // a row whose items spread apart
  Column,        // a column with `gap`
};

struct Row {
  RowKind kind = RowKind::Plain;
  float gap = 0;
  bool centred = false;  // items centred across the row
  std::vector<Item> items;
};

struct Page {
  float gap = 12;
  std::vector<Row> rows;
};

// What the page needs beyond the width: whether the slot sits on a mixer track or the master (the
// compressor's sidechain row), and whether the sweetener has a meter reading (its live line).
struct PageInputs {
  bool sidechain_available = false;
  bool has_meters = false;
};

// The page of `kind` at body width `w`.
Page effect_page(model::EffectKind kind, float w, const PageInputs& in = {});

// The parameters each kind shows as plain knobs, in display order (none for the equalizer).
std::span<const std::string_view> knobs_of(model::EffectKind kind);

// Widths the layouts use that the tables pin down.
float filter_slope_width(float w);  // 168 from 480 up, else max(w − 176, 128)
float type_choice_width(float w);   // min(w − 132, 200), never below 0
float band_column_width(float w);   // floor((w − 16) / 3), never below 0

// Every item (groups flattened) of a page, in order.
std::vector<const Item*> flatten(const Page& page);

}  // namespace tavrin::app::pages::layouts
