// The sampler page (waveform with its start point, tuning, envelope and playback) and the SoundFont
// page (the searchable program list, tuning and level).
#include <fmt/format.h>

#include "device_pages/instrument_pages.hpp"
#include "device_pages/scene.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "device_pages/view/instruments/looks.hpp"
#include "ui/text_input.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::instruments {

using ui::Element;
namespace inst = pages::instrument;

namespace {

std::span<const SoundEntry> library_of(const pages::PageHost& panel) {
  return panel.sounds();
}

// Its row aligns items to the bottom, so the fixed 28 px height centres a toggle or note beside
// the input part of the taller stacked fields.
Element centred_box(Element child) {
  Element b = ui::div();
  b.h(28).flex().items_center().flex_none();
  b.child(std::move(child));
  return b;
}

}  // namespace

// Gives an empty element when the channel is gone or holds another instrument. Otherwise the
// layout computed from `width` sets the sizes of the waveform, the cards and the knobs.
Element InstrumentPages::sampler_page(pages::PageHost& panel, float width) {
  const AppState& s = app_.read();
  const model::Channel* ch = panel.channel(s);
  const auto* smp = ch != nullptr ? std::get_if<model::Instrument::Sampler>(&ch->instrument.value) : nullptr;
  if (smp == nullptr) return ui::empty();
  const inst::SamplerLayout l = inst::sampler_layout(width);
  const std::uint32_t colour = panel.color(s);
  const float start = panel.value(s, "start");

  // The peaks come from the cache's worker; until they arrive the frame is drawn empty.
  const inst::PeakKey key = peaks_->key_for(smp->sample_ref, s.audio_status.sample_rate, l.columns);
  const std::shared_ptr<const inst::Waveform> wave = peaks_->get(key);

  Element body = ui::div();
  body.p(12).flex_col().gap(8);
  // The callback holds the shared waveform itself, which keeps the peaks behind the span alive
  // while painting, even if the cache drops them. A waveform that is absent or failed gives an
  // empty span.
  Element canvas = ui::canvas({}, [wave, start, colour](ui::Bounds b, ui::Painter& p, ui::Window&) {
    const std::span<const inst::Peak> peaks =
        wave && wave->ok ? std::span<const inst::Peak>(wave->peaks) : std::span<const inst::Peak>{};
    // The scene is built from (0, 0) and moved to the canvas by the last argument; putting `b.x`
    // and `b.y` in the rectangle as well would shift it twice.
    app::scene::replay(p, pages::scene::waveform({0, 0, b.width, b.height}, peaks, start, colour),
                       {b.x, b.y});
  });
  canvas.id("sample-wave").mark("sample-wave").w(l.plot).h(l.wave_height).flex_none();
  body.child(std::move(canvas));
  // While the peaks load, the line shows what is known of the sample: its frame count from another
  // column count of it (a resized page), else its name.
  const std::shared_ptr<const inst::Waveform> known = wave ? wave : peaks_->same_sample(key);
  const std::string name = panel.sample_name(smp->sample_ref);
  Element info = ui::empty();
  // Three cases: a loaded sample shows name, frames and rate; a failed one shows the missing text
  // in the error colour; one not yet answered shows only its name, so loading does not look like
  // an error.
  if (known && known->ok) {
    info = widgets::text(inst::info_text(name, known->frames, inst::page_rate(s.audio_status.sample_rate)),
                         12, 18, theme::kTextDim);
  } else if (known) {
    info = widgets::text(std::string(inst::kMissingSample), 12, 18, theme::kError);
  } else {
    info = widgets::text(name, 12, 18, theme::kTextDim);
  }
  info.id("sample-info").mark("sample-info");
  body.child(std::move(info));
  Element sample = card("采样", panel.module_mark(), {}, std::move(body));
  sample.w(l.card).mark("module:sample");

  Element tune_body = ui::div();
  tune_body.p(12).flex_col().gap(12);
  Element fields = ui::div();
  fields.flex().gap(16).items_end().flex_wrap();
  fields.child(panel.stacked_field("root", 96));
  fields.child(panel.stacked_field("tune", 112));
  fields.child(panel.stacked_field("choke", 96));
  fields.child(centred_box(panel.toggle("one_shot")));
  fields.child(
      centred_box(widgets::text("互斥组相同的采样器会互相切断（闭镲切开镲）", 11, 16, theme::kTextFaint)));
  tune_body.child(std::move(fields));
  Element knobs = ui::div();
  knobs.flex().items_center();
  // These are parameter keys handed to the frame's knobs. The "start" knob edits the same value
  // that the waveform above receives as its start point.
  for (auto id : {"fine", "level", "start", "attack", "release", "vel_sens"})
    knobs.child(panel.knob(id, l.knob));
  tune_body.child(std::move(knobs));
  Element tune = card("调音与包络", panel.module_mark(), {}, std::move(tune_body));
  tune.w(l.card).mark("module:tune");

  Element page = ui::div();
  page.id("sampler-page").mark("sampler-page").w(l.card).flex_col().gap(12).flex_none();
  page.child(std::move(sample));
  page.child(std::move(tune));
  return page;
}

// Builds the program list from the library and the search text at every call. The order matters:
// the scroll offset is settled from the new list before the rows are attached to that scroll
// handle.
Element InstrumentPages::soundfont_page(pages::PageHost& panel, float width) {
  const AppState& s = app_.read();
  const model::Channel* ch = panel.channel(s);
  const auto* sf = ch != nullptr ? std::get_if<model::Instrument::SoundFont>(&ch->instrument.value) : nullptr;
  if (sf == nullptr) return ui::empty();
  const inst::SoundFontLayout l = inst::soundfont_layout(width);
  const std::uint32_t colour = panel.color(s);
  const auto library = library_of(panel);
  // Rows refer to the library by index (`r.entry`), so the list is valid only with the `library`
  // span it was made from; both are taken anew in the same build.
  const inst::ProgramList list = inst::program_list(library, panel.sf_search().read().text(), sf);
  // Opened (or shown for another channel or program), the list turns to the current program.
  if (const auto to = list_focus_.turn(ch->id, *sf, list, list_scroll_.offset().y, l.list_height))
    list_scroll_.set_offset({list_scroll_.offset().x, *to});

  Element body = ui::div();
  body.p(12).flex_col().gap(8);
  Element search = widgets::field_box();
  search.mark("sf-search").h(32).w_full().flex().items_center().pl(8).gap(4);
  search.child(widgets::icon("search", theme::kTextDim, 14));
  Element input = ui::div();
  input.flex_1().min_w(0).text_size(12).line_height(18).text_color(theme::rgb(theme::kText));
  input.child(ui::text_input(panel.sf_search()));
  search.child(std::move(input));
  body.child(std::move(search));

  Element rows = ui::div();
  // The scroll handle is a member of the view, so the list keeps its position when a rebuild
  // replaces the elements.
  rows.id("sf-list")
      .mark("sf-list")
      .h(l.list_height)
      .flex_col()
      .overflow_y_scroll()
      .track_scroll(list_scroll_);
  if (list.empty_text) {
    Element empty = ui::div();
    empty.mark("sf-empty").w_full().py(16).flex().justify_center();
    empty.child(widgets::text(*list.empty_text, 12, 18, theme::kTextDim));
    rows.child(std::move(empty));
  }
  const auto app = app_;
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const inst::ProgramRow& r = list.rows[i];
    // A library entry that is no SoundFont has no bank or program to show. It gets an empty
    // element in place of a row, which skips it without dereferencing null.
    const auto* entry_sf = std::get_if<model::Instrument::SoundFont>(&library[r.entry].instrument.value);
    if (entry_sf == nullptr) {
      rows.child(ui::empty());
      continue;
    }
    // Both looks are computed now, for the resting and the hovered row, because the hover handler
    // only swaps in a ready colour.
    const inst::RowLook look = inst::row_look(r.selected, false, colour);
    const inst::RowLook hover = inst::row_look(r.selected, true, colour);
    Element row = ui::div();
    row.id("sf-row", i)
        .mark(fmt::format("sf:{}:{}", entry_sf->bank, entry_sf->program))
        .h(inst::kProgramRowHeight)
        .flex_none()
        .flex()
        .items_center()
        .gap(8)
        .px(8)
        .rounded(4)
        .border(2, theme::rgb(look.border));
    if (look.background) row.bg(tint_color(*look.background));
    // The selected row gets no hover change, so its selection background stays as it is under the
    // pointer.
    if (!r.selected && hover.background) {
      const ui::Color over = tint_color(*hover.background);
      row.hover([over](ui::Style& st) { st.background = over; });
    }
    Element number = ui::div();
    number.w(64).flex_none();
    number.child(widgets::num(r.number, 12, 18, theme::kTextDim));
    row.child(std::move(number));
    Element name = widgets::text(r.name, 12, 18, theme::kText);
    // A zero minimum width lets a long name shrink and be cut; otherwise it could push the group
    // and the check mark out of the row.
    name.flex_1().min_w(0).truncate();
    row.child(std::move(name));
    row.child(widgets::text(r.group, 11, 16, theme::kTextDim));
    if (r.selected) row.child(widgets::icon("check", theme::kText, 14));
    // The click comes after this build, so the handler owns copies of the entry and the channel
    // id. An index into the library span or the `ch` pointer might no longer be valid by then.
    const SoundEntry entry = library[r.entry];
    const model::ChannelId channel = ch->id;
    row.on_click([app, entry, channel](const ui::ClickEvent&, ui::Window&) {
      bool changed = false;
      // `pick_program` tells whether it changed anything, and observers are notified only then,
      // after the update has finished. A click without effect causes no notification.
      app.update([&](AppState& st) { changed = inst::pick_program(st, channel, entry); });
      if (changed) app.notify();
    });
    rows.child(std::move(row));
  }
  body.child(std::move(rows));
  Element footer = widgets::num(list.footer, 11, 16, theme::kTextFaint);
  footer.id("sf-count").mark("sf-count");
  body.child(std::move(footer));
  Element list_card = card("bank / program", panel.module_mark(), {}, std::move(body));
  list_card.w(l.list).mark("module:sf-list");

  Element tune_body = ui::div();
  tune_body.p(12).flex().items_center().gap(16);
  tune_body.child(panel.stacked_field("tune", 112));
  tune_body.child(panel.knob("fine", 88));
  tune_body.child(panel.knob("level", 88));
  Element tune = card("调音与音量", panel.module_mark(), {}, std::move(tune_body));
  // The card has the width given by the layout while its field and knobs have fixed ones, so
  // content that does not fit is cut at the card's edge.
  tune.w(l.tune).mark("module:sf-tune").overflow_hidden();

  Element page = ui::div();
  page.id("soundfont-page").mark("soundfont-page").flex().items_start().gap(16).flex_none();
  page.child(std::move(list_card));
  page.child(std::move(tune));
  return page;
}

}  // namespace tavrin::app::instruments
