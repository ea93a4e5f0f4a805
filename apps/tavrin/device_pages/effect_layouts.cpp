/*
 * Describes each effect's page as data: given an effect kind and a body width, it returns rows of
 * items with their ids, sizes, texts and axis labels, and draws nothing itself. effect_page
 * chooses the rows, small helpers fill in the items, and the compressor, multiband and frequency
 * axis geometry comes from the functions that also serve the graphs, so labels line up with the
 * curves. flatten then lists the nested items of a finished page in order.
 */
#include "device_pages/effect_layouts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "device_pages/dynamics.hpp"
#include "device_pages/rhythm_fx.hpp"

namespace tavrin::app::pages::layouts {

namespace {

using model::EffectKind;

// The order in these lists is the order of the ids in the KnobRows item. Parameters edited by
// another control, such as the filter's type and slope, are left out. The arrays have static
// lifetime, so the spans from knobs_of stay valid.
constexpr std::string_view kFilter[] = {"cutoff", "q"};
constexpr std::string_view kDelay[] = {"time", "feedback", "mix", "highcut"};
constexpr std::string_view kReverb[] = {"predelay", "decay", "room", "damp", "mix"};
constexpr std::string_view kDistortion[] = {"drive", "tone", "mix", "out"};
constexpr std::string_view kCompressor[] = {"threshold", "ratio", "attack", "release", "makeup", "mix"};
constexpr std::string_view kLimiter[] = {"threshold", "ceiling", "release"};
constexpr std::string_view kTimefx[] = {"curve", "smooth", "mix"};
constexpr std::string_view kMultiband[] = {"xover_low", "xover_high", "depth", "output"};
constexpr std::string_view kSaturation[] = {"drive", "tone", "bias", "mix", "output"};
constexpr std::string_view kWidth[] = {"width", "mono_freq"};
constexpr std::string_view kTransient[] = {"attack", "sustain", "output"};
constexpr std::string_view kSweeten[] = {"amount", "output"};
constexpr std::string_view kVolshaper[] = {"depth", "release", "curve", "duty", "smooth"};

float nonneg(float v) {
  return std::isnan(v) ? 0.0f : std::max(v, 0.0f);
}

// Kinds such as Toggle, Chips and GrMeter are created without a size, so width and height stay 0
// for them.
Item make(ItemKind kind, std::string id = {}, float width = 0, float height = 0) {
  Item it;
  it.kind = kind;
  it.id = std::move(id);
  it.width = width;
  it.height = height;
  return it;
}

Item text(ItemKind kind, std::string t) {
  Item it = make(kind);
  it.text = std::move(t);
  return it;
}

// `h` is the whole item and `canvas_h` only the part that is drawn on; the difference leaves room
// for axis texts below. The filter graph has 138 and 120, so 18 px remain.
Item graph(std::string id, float w, float h, float canvas_h, std::vector<AxisText> axis = {}) {
  Item it = make(ItemKind::Graph, std::move(id), w, h);
  it.canvas_height = canvas_h;
  it.axis = std::move(axis);
  for (AxisText& a : it.axis) a.x = nonneg(a.x);  // narrow pages keep their texts inside the box
  return it;
}

Item group(bool column, float gap, std::vector<Item> children) {
  Item it = make(ItemKind::Group);
  it.column = column;
  it.gap = gap;
  it.children = std::move(children);
  return it;
}

// A kind without a knob list gives an item with no ids.
Item knob_rows(EffectKind kind, float w) {
  Item it = make(ItemKind::KnobRows, {}, nonneg(w));
  for (auto id : knobs_of(kind)) it.ids.emplace_back(id);
  return it;
}

// The family name travels in the id field; several effects share "fx", so this id is not unique to
// one effect.
Item chips(std::string family) {
  return make(ItemKind::Chips, std::move(family));
}

Row plain(std::vector<Item> items) {
  return {RowKind::Plain, 0, false, std::move(items)};
}
Row row(RowKind kind, float gap, std::vector<Item> items, bool centred = false) {
  return {kind, gap, centred, std::move(items)};
}

std::vector<AxisText> freq_axis(const Rect& plot, float top) {
  std::vector<AxisText> out;
  for (const auto& t : axes::freq_ticks(plot, top)) out.push_back({t.text, t.left, t.top, t.width, t.align});
  return out;
}

// The transfer-curve row of distortion and saturation: the 120 × 120 curve, then "类型" over the type
// choice and the caption.
Row curve_row(std::string id, float w) {
  // The choice's width must leave room for the 120 px curve and the row's 12 px gap, which
  // type_choice_width subtracts as 132.
  Item type =
      group(true, 2, {text(ItemKind::Label, "类型"), make(ItemKind::Choice, "type", type_choice_width(w))});
  return row(RowKind::Row, 12,
             {graph(std::move(id), 120, 120, 120),
              group(true, 8, {std::move(type), text(ItemKind::Caption, "输入 → 输出")})});
}

Item labelled_choice(std::string label, std::string id, float width) {
  return group(false, 8,
               {text(ItemKind::Label, std::move(label)), make(ItemKind::Choice, std::move(id), width)});
}

}  // namespace

// Below 480 the slope choice takes what the 168 px type choice and the 8 px gap leave: a width of
// 400 gives 224. At 280 only 104 would remain, so it stays at 128 and the pair no longer fits on
// one line, which is why the row is of kind Wrap.
float filter_slope_width(float w) {
  return w >= 480 ? 168.0f : std::max(w - 176, 128.0f);
}
float type_choice_width(float w) {
  return nonneg(std::min(w - 132, 200.0f));
}
// 16 is the two 8 px gaps between three columns. Rounding down keeps the total within the page: a
// width of 402 gives 128 each, 400 in all.
float band_column_width(float w) {
  return nonneg(std::floor((w - 16) / 3));
}

std::span<const std::string_view> knobs_of(EffectKind kind) {
  switch (kind) {
    case EffectKind::Filter:
      return kFilter;
    case EffectKind::Delay:
      return kDelay;
    case EffectKind::Reverb:
      return kReverb;
    case EffectKind::Distortion:
      return kDistortion;
    case EffectKind::Compressor:
      return kCompressor;
    case EffectKind::Limiter:
      return kLimiter;
    case EffectKind::Timefx:
      return kTimefx;
    case EffectKind::Multiband:
      return kMultiband;
    case EffectKind::Saturation:
      return kSaturation;
    case EffectKind::Width:
      return kWidth;
    case EffectKind::Transient:
      return kTransient;
    case EffectKind::Sweeten:
      return kSweeten;
    case EffectKind::Volshaper:
      return kVolshaper;
    // Reached by the equalizer, for example, whose page has no knob rows.
    default:
      return {};
  }
}

Page effect_page(EffectKind kind, float w, const PageInputs& in) {
  // Cleaned once here, so the cases below never see a negative or NaN width. Results such as w - 2
  // can still drop below zero and need their own limit.
  w = nonneg(w);
  Page p;
  auto& rows = p.rows;
  // There is no default case, so a kind without a case here returns a page with no rows.
  switch (kind) {
    case EffectKind::Eq:
      rows.push_back(plain({make(ItemKind::EqBody, "eq-graph", w, 0)}));
      break;
    case EffectKind::Filter:
      // The plot is inset by 1 px in the 120 px canvas and ends at 119, with the tick texts
      // starting at 122. At a width of 300 the "20" box starts at 1 and the "20k" box at 269,
      // ending on the plot's right edge.
      rows.push_back(
          plain({graph("filter-graph", w, 138, 120, freq_axis({1, 1, std::max(w - 2, 1.0f), 118}, 122))}));
      rows.push_back(
          row(RowKind::Wrap, 8,
              {make(ItemKind::Choice, "type", 168), make(ItemKind::Choice, "slope", filter_slope_width(w))}));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Delay: {
      rows.push_back(
          plain({graph("delay-preview", w, 96, 80,
                       {{"0", 0, 81, 20, axes::Align::Start}, {"3 s", w - 30, 81, 30, axes::Align::End}})}));
      std::vector<Item> items{make(ItemKind::Toggle, "sync"), make(ItemKind::Choice, "div", 112)};
      // Only wide pages get the spacer, and it has to go in before the mode choice to stand
      // between the two groups.
      if (w >= 480) items.push_back(make(ItemKind::Spacer));
      items.push_back(labelled_choice("模式", "mode", 128));
      rows.push_back(row(RowKind::Wrap, 12, std::move(items), true));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    }
    case EffectKind::Reverb:
      rows.push_back(
          plain({graph("reverb-preview", w, 80, 64,
                       {{"0", 0, 66, 20, axes::Align::Start}, {"6 s", w - 30, 66, 30, axes::Align::End}})}));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Distortion:
      rows.push_back(curve_row("distortion-curve", w));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Compressor: {
      // The same width must go to the item, the plot and x_labels, because the labels depend on
      // both the plot's position and the 240 px limit.
      const float g = comp::graph_width(w);
      Item gr = graph("comp-graph", g, comp::kGraphHeight, comp::kGraphHeight);
      const Rect plot = comp::plot(g);
      // These texts are added after graph() has run, so its limit on negative x does not reach
      // them. They need none: the plot starts at 30, so even at a graph width of 0 the "0" label
      // begins at 7.
      for (const auto& l : comp::x_labels(plot, g))
        gr.axis.push_back({l.text, l.left, l.top, l.width, l.align});
      for (const auto& l : comp::y_labels(plot)) gr.axis.push_back({l.text, l.left, l.top, l.width, l.align});
      rows.push_back(row(RowKind::SpaceBetween, 0, {std::move(gr), make(ItemKind::GrMeter)}));
      rows.push_back(plain({knob_rows(kind, w)}));
      if (in.sidechain_available) rows.push_back(plain({make(ItemKind::Sidechain, "sidechain", w)}));
      break;
    }
    case EffectKind::Limiter: {
      // Takes off the same 76 px beside the meter as the compressor graph does; on a page narrower
      // than that knob_rows returns a width of 0.
      Item knobs = group(true, 0, {knob_rows(kind, w - 76)});
      knobs.padding_top = 24;
      rows.push_back(row(RowKind::SpaceBetween, 0, {std::move(knobs), make(ItemKind::GrMeter)}));
      rows.push_back(plain({text(ItemKind::Caption, "主输出末端的限幅器：上限不超过 0 dB")}));
      break;
    }
    case EffectKind::Timefx:
      rows.push_back(row(RowKind::Wrap, 8, {chips("timefx")}));
      rows.push_back(plain({make(ItemKind::Steps, "timefx-steps", w, timefx::kCellHeight)}));
      rows.push_back(row(RowKind::Wrap, 12, {make(ItemKind::Legend)}));
      rows.push_back(row(RowKind::Wrap, 12,
                         {labelled_choice("重复单位", "repeat", 88), labelled_choice("每隔", "every", 96)}));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Multiband: {
      rows.push_back(row(RowKind::Wrap, 8, {chips("fx")}));
      // The ticks come from split_plot, the rectangle meant for the curves, so both share one
      // frequency axis. That plot ends at 71, hence texts from 73 on.
      Item split =
          graph("multiband-split", w, multiband::kSplitHeight, 72, freq_axis(multiband::split_plot(w), 73));
      // No axis texts here, so the canvas fills the item. Its plot has the same left edge and
      // width as the split above, which keeps the band borders in line.
      Item gains = graph("multiband-gains", w, multiband::kGainsHeight, multiband::kGainsHeight);
      rows.push_back(row(RowKind::Column, 2, {std::move(split), std::move(gains)}));
      std::vector<Item> bands;
      static constexpr std::array<std::pair<const char*, const char*>, 3> kBands = {
          {{"low", "低频"}, {"mid", "中频"}, {"high", "高频"}}};
      for (const auto& [prefix, name] : kBands) {
        Item col = make(ItemKind::Fields, prefix, band_column_width(w));
        col.text = name;
        for (const char* p : {"threshold", "ratio", "upward", "attack", "release", "gain"}) {
          // Joins prefix and name into the parameter id, such as "low_threshold" or "high_gain".
          // Renaming a prefix in kBands therefore changes six ids as well as the item's own.
          col.ids.push_back(std::string(prefix) + "_" + p);
        }
        bands.push_back(std::move(col));
      }
      // This gap of 8 is the one band_column_width counts on.
      rows.push_back(row(RowKind::Row, 8, std::move(bands)));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    }
    case EffectKind::Saturation:
      rows.push_back(row(RowKind::Wrap, 8, {chips("fx")}));
      rows.push_back(curve_row("saturation-curve", w));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Width: {
      rows.push_back(row(RowKind::Wrap, 8, {chips("fx")}));
      auto axis = freq_axis({1, 1, std::max(w - 2, 0.0f), 78}, 81);
      // Unlike the frequency texts at 81, these two lie inside the 80 px canvas and mark the top
      // and bottom of the vertical scale.
      axis.push_back({"200 %", 5, 2, 40, axes::Align::Start});
      axis.push_back({"0", 5, 62, 20, axes::Align::Start});
      rows.push_back(plain({graph("width-graph", w, 96, 80, std::move(axis))}));
      rows.push_back(row(RowKind::Row, 12,
                         {make(ItemKind::Toggle, "mono_bass"),
                          text(ItemKind::Caption, "低频合成单声道，外放和俱乐部都更稳")},
                         true));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    }
    case EffectKind::Transient:
      rows.push_back(row(RowKind::Wrap, 8, {chips("fx")}));
      rows.push_back(plain(
          {graph("transient-graph", w, 96, 80,
                 {{"0", 0, 81, 20, axes::Align::Start}, {"400 ms", w - 48, 81, 48, axes::Align::End}})}));
      rows.push_back(plain({knob_rows(kind, w)}));
      break;
    case EffectKind::Sweeten:
      rows.push_back(row(RowKind::Wrap, 8, {chips("fx")}));
      rows.push_back(plain({make(ItemKind::Notice)}));
      rows.push_back(plain({make(ItemKind::Loudness, "sweeten-loudness", w)}));
      rows.push_back(plain({knob_rows(kind, w)}));
      rows.push_back(plain({make(ItemKind::Summary)}));
      // The live row depends on meters being present; the summary above is shown either way.
      if (in.has_meters) rows.push_back(plain({make(ItemKind::Live)}));
      break;
    case EffectKind::Volshaper:
      rows.push_back(row(RowKind::Wrap, 8, {chips("volshaper")}));
      rows.push_back(plain({graph(
          "volshaper-graph", w, 88, 72,
          {{"1 小节", 0, 73, 60, axes::Align::Start}, {"音量 ↑", w - 60, 73, 60, axes::Align::End}})}));
      rows.push_back(row(RowKind::Wrap, 12,
                         {labelled_choice("速率", "rate", 96), labelled_choice("形状", "shape", 168)}));
      rows.push_back(plain({knob_rows(kind, w)}));
      rows.push_back(plain({text(ItemKind::Caption, "跟着拍子压低音量，不用触发轨（抽吸、门限）")}));
      break;
  }
  return p;
}

namespace {
// Lists a parent before its children and keeps the children in order, so groups appear in the
// result along with their contents.
void walk(const Item& it, std::vector<const Item*>& out) {
  out.push_back(&it);
  for (const Item& c : it.children) walk(c, out);
}
}  // namespace

// The pointers refer into `page` and own nothing. They are valid only while the page lives and its
// rows, items and children are not changed, so do not pass a temporary and keep the result.
std::vector<const Item*> flatten(const Page& page) {
  std::vector<const Item*> out;
  for (const Row& r : page.rows) {
    for (const Item& it : r.items) walk(it, out);
  }
  return out;
}

}  // namespace tavrin::app::pages::layouts
