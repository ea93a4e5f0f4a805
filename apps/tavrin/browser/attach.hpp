// Puts the sound browser into the main window: the side panel's slot draws it, Escape closes its row
// menu, and until the channel rack brings its own drop targets a sound dropped on the rack's area adds
// a channel.
//
// Threads: the UI thread.
#pragma once

#include <memory>

#include "browser/view.hpp"
#include "shell/root_view.hpp"
#include "state/sound_entry.hpp"
#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/window.hpp"

namespace tavrin::app::browser {

// Creates the browser over the root's application state and `library`, and plugs it in. Call after
// `shell::install`. The returned entity lives as long as the slots hold it.
ui::Entity<BrowserView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window,
                               std::shared_ptr<const SoundProvider> library);

// Wraps an area so that a `SoundDrag` released over it adds a channel named after the sound with its
// instrument (one undo step "添加通道"), highlighted while a sound is dragged over it.
ui::Element sound_drop_area(ui::Element area, const ui::Entity<AppState>& state);

}  // namespace tavrin::app::browser
