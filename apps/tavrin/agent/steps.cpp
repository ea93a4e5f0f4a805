/*
 * Builds the short Chinese texts that describe a tool call in the agent's log and status.
 * step_text chooses by tool name and hands over to a helper, which combines the arguments, the
 * project and the touched objects. The argument readers treat a missing or wrongly typed value as
 * absent, so odd input shortens the text instead of failing. The usual shape is a verb, then " · "
 * and a detail. Names and counts come from the project as it is passed in, so for a finished call
 * it must be the project after the change.
 */
#include "agent/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "agent/catalog/catalog.hpp"
#include "agent/text/text_args.hpp"
#include "automation/labels.hpp"
#include "base/text.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app {

namespace {

using base::Json;
using model::MixerTrackRef;
using model::Project;
using RowKey = std::pair<model::PatternId, model::ChannelId>;

// The detail "Kick" and the verb "加通道" give "加通道 · Kick". Without a detail the verb stands alone;
// a detail that is present but empty keeps the separator.
std::string with(const std::optional<std::string>& detail, std::string_view verb) {
  if (detail) return fmt::format("{} · {}", verb, *detail);
  return std::string(verb);
}

// The pointer leads into args and is valid as long as args is. A key given as JSON null yields a
// pointer, not nullptr, which lets project_text tell a removed key signature from one that was not
// mentioned.
const Json* field(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}
std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  const Json* v = field(args, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}
std::optional<std::uint64_t> count_arg(const Json& args, std::string_view key) {
  const Json* v = field(args, key);
  if (v == nullptr) return std::nullopt;
  // The JSON library keeps signed and unsigned integers apart, so both are accepted as long as the
  // value is not negative. A float such as 2.0 gives none.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}
const Json* list_arg(const Json& args, std::string_view key) {
  const Json* v = field(args, key);
  return v != nullptr && v->is_array() ? v : nullptr;
}
bool true_arg(const Json& args, std::string_view key) {
  const Json* v = field(args, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The shortest decimal text of a JSON number.
std::string number_text(const Json& v) {
  if (v.is_number_float()) {
    char buf[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // value, so 120.0 becomes "120", where dump would give "120.0".
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
    return std::string(buf, r.ptr);
  }
  return v.dump();
}

// Falls back to the id itself when the list has no such element, for instance after it was
// removed.
template <class List>
std::string name_in(const List& list, std::string_view id) {
  for (const auto& e : list)
    if (e->id.text() == id) return e->name;
  return std::string(id);
}

std::optional<model::ChannelId> touched_channel(const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched)
    if (const auto* c = std::get_if<model::objref::Channel>(&o.v)) return c->id;
  return std::nullopt;
}
std::optional<model::PatternId> touched_pattern(const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched)
    if (const auto* p = std::get_if<model::objref::Pattern>(&o.v)) return p->id;
  return std::nullopt;
}
// An effect that the project no longer holds is passed over in favour of the next one touched.
std::optional<model::EffectLocation> first_effect(const Project& p,
                                                  const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched)
    if (const auto* e = std::get_if<model::objref::Effect>(&o.v))
      if (auto loc = p.effect(e->id)) return loc;
  return std::nullopt;
}
// A touched mixer track wins over a touched effect wherever the two stand in the list; the
// effect's track is just the second choice.
std::optional<MixerTrackRef> touched_strip(const Project& p, const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched)
    if (const auto* m = std::get_if<model::objref::MixerTrack>(&o.v)) return m->track;
  if (auto loc = first_effect(p, touched)) return loc->track;
  return std::nullopt;
}

// Counts the distinct touched notes that still exist. The set removes repeats and the lookup drops
// deleted notes: ids a, b in one reference and b, c in another, with c deleted, count as 2.
std::size_t note_count(const Project& p, const std::vector<model::ObjectRef>& touched) {
  std::set<std::tuple<model::PatternId, model::ChannelId, model::NoteId>> seen;
  for (const auto& o : touched) {
    const auto* n = std::get_if<model::objref::Notes>(&o.v);
    if (n == nullptr) continue;
    const model::Pattern* pat = p.pattern(n->pattern);
    if (pat == nullptr) continue;
    auto row = pat->rows.find(n->channel);
    if (row == pat->rows.end()) continue;
    for (const auto& id : n->ids) {
      const bool there = std::any_of(row->second.notes.begin(), row->second.notes.end(),
                                     [&](const model::Note& note) { return note.id == id; });
      if (there) seen.insert({n->pattern, n->channel, id});
    }
  }
  return seen.size();
}

// Gives for example "写音符 · Verse · Bass 第1–4小节（12 个音）". The first touched row decides the pattern,
// and channels are listed for that pattern alone: two are joined by name, while three read like
// "Kick等 3 个通道". The note count covers all touched patterns and is left out at 0. Without touched
// rows the verb alone remains.
std::string notes_text(std::string_view verb, const std::optional<std::string>& bars, const Project& p,
                       const std::vector<model::ObjectRef>& touched) {
  const auto rows = touched_rows(touched);
  if (rows.empty()) return std::string(verb);
  const model::PatternId& first = rows.front().first;
  std::vector<std::string> channels;
  for (const auto& [pat, ch] : rows)
    if (pat == first) channels.push_back(name_in(p.channels, ch.text()));
  std::string who = channels.size() <= 2 ? base::join(channels, "、")
                                         : fmt::format("{}等 {} 个通道", channels.front(), channels.size());
  std::string out = fmt::format("{} · {} · {}", verb, name_in(p.patterns, first.text()), who);
  if (bars) out += fmt::format(" {}", *bars);
  if (const auto n = note_count(p, touched); n > 0) out += fmt::format("（{} 个音）", n);
  return out;
}

// A label that is not empty wins; otherwise the operations are counted by short verb in order of
// first appearance. Two write_notes and one set_mixer give "批量修改 · 写音符 ×2、调混音台". Tools that share
// a verb, such as set_effects and set_params, are counted together.
std::string batch_text(const Project& p, const Json& args, const std::vector<model::ObjectRef>& touched) {
  std::vector<std::pair<std::string, std::size_t>> verbs;
  if (const Json* ops = list_arg(args, "ops")) {
    for (const auto& op : *ops) {
      if (!op.is_object()) continue;
      auto t = op.find("tool");
      if (t == op.end() || !t->is_string()) continue;
      const std::string v = short_verb(t->get<std::string>());
      auto it = std::find_if(verbs.begin(), verbs.end(), [&](const auto& e) { return e.first == v; });
      if (it == verbs.end()) {
        verbs.emplace_back(v, 1);
      } else {
        ++it->second;
      }
    }
  }
  std::optional<std::string> detail;
  if (auto label = text_arg(args, "label"); label && !label->empty()) {
    detail = *label;
  } else if (!verbs.empty()) {
    std::vector<std::string> parts;
    for (const auto& [v, n] : verbs) parts.push_back(n >= 2 ? fmt::format("{} ×{}", v, n) : v);
    detail = base::join(parts, "、");
  }
  std::string out = with(detail, "批量修改");
  if (const auto n = note_count(p, touched); n > 0) out += fmt::format("（{} 个音）", n);
  return out;
}

// Lists the arguments that were given, not what differs from before. A tempo of 128 with a null
// key gives "工程设置 · 速度 128、去掉调号".
std::string project_text(const Json& args) {
  std::vector<std::string> parts;
  if (auto name = text_arg(args, "name")) parts.push_back(fmt::format("名字「{}」", *name));
  if (const Json* t = field(args, "tempo_bpm"); t != nullptr && t->is_number())
    parts.push_back(fmt::format("速度 {}", number_text(*t)));
  if (const Json* k = field(args, "key")) {
    if (k->is_null()) parts.push_back("去掉调号");
    if (k->is_string()) parts.push_back(fmt::format("调号 {}", k->get<std::string>()));
  }
  if (auto meter = text_arg(args, "meter")) parts.push_back(fmt::format("拍号 {}", *meter));
  if (const Json* s = field(args, "swing"); s != nullptr && s->is_number())
    parts.push_back(fmt::format("摇摆 {}", number_text(*s)));
  if (field(args, "loop") != nullptr) parts.push_back("循环区");
  return with(parts.empty() ? std::nullopt : std::optional(base::join(parts, "、")), "工程设置");
}

// Levels below -60 read as minus infinity, while -60 itself is printed. Values closer to zero than
// 0.05 are caught first, so no "-0.0 dB" appears; 3 gives "+3.0 dB".
std::string level_text(float level) {
  if (level < -60.0f) return "-∞ dB";
  if (std::fabs(level) < 0.05f) return "0.0 dB";
  return fmt::format("{}{:.1f} dB", level > 0.049f ? "+" : "", level);
}

// Describes a change of output, sends or send role, with the resulting values taken from the
// project and not from the arguments. None for the master, an index out of range or arguments
// without routing; step_text then names just the strip.
std::optional<std::string> routing_text(const Project& p, const Json& args,
                                        const std::vector<model::ObjectRef>& touched) {
  const auto strip = touched_strip(p, touched);
  if (!strip || strip->is_master() || !args.is_object() || strip->index >= p.mixer.tracks.size())
    return std::nullopt;
  const std::size_t i = strip->index;
  const model::MixerTrack& track = *p.mixer.tracks[i];
  const std::string n = strip_name(p, *strip);
  std::vector<std::string> parts;
  if (field(args, "output") != nullptr) {
    const std::string to = track.output ? strip_name(p, MixerTrackRef::track(*track.output)) : "主输出";
    parts.push_back(fmt::format("接总线 · {} → {}", n, to));
  }
  if (const Json* sends = list_arg(args, "sends")) {
    std::vector<std::string> ds;
    for (const auto& s : *sends) {
      if (!s.is_object() || !s.contains("to")) continue;
      // An entry whose target cannot be read or resolved, or that resolves to the master, is left
      // out, so the number shown can be smaller than the list in the arguments.
      auto arg = base::JsonRead<agent::TrackArg>::read(s["to"]);
      if (!arg) continue;
      auto ref = arg->resolve(p.mixer.tracks);
      if (!ref || ref->is_master()) continue;
      const std::string target = strip_name(p, *ref);
      auto it = std::find_if(track.sends.begin(), track.sends.end(),
                             [&](const model::MixerSend& m) { return m.to == ref->index; });
      // A send that was asked for but is not on the track after the change is shown as deleted.
      ds.push_back(it == track.sends.end() ? fmt::format("{}（删除）", target)
                                           : fmt::format("{} {}", target, level_text(it->level_db)));
    }
    if (ds.size() == 1) parts.push_back(fmt::format("发送 · {} → {}", n, ds.front()));
    if (ds.size() >= 2) parts.push_back(fmt::format("发送 · {} → {} 等 {} 条", n, ds.front(), ds.size()));
  }
  // The send role is mentioned just when neither output nor sends produced a text.
  if (field(args, "is_send") != nullptr && parts.empty())
    parts.push_back(with(n, track.is_send ? "设为发送轨" : "取消发送轨"));
  if (parts.empty()) return std::nullopt;
  return base::join(parts, "；");
}

// The numbers work out as 4 × 960 = 3840 ticks for 4/4 and 6 × 480 = 2880 for 6/8. The lower bound
// of 1 on the denominator prevents a division by zero.
model::Ticks bar_ticks(const Project& p) {
  const std::int64_t den = std::max<std::int64_t>(p.meter.denominator, 1);
  return static_cast<model::Ticks>(p.meter.numerator) * (3840 / den);
}

std::string effect_name(const Project& p, const model::EffectLocation& loc) {
  return fmt::format("{} · {}", strip_name(p, loc.track), params::effect_title(loc.slot->kind));
}

// The first touched clip still in the playlist, or the first touched lane, decides the text. A
// clip that is gone is passed over and the search goes on.
std::string automate_text(const Project& p, const std::vector<model::ObjectRef>& touched) {
  for (const auto& o : touched) {
    if (const auto* c = std::get_if<model::objref::Clip>(&o.v)) {
      for (const auto& clip : p.playlist.automation) {
        if (clip.id != c->id) continue;
        const model::Ticks bar = std::max<model::Ticks>(bar_ticks(p), 1);
        // The first bar is rounded down and counted from 1, the last is rounded up. With 3840
        // ticks to a bar, a start of 3840 and a length of 7680 give a = 2 and b = 15359 / 3840 =
        // 3, so bars 2–3.
        const auto a = clip.start / bar + 1;
        const auto b = (clip.start + clip.length + bar - 1) / bar;
        return fmt::format("写自动化片段 · {} · 第 {}–{} 小节", automation::target_label(p, clip.target), a,
                           b);
      }
    } else if (const auto* l = std::get_if<model::objref::Lane>(&o.v)) {
      const std::string pname = name_in(p.patterns, l->pattern.text());
      if (const model::Pattern* pat = p.pattern(l->pattern)) {
        for (const auto& lane : pat->automation)
          if (lane.target == l->target)
            return fmt::format("写自动化 · {} · {}（{} 个点）", automation::target_label(p, l->target), pname,
                               lane.points.size());
      }
      // Reached when the pattern or the lane is gone after the call; the text then goes without a
      // point count.
      return fmt::format("写自动化 · {} · {}", automation::target_label(p, l->target), pname);
    }
  }
  return "写自动化";
}

// Counts come from the argument lists, since the removed objects can no longer be looked up. Empty
// lists are treated as absent. Two channels and rows with three channels give "删除 · 2 个通道、清空 3 行".
std::string remove_text(const Json& args) {
  std::vector<std::string> parts;
  auto len = [&](const Json* l) {
    return l != nullptr && !l->empty() ? std::optional(l->size()) : std::nullopt;
  };
  if (auto n = len(list_arg(args, "channels"))) parts.push_back(fmt::format("{} 个通道", *n));
  if (auto n = len(list_arg(args, "patterns"))) parts.push_back(fmt::format("{} 个 Pattern", *n));
  if (const Json* rows = field(args, "rows")) {
    if (auto n = len(list_arg(*rows, "channels"))) {
      parts.push_back(fmt::format("清空 {} 行", *n));
    } else {
      parts.push_back("清空行");
    }
  }
  if (auto n = len(list_arg(args, "automation"))) parts.push_back(fmt::format("{} 处自动化", *n));
  return with(parts.empty() ? std::nullopt : std::optional(base::join(parts, "、")), "删除");
}

std::string arrange_text(const Project& p, const Json& args) {
  std::size_t sections = 0;
  if (auto text = text_arg(args, "text")) {
    // Counts the lines that begin with "##" after leading blanks, which includes deeper headings
    // such as "###". The loop ends after the line without a newline has been examined, so a
    // heading on the last line counts too.
    std::string_view rest = *text;
    while (true) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (base::trim_start(line).starts_with("##")) ++sections;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  const auto bars = p.song_length_bars();
  if (sections >= 1) return fmt::format("排播放列表 · {} 小节 · {} 个段落", bars, sections);
  return fmt::format("排播放列表 · {} 小节", bars);
}

// Reads the markers left in the project, so an empty list means that they were cleared. Up to
// three are named in full; five read like "Intro、Verse、Drop等 5 个".
std::string markers_text(const Project& p) {
  const auto& m = p.playlist.markers;
  if (m.empty()) return "清除段落标记";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < m.size() && i < 3; ++i) names.push_back(m[i].name);
  if (m.size() <= 3) return fmt::format("设段落标记 · {}", base::join(names, "、"));
  return fmt::format("设段落标记 · {}等 {} 个", base::join(names, "、"), m.size());
}

// The cases are tried in the order remove, add, move, change, because an added track may also
// carry move_to and must not be reported as a move. Track numbers in the arguments count from 1.
std::string playlist_track_text(const Project& p, const Json& args) {
  if (!args.is_object()) return "改轨道";
  const auto& tracks = p.playlist.tracks;
  auto track_name = [&](std::uint64_t n) -> std::optional<std::string> {
    if (n >= 1 && n <= tracks.size()) return tracks[n - 1].name;
    return std::nullopt;
  };
  if (true_arg(args, "remove")) {
    // The project no longer holds the removed track, and its old place may belong to another one,
    // so the number is shown instead of a name.
    if (auto t = count_arg(args, "track")) return with(fmt::format("第 {} 轨", *t), "删除轨道");
    return "删除轨道";
  }
  if (true_arg(args, "add")) {
    std::optional<std::string> name;
    // A new track is looked up where it was moved to; without a move the last track is taken as
    // the new one.
    if (auto m = count_arg(args, "move_to")) {
      name = track_name(*m);
    } else if (!tracks.empty()) {
      name = tracks.back().name;
    }
    return name ? with(name, "加轨道") : std::string("加轨道");
  }
  if (auto m = count_arg(args, "move_to")) {
    // The name is read at the destination, because the project already shows the new order.
    if (auto name = track_name(*m)) return with(fmt::format("{} → 第 {} 轨", *name, *m), "移动轨道");
    return "移动轨道";
  }
  if (auto t = count_arg(args, "track")) {
    if (auto name = track_name(*t)) return with(name, "改轨道");
    return "改轨道";
  }
  return "改轨道";
}

std::string strip_preset_name(std::string name) {
  if (name.starts_with("factory/")) return name.substr(8);
  if (name.starts_with("user/")) return name.substr(5);
  return name;
}

// The target is searched in the order channel, effect, touched strip, track number, "master". A
// channel matches by id or by name regardless of ASCII case, and one that is not found is shown as
// written. An effect that is unknown falls through to the later choices.
std::string preset_text(const Project& p, std::string_view tool, const Json& args,
                        const std::vector<model::ObjectRef>& touched) {
  const std::string name = strip_preset_name(text_arg(args, "name").value_or(""));
  std::optional<std::string> target;
  if (auto ch = text_arg(args, "channel")) {
    target = *ch;
    for (const auto& c : p.channels) {
      if (c->id.text() == *ch || base::ascii_lower(c->name) == base::ascii_lower(*ch)) {
        target = c->name;
        break;
      }
    }
  } else if (auto fx = text_arg(args, "effect"); fx && p.effect(model::EffectId(*fx))) {
    target = effect_name(p, *p.effect(model::EffectId(*fx)));
  } else if (auto strip = touched_strip(p, touched)) {
    target = strip_name(p, *strip);
  } else if (auto n = count_arg(args, "track"); n && *n >= 1) {
    target = strip_name(p, MixerTrackRef::track(*n - 1));
  } else if (auto t = text_arg(args, "track"); t && base::ascii_lower(*t) == "master") {
    target = "主输出";
  }
  // The arrow follows the data: applying goes from the preset to the target, saving from the
  // target to the preset.
  if (tool == "apply_preset")
    return target ? fmt::format("载入预设 · {} → {}", name, *target) : fmt::format("载入预设 · {}", name);
  return target ? fmt::format("存预设 · {} → {}", *target, name) : fmt::format("存预设 · {}", name);
}

// Unlike strip_preset_name, this keeps a "factory/" prefix in the text.
std::string user_name(std::string name) {
  return name.starts_with("user/") ? name.substr(5) : name;
}

std::string set_params_text(const Project& p, const Json& args,
                            const std::vector<model::ObjectRef>& touched) {
  auto loc = first_effect(p, touched);
  // No touched effect means that a channel's own sound was changed, so the channel is named if
  // there is one.
  if (!loc) {
    const auto ch = touched_channel(touched);
    return with(ch ? std::optional(name_in(p.channels, ch->text())) : std::nullopt, "调音色");
  }
  std::string text = fmt::format("调效果 · {}", effect_name(p, *loc));
  const Json* params = field(args, "params");
  if (params == nullptr || !params->is_object() || !params->contains("sidechain")) return text;
  std::optional<float> value;
  if (loc->slot->kind == model::EffectKind::Compressor) {
    auto it = loc->slot->params.find("sidechain");
    if (it != loc->slot->params.end()) value = it->second;
  }
  // The comparison is written in the negative so that NaN also counts as no source. Stored values
  // count tracks from 1 while strip_name takes an index from 0: 3.0 becomes index 2 and is shown
  // as track 3 again.
  if (!value || !(*value >= 1.0f)) return fmt::format("{}（不用触发源）", text);
  const auto s = static_cast<std::int64_t>(std::round(*value)) - 1;
  return fmt::format("{}（触发源 {}）", text,
                     strip_name(p, MixerTrackRef::track(static_cast<std::size_t>(s))));
}

}  // namespace

std::string tool_title(std::string_view tool) {
  if (const agent::ToolRow* row = agent::find_row(tool)) return std::string(row->title);
  return std::string(tool);
}

std::string short_verb(std::string_view tool) {
  // Tools without an entry here, such as undo or export, use their catalog title through
  // tool_title, and a name unknown to the catalog is shown unchanged.
  static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
      {"set_steps", "写步进"},
      {"write_notes", "写音符"},
      {"edit_notes", "改音符"},
      {"theory_render", "乐理生成"},
      {"set_project", "工程设置"},
      {"add_channel", "加通道"},
      {"set_channel", "改通道"},
      {"set_instrument", "换音色"},
      {"add_pattern", "加 Pattern"},
      {"set_pattern", "改 Pattern"},
      {"remove", "删除"},
      {"arrange", "排播放列表"},
      {"set_markers", "设段落标记"},
      {"set_playlist_track", "改轨道"},
      {"set_mixer", "调混音台"},
      {"set_effects", "调效果"},
      {"set_params", "调效果"},
      {"automate", "写自动化"},
  };
  for (const auto& [name, verb] : kVerbs)
    if (name == tool) return std::string(verb);
  return tool_title(tool);
}

// Names that begin with "Track " or "Insert " are treated as if the strip had none. The first
// channel routed to the strip then lends its name, and failing that the number stands alone. Index
// 2 named "Insert 3" with the channel Bass on it gives "混音轨 3 Bass".
std::string strip_name(const Project& p, MixerTrackRef strip) {
  if (strip.is_master()) return "主输出";
  const std::size_t i = strip.index;
  if (i < p.mixer.tracks.size()) {
    const std::string& name = p.mixer.tracks[i]->name;
    if (!name.empty() && !name.starts_with("Track ") && !name.starts_with("Insert "))
      return fmt::format("混音轨 {} {}", i + 1, name);
  }
  for (const auto& c : p.channels)
    if (c->mixer_track == i) return fmt::format("混音轨 {} {}", i + 1, c->name);
  return fmt::format("混音轨 {}", i + 1);
}

std::optional<std::string> bars_text(const Json& args) {
  const Json* bars = field(args, "bars");
  if (bars == nullptr) return std::nullopt;
  // Stays empty for a value that is neither a number nor a string, which ends in no text just like
  // a blank string.
  std::string t;
  if (bars->is_number()) {
    t = number_text(*bars);
  } else if (bars->is_string()) {
    t = std::string(base::trim(bars->get_ref<const std::string&>()));
  }
  if (t.empty()) return std::nullopt;
  std::string out;
  // Copying byte by byte is sound for UTF-8, because a hyphen byte cannot occur inside a longer
  // character. "1-4" becomes "第1–4小节".
  for (char c : t) {
    if (c == '-') {
      out += "–";
    } else {
      out.push_back(c);
    }
  }
  return fmt::format("第{}小节", out);
}

// Shortens an error message for the log: the first line, trimmed, and beyond 80 characters cut
// there with an ellipsis. The cut goes by characters and not by bytes, so Chinese text is not
// split in the middle of one. A message that begins with a newline gives an empty reason.
std::string reason(std::string_view text) {
  const std::string_view line = base::trim(text.substr(0, text.find('\n')));
  if (base::count_chars(line) > 80) return std::string(base::take_chars(line, 80)) + "…";
  return std::string(line);
}

// Gives the rows without repeats in the order of first mention. notes_text relies on that order,
// as it takes the pattern from the first row, so a sorted set would not do.
std::vector<RowKey> touched_rows(const std::vector<model::ObjectRef>& touched) {
  std::vector<RowKey> out;
  auto add = [&](const model::PatternId& p, const model::ChannelId& c) {
    RowKey k{p, c};
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(std::move(k));
  };
  for (const auto& o : touched) {
    if (const auto* r = std::get_if<model::objref::Row>(&o.v)) add(r->pattern, r->channel);
    if (const auto* n = std::get_if<model::objref::Notes>(&o.v)) add(n->pattern, n->channel);
  }
  return out;
}

// Arguments may be null and touched may be empty, as when a call is still running or its arguments
// are not at hand; the text then shrinks towards the bare verb. Tools without a branch end at the
// catalog title.
std::string step_text(const Project& p, std::string_view tool, const Json& args,
                      const std::vector<model::ObjectRef>& touched) {
  if (tool == "undo" || tool == "redo") {
    const std::string_view verb = tool == "undo" ? "撤销" : "重做";
    // A single step or a missing count gives the bare verb; 3 gives "撤销 3 步".
    if (auto n = count_arg(args, "steps"); n && *n >= 2) return fmt::format("{} {} 步", verb, *n);
    return std::string(verb);
  }
  if (tool == "undo_ai") return "撤销 AI 的修改";
  if (tool == "apply_ops") return batch_text(p, args, touched);
  if (tool == "set_steps" || tool == "write_notes" || tool == "edit_notes")
    return notes_text(short_verb(tool), bars_text(args), p, touched);
  if (tool == "theory_render") {
    // This tool carries its bars inside the "into" object instead of at the top level.
    const Json* into = field(args, "into");
    return notes_text("乐理生成", into ? bars_text(*into) : std::nullopt, p, touched);
  }
  if (tool == "set_project") return project_text(args);
  auto channel_detail = [&]() -> std::optional<std::string> {
    if (auto ch = touched_channel(touched)) return name_in(p.channels, ch->text());
    return std::nullopt;
  };
  if (tool == "add_channel") return with(channel_detail(), "加通道");
  if (tool == "set_channel") return with(channel_detail(), "改通道");
  if (tool == "set_instrument") return with(channel_detail(), "换音色");
  if (tool == "add_pattern") {
    auto pat = touched_pattern(touched);
    return with(pat ? std::optional(name_in(p.patterns, pat->text())) : std::nullopt, "加 Pattern");
  }
  if (tool == "set_pattern") {
    if (auto pid = touched_pattern(touched))
      if (const model::Pattern* pat = p.pattern(*pid))
        return fmt::format("改 Pattern · {}（{} 小节）", pat->name, pat->length_bars);
    return "改 Pattern";
  }
  if (tool == "remove") return remove_text(args);
  if (tool == "arrange") return arrange_text(p, args);
  if (tool == "set_markers") return markers_text(p);
  if (tool == "set_playlist_track") return playlist_track_text(p, args);
  if (tool == "set_mixer") {
    // Routing is tried first because it says more than the strip name that follows as the
    // fallback.
    if (auto r = routing_text(p, args, touched)) return *r;
    auto strip = touched_strip(p, touched);
    return with(strip ? std::optional(strip_name(p, *strip)) : std::nullopt, "调混音台");
  }
  if (tool == "set_effects") {
    auto strip = touched_strip(p, touched);
    return with(strip ? std::optional(strip_name(p, *strip)) : std::nullopt, "调效果");
  }
  if (tool == "set_params") return set_params_text(p, args, touched);
  if (tool == "automate") return automate_text(p, touched);
  if (tool == "mix_check") {
    if (auto style = text_arg(args, "style")) return fmt::format("混音检查 · {}", *style);
    return "混音检查";
  }
  if (tool == "mix_assist") return true_arg(args, "dry_run") ? "混音助手 · 只列计划" : "混音助手";
  if (tool == "export") {
    // An absent kind compares unequal to all four names and so ends at the title, as an unknown
    // kind does.
    const auto kind = text_arg(args, "kind");
    if (kind == "stems") return "导出分轨";
    if (kind == "midi") return "导出 MIDI";
    if (kind == "wav") return "导出 WAV";
    if (kind == "m4a") return "导出 M4A";
    return tool_title(tool);
  }
  if (tool == "save_project") return fmt::format("保存工程 · {}", p.name);
  if (tool == "open_project") return fmt::format("打开工程 · {}", p.name);
  if (tool == "new_project") return fmt::format("新建工程 · {}", p.name);
  if (tool == "save_preset" || tool == "apply_preset") return preset_text(p, tool, args, touched);
  if (tool == "rename_preset") {
    auto name = text_arg(args, "name");
    auto new_name = text_arg(args, "new_name");
    // Both keys must be present, but a value that is not a string still passes and is shown as an
    // empty name.
    if (field(args, "name") != nullptr && field(args, "new_name") != nullptr)
      return fmt::format("预设改名 · {} → {}", user_name(name.value_or("")),
                         user_name(new_name.value_or("")));
    return tool_title(tool);
  }
  if (tool == "delete_preset") {
    if (field(args, "name") != nullptr)
      return fmt::format("删除预设 · {}", user_name(text_arg(args, "name").value_or("")));
    return tool_title(tool);
  }
  return tool_title(tool);
}

}  // namespace tavrin::app
