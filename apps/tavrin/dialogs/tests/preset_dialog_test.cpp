// The save-as-preset dialog in the main window, driven through the real dispatch: its default name and
// note, the refusal of an empty name, the replace warning and overwrite, closing, and the rename asked
// for by the sound browser's row menu.
#include "dialogs/preset_dialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/presets/presets_store.hpp"
#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "dialogs/preset_menu.hpp"
#include "shell/root_view.hpp"
#include "state/tests/fakes.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/menu.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::dialogs {
namespace {

namespace fs = std::filesystem;
namespace ap = agent::presets;

// Builds a complete main window around a fake port and a private preset folder, then lets the
// tests act through keys and clicks and check three things: the dialog's own state, the drawn
// pixels and the files on disk. The project holds one synth channel, "Lead", whose name is also
// the default preset name.
class PresetDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    setup();
    ui::clear_bounds();
    // Process id and test name together keep parallel runs out of each other's presets, and the
    // removal below clears what an earlier run with the same id may have left.
    home = fs::temp_directory_path() / ("tavrin-preset-dialog-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TAVRIN_HOME", (home / "data").c_str(), 1);
    // Both environment variables are set by now, so whatever reads them from here on lands in the
    // temporary folder.
    model::Project project = model::Project::create("Song");
    auto root = std::make_unique<shell::RootState>(std::move(project), std::make_unique<testing::FakePort>(),
                                                   std::make_shared<ManualClock>(), home / "presets");
    // Leaves the start screen, so the main window is what gets drawn.
    root->screens.home = false;
    view = ui::Entity<shell::RootView>::make(std::move(root));
    shell::install(view, h.window());
    // The browser has to exist before the dialog, which is handed its entity.
    browser = browser::attach(view, h.window(),
                              std::make_shared<const FactoryLibrary>(FactoryLibrary::load(std::nullopt)));
    dialog = attach_preset_dialog(view, h.window(), browser);
    AppState& s = state();
    channel = *s.add_channel("Lead", model::Instrument::synth());
    view.notify();
    h.frame();
    h.frame();
  }
  void TearDown() override { fs::remove_all(home); }

  AppState& state() { return view.get().root().state(); }
  // The frame after opening draws the dialog, so its bounds can be found before a test sends keys
  // or clicks.
  void open_save() {
    dialog.get().open(h.window(), SaveTarget{SaveTarget::Instrument{channel}});
    h.frame();
  }
  // Samples close to the corner, clear of the label, to get the fill: kAccent when enabled,
  // kDisabledBg when not. It dereferences the found bounds, so the dialog must be drawn.
  std::uint32_t button_colour() {
    const ui::Bounds b = *h.find("preset-save");
    return h.pixel(b.x + 6, b.y + 6).rgb24();
  }
  // Whether the note line holds a pixel of about `colour` (text is antialiased).
  bool note_in(std::uint32_t colour) {
    const ui::Bounds b = *h.find("preset-note");
    // Takes one colour channel out of a packed value: 0xF3BE62 shifted by 8 gives 0xBE, which is
    // 190.
    auto ch = [](std::uint32_t c, int s) { return static_cast<int>((c >> s) & 0xff); };
    for (float y = b.y; y < b.y + b.height; y += 1) {
      for (float x = b.x; x < b.x + b.width; x += 1) {
        const std::uint32_t p = h.pixel(x, y).rgb24();
        // Each channel may differ by at most 11, so a wanted 243 accepts 232 to 254. One matching
        // pixel is enough, because only the core of a glyph's stroke reaches the full text colour.
        if (std::abs(ch(p, 16) - ch(colour, 16)) < 12 && std::abs(ch(p, 8) - ch(colour, 8)) < 12 &&
            std::abs(ch(p, 0) - ch(colour, 0)) < 12)
          return true;
      }
    }
    return false;
  }
  // Asks the store for the path instead of building it, so the tests don't depend on how names map
  // to files. It looks at instrument presets alone.
  bool user_file(std::string_view name) const {
    return fs::exists(ap::PresetStore(home / "presets").path(ap::PresetKind::Instrument, name));
  }

  // Members are destroyed in reverse order, so the window declared here outlives the entities
  // below that use it.
  ui::testing::Harness h{1440, 900};
  fs::path home;
  ui::Entity<shell::RootView> view;
  ui::Entity<browser::BrowserView> browser;
  ui::Entity<PresetDialog> dialog;
  model::ChannelId channel{"ch1"};
};

TEST_F(PresetDialogTest, EmptyNameIsRefusedAndTheNextKeyClearsTheRefusal) {
  open_save();
  ASSERT_TRUE(h.find("preset-dialog"));
  EXPECT_TRUE(view.read().root().screens.preset_save);
  EXPECT_EQ(button_colour(), theme::kAccent);
  EXPECT_TRUE(note_in(theme::kTextFaint));
  // The field opens with the channel's name, focused: select it and delete it.
  h.key("cmd-a");
  h.key("backspace");
  // An empty name darkens the button at once, but the refusal text appears only after Enter, which
  // leaves the dialog open.
  EXPECT_EQ(button_colour(), theme::kDisabledBg);
  h.key("enter");
  ASSERT_TRUE(dialog.read().is_open());
  EXPECT_EQ(dialog.read().error(), "预设要有名字");
  EXPECT_TRUE(note_in(theme::kError));
  h.type("M");
  EXPECT_EQ(dialog.read().error(), std::nullopt);
  // Typing clears the message without saving anything.
  EXPECT_FALSE(user_file("M"));
}

TEST_F(PresetDialogTest, SavingListsThePresetAndATakenNameReplacesIt) {
  open_save();
  h.key("cmd-a");
  h.type("My Lead");
  h.key("enter");
  EXPECT_FALSE(dialog.read().is_open());
  EXPECT_FALSE(view.read().root().screens.preset_save);
  EXPECT_EQ(state().status->text, "已存为音源预设「My Lead」");
  EXPECT_TRUE(user_file("My Lead"));
  // The browser has to be redrawn before the row of the new preset can be found.
  browser.notify();
  h.frame();
  EXPECT_TRUE(h.find("sound:user/My Lead"));
  // The same name again: the warning in amber, and confirming overwrites.
  open_save();
  h.key("cmd-a");
  h.type("My Lead");
  EXPECT_TRUE(note_in(theme::kAccent));
  // The first save went through Enter; this one confirms with the button, so both ways are
  // covered.
  h.click("preset-save");
  EXPECT_FALSE(dialog.read().is_open());
  EXPECT_EQ(state().status->text, "已存为音源预设「My Lead」");
}

// One dialog is reopened for each way of closing, which also shows that none of them leaves it
// stuck. "Lead" is the prefilled name, so that is the file a mistaken save would create.
TEST_F(PresetDialogTest, CloseCancelAndEscapeSaveNothing) {
  for (const char* how : {"preset-x", "preset-cancel", "escape"}) {
    open_save();
    ASSERT_TRUE(dialog.read().is_open()) << how;
    if (std::string_view(how) == "escape") {
      h.key("escape");
    } else {
      h.click(how);
    }
    EXPECT_FALSE(dialog.read().is_open()) << how;
    EXPECT_FALSE(user_file("Lead")) << how;
  }
  // A request while open is dropped: the first purpose stays.
  open_save();
  dialog.get().open(h.window(), PresetRename{ap::PresetKind::Instrument, "Other"});
  h.frame();
  // Enter writes "Lead", the default of the save request. Had the rename taken over, no such file
  // would appear.
  h.key("enter");
  EXPECT_TRUE(user_file("Lead"));
}

TEST_F(PresetDialogTest, RenameFromTheBrowsersRowMenu) {
  // Saved straight into the store, past the dialog, so the browser needs the redraw below before
  // its row can be clicked.
  ASSERT_TRUE(
      ap::PresetStore(home / "presets").save(ap::Preset{1, "Old Pad", model::Instrument::synth()}, false));
  browser.notify();
  h.frame();
  h.right_click(h.center("sound:user/Old Pad"));
  h.click("menu:改名…");
  ASSERT_TRUE(dialog.read().is_open());
  h.frame();
  EXPECT_TRUE(note_in(theme::kTextFaint));
  h.key("cmd-a");
  h.type("New Pad");
  h.key("enter");
  EXPECT_FALSE(dialog.read().is_open());
  EXPECT_EQ(state().status->text, "预设改名：「Old Pad」→「New Pad」");
  EXPECT_TRUE(user_file("New Pad"));
  EXPECT_FALSE(user_file("Old Pad"));
  // The check that "Old Pad" is gone depends on this: its bounds from the earlier frames would
  // still be found.
  ui::clear_bounds();
  browser.notify();
  h.frame();
  EXPECT_TRUE(h.find("sound:user/New Pad"));
  EXPECT_FALSE(h.find("sound:user/Old Pad"));
}

// The preset menu of a target, opened as a popup menu over the window.
class PresetMenuTest : public PresetDialogTest {
 protected:
  // Builds the entries for the target as they are now, so a test that changes the presets must
  // open the menu again to see the change.
  void open_menu(const SaveTarget& target) {
    entries = std::make_shared<const widgets::MenuEntries>(
        preset_menu_entries(view.read().root().state_entity(), dialog, target));
    ui::clear_bounds();  // rows of an earlier menu keep their last bounds otherwise
    view.notify();
    h.frame();
  }
  void SetUp() override {
    // The base fixture creates the view whose slots are used next, so it has to run first.
    PresetDialogTest::SetUp();
    // The slot draws nothing while `entries` is empty. Setting the pointer therefore opens the
    // menu, and on_close resetting it is how the tests notice that the menu closed.
    view.get().slots().dialogs.insert(view.get().slots().dialogs.begin(),
                                      [this](ui::Window& w, ui::Size) -> std::optional<ui::Element> {
                                        if (!entries) return std::nullopt;
                                        widgets::PopupMenu m;
                                        // The menu holds its own shared reference, so the reset in
                                        // on_close doesn't free the entries while the menu still
                                        // uses them.
                                        m.entries = entries;
                                        m.position = {400, 200};
                                        m.on_close = [this](ui::Window&) { entries.reset(); };
                                        return m.render(w);
                                      });
  }
  std::shared_ptr<const widgets::MenuEntries> entries;
};

TEST_F(PresetMenuTest, InstrumentMenuLoadsFactoryPresetsAndOpensTheDialog) {
  open_menu(SaveTarget{SaveTarget::Instrument{channel}});
  ASSERT_TRUE(h.find("menu:存为预设…"));
  EXPECT_TRUE(h.find("menu:还没有存过"));
  // Without a user preset there is nothing to manage, so the submenu is left out and the
  // placeholder row stands in.
  EXPECT_FALSE(h.find("menu:管理我的预设 \u25b8"));
  // The disabled row does nothing and leaves the menu open.
  h.click("menu:还没有存过");
  EXPECT_TRUE(entries);
  h.click("menu:Screech");
  EXPECT_FALSE(entries);
  // Loading is an undoable step with its own label, worded differently from the status line.
  EXPECT_EQ(state().doc.history.undo_entries().back().label, "载入预设「Screech」");
  EXPECT_EQ(state().status->text, "已载入预设「Screech」");
  open_menu(SaveTarget{SaveTarget::Instrument{channel}});
  h.click("menu:存为预设…");
  EXPECT_TRUE(dialog.read().is_open());
}

TEST_F(PresetMenuTest, EmptyChainCannotBeSavedAndUserPresetsCanBeDeleted) {
  // The master's chain is empty: "存为预设…" is greyed out.
  open_menu(SaveTarget{SaveTarget::Chain{model::MixerTrackRef::master()}});
  h.click("menu:存为预设…");
  EXPECT_FALSE(dialog.read().is_open());
  // A greyed row doesn't close the menu, so it is dropped by hand.
  entries.reset();
  ASSERT_TRUE(
      ap::PresetStore(home / "presets").save(ap::Preset{1, "Mine", model::Instrument::synth()}, false));
  open_menu(SaveTarget{SaveTarget::Instrument{channel}});
  EXPECT_FALSE(h.find("menu:还没有存过"));
  h.mouse_move(h.center("menu:管理我的预设 \u25b8"));
  // Submenus open on hover. The ticks give each one time to appear before the pointer moves on to
  // a row inside it.
  h.tick(300);
  h.mouse_move(h.center("menu:Mine \u25b8"));
  h.tick(300);
  ASSERT_TRUE(h.find("menu:删除"));
  h.click("menu:删除");
  EXPECT_EQ(state().status->text, "已删除预设「Mine」（文件移到了预设文件夹的 .trash）");
  EXPECT_FALSE(user_file("Mine"));
}

}  // namespace
}  // namespace tavrin::app::dialogs
