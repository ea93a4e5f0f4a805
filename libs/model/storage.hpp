// The project file: format versions, migration on load, atomic saving and backups. Plain synchronous
// functions over paths and bytes; any thread. The only shared state is the process-wide temporary-name
// counter of base/fsio.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/fsio.hpp"

namespace tavrin::model {

struct Project;
class RecordTexts;

namespace storage {

inline constexpr std::uint32_t kFormatVersion = 4;

// The one error type of the project file.
struct StorageError {
  struct Io {
    std::string action;  // "read", "create folder", "write", "replace", "remove"
    std::string path;
    std::string source;  // the system's error text
  };
  struct TooNew {
    std::uint32_t found = 0;
    std::uint32_t supported = kFormatVersion;
  };
  struct Invalid {
    std::string text;
  };
  std::variant<Io, TooNew, Invalid> value;

  static StorageError io(const base::IoFailure& f) { return {Io{f.action, f.path, f.reason}}; }
  static StorageError invalid(std::string text) { return {Invalid{std::move(text)}}; }
  static StorageError too_new(std::uint32_t found) { return {TooNew{found, kFormatVersion}}; }

  // The text of the error; for Io "{action} {path}: {system's text}".
  std::string message() const;
  // The whole text for callers that print cause chains: the message, which already ends with the
  // system's text (so that text is never printed twice).
  std::string chain() const;
};

// Parses the bytes of a project file and raises an older document to the current format version, still as
// JSON (steps 1 to 5 of reading a project file). Never writes anything.
std::expected<nlohmann::ordered_json, StorageError> parse_and_migrate(std::string_view bytes);

// The version of a stored file, reading only "schema_version" (null or an unsigned 32-bit integer); none
// when it is missing, null, of another type or range, or when the bytes are not one JSON object.
std::optional<std::uint32_t> saved_version(std::string_view bytes);

// The path text with ".backup" appended; touches nothing.
std::filesystem::path migration_backup_path(const std::filesystem::path& project);

// Atomic replacement of `target` (see base::write_bytes_atomic), with this component's error type.
std::expected<void, StorageError> write_bytes_atomic(const std::filesystem::path& target,
                                                     std::string_view bytes);

// Before a save: refuses to overwrite a file of a newer format, and keeps a one-time copy of a file of an
// older format at migration_backup_path.
std::expected<void, StorageError> check_overwrite(const std::filesystem::path& target);

// What a rotating backup step left behind that did not stop the save.
struct BackupReport {
  bool written = false;
  // A pruned old backup that could not be deleted ("remove" errors). The save of the user's work goes on.
  std::vector<StorageError> problems;
};

// Keeps the target's current contents in the ".backup" folder beside it (at most five per project).
// With `skip_unchanged` no backup is written when the newest one already holds the same bytes.
std::expected<BackupReport, StorageError> write_backup(const std::filesystem::path& target,
                                                       bool skip_unchanged = true);

// The project's rotating backups, newest first.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& project);

// Reading and writing a whole project (need the document reader and writer).
std::expected<Project, StorageError> project_from_slice(std::string_view bytes);
std::expected<Project, StorageError> load_project(const std::filesystem::path& path);
// `size_hint`: the size of the last save of this project, when known; the text is written into a buffer of
// about that size, so a large project is not copied while its buffer grows.
std::expected<std::string, StorageError> project_to_bytes(const Project& project, std::size_t size_hint = 0);
// Saves the project's text to `target` with the guarantees of write_bytes_atomic (readers and a crash
// find the old file or the new one whole), writing the text while it is being made. `size_hint` as for
// project_to_bytes. Gives the size of the file written. A project that cannot be written (a float
// that is not finite) leaves the target untouched and fails as project_to_bytes does. With `texts` (the
// records' texts kept from the last save of this project, see RecordTexts) only the records changed
// since then are written anew, and the file is written straight from the kept texts (size_hint is not
// needed then); the bytes are the same.
std::expected<std::size_t, StorageError> save_project_atomic(const std::filesystem::path& target,
                                                             const Project& project,
                                                             std::size_t size_hint = 0,
                                                             RecordTexts* texts = nullptr);

}  // namespace storage
}  // namespace tavrin::model
