// Voice engine of the SoundFont core: presets, voice allocation and the render call (each voice in
// voice.hpp). Everything after `create` runs on the owning (audio) thread.
#include "dsp/soundfont/synthesizer.hpp"

#include <algorithm>

#include "base/cpu.hpp"
#include "dsp/soundfont/voice.hpp"
#include "dsp/soundfont/wide_voices.hpp"
#include "fmt/format.h"

namespace tavrin::dsp::corvane {

Channel::Channel(bool is_percussion) : percussion(is_percussion), bank(is_percussion ? 128 : 0) {}

Synthesizer::~Synthesizer() = default;

std::expected<std::unique_ptr<Synthesizer>, SynthesizerError> Synthesizer::create(
    std::shared_ptr<const SoundFont> soundfont, int sample_rate, int block_size, int max_polyphony) {
  if (sample_rate < 16000 || sample_rate > 192000) {
    return std::unexpected(SynthesizerError{
        fmt::format("the sample rate must be between 16000 and 192000, but was {}", sample_rate)});
  }
  if (block_size < 8 || block_size > 1024) {
    return std::unexpected(
        SynthesizerError{fmt::format("the block size must be between 8 and 1024, but was {}", block_size)});
  }
  if (max_polyphony < 8 || max_polyphony > 256) {
    return std::unexpected(SynthesizerError{
        fmt::format("the maximum number of polyphony must be between 8 and 256, but was {}", max_polyphony)});
  }
  std::unique_ptr<Synthesizer> s(new Synthesizer());
  s->soundfont_ = std::move(soundfont);
  s->block_size_ = block_size;
  s->spare_.assign(static_cast<std::size_t>(block_size), 0.0f);
  s->max_polyphony_ = max_polyphony;
  s->sample_rate_ = sample_rate;
  std::int64_t smallest = 0;
  for (std::size_t i = 0; i < s->soundfont_->presets.size(); ++i) {
    const Preset& p = s->soundfont_->presets[i];
    const std::int64_t key = static_cast<std::int64_t>(p.bank) * 65536 + p.patch;
    s->preset_map_[key] = i;
    if (i == 0 || key < smallest) {
      smallest = key;
      s->default_preset_ = i;
    }
  }
  s->reset_channels();
  s->voices_.reserve(static_cast<std::size_t>(max_polyphony));
  for (int i = 0; i < max_polyphony; ++i) {
    s->voices_.push_back(std::make_unique<Voice>(block_size, sample_rate));
    s->voices_.back()->slot = i;
  }
  s->live_.reserve(static_cast<std::size_t>(max_polyphony));
  return s;
}

void Synthesizer::reset_channels() noexcept {
  for (int i = 0; i < kChannels; ++i)
    channels_[static_cast<std::size_t>(i)] = Channel(i == kPercussionChannel);
}

const Preset* Synthesizer::find_preset(std::int32_t bank, std::int32_t patch) const noexcept {
  const auto& presets = soundfont_->presets;
  if (presets.empty()) return nullptr;
  auto it = preset_map_.find(static_cast<std::int64_t>(bank) * 65536 + patch);
  if (it == preset_map_.end()) {
    it = bank < 128 ? preset_map_.find(patch) : preset_map_.find(std::int64_t{128} * 65536);
  }
  return &presets[it != preset_map_.end() ? it->second : default_preset_];
}

Voice* Synthesizer::voice_for(int channel, const InstrumentRegion& region) noexcept {
  const int exclusive = region.gens[gen::ExclusiveClass];
  if (exclusive != 0) {
    for (auto& v : voices_) {
      if (v->active && v->channel == channel && v->exclusive_class == exclusive) return v.get();
    }
  }
  for (auto& v : voices_) {
    if (!v->active) return v.get();
  }
  Voice* best = nullptr;
  for (auto& v : voices_) {
    if (best == nullptr) {
      best = v.get();
      continue;
    }
    const double p = v->steal_priority(), bp = best->steal_priority();
    if (p < bp || (p == bp && v->frames_played > best->frames_played)) best = v.get();
  }
  return best;
}

void Synthesizer::note_on(int channel, int key, int velocity) noexcept {
  key = std::clamp(key, 0, 127);
  velocity = std::clamp(velocity, 0, 127);
  if (velocity == 0) {
    note_off(channel, key);
    return;
  }
  const Channel& ch = this->channel(channel);
  const Preset* preset = find_preset(ch.bank, ch.patch);
  if (preset == nullptr) return;
  const auto& instruments = soundfont_->instruments;
  for (const PresetRegion& pr : preset->regions) {
    if (!in_ranges(pr.gens, key, velocity)) continue;
    if (pr.instrument < 0 || static_cast<std::size_t>(pr.instrument) >= instruments.size()) continue;
    for (const InstrumentRegion& ir : instruments[static_cast<std::size_t>(pr.instrument)].regions) {
      if (!in_ranges(ir.gens, key, velocity)) continue;
      Voice* v = voice_for(channel & 15, ir);
      if (v == nullptr) continue;
      v->start(*soundfont_, pr, ir, channel & 15, key, velocity);
      if (!v->listed) {
        // The list stays in slot order: voices are mixed in that order, as over the whole table.
        const auto at = std::lower_bound(live_.begin(), live_.end(), v->slot,
                                         [](const Voice* a, int slot) { return a->slot < slot; });
        live_.insert(at, v);
        v->listed = true;
      }
    }
  }
}

void Synthesizer::note_off(int channel, int key) noexcept {
  key = std::clamp(key, 0, 127);
  for (auto& v : voices_) {
    if (v->active && v->channel == (channel & 15) && v->key == key && v->state == NoteState::Playing) {
      v->state = NoteState::ReleaseRequested;
    }
  }
}

void Synthesizer::slide(int channel, int from, int to, std::uint32_t glide_frames) noexcept {
  from = std::clamp(from, 0, 127);
  to = std::clamp(to, 0, 127);
  const std::uint64_t n = static_cast<std::uint64_t>(block_size_);
  const std::uint32_t blocks = static_cast<std::uint32_t>((glide_frames + n / 2) / n);
  for (auto& v : voices_) {
    if (v->active && v->channel == (channel & 15) && v->key == from && v->state == NoteState::Playing) {
      v->slide_to(to, blocks);
    }
  }
}

void Synthesizer::stop_all() noexcept {
  for (auto& v : voices_) v->active = v->listed = false;
  live_.clear();
}

void Synthesizer::render(std::span<float> left, std::span<float> right) noexcept {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  // Voices whose next block falls within this call make it first, filtered voices side by side (their
  // filters' recursions then overlap); each voice's block is the same as made alone. With AVX2 or wider
  // registers (`split`) a voice's oscillator runs at once and the waiting voices' filters together after,
  // over whole blocks: with AVX-512 (`wide`) sixteen at a time as two overlapping groups of eight, with
  // AVX2 eight as two groups of four, the rest in one group with idle lanes. Otherwise the waiting voices
  // run oscillator and filter together, eight (or four, or two) frame by frame.
  // The sounding voices' state and blocks, fetched into the cache at once: the rest of a render between two
  // calls moves them out, and fetched one by one as each voice is reached they would wait in turn.
  for (const Voice* v : live_) v->prefetch();
  const base::cpu::Registers regs = base::cpu::in_use();
  const bool wide = regs == base::cpu::Registers::kAvx512;
  const bool split = regs >= base::cpu::Registers::kAvx2;
  const int batch = wide ? 16 : 8;
  Voice* waiting[16];
  int count = 0;
  // Each channel's terms, worked out when its first voice asks for them.
  ChannelTerms terms[kChannels];
  std::uint32_t known = 0;
  const auto channel_of = [&](const Voice* v) -> const ChannelTerms& {
    const int c = v->channel;
    if ((known >> c & 1) == 0) {
      terms[c] = ChannelTerms(channels_[static_cast<std::size_t>(c)]);
      known |= 1u << c;
    }
    return terms[c];
  };
  // The waiting voices' filters in one pass (two or more; with AVX2 one too, in four lanes, where the
  // recursion's chain is shorter than a lone filter's), then their blocks' ends.
  const auto filter_waiting = [&] {
    if (wide) {
      if (count > 8) {
        Voice::filter_group<8, 2>(waiting, count, spare_.data(), true);
      } else if (count > 4) {
        Voice::filter_group<8>(waiting, count, spare_.data(), true);
      } else if (count > 2) {
        Voice::filter_group<4>(waiting, count, spare_.data(), true);
      } else {
        Voice::filter_group<2>(waiting, count, spare_.data(), true);
      }
    } else if (count > 4) {
      Voice::filter_group<4, 2>(waiting, count, spare_.data(), false);
    } else {
      Voice::filter_group<4>(waiting, count, spare_.data(), false);
    }
    for (int i = 0; i < count; ++i) waiting[i]->finish_filtered(channel_of(waiting[i]), master_volume_);
    count = 0;
  };
  // The last N waiting voices as a group, oscillators and filters together.
  const auto run_last = [&]<int N>() {
    Voice* group[N];
    for (int i = 0; i < N; ++i) group[i] = waiting[count - N + i];
    Voice::oscillate_group<N>(group);
    for (Voice* w : group) w->finish_pending(channel_of(w), master_volume_);
    count -= N;
  };
  for (Voice* v : live_) {
    if (!v->needs_block(left.size())) continue;
    if (!v->begin_pending(channel_of(v))) continue;
    if (v->silent()) {
      v->skip_pending();
      v->finish_filtered(channel_of(v), master_volume_);
      continue;
    }
    const bool waits = split ? v->wave_pending(wide) : v->filtering();
    if (!waits) {
      if (!split) v->oscillate_pending();
      v->finish_pending(channel_of(v), master_volume_);
      continue;
    }
    waiting[count++] = v;
    if (split && count == batch) filter_waiting();
    if (!split && count == 8) run_last.template operator()<8>();
  }
  if (split && (count >= 2 || (count == 1 && !wide))) filter_waiting();
  if (count >= 4) run_last.template operator()<4>();
  if (count >= 2) run_last.template operator()<2>();
  if (count == 1) {
    Voice* v = waiting[0];
    if (split) {
      v->filter_alone();
      v->finish_filtered(channel_of(v), master_volume_);
    } else {
      v->oscillate_pending();
      v->finish_pending(channel_of(v), master_volume_);
    }
  }
  for (Voice* v : live_) {
    if (v->active) v->render(channel_of(v), master_volume_, left, right, regs);
  }
  std::erase_if(live_, [](Voice* v) {
    if (v->active) return false;
    v->listed = false;
    return true;
  });
}

std::uint32_t Synthesizer::voices_on_key(int channel, int key) const noexcept {
  std::uint32_t n = 0;
  for (const auto& v : voices_) n += (v->active && v->channel == (channel & 15) && v->key == key) ? 1 : 0;
  return n;
}

std::uint32_t Synthesizer::active_voices() const noexcept {
  std::uint32_t n = 0;
  for (const Voice* v : live_) n += v->active ? 1 : 0;
  return n;
}

}  // namespace tavrin::dsp::corvane
