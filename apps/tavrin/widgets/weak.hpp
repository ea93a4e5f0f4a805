// Handlers that hold a view weakly: the window keeps handlers beyond the view's life, so each one
// upgrades its weak handle and does nothing once the view is gone. `with_view(weak, f)` makes such a
// handler: it calls `f(view, args…)` inside the view's update; `with_view_notify` also notifies the view
// afterwards (a rebuild); `with_view_or` answers `f`'s result, or `fallback` once the view is gone
// (`with_entity` and `with_entity_or` hand `f` the entity itself, for handlers that notify only now and
// then); `notify_view` only notifies.
//
// Threads: the UI thread.
#pragma once

#include <utility>

#include "ui/entity.hpp"

namespace tavrin::app::widgets {

template <class V, class F>
auto with_view(ui::WeakEntity<V> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](auto&&... args) {
    if (auto v = weak.upgrade()) v->update([&](V& view) { f(view, args...); });
  };
}

template <class V, class F>
auto with_view_notify(ui::WeakEntity<V> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](auto&&... args) {
    if (auto v = weak.upgrade()) {
      v->update([&](V& view) { f(view, args...); });
      v->notify();
    }
  };
}

template <class V, class R, class F>
auto with_view_or(ui::WeakEntity<V> weak, R fallback, F f) {
  return [weak = std::move(weak), fallback = std::move(fallback), f = std::move(f)](auto&&... args) -> R {
    if (auto v = weak.upgrade()) return v->update([&](V& view) -> R { return f(view, args...); });
    return fallback;
  };
}

template <class V, class F>
auto with_entity(ui::WeakEntity<V> weak, F f) {
  return [weak = std::move(weak), f = std::move(f)](auto&&... args) {
    if (auto v = weak.upgrade()) f(*v, args...);
  };
}

template <class V, class R, class F>
auto with_entity_or(ui::WeakEntity<V> weak, R fallback, F f) {
  return [weak = std::move(weak), fallback = std::move(fallback), f = std::move(f)](auto&&... args) -> R {
    if (auto v = weak.upgrade()) return f(*v, args...);
    return fallback;
  };
}

template <class V>
auto notify_view(ui::WeakEntity<V> weak) {
  return [weak = std::move(weak)](auto&&...) {
    if (auto v = weak.upgrade()) v->notify();
  };
}

}  // namespace tavrin::app::widgets
