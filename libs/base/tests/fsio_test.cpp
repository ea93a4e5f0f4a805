#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/fsio.hpp"

namespace fs = std::filesystem;
using namespace tavrin::base;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/tavrin-fsio-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};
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
  struct stat st{};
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
