// A picture of rendered stereo audio: a waveform panel above a log-frequency spectrogram, with level,
// frequency and time labels and a colour bar when large enough, returned as PNG bytes. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/frames.hpp"

namespace tavrin::analyze {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colours {
inline constexpr Rgb kBackground{14, 14, 18};
inline constexpr Rgb kWavePanel{24, 24, 30};
inline constexpr Rgb kSpecPanel{0, 0, 4};
inline constexpr Rgb kCentreLine{84, 84, 96};
inline constexpr Rgb kLeft{70, 170, 255};
inline constexpr Rgb kRight{255, 150, 50};
inline constexpr Rgb kBoth{235, 235, 235};
inline constexpr Rgb kClip{255, 40, 40};
inline constexpr Rgb kPeak{255, 235, 60};
inline constexpr Rgb kText{200, 200, 210};
}  // namespace colours

// The colour of a level t in 0..1 on the nine-stop scale (dark blue through purple and orange to pale
// yellow).
Rgb level_colour(double t);

// A picture being drawn: width × height RGB pixels, row-major, top row first. Writes outside it are skipped.
class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height, Rgb fill);

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }

  void set(std::int64_t x, std::int64_t y, Rgb c);
  // The pixel at (x, y), which must lie inside the canvas.
  Rgb at(std::int64_t x, std::int64_t y) const;
  // Fills columns x0..x1−1 of rows y0..y1−1.
  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgb c);
  // Draws `text` in the 5×7 bitmap font (6-pixel advance per character, text colour) with its top-left
  // corner at (x, y). Characters without a glyph take their slot and draw nothing.
  void text(std::int64_t x, std::int64_t y, std::string_view text);

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> pixels_;
};

// Width in pixels of a text in the bitmap font: 6 per character less 1 (0 for no characters).
std::int64_t text_width(std::string_view text);

struct PictureOptions {
  std::uint64_t fft_size = 4096;  // requested FFT length (the power of two at or above, 64..65536)
  std::uint32_t width = 800;      // pixels, 1..8192
  std::uint32_t height = 400;     // pixels, 1..8192
  float db_min = -90.0f;          // level at the bottom of the colour scale
  float db_max = 0.0f;            // level at the top of the colour scale
  float min_freq = 30.0f;         // lowest frequency shown, Hz
  float clip_level = 0.999f;      // absolute sample value that counts as clipping
  bool labels = true;             // labels, ticks and colour bar (only above 159 × 119 pixels)
};

// The spectrogram's transform length for a requested one: the power of two at or above it, 64..65536.
std::size_t picture_fft_size(std::uint64_t requested);

// Draws the picture. Non-finite samples count as 0.
Canvas draw_picture(Frames frames, std::uint32_t sample_rate, const PictureOptions& options);

// The picture as PNG file bytes (8-bit RGB). Empty only if memory ran out while encoding.
std::vector<std::uint8_t> render_png(Frames frames, std::uint32_t sample_rate, const PictureOptions& options);

// A signal to draw that is read in pieces at any position (a file, for example).
struct FrameSource {
  std::uint64_t frames = 0;  // its length
  // Copies the frames from `from` on into `out`: all out.size() of them when the signal has that many, else
  // up to its end. The number copied, or a message when reading failed.
  std::function<std::expected<std::size_t, std::string>(std::uint64_t from, std::span<Frame> out)> read;
};

// `draw_picture` of a source's frames, pixel for pixel the same, while memory holds a block of frames and
// one transform window rather than the signal: the waveform reads the frames once in order, the
// spectrogram each column's windows at their positions. Failure: the source's message, or a message when
// it gives fewer frames than it has.
std::expected<Canvas, std::string> draw_picture_from(const FrameSource& source, std::uint32_t sample_rate,
                                                     const PictureOptions& options);

// `render_png` of a source's frames (the same bytes), read as `draw_picture_from` reads them.
std::expected<std::vector<std::uint8_t>, std::string> render_png_from(const FrameSource& source,
                                                                      std::uint32_t sample_rate,
                                                                      const PictureOptions& options);

// PNG bytes of any canvas.
std::vector<std::uint8_t> encode_png(const Canvas& canvas);

}  // namespace tavrin::analyze
