/*
 * Turns stereo float frames into WAV data of 16-bit, 24-bit or float samples and reads float files
 * back. encode_wav builds a whole file in memory, and WavStreamWriter takes frames in pieces; both
 * use the same header, quantizing and dither code, so equal frames give equal bytes. A stream
 * writer goes from create through append to seal and publish, or commit for both. Its bytes
 * collect in a temporary file beside the target, renamed over it once complete and removed if the
 * writer is destroyed earlier. WavReader finds the audio data once and then reads at explicit
 * positions.
 */
#include "engine/wav.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace tavrin::engine {
namespace {

// The state grows by this constant for each number drawn, so after k numbers it is the seed plus k
// × golden, modulo 2^64. wav_dither relies on this to jump ahead.
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;
// Gives the right channel its own starting state, so that one seed serves both channels without
// equal dither in them.
constexpr std::uint64_t right_seed_mask = 0xA5A55A5AC3C33C3Cull;

// SplitMix64: one stream per channel.
struct SplitMix {
  // The whole memory of a stream: saving this number and restoring it later continues the sequence
  // exactly.
  std::uint64_t state;
  std::uint64_t next() noexcept {
    state += golden;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The 53 bits left after the shift convert to a double without rounding, so the result is in [0,
  // 1) and never reaches 1.
  double uniform() noexcept { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // The sum of two uniform numbers is most often near 0 and lies in [-1, 1), in steps of the
  // output depth. Each call draws exactly two numbers, which wav_dither counts on.
  double triangular() noexcept {
    const double u1 = uniform();
    const double u2 = uniform();
    return u1 + u2 - 1.0;
  }
};

// Layout of one sample format: bytes is per sample, block_align per stereo frame, and header is
// the offset of the first sample. full_scale is the integer that an input of 1.0 becomes.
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
    // The header is 14 bytes longer than for integers: 2 for the extension size and 12 for the
    // fact chunk. The scale is 0 because float samples are never quantized.
    case WavDepth::Float32:
      return {4, 8, 32, 3, 58, 0.0};
  }
  // Only a value outside the enumerators gets here, and it is treated as 16-bit.
  return {};
}

// Writes fields one after another through a bare pointer, without a bounds check. The string must
// already have its full size and must not be resized while the writer is in use.
class Writer {
 public:
  explicit Writer(std::string& out) : p_(reinterpret_cast<unsigned char*>(out.data())) {}
  // The array size admits literals of four characters; the closing zero is not copied.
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
  // NaN and infinities count as silence. A NaN would pass both comparisons below, and converting
  // it to an integer is undefined.
  double v = std::isfinite(x) ? static_cast<double>(x) * scale : 0.0;
  v += dither;
  v = std::round(v);
  // The negative side has one step more: -32768 to 32767 for a scale of 32767. Clamping comes
  // after the dither, which can push a full-scale sample over: 32767 + 0.7 rounds to 32768 and is
  // cut back to 32767.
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
  // Each frame takes two numbers per channel, so frame 3 starts 6 steps in. The product wraps
  // modulo 2^64 just as the repeated additions would.
  s.state += 2 * frame * golden;  // skip the 2k numbers drawn by the earlier frames
  return s.triangular();
}

namespace {

// The header of a file of n frames.
std::string header(std::uint32_t sample_rate, const WavFormat& format, std::uint64_t n) {
  const DepthInfo d = info(format.depth);
  // The narrowing loses nothing as long as fits has accepted n, which callers make sure of first.
  const auto data_size = static_cast<std::uint32_t>(n * d.block_align);
  std::string out(d.header, '\0');
  Writer w(out);
  w.tag("RIFF");
  // This size leaves out the 8 bytes of the RIFF tag and the field itself: ten 24-bit frames give
  // 44 - 8 + 60 = 96.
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
    // An extension of length zero, counted in the 18 above, and then a fact chunk whose 4 bytes of
    // content are the frame count.
    w.u16(0);
    w.tag("fact");
    w.u32(4);
    w.u32(static_cast<std::uint32_t>(n));
  }
  w.tag("data");
  w.u32(data_size);
  return out;
}

// Whether n frames fit the format's 32-bit size fields.
bool fits(const WavFormat& format, std::uint64_t n) noexcept {
  const DepthInfo d = info(format.depth);
  // The RIFF size is the tighter field, as it covers the rest of the header too. For 16-bit files
  // the limit is (4294967295 - 36) / 4 = 1073741814 frames. Dividing the limit keeps a huge n from
  // overflowing a product.
  const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max() - (d.header - 8);
  return n <= limit / d.block_align;
}

std::string too_long(std::uint64_t n) {
  return fmt::format(
      "audio too long for a WAV file: {} frames need more than the 4 GiB the format can describe", n);
}

// The data bytes of the frames at the end of `out`, the dither streams continuing.
void encode_frames(std::span<const dsp::StereoFrame> frames, const WavFormat& format, SplitMix& left,
                   SplitMix& right, std::string& out) {
  const DepthInfo d = info(format.depth);
  const std::size_t at = out.size();
  const std::size_t size = at + frames.size() * d.block_align;
  // Every byte past `at` is written below, so the string grows without filling them first.
  out.resize_and_overwrite(size, [&](char* data, std::size_t) {
    // The first `at` bytes still hold the earlier content, so encoding starts behind them.
    unsigned char* p = reinterpret_cast<unsigned char*>(data + at);
    auto le = [&p](std::uint64_t v, int n) {
      for (int i = 0; i < n; ++i) *p++ = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    };
    if (format.depth == WavDepth::Float32) {
      if constexpr (std::endian::native == std::endian::little && sizeof(dsp::StereoFrame) == 8) {
        // The frames' own bytes are the file's: little-endian floats, left then right.
        if (!frames.empty()) std::memcpy(p, frames.data(), frames.size() * sizeof(dsp::StereoFrame));
        return size;
      }
      for (const auto& f : frames) {
        le(std::bit_cast<std::uint32_t>(f.left), 4);
        le(std::bit_cast<std::uint32_t>(f.right), 4);
      }
      return size;
    }
    const bool dither = format.dither;
    const int bytes = static_cast<int>(d.bytes);
    for (const auto& f : frames) {
      // Both streams advance once per frame whatever the samples are, even for NaN, so the dither
      // of a frame depends only on its position and the seed.
      const double dl = dither ? left.triangular() : 0.0;
      const double dr = dither ? right.triangular() : 0.0;
      // A negative value turns into its two's complement, whose low bytes are the sample: -2 is
      // written as FE FF in 16 bits.
      le(static_cast<std::uint64_t>(quantize(f.left, d.full_scale, dl)), bytes);
      le(static_cast<std::uint64_t>(quantize(f.right, d.full_scale, dr)), bytes);
    }
    return size;
  });
}

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

std::expected<std::string, std::string> encode_wav(std::span<const dsp::StereoFrame> frames,
                                                   std::uint32_t sample_rate, const WavFormat& format) {
  const std::uint64_t n = frames.size();
  // Must come before the header is built, since its 32-bit sizes would otherwise be cut short.
  if (!fits(format, n)) return std::unexpected(too_long(n));
  std::string out = header(sample_rate, format, n);
  out.reserve(out.size() + n * info(format.depth).block_align);
  // The same starting states as in WavStreamWriter::create, which keeps the one-piece and the
  // streamed output equal.
  SplitMix left{format.seed};
  SplitMix right{format.seed ^ right_seed_mask};
  encode_frames(frames, format, left, right, out);
  return out;
}

std::expected<WavStreamWriter, std::string> WavStreamWriter::create(const std::filesystem::path& path,
                                                                    std::uint32_t sample_rate,
                                                                    const WavFormat& format) {
  WavStreamWriter w;
  w.path_ = path;
  w.rate_ = sample_rate;
  w.format_ = format;
  w.left_state_ = format.seed;
  w.right_state_ = format.seed ^ right_seed_mask;
  int err = 0;
  // O_EXCL refuses a name that already exists, and then another one is tried, up to 64 times; any
  // other error ends the loop at once. The name extends the target's path, so both lie in the same
  // directory, where rename can replace one with the other.
  for (int attempt = 0; attempt < 64; ++attempt) {
    w.tmp_ = path;
    w.tmp_ += "." + std::to_string(::getpid()) + "-" + std::to_string(base::next_tmp_seq()) + ".tmp";
    w.fd_ = ::open(w.tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Saved at once, because later calls may change errno.
    err = errno;
    if (w.fd_ >= 0 || err != EEXIST) break;
  }
  if (w.fd_ < 0) return std::unexpected("write " + w.tmp_.string() + ": " + errno_text(err));
  // Holds the header's place with a count of zero. Its length depends only on the format, so seal
  // can write the final one over it.
  w.buffer_ = header(sample_rate, format, 0);
  return w;
}

// The source gives up its descriptor and sealed mark, so its destructor does not remove the
// temporary file that now belongs to the new object.
WavStreamWriter::WavStreamWriter(WavStreamWriter&& o) noexcept
    : path_(std::move(o.path_)),
      tmp_(std::move(o.tmp_)),
      fd_(std::exchange(o.fd_, -1)),
      sealed_(std::exchange(o.sealed_, false)),
      rate_(o.rate_),
      format_(o.format_),
      frames_(o.frames_),
      left_state_(o.left_state_),
      right_state_(o.right_state_),
      buffer_(std::move(o.buffer_)),
      written_(o.written_),
      reserved_(o.reserved_) {}

WavStreamWriter& WavStreamWriter::operator=(WavStreamWriter&& o) noexcept {
  if (this != &o) {
    // The file this object was still writing is closed and removed before its name is overwritten.
    // Without the test for self-assignment, that would destroy the object's own work.
    discard();
    path_ = std::move(o.path_);
    tmp_ = std::move(o.tmp_);
    fd_ = std::exchange(o.fd_, -1);
    sealed_ = std::exchange(o.sealed_, false);
    rate_ = o.rate_;
    format_ = o.format_;
    frames_ = o.frames_;
    left_state_ = o.left_state_;
    right_state_ = o.right_state_;
    buffer_ = std::move(o.buffer_);
    written_ = o.written_;
    reserved_ = o.reserved_;
  }
  return *this;
}

WavStreamWriter::~WavStreamWriter() {
  discard();
}

// There is something to remove in two states: sealed, with the descriptor already closed, or still
// open. After publish, or a second call, neither holds and nothing happens.
void WavStreamWriter::discard() noexcept {
  if (sealed_) {
    ::unlink(tmp_.c_str());
    sealed_ = false;
  }
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tmp_.c_str());
  fd_ = -1;
}

std::expected<void, std::string> WavStreamWriter::put(const char* p, std::size_t left) {
  const std::size_t size = left;
#if defined(__linux__)
  // The file's blocks are taken 8 MiB at a time ahead of the writing (each write then only fills pages
  // of blocks it has); a file system that cannot does without.
  constexpr std::int64_t kAhead = std::int64_t{8} << 20;
  if (const std::int64_t end = written_ + static_cast<std::int64_t>(left);
      reserved_ >= 0 && end > reserved_) {
    // If the write ends 64 KiB past the reserved range, 8 MiB more are taken; if it ends 20 MiB
    // past it, 20 MiB are. A reserved_ of -1 means the file system refused, and it is not asked
    // again.
    const std::int64_t more = std::max(kAhead, end - reserved_);
    // KEEP_SIZE leaves the file's length alone, so it grows only with the bytes really written.
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, reserved_, more) == 0)
      reserved_ += more;
    else
      reserved_ = -1;
  }
#endif
  // A write may take only part of the bytes, so the loop goes on with the rest; an interruption by
  // a signal is tried again.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("write " + tmp_.string() + ": " + errno_text(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += static_cast<std::int64_t>(size);
#if defined(__linux__)
  // A file flushed when sealed has its writing to the disk started as it grows (every 8 MiB), so that the
  // flush at the end waits for little more than the last piece.
  if (format_.sync) {
    constexpr off_t kStep = off_t{8} << 20;
    const off_t end = static_cast<off_t>(written_);
    // Compares the 8 MiB section before and after this write: going from 8 MiB - 32 KiB to 8 MiB +
    // 32 KiB changes the quotient from 0 to 1. The call only starts the writing, and its result is
    // ignored because the fsync in seal decides.
    if (end > 0 && end / kStep != (end - static_cast<off_t>(size)) / kStep)
      (void)::sync_file_range(fd_, 0, end, SYNC_FILE_RANGE_WRITE);
  }
#endif
  return {};
}

std::expected<void, std::string> WavStreamWriter::flush_buffer() {
  if (auto w = put(buffer_.data(), buffer_.size()); !w) return w;
  buffer_.clear();
  return {};
}

std::expected<void, std::string> WavStreamWriter::append(std::span<const dsp::StereoFrame> frames) {
  if (fd_ < 0) return std::unexpected("write " + tmp_.string() + ": the file is closed");
  // The limit holds for the whole file, so the frames already taken count too.
  if (!fits(format_, frames_ + frames.size())) return std::unexpected(too_long(frames_ + frames.size()));
  if constexpr (std::endian::native == std::endian::little && sizeof(dsp::StereoFrame) == 8) {
    // Float frames are the file's own bytes: a large piece goes to the file as it is, not through the
    // buffer (the bytes before it first).
    constexpr std::size_t kDirect = std::size_t{8} << 10;
    // 1024 frames of 8 bytes reach this threshold; smaller pieces go through the buffer. The
    // dither states stay as they are, since floats draw no numbers.
    if (format_.depth == WavDepth::Float32 && frames.size() * sizeof(dsp::StereoFrame) >= kDirect) {
      if (!buffer_.empty()) {
        if (auto w = flush_buffer(); !w) return w;
      }
      if (auto w =
              put(reinterpret_cast<const char*>(frames.data()), frames.size() * sizeof(dsp::StereoFrame));
          !w)
        return w;
      frames_ += frames.size();
      return {};
    }
  }
  // The streams resume where the last append stopped and are stored back after the loop, so the
  // places where the audio is split do not change the dither.
  SplitMix l{left_state_}, r{right_state_};
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < frames.size(); at += kPiece) {
    encode_frames(frames.subspan(at, std::min(kPiece, frames.size() - at)), format_, l, r, buffer_);
    // A piece adds at most 4096 × 8 = 32 KiB and the buffer is written out from 64 KiB on, so it
    // stays below 96 KiB however long the input is.
    if (buffer_.size() >= (std::size_t{1} << 16)) {
      if (auto w = flush_buffer(); !w) return w;
    }
  }
  left_state_ = l.state;
  right_state_ = r.state;
  frames_ += frames.size();
  return {};
}

std::expected<void, std::string> WavStreamWriter::append_silence(std::uint64_t n) {
  // One block of zeros serves all rounds: 10000 frames go out as 4096, 4096 and 1808. They pass
  // through append, so silence gets dither as well and moves the streams on.
  const std::vector<dsp::StereoFrame> zeros(static_cast<std::size_t>(std::min<std::uint64_t>(n, 4096)));
  while (n > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, zeros.size()));
    if (auto r = append(std::span(zeros.data(), piece)); !r) return r;
    n -= piece;
  }
  return {};
}

std::expected<void, std::string> WavStreamWriter::commit() {
  // If sealing fails, the target is not touched.
  if (auto s = seal(); !s) return s;
  return publish();
}

std::expected<void, std::string> WavStreamWriter::seal() {
  if (fd_ < 0) return std::unexpected("write " + tmp_.string() + ": the file is closed");
  if (auto w = flush_buffer(); !w) return w;
  // Only now is the frame count final. pwrite puts the real header over the placeholder, so the
  // buffer, which may still hold that placeholder, has to be written first.
  const std::string head = header(rate_, format_, frames_);
  if (::pwrite(fd_, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
    return std::unexpected("write " + tmp_.string() + ": " + errno_text(errno));
  // Cuts off what was reserved past the last byte written.
  if (reserved_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
    return std::unexpected("write " + tmp_.string() + ": " + errno_text(errno));
  // The data must be on the disk before publish renames the file, or a crash could leave the
  // target's name on incomplete content.
  if (format_.sync && ::fsync(fd_) != 0)
    return std::unexpected("write " + tmp_.string() + ": " + errno_text(errno));
  if (::close(fd_) != 0) {
    const int err = errno;
    // Cleared even though close failed, so that discard does not close the same number again,
    // which may by then belong to another file.
    fd_ = -1;
    ::unlink(tmp_.c_str());
    return std::unexpected("write " + tmp_.string() + ": " + errno_text(err));
  }
  fd_ = -1;
  sealed_ = true;
  return {};
}

std::expected<void, std::string> WavStreamWriter::publish() {
  if (!sealed_) return std::unexpected("write " + tmp_.string() + ": the file is not complete");
  // Cleared before the rename: from here on the temporary is either moved or unlinked below, and
  // discard must not try again.
  sealed_ = false;
  // The rename replaces an existing target in one step, so whoever opens the path gets either the
  // old file or the complete new one.
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp_.c_str());
    return std::unexpected("replace " + path_.string() + ": " + errno_text(err));
  }
  if (!format_.sync) return {};
  // The new name lives in the directory, which needs its own flush to survive a crash. A bare file
  // name has an empty parent, hence the dot. Failures are ignored here because the file is already
  // in place.
  const std::filesystem::path parent = path_.parent_path();
  if (const int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------------
// WavReader

std::expected<WavReader, std::string> WavReader::open(const std::filesystem::path& path) {
  WavReader r;
  r.path_ = path;
  // r owns the descriptor from here, so each early return below closes it through the destructor.
  r.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.fd_ < 0) return std::unexpected("read " + path.string() + ": " + errno_text(errno));
  auto bad = [&](std::string_view why) {
    return std::unexpected("read " + path.string() + ": " + std::string(why));
  };
  auto u16 = [](const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); };
  auto u32 = [](const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  };
  unsigned char head[12];
  if (::pread(r.fd_, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return bad("not a WAV file");
  bool format_ok = false;
  // Walks the chunks from the end of the 12-byte RIFF header. Each round moves on by at least 8
  // bytes, so without a data chunk the walk runs into the end of the file and fails.
  for (std::uint64_t at = 12;;) {
    unsigned char chunk[8];
    if (::pread(r.fd_, chunk, sizeof chunk, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof chunk))
      return bad("no audio data");
    const std::uint64_t size = u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      // The chunk may be longer than 16 bytes, as the 18 written for float files are; the rest is
      // skipped through its size.
      if (size < sizeof fmt ||
          ::pread(r.fd_, fmt, sizeof fmt, static_cast<off_t>(at + 8)) != static_cast<ssize_t>(sizeof fmt))
        return bad("broken format chunk");
      if (u16(fmt) != 3 || u16(fmt + 2) != 2 || u16(fmt + 14) != 32) return bad("not stereo 32-bit float");
      r.rate_ = u32(fmt + 4);
      format_ok = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format_ok) return bad("audio data before its format");
      r.data_ = at + 8;
      // Taken from the chunk's size and not from the file's length, with an incomplete last frame
      // dropped: 20 bytes count as 2 frames.
      r.frames_ = size / 8;
      break;
    }
    // Chunks start at even offsets, so an odd size is followed by a padding byte: 5 bytes at
    // offset 12 put the next chunk at 12 + 8 + 5 + 1 = 26.
    at += 8 + size + (size & 1);
  }
  return r;
}

// The source is left with -1, so only the new object closes the descriptor.
WavReader::WavReader(WavReader&& o) noexcept
    : path_(std::move(o.path_)),
      fd_(std::exchange(o.fd_, -1)),
      data_(o.data_),
      frames_(o.frames_),
      rate_(o.rate_) {}

WavReader& WavReader::operator=(WavReader&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
    data_ = o.data_;
    frames_ = o.frames_;
    rate_ = o.rate_;
  }
  return *this;
}

WavReader::~WavReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> WavReader::read(std::uint64_t from,
                                                        std::span<dsp::StereoFrame> out) const {
  // File bytes go straight into the frames, which is right only if both have the same size and
  // byte order.
  static_assert(sizeof(dsp::StereoFrame) == 8 && std::endian::native == std::endian::little);
  if (from >= frames_ || out.empty()) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), frames_ - from));
  auto* p = reinterpret_cast<char*>(out.data());
  std::size_t got = 0;
  const std::size_t bytes = want * 8;
  while (got < bytes) {
    // The position is worked out afresh for each call and pread leaves the descriptor's offset
    // alone, so pieces can be read in any order.
    const ssize_t n = ::pread(fd_, p + got, bytes - got, static_cast<off_t>(data_ + from * 8 + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("read " + path_.string() + ": " + errno_text(errno));
    }
    // The file ends before the size in its header is reached; the whole frames read so far are
    // returned, not an error.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got / 8;
}

std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const dsp::StereoFrame> frames,
                                                std::uint32_t sample_rate, const WavFormat& format) {
  // The whole file is encoded in memory first, so audio that is too long fails before anything is
  // written.
  auto bytes = encode_wav(frames, sample_rate, format);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto written = base::write_bytes_atomic(path, *bytes);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace tavrin::engine
