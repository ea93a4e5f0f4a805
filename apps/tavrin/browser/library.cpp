/*
 * Gathers the factory sounds from the drum table, a SoundFont and the synth presets into one list
 * of entries, then answers text searches over it. Each source has its own appender, which fills in
 * the id, shown texts, instrument and category, and `load` runs them in turn before sorting by
 * category. Names and groups go through small translation tables, and a text without a translation
 * is shown as it is.
 */
#include "browser/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "dsp/drums.hpp"
#include "dsp/presets.hpp"
#include "dsp/samples.hpp"
#include "dsp/soundfont_file.hpp"

namespace tavrin::app {
namespace {

struct Pair {
  std::string_view key;
  std::string_view value;
};

constexpr Pair kDrumNames[] = {
    {"kick", "底鼓"},          {"kick-sub", "低频底鼓"},   {"snare", "军鼓"},
    {"snare-tight", "紧军鼓"}, {"clap", "拍手"},           {"rim", "鼓边"},
    {"hat-closed", "闭镲"},    {"hat-open", "开镲"},       {"cymbal", "吊镲"},
    {"tom-low", "低音嗵鼓"},   {"tom-mid", "中音嗵鼓"},    {"tom-high", "高音嗵鼓"},
    {"conga-low", "低音康加"}, {"conga-high", "高音康加"}, {"cowbell", "牛铃"},
    {"clave", "响棒"},         {"shaker", "沙锤"},
};

// Two keys may share a group: Hat and Cymbal both land in "镲片".
constexpr Pair kDrumGroups[] = {
    {"Kick", "底鼓"},   {"Snare", "军鼓"}, {"Clap", "拍手"},         {"Hat", "镲片"},
    {"Cymbal", "镲片"}, {"Tom", "嗵鼓"},   {"Percussion", "打击乐"},
};

constexpr Pair kSynthGroups[] = {
    {"Lead", "主音"}, {"Bass", "贝斯"}, {"Pluck", "拨弦"}, {"Pad", "铺底"}, {"Keys", "键盘"}, {"FX", "效果"},
};

// One name for every eight programs, in program order; `soundfont_group` indexes it by position,
// so the order matters.
constexpr std::string_view kGmFamilies[16] = {"钢琴",     "半音打击", "风琴", "吉他", "贝斯",     "弦乐",
                                              "合奏",     "铜管",     "簧管", "笛",   "合成主音", "合成铺底",
                                              "合成效果", "民族",     "打击", "音效"};

template <std::size_t N>
std::optional<std::string_view> look_up(const Pair (&table)[N], std::string_view key) {
  // Exact, case-sensitive comparison; the first match wins.
  for (const auto& p : table) {
    if (p.key == key) return p.value;
  }
  return std::nullopt;
}

// Removes the prefix as often as it repeats: "factory:factory:a" becomes "a". The result points
// into the caller's text and must not outlive it.
std::string_view strip_factory(std::string_view ref) {
  constexpr std::string_view prefix = "factory:";
  while (ref.starts_with(prefix)) ref.remove_prefix(prefix.size());
  return ref;
}

void add_drums(std::vector<SoundEntry>& out) {
  for (const auto& row : dsp::drums::SOUNDS) {
    model::ParamMap params;
    // A choke of 0 leaves the parameter out instead of storing a zero.
    if (row.choke != 0) params["choke"] = static_cast<float>(row.choke);
    const std::string_view ref = row.id;
    const std::size_t slash = ref.rfind('/');
    // The translation key is what follows the last slash, "kick" in "a/b/kick"; without a slash it
    // is the whole id.
    const std::string_view segment = slash == std::string_view::npos ? ref : ref.substr(slash + 1);
    SoundEntry e;
    // Only the browser id loses the prefix; the sampler below keeps the full reference.
    e.id = std::string(strip_factory(ref));
    e.name = std::string(look_up(kDrumNames, segment).value_or(row.name));
    e.group = std::string(look_up(kDrumGroups, row.category).value_or(row.category));
    // Keeps the table's own name, so search still finds a drum that is shown under a translated
    // one.
    e.detail = std::string(row.name);
    e.instrument = model::Instrument{model::Instrument::Sampler{std::string(ref), std::move(params)}};
    e.category = SoundCategory::Drum;
    out.push_back(std::move(e));
  }
}

void add_soundfont(std::vector<SoundEntry>& out, const std::optional<std::filesystem::path>& assets) {
  if (!assets) return;
  auto file = dsp::resolve_soundfont(kFactorySoundFontRef, assets);
  if (!file) return;
  auto sf = dsp::load_soundfont(*file);
  if (!sf) return;  // missing or unusable: the rest of the library still works
  for (const auto& p : sf->presets()) {
    SoundEntry e;
    e.id = fmt::format("sf/{}/{}", p.bank, p.program);
    e.name = std::string(base::trim(p.name));
    e.group = std::string(soundfont_group(p.bank, p.program));
    e.detail = fmt::format("bank {} · program {}", p.bank, p.program);
    e.instrument = model::Instrument{
        model::Instrument::SoundFont{std::string(kFactorySoundFontRef), p.bank, p.program, {}}};
    e.category = SoundCategory::SoundFont;
    out.push_back(std::move(e));
  }
}

void add_synths(std::vector<SoundEntry>& out) {
  for (const auto& preset : dsp::synth_presets()) {
    SoundEntry e;
    e.id = fmt::format("synth/{}", preset.name);
    e.name = std::string(preset.name);
    e.group = std::string(look_up(kSynthGroups, preset.category).value_or(preset.category));
    e.detail = std::string(preset.category);
    e.instrument = preset.instrument();
    e.category = SoundCategory::Synth;
    out.push_back(std::move(e));
  }
}

// Only the text is lowercased, on each call. A query with a capital letter, such as "Lead", would
// therefore find nothing.
bool contains_lowered(std::string_view text, std::string_view query) {
  return base::to_lower(text).find(query) != std::string::npos;
}

}  // namespace

FactoryLibrary FactoryLibrary::load(const std::optional<std::filesystem::path>& assets) {
  FactoryLibrary lib;
  add_drums(lib.entries_);
  add_soundfont(lib.entries_, assets);
  add_synths(lib.entries_);
  // Compares the enum's numeric values, so reordering SoundCategory reorders the list. Stability
  // keeps the order in which each source was appended within its category.
  std::stable_sort(lib.entries_.begin(), lib.entries_.end(), [](const SoundEntry& a, const SoundEntry& b) {
    return static_cast<int>(a.category) < static_cast<int>(b.category);
  });
  return lib;
}

std::string_view category_title(SoundCategory category) noexcept {
  switch (category) {
    case SoundCategory::Preset:
      return "我的预设";
    case SoundCategory::Drum:
      return "鼓";
    case SoundCategory::SoundFont:
      return "SoundFont";
    case SoundCategory::Synth:
      return "合成器预置";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view category_icon(SoundCategory category) noexcept {
  switch (category) {
    case SoundCategory::Preset:
      return "bookmark";
    case SoundCategory::Drum:
      return "audio-lines";
    case SoundCategory::SoundFont:
      return "piano";
    case SoundCategory::Synth:
      return "audio-waveform";
  }
  return "";
}

std::string_view soundfont_group(std::uint16_t bank, std::uint8_t program) noexcept {
  // The higher bound has to be tested first, or bank 128 would be taken for a variation.
  if (bank >= 128) return "鼓组";
  if (bank >= 1) return "变体音色";
  // Program 33 gives 33 / 8 = 4, "贝斯". The remainder keeps values above 127 inside the table: 130
  // / 8 = 16 wraps to 0.
  return kGmFamilies[(program / 8) % 16];
}

std::vector<std::size_t> search(std::span<const SoundEntry> entries, std::string_view query) {
  std::vector<std::size_t> hits;
  hits.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SoundEntry& e = entries[i];
    if (query.empty() || contains_lowered(e.name, query) || contains_lowered(e.group, query) ||
        contains_lowered(e.detail, query)) {
      // Stores a position, not a copy, so the hits are meaningful only with the same, unchanged
      // list.
      hits.push_back(i);
    }
  }
  return hits;
}

}  // namespace tavrin::app
