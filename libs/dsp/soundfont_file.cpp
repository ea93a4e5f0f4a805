#include "dsp/soundfont_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "base/fsio.hpp"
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

  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<const corvane::SoundFont>> cache;
  std::lock_guard guard(lock);
  if (auto it = cache.find(canonical); it != cache.end()) {
    if (auto alive = it->second.lock()) return SoundFontFile(std::move(alive));
  }
  auto bytes = base::read_file(canonical, kMaxSoundFontBytes);
  if (!bytes) {
    const int e = bytes.error().err;
    if (e == EINVAL) return std::unexpected(AssetError::unusable(display + ": not a regular file"));
    if (e == EFBIG) return std::unexpected(AssetError::unusable(display + ": file is too large"));
    if (e == EISDIR || e == EIO)
      return std::unexpected(AssetError::unusable(display + ": " + bytes.error().reason));
    return std::unexpected(AssetError::missing(display));
  }
  g_parses.fetch_add(1);
  auto parsed =
      corvane::read_soundfont(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!parsed) return std::unexpected(AssetError::unusable(display + ": " + parsed.error().message()));
  bytes->clear();
  bytes->shrink_to_fit();
  auto shared = std::make_shared<const corvane::SoundFont>(std::move(*parsed));
  std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
  cache.insert_or_assign(canonical, shared);
  return SoundFontFile(std::move(shared));
}

}  // namespace tavrin::dsp
