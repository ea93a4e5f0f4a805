// File helpers: bounded reads of regular files, folder creation and atomic replacement of a file.
// Any thread; no locks (the temporary-name counter is atomic).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::base {

// A failed file-system step: which step ("read", "write", "replace", "create folder", ...), the path it
// concerned, and the system's error text.
struct IoFailure {
  std::string action;
  std::string path;
  std::string reason;
  int err = 0;
  // "{action} {path}: {reason}"
  std::string message() const { return action + " " + path + ": " + reason; }
};

// The process-wide sequence used for temporary and backup file names: returns the current value and adds
// one, atomically. Starts at 0.
std::uint64_t next_tmp_seq();

// Reads a whole regular file (no devices, FIFOs or folders), refusing files larger than `max_bytes`.
// With `follow_links` false a symbolic link at the path is refused (ELOOP) instead of followed.
// Failure action: "read".
std::expected<std::string, IoFailure> read_file(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = std::uint64_t{1} << 32,
                                                bool follow_links = true);

// The path written plainly, without reading the file system: "." components and empty ones (repeated or
// trailing separators) are dropped; ".." is kept, since "a/.." need not lead back when a is a link.
// "./x.tavrin", "dir//x.tavrin" and "x.tavrin/" become "x.tavrin", "dir/x.tavrin", "x.tavrin"; "." alone
// stays ".".
std::filesystem::path tidy_path(const std::filesystem::path& path);

// Creates a folder and its missing ancestors. Failure action: "create folder".
std::expected<void, IoFailure> create_folders(const std::filesystem::path& dir);

struct AtomicWriteOptions {
  // Permissions of a new file (before the umask). An existing target keeps its own permissions.
  unsigned mode = 0666;
  // Create the target's folder (and ancestors) when missing.
  bool create_parent = true;
  // False: the final step never replaces an existing target; a name taken meanwhile fails with EEXIST.
  bool replace_existing = true;
};

// Renames `from` to `to` unless `to` exists (checked and done as one step, so a file that appears meanwhile
// is never replaced). Failure action: "replace" (the target); EEXIST when the name is taken.
std::expected<void, IoFailure> rename_no_replace(const std::filesystem::path& from,
                                                 const std::filesystem::path& to);

// Replaces `target` with `bytes` so that readers see either the old file or the new one whole:
// a unique temporary sibling "<target>.<pid>-<seq>.tmp" opened with O_CREAT|O_EXCL|O_NOFOLLOW, written
// completely, flushed to the device, renamed over the target, and the folder flushed. On failure the
// temporary file is removed and the target is untouched. A replaced file of 1 MiB or more keeps a
// temporary name through the rename and is removed by a thread of this process after the call returns
// (freeing its blocks can take longer than the save), at the latest when the process exits. A successful
// write also removes the temporary siblings that earlier writers left behind when they were killed midway
// (see remove_stale_temporaries). Failure actions: "create folder" (the parent), "write" (the temporary
// path), "replace" (the target).
std::expected<void, IoFailure> write_bytes_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                  const AtomicWriteOptions& options = {});

// The same replacement with the file's bytes held in several places: the pieces in order, gathered into
// few write calls, never copied together first.
std::expected<void, IoFailure> write_pieces_atomic(const std::filesystem::path& target,
                                                   std::span<const std::string_view> pieces,
                                                   const AtomicWriteOptions& options = {});

// The same replacement as write_bytes_atomic for bytes that are still being made: the caller hands over
// the file's text piece by piece while a helper thread writes the pieces and starts their transfer to
// the device, so making the text, writing it and the device's work overlap. Nothing is visible at the
// target until commit(), which waits for the pieces, flushes the file, renames it over the target and
// flushes the folder. Dropping the writer without a commit removes the temporary file and leaves the
// target untouched.
//
// Threads: one thread makes the calls; the helper thread is the writer's own (started with the first
// piece that arrives before commit, joined by commit or the destructor).
class AtomicFileWriter {
 public:
  // Opens the temporary sibling as write_bytes_atomic does. `size_hint`: the expected size, reserved on
  // the device up front when the file system can (the file is cut to its real size on commit).
  // Failure actions: "create folder" (the parent), "write" (the temporary path).
  static std::expected<AtomicFileWriter, IoFailure> open(const std::filesystem::path& target,
                                                         const AtomicWriteOptions& options = {},
                                                         std::uint64_t size_hint = 0);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Hands the bytes of `piece` over to be written after the earlier ones. `piece` comes back empty,
  // holding the room of an earlier piece that was written, so a caller that fills it again does not
  // allocate anew. After a failed write the pieces are dropped, and commit() reports the failure.
  void write(std::string& piece);
  // Writes what is left, flushes the file to the device, renames it over the target and flushes the
  // folder. Failure actions: "write" (the temporary path), "replace" (the target). Once only.
  std::expected<void, IoFailure> commit();

  // Bytes handed over so far.
  std::uint64_t size() const;

 private:
  struct State;
  explicit AtomicFileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Waits until the replaced files that write_bytes_atomic and AtomicFileWriter left to be removed are gone.
void finish_removals();

// Removes the temporary siblings "<target>.<pid>-<seq>.tmp" of `target` whose process is gone (regular
// files only; those of this process and of live processes stay). Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace tavrin::base
