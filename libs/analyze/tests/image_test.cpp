#include "analyze/image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <expected>
#include <limits>
#include <numbers>
#include <string>

#include "base/numtext.hpp"
#include "signals.hpp"

namespace tavrin::analyze {
namespace {

using test::sine;

PictureOptions size(std::uint32_t w, std::uint32_t h, bool labels = true) {
  PictureOptions o;
  o.width = w;
  o.height = h;
  o.labels = labels;
  return o;
}

std::size_t count_colour(const Canvas& c, Rgb colour, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                         std::int64_t y1) {
  std::size_t n = 0;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) n += c.at(x, y) == colour;
  }
  return n;
}

std::size_t count_colour(const Canvas& c, Rgb colour) {
  return count_colour(c, colour, 0, 0, c.width(), c.height());
}

// Whether the text drawn at (x, y) on `c` matches the font exactly over its box (plus one column each side).
bool text_at(const Canvas& c, std::int64_t x, std::int64_t y, const std::string& text) {
  Canvas ref(static_cast<std::uint32_t>(text_width(text) + 2), 7, Rgb{});
  ref.text(1, 0, text);
  for (std::int64_t dy = 0; dy < 7; ++dy) {
    for (std::int64_t dx = 0; dx < static_cast<std::int64_t>(ref.width()); ++dx) {
      const bool want = ref.at(dx, dy) == colours::kText;
      const bool got = c.at(x - 1 + dx, y + dy) == colours::kText;
      if (want != got) return false;
    }
  }
  return true;
}

TEST(Picture, GlyphsAndTextSlots) {
  Canvas c(18, 7, Rgb{});
  c.text(0, 0,
         "1\xe4\xb8\xad"  // "1" then a character without a glyph
         "s");
  const char* want[7] = {"  #              ", " ##              ", "  #          ####", "  #         #    ",
                         "  #          ### ", "  #             #", " ###        #### "};
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 17; ++x) {
      EXPECT_EQ(c.at(x, y) == colours::kText, want[y][x] == '#') << x << "," << y;
    }
  }
  EXPECT_EQ(text_width("10k"), 17);
  // Drawing past the edges is skipped.
  c.text(-3, -4, "888");
  c.text(15, 5, "888");
}

TEST(Picture, LevelScale) {
  EXPECT_EQ(level_colour(0.0), (Rgb{0, 0, 4}));
  EXPECT_EQ(level_colour(1.0), (Rgb{252, 255, 164}));
  EXPECT_EQ(level_colour(0.5), (Rgb{186, 54, 85}));
  EXPECT_EQ(level_colour(1.0 / 16.0), (Rgb{16, 6, 38}));  // halfway between the first two stops, rounded
  EXPECT_EQ(level_colour(std::numeric_limits<double>::quiet_NaN()), (Rgb{0, 0, 4}));
}

TEST(Picture, TransformLength) {
  struct Case {
    std::uint64_t requested;
    std::size_t n;
  };
  for (const Case c :
       {Case{0, 64}, Case{100, 128}, Case{4096, 4096}, Case{4097, 8192}, Case{100000, 65536}}) {
    EXPECT_EQ(picture_fft_size(c.requested), c.n) << c.requested;
  }
}

// Panel rows of an empty picture: waveform panel, gap, spectrogram panel.
TEST(Picture, Layout) {
  struct Case {
    const char* name;
    PictureOptions options;
    std::uint32_t width, height;
    std::int64_t left, right, top, wave_h, gap, spec_h;
  };
  const std::vector<Case> cases = {
      // No labels below 160 × 120: 1-pixel gap, waveform ⌊0.3 × 399⌋ = 119 rows, full width.
      {"159 x 400", size(159, 400), 159, 400, 0, 159, 0, 119, 1, 280},
      {"labels off", size(600, 300, false), 600, 300, 0, 600, 0, 89, 1, 210},
      {"labelled 600 x 300", size(600, 300), 600, 300, 34, 560, 4, 82, 6, 194},
      {"height 5: no gap", size(50, 5), 50, 5, 0, 50, 0, 1, 0, 4},
      {"height 1: spectrogram only", size(50, 1), 50, 1, 0, 50, 0, 0, 0, 1},
      {"zero size becomes 1 x 1", size(0, 0), 1, 1, 0, 1, 0, 0, 0, 1},
      {"width capped at 8192", size(10000, 2), 8192, 2, 0, 8192, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas pic = draw_picture({}, 48000, c.options);
    ASSERT_EQ(pic.width(), c.width);
    ASSERT_EQ(pic.height(), c.height);
    const std::int64_t spec_top = c.top + c.wave_h + c.gap;
    const std::int64_t plot_w = c.right - c.left;
    // The waveform panel is its colour except the centre line.
    EXPECT_EQ(count_colour(pic, colours::kWavePanel, c.left, c.top, c.right, c.top + c.wave_h),
              static_cast<std::size_t>(plot_w * std::max<std::int64_t>(c.wave_h - 1, 0)));
    EXPECT_EQ(count_colour(pic, colours::kCentreLine, c.left, c.top + c.wave_h / 2, c.right,
                           c.top + c.wave_h / 2 + 1),
              static_cast<std::size_t>(c.wave_h > 0 ? plot_w : 0));
    EXPECT_EQ(count_colour(pic, colours::kBackground, c.left, c.top + c.wave_h, c.right, spec_top),
              static_cast<std::size_t>(plot_w * c.gap));
    EXPECT_EQ(count_colour(pic, colours::kSpecPanel, c.left, spec_top, c.right, spec_top + c.spec_h),
              static_cast<std::size_t>(plot_w * c.spec_h));
  }
}

// PNG bytes decode to the drawn canvas, RGB 8-bit, at the requested size.
TEST(Picture, PngDecodesToTheCanvas) {
  const auto audio = sine(440.0, 0.5f, 1.0, 48000);
  for (const PictureOptions& o : {size(640, 360), size(100, 50), size(1, 1)}) {
    SCOPED_TRACE(o.width);
    const Canvas pic = draw_picture(audio, 48000, o);
    const std::vector<std::uint8_t> png = render_png(audio, 48000, o);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    EXPECT_EQ(image.width, o.width);
    EXPECT_EQ(image.height, o.height);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(pixels, pic.pixels());
  }
}

// A 1 kHz tone at −6 dBFS lights the row holding 1 kHz at about (−6 − db_min) / (db_max − db_min).
TEST(Picture, SpectrogramRowOfATone) {
  const std::uint32_t rate = 48000;
  const PictureOptions o = size(300, 400, false);
  const Canvas pic = draw_picture(sine(1000.0, 0.5f, 2.0, rate), rate, o);
  const std::int64_t spec_top = 120, H = 280;  // waveform 119 rows, gap 1
  const double fmin = 30.0, nyq = 24000.0;
  const auto want_row =
      static_cast<std::int64_t>(std::floor((1.0 - std::log(1000.0 / fmin) / std::log(nyq / fmin)) * H));
  const std::int64_t x = 150;
  std::int64_t brightest = -1;
  int best = -1;
  for (std::int64_t r = 0; r < H; ++r) {
    const Rgb c = pic.at(x, spec_top + r);
    if (c.r + c.g + c.b > best) {
      best = c.r + c.g + c.b;
      brightest = r;
    }
  }
  EXPECT_NEAR(brightest, want_row, 1);
  const Rgb got = pic.at(x, spec_top + brightest);
  const Rgb want = level_colour((20.0 * std::log10(0.5) + 90.0) / 90.0);
  EXPECT_NEAR(got.r, want.r, 6);
  EXPECT_NEAR(got.g, want.g, 6);
  EXPECT_NEAR(got.b, want.b, 6);
  // Far from the tone the spectrum is dark.
  const Rgb far = pic.at(x, spec_top + H - 1);
  EXPECT_LT(far.r + far.g + far.b, 60);
}

// Identical channels take one transform at full weight; opposite channels two at half weight: the same
// spectrogram. The waveforms differ: all "both" for mono, separate colours for opposite channels.
TEST(Picture, MonoAndOppositeChannels) {
  const std::uint32_t rate = 44100;
  const PictureOptions o = size(400, 300);
  const auto mono = sine(220.0, 0.4f, 1.0, rate);
  const auto opposite = sine(220.0, 0.4f, 1.0, rate, 0.0, -1.0f);
  const Canvas a = draw_picture(mono, rate, o);
  const Canvas b = draw_picture(opposite, rate, o);
  const std::int64_t wave_h = 3 * (300 - 14 - 10) / 10;
  const std::int64_t spec_top = 4 + 6 + wave_h;
  for (std::int64_t y = spec_top; y < 300 - 14; ++y) {
    for (std::int64_t x = 34; x < 400 - 40; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
  EXPECT_GT(count_colour(a, colours::kBoth, 34, 4, 360, 4 + wave_h), 1000u);
  EXPECT_EQ(count_colour(a, colours::kLeft), 0u);
  EXPECT_EQ(count_colour(a, colours::kRight), 0u);
  EXPECT_GT(count_colour(b, colours::kLeft, 34, 4, 360, 4 + wave_h), 300u);
  EXPECT_GT(count_colour(b, colours::kRight, 34, 4, 360, 4 + wave_h), 300u);
}

TEST(Picture, ClippingMarksAndPeakMarker) {
  const std::uint32_t rate = 48000;
  const PictureOptions o = size(200, 200, false);  // plot 200 wide, waveform rows 0..58
  const std::int64_t wave_h = 3 * 199 / 10;
  // Loud: frames 24000..24099 at 1.0 → the column of frame 24000 is clipped (200 columns over 48000 frames).
  auto loud = sine(100.0, 0.3f, 1.0, rate);
  for (std::size_t i = 24000; i < 24100; ++i) loud[i] = Frame{1.0f, 1.0f};
  const Canvas a = draw_picture(loud, rate, o);
  const std::int64_t col = 24000 * 200 / 48000;
  for (std::int64_t y :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, wave_h - 3, wave_h - 2, wave_h - 1}) {
    EXPECT_EQ(a.at(col, y), colours::kClip) << y;
  }
  EXPECT_EQ(count_colour(a, colours::kClip), 6u);  // one column only
  EXPECT_EQ(count_colour(a, colours::kPeak), 0u);

  // Quiet: the loudest sample gets a 3 × 3 marker at its column and row.
  auto quiet = sine(100.0, 0.3f, 1.0, rate);
  quiet[36000] = Frame{0.1f, -0.6f};
  const Canvas b = draw_picture(quiet, rate, o);
  const std::int64_t pcol = 36000 * 200 / 48000;
  const std::int64_t centre = wave_h / 2, half = (wave_h - 1) / 2;
  const std::int64_t prow = centre - static_cast<std::int64_t>(std::round(-0.6 * half));
  EXPECT_EQ(count_colour(b, colours::kPeak), 9u);
  EXPECT_EQ(count_colour(b, colours::kPeak, pcol - 1, prow - 1, pcol + 2, prow + 2), 9u);
  EXPECT_EQ(count_colour(b, colours::kClip), 0u);
}

// 3 s on a 600-pixel picture (plot width 526): seven labels 0.0s … 3.0s with their ticks.
TEST(Picture, TimeAxis) {
  const std::uint32_t rate = 48000;
  const Canvas pic = draw_picture(sine(440.0, 0.2f, 3.0, rate), rate, size(600, 300));
  const std::int64_t left = 34, plot_w = 526, bottom = 286;
  for (int k = 0; k <= 6; ++k) {
    const std::int64_t x =
        left +
        std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(k * 0.5 / 3.0 * plot_w)), plot_w - 1);
    const std::string label = base::fixed_text(k * 0.5, 1) + "s";
    SCOPED_TRACE(label);
    for (std::int64_t dy = 0; dy < 3; ++dy) EXPECT_EQ(pic.at(x, bottom + dy), colours::kText);
    EXPECT_TRUE(text_at(pic, std::max<std::int64_t>(0, x - text_width(label) / 2), bottom + 5, label));
  }
  // Nothing else on the time axis rows: 7 ticks of 3 pixels plus the label pixels.
  std::size_t label_pixels = 0;
  for (int k = 0; k <= 6; ++k) {
    Canvas ref(30, 7, Rgb{});
    ref.text(0, 0, base::fixed_text(k * 0.5, 1) + "s");
    label_pixels += count_colour(ref, colours::kText);
  }
  EXPECT_EQ(count_colour(pic, colours::kText, 0, bottom, 600, 300), 21 + label_pixels);
}

// Frequency marks stay below the Nyquist frequency; labels keep 10 pixels apart.
TEST(Picture, FrequencyMarks) {
  struct Case {
    std::uint32_t rate, height;
    std::size_t ticks;
  };
  // 8 kHz: 50, 100, 200, 500, 1k, 2k (no 5k, 10k, 20k). 48 kHz: all nine.
  for (const Case c : {Case{8000, 300, 6}, Case{48000, 300, 9}, Case{48000, 130, 9}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.height << " rows");
    const Canvas pic = draw_picture(sine(440.0, 0.2f, 0.5, c.rate), c.rate, size(400, c.height));
    const std::int64_t wave_h = 3 * (c.height - 14 - 10) / 10;
    const std::int64_t spec_top = 10 + wave_h, bottom = c.height - 14;
    EXPECT_EQ(count_colour(pic, colours::kText, 31, spec_top, 32, bottom), c.ticks);
    // Text rows: find the top row of each label in the label column band and check the spacing.
    std::vector<std::int64_t> tops;
    for (std::int64_t y = spec_top; y < bottom; ++y) {
      const bool here = count_colour(pic, colours::kText, 0, y, 29, y + 1) > 0;
      const bool above = y > spec_top && count_colour(pic, colours::kText, 0, y - 1, 29, y) > 0;
      if (here && !above) tops.push_back(y);
    }
    EXPECT_FALSE(tops.empty());
    for (std::size_t i = 1; i < tops.size(); ++i) EXPECT_GE(tops[i] - tops[i - 1], 8);
  }
  // "10k" is tried before "5k": at 48 kHz its text is always there.
  const Canvas pic = draw_picture({}, 48000, size(400, 130));
  const std::int64_t wave_h = 3 * (130 - 24) / 10, spec_top = 10 + wave_h, H = 130 - 14 - spec_top;
  const auto row =
      spec_top +
      static_cast<std::int64_t>(std::floor((1.0 - std::log(10000.0 / 30.0) / std::log(24000.0 / 30.0)) * H));
  EXPECT_TRUE(text_at(pic, 34 - 5 - text_width("10k"),
                      std::clamp<std::int64_t>(row - 3, spec_top, 130 - 14 - 7), "10k"));
}

// An empty signal: panels, level labels and the colour bar; no waveform, spectrogram or time axis.
TEST(Picture, EmptySignal) {
  const Canvas pic = draw_picture({}, 48000, size(400, 300));
  EXPECT_EQ(count_colour(pic, colours::kBoth) + count_colour(pic, colours::kLeft) +
                count_colour(pic, colours::kRight),
            0u);
  EXPECT_EQ(count_colour(pic, colours::kText, 34, 286, 400, 300), 0u);
  const std::int64_t wave_h = 82;
  EXPECT_TRUE(text_at(pic, 24, 4, "1"));
  EXPECT_TRUE(text_at(pic, 24, 4 + wave_h / 2 - 3, "0"));
  EXPECT_TRUE(text_at(pic, 18, 4 + wave_h - 7, "-1"));
  EXPECT_TRUE(text_at(pic, 360 + 17, 92, "0"));
  EXPECT_TRUE(text_at(pic, 360 + 17, 286 - 7, "-90"));
  EXPECT_EQ(pic.at(366, 92), level_colour(1.0));
  EXPECT_EQ(pic.at(373, 285), level_colour(0.0));
}

TEST(Picture, NonFiniteSamplesCountAsZero) {
  auto clean = sine(440.0, 0.5f, 0.5, 48000);
  auto dirty = clean;
  for (std::size_t i = 1000; i < 1100; ++i) {
    dirty[i].left = std::numeric_limits<float>::quiet_NaN();
    dirty[i].right = std::numeric_limits<float>::infinity();
    clean[i] = Frame{};
  }
  const PictureOptions o = size(300, 200);
  EXPECT_EQ(draw_picture(dirty, 48000, o).pixels(), draw_picture(clean, 48000, o).pixels());
}

// A rate of 0 counts as 1 Hz for the time axis: ten frames last ten seconds.
TEST(Picture, RateZero) {
  const std::vector<Frame> audio(10, Frame{0.5f, 0.25f});
  const Canvas pic = draw_picture(audio, 0, size(400, 300));
  EXPECT_TRUE(text_at(pic, 34 - 5, 286 + 5, "0s"));
  EXPECT_GT(count_colour(pic, colours::kLeft), 0u);
}

// A signal served through a source, as a file would serve it: every read is checked against the signal's
// length, and the largest read is kept.
using Read = std::expected<std::size_t, std::string>;

struct CountingSource {
  std::vector<Frame> audio;
  std::size_t largest_read = 0;

  FrameSource source() {
    return FrameSource{audio.size(), [this](std::uint64_t from, std::span<Frame> out) -> Read {
                         EXPECT_LE(from + out.size(), audio.size());
                         const std::size_t n = std::min<std::size_t>(out.size(), audio.size() - from);
                         std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
                         largest_read = std::max(largest_read, out.size());
                         return n;
                       }};
  }
};

// The picture of a source read in pieces is byte for byte the picture of the same frames in memory, and no
// read asks for more than a block or a transform window.
TEST(PictureFromSource, SameBytesAsFromMemory) {
  auto with_nan = sine(440.0, 0.5f, 0.5, 48000, 0.0, -0.5f);
  for (std::size_t i = 3000; i < with_nan.size(); i += 997)
    with_nan[i].left = std::numeric_limits<float>::quiet_NaN();
  with_nan[7].right = -std::numeric_limits<float>::infinity();
  auto long_mix = sine(3000.0, 0.4f, 5.0, 48000, 0.0, 0.8f);
  test::mix_into(long_mix, sine(110.0, 0.7f, 2.0, 48000), 60000);  // clips at the sum's peaks
  PictureOptions small_fft = size(101, 150);
  small_fft.fft_size = 256;  // 2376 frames per column: 8 windows each
  struct Case {
    const char* name;
    std::vector<Frame> audio;
    PictureOptions options;
  };
  const std::vector<Case> cases = {
      {"no frames", {}, size(400, 300)},
      {"one frame", {Frame{0.25f, -0.5f}}, size(400, 300)},
      {"shorter than the window", sine(1000.0, 0.5f, 0.02, 48000), size(400, 300)},
      {"half a second", sine(440.0, 0.5f, 0.5, 48000), size(1200, 500)},
      {"non-finite samples", with_nan, size(333, 201)},
      {"odd width, labelled", long_mix, size(161, 121)},
      {"odd width, unlabelled", long_mix, size(7, 5)},
      {"one pixel", long_mix, size(1, 1)},
      {"many blocks, eight windows per column", long_mix, small_fft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSource counting{c.audio};
    auto from_source = render_png_from(counting.source(), 48000, c.options);
    ASSERT_TRUE(from_source.has_value()) << from_source.error();
    EXPECT_EQ(*from_source, render_png(c.audio, 48000, c.options));
    EXPECT_LE(counting.largest_read, std::max<std::size_t>(16384, picture_fft_size(c.options.fft_size)));
  }
}

// A source that fails or gives fewer frames than it has fails the picture with a message.
TEST(PictureFromSource, ReadFailures) {
  const auto audio = sine(440.0, 0.5f, 1.0, 48000);
  const FrameSource failing{audio.size(), [](std::uint64_t, std::span<Frame>) -> Read {
                              return std::unexpected(std::string("disk gone"));
                            }};
  const FrameSource truncated{
      audio.size(), [&](std::uint64_t from, std::span<Frame> out) -> Read {
        const std::uint64_t have = audio.size() / 2;
        const std::size_t n = from >= have ? 0 : std::min<std::size_t>(out.size(), have - from);
        std::copy_n(audio.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
        return n;
      }};
  auto a = render_png_from(failing, 48000, size(400, 300));
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error(), "disk gone");
  auto b = draw_picture_from(truncated, 48000, size(400, 300));
  ASSERT_FALSE(b.has_value());
  EXPECT_NE(b.error().find("ends early"), std::string::npos) << b.error();
}

}  // namespace
}  // namespace tavrin::analyze
