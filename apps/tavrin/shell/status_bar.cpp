// The status bar: the status line, the audio output and the agent's chip.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agent/pace.hpp"
#include "agent/pump.hpp"
#include "shell/shell_menus.hpp"
#include "shell/texts.hpp"
#include "shell/view_parts.hpp"
#include "state/commands.hpp"
#include "state/frame.hpp"
#include "state/keymap.hpp"
#include "state/menus.hpp"
#include "ui/bounds.hpp"
#include "ui/live.hpp"
#include "ui/paint.hpp"
#include "widgets/controls.hpp"
#include "widgets/dialog.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/panel.hpp"
#include "widgets/segmented.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::shell::parts {

// The right group is built first and moved in last. It is flex_none, while the left cell takes the
// rest with flex_1, min_w(0) and hidden overflow, so a long status line is truncated instead of
// pushing the audio text and the agent chip out of the bar.
Element Builder::status_bar(const Rect& r) const {
  const StatusText left = status_left(state);
  Element right = ui::div().flex_none().flex().items_center().gap(12);
  // The selection label is added only when there is text for it; without it the group starts with
  // the audio text and has no empty gap.
  if (auto sel = selected_notes_text(state))
    right.child(label(*sel, theme::kText, 12, 18).mark("status-selected"));
  right.child(label(audio_output_text(state.audio_status), theme::kTextDim, 12, 18));
  const AgentStatus st = root.agent().status(has_ai_run(state));
  // The status and the tooltip are both asked with has_ai_run(state), so the chip and its hover
  // text answer for the same state. The tone picks the dot's colour and is capped at 3, so a tone
  // of 5 reads entry 3; the label turns to the error colour at tone 3.
  right.child(ui::div()
                  .id("agent-chip")
                  .mark("agent-chip")
                  .flex()
                  .items_center()
                  .gap(6)
                  .tooltip(root.agent().chip_tooltip(has_ai_run(state)))
                  .child(ui::div().size(6).flex_none().rounded(3).bg(
                      rgb(color::kAgentTone[std::min<int>(st.tone, 3)])))
                  .child(label(st.label, st.tone == 3 ? theme::kError : theme::kTextDim, 12, 18)));
  return place(r)
      .mark("status-bar")
      .bg(rgb(theme::kWindowBg))
      .border_t(1)
      .border_color(rgb(theme::kBorder))
      .flex()
      .items_center()
      .justify_between()
      .px(12)
      .child(ui::div()
                 .mark("status-left")
                 .flex_1()
                 .min_w(0)
                 .overflow_hidden()
                 .child(label(left.text, left.color, 12, 18).truncate()))
      .child(std::move(right));
}

}  // namespace tavrin::app::shell::parts
