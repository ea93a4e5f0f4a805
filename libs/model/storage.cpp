/*
 * Turns stored project bytes into a document of the current format and protects the file on disk
 * around a save. parse_and_migrate() reads the whole document and raises it one version at a time,
 * while saved_version() extracts only the version number. check_overwrite() uses that number to
 * refuse replacing a newer file and to keep one copy of an older one; write_backup() maintains a
 * rotating set of stamped copies. Both read the target as it stands, so they must run before the
 * new content replaces it.
 */
#include "model/storage.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/json_fast_parse.hpp"
#include "base/json_read.hpp"
#include "model/document_json.hpp"
#include "model/migrate.hpp"

namespace tavrin::model::storage {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string StorageError::message() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Io>) {
          return e.action + " " + e.path + ": " + e.source;
        } else if constexpr (std::is_same_v<T, TooNew>) {
          return "this project was saved by a newer version (format v" + std::to_string(e.found) +
                 "; this version reads up to v" + std::to_string(e.supported) +
                 "). Update the application to open it; the file has not been changed";
        } else {
          // This branch takes each remaining alternative, so a new error type needs its own branch
          // above unless it also has a text member that fits this wording.
          return "not a valid project: " + e.text;
        }
      },
      value);
}

std::string StorageError::chain() const {
  return message();
}

namespace {

// Nesting limit of the version reader only; full parsing takes kDocumentMaxDepth.
constexpr std::size_t kMaxDepth = 256;

// Parses one JSON value followed only by white space, with the document's nesting limit; repeated keys
// keep the first position and the last value. On failure: the reader's description and the line and
// column where it was found.
std::expected<Json, std::string> parse_document(std::string_view bytes) {
  // No result from the fast parser is not yet an error: the same bytes go to the second reader,
  // which decides and supplies the message.
  if (auto fast = base::parse_json_fast(bytes, kDocumentMaxDepth)) return std::move(*fast);
  auto parsed = base::parse_json(bytes, base::ParseOptions{.max_depth = kDocumentMaxDepth});
  if (!parsed) return std::unexpected(parsed.error().message());
  return std::move(*parsed);
}

}  // namespace

std::expected<Json, StorageError> parse_and_migrate(std::string_view bytes) {
  auto parsed = parse_document(bytes);
  if (!parsed) return std::unexpected(StorageError::invalid(parsed.error()));
  Json doc = std::move(*parsed);
  // The key must be known to exist before the lookup below, because operator[] on a mutable
  // document would insert a null for a missing one.
  if (!doc.is_object() || !doc.contains("schema_version"))
    return std::unexpected(StorageError::invalid("not a project file: there is no schema_version"));
  const Json& ver = doc["schema_version"];
  // Refuses -1, 2.0 and "2" as well as numbers beyond 32 bits; without the upper bound the cast
  // below would turn 4294967297 into 1. The dump replaces invalid UTF-8 because the default
  // handler throws on it.
  if (!ver.is_number_unsigned() || ver.get<std::uint64_t>() > UINT32_MAX)
    return std::unexpected(StorageError::invalid("schema_version " +
                                                 ver.dump(-1, ' ', false, Json::error_handler_t::replace) +
                                                 " is not a version number"));
  // The number is copied out because ver refers into doc, which the migration steps change.
  auto v = static_cast<std::uint32_t>(ver.get<std::uint64_t>());
  if (v > kFormatVersion) return std::unexpected(StorageError::too_new(v));
  // A document two versions behind runs two steps, and one already at the current version skips
  // the loop.
  while (v < kFormatVersion) {
    auto step = migrate::step_from(v);
    if (!step)
      return std::unexpected(StorageError::invalid("no migration from schema version " + std::to_string(v)));
    if (auto r = step(doc); !r)
      return std::unexpected(
          StorageError::invalid("migrating from schema version " + std::to_string(v) + ": " + r.error()));
    // A step may change the whole document, so its shape is checked again before a member is
    // written to it.
    if (!doc.is_object())
      return std::unexpected(StorageError::invalid("the project file is not a JSON object"));
    doc["schema_version"] = v + 1;
    ++v;
  }
  return doc;
}

namespace {

// SAX reader that keeps only the top-level "schema_version" and builds nothing else.
struct VersionSax : nlohmann::json_sax<Json> {
  // Number of open objects and arrays; 1 means directly inside the top-level object.
  std::size_t depth = 0;
  // Set while the value about to arrive belongs to the top-level version key.
  bool in_version = false;
  bool seen = false;
  std::optional<std::uint32_t> version;
  // Set when the version has an unusable value, and not cleared if the key comes again.
  bool bad = false;

  bool scalar(std::optional<std::uint32_t> v, bool is_null) {
    if (depth == 1 && in_version) {
      in_version = false;
      if (is_null) {
        // A null counts as no version, and also discards one read from an earlier repetition of
        // the key.
        version.reset();
      } else if (v) {
        version = v;
      } else {
        bad = true;
      }
    }
    return true;
  }
  bool null() override { return scalar(std::nullopt, true); }
  bool boolean(bool) override { return scalar(std::nullopt, false); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt, false); }
  bool number_unsigned(number_unsigned_t u) override {
    return scalar(
        u <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(u)) : std::nullopt, false);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt, false); }
  bool string(string_t&) override { return scalar(std::nullopt, false); }
  bool binary(binary_t&) override { return scalar(std::nullopt, false); }
  bool start_object(std::size_t) override {
    if (depth == 0 && seen) return false;
    if (depth == 1 && in_version) {
      in_version = false;
      bad = true;
    }
    seen = true;
    ++depth;
    // Returning false stops the parse, so a file nested deeper than the limit yields no version.
    return depth <= kMaxDepth;
  }
  bool key(string_t& k) override {
    // Keys of nested objects are ignored: {"a":{"schema_version":9},"schema_version":2} gives 2.
    if (depth == 1) in_version = (k == "schema_version");
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth == 0) return false;  // the stored file must be an object
    if (depth == 1 && in_version) {
      in_version = false;
      bad = true;
    }
    ++depth;
    return depth <= kMaxDepth;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

}  // namespace

std::optional<std::uint32_t> saved_version(std::string_view bytes) {
  VersionSax sax;
  bool ok = false;
  try {
    // The final argument asks for strict parsing, so anything but white space after the object
    // fails. Reading goes on after the version is found, so a file cut off later also gives none.
    ok = Json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json, true);
  } catch (...) {
    return std::nullopt;
  }
  if (!ok || !sax.seen || sax.bad) return std::nullopt;
  return sax.version;
}

fs::path migration_backup_path(const fs::path& project) {
  fs::path p = project;
  // Appends to the file name itself, song.x becoming song.x.backup; the / operator would name an
  // entry inside a directory song.x.
  p += ".backup";
  return p;
}

std::expected<void, StorageError> write_bytes_atomic(const fs::path& target, std::string_view bytes) {
  if (auto r = base::write_bytes_atomic(target, bytes); !r)
    return std::unexpected(StorageError::io(r.error()));
  return {};
}

std::expected<void, StorageError> check_overwrite(const fs::path& target) {
  auto bytes = base::read_file(target);
  // A target that cannot be read, such as one not yet created, does not hold up the save; nor does
  // one whose version cannot be told.
  if (!bytes) return {};
  auto v = saved_version(*bytes);
  if (!v) return {};
  if (*v > kFormatVersion) return std::unexpected(StorageError::too_new(*v));
  if (*v < kFormatVersion) {
    auto backup = migration_backup_path(target);
    std::error_code ec;
    // An existing copy is left alone, so the first one kept stays. symlink_status looks at the
    // link itself, so a link with a missing destination still counts as existing.
    if (!fs::exists(fs::symlink_status(backup, ec))) return write_bytes_atomic(backup, *bytes);
  }
  return {};
}

std::vector<fs::path> list_backups(const fs::path& project) {
  std::vector<std::pair<std::string, fs::path>> found;
  const std::string stem = project.filename().string();
  fs::path dir = project.parent_path() / ".backup";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  // A project without a backup directory simply has no backups.
  if (ec) return {};
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    const std::string prefix = stem + ".";
    // The length test comes first so that the length of the middle part below cannot wrap. For
    // song.x, the name song.x.000000000001234-000007.bak is accepted, while song.x.old.bak fails
    // the digit test.
    if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - 4, 4, ".bak") != 0) continue;
    std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - 4);
    if (!std::all_of(middle.begin(), middle.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; }))
      continue;
    found.emplace_back(name, it->path());
  }
  // Newest first: the stamps are padded with zeros to a fixed width, so comparing them as text
  // orders them by time.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::expected<BackupReport, StorageError> write_backup(const fs::path& target, bool skip_unchanged) {
  BackupReport report;
  auto bytes = base::read_file(target);
  // Having nothing to back up is a success, with written left as the report's default.
  if (!bytes || target.filename().empty()) return report;
  // Taken before the new backup exists, so the list holds earlier ones only and the removal loop
  // below cannot reach the new file.
  auto list = list_backups(target);
  if (skip_unchanged && !list.empty()) {
    auto newest = base::read_file(list.front());
    if (newest && *newest == *bytes) return report;
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative number, whose minus sign would upset the order
  // by name.
  long long ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  char stamp[64];
  // 1234 ms with sequence number 7 gives .000000000001234-000007.bak; the sequence number tells
  // apart backups made within the same millisecond.
  std::snprintf(stamp, sizeof stamp, ".%015lld-%06llu.bak", ms,
                static_cast<unsigned long long>(base::next_tmp_seq()));
  fs::path backup = target.parent_path() / ".backup" / (target.filename().string() + stamp);
  // A failed write returns before the removal loop, so no old backup is lost without a new one in
  // its place.
  if (auto r = write_bytes_atomic(backup, *bytes); !r) return std::unexpected(r.error());
  report.written = true;
  // Keep the four newest earlier backups besides the new one. A backup that cannot be deleted is reported
  // but does not stop the save of the user's work.
  for (std::size_t i = 4; i < list.size(); ++i) {
    std::error_code ec;
    // remove() returns false without an error when the file is already gone, which is no problem
    // to report.
    if (!fs::remove(list[i], ec) && ec)
      report.problems.push_back(StorageError{StorageError::Io{"remove", list[i].string(), ec.message()}});
  }
  return report;
}

}  // namespace tavrin::model::storage
