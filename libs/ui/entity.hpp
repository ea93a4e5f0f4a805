// Observable entities: shared pieces of state that views read while they render and that handlers
// change. A change is announced with `notify()`; every window then rebuilds its element tree on its next
// frame, and `observe` callbacks run. Entities can also `emit` typed events to `subscribe`rs.
//
// Notifications and events are deferred: they are delivered by `flush_effects()`, which every window
// runs after each input event and at each frame tick, so a handler never re-enters another handler.
//
//   struct Counter { int n = 0; Element render(Window&); };
//   auto counter = Entity<Counter>::make();
//   counter.update([](Counter& c) { ++c.n; });
//   counter.notify();
//
// Handles: `Entity<T>` keeps the value alive (shared); `WeakEntity<T>` does not and must be upgraded.
// Subscriptions end when the `Subscription` is dropped.
//
// Threads: the UI thread only. Everything here is single-threaded; entities are not shared across
// threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

namespace tavrin::ui {

// Ends a subscription when dropped (or when `reset`). Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> drop) : drop_(std::move(drop)) {}
  Subscription(Subscription&& o) noexcept : drop_(std::exchange(o.drop_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      drop_ = std::exchange(o.drop_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (drop_) std::exchange(drop_, nullptr)();
  }
  // Keeps the subscription alive for the life of the entity it watches.
  void detach() { drop_ = nullptr; }

 private:
  std::function<void()> drop_;
};

using EntityId = std::uint64_t;

namespace detail {

struct EntityBase : std::enable_shared_from_this<EntityBase> {
  EntityBase();
  virtual ~EntityBase();
  EntityBase(const EntityBase&) = delete;
  EntityBase& operator=(const EntityBase&) = delete;

  struct Observer {
    std::uint64_t token;
    std::function<void()> fn;
  };
  struct Listener {
    std::uint64_t token;
    std::type_index type;
    std::function<void(const void*)> fn;
  };
  EntityId id;
  std::vector<Observer> observers;
  std::vector<Listener> listeners;
};

template <class T>
struct EntityCell final : EntityBase {
  template <class... A>
  explicit EntityCell(A&&... a) : value(std::forward<A>(a)...) {}
  T value;
};

void queue_notify(const std::shared_ptr<EntityBase>& e);
void queue_event(const std::shared_ptr<EntityBase>& e, std::type_index type,
                 std::shared_ptr<const void> event);
Subscription add_observer(const std::shared_ptr<EntityBase>& e, std::function<void()> fn);
Subscription add_listener(const std::shared_ptr<EntityBase>& e, std::type_index type,
                          std::function<void(const void*)> fn);

}  // namespace detail

template <class T>
class WeakEntity;

template <class T>
class Entity {
 public:
  Entity() = default;

  template <class... A>
  static Entity make(A&&... args) {
    Entity e;
    e.cell_ = std::make_shared<detail::EntityCell<T>>(std::forward<A>(args)...);
    return e;
  }

  explicit operator bool() const noexcept { return cell_ != nullptr; }
  EntityId id() const noexcept { return cell_ ? cell_->id : 0; }

  // Read access.
  const T& read() const { return cell_->value; }
  // Mutable access; the caller notifies when the change should be seen.
  T& get() const { return cell_->value; }
  // Runs f(T&) and returns its result. Does not notify.
  template <class F>
  decltype(auto) update(F&& f) const {
    return std::forward<F>(f)(cell_->value);
  }
  // Announces a change: windows rebuild on their next frame; observers run at the next flush.
  void notify() const { detail::queue_notify(cell_); }
  // Sends an event to this entity's subscribers of type E (delivered at the next flush).
  template <class E>
  void emit_event(E event) const {
    detail::queue_event(cell_, std::type_index(typeid(E)), std::make_shared<const E>(std::move(event)));
  }

  WeakEntity<T> downgrade() const;

  bool operator==(const Entity& o) const noexcept { return cell_ == o.cell_; }

 private:
  friend class WeakEntity<T>;
  template <class U>
  friend Subscription observe(const Entity<U>&, std::function<void()>);
  template <class E, class U>
  friend Subscription subscribe(const Entity<U>&, std::function<void(const E&)>);
  std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  std::optional<Entity<T>> upgrade() const {
    auto s = cell_.lock();
    if (!s) return std::nullopt;
    Entity<T> e;
    e.cell_ = std::move(s);
    return e;
  }
  bool expired() const noexcept { return cell_.expired(); }

 private:
  friend class Entity<T>;
  std::weak_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
  WeakEntity<T> w;
  w.cell_ = cell_;
  return w;
}

// Calls `fn` at the flush after each notify of `e`. The callback does not keep `e` alive.
template <class T>
Subscription observe(const Entity<T>& e, std::function<void()> fn) {
  return detail::add_observer(e.cell_, std::move(fn));
}

// Calls `fn` for each event of type E that `e` emits.
template <class E, class T>
Subscription subscribe(const Entity<T>& e, std::function<void(const E&)> fn) {
  return detail::add_listener(e.cell_, std::type_index(typeid(E)),
                              [f = std::move(fn)](const void* p) { f(*static_cast<const E*>(p)); });
}

// Delivers queued notifications and events (repeats until nothing is queued). Returns whether any
// notification was delivered (windows then rebuild).
bool flush_effects();

// A counter that increases with every notify of any entity, read by windows to know they must rebuild.
std::uint64_t notify_generation() noexcept;

}  // namespace tavrin::ui
