// The WAV export writer: rendered stereo audio to the complete bytes of a RIFF/WAVE file, 16-bit or 24-bit
// integer PCM with optional triangular dither, or 32-bit IEEE float. The dither noise is a pure function of
// the seed, so identical audio always gives identical files.
//
// Threads: any thread; no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/fsio.hpp"
#include "dsp/dsp.hpp"

namespace tavrin::engine {

enum class WavDepth : std::uint8_t { Pcm16, Pcm24, Float32 };

// The seed every export of this system passes.
inline constexpr std::uint64_t wav_dither_seed = 24301;

struct WavFormat {
  WavDepth depth = WavDepth::Pcm16;
  bool dither = false;  // integer depths only
  std::uint64_t seed = wav_dither_seed;
  // A streamed file is flushed to the storage device before it is put in place (and its folder after).
  // Off for scratch files that live only as long as the process (a crash leaves them to be swept): the
  // bytes are the same, without waiting for the disk.
  bool sync = true;
};

// Header size in bytes of a depth (44 for the integer depths, 58 for float).
std::size_t wav_header_size(WavDepth depth) noexcept;

// The whole file in one allocation (header + frames × block align bytes). Refused (with a message) only
// when the audio is too long for the format's 32-bit size fields.
std::expected<std::string, std::string> encode_wav(std::span<const dsp::StereoFrame> frames,
                                                   std::uint32_t sample_rate, const WavFormat& format);

// The triangular dither value of one sample: frame `frame` (from 0) of channel 0 (left) or 1 (right).
double wav_dither(std::uint64_t seed, int channel, std::uint64_t frame) noexcept;

// A WAV file written piece by piece, byte for byte what `encode_wav` gives for the same frames: a unique
// temporary sibling "<path>.<pid>-<seq>.tmp" (created exclusively, not following links) receives the
// header and the frames as they come; `commit` fills in the sizes, flushes the file, renames it over `path`
// and flushes the folder. `commit` is `seal` (sizes, flush, close: the temporary file is complete) followed
// by `publish` (the rename), so that several files can be completed first and then all put in place. Dropping
// the writer before `publish` succeeded removes the temporary file. Errors are messages naming the path.
// Any thread, one at a time.
class WavStreamWriter {
 public:
  static std::expected<WavStreamWriter, std::string> create(const std::filesystem::path& path,
                                                            std::uint32_t sample_rate,
                                                            const WavFormat& format);
  WavStreamWriter(WavStreamWriter&& other) noexcept;
  WavStreamWriter& operator=(WavStreamWriter&& other) noexcept;
  ~WavStreamWriter();

  // Appends frames; refused once the data would pass the format's 4 GiB.
  std::expected<void, std::string> append(std::span<const dsp::StereoFrame> frames);
  // Appends n frames of silence.
  std::expected<void, std::string> append_silence(std::uint64_t n);
  std::expected<void, std::string> commit();
  std::expected<void, std::string> seal();
  std::expected<void, std::string> publish();
  std::uint64_t frames() const noexcept { return frames_; }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  WavStreamWriter() = default;
  std::expected<void, std::string> put(const char* p, std::size_t n);
  std::expected<void, std::string> flush_buffer();
  void discard() noexcept;

  std::filesystem::path path_, tmp_;
  int fd_ = -1;
  bool sealed_ = false;  // the temporary file is complete and closed, not yet renamed
  std::uint32_t rate_ = 0;
  WavFormat format_{};
  std::uint64_t frames_ = 0;
  std::uint64_t left_state_ = 0, right_state_ = 0;  // dither streams
  std::string buffer_;
  // Bytes written, and the file's blocks taken ahead of them (past its end, given back when sealed).
  std::int64_t written_ = 0, reserved_ = 0;
};

// Reads back a stereo 32-bit float WAV file (the layout `encode_wav` and `WavStreamWriter` write for
// `WavDepth::Float32`) in pieces, without holding the audio: the file stays open and each `read` copies
// frames from it. Refuses other layouts with a message naming the path. Any thread; `read` may be called
// from several threads at once.
class WavReader {
 public:
  static std::expected<WavReader, std::string> open(const std::filesystem::path& path);
  WavReader(WavReader&& other) noexcept;
  WavReader& operator=(WavReader&& other) noexcept;
  ~WavReader();

  std::uint64_t frames() const noexcept { return frames_; }
  std::uint32_t sample_rate() const noexcept { return rate_; }
  // Copies up to out.size() frames starting at frame `from` into `out`; the number copied (0 at the end).
  std::expected<std::size_t, std::string> read(std::uint64_t from, std::span<dsp::StereoFrame> out) const;

 private:
  WavReader() = default;
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t data_ = 0;  // byte offset of the first frame
  std::uint64_t frames_ = 0;
  std::uint32_t rate_ = 0;
};

// Encodes and writes the file through a temporary sibling that replaces `path` only on success.
// Errors: the encoder's refusal, or the file system's message.
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const dsp::StereoFrame> frames,
                                                std::uint32_t sample_rate, const WavFormat& format);

}  // namespace tavrin::engine
