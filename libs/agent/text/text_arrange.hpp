// The arrangement text of the playlist as the agent text views print it: section marker lines
// ("## Intro @1") followed by one line per playlist track that holds pattern clips
// ("1: p1 x4 | _ | p2@9:3"). The project overview and the revision differences print these lines; the
// arrange tool reads the same form back.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/project.hpp"

namespace tavrin::agent::arrange {

// A position as the bar alone ("3"), bar and beat ("3:3") or bar, beat and tick ("3:3:240"), bars and
// beats counted from 1. A numerator or denominator of 0 counts as 1.
std::string position_text(std::uint8_t numerator, std::uint8_t denominator, model::Ticks ticks);

// The playlist as arrangement text lines: section marker lines in marker order (loop-start markers left
// out), then one line per playlist track with at least one pattern clip. No lines for an empty playlist.
std::vector<std::string> write(const model::Project& project);

}  // namespace tavrin::agent::arrange
