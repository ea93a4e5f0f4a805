// Single-producer single-consumer lock-free ring of fixed capacity.
//
// Threads: exactly one thread pushes and exactly one thread pops at a time (they may be different
// threads). Pushing and popping never allocate, lock or block; the storage is allocated once when the
// ring is made (control side). Slot positions are published with release stores and read with acquire
// loads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace tavrin::engine {

template <class T>
class SpscRing {
 public:
  // A ring with room for `capacity` values (at least 1). Control side: allocates.
  explicit SpscRing(std::size_t capacity)
      : capacity_(capacity < 1 ? 1 : capacity), slots_(std::make_unique<T[]>(capacity_ + 1)) {}

  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }

  // Producer: moves `value` in and returns true, or leaves it untouched and returns false when full.
  bool try_push(T& value) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = advance(tail);
    if (next == head_cache_) {
      // Looks full: read the consumer's position once more before giving up.
      head_cache_ = head_.load(std::memory_order_acquire);
      if (next == head_cache_) return false;
    }
    slots_[tail] = std::move(value);
    tail_.store(next, std::memory_order_release);
    return true;
  }
  bool try_push(T&& value) noexcept { return try_push(value); }

  // Producer: whether a push would succeed now.
  bool has_room() noexcept {
    const std::size_t next = advance(tail_.load(std::memory_order_relaxed));
    if (next != head_cache_) return true;
    head_cache_ = head_.load(std::memory_order_acquire);
    return next != head_cache_;
  }

  // Consumer: the oldest value, moved out, or none when empty.
  std::optional<T> try_pop() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_cache_) {
      tail_cache_ = tail_.load(std::memory_order_acquire);
      if (head == tail_cache_) return std::nullopt;
    }
    std::optional<T> out(std::move(slots_[head]));
    slots_[head] = T{};
    head_.store(advance(head), std::memory_order_release);
    return out;
  }

  // Consumer: the oldest value without taking it, or null when empty. Valid until the next pop.
  T* front() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_cache_) {
      tail_cache_ = tail_.load(std::memory_order_acquire);
      if (head == tail_cache_) return nullptr;
    }
    return &slots_[head];
  }

  // Approximate number of values in the ring (exact when called by either side with the other idle).
  std::size_t size() const noexcept {
    const std::size_t h = head_.load(std::memory_order_acquire);
    const std::size_t t = tail_.load(std::memory_order_acquire);
    return t >= h ? t - h : t + capacity_ + 1 - h;
  }

 private:
  std::size_t advance(std::size_t i) const noexcept { return i + 1 == capacity_ + 1 ? 0 : i + 1; }

  std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<std::size_t> head_{0};  // consumer position
  std::size_t tail_cache_ = 0;                    // consumer's copy of tail
  alignas(64) std::atomic<std::size_t> tail_{0};  // producer position
  std::size_t head_cache_ = 0;                    // producer's copy of head
};

}  // namespace tavrin::engine
