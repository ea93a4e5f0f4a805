// Which of a list of timed chords sounds at a tick: the last one in the list whose span holds it.
// Shared by the bass and comping generators. Pure; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/num.hpp"

namespace tavrin::theory {

// Answers "which chord sounds at t" for a fixed list; lists sorted by start (the renderer's) are
// searched by bisection, others one by one.
template <class Timed>
class ChordLookup {
 public:
  explicit ChordLookup(const std::vector<Timed>& chords) : chords_(chords) {
    sorted_ = std::is_sorted(chords.begin(), chords.end(),
                             [](const Timed& a, const Timed& b) { return a.start < b.start; });
  }

  std::optional<std::size_t> at(std::int64_t t) const {
    std::size_t hi = chords_.size();
    if (sorted_) {
      auto it = std::upper_bound(chords_.begin(), chords_.end(), t,
                                 [](std::int64_t x, const Timed& c) { return x < c.start; });
      hi = static_cast<std::size_t>(it - chords_.begin());
    }
    for (std::size_t k = hi; k-- > 0;)
      if (contains(chords_[k], t)) return k;
    return std::nullopt;
  }

  static std::int64_t end_of(const Timed& c) { return base::saturating_add(c.start, c.length); }

 private:
  static bool contains(const Timed& c, std::int64_t t) { return c.start <= t && t < end_of(c); }
  const std::vector<Timed>& chords_;
  bool sorted_ = false;
};

}  // namespace tavrin::theory
