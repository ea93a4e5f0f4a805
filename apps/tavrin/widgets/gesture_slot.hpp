// The one pointer gesture a panel has running: a press starts a gesture object and hands it to the slot,
// which aborts the one before it; the panel's window-wide capture sends every move and the release to
// it. The window's own release while it deactivates is no person's and aborts instead, so Escape, the
// window's deactivation and the panel's disappearance all end a gesture through the same `abort`.
//
// Threads: the UI thread.
#pragma once

#include <memory>
#include <utility>

#include "ui/entity.hpp"
#include "widgets/gesture.hpp"

namespace tavrin::app::widgets {

class GestureSlot {
 public:
  // `g` was just pressed; a different gesture still running is aborted first.
  void start(std::shared_ptr<PointerGesture> g) {
    if (g_ && g_ != g) abort();
    g_ = std::move(g);
    if (g_ && !g_->active()) g_.reset();
  }
  bool active() const { return g_ && g_->active(); }
  void move(const Pointer& at) {
    if (!g_) return;
    g_->move(at);
    if (!g_->active()) g_.reset();
  }
  void release(const Pointer& at, bool deactivating) {
    if (!g_) return;
    const std::shared_ptr<PointerGesture> g = std::exchange(g_, nullptr);
    if (deactivating) {
      g->abort();
    } else {
      g->release(at);
    }
  }
  // Harmless when nothing runs.
  void abort() {
    if (const std::shared_ptr<PointerGesture> g = std::exchange(g_, nullptr)) g->abort();
  }
  const PointerGesture* current() const { return g_.get(); }

 private:
  std::shared_ptr<PointerGesture> g_;
};

// A gesture kept in an entity (the knob control) seen through the slot; its abort ends only the drag.
template <class T>
class EntityGesture final : public PointerGesture {
 public:
  explicit EntityGesture(ui::Entity<T> e) : e_(std::move(e)) {}
  bool active() const override { return e_.read().active(); }
  void move(const Pointer& at) override {
    e_.update([&](T& t) { t.move(at); });
  }
  void release(const Pointer& at) override {
    e_.update([&](T& t) { t.release(at); });
  }
  void abort() override {
    e_.update([](T& t) {
      if (t.active()) t.abort();
    });
  }

 private:
  ui::Entity<T> e_;
};

}  // namespace tavrin::app::widgets
