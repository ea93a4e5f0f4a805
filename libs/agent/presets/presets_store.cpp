/*
 * Lists, finds, saves, renames and removes presets, joining the built-in texts with the files of
 * the user's folder. Each lookup builds a fresh listing from the parsed factory texts and the kind
 * folders, so no cached state can go stale. Writing goes through save, which checks the name,
 * derives the file path from it and hands the bytes to write_replace; rename reuses save after
 * moving the old file aside. Rename and remove take a Stored from an earlier lookup and rely on
 * its path, which is absent for factory presets.
 */
#include "agent/presets/presets_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/fsio.hpp"
#include "base/text.hpp"

namespace tavrin::agent::presets {

namespace fs = std::filesystem;

namespace {

// Largest preset file read; real ones are a few kilobytes.
constexpr std::uint64_t kMaxPresetBytes = std::uint64_t{16} << 20;

// Only A to Z are folded, so "SCREECH" matches "Screech" while the bytes of non-ASCII characters
// must be identical. The length test also keeps b[i] in range.
bool ascii_equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Covers the ASCII controls, DELETE and the range 0x80 to 0x9F; the space, 0x20, passes.
bool is_control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

// A preset file in a kind folder: "<something>.json", not hidden.
bool listable(std::string_view file_name) {
  // The extension is compared exactly, so "Pad.JSON" and "Pad.json.bak" are not listed.
  if (file_name.empty() || file_name.front() == '.') return false;
  const auto dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && file_name.substr(dot + 1) == "json";
}

std::string system_text(int err) {
  return std::generic_category().message(err);
}

std::string io_text(std::string_view action, const fs::path& path, const std::error_code& ec) {
  return fmt::format("{} {}: {}", action, path.string(), ec.message());
}

// Saves of this process write their temporary files one at a time: two saves of the same name in one
// process would otherwise share the temporary ".<stem>.<pid>.part".
std::mutex& write_lock() {
  // A function-local static is initialised on first use, and the language makes that thread-safe.
  static std::mutex m;
  return m;
}

// Writes `bytes` to `tmp` (replacing any file of that name), flushes it, moves it over `target` and
// flushes the folder. On failure `tmp` is removed and the error text returned.
std::expected<void, std::string> write_replace(const fs::path& tmp, const fs::path& target,
                                               std::string_view bytes) {
  std::lock_guard lock(write_lock());
  // The error number is passed by value, so it is read before the unlink below can change errno.
  auto fail = [&](std::string_view action, const fs::path& p, int err) -> std::expected<void, std::string> {
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("{} {}: {}", action, p.string(), system_text(err)));
  };
  // Clears a leftover of the same name, because O_EXCL below refuses a name that exists. Finding
  // nothing there is the normal case.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail("write", tmp, errno);
  // O_EXCL makes sure the file is newly created here and not an existing file or link; the
  // process's umask narrows the 0666 mode.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail("write", tmp, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: of 5000 bytes it may take 4096, and the next round
    // then offers the remaining 904.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      const int err = errno;
      ::close(fd);
      return fail("write", tmp, err);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on an incomplete file.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail("write", tmp, err);
  }
  // close can still report a write error, and at this point the target has not been touched.
  if (::close(fd) != 0) return fail("write", tmp, errno);
  // Replaces the target in one step, so a reader sees either the old file or the new one. This
  // needs both paths on one file system, which save ensures by using the same folder.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("replace", target, errno);
  // The move is durable once the folder is flushed; a folder that cannot be flushed is not an error.
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// The link itself is examined, not what it points to, so a dangling symbolic link counts as a
// taken name.
bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::vector<Stored> factory_presets(std::optional<PresetKind> kind) {
  std::vector<Stored> out;
  for (std::string_view text : factory_texts()) {
    auto p = Preset::parse(text);
    if (!p) continue;  // the built-in texts always parse (tested)
    // The kind is known only from the content, so filtering comes after parsing.
    if (kind && p->kind() != *kind) continue;
    out.push_back(Stored{.preset = std::move(*p), .path = std::nullopt, .origin = Origin::Factory});
  }
  return out;
}

void list_folder(const fs::path& dir, PresetKind kind, Listing& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;  // a missing or unreadable folder contributes nothing
  std::vector<Stored> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A read error part way ends the scan, and the presets gathered so far are still listed.
    if (ec) break;
    const fs::path path = it->path();
    if (!listable(path.filename().string())) continue;
    auto text = base::read_file(path, kMaxPresetBytes);
    if (!text) {
      out.problems.push_back(fmt::format("{}：{}", path.string(), text.error().reason));
      continue;
    }
    auto preset = Preset::parse(*text);
    if (!preset) {
      out.problems.push_back(fmt::format("{}：{}", path.string(), preset.error()));
      continue;
    }
    // path() derives the folder from the preset's kind, so a chain file lying in "effect" would
    // not be where a later save puts it.
    if (preset->kind() != kind) {
      out.problems.push_back(fmt::format("{}：类型和所在文件夹不一致，跳过了", path.string()));
      continue;
    }
    kept.push_back(Stored{.preset = std::move(*preset), .path = path, .origin = Origin::User});
  }
  // Sorting pairs of lower-cased name and index folds each name once and moves each preset once.
  // The indexes refer to `kept`, which must not be reordered meanwhile. Names that are equal after
  // folding stay in the order the folder scan gave them.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keys.emplace_back(base::to_lower(kept[i].preset.name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, i] : keys) out.presets.push_back(std::move(kept[i]));
}

std::int64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives 0, so trash names never carry a minus sign.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

std::string_view origin_word(Origin origin) noexcept {
  return origin == Origin::Factory ? "factory" : "user";
}

std::string Stored::id() const {
  return fmt::format("{}/{}", origin_word(origin), preset.name);
}

std::string SaveError::message() const {
  switch (kind) {
    case Kind::Name:
      return text;
    case Kind::Exists:
      return "已经有同名的预设";
    case Kind::Io:
      break;
  }
  return fmt::format("存不进去：{}", text);
}

std::string_view kind_label(std::optional<PresetKind> kind) noexcept {
  if (!kind) return "预设";
  switch (*kind) {
    case PresetKind::Instrument:
      return "音源预设";
    case PresetKind::Effect:
      return "效果预设";
    case PresetKind::Chain:
      return "效果链预设";
  }
  return "预设";
}

std::expected<std::string, std::string> check_name(std::string_view name) {
  const std::string_view trimmed = base::trim(name);
  if (trimmed.empty()) return std::unexpected(std::string("预设要有名字"));
  if (base::count_chars(trimmed) > kMaxNameChars) {
    return std::unexpected(fmt::format("名字太长（最多 {} 个字）", kMaxNameChars));
  }
  // The loop has no step of its own: decode_utf8 advances pos past each character. A tab between
  // two words is refused here.
  for (std::size_t pos = 0; pos < trimmed.size();) {
    if (is_control(base::decode_utf8(trimmed, pos)))
      return std::unexpected(std::string("名字里不能有控制字符"));
  }
  return std::string(trimmed);
}

// Different names can share a stem: "1/8" and "1:8" both give "1_8", so clashes are judged by file
// and not by name. "../a:b" first becomes ".._a_b" and then "_a_b".
std::string file_stem(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == ':' || c == '\\') c = '_';
  }
  const auto first = out.find_first_not_of('.');
  out.erase(0, first == std::string::npos ? out.size() : first);
  // A name of dots only would otherwise give the hidden file ".json", which no listing shows.
  if (out.empty()) out.push_back('_');
  return out;
}

Listing PresetStore::list(std::optional<PresetKind> kind) const {
  Listing out;
  out.presets = factory_presets(kind);
  for (PresetKind k : kAllPresetKinds) {
    if (kind && k != *kind) continue;
    list_folder(folder_ / std::string(preset_kind_tag(k)), k, out);
  }
  return out;
}

std::expected<Stored, std::string> PresetStore::find(std::optional<PresetKind> kind,
                                                     std::string_view query) const {
  const std::string_view q = base::trim(query);
  std::optional<Origin> origin;
  std::string_view sought = q;
  if (const auto slash = q.find('/'); slash != std::string_view::npos) {
    const std::string_view head = q.substr(0, slash);
    // Any other text before a slash belongs to the name, so a preset called "a/b" can be asked for
    // directly. A name that itself starts with "user/" needs the origin word in front:
    // "user/user/x".
    if (head == "user" || head == "factory") {
      origin = head == "user" ? Origin::User : Origin::Factory;
      sought = base::trim(q.substr(slash + 1));
    }
  }
  Listing listing = list(kind);
  const Stored* best = nullptr;
  for (const auto& s : listing.presets) {
    if (origin && s.origin != *origin) continue;
    if (!ascii_equal_ci(s.preset.name, sought)) continue;
    // User presets first, then list order.
    if (best == nullptr || (best->origin == Origin::Factory && s.origin == Origin::User)) best = &s;
  }
  // `best` points into the local listing, so the preset is copied out.
  if (best != nullptr) return *best;
  const std::string_view label = kind_label(kind);
  if (listing.presets.empty())
    return std::unexpected(fmt::format("没有{}「{}」，也还没有任何{}", label, q, label));
  // The message offers every preset of the kind, even when the query named one origin.
  std::string ids;
  for (std::size_t i = 0; i < listing.presets.size(); ++i) {
    if (i > 0) ids += "、";
    ids += listing.presets[i].id();
  }
  return std::unexpected(fmt::format("没有{}「{}」；有：{}", label, q, ids));
}

std::expected<Stored, std::string> PresetStore::user_preset(std::optional<PresetKind> kind,
                                                            std::string_view query) const {
  auto found = find(kind, query);
  if (!found) return found;
  // find prefers user presets, so a bare name ends here only when no user preset matches it.
  if (found->origin == Origin::Factory) {
    return std::unexpected(
        fmt::format("「{}」是出厂预设，不能删除或改名；可以载入后存成自己的预设", found->preset.name));
  }
  return found;
}

fs::path PresetStore::path(PresetKind kind, std::string_view name) const {
  return folder_ / std::string(preset_kind_tag(kind)) / (file_stem(name) + ".json");
}

std::expected<fs::path, SaveError> PresetStore::save(const Preset& preset, bool overwrite) const {
  auto name = check_name(preset.name);
  if (!name)
    return std::unexpected(SaveError{.kind = SaveError::Kind::Name, .text = std::move(name.error())});
  // The caller's preset stays as it was; the trimmed name and current format go into the copy, and
  // the file path is built from that same name.
  Preset copy = preset;
  copy.format = kPresetFormat;
  copy.name = *name;
  const fs::path target = path(copy.kind(), copy.name);
  if (!overwrite && exists_at(target)) {
    return std::unexpected(SaveError{.kind = SaveError::Kind::Exists, .path = target});
  }
  const fs::path dir = target.parent_path();
  if (auto made = base::create_folders(dir); !made) {
    return std::unexpected(SaveError{.kind = SaveError::Kind::Io, .text = made.error().message()});
  }
  // The leading dot keeps the temporary file out of listings, and the process id keeps two
  // processes apart. "Wobble 1/8" saved by process 4321 uses ".Wobble 1_8.4321.part".
  const fs::path tmp = dir / fmt::format(".{}.{}.part", file_stem(copy.name), ::getpid());
  if (auto written = write_replace(tmp, target, copy.json_text()); !written) {
    return std::unexpected(SaveError{.kind = SaveError::Kind::Io, .text = std::move(written.error())});
  }
  return target;
}

std::expected<fs::path, SaveError> PresetStore::rename(const Stored& stored, std::string_view new_name,
                                                       bool overwrite) const {
  if (!stored.path)
    return std::unexpected(SaveError{.kind = SaveError::Kind::Name, .text = "出厂预设不能改名"});
  auto name = check_name(new_name);
  if (!name)
    return std::unexpected(SaveError{.kind = SaveError::Kind::Name, .text = std::move(name.error())});
  const fs::path& current = *stored.path;
  // The comparison is exact, so a change of letter case alone still goes on to move the file.
  if (*name == stored.preset.name) return current;

  const PresetKind kind = stored.preset.kind();
  const fs::path target = path(kind, *name);
  if (!overwrite && exists_at(target)) {
    // Another spelling of the same file (a change of letter case on a case-insensitive disk, or the same
    // stem) is not a clash; a different preset that happens to differ only in case is.
    std::error_code ec;
    // Renaming "1/8" to "1:8" leads to the same file "1_8.json" and is allowed. If the comparison
    // fails, the target counts as taken.
    const bool same_file = fs::equivalent(target, current, ec) && !ec;
    if (!same_file) return std::unexpected(SaveError{.kind = SaveError::Kind::Exists, .path = target});
  }

  // The old file moves aside before the new one is written. When both names lead to the same file,
  // deleting the old path after the save would delete the new preset; deleting the aside file
  // cannot.
  const fs::path aside = folder_ / std::string(preset_kind_tag(kind)) /
                         fmt::format(".{}.{}.renaming", file_stem(stored.preset.name), ::getpid());
  std::error_code ec;
  fs::rename(current, aside, ec);
  if (ec)
    return std::unexpected(SaveError{.kind = SaveError::Kind::Io, .text = io_text("move", current, ec)});

  Preset renamed = stored.preset;
  renamed.name = *name;
  // Clashes were settled above, so save may overwrite.
  auto saved = save(renamed, /*overwrite=*/true);
  if (saved) {
    fs::remove(aside, ec);  // a leftover hidden file is harmless
    return saved;
  }
  // Puts the old file back under its own name; the caller receives the error from save.
  fs::rename(aside, current, ec);
  return saved;
}

std::expected<fs::path, std::string> PresetStore::remove(const Stored& stored) const {
  if (!stored.path) return std::unexpected(std::string("出厂预设不能删除"));
  // The trash lies beside the kind folders, and list visits only those, so removed presets do not
  // show up.
  const fs::path trash = folder_ / ".trash" / std::string(preset_kind_tag(stored.preset.kind()));
  if (auto made = base::create_folders(trash); !made) {
    return std::unexpected(fmt::format("删不掉：{}", made.error().message()));
  }
  const std::string stem = file_stem(stored.preset.name);
  std::int64_t ms = now_millis();
  fs::path dest = trash / fmt::format("{} {}.json", stem, ms);
  // Two removals of one name within a millisecond must not overwrite the earlier one in the trash.
  for (int tries = 0; tries < 1000 && exists_at(dest); ++tries) {
    dest = trash / fmt::format("{} {}.json", stem, ++ms);
  }
  std::error_code ec;
  // rename would replace an existing file without notice, which is why a free name is looked for
  // first. If 5000 is taken, 5001 is tried next.
  fs::rename(*stored.path, dest, ec);
  if (ec) return std::unexpected(fmt::format("删不掉：{}", io_text("move", *stored.path, ec)));
  return dest;
}

}  // namespace tavrin::agent::presets
