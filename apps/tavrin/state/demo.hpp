// The built-in example song "夜航": 16 bars at 90 BPM in A minor with four drum rows, a bass, electric
// piano chords, a pad and a lead. The application starts around it, the "open example" action loads it and
// the start screen previews it. It is made from a fresh project by one fixed batch of edit operations, the
// same validated path every edit takes.
//
// Threads: pure functions; any thread. No files, no shared state.
#pragma once

#include <string_view>

#include "model/project.hpp"

namespace tavrin::app::demo {

// A new, untitled copy of the example song; every call gives an equal project.
model::Project night_flight();

// The synth instrument of the factory preset `name` with that preset's parameter values; a name without a
// factory preset gives a synth with that name and no parameter values.
model::Instrument synth(std::string_view name);

}  // namespace tavrin::app::demo
