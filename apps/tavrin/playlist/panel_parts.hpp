// What the panel's source files share: the lookup of a pattern clip.
#pragma once

#include "model/project.hpp"

namespace tavrin::app::playlist::detail {

inline const model::PatternClip* pattern_clip(const model::Project& p, const model::ClipId& id) {
  for (const auto& c : p.playlist.clips)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace tavrin::app::playlist::detail
