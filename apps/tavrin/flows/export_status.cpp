// The export dialog's phase line and footer.
#include <fmt/format.h>

#include <algorithm>

#include "dialogs/export_form.hpp"
#include "dialogs/modal.hpp"
#include "flows/export_view.hpp"
#include "flows/flows.hpp"
#include "flows/parts.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"
#include "ui/application.hpp"
#include "widgets/controls.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell {

namespace fs = std::filesystem;
using flow_parts::label;
using flow_parts::on;
using flow_parts::preview_colour;
using theme::rgb;
using ui::Element;

// The strip is 30 px high in every phase, Idle included, so the rows around it do not move when a
// job starts or ends. What it shows depends on `d.phase.kind` alone, not on `running`.
Element ExportView::phase_area() const {
  Element phase = ui::div().h(30).flex_none().flex_col().justify_center();
  switch (d.phase.kind) {
    case ExportPhase::Kind::Idle:
      break;
    case ExportPhase::Kind::Running:
      // The fill's width is percent * 512 / 100, so 25 gives 128 px and 100 fills the track. That
      // 512 repeats the track's own `.w(512)`, and the two have to change together. Nothing here
      // clamps the percentage, so the bar relies on it being between 0 and 100.
      phase.gap(6)
          .child(ui::div()
                     .id("export-progress")
                     .mark("export-progress")
                     .w(512)
                     .h(6)
                     .rounded(3)
                     .bg(rgb(theme::kFieldBg))
                     .child(ui::div()
                                .h_full()
                                .rounded(3)
                                .bg(rgb(theme::kAccent))
                                .w(static_cast<float>(d.phase.percent) * 512.0f / 100.0f)))
          .child(ui::div()
                     .flex()
                     .justify_between()
                     .child(label(d.phase.writing ? "正在写入文件" : "正在导出", 12, 18, theme::kTextDim))
                     .child(widgets::num(fmt::format("{}%", d.phase.percent), 12, 18, theme::kText)
                                .mark("export-percent")));
      break;
    case ExportPhase::Kind::Failed:
      // A flex child does not normally shrink below the width of its text. `min_w(0)` lifts that
      // limit, so `truncate` can cut a long reason instead of the row growing past the dialog.
      phase.child(ui::div()
                      .mark("export-failed")
                      .flex()
                      .items_center()
                      .gap(8)
                      .child(widgets::icon("circle-alert", theme::kError, 16))
                      .child(ui::div()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(12)
                                 .line_height(18)
                                 .text_color(rgb(theme::kError))
                                 .child(fmt::format("导出失败：{}", d.phase.reason))));
      break;
    case ExportPhase::Kind::Done:
      // `tilde` changes the path for display only; the buttons in `footer_row` work with the
      // unaltered `d.phase.path`.
      phase.child(ui::div()
                      .mark("export-done")
                      .flex()
                      .items_center()
                      .gap(8)
                      .child(widgets::icon("check", theme::kSuccess, 16))
                      .child(label("导出完成", 13, 20, theme::kText).font_weight(500))
                      .child(ui::div()
                                 .min_w(0)
                                 .truncate()
                                 .text_size(12)
                                 .line_height(18)
                                 .text_color(rgb(theme::kTextDim))
                                 .child(tilde(d.phase.path))));
      break;
  }
  return phase;
}

// Done gets its own set of buttons (reveal, copy path, close); the other phases share cancel and
// export. The reason element is added even when it is empty, because its `flex_1` takes the free
// width and keeps the buttons at the right edge.
Element ExportView::footer_row() const {
  Element footer = ui::div().mt(8).h(32).flex_none().flex().items_center().gap(12);
  Element reason = ui::div().flex_1().min_w(0);
  // The blocker is spelled out only where the user could act on it by starting or retrying an
  // export. During Running it stays hidden, though it still counts towards `enabled` below.
  if (blocker && (d.phase.kind == ExportPhase::Kind::Idle || d.phase.kind == ExportPhase::Kind::Failed)) {
    reason.child(ui::div()
                     .mark("export-reason")
                     .min_w(0)
                     .truncate()
                     .text_size(12)
                     .line_height(18)
                     .text_color(rgb(theme::kError))
                     .child(*blocker));
  }
  footer.child(std::move(reason));
  Element buttons = ui::div().flex().items_center().gap(8);
  if (d.phase.kind == ExportPhase::Kind::Done) {
    // Copied, and captured by value below, because the handlers run after this render, when
    // `d.phase` may have been reset or the dialog closed.
    const fs::path done = d.phase.path;
    buttons.child(modal::secondary("export-reveal", kRevealLabel, true, kRevealWidth, 32)
                      .on_click(on(weak, [done](ProjectFlows& s, ui::Window&) { s.reveal(done); })));
    buttons.child(modal::secondary("export-copy-path", "复制文件路径", true, 112, 32)
                      .on_click(on(weak, [done](ProjectFlows& s, ui::Window& w) {
                        w.write_clipboard(done.string());
                        s.state().say("已复制文件路径");
                        s.notify();
                      })));
    // Close, Cancel and the Escape hook set in `ProjectFlows::attach` all go through
    // `export_cancel`. The result it returns is for that hook and is dropped by the buttons.
    buttons.child(modal::primary("export-close", "关闭", true, 112, 32)
                      .on_click(on(weak, [](ProjectFlows& s, ui::Window&) { (void)s.export_cancel(); })));
  } else {
    buttons.child(modal::secondary("export-cancel", "取消", true, 64, 32)
                      .on_click(on(weak, [](ProjectFlows& s, ui::Window&) { (void)s.export_cancel(); })));
    // `running` comes from `d.job`, not from the phase. After a failure with no job left and no
    // blocker the button is therefore enabled again, and the export can be retried.
    const bool enabled = !blocker && !running;
    Element go = ui::div();
    go.id("export-go")
        .w(112)
        .h(32)
        .flex_none()
        .flex()
        .items_center()
        .justify_center()
        .rounded(4)
        .text_size(13)
        .line_height(20)
        .font_weight(500)
        .whitespace_nowrap();
    // Hover and pressed colours are set only on the enabled button, so the disabled one does not
    // change under the pointer.
    if (enabled) {
      go.bg(rgb(theme::kAccent)).text_color(rgb(theme::kOnAccent));
      go.hover([](ui::Style& s) { s.background = rgb(theme::kAccentHover); });
      go.active([](ui::Style& s) { s.background = rgb(theme::kAccentPressed); });
    } else {
      go.bg(rgb(theme::kDisabledBg)).border(1, rgb(theme::kBorder)).text_color(rgb(theme::kTextFaint));
    }
    go.child(dialogs::export_button_label(st.format, d.phase.kind == ExportPhase::Kind::Failed))
        .mark("export-go");
    go.on_click(on(weak, [](ProjectFlows& s, ui::Window&) { s.start_export(); }));
    buttons.child(std::move(go));
  }
  footer.child(std::move(buttons));
  return footer;
}

}  // namespace tavrin::app::shell
