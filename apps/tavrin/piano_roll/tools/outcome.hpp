// What became of a tool's or batch edit's change, as the piano roll's edit functions report it.
//
// Threads: plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::app::piano_roll {

// Applied: the edit went through. Unchanged: there was nothing to change, so no edit was sent.
// Refused: the project refused the edit; the edit path's "无法修改：…" status stays, so a command
// writes no status of its own for it.
enum class Outcome : std::uint8_t { Applied, Unchanged, Refused };

// The outcome of a change of `planned` notes (0: nothing was sent) whose edit reported `ok`.
constexpr Outcome outcome_of(std::size_t planned, bool ok) noexcept {
  if (planned == 0) return Outcome::Unchanged;
  return ok ? Outcome::Applied : Outcome::Refused;
}

}  // namespace tavrin::app::piano_roll
