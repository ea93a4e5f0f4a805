// libFuzzer target: the WAV reader and the sample decoding behind load_sample.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/samples.hpp"
#include "dsp/wav_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto header = tavrin::dsp::wav::read_header(bytes)) {
    (void)tavrin::dsp::wav::read_samples(bytes, *header);
  }
  // The engine rate comes from the first byte so that up- and down-sampling are both reached.
  const std::uint32_t rate = size > 0 && (data[0] & 1) ? 48000 : 44100;
  (void)tavrin::dsp::decode_wav(bytes, "fuzz.wav", rate);
  return 0;
}
