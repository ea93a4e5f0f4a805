// Builds WAV files in memory for the sample tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavrin::dsp::testing {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, and bits above the low 16 are dropped: 0x1234 is stored as 34 12.
inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void put_tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

// The fields are independent, so a test can describe a header that contradicts itself. The
// defaults give consistent mono 16-bit PCM.
struct WavSpec {
  std::uint16_t format = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t block_align = 0;    // 0: channels × bits / 8
  std::int64_t bytes_per_sec = -1;  // -1: consistent
  std::uint32_t fmt_size = 16;      // 16, 18, 40 ...
  std::uint16_t cb_size = 0;
  std::uint8_t sub_format = 1;  // extensible: 1 PCM, 3 float
  std::int64_t data_len = -1;   // -1: the payload's size
  bool data_first = false;      // put the data chunk before fmt
};

inline Bytes make_wav(const WavSpec& s, const Bytes& payload, const Bytes& extra_chunk = {}) {
  Bytes b;
  put_tag(b, "RIFF");
  // Placeholder for the RIFF size, overwritten once the total length is known.
  put32(b, 0);
  put_tag(b, "WAVE");
  b.insert(b.end(), extra_chunk.begin(), extra_chunk.end());
  Bytes fmt;
  const std::uint16_t align =
      s.block_align ? s.block_align : static_cast<std::uint16_t>(s.channels * s.bits / 8);
  put_tag(fmt, "fmt ");
  put32(fmt, s.fmt_size);
  put16(fmt, s.format);
  put16(fmt, s.channels);
  put32(fmt, s.rate);
  // A negative value means derive it: stereo 16-bit at 44100 has align 4 and gives 176400.
  put32(fmt, s.bytes_per_sec >= 0 ? static_cast<std::uint32_t>(s.bytes_per_sec) : align * s.rate);
  put16(fmt, align);
  put16(fmt, s.bits);
  // A longer fmt_size adds the optional fields in order; the loop below then zero-fills the body
  // up to fmt_size.
  if (s.fmt_size >= 18) put16(fmt, s.cb_size);
  if (s.fmt_size >= 40) {
    put16(fmt, s.bits);
    put32(fmt, 3);
    const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.push_back(s.sub_format);
    fmt.push_back(0);
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  while (fmt.size() < 8 + s.fmt_size) fmt.push_back(0);
  Bytes data;
  put_tag(data, "data");
  // The declared length may differ from the payload, which is how a truncated data chunk is made.
  put32(data, s.data_len >= 0 ? static_cast<std::uint32_t>(s.data_len)
                              : static_cast<std::uint32_t>(payload.size()));
  data.insert(data.end(), payload.begin(), payload.end());
  if (s.data_first) {
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), fmt.begin(), fmt.end());
  } else {
    b.insert(b.end(), fmt.begin(), fmt.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  // The RIFF size leaves out the tag and the size field itself, hence minus 8. It counts the bytes
  // present, not the declared lengths.
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

inline Bytes pcm16(const std::vector<std::int16_t>& v) {
  Bytes b;
  // The cast keeps the two's complement bits, so -1 becomes FF FF.
  for (auto x : v) put16(b, static_cast<std::uint16_t>(x));
  return b;
}
inline Bytes f32(const std::vector<float>& v) {
  Bytes b;
  for (float x : v) {
    std::uint32_t u;
    // Copies the bit pattern rather than converting the value: 1.0f becomes 0x3F800000, stored as
    // 00 00 80 3F.
    std::memcpy(&u, &x, 4);
    put32(b, u);
  }
  return b;
}

}  // namespace tavrin::dsp::testing
