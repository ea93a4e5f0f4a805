// The sampler and SoundFont pages' cores: page widths, the searchable program list, the waveform's
// peak columns and start marker, the sampler's info text, and the two commands that replace a channel's
// sound (another sample, another program), each one undo step that keeps the instrument's parameters.
//
// Threads: the list, geometry and texts are pure; the commands run on the window's thread. The peak
// cache (peaks.hpp) does the decoding off the window's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_pages/shapes.hpp"
#include "dsp/samples.hpp"
#include "model/project.hpp"
#include "state/app_state.hpp"
#include "state/sound_entry.hpp"

namespace tavrin::app::pages::instrument {

// The page width inside the 16 px side paddings: body width − 32, never below 0.
float page_width(float body_width);

// ---- SoundFont page ----

struct SoundFontLayout {
  float list = 0;  // W / 2 within 360..560
  float tune = 0;  // min(W − list − 16, 420), never below 0
  float list_height = 440;
};
SoundFontLayout soundfont_layout(float page_w);

// The SoundFont entries of the library matching the search, in library order: every one for an empty
// query, else those whose lower-cased name, group or detail contains the trimmed, lower-cased query.
std::vector<std::size_t> soundfont_hits(std::span<const SoundEntry> library, std::string_view query);

// "128:000": bank, colon, program with at least three digits.
std::string program_number(std::uint16_t bank, std::uint8_t program);

struct ProgramRow {
  std::size_t entry = 0;  // index into the library
  std::string number, name, group;
  bool selected = false;
};
struct ProgramList {
  std::vector<ProgramRow> rows;
  std::optional<std::string> empty_text;  // "没有匹配的音色" when nothing matches
  std::string footer;                     // "{} 个音色 · bank:program"
};
// The rows of the hits; a row is selected when its SoundFont, bank and program equal `current`'s.
ProgramList program_list(std::span<const SoundEntry> library, std::string_view query,
                         const model::Instrument::SoundFont* current);

// The list's rows are this high, one right under the other.
inline constexpr float kProgramRowHeight = 28;

// The list's scroll offset that puts the current program's row (the selected one) in the middle of a
// list `viewport` px high, when that row is not whole in view at `offset`; none when it is, when the
// list has no current row or the viewport is not positive. Never below 0 (the window clamps the far end
// at layout).
std::optional<float> offset_for_current(const ProgramList& list, float offset, float viewport);

// The list turns to the current program when the page shows it for a channel or a program other than at
// its last build, or for the first time since the panel stopped showing it: the page opens, shows
// another channel, or the channel's program was changed from elsewhere (the browser, an undo, an agent).
// Scrolling and searching leave the list where the person put it, and so does a pick in the list whose row is
// in view.
class ProgramFocus {
 public:
  // This build's turn: `offset_for_current` when the channel or its program differs from the last
  // build's, else none. Remembers them for the next build.
  std::optional<float> turn(const model::ChannelId& channel, const model::Instrument::SoundFont& current,
                            const ProgramList& list, float offset, float viewport);
  // The panel no longer shows the list (no device, or another one that is not a SoundFont): the list's
  // next build opens it anew.
  void forget() { shown_.reset(); }

 private:
  struct Shown {
    model::ChannelId channel;
    std::string sf_ref;
    std::uint16_t bank = 0;
    std::uint8_t program = 0;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> shown_;
};

// A row's border and background: the channel colour and 18 % of it over the card when selected; else
// the card colour as border and the hover colour under the pointer (0: no background).
struct RowLook {
  std::uint32_t border = 0;
  std::optional<Tint> background;
};
RowLook row_look(bool selected, bool hovered, std::uint32_t channel_colour);

// Replaces the channel's SoundFont with the entry's program, keeping the channel's parameter map, as one
// undo step "更换音色". Nothing when the channel is not a SoundFont, the entry is not one, or the
// program is the current one. True when the edit was made.
bool pick_program(AppState& state, const model::ChannelId& channel, const SoundEntry& entry);

// Replaces the channel's sampler by one on `sample_ref`, keeping every sampler parameter, as one undo
// step "更换采样". Nothing when the channel is not a sampler or already plays that sample.
bool change_sample(AppState& state, const model::ChannelId& channel, std::string_view sample_ref);

// ---- sampler page ----

struct SamplerLayout {
  float card = 0;             // min(W, 860)
  float plot = 0;             // card − 26, never below 0
  std::uint32_t columns = 0;  // floor(plot / 2)
  float knob = 0;             // min(floor(plot / 6), 104)
  float wave_height = 112;
};
SamplerLayout sampler_layout(float page_w);

// The rate the page loads and describes samples at: the output rate, 48000 while unknown (below 2).
std::uint32_t page_rate(std::uint32_t output_rate);

// One (minimum, maximum) of the mono mix per column; each includes 0. No columns for an empty sample.
struct Peak {
  float lo = 0, hi = 0;
  friend bool operator==(const Peak&, const Peak&) = default;
};
std::vector<Peak> peaks(const dsp::SampleData& sample, std::uint32_t columns);

// "{name} · {seconds:.2} 秒 · {rate} Hz", and the failure text.
std::string info_text(std::string_view name, std::uint64_t frames, std::uint32_t rate);
inline constexpr std::string_view kMissingSample = "找不到这个采样";

// The waveform canvas (x, y, w, h): the centre line, one quad per column (dimmed left of the start), and
// the start marker when the start is above 0.
struct Column {
  Rect rect;
  bool dimmed = false;
};
Rect centre_line(const Rect& canvas);
std::vector<Column> columns(const Rect& canvas, std::span<const Peak> peaks, float start_percent);
std::optional<Rect> start_marker(const Rect& canvas, float start_percent);
// A column's colour: the channel colour, or 30 % of it over the page background when dimmed.
Tint column_tint(std::uint32_t channel_colour, bool dimmed);

}  // namespace tavrin::app::pages::instrument
