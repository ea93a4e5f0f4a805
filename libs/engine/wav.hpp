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
};

// Header size in bytes of a depth (44 for the integer depths, 58 for float).
std::size_t wav_header_size(WavDepth depth) noexcept;

// The whole file in one allocation (header + frames × block align bytes). Refused (with a message) only
// when the audio is too long for the format's 32-bit size fields.
std::expected<std::string, std::string> encode_wav(std::span<const dsp::StereoFrame> frames,
                                                   std::uint32_t sample_rate, const WavFormat& format);

// The triangular dither value of one sample: frame `frame` (from 0) of channel 0 (left) or 1 (right).
double wav_dither(std::uint64_t seed, int channel, std::uint64_t frame) noexcept;

// Encodes and writes the file through a temporary sibling that replaces `path` only on success.
// Errors: the encoder's refusal, or the file system's message.
std::expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                                std::span<const dsp::StereoFrame> frames,
                                                std::uint32_t sample_rate, const WavFormat& format);

}  // namespace tavrin::engine
