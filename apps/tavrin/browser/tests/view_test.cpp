// The sound browser in a headless window, driven through the real dispatch: the tree and its folders,
// the delayed search, the empty state, auditioning, applying, the row menu, user presets and dragging a
// sound onto the rack's area.
#include "browser/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/presets/presets.hpp"
#include "agent/presets/presets_store.hpp"
#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "state/app_state.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/assets.hpp"
#include "widgets/probe.hpp"
#include "widgets/setup.hpp"

namespace tavrin::app::browser {
namespace {

namespace fs = std::filesystem;
namespace ap = agent::presets;
using ui::testing::Harness;

// Records the previews it is asked for.
class PreviewPort final : public SilentAudio {
 public:
  struct Preview {
    model::Instrument instrument;
    std::vector<std::uint8_t> pitches;
    PreviewLength length;
  };
  std::shared_ptr<std::vector<Preview>> previews = std::make_shared<std::vector<Preview>>();

  void audition(const model::Instrument& i, const std::vector<std::uint8_t>& p, PreviewLength d) override {
    previews->push_back({i, p, d});
  }
};

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::ensure_application();
    setup();
    library = std::make_shared<const FactoryLibrary>(FactoryLibrary::load(assets_dir()));
  }
  static void TearDownTestSuite() { library.reset(); }

  void SetUp() override {
    ui::clear_bounds();
    install_key_bindings(h.window().keymap());
    home = fs::temp_directory_path() / ("tavrin-browser-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TAVRIN_HOME", (home / "data").c_str(), 1);
    auto port = std::make_unique<PreviewPort>();
    previews = port->previews;
    model::Project project = model::Project::create("Song");
    state = ui::Entity<AppState>::make(std::move(project), std::move(port), std::make_shared<ManualClock>(),
                                       home / "presets");
    state.get().selection.channel.reset();
    view = BrowserView::create(state, library, h.window());
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().flex();
      root.child(ui::div().w(280).h_full().flex_none().child(
          view.update([&](BrowserView& v) { return v.render(w, 900); })));
      root.child(ui::div().flex_1().h_full().child(sound_drop_area(ui::div().size_full(), state)));
      return root;
    });
    h.frame();
    h.frame();
  }
  void TearDown() override { fs::remove_all(home); }

  bool shown(std::string_view id) const {
    auto b = h.find(id);
    return b && b->height > 0;
  }
  // The folder and sound rows on screen, top to bottom, by their registry ids (only rows drawn in the
  // last frame: earlier frames' rows are cleared first).
  std::vector<std::string> rows_on_screen() {
    ui::clear_bounds();
    view.notify();
    h.frame();
    std::vector<std::pair<float, std::string>> found;
    std::vector<std::string> ids;
    for (SoundCategory c : kCategories) {
      ids.push_back(folder_row_id(category_title(c)));
      for (const SoundEntry& e : view.read().sounds()) {
        if (e.category == c) ids.push_back(folder_row_id(group_key(c, e.group)));
      }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const SoundEntry& e : view.read().sounds()) ids.push_back(sound_row_id(e));
    for (const std::string& id : ids) {
      if (auto b = ui::get_bounds(id); b && b->y < 900) found.emplace_back(b->y, id);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
  }
  void type_slowly(std::string_view text, int gap_ms) {
    ui::Point c = h.center("search");
    h.click(c);
    for (char ch : text) {
      h.type(std::string(1, ch));
      h.tick(gap_ms);
    }
  }
  std::size_t undo_steps() const { return state.read().doc.history.undo_entries().size(); }

  static inline std::shared_ptr<const FactoryLibrary> library;
  Harness h{1200, 900};
  fs::path home;
  std::shared_ptr<std::vector<PreviewPort::Preview>> previews;
  ui::Entity<AppState> state;
  ui::Entity<BrowserView> view;
};

TEST_F(BrowserTest, FirstShowListsTheFoldersInOrder) {
  const std::vector<std::string> rows = rows_on_screen();
  ASSERT_FALSE(rows.empty());
  auto at = [&](std::string_view id) { return std::find(rows.begin(), rows.end(), id) - rows.begin(); };
  // Top folders in category order; the drum groups in order of first appearance, all open.
  EXPECT_EQ(rows[0], "folder:我的预设");
  const std::vector<std::string> drums = {
      "folder:鼓",      "folder:鼓/底鼓",    "sound:drums/kick",        "sound:drums/kick-sub",
      "folder:鼓/军鼓", "sound:drums/snare", "sound:drums/snare-tight", "sound:drums/rim",
      "folder:鼓/拍手"};
  const auto first = at(drums[0]);
  ASSERT_LT(first, static_cast<long>(rows.size()));
  for (std::size_t i = 0; i < drums.size(); ++i) EXPECT_EQ(rows[first + i], drums[i]) << i;
  EXPECT_LT(at("folder:鼓/镲片"), at("folder:鼓/嗵鼓"));
  EXPECT_LT(at("folder:鼓/嗵鼓"), at("folder:鼓/打击乐"));
  // The factory instrument presets are listed under "我的预设" in the group "出厂预设".
  EXPECT_EQ(rows[1], "folder:我的预设/出厂预设");
  if (std::any_of(library->sounds().begin(), library->sounds().end(),
                  [](const SoundEntry& e) { return e.category == SoundCategory::SoundFont; })) {
    // SoundFont sub-folders start closed: the folder, then its closed groups, no programs.
    EXPECT_TRUE(view.read().collapsed().contains("SoundFont/钢琴"));
    view.get().scroll().set_offset({0, 28 * 20});
    const std::vector<std::string> lower = rows_on_screen();
    EXPECT_NE(std::find(lower.begin(), lower.end(), "folder:SoundFont/钢琴"), lower.end());
    EXPECT_TRUE(std::none_of(lower.begin(), lower.end(),
                             [](const std::string& s) { return s.starts_with("sound:sf/"); }));
  }
}

TEST_F(BrowserTest, FolderClickTogglesAndOnlyVisibleRowsAreBuilt) {
  const std::size_t before = rows_on_screen().size();
  EXPECT_LT(before, 40u);  // a 900 px window shows about 30 rows of a few hundred
  h.click("folder:鼓");
  EXPECT_TRUE(view.read().collapsed().contains("鼓"));
  const auto closed = rows_on_screen();
  EXPECT_EQ(std::find(closed.begin(), closed.end(), "folder:鼓/底鼓"), closed.end());
  EXPECT_NE(std::find(closed.begin(), closed.end(), "folder:鼓"), closed.end());
  h.click("folder:鼓");
  EXPECT_FALSE(view.read().collapsed().contains("鼓"));
}

TEST_F(BrowserTest, TypingWithinTheDelayAppliesOnce) {
  std::vector<std::string> seen;
  auto watch = ui::observe(view, [&] { seen.push_back(view.read().query()); });
  type_slowly("bass", 50);  // four changes, 50 ms apart
  EXPECT_EQ(view.read().query(), "");
  h.tick(60);  // 110 ms after the last key
  EXPECT_EQ(view.read().query(), "");
  h.tick(60);  // 170 ms
  EXPECT_EQ(view.read().query(), "bass");
  h.tick(500);
  // The query took exactly one value on its way: never a prefix.
  for (const std::string& q : seen) EXPECT_TRUE(q.empty() || q == "bass") << q;
  // A closed folder is shown open while searching; groups of any category match.
  const auto rows = rows_on_screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "folder:合成器预置/贝斯"), rows.end());
}

TEST_F(BrowserTest, ChineseAndEnglishQueriesFindSounds) {
  struct Case {
    std::string query;
    std::string want;
    std::string filtered_out;
  };
  const std::vector<Case> cases = {{"军鼓", "sound:drums/snare", "sound:drums/kick"},
                                   {"kick", "sound:drums/kick-sub", "sound:drums/snare"},
                                   {" Sub Kick ", "sound:drums/kick-sub", "sound:drums/kick"},
                                   {"镲片", "sound:drums/hat-open", "sound:drums/kick"},
                                   {"warm", "sound:synth/Warm Pad", "sound:drums/kick"}};
  for (const Case& c : cases) {
    ui::clear_bounds();
    view.update([&](BrowserView& v) { v.clear_search(); });
    h.frame();
    h.click(h.center("search"));
    h.key("cmd-a");
    h.type(c.query);
    h.tick(200);
    const auto rows = rows_on_screen();
    EXPECT_EQ(view.read().query(), c.query);
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.want), rows.end()) << c.query;
    EXPECT_EQ(std::find(rows.begin(), rows.end(), c.filtered_out), rows.end()) << c.query;
  }
}

TEST_F(BrowserTest, NoMatchShowsTheTextAndTheClearButton) {
  type_slowly("zzqx", 10);
  h.tick(200);
  ASSERT_TRUE(shown("clear-search"));
  EXPECT_TRUE(rows_on_screen().empty());
  h.click("clear-search");
  // Back at once, without the delay, and the box is empty.
  EXPECT_EQ(view.read().query(), "");
  EXPECT_EQ(view.read().search_box().read().text(), "");
  EXPECT_FALSE(rows_on_screen().empty());
  EXPECT_TRUE(shown("folder:鼓"));
  EXPECT_FALSE(shown("clear-search"));
  // A query of spaces counts as empty: no clear button, closed folders stay closed.
  type_slowly("   ", 10);
  h.tick(200);
  EXPECT_EQ(view.read().query(), "   ");
  const auto rows = rows_on_screen();
  EXPECT_FALSE(shown("clear-search"));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "folder:鼓"), rows.end());
  EXPECT_TRUE(view.read().collapsed().contains("SoundFont/钢琴") || library->sounds().size() == 44);
}

TEST_F(BrowserTest, ClickAuditionsOneNoteForDrumsAndATriadOtherwise) {
  h.click("sound:drums/kick");
  ASSERT_EQ(previews->size(), 1u);
  EXPECT_EQ(previews->back().pitches, (std::vector<std::uint8_t>{60}));
  EXPECT_EQ(previews->back().length.secs, 1u);
  EXPECT_EQ(previews->back().length.nanos, 500'000'000u);
  EXPECT_EQ(view.read().selected(), "drums/kick");
  // The selected row: border in the no-channel colour, background blended into the panel.
  const ui::Bounds b = *h.find("sound:drums/kick");
  EXPECT_EQ(h.pixel(b.x + 0.5f, b.y + b.height / 2).rgb24(), kNoChannelColor);
  EXPECT_EQ(h.pixel(b.x + 20, b.y + 4).rgb24(), blend_color(kNoChannelColor));

  h.tick(1000);
  h.click(h.center("sound:factory/Screech"));
  ASSERT_EQ(previews->size(), 2u);
  EXPECT_EQ(previews->back().pitches, (std::vector<std::uint8_t>{60, 64, 67}));
  EXPECT_EQ(undo_steps(), 0u);  // auditioning changes nothing
}

TEST_F(BrowserTest, DoubleClickReplacesTheSelectedChannelsSoundAsOneStep) {
  // No channel selected: a new channel named after the sound.
  h.double_click("sound:drums/clap");
  const auto& chans = state.read().project().channels;
  ASSERT_FALSE(chans.empty());
  EXPECT_EQ(chans.back()->name, "拍手");
  EXPECT_EQ(state.read().selection.channel, chans.back()->id);
  const std::size_t steps = undo_steps();
  // Now that channel is selected: a double click replaces its sound and keeps its name.
  h.tick(1000);
  h.double_click("sound:drums/snare");
  EXPECT_EQ(undo_steps(), steps + 1);
  EXPECT_EQ(state.read().doc.history.undo_entries().back().label, "替换音色");
  EXPECT_EQ(state.read().project().channels.back()->name, "拍手");
  const auto snare = std::find_if(library->sounds().begin(), library->sounds().end(),
                                  [](const SoundEntry& e) { return e.id == "drums/snare"; });
  EXPECT_EQ(state.read().project().channels.back()->instrument, snare->instrument);
  EXPECT_EQ(state.read().status->text, "拍手 的音色已替换为 军鼓");
}

TEST_F(BrowserTest, ContextMenuEntriesAndEnabledStates) {
  h.right_click(h.center("sound:drums/kick"));
  ASSERT_TRUE(view.read().menu_open());
  for (const char* label : {"menu:试听", "menu:换到选中的通道（保留音符）", "menu:添加为新通道"})
    EXPECT_TRUE(shown(label)) << label;
  EXPECT_FALSE(shown("menu:改名…"));
  // Replacing is greyed out without a selected channel: choosing it does nothing.
  h.click("menu:换到选中的通道（保留音符）");
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_TRUE(view.read().menu_open());
  // Escape closes it and is consumed; without a menu it is not.
  EXPECT_TRUE(view.get().escape());
  EXPECT_FALSE(view.get().escape());
  // "添加为新通道" adds a channel even when one is selected.
  h.frame();
  h.right_click(h.center("sound:drums/kick"));
  h.click("menu:添加为新通道");
  EXPECT_FALSE(view.read().menu_open());
  ASSERT_EQ(undo_steps(), 1u);
  EXPECT_EQ(state.read().project().channels.back()->name, "底鼓");
  h.tick(1000);
  h.right_click(h.center("sound:drums/snare"));
  h.click("menu:添加为新通道");
  EXPECT_EQ(undo_steps(), 2u);
  EXPECT_EQ(state.read().project().channels.back()->name, "军鼓");
}

TEST_F(BrowserTest, SavedUserPresetAppearsAndCanBeDeletedFromItsMenu) {
  const ap::PresetStore store(home / "presets");
  ASSERT_TRUE(store.save(ap::Preset{1, "My Pad", model::Instrument::synth()}, false));
  // The next drawing lists it under "我的预设", group "我存的".
  const auto rows = rows_on_screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "folder:我的预设/我存的"), rows.end());
  ASSERT_TRUE(shown("sound:user/My Pad"));
  std::optional<std::pair<ap::PresetKind, std::string>> rename;
  view.get().on_rename = [&](ap::PresetKind k, std::string n) { rename.emplace(k, std::move(n)); };
  h.right_click(h.center("sound:user/My Pad"));
  ASSERT_TRUE(shown("menu:改名…"));
  ASSERT_TRUE(shown("menu:删除"));
  h.click("menu:改名…");
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->second, "My Pad");
  h.frame();
  h.right_click(h.center("sound:user/My Pad"));
  h.click("menu:删除");
  EXPECT_EQ(state.read().status->text, "已删除预设「My Pad」（文件移到了预设文件夹的 .trash）");
  const auto after = rows_on_screen();
  EXPECT_EQ(std::find(after.begin(), after.end(), "sound:user/My Pad"), after.end());
}

TEST_F(BrowserTest, DraggingASoundOntoTheRackAreaAddsAChannel) {
  const ui::Point from = h.center("sound:drums/cowbell");
  const ui::Point to = h.center("rack-drop");
  h.drag(from, to);
  ASSERT_FALSE(state.read().project().channels.empty());
  EXPECT_EQ(state.read().project().channels.back()->name, "牛铃");
  EXPECT_EQ(state.read().doc.history.undo_entries().back().label, "添加通道");
  EXPECT_TRUE(previews->empty());  // a drag is not a click
}

}  // namespace
}  // namespace tavrin::app::browser

namespace tavrin::app::browser {
namespace {

// In the main window: the side panel shows the browser, typing reaches its search box past the shell's
// key handling, Escape closes the row menu first.
TEST(BrowserInShell, SearchTypingAndEscape) {
  ui::ensure_application();
  setup();
  ui::clear_bounds();
  Harness h{1440, 900};
  auto root = std::make_unique<shell::RootState>(
      model::Project::create("Song"), std::make_unique<PreviewPort>(), std::make_shared<ManualClock>(),
      fs::temp_directory_path() / "tavrin-browser-shell-presets");
  root->screens.home = false;
  auto view = ui::Entity<shell::RootView>::make(std::move(root));
  shell::install(view, h.window());
  auto library = std::make_shared<const FactoryLibrary>(FactoryLibrary::load(std::nullopt));
  auto browser = attach(view, h.window(), library);
  h.frame();
  h.frame();
  ASSERT_TRUE(h.find("search"));
  h.click(h.center("search"));
  h.type("kick");
  h.tick(200);
  EXPECT_EQ(browser.read().search_box().read().text(), "kick");
  EXPECT_EQ(browser.read().query(), "kick");
  h.right_click(h.center("sound:drums/kick"));
  ASSERT_TRUE(browser.read().menu_open());
  h.key("escape");
  EXPECT_FALSE(browser.read().menu_open());
  // Drops on the channel rack belong to the rack (its tests): the browser no longer wraps its area.
  EXPECT_FALSE(h.find("rack-drop"));
}

}  // namespace
}  // namespace tavrin::app::browser
