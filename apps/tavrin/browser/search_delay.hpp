// The browser's delayed search as a state machine on an injected clock: every change of the search box
// starts a new 150 ms wait, and only the newest wait applies its text, so typing filters once, 150 ms
// after the last keystroke. Clearing applies at once and drops any pending text.
//
// Threads: the UI thread (not synchronised).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "state/clock.hpp"

namespace tavrin::app::browser {

class SearchDelay {
 public:
  static constexpr Duration kDelay = std::chrono::milliseconds(150);

  // The search box's text changed to `text` at `now`.
  void changed(std::string text, Instant now);
  // Applies the pending text when its wait has passed; true when the query changed by it (re-render).
  bool poll(Instant now);
  // The "清空搜索" button: the query becomes empty at once and a pending text is dropped. The caller also
  // empties the search box without reporting that as a change.
  void clear();

  // The query in effect (raw: trimmed and lowercased only when used).
  const std::string& query() const noexcept { return query_; }
  // Number of search-text changes so far (clearing counts as one).
  std::uint64_t generation() const noexcept { return generation_; }
  // When the pending text applies; none when nothing is pending (for the window's timer).
  std::optional<Instant> due() const noexcept;

 private:
  struct Pending {
    std::uint64_t generation = 0;
    std::string text;
    Instant due;
  };
  std::string query_;
  std::uint64_t generation_ = 0;
  std::optional<Pending> pending_;
};

}  // namespace tavrin::app::browser
