/*
 * Queues change notifications and typed events for entities and delivers them later in batches.
 * Queueing only appends to per-thread state, and no callback runs until flush_effects drains both
 * queues. Observers and listeners live on the entity itself, each under a unique token that its
 * Subscription uses to remove it. Within a round, notifications go out before events, and whatever
 * callbacks queue waits for the next round.
 */
#include "ui/entity.hpp"

#include <algorithm>

namespace tavrin::ui {
namespace detail {
namespace {

struct Runtime {
  EntityId next_id = 1;
  std::uint64_t next_token = 1;
  std::uint64_t generation = 0;
  std::vector<std::weak_ptr<EntityBase>> notified;
  struct Pending {
    // Weak, so a queued event does not keep its entity alive; if the entity dies before the flush,
    // the event is dropped.
    std::weak_ptr<EntityBase> entity;
    std::type_index type;
    std::shared_ptr<const void> event;
  };
  std::vector<Pending> events;
};

Runtime& runtime() {
  thread_local Runtime rt;
  return rt;
}

}  // namespace

EntityBase::EntityBase() : id(runtime().next_id++) {}
EntityBase::~EntityBase() = default;

void queue_notify(const std::shared_ptr<EntityBase>& e) {
  if (!e) return;
  auto& rt = runtime();
  ++rt.generation;
  rt.notified.push_back(e);
}

void queue_event(const std::shared_ptr<EntityBase>& e, std::type_index type,
                 std::shared_ptr<const void> event) {
  if (!e) return;
  runtime().events.push_back({e, type, std::move(event)});
}

Subscription add_observer(const std::shared_ptr<EntityBase>& e, std::function<void()> fn) {
  if (!e) return {};
  const auto token = runtime().next_token++;
  e->observers.push_back({token, std::move(fn)});
  // The Subscription holds a weak reference, so it can outlive the entity, and dropping it then
  // does nothing.
  std::weak_ptr<EntityBase> weak = e;
  return Subscription([weak, token] {
    if (auto s = weak.lock()) {
      std::erase_if(s->observers, [&](const EntityBase::Observer& o) { return o.token == token; });
    }
  });
}

Subscription add_listener(const std::shared_ptr<EntityBase>& e, std::type_index type,
                          std::function<void(const void*)> fn) {
  if (!e) return {};
  const auto token = runtime().next_token++;
  e->listeners.push_back({token, type, std::move(fn)});
  std::weak_ptr<EntityBase> weak = e;
  return Subscription([weak, token] {
    if (auto s = weak.lock()) {
      std::erase_if(s->listeners, [&](const EntityBase::Listener& l) { return l.token == token; });
    }
  });
}

}  // namespace detail

bool flush_effects() {
  auto& rt = detail::runtime();
  bool any = false;
  // Bounded so that an observer that always notifies again cannot hang the UI thread.
  for (int round = 0; round < 100 && (!rt.notified.empty() || !rt.events.empty()); ++round) {
    // Emptying the queues first lets callbacks queue more without disturbing these loops.
    auto notified = std::exchange(rt.notified, {});
    auto events = std::exchange(rt.events, {});
    std::vector<detail::EntityBase*> seen;
    for (auto& w : notified) {
      auto e = w.lock();
      if (!e) continue;
      any = true;
      // Repeated notifies collapse within a round: three for one entity run its observers once,
      // though the generation rises by three.
      if (std::find(seen.begin(), seen.end(), e.get()) != seen.end()) continue;
      seen.push_back(e.get());
      // Copy: an observer may subscribe or unsubscribe while we iterate.
      std::vector<std::uint64_t> tokens;
      for (auto& o : e->observers) tokens.push_back(o.token);
      for (auto t : tokens) {
        auto it = std::find_if(e->observers.begin(), e->observers.end(),
                               [&](const detail::EntityBase::Observer& o) { return o.token == t; });
        if (it == e->observers.end()) continue;
        // Run a copy, since the callback may drop its own subscription or grow the vector,
        // destroying or moving the stored function.
        auto fn = it->fn;
        fn();
      }
    }
    for (auto& p : events) {
      auto e = p.entity.lock();
      if (!e) continue;
      // Collected after the observers ran, so a listener they just added still gets this round's
      // events. Events are not merged: two emits mean two calls.
      std::vector<std::uint64_t> tokens;
      for (auto& l : e->listeners) {
        if (l.type == p.type) tokens.push_back(l.token);
      }
      for (auto t : tokens) {
        auto it = std::find_if(e->listeners.begin(), e->listeners.end(),
                               [&](const detail::EntityBase::Listener& l) { return l.token == t; });
        if (it == e->listeners.end()) continue;
        auto fn = it->fn;
        fn(p.event.get());
      }
    }
  }
  // Events alone leave this false.
  return any;
}

std::uint64_t notify_generation() noexcept {
  return detail::runtime().generation;
}

}  // namespace tavrin::ui
