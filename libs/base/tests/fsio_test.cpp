#include "base/fsio.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/tests/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tavrin::base;

namespace {
using tavrin::base::testing::TempDir;

std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}
}  // namespace

TEST(Fsio, AtomicWriteCreatesFoldersReplacesAndLeavesNoTemporary) {
  TempDir t;
  fs::path target = t.path / "a" / "b" / "song.tavrin";
  ASSERT_TRUE(write_bytes_atomic(target, "one"));
  ASSERT_TRUE(write_bytes_atomic(target, "two"));
  EXPECT_EQ(*read_file(target), "two");
  EXPECT_EQ(count_entries(target.parent_path()), 1u);
}

TEST(Fsio, AtomicWriteKeepsTheTargetsPermissions) {
  TempDir t;
  fs::path target = t.path / "p.json";
  ASSERT_TRUE(write_bytes_atomic(target, "x"));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(write_bytes_atomic(target, "y"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Fsio, FailedReplaceLeavesTargetAndRemovesTemporary) {
  TempDir t;
  fs::path target = t.path / "dir-in-the-way";
  fs::create_directories(target / "child");  // renaming a file over a non-empty folder fails
  auto r = write_bytes_atomic(target, "data");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().action, "replace");
  EXPECT_EQ(r.error().path, target.string());
  EXPECT_TRUE(fs::is_directory(target / "child"));
  EXPECT_EQ(count_entries(t.path), 1u);
}

// Pieces are written in order as one file: none, empty ones among them, more than one gathered call's
// worth, a large one; a failed replace leaves the target as it was.
TEST(Fsio, PiecesWriteTheirConcatenation) {
  TempDir t;
  const fs::path target = t.path / "song.tavrin";
  std::vector<std::string> many;
  for (int i = 0; i < 1300; ++i)
    many.push_back(
        std::string(static_cast<std::size_t>(i % 7 == 0 ? 0 : 1 + i % 97), static_cast<char>('a' + i % 26)));
  many.push_back(std::string(std::size_t{3} << 20, 'z'));
  many.push_back("end");
  const std::vector<std::vector<std::string>> cases = {{}, {"", "", ""}, {"{", "", "\"a\":1", "}"}, many};
  for (const auto& texts : cases) {
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string want;
    for (const auto& p : texts) want += p;
    ASSERT_TRUE(write_pieces_atomic(target, pieces));
    EXPECT_EQ(*read_file(target), want) << texts.size();
  }
  EXPECT_EQ(count_entries(t.path), 1u);

  fs::create_directories(t.path / "dir-in-the-way" / "child");
  const std::vector<std::string_view> some = {"a", "b"};
  auto r = write_pieces_atomic(t.path / "dir-in-the-way", some);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().action, "replace");
  EXPECT_EQ(count_entries(t.path), 2u);
}

// A save killed midway leaves its temporary file behind; the next save of the same file removes it.
TEST(Fsio, AtomicWriteRemovesTemporariesOfGoneProcessesOnly) {
  TempDir t;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // reaped: this pid now names no process
  auto touch = [&](const std::string& name) { std::ofstream(t.path / name) << "partial"; };
  const std::string dead = std::to_string(child), live = std::to_string(::getppid()),
                    self = std::to_string(::getpid());
  const std::vector<std::pair<std::string, bool>> cases = {
      {"song.tavrin." + dead + "-3.tmp", false},   // its writer is gone
      {"song.tavrin." + live + "-3.tmp", true},    // another process may still be saving
      {"song.tavrin." + self + "-900.tmp", true},  // a save of this process
      {"other.tavrin." + dead + "-1.tmp", true},   // another file's temporary
      {"song.tavrin." + dead + "-x.tmp", true},    // not a temporary name
      {"song.tavrin.backup", true},
  };
  for (const auto& [name, kept] : cases) touch(name);
  ASSERT_TRUE(write_bytes_atomic(t.path / "song.tavrin", "saved"));
  for (const auto& [name, kept] : cases) EXPECT_EQ(fs::exists(t.path / name), kept) << name;
  EXPECT_EQ(*read_file(t.path / "song.tavrin"), "saved");
}

// Without replace_existing the final step refuses a name that was taken while the bytes were written.
TEST(Fsio, AtomicWriteWithoutReplaceRefusesAnExistingTarget) {
  TempDir t;
  fs::path target = t.path / "mix.wav";
  AtomicWriteOptions keep;
  keep.replace_existing = false;
  ASSERT_TRUE(write_bytes_atomic(target, "first", keep));
  auto r = write_bytes_atomic(target, "second", keep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().action, "replace");
  EXPECT_EQ(r.error().err, EEXIST);
  EXPECT_EQ(*read_file(target), "first");
  EXPECT_EQ(count_entries(t.path), 1u);
  // Concurrent writers of one new name: exactly one wins and the file is one writer's bytes whole.
  fs::path fresh = t.path / "race.wav";
  std::vector<std::thread> writers;
  std::atomic<int> won{0};
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      if (write_bytes_atomic(fresh, std::string(4096, static_cast<char>('a' + i)), keep)) ++won;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(won.load(), 1);
  auto bytes = *read_file(fresh);
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
  EXPECT_EQ(count_entries(t.path), 2u);
}

TEST(Fsio, TidyPathDropsDotAndEmptyComponentsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.tavrin", "x.tavrin"},
      {"./x.tavrin", "x.tavrin"},
      {"x.tavrin/", "x.tavrin"},
      {"dir//x.tavrin", "dir/x.tavrin"},
      {"/a/./b//c/", "/a/b/c"},
      {"a/../b", "a/../b"},
      {".", "."},
      {"./", "."},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tidy_path(in).string(), out) << in;
}

TEST(Fsio, ReadWithoutFollowingLinksRefusesALink) {
  TempDir t;
  std::ofstream(t.path / "real") << "secret";
  fs::create_symlink(t.path / "real", t.path / "link");
  EXPECT_EQ(*read_file(t.path / "link"), "secret");
  auto r = read_file(t.path / "link", 1024, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, ELOOP);
  EXPECT_EQ(*read_file(t.path / "real", 1024, false), "secret");
}

TEST(Fsio, SequenceNumbersRiseByOne) {
  auto a = next_tmp_seq();
  auto b = next_tmp_seq();
  EXPECT_EQ(b, a + 1);
}

TEST(Fsio, ReadRefusesFoldersAndOversizedFiles) {
  TempDir t;
  EXPECT_EQ(read_file(t.path).error().action, "read");
  fs::path f = t.path / "big";
  std::ofstream(f) << std::string(100, 'x');
  EXPECT_FALSE(read_file(f, 99));
  EXPECT_EQ(read_file(f, 100)->size(), 100u);
  EXPECT_FALSE(read_file(t.path / "missing"));
}

// Pieces handed over while the text is made arrive in order; the file is cut to what was written when
// the room set aside was larger, and grows past it when smaller.
TEST(Fsio, StreamedWriteKeepsOrderAndTheSizeWritten) {
  TempDir t;
  const fs::path target = t.path / "song.tavrin";
  for (std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{1} << 22}) {
    auto w = AtomicFileWriter::open(target, {}, hint);
    ASSERT_TRUE(w);
    std::string want;
    for (int i = 0; i < 40; ++i) {
      std::string piece(static_cast<std::size_t>(1000 + i), static_cast<char>('a' + i % 26));
      want += piece;
      w->write(piece);
      EXPECT_TRUE(piece.empty());
    }
    EXPECT_EQ(w->size(), want.size());
    ASSERT_TRUE(w->commit());
    EXPECT_FALSE(w->commit());  // once only
    EXPECT_EQ(*read_file(target), want) << hint;
  }
  EXPECT_EQ(count_entries(t.path), 1u);
}

TEST(Fsio, StreamedWriteDroppedUncommittedLeavesTheTarget) {
  TempDir t;
  const fs::path target = t.path / "song.tavrin";
  ASSERT_TRUE(write_bytes_atomic(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  {
    auto w = AtomicFileWriter::open(target, {}, 1 << 20);
    ASSERT_TRUE(w);
    for (int i = 0; i < 3; ++i) {
      std::string piece(100000, 'x');
      w->write(piece);
    }
  }
  EXPECT_EQ(*read_file(target), "old");
  EXPECT_EQ(count_entries(t.path), 1u);
  // A committed one keeps the replaced file's permissions.
  auto w = AtomicFileWriter::open(target);
  ASSERT_TRUE(w);
  std::string piece = "new";
  w->write(piece);
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(*read_file(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A large replaced file is removed after the call; once the removals are finished only the new file is
// there, whole, and a reader that opened the old one before kept reading it whole.
TEST(Fsio, LargeReplacedFileIsRemovedAfterwards) {
  TempDir t;
  const fs::path target = t.path / "big.tavrin";
  const std::string first(3 << 20, 'a'), second(3 << 20, 'b');
  ASSERT_TRUE(write_bytes_atomic(target, first));
  std::ifstream reader(target, std::ios::binary);
  ASSERT_TRUE(write_bytes_atomic(target, second));
  auto w = AtomicFileWriter::open(target, {}, second.size());
  ASSERT_TRUE(w);
  std::string piece = second;
  w->write(piece);
  ASSERT_TRUE(w->commit());
  finish_removals();
  EXPECT_EQ(count_entries(t.path), 1u);
  EXPECT_EQ(*read_file(target), second);
  std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(old, first);
}
