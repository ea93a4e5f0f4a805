// The mixer's typing box for a fader value and the strip rename box, and opening its menus.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "dialogs/preset_menu.hpp"
#include "mixer/knobs.hpp"
#include "mixer/menus.hpp"
#include "mixer/view/mixer_view.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

// Whether typing can start is left to start_fader_typing: an empty result leaves the box, the
// focus and the screen as they were. Otherwise its text is loaded and fully selected, so the first
// key typed replaces it.
void MixerView::start_typing_fader(MixerTrackRef ref) {
  const std::optional<std::string> text = ps.start_fader_typing(state_.read(), ref);
  if (!text) return;
  value_input_.update([&](ui::TextInput& t) {
    t.set_text(*text);
    t.select_all();
  });
  value_input_.notify();
  if (window_ != nullptr) window_->focus(value_input_.read().focus_handle());
  redraw();
}

void MixerView::start_rename(MixerTrackRef ref) {
  ps.start_rename(state_.read(), ref);
  // An unset renaming is the one sign that the rename did not start, so the box must not be filled
  // or focused.
  if (!ps.renaming) return;
  rename_input_.update([&](ui::TextInput& t) {
    t.set_text(track_title(state_.read().project().mixer, ref));
    t.select_all();
  });
  rename_input_.notify();
  if (window_ != nullptr) window_->focus(rename_input_.read().focus_handle());
  redraw();
}

void MixerView::commit_rename() {
  if (!ps.renaming) return;
  // Copied out because the reset on the next line destroys the value inside the optional.
  const MixerTrackRef ref = *ps.renaming;
  ps.renaming.reset();
  const std::string text(base::trim(rename_input_.read().text()));
  // Trimming comes before this comparison, so adding only outer spaces to a title makes no edit.
  if (text != track_title(state_.read().project().mixer, ref)) {
    state_.update([&](AppState& s) { ps.commit_rename(s, ref, text); });
    state_.notify();
  }
  focus_back();
  redraw();
}

void MixerView::commit_value(bool keep_open) {
  if (!ps.fader_typing) return;
  const std::string text = value_input_.read().text();
  bool ended = false;
  state_.update([&](AppState& s) { ended = ps.commit_typed(s, text, keep_open); });
  state_.notify();
  // Focus returns only once commit_typed reports the end of typing; until then the box keeps it.
  if (ended) focus_back();
  redraw();
}

// The text in the box is not read here, so whatever was typed is dropped without an edit.
void MixerView::stop_typing() {
  ps.stop_typing();
  focus_back();
  redraw();
}

void MixerView::open_menu(MixerMenu menu) {
  ps.menu = std::move(menu);
  redraw();
}

}  // namespace tavrin::app::mixer
