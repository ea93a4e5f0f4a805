// What the panel's source files share: the visitor for drag kinds and the lookup of a pattern clip.
#pragma once

#include "model/project.hpp"

namespace tavrin::app::playlist::detail {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

inline const model::PatternClip* pattern_clip(const model::Project& p, const model::ClipId& id) {
  for (const auto& c : p.playlist.clips)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace tavrin::app::playlist::detail
