#include "rack/view/rack_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "agent/pace.hpp"
#include "agent_panel/panel.hpp"
#include "base/text.hpp"
#include "browser/view.hpp"
#include "rack/menus.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/draw.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::rack {

namespace {

using ui::Element;

constexpr std::uint32_t kPanel = 0x20262d;
constexpr std::uint32_t kGridBg = 0x171b20;
constexpr std::uint32_t kLine = 0x36414c;
constexpr std::uint32_t kStrong = 0x697989;
constexpr std::uint32_t kHover = 0x333e49;
constexpr std::uint32_t kField = 0x29313a;
constexpr std::uint32_t kText = 0xedf1f4;
constexpr std::uint32_t kDim = 0xb0bac5;
constexpr std::uint32_t kAmber = 0xf3be62;
constexpr std::uint32_t kAgent = 0xb9a2ff;
constexpr std::uint32_t kAgentCell = 0x45445f;
constexpr std::uint32_t kDanger = 0xf17f84;

// Rows built beyond each edge of the rows list's viewport.
constexpr std::size_t kOverscanRows = 4;

ui::Color rgb(std::uint32_t c) { return ui::Color::rgb(c); }

Element label(std::string s, float size, float lh, std::uint32_t c) { return widgets::text(std::move(s), size, lh, c); }

const model::PatternRow* row_of(const model::Pattern* p, const model::ChannelId& id) {
  if (p == nullptr) return nullptr;
  auto it = p->rows.find(id);
  return it == p->rows.end() ? nullptr : &it->second;
}

// The cell snapshot a step row's canvas paints (no project access while painting).
struct CellPaint {
  StepCells cells;
  GridMetrics grid;
  CellColors colors;
  std::array<bool, 16> marked{};  // cells the agent touched
  std::uint32_t channel = 0;       // the channel colour (the marks' stripe)
};

void paint_cells(const CellPaint& cp, ui::Bounds b, ui::Painter& p) {
  const GridMetrics& g = cp.grid;
  const float top = b.y + (b.height - g.cell_h) / 2;
  for (int k = 0; k < 16; ++k) {
    const std::uint8_t st = cp.cells.state[static_cast<std::size_t>(k)];
    if (st == 2) continue;
    const ui::Bounds cell{b.x + g.cell_x(k), top, g.cell_w, g.cell_h};
    if (st == 0) {
      p.quad(cell, rgb(cp.colors.off(k)), ui::Corners::all(3));
      continue;
    }
    p.quad(cell, rgb(cp.colors.on_base), ui::Corners::all(3));
    const float h = velocity_bar_height(g.cell_h, cp.cells.velocity[static_cast<std::size_t>(k)]);
    const float r_top = h >= g.cell_h - 0.5f ? 3.0f : 0.0f;
    p.quad({cell.x, cell.y + g.cell_h - h, g.cell_w, h}, rgb(cp.colors.velocity_bar), {r_top, r_top, 3, 3});
    p.quad({cell.x, cell.y + g.cell_h - 2, g.cell_w, 2}, rgb(cp.colors.foot), {0, 0, 3, 3});
  }
  // The agent's cells over all sixteen.
  for (int k = 0; k < 16; ++k) {
    if (!cp.marked[static_cast<std::size_t>(k)] || cp.cells.state[static_cast<std::size_t>(k)] == 2) continue;
    const ui::Bounds cell{b.x + g.cell_x(k), top, g.cell_w, g.cell_h};
    p.quad(cell, rgb(kAgentCell), ui::Corners::all(3), ui::Edges::all(2), rgb(kAgent));
    p.fill_rect({cell.x + 2, cell.y + 2, 3, g.cell_h - 4}, rgb(cp.channel));
  }
}

struct PreviewPaint {
  std::vector<PreviewBar> bars;
  GridMetrics grid;
  std::uint32_t bar_color = 0;
  std::optional<float> playhead;
};

void paint_preview(const PreviewPaint& pp, ui::Bounds b, ui::Painter& p) {
  const GridMetrics& g = pp.grid;
  const float lane_h = g.cell_h;
  const float top = b.y + (b.height - lane_h) / 2;
  p.quad({b.x, top, g.width(), lane_h}, rgb(kGridBg), ui::Corners::all(3));
  const float group_w = 4 * g.cell_w + 3 * g.gap;
  p.fill_rect({b.x + g.group_stride(), top, group_w, lane_h}, rgb(0x1c2228));
  p.fill_rect({b.x + 3 * g.group_stride(), top, group_w, lane_h}, rgb(0x1c2228));
  const float bh = preview_bar_height(lane_h);
  for (const PreviewBar& bar : pp.bars) {
    const auto [x0, x1] = preview_bar_span(g, bar);
    p.quad({b.x + x0, preview_bar_top(top, lane_h, bar.height), x1 - x0, bh}, rgb(pp.bar_color), ui::Corners::all(1));
  }
  if (pp.playhead) p.fill_rect({b.x + preview_x(g, *pp.playhead), top, 1, lane_h}, rgb(kAmber));
}

void paint_knob(ui::Bounds b, Knob knob, std::uint32_t colour, bool dragging, float d, float value, ui::Painter& p) {
  const Dial dial = knob_dial(knob, b.x, b.y, b.width, d, value);
  const ui::Point c{dial.centre.x, dial.centre.y};
  p.arc(c, dial.radius, dial.track_start, dial.track_sweep, rgb(kLine), 3);
  if (dial.value_sweep > 0) p.arc(c, dial.radius, dial.value_start, dial.value_sweep, rgb(colour), 2);
  p.line({dial.pointer[0].x, dial.pointer[0].y}, {dial.pointer[1].x, dial.pointer[1].y},
         rgb(dragging ? 0xdde6ee : kText), 2);
}

std::vector<model::PatternId> pattern_ids(const model::Project& p) {
  std::vector<model::PatternId> ids;
  for (const auto& pat : p.patterns) ids.push_back(pat->id);
  return ids;
}

// Selects the pattern an edit created: the one whose id was not there before.
void select_new_pattern(AppState& st, const std::vector<model::PatternId>& before) {
  for (const auto& pat : st.project().patterns) {
    if (std::find(before.begin(), before.end(), pat->id) == before.end()) {
      st.select_pattern(pat->id);
      return;
    }
  }
}

}  // namespace

// ---- creation ----

ui::Entity<RackView> RackView::create(ui::Entity<AppState> state, ui::Window& window) {
  RackView v;
  v.state_ = state;
  v.window_ = &window;
  v.rename_input_ = ui::TextInput::create(window);
  v.knob_input_ = ui::TextInput::create(window);
  v.swing_ = widgets::swing_field(state, window);
  auto e = ui::Entity<RackView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](RackView& r) {
    r.self_ = weak;
    r.swing_.get().focus_root = [](ui::Window& w) { shell::focus_root(w); };
    r.subs_.push_back(ui::observe(r.state_, [weak] {
      if (auto s = weak.upgrade()) s->update([](RackView& rv) { rv.follow_playhead(); });
    }));
    // Scrolling moves the rows list without a rebuild; rows scrolled into view that were not built
    // (only those near the view are) need one.
    r.subs_.push_back(window.on_frame([weak](ui::Window&) {
      auto s = weak.upgrade();
      if (s && s->read().rows_missing()) s->notify();
    }));
    r.subs_.push_back(ui::subscribe<ui::TextInputEvent>(r.rename_input_, [weak](const ui::TextInputEvent& ev) {
      if (ev.kind != ui::TextInputEvent::Kind::Enter && ev.kind != ui::TextInputEvent::Kind::FocusOut) return;
      if (auto s = weak.upgrade()) s->update([](RackView& rv) { rv.commit_rename(); });
    }));
    r.subs_.push_back(ui::subscribe<ui::TextInputEvent>(r.knob_input_, [weak](const ui::TextInputEvent& ev) {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([&](RackView& rv) {
        switch (ev.kind) {
          case ui::TextInputEvent::Kind::Enter: rv.commit_knob(true); break;
          case ui::TextInputEvent::Kind::FocusOut: rv.commit_knob(false); break;
          case ui::TextInputEvent::Kind::Changed:
            if (rv.typing_invalid) {
              rv.typing_invalid = false;
              rv.redraw();
            }
            break;
          default: break;
        }
      });
    }));
  });
  return e;
}

bool RackView::rows_missing() const {
  const BuiltRows& b = built_rows_;
  if (!b.windowed || b.row_h <= 0) return false;
  const float h = scroll_.bounds().height;
  if (h <= 0) return false;
  const float y0 = std::max(scroll_.offset().y - 4, 0.0f);
  const auto first = static_cast<std::size_t>(y0 / b.row_h);
  const std::size_t last = std::min(b.count, static_cast<std::size_t>(std::ceil((y0 + h) / b.row_h)) + 1);
  return first < b.first || last > b.last;
}

void RackView::redraw() const {
  if (auto s = self_.upgrade()) s->notify();
}

void RackView::focus_back() {
  if (window_ != nullptr) shell::focus_root(*window_);
}

const model::Pattern* RackView::shown_pattern() const {
  const model::Project& p = state_.read().project();
  if (const model::Pattern* cur = p.pattern(state_.read().selection.pattern)) return cur;
  return p.patterns.empty() ? nullptr : &p.patterns.front().get();
}

std::int64_t RackView::total_steps_shown() const {
  const model::Pattern* pat = shown_pattern();
  return pat == nullptr ? 16 : pattern_steps(state_.read().project(), *pat);
}

void RackView::select(const std::optional<model::ChannelId>& channel) {
  state_.update([&](AppState& s) {
    s.selection.channel = channel && s.project().channel(*channel) != nullptr ? channel : std::nullopt;
  });
  state_.notify();
}

void RackView::send(const std::vector<StepEdit>& edits, Gesture g) {
  if (edits.empty()) return;
  state_.update([&](AppState& s) {
    for (const StepEdit& e : edits) s.edit_live(e.op, std::string(e.label), g);
  });
  state_.notify();
}

std::optional<float> RackView::seq_x(const model::ChannelId& channel, float x) const {
  auto it = seq_bounds_.find(channel);
  if (it == seq_bounds_.end() || !it->second) return std::nullopt;
  if (it->second->width <= 0 && it->second->height <= 0) return std::nullopt;
  return x - it->second->x;
}

// ---- follow, pages, automation ----

void RackView::follow_playhead() {
  const Pages pages{total_steps_shown()};
  const std::int64_t before = page;
  page = pages.clamp(page);
  const AppState& s = state_.read();
  if (follow && !paint && s.playing) {
    if (auto t = s.pattern_position()) page = std::min(pages.count() - 1, pages.page_of(*t));
  }
  if (page != before) redraw();
}

void RackView::turn_page(int delta) {
  const Pages pages{total_steps_shown()};
  page = pages.clamp(page + delta);
  if (state_.read().playing) follow = false;
  redraw();
}

void RackView::toggle_follow() {
  follow = !follow;
  follow_playhead();
  redraw();
}

bool RackView::set_automated(const Automated& live) {
  Automated kept = channel_automation(live);
  if (kept == automated) return false;
  automated = std::move(kept);
  redraw();
  return true;
}

// ---- menus and commands ----

void RackView::open_menu(MenuKind kind, const std::string& anchor, model::ChannelId channel, Knob knob) {
  menu = RackMenu{kind, std::move(channel), knob, probe::menu_anchor_below(anchor)};
  redraw();
}

void RackView::set_length(std::uint32_t bars) {
  const model::Pattern* pat = shown_pattern();
  if (pat == nullptr) return;
  model::op::SetPattern op{pat->id, std::nullopt, bars};
  state_.update([&](AppState& s) {
    auto r = s.edit(op, "修改 Pattern 长度");
    if (r && !r->warnings.empty())
      s.say(fmt::format("Pattern 已缩短，超出的内容被移除（可撤销）：{}", r->warnings.front().message));
  });
  state_.notify();
}

void RackView::route(const model::ChannelId& channel, std::optional<std::size_t> track) {
  state_.update([&](AppState& s) {
    if (track) {
      model::op::SetChannel op{.channel = channel};
      op.mixer_track = *track;
      (void)s.edit(op, "修改混音轨");
    } else {
      const std::size_t n = s.project().mixer.tracks.size();
      model::op::SetChannel op{.channel = channel};
      op.mixer_track = n;
      (void)s.edit_batch({model::op::AddMixerTrack{}, op}, "送往新混音轨");
    }
  });
  state_.notify();
}

void RackView::delete_channel(const model::ChannelId& channel) {
  pending_delete.reset();
  state_.update([&](AppState& s) {
    const model::Channel* c = s.project().channel(channel);
    const std::string name = c != nullptr ? c->name : std::string();
    if (s.edit(model::op::RemoveChannel{channel}, "删除通道")) s.say(fmt::format("已删除{}，可撤销", name));
  });
  state_.notify();
  redraw();
}

bool RackView::escape(ui::Window& w) {
  if (renaming) {
    rename_cancel(*this, w);
    return true;
  }
  if (typing) {
    stop_knob_typing();
    return true;
  }
  if (menu) {
    menu.reset();
    redraw();
    return true;
  }
  if (pending_delete) {
    pending_delete.reset();
    redraw();
    return true;
  }
  return false;
}

Element RackView::menu_view(ui::Window& w) {
  using widgets::MenuEntry;
  widgets::MenuEntries rows;
  const AppState& s = state_.read();
  const model::Project& project = s.project();
  const auto weak = self_;
  auto with = [weak](auto f) {
    return [weak, f](ui::Window& win) {
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { f(r, win); });
    };
  };
  const RackMenu m = *menu;
  switch (m.kind) {
    case MenuKind::Pattern: {
      const model::Pattern* shown = shown_pattern();
      for (const auto& p : project.patterns) {
        MenuEntry e = MenuEntry::item(AppState::pattern_label(project.patterns, p->id), with([id = p->id](RackView& r, ui::Window&) {
          r.state_.update([&](AppState& st) { st.select_pattern(id); });
          r.state_.notify();
        }));
        e.checked = shown != nullptr && shown->id == p->id;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      rows.push_back(MenuEntry::item("新建 Pattern", with([](RackView& r, ui::Window&) {
        r.state_.update([&](AppState& st) {
          const auto before = pattern_ids(st.project());
          if (st.edit(model::op::AddPattern{std::nullopt, 1u}, "新建 Pattern")) select_new_pattern(st, before);
        });
        r.state_.notify();
      })));
      if (shown != nullptr) {
        const model::PatternId id = shown->id;
        rows.push_back(MenuEntry::item("复制当前 Pattern", with([id](RackView& r, ui::Window&) {
          r.state_.update([&](AppState& st) {
            const auto before = pattern_ids(st.project());
            if (st.edit(model::op::DuplicatePattern{id, std::nullopt}, "复制 Pattern")) select_new_pattern(st, before);
          });
          r.state_.notify();
        })));
        MenuEntry del = MenuEntry::item(delete_pattern_label(project, id), with([id](RackView& r, ui::Window&) {
          r.state_.update([&](AppState& st) {
            if (st.edit(model::op::RemovePattern{id}, "删除 Pattern")) st.say("已删除 Pattern，可撤销");
          });
          r.state_.notify();
        }));
        del.danger = true;
        del.enabled = can_delete_pattern(project);
        rows.push_back(std::move(del));
      }
      break;
    }
    case MenuKind::Length: {
      const model::Pattern* shown = shown_pattern();
      const std::uint32_t cur = shown != nullptr ? shown->length_bars : 1;
      for (std::uint32_t bars : kLengthChoices) {
        MenuEntry e = MenuEntry::item(length_label(bars), with([bars](RackView& r, ui::Window&) { r.set_length(bars); }));
        e.checked = bars == cur;
        rows.push_back(std::move(e));
      }
      break;
    }
    case MenuKind::AddChannel: {
      const bool can = can_add_channel(project);
      for (const AddChannelItem& item : add_channel_items()) {
        MenuEntry e = MenuEntry::item(std::string(item.label),
                                      with([name = std::string(item.name), inst = item.instrument](RackView& r, ui::Window&) {
                                        r.state_.update([&](AppState& st) { (void)st.add_channel(name, inst); });
                                        r.state_.notify();
                                      }));
        e.enabled = can;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      rows.push_back(MenuEntry::header(std::string(kAddChannelHeading)));
      break;
    }
    case MenuKind::Route: {
      const model::Channel* c = project.channel(m.channel);
      for (std::size_t i = 0; i < project.mixer.tracks.size(); ++i) {
        MenuEntry e = MenuEntry::item(track_label(i, project.mixer.tracks[i]->name),
                                      with([ch = m.channel, i](RackView& r, ui::Window&) { r.route(ch, i); }));
        e.checked = c != nullptr && c->mixer_track == i;
        rows.push_back(std::move(e));
      }
      rows.push_back(MenuEntry::separator());
      MenuEntry add = MenuEntry::item("新混音轨", with([ch = m.channel](RackView& r, ui::Window&) { r.route(ch, std::nullopt); }));
      add.enabled = can_add_mixer_track(project);
      rows.push_back(std::move(add));
      break;
    }
    case MenuKind::Row: {
      for (const RowMenuItem& it : row_menu(project, m.channel)) {
        if (it.action == RowMenuItem::Action::Separator) {
          rows.push_back(MenuEntry::separator());
          continue;
        }
        const model::ChannelId ch = m.channel;
        const RowMenuItem::Action act = it.action;
        MenuEntry e = MenuEntry::item(std::string(it.label), with([ch, act](RackView& r, ui::Window&) {
          const model::Project& pr = r.state_.read().project();
          switch (act) {
            case RowMenuItem::Action::Rename: r.start_rename(ch); break;
            case RowMenuItem::Action::EditInPianoRoll:
              r.state_.update([&](AppState& st) {
                st.selection.channel = st.project().channel(ch) != nullptr ? std::optional(ch) : std::nullopt;
                st.expanded_editor = EditorKind::PianoRoll;
              });
              r.state_.notify();
              break;
            case RowMenuItem::Action::MoveUp:
            case RowMenuItem::Action::MoveDown: {
              const std::size_t idx = pr.channel_index(ch).value_or(0);
              const std::uint64_t to = act == RowMenuItem::Action::MoveUp ? idx - 1 : idx + 1;
              r.state_.update([&](AppState& st) { (void)st.edit(model::op::MoveChannel{ch, to}, "移动通道"); });
              r.state_.notify();
              break;
            }
            case RowMenuItem::Action::Delete:
              r.pending_delete = ch;
              r.redraw();
              break;
            case RowMenuItem::Action::Separator: break;
          }
        }));
        e.enabled = it.enabled;
        e.danger = it.danger;
        rows.push_back(std::move(e));
      }
      break;
    }
    case MenuKind::Knob: {
      // Creating automation lanes and clips belongs to the playlist; until it lands the items show
      // what will be offered, disabled.
      for (std::string_view l : kKnobMenu) {
        MenuEntry e = MenuEntry::item(std::string(l), [](ui::Window&) {});
        e.enabled = false;
        rows.push_back(std::move(e));
      }
      break;
    }
  }
  widgets::PopupMenu pm;
  pm.entries = std::make_shared<const widgets::MenuEntries>(std::move(rows));
  pm.position = m.at;
  pm.on_close = [weak](ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](RackView& r) { r.menu.reset(); });
      v->notify();
    }
  };
  return pm.render(w);
}

Element RackView::delete_dialog(ui::Window&, ui::Size viewport) {
  const auto text = delete_dialog_text(state_.read().project(), *pending_delete);
  if (!text) return ui::empty();
  const auto weak = self_;
  const model::ChannelId ch = *pending_delete;
  Element body = ui::div();
  body.text_size(13).line_height(20).text_color(rgb(kDim)).child(text->body);
  Element cancel = widgets::button("delete-cancel", "取消", true);
  cancel.mark("delete-cancel").text_color(rgb(0xdde6ee)).on_click([weak](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](RackView& r) { r.pending_delete.reset(); });
      v->notify();
    }
  });
  Element confirm = widgets::button("delete-confirm", "删除", true);
  confirm.mark("delete-confirm").text_color(rgb(kDanger)).border_color(rgb(kDanger)).on_click(
      [weak, ch](const ui::ClickEvent&, ui::Window&) {
        if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.delete_channel(ch); });
      });
  Element actions = ui::div().flex().justify_end().gap(8).child(std::move(cancel)).child(std::move(confirm));
  return widgets::dialog(text->title, std::move(body), std::move(actions), 360, viewport, [weak](ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([](RackView& r) { r.pending_delete.reset(); });
      v->notify();
    }
  });
}

// ---- rename and typed values ----

void RackView::start_rename(const model::ChannelId& channel) {
  const model::Channel* c = state_.read().project().channel(channel);
  if (c == nullptr) return;
  renaming = channel;
  rename_input_.update([&](ui::TextInput& t) {
    t.set_text(c->name);
    t.select_all();
  });
  rename_input_.notify();
  if (window_ != nullptr) window_->focus(rename_input_.read().focus_handle());
  redraw();
}

void RackView::commit_rename() {
  if (!renaming) return;
  const model::ChannelId ch = *renaming;
  renaming.reset();
  const std::string text(base::trim(rename_input_.read().text()));
  const model::Channel* c = state_.read().project().channel(ch);
  if (!text.empty() && (c == nullptr || text != c->name)) {
    model::op::SetChannel op{.channel = ch};
    op.name = text;
    state_.update([&](AppState& s) { (void)s.edit(op, "重命名通道"); });
    state_.notify();
  }
  focus_back();
  redraw();
}

void RackView::rename_commit(RackView& v, ui::Window&) { v.commit_rename(); }

void RackView::rename_cancel(RackView& v, ui::Window&) {
  if (!v.renaming) return;
  v.renaming.reset();
  v.focus_back();
  v.redraw();
}

void RackView::start_knob_typing(const model::ChannelId& channel, Knob knob) {
  select(channel);
  const model::Channel* c = state_.read().project().channel(channel);
  if (c == nullptr) return;
  knob_drag.reset();
  typing = channel;
  typing_knob = knob;
  typing_invalid = false;
  const float stored = knob == Knob::Gain ? c->gain_db : c->pan;
  knob_input_.update([&](ui::TextInput& t) {
    t.set_text(knob_typing_text(knob, stored));
    t.select_all();
  });
  knob_input_.notify();
  if (window_ != nullptr) window_->focus(knob_input_.read().focus_handle());
  redraw();
}

void RackView::commit_knob(bool keep_open) {
  if (!typing) return;
  const std::optional<float> v = parse_knob(typing_knob, knob_input_.read().text());
  if (!v) {
    if (keep_open) {
      typing_invalid = true;
      redraw();
      return;
    }
    stop_knob_typing();
    return;
  }
  const model::ChannelId ch = *typing;
  const Knob knob = typing_knob;
  typing.reset();
  typing_invalid = false;
  state_.update([&](AppState& s) {
    const model::Channel* c = s.project().channel(ch);
    if (c == nullptr) return;
    const float stored = knob == Knob::Gain ? c->gain_db : c->pan;
    if (!typed_knob_changes(knob, *v, stored)) return;
    (void)s.edit(knob_edit(knob, ch, *v).op, std::string(knob_info(knob).typed_label));
  });
  state_.notify();
  focus_back();
  redraw();
}

void RackView::stop_knob_typing() {
  typing.reset();
  typing_invalid = false;
  focus_back();
  redraw();
}

void RackView::entry_commit(RackView& v, ui::Window&) { v.commit_knob(false); }
void RackView::entry_cancel(RackView& v, ui::Window&) { v.stop_knob_typing(); }

// ---- gestures ----

void RackView::on_steps_down(const model::ChannelId& channel, const ui::MouseDownEvent& e) {
  const std::optional<float> off = seq_x(channel, e.position.x);
  if (!off) return;
  const std::optional<int> k = grid.cell_at(*off);
  select(channel);
  const model::Pattern* pat = shown_pattern();
  if (!k || pat == nullptr) return;
  const std::int64_t a = *k + page * kPageSteps;
  const model::Project& project = state_.read().project();
  if (a >= pattern_steps(project, *pat)) return;
  Gesture g = state_.update([](AppState& s) { return s.begin_gesture(); });
  std::vector<StepEdit> edits;
  paint = StepPaint::press(project, pat->id, channel, g.key, a, e.position.y, edits);
  send(edits, g);
  redraw();
}

void RackView::on_steps_right_down(const model::ChannelId& channel, const ui::MouseDownEvent& e) {
  const std::optional<float> off = seq_x(channel, e.position.x);
  if (!off) return;
  const std::optional<int> k = grid.cell_at(*off);
  const model::Pattern* pat = shown_pattern();
  if (!k || pat == nullptr) return;
  const std::int64_t a = *k + page * kPageSteps;
  auto edit = right_press(state_.read().project(), pat->id, channel, a);
  if (!edit) return;
  state_.update([&](AppState& s) { (void)s.edit(edit->op, std::string(edit->label)); });
  state_.notify();
}

void RackView::on_knob_down(const model::ChannelId& channel, Knob knob, const ui::MouseDownEvent& e) {
  if (e.click_count >= 2 && !e.modifiers.alt) {
    start_knob_typing(channel, knob);
    return;
  }
  select(channel);
  const model::Channel* c = state_.read().project().channel(channel);
  if (c == nullptr) return;
  const float stored = knob == Knob::Gain ? c->gain_db : c->pan;
  const float shown = knob_display(knob, stored);
  if (e.modifiers.alt) {
    if (shown != 0.0f) {
      state_.update([&](AppState& s) { (void)s.edit(knob_edit(knob, channel, 0).op, std::string(knob_info(knob).reset_label)); });
      state_.notify();
    }
    return;
  }
  Gesture g = state_.update([](AppState& s) { return s.begin_gesture(); });
  knob_drag = KnobDrag{channel, g, shown, e.position.y, shown, knob};
  redraw();
}

void RackView::on_drag_move(RackView& v, const ui::MouseMoveEvent& e, ui::Window&, const ui::Entity<RackView>&) {
  if (v.paint) {
    const std::optional<float> off = v.seq_x(v.paint->channel(), e.position.x);
    if (!off) return;
    const std::int64_t a = v.grid.drag_cell(*off) + v.page * kPageSteps;
    const Gesture g{v.paint->gesture()};
    auto edits = v.paint->move(v.state_.read().project(), a, e.position.y, e.modifiers.shift);
    v.send(edits, g);
    v.redraw();
    return;
  }
  if (v.knob_drag) {
    KnobDrag& d = *v.knob_drag;
    const float nv = knob_drag_value(d.knob, d.start_value, d.start_y, e.position.y, e.modifiers.shift);
    if (nv == d.last_value) return;
    d.last_value = nv;
    const KnobEdit ke = knob_edit(d.knob, d.channel, nv);
    const std::string lbl(knob_info(d.knob).drag_label);
    v.state_.update([&](AppState& s) { s.edit_live(ke.op, lbl, d.gesture, std::pair{ke.target, ke.engine_value}); });
    v.state_.notify();
    v.redraw();
  }
}

void RackView::on_drag_up(RackView& v, const ui::MouseUpEvent&, ui::Window&, const ui::Entity<RackView>&) {
  if (v.paint) {
    StepPaint p = std::move(*v.paint);
    v.paint.reset();
    v.send(p.release(v.state_.read().project()), Gesture{p.gesture()});
  }
  v.knob_drag.reset();
  v.state_.update([](AppState& s) { s.end_gesture(); });
  v.state_.notify();
  v.redraw();
}

// ---- building ----

Element RackView::knob(const model::Channel& channel, Knob k, float diameter) {
  const float shown = shown_knob_value(k, channel, automated);
  const std::string id = knob_element_id(k, channel.id);
  const bool dragging = knob_drag && knob_drag->channel == channel.id && knob_drag->knob == k;
  const std::uint32_t colour = channel.color.rgb;
  Element e = ui::div();
  e.id(id).mark(id).w(36).h_full().flex().items_center().justify_center().cursor(ui::Cursor::ResizeUpDown);
  e.child(ui::canvas({}, [k, colour, dragging, diameter, shown](ui::Bounds b, ui::Painter& p, ui::Window&) {
            paint_knob(b, k, colour, dragging, diameter, shown, p);
          }).size(diameter + 2));
  const auto weak = self_;
  const model::ChannelId ch = channel.id;
  e.on_mouse_down(ui::MouseButton::Left, [weak, ch, k](const ui::MouseDownEvent& ev, ui::Window& w) {
    w.stop_propagation();
    if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.on_knob_down(ch, k, ev); });
  });
  e.on_mouse_down(ui::MouseButton::Right, [weak, ch, k](const ui::MouseDownEvent& ev, ui::Window& w) {
    w.stop_propagation();
    if (auto v = weak.upgrade()) {
      v->update([&](RackView& r) { r.menu = RackMenu{MenuKind::Knob, ch, k, ev.position}; });
      v->notify();
    }
  });
  e.tooltip(knob_tooltip(k, shown));
  return e;
}

Element RackView::steps(const model::Channel& channel, const model::PatternRow* prow, const RowMetrics& m, bool dimmed,
                        std::int64_t total) {
  const std::string id = "seq:" + channel.id.text();
  std::shared_ptr<ui::Bounds>& cell = seq_bounds_[channel.id];
  if (!cell) cell = std::make_shared<ui::Bounds>();
  const std::shared_ptr<ui::Bounds> bounds_cell = cell;
  auto prepaint = [bounds_cell, id](ui::Bounds b, ui::Window&) {
    *bounds_cell = b;
    probe::set(id, b);
  };
  Element area = ui::div();
  area.id(id).w(grid.width()).h(m.card_h).flex_none();
  const auto weak = self_;
  const model::ChannelId ch = channel.id;
  const bool melodic = prow != nullptr && !prow->notes.empty();
  const model::Pattern* pat = shown_pattern();
  if (!melodic) {
    CellPaint cp;
    cp.cells = step_cells(prow != nullptr ? prow->steps : std::vector<model::Step>{}, page, total);
    cp.grid = grid;
    cp.colors = cell_colors(channel.color.rgb, dimmed);
    cp.channel = channel.color.rgb;
    // The agent's marks; a step the reveal still hides is drawn off and unmarked.
    const MarkedRow* marked = nullptr;
    if (agent != nullptr && pat != nullptr) {
      auto it = agent->marks.rows.find({pat->id, channel.id});
      if (it != agent->marks.rows.end()) marked = &it->second;
    }
    for (std::size_t i = 0; i < 16; ++i) {
      const auto a = static_cast<std::uint32_t>(page * kPageSteps + static_cast<std::int64_t>(i));
      if (frame_ && pat != nullptr && frame_->step_hidden(pat->id, channel.id, a)) {
        if (cp.cells.state[i] == 1) cp.cells.state[i] = 0;
        continue;
      }
      cp.marked[i] = marked != nullptr && marked->steps.contains(a);
    }
    area.child(ui::canvas(prepaint, [cp](ui::Bounds b, ui::Painter& p, ui::Window&) { paint_cells(cp, b, p); }).size_full());
    area.tooltip("点击开关 · 横拖连刷 · 上下拖动改力度 · 右键关闭");
    area.on_mouse_down(ui::MouseButton::Left, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& w) {
      w.stop_propagation();
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.on_steps_down(ch, ev); });
    });
    area.on_mouse_down(ui::MouseButton::Right, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& w) {
      w.stop_propagation();
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.on_steps_right_down(ch, ev); });
    });
  } else {
    PreviewPaint pp;
    std::optional<reveal::RowNotes> hidden;
    if (frame_ && pat != nullptr) hidden = frame_->row_notes(pat->id, channel.id);
    if (hidden) {
      pp.bars = preview_bars(prow->notes, page, [&](const model::Note& n) { return hidden->hidden(n.id); });
    } else {
      pp.bars = preview_bars(prow->notes, page);
    }
    pp.grid = grid;
    pp.bar_color = mix(channel.color.rgb, kGridBg, dimmed ? 0.4f : 0.9f);
    const AppState& s = state_.read();
    if (s.playing) {
      if (auto t = s.pattern_position()) {
        const float at = static_cast<float>(*t) / 240.0f - static_cast<float>(page * kPageSteps);
        if (at >= 0 && at < 16) pp.playhead = at;
      }
    }
    area.child(ui::canvas(prepaint, [pp](ui::Bounds b, ui::Painter& p, ui::Window&) { paint_preview(pp, b, p); }).size_full());
    area.tooltip("音符预览 · 双击打开钢琴卷帘");
    area.on_click([weak, ch](const ui::ClickEvent& ev, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](RackView& r) {
        r.select(ch);
        if (ev.click_count() == 2) {
          r.state_.update([](AppState& st) { st.expanded_editor = EditorKind::PianoRoll; });
          r.state_.notify();
        }
      });
    });
  }
  return area;
}

Element RackView::row(ui::Window& w, std::size_t index, const RowMetrics& m, bool expanded, bool any_solo,
                      const model::Pattern* pattern, std::int64_t total) {
  const AppState& s = state_.read();
  const model::Channel& c = *s.project().channels[index];
  const bool selected = s.selection.channel == c.id;
  const bool dim = dimmed(c, any_solo);
  const std::uint32_t colour = c.color.rgb;
  const auto weak = self_;
  const model::ChannelId ch = c.id;
  const std::string cid = c.id.text();
  const model::PatternRow* prow = row_of(pattern, c.id);
  const bool marked = agent != nullptr && pattern != nullptr && agent->marks.rows.contains({pattern->id, c.id});

  auto at = [&](float left, float width) {
    Element b = ui::div();
    b.absolute().top(0).left(left).w(width).h_full().flex().items_center().justify_center();
    return b;
  };

  Element card = ui::div();
  card.id("row", index).mark("row:" + cid).relative().w_full().h(m.card_h).rounded(4)
      .border(2, rgb(selected ? colour : expanded ? 0x2d3640 : kPanel));
  card.on_mouse_down(ui::MouseButton::Left, [weak, ch](const ui::MouseDownEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.select(ch); });
  });
  card.drag_over<browser::SoundDrag>([colour](ui::Style& st) {
    st.border_color = rgb(colour);
    st.background = rgb(mix(colour, kPanel, 0.18f));
  });
  card.on_drop<browser::SoundDrag>([weak, ch](const browser::SoundDrag& d, ui::Window&) {
    auto v = weak.upgrade();
    if (!v) return;
    v->update([&](RackView& r) {
      r.state_.update([&](AppState& st) {
        if (st.project().channel(ch) != nullptr) (void)st.apply_sound(d.entry, ch);
      });
      r.state_.notify();
    });
  });

  if (selected) {
    Element tint = ui::div();
    tint.absolute().top(0).left(0).w(m.steps_x - 14).h_full().bg(rgb(mix(colour, kPanel, 0.18f))).rounded({2, 0, 0, 2});
    card.child(std::move(tint));
  }
  if (marked) card.child(ui::div().absolute().top(0).left(0).w(2).h_full().bg(rgb(kAgent)).mark("agent-bar:" + cid));

  // Mute.
  {
    Element b = ui::div();
    b.id("mute", index).mark("mute:" + cid).size(24).rounded(4).flex().items_center().justify_center()
        .hover([](ui::Style& st) { st.background = rgb(kHover); });
    Element dot = ui::div();
    dot.size(8).rounded(4);
    if (c.mute) dot.border(1, rgb(kStrong));
    else dot.bg(rgb(kText));
    b.child(std::move(dot));
    b.tooltip(c.mute ? "已静音 · 点击取消" : "静音");
    b.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
    b.on_click([weak, ch, muted = c.mute](const ui::ClickEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](RackView& r) {
        model::op::SetChannel op{.channel = ch};
        op.mute = !muted;
        r.state_.update([&](AppState& st) { (void)st.edit(op, muted ? "取消静音" : "静音"); });
        r.state_.notify();
      });
    });
    card.child(at(m.mute_x - 6, 24).child(std::move(b)));
  }
  // Solo.
  {
    Element b = ui::div();
    b.id("solo", index).mark("solo:" + cid).w(24).h(expanded ? 24 : 20).rounded(4).border(1, rgb(c.solo ? kAmber : kLine))
        .bg(rgb(c.solo ? kAmber : kField)).flex().items_center().justify_center();
    Element t = label("独", 12, 18, c.solo ? 0x211a10 : kDim);
    if (c.solo) t.font_weight(500);
    else b.hover([](ui::Style& st) { st.background = rgb(kHover); });
    b.child(std::move(t));
    b.tooltip(c.solo ? "独奏：开" : "独奏");
    b.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
    b.on_click([weak, ch, soloed = c.solo](const ui::ClickEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](RackView& r) {
        model::op::SetChannel op{.channel = ch};
        op.solo = !soloed;
        r.state_.update([&](AppState& st) { (void)st.edit(op, soloed ? "取消独奏" : "独奏"); });
        r.state_.notify();
      });
    });
    card.child(at(m.solo_x - 6, 24).child(std::move(b)));
  }
  // Knobs (the typed one gives its place to the typing entry, added last so that it lies over its
  // neighbours: it is wider than a knob's column).
  std::optional<Element> entry;
  for (Knob k : {Knob::Pan, Knob::Gain}) {
    const float x = (k == Knob::Pan ? m.pan_x : m.gain_x) - 8;
    if (typing == c.id && typing_knob == k) {
      Element box = widgets::entry_box<RackView>(knob_input_, typing_invalid, self_.upgrade().value(), &RackView::entry_commit,
                                                 &RackView::entry_cancel);
      box.id(knob_entry_id(c.id)).mark(knob_entry_id(c.id)).w(76).h(22).flex_none();
      box.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
      Element holder = ui::div();
      holder.absolute().top(0).left(x).h_full().flex().items_center().child(std::move(box));
      entry = std::move(holder);
    } else {
      card.child(at(x, 36).child(knob(c, k, m.knob_d)));
    }
  }
  // Colour stripe.
  {
    Element bar = ui::div();
    bar.w(3).h(m.stripe_h).rounded(1).bg(rgb(colour));
    card.child(at(m.stripe_x - 6, 3).child(std::move(bar)));
  }
  // Name chip or rename field.
  if (renaming == c.id) {
    Element box = widgets::field_box();
    box.w(m.name_w).h(m.stripe_h).border_color(rgb(0xdde6ee)).px(4).flex().items_center().text_size(13).line_height(20)
        .text_color(rgb(kText));
    box.child(ui::text_input(rename_input_));
    box.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
    box.capture_key_down([weak](const ui::KeyEvent& ev, ui::Window& win) {
      if (ev.key != "escape") return;
      win.stop_propagation();
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { rename_cancel(r, win); });
    });
    box.capture_action(std::string(ui::input_action::kEscape), [weak](ui::Window& win) {
      win.stop_propagation();
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { rename_cancel(r, win); });
    });
    card.child(at(m.name_x - 6, m.name_w).child(std::move(box)));
  } else {
    Element chip = ui::div();
    chip.id("name:" + cid).mark("name:" + cid).w(m.name_w).h(m.stripe_h).rounded(4).px(8).flex().items_center().gap(4)
        .bg(rgb(dim ? mix(colour, kPanel, 0.45f) : colour)).overflow_hidden();
    Element name = label(c.name, 13, 20, kGridBg);
    name.font_weight(500).truncate().flex_1().min_w(0);
    chip.child(std::move(name));
    if (c.mute) chip.child(label("静音", 12, 18, kGridBg));
    if (marked) chip.child(agent_panel::ai_tag());
    chip.tooltip(fmt::format("{} · 双击改名，右键更多", c.name));
    chip.on_click([weak, ch](const ui::ClickEvent& ev, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](RackView& r) {
        r.select(ch);
        if (ev.click_count() == 2) r.start_rename(ch);
      });
    });
    chip.on_mouse_down(ui::MouseButton::Right, [weak, ch](const ui::MouseDownEvent& ev, ui::Window& win) {
      win.stop_propagation();
      if (auto v = weak.upgrade()) {
        v->update([&](RackView& r) {
          r.select(ch);
          r.menu = RackMenu{MenuKind::Row, ch, Knob::Gain, ev.position};
        });
        v->notify();
      }
    });
    card.child(at(m.name_x - 6, m.name_w).child(std::move(chip)));
  }
  // Route selector.
  {
    const std::string rid = "route:" + cid;
    Element box = widgets::field_box();
    box.id(rid).mark(rid).w(m.route_w).h(expanded ? 24 : 22).pl(6).pr(2).flex().items_center().justify_between()
        .hover([](ui::Style& st) {
          st.background = rgb(kHover);
          st.border_color = rgb(kStrong);
        });
    box.child(widgets::num(std::to_string(c.mixer_track + 1), 12, 18, kText));
    box.child(widgets::icon("kel-caret-down", kDim, 12));
    box.tooltip(fmt::format("送往混音轨 {}", c.mixer_track + 1));
    box.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
    box.on_click([weak, ch, rid](const ui::ClickEvent&, ui::Window&) {
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.open_menu(MenuKind::Route, rid, ch); });
    });
    card.child(at(m.route_x - 6, m.route_w).child(std::move(box)));
  }
  // Step area.
  {
    Element holder = ui::div();
    holder.absolute().top(0).left(m.steps_x - 6).w(grid.width()).h_full().flex().items_center();
    holder.child(steps(c, prow, m, dim, total));
    card.child(std::move(holder));
  }
  // End group.
  {
    Element end = ui::div();
    end.absolute().top(0).left(m.steps_x - 6 + grid.width() + 8).h_full().flex().items_center().gap(4);
    if (expanded && prow != nullptr && !prow->notes.empty()) {
      Element piano = widgets::icon_button("piano", index, "piano", true, false);
      piano.tooltip("在钢琴卷帘里编辑");
      piano.on_click([weak, ch](const ui::ClickEvent&, ui::Window&) {
        auto v = weak.upgrade();
        if (!v) return;
        v->update([&](RackView& r) {
          r.state_.update([&](AppState& st) {
            st.selection.channel = st.project().channel(ch) != nullptr ? std::optional(ch) : std::nullopt;
            st.expanded_editor = EditorKind::PianoRoll;
          });
          r.state_.notify();
        });
      });
      end.child(std::move(piano));
    }
    const std::string mid = "more:" + cid;
    Element more = ui::div();
    more.id(mid).mark(mid).size(28).rounded(4).border(1, ui::Color{}).flex().items_center().justify_center()
        .hover([](ui::Style& st) { st.background = rgb(kHover); })
        .active([](ui::Style& st) { st.background = rgb(0x3d4a57); });
    more.child(widgets::icon("ellipsis", kDim, 16));
    more.tooltip("改名、移动、删除");
    more.on_mouse_down(ui::MouseButton::Left, [](const ui::MouseDownEvent&, ui::Window& win) { win.stop_propagation(); });
    more.on_click([weak, ch, mid](const ui::ClickEvent&, ui::Window&) {
      if (auto v = weak.upgrade()) v->update([&](RackView& r) { r.open_menu(MenuKind::Row, mid, ch); });
    });
    end.child(std::move(more));
    card.child(std::move(end));
  }
  if (entry) card.child(std::move(*entry));
  (void)w;
  Element outer = ui::div();
  outer.w_full().h(m.row_h).flex_none().flex().items_center().child(std::move(card));
  return outer;
}

Element RackView::playhead_overlay(const RowMetrics& m, std::int64_t total, std::size_t first, std::size_t last) {
  // The playing cell's border over each step row, from the live transport position.
  struct Target {
    std::shared_ptr<ui::Bounds> bounds;
  };
  std::vector<Target> targets;
  const model::Pattern* pat = shown_pattern();
  const auto& channels = state_.read().project().channels;
  for (std::size_t i = first; i < std::min(last, channels.size()); ++i) {
    const auto& c = channels[i];
    const model::PatternRow* prow = row_of(pat, c->id);
    if (prow != nullptr && !prow->notes.empty()) continue;
    auto it = seq_bounds_.find(c->id);
    if (it != seq_bounds_.end()) targets.push_back({it->second});
  }
  const GridMetrics g = grid;
  const std::int64_t pg = page;
  const auto state = state_;
  Element e = ui::canvas({}, [targets, g, pg, state, total](ui::Bounds b, ui::Painter& p, ui::Window& w) {
    (void)w.live().read(shell::kLivePosition);
    const bool playing = w.live().read(shell::kLivePlaying) != 0;
    if (!playing) return;
    const std::optional<model::Ticks> t = state.read().pattern_position();
    if (!t) return;
    const std::optional<int> k = playing_cell(*t, pg);
    if (!k || *k + pg * kPageSteps >= total) return;
    p.push_clip(b);
    for (const Target& tg : targets) {
      const ui::Bounds& sb = *tg.bounds;
      const ui::Bounds cell{sb.x + g.cell_x(*k), sb.y + (sb.height - g.cell_h) / 2, g.cell_w, g.cell_h};
      if (cell.y + cell.height < b.y || cell.y > b.y + b.height) continue;
      p.quad(cell, ui::Color{}, ui::Corners::all(3), ui::Edges::all(2), rgb(kAmber));
      p.mark_drawn(cell);
    }
    p.pop_clip();
  });
  // Only over the step columns (with some room either side): a full frame keeps a copy of what lies
  // under the overlay for the playback repaints, and the rest of the rows need none.
  e.live().absolute().top(0).bottom(0).left(m.steps_x - 16).w(grid.width() + 32);
  return e;
}

Element RackView::toolbar(ui::Window&, bool expanded, const Pages& pages, std::int64_t total) {
  const auto weak = self_;
  const AppState& s = state_.read();
  const model::Pattern* pat = shown_pattern();
  Element bar = ui::div();
  bar.flex().items_center().gap(12);
  {
    Element dd = widgets::dropdown("pattern", pat != nullptr ? AppState::pattern_label(s.project().patterns, pat->id) : "—", 140, 28);
    dd.mark("pattern").tooltip("当前 Pattern");
    dd.on_click([weak](const ui::ClickEvent&, ui::Window&) {
      if (auto v = weak.upgrade()) v->update([](RackView& r) { r.open_menu(MenuKind::Pattern, "pattern"); });
    });
    bar.child(std::move(dd));
  }
  if (expanded) {
    Element dd = widgets::dropdown("length", length_label(pat != nullptr ? pat->length_bars : 1), 96, 28);
    dd.mark("length").tooltip("Pattern 长度");
    dd.on_click([weak](const ui::ClickEvent&, ui::Window&) {
      if (auto v = weak.upgrade()) v->update([](RackView& r) { r.open_menu(MenuKind::Length, "length"); });
    });
    bar.child(std::move(dd));
  }
  {
    Element grp = ui::div();
    grp.flex().items_center().gap(8);
    if (expanded) grp.child(label("步数", 12, 18, kDim));
    const model::Meter meter = s.project().meter;
    grp.child(widgets::segmented("steps", {"16", "32", "64"}, selected_step_count(total), 144, 28,
                                 [weak, meter](std::size_t i, ui::Window&) {
                                   if (auto v = weak.upgrade())
                                     v->update([&](RackView& r) { r.set_length(bars_for_steps(kStepCounts[i], meter)); });
                                 }));
    bar.child(std::move(grp));
  }
  if (expanded) {
    Element grp = ui::div();
    grp.flex().items_center().gap(8).child(label("摇摆", 12, 18, kDim));
    grp.child(swing_.update([&](widgets::NumField& f) { return f.render(*window_); }));
    bar.child(std::move(grp));
  }
  {
    Element grp = ui::div();
    grp.flex().items_center().gap(4);
    Element prev = widgets::icon_button("page-prev", "chevron-left", pages.can_go_back(page), false);
    prev.mark("page-prev");
    if (pages.can_go_back(page))
      prev.on_click([weak](const ui::ClickEvent&, ui::Window&) {
        if (auto v = weak.upgrade()) v->update([](RackView& r) { r.turn_page(-1); });
      });
    grp.child(std::move(prev));
    Element lbl = ui::div();
    lbl.mark("page-label");
    lbl.w(84).flex().justify_center().child(widgets::num(pages.label(page), 12, 18, kText));
    grp.child(std::move(lbl));
    Element next = widgets::icon_button("page-next", "chevron-right", pages.can_go_forward(page), false);
    next.mark("page-next");
    if (pages.can_go_forward(page))
      next.on_click([weak](const ui::ClickEvent&, ui::Window&) {
        if (auto v = weak.upgrade()) v->update([](RackView& r) { r.turn_page(1); });
      });
    grp.child(std::move(next));
    if (pages.shows_follow()) {
      Element f = widgets::icon_button("follow", "locate-fixed", true, follow);
      f.mark("follow").tooltip(follow ? "播放时跟随播放头：开" : "播放时跟随播放头：关");
      f.on_click([weak](const ui::ClickEvent&, ui::Window&) {
        if (auto v = weak.upgrade()) v->update([](RackView& r) { r.toggle_follow(); });
      });
      grp.child(std::move(f));
    }
    bar.child(std::move(grp));
  }
  return bar;
}

Element RackView::column_heads(const RowMetrics& m) const {
  Element row = ui::div();
  row.id("rack-heads").relative().w_full().h(24).flex_none();
  auto head = [&](std::string t, float x, float w, bool bright, bool number) {
    Element b = ui::div();
    // Row contents sit 6 px left of their column inside the card's 2 px border, in the list padded by
    // 4 px: the heads line up with them at x − 8.
    b.absolute().top(0).left(x - 8).w(w + 16).h_full().flex().items_center().justify_center();
    b.child(number ? widgets::num(std::move(t), 11, 16, bright ? kText : kDim) : label(std::move(t), 11, 16, kDim));
    return b;
  };
  row.child(head("静音", m.mute_x, 24, false, false));
  row.child(head("独奏", m.solo_x, 24, false, false));
  row.child(head("声像", m.pan_x - 2, 36, false, false));
  row.child(head("音量 dB", m.gain_x - 2, 36, false, false));
  row.child(head("通道", m.name_x, m.name_w, false, false));
  row.child(head("混音轨", m.route_x, m.route_w, false, false));
  const std::int64_t total = total_steps_shown();
  for (int k = 0; k < 16; ++k) {
    if (auto h = step_head(m, grid, k, page, total))
      row.child(head(std::to_string(h->number), h->x, h->width, h->group_start, true).mark(fmt::format("col-head:{}", k)));
  }
  return row;
}

Element RackView::render(ui::Window& w, float width, float height) {
  (void)height;
  const AppState& s = state_.read();
  const model::Project& project = s.project();
  const bool expanded = s.expanded_editor == EditorKind::ChannelRack;

  // Forget the step areas of channels that are gone.
  std::erase_if(seq_bounds_, [&](const auto& kv) { return project.channel(kv.first) == nullptr; });

  const std::optional<ui::Bounds> body = probe::get("rack-body");
  const RowMetrics& m = row_metrics(expanded, project.channels.size(),
                                    body ? std::optional<float>(body->height) : std::nullopt);
  const float body_w = body ? body->width : width;
  grid = grid_metrics(expanded, body_w - m.steps_x - m.right_pad);
  const std::int64_t total = total_steps_shown();
  const Pages pages{total};
  page = pages.clamp(page);

  Element root = ui::div();
  root.id("rack").size_full().flex_col().bg(rgb(kPanel)).text_size(13).line_height(20).text_color(rgb(kText));
  const auto weak = self_;
  // The agent's reveal: drawn as of now; any press in the rack shows everything at once.
  frame_.reset();
  if (agent != nullptr) {
    frame_ = reveal::Frame::of(agent->reveal, project.revision, state_.get().clock().now(), current_pace());
    root.capture_mouse_down([weak](const ui::MouseDownEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v || v->read().agent == nullptr) return;
      RackView& r = v->get();
      if (r.state_.update([&](AppState& st) { return reveal::finish_on_press(st, *r.agent); })) r.state_.notify();
    });
  }

  Element header = panel::header(EditorKind::ChannelRack, state_);
  header.mark("panel-header:0");
  Element add = widgets::icon_button("add-channel", "plus", true, false);
  add.mark("add-channel").tooltip("添加通道");
  add.on_click([weak](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) v->update([](RackView& r) { r.open_menu(MenuKind::AddChannel, "add-channel"); });
  });
  if (!expanded) {
    header.child(ui::div().w(8).flex_none());
    header.child(toolbar(w, false, pages, total));
    header.child(ui::div().flex_1());
    header.child(std::move(add));
    root.child(std::move(header));
  } else {
    root.child(std::move(header));
    root.child(ui::div().h(40).flex_none().px(12).flex().items_center().child(toolbar(w, true, pages, total)));
    root.child(column_heads(m));
  }

  // The rows.
  Element rows = ui::div();
  rows.id("rack-rows").mark("rack-rows").size_full().overflow_y_scroll().track_scroll(scroll_).p(4).flex_col();
  rows.drag_over<browser::SoundDrag>([](ui::Style& st) { st.background = rgb(kDropHover); });
  rows.on_drop<browser::SoundDrag>([weak](const browser::SoundDrag& d, ui::Window&) {
    if (auto v = weak.upgrade()) {
      v->update([&](RackView& r) {
        r.state_.update([&](AppState& st) { (void)st.add_channel(d.entry.name, d.entry.instrument); });
        r.state_.notify();
      });
    }
  });
  const model::Pattern* pat = shown_pattern();
  const bool solo = any_soloed(project);
  if (project.channels.empty()) {
    rows.child(ui::div().p(24).child(label("还没有通道。添加一个，或把音色从左边拖进来。", 13, 20, kDim)));
  }
  // Only the rows in view (and a few beyond each edge) are built; spacers keep the list's height.
  const std::size_t n = project.channels.size();
  std::size_t first = 0;
  std::size_t last = n;
  if (body) {
    const float y0 = std::max(scroll_.offset().y - 4, 0.0f);
    const auto visible = static_cast<std::size_t>(std::ceil(body->height / m.row_h)) + 1;
    first = std::min(n, static_cast<std::size_t>(y0 / m.row_h));
    first = first > kOverscanRows ? first - kOverscanRows : 0;
    last = std::min(n, first + visible + 2 * kOverscanRows);
  }
  built_rows_ = BuiltRows{first, last, n, m.row_h, body.has_value()};
  if (first > 0) rows.child(ui::div().w_full().h(static_cast<float>(first) * m.row_h).flex_none());
  for (std::size_t i = first; i < last; ++i) rows.child(row(w, i, m, expanded, solo, pat, total));
  if (last < n) rows.child(ui::div().w_full().h(static_cast<float>(n - last) * m.row_h).flex_none());
  if (expanded) {
    Element addrow = widgets::field_box();
    // The header carries no add-channel button in this view, so the row takes its id.
    addrow.id("add-channel").w_full().h(32).flex().items_center().justify_center().gap(8).mt(4).flex_none()
        .child(widgets::icon("plus", kText, 14)).child(label("添加通道", 13, 20, kText));
    addrow.on_click([weak](const ui::ClickEvent&, ui::Window&) {
      if (auto v = weak.upgrade()) v->update([](RackView& r) { r.open_menu(MenuKind::AddChannel, "add-channel"); });
    });
    addrow.mark("add-channel");
    rows.child(std::move(addrow));
  }
  Element bodyel = ui::div();
  bodyel.mark("rack-body").flex_1().min_h(0).relative().overflow_hidden().child(std::move(rows)).child(playhead_overlay(m, total, first, last));
  root.child(std::move(bodyel));

  if (paint || knob_drag) root.child(widgets::drag_capture<RackView>(self_.upgrade().value(), &RackView::on_drag_move, &RackView::on_drag_up));
  if (menu) root.child(menu_view(w));
  if (pending_delete && state_.read().project().channel(*pending_delete) != nullptr) root.child(delete_dialog(w, w.viewport()));
  return root;
}

// ---- the shell's slot ----

ui::Entity<RackView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  shell::RootView& r = root.get();
  ui::Entity<RackView> view = RackView::create(r.root().state_entity(), window);
  view.get().agent = &r.root().agent();
  r.slots().rack = [view](ui::Window& w, const shell::Rect& area) {
    return view.update([&](RackView& v) { return v.render(w, area.w, area.h); });
  };
  r.root().hooks.rack_escape = [weak = view.downgrade(), &window] {
    auto v = weak.upgrade();
    return v && v->update([&](RackView& rv) { return rv.escape(window); });
  };
  const auto weak_root = root.downgrade();
  const auto weak = view.downgrade();
  view.get().subs_.push_back(window.on_frame([weak_root, weak](ui::Window&) {
    auto rt = weak_root.upgrade();
    auto v = weak.upgrade();
    if (!rt || !v) return;
    const Live& live = rt->get().root().live();
    // The shell's frame tick moves the transport without notifying the application state, so the
    // follow rule runs here too: it turns the page when the playhead leaves it and costs nothing else.
    v->update([&](RackView& rv) {
      (void)rv.set_automated(live.automated);
      rv.follow_playhead();
    });
  }));
  return view;
}

}  // namespace tavrin::app::rack
