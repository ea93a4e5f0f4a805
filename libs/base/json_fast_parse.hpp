// A fast path for parsing large, well-formed JSON documents (project files) into the same tree that
// parse_json builds. It takes on only what it can decide quickly and exactly; for anything else (any
// fault, a repeated key, a number out of range, nesting past the limit) it gives none, and the caller
// runs parse_json, which then produces the tree or the precise fault with its line and column.
//
// Any thread; no shared state; never throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json_read.hpp"

namespace tavrin::base {

// The tree parse_json(text, {.max_depth = max_depth}) gives, or none (then call parse_json).
std::optional<Json> parse_json_fast(std::string_view text, std::size_t max_depth);

}  // namespace tavrin::base
