// libFuzzer target: the SoundFont reader, and a few notes through the player on whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dsp/soundfont/soundfont.hpp"
#include "dsp/soundfont_player.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sf = tavrin::dsp::corvane::read_soundfont(std::span<const std::uint8_t>(data, size));
  if (!sf) return 0;
  // The players for both banks are created from this one parsed font, const from here on.
  auto shared = std::make_shared<const tavrin::dsp::corvane::SoundFont>(std::move(*sf));
  // Bank 128 holds percussion presets by SoundFont convention; a bank for which no player can be
  // created is skipped.
  for (std::uint16_t bank : {std::uint16_t{0}, std::uint16_t{128}}) {
    auto player = tavrin::dsp::SoundFontPlayer::create(shared, bank, 0, 48000);
    if (!player) continue;
    std::vector<tavrin::dsp::StereoFrame> frames(64);
    for (int key : {0, 60, 127}) (*player)->note_on(static_cast<std::uint8_t>(key), 127);
    (*player)->slide(60, 127, 100);
    // 40 blocks of 64 make 2560 frames, so the 100-frame glide ends within the second block.
    for (int i = 0; i < 40; ++i) (*player)->process(frames);
    (*player)->note_off(60);
    for (int i = 0; i < 20; ++i) (*player)->process(frames);
  }
  return 0;
}
