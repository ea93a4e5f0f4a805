/*
 * Turns the project and the current automated values into what a mixer strip displays: titles,
 * colours, input, routing and send texts, tooltips and layout sizes. The functions only read their
 * arguments, so the sole data kept between calls is the constant fader scale. Channel lookup feeds
 * both the strip colour and the input text, and solo suppression is worked out from the routing
 * graph before it overrides that text. Values under automation replace stored ones for display
 * without touching the project. Track indices count from 0 inside and from 1 in texts and strip
 * keys.
 */
#include "mixer/strips.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "model/routing.hpp"
#include "panels/param_edit.hpp"
#include "state/keymap.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::mixer {

namespace {

// Matches by prefix, so "Track 3" and also "Track lead" count as default names, while "Tracks"
// does not. Callers then show the numbered title instead.
bool default_name(std::string_view name) {
  return name.empty() || name.starts_with("Track ") || name.starts_with("Insert ");
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The first `n` code points of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: "鼓组A" with n = 3 takes 3 + 3 + 1 = 7 bytes.
    // Continuation bytes are not checked, so the cut lands on a character boundary only for valid
    // UTF-8.
    i += c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    ++count;
  }
  // A sequence truncated at the end can carry i past the size, hence the min.
  return std::string(s.substr(0, std::min(i, s.size())));
}

// Empty when automation supplies no value, which lets callers fall back to the stored one with
// value_or.
std::optional<float> automated_of(const Automated& automated, MixerTrackRef ref, std::string param) {
  return values::automated_value(automated, mixer_target(ref, std::move(param)));
}

}  // namespace

std::string strip_key(MixerTrackRef ref) {
  return ref.is_master() ? "master" : fmt::format("t{}", ref.index + 1);
}

std::string track_title(const model::Mixer& mixer, MixerTrackRef ref) {
  if (ref.is_master()) return "主输出";
  // The range test must come first, because it guards the element access. An index past the end
  // still gets a numbered title, so texts can name a track that is gone.
  if (ref.index >= mixer.tracks.size() || default_name(mixer.tracks[ref.index]->name)) {
    return fmt::format("混音轨 {}", ref.index + 1);
  }
  return mixer.tracks[ref.index]->name;
}

// Keeps the project's channel order, which decides the order of the names and colour dots in the
// input text.
std::vector<Sender> senders(const model::Project& project, std::size_t i) {
  std::vector<Sender> out;
  for (const auto& c : project.channels) {
    if (c->mixer_track == i) out.push_back({c->id, c->name, c->color.rgb});
  }
  return out;
}

std::optional<std::uint32_t> single_colour(const model::Project& project, MixerTrackRef ref) {
  if (ref.is_master()) return std::nullopt;
  const std::vector<Sender> s = senders(project, ref.index);
  // Two or more channels give no colour, even when their colours are equal.
  if (s.size() != 1) return std::nullopt;
  return s.front().colour;
}

std::uint32_t strip_colour(const model::Project& project, MixerTrackRef ref) {
  if (auto c = single_colour(project, ref)) return *c;
  return ref.is_master() ? theme::kText : theme::kStrongBorder;
}

// A track stays audible beside a solo when it is soloed itself, lies downstream of a soloed track
// or feeds one. One such link to one soloed track is enough, so false can return early, but true
// needs the whole loop. With track 0 soloed and routed into track 2, track 2 is not suppressed and
// an unconnected track 1 is.
bool solo_suppressed(const model::Project& project, MixerTrackRef ref) {
  if (ref.is_master()) return false;
  const auto& tracks = project.mixer.tracks;
  const std::size_t i = ref.index;
  if (i >= tracks.size() || tracks[i]->solo) return false;
  bool any = false;
  for (std::size_t s = 0; s < tracks.size(); ++s) {
    if (!tracks[s]->solo) continue;
    any = true;
    const auto down = model::routing::downstream(tracks, s);
    const auto feed = model::routing::feeding(tracks, s);
    if (std::find(down.begin(), down.end(), i) != down.end()) return false;
    if (std::find(feed.begin(), feed.end(), i) != feed.end()) return false;
  }
  // Without any solo nothing is suppressed, even though no link was found.
  return any;
}

InputsText inputs_text(const model::Project& project, MixerTrackRef ref) {
  InputsText t;
  const auto& tracks = project.mixer.tracks;
  if (ref.is_master()) {
    t.label = fmt::format("{} 轨汇入", tracks.size());
    t.tooltip = "所有混音轨都汇入主输出";
    return t;
  }
  const std::size_t i = ref.index;
  const std::vector<Sender> s = senders(project, i);
  if (s.size() == 1) {
    const auto pos = project.channel_index(s.front().id).value_or(0);
    t.label = fmt::format("通道 {}", pos + 1);
    t.tooltip = fmt::format("来自通道：{} · 双击打开它的音源", s.front().name);
  } else if (s.size() > 1) {
    t.label = fmt::format("{} 个通道", s.size());
    std::vector<std::string> names;
    for (const Sender& x : s) names.push_back(x.name);
    t.tooltip = fmt::format("来自通道：{}", join(names, "、"));
  } else {
    // Feeding tracks are listed only when no channel plays into this one; channels take precedence
    // in the label.
    std::vector<std::string> items;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
      if (j == i) continue;
      const model::MixerTrack& tj = *tracks[j];
      const std::string title = track_title(project.mixer, MixerTrackRef::track(j));
      if (tj.output && *tj.output == i) {
        items.push_back(fmt::format("{}（输出）", title));
        // Each source track adds at most one item, so items.size() is a count of tracks. A track
        // that both outputs and sends here appears only as an output.
        continue;
      }
      for (const model::MixerSend& send : tj.sends) {
        if (send.to == i) {
          items.push_back(fmt::format("{}（发送 {}）", title, values::fader_readout(send.level_db)));
          break;
        }
      }
    }
    if (!items.empty()) {
      t.label = fmt::format("{} 轨汇入", items.size());
      t.tooltip = fmt::format("来自混音轨：{}", join(items, "、"));
    } else {
      t.label = "无输入";
      t.tooltip = "没有通道送到这条混音轨";
    }
  }
  for (const Sender& x : s) t.dots.push_back(x.colour);
  // Runs last because it replaces the label but keeps the tooltip built above as its first line.
  if (solo_suppressed(project, ref)) {
    t.suppressed = true;
    t.label = "被独奏抑制";
    t.tooltip = fmt::format("{}\n被独奏抑制：另一条轨在独奏", t.tooltip);
  }
  return t;
}

RouteText route_text(const model::Project& project, std::size_t i) {
  RouteText r;
  const auto& tracks = project.mixer.tracks;
  if (i >= tracks.size()) return r;
  const model::MixerTrack& t = *tracks[i];
  // An unset output means the master.
  const std::string target =
      t.output ? track_title(project.mixer, MixerTrackRef::track(*t.output)) : std::string("主输出");
  r.label = fmt::format("{}→ {}", t.is_send ? "发送轨 " : "", target);
  r.tooltip = fmt::format("输出：{} · 点击改成主输出或另一条轨（总线）", target);
  r.to_track = t.output.has_value();
  return r;
}

std::uint32_t strip_background(std::optional<std::uint32_t> accent, bool selected) {
  if (!selected) return theme::kPanelBg;
  return accent ? theme::mix_rgb(*accent, theme::kPanelBg, 0.08f)
                : theme::mix_rgb(theme::kText, theme::kPanelBg, 0.04f);
}

std::uint32_t dimmed_chip(std::uint32_t colour) {
  return theme::mix_rgb(colour, theme::kPanelBg, 0.45f);
}

std::uint32_t fader_fill(std::uint32_t colour) {
  return theme::mix_rgb(colour, theme::kWindowBg, 0.55f);
}

model::ParamTarget mixer_target(MixerTrackRef ref, std::string param) {
  return model::ParamTarget::MixerTrack{ref, std::move(param)};
}

float shown_fader_db(const model::MixerTrack& track, MixerTrackRef ref, const Automated& automated) {
  // The automated level wins over the stored one; the track itself is left unchanged.
  return automated_of(automated, ref, "fader_db").value_or(track.fader_db);
}

float shown_pan(const model::MixerTrack& track, MixerTrackRef ref, const Automated& automated) {
  return automated_of(automated, ref, "pan").value_or(track.pan);
}

std::string fader_tooltip(float shown_db) {
  return fmt::format("推子 {} · 上下拖动，{} 精调，双击回到 0 dB，右键新建自动化",
                     values::fader_readout(shown_db), key_text("shift"));
}

std::string pan_tooltip(float pan) {
  return fmt::format("声像 {} · 上下拖动，{} 精调，双击输入，{} 点击复位",
                     values::format_knob(values::Knob::Pan, values::knob_display(values::Knob::Pan, pan)),
                     key_text("shift"), key_text("alt"));
}

std::string mute_tooltip(bool muted, bool suppressed) {
  // The track's own mute is reported first, even when a solo elsewhere suppresses it too.
  if (muted) return "已静音 · 点击取消";
  return suppressed ? "被独奏抑制（自身没有静音）" : "静音";
}

FaderGeometry fader_geometry(const StripMetrics& m, float w) {
  FaderGeometry g;
  if (!m.compact) {
    g.centre_x = 42;
    g.top_inset = 14;
    g.bottom_inset = 8;
    g.scale_w = 26;
    // The meter sits right of the thumb but stops 18 px before the strip's right edge. With w = 80
    // and thumb_w = 30 that is min(61, 58) + 4 = 62.
    g.meter_x = std::min(m.thumb_w / 2 + 46, w - 22) + 4;
  } else {
    g.centre_x = std::round((w - 8) / 2 - 12);
    g.top_inset = 10;
    g.bottom_inset = 6;
    g.scale_w = 0;
    g.meter_x = g.centre_x + m.thumb_w / 2 + 8;
  }
  // meter_x is measured from the strip, meter_left from the fader area's left edge.
  g.meter_left = g.meter_x - kFaderAreaLeft;
  return g;
}

float fader_travel(const StripMetrics& m, float height) {
  // Only the insets are used, and they do not depend on the width, so insert_w serves here. A
  // full-size area 200 high gives 200 - 14 - 8 = 178; a height of 0 gives 1, so the travel stays
  // positive.
  const FaderGeometry g = fader_geometry(m, m.insert_w);
  return std::max(height - g.top_inset - g.bottom_inset, 1.0f);
}

const std::vector<ScaleMark>& scale_marks() {
  // Built once on the first call; the returned reference stays valid afterwards.
  static const std::vector<ScaleMark> marks = [] {
    std::vector<ScaleMark> v;
    for (auto [db, label] : std::initializer_list<std::pair<float, const char*>>{
             {6, "+6"}, {0, "0"}, {-6, "-6"}, {-12, "-12"}, {-24, "-24"}, {-48, "-48"}}) {
      v.push_back({values::db_to_position(db), label});
    }
    // Minus infinity has no finite dB value to convert, so the bottom position 0 is written
    // directly.
    v.push_back({0, "-∞"});
    return v;
  }();
  return marks;
}

std::vector<SendCell> send_cells(const model::Project& project, std::size_t i, const Automated& automated) {
  std::vector<SendCell> out;
  const auto& tracks = project.mixer.tracks;
  if (i >= tracks.size()) return out;
  const model::MixerTrack& from = *tracks[i];
  // Cells follow track order and stop at three, so later targets get none.
  for (std::size_t t = 0; t < tracks.size() && out.size() < 3; ++t) {
    if (t == i) continue;
    const model::MixerSend* send = nullptr;
    for (const auto& s : from.sends) {
      if (s.to == t) send = &s;
    }
    // A send track is offered even without a send, while an ordinary track appears only if a send
    // to it exists.
    if (!tracks[t]->is_send && send == nullptr) continue;
    SendCell c;
    c.to = t;
    c.exists = send != nullptr;
    c.pre = send != nullptr && send->pre;
    c.name = default_name(tracks[t]->name) ? fmt::format("混音轨 {}", t + 1) : tracks[t]->name;
    c.short_name = first_chars(c.name, 3);
    std::optional<std::string> loop;
    if (send != nullptr) {
      // The parameter name uses the index from 0: the send to the track shown as number 3 is
      // "send_2".
      const float shown = automated_of(automated, MixerTrackRef::track(i), fmt::format("send_{}", t))
                              .value_or(send->level_db);
      // The knob is held at the floor, while the texts receive the unclamped level.
      c.knob_value = std::max(shown, values::kFloorDb);
      c.value_text = values::send_value_text(shown, c.pre);
      c.tooltip = fmt::format("发送到 {}：{}，推子{} · 上下拖动，{} 精调，双击删除，右键选推子前 / 后",
                              c.name, values::fader_readout(shown), c.pre ? "前" : "后", key_text("shift"));
    } else {
      // Only a missing send is tested. If creating it would close a routing loop, the cell is
      // disabled and the tooltip carries the reason.
      loop = params::routing_loop(tracks, i, t);
      c.disabled = loop.has_value();
      c.value_text = "—";
      c.tooltip = loop ? fmt::format("发送到 {}：不能接，{}", c.name, *loop)
                       : fmt::format("发送到 {}：没有发送 · 向上拖动开始发送", c.name);
    }
    out.push_back(std::move(c));
  }
  return out;
}

float chain_width(float panel_width) {
  // Written as a negation so that NaN takes this branch along with zero and negative widths.
  if (!(panel_width > 0)) return 340;
  // Grows linearly from 280 at a panel width of 1096 to 340 at 1224; 1160 gives 310.
  return std::clamp(280 + (panel_width - 1096) * 60 / 128, 280.0f, 340.0f);
}

std::optional<ChainHeading> chain_heading(const model::Mixer& mixer, MixerTrackRef ref) {
  if (ref.is_master()) return ChainHeading{"主输出", "各混音轨 → 效果链 → 推子 → 输出"};
  if (ref.index >= mixer.tracks.size()) return std::nullopt;
  return ChainHeading{fmt::format("{} · 混音轨 {}", track_title(mixer, ref), ref.index + 1),
                      "通道 → 效果链 → 推子/声像 → 主输出"};
}

float docked_panel_height(float mixer_height, std::size_t slots) {
  // Slots are 44 apart with no gap after the last. Two slots need 84 + 56 = 140; three would need
  // 184 and are capped at 166.
  const float list = std::min(166.0f, (slots > 0 ? static_cast<float>(slots) * 44.0f - 4 : 0.0f) + 44 + 12);
  // The fixed parts add up to 146, so two slots take 286 and a mixer 600 high leaves 314.
  const float above = 40 + 1 + 2 * 12 + 2 + 50 + 28 + list + 1;
  return std::max(mixer_height - above, 0.0f);
}

Box floating_box(float vw, float vh) {
  // A window lower than 32 px leaves no room: the panel is then 0 high rather than negative.
  const float h = std::max(std::min(vh - 32, 420.0f), 0.0f);
  // Centred in the view: 1280 by 800 gives x = 340, y = 190 and a height of 420.
  return Box{std::round((vw - 600) / 2), std::round((vh - h) / 2), 600, h};
}

float compact_tracks_width(std::size_t count, const StripMetrics& m) {
  // Reserves room for at most eight strips, however many tracks there are.
  return static_cast<float>(std::min<std::size_t>(count, 8)) * m.insert_w;
}

std::string_view instrument_kind_label(const model::Instrument& instrument) {
  switch (instrument.kind()) {
    case model::Instrument::Kind::Sampler:
      return "采样器";
    case model::Instrument::Kind::SoundFont:
      return "SoundFont";
    case model::Instrument::Kind::SynthPatch:
      return "合成器";
  }
  // Reached only by a kind outside the cases above; it keeps every path returning a label.
  return "合成器";
}

}  // namespace tavrin::app::mixer
