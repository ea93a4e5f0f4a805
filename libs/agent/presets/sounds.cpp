/*
 * Turns a sound identifier into an instrument and an instrument back into an identifier.
 * resolve_in splits the text at its first slash and hands the remainder to the resolver of that
 * family, which gives a ResolvedSound or a Chinese error text. Drums and synth patches come from
 * built-in tables, "user/" and "factory/" ids from a PresetStore opened for the call, and "sf/"
 * ids are checked against soundfont_presets, whose cache is the only state kept between calls. The
 * drum role and drum row functions are plain table lookups.
 */
#include "agent/presets/sounds.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "agent/paths.hpp"
#include "agent/presets/presets_convert.hpp"
#include "agent/presets/presets_store.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "dsp/drums.hpp"
#include "dsp/presets.hpp"
#include "dsp/samples.hpp"

namespace tavrin::agent::sounds {

namespace fs = std::filesystem;

namespace {

// Ends the error for an unknown family and is the whole error for an "sf" id with a blank name.
constexpr std::string_view kHelp =
    "音色 id 的写法：drums/kick（内置鼓）、synth/Sub Bass（合成器预置）、sf/0/4 或 sf/E.Piano 1"
    "（SoundFont：bank/program 或名字）。用 list_sounds {query} 搜";

// Goes with numeric ids accepted while the preset list is empty: the channel can be made although
// nothing could be checked.
constexpr std::string_view kNoSoundFontWarning = "找不到内置 SoundFont 文件，这个通道渲染时会是静音";

using base::join;

ResolvedSound plain(std::string name, model::Instrument instrument) {
  return ResolvedSound{.name = std::move(name), .warning = std::nullopt, .instrument = std::move(instrument)};
}

// The id is passed to the store whole, with its "user/" or "factory/" prefix.
std::expected<ResolvedSound, std::string> resolve_preset(std::string_view id, const fs::path& folder) {
  const presets::PresetStore store(folder);
  auto found = store.find(presets::PresetKind::Instrument, id);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<std::string> warnings;
  // std::get throws if the body holds another alternative, so this relies on find returning an
  // instrument body for PresetKind::Instrument.
  auto instrument = presets::instrument_of(std::get<model::Instrument>(found->preset.body), warnings);
  std::optional<std::string> warning;
  // ResolvedSound has room for one warning, so several are joined with "；". With none, the field
  // stays nullopt rather than becoming an empty string.
  if (!warnings.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      if (i > 0) joined += "；";
      joined += warnings[i];
    }
    warning = std::move(joined);
  }
  return ResolvedSound{
      .name = found->preset.name, .warning = std::move(warning), .instrument = std::move(instrument)};
}

// An exact name is tried over the whole table before a substring, so a preset whose name is
// contained in another's stays reachable whatever the table order. Among substring matches the
// first in the table wins.
std::expected<ResolvedSound, std::string> resolve_synth(std::string_view rest) {
  const std::string_view query = base::trim(rest);
  // Both "synth" and "synth/" arrive here with nothing to look up.
  if (query.empty()) return plain("Synth", model::Instrument::synth());
  const std::string q = base::to_lower(query);
  const auto table = dsp::synth_presets();
  const dsp::SynthPreset* hit = nullptr;
  for (const auto& p : table) {
    if (base::to_lower(p.name) == q) {
      hit = &p;
      break;
    }
  }
  if (hit == nullptr) {
    for (const auto& p : table) {
      if (base::to_lower(p.name).find(q) != std::string::npos) {
        hit = &p;
        break;
      }
    }
  }
  if (hit != nullptr) return plain(std::string(hit->name), hit->instrument());
  std::vector<std::string_view> names;
  for (const auto& p : table) names.push_back(p.name);
  return std::unexpected(fmt::format("没有合成器预置「{}」；有：{}", rest, join(names, "、")));
}

// The sample reference is the drum's full id, prefix included; sound_id and drum_role recognise
// factory drums by that prefix. "choke" is stored only when it is not 0.
model::Instrument drum_instrument(const dsp::drums::DrumSound& d) {
  model::Instrument::Sampler s{.sample_ref = std::string(d.id), .params = {}};
  if (d.choke != 0) s.params.emplace("choke", static_cast<float>(d.choke));
  return s;
}

std::expected<ResolvedSound, std::string> resolve_drum(std::string_view rest) {
  const std::string_view trimmed = base::trim(rest);
  // The input is lowered but the table ids are not, so this match needs ids stored in lower case:
  // "drums/ Kick " is looked up as the prefix followed by "kick".
  const std::string candidate = std::string(dsp::drums::kDrumPrefix) + base::ascii_lower(trimmed);
  const dsp::drums::DrumSound* hit = nullptr;
  for (const auto& d : dsp::drums::SOUNDS) {
    if (d.id == candidate) {
      hit = &d;
      break;
    }
  }
  // The display name is the fallback and must match entirely; unlike synth names, a part of it is
  // not enough.
  if (hit == nullptr) {
    for (const auto& d : dsp::drums::SOUNDS) {
      if (base::ascii_lower(d.name) == base::ascii_lower(trimmed)) {
        hit = &d;
        break;
      }
    }
  }
  if (hit != nullptr) return plain(std::string(hit->name), drum_instrument(*hit));
  std::vector<std::string_view> names;
  // The prefix is cut off so that the error lists names as they are typed after "drums/".
  for (const auto& d : dsp::drums::SOUNDS) names.push_back(d.id.substr(dsp::drums::kDrumPrefix.size()));
  return std::unexpected(fmt::format("没有内置鼓「{}」；有：{}", rest, join(names, "、")));
}

model::Instrument gm_program(std::uint16_t bank, std::uint8_t program) {
  return model::Instrument::SoundFont{
      .sf_ref = std::string(kGmSoundFontRef), .bank = bank, .program = program, .params = {}};
}

// Numbers are tried before names, so a purely numeric text is taken as a program and never
// searched as a name.
std::expected<ResolvedSound, std::string> resolve_soundfont(std::string_view rest,
                                                            const std::optional<fs::path>& assets_folder) {
  const std::vector<dsp::SfPreset> list = soundfont_presets(assets_folder);

  // Numeric forms: "<bank>/<program>" or "<program>".
  std::vector<std::optional<std::uint32_t>> numbers;
  // Splits at every slash and keeps a nullopt for a part that is no number. For "0/4" the first
  // slash is at 1, giving 0; start becomes 2, no slash follows, and substr clamps the huge length
  // to the end, giving 4.
  for (std::size_t start = 0;;) {
    const auto slash = rest.find('/', start);
    numbers.push_back(base::parse_u32(base::trim(rest.substr(start, slash - start))));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> numeric;
  // Only one or two parts count as numeric: "4" means bank 0, program 4, while "0/4/1" or "a/4"
  // falls through to the name search with its slashes kept.
  if (numbers.size() == 2 && numbers[0] && numbers[1]) numeric = std::pair{*numbers[0], *numbers[1]};
  if (numbers.size() == 1 && numbers[0]) numeric = std::pair{0U, *numbers[0]};

  if (numeric) {
    const auto [bank, program] = *numeric;
    // Must come before the narrowing casts, which would wrap: bank 65540 would become 4 and
    // program 300 would become 44.
    if (bank > 65535 || program > 127) {
      return std::unexpected(
          fmt::format("sf/{}/{} 超出范围：bank 0（旋律）或 128（鼓组），program 0–127", bank, program));
    }
    const auto b = static_cast<std::uint16_t>(bank);
    const auto p = static_cast<std::uint8_t>(program);
    // With no list the pair cannot be checked, so it is accepted with a warning and a made-up name
    // such as "SF 0/4". With a list, a pair that is not in it is an error.
    if (list.empty()) {
      return ResolvedSound{.name = fmt::format("SF {}/{}", bank, program),
                           .warning = std::string(kNoSoundFontWarning),
                           .instrument = gm_program(b, p)};
    }
    for (const auto& preset : list) {
      if (preset.bank == b && preset.program == p) return plain(preset.name, gm_program(b, p));
    }
    return std::unexpected(fmt::format(
        "SoundFont 里没有 bank {} program {}；用 list_sounds {{\"kind\":\"sf\",\"query\":\"…\"}} 搜", bank,
        program));
  }

  const std::string query = base::to_lower(base::trim(rest));
  if (query.empty()) return std::unexpected(std::string(kHelp));
  // Equal names first, then names that begin with the query, then names that contain it.
  for (int stage = 0; stage < 3; ++stage) {
    // For "piano", "Piano 1" is found in the second pass and beats "Grand Piano" from the third,
    // even if the latter is listed earlier.
    for (const auto& preset : list) {
      const std::string name = base::to_lower(preset.name);
      const bool hit = stage == 0   ? name == query
                       : stage == 1 ? name.starts_with(query)
                                    : name.find(query) != std::string::npos;
      // The instrument keeps only bank and program, so sound_id later writes the numeric form, not
      // the name that was asked for.
      if (hit) return plain(preset.name, gm_program(preset.bank, preset.program));
    }
  }
  if (list.empty())
    return std::unexpected(
        std::string("找不到内置 SoundFont 文件，不能按名字找音色；可以写编号，例如 sf/0/4"));
  return std::unexpected(fmt::format(
      "SoundFont 里没有名字含「{}」的音色；用 list_sounds {{\"kind\":\"sf\",\"query\":\"piano\"}} 搜", rest));
}

}  // namespace

// The forms with a colon and "sampler(empty)" only describe an instrument: resolve_in has no
// family for them and answers with an error.
std::string sound_id(const model::Instrument& instrument) {
  if (const auto* sf = std::get_if<model::Instrument::SoundFont>(&instrument.value)) {
    if (sf->sf_ref == kGmSoundFontRef) return fmt::format("sf/{}/{}", sf->bank, sf->program);
    return fmt::format("sf:{}/{}/{}", sf->sf_ref, sf->bank, sf->program);
  }
  if (const auto* s = std::get_if<model::Instrument::Sampler>(&instrument.value)) {
    if (s->sample_ref.empty()) return "sampler(empty)";
    const std::string_view ref = s->sample_ref;
    if (ref.starts_with(dsp::drums::kDrumPrefix)) {
      return fmt::format("drums/{}", ref.substr(dsp::drums::kDrumPrefix.size()));
    }
    return fmt::format("sample:{}", ref);
  }
  // std::get throws for an alternative other than the three handled here, so a new instrument type
  // needs its own branch above.
  const auto& synth = std::get<model::Instrument::SynthPatch>(instrument.value);
  if (synth.preset.empty()) return "synth";
  return fmt::format("synth/{}", synth.preset);
}

std::expected<ResolvedSound, std::string> resolve_in(std::string_view id,
                                                     const std::optional<fs::path>& assets_folder,
                                                     const std::optional<fs::path>& presets_folder) {
  const std::string_view trimmed = base::trim(id);
  // These prefixes are compared as written, before any lowering: "SF/0/4" is accepted, "User/x" is
  // not.
  if (trimmed.starts_with("user/") || trimmed.starts_with("factory/")) {
    // The application's paths are detected only when the caller gave no presets folder.
    return resolve_preset(trimmed, presets_folder ? *presets_folder : AppPaths::detect().presets_dir());
  }
  const auto slash = trimmed.find('/');
  // Without a slash, substr(0, npos) takes the whole text as the family and the rest stays empty.
  const std::string kind = base::ascii_lower(trimmed.substr(0, slash));
  const std::string_view rest =
      slash == std::string_view::npos ? std::string_view{} : trimmed.substr(slash + 1);
  if (kind == "sf" || kind == "soundfont") return resolve_soundfont(rest, assets_folder);
  if (kind == "drum" || kind == "drums") return resolve_drum(rest);
  if (kind == "synth") return resolve_synth(rest);
  return std::unexpected(fmt::format("不认识的音色「{}」。{}", trimmed, kHelp));
}

std::vector<dsp::SfPreset> soundfont_presets(const std::optional<fs::path>& assets_folder) {
  if (!assets_folder) return {};
  // When no path is found, the empty path becomes the cache key. A later call that does get a path
  // has another key and is not answered from that entry.
  const fs::path file = dsp::resolve_soundfont(kGmSoundFontRef, assets_folder).value_or(fs::path());
  static std::mutex lock;
  static std::map<fs::path, std::vector<dsp::SfPreset>> cache;
  // Held from lookup to insertion, so threads that ask for the same file at once read it only
  // once.
  std::lock_guard guard(lock);
  if (auto it = cache.find(file); it != cache.end()) return it->second;
  std::vector<dsp::SfPreset> list;
  if (auto sf = dsp::load_soundfont(file)) list = sf->presets();
  cache.emplace(file, list);
  return list;
}

// Gives nullopt for other instruments, for samples without the factory prefix and for drums absent
// from the table.
std::optional<std::string_view> drum_role(const model::Instrument& instrument) {
  const auto* s = std::get_if<model::Instrument::Sampler>(&instrument.value);
  if (s == nullptr || !std::string_view(s->sample_ref).starts_with(dsp::drums::kDrumPrefix))
    return std::nullopt;
  const std::string_view name = std::string_view(s->sample_ref).substr(dsp::drums::kDrumPrefix.size());
  // Several drums share a role, so a role does not lead back to one drum: "kick" and "kick-sub"
  // both give "K".
  static constexpr std::pair<std::string_view, std::string_view> kRoles[] = {
      {"kick", "K"},     {"kick-sub", "K"}, {"snare", "S"},    {"snare-tight", "S"}, {"clap", "C"},
      {"rim", "R"},      {"rimshot", "R"},  {"hat", "H"},      {"hihat", "H"},       {"hat-closed", "H"},
      {"hat-open", "O"}, {"openhat", "O"},  {"cymbal", "CR"},  {"crash", "CR"},      {"tom-high", "T1"},
      {"tom", "T2"},     {"tom-mid", "T2"}, {"tom-low", "T3"}, {"conga-low", "P"},   {"conga-high", "P"},
      {"cowbell", "P"},  {"clave", "P"},    {"shaker", "P"},
  };
  for (const auto& [n, role] : kRoles) {
    if (n == name) return role;
  }
  return std::nullopt;
}

std::optional<std::string_view> drum_row_sound(std::string_view letter) {
  // Not the inverse of kRoles: "RD" gives "drums/cymbal", whose role is "CR".
  static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
      {"K", "drums/kick"},     {"S", "drums/snare"},    {"C", "drums/clap"},    {"H", "drums/hat-closed"},
      {"O", "drums/hat-open"}, {"R", "drums/rim"},      {"P", "drums/cowbell"}, {"T1", "drums/tom-high"},
      {"T2", "drums/tom-mid"}, {"T3", "drums/tom-low"}, {"CR", "drums/cymbal"}, {"RD", "drums/cymbal"},
  };
  std::string upper(letter);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The whole text must match, so "t1" finds "T1" but "KK" finds nothing.
  for (const auto& [l, id] : kRows) {
    if (l == upper) return id;
  }
  return std::nullopt;
}

}  // namespace tavrin::agent::sounds
