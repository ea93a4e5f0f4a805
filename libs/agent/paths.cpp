// Finding the data folder.
#include "agent/paths.hpp"

#include <unistd.h>

#include <cstdlib>

namespace tavrin::agent {

namespace {

// A variable that is set but empty comes back as an empty string, not as nullopt; user_home relies
// on this difference. The copy keeps the value independent of later changes to the environment.
std::optional<std::string> real_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The per-user temporary folder the system reports, when it reports one.
std::optional<std::string> system_user_temp() {
#if defined(_CS_DARWIN_USER_TEMP_DIR)
  char buf[1024];
  const std::size_t n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buf, sizeof buf);
  // confstr returns the length it needs, including the final null, or 0 when it has no value. A
  // length above the buffer size means the text was cut, so it is not used.
  if (n > 0 && n <= sizeof buf) return std::string(buf);
#endif
  return std::nullopt;
}

// "~": HOME when set (even when empty); without it TMPDIR, the per-user temporary folder, or "/tmp".
std::filesystem::path user_home(const AppPaths::EnvLookup& env) {
  if (auto h = env("HOME")) return *h;
  if (auto t = env("TMPDIR")) return *t;
  if (auto s = system_user_temp()) return *s;
  return "/tmp";
}

}  // namespace

AppPaths AppPaths::detect() {
  return detect_with(real_env);
}

AppPaths AppPaths::detect_with(const EnvLookup& env) {
  // Taken as it stands: no "tavrin" folder is added, and a relative path is accepted.
  if (auto v = env("TAVRIN_HOME"); v && !v->empty()) return AppPaths{std::filesystem::path(*v)};
#if !defined(__APPLE__)
  // An empty or relative value is passed over and the home folder is used; "/data" gives
  // "/data/tavrin".
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return AppPaths{std::filesystem::path(*xdg) / "tavrin"};
#endif
#if defined(__APPLE__)
  return AppPaths{user_home(env) / "Library" / "Application Support" / "Tavrin"};
#else
  return AppPaths{user_home(env) / ".local" / "share" / "tavrin"};
#endif
}

std::filesystem::path AppPaths::cache_dir() {
  return cache_dir_with(real_env);
}

std::filesystem::path AppPaths::cache_dir_with(const EnvLookup& env) {
#if defined(__APPLE__)
  return user_home(env) / "Library" / "Caches" / "Tavrin";
#else
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "tavrin";
  return user_home(env) / ".cache" / "tavrin";
#endif
}

}  // namespace tavrin::agent
