// Focus handles: the identity of something that can hold the keyboard focus. An element that
// `track_focus`es a handle is focusable; the focus path runs from the root element to it and carries
// the key contexts that key bindings match against.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace tavrin::ui {

class FocusHandle {
 public:
  // A new, distinct handle.
  static FocusHandle create();
  FocusHandle() = default;  // the null handle: never focused
  std::uint64_t id() const noexcept { return id_ ? *id_ : 0; }
  explicit operator bool() const noexcept { return id_ != nullptr; }
  bool operator==(const FocusHandle& o) const noexcept { return id() == o.id(); }

 private:
  std::shared_ptr<const std::uint64_t> id_;
};

}  // namespace tavrin::ui
