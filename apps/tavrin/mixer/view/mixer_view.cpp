/*
 * Wires the mixer's view to the application state and runs it: create builds the view and its
 * subscriptions, render rebuilds the element tree, frame feeds in playback values between
 * rebuilds, and attach plugs the view into the shell. Commands go through act, which hands them
 * the application state and the panel state together and then asks for a rebuild. Subscriptions
 * and hooks hold weak handles, so one that outlives the view does nothing. A render leaves behind
 * the built strip range and the drawn flags, which frame reads on its next tick.
 */
#include "mixer/view/mixer_view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "device_pages/view/effects/effect_pages.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "dialogs/preset_menu.hpp"
#include "mixer/knobs.hpp"
#include "mixer/menus.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "values/values.hpp"
#include "widgets/controls.hpp"
#include "widgets/drag_capture.hpp"
#include "widgets/menu.hpp"
#include "widgets/panel.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"
#include "widgets/weak.hpp"

namespace tavrin::app::mixer {

namespace {

using ui::Element;

using theme::rgb;

// Keeps the order of the live list, so frame can compare the result with ps.automated directly.
// Automation of other targets is dropped here and therefore never causes a mixer rebuild.
Automated mixer_automation(const Automated& live) {
  Automated out;
  for (const auto& [target, value] : live) {
    if (std::holds_alternative<model::ParamTarget::MixerTrack>(target.value)) out.emplace_back(target, value);
  }
  return out;
}

std::size_t clipped_count(const meters::MeterBank& bank) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < bank.states().size(); ++i) n += bank.clipped(i) ? 1 : 0;
  return n;
}

}  // namespace

// ---- creation ----

ui::Entity<MixerView> MixerView::create(ui::Entity<AppState> state, ui::Window& window,
                                        std::function<const Live*()> live) {
  // Built in two stages: the plain members are filled in on a local value, which is then moved
  // into its entity. Whatever needs the weak handle or the address of ps is set up afterwards, on
  // the view inside the entity.
  MixerView v;
  v.state_ = state;
  v.window_ = &window;
  v.live_ = std::move(live);
  v.rename_input_ = ui::TextInput::create(window);
  // The name shows only in its box until it commits: a key repaints the box alone.
  v.rename_input_.update([](ui::TextInput& t) { t.set_shown_alone(true); });
  v.value_input_ = ui::TextInput::create(window);
  v.knobs_ = widgets::KnobControl::create(state, window);
  const Instant now = state.get().clock().now();
  v.master_meters = meters::MeterBank(now);
  v.track_meters = meters::MeterBank(now);
  auto e = ui::Entity<MixerView>::make(std::move(v));
  const auto weak = e.downgrade();
  e.update([&](MixerView& m) {
    m.self_ = weak;
    m.subs_.push_back(
        ui::subscribe<ui::TextInputEvent>(m.rename_input_, [weak](const ui::TextInputEvent& ev) {
          // Losing focus commits just as Enter does, so code that cancels a rename has to clear
          // ps.renaming before it moves the focus.
          if (ev.kind != ui::TextInputEvent::Kind::Enter && ev.kind != ui::TextInputEvent::Kind::FocusOut)
            return;
          if (auto s = weak.upgrade()) s->update([](MixerView& mv) { mv.commit_rename(); });
        }));
    m.subs_.push_back(ui::subscribe<ui::TextInputEvent>(m.value_input_, [weak](const ui::TextInputEvent& ev) {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([&](MixerView& mv) {
        switch (ev.kind) {
          // Enter commits with keep_open true and a loss of focus with false. Typing clears the
          // invalid mark, and redraws only if the mark was set, so ordinary keys cause no rebuild
          // of the mixer.
          case ui::TextInputEvent::Kind::Enter:
            mv.commit_value(true);
            break;
          case ui::TextInputEvent::Kind::FocusOut:
            mv.commit_value(false);
            break;
          case ui::TextInputEvent::Kind::Changed:
            if (mv.ps.value_invalid) {
              mv.ps.value_invalid = false;
              mv.redraw();
            }
            break;
          default:
            break;
        }
      });
    }));
  });
  e.update([&](MixerView& m) {
    m.knobs_.update([&](widgets::KnobControl& k) {
      k.on_change = [weak] {
        if (auto v = weak.upgrade()) v->notify();
      };
      k.focus_root = [weak](ui::Window& w) {
        if (auto v = weak.upgrade()) w.focus(v->read().focus_);
      };
      // A right press: the pan knob's automation menu at the pointer, a send knob's menu below it.
      k.on_menu = [weak](const std::string& id, ui::Point at) {
        auto v = weak.upgrade();
        if (!v) return;
        v->update([&](MixerView& mv) {
          const model::Project& p = mv.state_.read().project();
          for (std::size_t i = 0; i <= p.mixer.tracks.size(); ++i) {
            // The loop runs one past the last insert, and that extra index stands for the master:
            // with 3 tracks, 0 to 2 are inserts and 3 is the master.
            const MixerTrackRef ref =
                i == p.mixer.tracks.size() ? MixerTrackRef::master() : MixerTrackRef::track(i);
            if (id == pan_knob_id(ref)) {
              mv.open_menu(MixerMenu{
                  .kind = MenuKind::Automation, .track = ref, .param = "pan", .x = at.x, .y = at.y});
              return;
            }
            // The test on i keeps the master out of the send search. An id that matches no pan or
            // send knob opens nothing.
            for (std::size_t t = 0; i < p.mixer.tracks.size() && t < p.mixer.tracks.size(); ++t) {
              if (id == send_knob_id(i, t)) {
                mv.open_menu(MixerMenu{.kind = MenuKind::Send, .track = ref, .to = t, .anchor = id});
                return;
              }
            }
          }
        });
      };
    });
    m.fader_ = std::make_unique<FaderGesture>(state, m.ps);
    m.slot_ = std::make_unique<SlotGesture>(state, m.ps, m.chain_bounds_);
    m.set_device_slots(std::make_shared<PlaceholderSlot>(state), std::make_shared<PlaceholderSlot>(state));
    m.ps.follow_state(state.read());
  });
  return e;
}

// Either slot may be null, and users of the slots check for that. Only the effect slot gets an
// event handler here: one event toggles floating, and any other asks the panel state to show no
// effect.
void MixerView::set_device_slots(std::shared_ptr<DeviceSlot> effect, std::shared_ptr<DeviceSlot> instrument) {
  effect_slot_ = std::move(effect);
  instrument_slot_ = std::move(instrument);
  const auto weak = self_;
  if (effect_slot_) {
    effect_slot_->on_event = [weak](PanelEvent e, ui::Window&) {
      auto v = weak.upgrade();
      if (!v) return;
      v->update([&](MixerView& m) {
        if (e == PanelEvent::ToggleFloating) {
          m.ps.floating = !m.ps.floating;
          m.redraw();
        } else {
          m.act([](AppState& s, PanelState& ps) { (void)ps.show_effect(s, std::nullopt); });
        }
      });
    };
  }
}

bool MixerView::panels_busy() const {
  return (effect_slot_ && effect_slot_->busy()) || (instrument_slot_ && instrument_slot_->busy());
}

void MixerView::redraw() const {
  if (auto s = self_.upgrade()) s->notify();
}

void MixerView::focus_back() {
  if (window_ != nullptr) window_->focus(focus_);
}

// f runs inside the state's update and gets this view's ps as well. The notifications follow once
// that update has returned, and they are sent even if f changed nothing.
void MixerView::act(const std::function<void(AppState&, PanelState&)>& f) {
  state_.update([&](AppState& s) { f(s, ps); });
  state_.notify();
  redraw();
}

// ---- the shell's entry points ----

void MixerView::select(MixerTrackRef target) {
  act([&](AppState& s, PanelState& p) { p.select(s, target); });
}

void MixerView::show_effect(const std::optional<model::EffectId>& effect) {
  act([&](AppState& s, PanelState& p) { (void)p.show_effect(s, effect); });
}

void MixerView::open_instrument(const std::optional<model::ChannelId>& channel) {
  act([&](AppState& s, PanelState& p) { (void)p.open_instrument(s, channel); });
}

// A target without a focus is ignored. For a strip or an effect the mixer is shown first and the
// item picked after it; any other focus opens the instrument of the target's channel.
void MixerView::reveal(const FollowTarget& target) {
  if (!target.focus) return;
  act([&](AppState& s, PanelState& p) {
    if (const auto* strip = std::get_if<FollowTarget::ShowStrip>(&*target.focus)) {
      p.show_mixer(s);
      p.select(s, strip->strip);
    } else if (const auto* fx = std::get_if<FollowTarget::ShowEffect>(&*target.focus)) {
      p.show_mixer(s);
      (void)p.show_effect(s, fx->effect);
    } else {
      (void)p.open_instrument(s, target.channel);
    }
  });
}

// ---- escape, frame, hidden ----

bool MixerView::escape(ui::Window& w) {
  // One press ends one thing, tried from the innermost outwards: the rename, fader typing, knob
  // typing, the panel state's own steps, then a running gesture. The result is true when something
  // used the key.
  if (ps.renaming) {
    // Cleared before the focus moves: the box's loss of focus runs commit_rename, which must find
    // no rename left to commit.
    ps.renaming.reset();
    focus_back();
    redraw();
    return true;
  }
  if (ps.fader_typing) {
    stop_typing();
    return true;
  }
  if (knobs_.read().typing()) {
    knobs_.update([](widgets::KnobControl& k) { k.stop_typing(); });
    return true;
  }
  const EscapeStep step = ps.escape(
      state_.read(),
      [&] {
        // A device panel is offered the key only while the panel state has it open, and the
        // instrument is asked only if the effect panel did not take it.
        return (effect_slot_ && ps.shown_effect && effect_slot_->escape(w)) ||
               (instrument_slot_ && ps.instrument_open && instrument_slot_->escape(w));
      },
      knobs_.read().active());
  if (step != EscapeStep::None) {
    redraw();
    return true;
  }
  if (gesture() == nullptr) return false;
  abort_gesture();
  return true;
}

void MixerView::frame(ui::Window& w) {
  // Scrolling moves the strips without a rebuild; strips scrolled into view that were not built need one.
  const std::size_t n = state_.read().project().mixer.tracks.size();
  const auto [first, last] = strips_in_view(n, strip_metrics(full_).insert_w);
  // A rebuild is needed only when the visible range leaves the built one. For example, with strips
  // 80 wide and a view 400 wide, offset 0 builds [0, 6); at offset 200 the range is [1, 9), and 9
  // > 6 redraws. Ranges inside the built one cost nothing.
  if (first < built_first_ || last > built_last_) redraw();
  const Live* live = live_ ? live_() : nullptr;
  if (live != nullptr) {
    // The drawn flags come from the last render, so a panel that is not on screen gets no live
    // values.
    if (effect_slot_ && effect_drawn_) effect_slot_->set_live(*live);
    if (instrument_slot_ && instrument_drawn_) instrument_slot_->set_live(*live);
    Automated a = mixer_automation(live->automated);
    // Compared first, because this runs at every frame and a redraw rebuilds the whole view.
    if (a != ps.automated) {
      ps.automated = std::move(a);
      redraw();
    }
  }
  const Instant now = state_.get().clock().now();
  // Without a live value the peak lists are empty, but the meters below still tick, so they do not
  // depend on playback to advance.
  const std::vector<meters::Peak> master =
      live != nullptr ? std::vector<meters::Peak>{live->master_peak} : std::vector<meters::Peak>{};
  const std::vector<meters::Peak> tracks = live != nullptr ? live->track_peaks : std::vector<meters::Peak>{};
  const std::size_t clipped_before = clipped_count(master_meters) + clipped_count(track_meters);
  // Between ticks the peaks go to fold, so those of in-between frames still reach the bank. The
  // live key is touched only when tick reports a change, which repaints the canvases without a
  // rebuild.
  if (master_meters.due(now)) {
    if (master_meters.tick(now, 1, master)) w.live().touch(kLiveMasterMeters);
  } else {
    master_meters.fold(master);
  }
  if (track_meters.due(now)) {
    if (track_meters.tick(now, state_.read().project().mixer.tracks.size(), tracks))
      w.live().touch(kLiveTrackMeters);
  } else {
    track_meters.fold(tracks);
  }
  // A clip light that lit gets its hand cursor and tooltip (rare: not a per-frame rebuild).
  if (clipped_count(master_meters) + clipped_count(track_meters) != clipped_before) redraw();
}

void MixerView::hidden(ui::Window& w) {
  // Runs when the editor goes out of view and again from the shell's before_quit hook, so it has
  // to cope with nothing being active. The slots are told whether or not they were drawn.
  abort_gesture();
  if (ps.menu) {
    ps.menu.reset();
    redraw();
  }
  if (effect_slot_) effect_slot_->hidden(w);
  if (instrument_slot_) instrument_slot_->hidden(w);
  // Another layout leaves the instrument page, so the mixer comes back as the mixer (a window left
  // while the mixer is shown keeps it).
  ps.follow_state(state_.read());
}

// ---- building ----

Element MixerView::render(ui::Window& w, float width, float height) {
  window_ = &w;
  const AppState& s = state_.read();
  // Comes before everything that reads ps, since the choice of page, panels and overlays below
  // depends on it.
  ps.follow_state(s);
  full_ = s.expanded_editor == EditorKind::Mixer;
  *panel_bounds_ = ui::Bounds{0, 0, width, height};
  const std::size_t n = s.project().mixer.tracks.size();
  // Drops the bounds of strips that no longer exist. Keys other than "master" must be one
  // character and a 1-based number, or stoul throws: with 4 tracks, number 4 stays and number 5
  // goes.
  std::erase_if(fader_bounds_,
                [&](const auto& kv) { return kv.first != "master" && std::stoul(kv.first.substr(1)) > n; });

  const auto weak = self_;
  Element root = ui::div();
  root.id("mixer")
      .mark("mixer")
      .size_full()
      .relative()
      .flex_col()
      .bg(rgb(theme::kPanelBg))
      .track_focus(focus_)
      .text_size(13)
      .line_height(20)
      .text_color(rgb(theme::kText));
  // A press on the background takes the focus back to the mixer, which also commits a name being
  // typed, through the box's loss of focus.
  root.on_mouse_down(ui::MouseButton::Left, [weak](const ui::MouseDownEvent&, ui::Window& win) {
    if (auto v = weak.upgrade()) win.focus(v->read().focus_);
    win.stop_propagation();
  });
  // The instrument page replaces the whole mixer page, so the docked effect panel counts as drawn
  // only while that page is closed. In the compact layout neither counts as drawn.
  const bool instrument_drawn = full_ && ps.instrument_open && ps.instrument_device(s).has_value();
  const bool effect_drawn = full_ && ps.shown_effect.has_value() && !ps.instrument_open;
  // These compare the previous render's flags with the new ones, so they must run before the flags
  // are overwritten. A panel is told once, on the render where it disappears.
  if (effect_slot_ && effect_drawn_ && !effect_drawn) effect_slot_->hidden(w);
  if (instrument_slot_ && instrument_drawn_ && !instrument_drawn) instrument_slot_->hidden(w);
  // A closed panel shows nothing (a page closed by the shell while the mixer was away included).
  if (effect_slot_ && !ps.shown_effect) effect_slot_->show(std::nullopt);
  if (instrument_slot_ && !ps.instrument_open) instrument_slot_->show(std::nullopt);
  effect_drawn_ = effect_drawn;
  instrument_drawn_ = instrument_drawn;
  if (full_ && ps.instrument_open) {
    root.child(instrument_page(w));
  } else {
    root.child(page(w, width, height, full_));
  }
  if (ps.dragging()) {
    root.child(widgets::drag_capture<MixerView>(self_.upgrade().value(), &MixerView::on_drag_move,
                                                &MixerView::on_drag_up));
  }
  // The overlays are added after the page: drag captures first, then the floating panel, and the
  // menu last.
  if (knobs_.read().active()) root.child(knobs_.read().capture());
  if (ps.floating_shown(full_)) root.child(floating_panel(w));
  if (ps.menu) root.child(menu_view(w));
  return root;
}

// ---- the shell ----

Element MixerEditor::render(ui::Window& window, const shell::Rect& area) {
  // The editor holds no state of its own; each call is forwarded inside an update of the view.
  return view_.update([&](MixerView& v) { return v.render(window, area.w, area.h); });
}

bool MixerEditor::escape(ui::Window& window) {
  return view_.update([&](MixerView& v) { return v.escape(window); });
}

void MixerEditor::frame(ui::Window& window) {
  view_.update([&](MixerView& v) { v.frame(window); });
}

void MixerEditor::hidden(ui::Window& window) {
  view_.update([&](MixerView& v) { v.hidden(window); });
}

// The order matters: the view is created first, then gets its real device slots, then is
// registered, and only then is a waiting reveal carried out, so that it acts on a complete view.
ui::Entity<MixerView> attach(const ui::Entity<shell::RootView>& root, ui::Window& window,
                             std::optional<ui::Entity<dialogs::PresetDialog>> presets,
                             std::shared_ptr<const SoundProvider> library) {
  shell::RootView& r = root.get();
  const auto weak_root = root.downgrade();
  ui::Entity<MixerView> view =
      MixerView::create(r.root().state_entity(), window, [weak_root]() -> const Live* {
        // A root that is gone gives null, which frame treats as no playback.
        auto rt = weak_root.upgrade();
        return rt ? &rt->get().root().live() : nullptr;
      });
  view.get().preset_dialog = presets;
  // The two device panels: the effect panel (docked or floating) and the instrument panel with its pages.
  const ui::Entity<AppState> state = r.root().state_entity();
  auto make_panel = [&] {
    ui::Entity<device::DevicePanel> panel = device::DevicePanel::create(state, window);
    panel.update([&](device::DevicePanel& p) {
      p.library = library;
      p.preset_dialog = presets;
    });
    return panel;
  };
  const ui::Entity<device::DevicePanel> effect = make_panel();
  const ui::Entity<device::DevicePanel> instrument = make_panel();
  // The pages stay alive through the panels' page registries.
  (void)instruments::InstrumentPages::install(instrument, state, window);
  // Both panels get the effect pages, while the instrument pages were installed on the instrument
  // panel alone.
  for (const auto& panel : {effect, instrument}) effects::install(panel, state);
  view.update([&](MixerView& m) {
    m.set_device_slots(std::make_shared<PanelSlot>(effect), std::make_shared<PanelSlot>(instrument));
  });
  shell::register_editor(root, window, EditorKind::Mixer, std::make_shared<MixerEditor>(view));
  const auto weak = view.downgrade();
  r.root().hooks.editor_busy = [weak] {
    auto v = weak.upgrade();
    // A view that is gone counts as not busy, so it cannot hold up the follow.
    return v && v->read().panels_busy();
  };
  // Closing the window ends the panels' drags and notes.
  r.root().hooks.before_quit = [weak, &window, earlier = std::move(r.root().hooks.before_quit)] {
    // The hook that was there before is moved into this one and runs first. The window is captured
    // by reference, so it must outlive the hook.
    if (earlier) earlier();
    if (auto v = weak.upgrade()) v->update([&](MixerView& m) { m.hidden(window); });
  };
  r.root().hooks.reveal_in_mixer = [weak](const FollowTarget& t) {
    if (auto v = weak.upgrade()) v->update([&](MixerView& m) { m.reveal(t); });
  };
  // A target kept while there was no mixer panel is shown now.
  if (std::optional<FollowTarget> kept = std::exchange(r.root().mixer_focus, std::nullopt)) {
    // The exchange has already emptied the stored target, so it is revealed once.
    view.update([&](MixerView& m) { m.reveal(*kept); });
  }
  return view;
}

}  // namespace tavrin::app::mixer
