/*
 * Parses RIFF/WAVE bytes in two steps. The first walks the chunks with a bounds-checked cursor,
 * validates the fmt chunk and stops at the data chunk, recording where its body starts and how
 * long it claims to be. The second takes that header with the same bytes and decodes the body to
 * floats. The header step does not check that the body is complete; the sample step does, so a
 * truncated file can yield a valid header and still fail later.
 */
#include "dsp/wav_reader.hpp"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tavrin::dsp::wav {

namespace {

constexpr std::string_view kShort = "Failed to read enough bytes.";
constexpr std::string_view kUnsupported = "The wave format of the file is not supported.";

// A cursor over the bytes; every read checks the bytes left.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}
  bool take(std::size_t n, const std::uint8_t*& out) {
    // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + n could. On
    // failure the cursor stays where it was.
    if (b_.size() - pos_ < n) return false;
    // The pointer refers to the caller's buffer; nothing is copied.
    out = b_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool u16(std::uint16_t& v) {
    const std::uint8_t* p;
    if (!take(2, p)) return false;
    // Assembled byte by byte, so the result does not depend on the host's byte order.
    v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    return true;
  }
  bool u32(std::uint32_t& v) {
    const std::uint8_t* p;
    if (!take(4, p)) return false;
    v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return true;
  }
  bool tag(char out[4]) {
    const std::uint8_t* p;
    if (!take(4, p)) return false;
    std::memcpy(out, p, 4);
    return true;
  }
  bool skip(std::uint64_t n) {
    // Compared in 64 bits before narrowing, so the cast below cannot lose bits.
    if (b_.size() - pos_ < n) return false;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

using Fail = std::unexpected<std::string>;

// Bytes 2 to 15 of the extensible sub-format GUID. The two bytes before them carry the format
// code.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads the body of a fmt chunk of `len` bytes (the cursor stands at its first byte).
std::expected<void, std::string> read_fmt(Cursor& c, std::uint32_t len, WavHeader& h) {
  if (len < 16) return Fail(std::string("invalid fmt chunk size"));
  std::uint16_t tag, channels, block_align, bits;
  std::uint32_t rate, bytes_per_sec;
  if (!c.u16(tag) || !c.u16(channels) || !c.u32(rate) || !c.u32(bytes_per_sec) || !c.u16(block_align) ||
      !c.u16(bits)) {
    return Fail(std::string(kShort));
  }
  if (channels == 0) return Fail(std::string("file contains zero channels"));
  // Container size per sample: block align 4 with 2 channels gives 2 bytes. It may be wider than
  // the stated bits, such as 24 bits in 4 bytes. The zero-channel check must come first because of
  // the division.
  const std::uint32_t bytes_per_sample = block_align / channels;
  if (bits > bytes_per_sample * 8) return Fail(std::string("sample bits exceeds size of sample"));
  // Multiplied in 64 bits so that a large rate cannot wrap into a false match.
  if (static_cast<std::uint64_t>(bytes_per_sec) != static_cast<std::uint64_t>(block_align) * rate) {
    return Fail(std::string("inconsistent fmt chunk"));
  }
  if (bits % 8 != 0) return Fail(std::string("bits per sample is not a multiple of 8"));
  if (bits == 0) return Fail(std::string("bits per sample is 0"));

  bool is_float = false;
  // Body bytes read so far. Each branch adds what it reads, and its length check keeps len at or
  // above this total.
  std::uint64_t consumed = 16;
  if (tag == 1) {  // integer PCM
    if (len != 16 && len != 18 && len != 40) return Fail(std::string("unexpected fmt chunk size"));
    if (len >= 18) {
      std::uint16_t cb;
      if (!c.u16(cb)) return Fail(std::string(kShort));
      consumed += 2;
      // This limit applies only to the longer forms; a 16-byte PCM chunk may also state 32 bits.
      if (bits != 8 && bits != 16 && bits != 24) return Fail(std::string("bits per sample is not 8 or 16"));
    }
  } else if (tag == 3) {  // IEEE float
    if (len != 16 && len != 18) return Fail(std::string("unexpected fmt chunk size"));
    if (len == 18) {
      std::uint16_t cb;
      if (!c.u16(cb)) return Fail(std::string(kShort));
      consumed += 2;
      if (cb != 0) return Fail(std::string("unexpected WAVEFORMATEX size"));
    }
    if (bits != 32) return Fail(std::string("bits per sample is not 32"));
    is_float = true;
  } else if (tag == 0xFFFE) {  // extensible
    if (len < 40) return Fail(std::string("unexpected fmt chunk size"));
    std::uint16_t cb, valid_bits;
    std::uint32_t mask;
    const std::uint8_t* guid;
    if (!c.u16(cb)) return Fail(std::string(kShort));
    if (cb != 22) return Fail(std::string("unexpected WAVEFORMATEXTENSIBLE size"));
    if (!c.u16(valid_bits) || !c.u32(mask) || !c.take(16, guid)) return Fail(std::string(kShort));
    // cb, valid bits, mask and GUID take 2 + 2 + 4 + 16 bytes, making 40 in total.
    consumed += 24;
    if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) != 0 || guid[1] != 0) {
      return Fail(std::string(kUnsupported));
    }
    // The sub-format code picks integer or float, as the tag does in the plain forms.
    if (guid[0] == 1) {
      is_float = false;
    } else if (guid[0] == 3) {
      if (bits != 32) return Fail(std::string("bits per sample is not 32"));
      is_float = true;
    } else {
      return Fail(std::string(kUnsupported));
    }
  } else {
    return Fail(std::string(kUnsupported));
  }
  // Extra bytes of a longer chunk are ignored.
  if (!c.skip(static_cast<std::uint64_t>(len) - consumed)) return Fail(std::string(kShort));
  // Chunks are padded to even length. The result is ignored because a missing pad byte means the
  // input has ended, and the next chunk read reports that.
  if (len % 2 == 1) c.skip(1);
  // The header is written only after every check has passed, so a refused chunk leaves it
  // untouched.
  h.channels = channels;
  h.sample_rate = rate;
  h.bits_per_sample = bits;
  h.bytes_per_sample = static_cast<std::uint16_t>(bytes_per_sample);
  h.is_float = is_float;
  return {};
}

}  // namespace

std::expected<WavHeader, std::string> read_header(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  char id[4];
  std::uint32_t size;
  if (!c.tag(id)) return Fail(std::string(kShort));
  if (std::memcmp(id, "RIFF", 4) != 0) return Fail(std::string("no RIFF tag found"));
  // The RIFF size is read only to move past it; the limits come from the span itself.
  if (!c.u32(size) || !c.tag(id)) return Fail(std::string(kShort));
  if (std::memcmp(id, "WAVE", 4) != 0) return Fail(std::string("no WAVE tag found"));
  WavHeader h;
  bool have_fmt = false;
  for (;;) {
    std::uint32_t len;
    if (!c.tag(id) || !c.u32(len)) return Fail(std::string(kShort));
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (auto r = read_fmt(c, len, h); !r) return Fail(r.error());
      have_fmt = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      // The walk never goes back, so a data chunk placed before fmt is refused even if fmt
      // follows.
      if (!have_fmt) return Fail(std::string("missing fmt chunk"));
      if (h.bytes_per_sample == 0) return Fail(std::string("invalid data chunk length"));
      // Guarded above against division by zero. A length of 0 passes and later yields an empty
      // vector.
      if (len % h.bytes_per_sample != 0)
        return Fail(std::string("data chunk length is not a multiple of sample size"));
      h.data_offset = c.pos();
      h.data_len = len;
      return h;
    } else {
      // Unknown chunks are skipped with their pad byte: length 5 moves 6 bytes. The 64-bit sum
      // keeps 0xFFFFFFFF + 1 from wrapping to 0.
      if (!c.skip(static_cast<std::uint64_t>(len) + (len % 2))) return Fail(std::string(kShort));
    }
  }
}

std::expected<std::vector<float>, std::string> read_samples(std::span<const std::uint8_t> bytes,
                                                            const WavHeader& h) {
  const std::size_t bps = h.bytes_per_sample;
  // Rejects a header that does not fit these bytes. It also protects the division and the
  // subtraction below.
  if (bps == 0 || h.data_offset > bytes.size()) return Fail(std::string(kShort));
  // A sample is gathered in 32 bits, so integers may take up to 4 bytes and floats must take
  // exactly 4.
  if (h.is_float ? bps != 4 : bps > 4) {
    return Fail(std::string(h.is_float ? "The sample format differs from the destination format."
                                       : "The sample has more bits than the destination type."));
  }
  const std::size_t available = bytes.size() - h.data_offset;
  const std::uint64_t declared = h.sample_count();
  // Bounded by the bytes present, so a huge declared length causes neither a huge reservation nor
  // a read past the end.
  const std::uint64_t whole = std::min<std::uint64_t>(declared, available / bps);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(whole));
  const std::uint8_t* p = bytes.data() + h.data_offset;
  const unsigned bits = std::min<unsigned>(h.bits_per_sample, 32);
  // Full scale maps to -1: for 16 bits the factor is 2^-15, so -32768 gives -1.0 and 32767 just
  // under 1.0.
  const float scale = std::ldexp(1.0f, -static_cast<int>(bits - 1));
  for (std::uint64_t i = 0; i < whole; ++i, p += bps) {
    std::uint32_t raw = 0;
    for (std::size_t b = 0; b < bps; ++b) raw |= static_cast<std::uint32_t>(p[b]) << (8 * b);
    if (h.is_float) {
      float f;
      std::memcpy(&f, &raw, 4);
      out.push_back(f);
      continue;
    }
    std::int64_t v;
    if (bits == 8) {
      // 8-bit samples are unsigned with silence at 128: 0 gives -1.0 and 255 gives 127/128.
      v = static_cast<std::int64_t>(raw & 0xFFu) - 128;
    } else {
      // The low `bits` bits hold the sample; sign-extend them.
      const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
      const std::uint64_t u = raw & mask;
      const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
      // Flipping the sign bit and subtracting it extends the sign. For 16 bits, 0xFFFF becomes
      // 0x7FFF - 0x8000 = -1, and 0x0001 becomes 0x8001 - 0x8000 = 1.
      v = static_cast<std::int64_t>(u ^ sign) - static_cast<std::int64_t>(sign);
    }
    out.push_back(static_cast<float>(v) * scale);
  }
  // A short body is an error even though its whole samples were decoded; the partial result is
  // dropped.
  if (whole < declared) return Fail(std::string(kShort));
  return out;
}

}  // namespace tavrin::dsp::wav
