/*
 * Checks the WAV encoder, the dither generator, the file writing and the float reader. Encoded
 * bytes are read at fixed offsets through small little-endian helpers: the first sample sits at
 * byte 44 in integer files and at byte 58 in float files. The dither tests compare the encoder's
 * running streams with wav_dither, which computes one frame on its own. The two file tests work in
 * directories under the system's temporary path, named with the process id, and remove them as
 * their last step.
 */
#include "engine/wav.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace tavrin::engine {
namespace {

using dsp::StereoFrame;

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Folding from the highest byte down leaves the first byte lowest: 44 AC 00 00 gives 0xAC44 =
  // 44100. The cast keeps a byte of 0x80 or more from spreading its sign over the other bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t u16_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::int32_t s16_at(const std::string& b, std::size_t at) {
  // Narrowing to 16 bits restores the sign before the value widens again: bytes 01 80 read as
  // 32769 and become -32767.
  return static_cast<std::int16_t>(u16_at(b, at));
}
std::int32_t s24_at(const std::string& b, std::size_t at) {
  std::uint32_t v = static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
                    (static_cast<unsigned char>(b[at + 2]) << 16);
  // Bit 23 is the sign. Taking 2^24 off extends it: 0x800001 is 8388609 and becomes -8388607.
  return v & 0x800000u ? static_cast<std::int32_t>(v) - 0x1000000 : static_cast<std::int32_t>(v);
}

std::string encode(std::vector<StereoFrame> frames, WavFormat f, std::uint32_t rate = 48000) {
  auto r = encode_wav(frames, rate, f);
  // An ASSERT can only stand in a function that returns void, so a failure is recorded here and
  // the caller goes on with an empty string.
  EXPECT_TRUE(r.has_value());
  return r.value_or("");
}

TEST(Wav, Pcm16HeaderAndSamplesByteExact) {
  const std::string b = encode({{1.0f, -1.0f}, {0.5f, -0.5f}}, {WavDepth::Pcm16, false}, 44100);
  // The RIFF size 44 is 36 header bytes plus 8 of data. 0xAC44 is the rate 44100, and 0x0002B110
  // is 176400, the rate times 4 bytes per frame.
  const unsigned char expected[] = {
      'R',  'I',  'F',  'F',  44,  0,   0, 0,    'W',  'A', 'V',  'E',  'f',  'm',  't', ' ', 16,
      0,    0,    0,    1,    0,   2,   0, 0x44, 0xAC, 0,   0,    0x10, 0xB1, 0x02, 0,   4,   0,
      16,   0,    'd',  'a',  't', 'a', 8, 0,    0,    0,   0xFF, 0x7F, 0x01, 0x80,  // 32767, -32767
      0x00, 0x40, 0x00, 0xC0,  // 16384, -16384 (halves away from zero)
  };
  // This has to stop the test on a mismatch, or memcmp could read past the end of a shorter
  // string.
  ASSERT_EQ(b.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(b.data(), expected, sizeof expected));
}

TEST(Wav, FloatHeaderByteExactAndSamplesUnchanged) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Dither is switched on here, yet the samples must come out untouched, as float output takes
  // none.
  const std::string b = encode({{1.5f, -0.25f}, {nan, 3.0f}}, {WavDepth::Float32, true});
  ASSERT_EQ(b.size(), 58u + 16u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), 50u + 16u);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  // Two bytes more than in integer files, for the extension size at offset 36. That puts the fact
  // chunk at 38 and the data chunk at 50.
  EXPECT_EQ(u32_at(b, 16), 18u);
  EXPECT_EQ(u16_at(b, 20), 3);
  EXPECT_EQ(u16_at(b, 22), 2);
  EXPECT_EQ(u32_at(b, 24), 48000u);
  EXPECT_EQ(u32_at(b, 28), 384000u);
  EXPECT_EQ(u16_at(b, 32), 8);
  EXPECT_EQ(u16_at(b, 34), 32);
  EXPECT_EQ(u16_at(b, 36), 0);
  EXPECT_EQ(b.substr(38, 4), "fact");
  EXPECT_EQ(u32_at(b, 42), 4u);
  EXPECT_EQ(u32_at(b, 46), 2u);
  EXPECT_EQ(b.substr(50, 4), "data");
  EXPECT_EQ(u32_at(b, 54), 16u);
  // Samples are compared as bit patterns, since a NaN never equals itself as a float.
  EXPECT_EQ(u32_at(b, 58), std::bit_cast<std::uint32_t>(1.5f));
  EXPECT_EQ(u32_at(b, 62), std::bit_cast<std::uint32_t>(-0.25f));
  EXPECT_EQ(u32_at(b, 66), std::bit_cast<std::uint32_t>(nan));  // the pattern is written unchanged
  EXPECT_EQ(u32_at(b, 70), std::bit_cast<std::uint32_t>(3.0f));
}

TEST(Wav, EmptyAudioAndByteRates) {
  struct Case {
    WavDepth depth;
    std::size_t size;
    std::uint32_t riff, byte_rate;
  };
  // Without frames a file is just its header, whose last four bytes are the data size. The byte
  // rates are 48000 times 4, 6 and 8 bytes per frame.
  for (const Case& c : {Case{WavDepth::Pcm16, 44, 36, 192000}, Case{WavDepth::Pcm24, 44, 36, 288000},
                        Case{WavDepth::Float32, 58, 50, 384000}}) {
    const std::string b = encode({}, {c.depth, true});
    ASSERT_EQ(b.size(), c.size);
    EXPECT_EQ(u32_at(b, 4), c.riff);
    EXPECT_EQ(u32_at(b, 28), c.byte_rate);
    EXPECT_EQ(u32_at(b, c.size - 4), 0u);  // data size
    if (c.depth == WavDepth::Float32) {
      EXPECT_EQ(u32_at(b, 46), 0u);  // frame count
    }
  }
}

TEST(Wav, IntegerConversionTable) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    std::int32_t s16, s24;
  };
  // Full scale is symmetric, so -1 gives -32767 and only louder input reaches -32768. 0.5 × 32767
  // = 16383.5 rounds away from zero to 16384. Infinities become 0 like NaN and are not clamped to
  // a limit.
  const Case cases[] = {
      {1.0f, 32767, 8388607},
      {-1.0f, -32767, -8388607},
      {2.0f, 32767, 8388607},
      {-2.0f, -32768, -8388608},
      {0.5f, 16384, 4194304},
      {-0.5f, -16384, -4194304},
      {nan, 0, 0},
      {inf, 0, 0},
      {-inf, 0, 0},
      {0.0f, 0, 0},
  };
  for (const Case& c : cases) {
    // Both channels carry the same value, so each row also checks the right sample's offset: 2
    // bytes after the left one in 16-bit files, 3 in 24-bit files.
    const std::string b16 = encode({{c.x, c.x}}, {WavDepth::Pcm16, false});
    EXPECT_EQ(s16_at(b16, 44), c.s16) << c.x;
    EXPECT_EQ(s16_at(b16, 46), c.s16) << c.x;
    const std::string b24 = encode({{c.x, c.x}}, {WavDepth::Pcm24, false});
    ASSERT_EQ(b24.size(), 50u);
    EXPECT_EQ(s24_at(b24, 44), c.s24) << c.x;
    EXPECT_EQ(s24_at(b24, 47), c.s24) << c.x;
  }
}

// Known SplitMix64 output for state 0: the first two numbers of the stream.
TEST(Wav, DitherFollowsSplitMix64) {
  // The upper 53 bits fit a double exactly, so each number lies in [0, 1) and the result in [-1,
  // 1). This allows an exact comparison.
  const double u1 = static_cast<double>(0xE220A8397B1DCDAFull >> 11) * 0x1.0p-53;
  const double u2 = static_cast<double>(0x6E789E6AA1B965F4ull >> 11) * 0x1.0p-53;
  EXPECT_EQ(wav_dither(0, 0, 0), u1 + u2 - 1.0);
  // The right channel starts from the seed xor the fixed mask.
  EXPECT_EQ(wav_dither(0xA5A55A5AC3C33C3Cull, 0, 3), wav_dither(0, 1, 3));
  EXPECT_NE(wav_dither(24301, 0, 0), wav_dither(24301, 1, 0));
}

TEST(Wav, DitheredSilenceIsRepeatableAndWithinOneStep) {
  const std::vector<StereoFrame> silence(4000);
  const std::string a = encode(silence, {WavDepth::Pcm16, true, 24301});
  const std::string b = encode(silence, {WavDepth::Pcm16, true, 24301});
  const std::string other = encode(silence, {WavDepth::Pcm16, true, 24302});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  int seen[3] = {0, 0, 0};
  for (std::size_t k = 0; k < silence.size(); ++k) {
    for (int ch = 0; ch < 2; ++ch) {
      const std::int32_t v = s16_at(a, 44 + 4 * k + 2 * static_cast<std::size_t>(ch));
      // Zero plus dither in [-1, 1) rounds to -1, 0 or 1. The two assertions must come before the
      // count below, because v + 1 is used as an index into three elements.
      ASSERT_GE(v, -1);
      ASSERT_LE(v, 1);
      ++seen[v + 1];
      // The encoder reaches frame k by drawing all earlier numbers, while wav_dither jumps there;
      // both must arrive at the same value.
      EXPECT_EQ(v, static_cast<std::int32_t>(std::round(wav_dither(24301, ch, k))));
    }
  }
  // Each outer value has a chance of 1/8, so about 1000 of the 8000 samples are -1, 1000 are 1 and
  // the rest 0.
  for (int s : seen) EXPECT_GT(s, 0);
  // A sample that is not a number takes the dither value alone.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string n = encode({{nan, nan}}, {WavDepth::Pcm24, true, 7});
  // Dither is measured in steps of the output depth, so in 24-bit files it also adds at most one
  // step and is not scaled up.
  EXPECT_EQ(s24_at(n, 44), static_cast<std::int32_t>(std::round(wav_dither(7, 0, 0))));
  EXPECT_EQ(s24_at(n, 47), static_cast<std::int32_t>(std::round(wav_dither(7, 1, 0))));
}

TEST(Wav, WriteFileReplacesTarget) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavrin-wav-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "out.wav";
  ASSERT_TRUE(
      write_wav_file(path, std::vector<StereoFrame>(10), 48000, {WavDepth::Pcm24, false}).has_value());
  // Ten frames of 6 bytes follow the header.
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 60u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left behind
  std::filesystem::remove_all(dir);
}

// The reader gives back, piece by piece from any frame, the float frames a writer stored (NaN bits too),
// and refuses integer files and files that are not WAV.
TEST(Wav, ReaderReadsFloatFilesInPieces) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavrin-wav-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<StereoFrame> frames(5000);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = {static_cast<float>(i) * 0.001f, -static_cast<float>(i) * 0.0005f};
  // One NaN in the data shows that the bits survive the trip; it is also why the result is
  // compared with memcmp below.
  frames[17].left = std::numeric_limits<float>::quiet_NaN();
  const auto path = dir / "f.wav";
  ASSERT_TRUE(write_wav_file(path, frames, 44100, {WavDepth::Float32, false}).has_value());
  auto reader = WavReader::open(path);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  EXPECT_EQ(reader->frames(), 5000u);
  EXPECT_EQ(reader->sample_rate(), 44100u);
  std::vector<StereoFrame> back(frames.size());
  // 333 does not divide 5000: fifteen full pieces cover 4995 frames, and the last read returns 5.
  std::vector<StereoFrame> piece(333);
  for (std::uint64_t at = 0; at < frames.size();) {
    auto n = reader->read(at, piece);
    ASSERT_TRUE(n.has_value());
    // A count of zero would leave the position where it is and the loop would never end.
    ASSERT_GT(*n, 0u);
    std::copy_n(piece.begin(), *n, back.begin() + static_cast<std::ptrdiff_t>(at));
    at += *n;
  }
  EXPECT_EQ(std::memcmp(back.data(), frames.data(), frames.size() * sizeof(StereoFrame)), 0);
  // Reading at the end is no error but gives zero frames, and a read that starts 10 frames before
  // it is cut to 10.
  EXPECT_EQ(reader->read(5000, piece).value(), 0u);
  EXPECT_EQ(reader->read(4990, piece).value(), 10u);

  ASSERT_TRUE(write_wav_file(dir / "i.wav", frames, 44100, {WavDepth::Pcm16, false}).has_value());
  EXPECT_FALSE(WavReader::open(dir / "i.wav").has_value());
  ASSERT_TRUE(write_wav_file(dir / "x.wav", {}, 44100, {WavDepth::Float32, false}).has_value());
  EXPECT_EQ(WavReader::open(dir / "x.wav")->frames(), 0u);
  // Twenty bytes keep the RIFF header and the 8-byte head of the format chunk, but nothing of its
  // content, so opening must fail.
  std::filesystem::resize_file(dir / "x.wav", 20);
  EXPECT_FALSE(WavReader::open(dir / "x.wav").has_value());
  EXPECT_FALSE(WavReader::open(dir / "missing.wav").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::engine
