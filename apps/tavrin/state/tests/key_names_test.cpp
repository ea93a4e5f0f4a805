/*
 * Checks the text shown for key bindings, then searches the app's own sources for key symbols that
 * such text must not contain. The first test compares whole strings from key_text, so modifier
 * order, capitals and plus signs all count. The second calls nothing from the keymap: it walks two
 * source folders on disk and gathers offending lines, so one run reports them together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "state/keymap.hpp"

namespace tavrin::app {
namespace {

TEST(KeyNames, BindingsReadInThisPlatformsNames) {
  struct Case {
    std::string_view keys, text;
  };
  // Modifier order in the input does not matter: "cmd-alt" and "alt-cmd" both give "Ctrl+Alt". In
  // "cmd--" the last dash is the key itself, while "cmd-" ends at the separator with no key and
  // counts as unreadable.
  for (const auto& c : std::vector<Case>{
           {"cmd-a", "Ctrl+A"},
           {"cmd-shift-z", "Ctrl+Shift+Z"},
           {"shift-alt-cmd-s", "Ctrl+Alt+Shift+S"},
           {"ctrl-a", "Meta+A"},
           {"fn-f12", "Fn+F12"},
           {"b", "B"},
           {"escape", "Esc"},
           {"enter", "Enter"},
           {"space", "Space"},
           {"cmd--", "Ctrl+-"},
           {"cmd-up", "Ctrl+Up"},
           // A modifier named alone, or joined to another, as a hint's "Ctrl 拖动" and "Ctrl+Alt 减去".
           {"cmd", "Ctrl"},
           {"alt", "Alt"},
           {"shift", "Shift"},
           {"cmd-alt", "Ctrl+Alt"},
           {"alt-cmd", "Ctrl+Alt"},
           // Unreadable keystroke text comes back unchanged.
           {"hyper-a", "hyper-a"},
           {"cmd-", "cmd-"},
       }) {
    EXPECT_EQ(key_text(c.keys), c.text) << c.keys;
  }
}

// The key symbols of another platform's keyboard, which no text of ours may show.
TEST(KeyNames, NoSourceOfTheAppWritesAnotherPlatformsKeySymbols) {
  namespace fs = std::filesystem;
  const fs::path root(TAVRIN_SOURCE_DIR);
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const char* dir : {"apps", "libs/ui"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const fs::path& path = entry.path();
      const auto ext = path.extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
      // This file lists the symbols itself, so without the skip the scan would report its own
      // source.
      if (path.string().find("/tests/") != std::string::npos) continue;
      ++files;
      std::ifstream in(path);
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        for (std::string_view symbol : {"⌘", "⌥", "⇧", "⌃", "⎋"}) {
          if (line.find(symbol) != std::string::npos) {
            found.push_back(fs::relative(path, root).string() + ":" + std::to_string(n) + ": " + line);
            // One report per line is enough, even when the line holds several symbols.
            break;
          }
        }
      }
    }
  }
  // With nothing scanned, the list of findings would be empty too and the next check would pass
  // without proving anything.
  EXPECT_GT(files, 100u) << "the scan did not find the sources under " << root;
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const auto& f : found) all += f + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace tavrin::app
