// A bounds-checked reader of RIFF/WAVE files held in memory: integer PCM up to 32 bits (8-bit unsigned),
// 32-bit IEEE float, and the extensible format carrying either. Reasons for refusal are fixed texts.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tavrin::dsp::wav {

struct WavHeader {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;   // as the fmt chunk states it (container bits for extensible files)
  std::uint16_t bytes_per_sample = 0;  // block align / channels
  bool is_float = false;
  std::size_t data_offset = 0;  // first byte of the data chunk's body
  std::uint32_t data_len = 0;   // declared length of the data chunk
  // Whole samples (all channels counted) that the data chunk declares.
  std::uint64_t sample_count() const noexcept { return bytes_per_sample ? data_len / bytes_per_sample : 0; }
};

// Parses the header up to the data chunk. Failure: the reader's reason text.
std::expected<WavHeader, std::string> read_header(std::span<const std::uint8_t> bytes);

// Reads every sample of the data chunk, interleaved, as floats: integers scaled by 2^-(bits-1), floats as
// they are. A data chunk that runs past the end of the bytes fails with "Failed to read enough bytes.".
std::expected<std::vector<float>, std::string> read_samples(std::span<const std::uint8_t> bytes,
                                                            const WavHeader& header);

}  // namespace tavrin::dsp::wav
