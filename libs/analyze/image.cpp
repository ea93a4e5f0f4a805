/*
 * Draws audio as a waveform panel above a logarithmic spectrogram, with optional labels, and
 * encodes the picture as PNG. layout_of turns the options into pixel geometry that the drawing
 * steps share. draw_picture_from paints the panels, then the spectrogram, the waveform and the
 * labels onto one Canvas, and stops at the first read error. Frames in memory are wrapped as a
 * FrameSource, so both kinds of input run through the same drawing code. Samples arrive through
 * read_exactly, which zeroes non-finite ones, so the later comparisons can count on finite values.
 */
#include "analyze/image.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "analyze/fft.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::analyze {
namespace {

using i64 = std::int64_t;

// Evenly spaced colour stops for level_colour, with stop i at t = i / 8. The constants 8 and 7 in
// that function follow from the number of stops here.
constexpr std::array<Rgb, 9> kScale = {{{0, 0, 4},
                                        {31, 12, 72},
                                        {85, 15, 109},
                                        {136, 34, 106},
                                        {186, 54, 85},
                                        {227, 89, 51},
                                        {249, 140, 10},
                                        {249, 201, 50},
                                        {252, 255, 164}}};

// Rows run from top to bottom. Of each row the low five bits count, with bit 4 as the leftmost
// column.
struct Glyph {
  char ch;
  std::array<std::uint8_t, 7> rows;
};

// Holds the characters that numbers, the k suffix and the seconds suffix need. Canvas::text leaves
// a blank cell for one that is not listed.
constexpr std::array<Glyph, 14> kFont = {{
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'s', {0x00, 0x00, 0x0F, 0x10, 0x0E, 0x01, 0x1E}},
}};

// Returns a pointer into the constant table, or null for a character without a glyph.
const Glyph* glyph_of(char32_t cp) {
  for (const Glyph& g : kFont) {
    if (static_cast<char32_t>(static_cast<unsigned char>(g.ch)) == cp) return &g;
  }
  return nullptr;
}

// The periodic form, which divides by n and not n - 1: for n = 4 the weights are 0, 0.5, 1, 0.5.
std::vector<float> hann(std::size_t n) {
  std::vector<float> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  }
  return w;
}

// Pixel geometry of the picture. `right` and `plot_bottom` are exclusive, and spec_top + spec_h
// equals plot_bottom. Signed values let a difference go below zero without wrapping.
struct Layout {
  bool labelled = false;
  i64 width = 0, height = 0;
  i64 top = 0, gap = 0;
  i64 left = 0, right = 0, plot_w = 0, plot_bottom = 0;
  i64 wave_h = 0, spec_top = 0, spec_h = 0;
};

// Splits the height left after margins and gap about 3 to 7 between waveform and spectrogram. A
// labelled 800 x 400 picture has columns 34 to 759 for the plot and 376 rows to share: wave_h is
// 112, spec_top 122 and spec_h 264, which ends at plot_bottom, 386.
Layout layout_of(const PictureOptions& o) {
  Layout l;
  l.width = std::clamp<i64>(o.width, 1, 8192);
  l.height = std::clamp<i64>(o.height, 1, 8192);
  // Labels need at least 160 x 120 pixels; below that the margins are dropped as well.
  l.labelled = o.labels && l.width > 159 && l.height > 119;
  i64 lm = 0, rm = 0, bm = 0;
  if (l.labelled) {
    lm = 34;
    rm = 40;
    l.top = 4;
    bm = 14;
    l.gap = 6;
  } else {
    l.gap = l.height > 7 ? 1 : 0;
  }
  l.left = lm;
  l.right = l.width - rm;
  l.plot_w = l.right - l.left;
  l.plot_bottom = l.height - bm;
  const i64 available = l.plot_bottom - (l.top + l.gap);
  // A single available row goes to the spectrogram. From two rows on, the waveform gets at least
  // one.
  l.wave_h = available < 2 ? 0 : std::max<i64>(1, 3 * available / 10);
  l.spec_top = l.top + l.gap + l.wave_h;
  l.spec_h = available - l.wave_h;
  return l;
}

using Read = std::expected<void, std::string>;

// Frames per block when the waveform reads its source.
constexpr std::size_t kWaveBlock = 16384;

// Sets every non-finite sample to 0.
void clean(std::span<Frame> frames) {
  for (Frame& f : frames) {
    if (!std::isfinite(f.left)) f.left = 0.0f;
    if (!std::isfinite(f.right)) f.right = 0.0f;
  }
}

// Reads the frames from..from + out.size() − 1, which the source must have, into `out`, cleaned.
Read read_exactly(const FrameSource& source, std::uint64_t from, std::span<Frame> out) {
  auto n = source.read(from, out);
  if (!n) return std::unexpected(std::move(n.error()));
  // A short read is an error, not silence. If 100 frames are asked for from 1000 and 40 arrive,
  // the message says 1040. The min keeps that position within the requested range.
  if (*n != out.size()) {
    return std::unexpected(
        "the audio ends early: " + std::to_string(from + std::min<std::size_t>(*n, out.size())) + " of " +
        std::to_string(source.frames) + " frames read");
  }
  clean(out);
  return {};
}

// Hands ranges of a source's frames over in pieces, reading forward a block at a time; a range that starts
// inside the block held is served from it.
class BlockReader {
 public:
  // Keeps a reference to the source, which must outlive the reader. `block` must be above 0, or
  // each could not advance.
  BlockReader(const FrameSource& source, std::size_t block) : source_(source), buffer_(block) {}

  // Calls piece(frames, index of the first) for consecutive pieces of the frames first..end − 1.
  template <class Piece>
  Read each(std::uint64_t first, std::uint64_t end, Piece&& piece) {
    // The buffer holds the frames at_..at_ + held_ - 1. With 0..16383 held, a request from 16383
    // first gets that one frame from the buffer and then loads a new block at 16384. `end` must
    // not exceed the source's frame count, because the remaining length below is an unsigned
    // difference.
    while (first < end) {
      if (first < at_ || first >= at_ + held_) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), source_.frames - first));
        // Cleared before the read, so that after a failure the partly overwritten buffer is not
        // taken for the old range.
        held_ = 0;
        if (auto r = read_exactly(source_, first, std::span(buffer_).first(n)); !r) return r;
        at_ = first;
        held_ = n;
      }
      const std::uint64_t stop = std::min(end, at_ + held_);
      // The piece views the shared buffer, so the callback must finish with it before it returns.
      piece(std::span<const Frame>(buffer_).subspan(static_cast<std::size_t>(first - at_),
                                                    static_cast<std::size_t>(stop - first)),
            first);
      first = stop;
    }
    return {};
  }

 private:
  const FrameSource& source_;
  std::vector<Frame> buffer_;
  std::uint64_t at_ = 0;
  std::size_t held_ = 0;
};

// Works out once which bins feed each row, then for each column averages the power of up to eight
// transforms and colours the rows by level. With no frames, no room or no transform it leaves the
// panel as it is and reports success; only a failed read is an error.
Read draw_spectrogram(Canvas& canvas, const Layout& l, const FrameSource& source, std::uint32_t sample_rate,
                      const PictureOptions& o) {
  const i64 n = static_cast<i64>(source.frames);
  if (n == 0 || l.plot_w <= 0 || l.spec_h <= 0) return {};
  const std::size_t N = picture_fft_size(o.fft_size);
  const i64 Ni = static_cast<i64>(N);
  const i64 hop = Ni / 2;
  const std::vector<float> w = hann(N);
  double S = 0.0;
  for (float x : w) S += x;

  // The minimum of 2 keeps the clamp range of fmin valid even at rate 0, and keeps the ratio
  // nyquist / fmin at 2 or more. draw_labels repeats this calculation and must stay in step, or
  // its marks would miss their rows.
  const double nyquist = std::max(static_cast<double>(sample_rate) / 2.0, 2.0);
  double fmin = std::isfinite(o.min_freq) ? static_cast<double>(o.min_freq) : 30.0;
  fmin = std::clamp(fmin, 1.0, nyquist / 2.0);
  const double bin_width = std::max<double>(sample_rate, 1.0) / static_cast<double>(N);

  // Which bins feed each row: the loudest of a range, or an interpolation for rows narrower than a bin.
  struct RowBins {
    bool range;
    std::size_t lo, hi;  // range
    std::size_t i;       // interpolation
    double fraction;
  };
  const i64 H = l.spec_h;
  std::vector<RowBins> rows(static_cast<std::size_t>(H));
  const double span = nyquist / fmin;
  const auto half = static_cast<double>(N / 2);
  for (i64 r = 0; r < H; ++r) {
    // Rows divide the frequency range evenly on a logarithmic scale, with the top edge of row 0 at
    // nyquist and the bottom edge of the last row at fmin. From 30 Hz to 24000 Hz, the middle lies
    // at about 849 Hz.
    const double f_top = fmin * std::pow(span, 1.0 - static_cast<double>(r) / static_cast<double>(H));
    const double f_bot = fmin * std::pow(span, 1.0 - static_cast<double>(r + 1) / static_cast<double>(H));
    const double lo = std::ceil(f_bot / bin_width);
    const double hi = std::min(std::floor(f_top / bin_width), half);
    RowBins& rb = rows[static_cast<std::size_t>(r)];
    // With bins 11.72 Hz apart, a row from 35 to 36 Hz contains bin 3 and uses it. A row from 37
    // to 38 Hz contains none (lo = 4, hi = 3), so it interpolates at 3.2, between bins 3 and 4.
    if (lo <= hi) {
      rb = RowBins{true, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi), 0, 0.0};
    } else {
      const double c = std::sqrt(f_top * f_bot) / bin_width;
      // Stopping at half - 1 keeps the upper neighbour, i + 1, inside P.
      const double i = std::min(std::floor(c), half - 1.0);
      rb = RowBins{false, 0, 0, static_cast<std::size_t>(i), std::clamp(c - i, 0.0, 1.0)};
    }
  }

  auto fft = RealFft::create(N);
  if (!fft) return {};
  const std::span<float> in = fft->input();
  std::vector<Frame> window(N);  // the transform frame's samples, zero outside the signal
  // Enough half-overlapping windows to cover the column's share of the signal: 5000 frames per
  // column with a hop of 1024 give 5. The limit of 8 bounds the work for long input, where the
  // windows then only sample the column.
  const i64 K = std::clamp<i64>(((n / l.plot_w) + hop - 1) / hop, 1, 8);
  std::vector<double> P(N / 2 + 1);
  const double db_range = static_cast<double>(o.db_max) - static_cast<double>(o.db_min);
  for (i64 c = 0; c < l.plot_w; ++c) {
    std::fill(P.begin(), P.end(), 0.0);
    for (i64 k = 0; k < K; ++k) {
      // The windows are centred on equal parts of the column; with K = 2 they sit at a quarter and
      // three quarters of its width.
      const double pos = ((static_cast<double>(k) + 0.5) / static_cast<double>(K) + static_cast<double>(c)) /
                         static_cast<double>(l.plot_w) * static_cast<double>(n);
      const i64 centre = static_cast<i64>(std::floor(pos));
      // A window may reach past either end of the signal. With N = 2048 and centre 100, first is
      // -924, so the first 924 entries are zeroed and 1124 frames are read behind them.
      const i64 first = centre - Ni / 2;
      const i64 lo = std::max<i64>(first, 0);
      const i64 hi = std::min<i64>(first + Ni, n);
      const auto inside_from = static_cast<std::size_t>(lo - first);
      const auto inside_to = static_cast<std::size_t>(std::max(hi, lo) - first);
      // The buffer is reused, so the parts outside the signal still hold frames of an earlier
      // window.
      std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(inside_from), Frame{});
      std::fill(window.begin() + static_cast<std::ptrdiff_t>(inside_to), window.end(), Frame{});
      const std::span<Frame> inside = std::span(window).subspan(inside_from, inside_to - inside_from);
      if (auto r = read_exactly(source, static_cast<std::uint64_t>(lo), inside); !r) return r;
      bool sounding = false;
      bool identical = true;
      for (const Frame& f : inside) {
        sounding = sounding || f.left != 0.0f || f.right != 0.0f;
        identical = identical && f.left == f.right;
      }
      // A silent window adds no power but still counts in the division by K, which lowers the
      // column's average.
      if (!sounding) continue;
      const int passes = identical ? 1 : 2;
      // The power of the two channels is averaged, so opposite phases do not cancel. Equal
      // channels need one transform at full weight for the same result.
      const double weight = identical ? 1.0 : 0.5;
      for (int ch = 0; ch < passes; ++ch) {
        for (std::size_t i = 0; i < N; ++i) {
          in[i] = (ch == 0 ? window[i].left : window[i].right) * w[i];
        }
        fft->execute();
        for (std::size_t b = 0; b <= N / 2; ++b) P[b] += weight * fft->power(b);
      }
    }
    for (i64 r = 0; r < H; ++r) {
      const RowBins& rb = rows[static_cast<std::size_t>(r)];
      double p = 0.0;
      if (rb.range) {
        // Takes the maximum so that a narrow tone keeps its level in rows that cover many bins.
        for (std::size_t b = rb.lo; b <= rb.hi; ++b) p = std::max(p, P[b]);
      } else {
        p = P[rb.i] + rb.fraction * (P[rb.i + 1] - P[rb.i]);
      }
      // A sine of amplitude 1 centred on a bin has power S² / 4 there, so the factor 4 / S² puts
      // it at 0 dB. The added 1e-20 makes silence -200 dB instead of minus infinity.
      const double db = 10.0 * std::log10(p * 4.0 / (S * S) / static_cast<double>(K) + 1e-20);
      // A zero, negative or NaN range maps everything to the lowest colour.
      double t = db_range > 0.0 ? (db - static_cast<double>(o.db_min)) / db_range : 0.0;
      t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
      canvas.set(l.left + c, l.spec_top + r, level_colour(t));
    }
  }
  return {};
}

// Maps sample values to rows of the waveform panel. In contrast to Layout, `bottom` is a row of
// the panel itself.
struct WaveGeometry {
  i64 top, bottom;  // panel rows, inclusive
  i64 centre, half;

  i64 row_of(float v) const {
    // Positive values go up. For a panel of 112 rows starting at row 4, centre is 60 and half is
    // 55, so 1.0 lands on row 5, 0.5 on row 32 and -1.0 on row 115.
    const double clamped = std::clamp(static_cast<double>(v), -1.0, 1.0);
    return std::clamp<i64>(centre - static_cast<i64>(std::round(clamped * static_cast<double>(half))), top,
                           bottom);
  }
};

// Draws each channel's range of values per column, then the clip marks and the peak marker.
// Columns ask for frames from left to right, which lets BlockReader go through the source with one
// block in memory.
Read draw_waveform(Canvas& canvas, const Layout& l, const WaveGeometry& g, const FrameSource& source,
                   const PictureOptions& o) {
  if (l.plot_w <= 0 || l.wave_h <= 0) return {};
  for (i64 x = l.left; x < l.right; ++x) canvas.set(x, g.centre, colours::kCentreLine);
  const std::uint64_t n = source.frames;
  // Empty input still shows the centre line.
  if (n == 0) return {};
  BlockReader reader(source, kWaveBlock);
  const auto pw = static_cast<std::uint64_t>(l.plot_w);
  const float clip = o.clip_level;
  float peak_abs = 0.0f;
  float peak_value = 0.0f;
  std::uint64_t peak_frame = 0;
  for (std::uint64_t c = 0; c < pw; ++c) {
    // With fewer frames than columns, neighbouring columns share a frame: for 3 frames on 10
    // columns, column 4 gets start = 1 and end = 1, which is widened to 2.
    const std::uint64_t start = std::min(c * n / pw, n - 1);
    std::uint64_t end = std::min((c + 1) * n / pw, n);
    if (end <= start) end = start + 1;
    // The extent takes in the frame before the column; clipping and the peak only the column's own frames.
    // The samples are finite, so the order of the comparisons cannot change the extent.
    const std::uint64_t first = start > 0 ? start - 1 : 0;
    // Starts from an inverted range, so the first frame sets both ends. Including the frame before
    // the column makes neighbouring ranges meet, and a sudden jump is drawn without a break.
    float min_l = std::numeric_limits<float>::infinity(), max_l = -min_l, min_r = min_l, max_r = -min_l;
    bool clipped = false;
    auto r = reader.each(first, end, [&](std::span<const Frame> piece, std::uint64_t at) {
      for (const Frame& fr : piece) {
        min_l = std::min(min_l, fr.left);
        max_l = std::max(max_l, fr.left);
        min_r = std::min(min_r, fr.right);
        max_r = std::max(max_r, fr.right);
        // The index must advance before the skip, or later frames would get the wrong position.
        const std::uint64_t f = at++;
        if (f < start) continue;
        for (const float v : {fr.left, fr.right}) {
          const float a = std::fabs(v);
          clipped = clipped || a >= clip;
          // The strict comparison keeps the earliest of equal peaks, and the left channel before
          // the right.
          if (a > peak_abs) {
            peak_abs = a;
            peak_value = v;
            peak_frame = f;
          }
        }
      }
    });
    if (!r) return r;
    const i64 x = l.left + static_cast<i64>(c);
    const i64 top_l = g.row_of(max_l), bot_l = g.row_of(min_l);
    const i64 top_r = g.row_of(max_r), bot_r = g.row_of(min_r);
    // Covers both channels' ranges. Rows between two ranges that do not touch keep their colour.
    for (i64 y = std::min(top_l, top_r); y <= std::max(bot_l, bot_r); ++y) {
      const bool in_l = y >= top_l && y <= bot_l;
      const bool in_r = y >= top_r && y <= bot_r;
      if (in_l && in_r) {
        canvas.set(x, y, colours::kBoth);
      } else if (in_l) {
        canvas.set(x, y, colours::kLeft);
      } else if (in_r) {
        canvas.set(x, y, colours::kRight);
      }
    }
    if (clipped) {
      // Marks three rows at the top and bottom edges; the tests keep the marks inside a panel with
      // fewer rows.
      for (i64 k = 0; k < 3; ++k) {
        if (g.top + k <= g.bottom) canvas.set(x, g.top + k, colours::kClip);
        if (g.bottom - k >= g.top) canvas.set(x, g.bottom - k, colours::kClip);
      }
    }
  }
  // The peak marker appears only for sound that stays below the clip level throughout, since
  // otherwise the clip marks show where it was reached.
  if (peak_abs > 0.0f && peak_abs < clip) {
    const i64 px = l.left + static_cast<i64>(peak_frame * pw / n);
    const i64 py = g.row_of(peak_value);
    for (i64 y = py - 1; y <= py + 1; ++y) {
      if (y < g.top || y > g.bottom) continue;
      for (i64 x = px - 1; x <= px + 1; ++x) canvas.set(x, y, colours::kPeak);
    }
  }
  return {};
}

// Writes into the margins that layout_of reserves only for a labelled picture, so it must be
// called for no other.
void draw_labels(Canvas& canvas, const Layout& l, const WaveGeometry& g, std::uint64_t frame_count,
                 std::uint32_t sample_rate, const PictureOptions& o) {
  // Levels of the waveform panel.
  canvas.text(l.left - 10, l.top, "1");
  canvas.text(l.left - 10, g.centre - 3, "0");
  canvas.text(l.left - 16, l.top + l.wave_h - 7, "-1");

  // Frequency marks, the round decades first; a text too close to a placed one is left out.
  const i64 H = l.spec_h;
  const double nyquist = std::max(static_cast<double>(sample_rate) / 2.0, 2.0);
  double fmin = std::isfinite(o.min_freq) ? static_cast<double>(o.min_freq) : 30.0;
  fmin = std::clamp(fmin, 1.0, nyquist / 2.0);
  struct Mark {
    double hz;
    std::string_view text;
  };
  constexpr std::array<Mark, 9> kMarks = {{{100, "100"},
                                           {1000, "1k"},
                                           {10000, "10k"},
                                           {50, "50"},
                                           {200, "200"},
                                           {500, "500"},
                                           {2000, "2k"},
                                           {5000, "5k"},
                                           {20000, "20k"}}};
  // Top rows of the texts already placed. The order of kMarks decides which text wins when two
  // would be less than 10 rows apart.
  std::vector<i64> placed;
  if (H > 0) {
    for (const Mark& m : kMarks) {
      if (!(fmin < m.hz && m.hz < nyquist)) continue;
      // The inverse of the row formula in draw_spectrogram. From 30 Hz to 24000 Hz over 264 rows,
      // 1000 Hz gives a fraction of about 0.475 and so row 125.
      const double frac = 1.0 - std::log(m.hz / fmin) / std::log(nyquist / fmin);
      const i64 row =
          l.spec_top + std::clamp<i64>(static_cast<i64>(std::floor(frac * static_cast<double>(H))), 0, H - 1);
      // Drawn before the crowding test, so a mark whose text is left out still has its tick.
      for (i64 x = l.left - 3; x < l.left; ++x) canvas.set(x, row, colours::kText);
      const i64 y = std::clamp<i64>(row - 3, l.spec_top, std::max(l.spec_top, l.plot_bottom - 7));
      const bool crowded =
          std::any_of(placed.begin(), placed.end(), [y](i64 p) { return std::abs(p - y) < 10; });
      if (crowded) continue;
      canvas.text(l.left - 5 - text_width(m.text), y, m.text);
      placed.push_back(y);
    }
  }

  // Time axis in round steps.
  const double duration = static_cast<double>(frame_count) / std::max<double>(sample_rate, 1.0);
  if (duration > 0.0 && l.plot_w > 0) {
    // Aims at one step per 70 columns or so. For 37 s on 726 columns the target is 10, raw is 3.7
    // s and base 1, so the loop passes over 1 and 2 and picks a step of 5 s.
    const i64 target = std::clamp<i64>(l.plot_w / 70, 2, 12);
    const double raw = std::max(duration / static_cast<double>(target), 0.001);
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    double step = raw;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      // The tolerance stops a rounding error in raw from pushing an already round step up to the
      // next one.
      if (m * base >= 0.999 * raw) {
        step = m * base;
        break;
      }
    }
    // Just enough decimals to tell neighbouring times apart: a step of 0.2 s needs one, 0.05 s
    // needs two.
    const int decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    std::optional<i64> prev_end;  // last column of the previous time text
    for (int k = 0; k < 65 && static_cast<double>(k) * step <= duration; ++k) {
      const double t = static_cast<double>(k) * step;
      const i64 x =
          l.left + std::clamp<i64>(static_cast<i64>(std::floor(t / duration * static_cast<double>(l.plot_w))),
                                   0, l.plot_w - 1);
      for (i64 dy = 0; dy < 3; ++dy) canvas.set(x, l.plot_bottom + dy, colours::kText);
      const std::string label = base::fixed_text(t, decimals) + "s";
      const i64 tw = text_width(label);
      // Centred on the tick but moved right at the picture's left edge. A text that comes too
      // close to the previous one or would pass the right edge is skipped, while its tick remains.
      const i64 tx = std::max<i64>(0, x - tw / 2);
      if (prev_end && tx < *prev_end + 6) continue;
      if (tx + tw > l.width) continue;
      canvas.text(tx, l.plot_bottom + 5, label);
      prev_end = tx + tw - 1;
    }
  }

  // Colour bar with its end levels.
  for (i64 r = 0; r < H; ++r) {
    // Runs from 1 in the top row to 0 in the bottom row. Taking H as at least 2 avoids a division
    // by zero for a single row.
    const double t = 1.0 - static_cast<double>(r) / static_cast<double>(std::max<i64>(H, 2) - 1);
    const Rgb c = level_colour(t);
    for (i64 x = l.right + 6; x <= l.right + 13; ++x) canvas.set(x, l.spec_top + r, c);
  }
  canvas.text(l.right + 17, l.spec_top, base::float_text(o.db_max));
  canvas.text(l.right + 17, std::max(l.spec_top, l.plot_bottom - 7), base::float_text(o.db_min));
}

}  // namespace

// Rounds up to a power of two from 64 to 65536: 0 gives 64, 1000 gives 1024 and 100000 gives
// 65536. The result is even, as RealFft::create requires.
std::size_t picture_fft_size(std::uint64_t requested) {
  const std::uint64_t want = std::clamp<std::uint64_t>(requested, 64, 65536);
  std::size_t n = 64;
  while (n < want) n *= 2;
  return n;
}

// Blends linearly between two neighbouring stops. For t = 0.3, s is 2.4, so stops 2 and 3 mix with
// frac 0.4 and give 105, 23, 108. NaN and infinities count as 0.
Rgb level_colour(double t) {
  if (!std::isfinite(t)) t = 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double s = 8.0 * t;
  // At t = 1 the index stays at 7 and frac becomes 1, which yields the last stop without reading
  // past it.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::floor(s)), 7);
  const double frac = s - static_cast<double>(i);
  auto mix = [frac](std::uint8_t a, std::uint8_t b) {
    const double v =
        std::round(static_cast<double>(a) + frac * (static_cast<double>(b) - static_cast<double>(a)));
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  const Rgb& a = kScale[i];
  const Rgb& b = kScale[i + 1];
  return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// Pixels lie row by row from the top, three bytes each and without padding. encode_png relies on
// this when it steps through the rows.
Canvas::Canvas(std::uint32_t width, std::uint32_t height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 3) {
  for (std::size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = fill.r;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.b;
  }
}

// Ignores points outside the canvas, so the drawing code may run over the edges.
void Canvas::set(std::int64_t x, std::int64_t y, Rgb c) {
  if (x < 0 || y < 0 || x >= static_cast<i64>(width_) || y >= static_cast<i64>(height_)) return;
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
  pixels_[at] = c.r;
  pixels_[at + 1] = c.g;
  pixels_[at + 2] = c.b;
}

// Makes no bounds test, unlike set: the point must lie inside the canvas.
Rgb Canvas::at(std::int64_t x, std::int64_t y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 3;
  return Rgb{pixels_[at], pixels_[at + 1], pixels_[at + 2]};
}

// x1 and y1 are exclusive. The rectangle is cut to the canvas first, and a reversed one paints
// nothing.
void Canvas::fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb c) {
  x0 = std::max<i64>(x0, 0);
  y0 = std::max<i64>(y0, 0);
  x1 = std::min<i64>(x1, width_);
  y1 = std::min<i64>(y1, height_);
  for (i64 y = y0; y < y1; ++y) {
    for (i64 x = x0; x < x1; ++x) set(x, y, c);
  }
}

// (x, y) is the top left corner of the first character. The loop ends only because decode_utf8
// moves `pos` forward.
void Canvas::text(std::int64_t x, std::int64_t y, std::string_view text) {
  std::size_t pos = 0;
  i64 cx = x;
  while (pos < text.size()) {
    const char32_t cp = base::decode_utf8(text, pos);
    if (const Glyph* g = glyph_of(cp)) {
      for (i64 row = 0; row < 7; ++row) {
        for (i64 col = 0; col < 5; ++col) {
          if ((g->rows[static_cast<std::size_t>(row)] >> (4 - col)) & 1)
            set(cx + col, y + row, colours::kText);
        }
      }
    }
    // Five columns and a gap, also for a character without a glyph, so that positions agree with
    // text_width.
    cx += 6;
  }
}

// The gap after the last character is not counted: "10k" is 17 columns wide.
std::int64_t text_width(std::string_view text) {
  const auto n = static_cast<i64>(base::count_chars(text));
  return n == 0 ? 0 : 6 * n - 1;
}

std::expected<Canvas, std::string> draw_picture_from(const FrameSource& source, std::uint32_t sample_rate,
                                                     const PictureOptions& options) {
  const Layout l = layout_of(options);
  Canvas canvas(static_cast<std::uint32_t>(l.width), static_cast<std::uint32_t>(l.height),
                colours::kBackground);
  canvas.fill(l.left, l.top, l.right, l.top + l.wave_h, colours::kWavePanel);
  canvas.fill(l.left, l.spec_top, l.right, l.plot_bottom, colours::kSpecPanel);

  if (auto r = draw_spectrogram(canvas, l, source, sample_rate, options); !r) {
    return std::unexpected(std::move(r.error()));
  }
  // With wave_h = 0 the bottom row would lie above the top one; draw_waveform returns before it
  // uses such a geometry.
  const WaveGeometry g{l.top, l.top + l.wave_h - 1, l.top + l.wave_h / 2, (l.wave_h - 1) / 2};
  if (auto r = draw_waveform(canvas, l, g, source, options); !r) return std::unexpected(std::move(r.error()));
  if (l.labelled) draw_labels(canvas, l, g, source.frames, sample_rate, options);
  return canvas;
}

Canvas draw_picture(Frames frames, std::uint32_t sample_rate, const PictureOptions& options) {
  // Captures the view, not the samples, so the caller's frames must stay alive until the drawing
  // is done.
  auto read = [frames](std::uint64_t from, std::span<Frame> out) -> std::expected<std::size_t, std::string> {
    if (from >= frames.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), frames.size() - from);
    std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    return n;
  };
  const FrameSource memory{frames.size(), read};
  // Frames in memory are always read in full.
  return std::move(*draw_picture_from(memory, sample_rate, options));
}

namespace {

// libpng's write callback: appends to the vector behind the io pointer. Running out of memory becomes a
// libpng error (a jump back into encode_png), never an exception through libpng's C frames.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    appended = false;
  }
  // Raised after the handler has ended, because a jump out of the catch block would skip the
  // clean-up of the caught exception.
  if (!appended) png_error(png, "out of memory");
}

// The vector needs no flushing. Given a null pointer instead, libpng would use its default, which
// treats the io pointer as a C file.
void flush_nothing(png_structp) {}

}  // namespace

// Signature, IHDR (8-bit truecolour, no interlace), IDAT at zlib level 6 with libpng's adaptive row
// filters (the smallest sum of absolute filtered bytes), IEND: no colour-space or other chunks.
std::vector<std::uint8_t> encode_png(const Canvas& canvas) {
  // The bytes live on the heap: an automatic object changed after setjmp would be indeterminate after a
  // jump back.
  const auto out = std::make_unique<std::vector<std::uint8_t>>();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  // Only trivially destructible locals live between here and any libpng error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, out.get(), append_png_bytes, flush_nothing);
  png_set_IHDR(png, info, canvas.width(), canvas.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // The compression and filter settings must be in place before the header and rows are written.
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  const std::uint8_t* pixels = canvas.pixels().data();
  const std::size_t stride = static_cast<std::size_t>(canvas.width()) * 3;
  for (std::uint32_t y = 0; y < canvas.height(); ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(*out);
}

// An empty result means that encoding failed.
std::vector<std::uint8_t> render_png(Frames frames, std::uint32_t sample_rate,
                                     const PictureOptions& options) {
  return encode_png(draw_picture(frames, sample_rate, options));
}

// A failed read comes back as the error text, but a failed encoding as an empty vector, so callers
// have to check both.
std::expected<std::vector<std::uint8_t>, std::string> render_png_from(const FrameSource& source,
                                                                      std::uint32_t sample_rate,
                                                                      const PictureOptions& options) {
  auto canvas = draw_picture_from(source, sample_rate, options);
  if (!canvas) return std::unexpected(std::move(canvas.error()));
  return encode_png(*canvas);
}

}  // namespace tavrin::analyze
