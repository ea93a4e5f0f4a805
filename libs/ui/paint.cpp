/*
 * Measures, wraps and draws text, and paints boxes, lines, hatching, shadows, icons and images
 * through the QPainter held in a PaintContext. Text work goes from a TextStyle to a cached font
 * entry, whose id then forms part of the keys for widths, wrapped lines and prepared text. The box
 * and shadow methods snap to device pixels and, where the shape allows, copy small pictures
 * rendered once per look; other shapes are drawn as paths. The caches are thread-local, and those
 * with a size limit are emptied whole when they pass it, so references into them must not be kept
 * across later calls.
 */
#include "ui/paint.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QStaticText>
#include <QSvgRenderer>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "ui/application.hpp"
#include "ui/detail/paint_context.hpp"
#include "ui/detail/text.hpp"

namespace tavrin::ui {
namespace detail {
namespace {

struct FontEntry {
  QFont font;
  QFontMetricsF metrics{QFont()};
  float digit_advance = 0;               // the widest digit (tabular figures take this each)
  std::array<float, 10> digit_widths{};  // each digit's own advance
  // Stands for the font in text keys. clear_text_cache does not restart the numbering, so a label
  // image kept under an old id is not mistaken for text in a newer font.
  int id = 0;
};

// An empty family is replaced by the default name, so a style that spells out the default shares
// its entry. The size is counted in quarter pixels (13.25 becomes 53), and the separators keep
// neighbouring fields from running together.
std::string font_key(const TextStyle& s) {
  std::string k = s.family.empty() ? default_font_family() : s.family;
  k += '\x1f';
  k += std::to_string(static_cast<int>(std::lround(s.size * 4)));
  k += '\x1f';
  k += std::to_string(s.weight);
  k += s.italic ? "i" : "n";
  return k;
}

struct TextCache {
  std::unordered_map<std::string, FontEntry> fonts;
  std::unordered_map<std::string, float> widths;
  struct Static {
    QStaticText text;
    float ascent;  // the laid-out line's ascent (fallback fonts included)
  };
  std::unordered_map<std::string, Static> statics;
  std::unordered_map<std::string, std::vector<TextLine>> wraps;
  int next_font = 1;
  // Runs before an insertion and empties a whole map instead of tracking the age of entries. The
  // fonts are not trimmed, because references to them are held across calls that trim: wrap_text
  // keeps its FontEntry while it measures each line, and font_entry keeps pointers in its recent
  // list.
  void trim() {
    if (widths.size() > 20000) widths.clear();
    if (statics.size() > 8000) statics.clear();
    if (wraps.size() > 4000) wraps.clear();
  }
};

// One cache per thread, so no lock is needed; the references handed out belong to the calling
// thread.
TextCache& cache() {
  thread_local TextCache c;
  return c;
}

const FontEntry& font_entry_slow(const TextStyle& s);

// The last few fonts used, compared field by field: most calls hit here without building a key.
const FontEntry& font_entry(const TextStyle& s) {
  struct Recent {
    std::string family;
    float size = -1;
    int weight = 0;
    bool italic = false;
    const FontEntry* entry = nullptr;
  };
  thread_local std::array<Recent, 8> recent;
  thread_local std::size_t next = 0;
  thread_local const void* fonts_identity = nullptr;
  auto& c = cache();
  // The recent list points into c.fonts. An empty map means it was cleared since the last call and
  // the pointers lead nowhere, so they are dropped before any is compared.
  if (fonts_identity != static_cast<const void*>(&c) || c.fonts.empty()) {
    for (auto& r : recent) r.entry = nullptr;
    fonts_identity = &c;
  }
  for (auto& r : recent) {
    if (r.entry && r.size == s.size && r.weight == s.weight && r.italic == s.italic && r.family == s.family)
      return *r.entry;
  }
  const FontEntry& e = font_entry_slow(s);
  // Slots are reused in turn: the ninth different style takes the place of the first.
  auto& slot = recent[next++ % recent.size()];
  slot = {s.family, s.size, s.weight, s.italic, &e};
  return e;
}

const FontEntry& font_entry_slow(const TextStyle& s) {
  auto& c = cache();
  std::string key = font_key(s);
  auto it = c.fonts.find(key);
  if (it != c.fonts.end()) return it->second;
  FontEntry e;
  const std::string& family = s.family.empty() ? default_font_family() : s.family;
  if (!family.empty()) e.font.setFamily(qstr(family));
  // Qt does not accept a pixel size of zero or less, so a tiny size becomes 1; sizes are rounded
  // to whole pixels, and weights outside 100 to 900 are pulled to the nearer end.
  e.font.setPixelSize(std::max(1, static_cast<int>(std::lround(s.size))));
  e.font.setWeight(static_cast<QFont::Weight>(std::clamp(s.weight, 100, 900)));
  e.font.setItalic(s.italic);
  e.font.setKerning(true);
  e.metrics = QFontMetricsF(e.font);
  // Measured once per font, so tabular text needs no metrics call per digit. The widest digit sets
  // the cell that each digit will occupy.
  for (char d = '0'; d <= '9'; ++d) {
    const auto adv = static_cast<float>(e.metrics.horizontalAdvance(QChar(d)));
    e.digit_widths[static_cast<std::size_t>(d - '0')] = adv;
    e.digit_advance = std::max(e.digit_advance, adv);
  }
  e.id = c.next_font++;
  // An unordered_map does not move its elements when it grows, so this reference and the pointers
  // in the recent list outlast later insertions; only clearing the map ends them.
  return c.fonts.emplace(std::move(key), std::move(e)).first->second;
}

// Colour is not part of the key, as it does not change the width. Font 3 with tabular figures and
// the text "12" gives "3t", the separator and "12"; with proportional figures it starts "3p",
// since the same text can then be narrower.
std::string text_key(const FontEntry& f, const TextStyle& s, std::string_view t) {
  std::string k = std::to_string(f.id);
  k += s.tabular ? 't' : 'p';
  k += '\x1f';
  k.append(t);
  return k;
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Runs of digits and of other text (tabular layout).
template <class F>
void for_runs(std::string_view t, F&& f) {
  // i marks the start of a run and j its end: "-12.5 dB" is handed on as "-", "12", ".", "5" and "
  // dB". An empty text yields no run.
  std::size_t i = 0;
  while (i < t.size()) {
    const bool d = is_digit(t[i]);
    std::size_t j = i;
    while (j < t.size() && is_digit(t[j]) == d) ++j;
    f(t.substr(i, j - i), d);
    i = j;
  }
}

// Measures without the cache. With tabular figures each digit counts as the widest one, so "11"
// and "88" are equally wide and a changing number does not shift what follows it. With a digit
// cell of 8, "1:05" is 8 plus the width of ":" plus 16. Other runs are measured whole, so kerning
// acts within them but not across a digit.
float raw_width(const FontEntry& f, const TextStyle& s, std::string_view t) {
  if (!s.tabular) return static_cast<float>(f.metrics.horizontalAdvance(qstr(t)));
  float w = 0;
  for_runs(t, [&](std::string_view run, bool digits) {
    w += digits ? f.digit_advance * static_cast<float>(run.size())
                : static_cast<float>(f.metrics.horizontalAdvance(qstr(run)));
  });
  return w;
}

// Skips the UTF-8 continuation bytes (10xxxxxx), so the result is the start of the next code point
// or the end of the text: in "éa", 0 leads to 2 and 2 leads to 3. Cutting at these offsets does
// not split a character's bytes.
std::size_t next_cp(std::string_view t, std::size_t i) {
  if (i >= t.size()) return t.size();
  ++i;
  while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

// The reference holds until clear_text_cache is called on this thread.
const QFont& font_for(const TextStyle& s) {
  return font_entry(s).font;
}

// Returns lines as byte ranges into `text`, without the newline and, for wrapped lines, without
// trailing spaces. The result lives in the cache: read it before measuring or drawing other text,
// since either may trim the wraps.
const std::vector<TextLine>& wrap_text(std::string_view text, const TextStyle& s, float max_width) {
  auto& c = cache();
  const FontEntry& f = font_entry(s);
  std::string key = text_key(f, s, text);
  key += '\x1e';
  // Widths count in quarter pixels rounded down (100.3 becomes 401), so tiny changes while
  // resizing reuse the same lines. An infinite width means breaking at newlines only.
  key += std::isfinite(max_width) ? std::to_string(static_cast<int>(std::floor(max_width * 4))) : "inf";
  auto it = c.wraps.find(key);
  if (it != c.wraps.end()) return it->second;
  c.trim();
  std::vector<TextLine> lines;
  // Explicit breaks first.
  std::size_t start = 0;
  // Each round takes the text up to the next newline. "a\n" gives two lines, the second empty, and
  // an empty text gives one empty line, so there is at least one line in the result.
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view para =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    const float full = text_width(para, s);
    // The small allowance keeps a paragraph on one line when it is given exactly its own measured
    // width and float rounding leaves it a hair over.
    if (!std::isfinite(max_width) || full <= max_width + 0.01F || para.empty()) {
      lines.push_back({start, start + para.size(), full});
    } else {
      // Break at word boundaries with Qt's line breaker (plain text).
      QString q = qstr(para);
      QTextLayout layout(q, f.font);
      QTextOption opt;
      opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(opt);
      layout.beginLayout();
      std::vector<std::pair<int, int>> ranges;
      while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Keeps a zero or negative width from reaching Qt.
        line.setLineWidth(std::max(1.0F, max_width));
        ranges.emplace_back(line.textStart(), line.textLength());
      }
      layout.endLayout();
      for (auto [qs, ql] : ranges) {
        // Map UTF-16 positions back to byte offsets.
        const std::size_t bs = static_cast<std::size_t>(q.left(qs).toUtf8().size());
        // Qt counts UTF-16 units and the ranges count bytes: if "éa b" breaks before the "b", Qt's
        // position 3 is byte 4, because "é" takes two bytes.
        const std::size_t bl = static_cast<std::size_t>(q.mid(qs, ql).toUtf8().size());
        std::string_view piece = para.substr(bs, bl);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        // The width is measured anew with text_width, after the spaces are cut, so it follows the
        // tabular rule that Qt's line breaker knows nothing of.
        lines.push_back({start + bs, start + bs + piece.size(), text_width(piece, s)});
      }
      if (ranges.empty()) lines.push_back({start, start + para.size(), full});
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return c.wraps.emplace(std::move(key), std::move(lines)).first->second;
}

}  // namespace detail

using detail::qcolor;
using detail::qstr;

// text_offset_at and text_elided ask for one prefix after another, and each becomes an entry of
// its own; the trim before the insertion bounds that growth.
float text_width(std::string_view content, const TextStyle& style) {
  auto& c = detail::cache();
  const auto& f = detail::font_entry(style);
  std::string key = detail::text_key(f, style, content);
  auto it = c.widths.find(key);
  if (it != c.widths.end()) return it->second;
  c.trim();
  const float w = detail::raw_width(f, style, content);
  c.widths.emplace(std::move(key), w);
  return w;
}

// Returns the byte offset of the character boundary nearest to x, as for placing a caret. With
// prefix widths 10 and 20, x = 14 lies past the first character's middle (5) but before the
// second's (15), so the result is the offset between them. Whole prefixes are measured, not single
// characters, so kerning is included.
std::size_t text_offset_at(std::string_view content, const TextStyle& style, float x) {
  if (x <= 0) return 0;
  std::size_t i = 0;
  float prev = 0;
  while (i < content.size()) {
    const std::size_t j = detail::next_cp(content, i);
    const float w = text_width(content.substr(0, j), style);
    if (x < (prev + w) / 2) return i;
    prev = w;
    i = j;
  }
  return content.size();
}

// The counterpart of text_offset_at. An offset past the end counts as the end; one inside a
// character would cut its bytes, so pass offsets that start a code point.
float text_x_of(std::string_view content, const TextStyle& style, std::size_t offset) {
  return text_width(content.substr(0, std::min(offset, content.size())), style);
}

// Leading is left out. paint_text centres this same height in the line box.
float text_glyph_height(const TextStyle& style) {
  const auto& f = detail::font_entry(style);
  return static_cast<float>(f.metrics.ascent() + f.metrics.descent());
}

// Ends the life of references obtained from font_for and wrap_text on this thread. font_entry
// notices the empty font map at its next call and forgets its recent pointers. Icons and label
// images are kept elsewhere and stay.
void clear_text_cache() {
  auto& c = detail::cache();
  c.fonts.clear();
  c.widths.clear();
  c.statics.clear();
  c.wraps.clear();
}

// ---- Painter

namespace {

QRectF qrect(Bounds b) {
  return {b.x, b.y, b.width, b.height};
}

// Runs clockwise from the end of the top-left arc. Each radius is limited to half the shorter
// side, so that two arcs cannot overlap: a 40 × 10 box with radius 8 gets 5. Qt measures arc
// angles counter-clockwise from three o'clock, hence the sweeps of -90. A zero radius leaves a
// sharp corner.
QPainterPath rounded_path(Bounds b, Corners r) {
  QPainterPath p;
  const float maxr = std::min(b.width, b.height) / 2;
  const float tl = std::min(r.top_left, maxr), tr = std::min(r.top_right, maxr);
  const float br = std::min(r.bottom_right, maxr), bl = std::min(r.bottom_left, maxr);
  p.moveTo(b.x + tl, b.y);
  p.lineTo(b.right() - tr, b.y);
  if (tr > 0) p.arcTo(b.right() - 2 * tr, b.y, 2 * tr, 2 * tr, 90, -90);
  p.lineTo(b.right(), b.bottom() - br);
  if (br > 0) p.arcTo(b.right() - 2 * br, b.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  p.lineTo(b.x + bl, b.bottom());
  if (bl > 0) p.arcTo(b.x, b.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  p.lineTo(b.x, b.y + tl);
  if (tl > 0) p.arcTo(b.x, b.y, 2 * tl, 2 * tl, 180, -90);
  p.closeSubpath();
  return p;
}

struct SvgCache {
  // A null renderer records an asset that could not be loaded or parsed, so that it is not tried
  // again at each paint.
  std::unordered_map<std::string, std::shared_ptr<QSvgRenderer>> renderers;
  std::unordered_map<std::string, QImage> tinted;
};
SvgCache& svg_cache() {
  thread_local SvgCache c;
  return c;
}

}  // namespace

namespace {

// Rounded boxes drawn as nine pieces: four cached antialiased corner images and plain rectangles for
// the edges and the middle. Cheap for any size; exact when the box and radius sit on device pixels.
struct CornerKey {
  // Radius and border width in device pixels, so one picture serves every box of that look,
  // whatever its size.
  int r, w;
  std::uint32_t bg, border;
  bool operator==(const CornerKey&) const = default;
};
struct CornerKeyHash {
  // The shifted fields overlap, which costs at most a few collisions: the map still compares whole
  // keys.
  std::size_t operator()(const CornerKey& k) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(k.r) << 48) ^
                                      (static_cast<std::uint64_t>(k.w) << 40) ^
                                      (static_cast<std::uint64_t>(k.bg) << 20) ^ k.border);
  }
};

// A set of four corners, 2r × 2r device px, drawn once per key by `draw(painter, outer rounded path)`
// and kept (up to 512 looks per kind).
template <class Key, class Hash, class Draw>
const QImage& kept_corners(std::unordered_map<Key, QImage, Hash>& cache, const Key& key, int r, Draw draw) {
  // The result is a reference into the cache. Draw from it before asking for another look, since a
  // full cache is emptied first.
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 512) cache.clear();
  QImage img(2 * r, 2 * r, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The painter must end before the image is moved into the cache, which is what the inner scope
    // is for.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(0, 0, 2 * r, 2 * r), r, r);
    draw(p, outer);
  }
  return cache.emplace(key, std::move(img)).first->second;
}

// The inside of a `w` px border around the 2r × 2r rounded square.
QPainterPath inside_border(int r, int w) {
  QPainterPath inner;
  // The inner radius shrinks by the border width, so the ring is equally thick all round: r = 8
  // and w = 2 leave a 12 × 12 square with radius 6. It needs w no larger than r, which the callers
  // check; at w = r nothing is left inside.
  const int ir = std::max(0, r - w);
  inner.addRoundedRect(QRectF(w, w, 2 * r - 2 * w, 2 * r - 2 * w), ir, ir);
  return inner;
}

const QImage& corner_image(int r, int w, Color bg, Color border) {
  thread_local std::unordered_map<CornerKey, QImage, CornerKeyHash> cache;
  const CornerKey key{r, w, (static_cast<std::uint32_t>(bg.rgb24()) << 8) | bg.a,
                      (static_cast<std::uint32_t>(border.rgb24()) << 8) | border.a};
  return kept_corners(cache, key, r, [&](QPainter& p, const QPainterPath& outer) {
    // The background fills only the inside and the border only the ring, so a translucent border
    // is not tinted by the background under it. Without a visible border the whole rounded shape
    // is background.
    if (w > 0 && border.a > 0) {
      const QPainterPath inner = inside_border(r, w);
      if (bg.a > 0) p.fillPath(inner, qcolor(bg));
      p.fillPath(outer.subtracted(inner), qcolor(border));
    } else {
      p.fillPath(outer, qcolor(bg));
    }
  });
}

// The four corners of a banded box: the body, the band over the top half, the border ring over both.
struct BandedKey {
  int r, w;
  std::uint32_t body, band, border;
  bool operator==(const BandedKey&) const = default;
};
struct BandedKeyHash {
  std::size_t operator()(const BandedKey& k) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(k.r) << 8) ^ static_cast<std::uint64_t>(k.w);
    // Multiplying before each xor makes the order of the colours count; with a plain xor, a body
    // and band that trade places would hash alike.
    for (const std::uint32_t v : {k.body, k.band, k.border}) h = h * 0x9E3779B97F4A7C15ULL ^ v;
    return std::hash<std::uint64_t>()(h);
  }
};

// The colour takes the upper 24 bits and the alpha the lowest 8: rgb24 0x102030 with alpha 255
// gives 0x102030FF.
std::uint32_t color_key(Color c) {
  return (static_cast<std::uint32_t>(c.rgb24()) << 8) | c.a;
}

const QImage& banded_corner_image(int r, int w, Color body, Color band, Color border) {
  thread_local std::unordered_map<BandedKey, QImage, BandedKeyHash> cache;
  const BandedKey key{r, w, color_key(body), color_key(band), color_key(border)};
  return kept_corners(cache, key, r, [&](QPainter& p, const QPainterPath& outer) {
    if (body.a > 0) p.fillPath(outer, qcolor(body));
    if (band.a > 0) {
      // The clip covers the top r rows of the 2r square, so the band stops exactly halfway down
      // the picture. That is why banded_box copies it only when the band's edge lies clear of the
      // upper and the lower corners.
      p.setClipRect(QRect(0, 0, 2 * r, r));
      p.fillPath(outer, qcolor(band));
      p.setClipping(false);
    }
    if (w > 0 && border.a > 0) p.fillPath(outer.subtracted(inside_border(r, w)), qcolor(border));
  });
}

}  // namespace

namespace {

// A blurred rounded box, cut in nine: corners of K = blur + r + blur device px around a one-pixel
// middle row and column, so any box at least 2 (r + blur) wide and high can be drawn from it.
struct ShadowKey {
  int r, blur;
  std::uint32_t colour;
  bool operator==(const ShadowKey&) const = default;
};
struct ShadowKeyHash {
  std::size_t operator()(const ShadowKey& k) const noexcept {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(k.r) << 44) ^
                                      (static_cast<std::uint64_t>(k.blur) << 32) ^ k.colour);
  }
};

// Blurs in place with three passes, each averaging 2 · radius + 1 pixels along the rows into tmp
// and then along the columns back into `a`. Pixels outside count as 0, so the edges fade. With
// radius 1 the row 0 3 0 becomes 1 1 1.
void box_blur_alpha(std::vector<float>& a, int w, int h, int radius) {
  std::vector<float> tmp(a.size());
  const float norm = 1.0F / static_cast<float>(2 * radius + 1);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {  // rows
      float acc = 0;
      const float* row = &a[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
      auto at = [&](int x) { return x < 0 || x >= w ? 0.0F : row[x]; };
      for (int x = -radius; x <= radius; ++x) acc += at(x);
      for (int x = 0; x < w; ++x) {
        tmp[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            acc * norm;
        // A running sum: the pixel entering the window is added and the one leaving it subtracted,
        // so the cost per pixel does not grow with the radius.
        acc += at(x + radius + 1) - at(x - radius);
      }
    }
    for (int x = 0; x < w; ++x) {  // columns
      float acc = 0;
      auto at = [&](int y) {
        return y < 0 || y >= h ? 0.0F
                               : tmp[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(x)];
      };
      for (int y = -radius; y <= radius; ++y) acc += at(y);
      for (int y = 0; y < h; ++y) {
        a[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            acc * norm;
        acc += at(y + radius + 1) - at(y - radius);
      }
    }
  }
}

const QImage& shadow_template(int r, int blur, Color c) {
  thread_local std::unordered_map<ShadowKey, QImage, ShadowKeyHash> cache;
  const ShadowKey key{r, blur, (static_cast<std::uint32_t>(c.rgb24()) << 8) | c.a};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 64) cache.clear();
  // With r = 4 and blur = 8, k is 20 and the picture 41 pixels square; the solid box inside is 25
  // wide, starting at 8. Row and column 20 are the one-pixel middle that box_shadow stretches.
  const int k = 2 * blur + r;
  const int size = 2 * k + 1;
  QImage mask(size, size, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const qreal box = size - 2 * blur;
    p.drawRoundedRect(QRectF(blur, blur, box, box), r, r);
  }
  std::vector<float> a(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    const uchar* line = mask.constScanLine(y);
    for (int x = 0; x < size; ++x) a[static_cast<std::size_t>(y * size + x)] = line[x] / 255.0F;
  }
  // Three box passes approximate a Gaussian of sigma = blur / 2 (the CSS meaning of a blur radius).
  const int radius = std::max(1, static_cast<int>(std::lround(blur / 2.0F - 0.5F)));
  box_blur_alpha(a, size, size, radius);
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < size; ++x) {
      const float al = std::clamp(a[static_cast<std::size_t>(y * size + x)], 0.0F, 1.0F) * c.a / 255.0F;
      // The format stores colours already multiplied by their alpha, so each channel is scaled by
      // `al` here.
      line[x] = qRgba(static_cast<int>(std::lround(c.r * al)), static_cast<int>(std::lround(c.g * al)),
                      static_cast<int>(std::lround(c.b * al)), static_cast<int>(std::lround(255 * al)));
    }
  }
  return cache.emplace(key, std::move(img)).first->second;
}

}  // namespace

// The rectangle is snapped first, so its edges are crisp without antialiasing. A strip thinner
// than half a device pixel can snap to nothing: at scale 1, x = 0 with width 0.4 covers no pixel.
void Painter::fill_rect(Bounds b, Color c) {
  if (c.a == 0 || b.empty()) return;
  auto* p = cx_->painter;
  // Switching antialiasing makes Qt's raster engine redo its state: only when it is on.
  const bool aa = p->testRenderHint(QPainter::Antialiasing);
  if (aa) p->setRenderHint(QPainter::Antialiasing, false);
  p->fillRect(qrect(snap(b)), qcolor(c));
  if (aa) p->setRenderHint(QPainter::Antialiasing, true);
}

// Takes the cheapest route that fits. Square corners become plain rectangles or dashed lines; one
// common radius, or a mix of that radius and square corners without a border, is put together from
// corner_image; what remains is drawn with antialiased paths.
void Painter::quad(Bounds b, Color background, Corners radius, Edges border, Color border_color,
                   bool dashed) {
  if (b.empty()) return;
  auto* p = cx_->painter;
  const bool has_border =
      border_color.a > 0 && (border.top > 0 || border.right > 0 || border.bottom > 0 || border.left > 0);
  if (!radius.any()) {
    if (background.a > 0) fill_rect(b, background);
    if (!has_border) return;
    const Bounds s = snap(b);
    if (!dashed) {
      fill_rect({s.x, s.y, s.width, border.top}, border_color);
      fill_rect({s.x, s.bottom() - border.bottom, s.width, border.bottom}, border_color);
      // The side strips leave out the rows of the top and bottom ones, so each corner is painted
      // once; a translucent border would otherwise be darker there.
      fill_rect({s.x, s.y + border.top, border.left, s.height - border.top - border.bottom}, border_color);
      fill_rect(
          {s.right() - border.right, s.y + border.top, border.right, s.height - border.top - border.bottom},
          border_color);
      return;
    }
    // Dashed sides: 3 px dashes, 3 px gaps (in px of the side), each side drawn along its centre line.
    auto side = [&](Point a, Point z, float w) {
      if (w <= 0) return;
      std::array<Point, 2> pts{a, z};
      dashed_polyline(pts, border_color, w, 3 * w, 3 * w);
    };
    side({s.x, s.y + border.top / 2}, {s.right(), s.y + border.top / 2}, border.top);
    side({s.right() - border.right / 2, s.y}, {s.right() - border.right / 2, s.bottom()}, border.right);
    side({s.right(), s.bottom() - border.bottom / 2}, {s.x, s.bottom() - border.bottom / 2}, border.bottom);
    side({s.x + border.left / 2, s.bottom()}, {s.x + border.left / 2, s.y}, border.left);
    return;
  }
  const bool same_corners = radius.top_left == radius.top_right && radius.top_right == radius.bottom_right &&
                            radius.bottom_right == radius.bottom_left;
  const float round_r =
      std::max({radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left});
  auto square_or_round = [round_r](float c) { return c == 0 || c == round_r; };
  // Without a border, some corners may be square (a bar rounded at one end only).
  const bool round_or_square = !has_border && square_or_round(radius.top_left) &&
                               square_or_round(radius.top_right) && square_or_round(radius.bottom_right) &&
                               square_or_round(radius.bottom_left);
  const bool uniform_border =
      border.top == border.right && border.right == border.bottom && border.bottom == border.left;
  // The size limits keep the conversions to int below in range. Huge or NaN values fail the
  // comparisons and go to the path drawing further down.
  if ((same_corners || round_or_square) && (!has_border || (uniform_border && !dashed)) && b.width < 1e6F &&
      b.height < 1e6F && round_r < 1e6F && border.top < 1e6F) {
    const float dpr = cx_->dpr;
    const Bounds s = snap(b);
    // The radius is limited to half the shorter side and then turned into device pixels: a 30 × 20
    // box with radius 16 at scale 2 gives min(16, 10) · 2 = 20.
    const int r_dev = static_cast<int>(std::lround(std::min(round_r, std::min(s.width, s.height) / 2) * dpr));
    const int w_dev = has_border ? static_cast<int>(std::lround(border.top * dpr)) : 0;
    // Below one pixel there is no corner to copy, a border wider than the radius leaves no rounded
    // inside, and 256 bounds the size of the kept picture.
    if (r_dev >= 1 && r_dev >= w_dev && r_dev <= 256) {
      const QImage& img = corner_image(r_dev, w_dev, background, has_border ? border_color : Color{});
      const float r = static_cast<float>(r_dev) / dpr, w = static_cast<float>(w_dev) / dpr;
      // Pixel-aligned pieces: antialiasing off once for all of them (switching it costs a replay of the
      // clip in Qt's raster engine).
      const bool aa = p->testRenderHint(QPainter::Antialiasing);
      if (aa) p->setRenderHint(QPainter::Antialiasing, false);
      auto fill_rect = [&](Bounds piece, Color c) {
        if (c.a == 0 || piece.empty()) return;
        p->fillRect(qrect(snap(piece)), qcolor(c));
      };
      auto corner = [&](float c, float x, float y, int sx, int sy) {
        // Square corners reach this route only without a border, so their r × r piece is plain
        // background.
        if (c > 0)
          p->drawImage(QRectF(x, y, r, r), img, QRectF(sx, sy, r_dev, r_dev));
        else
          fill_rect({x, y, r, r}, background);
      };
      corner(radius.top_left, s.x, s.y, 0, 0);
      corner(radius.top_right, s.right() - r, s.y, r_dev, 0);
      corner(radius.bottom_left, s.x, s.bottom() - r, 0, r_dev);
      corner(radius.bottom_right, s.right() - r, s.bottom() - r, r_dev, r_dev);
      const Color bc = has_border ? border_color : Color{};
      // Edges: a border strip and the background beside it.
      fill_rect({s.x + r, s.y, s.width - 2 * r, w}, bc);
      // For a 100 × 40 box with r = 6 and w = 1, the top is an 88 × 1 border strip over 88 × 5 of
      // background, and the middle is 98 × 28. The pieces meet without overlapping, so translucent
      // colours are blended only once.
      fill_rect({s.x + r, s.y + w, s.width - 2 * r, r - w}, background);
      fill_rect({s.x + r, s.bottom() - w, s.width - 2 * r, w}, bc);
      fill_rect({s.x + r, s.bottom() - r, s.width - 2 * r, r - w}, background);
      fill_rect({s.x, s.y + r, w, s.height - 2 * r}, bc);
      fill_rect({s.right() - w, s.y + r, w, s.height - 2 * r}, bc);
      fill_rect({s.x + w, s.y + r, s.width - 2 * w, s.height - 2 * r}, background);
      if (aa) p->setRenderHint(QPainter::Antialiasing, true);
      return;
    }
  }
  // The path route changes pen, brush and antialiasing; save and restore keep these from reaching
  // later drawing.
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  if (has_border) {
    // Outer shape in the border colour, inner shape in the background (border widths may differ per side).
    const bool uniform =
        border.top == border.right && border.right == border.bottom && border.bottom == border.left;
    const bool same_corners = radius.top_left == radius.top_right &&
                              radius.top_right == radius.bottom_right &&
                              radius.bottom_right == radius.bottom_left;
    if (uniform && !dashed && same_corners) {
      const float w = border.top;
      const float r = std::min(radius.top_left, std::min(b.width, b.height) / 2);
      if (background.a == 255) {
        // Opaque: the border colour under the background, inset by the border width.
        p->setPen(Qt::NoPen);
        p->setBrush(qcolor(border_color));
        p->drawRoundedRect(qrect(b), r, r);
        const Bounds in = b.inset(w);
        const float ir = std::max(0.0F, r - w);
        p->setBrush(qcolor(background));
        if (ir > 0)
          p->drawRoundedRect(qrect(in), ir, ir);
        else
          p->drawRect(qrect(in));
      } else {
        // A translucent background must not have the border colour under it, so it fills only the
        // area inside the border. The border is a stroke whose centre line runs w / 2 inside the
        // box, so that it covers exactly the outer w. Its radius shrinks likewise: r = 8 and w = 2
        // give 7.
        if (background.a > 0) {
          p->setPen(Qt::NoPen);
          p->setBrush(qcolor(background));
          p->drawRoundedRect(qrect(b.inset(w)), std::max(0.0F, r - w), std::max(0.0F, r - w));
        }
        QPen pen(qcolor(border_color), w);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        const float hr = std::max(0.0F, r - w / 2);
        p->drawRoundedRect(qrect(b.inset(w / 2)), hr, hr);
      }
    } else if (uniform && !dashed) {
      QPainterPath outer = rounded_path(b, radius);
      const float w = border.top;
      Bounds in{b.x + w, b.y + w, std::max(0.0F, b.width - 2 * w), std::max(0.0F, b.height - 2 * w)};
      // Each corner's inner radius is its outer one less the border width, and 0 where the border
      // is the wider; the ring between both shapes is then filled as one path.
      Corners ir{std::max(0.0F, radius.top_left - w), std::max(0.0F, radius.top_right - w),
                 std::max(0.0F, radius.bottom_right - w), std::max(0.0F, radius.bottom_left - w)};
      QPainterPath inner = rounded_path(in, ir);
      if (background.a > 0) p->fillPath(inner, qcolor(background));
      p->fillPath(outer.subtracted(inner), qcolor(border_color));
    } else {
      if (background.a > 0) p->fillPath(rounded_path(b, radius), qcolor(background));
      const float w = std::max({border.top, border.right, border.bottom, border.left});
      QPen pen(qcolor(border_color), w);
      // Qt counts dash lengths in pen widths, so this gives dashes and gaps of three border
      // widths, as on the square boxes above.
      if (dashed) pen.setDashPattern({3, 3});
      pen.setCapStyle(Qt::FlatCap);
      p->setPen(pen);
      p->setBrush(Qt::NoBrush);
      p->drawPath(rounded_path(b.inset(w / 2), radius));
    }
  } else if (background.a > 0) {
    if (radius.top_left == radius.top_right && radius.top_right == radius.bottom_right &&
        radius.bottom_right == radius.bottom_left) {
      const float r = std::min(radius.top_left, std::min(b.width, b.height) / 2);
      p->setPen(Qt::NoPen);
      p->setBrush(qcolor(background));
      p->drawRoundedRect(qrect(b), r, r);
    } else {
      p->fillPath(rounded_path(b, radius), qcolor(background));
    }
  }
  p->restore();
}

void Painter::banded_box(Bounds b, float radius, Color body, float band_height, Color band,
                         float border_width, Color border) {
  if (b.empty()) return;
  auto* p = cx_->painter;
  const float dpr = cx_->dpr;
  const Bounds s = snap(b);
  // The band's edge is snapped like the box and kept inside it, so a band taller than the box ends
  // at the bottom.
  const float band_bottom = std::clamp(snap(b.y + band_height), s.y, s.bottom());
  const float rr = std::min(radius, std::min(s.width, s.height) / 2);
  const int r_dev = rr < 1e6F ? static_cast<int>(std::lround(rr * dpr)) : 0;
  const int w_dev =
      border.a > 0 && border_width < 1e6F ? static_cast<int>(std::lround(border_width * dpr)) : 0;
  const float r = static_cast<float>(r_dev) / dpr;
  // The kept corners hold only band above and only body below, so the band must reach past the
  // upper corners and stop before the lower ones. With r = 6 in a 40 px high box, its edge may lie
  // from 6 to 34 px down. Other shapes are put together from quads.
  if (r_dev < 1 || r_dev < w_dev || r_dev > 256 || band_bottom - s.y < r || s.bottom() - band_bottom < r) {
    quad(b, body, Corners::all(radius));
    quad({b.x, b.y, b.width, band_height}, band, Corners::all(radius));
    // The quad above also rounded the band's lower corners; this strip squares them where the body
    // begins.
    fill_rect({b.x, b.y + band_height - radius, b.width, radius}, band);
    quad(b, Color{}, Corners::all(radius), Edges::all(border_width), border);
    return;
  }
  const QImage& img = banded_corner_image(r_dev, w_dev, body, band, border);
  const bool aa = p->testRenderHint(QPainter::Antialiasing);
  if (aa) p->setRenderHint(QPainter::Antialiasing, false);
  auto rect = [&](float x, float y, float w, float h, Color c) {
    if (c.a == 0 || w <= 0 || h <= 0) return;
    p->fillRect(qrect(snap(Bounds{x, y, w, h})), qcolor(c));
  };
  p->drawImage(QRectF(s.x, s.y, r, r), img, QRectF(0, 0, r_dev, r_dev));
  p->drawImage(QRectF(s.right() - r, s.y, r, r), img, QRectF(r_dev, 0, r_dev, r_dev));
  p->drawImage(QRectF(s.x, s.bottom() - r, r, r), img, QRectF(0, r_dev, r_dev, r_dev));
  p->drawImage(QRectF(s.right() - r, s.bottom() - r, r, r), img, QRectF(r_dev, r_dev, r_dev, r_dev));
  // The band's rows (over the body unless the band hides it), then the body below.
  if (band.a < 255) {
    rect(s.x + r, s.y, s.width - 2 * r, r, body);
    rect(s.x, s.y + r, s.width, band_bottom - s.y - r, body);
  }
  rect(s.x + r, s.y, s.width - 2 * r, r, band);
  rect(s.x, s.y + r, s.width, band_bottom - s.y - r, band);
  rect(s.x, band_bottom, s.width, s.bottom() - r - band_bottom, body);
  rect(s.x + r, s.bottom() - r, s.width - 2 * r, r, body);
  if (aa) p->setRenderHint(QPainter::Antialiasing, true);
}

namespace {

struct StampKey {
  // All four in device pixels. Unlike the nine-piece corners, the size is part of the key, since
  // the picture holds the whole box.
  int w, h, r, border;
  std::uint32_t background, border_color;
  bool operator==(const StampKey&) const = default;
};
struct StampKeyHash {
  std::size_t operator()(const StampKey& k) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(k.w) << 24) ^ (static_cast<std::uint64_t>(k.h) << 12) ^
                      (static_cast<std::uint64_t>(k.r) << 6) ^ static_cast<std::uint64_t>(k.border);
    for (const std::uint32_t v : {k.background, k.border_color}) h = h * 0x9E3779B97F4A7C15ULL ^ v;
    return std::hash<std::uint64_t>()(h);
  }
};

}  // namespace

void Painter::stamp_quad(Bounds b, Color background, float radius, float border_width, Color border_color) {
  if (b.empty()) return;
  auto* p = cx_->painter;
  const float dpr = cx_->dpr;
  const Bounds s = snap(b);
  const auto whole = [](Color c) { return c.a == 0 || c.a == 255; };
  const bool has_border = border_color.a > 0 && border_width > 0;
  const float wd = s.width * dpr, hd = s.height * dpr;
  // The kept image holds what `quad` draws on a clear image: the same pixels over any backdrop only when
  // every piece is opaque or left out (no blending inside it), the pieces sit on device pixels (the
  // nine-piece path or a square box) and the copy itself is neither faded nor transformed.
  bool stamp = whole(background) && whole(border_color) && (background.a > 0 || has_border) && wd >= 1 &&
               hd >= 1 && wd <= 256 && hd <= 256 && wd * hd <= 8192 && radius >= 0 && radius <= 32 &&
               border_width >= 0 && border_width <= 32 && p->opacity() >= 1 &&
               p->compositionMode() == QPainter::CompositionMode_SourceOver &&
               p->worldTransform().isIdentity();
  const int r_dev =
      stamp ? static_cast<int>(std::lround(std::min(radius, std::min(s.width, s.height) / 2) * dpr)) : 0;
  const int w_dev = stamp && has_border ? static_cast<int>(std::lround(border_width * dpr)) : 0;
  // These are the limits under which quad copies its corners; beyond them it would draw soft-edged
  // paths, whose pixels depend on what lies behind.
  if (stamp && radius > 0) stamp = r_dev >= 1 && r_dev >= w_dev;
  // A square box without a border is a single fill already, so a kept picture would gain nothing.
  if (!stamp || (radius <= 0 && !has_border)) {
    quad(b, background, Corners::all(radius), Edges::all(border_width), border_color);
    return;
  }
  thread_local std::unordered_map<StampKey, QImage, StampKeyHash> cache;
  const StampKey key{static_cast<int>(std::lround(wd)),
                     static_cast<int>(std::lround(hd)),
                     radius > 0 ? r_dev : 0,
                     w_dev,
                     color_key(background),
                     has_border ? color_key(border_color) : 0};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 2048) cache.clear();
    QImage img(key.w, key.h, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
      QPainter ip(&img);
      ip.setRenderHint(QPainter::Antialiasing, p->testRenderHint(QPainter::Antialiasing));
      // A temporary context lets quad itself draw into the picture, so both ways of painting share
      // one code. Coordinates start at 0 because the finished picture is placed at the snapped
      // corner afterwards.
      detail::PaintContext cx;
      cx.painter = &ip;
      cx.dpr = dpr;
      cx.clips.push_back({0, 0, s.width, s.height});
      Painter(cx).quad({0, 0, s.width, s.height}, background, Corners::all(radius), Edges::all(border_width),
                       has_border ? border_color : Color{});
    }
    it = cache.emplace(key, std::move(img)).first;
  }
  p->drawImage(QPointF(s.x, s.y), it->second);
}

void Painter::polyline(std::span<const Point> points, Color c, float width) {
  if (points.size() < 2 || c.a == 0) return;
  QPainterPath path;
  path.moveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  QPen pen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  // Sharp bends beyond this limit are cut off flat, so a jagged curve does not grow long spikes.
  pen.setMiterLimit(4);
  auto* p = cx_->painter;
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawPath(path);
}

void Painter::segments(std::span<const std::pair<Point, Point>> segments, Color c, float width) {
  // Written as !(width > 0), the test also refuses NaN.
  if (segments.empty() || c.a == 0 || !(width > 0)) return;
  std::vector<QLineF> lines;
  lines.reserve(segments.size());
  for (const auto& [a, z] : segments) lines.emplace_back(a.x, a.y, z.x, z.y);
  QPen pen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  auto* p = cx_->painter;
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  // One call draws all the lines. They are separate strokes, so ends that touch get no join,
  // unlike in polyline.
  p->drawLines(lines.data(), static_cast<int>(lines.size()));
}

void Painter::hatch(Bounds b, Color c, float spacing, float width, float phase) {
  // Draws "/" lines that are `spacing` apart along either axis. The pattern is tied to window
  // coordinates and not to the area, so areas side by side continue each other's lines; `phase`
  // shifts them to the right.
  if (b.empty() || c.a == 0 || !(spacing >= 2) || !(width > 0)) return;
  auto* p = cx_->painter;
  const float dpr = cx_->dpr;
  // Intersecting with the clip avoids covering parts that could not be seen.
  const Bounds area = b.intersect(clip());
  if (area.empty()) return;
  if (p->worldTransform().isIdentity() && spacing * dpr <= 256 && std::isfinite(phase) && area.width < 1e6F &&
      area.height < 1e6F) {
    // A square of whole periods, drawn once at device resolution and kept: each area is then covered
    // by plain image blits (no brush transform, no clip change), most often a single one.
    const int n = std::max(2, static_cast<int>(std::lround(spacing * dpr)));
    struct Sheet {
      Color c;
      int n = 0;
      float width = 0, dpr = 0;
      QImage image;
    };
    // One sheet is kept, which serves areas hatched alike one after another; a difference in any
    // compared field draws it anew.
    static thread_local Sheet sheet;
    if (sheet.image.isNull() || !(sheet.c == c) || sheet.n != n || sheet.width != width || sheet.dpr != dpr) {
      // The side is the smallest multiple of n that reaches 256: n = 12 gives 12 · 22 = 264. Only
      // with whole periods do copies laid edge to edge continue the lines.
      const int m = n * ((255 + n) / n);
      QImage img(m, m, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
      {
        QPainter tp(&img);
        tp.setRenderHint(QPainter::Antialiasing, true);
        tp.setPen(QPen(qcolor(c), width * dpr, Qt::SolidLine, Qt::FlatCap));
        // Lines where x + y ≡ 0 (mod n), one period past each side so that the sheet tiles seamlessly.
        for (int k = -1; k * n <= 2 * m + n; ++k) tp.drawLine(QLineF(k * n + n, -n, k * n - m - n, m + n));
      }
      sheet = Sheet{c, n, width, dpr, std::move(img)};
    }
    const int m = sheet.image.width();
    const int x0 = static_cast<int>(std::lround(area.x * dpr)),
              y0 = static_cast<int>(std::lround(area.y * dpr));
    const int x1 = static_cast<int>(std::lround(area.right() * dpr)),
              y1 = static_cast<int>(std::lround(area.bottom() * dpr));
    // Device pixel (X, Y) shows sheet pixel ((X + Y - phase) mod n, 0) along the top row of the area.
    const int ph = static_cast<int>(std::lround(phase * dpr));
    // The remainder of a negative number is negative in C++, hence the added n: with x0 = 10, y0 =
    // 5, ph = 20 and n = 8, -5 % 8 is -5 and the start becomes 3.
    const int start = ((x0 + y0 - ph) % n + n) % n;
    for (int y = y0; y < y1; y += m) {
      const int h = std::min(m, y1 - y);
      // The first column begins `start` pixels into the sheet and runs to its right edge, where a
      // period ends, so the following columns begin at 0. Rows advance by m, a whole number of
      // periods, so each can begin at the same `start`. With m = 264 and start = 3, the first copy
      // is at most 261 wide.
      int sx = start;
      for (int x = x0; x < x1;) {
        const int w = std::min(m - sx, x1 - x);
        p->drawImage(QRectF(x / dpr, y / dpr, w / dpr, h / dpr), sheet.image, QRectF(sx, 0, w, h));
        x += w;
        sx = 0;
      }
    }
    return;
  }
  // A square tile of one "/" diagonal, repeated: one fill instead of a stroke per line.
  const int n = static_cast<int>(std::lround(spacing));
  // The last tile is kept: a view hatches many areas alike in one paint.
  struct Tile {
    Color c;
    int n = 0;
    float width = 0;
    QImage image;
  };
  static thread_local Tile last;
  if (last.image.isNull() || !(last.c == c) || last.n != n || last.width != width) {
    QImage tile(n, n, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
      QPainter tp(&tile);
      tp.setRenderHint(QPainter::Antialiasing, true);
      tp.setPen(QPen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap));
      // The three lines satisfy x + y = 0, n and 2n. The middle one is the tile's diagonal; the
      // others touch two opposite corners and supply the half stroke that would be missing there
      // when tiles meet.
      for (int k = -1; k <= 1; ++k) tp.drawLine(QLineF(k * n, n, k * n + n, 0));
    }
    last = Tile{c, n, width, std::move(tile)};
  }
  QBrush brush(last.image);
  // Lines where x + y ≡ phase (mod spacing), in window coordinates.
  brush.setTransform(QTransform::fromTranslate(std::fmod(phase, spacing) - n, 0));
  p->fillRect(QRectF(area.x, area.y, area.width, area.height), brush);
}

void Painter::dashed_polyline(std::span<const Point> points, Color c, float width, float dash, float gap) {
  if (points.size() < 2 || c.a == 0) return;
  // A positive dash and a gap of at least 0 make the period positive, without which the loop below
  // could not advance; NaN is refused as well.
  if (!(dash > 0) || !(gap >= 0) || !(width > 0)) return;
  // Dashes laid out along the whole length, running on across corners; each dash is a short polyline
  // stroked with butt caps.
  QPainterPath path;
  float phase = 0;  // distance into the current dash+gap period
  const float period = dash + gap;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point a = points[i - 1], z = points[i];
    const float dx = z.x - a.x, dy = z.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Repeated points would divide by zero below and add no length.
    if (len <= 0) continue;
    float t = 0;
    while (t < len) {
      const bool on = phase < dash;
      // The distance to the next switch between dash and gap. With dash 6 and gap 6, a 10 px side
      // takes one dash and 4 px of gap, and the next side starts with the remaining 2 px of gap,
      // because `phase` is not reset at the corner.
      const float left_in_state = on ? dash - phase : period - phase;
      const float step = std::min(left_in_state, len - t);
      if (on) {
        const float u0 = t / len, u1 = (t + step) / len;
        path.moveTo(a.x + dx * u0, a.y + dy * u0);
        path.lineTo(a.x + dx * u1, a.y + dy * u1);
      }
      t += step;
      phase += step;
      // Adding floats may leave the phase a hair short of the period; the allowance starts the
      // next dash there instead of after a minute step.
      if (phase >= period - 1e-6F) phase = 0;
    }
  }
  QPen pen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  auto* p = cx_->painter;
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawPath(path);
}

void Painter::fill_polygon(std::span<const Point> points, Color c, FillRule rule) {
  if (points.size() < 3 || c.a == 0) return;
  QPainterPath path;
  // The rule matters only where the outline crosses or encloses itself: even-odd leaves doubly
  // enclosed parts empty, while the winding rule fills those enclosed twice in the same direction.
  path.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  path.moveTo(points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  path.closeSubpath();
  cx_->painter->fillPath(path, qcolor(c));
}

void Painter::line(Point a, Point b, Color c, float width) {
  std::array<Point, 2> pts{a, b};
  polyline(pts, c, width);
}

void Painter::arc(Point centre, float radius, float start_deg, float sweep_deg, Color c, float width) {
  if (c.a == 0 || !(radius > 0) || !(width > 0) || !(std::fabs(sweep_deg) > 0)) return;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius) ||
      !std::isfinite(start_deg) || !std::isfinite(sweep_deg))
    return;
  // Qt's angles turn counter-clockwise on screen.
  const QRectF box(centre.x - radius, centre.y - radius, 2.0 * radius, 2.0 * radius);
  QPainterPath path;
  // With the signs turned, degrees run clockwise from three o'clock: start 90 is the lowest point,
  // and a sweep of 90 leads from there to the leftmost one. The sweep is limited to one full turn
  // either way.
  path.arcMoveTo(box, -static_cast<double>(start_deg));
  path.arcTo(box, -static_cast<double>(start_deg),
             -static_cast<double>(std::clamp(sweep_deg, -360.0F, 360.0F)));
  QPen pen(qcolor(c), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  auto* p = cx_->painter;
  p->setPen(pen);
  p->setBrush(Qt::NoBrush);
  p->drawPath(path);
}

void Painter::box_shadow(Bounds box, Corners radius, const BoxShadow& sh) {
  if (sh.color.a == 0) return;
  // The spread moves each side outwards, or inwards when negative: 10 on a 100 px wide box gives
  // 120. A box shrunk to nothing casts no shadow.
  const Bounds base{box.x + sh.offset.x - sh.spread, box.y + sh.offset.y - sh.spread,
                    std::max(0.0F, box.width + 2 * sh.spread), std::max(0.0F, box.height + 2 * sh.spread)};
  if (base.empty()) return;
  const float dpr = cx_->dpr;
  const bool same = radius.top_left == radius.top_right && radius.top_right == radius.bottom_right &&
                    radius.bottom_right == radius.bottom_left;
  const int blur = static_cast<int>(std::lround(std::clamp(sh.blur, 0.0F, 200.0F) * dpr));
  const int r = static_cast<int>(std::lround(
      std::clamp(std::min(radius.top_left, std::min(base.width, base.height) / 2), 0.0F, 200.0F) * dpr));
  if (blur <= 0) {
    quad(base, sh.color, radius);
    return;
  }
  const Bounds s = snap(base);
  // The template's corners reach r + blur pixels into the box from each side and would overlap in
  // a smaller one: r = 4 and blur = 8 need at least 24 device pixels each way. It also has a
  // single radius, so differing corners cannot use it.
  if (!same || s.width * dpr < 2 * (r + blur) || s.height * dpr < 2 * (r + blur) || s.width > 1e6F ||
      s.height > 1e6F) {
    // Small or irregular boxes: stacked translucent boxes growing by the blur.
    constexpr int steps = 8;
    for (int i = 0; i < steps; ++i) {
      const float t = (static_cast<float>(i) + 0.5F) / static_cast<float>(steps);
      // With blur 16 the eight boxes grow by -7, -5 and so on up to 7. Each has about an eighth of
      // the alpha, so the shadow is densest where all of them overlap and fades in steps outwards.
      const float grow = sh.blur * (t - 0.5F);
      Color c = sh.color;
      c.a =
          static_cast<std::uint8_t>(std::lround(static_cast<float>(sh.color.a) / static_cast<float>(steps)));
      Corners rr = radius;
      rr.top_left = std::max(0.0F, rr.top_left + grow);
      rr.top_right = std::max(0.0F, rr.top_right + grow);
      rr.bottom_left = std::max(0.0F, rr.bottom_left + grow);
      rr.bottom_right = std::max(0.0F, rr.bottom_right + grow);
      quad({base.x - grow, base.y - grow, std::max(0.0F, base.width + 2 * grow),
            std::max(0.0F, base.height + 2 * grow)},
           c, rr);
    }
    return;
  }
  const QImage& img = shadow_template(r, blur, sh.color);
  const int k = 2 * blur + r;
  const float kl = static_cast<float>(k) / dpr;
  const float m = static_cast<float>(blur) / dpr;
  // The shadow reaches `blur` beyond the box. A box 100 wide at scale 1, with r = 4 and blur = 8,
  // gives 116 in all: two corners of 20 and a middle of 76 stretched from one pixel.
  const Bounds out{s.x - m, s.y - m, s.width + 2 * m, s.height + 2 * m};
  auto* p = cx_->painter;
  p->save();
  // Smoothing would mix neighbouring pixels into the stretched middle strips, so they would no
  // longer match the corners beside them.
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  auto piece = [&](Bounds target, int sx, int sy, int sw, int sh_) {
    if (target.width <= 0 || target.height <= 0) return;
    p->drawImage(QRectF(target.x, target.y, target.width, target.height), img, QRectF(sx, sy, sw, sh_));
  };
  const float midw = out.width - 2 * kl, midh = out.height - 2 * kl;
  piece({out.x, out.y, kl, kl}, 0, 0, k, k);
  piece({out.right() - kl, out.y, kl, kl}, k + 1, 0, k, k);
  piece({out.x, out.bottom() - kl, kl, kl}, 0, k + 1, k, k);
  piece({out.right() - kl, out.bottom() - kl, kl, kl}, k + 1, k + 1, k, k);
  piece({out.x + kl, out.y, midw, kl}, k, 0, 1, k);
  piece({out.x + kl, out.bottom() - kl, midw, kl}, k, k + 1, 1, k);
  piece({out.x, out.y + kl, kl, midh}, 0, k, k, 1);
  piece({out.right() - kl, out.y + kl, kl, midh}, k + 1, k, k, 1);
  p->restore();
  // The middle lies inside all the corners and needs no picture, just the shadow's colour.
  fill_rect({out.x + kl, out.y + kl, midw, midh}, sh.color);
}

// A clip can only narrow the current one. The save here is undone by the restore in pop_clip, so
// opacity, antialiasing, pen and font changed in between go back too; each push needs its pop.
void Painter::push_clip(Bounds b) {
  Bounds cur = clip();
  Bounds n = cur.intersect(b);
  cx_->clips.push_back(n);
  cx_->painter->save();
  cx_->painter->setClipRect(qrect(n), Qt::IntersectClip);
}

void Painter::pop_clip() {
  // The first clip is the context's base and stays, so a surplus pop does not restore a state that
  // was not saved here.
  if (cx_->clips.size() <= 1) return;
  cx_->clips.pop_back();
  cx_->painter->restore();
}

Bounds Painter::clip() const {
  // With no clip set, an area far larger than a window stands for no limit, so intersecting with
  // it changes nothing in practice.
  if (cx_->clips.empty()) return {-1e9F, -1e9F, 2e9F, 2e9F};
  return cx_->clips.back();
}

// Grows one rectangle to enclose the marked areas, including the space between them: 0 to 10 and
// 30 to 40 become 0 to 40. A context that does not collect this leaves the pointer null.
void Painter::mark_drawn(Bounds b) {
  if (!cx_->drawn) return;
  auto& d = *cx_->drawn;
  if (!d) {
    d = b;
    return;
  }
  const float l = std::min(d->x, b.x), t = std::min(d->y, b.y);
  d = Bounds{l, t, std::max(d->right(), b.right()) - l, std::max(d->bottom(), b.bottom()) - t};
}

void Painter::set_antialiasing(bool on) {
  cx_->painter->setRenderHint(QPainter::Antialiasing, on);
}
bool Painter::antialiasing() const {
  return cx_->painter->testRenderHint(QPainter::Antialiasing);
}
void Painter::set_opacity(float o) {
  // The factor multiplies what is already set, so two calls with 0.5 leave 0.25, and a later 1
  // does not undo them. To go back, change it between push_clip and pop_clip.
  cx_->painter->setOpacity(cx_->painter->opacity() * std::clamp(o, 0.0F, 1.0F));
}
float Painter::opacity() const {
  return static_cast<float>(cx_->painter->opacity());
}

float Painter::snap(float v) const {
  return std::round(v * cx_->dpr) / cx_->dpr;
}
Bounds Painter::snap(Bounds b) const {
  // The edges are rounded, not the width, so boxes that share an edge still share it afterwards,
  // with no gap or overlap. At scale 1, x = 0.4 with width 1.2 becomes 0 to 2.
  const float l = snap(b.x), t = snap(b.y), r = snap(b.right()), bt = snap(b.bottom());
  return {l, t, std::max(0.0F, r - l), std::max(0.0F, bt - t)};
}
float Painter::device_pixel_ratio() const {
  return cx_->dpr;
}

void Painter::svg(std::string_view asset_path, Bounds b, Color tint) {
  // Icons are small; absurd sizes (or NaN) draw nothing rather than allocating a huge image.
  if (b.empty() || !(b.width * cx_->dpr <= 4096) || !(b.height * cx_->dpr <= 4096)) return;
  auto& c = svg_cache();
  std::string path(asset_path);
  auto rit = c.renderers.find(path);
  if (rit == c.renderers.end()) {
    std::shared_ptr<QSvgRenderer> r;
    // The asset is read and parsed once per path. A failure is stored as a null renderer, and such
    // an icon draws nothing from then on.
    if (auto bytes = load_asset(path)) {
      auto rr =
          std::make_shared<QSvgRenderer>(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
      if (rr->isValid()) r = rr;
    }
    rit = c.renderers.emplace(path, r).first;
  }
  if (!rit->second) return;
  const int w = std::max(1, static_cast<int>(std::lround(b.width * cx_->dpr)));
  const int h = std::max(1, static_cast<int>(std::lround(b.height * cx_->dpr)));
  std::string key = path + '\x1f' + std::to_string(w) + 'x' + std::to_string(h) + '\x1f' +
                    std::to_string((static_cast<std::uint32_t>(tint.rgb24()) << 8) | tint.a);
  auto it = c.tinted.find(key);
  if (it == c.tinted.end()) {
    if (c.tinted.size() > 2000) c.tinted.clear();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter ip(&img);
      ip.setRenderHint(QPainter::Antialiasing, true);
      rit->second->render(&ip, QRectF(0, 0, w, h));
      // SourceIn keeps the alpha of the drawn icon and replaces its colours, so the tint alone
      // decides the colour and its alpha fades the icon as a whole.
      ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
      ip.fillRect(QRectF(0, 0, w, h), qcolor(tint));
    }
    img.setDevicePixelRatio(cx_->dpr);
    it = c.tinted.emplace(std::move(key), std::move(img)).first;
  }
  cx_->painter->drawImage(QPointF(snap(b.x), snap(b.y)), it->second);
}

void Painter::image(const Image& image, Bounds b) {
  if (image.width <= 0 || image.height <= 0 || b.empty()) return;
  // The QImage only refers to the pixels and copies nothing, so `image` has to stay alive until
  // the drawing is done. Its data must hold width · 4 bytes for each row.
  QImage q(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  // The smaller ratio fits the whole picture into the box without distortion: 200 × 100 in a 100 ×
  // 100 box is scaled by 0.5 to 100 × 50 and moved down by 25 to sit in the middle.
  const float scale =
      std::min(b.width / static_cast<float>(image.width), b.height / static_cast<float>(image.height));
  const float w = static_cast<float>(image.width) * scale, h = static_cast<float>(image.height) * scale;
  auto* p = cx_->painter;
  p->save();
  p->setRenderHint(QPainter::SmoothPixmapTransform, true);
  p->drawImage(QRectF(b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h), q);
  p->restore();
}

namespace {
float paint_text(QPainter* p, std::string_view content, Point origin, const TextStyle& style) {
  const auto& f = detail::font_entry(style);
  p->setFont(f.font);
  p->setPen(qcolor(style.color));
  // With line height 20, ascent 12 and descent 4, the glyph height is 16 and the baseline lies 2 +
  // 12 = 14 below the origin.
  const float glyph_h = static_cast<float>(f.metrics.ascent() + f.metrics.descent());
  // The baseline sits where the primary font, centred in the line box, puts it; runs that fall back to
  // other fonts (CJK) keep that baseline.
  const float baseline =
      origin.y + (style.line_height - glyph_h) / 2 + static_cast<float>(f.metrics.ascent());
  auto& c = detail::cache();
  auto draw_run = [&](std::string_view run, float x) {
    // The default style keeps the caller's tabular flag out of the key: a run is drawn the same
    // way in both layouts, so both can share one prepared text.
    std::string key = detail::text_key(f, TextStyle{}, run);
    auto it = c.statics.find(key);
    if (it == c.statics.end()) {
      c.trim();
      const QString q = qstr(run);
      QStaticText st(q);
      st.setTextFormat(Qt::PlainText);
      st.setPerformanceHint(QStaticText::AggressiveCaching);
      st.prepare(QTransform(), f.font);
      QTextLayout layout(q, f.font);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      float ascent = static_cast<float>(f.metrics.ascent());
      if (line.isValid()) {
        // A width this large keeps the run on one line, so the ascent read next is that of the
        // whole run.
        line.setLineWidth(1e6);
        ascent = static_cast<float>(line.ascent());
      }
      layout.endLayout();
      it = c.statics.emplace(std::move(key), detail::TextCache::Static{std::move(st), ascent}).first;
    }
    // Static text is placed by its top edge. Subtracting the run's own ascent, which a fallback
    // font may have raised, puts it back on the common baseline.
    p->drawStaticText(QPointF(x, baseline - it->second.ascent), it->second.text);
  };
  if (!style.tabular) {
    draw_run(content, origin.x);
    return text_width(content, style);
  }
  float x = origin.x;
  detail::for_runs(content, [&](std::string_view run, bool digits) {
    if (!digits) {
      draw_run(run, x);
      x += text_width(run, style);  // a run without digits: its plain advance, measured once
      return;
    }
    // Each digit is centred in a cell as wide as the widest one: a "1" of width 5 in a cell of 8
    // is moved right by 1.5, and the next digit begins at 8.
    for (char d : run) {
      const float adv = f.digit_widths[static_cast<std::size_t>(d - '0')];
      draw_run(std::string_view(&d, 1), x + (f.digit_advance - adv) / 2);
      x += f.digit_advance;
    }
  });
  return x - origin.x;
}

// Cut-off label images: one per text, style, colour, scale and quarter-pixel position.
struct LabelImages {
  std::unordered_map<std::string, std::pair<QImage, float>> images;  // image, advance
};
LabelImages& label_images() {
  thread_local LabelImages c;
  return c;
}
}  // namespace

float Painter::text(std::string_view content, Point origin, const TextStyle& style) {
  if (content.empty()) return 0;
  return paint_text(cx_->painter, content, origin, style);
}

// Looks like text drawn under a clip, but copies the left part of a kept picture of the whole
// label, so the painter's clip stays as it is. The returned advance is that of the full text, even
// when it is cut.
float Painter::text_clipped(std::string_view content, Point origin, const TextStyle& style, float max_width) {
  if (content.empty() || !(max_width > 0)) return 0;
  const float dpr = cx_->dpr;
  const double dx = static_cast<double>(origin.x) * dpr, dy = static_cast<double>(origin.y) * dpr;
  // Extreme positions would overflow the int conversions and extreme line heights would need huge
  // pictures, so these take a real clip.
  if (!(std::abs(dx) < 1e7 && std::abs(dy) < 1e7 && style.line_height > 0 && style.line_height < 1000)) {
    push_clip({origin.x, origin.y, max_width, style.line_height});
    const float adv = text(content, origin, style);
    pop_clip();
    return adv;
  }
  // Quarter device pixels: the image keeps the glyphs' placement within the pixel they start in.
  const double qx4 = std::round(dx * 4), qy4 = std::round(dy * 4);
  // Splits the position into a whole pixel and quarters: 10.3 is 41 quarters, so fx = 10 and qx =
  // 1. Floor keeps the quarters between 0 and 3 for negative positions too: -0.25 gives fx = -1
  // and qx = 3. A label thus has at most sixteen placements per look.
  const double fx = std::floor(qx4 / 4), fy = std::floor(qy4 / 4);
  const int qx = static_cast<int>(qx4 - fx * 4), qy = static_cast<int>(qy4 - fy * 4);
  const auto& f = detail::font_entry(style);
  std::string key = detail::text_key(f, style, content);
  key += '\x1f';
  key += std::to_string(style.color.rgb24()) + ':' + std::to_string(style.color.a) + ':' +
         std::to_string(style.line_height) + ':' + std::to_string(dpr) + ':' + std::to_string(qx) + ':' +
         std::to_string(qy);
  auto& cache = label_images().images;
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 2000) cache.clear();
    const float w = text_width(content, style);
    // The extra width leaves room for glyphs that reach past their advance, as slanted ones do,
    // and for the shift of up to three quarters of a pixel.
    const int w_dev = static_cast<int>(std::ceil((w + 2) * dpr)) + 1;
    const int h_dev = static_cast<int>(std::ceil(style.line_height * dpr)) + 1;
    QImage img(std::max(w_dev, 1), std::max(h_dev, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(dpr);
    float adv = 0;
    {
      QPainter ip(&img);
      ip.setRenderHint(QPainter::Antialiasing, true);
      ip.setRenderHint(QPainter::TextAntialiasing, true);
      adv = paint_text(&ip, content, {static_cast<float>(qx) / 4 / dpr, static_cast<float>(qy) / 4 / dpr},
                       style);
    }
    it = cache.emplace(std::move(key), std::pair{std::move(img), adv}).first;
  }
  const QImage& img = it->second.first;
  // The cut at the right, on the device pixel the clip would round to.
  const double right = std::round(dx + static_cast<double>(max_width) * dpr);
  // Starting at 10.3 with a maximum width of 50 at scale 1, the cut falls on round(60.3) = 60, so
  // 50 columns are copied. The limits keep it within the picture when the text is shorter, and at
  // 0 when nothing shows.
  const int src_w = static_cast<int>(std::clamp(right - fx, 0.0, static_cast<double>(img.width())));
  if (src_w > 0) {
    cx_->painter->drawImage(QRectF(fx / dpr, fy / dpr, src_w / dpr, img.height() / dpr), img,
                            QRectF(0, 0, src_w, img.height()));
  }
  return it->second.second;
}

float Painter::text_elided(std::string_view content, Point origin, const TextStyle& style, float max_width) {
  if (text_width(content, style) <= max_width + 0.01F) return text(content, origin, style);
  // Longest prefix (by code points) that fits with "…".
  const std::string_view ell = "\xE2\x80\xA6";
  const float ew = text_width(ell, style);
  // The end of the longest prefix found to fit so far. When not even the first character fits
  // beside the ellipsis it stays 0, and the ellipsis is drawn alone, whatever its width.
  std::size_t best = 0;
  for (std::size_t i = 0; i < content.size();) {
    const std::size_t j = detail::next_cp(content, i);
    // Stops at the first prefix that is too wide, so longer ones are not measured.
    if (text_width(content.substr(0, j), style) + ew > max_width) break;
    best = j;
    i = j;
  }
  std::string s(content.substr(0, best));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  s += ell;
  return text(s, origin, style);
}

}  // namespace tavrin::ui
