// The widgets' window-free laws: colour mixing, the number field's shown text, drag law and typed-text
// reader, the popup menu's cursor and panel placement, segment widths, and the asset source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "widgets/assets.hpp"
#include "widgets/geometry.hpp"
#include "widgets/menu_model.hpp"
#include "widgets/num_laws.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using widgets::MenuCursor;
using widgets::MenuEntries;
using widgets::MenuEntry;

// The weight belongs to the first colour: 1 returns it unchanged and 0 returns the second.
TEST(Theme, MixRoundsHalvesAwayAndKeepsEnds) {
  EXPECT_EQ(theme::mix_rgb(0xffffff, 0x000000, 0.5f), 0x808080u);  // 127.5 → 128
  EXPECT_EQ(theme::mix_rgb(0x123456, 0xabcdef, 1.0f), 0x123456u);
  EXPECT_EQ(theme::mix_rgb(0x123456, 0xabcdef, 0.0f), 0xabcdefu);
  EXPECT_EQ(theme::mix_rgb(0xff0000, 0x000000, 2.0f), 0xff0000u);   // limited to 255
  // Red becomes 255 × -1 = -255 and is raised to 0; green becomes 255 × 2 = 510 and is cut to 255.
  EXPECT_EQ(theme::mix_rgb(0xff0000, 0x00ff00, -1.0f), 0x00ff00u);  // negatives give 0
  const theme::Hsla grey = theme::mixc(0xffffff, 0x000000, 0.5f);
  // The mix is rounded to whole channel values before it is converted, so the lightness is 128/255
  // and not exactly one half.
  EXPECT_FLOAT_EQ(grey.l, 128.0f / 255.0f);
  EXPECT_EQ(grey.s, 0.0f);
  EXPECT_EQ(grey.h, 0.0f);
  EXPECT_EQ(grey.a, 1.0f);
}

TEST(Theme, HslOfPaletteColours) {
  struct Case {
    std::uint32_t rgb;
    // All three run from 0 to 1; the hue is a fraction of a full turn, so green is 1/3 and not
    // 120.
    float h, s, l;
  };
  // For 0xff00ff the hue term is (0 − 255)/255 = −1, which wraps to 5 and gives 5/6. White, black
  // and greys have equal channels, so hue and saturation must come out as 0 without dividing by
  // zero.
  const std::vector<Case> cases = {
      {0xff0000, 0.0f, 1.0f, 0.5f},
      {0x00ff00, 1.0f / 3.0f, 1.0f, 0.5f},
      {0x0000ff, 2.0f / 3.0f, 1.0f, 0.5f},
      {0xff00ff, 5.0f / 6.0f, 1.0f, 0.5f},  // red is the maximum: (g − b) negative wraps by 6
      {0xffffff, 0.0f, 0.0f, 1.0f},
      {0x000000, 0.0f, 0.0f, 0.0f},
      // #3d4a57: max b = 87, min r = 61 → l = 148/510, s = 26/148, h = (4 + (61−74)/26)/6
      {0x3d4a57, (4.0f - 13.0f / 26.0f) / 6.0f, 26.0f / 148.0f, 148.0f / 510.0f},
  };
  for (const Case& c : cases) {
    const theme::Hsla v = theme::to_hsla(c.rgb);
    EXPECT_NEAR(v.h, c.h, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(v.s, c.s, 1e-6) << std::hex << c.rgb;
    EXPECT_NEAR(v.l, c.l, 1e-6) << std::hex << c.rgb;
  }
}

TEST(NumSpec, ShownText) {
  EXPECT_EQ(widgets::shown_text(widgets::kTempoSpec, 120), "120.00 BPM");
  EXPECT_EQ(widgets::shown_text(widgets::kSwingSpec, 25), "25%");
  EXPECT_EQ(widgets::shown_text(widgets::kTempoSpec, 120.375), "120.38 BPM");  // exact binary value ties up
  // `value_text` is the number alone, while `shown_text` adds the unit. The unit brings its own
  // spacing: tempo has a space before it, swing has none.
  EXPECT_EQ(widgets::value_text(widgets::kTempoSpec, 120), "120.00");
}

TEST(NumSpec, DragLaw) {
  struct Case {
    double start;
    float dy;  // pixels upward
    bool shift;
    double want;
  };
  const widgets::NumSpec& t = widgets::kTempoSpec;
  // The result itself is snapped to the step, not just the distance moved: 120.37 with no movement
  // becomes 120, or 120.4 in tenths with Shift. The range comes into play for long drags: 120 +
  // 1000 = 1120 is limited to 300, and 120 − 1000 to 20.
  const std::vector<Case> cases = {
      {120, 1000, false, 300}, {120, -1000, false, 20}, {120, 10, false, 130},    {120, 10, true, 121},
      {120, 50, false, 170},   {120, 50, true, 125},    {120.37, 0, false, 120},  {120.37, 0, true, 120.4},
      {120, 0.4f, false, 120}, {120, 0.5f, false, 121}, {120, -0.5f, false, 120},  // 119.5 rounds up
      {150.5, 1, false, 152},  // 151.5 rounds away from zero
  };
  for (const Case& c : cases) {
    // The y coordinate shrinks as the pointer goes up, so moving up by `dy` ends at 500 − `dy`.
    // The 500 itself cancels out.
    const double v = widgets::drag_value(t, c.start, 500.0f, 500.0f - c.dy, c.shift);
    // Tenths such as 120.4 have no exact binary form, hence the small tolerance.
    EXPECT_NEAR(v, c.want, 1e-9) << c.start << " dy " << c.dy << " shift " << c.shift;
  }
}

TEST(NumSpec, TypedText) {
  struct Case {
    const widgets::NumSpec* spec;
    std::string text;
    std::optional<double> want;
  };
  const auto* t = &widgets::kTempoSpec;
  const auto* s = &widgets::kSwingSpec;
  // The unit is optional and must match in case, and outer spaces are dropped. A comma is a
  // decimal mark and not a thousands separator, so "95,5" reads as 95.5 while "1,000.5" is
  // refused. What remains must be one finite decimal number in full: "12abc", "0x10", "nan" and
  // the overflowing "1e999" give no value. Range limits are not applied here, which is why 500 and
  // -3 pass.
  const std::vector<Case> cases = {
      {t, "140 BPM", 140},
      {t, "140BPM", 140},
      {t, "  140  ", 140},
      {t,
       "\xe3\x80\x80"
       "140"
       "\xe3\x80\x80",
       140},  // ideographic spaces
      {t, "140BPMBPM", 140},
      {t, "140 BPM BPM", std::nullopt},  // repetitions are exact, with nothing between
      {t, "95,5", 95.5},
      {t,
       "95\xef\xbc\x8c"
       "5",
       95.5},  // full-width comma
      {t, "1e2", 100},
      {t, "500", 500},  // clamping is the field's
      {t, "-3", -3},
      {s, "33.4%", 33.4},
      {t, "140 bpm", std::nullopt},
      {t, "inf", std::nullopt},
      {t, "-infinity", std::nullopt},
      {t, "nan", std::nullopt},
      {t, "1e999", std::nullopt},
      {t, "", std::nullopt},
      {t, " BPM", std::nullopt},
      {t, "0x10", std::nullopt},
      {t, "12abc", std::nullopt},
      {t, "1,000.5", std::nullopt},
  };
  for (const Case& c : cases) {
    // Exact comparison works because reading "33.4" gives the same double as the literal in the
    // table.
    EXPECT_EQ(widgets::read_typed(*c.spec, c.text), c.want) << c.text;
  }
}

TEST(NumSpec, WritesOnlyBeyondEpsilon) {
  EXPECT_FALSE(widgets::value_differs(120.0, 120.0));
  // In binary 0.1 + 0.2 comes out slightly above 0.3. Such rounding noise must not count as a
  // change, while 0.01, the smallest step the tempo text shows, must.
  EXPECT_FALSE(widgets::value_differs(0.1 + 0.2, 0.3));
  EXPECT_TRUE(widgets::value_differs(120.0, 120.01));
}

// Rows: item "A", disabled item "B", separator, submenu "S" (items "S1", disabled "S2", "S3"),
// header "H", disabled submenu "D" (item "D1").
MenuEntries sample_rows() {
  // The tests address these rows by index: A is 0, B 1, the separator 2, S 3, H 4 and D 5. Adding
  // or moving a row here shifts the numbers they expect.
  MenuEntries rows;
  rows.push_back(MenuEntry::item("A", [](ui::Window&) {}));
  rows.push_back(MenuEntry::item("B", [](ui::Window&) {}));
  rows.back().enabled = false;
  rows.push_back(MenuEntry::separator());
  MenuEntries sub;
  sub.push_back(MenuEntry::item("S1", [](ui::Window&) {}));
  sub.push_back(MenuEntry::item("S2", [](ui::Window&) {}));
  sub.back().enabled = false;
  sub.push_back(MenuEntry::item("S3", [](ui::Window&) {}));
  rows.push_back(MenuEntry::submenu("S", std::move(sub)));
  rows.push_back(MenuEntry::header("H"));
  rows.push_back(MenuEntry::submenu("D", {MenuEntry::item("D1", [](ui::Window&) {})}));
  rows.back().enabled = false;
  return rows;
}

TEST(MenuCursor, StepsSkipUnselectableRowsAndWrap) {
  const MenuEntries rows = sample_rows();
  // A new cursor has no open submenu and no highlight, so the first step down lands on the first
  // selectable row.
  MenuCursor c;
  EXPECT_TRUE(c.step(rows, +1));
  EXPECT_EQ(c.highlight, 0u);
  EXPECT_TRUE(c.step(rows, +1));
  EXPECT_EQ(c.highlight, 3u);  // skips disabled B and the separator
  EXPECT_TRUE(c.step(rows, +1));
  EXPECT_EQ(c.highlight, 0u);  // skips H and disabled D, wraps
  MenuCursor up;
  EXPECT_TRUE(up.step(rows, -1));
  EXPECT_EQ(up.highlight, 3u);  // up with no highlight starts at the last selectable row

  MenuEntries dead;
  dead.push_back(MenuEntry::header("x"));
  dead.push_back(MenuEntry::separator());
  dead.push_back(MenuEntry::item("off", [](ui::Window&) {}));
  dead.back().enabled = false;
  MenuCursor none;
  // With no selectable row the search has to end after one round and report that nothing changed,
  // leaving the highlight unset.
  EXPECT_FALSE(none.step(dead, +1));
  EXPECT_FALSE(none.step(dead, -1));
  EXPECT_FALSE(none.highlight);
  EXPECT_FALSE(none.step(MenuEntries{}, +1));
}

TEST(MenuCursor, OpensAndClosesSubmenus) {
  const MenuEntries rows = sample_rows();
  MenuCursor c;
  EXPECT_FALSE(c.open_highlighted(rows));  // nothing highlighted
  c.highlight = 0;
  EXPECT_FALSE(c.open_highlighted(rows));  // an item
  // D has an entry inside, but being disabled it must not open.
  c.highlight = 5;
  EXPECT_FALSE(c.open_highlighted(rows));  // a disabled submenu
  c.highlight = 3;
  EXPECT_TRUE(c.open_highlighted(rows));
  // `path` lists the row index of each open submenu from the top level down; `highlight` counts
  // within the deepest open level. Opening by this route highlights the first row, S1.
  EXPECT_EQ(c.path, std::vector<std::size_t>{3});
  EXPECT_EQ(c.highlight, 0u);
  // The addresses are compared: the cursor returns the level inside `rows` itself, so that
  // reference is good only as long as `rows` is.
  EXPECT_EQ(&c.current_level(rows), &rows[3].entries);
  EXPECT_TRUE(c.step(rows, +1));
  EXPECT_EQ(c.highlight, 2u);  // skips disabled S2
  EXPECT_TRUE(c.close_deepest());
  EXPECT_TRUE(c.path.empty());
  // Closing puts the highlight back on the row that owned the submenu, so stepping goes on from
  // there.
  EXPECT_EQ(c.highlight, 3u);
  EXPECT_FALSE(c.close_deepest());  // at the top level the menu stays as it is
  EXPECT_EQ(c.highlight, 3u);
}

TEST(MenuCursor, HoverOpensSubmenusAndClosesDeeperOnes) {
  const MenuEntries rows = sample_rows();
  MenuCursor c;
  // The arguments are the level and the row in it. Hovering over S opens it but highlights nothing
  // inside, unlike `open_highlighted`, which picks the first row.
  EXPECT_TRUE(c.hover(rows, 0, 3));
  EXPECT_EQ(c.path, std::vector<std::size_t>{3});
  EXPECT_FALSE(c.highlight);
  // Level 1 is the submenu just opened, and row 2 in it is S3.
  EXPECT_TRUE(c.hover(rows, 1, 2));
  EXPECT_EQ(c.highlight, 2u);
  EXPECT_FALSE(c.hover(rows, 1, 2));  // no change, no redraw
  EXPECT_TRUE(c.hover(rows, 0, 0));   // an item of the parent closes the submenu
  EXPECT_TRUE(c.path.empty());
  EXPECT_EQ(c.highlight, 0u);
}

TEST(MenuCursor, SanitizeCutsAPathThatNoLongerHolds) {
  MenuEntries rows = sample_rows();
  MenuCursor c;
  c.path = {3};
  // Row 2 of the open submenu is S3, which is enabled, so nothing needs cutting yet.
  c.highlight = 2;
  EXPECT_FALSE(c.sanitize(rows));
  rows[3].enabled = false;  // the owner disabled the open submenu
  // The return value tells whether anything was changed. The highlight goes together with the
  // path, because its index referred to the level that was cut.
  EXPECT_TRUE(c.sanitize(rows));
  EXPECT_TRUE(c.path.empty());
  EXPECT_FALSE(c.highlight);
  c.highlight = 1;  // disabled B
  EXPECT_TRUE(c.sanitize(rows));
  EXPECT_FALSE(c.highlight);
  // An index past the end stands for a menu that has become shorter; it has to be dropped before
  // it is used to look up a row.
  c.highlight = 99;
  EXPECT_TRUE(c.sanitize(rows));
  EXPECT_FALSE(c.highlight);
}

TEST(MenuLayout, PanelsStayInsideTheWindow) {
  const MenuEntries rows = sample_rows();  // 28+28+9+28+24+28 = 145 → 155 px
  // A panel is 10 px taller than the sum of its rows, so even an empty level has that height.
  EXPECT_EQ(widgets::level_height(rows), 155.0f);
  EXPECT_EQ(widgets::level_height(MenuEntries{}), 10.0f);

  auto one = widgets::layout_menu(rows, {}, 100, 50, 1000, 800);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 100);
  EXPECT_EQ(one[0].y, 50);
  EXPECT_EQ(one[0].width, 200);
  EXPECT_EQ(one[0].height, 155);

  // 100 px from the right edge: drawn left of the anchor.
  auto right = widgets::layout_menu(rows, {}, 900, 50, 1000, 800);
  // 900 + 200 would end at 1100, past the window's 1000, so the panel ends at the anchor instead:
  // 900 − 200.
  EXPECT_EQ(right[0].x, 700);
  // Near the bottom: moved up to 4 px above it.
  auto low = widgets::layout_menu(rows, {}, 100, 790, 1000, 800);
  EXPECT_EQ(low[0].y, 800 - 4 - 155);

  // A submenu lines up with its row and opens to the right, overlapping by 4 px...
  MenuCursor open;
  open.path = {3};
  auto sub = widgets::layout_menu(rows, open, 100, 50, 1000, 800);
  ASSERT_EQ(sub.size(), 2u);
  // 100 + 200 − 4 = 296.
  EXPECT_EQ(sub[1].x, 296);
  // Only the rows above S are added to the parent's top, 28 + 28 + 9 = 65; the panel's extra 10 px
  // are not part of the sum.
  EXPECT_EQ(sub[1].y, 50 + 28 + 28 + 9);
  EXPECT_EQ(sub[1].height, 10 + 3 * 28);
  // A panel points at the caller's rows and does not copy them, so they must outlive the layout.
  EXPECT_EQ(sub[1].rows, &rows[3].entries);
  // ...or to the left of its parent when it does not fit.
  auto subl = widgets::layout_menu(rows, open, 700, 50, 1000, 800);
  EXPECT_EQ(subl[0].x, 700);
  // To the right it would start at 700 + 196 = 896 and end at 1096. To the left it starts at 700 −
  // 200 + 4 = 504, again with 4 px of overlap.
  EXPECT_EQ(subl[1].x, 504);
  EXPECT_EQ(widgets::layout_menu(rows, open, 600, 50, 1000, 800)[1].x, 796);  // just fits: 796 + 200 = 996
  auto subn = widgets::layout_menu(rows, open, 0, 50, 300, 800);
  // Neither side has room in 300 px: the right side would end at 396 and the left side would start
  // at −196. The panel is then held 4 px from the left edge.
  EXPECT_EQ(subn[1].x, 4);
  // A path that names no submenu stops the layout.
  MenuCursor bad;
  bad.path = {0};
  // Row 0 is an item, so only the top panel is laid out.
  EXPECT_EQ(widgets::layout_menu(rows, bad, 0, 0, 1000, 800).size(), 1u);
}

TEST(MenuLayout, TallMenuIsClampedAndNeverNegative) {
  MenuEntries many;
  for (int i = 0; i < 100; ++i) many.push_back(MenuEntry::item("x", [](ui::Window&) {}));
  auto p = widgets::layout_menu(many, {}, 10, 300, 1000, 600);
  // The rows need 100 × 28 + 10 = 2810 px, but the height is limited to the window's 600 less 16.
  EXPECT_EQ(p[0].height, 584);
  // 600 − 4 − 584 = 12, so the anchor's y of 300 gives way.
  EXPECT_EQ(p[0].y, 12);  // 4 px above the bottom
  auto tiny = widgets::layout_menu(many, {}, 10, 5, 100, 10);
  // 10 − 16 would be negative, so the height stops at 0. Sideways the panel fits on neither side
  // of the anchor and is held at 4.
  EXPECT_EQ(tiny[0].height, 0);
  EXPECT_EQ(tiny[0].x, 4);
}

TEST(Segmented, SegmentWidths) {
  // Two px come off the width before the division, and the rest is rounded down: (128 − 2) / 2 =
  // 63, while (144 − 2) / 3 = 47.33 gives 47. The leftover px stay unused.
  EXPECT_EQ(widgets::segment_width(128, 2), 63);
  EXPECT_EQ(widgets::segment_width(328, 4), 81);
  EXPECT_EQ(widgets::segment_width(144, 3), 47);
  EXPECT_EQ(widgets::segment_width(168, 3), 55);
  EXPECT_EQ(widgets::segment_width(240, 4), 59);
  EXPECT_EQ(widgets::segment_width(240, 3), 79);
  EXPECT_EQ(widgets::segment_width(360, 3), 119);
  EXPECT_EQ(widgets::segment_width(264, 4), 65);
  EXPECT_EQ(widgets::segment_width(100, 0), 98);  // empty list counts as one
  EXPECT_EQ(widgets::segment_width(1, 3), 0);     // never negative
}

// Gives each test an empty folder tree of its own, removed again afterwards.
class AssetsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tavrin-assets-" + std::to_string(::getpid()));
    // A run that ended early may have left a folder under the same process id, so it is cleared
    // before use.
    fs::remove_all(root);
    fs::create_directories(root / "icons" / "sub");
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test reads it. Binary mode keeps them unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root;
};

TEST_F(AssetsDir, BundleFolderNeedsFonts) {
  const fs::path bundle = root / "Tavrin.app" / "Contents";
  fs::create_directories(bundle / "MacOS");
  fs::create_directories(bundle / "Resources" / "assets");
  // Only the folders around the program are created, not the file itself; the answer depends on
  // the path and on the folders.
  const fs::path exe = bundle / "MacOS" / "tavrin";
  EXPECT_EQ(assets_dir_for(exe, "/fallback"), fs::path("/fallback"));  // assets without fonts
  fs::create_directories(bundle / "Resources" / "assets" / "fonts");
  EXPECT_EQ(assets_dir_for(exe, "/fallback"), bundle / "Resources" / "assets");
  EXPECT_EQ(assets_dir_for(std::nullopt, "/fallback"), fs::path("/fallback"));
  // A bare name has no bundle folders above it, so the fallback is used.
  EXPECT_EQ(assets_dir_for(fs::path("tavrin"), "/fallback"), fs::path("/fallback"));
  // Equal addresses show that the folder is held in one lasting object and not returned as a new
  // value.
  EXPECT_EQ(&assets_dir(), &assets_dir());
}

TEST_F(AssetsDir, IconPathsArePlainNamesOnly) {
  write(root / "icons" / "x.svg", "<svg/>");
  write(root / "icons" / "sub" / "a_b-1.svg", "<svg a/>");
  // This file really exists outside `icons`, so the paths with ".." below are refused for their
  // form. Without it they would fail merely because nothing is there.
  write(root / "secret.svg", "nope");
  const AppAssets assets(root);
  EXPECT_EQ(assets.load("icons/x.svg").value(), std::optional<std::string>("<svg/>"));
  // A backslash is accepted as a separator and finds the same file.
  EXPECT_EQ(assets.load("icons\\x.svg").value(), std::optional<std::string>("<svg/>"));
  EXPECT_EQ(assets.load("icons/sub/a_b-1.svg").value(), std::optional<std::string>("<svg a/>"));
  EXPECT_EQ(assets.load("").value(), std::nullopt);
  // The refused forms include parent steps, doubled slashes, capitals, spaces, other extensions
  // and a bare extension. A well-formed name with no file behind it gets the same error, with the
  // path as it was asked for.
  for (const char* bad : {"icons/../secret.svg", "icons/sub/../../secret.svg", "icons//x.svg", "icons/X.svg",
                          "icons/x.png", "icons/.svg", "icons/x.svg/", "/etc/passwd", "icons/",
                          "icons/missing.svg", "x.svg", "icons/ x.svg", "icons/sub/.svg"}) {
    auto r = assets.load(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message(), std::string("asset not found: ") + bad);
  }
  // The argument is a prefix of the asset path, and the results keep that full path. The files in
  // `sub` are not listed, so the search does not go into folders.
  EXPECT_EQ(assets.list("icons/"), std::vector<std::string>{"icons/x.svg"});
  EXPECT_TRUE(assets.list("icons/y").empty());
}

TEST_F(AssetsDir, FontFilesByExactExtension) {
  const fs::path fonts = root / "fonts";
  // The extension must match in lower case and be the last one. In `std::filesystem` a name like
  // ".otf" is all stem with no extension, so it is left out too.
  for (const char* n : {"a.ttf", "b.otf", "C.TTF", ".otf", "d.woff", "e.ttf.bak"}) write(fonts / n, "x");
  // A folder with a font's name must be skipped, since only files can be registered.
  fs::create_directories(fonts / "dir.ttf");
  std::vector<std::string> names;
  for (const auto& p : font_files(fonts)) names.push_back(p.filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.ttf", "b.otf"}));
  // A missing folder gives an empty list and no exception, so the loop in `setup` simply has
  // nothing to register.
  EXPECT_TRUE(font_files(root / "none").empty());
}

TEST(Assets, ShippedIconsResolve) {
  // Reads the source tree's own assets, so renaming or removing one of these icons fails here.
  const AppAssets assets(fs::path(TAVRIN_SOURCE_DIR) / "assets");
  for (const char* name : {"check", "chevron-right", "chevrons-up-down", "kel-caret-down", "x", "grid-3x3",
                           "piano", "list", "sliders-vertical", "undo-2", "kel-play", "kel-pause"}) {
    EXPECT_TRUE(assets.load(std::string("icons/") + name + ".svg").has_value()) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(TAVRIN_SOURCE_DIR) / "assets/images/logo-mark.png"));
}

}  // namespace
}  // namespace tavrin::app
