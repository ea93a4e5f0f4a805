// The project flows drawn offscreen through the toolkit's harness, with the window's prompts answered
// as a user would: the start screen's texts and geometry, the unsaved-changes guard as a table over the
// files on disk, the new-project dialog and the project it creates, the recent list, restoring an
// autosave, and the export dialog with a real WAV export, cancelling and quitting during a run.
#include "flows/flows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "browser/attach.hpp"
#include "browser/library.hpp"
#include "dialogs/export_form.hpp"
#include "model/ops.hpp"
#include "model/storage.hpp"
#include "shell/texts.hpp"
#include "state/demo.hpp"
#include "state/tests/fakes.hpp"
#include "ui/bounds.hpp"
#include "ui/detail/node.hpp"
#include "ui/testing.hpp"

namespace tavrin::app::shell {
namespace {

namespace fs = std::filesystem;
using testing::FakePort;
using testing::TempHome;

struct Flows {
  TempHome home_dir;
  ui::testing::Harness h;
  ui::Entity<RootView> view;
  std::shared_ptr<ProjectFlows> flows;
  bool quit = false;

  explicit Flows(int w = 1440, int hh = 900) : h(w, hh) {
    ui::clear_bounds();
    fs::create_directories(home_dir.home() / "Music");
    auto r = std::make_unique<RootState>(demo::night_flight(), std::make_unique<FakePort>(),
                                         std::make_shared<ManualClock>());
    r->autosave_dir = home_dir.root() / "data" / "autosave";
    r->recent_file = home_dir.root() / "data" / "recent.json";
    r->screens.home = true;
    view = ui::Entity<RootView>::make(std::move(r));
    install(view, h.window());
    flows = ProjectFlows::attach(view, h.window(), std::nullopt);
    view.get().root().hooks.quit = [this] { quit = true; };
    flows->show_home();
    frames();
  }
  void frames() {
    h.frame();
    h.frame();
  }
  RootState& root() { return view.get().root(); }
  std::optional<ui::PendingPrompt> prompt() { return h.window().pending_prompt(); }
  AppState& state() { return root().state(); }
  fs::path home() const { return home_dir.home(); }
  // An edit of the open document (one undo step).
  void edit(double bpm) {
    model::op::SetProject op;
    op.tempo_bpm = bpm;
    ASSERT_TRUE(state().edit(std::move(op), "调整速度"));
  }
  bool shows(std::string_view id) { return h.find(id).has_value(); }
  // FLOWS_SHOTS=<folder> keeps pictures of the screens for a look.
  void shot(const std::string& name) {
    if (const char* dir = std::getenv("FLOWS_SHOTS")) (void)h.save_png(fmt::format("{}/{}.png", dir, name));
  }
};

bool write_project(const model::Project& p, const fs::path& file) {
  auto bytes = model::storage::project_to_bytes(p);
  return bytes && model::storage::write_bytes_atomic(file, *bytes).has_value();
}

std::size_t autosave_count(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().string().ends_with(".autosave.tavrin");
  return n;
}

double tempo_on_disk(const fs::path& file) {
  auto p = model::storage::load_project(file);
  return p ? p->tempo_bpm : -1;
}

TEST(StartScreen, TextsGeometryAndTheScratchProject) {
  Flows f;
  EXPECT_TRUE(f.root().screens.home);
  EXPECT_EQ(f.state().project().name, "未命名工程");
  EXPECT_EQ(f.state().project().tempo_bpm, 90.0);
  EXPECT_FALSE(f.state().path);
  EXPECT_FALSE(f.state().has_unsaved_changes());
  EXPECT_EQ(window_title(f.state(), true), "Tavrin");
  ASSERT_TRUE(f.flows->home);
  EXPECT_EQ(f.flows->home->example.summary, "90 BPM · A 小调 · 16 小节");
  // The 960 px page centred in 1440, 156 below the title bar.
  const auto card = f.h.find("home-example-card");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->x, 240 + 960 - 296);
  EXPECT_EQ(card->y, kTitleHeight + 156);
  EXPECT_EQ(card->width, 296);
  EXPECT_EQ(card->height, 128);
  const auto add = f.h.find("home-new");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->x, 240);
  EXPECT_EQ(add->width, 144);
  EXPECT_EQ(add->height, 40);
  EXPECT_EQ(f.h.find("home-open")->width, 120);
  EXPECT_EQ(f.h.find("home-example")->width, 88);
  // No recent projects: the empty box; no autosaves: no section.
  EXPECT_TRUE(f.shows("recent-empty"));
  EXPECT_FALSE(f.shows("recovery:0"));
  // At 1280 the page sits 160 from the left.
  f.h.resize(1280, 800);
  f.frames();
  EXPECT_EQ(f.h.find("home-new")->x, 160);
  // The example button opens the song and leaves the start screen.
  f.h.click("home-example");
  f.frames();
  EXPECT_FALSE(f.root().screens.home);
  EXPECT_EQ(f.state().project().name, demo::night_flight().name);
}

// Every text a view's element tree holds, in drawing order.
void collect_texts(const ui::detail::Node& n, std::vector<std::string>& out) {
  if (n.kind == ui::detail::NodeKind::Text) out.push_back(n.text);
  for (const auto& c : n.children) collect_texts(*c, out);
}
std::vector<std::string> texts_of(const std::optional<ui::Element>& e) {
  std::vector<std::string> out;
  if (e) collect_texts(*e->node(), out);
  return out;
}
// The texts `want` all appear in `have`, in this order.
void expect_in_order(const std::vector<std::string>& have, const std::vector<std::string>& want) {
  auto at = have.begin();
  for (const std::string& w : want) {
    auto found = std::find(at, have.end(), w);
    EXPECT_NE(found, have.end()) << "missing or out of order: " << w;
    if (found != have.end()) at = found + 1;
  }
}

TEST(Texts, TheStartScreenAndBothDialogsSayWhatTheyShould) {
  Flows f;
  const ui::Size vp{1440, 876};
  expect_in_order(
      texts_of(f.flows->render_home(vp)),
      {"Tavrin", "从一个节奏开始", "新建一个空工程，在通道架上点亮第一格；或者打开示例「夜航」，先听一遍。",
       "新建工程", "打开工程", "示例工程", "夜航", "90 BPM · A 小调 · 16 小节", "打开示例", "最近工程",
       "还没有工程，先点亮第一格"});
  f.h.click("home-new");
  f.frames();
  expect_in_order(texts_of(f.flows->render_new_project(vp)),
                  {"新建工程", "先玩起来，保存时再选位置。", "工程名", "速度", "BPM", "20–300，步进 0.1",
                   "拍号", "2/4", "3/4", "4/4", "6/8", "调", "A 小调", "取消", "创建"});
  f.h.key("escape");
  f.frames();
  EXPECT_FALSE(f.flows->new_project);
  f.h.click("home-example");
  f.frames();
  f.root().run_action(GlobalAction::ExportAudio);
  f.frames();
  ASSERT_TRUE(f.flows->export_dialog);
  expect_in_order(texts_of(f.flows->render_export(vp)),
                  {"导出",
                   "把乐曲渲染成音频文件，或者把音符导出成 MIDI。导出不会改动工程。",
                   "格式",
                   "WAV",
                   "M4A",
                   "MIDI",
                   "范围",
                   "整首",
                   "循环区间",
                   "自定义",
                   "段落",
                   "起始",
                   "结束",
                   "小节:拍，结束不含",
                   "采样率",
                   "44.1 kHz",
                   "48 kHz",
                   "96 kHz",
                   "位深",
                   "16-bit PCM",
                   "24-bit PCM",
                   "32-bit float",
                   "尾音",
                   "s",
                   "0–10，步进 0.1",
                   "抖动",
                   "文件",
                   "夜航.wav",
                   "~/Music",
                   "选择…",
                   "时长",
                   "00:44.667（含 2.0 s 尾音）",
                   "取消",
                   "导出 WAV"});
}

TEST(StartScreen, ExamplePreviewKeepsShortNotesVisible) {
  model::Project p = demo::night_flight();
  const ExampleInfo info = example_info(p);
  ASSERT_FALSE(info.notes.empty());
  for (const ExampleNote& n : info.notes) {
    EXPECT_GE(n.start, 0);
    EXPECT_LT(n.start, 1);
    EXPECT_GT(n.width, 0);
    EXPECT_LE(n.width, 1);
  }
}

// The guard over every answer, both kinds of document and the four actions, checked on disk.
TEST(Guard, AnswersDocumentsAndActionsOnDisk) {
  enum class Act { New, Open, Demo, Quit };
  for (int answer : {0, 1, 2}) {
    for (bool saved : {false, true}) {
      for (Act act : {Act::New, Act::Open, Act::Demo, Act::Quit}) {
        SCOPED_TRACE(::testing::Message()
                     << "answer " << answer << " saved " << saved << " act " << static_cast<int>(act));
        Flows f;
        f.h.click("home-example");
        f.frames();
        const fs::path file = f.home() / "Music" / "song.tavrin";
        if (saved) {
          f.root().save(true);
          ASSERT_TRUE(f.prompt());
          f.h.window().answer_file_prompt(file.string());
          ASSERT_TRUE(fs::exists(file));
        }
        f.edit(111);
        const fs::path autosaves = *f.root().autosave_dir;
        ASSERT_TRUE(f.state().write_autosave(autosaves));
        ASSERT_EQ(autosave_count(autosaves), 1u);
        const double disk_before = saved ? tempo_on_disk(file) : -1;

        switch (act) {
          case Act::New:
            f.root().run_action(GlobalAction::NewProject);
            break;
          case Act::Open:
            f.root().run_action(GlobalAction::OpenProject);
            break;
          case Act::Demo:
            f.root().run_action(GlobalAction::OpenExample);
            break;
          case Act::Quit:
            f.root().request_quit();
            break;
        }
        auto alert = f.prompt();
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->kind, ui::PendingPrompt::Kind::Alert);
        EXPECT_EQ(alert->alert.buttons, (std::vector<std::string>{"保存", "不保存", "取消"}));
        EXPECT_EQ(alert->alert.level, ui::AlertOptions::Level::Warning);
        // A second guarded action while asking does nothing.
        f.root().run_action(GlobalAction::NewProject);
        f.h.window().answer_alert(answer);
        f.frames();

        bool carried_out = answer != 2;
        if (answer == 0 && !saved) {
          // The save panel in ~/Music with the project's name.
          auto panel = f.prompt();
          ASSERT_TRUE(panel);
          EXPECT_EQ(panel->kind, ui::PendingPrompt::Kind::SaveFile);
          EXPECT_EQ(panel->file.directory, (f.home() / "Music").string());
          EXPECT_EQ(panel->file.suggested_name, f.state().project().name + ".tavrin");
          EXPECT_EQ(panel->file.accept_label, "保存");
          EXPECT_EQ(panel->file.cancel_label, "取消");
          f.h.window().answer_file_prompt((f.home() / "Music" / "song").string());
          f.frames();
        }
        if (answer == 0) {
          EXPECT_EQ(tempo_on_disk(file), 111) << "saved to disk";
          const RecentList recent = RecentList::load(*f.root().recent_file);
          ASSERT_FALSE(recent.projects.empty());
          EXPECT_EQ(recent.projects.front().path, file);
          EXPECT_EQ(autosave_count(autosaves), 0u) << "a save deletes its autosave";
        } else if (saved) {
          EXPECT_EQ(tempo_on_disk(file), disk_before) << "the file is untouched";
        }
        if (answer == 1) {
          // The crash copy goes only once the document is replaced or the program quits.
          const bool replaced = act == Act::Demo || act == Act::Quit;
          EXPECT_EQ(autosave_count(autosaves), replaced ? 0u : 1u);
        }
        if (answer == 2) {
          EXPECT_EQ(autosave_count(autosaves), 1u);
          EXPECT_EQ(f.state().project().tempo_bpm, 111);
        }
        EXPECT_EQ(f.quit, carried_out && act == Act::Quit);
        EXPECT_EQ(f.root().screens.new_project, carried_out && act == Act::New);
        const auto next = f.prompt();
        EXPECT_EQ(next && next->kind == ui::PendingPrompt::Kind::OpenFile, carried_out && act == Act::Open);
        if (next && next->kind == ui::PendingPrompt::Kind::OpenFile) {
          EXPECT_EQ(next->file.accept_label, "打开");
          EXPECT_EQ(next->file.cancel_label, "取消");
          EXPECT_EQ(next->file.file_name_label, "文件名：");
        }
        if (carried_out && act == Act::Demo) {
          EXPECT_EQ(f.state().project().tempo_bpm, demo::night_flight().tempo_bpm);
          EXPECT_FALSE(f.state().path);
        }
      }
    }
  }
}

TEST(Guard, DiscardThenCancelledStepKeepsDocumentAndCrashCopy) {
  for (bool via_panel : {false, true}) {
    Flows f;
    f.h.click("home-example");
    f.frames();
    f.edit(123);
    const fs::path autosaves = *f.root().autosave_dir;
    ASSERT_TRUE(f.state().write_autosave(autosaves));
    f.root().run_action(via_panel ? GlobalAction::OpenProject : GlobalAction::NewProject);
    f.h.window().answer_alert(1);
    f.frames();
    if (via_panel) {
      f.h.window().answer_file_prompt(std::nullopt);
    } else {
      ASSERT_TRUE(f.shows("new-cancel"));
      f.h.click("new-cancel");
    }
    f.frames();
    EXPECT_EQ(f.state().project().tempo_bpm, 123);
    EXPECT_EQ(autosave_count(autosaves), 1u);
    // A later switch through the guard asks again and the copy is still handled by it.
    f.root().run_action(GlobalAction::OpenExample);
    ASSERT_TRUE(f.prompt());
    f.h.window().answer_alert(1);
    EXPECT_EQ(autosave_count(autosaves), 0u);
  }
}

TEST(Guard, OpeningAFileThatFailsKeepsTheCrashCopy) {
  Flows f;
  f.h.click("home-example");
  f.frames();
  f.edit(99);
  const fs::path autosaves = *f.root().autosave_dir;
  ASSERT_TRUE(f.state().write_autosave(autosaves));
  const fs::path broken = f.home() / "broken.tavrin";
  std::ofstream(broken) << "{ not a project";
  f.root().guard_unsaved(Then::open(broken));
  f.h.window().answer_alert(1);
  f.frames();
  EXPECT_EQ(f.state().project().tempo_bpm, 99);
  EXPECT_EQ(autosave_count(autosaves), 1u);
  ASSERT_TRUE(f.state().status);
  EXPECT_TRUE(f.state().status->text.starts_with("打不开工程："));
  EXPECT_TRUE(f.state().status->is_error);
}

TEST(NewProject, EnterCreatesTheDefaultsAndTheTempoIsChecked) {
  Flows f;
  f.h.click("home-new");
  f.frames();
  ASSERT_TRUE(f.flows->new_project);
  f.shot("new-project");
  EXPECT_TRUE(f.h.window().is_focused(f.flows->new_project->name.get().focus_handle()));
  EXPECT_EQ(f.h.find("new-dialog")->width, 480);
  EXPECT_EQ(f.h.find("new-dialog")->height, 360);
  // A tempo that is no number: the error shows and creating does nothing.
  f.h.click("new-tempo");
  f.h.key("cmd-a");
  f.h.type("abc");
  f.frames();
  EXPECT_TRUE(f.shows("new-tempo-error"));
  f.h.click("new-create");
  f.frames();
  EXPECT_TRUE(f.flows->new_project);
  f.h.key("cmd-a");
  f.h.type("120,5 bpm");
  f.frames();
  f.h.click("seg:new-meter:3");
  f.frames();
  f.h.click("new-name");
  f.h.key("enter");
  f.frames();
  EXPECT_FALSE(f.flows->new_project);
  EXPECT_FALSE(f.root().screens.home);
  const model::Project& p = f.state().project();
  EXPECT_EQ(p.name, "未命名工程");
  EXPECT_EQ(p.tempo_bpm, 120.5);
  EXPECT_EQ(p.meter.numerator, 6);
  EXPECT_EQ(p.meter.denominator, 8);
  ASSERT_TRUE(p.key);
  EXPECT_EQ(*p.key, (model::Key{9, model::KeyMode::Minor}));
  EXPECT_EQ(p.mixer.tracks.size(), 10u);
  EXPECT_FALSE(f.state().path);
  EXPECT_FALSE(f.state().has_unsaved_changes());
  // Untitled: saving asks for a place.
  f.root().save(false);
  ASSERT_TRUE(f.prompt());
  EXPECT_EQ(f.prompt()->kind, ui::PendingPrompt::Kind::SaveFile);
}

TEST(SavePanel, WithoutAMusicFolderStartsAtHome) {
  Flows f;
  fs::remove_all(f.home() / "Music");
  f.h.click("home-example");
  f.frames();
  f.root().save(false);
  ASSERT_TRUE(f.prompt());
  EXPECT_EQ(f.prompt()->file.directory, f.home().string());
  f.h.window().answer_file_prompt(std::nullopt);
  f.root().run_action(GlobalAction::ExportAudio);
  ASSERT_TRUE(f.flows->export_dialog);
  EXPECT_EQ(f.flows->export_dialog->settings.path, f.home() / "夜航.wav");
  EXPECT_FALSE(f.flows->export_blocker());
}

// The open panel used to start in the home folder every time: it starts in the open project's folder,
// else in the folder a project was last opened from or saved to (the recent list keeps it across runs),
// else at home. The save panel keeps its own rule: the document's folder, else ~/Music.
TEST(OpenPanel, StartsWhereTheWorkIs) {
  Flows f;
  const auto open_panel = [&]() -> std::string {
    f.root().run_action(GlobalAction::OpenProject);
    f.frames();
    const auto p = f.prompt();
    EXPECT_TRUE(p && p->kind == ui::PendingPrompt::Kind::OpenFile);
    return p ? p->file.directory : std::string();
  };
  // Nothing opened or saved yet, on the start screen: home.
  EXPECT_EQ(open_panel(), f.home().string());
  f.h.window().answer_file_prompt(std::nullopt);
  f.frames();

  // An earlier run saved a project in "earlier": its folder, and opening from there.
  const fs::path earlier = f.home() / "earlier";
  fs::create_directories(earlier);
  ASSERT_TRUE(write_project(model::Project::create("old"), earlier / "old.tavrin"));
  RecentList list;
  list.remember(earlier / "old.tavrin", "old");
  ASSERT_TRUE(list.save(*f.root().recent_file));
  EXPECT_EQ(open_panel(), earlier.string());
  f.h.window().answer_file_prompt((earlier / "old.tavrin").string());
  f.frames();
  ASSERT_EQ(f.state().path, earlier / "old.tavrin");

  // Saved elsewhere through the save panel (which starts in the document's folder): the open panel
  // follows the document there, and so does the start screen's once the project is closed.
  const fs::path songs = f.home() / "songs";
  fs::create_directories(songs);
  f.root().run_action(GlobalAction::SaveProjectAs);
  ASSERT_TRUE(f.prompt());
  EXPECT_EQ(f.prompt()->file.directory, earlier.string());
  f.h.window().answer_file_prompt((songs / "new").string());
  f.frames();
  ASSERT_EQ(f.state().path, songs / "new.tavrin");
  EXPECT_EQ(open_panel(), songs.string());
  f.h.window().answer_file_prompt(std::nullopt);
  f.root().run_action(GlobalAction::CloseProject);
  f.frames();
  ASSERT_TRUE(f.flows->home);
  EXPECT_EQ(open_panel(), songs.string());
  f.h.window().answer_file_prompt(std::nullopt);

  // That folder gone meanwhile: home again.
  fs::remove_all(songs);
  EXPECT_EQ(open_panel(), f.home().string());
  f.h.window().answer_file_prompt(std::nullopt);
}

TEST(RecentProjects, OpenDedupLimitMissingRelocateRemove) {
  Flows f;
  std::vector<fs::path> files;
  for (int i = 0; i < 13; ++i) {
    files.push_back(f.home() / fmt::format("p{}.tavrin", i));
    ASSERT_TRUE(write_project(model::Project::create(fmt::format("p{}", i)), files.back()));
  }
  for (const fs::path& file : files) ASSERT_TRUE(f.flows->open_path(file));
  ASSERT_TRUE(f.flows->open_path(files[5]));
  RecentList list = RecentList::load(*f.root().recent_file);
  ASSERT_EQ(list.projects.size(), 12u);
  EXPECT_EQ(list.projects.front().path, files[5]);
  EXPECT_EQ(std::count_if(list.projects.begin(), list.projects.end(),
                          [&](const RecentEntry& e) { return e.path == files[5]; }),
            1);
  EXPECT_EQ(f.state().path, files[5]);

  // A moved file is marked; relocating goes through the open panel and then opens the new place.
  const fs::path moved = f.home() / "moved.tavrin";
  fs::rename(files[12], moved);
  f.flows->show_home();
  f.frames();
  ASSERT_TRUE(f.flows->home);
  std::size_t row = 0;
  while (row < f.flows->home->recent.size() && f.flows->home->recent[row].path != files[12]) ++row;
  ASSERT_LT(row, f.flows->home->recent.size());
  EXPECT_TRUE(f.flows->home->recent[row].missing);
  f.h.click(fmt::format("recent-relocate:{}", row));
  ASSERT_TRUE(f.prompt());
  EXPECT_EQ(f.prompt()->kind, ui::PendingPrompt::Kind::OpenFile);
  EXPECT_EQ(f.prompt()->file.accept_label, "重新定位");
  EXPECT_EQ(f.prompt()->file.cancel_label, "取消");
  f.h.window().answer_file_prompt(moved.string());
  f.frames();
  EXPECT_EQ(f.state().path, moved);
  EXPECT_FALSE(f.root().screens.home);
  list = RecentList::load(*f.root().recent_file);
  EXPECT_EQ(list.projects.front().path, moved);
  EXPECT_TRUE(std::none_of(list.projects.begin(), list.projects.end(),
                           [&](const RecentEntry& e) { return e.path == files[12]; }));

  // Removing through the row menu.
  f.flows->show_home();
  f.frames();
  f.h.click("recent-more:0");
  f.frames();
  ASSERT_TRUE(f.flows->home->row_menu);
  f.flows->remove_recent(f.flows->home->recent[0].path);
  f.frames();
  EXPECT_EQ(RecentList::load(*f.root().recent_file).projects.size(), list.projects.size() - 1);
  // A click on a row opens it.
  const fs::path first = f.flows->home->recent[0].path;
  f.h.click("recent:0");
  f.frames();
  EXPECT_EQ(f.state().path, first);
}

TEST(Recovery, RestoredCopyIsUnsavedAndDiscardAsksFirst) {
  Flows f;
  const fs::path file = f.home() / "song.tavrin";
  ASSERT_TRUE(write_project(model::Project::create("song"), file));
  ASSERT_TRUE(f.flows->open_path(file));
  f.edit(140);
  ASSERT_TRUE(f.state().write_autosave(*f.root().autosave_dir));
  // Another session's copy (the same document, as a crash would leave it).
  f.state().own_autosaves.clear();
  f.flows->show_home();
  f.frames();
  ASSERT_TRUE(f.shows("recovery:0"));
  // Discarding only asks until confirmed.
  f.shot("start-screen-recovery");
  f.h.click("discard:0");
  f.frames();
  f.shot("discard-confirmation");
  EXPECT_TRUE(f.shows("discard-confirm"));
  EXPECT_EQ(autosave_count(*f.root().autosave_dir), 1u);
  f.h.click("discard-cancel");
  f.frames();
  EXPECT_FALSE(f.flows->home->confirm_discard);
  f.h.click("recover:0");
  f.frames();
  EXPECT_FALSE(f.root().screens.home);
  EXPECT_EQ(f.state().project().tempo_bpm, 140);
  EXPECT_EQ(f.state().path, file);
  EXPECT_EQ(window_title(f.state(), false), "song · 未保存 — Tavrin");
}

// ---- export ----

// Frames of a WAV file's data chunk.
std::int64_t wav_frames(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t at = 12;
  std::uint32_t block_align = 0;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") block_align = u16(at + 8 + 12);
    if (id == "data") return block_align ? size / block_align : -1;
    at += 8 + size + (size & 1);
  }
  return -1;
}

bool has_partial_files(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().string().ends_with(".part")) return true;
  return false;
}

TEST(Export, BlockersDurationAndTheDialogsLook) {
  Flows f;
  f.flows->open_export();
  EXPECT_FALSE(f.flows->export_dialog) << "not over the start screen";
  f.h.click("home-example");
  f.frames();
  f.root().run_action(GlobalAction::ExportAudio);
  f.frames();
  ASSERT_TRUE(f.flows->export_dialog);
  f.shot("export");
  EXPECT_EQ(f.h.find("export-dialog")->width, 560);
  EXPECT_EQ(f.h.find("export-dialog")->height, 596);
  ExportSettings& st = f.flows->export_dialog->settings;
  EXPECT_EQ(st.path, f.home() / "Music" / "夜航.wav");
  EXPECT_EQ(dialogs::export_duration_text(st, f.state().project()), "00:44.667（含 2.0 s 尾音）");
  EXPECT_FALSE(f.flows->export_blocker());
  struct Case {
    std::function<void(ExportSettings&)> change;
    std::string reason;
  };
  const fs::path music = f.home() / "Music";
  const std::vector<Case> cases = {
      {[](ExportSettings& s) {
         s.range = ExportRange::Custom;
         s.start = "x";
       },
       "起始要写成「小节:拍」，例如 1:1"},
      {[](ExportSettings& s) { s.path.reset(); }, "还没有选择文件"},
      {[&](ExportSettings& s) { s.path = f.home() / "nowhere" / "a.wav"; }, "目标文件夹不存在"},
      {[&](ExportSettings& s) { s.path = music; }, "目标是一个文件夹"},
  };
  for (const Case& c : cases) {
    const ExportSettings keep = st;
    c.change(st);
    f.view.notify();
    f.frames();
    f.shot("export-blocked");
    EXPECT_EQ(f.flows->export_blocker(), c.reason);
    EXPECT_TRUE(f.shows("export-reason"));
    f.h.click("export-go");
    EXPECT_FALSE(f.flows->export_dialog->job) << c.reason;
    st = keep;
  }
  // A tail that does not read marks the field and blocks.
  f.h.click("export-tail");
  f.h.key("cmd-a");
  f.h.type("11");
  f.frames();
  EXPECT_TRUE(f.flows->export_dialog->tail_invalid);
  EXPECT_EQ(f.flows->export_blocker(), "尾音要在 0–10 秒之间");
  f.h.key("cmd-a");
  f.h.type("1,25");
  f.frames();
  EXPECT_EQ(st.tail_secs, 1.3);
  // Escape closes the dialog when nothing runs, also while typing in a field.
  f.h.key("escape");
  f.frames();
  EXPECT_FALSE(f.flows->export_dialog);
}

TEST(Export, RealWavReachesDoneWithTheRightLength) {
  Flows f;
  f.h.click("home-example");
  f.frames();
  f.root().run_action(GlobalAction::ExportAudio);
  f.frames();
  ExportSettings& st = f.flows->export_dialog->settings;
  st.range = ExportRange::Custom;
  st.start = "1:1";
  st.end = "3:1";
  st.tail_secs = 0.5;
  f.frames();
  f.h.click("export-go");
  ASSERT_TRUE(f.flows->export_dialog->job);
  EXPECT_EQ(f.flows->export_dialog->phase.kind, ExportPhase::Kind::Running);
  ASSERT_TRUE(f.flows->export_dialog->job->wait_for(std::chrono::seconds(120)));
  f.root().tick();
  f.frames();
  ASSERT_EQ(f.flows->export_dialog->phase.kind, ExportPhase::Kind::Done)
      << f.flows->export_dialog->phase.reason;
  f.shot("export-done");
  EXPECT_TRUE(f.shows("export-done"));
  ASSERT_TRUE(f.shows("export-reveal"));
  EXPECT_EQ(f.h.find("export-reveal")->width, kRevealWidth);
  const fs::path out = f.home() / "Music" / "夜航.wav";
  ASSERT_TRUE(fs::exists(out));
  // Two bars at 90 BPM in 4/4 plus half a second, at 48 kHz.
  const double secs = 2 * 4 * 60.0 / 90.0 + 0.5;
  EXPECT_NEAR(static_cast<double>(wav_frames(out)), secs * 48000, 48);
  EXPECT_FALSE(has_partial_files(out.parent_path()));
  ASSERT_TRUE(f.state().status);
  EXPECT_EQ(f.state().status->text, "导出完成：~/Music/夜航.wav");
  // Copying the path puts the full path on the clipboard.
  f.h.click("export-copy-path");
  EXPECT_EQ(f.h.window().read_clipboard(), out.string());
  // Exporting again over the same name that was never confirmed asks first.
  f.h.click("export-close");
  f.root().run_action(GlobalAction::ExportAudio);
  f.frames();
  f.h.click("export-go");
  ASSERT_TRUE(f.prompt());
  EXPECT_EQ(f.prompt()->kind, ui::PendingPrompt::Kind::SaveFile);
  EXPECT_EQ(f.prompt()->file.suggested_name, "夜航.wav");
  EXPECT_EQ(f.prompt()->file.accept_label, "保存");
  EXPECT_EQ(f.prompt()->file.name_filters, (std::vector<std::string>{"WAV 音频 (*.wav)", "所有文件 (*)"}));
  f.h.window().answer_file_prompt(std::nullopt);
  EXPECT_FALSE(f.flows->export_dialog->job);
}

TEST(Export, CancelReturnsToIdleAndQuitLeavesNoPartialFile) {
  for (bool by_quit : {false, true}) {
    Flows f;
    f.h.click("home-example");
    f.frames();
    f.root().run_action(GlobalAction::ExportAudio);
    f.frames();
    ExportSettings& st = f.flows->export_dialog->settings;
    st.range = ExportRange::Custom;
    st.start = "1:1";
    st.end = "400:1";
    f.frames();
    f.h.click("export-go");
    ASSERT_TRUE(f.flows->export_dialog->job);
    const fs::path out = f.home() / "Music" / "夜航.wav";
    if (by_quit) {
      f.root().request_quit();
      EXPECT_TRUE(f.quit);
    } else {
      f.h.click("export-cancel");
      EXPECT_TRUE(f.flows->export_dialog) << "取消 keeps the dialog while the job stops";
      ASSERT_TRUE(f.flows->export_dialog->job->wait_for(std::chrono::seconds(60)));
      f.root().tick();
      EXPECT_EQ(f.flows->export_dialog->phase.kind, ExportPhase::Kind::Idle);
      ASSERT_TRUE(f.state().status);
      EXPECT_EQ(f.state().status->text, "已取消导出");
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(has_partial_files(out.parent_path()));
  }
}

// The export dialog used to leave the keyboard with the browser's search field: Escape no longer closed
// it, typed text went into the field behind the dimmed dialog and Ctrl+Z undid that field. The dialog
// now holds the keyboard from the moment it opens.
TEST(Export, TheDialogTakesTheKeyboardFromAFocusedSearchField) {
  Flows f;
  auto library = std::make_shared<const FactoryLibrary>(FactoryLibrary::load(std::nullopt));
  auto sounds = browser::attach(f.view, f.h.window(), library);
  f.h.click("home-example");
  f.frames();
  f.edit(100);
  ASSERT_TRUE(f.h.find("search"));
  f.h.click(f.h.center("search"));
  f.h.type("ki");
  ASSERT_EQ(sounds.read().search_box().read().text(), "ki");
  f.h.key("cmd-e");
  ASSERT_TRUE(f.flows->export_dialog);
  f.h.type("ck");
  EXPECT_EQ(sounds.read().search_box().read().text(), "ki") << "typing stays out of the field behind";
  f.h.key("cmd-z");
  EXPECT_EQ(sounds.read().search_box().read().text(), "ki");
  EXPECT_EQ(f.state().project().tempo_bpm, 90.0) << "Ctrl+Z is the window's undo";
  f.h.key("escape");
  EXPECT_FALSE(f.flows->export_dialog);
  // Closed, the shell has the keyboard again (Escape gives it to the root, as the shell's Escape does).
  EXPECT_TRUE(f.h.window().is_focused(f.view.read().focus()));
  f.h.key("cmd-shift-z");
  EXPECT_EQ(f.state().project().tempo_bpm, 100.0);
}

}  // namespace
}  // namespace tavrin::app::shell
