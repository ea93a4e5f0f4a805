// Every colour of the application comes from the palette (`widgets/theme.hpp`): no other source under
// apps/tavrin writes a colour as a number.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::app {
namespace {

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool is_word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A 0xRRGGBB literal: "0x" and exactly six hex digits (a `u` suffix allowed), not part of a longer word,
// and not the right side of `&` (the 24-bit mask that strips a colour's top byte).
bool has_rgb_literal(std::string_view line) {
  for (std::size_t at = line.find("0x"); at != std::string_view::npos; at = line.find("0x", at + 2)) {
    if (at > 0 && is_word(line[at - 1])) continue;
    std::size_t end = at + 2;
    while (end < line.size() && is_hex(line[end])) ++end;
    if (end - at - 2 != 6) continue;
    if (end < line.size() && (line[end] == 'u' || line[end] == 'U')) ++end;
    if (end < line.size() && is_word(line[end])) continue;
    std::size_t before = at;
    while (before > 0 && line[before - 1] == ' ') --before;
    if (before > 0 && line[before - 1] == '&') continue;
    return true;
  }
  return false;
}

// `Color{` followed by a number (a colour spelled out channel by channel).
bool has_channel_literal(std::string_view line) {
  for (std::size_t at = line.find("Color{"); at != std::string_view::npos; at = line.find("Color{", at + 6)) {
    std::size_t p = at + 6;
    while (p < line.size() && line[p] == ' ') ++p;
    if (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])) != 0) return true;
  }
  return false;
}

bool has_colour_literal(std::string_view line) {
  return line.find("Color::rgb(") != std::string_view::npos ||
         line.find("Color::rgba(") != std::string_view::npos || has_channel_literal(line) ||
         has_rgb_literal(line);
}

TEST(Palette, ColourLiteralsAreToldFromOtherNumbers) {
  struct Case {
    std::string_view line;
    bool colour;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"p.fill_rect(r, ui::Color::rgb(q.colour));", true},
           {"s.background = Color::rgba(theme::kStrongBorder, 0.5f);", true},
           {".shadow(ui::BoxShadow{ui::Color{0, 0, 0, 82}, {0, 16}, 40, 0})", true},
           {"l.quads.push_back(fill(r, 0x20262D, 0.35f));", true},
           {"in.loop_on ? 0xEDF1F4u : 0xB0BAC5u", true},
           {"{0, 0xe6bd72, 0x7fabda}", true},
           {"return c->color.rgb & 0xFFFFFFu;", false},  // a mask, not a colour
           {"return 0xffffffffu;", false},               // eight digits
           {"std::uint64_t h = 0xcbf29ce484222325ull;", false},
           {"h *= 0x100000001b3ull;", false},
           {"const std::uint8_t top = v >> 24 & 0xff;", false},
           {"ui::Color fill = ui::Color::transparent();", false},
           {"Color{}", false},
           {"p.fill_rect(r, theme::rgb(theme::kBorder));", false},
           {"// Colours are 0xRRGGBB integers", false},
       }) {
    EXPECT_EQ(has_colour_literal(c.line), c.colour) << c.line;
  }
}

TEST(Palette, NoSourceOfTheAppOutsideThePaletteWritesAColour) {
  namespace fs = std::filesystem;
  const fs::path root(TAVRIN_SOURCE_DIR);
  const fs::path palette = root / "apps/tavrin/widgets/theme.hpp";
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "apps/tavrin")) {
    const fs::path& path = entry.path();
    const auto ext = path.extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    if (path.string().find("/tests/") != std::string::npos || fs::equivalent(path, palette)) continue;
    ++files;
    std::ifstream in(path);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (has_colour_literal(line))
        found.push_back(fs::relative(path, root).string() + ":" + std::to_string(n) + ": " + line);
  }
  EXPECT_GT(files, 100u) << "the scan did not find the sources under " << root;
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const auto& f : found) all += f + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace tavrin::app
