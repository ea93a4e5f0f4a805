// The autosave writer: the frame tick hands over a snapshot and never touches a file, the writer's
// thread keeps the order of copies and deletions (document file before its companion), a failed copy is
// reported through the frame tick and tried again, and a copy killed halfway leaves the old file whole.
#include "state/autosave.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fsio.hpp"
#include "model/storage.hpp"
#include "state/demo.hpp"
#include "state/frame.hpp"
#include "state/guard.hpp"
#include "state/recent.hpp"
#include "state/tests/fakes.hpp"

extern char** environ;

namespace tavrin::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using testing::TempHome;

void set_tempo(AppState& s, double bpm) {
  model::op::SetProject op;
  op.tempo_bpm = bpm;
  ASSERT_TRUE(s.edit(op, "调整速度"));
}

// A file layer that touches no disk: it notes each operation with the thread it ran on, can hold the
// first document write until released, and can fail the document writes.
class RecordingFiles final : public AutosaveFiles {
 public:
  struct Call {
    std::string what;
    std::thread::id thread;
  };
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Call> calls;
    bool hold = false;     // the next document write waits for `release`
    bool holding = false;  // a write is waiting
    std::optional<std::string> fail;
    void release() {
      std::lock_guard lock(m);
      hold = false;
      cv.notify_all();
    }
    void wait_holding() {
      std::unique_lock lock(m);
      cv.wait(lock, [this] { return holding; });
    }
    std::vector<Call> taken() {
      std::lock_guard lock(m);
      return calls;
    }
  };
  explicit RecordingFiles(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  std::expected<void, std::string> write_project(const fs::path& file, const model::Project& p) override {
    std::unique_lock lock(s_->m);
    s_->calls.push_back(
        {fmt::format("write {} {}", file.filename().string(), p.tempo_bpm), std::this_thread::get_id()});
    s_->holding = true;
    s_->cv.notify_all();
    s_->cv.wait(lock, [this] { return !s_->hold; });
    s_->holding = false;
    if (s_->fail) return std::unexpected(*s_->fail);
    return {};
  }
  std::expected<void, std::string> write_note(const fs::path& note, std::string_view text) override {
    std::lock_guard lock(s_->m);
    s_->calls.push_back(
        {fmt::format("note {} {}", note.filename().string(), text), std::this_thread::get_id()});
    return {};
  }
  void remove(const fs::path& file) override {
    std::lock_guard lock(s_->m);
    s_->calls.push_back({"remove " + file.filename().string(), std::this_thread::get_id()});
  }

 private:
  std::shared_ptr<Shared> s_;
};

TEST(AutosaveWriter, TheFrameTickOnlyHandsOverASnapshot) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  AppState& s = *f.state;
  auto files = std::make_shared<RecordingFiles::Shared>();
  files->hold = true;
  s.autosaver = std::make_unique<AutosaveWriter>(std::make_unique<RecordingFiles>(files));
  s.path = home.root() / "Song.tavrin";
  set_tempo(s, 90.0);

  f.clock->advance(std::chrono::seconds(30));
  // The writer is held inside the write: the tick returns all the same.
  ASSERT_TRUE(frame_autosave(s, f.clock->now(), dir, false));
  files->wait_holding();
  set_tempo(s, 95.0);  // the snapshot handed over does not see later edits
  s.undo();            // back to the tempo of the copy in flight
  s.undo();            // and to the file's content: the copy is dropped
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), dir, false));
  files->release();
  (void)s.finish_autosaves();

  const std::string file = s.autosave_path(dir).filename().string();
  std::vector<std::string> whats;
  for (const auto& c : files->taken()) {
    whats.push_back(c.what);
    EXPECT_NE(c.thread, std::this_thread::get_id()) << c.what << " ran on the UI thread";
  }
  EXPECT_EQ(whats,
            (std::vector<std::string>{"write " + file + " 90", "note " + file + ".source " + s.path->string(),
                                      "remove " + file, "remove " + file + ".source"}));
  EXPECT_FALSE(fs::exists(dir)) << "the UI thread made the autosave folder";
  EXPECT_TRUE(s.own_autosaves.empty());
}

TEST(AutosaveWriter, AFailedCopyIsToldAndTriedAgain) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  AppState& s = *f.state;
  auto files = std::make_shared<RecordingFiles::Shared>();
  files->fail = "write /x: No space left on device";
  s.autosaver = std::make_unique<AutosaveWriter>(std::make_unique<RecordingFiles>(files));
  const std::uint64_t before = s.autosaved_revision;
  set_tempo(s, 90.0);
  f.clock->advance(std::chrono::seconds(30));
  ASSERT_TRUE(frame_autosave(s, f.clock->now(), dir, false));
  s.autosaver->flush();
  EXPECT_FALSE(s.status && s.status->is_error);  // nothing is said before the frame tick takes the result
  f.clock->advance(std::chrono::milliseconds(16));
  EXPECT_FALSE(frame_autosave(s, f.clock->now(), dir, false));
  ASSERT_TRUE(s.status);
  EXPECT_TRUE(s.status->is_error);
  EXPECT_EQ(s.status->text, "自动保存失败：write /x: No space left on device");
  EXPECT_EQ(s.autosaved_revision, before);
  // The next firing tries again; this time the disk takes it.
  files->fail.reset();
  f.clock->advance(std::chrono::seconds(30));
  ASSERT_TRUE(frame_autosave(s, f.clock->now(), dir, false));
  (void)s.finish_autosaves();
  EXPECT_EQ(s.autosaved_revision, s.project().revision);
  EXPECT_EQ(files->taken().size(), 3u);  // write (failed), write, remove of the companion
}

TEST(AutosaveWriter, ADeletionQueuedAfterACopyWins) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  StateFixture f;
  AppState& s = *f.state;
  s.path = home.root() / "Song.tavrin";
  set_tempo(s, 90.0);
  ASSERT_TRUE(s.hand_autosave(dir));
  // A save right after: the copy still in the queue must not come back after the deletion.
  ASSERT_TRUE(save_document(s, *s.path, dir));
  (void)s.finish_autosaves();
  EXPECT_TRUE(find_autosaves(dir).empty());
  EXPECT_FALSE(fs::exists(source_note(s.autosave_path(dir))));
}

// ---- killed during a copy ----

// The example song at a tempo: a copy of some size, killed at any point of its making, writing, flush,
// rename or companion.
model::Project song_at(double tempo) {
  model::Project p = demo::night_flight();
  p.tempo_bpm = tempo;
  return p;
}

// The child of the test below: writes copies of tempo 60, 61, … over one autosave file and its
// companion and says "written N" after each, until it is killed.
TEST(AutosaveChild, WritesUntilKilled) {
  const char* dir = std::getenv("TAVRIN_AUTOSAVE_CHILD_DIR");
  if (dir == nullptr) GTEST_SKIP() << "runs only as the child of KilledDuringACopyLeavesAWholeFile";
  const fs::path file = fs::path(dir) / "Big-00000000.autosave.tavrin";
  AutosaveWriter writer;
  for (int i = 0;; ++i) {
    writer.write(AutosaveJob{file, song_at(60 + i % 100),
                             fs::path(fmt::format("/songs/Big-{}.tavrin", 60 + i % 100))});
    writer.flush();
    std::printf("written %d\n", i);
    std::fflush(stdout);
  }
}

TEST(AutosaveWriter, KilledDuringACopyLeavesAWholeFile) {
  TempHome home;
  const fs::path dir = home.root() / "autosave";
  fs::create_directories(dir);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (int round = 0; round < 4; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("TAVRIN_AUTOSAVE_CHILD_DIR=" + dir.string());
    std::vector<char*> envp;
    for (auto& t : env_text) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=AutosaveChild.WritesUntilKilled";
    std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Kill it right after its (round + 1)-th copy: the next one is under way.
    std::FILE* in = ::fdopen(out[0], "r");
    char line[256];
    int written = 0;
    while (written <= round && std::fgets(line, sizeof line, in) != nullptr) {
      if (std::string_view(line).starts_with("written ")) ++written;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(in);
    ASSERT_EQ(written, round + 1) << "the child ended early";

    const std::vector<Autosave> found = find_autosaves(dir);
    ASSERT_EQ(found.size(), 1u) << "round " << round;
    auto p = model::storage::load_project(found.front().path);
    ASSERT_TRUE(p) << "round " << round << ": " << p.error().message();
    EXPECT_EQ(p->patterns, demo::night_flight().patterns);
    // The companion is whole too: one of the paths written, beside a copy of the same or the next round.
    ASSERT_TRUE(found.front().source);
    const int tempo = static_cast<int>(p->tempo_bpm);
    EXPECT_TRUE(*found.front().source == fmt::format("/songs/Big-{}.tavrin", tempo) ||
                *found.front().source == fmt::format("/songs/Big-{}.tavrin", tempo - 1))
        << *found.front().source << " beside tempo " << tempo;
  }
}

}  // namespace
}  // namespace tavrin::app
