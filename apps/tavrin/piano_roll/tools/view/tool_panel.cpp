/*
 * Builds the tool panel as a new element tree on each call, working out the preview, the summary
 * line and, when the tool can be applied, the plan from the settings and the target. Copies of the
 * settings and callbacks go into one shared frame that the handlers hold. A control changes a copy
 * of those settings and sends it to the owner; the panel shows the change only once the owner
 * builds it again. Applying hands over the plan made for this frame. A scrim around the panel
 * catches presses outside it.
 */
#include "piano_roll/tools/view/tool_panel.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::piano_roll::tools::view {

namespace {

namespace th = theme;

using theme::rgb;

// Shared by the frame's handlers: the settings the panel was built from and the owner's callbacks.
struct Frame {
  // A copy, because the handlers run after tool_panel has returned and must not depend on the
  // pointers in PanelArgs.
  ToolSettings settings;
  PanelCallbacks callbacks;

  // Like close, does nothing when the owner left the callback empty.
  void change(ToolSettings next, ui::Window& w) const {
    if (callbacks.changed) callbacks.changed(next, w);
  }
  void close(ui::Window& w) const {
    if (callbacks.close) callbacks.close(w);
  }
};
using FramePtr = std::shared_ptr<const Frame>;

ui::Element segmented_control(const FramePtr& f, const Segmented& seg) {
  std::vector<std::string> labels;
  labels.reserve(seg.options.size());
  for (const SegOption& o : seg.options) labels.push_back(o.label);
  return widgets::segmented(seg.id, labels, seg.selected, Segmented::kWidth, Segmented::kHeight,
                            [f, id = seg.id](std::size_t index, ui::Window& w) {
                              // Each change starts from the frame's settings, so the owner has to
                              // rebuild the panel before a second change can build on the first.
                              ToolSettings next = f->settings;
                              // The owner hears of the choice only when choose returns true.
                              if (choose(next, id, index)) f->change(next, w);
                            });
}

// A labelled button with its probe id; the buttons of the panel's last row are 32 px high, the seed
// row's keep the row's 28.
ui::Element panel_button(std::string_view id, std::string_view probe_id, std::string label, bool enabled,
                         std::function<void(ui::Window&)> on_click, float height = 32) {
  ui::Element b = widgets::button(std::string(id), std::move(label), enabled);
  b.h(height).mark(std::string(probe_id));
  // A disabled button gets no handler at all. The apply button relies on this, since its handler
  // dereferences a plan that is empty when it is disabled.
  if (enabled)
    b.on_click([on_click = std::move(on_click)](const ui::ClickEvent&, ui::Window& w) { on_click(w); });
  return b;
}

ui::Element seed_control(const FramePtr& f, const SeedControl& seed) {
  ui::Element row = ui::div();
  row.flex().items_center().gap(8).flex_none();
  row.child(widgets::num(seed.text, 13, 20, th::kText));
  row.child(panel_button(
      kSeedNextId, kSeedNextProbe, "换一个", true,
      [f](ui::Window& w) {
        // The frame is const and shared by all the handlers, so the new seed goes into a copy. Two
        // clicks with a rebuild between them take seed 1 to 3.
        ToolSettings next = f->settings;
        next_seed(next);
        f->change(next, w);
      },
      28));
  row.child(panel_button(
      kSeedResetId, kSeedResetProbe, "重置", seed.reset_enabled,
      [f](ui::Window& w) {
        ToolSettings next = f->settings;
        reset_seed(next);
        f->change(next, w);
      },
      28));
  return row;
}

ui::Element setting_row(const FramePtr& f, const SettingRow& r) {
  ui::Element row = ui::div();
  row.h(28).flex_none().flex().items_center().justify_between();
  row.child(widgets::text(r.label, 13, 20, th::kTextDim));
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The last branch takes whatever is neither Segmented nor GridText, so a new type in the
        // variant would end up in seed_control.
        if constexpr (std::is_same_v<T, Segmented>) {
          row.child(segmented_control(f, c));
        } else if constexpr (std::is_same_v<T, GridText>) {
          row.child(widgets::text(c.text, 13, 20, th::kText));
        } else {
          row.child(seed_control(f, c));
        }
      },
      r.control);
  return row;
}

// The preview box and its canvas; the rectangles are laid out against the canvas's own size.
ui::Element preview_box(std::shared_ptr<const ToolPreview> preview,
                        std::optional<std::uint32_t> channel_rgb) {
  // Painting happens after tool_panel has returned, so the lambda keeps the preview alive through
  // its own shared pointer.
  ui::Element canvas = ui::canvas(nullptr, [preview, channel_rgb](ui::Bounds b, ui::Painter& p, ui::Window&) {
    // The rectangles are relative to the canvas, hence the added b.x and b.y. They are painted in
    // order, so a moved note covers the part of the original it overlaps.
    for (const PreviewRect& r : preview_rects(*preview, b.width, b.height, channel_rgb))
      p.quad({b.x + r.x, b.y + r.y, r.w, r.h}, rgb(r.rgb), ui::Corners::all(1));
  });
  canvas.id(std::string(kPreviewId)).mark(std::string(kPreviewId)).w_full().h(96);
  ui::Element box = ui::div();
  box.w_full().h(96).flex_none().rounded(4).bg(rgb(kPreviewBackground)).overflow_hidden();
  box.child(std::move(canvas));
  return box;
}

}  // namespace

ui::Element tool_panel(const PanelArgs& args, PanelCallbacks callbacks) {
  // Static because settings below may refer to it for the whole call.
  static const ToolSettings kDefaults;
  const ToolSettings& settings = args.settings != nullptr ? *args.settings : kDefaults;
  auto frame = std::make_shared<Frame>();
  frame->settings = settings;
  frame->callbacks = std::move(callbacks);
  const FramePtr f = frame;

  // Without a target there is nothing to preview and nothing to apply.
  auto shown = std::make_shared<ToolPreview>();
  // Empty means there is nothing to apply. It decides whether the button is enabled, has its
  // border and may run its handler.
  std::optional<ToolPlan> plan;
  std::string line;
  if (args.input != nullptr) {
    *shown = preview(args.kind, settings, *args.input);
    // Made from the same settings and input as the preview, so what is applied belongs to what is
    // shown. The tools:: prefix is needed because the local variable hides the function's name.
    if (apply_enabled(args.kind, *shown)) plan = tools::plan(args.kind, settings, *args.input);
    line = summary(args.kind, settings, *args.input);
  } else {
    const Selection none;
    line = summary(args.kind, settings, ToolInput{.row = {}, .selection = none});
  }

  const PanelBox box = panel_box(args.kind, args.at.x, args.at.y, args.viewport.width, args.viewport.height);
  ui::Element panel = ui::div();
  panel.id(std::string(kPanelId)).mark(std::string(kPanelProbe));
  panel.absolute().left(box.left).top(box.top).w(box.width).p(16).flex_col().gap(8);
  panel.bg(rgb(th::kPanelBg)).border(1, rgb(th::kStrongBorder)).rounded(4);
  panel.shadow(ui::BoxShadow{theme::kDropShadow, {0, 8}, 24, 0}).occlude();
  // The panel is a child of the scrim, so without this a left press on it would bubble up to the
  // scrim's handler and close the panel.
  panel.on_mouse_down(ui::MouseButton::Left,
                      [](const ui::MouseDownEvent&, ui::Window& w) { w.stop_propagation(); });

  ui::Element title = widgets::text(std::string(tool_title(args.kind)), 14, 20, th::kText);
  title.font_weight(600);
  panel.child(std::move(title));
  panel.child(widgets::text(std::move(line), 12, 18, th::kTextDim));
  const std::uint8_t snap = args.input != nullptr ? args.input->snap : std::uint8_t{2};
  for (const SettingRow& r : setting_rows(args.kind, settings, snap)) panel.child(setting_row(f, r));
  panel.child(preview_box(shown, args.channel_rgb));

  ui::Element buttons = ui::div();
  buttons.flex().justify_end().items_center().gap(8).pt(4).flex_none();
  // Offered only while a stamp is armed, and only in the chord tool.
  if (args.kind == ToolKind::Chord && settings.stamp) {
    buttons.child(panel_button(kStampOffId, kStampOffProbe, "关闭印章", true, [f](ui::Window& w) {
      ToolSettings next = f->settings;
      next.stamp.reset();
      // The owner gets the settings without the stamp first and is then asked to close; the song
      // is not touched.
      f->change(next, w);
      f->close(w);
    }));
  }
  // Takes up the free width, which keeps the stamp button at the left and the other two at the
  // right.
  buttons.child(ui::div().flex_1());
  buttons.child(panel_button(kCancelId, kCancelProbe, "取消", true, [f](ui::Window& w) { f->close(w); }));
  // Holds its own copy of the plan. It doesn't call close, so the owner's apply callback has to
  // clear the open panel itself.
  ui::Element apply = panel_button(kApplyId, kApplyProbe, "应用", plan.has_value(), [f, plan](ui::Window& w) {
    if (f->callbacks.apply) f->callbacks.apply(*plan, w);
  });
  if (plan) apply.border(1, rgb(th::kApplyBorder));
  buttons.child(std::move(apply));
  panel.child(std::move(buttons));

  // The scrim takes every press outside the panel: nothing under it sees the press, and a left press
  // closes the panel.
  ui::Element scrim = ui::div();
  scrim.id(std::string(kScrimId)).mark(std::string(kScrimId)).w(args.viewport.width).h(args.viewport.height);
  // Relative, so that the panel's absolute left and top count from the scrim's corner.
  scrim.relative().occlude();
  // Only the left button has a handler here, so a right press outside is blocked by the scrim but
  // leaves the panel open.
  scrim.on_mouse_down(ui::MouseButton::Left, [f](const ui::MouseDownEvent&, ui::Window& w) {
    w.stop_propagation();
    f->close(w);
  });
  scrim.child(std::move(panel));
  scrim.deferred(kToolPanelLayer);
  return scrim;
}

}  // namespace tavrin::app::piano_roll::tools::view
