// The notes, lane and curve-shape menus of the piano roll: their rows come from the tools' menu models
// (`tools/menus.hpp`); `Panel::run_menu_action` carries out a chosen row (panel.hpp).
#pragma once

#include "piano_roll/panel.hpp"
#include "piano_roll/tools/menus.hpp"
