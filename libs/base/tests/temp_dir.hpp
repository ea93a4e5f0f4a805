// A fresh folder under /tmp for one test, removed with everything in it (a folder a test made
// read-only included) when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace tavrin::base::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/tavrin-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace tavrin::base::testing
