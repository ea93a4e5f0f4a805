#include "rack/view/rack_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "agent/pace.hpp"
#include "browser/attach.hpp"
#include "browser/view.hpp"
#include "rack/commands.hpp"
#include "rack/view/parts.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::rack {

namespace {

using theme::rgb;
using ui::Element;

// Rows built beyond each edge of the rows list's viewport.
constexpr std::size_t kOverscanRows = 4;
// The rows list's padding (the rows start this far below its top).
constexpr float kListPad = kRowsPad;
// The toolbar row and the column heads of the expanded rack.
constexpr float kToolbarRowH = 40;
constexpr float kHeadsH = 24;

}  // namespace

// ---- creation ----

ui::Entity<RackView> RackView::create(ui::Entity<AppState> state, ui::Window& window) {
  RackView v;
  v.state_ = state;
  v.window_ = &window;
  v.rename_input_ = ui::TextInput::create(window);
  // The name shows only in its box until it commits: a key repaints the box alone.
  v.rename_input_.update([](ui::TextInput& t) { t.set_shown_alone(true); });
  v.knobs_ = widgets::KnobControl::create(state, window);
  v.swing_ = widgets::swing_field(state, window);
  auto e = ui::Entity<RackView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](RackView& r) {
    r.self_ = weak;
    r.swing_.get().focus_root = [](ui::Window& w) { shell::focus_root(w); };
    r.knobs_.update([&](widgets::KnobControl& k) {
      k.focus_root = [](ui::Window& w) { shell::focus_root(w); };
      k.on_change = widgets::notify_view(weak);
      // The automation menu of a knob, at the pointer.
      k.on_menu = widgets::with_view_notify(weak, [](RackView& rv, const std::string& id, ui::Point at) {
        for (const auto& c : rv.state_.read().project().channels) {
          for (Knob kn : {Knob::Pan, Knob::Gain}) {
            if (knob_element_id(kn, c->id) == id) rv.menu = RackMenu{MenuKind::Knob, c->id, kn, at};
          }
        }
      });
    });
    r.subs_.push_back(ui::observe(r.state_, widgets::with_view(weak, [](RackView& rv) {
                                    if (rv.sync(rv.state_.read())) rv.redraw();
                                    // The renamed row is gone with its entry: the rename ends as a commit,
                                    // whose edit the state refuses and reports like every refused edit.
                                    if (rv.renaming &&
                                        rv.state_.read().project().channel(*rv.renaming) == nullptr)
                                      rv.commit_rename();
                                    rv.follow_playhead();
                                  })));
    // Scrolling moves the rows list without a rebuild; rows scrolled into view that were not built
    // (only those near the view are) need one.
    r.subs_.push_back(window.on_frame(widgets::with_view(weak, [](RackView& rv, ui::Window&) {
      if (widgets::rows_missing(rv.built_rows_, rv.scroll_.offset().y - kListPad, rv.scroll_.bounds().height))
        rv.redraw();
      rv.end_entries_out_of_view();
    })));
    r.subs_.push_back(
        ui::subscribe<ui::TextInputEvent>(r.rename_input_, [weak](const ui::TextInputEvent& ev) {
          if (ev.kind != ui::TextInputEvent::Kind::Enter && ev.kind != ui::TextInputEvent::Kind::FocusOut)
            return;
          widgets::with_view(weak, [](RackView& rv) { rv.commit_rename(); })();
        }));
  });
  return e;
}

void RackView::redraw() const {
  widgets::notify_view(self_)();
}

void RackView::focus_back() {
  if (window_ != nullptr) shell::focus_root(*window_);
}

std::optional<model::ChannelId> RackView::typing() const {
  const std::optional<std::string> id = knobs_.read().typing();
  if (!id) return std::nullopt;
  for (const auto& c : state_.read().project().channels) {
    for (Knob k : {Knob::Pan, Knob::Gain}) {
      if (knob_element_id(k, c->id) == *id) return c->id;
    }
  }
  return std::nullopt;
}

void RackView::select(const std::optional<model::ChannelId>& channel) {
  run([&](AppState& s) { command::select_channel(s, channel); });
}

std::optional<float> RackView::seq_x(const model::ChannelId& channel, float x) const {
  auto it = seq_bounds_.find(channel);
  if (it == seq_bounds_.end() || !it->second) return std::nullopt;
  if (it->second->width <= 0 && it->second->height <= 0) return std::nullopt;
  return x - it->second->x;
}

// ---- follow, pages, automation ----

void RackView::follow_playhead() {
  if (RackState::follow_playhead(state_.read())) redraw();
}

void RackView::turn_page(int delta) {
  RackState::turn_page(state_.read(), delta);
  redraw();
}

void RackView::toggle_follow() {
  RackState::toggle_follow(state_.read());
  redraw();
}

bool RackView::set_automated(const Automated& live) {
  if (!RackState::set_automated(live)) return false;
  redraw();
  return true;
}

// ---- commands of the view's state ----

void RackView::open_menu(MenuKind kind, const std::string& anchor, model::ChannelId channel, Knob knob) {
  menu = RackMenu{kind, std::move(channel), knob, probe::menu_anchor_below(anchor)};
  redraw();
}

void RackView::set_length(std::uint32_t bars) {
  const model::Pattern* pat = shown_pattern();
  if (pat == nullptr) return;
  const model::PatternId id = pat->id;
  run([&](AppState& s) { command::set_length(s, id, bars); });
}

void RackView::route(const model::ChannelId& channel, std::optional<std::size_t> track) {
  run([&](AppState& s) { command::route(s, channel, track); });
}

void RackView::delete_channel(const model::ChannelId& channel) {
  pending_delete.reset();
  run([&](AppState& s) { command::delete_channel(s, channel); });
  redraw();
}

bool RackView::escape(ui::Window& w) {
  if (paint || gesture || knob_drag()) {
    abort_gestures();
    return true;
  }
  if (renaming) {
    rename_cancel(*this, w);
    return true;
  }
  if (knobs_.read().typing()) {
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

void RackView::abort_gestures() {
  if (const std::unique_ptr<widgets::PointerGesture> g = std::move(gesture)) {
    state_.update([&](AppState&) { g->abort(); });
    state_.notify();
    redraw();
  }
  knobs_.update([](widgets::KnobControl& k) { k.abort(); });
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
  const std::string text = rename_input_.read().text();
  run([&](AppState& s) { command::rename_channel(s, ch, text); });
  focus_back();
  redraw();
}

void RackView::rename_commit(RackView& v, ui::Window&) {
  v.commit_rename();
}

void RackView::rename_cancel(RackView& v, ui::Window&) {
  if (!v.renaming) return;
  v.renaming.reset();
  v.focus_back();
  v.redraw();
}

void RackView::end_entries_out_of_view() {
  const std::optional<model::ChannelId> typed = typing();
  if (!renaming && !typed) return;
  const auto& channels = state_.read().project().channels;
  const auto shown = [&](const model::ChannelId& ch) {
    const auto it =
        std::find_if(channels.begin(), channels.end(), [&](const auto& c) { return c->id == ch; });
    if (it == channels.end()) return true;  // a channel that is gone ends its entry through the sync
    const auto index = static_cast<std::size_t>(it - channels.begin());
    return widgets::row_shown(built_rows_, index, scroll_.offset().y - kListPad, scroll_.bounds().height);
  };
  if (renaming && !shown(*renaming)) commit_rename();
  if (typed && !shown(*typed)) commit_knob(false);
}

void RackView::start_knob_typing(const model::ChannelId& channel, Knob knob) {
  knobs_.update([&](widgets::KnobControl& k) { k.start_typing(command::knob_law(channel, knob)); });
}

void RackView::commit_knob(bool keep_open) {
  knobs_.update([&](widgets::KnobControl& k) { k.commit(keep_open); });
}

void RackView::stop_knob_typing() {
  knobs_.update([](widgets::KnobControl& k) { k.stop_typing(); });
}

// ---- the panel ----

Element RackView::render(ui::Window& w, float width, float height) {
  const AppState& s = state_.read();
  const model::Project& project = s.project();
  const bool expanded = s.expanded_editor == EditorKind::ChannelRack;

  // Forget the step areas of channels that are gone.
  std::erase_if(seq_bounds_, [&](const auto& kv) { return project.channel(kv.first) == nullptr; });

  // The body's size from the area the rack is given: under the header (and, expanded, the toolbar row
  // and the column heads).
  const float body_h =
      std::max(0.0f, height - panel::header_height(expanded) - (expanded ? kToolbarRowH + kHeadsH : 0.0f));
  const RowMetrics& m = row_metrics(expanded, project.channels.size(), body_h);
  // While the rows do not fit, their scroll bar takes a column of its own at the body's right: no row
  // lies under it, so a press there never meant a step cell or a row's end button.
  const bool with_bar = rows_bar_shown(project.channels.size(), m.row_h, expanded, body_h);
  const float bar_w = with_bar ? kRowsBarW : 0.0f;
  grid = grid_metrics(expanded, width - bar_w - m.steps_x - m.right_pad);
  // Where even the small cells do not fit (the window at its smallest with the agent's drawer open),
  // the rows keep their width and the body scrolls sideways instead of hiding the step grid's end and
  // the rows' menus; the bar's column then lies beside the sideways view, not over it.
  const float rows_w = m.steps_x + grid.width() + m.right_pad;
  const bool sideways = rows_w + bar_w > width;
  const std::int64_t total = total_steps_shown();
  const Pages pages{total};
  page = pages.clamp(page);

  Element root = ui::div();
  root.id("rack")
      .size_full()
      .flex_col()
      .bg(rgb(theme::kPanelBg))
      .text_size(13)
      .line_height(20)
      .text_color(rgb(theme::kText));
  const auto weak = self_;
  // The agent's reveal: drawn as of now; any press in the rack shows everything at once.
  frame_.reset();
  if (agent != nullptr) {
    frame_ = reveal::Frame::of(agent->reveal, project.revision, state_.get().clock().now(), current_pace());
    root.capture_mouse_down(widgets::with_view(weak, [](RackView& r, const ui::MouseDownEvent&, ui::Window&) {
      if (r.agent == nullptr) return;
      if (r.state_.update([&](AppState& st) { return reveal::finish_on_press(st, *r.agent); }))
        r.state_.notify();
    }));
  }

  Element header = panel::header(EditorKind::ChannelRack, state_);
  header.mark("panel-header:0");
  Element add = widgets::icon_button("add-channel", "plus", true, false);
  add.mark("add-channel").tooltip("添加通道");
  add.on_click(widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) {
    r.open_menu(MenuKind::AddChannel, "add-channel");
  }));
  if (!expanded) {
    header.child(ui::div().w(8).flex_none());
    header.child(toolbar(w, false, pages, total));
    header.child(ui::div().flex_1());
    header.child(std::move(add));
    root.child(std::move(header));
  } else {
    root.child(std::move(header));
    root.child(ui::div()
                   .h(kToolbarRowH)
                   .flex_none()
                   .px(12)
                   .flex()
                   .items_center()
                   .child(toolbar(w, true, pages, total)));
  }

  // The rows.
  Element rows = ui::div();
  rows.id("rack-rows")
      .mark("rack-rows")
      .size_full()
      .overflow_y_scroll()
      .track_scroll(scroll_)
      .p(kListPad)
      .pr(with_bar && !sideways ? kRowsBarW : kListPad)
      .flex_col();
  rows.drag_over<browser::SoundDrag>([](ui::Style& st) { st.background = rgb(theme::kDropHover); });
  rows.on_drop<browser::SoundDrag>(
      widgets::with_view(weak, [](RackView& r, const browser::SoundDrag& d, ui::Window&) {
        r.run([&](AppState& st) { command::add_channel(st, d.entry.name, d.entry.instrument); });
      }));
  const model::Pattern* pat = shown_pattern();
  const bool solo = any_soloed(project);
  if (project.channels.empty()) {
    rows.child(ui::div().p(24).child(
        parts::label("还没有通道。添加一个，或把音色从左边拖进来。", 13, 20, theme::kTextDim)));
  }
  // A channel just added and selected, or selected by the follow of an agent's edit, is scrolled into
  // view before the rows are chosen.
  if (const std::optional<float> to = scroll_to_selected(s, m, scroll_.offset().y, body_h, expanded))
    scroll_.set_offset({scroll_.offset().x, *to});
  // Only the rows in view (and a few beyond each edge) are built; spacers keep the list's height.
  built_rows_ = widgets::row_window(project.channels.size(), m.row_h, scroll_.offset().y - kListPad, body_h,
                                    kOverscanRows);
  widgets::fill_rows(rows, built_rows_,
                     [&](std::size_t i) { return row(w, i, m, expanded, solo, pat, total); });
  if (expanded) {
    Element addrow = widgets::field_box();
    // The header carries no add-channel button in this view, so the row takes its id.
    addrow.id("add-channel")
        .w_full()
        .h(kAddRowH)
        .flex()
        .items_center()
        .justify_center()
        .gap(8)
        .mt(kAddRowGap)
        .flex_none()
        .child(widgets::icon("plus", theme::kText, 14))
        .child(parts::label("添加通道", 13, 20, theme::kText));
    addrow.on_click(widgets::with_view(weak, [](RackView& r, const ui::ClickEvent&, ui::Window&) {
      r.open_menu(MenuKind::AddChannel, "add-channel");
    }));
    addrow.mark("add-channel");
    rows.child(std::move(addrow));
  }
  Element bodyel = ui::div();
  bodyel.mark("rack-body")
      .flex_1()
      .min_h(0)
      .relative()
      .overflow_hidden()
      .child(std::move(rows))
      .child(playhead_overlay(m, total, built_rows_.first, built_rows_.last));
  if (!sideways) {
    across_.set_offset({0, 0});  // narrow again later, the body starts at its left edge
    if (expanded) root.child(column_heads(m));
    if (with_bar) bodyel.child(rows_bar(0));
    root.child(std::move(bodyel));
  } else {
    Element content = ui::div();
    content.w(rows_w).h_full().flex_none().flex_col();
    if (expanded) content.child(column_heads(m));
    content.child(std::move(bodyel));
    Element across = ui::div();
    across.id("rack-across")
        .mark("rack-across")
        .size_full()
        .overflow_x_scroll()
        .track_scroll(across_)
        .child(std::move(content));
    Element view = ui::div();
    view.flex_1().min_w(0).h_full().relative().child(std::move(across)).child(across_bar());
    Element area = ui::div();
    area.flex_1().min_h(0).w_full().flex().child(std::move(view));
    // The rows' bar in its column right of the view, beside the rows' viewport under the column heads.
    if (with_bar)
      area.child(
          ui::div().w(bar_w).h_full().flex_none().relative().child(rows_bar(expanded ? kHeadsH : 0.0f)));
    root.child(std::move(area));
  }

  if (paint || gesture)
    root.child(widgets::drag_capture<RackView>(self_.upgrade().value(), &RackView::on_drag_move,
                                               &RackView::on_drag_up));
  root.child(knobs_.read().capture());
  if (menu) root.child(menu_view(w));
  if (pending_delete && state_.read().project().channel(*pending_delete) != nullptr)
    root.child(delete_dialog(w, w.viewport()));
  return root;
}

// ---- the shell's editor ----

Element RackEditor::render(ui::Window& window, const shell::Rect& area) {
  Element rack = view_.update([&](RackView& v) { return v.render(window, area.w, area.h); });
  // A sound dropped anywhere on the panel outside a row adds a channel.
  return browser::sound_drop_area(std::move(rack), view_.read().state());
}

bool RackEditor::escape(ui::Window& window) {
  return view_.update([&](RackView& v) { return v.escape(window); });
}

void RackEditor::frame(ui::Window&) {
  // The shell's frame tick moves the transport without notifying the application state, so the
  // follow rule runs here too: it turns the page when the playhead leaves it and costs nothing else.
  widgets::with_view(root_, [this](shell::RootView& rt) {
    const Live& live = rt.root().live();
    view_.update([&](RackView& rv) {
      (void)rv.set_automated(live.automated);
      rv.follow_playhead();
    });
  })();
}

void RackEditor::hidden(ui::Window&) {
  view_.update([](RackView& v) { v.abort_gestures(); });
}

ui::Entity<RackView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window) {
  shell::RootView& r = root.get();
  ui::Entity<RackView> view = RackView::create(r.root().state_entity(), window);
  view.get().agent = &r.root().agent();
  shell::register_editor(root, window, EditorKind::ChannelRack,
                         std::make_shared<RackEditor>(view, root.downgrade()));
  return view;
}

}  // namespace tavrin::app::rack
