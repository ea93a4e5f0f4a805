/*
 * Turns a menu target into rows by handing each kind to its own builder. Labels, ticks and enabled
 * flags are worked out from the project when the rows are built, whereas the actions run later on
 * the state passed to them, using ids, indices or targets captured by value. Rows kept across a
 * project change therefore show old flags and may carry old positions. Most actions call a panel
 * command, which does its own checks and edits.
 */
#include "mixer/menus.hpp"

#include <fmt/format.h>

#include "automation/create.hpp"
#include "model/effect_kind.hpp"
#include "panels/param_edit.hpp"
#include "panels/param_text.hpp"

namespace tavrin::app::mixer {

namespace {

// The empty label is what marks a separator. Its `run` is empty too, and calling an empty
// `std::function` throws, so nothing may run this row.
MenuRow separator() {
  return MenuRow{};
}

MenuRow row(std::string label, std::function<void(AppState&, PanelState&)> run, bool enabled = true) {
  return MenuRow{std::move(label), enabled, false, false, std::move(run)};
}

std::vector<MenuRow> add_effect_rows(MixerTrackRef track) {
  std::vector<MenuRow> rows;
  for (model::EffectKind kind : model::all_effect_kinds) {
    rows.push_back(row(std::string(params::effect_title(kind)),
                       [track, kind](AppState& s, PanelState& p) { p.add_effect(s, track, kind); }));
  }
  return rows;
}

// Gives no rows once the effect is gone, for example when it was removed while its menu was open.
std::vector<MenuRow> slot_rows(const AppState& s, const model::EffectId& id) {
  const std::optional<SlotPlace> at = find_slot(s.project(), id);
  if (!at) return {};
  // `find_slot` returned a place, so `effect(id)` has a value here.
  const bool enabled = s.project().effect(id)->slot->enabled;
  // `last` is the lowest slot an effect may move down to. In a master chain of four that ends in a
  // limiter it is 2, so slots 0 and 1 can move down; without the limiter it would be 3. The test
  // on `length` keeps the unsigned subtraction from wrapping.
  const std::size_t f = at->track.is_master() && master_limited(s.project(), at->track) ? 2 : 1;
  const std::size_t last = at->length >= f ? at->length - f : 0;
  const std::size_t p = at->index;
  std::vector<MenuRow> rows;
  rows.push_back(row("展开面板", [id](AppState& st, PanelState& ps) { (void)ps.show_effect(st, id); }));
  rows.push_back(
      row(enabled ? "旁路" : "启用", [id](AppState& st, PanelState& ps) { ps.toggle_effect(st, id); }));
  rows.push_back(separator());
  // The position is the one at build time. The inner test on `p` keeps `p - 1` from wrapping at
  // zero.
  rows.push_back(row(
      "上移", [id, p](AppState& st, PanelState& ps) { ps.move_effect(st, id, p > 0 ? p - 1 : 0); }, p > 0));
  rows.push_back(row(
      "下移", [id, p, last](AppState& st, PanelState& ps) { ps.move_effect(st, id, std::min(last, p + 1)); },
      p < last));
  rows.push_back(separator());
  MenuRow del = row("删除效果", [id](AppState& st, PanelState& ps) { ps.delete_effect(st, id); });
  del.danger = true;
  rows.push_back(std::move(del));
  return rows;
}

std::vector<MenuRow> strip_rows(MixerTrackRef track) {
  std::vector<MenuRow> rows;
  // Disabled for the master, matching `start_rename`, which refuses it.
  rows.push_back(row(
      "改名", [track](AppState& st, PanelState& ps) { ps.start_rename(st, track); }, !track.is_master()));
  rows.push_back(
      row("推子回到 0 dB，声像居中", [track](AppState& st, PanelState& ps) { ps.reset_strip(st, track); }));
  rows.push_back(separator());
  // Choosing this row replaces the open menu with another one, so a caller that clears `ps.menu`
  // after running the row would lose the new menu.
  rows.push_back(row("添加效果…", [track](AppState&, PanelState& ps) {
    ps.menu = MixerMenu{.kind = MenuKind::AddEffect, .track = track, .anchor = "name:" + strip_key(track)};
  }));
  return rows;
}

std::vector<MenuRow> channel_rows(const AppState& s) {
  std::vector<MenuRow> rows;
  for (const auto& c : s.project().channels) {
    // The action captures the channel's id rather than its place in the list, so it still opens
    // the same channel if the order has changed.
    MenuRow r = row(fmt::format("{} · {}", c->name, instrument_kind_label(c->instrument)),
                    [id = c->id](AppState& st, PanelState& ps) { (void)ps.open_instrument(st, id); });
    r.checked = s.selection.channel == c->id;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<MenuRow> output_rows(const AppState& s, std::size_t i) {
  const auto& tracks = s.project().mixer.tracks;
  if (i >= tracks.size()) return {};
  const model::MixerTrack& t = *tracks[i];
  std::vector<MenuRow> rows;
  MenuRow master =
      row("主输出", [i](AppState& st, PanelState& ps) { ps.set_output(st, i, MixerTrackRef::master()); });
  // A track without an output feeds the master, so an empty `output` ticks this row and no track
  // row.
  master.checked = !t.output;
  rows.push_back(std::move(master));
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    if (k == i) continue;
    std::string label = fmt::format("{} · {}", k + 1, tracks[k]->name);
    // A target that would close a routing loop stays in the list but is disabled, with the reason
    // in its label. The label counts from one: index 2 named "Bass" reads "3 · Bass".
    const std::optional<std::string> loop = params::routing_loop(tracks, i, k);
    if (loop) label = fmt::format("{}（{}）", label, *loop);
    MenuRow r = row(
        std::move(label),
        [i, k](AppState& st, PanelState& ps) { ps.set_output(st, i, MixerTrackRef::track(k)); }, !loop);
    r.checked = t.output == k;
    rows.push_back(std::move(r));
  }
  rows.push_back(separator());
  MenuRow send = row("作为发送轨", [i](AppState& st, PanelState& ps) { ps.toggle_send_track(st, i); });
  send.checked = t.is_send;
  rows.push_back(std::move(send));
  return rows;
}

// Without a send the rows are still listed, but disabled and unticked. `exists` stands first in
// the conditions because `send` is null then.
std::vector<MenuRow> send_rows(const AppState& s, std::size_t i, std::size_t to) {
  const model::MixerTrack* t = s.project().mixer_track(MixerTrackRef::track(i));
  const model::MixerSend* send = nullptr;
  if (t != nullptr) {
    for (const auto& x : t->sends) {
      if (x.to == to) send = &x;
    }
  }
  const bool exists = send != nullptr;
  std::vector<MenuRow> rows;
  MenuRow post = row(
      "推子后", [i, to](AppState& st, PanelState& ps) { ps.set_send_pre(st, i, to, false); }, exists);
  post.checked = exists && !send->pre;
  MenuRow pre = row(
      "推子前", [i, to](AppState& st, PanelState& ps) { ps.set_send_pre(st, i, to, true); }, exists);
  pre.checked = exists && send->pre;
  MenuRow del = row(
      "删除发送", [i, to](AppState& st, PanelState& ps) { ps.remove_send(st, i, to); }, exists);
  del.danger = true;
  rows.push_back(std::move(post));
  rows.push_back(std::move(pre));
  rows.push_back(separator());
  rows.push_back(std::move(del));
  return rows;
}

std::vector<MenuRow> automation_rows(MixerTrackRef track, const std::string& param) {
  const model::ParamTarget target = mixer_target(track, param);
  // Both rows act on the same parameter; only the last argument differs, false for the pattern and
  // true for the song clip.
  return {row("新建自动化（Pattern）",
              [target](AppState& s, PanelState&) { (void)automation::create(s, target, false); }),
          row("新建自动化片段（乐曲）",
              [target](AppState& s, PanelState&) { (void)automation::create(s, target, true); })};
}

}  // namespace

std::vector<MenuRow> menu_rows(const AppState& s, const MixerMenu& menu) {
  switch (menu.kind) {
    case MenuKind::AddEffect:
      return add_effect_rows(menu.track);
    case MenuKind::Slot:
      return slot_rows(s, menu.effect);
    case MenuKind::StripActions:
      return strip_rows(menu.track);
    case MenuKind::ChannelPicker:
      return channel_rows(s);
    case MenuKind::Output:
      // The master has no output to choose, so it is turned away before its index is used.
      return menu.track.is_master() ? std::vector<MenuRow>{} : output_rows(s, menu.track.index);
    case MenuKind::Send:
      return send_rows(s, menu.track.index, menu.to);
    case MenuKind::Automation:
      return automation_rows(menu.track, menu.param);
    case MenuKind::ChainPresets:
      return {};
  }
  return {};
}

}  // namespace tavrin::app::mixer
