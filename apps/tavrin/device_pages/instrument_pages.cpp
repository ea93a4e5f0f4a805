/*
 * Works out what the SoundFont and sampler pages draw, and makes the two edits that replace a
 * channel's sound. On the SoundFont side, library entries pass through `soundfont_hits` into
 * `program_list`, whose rows keep library indices, and `ProgramFocus` uses the selected row to
 * decide whether the list scrolls. On the sampler side, `peaks` reduces a sample to one pair per
 * column and `columns` turns those pairs into quads that share their scale with `start_marker`.
 * Only `ProgramFocus` remembers anything between calls.
 */
#include "device_pages/instrument_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/numtext.hpp"
#include "base/text.hpp"
#include "device_pages/axes.hpp"
#include "model/ops.hpp"

namespace tavrin::app::pages::instrument {

float page_width(float body_width) {
  return std::max(body_width - 32, 0.0f);
}

SoundFontLayout soundfont_layout(float w) {
  SoundFontLayout l;
  // The list takes its share first and the tune column gets the rest. At w = 800 the list is 400
  // and tune is 384; at w = 300 the list stays at 360 and tune drops to 0.
  l.list = std::clamp(w / 2, 360.0f, 560.0f);
  l.tune = std::max(std::min(w - l.list - 16, 420.0f), 0.0f);
  return l;
}

std::vector<std::size_t> soundfont_hits(std::span<const SoundEntry> library, std::string_view query) {
  const std::string q = base::to_lower(base::trim(query));
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < library.size(); ++i) {
    const SoundEntry& e = library[i];
    if (e.category != SoundCategory::SoundFont) continue;
    if (q.empty() || base::to_lower(e.name).find(q) != std::string::npos ||
        base::to_lower(e.group).find(q) != std::string::npos ||
        base::to_lower(e.detail).find(q) != std::string::npos) {
      hits.push_back(i);
    }
  }
  return hits;
}

std::string program_number(std::uint16_t bank, std::uint8_t program) {
  return fmt::format("{}:{:03}", bank, program);
}

ProgramList program_list(std::span<const SoundEntry> library, std::string_view query,
                         const model::Instrument::SoundFont* current) {
  ProgramList list;
  const auto hits = soundfont_hits(library, query);
  for (std::size_t i : hits) {
    const auto* sf = std::get_if<model::Instrument::SoundFont>(&library[i].instrument.value);
    if (!sf) continue;  // such a row draws as an empty element
    const bool selected = current && current->sf_ref == sf->sf_ref && current->bank == sf->bank &&
                          current->program == sf->program;
    list.rows.push_back(
        {i, program_number(sf->bank, sf->program), library[i].name, library[i].group, selected});
  }
  // The empty text and the footer's count both go by the hits, not by the rows built above.
  if (hits.empty()) list.empty_text = "没有匹配的音色";
  list.footer = fmt::format("{} 个音色 · bank:program", hits.size());
  return list;
}

std::optional<float> offset_for_current(const ProgramList& list, float offset, float viewport) {
  if (!(viewport > 0.0f) || !std::isfinite(viewport) || !std::isfinite(offset)) return std::nullopt;
  const auto it =
      std::find_if(list.rows.begin(), list.rows.end(), [](const ProgramRow& r) { return r.selected; });
  if (it == list.rows.end()) return std::nullopt;
  // Rows have no gaps, so the index times the row height is the row's top. For row 20 in a 280 px
  // viewport at offset 0, the top is 560, out of view, and the result is 560 + 14 − 140 = 434.
  const float top = static_cast<float>(it - list.rows.begin()) * kProgramRowHeight;
  if (top >= offset && top + kProgramRowHeight <= offset + viewport) return std::nullopt;
  return std::max(0.0f, top + kProgramRowHeight / 2 - viewport / 2);
}

std::optional<float> ProgramFocus::turn(const model::ChannelId& channel,
                                        const model::Instrument::SoundFont& current, const ProgramList& list,
                                        float offset, float viewport) {
  Shown now{channel, current.sf_ref, current.bank, current.program};
  if (shown_ == now) return std::nullopt;
  // Stored before the offset is worked out, so a build that answers none, for example because the
  // search hides the current row, still uses up the turn.
  shown_ = std::move(now);
  return offset_for_current(list, offset, viewport);
}

RowLook row_look(bool selected, bool hovered, std::uint32_t channel_colour) {
  if (selected) return {channel_colour, Tint{channel_colour, theme::kCard, 0.18f}};
  RowLook l{theme::kCard, std::nullopt};
  if (hovered) l.background = Tint::plain(theme::kHoverBg);
  return l;
}

namespace {
// Null when the project has no such channel. The pointer looks into the state's project, so
// callers copy what they need from it before they call `edit`.
const model::Instrument* channel_instrument(const AppState& state, const model::ChannelId& channel) {
  const model::Channel* ch = state.project().channel(channel);
  return ch ? &ch->instrument : nullptr;
}
}  // namespace

bool pick_program(AppState& state, const model::ChannelId& channel, const SoundEntry& entry) {
  const model::Instrument* inst = channel_instrument(state, channel);
  if (!inst) return false;
  const auto* cur = std::get_if<model::Instrument::SoundFont>(&inst->value);
  const auto* pick = std::get_if<model::Instrument::SoundFont>(&entry.instrument.value);
  if (!cur || !pick) return false;
  if (cur->sf_ref == pick->sf_ref && cur->bank == pick->bank && cur->program == pick->program) return false;
  // Only the sound's identity comes from the entry. The parameters are those of the channel's
  // present instrument, and any the entry carries are ignored.
  model::Instrument next = model::Instrument::SoundFont{pick->sf_ref, pick->bank, pick->program, cur->params};
  return state.edit(model::op::SetInstrument{channel, std::move(next)}, "更换音色").has_value();
}

bool change_sample(AppState& state, const model::ChannelId& channel, std::string_view sample_ref) {
  const model::Instrument* inst = channel_instrument(state, channel);
  if (!inst) return false;
  const auto* cur = std::get_if<model::Instrument::Sampler>(&inst->value);
  if (!cur || cur->sample_ref == sample_ref) return false;
  model::Instrument next = model::Instrument::Sampler{std::string(sample_ref), cur->params};
  return state.edit(model::op::SetInstrument{channel, std::move(next)}, "更换采样").has_value();
}

SamplerLayout sampler_layout(float w) {
  SamplerLayout l;
  l.card = std::min(w, 860.0f);
  // Keeping the plot at 0 or above matters for the next step, because converting a negative float
  // to an unsigned integer is undefined. At w = 500 the plot is 474, with 237 columns and a knob
  // of 79.
  l.plot = std::max(l.card - 26, 0.0f);
  l.columns = static_cast<std::uint32_t>(l.plot / 2);
  l.knob = std::min(std::floor(l.plot / 6), 104.0f);
  return l;
}

std::uint32_t page_rate(std::uint32_t output_rate) {
  return axes::graph_rate(output_rate);
}

std::vector<Peak> peaks(const dsp::SampleData& sample, std::uint32_t n) {
  // Reads below start at index k + 1, so at most one frame fewer than stored is usable. The size
  // test keeps the unsigned subtraction from wrapping on an empty vector.
  const std::uint64_t f =
      std::min<std::uint64_t>(sample.len, sample.frames.size() > 0 ? sample.frames.size() - 1 : 0);
  std::vector<Peak> out;
  if (f == 0 || n == 0) return out;
  out.resize(n);
  for (std::uint64_t j = 0; j < n; ++j) {
    // Column j covers the frames from f·j/n up to f·(j + 1)/n, so neighbours meet without gaps.
    // With fewer frames than columns, `a + 1` still gives each column one frame: for f = 3 and n =
    // 6, columns 0 and 1 both read frame 0.
    const std::uint64_t a = f * j / n;
    const std::uint64_t b = std::min<std::uint64_t>(f, std::max<std::uint64_t>(f * (j + 1) / n, a + 1));
    Peak p;
    for (std::uint64_t k = a; k < b; ++k) {
      const auto& fr = sample.frames[static_cast<std::size_t>(k + 1)];
      const float m = 0.5f * (fr.left + fr.right);
      // The running value comes first in both calls, so a NaN sample compares false and is passed
      // over.
      p.lo = std::min(p.lo, m);
      p.hi = std::max(p.hi, m);
    }
    out[static_cast<std::size_t>(j)] = p;
  }
  return out;
}

std::string info_text(std::string_view name, std::uint64_t frames, std::uint32_t rate) {
  // The duration is divided by the same rate that is printed: 96000 frames with an unknown output
  // rate read as 2.00 seconds at 48000 Hz.
  const std::uint32_t r = page_rate(rate);
  return fmt::format("{} · {} 秒 · {} Hz", name, base::fixed_text(static_cast<double>(frames) / r, 2), r);
}

Rect centre_line(const Rect& c) {
  return {c.x + 1, c.y + std::round(c.h / 2), std::max(c.w - 2, 0.0f), 1};
}

std::vector<Column> columns(const Rect& c, std::span<const Peak> pk, float start_percent) {
  std::vector<Column> out;
  const std::size_t n = pk.size();
  if (n == 0) return out;
  const float mid = c.h / 2;
  // Full scale stops 3 px short of the canvas edge. With h = 112 the amplitude is 53, so a column
  // from −0.5 to 1 starts at c.y + 3 and is 79.5 high.
  const float amp = mid - 3;
  const float inner = std::max(c.w - 2, 0.0f);
  const float start = std::isnan(start_percent) ? 0.0f : start_percent / 100.0f;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float lo = clampf(pk[i].lo, -1, 1), hi = clampf(pk[i].hi, -1, 1);
    const float frac = static_cast<float>(i) / static_cast<float>(n);
    // The minimum of 1 px each way keeps silent stretches visible as a thin line. A column is
    // dimmed when its left edge lies before the start: with four columns and a start of 25, only
    // the first one is.
    out.push_back({{c.x + 1 + inner * frac, c.y + mid - amp * hi,
                    std::max(inner / static_cast<float>(n), 1.0f), std::max(amp * (hi - lo), 1.0f)},
                   start > frac});
  }
  return out;
}

std::optional<Rect> start_marker(const Rect& c, float start_percent) {
  // The same fraction and inner width as in `columns`, so the line stands where the dimming ends.
  // NaN counts as 0 and gives no marker.
  const float start = std::isnan(start_percent) ? 0.0f : start_percent / 100.0f;
  if (!(start > 0)) return std::nullopt;
  return Rect{c.x + 1 + start * std::max(c.w - 2, 0.0f), c.y + 1, 1, std::max(c.h - 2, 0.0f)};
}

Tint column_tint(std::uint32_t channel_colour, bool dimmed) {
  return dimmed ? Tint{channel_colour, theme::kGraphBg, 0.3f} : Tint::plain(channel_colour);
}

}  // namespace tavrin::app::pages::instrument
