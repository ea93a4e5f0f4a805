// The flows' export dialog.
#include "flows/export_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dialogs/export_form.hpp"
#include "dialogs/modal.hpp"
#include "dialogs/new_project.hpp"
#include "flows/flows.hpp"
#include "flows/parts.hpp"
#include "shell/texts.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"
#include "state/recovery.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {

namespace fs = std::filesystem;
using flow_parts::label;
using flow_parts::on;
using flow_parts::preview_colour;
using theme::rgb;
using ui::Element;

// ---- the export dialog ----

Element ExportView::header() const {
  // The x calls `close_export` directly, while the footer's cancel and close buttons go through
  // `export_cancel`.
  return ui::div()
      .flex()
      .items_start()
      .justify_between()
      .child(ui::div()
                 .flex_col()
                 .gap(4)
                 .child(label("导出", 20, 28, theme::kText).font_weight(600))
                 .child(label("把乐曲渲染成音频文件，或者把音符导出成 MIDI。导出不会改动工程。", 12, 18,
                              theme::kTextDim)))
      .child(modal::close_x("export-x").on_click(on(weak, [](ProjectFlows& s, ui::Window&) {
        s.close_export();
      })));
}

// Format and range.
void ExportView::format_and_range(Element& body) const {
  // The handlers below must not capture `this`, `d` or `st`: the view is a local of
  // `render_export` and is gone by the time of a click. They copy `edit`, which holds a weak
  // pointer and hands the live dialog to the change as `x`.
  const ExportEdit edit{weak};
  // Format.
  Element format_row = ui::div().flex().items_center().gap(12);
  // The segment index and `ExportFormat` are cast into each other, so the labels have to stay in
  // the enum's order. The `true` makes the edit clear a Done phase, after which `footer_row`
  // offers the export button again.
  format_row.child(
      widgets::segmented("export-format", {"WAV", "M4A", "MIDI"}, static_cast<std::size_t>(st.format), 240,
                         32, [edit](std::size_t i, ui::Window& w) {
                           edit([](ExportDialog& x, std::size_t k,
                                   ui::Window&) { x.settings.set_format(static_cast<ExportFormat>(k)); },
                                true)(i, w);
                         }));
  if (st.format == ExportFormat::Aac) format_row.child(label("AAC，适合分享", 12, 18, theme::kTextDim));
  if (st.format == ExportFormat::Midi) {
    format_row.child(widgets::icon("info", theme::kTextDim, 14));
    format_row.child(label("MIDI 不包含音色与效果。", 12, 18, theme::kTextDim));
  }
  body.child(modal::form_row("格式", std::move(format_row), 80));
  // Range.
  Element ranges = ui::div().flex().items_center().gap(24);
  // The position in this table is compared with `st.range` and cast back to `ExportRange` on a
  // click, so the entries must follow the order of the enum. The first string serves as both id
  // and mark, the second is the visible text.
  const std::pair<const char*, const char*> kinds[] = {{"range-whole", "整首"},
                                                       {"range-loop", "循环区间"},
                                                       {"range-custom", "自定义"},
                                                       {"range-section", "段落"}};
  for (std::size_t k = 0; k < 4; ++k) {
    const bool current = static_cast<std::size_t>(st.range) == k;
    // A radio button made of two boxes: 16 px with a corner radius of 8 gives the ring, and the 8
    // px child with a radius of 4 gives the dot for the current choice.
    Element circle = ui::div()
                         .size(16)
                         .flex_none()
                         .rounded(8)
                         .border(1, rgb(current ? theme::kText : theme::kStrongBorder))
                         .bg(rgb(theme::kFieldBg))
                         .flex()
                         .items_center()
                         .justify_center();
    if (current) circle.child(ui::div().size(8).rounded(4).bg(rgb(theme::kText)));
    ranges.child(ui::div()
                     .id(kinds[k].first)
                     .mark(kinds[k].first)
                     .h(28)
                     .flex_none()
                     .flex()
                     .items_center()
                     .gap(8)
                     .cursor(ui::Cursor::Pointer)
                     .child(std::move(circle))
                     .child(label(kinds[k].second, 13, 20, current ? theme::kText : theme::kTextDim))
                     .on_click([edit, k](const ui::ClickEvent& e, ui::Window& w) {
                       edit(
                           [](ExportDialog& x, std::size_t kind, const ui::ClickEvent&, ui::Window&) {
                             // A click on the range already chosen must change nothing. Without
                             // this return, clicking the section range again would set `section`
                             // back to 0 and lose the chip the user had picked.
                             if (static_cast<std::size_t>(x.settings.range) == kind) return;
                             x.settings.range = static_cast<ExportRange>(kind);
                             // A newly chosen range starts at the first section, so an index from
                             // an earlier choice is not carried over.
                             x.settings.section = 0;
                           },
                           false)(k, e, w);
                     }));
  }
  body.child(modal::form_row("范围", std::move(ranges), 80));
  // The section range shows a row of chips, one per section marker, where the other ranges show
  // the start and end fields.
  if (st.range == ExportRange::Section) {
    Element chips = ui::div().flex().items_center().gap(8).overflow_hidden();
    std::size_t index = 0;
    for (const model::Marker& m : project.playlist.markers) {
      if (m.kind != model::MarkerKind::Section) continue;
      // Counts section markers only, so `i` is not the position in `markers`. With a marker of
      // another kind first, then section A, another kind and section B, A gets 0 and B gets 1.
      // `settings.section` holds this number, and code that reads it has to count the same way.
      const std::size_t i = index++;
      Element chip = widgets::field_box();
      chip.id(fmt::format("export-section-{}", i)).mark(fmt::format("export-section-{}", i));
      chip.h(28)
          .flex_none()
          .px(12)
          .gap(6)
          .flex()
          .items_center()
          .justify_center()
          .text_size(13)
          .line_height(20)
          .font_weight(500)
          .whitespace_nowrap();
      // Only the look changes here. The click handler is attached in both cases, and `ExportEdit`
      // drops the click while a job exists.
      if (running) {
        chip.bg(rgb(theme::kDisabledBg)).text_color(rgb(theme::kTextFaint));
      } else {
        chip.text_color(rgb(theme::kText));
        chip.hover([](ui::Style& s) {
          s.background = rgb(theme::kHoverBg);
          s.border_color = rgb(theme::kStrongBorder);
        });
        chip.active([](ui::Style& s) {
          s.background = rgb(theme::kActiveBg);
          s.border_color = rgb(theme::kStrongBorder);
        });
      }
      // Comes after the branch above because it overrides the background set there; the chosen
      // section stays marked while a job runs.
      if (st.section == i) chip.border_color(rgb(theme::kText)).bg(rgb(theme::kActiveBg));
      chip.child(m.name);
      chip.on_click([edit, i](const ui::ClickEvent& e, ui::Window& w) {
        edit(
            [](ExportDialog& x, std::size_t k, const ui::ClickEvent&, ui::Window&) {
              x.settings.range = ExportRange::Section;
              x.settings.section = k;
            },
            false)(i, e, w);
      });
      chips.child(std::move(chip));
    }
    // `range` holds either the resolved pair or an error text, and the error takes the place of
    // the bar and beat display. It must be tested before `first` and `second` are read.
    chips.child(label(range ? fmt::format("{} – {}，结束不含", bar_beat(num, den, range->first),
                                          bar_beat(num, den, range->second))
                            : range.error(),
                      11, 16, theme::kTextDim));
    body.child(modal::form_row("", std::move(chips), 80));
  } else {
    // The fields can be edited only for the custom range and only without a running job. Otherwise
    // they serve as a display.
    const bool custom = st.range == ExportRange::Custom;
    const bool editable = custom && !running;
    // One flag for both fields, because start and end are resolved together. A range that fails to
    // resolve marks the fields only when they can be edited.
    const bool invalid = editable && !range;
    std::string start_text = st.start, end_text = st.end;
    // For a range that is not custom, the fields show what it resolved to. The custom range keeps
    // the user's own text, even when it does not resolve, so typing is never overwritten by a
    // reformatted value.
    if (!custom && range) {
      start_text = bar_beat(num, den, range->first);
      end_text = bar_beat(num, den, range->second);
    }
    body.child(modal::form_row(
        "",
        ui::div()
            .flex()
            .items_center()
            .gap(8)
            .child(label("起始", 12, 18, theme::kTextDim))
            .child(modal::text_field("export-start", d.start_input, invalid, editable, start_text, 120))
            .child(ui::div().w(16).flex_none())
            .child(label("结束", 12, 18, theme::kTextDim))
            .child(modal::text_field("export-end", d.end_input, invalid, editable, end_text, 120))
            .child(label("小节:拍，结束不含", 11, 16, theme::kTextFaint)),
        80));
  }
}

// The rows that depend on the format.
void ExportView::format_rows(Element& body) const {
  const ExportEdit edit{weak};
  // Shared by the WAV and AAC branches. It builds a new element on each call, since a row is
  // handed over to the body when it is added. The seconds are shown with one decimal, so 2 appears
  // as "2.0".
  auto tail_row = [&]() {
    return ui::div()
        .flex_1()
        .flex()
        .items_center()
        .gap(8)
        .child(modal::text_field("export-tail", d.tail_input, d.tail_invalid, !running,
                                 fmt::format("{:.1f}", st.tail_secs), 72))
        .child(label("s", 13, 20, theme::kTextDim))
        .child(label("0–10，步进 0.1", 11, 16, theme::kTextFaint));
  };
  if (st.format == ExportFormat::Wav) {
    // The id `export-rate` is used here and in the AAC branch; only one of the two is built in a
    // render. `rate_segment` gets the format along with the rate because the two formats offer
    // different lists.
    body.child(modal::form_row(
        "采样率",
        widgets::segmented("export-rate", {"44.1 kHz", "48 kHz", "96 kHz"},
                           dialogs::rate_segment(st.format, st.sample_rate), 288, 28,
                           [edit](std::size_t i, ui::Window& w) {
                             edit(
                                 [](ExportDialog& x, std::size_t k, ui::Window&) {
                                   // Must match the labels above entry by entry: segment 1 is "48
                                   // kHz" and stores 48000. The check on `k` keeps the lookup
                                   // inside the three entries.
                                   static constexpr std::uint32_t rates[] = {44100, 48000, 96000};
                                   if (k < 3) x.settings.sample_rate = rates[k];
                                 },
                                 true)(i, w);
                           }),
        80));
    // `bit_depth` stores the segment's index, not a number of bits: 0 is 16-bit PCM, 1 is 24-bit
    // PCM and 2 is 32-bit float. A value outside that range selects no segment instead of a wrong
    // one.
    body.child(modal::form_row(
        "位深",
        widgets::segmented("export-depth", {"16-bit PCM", "24-bit PCM", "32-bit float"},
                           st.bit_depth < 3 ? std::optional<std::size_t>(st.bit_depth) : std::nullopt, 360,
                           28,
                           [edit](std::size_t i, ui::Window& w) {
                             edit(
                                 [](ExportDialog& x, std::size_t k, ui::Window&) {
                                   if (k < 3) x.settings.bit_depth = static_cast<std::uint8_t>(k);
                                 },
                                 true)(i, w);
                           }),
        80));
    // Float output shows the box as unticked but leaves `st.dither` alone. With dither on, going
    // from 24-bit to 32-bit float clears the tick, and going back to 24-bit brings it back.
    const bool float32 = st.bit_depth == 2;
    const bool ticked = st.dither && !float32;
    Element box = ui::div().size(16).rounded(3).flex().items_center().justify_center();
    if (ticked) {
      box.border(1, rgb(theme::kText))
          .bg(rgb(theme::kText))
          .child(widgets::icon("check", theme::kWindowBg, 12));
    } else {
      box.border(1, rgb(theme::kStrongBorder)).bg(rgb(theme::kFieldBg));
    }
    // The 16 px box sits centred in a 24 px one, and the label is part of the same element, so a
    // click on either reaches the handler below.
    Element dither = ui::div()
                         .id("export-dither")
                         .mark("export-dither")
                         .flex()
                         .items_center()
                         .gap(4)
                         .cursor(ui::Cursor::Pointer)
                         .child(ui::div()
                                    .id("export-dither-box")
                                    .mark("export-dither-box")
                                    .size(24)
                                    .flex_none()
                                    .flex()
                                    .items_center()
                                    .justify_center()
                                    .child(std::move(box)))
                         .child(float32 ? label("抖动（32-bit float 不需要）", 13, 20, theme::kTextFaint)
                                        : label("抖动", 13, 20, theme::kText));
    dither.on_click([edit](const ui::ClickEvent& e, ui::Window& w) {
      edit(
          [](ExportDialog& x, const ui::ClickEvent&, ui::Window&) {
            // The element stays clickable for float output, so the depth is tested again here.
            // Otherwise a click would flip the stored choice while the box went on showing no
            // tick.
            if (x.settings.bit_depth != 2) x.settings.dither = !x.settings.dither;
          },
          false)(e, w);
    });
    // Tail and dither share one row; dither exists for WAV only, and the AAC branch adds the tail
    // row alone.
    body.child(modal::form_row("尾音",
                               ui::div()
                                   .flex_1()
                                   .flex()
                                   .items_center()
                                   .child(tail_row())
                                   .child(ui::div().flex_1())
                                   .child(std::move(dither)),
                               80));
  } else if (st.format == ExportFormat::Aac) {
    body.child(modal::form_row("采样率",
                               widgets::segmented("export-rate", {"44.1 kHz", "48 kHz"},
                                                  dialogs::rate_segment(st.format, st.sample_rate), 192, 28,
                                                  [edit](std::size_t i, ui::Window& w) {
                                                    edit(
                                                        [](ExportDialog& x, std::size_t k, ui::Window&) {
                                                          // With two segments no table is needed: index 0
                                                          // stores 44100 and any other index 48000.
                                                          x.settings.sample_rate = k == 0 ? 44100 : 48000;
                                                        },
                                                        true)(i, w);
                                                  }),
                               80));
    body.child(modal::form_row(
        "码率",
        ui::div()
            .flex()
            .items_center()
            .gap(12)
            .child(widgets::segmented("export-kbps", {"128 kbps", "192 kbps", "256 kbps"},
                                      dialogs::bitrate_segment(st.bitrate_kbps), 288, 28,
                                      [edit](std::size_t i, ui::Window& w) {
                                        edit(
                                            [](ExportDialog& x, std::size_t k, ui::Window&) {
                                              // The same pairing as for the WAV rates: the entries
                                              // follow the labels, so segment 2 stores 256, and
                                              // the check on `k` guards the lookup.
                                              static constexpr std::uint32_t kbps[] = {128, 192, 256};
                                              if (k < 3) x.settings.bitrate_kbps = kbps[k];
                                            },
                                            true)(i, w);
                                      }))
            .child(label("固定码率", 11, 16, theme::kTextFaint)),
        80));
    body.child(modal::form_row("尾音", tail_row(), 80));
  } else {
    // MIDI has nothing to set in this part of the form. Its rows are plain labels, and neither
    // `edit` nor `tail_row` is used.
    body.child(modal::form_row("MIDI", label("标准 MIDI 文件（SMF 格式 1）", 13, 20, theme::kText), 80));
    body.child(
        modal::form_row("轨道", label("每个通道一条 MIDI 轨，第一条含速度与拍号", 13, 20, theme::kText), 80));
    body.child(
        modal::form_row("说明", label("MIDI 不包含音色与效果，只有音符", 13, 20, theme::kTextDim), 80));
  }
}

// File and duration.
void ExportView::file_rows(Element& body) const {
  // Until a path is chosen both strings are empty and the box is drawn without text. A path such
  // as /music/song.wav splits into "song.wav" and the folder "/music".
  const std::string file_name = st.path ? st.path->filename().string() : std::string();
  const std::string folder = st.path ? tilde(st.path->parent_path()) : std::string();
  Element path_box = widgets::field_box();
  path_box.id("export-path").mark("export-path").flex_1().min_w(0).h(28).px(8).gap(8).flex().items_center();
  // The name keeps its full width and the folder beside it gives way, so a long path loses the end
  // of its folder first. The tip around the box carries the folder text uncut.
  path_box.child(label(file_name, 13, 20, theme::kText).flex_none());
  path_box.child(ui::div()
                     .flex_1()
                     .min_w(0)
                     .truncate()
                     .text_size(12)
                     .line_height(18)
                     .text_color(rgb(theme::kTextFaint))
                     .child(folder));
  Element file_row =
      ui::div().flex_1().flex().items_center().gap(8).child(widgets::tip(std::move(path_box), folder));
  Element choose = modal::secondary("export-choose", "选择…", !running, 88, 28);
  // This click goes through `on`, not through `ExportEdit`, so nothing would drop it during a job.
  // That is why the handler is attached only when none is running.
  if (!running) choose.on_click(on(weak, [](ProjectFlows& s, ui::Window&) { s.choose_export_path(false); }));
  file_row.child(std::move(choose));
  body.child(modal::form_row("文件", std::move(file_row), 80));
  // The text is worked out from the settings and the project, not from the `range` already
  // resolved in this view.
  body.child(modal::form_row(
      "时长",
      widgets::num(dialogs::export_duration_text(st, project), 13, 20, theme::kText).mark("export-duration"),
      80));
}

// Called through the dialog slot set in `attach`; an empty result means that no export dialog is
// drawn. The content is built anew on each call from the dialog's current state.
std::optional<Element> ProjectFlows::render_export(ui::Size vp) {
  if (!export_dialog) return std::nullopt;
  ExportDialog& d = *export_dialog;
  const model::Project& project = state().project();
  // The values follow the order of the fields in `ExportView`. The last two have the same type, so
  // swapping them would compile and give wrong bar and beat texts. Job state, range and blocker
  // are read once here, so all rows of one render agree. The view refers into `export_dialog` and
  // must not outlive this call.
  const ExportView view{self_,
                        d,
                        d.settings,
                        project,
                        d.job.has_value(),
                        d.settings.resolve_range(project),
                        export_blocker(),
                        project.meter.numerator,
                        project.meter.denominator};
  Element content = ui::div().flex_col().size_full();
  content.child(view.header());
  Element body = ui::div().mt(12).flex_col().gap(8);
  view.format_and_range(body);
  view.format_rows(body);
  view.file_rows(body);
  content.child(std::move(body));
  // Takes up the height the form leaves over. The dialog's size is fixed and the number of rows
  // varies with format and range, so this keeps the phase line and footer at the bottom.
  content.child(ui::div().flex_1());
  content.child(view.phase_area());
  content.child(view.footer_row());
  return modal::modal("export-dialog", std::move(content), 560, 596, vp.width, vp.height);
}

}  // namespace tavrin::app::shell
