// Images as plain RGBA pixels: decoded pictures for `img` elements and the rendered window image that
// tests sample.
//
// Threads: an image is a value; `load_image` may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.hpp"

namespace tavrin::ui {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom

  // The pixel at (x, y); transparent black outside the image.
  Color pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const auto* p =
        &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
              4];
    return {p[0], p[1], p[2], p[3]};
  }
};

using ImagePtr = std::shared_ptr<const Image>;

// Decodes a PNG or JPEG file (by content). None when the file cannot be read or decoded.
std::optional<ImagePtr> load_image(const std::string& path);
// Same, from bytes.
std::optional<ImagePtr> decode_image(const std::string& bytes);
// Encodes as PNG into a file; false on failure.
bool save_png(const Image& image, const std::string& path);

}  // namespace tavrin::ui
