// The call log: one JSON line per tool call in "calls.log" of the agent folder, rotated once past 8 MiB.
// Appends never report failure. The MCP layer's tool call is its only writer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_read.hpp"
#include "base/json_write.hpp"

namespace tavrin::agent {

class CallLog {
 public:
  // Size above which the next append first renames the file to its rotated name.
  static constexpr std::uint64_t kRotateBytes = 8388608;
  // Longest line before the arguments are logged as their shortened text.
  static constexpr std::size_t kMaxLineBytes = 16384;

  // Lines waiting for the writer beyond this many bytes are dropped (a stalled disk never grows memory):
  // a line that does not fit is lost, as a line the disk refuses is.
  static constexpr std::size_t kMaxPendingBytes = std::size_t{4} << 20;
  // How long the writer, woken by a line, waits for more before it writes (a flush does not wait), and
  // the queue size that ends the wait early.
  static constexpr std::chrono::milliseconds kGather{2};
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

  // Creates the folder that will hold `path` owner-only (with missing parents; a failure is ignored).
  // The file itself is made by the first append, owner-only (0600). `order` is how object members are
  // written: stored (the application) or sorted (the command-line tool).
  explicit CallLog(std::filesystem::path path, base::KeyOrder order = base::KeyOrder::stored);
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;
  // Writes every line appended before it, then stops the writer.
  ~CallLog();

  // Appends {"time","client","tool","args","ok","result","ms"} as one compact line: the wall-clock time in
  // milliseconds since 1970 as text, the arguments shortened, and the whole milliseconds of `elapsed`.
  // Rotates first when the file is larger than kRotateBytes. Every failure is swallowed. Any thread;
  // lines of one process keep the order of their appends and never interleave. Never call it while
  // holding the session lock.
  //
  // The line is made by the caller and queued; a writer thread of the log (started by the first append)
  // takes the queued lines (those that came within kGather of the first) and writes them at once, so the
  // caller never waits for the disk. The file stays
  // open between writes. Before each write the writer checks that the path still names the open file; a
  // file renamed away (rotated by another process), removed or replaced is left, and the path opened
  // afresh. `flush` and the destructor wait for the queued lines.
  void append(std::string_view client, std::string_view tool, const base::Json& args, bool ok,
              std::string_view result, std::chrono::nanoseconds elapsed);

  // Returns once every line appended before the call is written (or lost to a failure).
  void flush();

  const std::filesystem::path& path() const { return path_; }
  // The log's path with its extension replaced by "1.log" ("calls.log" -> "calls.1.log").
  std::filesystem::path rotated_path() const;

  // The line `append` would write, without the line feed (time given).
  std::string line(std::uint64_t time_ms, std::string_view client, std::string_view tool,
                   const base::Json& args, bool ok, std::string_view result,
                   std::chrono::nanoseconds elapsed) const;

 private:
  // The writer's side: lines (ending at `ends`) written in order, with rotation checked before each.
  void write_lines(const std::string& text, const std::vector<std::size_t>& ends);
  // Opens the log file when it is not open, or no longer the file at the path; false when it cannot be.
  bool open_current();
  void close_file();

  std::filesystem::path path_;
  base::KeyOrder order_;
  // Guards the queue, the counters and the writer's state; never held during file operations (except
  // when no writer thread could be started, where appends write in turn under it).
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits here for lines or the stop
  std::condition_variable written_;  // `flush` waits here for the writer
  std::string pending_;
  std::vector<std::size_t> pending_ends_;
  std::uint64_t queued_ = 0;  // lines queued since the start
  std::uint64_t done_ = 0;    // of those, the lines written or lost
  bool idle_ = false;         // the writer is waiting on `wake_` for a first line
  int flushing_ = 0;          // callers waiting in `flush`
  bool stop_ = false;
  std::thread writer_;
  // Touched only by the writer.
  int fd_ = -1;
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;

  void run_writer();
};

// A copy of a JSON value with every string of more than 300 characters (Unicode scalar values) cut to its
// first 300 followed by "…（{n} 字）", n being its full character count; arrays and objects at every depth.
base::Json shorten(const base::Json& value);

}  // namespace tavrin::agent
