#include "engine/wav.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrin::engine {
namespace {

constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t right_seed_mask = 0xA5A55A5AC3C33C3Cull;

// SplitMix64: one stream per channel.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() noexcept {
    state += golden;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double triangular() noexcept {
    const double u1 = uniform();
    const double u2 = uniform();
    return u1 + u2 - 1.0;
  }
};

struct DepthInfo {
  std::uint32_t bytes = 2;
  std::uint32_t block_align = 4;
  std::uint16_t bits = 16;
  std::uint16_t tag = 1;
  std::size_t header = 44;
  double full_scale = 32767.0;
};

DepthInfo info(WavDepth depth) noexcept {
  switch (depth) {
    case WavDepth::Pcm16:
      return {2, 4, 16, 1, 44, 32767.0};
    case WavDepth::Pcm24:
      return {3, 6, 24, 1, 44, 8388607.0};
    case WavDepth::Float32:
      return {4, 8, 32, 3, 58, 0.0};
  }
  return {};
}

class Writer {
 public:
  explicit Writer(std::string& out) : p_(reinterpret_cast<unsigned char*>(out.data())) {}
  void tag(const char (&t)[5]) noexcept {
    std::memcpy(p_, t, 4);
    p_ += 4;
  }
  void u16(std::uint16_t v) noexcept { le(v, 2); }
  void u32(std::uint32_t v) noexcept { le(v, 4); }
  void le(std::uint64_t v, int n) noexcept {
    for (int i = 0; i < n; ++i) *p_++ = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  }

 private:
  unsigned char* p_;
};

// Steps 1 to 4 of the integer conversion: scale, add dither, round half away from zero, clamp.
std::int64_t quantize(float x, double scale, double dither) noexcept {
  double v = std::isfinite(x) ? static_cast<double>(x) * scale : 0.0;
  v += dither;
  v = std::round(v);
  const double lo = -(scale + 1.0);
  if (v < lo) v = lo;
  if (v > scale) v = scale;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::size_t wav_header_size(WavDepth depth) noexcept {
  return info(depth).header;
}

double wav_dither(std::uint64_t seed, int channel, std::uint64_t frame) noexcept {
  SplitMix s{channel == 0 ? seed : seed ^ right_seed_mask};
  s.state += 2 * frame * golden;  // skip the 2k numbers drawn by the earlier frames
  return s.triangular();
}

std::expected<std::string, std::string> encode_wav(std::span<const dsp::StereoFrame> frames,
                                                   std::uint32_t sample_rate, const WavFormat& format) {
  const DepthInfo d = info(format.depth);
  const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max() - (d.header - 8);
  const std::uint64_t n = frames.size();
  if (n > limit / d.block_align) {
    return std::unexpected(fmt::format(
        "audio too long for a WAV file: {} frames need more than the 4 GiB the format can describe", n));
  }
  const auto data_size = static_cast<std::uint32_t>(n * d.block_align);
  std::string out(d.header + data_size, '\0');
  Writer w(out);
  w.tag("RIFF");
  w.u32(static_cast<std::uint32_t>(d.header - 8 + data_size));
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(format.depth == WavDepth::Float32 ? 18 : 16);
  w.u16(d.tag);
  w.u16(2);
  w.u32(sample_rate);
  w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sample_rate) * d.block_align));
  w.u16(static_cast<std::uint16_t>(d.block_align));
  w.u16(d.bits);
  if (format.depth == WavDepth::Float32) {
    w.u16(0);
    w.tag("fact");
    w.u32(4);
    w.u32(static_cast<std::uint32_t>(n));
  }
  w.tag("data");
  w.u32(data_size);

  if (format.depth == WavDepth::Float32) {
    for (const auto& f : frames) {
      w.u32(std::bit_cast<std::uint32_t>(f.left));
      w.u32(std::bit_cast<std::uint32_t>(f.right));
    }
    return out;
  }
  const bool dither = format.dither;
  SplitMix left{format.seed};
  SplitMix right{format.seed ^ right_seed_mask};
  const int bytes = static_cast<int>(d.bytes);
  for (const auto& f : frames) {
    const double dl = dither ? left.triangular() : 0.0;
    const double dr = dither ? right.triangular() : 0.0;
    w.le(static_cast<std::uint64_t>(quantize(f.left, d.full_scale, dl)), bytes);
    w.le(static_cast<std::uint64_t>(quantize(f.right, d.full_scale, dr)), bytes);
  }
  return out;
}

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const dsp::StereoFrame> frames,
                                                std::uint32_t sample_rate, const WavFormat& format) {
  auto bytes = encode_wav(frames, sample_rate, format);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto written = base::write_bytes_atomic(path, *bytes);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace tavrin::engine
