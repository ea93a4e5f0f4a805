// The panel's lifecycle, commands, frame, effect header, instrument top bar and popup menus.
#include "device/view/device_panel.hpp"

#include <fmt/format.h>

#include <tuple>

#include "automation/create.hpp"
#include "browser/presets.hpp"
#include "device/laws.hpp"
#include "device/menus.hpp"
#include "device/view/bounds_log.hpp"
#include "device/view/parts.hpp"
#include "dialogs/preset_menu.hpp"
#include "panels/param_text.hpp"
#include "shell/root_view.hpp"
#include "widgets/controls.hpp"
#include "widgets/menu.hpp"
#include "widgets/numfield.hpp"
#include "widgets/probe.hpp"
#include "widgets/theme.hpp"

namespace tavrin::app::device {

namespace {

using ui::Element;

using theme::rgb;

Element label_text(std::string s) {
  return widgets::text(std::move(s), 12, 18, theme::kTextDim);
}

// Takes up the free width of a flex row, so whatever is added after it sits at the right end; the
// effect header and the top bar both use it to part their left and right groups.
Element spacer() {
  Element e = ui::div();
  e.flex_1();
  return e;
}

}  // namespace

// ---- creation and host calls ----

ui::Entity<DevicePanel> DevicePanel::create(ui::Entity<AppState> state, ui::Window& window) {
  // The panel is filled as a plain value first, because the entity, and with it a weak handle to
  // the panel, exists only once `make` has moved this value in. Members that need no such handle
  // are set here; the callbacks that do need one wait for the `update` below.
  DevicePanel v;
  v.app_ = std::move(state);
  // Replaces the meter built from an empty `Instant` with one that starts at the application
  // clock's present time, the same clock `set_live` reads to pace it.
  v.gr_ = meters::GainReductionMeter(v.app_.get().clock().now());
  v.window_ = &window;
  v.knobs_ = widgets::KnobControl::create(v.app_, window);
  // One wrapper lasts as long as the panel: `knobs_changed` compares its address with the slot's
  // current gesture to tell whether the knob drag is already running there.
  v.knob_gesture_ = std::make_shared<widgets::EntityGesture<widgets::KnobControl>>(v.knobs_);
  v.sf_search_ = ui::TextInput::create(window, "搜索音色名、bank 或 program");
  v.create_automation = [](AppState& s, const model::ParamTarget& target, bool song) {
    return automation::create(s, target, song);
  };
  auto e = ui::Entity<DevicePanel>::make(std::move(v));
  // The callbacks below capture this weak handle and upgrade it on each call. The panel itself
  // owns the knob control and the subscriptions, so a strong handle in them would form a cycle and
  // keep the panel alive for good.
  const auto weak = e.downgrade();
  e.update([&](DevicePanel& p) {
    // `redraw`, `ref` and the click handlers all reach the panel through `self_`; until it is set
    // they find nothing to upgrade and do nothing.
    p.self_ = weak;
    p.knobs_.update([&](widgets::KnobControl& k) {
      k.focus_root = [](ui::Window& w) { shell::focus_root(w); };
      k.on_change = [weak] {
        if (auto s = weak.upgrade()) s->update([](DevicePanel& d) { d.knobs_changed(); });
      };
      k.on_menu = [weak](const std::string& id, ui::Point at) {
        if (auto s = weak.upgrade())
          s->update([&](DevicePanel& d) {
            // The knob control's ids carry a "param:" prefix while the menu keeps the bare key, so
            // "param:gain" is stored as "gain". `typing` strips the same prefix and `dragging`
            // adds it.
            if (d.core_.device)
              d.open_menu(MenuKind::Param, id.substr(std::string_view("param:").size()), at);
          });
      };
    });
    // Runs on the application state's notifications, including those `act` sends itself. The
    // subscription is kept in `subs_` so that it lasts as long as the panel.
    p.subs_.push_back(ui::observe(p.app_, [weak] {
      auto s = weak.upgrade();
      if (!s) return;
      s->update([](DevicePanel& d) {
        // Read before `state_changed`, which may clear the device: only the pair of before and
        // after shows that the device went away in this very notification.
        const bool had = d.core_.device.has_value();
        d.app_.update([&](AppState& st) { (void)d.core_.state_changed(st); });
        // The device left the project: its drag ends as it is (nothing is left to take back) and the
        // typing box closes, handing the keyboard back to the window.
        if (had && !d.core_.device) {
          d.slot_.release({}, false);
          d.cancel_typing();
        }
        // Must follow `state_changed`, since the meter's source depends on the device that is
        // still shown after it.
        d.sync_meter();
        d.redraw();
      });
    }));
    // Switching windows aborts the gesture and stops every note, held or latched.
    p.subs_.push_back(
        window.on_deactivate(widgets::with_view(weak, [](DevicePanel& d, ui::Window&) { d.deactivated(); })));
    p.subs_.push_back(install_bounds_log(window));
  });
  return e;
}

// Can be const because it notifies through the upgraded handle and changes no member.
void DevicePanel::redraw() const {
  if (auto s = self_.upgrade()) s->notify();
}

// The command's result is dropped, so both notifications go out even when it changed nothing. The
// application state is notified only after its `update` has returned, so observers see the
// finished command.
void DevicePanel::act(const std::function<bool(PanelState&, AppState&)>& f) {
  app_.update([&](AppState& s) { (void)f(core_, s); });
  app_.notify();
  redraw();
}

// The span owns nothing: it views entries of the library, which must stay alive while it is used.
// Without a library it is empty, and name lookups and menu rows then work on zero entries.
std::span<const SoundEntry> DevicePanel::sounds() const {
  return library ? library->sounds() : std::span<const SoundEntry>{};
}

std::string DevicePanel::sample_name(std::string_view ref) const {
  return device::sample_name(sounds(), ref);
}

// Page callbacks may outlive the panel, so they get this wrapper rather than a reference: once the
// panel is gone it returns false without calling `f`.
pages::HostRef DevicePanel::ref() const {
  return pages::HostRef([weak = self_](const std::function<void(pages::PageHost&)>& f) {
    auto p = weak.upgrade();
    if (!p) return false;
    p->update([&](DevicePanel& d) { f(d); });
    return true;
  });
}

// A provider declines by returning nullopt, so when two of them cover the same kind, the one
// registered earlier wins.
std::optional<Element> DevicePanel::own_page(float width) {
  if (window_ == nullptr) return std::nullopt;
  for (const pages::PageProvider& provider : pages_) {
    if (auto page = provider(*this, *window_, width)) return page;
  }
  return std::nullopt;
}

void DevicePanel::choose(std::string_view key, std::size_t index) {
  act([&](PanelState& c, AppState& st) { return c.choose(st, key, index); });
}

// The pointer gesture and the typing box live outside `core_`, so they are asked separately.
bool DevicePanel::busy() const {
  return core_.busy() || slot_.active() || knobs_.read().typing().has_value();
}

void DevicePanel::show(const std::optional<Device>& device) {
  // Showing the same device again leaves a running drag and the typed text alone. For a different
  // one, the abort comes before `core_.show`, while `core_` still holds the device that the
  // gesture was started on.
  if (device != core_.device) {
    // The controls of the old device are no longer drawn: their gesture and typing box go with them.
    abort_gesture();
    cancel_typing();
  }
  bool changed = false;
  app_.update([&](AppState& s) { changed = core_.show(s, device); });
  sync_meter();
  if (changed) redraw();
}

void DevicePanel::sync_meter() {
  const std::optional<model::EffectId> source = core_.meter_source(app_.read());
  // `watch` stands first in the condition so that the meter is pointed at its new source, or at
  // none, even without a window. A change touches only the live reduction region and needs no full
  // redraw.
  if (gr_.watch(source ? std::optional<std::string>(source->text()) : std::nullopt) && window_ != nullptr) {
    window_->live().touch(kLiveReduction);
  }
}

// Each call ends one layer at most: with a menu open while a parameter is being typed, the first
// Escape closes the menu and the second the typing box. False tells the host that the key was not
// used here.
bool DevicePanel::escape(ui::Window&) {
  if (core_.escape()) {
    redraw();
    return true;
  }
  if (knobs_.read().typing()) {
    cancel_typing();
    return true;
  }
  if (!slot_.active()) return false;
  abort_gesture();
  return true;
}

void DevicePanel::deactivated() {
  // Goes first so that a held note is stopped by its own gesture, which also marks itself
  // inactive, before `core_.hidden` ends what is left, such as a latched note.
  abort_gesture();
  bool changed = false;
  app_.update([&](AppState& s) { changed = core_.hidden(s); });
  if (changed) redraw();
}

void DevicePanel::hidden() {
  deactivated();
  // Switching windows keeps the text a person is typing: a host that hides its editors on deactivation
  // (the mixer, through the shell) reaches here while the window deactivates.
  if (window_ != nullptr && window_->deactivating()) return;
  // A box nobody can see would keep the keyboard (and hold the agent's follow back).
  cancel_typing();
}

void DevicePanel::set_live(const Live& live) {
  // The gain-reduction ballistics at their own pace; the frame in between only folds the maximum.
  const Instant now = app_.get().clock().now();
  // With frames 16 ms apart and a pace of 33 ms, the frames 16 and 32 ms after a tick go to
  // `collect` and the one at 48 ms ticks, so a short peak between two ticks still counts.
  if (gr_.due(now)) {
    if (gr_.tick(now, live.reductions) && window_ != nullptr) window_->live().touch(kLiveReduction);
  } else {
    gr_.collect(live.reductions);
  }
  // Kept in a variable rather than written inside the condition below: there, `||` would skip it
  // whenever the automated values had changed, and the band meters would miss that frame.
  const bool meters = core_.follow_meters(app_.read(), live.bands);
  if (core_.set_automated(live.automated) || meters) redraw();
}

// ---- commands ----

void DevicePanel::open_menu(MenuKind kind, std::string param, ui::Point at) {
  // There is one menu at a time, so opening another replaces it. `param` holds a parameter key for
  // the `Choice` and `Param` kinds; the buttons in the header and the top bar pass it empty.
  core_.menu = PanelMenu{kind, std::move(param), at.x, at.y};
  redraw();
}

// The callers give a button the same string as its id, its mark and the `anchor` passed here. Keep
// the three equal when renaming one, or the menu loses the control it should open under.
void DevicePanel::open_menu_below(MenuKind kind, std::string param, std::string_view anchor) {
  open_menu(kind, std::move(param), probe::menu_anchor_below(anchor));
}

// ---- the frame ----

Element DevicePanel::render(ui::Window& window, const shell::Rect& area) {
  Element root = ui::div();
  root.id("device-panel").mark("device-panel");
  root.w(clamp0(area.w)).h(clamp0(area.h)).flex_col().overflow_hidden().bg(rgb(theme::kPageBg));
  // Without a kind, neither branch below runs and the panel is an empty page with its overlays.
  const auto kind = core_.kind(app_.read());
  if (kind && !kind->is_instrument) {
    root.child(effect_header(window));
    root.child(widgets::hline());
    Element body = ui::div();
    body.id("device-body").mark("device-body");
    // `min_h(0)` lets the body shrink below the height of its content, so a long page scrolls
    // inside it instead of stretching the column.
    body.flex_1().min_h(0).overflow_y_scroll().track_scroll(body_scroll_).p(core_.floating ? 16 : 12);
    const model::EffectSlot* slot = core_.effect(app_.read());
    // Only the body is dimmed; the header, with the bypass switch that turns the effect back on,
    // keeps its full strength.
    if (slot != nullptr && !slot->enabled) body.opacity(0.6f);
    body.child(effect_body(core_.body_width));
    root.child(std::move(body));
  } else if (kind) {
    root.child(instrument_page(core_.body_width));
  }
  // Added last so that the capture and the menu lie over the page, and added in every case: while
  // a gesture runs, this call also renews the `PanelDrawn` state, and a frame that leaves it out
  // aborts the gesture.
  root.child(overlays(window));
  return root;
}

Element DevicePanel::effect_header(ui::Window&) {
  const AppState& s = app_.read();
  const model::EffectSlot* slot = core_.effect(s);
  Element row = ui::div();
  row.w_full().h(40).flex_none().flex().items_center().gap(8).px(core_.floating ? 16 : 12);
  // The row already has its height and padding here, so a missing slot gives an empty header of
  // the usual size.
  if (slot == nullptr) return row;
  const bool bypassed = !slot->enabled;
  row.child(widgets::icon(effect_icon(slot->kind), theme::kTextDim, 16));
  row.child(
      widgets::text(std::string(params::effect_title(slot->kind)), 14, 20, theme::kText).font_weight(600));
  if (bypassed) row.child(label_text("旁路").id("fx-bypass-tag").mark("fx-bypass-tag"));
  row.child(spacer());
  const auto weak = self_;
  Element presets = widgets::icon_button("fx-presets", "bookmark", true, false);
  presets.mark("fx-presets").tooltip("存为预设 / 载入预设");
  presets.on_click(widgets::with_view(weak, [](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.open_menu_below(MenuKind::Presets, "", "fx-presets");
  }));
  row.child(std::move(presets));
  row.child(label_text("旁路"));
  // The switch shows the bypass, the opposite of the slot's `enabled`: it is on when the effect is
  // off.
  Element sw = switch_box("fx-bypass", bypassed);
  sw.tooltip(std::string(bypass_tooltip(bypassed)));
  sw.on_click(widgets::with_view(weak, [](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.act([](PanelState& c, AppState& st) { return c.toggle_bypass(st); });
  }));
  row.child(std::move(sw));
  Element fl = widgets::icon_button("fx-float", core_.floating ? "minimize-2" : "maximize-2", true, false);
  fl.mark("fx-float").tooltip(core_.floating ? "收回到效果链旁" : "放大为浮动面板");
  // The host's callback is copied out and called outside any `update` of the panel, so the host
  // can call back into the panel from it, and the copy stays valid if `on_event` is replaced
  // meanwhile.
  fl.on_click([weak](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      auto fn = v->read().on_event;
      if (fn) fn(PanelEvent::ToggleFloating);
    }
  });
  row.child(std::move(fl));
  Element close = widgets::icon_button("fx-close", "x", true, false);
  close.mark("fx-close").tooltip("收起面板（参数保留）");
  close.on_click([weak](const ui::ClickEvent&, ui::Window&) {
    if (auto v = weak.upgrade()) {
      auto fn = v->read().on_event;
      if (fn) fn(PanelEvent::Close);
    }
  });
  row.child(std::move(close));
  return row;
}

Element DevicePanel::top_bar() {
  const AppState& s = app_.read();
  const model::Channel* ch = core_.channel(s);
  Element row = ui::div();
  if (ch == nullptr) return row;
  row.id("top-bar").mark("top-bar").w_full().h(44).flex_none().flex().items_center().gap(12);
  const auto weak = self_;
  // The helper itself runs only during this call and may capture by reference, but the click
  // handler inside it lives on and keeps the `id` pointer, so pass string literals as ids.
  auto dropdown = [&](const char* id, std::string text, const char* tip, MenuKind kind) {
    Element d = widgets::dropdown(id, std::move(text), 240, 28);
    d.mark(id).tooltip(tip);
    d.on_click(widgets::with_view(weak, [kind, id](DevicePanel& p, const ui::ClickEvent&, ui::Window&) {
      p.open_menu_below(kind, "", id);
    }));
    return d;
  };
  Element picker = ui::div();
  picker.flex().items_center().gap(8).flex_none();
  // Each instrument kind fills the picker its own way: a sampler and a synth get a dropdown, while
  // a SoundFont shows its name and bank as plain text. Another kind would leave the picker empty.
  if (const auto* smp = std::get_if<model::Instrument::Sampler>(&ch->instrument.value)) {
    picker.child(label_text("声音"));
    picker.child(dropdown("sample", sample_name(smp->sample_ref), "选择鼓声：音符、路由和参数保留",
                          MenuKind::Samples));
  } else if (const auto* sf = std::get_if<model::Instrument::SoundFont>(&ch->instrument.value)) {
    picker.child(label_text("音色"));
    picker.child(
        widgets::text(soundfont_name(sounds(), *sf), 13, 20, theme::kText).font_weight(500).mark("sf-name"));
    picker.child(widgets::num(bank_program_text(*sf), 12, 18, theme::kTextDim));
  } else if (const auto* syn = std::get_if<model::Instrument::SynthPatch>(&ch->instrument.value)) {
    picker.child(label_text("预置"));
    picker.child(dropdown("preset", synth_preset_text(*syn), "选择预置：替换全部参数（可撤销）",
                          MenuKind::SynthPresets));
    for (auto [id, icon, tip, step] : {std::tuple{"preset-prev", "chevron-left", "上一个预置", -1},
                                       std::tuple{"preset-next", "chevron-right", "下一个预置", 1}}) {
      Element b = widgets::icon_button(id, icon, true, false);
      b.mark(id).tooltip(tip);
      b.on_click(widgets::with_view(weak, [step](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
        d.act([&](PanelState& c, AppState& st) { return c.step_synth_preset(st, step); });
      }));
      picker.child(std::move(b));
    }
  }
  row.child(std::move(picker));
  Element presets = widgets::dropdown("inst-presets", "预设", 80, 28);
  presets.mark("inst-presets").tooltip("存为预设 / 载入预设（我的预设、出厂预设）");
  presets.on_click(widgets::with_view(weak, [](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.open_menu_below(MenuKind::Presets, "", "inst-presets");
  }));
  row.child(std::move(presets));
  row.child(spacer());
  row.child(widgets::text("拖动旋钮时可以边听：播放中，或", 12, 18, theme::kTextFaint));
  // At most one of the two is true, and both are false when no note sounds; they decide which
  // button is highlighted.
  const bool held = core_.audition && !core_.audition->latched;
  const bool latched = core_.audition && core_.audition->latched;
  Element hold = widgets::button("audition", "按住试听", true);
  hold.mark("audition").tooltip("按住发出一个音（C4；采样器为根音），松开停止");
  if (held) hold.bg(rgb(theme::kSegmentSelected)).border_color(rgb(theme::kStrongBorder));
  // Acts on the press, not on a click, because the note must sound while the button is down. There
  // is no release handler here: `hold_audition` starts a gesture, and the window-wide capture
  // delivers the release wherever the pointer is by then.
  hold.on_mouse_down(ui::MouseButton::Left,
                     widgets::with_view(weak, [](DevicePanel& d, const ui::MouseDownEvent&, ui::Window& w) {
                       w.stop_propagation();
                       d.hold_audition();
                     }));
  row.child(std::move(hold));
  Element latch = widgets::button("audition-latch", latched ? "停止保持" : "保持发声", true);
  latch.mark("audition-latch").tooltip("让一个音一直响着，边听边调参数；再按一次停止");
  if (latched) latch.bg(rgb(theme::kSegmentSelected)).border_color(rgb(ch->color.rgb));
  // `latched` is the state this frame was drawn with, so a click does what the label says; `act`
  // then redraws, which gives the next click a fresh value.
  latch.on_click(widgets::with_view(weak, [latched](DevicePanel& d, const ui::ClickEvent&, ui::Window&) {
    d.act([&](PanelState& c, AppState& st) {
      return latched ? c.stop_audition(st) : c.start_audition(st, true);
    });
  }));
  row.child(std::move(latch));
  return row;
}

// ---- menus ----

Element DevicePanel::menu_view(ui::Window&) {
  // Needs an open menu; `overlays` checks for one before calling.
  const PanelMenu m = *core_.menu;
  const AppState& s = app_.read();
  const auto weak = self_;
  // Entry actions run after this function has returned, so they capture keys and indices by value
  // and never the channel or slot pointers read here.
  auto run = [weak](auto fn) {
    return widgets::with_view(weak, [fn](DevicePanel& d, ui::Window&) { d.act(fn); });
  };
  std::vector<MenuRow> rows;
  widgets::MenuEntries entries;
  // The action gets the row's own `value`, not its position, as headers take up positions too: an
  // item with value 0 below a header is the second row but still acts on 0.
  auto add_rows = [&](const std::vector<MenuRow>& rs, auto make_action) {
    for (const MenuRow& r : rs) {
      if (r.header) {
        entries.push_back(widgets::MenuEntry::header(r.label));
        continue;
      }
      widgets::MenuEntry e = widgets::MenuEntry::item(r.label, make_action(r.value));
      e.checked = r.checked;
      e.enabled = r.enabled;
      entries.push_back(std::move(e));
    }
  };
  switch (m.kind) {
    case MenuKind::Choice: {
      const std::string key = m.param;
      add_rows(choice_rows(core_.shown(s, key)), [&](std::size_t i) {
        return run([key, i](PanelState& c, AppState& st) { return c.choose(st, key, i); });
      });
      break;
    }
    case MenuKind::SynthPresets: {
      const model::Channel* ch = core_.channel(s);
      const auto* syn =
          ch != nullptr ? std::get_if<model::Instrument::SynthPatch>(&ch->instrument.value) : nullptr;
      // A channel whose instrument is not a `SynthPatch` still gets the list, so a preset can be
      // applied to it as well.
      if (ch != nullptr) {
        add_rows(synth_preset_rows(syn != nullptr ? syn->preset : std::string()), [&](std::size_t i) {
          return run([i](PanelState& c, AppState& st) { return c.apply_synth_preset(st, i); });
        });
      }
      break;
    }
    case MenuKind::Samples: {
      const model::Channel* ch = core_.channel(s);
      const auto* smp =
          ch != nullptr ? std::get_if<model::Instrument::Sampler>(&ch->instrument.value) : nullptr;
      if (smp != nullptr) {
        // The shared pointer is copied into the entries, so the provider stays alive until the
        // click even if the host replaces `library`.
        const auto lib = library;
        add_rows(sample_rows(sounds(), smp->sample_ref), [&](std::size_t i) {
          return run(
              [lib, i](PanelState& c, AppState& st) { return lib && c.pick_sample(st, lib->sounds()[i]); });
        });
      }
      break;
    }
    case MenuKind::Sidechain:
      // A slot is found only for a shown effect, which is what allows `core_.device` to be
      // dereferenced below.
      if (core_.effect(s) != nullptr) {
        add_rows(sidechain_rows(s.project(), model::EffectId(core_.device->id)), [&](std::size_t v) {
          return run([v](PanelState& c, AppState& st) { return c.set_sidechain(st, v); });
        });
      }
      break;
    case MenuKind::Param:
      if (core_.device && core_.kind(s)) {
        const model::ParamTarget target = device_target(*core_.device, m.param);
        // Gives two entries, the pattern lane first and the song clip second.
        for (bool song : {false, true}) {
          entries.push_back(widgets::MenuEntry::item(
              std::string(song ? kNewClip : kNewLane),
              widgets::with_view(weak, [target, song](DevicePanel& d, ui::Window&) {
                // The host may have left this function empty; the entry then does nothing.
                if (!d.create_automation) return;
                // Works on the application state alone, so it does without `act`: the notification
                // that follows reaches the observer set up in `create`, which redraws the panel.
                d.app_.update([&](AppState& st) { (void)d.create_automation(st, target, song); });
                d.app_.notify();
              })));
        }
      }
      break;
    case MenuKind::Presets:
      if (core_.device && core_.kind(s)) {
        // Made the first time this menu is drawn and then reused, so the entries of later frames
        // refer to the same dialog.
        if (!preset_dialog) preset_dialog = dialogs::PresetDialog::create(app_);
        const SaveTarget target = core_.device->is_instrument()
                                      ? SaveTarget{SaveTarget::Instrument{model::ChannelId(core_.device->id)}}
                                      : SaveTarget{SaveTarget::Effect{model::EffectId(core_.device->id)}};
        entries = dialogs::preset_menu_entries(app_, *preset_dialog, target);
      }
      break;
  }
  // The menu is rebuilt from `core_.menu` in each frame, so closing it means clearing that field
  // and redrawing; otherwise the next frame would show it again.
  widgets::PopupMenu menu{std::make_shared<const widgets::MenuEntries>(std::move(entries)),
                          [weak](ui::Window&) {
                            if (auto v = weak.upgrade())
                              v->update([](DevicePanel& d) {
                                d.core_.menu.reset();
                                d.redraw();
                              });
                          },
                          {m.x, m.y}};
  return menu.render(*window_);
}

}  // namespace tavrin::app::device
