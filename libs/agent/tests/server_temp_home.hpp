// A temporary folder that stands in for HOME, TAVRIN_HOME and XDG_CACHE_HOME while a server test runs; the
// previous values come back and the folder is removed afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::agent::testing {

class ServerTempHome {
 public:
  ServerTempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-server-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    save("HOME", home_was_);
    save("TAVRIN_HOME", tavrin_home_was_);
    save("XDG_CACHE_HOME", cache_home_was_);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TAVRIN_HOME", data().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  ~ServerTempHome() {
    restore("HOME", home_was_);
    restore("TAVRIN_HOME", tavrin_home_was_);
    restore("XDG_CACHE_HOME", cache_home_was_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ServerTempHome(const ServerTempHome&) = delete;
  ServerTempHome& operator=(const ServerTempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The data folder (TAVRIN_HOME).
  std::filesystem::path data() const { return root_ / "data"; }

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
  std::optional<std::string> home_was_, tavrin_home_was_, cache_home_was_;
};

}  // namespace tavrin::agent::testing
