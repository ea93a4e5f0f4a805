// Handlers that hold a view weakly: the window keeps handlers beyond the view's life, so each one
// upgrades its weak handle and does nothing once the view is gone. `with_view(weak, f)` makes such a
// handler: it calls `f(view, args…)` inside the view's update; `with_view_notify` also notifies the view
// afterwards (a rebuild).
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

}  // namespace tavrin::app::widgets
