/*
 * Checks a whole project against the document rules and returns texts that describe what breaks
 * them, an empty list when nothing does. validate builds a Checker, whose run goes through the
 * settings, channels, patterns, playlist and mixer in that order. The order matters, because
 * earlier steps fill the meter flag and the identifier sets that later ones consult. A finding
 * does not end the run, though an unsupported meter skips the contents of patterns.
 * automation_problem and param_map_problem instead stop at the first problem and return it, and
 * the Checker puts the owner in front.
 */
#include "model/validate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"
#include "model/routing.hpp"

namespace tavrin::model {
namespace {

constexpr std::uint32_t kMaxChannels = 128;
constexpr std::uint32_t kMaxPatterns = 999;
constexpr std::uint32_t kMaxBars = 64;
constexpr std::size_t kMaxNotesPerRow = 16384;
constexpr std::size_t kMaxLanes = 64;
constexpr std::size_t kMaxPoints = 4096;
constexpr std::size_t kMaxClips = 8192;
constexpr std::size_t kMaxAutomationClips = 2048;
constexpr std::size_t kMaxPlaylistTracks = 64;
constexpr std::size_t kMaxMarkers = 256;
constexpr std::size_t kMaxMixerTracks = 64;
constexpr std::size_t kMaxEffects = 16;
// The end is exclusive for markers but may be reached by clips and the loop region: 2000 * 3840 =
// 7,680,000.
constexpr Ticks kPlaylistEnd = 7'680'000;  // 2000 bars of 4/4
constexpr std::uint16_t kMaxBank = 16383;
constexpr std::uint8_t kMaxProgram = 127;

using base::float_text;
using TextSet = std::set<std::string, std::less<>>;

bool in_range(float v, float lo, float hi) {
  return v >= lo && v <= hi;
}  // false for NaN
// Both infinities are refused as well as NaN, so -96 is the lowest level a document can hold.
bool db_ok(float v) {
  return in_range(v, -96.0f, 6.0f);
}
// A NaN fails the comparison and so counts as out of range.
bool pan_ok(float v) {
  return std::fabs(v) <= 1.0f;
}

// Each accepted denominator divides both 16 and 3840, so the step and tick counts worked out in
// patterns() are exact.
bool meter_ok(const Meter& m) {
  const auto d = m.denominator;
  return m.numerator >= 1 && m.numerator <= 32 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16);
}

// Inserts the text; true when it was there already.
bool seen_before(TextSet& set, std::string_view text) {
  return !set.emplace(text).second;
}

// True when the identifier is "<prefix><number>" with the number not below the counter.
template <class Id>
bool ahead_of_counter(const Id& id, std::uint64_t counter) {
  // An identifier without a number cannot collide with the counter and passes. With the counter at
  // 5, number 4 is fine, while 5 is reported because the counter has not passed it yet.
  const auto n = id.number();
  return n && *n >= counter;
}

// start >= 0, length >= 1 and start + length <= end (no overflow).
bool span_inside(Ticks start, Ticks length, Ticks end) {
  if (start < 0 || length < 1) return false;
  // A sum that does not fit gives no value, which counts as outside. A span may end exactly at the
  // end: 3800 + 40 = 3840 fits a 3840-tick pattern, 3800 + 41 does not.
  const auto stop = base::checked_add(start, length);
  return stop && *stop <= end;
}

// The canonical order of playlist clips: start, track, the number in the identifier (identifiers
// without one first), then the identifier text.
template <class Clip>
auto clip_key(const Clip& c) {
  // Comparing numbers before texts puts 2 ahead of 10, where the text alone would put 10 first.
  // std::cref makes the tuple hold a reference to the text instead of a copy, so a key must not
  // outlive its clip.
  return std::make_tuple(c.start, c.track, c.id.number(), std::cref(c.id.text()));
}

template <class Clip>
bool clips_sorted(const std::vector<Clip>& clips) {
  // Neighbours with equal keys count as sorted, since repeated identifiers are reported
  // separately. Empty and single-element lists never enter the loop.
  for (std::size_t i = 1; i < clips.size(); ++i) {
    if (clip_key(clips[i]) < clip_key(clips[i - 1])) return false;
  }
  return true;
}

// A key that is equal exactly when two targets are equal.
using TargetKey = std::tuple<int, std::string, int, std::size_t, std::string>;
TargetKey target_key(const ParamTarget& t) {
  return std::visit(
      [&](const auto& v) -> TargetKey {
        using T = std::decay_t<decltype(v)>;
        const int kind = static_cast<int>(t.kind());
        if constexpr (std::is_same_v<T, ParamTarget::MixerTrack>) {
          // The third field tells the master (0) from an insert track (1). Without it the master,
          // whose index is fixed at 0, would share a key with track 0.
          const bool master = v.track.is_master();
          return {kind, std::string(), master ? 0 : 1, master ? 0 : v.track.index, v.param};
        } else if constexpr (std::is_same_v<T, ParamTarget::Effect>) {
          return {kind, v.effect.text(), 0, 0, v.param};
        } else {
          return {kind, v.channel.text(), 0, 0, v.param};
        }
      },
      t.value);
}

// Collects the findings of one pass over one project. It holds only a reference, so the project
// must outlive it. The identifier sets and the note cursor are never reset, so an instance serves
// for a single run.
class Checker {
 public:
  explicit Checker(const Project& p) : p_(p) {}

  std::vector<std::string> run() {
    // document() sets the meter flag that patterns() reads, channels() fills the set that pattern
    // rows are looked up in, and patterns() fills the one that playlist clips are looked up in.
    // Swapping these calls would report existing channels or patterns as missing.
    document();
    channels();
    patterns();
    playlist();
    mixer();
    // A returned member is not moved implicitly; without std::move the whole list would be copied.
    return std::move(out_);
  }

 private:
  template <class... Args>
  void add(fmt::format_string<Args...> f, Args&&... args) {
    out_.push_back(fmt::format(f, std::forward<Args>(args)...));
  }

  void document() {
    if (p_.schema_version != kSchemaVersion)
      add("schema_version is {}, expected {}", p_.schema_version, kSchemaVersion);
    if (!(std::isfinite(p_.tempo_bpm) && p_.tempo_bpm >= 20.0 && p_.tempo_bpm <= 999.0)) {
      add("tempo_bpm {} is outside {}..={}", float_text(p_.tempo_bpm), 20, 999);
    }
    // The result is kept because patterns() divides by the denominator, which must not be 0 there.
    meter_valid_ = meter_ok(p_.meter);
    if (!meter_valid_)
      add("meter {}/{} is not supported", unsigned{p_.meter.numerator}, unsigned{p_.meter.denominator});
    if (!in_range(p_.swing, 0.0f, 1.0f)) add("swing {} is outside 0..=1", float_text(p_.swing));
    // The key is optional and passes when absent; a tonic runs from 0 to 11.
    if (p_.key && p_.key->tonic >= 12) add("key tonic {} is not a pitch class", unsigned{p_.key->tonic});
  }

  void channels() {
    if (p_.channels.size() > kMaxChannels) add("{} channels, at most {}", p_.channels.size(), kMaxChannels);
    for (const Shared<Channel>& handle : p_.channels) {
      const Channel& ch = *handle;
      const std::string& id = ch.id.text();
      // The identifier enters the set even when the channel has other faults, so rows that refer
      // to it do not also report a missing channel.
      if (seen_before(channel_ids_, id)) add("channel id {} is used twice", id);
      if (ahead_of_counter(ch.id, p_.ids.channel)) add("channel id {} is ahead of the id counter", id);
      if (!db_ok(ch.gain_db)) add("channel {}: gain_db {} out of range", id, float_text(ch.gain_db));
      if (!pan_ok(ch.pan)) add("channel {}: pan {} out of range", id, float_text(ch.pan));
      // Indexes count from 0, so with 4 mixer tracks the highest accepted one is 3.
      if (ch.mixer_track >= p_.mixer.tracks.size())
        add("channel {}: mixer track {} does not exist", id, ch.mixer_track);
      if (auto problem = param_map_problem(instrument_params(ch.instrument), ch.instrument.params())) {
        add("channel {}: {}", id, *problem);
      }
      if (const auto* sf = std::get_if<Instrument::SoundFont>(&ch.instrument.value)) {
        if (sf->bank > kMaxBank || sf->program > kMaxProgram) {
          add("channel {}: bank {} / program {} out of range", id, sf->bank, unsigned{sf->program});
        }
      }
    }
  }

  // Marks every note that repeats the identifier of an earlier note of the document (patterns in order,
  // rows in channel order, notes in order): one sort of (identifier, position) pairs instead of a tree
  // node per note.
  void find_repeated_notes() {
    std::vector<std::uint64_t> ids;
    for (const Shared<Pattern>& pat : p_.patterns) {
      for (const auto& [channel, row] : pat->rows) {
        for (const Note& n : row.notes) ids.push_back(n.id.value);
      }
    }
    // Sized before the early return below, because rows() reads one flag per note even when
    // nothing repeats.
    repeated_note_.assign(ids.size(), false);
    // Usually no identifier repeats: one sort of the bare numbers tells.
    std::vector<std::uint64_t> sorted = ids;
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
    std::vector<std::pair<std::uint64_t, std::size_t>> at;
    at.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) at.emplace_back(ids[i], i);
    std::sort(at.begin(), at.end());
    // Equal identifiers are now neighbours in order of position, so the first use stays unmarked.
    // Identifiers 7, 9, 7 sort to (7,0), (7,2), (9,1), and only position 2 is marked.
    for (std::size_t i = 1; i < at.size(); ++i) {
      if (at[i].first == at[i - 1].first) repeated_note_[at[i].second] = true;
    }
  }

  void patterns() {
    // Runs under the same condition as the rows() calls below, which consume the flags it fills.
    if (meter_valid_) find_repeated_notes();
    if (p_.patterns.size() > kMaxPatterns) add("{} patterns, at most {}", p_.patterns.size(), kMaxPatterns);
    for (const Shared<Pattern>& handle : p_.patterns) {
      const Pattern& pat = *handle;
      const std::string& id = pat.id.text();
      if (seen_before(pattern_ids_, id)) add("pattern id {} is used twice", id);
      if (ahead_of_counter(pat.id, p_.ids.pattern)) add("pattern id {} is ahead of the id counter", id);
      if (pat.length_bars < 1 || pat.length_bars > kMaxBars) {
        add("pattern {}: length {} bars out of range", id, pat.length_bars);
      }
      if (!meter_valid_) continue;  // step counts and tick lengths depend on the meter
      // At most 2^32 bars x 32 x 3840: well inside 64 bits.
      const std::uint64_t bars = pat.length_bars;
      // Multiplying before dividing keeps the result whole: one bar of 3/4 has 3 * 16 / 4 = 12
      // steps and 3 * 3840 / 4 = 2880 ticks.
      const std::uint64_t steps = bars * p_.meter.numerator * 16 / p_.meter.denominator;
      const Ticks ticks = static_cast<Ticks>(bars * p_.meter.numerator * 3840 / p_.meter.denominator);
      for (const auto& [channel, row] : pat.rows) rows(pat, channel, row, steps, ticks);
      lanes(pat, ticks);
    }
  }

  // Checks one channel's row in one pattern, where steps and ticks are the pattern's full size
  // under the project meter. It has to be called once per row, in document order, because it
  // advances the shared note cursor.
  void rows(const Pattern& pat, const ChannelId& channel, const PatternRow& row, std::uint64_t steps,
            Ticks ticks) {
    const std::string prefix = fmt::format("pattern {} row {}", pat.id.text(), channel.text());
    if (!channel_ids_.contains(channel.text())) add("{}: no such channel", prefix);
    // A row may hold fewer steps than the pattern; only a surplus is reported.
    if (row.steps.size() > steps) add("{}: {} steps, the pattern has {}", prefix, row.steps.size(), steps);
    for (const Step& s : row.steps) {
      if (s.velocity < 1 || s.velocity > 127) {
        add("{}: step velocity out of range", prefix);
        // One message per row is enough here, so a row full of bad steps does not flood the list.
        break;
      }
    }
    if (row.notes.size() > kMaxNotesPerRow) add("{}: too many notes", prefix);
    for (std::size_t i = 1; i < row.notes.size(); ++i) {
      const Note& a = row.notes[i - 1];
      const Note& b = row.notes[i];
      // The order is start, then pitch, then identifier. Notes that agree in all three pass here
      // and are caught as repeated identifiers below.
      if (std::tie(b.start, b.pitch, b.id) < std::tie(a.start, a.pitch, a.id)) {
        add("{}: notes are not sorted", prefix);
        break;
      }
    }
    for (const Note& n : row.notes) {
      const std::uint64_t id = n.id.value;
      // The cursor must advance for every note, in the order find_repeated_notes() used. Skipping
      // a note or leaving this loop early would shift the flags of all later notes.
      if (repeated_note_[note_index_++]) add("{}: note id n{} is used twice", prefix, id);
      if (id >= p_.ids.note) add("{}: note id n{} is ahead of the id counter", prefix, id);
      if (n.pitch > 127 || n.velocity < 1 || n.velocity > 127) {
        add("{}: note n{} pitch or velocity out of range", prefix, id);
      }
      if (!span_inside(n.start, n.length, ticks)) add("{}: note n{} lies outside the pattern", prefix, id);
    }
  }

  void lanes(const Pattern& pat, Ticks ticks) {
    const std::string& id = pat.id.text();
    if (pat.automation.size() > kMaxLanes) {
      add("pattern {}: {} automation lanes, at most {}", id, pat.automation.size(), kMaxLanes);
    }
    // The set is local to the call, so a target may have one lane in each of several patterns but
    // not two in the same one.
    std::set<TargetKey> targets;
    for (const AutomationLane& lane : pat.automation) {
      if (!targets.insert(target_key(lane.target)).second) {
        add("pattern {}: two automation lanes for {}", id, lane.target.debug_text());
      }
      // A repeated lane is still checked, so its own faults show up in the same run.
      if (auto problem = automation_problem(p_, lane.target, lane.points, true, ticks)) {
        add("pattern {} automation: {}", id, *problem);
      }
    }
  }

  void playlist() {
    const Playlist& pl = p_.playlist;
    const std::size_t tracks = pl.tracks.size();
    if (tracks < 1 || tracks > kMaxPlaylistTracks) {
      add("{} playlist tracks, expected 1..={}", tracks, kMaxPlaylistTracks);
    }

    if (pl.clips.size() > kMaxClips) add("{} clips, at most {}", pl.clips.size(), kMaxClips);
    if (!pl.clips.empty() && !clips_sorted(pl.clips)) add("clips are not sorted");
    for (const PatternClip& c : pl.clips) {
      const std::string& id = c.id.text();
      if (seen_before(clip_ids_, id)) add("clip id {} is used twice", id);
      if (ahead_of_counter(c.id, p_.ids.clip)) add("clip id {} is ahead of the id counter", id);
      // Looks in the set left by patterns(), which holds every pattern's identifier even when the
      // meter was refused.
      if (!pattern_ids_.contains(c.pattern.text())) add("clip {}: no pattern {}", id, c.pattern.text());
      if (c.track >= tracks) add("clip {}: no playlist track {}", id, c.track);
      if (!span_inside(c.start, c.length, kPlaylistEnd)) add("clip {} lies outside the playlist", id);
    }

    if (const auto& lr = pl.loop_region) {
      // A region with start equal to end is empty and refused; one that ends exactly at the
      // playlist end is accepted.
      if (lr->start < 0 || lr->end > kPlaylistEnd || lr->start >= lr->end) {
        add("loop region {}..{} is not valid", lr->start, lr->end);
      }
    }

    if (pl.markers.size() > kMaxMarkers) add("{} markers, at most {}", pl.markers.size(), kMaxMarkers);
    for (std::size_t i = 1; i < pl.markers.size(); ++i) {
      // Markers may share a position; only a step backwards is an error.
      if (pl.markers[i].at < pl.markers[i - 1].at) {
        add("markers are not sorted");
        break;
      }
    }
    for (const Marker& m : pl.markers) {
      if (m.at < 0 || m.at >= kPlaylistEnd) add("marker {} lies outside the playlist", base::quoted(m.name));
    }

    if (pl.automation.size() > kMaxAutomationClips) {
      add("{} automation clips, at most {}", pl.automation.size(), kMaxAutomationClips);
    }
    if (!clips_sorted(pl.automation)) add("automation clips are not sorted");
    for (const AutomationClip& c : pl.automation) {
      const std::string& id = c.id.text();
      // Automation clips share both the identifier set and the counter with pattern clips, so an
      // identifier used by one of each is reported here.
      if (seen_before(clip_ids_, id)) add("clip id {} is used twice", id);
      if (ahead_of_counter(c.id, p_.ids.clip)) add("clip id {} is ahead of the id counter", id);
      if (c.track >= tracks) add("automation clip {}: no playlist track {}", id, c.track);
      if (!span_inside(c.start, c.length, kPlaylistEnd))
        add("automation clip {} lies outside the playlist", id);
      // With false, automation_problem sets no upper bound on point positions and ignores the 0;
      // points are only refused below 0.
      if (auto problem = automation_problem(p_, c.target, c.points, false, 0)) {
        add("automation clip {}: {}", id, *problem);
      }
    }
  }

  void mixer() {
    const Mixer& mx = p_.mixer;
    const std::size_t n = mx.tracks.size();
    if (n < 1 || n > kMaxMixerTracks) add("{} mixer tracks, expected 1..={}", n, kMaxMixerTracks);

    // The inserts go first and the master last, all into one effect identifier set, so an effect
    // of the master that repeats an insert's is reported at the master.
    for (std::size_t i = 0; i < n; ++i) strip(MixerTrackRef::track(i), *mx.tracks[i]);
    strip(MixerTrackRef::master(), *mx.master);

    const MixerTrack& master = *mx.master;
    if (master.output || !master.sends.empty() || master.is_send) {
      add("the master has an output, sends or is a send track");
    }

    for (std::size_t i = 0; i < n; ++i) {
      const MixerTrack& t = *mx.tracks[i];
      // A track without an output passes. One that is set must name an existing track other than
      // this one.
      if (t.output && (*t.output >= n || *t.output == i)) {
        add("mixer track {}: output {} is not another track", i, *t.output);
      }
      for (std::size_t k = 1; k < t.sends.size(); ++k) {
        // Comparing with <= demands strictly rising targets, so 1, 3, 3 is reported for the repeat
        // as well as 3, 1 for the order.
        if (t.sends[k].to <= t.sends[k - 1].to) {
          add("mixer track {}: sends are not sorted by track, or repeat one", i);
          break;
        }
      }
      for (const MixerSend& s : t.sends) {
        // A level outside the decibel range is reported with the same message as a bad target.
        if (s.to >= n || s.to == i || !db_ok(s.level_db))
          add("mixer track {}: send to {} is not valid", i, s.to);
      }
    }

    auto sidechains = [&](const MixerTrack& t) {
      for (const EffectSlot& slot : t.effects) {
        if (slot.kind != EffectKind::Compressor) continue;
        // A compressor without this parameter reads as 0, and values below 1 mean that no track is
        // chosen. The negated test also skips NaN.
        const float v = slot.param("sidechain").value_or(0.0f);
        if (!(v >= 1.0f)) continue;
        // The parameter counts tracks from 1: 3.0 becomes index 2. The test above keeps the
        // subtraction from wrapping below 0.
        const std::uint64_t index = base::round_sat<std::uint64_t>(static_cast<double>(v)) - 1;
        if (index >= n) add("effect {}: sidechain track {} is not valid", slot.id.text(), index);
      }
    };
    for (const Shared<MixerTrack>& t : mx.tracks) sidechains(*t);
    sidechains(*mx.master);

    // The checks above see one connection at a time; a loop through several tracks, such as 0 to 1
    // and back to 0, only shows in the routing as a whole.
    if (auto cycle = routing::find_cycle(mx.tracks)) {
      add("the mixer routing has a cycle: {}", routing::describe_cycle(mx.tracks, *cycle));
    }
  }

  // The checks of one mixer strip (an insert track or the master) and its effect chain.
  void strip(MixerTrackRef ref, const MixerTrack& t) {
    const std::string name = ref.debug_text();
    if (!db_ok(t.fader_db)) add("mixer {}: fader_db {} out of range", name, float_text(t.fader_db));
    if (!pan_ok(t.pan)) add("mixer {}: pan {} out of range", name, float_text(t.pan));
    if (t.effects.size() > kMaxEffects) add("mixer {}: too many effects", name);
    for (const EffectSlot& slot : t.effects) {
      const std::string& id = slot.id.text();
      if (seen_before(effect_ids_, id)) add("effect id {} is used twice", id);
      if (ahead_of_counter(slot.id, p_.ids.effect)) add("effect id {} is ahead of the id counter", id);
      // The permitted parameters depend on the kind of effect, so the same map can be valid in one
      // slot and refused in another.
      if (auto problem = param_map_problem(effect_params(slot.kind), slot.params))
        add("effect {}: {}", id, *problem);
    }
  }

  const Project& p_;
  std::vector<std::string> out_;
  // Written by document(); while false, rows and automation lanes go unchecked.
  bool meter_valid_ = true;
  TextSet channel_ids_;
  TextSet pattern_ids_;
  TextSet clip_ids_;
  TextSet effect_ids_;
  std::vector<bool> repeated_note_;  // by position of the note in the document
  // The next position to read in repeated_note_, carried across rows and patterns.
  std::size_t note_index_ = 0;
};

}  // namespace

std::vector<std::string> validate(const Project& project) {
  return Checker(project).run();
}

std::optional<std::string> automation_problem(const Project& project, const ParamTarget& target,
                                              std::span<const AutomationPoint> points, bool in_pattern,
                                              Ticks pattern_ticks) {
  // Looked up first because the value check below needs the descriptor; a target that yields none
  // ends the check even when there are no points.
  const ParamDesc* desc = target.desc(project);
  if (desc == nullptr) return fmt::format("{} is not a parameter of this project", target.debug_text());
  if (points.size() > kMaxPoints) return fmt::format("{} points, at most {}", points.size(), kMaxPoints);
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Two points may share a position, which allows a jump in value.
    if (points[i].at < points[i - 1].at) return std::string("points are not sorted");
  }
  for (const AutomationPoint& pt : points) {
    // A point exactly at the pattern's end is accepted, so a lane can state its final value.
    if (pt.at < 0 || (in_pattern && pt.at > pattern_ticks))
      return fmt::format("point at {} lies outside", pt.at);
    // A value is valid when sanitize leaves it unchanged; one it would alter is refused, not
    // corrected.
    if (!std::isfinite(pt.value) || desc->sanitize(pt.value) != pt.value) {
      return fmt::format("point value {} is not a valid {}", float_text(pt.value), desc->id);
    }
    // Written as a negation so that a NaN tension is refused too.
    if (!(std::fabs(pt.tension) <= 1.0f)) {
      return fmt::format("point tension {} is outside -1..=1", float_text(pt.tension));
    }
  }
  return std::nullopt;
}

std::optional<std::string> param_map_problem(ParamTable table, const ParamMap& params) {
  // Only the entries present are checked: a parameter missing from the map is no problem, and an
  // empty map passes.
  for (const auto& [id, value] : params) {
    const ParamDesc* desc = find_param(table, id);
    if (desc == nullptr) return fmt::format("unknown parameter {}", base::quoted(id));
    if (!std::isfinite(value) || desc->sanitize(value) != value) {
      return fmt::format("parameter {} = {} is not a valid value", base::quoted(id), float_text(value));
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::model
