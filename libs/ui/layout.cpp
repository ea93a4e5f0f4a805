// The flex layout of element trees.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/detail/node.hpp"
#include "ui/detail/text.hpp"
#include "ui/paint.hpp"

namespace tavrin::ui::detail {
namespace {

// Stands for unlimited room on an axis, whereas `kNone` marks a size that is not known yet. NaN
// differs even from itself, so `kNone` has to be tested with `std::isnan`.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Negative values and NaN become 0, but positive infinity passes through, so unlimited room stays
// unlimited after padding or margins are subtracted.
float nz(float v) {
  return std::isfinite(v) ? std::max(0.0F, v) : (v > 0 ? v : 0.0F);
}

// A length against a base (NaN base: percent is indefinite → none).
std::optional<float> resolve(const Length& l, float base) {
  switch (l.kind) {
    case Length::Kind::Px:
      return std::max(0.0F, l.value);
    case Length::Kind::Percent:
      // A percentage needs a finite base: 50 percent of 200 is 100, but of an unknown or unlimited
      // size it is treated like auto.
      if (std::isnan(base) || !std::isfinite(base)) return std::nullopt;
      return std::max(0.0F, base * l.value / 100.0F);
    case Length::Kind::Auto:
      break;
  }
  return std::nullopt;
}

// An empty field means auto, or a percentage whose base is not definite.
struct Resolved {
  std::optional<float> w, h, min_w, min_h, max_w, max_h, basis;
};

// Widths resolve against `base_w` and heights against `base_h`; the basis follows the main axis,
// so `row` decides which of the two it uses.
Resolved resolve_sizes(const Style& s, float base_w, float base_h, bool row) {
  Resolved r;
  r.w = resolve(s.width, base_w);
  r.h = resolve(s.height, base_h);
  r.min_w = resolve(s.min_width, base_w);
  r.min_h = resolve(s.min_height, base_h);
  r.max_w = resolve(s.max_width, base_w);
  r.max_h = resolve(s.max_height, base_h);
  r.basis = resolve(s.basis, row ? base_w : base_h);
  return r;
}

// The minimum is applied last and wins a conflict: 100 with a maximum of 60 and a minimum of 80
// gives 80.
float clampv(float v, std::optional<float> lo, std::optional<float> hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return std::max(0.0F, v);
}

// Declared early because `measure` and `compute` call each other through the tree. `kw` and `kh`
// are known outer sizes or NaN, `aw` and `ah` the room available; only with `perform` are the
// box's size and its children's positions written.
Size compute(Node& n, float kw, float kh, float aw, float ah, bool perform, std::uint64_t gen);

// Sets inherited text styles for the subtree.
void resolve_text(Node& n, const TextStyle& parent) {
  // Starts from the parent's resolved style and lays the node's own settings over it, so this must
  // run from the top down and before any text is measured. It also refreshes the children's parent
  // pointers.
  n.text_style = parent;
  n.style.text.apply_to(n.text_style);
  for (auto& c : n.children) {
    c->parent = &n;
    resolve_text(*c, n.text_style);
  }
}

// Answers a size query without placing anything. One layout pass asks the same node for its size
// several times, and the cache keeps those repeats from walking the subtree again.
Size measure(Node& n, float kw, float kh, float aw, float ah, std::uint64_t gen) {
  // A new generation number discards sizes from an earlier pass; callers must therefore pass a
  // different number once styles or content have changed.
  if (n.cache_gen != gen) {
    n.cache.clear();
    n.cache_gen = gen;
  }
  // Unknown sizes are NaN and would never compare equal with `==` alone, so those queries would
  // always miss.
  auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (auto& e : n.cache) {
    if (same(e.kw, kw) && same(e.kh, kh) && same(e.aw, aw) && same(e.ah, ah)) return e.size;
  }
  Size s = compute(n, kw, kh, aw, ah, false, gen);
  // Once eight entries are stored, further queries are computed but not kept; nothing is evicted
  // within a generation.
  if (n.cache.size() < 8) n.cache.push_back({kw, kh, aw, ah, s});
  return s;
}

// One child during layout. `base` is the size before limits, `hyp` the same after them, and
// `target` the final main size; none of them includes margins. `cross` is NaN while unknown and
// briefly negative as a marker in `cross_sizes`.
struct Item {
  Node* node;
  Resolved r;
  float m_main_s, m_main_e, m_cross_s, m_cross_e;
  float base = 0, hyp = 0, target = 0;
  std::optional<float> min_main, max_main, min_cross, max_cross, cross_spec;
  bool frozen = false;
  float cross = 0;
  Align align = Align::Stretch;
  float outer_main() const { return target + m_main_s + m_main_e; }
};

void place_absolute(Node& n, Node& c, float w, float h, std::uint64_t gen, bool perform) {
  // Against the padding box.
  const auto& bw = n.style.border_widths;
  const float pbw = std::max(0.0F, w - bw.left - bw.right);
  const float pbh = std::max(0.0F, h - bw.top - bw.bottom);
  const auto& s = c.style;
  Resolved r = resolve_sizes(s, pbw, pbh, true);
  auto l = resolve(s.inset.left, pbw), rt = resolve(s.inset.right, pbw);
  auto t = resolve(s.inset.top, pbh), b = resolve(s.inset.bottom, pbh);
  // Negative insets are allowed for absolute placement.
  auto raw = [](const Length& len, float base) -> std::optional<float> {
    if (len.kind == Length::Kind::Px) return len.value;
    if (len.kind == Length::Kind::Percent && std::isfinite(base)) return base * len.value / 100.0F;
    return std::nullopt;
  };
  l = raw(s.inset.left, pbw);
  rt = raw(s.inset.right, pbw);
  t = raw(s.inset.top, pbh);
  b = raw(s.inset.bottom, pbh);
  const auto& m = s.margin;
  // An explicit size comes first, then the span between two opposite insets, then the measured
  // content. With a padding box 300 wide, left 10, right 20 and no margins, the width is 270.
  float cw = kNone, ch = kNone;
  if (r.w)
    cw = *r.w;
  else if (l && rt)
    cw = std::max(0.0F, pbw - *l - *rt - m.left - m.right);
  if (r.h)
    ch = *r.h;
  else if (t && b)
    ch = std::max(0.0F, pbh - *t - *b - m.top - m.bottom);
  if (std::isnan(cw) || std::isnan(ch)) {
    // A dimension that is already known is passed as fixed, so text, for example, gets its height
    // from the real width.
    Size sz = measure(c, cw, ch, std::isnan(cw) ? pbw : cw, std::isnan(ch) ? pbh : ch, gen);
    if (std::isnan(cw)) cw = sz.width;
    if (std::isnan(ch)) ch = sz.height;
  }
  cw = clampv(cw, r.min_w, r.max_w);
  ch = clampv(ch, r.min_h, r.max_h);
  // Without insets the child sits at the parent's content corner, inside the padding. An inset
  // replaces that and counts from the inner edge of the border.
  float x = bw.left + n.style.padding.left + m.left;
  float y = bw.top + n.style.padding.top + m.top;
  // Left wins when both sides are set. With a left border of 2, a padding box of 300, right 10, no
  // margin and a width of 50, x becomes 2 + 300 - 10 - 50 = 242.
  if (l)
    x = bw.left + *l + m.left;
  else if (rt)
    x = bw.left + pbw - *rt - m.right - cw;
  if (t)
    y = bw.top + *t + m.top;
  else if (b)
    y = bw.top + pbh - *b - m.bottom - ch;
  c.local = {x, y};
  c.size = {cw, ch};
  if (perform) compute(c, cw, ch, cw, ch, true, gen);
}

// A text node's size: its lines within the width it has.
Size text_size(const Node& n, float kw, float kh, float aw, float pbx, float pby) {
  const TextStyle& ts = n.text_style;
  // A known width takes precedence over the available one; either way padding and borders come off
  // before the text is broken.
  float limit = !std::isnan(kw) ? kw - pbx : aw - pbx;
  // Written as a negated comparison so that a NaN limit also becomes unlimited.
  if (ts.white_space == WhiteSpace::NoWrap || !(limit < kInf)) limit = kInf;
  float w = 0;
  std::size_t line_count = 1;
  if (limit == kInf && n.text.find('\n') == std::string::npos) {
    w = text_width(n.text, ts);  // one line: no breaking needed
  } else {
    const auto& lines = wrap_text(n.text, ts, std::max(0.0F, limit));
    for (auto& l : lines) w = std::max(w, l.width);
    // Empty text still takes the height of one line.
    line_count = std::max<std::size_t>(1, lines.size());
  }
  const float h = ts.line_height * static_cast<float>(line_count);
  // Known dimensions are returned as given, even when the text needs more room.
  return {!std::isnan(kw) ? kw : nz(w + pbx), !std::isnan(kh) ? kh : nz(h + pby)};
}

// One box's flex (or block) layout in progress: its axes, the room it gives, its items and lines.
struct Flow {
  // Refers to the node's own style, so the node has to outlive the flow.
  const Style& s;
  bool row, block, scroll_main, scroll_cross;
  // The `_def` values are NaN when the box's size is not known. The `_avail` values then hold the
  // room offered, which may be infinite.
  float inner_main_def, inner_cross_def, inner_main_avail, inner_cross_avail;
  float base_w, base_h, main_gap, cross_gap;
  std::uint64_t gen;
  // `lines` refers to these by index, so the order must not change after `break_lines`.
  std::vector<Item> items;
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end) of items
  std::vector<float> line_used, line_cross;
  float used_main_max = 0;
};

// The in-flow children with their hypothetical main sizes (and cross sizes when known already).
void collect_items(Node& n, Flow& f) {
  const Style& s = f.s;
  const bool row = f.row, block = f.block;
  const float base_w = f.base_w, base_h = f.base_h, inner_cross_def = f.inner_cross_def;
  const float inner_cross_avail = f.inner_cross_avail;
  const std::uint64_t gen = f.gen;
  auto& items = f.items;
  items.reserve(n.children.size());
  for (auto& cp : n.children) {
    Node& c = *cp;
    // Absolute children are placed later by `place_items`, and deferred ones take no part in this
    // box's layout.
    if (c.style.position == Position::Absolute || c.deferred) continue;
    Item it;
    it.node = &c;
    it.r = resolve_sizes(c.style, base_w, base_h, row);
    const auto& m = c.style.margin;
    it.m_main_s = row ? m.left : m.top;
    it.m_main_e = row ? m.right : m.bottom;
    it.m_cross_s = row ? m.top : m.left;
    it.m_cross_e = row ? m.bottom : m.right;
    const auto main_spec = row ? it.r.w : it.r.h;
    it.cross_spec = row ? it.r.h : it.r.w;
    it.min_main = row ? it.r.min_w : it.r.min_h;
    it.max_main = row ? it.r.max_w : it.r.max_h;
    it.min_cross = row ? it.r.min_h : it.r.min_w;
    it.max_cross = row ? it.r.max_h : it.r.max_w;
    it.align = c.style.align_self.value_or(s.align_items.value_or(Align::Stretch));
    if (block) it.align = Align::Stretch;
    // The cross size known before the main size: explicit, or stretched to a definite line.
    float known_cross = kNone;
    // Stretching early is limited to boxes that do not wrap, since with several lines the line's
    // cross size is only found after its items are measured.
    if (it.cross_spec)
      known_cross = clampv(*it.cross_spec, it.min_cross, it.max_cross);
    else if (it.align == Align::Stretch && !std::isnan(inner_cross_def) && !s.wrap)
      known_cross = clampv(inner_cross_def - it.m_cross_s - it.m_cross_e, it.min_cross, it.max_cross);
    // The basis outranks an explicit main size, but block layout ignores it.
    if (it.r.basis && !block)
      it.base = *it.r.basis;
    else if (main_spec)
      it.base = *main_spec;
    else {
      // The content basis is the max-content size: measured without a limit on the main axis.
      const float am = kInf;
      const float ac =
          !std::isnan(known_cross) ? known_cross : nz(inner_cross_avail - it.m_cross_s - it.m_cross_e);
      Size sz =
          row ? measure(c, kNone, known_cross, am, ac, gen) : measure(c, known_cross, kNone, ac, am, gen);
      it.base = row ? sz.width : sz.height;
    }
    // With a base of 300 and a maximum of 200 this is 200. The unclamped base is kept because
    // `resolve_flexible` distributes space from it.
    it.hyp = clampv(it.base, it.min_main, it.max_main);
    it.target = it.hyp;
    it.cross = known_cross;  // NaN when unknown yet
    items.push_back(it);
  }
}

// Items into lines: one, or as many as a wrapping box needs.
void break_lines(Flow& f) {
  const auto& items = f.items;
  const float main_gap = f.main_gap, inner_main_avail = f.inner_main_avail;
  auto& lines = f.lines;
  // Wrapping needs a finite limit; with unlimited room everything stays on one line.
  if (f.s.wrap && !f.block && std::isfinite(inner_main_avail) && !items.empty()) {
    std::size_t start = 0;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float o = items[i].hyp + items[i].m_main_s + items[i].m_main_e;
      const float add = (i > start ? main_gap : 0) + o;
      // The first item of a line is accepted whatever its size, so no line is empty and an
      // oversized item gets one to itself. The 0.01 absorbs rounding. With room for 100, a gap of
      // 10 and three items of 45, two fit exactly (45 + 55) and the third starts a new line.
      if (i > start && used + add > inner_main_avail + 0.01F) {
        lines.emplace_back(start, i);
        start = i;
        used = o;
      } else {
        used += add;
      }
    }
    lines.emplace_back(start, items.size());
  } else {
    // A box without items still gets one empty line, which later takes on a definite cross size.
    lines.emplace_back(0, items.size());
  }
}

// The automatic minimum of a shrinking item: its min-content size (0 when it clips).
void min_content(Item& it, const Flow& f) {
  const auto& cs = it.node->style;
  const auto ov = f.row ? cs.overflow_x : cs.overflow_y;
  // A clipping or scrolling item may shrink to nothing, as its content need not stay visible.
  if (ov != Overflow::Visible) {
    it.min_main = 0.0F;
    return;
  }
  // Zero room on the main axis makes text wrap as tightly as it can, which yields the smallest
  // content size.
  Size mc = f.row ? measure(*it.node, kNone, it.cross, 0, nz(f.inner_cross_avail), f.gen)
                  : measure(*it.node, it.cross, kNone, nz(f.inner_cross_avail), 0, f.gen);
  float mcv = f.row ? mc.width : mc.height;
  const auto main_spec = f.row ? it.r.w : it.r.h;
  // An explicit size caps the automatic minimum: content of 120 in an item 80 wide gives 80.
  if (main_spec) mcv = std::min(mcv, *main_spec);
  it.min_main = mcv;
}

// Grows or shrinks the items of [b, e) to `target`, freezing those their limits hold.
void resolve_flexible(Flow& f, std::size_t b, std::size_t e, float target, float gaps, float sum_hyp) {
  auto& items = f.items;
  const bool growing = sum_hyp < target;
  for (std::size_t i = b; i < e; ++i) {
    auto& it = items[i];
    const auto& cs = it.node->style;
    // Items without a factor for this direction are fixed at once, as are those whose limits
    // already moved them the opposite way: held down by a maximum when growing, or raised by a
    // minimum when shrinking.
    it.frozen = growing ? (cs.grow <= 0 || it.base > it.hyp) : (cs.shrink <= 0 || it.base < it.hyp);
    if (!growing && !it.frozen && !it.min_main) min_content(it, f);
    it.target = it.hyp;
  }
  // Each pass that finds a net violation freezes the items causing it and shares the space again
  // among the rest. The cap bounds the loop; items still unfrozen then keep their latest clamped
  // size.
  for (int guard = 0; guard < 32; ++guard) {
    float free_space = target - gaps;
    float sum_factor = 0;
    bool any_unfrozen = false;
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      if (it.frozen)
        free_space -= it.target + it.m_main_s + it.m_main_e;
      else {
        any_unfrozen = true;
        free_space -= it.base + it.m_main_s + it.m_main_e;
        // Shrinking is weighted by size: items of 300 and 100 with equal factors that are 80 too
        // long together lose 60 and 20.
        sum_factor += growing ? it.node->style.grow : it.node->style.shrink * it.base;
      }
    }
    if (!any_unfrozen) break;
    float total_violation = 0;
    std::vector<float> raw(e - b, 0);
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      if (it.frozen) continue;
      float size = it.base;
      if (sum_factor > 0) {
        // Grow factors that add up to less than 1 hand out only that share: a lone item with 0.5
        // takes 50 of 100 free pixels.
        if (growing)
          size = it.base + free_space * it.node->style.grow / sum_factor * std::min(1.0F, sum_factor);
        else
          size = it.base + free_space * (it.node->style.shrink * it.base) / sum_factor;
      }
      raw[i - b] = size;
      const float clamped = clampv(size, it.min_main, it.max_main);
      total_violation += clamped - size;
      it.target = clamped;
    }
    // When raised and lowered items cancel out, the line already adds up and all sizes stand.
    if (std::fabs(total_violation) < 1e-4F) {
      for (std::size_t i = b; i < e; ++i) items[i].frozen = true;
      break;
    }
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      if (it.frozen) continue;
      // Only the side that dominates is frozen. Take a target of 300 and two items growing equally
      // from 0, the first with a maximum of 100: both get 150, the first is cut to 100, the total
      // is -50, so it freezes and the second gets 200 in the next pass.
      if (total_violation > 0 && it.target > raw[i - b]) it.frozen = true;
      if (total_violation < 0 && it.target < raw[i - b]) it.frozen = true;
    }
  }
}

// The main sizes, line by line.
void main_sizes(Flow& f) {
  const auto& items = f.items;
  const float main_gap = f.main_gap;
  f.line_used.assign(f.lines.size(), 0);
  for (std::size_t li = 0; li < f.lines.size(); ++li) {
    auto [b, e] = f.lines[li];
    // The check also keeps the unsigned `e - b - 1` from wrapping around on an empty line.
    const float gaps = e > b ? main_gap * static_cast<float>(e - b - 1) : 0;
    float sum_hyp = gaps;
    for (std::size_t i = b; i < e; ++i) sum_hyp += items[i].hyp + items[i].m_main_s + items[i].m_main_e;
    float target;
    // A box of unknown size fits its content, but does not exceed the finite room it was offered.
    if (!std::isnan(f.inner_main_def))
      target = f.inner_main_def;
    else
      target = std::isfinite(f.inner_main_avail) ? std::min(sum_hyp, f.inner_main_avail) : sum_hyp;
    // Block and scrolling boxes let their content run past the end instead of squeezing it.
    if (f.block || f.scroll_main) target = std::max(target, sum_hyp);
    if (!f.block && e > b) resolve_flexible(f, b, e, target, gaps, sum_hyp);
    float used = gaps;
    for (std::size_t i = b; i < e; ++i) used += items[i].outer_main();
    f.line_used[li] = used;
    f.used_main_max = std::max(f.used_main_max, used);
  }
}

// The cross sizes of items and lines; stretched items take their line's.
void cross_sizes(Flow& f) {
  const bool row = f.row, scroll_cross = f.scroll_cross;
  const float inner_cross_avail = f.inner_cross_avail, inner_cross_def = f.inner_cross_def;
  const std::uint64_t gen = f.gen;
  const auto& lines = f.lines;
  auto& items = f.items;
  auto& line_cross = f.line_cross;
  line_cross.assign(lines.size(), 0);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    auto [b, e] = lines[li];
    float lc = 0;
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      // Measured only now because the cross size can depend on the final main size, as the height
      // of wrapped text does on its width.
      if (std::isnan(it.cross)) {
        const float ac = nz(inner_cross_avail - it.m_cross_s - it.m_cross_e);
        Size sz = row ? measure(*it.node, it.target, kNone, it.target, scroll_cross ? kInf : ac, gen)
                      : measure(*it.node, kNone, it.target, scroll_cross ? kInf : ac, it.target, gen);
        it.cross = clampv(row ? sz.height : sz.width, it.min_cross, it.max_cross);
        // Encodes a natural size of 20 as -21. The extra 1 keeps a size of 0 distinguishable, and
        // the line height below decodes it again with -(-21 + 1) = 20.
        if (it.align == Align::Stretch && !it.cross_spec) it.cross = -it.cross - 1;  // marker: stretch later
      }
      const float c = it.cross < 0 ? -(it.cross + 1) : it.cross;
      lc = std::max(lc, c + it.m_cross_s + it.m_cross_e);
    }
    // A lone line fills a definite cross size, which gives alignment and stretching the whole box
    // to work with.
    if (lines.size() == 1 && !std::isnan(inner_cross_def)) lc = inner_cross_def;
    line_cross[li] = lc;
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      // Stretched items fill the line less their margins, though their own limits may still hold
      // them smaller or larger.
      if (it.cross < 0) it.cross = clampv(lc - it.m_cross_s - it.m_cross_e, it.min_cross, it.max_cross);
    }
  }
}

// Positions the items along their lines and the absolute children against the box, laying each out;
// records the content extent.
void place_items(Node& n, Flow& f, Size result, float pb_main) {
  const Style& s = f.s;
  const auto& pad = s.padding;
  const auto& bw = s.border_widths;
  const bool row = f.row, block = f.block;
  const float main_gap = f.main_gap, cross_gap = f.cross_gap;
  const std::uint64_t gen = f.gen;
  const auto& lines = f.lines;
  const auto& line_used = f.line_used;
  const auto& line_cross = f.line_cross;
  auto& items = f.items;
  const float inner_main = nz((row ? result.width : result.height) - pb_main);
  const float start_main = row ? pad.left + bw.left : pad.top + bw.top;
  const float start_cross = row ? pad.top + bw.top : pad.left + bw.left;
  float cross_pos = start_cross;
  float extent_main = 0, extent_cross = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    auto [b, e] = lines[li];
    const std::size_t count = e - b;
    float free_space = inner_main - line_used[li];
    float pos = start_main, between = main_gap;
    // When the items overfill the line, justification is skipped and they run over at the end.
    if (free_space > 0 && count > 0) {
      switch (block ? Justify::Start : s.justify) {
        case Justify::Start:
          break;
        case Justify::End:
          pos += free_space;
          break;
        case Justify::Center:
          pos += free_space / 2;
          break;
        // Free space of 60 with three items adds 30 to each of the two gaps; a single item stays
        // at the start.
        case Justify::SpaceBetween:
          if (count > 1) between += free_space / static_cast<float>(count - 1);
          break;
        // The same 60 gives each item 20, half on either side, so the outer edges get 10.
        case Justify::SpaceAround:
          pos += free_space / static_cast<float>(count) / 2;
          between += free_space / static_cast<float>(count);
          break;
        // Here the 60 is split into four equal parts of 15, edges included.
        case Justify::SpaceEvenly:
          pos += free_space / static_cast<float>(count + 1);
          between += free_space / static_cast<float>(count + 1);
          break;
      }
    }
    for (std::size_t i = b; i < e; ++i) {
      auto& it = items[i];
      pos += it.m_main_s;
      float cp = cross_pos + it.m_cross_s;
      // Negative when the item is larger than its line; end and centre alignment then move it out
      // past the line's start.
      const float room = line_cross[li] - it.m_cross_s - it.m_cross_e - it.cross;
      if (it.align == Align::End)
        cp += room;
      else if (it.align == Align::Center)
        cp += room / 2;
      Node& c = *it.node;
      // Positions are relative to this box's border corner and ignore scrolling, which `finish`
      // applies later.
      c.local = row ? Point{pos, cp} : Point{cp, pos};
      c.size = row ? Size{it.target, it.cross} : Size{it.cross, it.target};
      // Both sizes are fixed by now, so the child lays out its own children in exactly this box.
      compute(c, c.size.width, c.size.height, c.size.width, c.size.height, true, gen);
      extent_main = std::max(extent_main, pos + it.target + it.m_main_e);
      extent_cross = std::max(extent_cross, cp + it.cross + it.m_cross_e);
      pos += it.target + it.m_main_e + between;
    }
    cross_pos += line_cross[li] + cross_gap;
  }
  // These run after the flow and do not move it, but they do extend the content that can be
  // scrolled to.
  for (auto& cp : n.children) {
    if (cp->deferred) continue;
    if (cp->style.position == Position::Absolute) {
      place_absolute(n, *cp, result.width, result.height, gen, true);
      extent_main = std::max(extent_main, row ? cp->local.x + cp->size.width : cp->local.y + cp->size.height);
      extent_cross =
          std::max(extent_cross, row ? cp->local.y + cp->size.height : cp->local.x + cp->size.width);
    }
  }
  // Content extent measured from the border box origin, plus the end padding.
  const float cm = extent_main + (row ? pad.right : pad.bottom);
  const float cc = extent_cross + (row ? pad.bottom : pad.right);
  n.content = row ? Size{cm, cc} : Size{cc, cm};
}

Size compute(Node& n, float kw, float kh, float aw, float ah, bool perform, std::uint64_t gen) {
  const Style& s = n.style;
  const auto& pad = s.padding;
  const auto& bw = s.border_widths;
  const float pbx = pad.left + pad.right + bw.left + bw.right;
  const float pby = pad.top + pad.bottom + bw.top + bw.bottom;
  // Text returns before any size is recorded, so whoever places a text node must set its `size`,
  // as `place_items` does.
  if (n.kind == NodeKind::Text) return text_size(n, kw, kh, aw, pbx, pby);

  // Block boxes and flex columns share the vertical main axis.
  const bool row = s.display == Display::Flex && s.direction == Direction::Row;
  const float k_main = row ? kw : kh, k_cross = row ? kh : kw;
  const float a_main = row ? aw : ah, a_cross = row ? ah : aw;
  const float pb_main = row ? pbx : pby, pb_cross = row ? pby : pbx;
  const float inner_main_def = std::isnan(k_main) ? kNone : nz(k_main - pb_main);
  const float inner_cross_def = std::isnan(k_cross) ? kNone : nz(k_cross - pb_cross);
  // The percentage bases come from the definite sizes alone, so a child's percentage of a box
  // still being measured counts as auto.
  Flow f{.s = s,
         .row = row,
         .block = s.display == Display::Block,
         .scroll_main = (row ? s.overflow_x : s.overflow_y) == Overflow::Scroll,
         .scroll_cross = (row ? s.overflow_y : s.overflow_x) == Overflow::Scroll,
         .inner_main_def = inner_main_def,
         .inner_cross_def = inner_cross_def,
         .inner_main_avail = !std::isnan(inner_main_def) ? inner_main_def : nz(a_main - pb_main),
         .inner_cross_avail = !std::isnan(inner_cross_def) ? inner_cross_def : nz(a_cross - pb_cross),
         .base_w = row ? inner_main_def : inner_cross_def,
         .base_h = row ? inner_cross_def : inner_main_def,
         .main_gap = row ? s.column_gap : s.row_gap,
         .cross_gap = row ? s.row_gap : s.column_gap,
         .gen = gen,
         .items = {},
         .lines = {},
         .line_used = {},
         .line_cross = {},
         .used_main_max = 0};
  // The order is fixed: lines need the hypothetical sizes, the main sizes need the lines, and the
  // cross sizes need the final main sizes.
  collect_items(n, f);
  break_lines(f);
  main_sizes(f);
  cross_sizes(f);
  float total_cross = 0;
  for (std::size_t li = 0; li < f.lines.size(); ++li)
    total_cross += f.line_cross[li] + (li > 0 ? f.cross_gap : 0);

  const float out_main = !std::isnan(k_main) ? k_main : nz(f.used_main_max + pb_main);
  const float out_cross = !std::isnan(k_cross) ? k_cross : nz(total_cross + pb_cross);
  Size result = row ? Size{out_main, out_cross} : Size{out_cross, out_main};
  // Keeps a box marked `line_box` at least one text line high when its height is open: a line
  // height of 20 with 8 of vertical padding and borders gives 28.
  if (n.line_box && std::isnan(kh)) result.height = std::max(result.height, n.text_style.line_height + pby);

  // A measuring call ends here and leaves size, content extent and child positions as they were.
  if (!perform) return result;
  n.size = result;
  place_items(n, f, result, pb_main);
  return result;
}

// Window coordinates, scrolling and scroll handles.
void finish(Node& n, Point origin) {
  n.bounds = {origin.x, origin.y, n.size.width, n.size.height};
  Point scroll{0, 0};
  if (n.scroll) {
    auto& st = n.scroll->state();
    const auto& bw = n.style.border_widths;
    const float vw = std::max(0.0F, n.size.width - bw.left - bw.right);
    const float vh = std::max(0.0F, n.size.height - bw.top - bw.bottom);
    // The content extent counts from the border corner, so the leading border is taken off.
    // Content of 500 in a box 202 high with borders of 1 shows 200 and scrolls by at most 299.
    st.max_offset = {
        n.style.overflow_x == Overflow::Scroll ? std::max(0.0F, n.content.width - bw.left - vw) : 0.0F,
        n.style.overflow_y == Overflow::Scroll ? std::max(0.0F, n.content.height - bw.top - vh) : 0.0F};
    if (st.scroll_to && *st.scroll_to < n.children.size()) {
      // Least scroll that shows the whole child.
      const Node& c = *n.children[*st.scroll_to];
      const float top = c.local.y - bw.top, bottom = c.local.y + c.size.height - bw.top;
      const float left = c.local.x - bw.left, right = c.local.x + c.size.width - bw.left;
      // A child above the view is aligned to its top and one below to its bottom; a child already
      // in view causes no movement.
      if (top < st.offset.y)
        st.offset.y = top;
      else if (bottom > st.offset.y + vh)
        st.offset.y = bottom - vh;
      if (left < st.offset.x)
        st.offset.x = left;
      else if (right > st.offset.x + vw)
        st.offset.x = right - vw;
    }
    // The request is used up even when its index was out of range, so it cannot fire in a later
    // pass.
    st.scroll_to.reset();
    // Clamped after the request and on every pass, so an offset left over from longer content is
    // pulled back.
    st.offset.x = std::clamp(st.offset.x, 0.0F, st.max_offset.x);
    st.offset.y = std::clamp(st.offset.y, 0.0F, st.max_offset.y);
    st.bounds = n.bounds;
    scroll = st.offset;
    st.children.clear();
  }
  for (auto& c : n.children) {
    if (c->deferred) continue;
    // The scroll offset is subtracted from each child's position, absolute ones included, and
    // carries down the subtree through the origin.
    finish(*c, {origin.x + c->local.x - scroll.x, origin.y + c->local.y - scroll.y});
    if (n.scroll) n.scroll->state().children.push_back(c->bounds);
  }
}

}  // namespace

void layout_root(Node& root, Size viewport, std::uint64_t gen) {
  TextStyle base;
  root.parent = nullptr;
  resolve_text(root, base);
  Resolved r = resolve_sizes(root.style, viewport.width, viewport.height, true);
  // Unlike a layer, a root with automatic size fills the viewport.
  const float w = clampv(r.w.value_or(viewport.width), r.min_w, r.max_w);
  const float h = clampv(r.h.value_or(viewport.height), r.min_h, r.max_h);
  root.local = {0, 0};
  root.size = {w, h};
  compute(root, w, h, w, h, true, gen);
  // Must follow `compute`, because it turns the sizes and local positions recorded there into
  // window coordinates.
  finish(root, {0, 0});
}

void layout_layer(Node& layer, Size viewport, std::uint64_t gen) {
  // Inherited text style comes from the layer's place in the tree (already resolved by its parent).
  TextStyle parent_style = layer.parent ? layer.parent->text_style : TextStyle{};
  resolve_text(layer, parent_style);
  Resolved r = resolve_sizes(layer.style, viewport.width, viewport.height, true);
  float w = r.w.value_or(kNone), h = r.h.value_or(kNone);
  if (std::isnan(w) || std::isnan(h)) {
    // Open dimensions shrink to the content, with the viewport as the available room.
    Size sz = measure(layer, w, h, viewport.width, viewport.height, gen);
    if (std::isnan(w)) w = sz.width;
    if (std::isnan(h)) h = sz.height;
  }
  w = clampv(w, r.min_w, r.max_w);
  h = clampv(h, r.min_h, r.max_h);
  layer.size = {w, h};
  compute(layer, w, h, w, h, true, gen);
  // A positioned layer keeps its insets against the window.
  float x = 0, y = 0;
  // Only pixel values for left and top move the layer; with other kinds that coordinate stays 0.
  if (layer.style.inset.left.kind == Length::Kind::Px) x = layer.style.inset.left.value;
  if (layer.style.inset.top.kind == Length::Kind::Px) y = layer.style.inset.top.value;
  layer.local = {x, y};
  finish(layer, {x, y});
}

}  // namespace tavrin::ui::detail
