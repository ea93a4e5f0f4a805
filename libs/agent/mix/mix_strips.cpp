/*
 * Sorts the mixer tracks of a project into roles, which the mix rules use to decide what may be
 * filtered, ducked or cut. For each track, `strips` looks at the channels routed to it and gathers
 * what they play from the instrument, the words in their names and the pitches in the patterns.
 * These findings are then reduced to one role by a fixed order of tests, with the track's own name
 * used only when no channel feeds it. Nothing is stored between calls, so the result has to be
 * rebuilt after the project changes.
 */
#include "agent/mix/mix_strips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "agent/presets/sounds.hpp"
#include "base/text.hpp"

namespace tavrin::agent::mix {
namespace {

// Indexed by the numeric value of `Role`, like the labels below, so both lists must keep the order
// of the enum.
constexpr std::array<std::string_view, kRoleCount> kRoleNames = {"kick",  "bass",  "kick_bass", "snare",
                                                                 "drums", "music", "send",      "bus"};
constexpr std::array<std::string_view, kRoleCount> kRoleLabels = {"底鼓",   "低音",      "底鼓+低音", "军鼓",
                                                                  "打击乐", "旋律/和声", "发送轨",    "总线"};
// Compared with lower-cased text, so new words must be written in lower case. They match anywhere,
// even inside a longer word.
constexpr std::array<std::string_view, 3> kKickWords = {"kick", "底鼓", "bd"};
constexpr std::array<std::string_view, 8> kBassWords = {"bass", "贝斯",  "低音",   "808",
                                                        "sub",  "reese", "wobble", "growl"};

template <std::size_t N>
bool has_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != text.npos; });
}

enum class Code : std::uint8_t { None, Kick, Snare, Perc };

// Only the single letters K, S and C have a meaning of their own; an empty code or one of two or
// more characters, even if it starts with K, is percussion.
Code code_of(std::string_view code) {
  if (code.size() >= 2) return Code::Perc;
  if (code == "K") return Code::Kick;
  if (code == "S" || code == "C") return Code::Snare;
  return Code::Perc;
}

}  // namespace

std::string_view role_name(Role role) noexcept {
  return kRoleNames[static_cast<std::size_t>(role)];
}
std::string_view role_label(Role role) noexcept {
  return kRoleLabels[static_cast<std::size_t>(role)];
}

// Joins the channel's name and its sound id, so a renamed channel is still recognised by its
// sound, and the other way round.
std::string channel_text(const model::Channel& channel) {
  return base::to_lower(channel.name + " " + sounds::sound_id(channel.instrument));
}

// Users count tracks from 1: index 0 is shown as m1.
std::string strip_label(const Strip& strip) {
  return fmt::format("m{} \"{}\"", strip.index + 1, strip.name);
}

// Returns one entry per track in track order, so a strip's position equals its `index`.
std::vector<Strip> strips(const model::Project& project) {
  std::vector<Strip> out;
  const auto& tracks = project.mixer.tracks;
  out.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const model::MixerTrack& t = *tracks[i];
    bool fed = std::any_of(tracks.begin(), tracks.end(), [&](const auto& o) { return o->output == i; });
    bool kick = false, bass = false, snare = false, perc = false, melodic = false;
    std::optional<std::uint8_t> lowest;
    std::size_t channel_count = 0, muted_count = 0;
    for (const auto& shared : project.channels) {
      const model::Channel& c = *shared;
      if (c.mixer_track != i) continue;
      ++channel_count;
      if (c.mute) ++muted_count;
      const std::string text = channel_text(c);
      // Notes from all patterns count, whether or not a pattern is used in the arrangement.
      std::vector<std::uint8_t> pitches;
      for (const auto& p : project.patterns) {
        auto row = p->rows.find(c.id);
        if (row == p->rows.end()) continue;
        for (const auto& n : row->second.notes) pitches.push_back(n.pitch);
      }
      Code code = Code::None;
      if (auto role = sounds::drum_role(c.instrument)) {
        code = code_of(*role);
      } else if (const auto* sf = std::get_if<model::Instrument::SoundFont>(&c.instrument.value);
                 sf != nullptr && sf->bank >= 120) {
        const double n = static_cast<double>(pitches.size());
        auto share = [&](auto pred) {
          // A channel without notes gives 0 for each share and so ends up as percussion, without a
          // division by zero.
          return n == 0 ? 0.0 : static_cast<double>(std::count_if(pitches.begin(), pitches.end(), pred)) / n;
        };
        // More than half of the notes must be kicks: 6 of 10 on pitch 36 make a kick, 5 of 10
        // don't.
        if (share([](std::uint8_t p) { return p == 35 || p == 36; }) > 0.5) {
          code = Code::Kick;
        } else if (share([](std::uint8_t p) { return p >= 37 && p <= 40; }) > 0.5) {
          code = Code::Snare;
        } else {
          code = Code::Perc;
        }
      }
      if (code != Code::None) {
        kick |= code == Code::Kick;
        snare |= code == Code::Snare;
        perc |= code == Code::Perc;
        // Drum channels stop here, so their pitches affect neither the lowest note nor the choice
        // between bass and melody.
        continue;
      }
      const bool sampler = c.instrument.kind() == model::Instrument::Kind::Sampler;
      const bool bass_word = has_any(text, kBassWords);
      // Tested before the bass words decide anything, so a sampler called "808 kick" is a kick
      // although "808" is a bass word.
      if (sampler && has_any(text, kKickWords)) {
        kick = true;
        continue;
      }
      if (sampler && !bass_word) {
        perc = true;
        continue;
      }
      // Infinity keeps a channel without notes from passing as bass; only a bass word can make it
      // one.
      double mean = std::numeric_limits<double>::infinity();
      if (!pitches.empty()) {
        const std::uint8_t low = *std::min_element(pitches.begin(), pitches.end());
        lowest = lowest ? std::min(*lowest, low) : low;
        double sum = 0.0;
        for (auto p : pitches) sum += p;
        mean = sum / static_cast<double>(pitches.size());
      }
      // The mean must be below 48: pitches 36, 48 and 60 average exactly 48 and count as melodic.
      if (bass_word || mean < 48.0) {
        bass = true;
      } else {
        melodic = true;
      }
    }
    const std::string lower_name = base::to_lower(t.name);
    Role role;
    // The first match wins, so the order matters. Kick with bass is KickBass even if a melody is
    // present, kick with melody alone is Music, and bass with a snare is Music too. Sends and
    // buses come first, whatever their channels play.
    if (t.is_send)
      role = Role::Send;
    else if (fed)
      role = Role::Bus;
    else if (kick && bass)
      role = Role::KickBass;
    else if (kick && !melodic)
      role = Role::Kick;
    else if (bass && !melodic && !snare && !perc)
      role = Role::Bass;
    else if (melodic || bass)
      role = Role::Music;
    else if (snare && !perc)
      role = Role::Snare;
    else if (channel_count > 0)
      role = (snare || perc) ? Role::Drums : Role::Music;
    else if (has_any(lower_name, kKickWords))
      role = Role::Kick;
    else if (has_any(lower_name, kBassWords))
      role = Role::Bass;
    else
      role = Role::Music;
    Strip s;
    s.name = t.name;
    s.index = i;
    s.lowest_note = lowest;
    // A track also counts as muted when every channel on it is muted. The test for a count above 0
    // keeps tracks without channels, such as sends, from being taken as muted.
    s.muted = t.mute || (channel_count > 0 && muted_count == channel_count);
    s.locked = t.mix_lock;
    s.has_channels = channel_count > 0;
    s.role = role;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tavrin::agent::mix
