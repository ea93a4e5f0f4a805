/*
 * Turns a path into a shared parsed SoundFont and lists its presets. load_soundfont looks the
 * canonical path up in a map of weak pointers and, on a miss, opens, checks and parses the file.
 * The map keeps no bank alive: once the last outside owner lets go, the next load parses again.
 */
#include "dsp/soundfont_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "base/text.hpp"

namespace tavrin::dsp {

namespace {

std::atomic<std::uint64_t> g_parses{0};

}  // namespace

std::vector<SfPreset> SoundFontFile::presets() const {
  std::vector<SfPreset> out;
  if (!sf_) return out;
  out.reserve(sf_->presets.size());
  for (const corvane::Preset& p : sf_->presets) {
    out.push_back(SfPreset{std::string(base::trim(p.name)),
                           static_cast<std::uint16_t>(std::clamp(p.bank, 0, 65535)),
                           static_cast<std::uint8_t>(std::clamp(p.patch, 0, 127))});
  }
  // Rows compare by their clamped numbers and trimmed names, so banks 65535 and 70000 sort as
  // equals here; full ties keep the file's order.
  std::stable_sort(out.begin(), out.end(), [](const SfPreset& a, const SfPreset& b) {
    if (a.bank != b.bank) return a.bank < b.bank;
    if (a.program != b.program) return a.program < b.program;
    return a.name < b.name;
  });
  return out;
}

std::uint64_t soundfont_parse_count() {
  return g_parses.load();
}

std::expected<SoundFontFile, AssetError> load_soundfont(const std::filesystem::path& path) {
  const std::string display = path.string();
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(AssetError::missing(display));

  // A second thread asking for the same bank waits out the first one's parse, then finds the live
  // entry.
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<const corvane::SoundFont>> cache;
  std::lock_guard guard(lock);
  if (auto it = cache.find(canonical); it != cache.end()) {
    if (auto alive = it->second.lock()) return SoundFontFile(std::move(alive));
  }
  // Read as it is parsed: the sample data goes straight from the file into place, so the load's peak is
  // the SoundFont itself rather than the file's bytes and the SoundFont side by side.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  int e = 0;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, so the type check gets to
  // refuse it. A file of exactly kMaxSoundFontBytes passes.
  if (fd < 0)
    e = errno;
  else if (::fstat(fd, &st) != 0)
    e = errno;
  else if (S_ISDIR(st.st_mode))
    e = EISDIR;
  else if (!S_ISREG(st.st_mode))
    e = EINVAL;
  else if (static_cast<std::uint64_t>(st.st_size) > kMaxSoundFontBytes)
    e = EFBIG;
  if (e != 0) {
    if (fd >= 0) ::close(fd);
    if (e == EINVAL) return std::unexpected(AssetError::unusable(display + ": not a regular file"));
    if (e == EFBIG) return std::unexpected(AssetError::unusable(display + ": file is too large"));
    if (e == EISDIR || e == EIO)
      return std::unexpected(AssetError::unusable(display + ": " + std::strerror(e)));
    // Other errors, such as ENOENT or EACCES, count as missing.
    return std::unexpected(AssetError::missing(display));
  }
  // Counted before the read, so a failed parse counts too, while a cache hit or a refused file
  // does not.
  g_parses.fetch_add(1);
  auto parsed = corvane::read_soundfont(fd, static_cast<std::uint64_t>(st.st_size));
  ::close(fd);
  if (!parsed) return std::unexpected(AssetError::unusable(display + ": " + parsed.error().message()));
  auto shared = std::make_shared<const corvane::SoundFont>(std::move(*parsed));
  // Dropping dead entries at each insert keeps the map from growing with every bank once loaded.
  std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
  cache.insert_or_assign(canonical, shared);
  return SoundFontFile(std::move(shared));
}

}  // namespace tavrin::dsp
