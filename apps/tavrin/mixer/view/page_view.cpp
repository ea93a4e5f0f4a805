// The mixer's page: its header (the instrument button, adding a track) and its body (the master, the
// insert strips built near the view, the chain).
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "mixer/view/mixer_view.hpp"
#include "widgets/controls.hpp"
#include "widgets/panel.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

using ui::Element;

using theme::rgb;

Element MixerView::header(bool full) {
  const AppState& s = state_.read();
  const auto weak = self_;
  Element h = panel::header(EditorKind::Mixer, state_);
  h.child(ui::div().flex_1());
  const model::Channel* ch = s.selection.channel ? s.project().channel(*s.selection.channel) : nullptr;
  // The field-box button look: text #EDF1F4 with hover and pressed looks, or #66727F on #171B20 without a
  // channel.
  Element inst = widgets::button(
      "open-instrument", fmt::format("音源 · {}", ch != nullptr ? ch->name : "未选通道"), ch != nullptr);
  inst.mark("open-instrument").tooltip("打开通道架里选中通道的音源面板（合成器、采样器或 SoundFont）");
  if (ch != nullptr) {
    inst.on_click(widgets::with_view(
        weak, [](MixerView& m, const ui::ClickEvent&, ui::Window&) { m.open_instrument(std::nullopt); }));
  }
  h.child(std::move(inst));
  const bool can_add = s.project().mixer.tracks.size() < kMaxInsertTracks;
  Element add = full ? widgets::button("add-track", "＋ 混音轨", can_add)
                     : widgets::icon_button("add-track", "plus", can_add, false);
  add.mark("add-track").tooltip(full ? "在末尾添加一条混音轨" : "添加混音轨");
  if (can_add) {
    add.on_click([weak](const ui::ClickEvent&, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([](MixerView& m) {
        std::optional<std::size_t> i;
        m.act([&](AppState& st, PanelState& p) { i = p.add_track(st); });
        // Into view: the new strip's right edge at the scrolled box's right edge when it lies beyond.
        if (i) {
          const float w = strip_metrics(m.full_).insert_w;
          const float right = static_cast<float>(*i + 1) * w;
          const float view_w = m.tracks_scroll_.bounds().width;
          if (right > m.tracks_scroll_.offset().x + view_w)
            m.tracks_scroll_.set_offset({std::max(right - view_w, 0.0f), 0});
        }
      });
    });
  }
  h.child(std::move(add));
  return h;
}

Element MixerView::page(ui::Window& w, float width, float, bool full) {
  const AppState& s = state_.read();
  const StripMetrics& m = strip_metrics(full);
  const std::size_t n = s.project().mixer.tracks.size();
  Element col = ui::div();
  col.size_full().flex_col();
  col.child(header(full));
  col.child(widgets::hline());
  Element body = ui::div();
  const float pad = full ? 12 : 4;
  body.id("mixer-body")
      .mark("mixer-body")
      .flex_1()
      .min_h(0)
      .w_full()
      .flex()
      .bg(rgb(theme::kWindowBg))
      .p(pad)
      .gap(pad);
  // Master column.
  Element master = ui::div();
  master.flex_none().h_full().relative().flex();
  master.child(strip(w, MixerTrackRef::master(), m));
  body.child(std::move(master));
  // Insert strips.
  // Only the strips near the view are built; a spacer keeps the row's place before them.
  const auto [first, last] = strips_in_view(n, m.insert_w);
  built_first_ = first;
  built_last_ = last;
  Element row = ui::div();
  row.relative().w(static_cast<float>(n) * m.insert_w).h_full().flex().flex_none();
  if (first > 0) row.child(ui::div().w(static_cast<float>(first) * m.insert_w).h_full().flex_none());
  for (std::size_t i = first; i < last; ++i) row.child(strip(w, MixerTrackRef::track(i), m));
  Element tracks = ui::div();
  tracks.id("mixer-tracks")
      .mark("mixer-tracks")
      .flex_1()
      .h_full()
      .min_w(m.insert_w)
      .overflow_x_scroll()
      .track_scroll(tracks_scroll_);
  tracks.child(std::move(row));
  if (full) {
    body.child(std::move(tracks));
  } else {
    Element box = ui::div();
    box.w(compact_tracks_width(n, m)).min_w(m.insert_w).h_full().flex();
    box.child(std::move(tracks));
    body.child(std::move(box));
  }
  body.child(chain(w, full, chain_width(width)));
  col.child(std::move(body));
  return col;
}

std::pair<std::size_t, std::size_t> MixerView::strips_in_view(std::size_t count, float strip_w) const {
  const ui::Bounds b = tracks_scroll_.bounds();
  if (b.width <= 0 || strip_w <= 0) return {0, count};  // not laid out yet: all of them
  const float x0 = tracks_scroll_.offset().x;
  const auto first = static_cast<std::size_t>(std::max(x0 / strip_w, 0.0f));
  const auto last = static_cast<std::size_t>(std::ceil((x0 + b.width) / strip_w));
  return {std::min(first > 0 ? first - 1 : 0, count), std::min(last + 1, count)};
}

}  // namespace tavrin::app::mixer
