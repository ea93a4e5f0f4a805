/*
 * Collects sounds from four sources into one flat list and prints the part of it that a search
 * asks for. `gather_sounds` does the reading and fixes the order, while `sound_listing` works on
 * the entries alone, so one gathered list can serve many searches. The two are tied by the id: the
 * segment before its first slash, written while gathering, is what the kind filter and the
 * SoundFont handling match later.
 */
#include "agent/text/text_sounds.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "agent/presets/presets_store.hpp"
#include "agent/presets/sounds.hpp"
#include "base/text.hpp"
#include "dsp/drums.hpp"
#include "dsp/presets.hpp"

namespace tavrin::agent {

namespace {

constexpr std::string_view kDrumPrefix = "factory:drums/";

// The query's lower-cased words, split at runs of white space.
std::vector<std::string> search_words(std::string_view query) {
  // The text searched goes through the same lower-casing, so matching ignores case.
  const std::string lowered = base::to_lower(query);
  std::vector<std::string> words;
  std::string current;
  std::size_t pos = 0;
  const std::string_view text = lowered;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Decoding advances `pos` past one code point, so the bytes from `start` to `pos` are that
    // whole character.
    const char32_t cp = base::decode_utf8(text, pos);
    if (base::is_white_space(cp)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes it empty for the next
      // word.
      current.clear();
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace

std::vector<SoundEntry> gather_sounds(const std::optional<std::filesystem::path>& assets,
                                      const std::filesystem::path& presets_dir) {
  std::vector<SoundEntry> entries;
  for (const dsp::drums::DrumSound& d : dsp::drums::SOUNDS) {
    std::string_view rest = d.id;
    // "factory:drums/kick" would be listed as "drums/kick"; an id without the prefix is kept
    // whole.
    if (rest.starts_with(kDrumPrefix)) rest.remove_prefix(kDrumPrefix.size());
    entries.push_back(
        {fmt::format("drums/{}", rest), std::string(d.name), fmt::format("drums {}", d.category)});
  }
  for (const dsp::SynthPreset& p : dsp::synth_presets()) {
    entries.push_back(
        {fmt::format("synth/{}", p.name), std::string(p.name), fmt::format("synth {}", p.category)});
  }
  for (const dsp::SfPreset& p : sounds::soundfont_presets(assets)) {
    // SoundFonts keep percussion in bank 128; the longer category makes such kits findable by the
    // words "drum" and "kit".
    entries.push_back({fmt::format("sf/{}/{}", p.bank, p.program), p.name,
                       p.bank == 128 ? std::string("sf drum kit") : std::string("sf")});
  }
  const presets::Listing listing = presets::PresetStore(presets_dir).list(presets::PresetKind::Instrument);
  for (const presets::Stored& s : listing.presets) {
    // The origin word becomes the first segment of the id, which is what the kinds "user" and
    // "factory" are compared with.
    const std::string_view origin = presets::origin_word(s.origin);
    entries.push_back({fmt::format("{}/{}", origin, s.preset.name), s.preset.name,
                       fmt::format("preset {} · {}", origin, s.preset.summary())});
  }
  return entries;
}

std::expected<std::string, std::string> sound_listing(const std::vector<SoundEntry>& entries,
                                                      const std::optional<std::string>& query,
                                                      const std::optional<std::string>& kind,
                                                      std::optional<std::uint64_t> limit) {
  // Counted before any filtering, because the browsing summary reports the total.
  const std::size_t sf_count = static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [](const SoundEntry& e) { return e.id.starts_with("sf/"); }));
  std::uint64_t most = limit.value_or(40);
  // Keeps the limit within 1 to 500: 0 becomes 1 and 9000 becomes 500.
  most = std::min<std::uint64_t>(most, 500);
  if (most == 0) most = 1;
  const std::vector<std::string> words = query ? search_words(*query) : std::vector<std::string>{};
  std::optional<std::string> kind_word;
  if (kind) {
    std::string k = base::ascii_lower(base::trim(*kind));
    if (k != "sf" && k != "user" && k != "drums" && k != "synth" && k != "factory") {
      return std::unexpected(fmt::format(
          "kind「{}」不认识：写 drums、synth、sf、user（我存的音源预设）或 factory（出厂音源预设）", k));
    }
    kind_word = std::move(k);
  }
  // A query of nothing but white space yields no words, so it counts as browsing too.
  const bool browsing = words.empty() && !kind_word;

  // Points into `entries`, which must stay unchanged until the lines are built.
  std::vector<const SoundEntry*> kept;
  for (const SoundEntry& e : entries) {
    // The added slash makes the kind match a whole first segment rather than the start of a longer
    // one.
    if (kind_word && !e.id.starts_with(*kind_word + "/")) continue;
    if (browsing && e.id.starts_with("sf/")) continue;
    if (!words.empty()) {
      const std::string hay = base::to_lower(fmt::format("{} {} {}", e.id, e.name, e.category));
      // Every word must occur somewhere, in any order and even inside a longer word.
      if (!std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return hay.find(w) != std::string::npos; })) {
        continue;
      }
    }
    kept.push_back(&e);
  }

  std::vector<std::string> lines;
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(kept.size(), most));
  for (std::size_t i = 0; i < shown; ++i) {
    const SoundEntry& e = *kept[i];
    // Avoids printing the name twice: "synth/Pluck" already shows "Pluck". An empty name takes
    // this branch as well.
    if (e.id.ends_with(e.name)) {
      lines.push_back(fmt::format("{} [{}]", e.id, e.category));
    } else {
      lines.push_back(fmt::format("{} {} [{}]", e.id, e.name, e.category));
    }
  }
  // With 45 matches and a limit of 40 this line reports 5 more.
  if (kept.size() > most)
    lines.push_back(fmt::format("… 还有 {} 个，加 query 缩小或加大 limit", kept.size() - most));
  if (kept.empty()) {
    lines.push_back(
        "没有匹配的音色；名字是英文（piano、bass、strings、pad、lead、organ、guitar、brass、flute、kick、snar"
        "e、hat）");
  }
  if (browsing) {
    if (sf_count > 0) {
      lines.push_back(
          fmt::format("sf: {} 个 SoundFont 音色（General MIDI），用 query 搜，例如 "
                      "{{\"query\":\"piano\"}}；sf/0/<program> 也可直接用",
                      sf_count));
    } else {
      lines.push_back("sf: 没有找到内置 SoundFont 文件");
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

}  // namespace tavrin::agent
