// Test fixture: a fresh temporary folder with HOME, TAVRIN_HOME and XDG_CACHE_HOME pointing into it, so
// that nothing a test does reaches the real home or cache folder. The folder is removed and the variables
// restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::agent::testing {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-presets-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    save("HOME", home_);
    save("TAVRIN_HOME", tavrin_home_);
    save("XDG_CACHE_HOME", cache_home_);
    std::filesystem::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TAVRIN_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", home_);
    restore("TAVRIN_HOME", tavrin_home_);
    restore("XDG_CACHE_HOME", cache_home_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      ::setenv(name, slot->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::filesystem::path root_;
  std::optional<std::string> home_;
  std::optional<std::string> tavrin_home_;
  std::optional<std::string> cache_home_;
};

}  // namespace tavrin::agent::testing
