// Shared<T>: a reference-counted record that is copied before change. Copying a Shared copies the
// handle only; `mut()` first makes the record private to this handle (cloning it when another handle
// still shares it), so a copy taken earlier never sees a later change.
//
// Threads: handles may be copied to and read on other threads (the count is atomic). A handle itself
// belongs to one thread, and `mut()` is called only by the thread that owns the handle being changed.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace tavrin::model {

template <class T>
class Shared {
 public:
  Shared() : p_(std::make_shared<T>()) {}
  Shared(T value) : p_(std::make_shared<T>(std::move(value))) {}  // NOLINT: implicit on purpose

  const T& get() const noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  const T* operator->() const noexcept { return p_.get(); }

  // The record for change, private to this handle: cloned first when another handle shares it.
  T& mut() {
    if (p_.use_count() > 1) {
      p_ = std::make_shared<T>(*p_);
    } else {
      // Another thread may just have dropped the last other handle after reading the record; make its
      // reads happen before the change that follows.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *p_;
  }

  // True when both handles share the very same record.
  bool same(const Shared& other) const noexcept { return p_ == other.p_; }
  long use_count() const noexcept { return p_.use_count(); }

  // Equality of the records' values.
  friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace tavrin::model
