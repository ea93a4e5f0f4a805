// Small pieces the panel's view files share.
//
// Threads: the UI thread.
#pragma once

#include <string>

#include "ui/element.hpp"

namespace tavrin::app::device {

// The on/off switch: 28 × 16, fully rounded, the 10 px thumb at the right end when on; marked `id`.
ui::Element switch_box(const std::string& id, bool on);

}  // namespace tavrin::app::device
