// Replaying a playlist scene onto the canvas: clip bodies, hatching, curves and labels.
//
// Threads: the UI thread (inside the canvas's paint).
#pragma once

#include "playlist/scene.hpp"
#include "ui/paint.hpp"

namespace tavrin::app::playlist {

void paint_scene(const Scene& scene, ui::Bounds b, ui::Painter& p);

}  // namespace tavrin::app::playlist
