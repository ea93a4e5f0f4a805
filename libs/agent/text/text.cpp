/*
 * Writes a project as short text lines and lists the differences between two projects with the
 * same line writers. project_overview joins the header, channel, pattern, arrangement, marker,
 * automation and mixer texts, while diff_text reuses the header, channel, pattern and mixer lines,
 * so a change to one of those formats shows up in both. Channel strips, outputs and sends are
 * stored as zero-based indexes and printed one-based as m1, m2 and so on. Positions and lengths
 * are in ticks, 960 to a tempo beat.
 */
#include "agent/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "agent/presets/sounds.hpp"
#include "agent/text/text_arrange.hpp"
#include "agent/text/text_automation.hpp"
#include "base/num.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent {

namespace {

using base::join;

// Name of insert `index`, or the empty text when there is no such insert.
std::string_view insert_name(const model::Project& project, std::size_t index) {
  // An output or send may hold an index past the last insert; it is then printed with empty quotes
  // instead of reading outside the list.
  if (index < project.mixer.tracks.size()) return project.mixer.tracks[index]->name;
  return {};
}

// The tonic is reduced modulo 12 before the name lookup, so a stored 14 is named like 2.
std::string key_text(const std::optional<model::Key>& key) {
  if (!key) return "none";
  return fmt::format("{} {}", model::tonic_name(static_cast<std::uint8_t>(key->tonic % 12)),
                     model::key_mode_word(key->mode));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Number writers

std::string num(double value) {
  // The two decimals put a point in the text, and that point stops the zero loop: 100 becomes
  // "100.00", then "100.", then "100". Without the point, or with the loops merged, the zeros of
  // 100 itself would be lost.
  std::string text = base::fixed_text(value, 2);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string db(float value) {
  // The limit is tested on the stored value, not on the rounded text, so -95.999 still prints as
  // "-96dB".
  if (value <= -96.0f) return "-inf";
  return num(value) + "dB";
}

// Shared by channel and mixer lines so both show the flags in the same order. Pan is tested before
// rounding: 0.001 is not 0 and appends " pan 0".
void strip_flags(std::string& text, bool mute, bool solo, float pan) {
  if (pan != 0.0f) text += " pan " + num(pan);
  if (mute) text += " mute";
  if (solo) text += " solo";
}

std::string param_value_text(model::ParamTable descriptors, std::string_view id, float value) {
  const model::ParamDesc* desc = model::find_param(descriptors, id);
  // An unknown id and a parameter that is not a choice both end here; everything below may rely on
  // a descriptor with labels.
  if (desc == nullptr || desc->kind != model::ParamKind::Choice) return num(value);
  double index = 0;
  // NaN has to be caught before the clamp, because std::clamp hands it back unchanged and rounding
  // would not turn it into a usable index.
  if (std::isnan(value)) {
    index = desc->default_value;
  } else {
    // With a range of 0 to 3, a value of 7 is clamped to 3 and 1.5 rounds to 2.
    index = std::round(static_cast<double>(std::clamp(value, desc->min, desc->max)));
  }
  // Negative indexes count as the first choice, as a saturating conversion would give.
  const std::size_t i = base::sat_cast<std::size_t>(index);
  // The descriptor's range may reach past its labels. The fallback then prints the value as
  // stored, not the clamped index.
  if (i < desc->choices.size()) return std::string(desc->choices[i]);
  return num(value);
}

// ---------------------------------------------------------------------------------------------------
// Project overview

model::Ticks song_end(const model::Project& project) {
  model::Ticks end = 0;
  // The first clip's end is taken as it is, and later ones are compared with it, so the starting 0
  // never takes part in the maximum.
  bool any = false;
  for (const model::PatternClip& c : project.playlist.clips) {
    const model::Ticks e = c.start + c.length;
    end = any ? std::max(end, e) : e;
    any = true;
  }
  return end;
}

std::string header_line(const model::Project& project) {
  const model::Ticks bar = project.meter.bar_ticks();
  const model::Ticks end = song_end(project);
  // Rounds up to whole bars: with 3840-tick bars an end at 3841 gives 2, and an empty song gives
  // 0. The bar length must not be zero.
  const model::Ticks bars = (end + bar - 1) / bar;
  // A tempo beat is 960 ticks whatever the meter's denominator: 7680 ticks at 120 bpm is 7680 * 60
  // / (120 * 960) = 4 seconds. The tempo must not be zero.
  const double seconds = static_cast<double>(end) * 60.0 / (project.tempo_bpm * 960.0);
  return fmt::format("project \"{}\" {}bpm {}/{} key={} swing={} song={}bars({}s)", project.name,
                     num(project.tempo_bpm), project.meter.numerator, project.meter.denominator,
                     key_text(project.key), num(project.swing), bars, num(seconds));
}

std::string channel_line(const model::Channel& channel) {
  std::string text =
      fmt::format("{} \"{}\" {} →m{} {}", channel.id.text(), channel.name,
                  sounds::sound_id(channel.instrument), channel.mixer_track + 1, db(channel.gain_db));
  strip_flags(text, channel.mute, channel.solo, channel.pan);
  return text;
}

std::string pattern_line(const model::Pattern& pattern) {
  std::vector<std::string> rows;
  for (const auto& [channel, row] : pattern.rows) {
    // A step that is off but has a velocity other than 100 still counts as content, so its row is
    // listed, though without a step count.
    const bool stepped = std::any_of(row.steps.begin(), row.steps.end(),
                                     [](const model::Step& s) { return s.on || s.velocity != 100; });
    // Rows with no notes, no recipe and only untouched steps are left out; if that drops every
    // row, the pattern reads as "(empty)".
    if (row.notes.empty() && !row.recipe && !stepped) continue;
    std::vector<std::string> parts;
    const auto on =
        std::count_if(row.steps.begin(), row.steps.end(), [](const model::Step& s) { return s.on; });
    if (on > 0) parts.push_back(fmt::format("steps×{}", on));
    if (!row.notes.empty()) parts.push_back(fmt::format("notes×{}", row.notes.size()));
    // The recipe arguments are free-form JSON, so each level is checked for its type before it is
    // read. A recipe without a text "type" adds no part, but its row stays in the list.
    if (row.recipe && row.recipe->args.is_object()) {
      const auto recipe = row.recipe->args.find("recipe");
      if (recipe != row.recipe->args.end() && recipe->is_object()) {
        const auto type = recipe->find("type");
        if (type != recipe->end() && type->is_string()) {
          parts.push_back("recipe:" + type->get<std::string>());
        }
      }
    }
    rows.push_back(fmt::format("{} {}", channel.text(), join(parts, " ")));
  }
  const std::string row_part = rows.empty() ? std::string(" (empty)") : ": " + join(rows, ", ");
  return fmt::format("{} \"{}\" {} bars{}", pattern.id.text(), pattern.name, pattern.length_bars, row_part);
}

// A marker stores only its position, so its span is worked out from the markers after it in the
// list. The first match ends the span, which is the nearest one as long as the list is kept in
// order of position.
std::vector<std::string> markers_text(const model::Project& project) {
  const auto& markers = project.playlist.markers;
  const model::Ticks bar = project.meter.bar_ticks();
  const model::Ticks end = song_end(project);
  std::vector<std::string> out;
  out.reserve(markers.size());
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const model::Marker& m = markers[i];
    const model::Ticks p = m.at;
    std::optional<model::Ticks> until;
    for (std::size_t j = i + 1; j < markers.size(); ++j) {
      const model::Marker& later = markers[j];
      // Markers at the same position are passed over; ending there would give a span of length
      // zero.
      if (later.at <= p) continue;
      // A section runs on through markers of other kinds until the next section, while a marker of
      // another kind ends at whichever marker follows.
      if (m.kind == model::MarkerKind::Section && later.kind != model::MarkerKind::Section) continue;
      until = later.at;
      break;
    }
    // The last marker reaches to the song end but covers at least one bar: with 3840-tick bars, a
    // marker at 7680 in a song ending at 7680 runs to 11520.
    const model::Ticks t = until.value_or(std::max(p + bar, end));
    const std::string_view prefix = m.kind == model::MarkerKind::LoopStart ? "loop_start " : "";
    const std::string span = automation::clip_span_text(project.meter, bar, p, t - p);
    out.push_back(fmt::format("{}\"{}\" {} {}", prefix, m.name, span, m.color.str()));
  }
  return out;
}

// The channel, pattern, playlist and mixer headings appear even for an empty project. The loop,
// marker and automation lines are written only when there is something to show.
std::string project_overview(const model::Project& project) {
  std::string text = header_line(project);
  text += "\nchannels:";
  if (project.channels.empty()) text += " (none)";
  for (const auto& c : project.channels) text += "\n" + channel_line(*c);
  text += "\npatterns:";
  for (const auto& p : project.patterns) text += "\n" + pattern_line(*p);
  text += "\nplaylist:";
  const std::vector<std::string> arrangement = arrange::write(project);
  if (arrangement.empty()) text += " (empty)";
  for (const std::string& line : arrangement) text += "\n" + line;
  if (const auto& loop = project.playlist.loop_region) {
    text += fmt::format("\nloop: {}–{}", project.meter.format(loop->start), project.meter.format(loop->end));
  }
  if (!project.playlist.markers.empty()) text += "\nmarkers: " + join(markers_text(project), " | ");
  // The local variable may share the namespace's name: a name before :: is looked up among
  // namespaces and types, so the variable does not hide it in its own initializer.
  const std::vector<std::string> automation =
      automation::automation_summary(project, project.meter.bar_ticks());
  if (!automation.empty()) text += "\nautomation: " + join(automation, " | ");
  // The count covers all inserts, while the lines below it list only those in use.
  text += fmt::format("\nmixer ({} inserts):\n{}", project.mixer.tracks.size(),
                      mixer_text(project, false, false));
  return text;
}

// ---------------------------------------------------------------------------------------------------
// Mixer text

std::string mixer_line(const model::Project& project, model::MixerTrackRef track,
                       const model::MixerTrack& strip, bool detail) {
  std::string text = fmt::format(
      "{} \"{}\" {}", track.is_master() ? std::string("master") : fmt::format("m{}", track.index + 1),
      strip.name, db(strip.fader_db));
  strip_flags(text, strip.mute, strip.solo, strip.pan);
  if (strip.mix_lock) text += " [mix_lock]";
  if (strip.is_send) text += " [send]";
  // Collects what feeds this insert: channels assigned to it, then inserts whose main output is
  // this one. An insert without an output never equals an index and is skipped. Sends are not
  // counted as feeders; they appear on the line of the strip they leave.
  if (!track.is_master()) {
    std::vector<std::string> feeders;
    for (const auto& c : project.channels) {
      if (c->mixer_track == track.index) feeders.push_back(c->id.text());
    }
    for (std::size_t j = 0; j < project.mixer.tracks.size(); ++j) {
      if (project.mixer.tracks[j]->output == track.index) feeders.push_back(fmt::format("m{}", j + 1));
    }
    if (!feeders.empty()) text += " ← " + join(feeders, ",");
  }
  if (strip.output)
    text += fmt::format(" → m{} \"{}\"", *strip.output + 1, insert_name(project, *strip.output));
  if (!strip.sends.empty()) {
    std::vector<std::string> sends;
    for (const model::MixerSend& s : strip.sends) {
      sends.push_back(fmt::format("m{} \"{}\" {}{}", s.to + 1, insert_name(project, s.to), db(s.level_db),
                                  s.pre ? " pre" : ""));
    }
    text += " sends: " + join(sends, ", ");
  }
  if (!strip.effects.empty()) {
    std::vector<std::string> slots;
    for (const model::EffectSlot& slot : strip.effects) {
      std::string s = fmt::format("{} {}", slot.id.text(), model::effect_kind_tag(slot.kind));
      if (!slot.enabled) s += "(off)";
      // The descriptor table belongs to the effect kind and lets choice values print as labels
      // instead of numbers.
      if (detail) {
        const model::ParamTable table = model::effect_params(slot.kind);
        std::vector<std::string> values;
        for (const auto& [id, value] : slot.params) {
          // Kept out of the braces because it names a strip and is not a plain amount; the
          // compressor branch below prints it as one.
          if (id == "sidechain") continue;
          values.push_back(fmt::format("{}={}", id, param_value_text(table, id, value)));
        }
        if (!values.empty()) s += " {" + join(values, " ") + "}";
      }
      if (slot.kind == model::EffectKind::Compressor) {
        // Unlike outputs and sends, this value is already one-based, so 3.0 prints as m3 with
        // nothing added. A value below 1 prints no source.
        const std::optional<float> source = slot.param("sidechain");
        if (source && *source >= 1.0f)
          s += fmt::format(" sidechain←m{}", base::round_sat<std::int64_t>(*source));
      }
      slots.push_back(std::move(s));
    }
    text += " fx: " + join(slots, detail ? "; " : ", ");
  }
  return text;
}

std::string mixer_text(const model::Project& project, bool all, bool detail) {
  const auto& tracks = project.mixer.tracks;
  std::string text;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const model::MixerTrack& strip = *tracks[i];
    // An insert counts as in use when a channel plays into it, when one of the settings tested
    // below is off its neutral value, or when some strip outputs or sends to it. Its name and
    // mix_lock are not tested, so an insert that was only renamed or locked stays hidden unless
    // `all` is set.
    bool shown = all;
    shown = shown || std::any_of(project.channels.begin(), project.channels.end(),
                                 [&](const auto& c) { return c->mixer_track == i; });
    shown = shown || !strip.effects.empty() || strip.fader_db != 0.0f || strip.pan != 0.0f || strip.mute ||
            strip.solo || strip.output.has_value() || !strip.sends.empty() || strip.is_send;
    shown = shown || std::any_of(tracks.begin(), tracks.end(), [&](const auto& other) {
              return other->output == i || std::any_of(other->sends.begin(), other->sends.end(),
                                                       [&](const model::MixerSend& s) { return s.to == i; });
            });
    if (!shown) continue;
    text += mixer_line(project, model::MixerTrackRef::track(i), strip, detail);
    text += "\n";
  }
  // The master is written last and without the in-use test, so the text has a line even when no
  // insert is shown.
  text += mixer_line(project, model::MixerTrackRef::master(), *project.mixer.master, detail);
  return std::string(base::trim_end(text));
}

// ---------------------------------------------------------------------------------------------------
// Revision differences

std::vector<std::string> diff_text(const model::Project& before, const model::Project& after) {
  std::vector<std::string> lines;
  const std::string header = header_line(after);
  // Headers are compared as printed text, so a tempo change from 120 to 120.001 adds no line. The
  // song length is part of the header, so moving the last clip can add this line as well as the
  // playlist line.
  if (header_line(before) != header) lines.push_back("project: " + header);

  // Channels are matched by id: a renamed one is a change, not a removal plus an addition, and a
  // new order alone adds nothing. The full objects are compared, so a change the line does not
  // print is still reported.
  for (const auto& c : after.channels) {
    const model::Channel* old = before.channel(c->id);
    if (old == nullptr) {
      lines.push_back("+ channel " + channel_line(*c));
    } else if (!(*old == *c)) {
      lines.push_back("~ channel " + channel_line(*c));
    }
  }
  for (const auto& c : before.channels) {
    if (after.channel(c->id) == nullptr)
      lines.push_back(fmt::format("- channel {} \"{}\"", c->id.text(), c->name));
  }

  for (const auto& p : after.patterns) {
    const model::Pattern* old = before.pattern(p->id);
    if (old == nullptr) {
      lines.push_back("+ pattern " + pattern_line(*p));
      continue;
    }
    // Rows and automation are compared apart from the name and length because the text below says
    // which of them changed.
    const bool rows_equal = old->rows == p->rows;
    const bool lanes_equal = old->automation == p->automation;
    if (old->name == p->name && old->length_bars == p->length_bars && rows_equal && lanes_equal) continue;
    std::vector<std::string> changed;
    // Lists rows that are new or differ; the loop after it adds those that vanished, marked
    // "(removed)".
    for (const auto& [id, row] : p->rows) {
      const auto it = old->rows.find(id);
      if (it == old->rows.end() || !(it->second == row)) changed.push_back(id.text());
    }
    for (const auto& [id, row] : old->rows) {
      if (!p->rows.contains(id)) changed.push_back(id.text() + "(removed)");
    }
    // Rows take precedence in the description: "name or length" is used only when neither rows nor
    // automation changed. A mixed change reads like "rows ch1,ch3(removed), automation".
    std::string what = changed.empty() ? std::string("name or length") : "rows " + join(changed, ",");
    if (!lanes_equal) what = changed.empty() ? std::string("automation") : what + ", automation";
    lines.push_back(
        fmt::format("~ pattern {} \"{}\" {} bars: {}", p->id.text(), p->name, p->length_bars, what));
  }
  for (const auto& p : before.patterns) {
    if (after.pattern(p->id) == nullptr)
      lines.push_back(fmt::format("- pattern {} \"{}\"", p->id.text(), p->name));
  }

  // There is no clip-by-clip difference: any change prints the whole new arrangement on one line.
  if (!(before.playlist == after.playlist)) {
    const std::vector<std::string> arrangement = arrange::write(after);
    lines.push_back("~ playlist: " +
                    (arrangement.empty() ? std::string("(empty)") : join(arrangement, " ; ")));
  }

  // Inserts are matched by position, so only indexes present on both sides can be compared.
  // Growing from 3 to 5 adds no lines for the two new ones, just the count line at the end.
  const std::size_t common = std::min(before.mixer.tracks.size(), after.mixer.tracks.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (*before.mixer.tracks[i] == *after.mixer.tracks[i]) continue;
    // Detail is on so that a changed effect parameter can be seen in the line. Feeders are taken
    // from `after`, but a change in feeders alone does not make the strip itself differ.
    lines.push_back("~ mixer " +
                    mixer_line(after, model::MixerTrackRef::track(i), *after.mixer.tracks[i], true));
  }
  if (!(*before.mixer.master == *after.mixer.master)) {
    lines.push_back("~ mixer " +
                    mixer_line(after, model::MixerTrackRef::master(), *after.mixer.master, true));
  }
  if (before.mixer.tracks.size() != after.mixer.tracks.size()) {
    lines.push_back(
        fmt::format("~ mixer: {} inserts (was {})", after.mixer.tracks.size(), before.mixer.tracks.size()));
  }
  return lines;
}

}  // namespace tavrin::agent
