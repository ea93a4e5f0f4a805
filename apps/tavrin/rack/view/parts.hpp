// Pieces the rack view's region files share (internal to the view).
//
// Threads: the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "model/project.hpp"
#include "ui/element.hpp"
#include "widgets/controls.hpp"

namespace tavrin::app::rack::parts {

inline ui::Element label(std::string s, float size, float lh, std::uint32_t c) {
  return widgets::text(std::move(s), size, lh, c);
}

inline const model::PatternRow* row_of(const model::Pattern* p, const model::ChannelId& id) {
  if (p == nullptr) return nullptr;
  auto it = p->rows.find(id);
  return it == p->rows.end() ? nullptr : &it->second;
}

}  // namespace tavrin::app::rack::parts
