// Reading and writing a whole project file: the envelope and migration (storage.cpp), the document's JSON
// form (document_json) and the load check (validate).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/fsio.hpp"
#include "model/document_json.hpp"
#include "model/storage.hpp"
#include "model/validate.hpp"

namespace tavrin::model::storage {

namespace {

// Raises `counter` to one past `number` when it is not above it already (a counter at the largest
// number stays there).
void raise_past(std::uint64_t& counter, std::optional<std::uint64_t> number) {
  if (!number || *number < counter) return;
  counter = *number == std::numeric_limits<std::uint64_t>::max() ? *number : *number + 1;
}

// Files written before the counters were saved, or by a migration that set only the clip counter,
// hold identifiers at or past their counters. Each counter is raised to one past the highest numbered
// identifier of its kind, so such files open and new identifiers never collide with old ones.
void mend_counters(Project& p) {
  IdCounters& ids = p.ids;
  for (const auto& c : p.channels) raise_past(ids.channel, c->id.number());
  for (const auto& pat : p.patterns) {
    raise_past(ids.pattern, pat->id.number());
    for (const auto& [channel, row] : pat->rows)
      for (const auto& n : row.notes) raise_past(ids.note, n.id.value);
  }
  for (const auto& c : p.playlist.clips) raise_past(ids.clip, c.id.number());
  for (const auto& c : p.playlist.automation) raise_past(ids.clip, c.id.number());
  auto effects = [&ids](const MixerTrack& t) {
    for (const auto& e : t.effects) raise_past(ids.effect, e.id.number());
  };
  for (const auto& t : p.mixer.tracks) effects(*t);
  effects(*p.mixer.master);
}

}  // namespace

std::expected<Project, StorageError> project_from_slice(std::string_view bytes) {
  auto doc = parse_and_migrate(bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto project = read_project(*doc);
  if (!project) return std::unexpected(StorageError::invalid(project.error().message()));
  *doc = Json();  // the tree is no longer needed; free it before the check
  mend_counters(*project);
  auto problems = validate(*project);
  if (!problems.empty()) {
    std::string text;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) text += "; ";
      text += problems[i];
    }
    return std::unexpected(StorageError::invalid(std::move(text)));
  }
  return std::move(*project);
}

std::expected<Project, StorageError> load_project(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) return std::unexpected(StorageError::io(bytes.error()));
  return project_from_slice(*bytes);
}

std::expected<std::string, StorageError> project_to_bytes(const Project& project, std::size_t size_hint) {
  std::string out;
  // A little room over the last size for an edit that adds to the project.
  out.reserve(size_hint == 0 ? 4096 : size_hint + size_hint / 32 + 4096);
  if (auto r = write_project_json(out, project); !r)
    return std::unexpected(StorageError::invalid(r.error().message()));
  return out;
}

std::expected<std::size_t, StorageError> save_project_atomic(const std::filesystem::path& target,
                                                             const Project& project, std::size_t size_hint,
                                                             RecordTexts* texts) {
  if (texts != nullptr) {
    // The kept texts go to the file as they are; only the records changed since the last save and the
    // text between records are made anew.
    auto pieces = project_pieces(project, *texts);
    if (!pieces) return std::unexpected(StorageError::invalid(pieces.error().message()));
    if (auto w = base::write_pieces_atomic(target, pieces->pieces); !w)
      return std::unexpected(StorageError::io(w.error()));
    return pieces->size();
  }
  auto file = base::AtomicFileWriter::open(target, {}, size_hint);
  if (!file) return std::unexpected(StorageError::io(file.error()));
  // Pieces of about 1 MiB: small enough that the disk starts early, large enough that each costs one
  // write call. A small project is one piece, written on commit.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string out;
  out.reserve(std::min(kPiece, size_hint == 0 ? std::size_t{4096} : size_hint + 4096) + kPiece / 8);
  auto sink = [&](std::string& full) {
    file->write(full);
    if (full.capacity() < kPiece + kPiece / 8) full.reserve(kPiece + kPiece / 8);
  };
  if (auto r = write_project_json(out, project, kPiece, sink); !r)
    return std::unexpected(StorageError::invalid(r.error().message()));
  file->write(out);
  const std::size_t size = static_cast<std::size_t>(file->size());
  if (auto c = file->commit(); !c) return std::unexpected(StorageError::io(c.error()));
  return size;
}

}  // namespace tavrin::model::storage
