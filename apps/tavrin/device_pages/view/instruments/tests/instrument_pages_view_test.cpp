// The instrument pages in a headless window, inside the device panel as the mixer hosts it: the page
// chosen by kind, envelope node and filter graph drags through the window (one undo step with the core's
// values; Escape and deactivation), the SoundFont search and program pick, the sampler's waveform from
// the peak cache (dimmed start region, marker, missing file), changing the sample, and pixel probes of
// the wave drawings, the envelope and the filter curve.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>

#include "device/tests/fixture.hpp"
#include "device/view/device_panel.hpp"
#include "device_pages/envelope.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/instrument_pages.hpp"
#include "device_pages/synth.hpp"
#include "device_pages/tests/sound_entries.hpp"
#include "device_pages/view/effects/effect_pages.hpp"
#include "device_pages/view/instruments/instrument_pages.hpp"
#include "model/ops.hpp"
#include "panels/device.hpp"
#include "panels/param_edit.hpp"
#include "shell/root_view.hpp"
#include "ui/application.hpp"
#include "ui/bounds.hpp"
#include "ui/testing.hpp"
#include "widgets/setup.hpp"
#include "widgets/theme.hpp"
#include "widgets/window_test.hpp"

namespace tavrin::app::instruments {
namespace {

using namespace device::testing;
using ui::testing::Harness;
namespace env = pages::env;
namespace filter = pages::filter;

constexpr shell::Rect kArea{0, 0, 1224, 1400};

SoundEntry sf_entry(std::string name, std::string group, std::uint16_t bank, std::uint8_t program) {
  return pages::test_sounds::sf_entry(std::move(name), std::move(group), bank, program, "gm");
}

SoundEntry drum(std::string name, std::string ref) {
  SoundEntry e;
  e.id = "drum/" + name;
  e.name = std::move(name);
  e.group = "鼓";
  e.instrument = model::Instrument::Sampler{std::move(ref), {}};
  e.category = SoundCategory::Drum;
  return e;
}

struct Library : SoundProvider {
  std::vector<SoundEntry> entries{sf_entry("Acoustic Grand Piano", "钢琴", 0, 0),
                                  sf_entry("Overdriven Guitar", "吉他", 0, 29),
                                  sf_entry("Violin", "弦乐", 0, 40),
                                  sf_entry("Standard Kit", "鼓组", 128, 0),
                                  sf_entry("Room Kit", "鼓组", 128, 8),
                                  drum("底鼓", "factory:drums/kick"),
                                  drum("军鼓", "factory:drums/snare")};
  std::span<const SoundEntry> sounds() const noexcept override { return entries; }
};

// A test sample: 4800 frames swinging between ±0.9 every two frames (the kick), silence for the snare;
// anything else is missing. While held, loading waits (the page must draw meanwhile: the loading is not on
// the window's thread).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  void set(bool h) {
    {
      std::lock_guard l(m);
      held = h;
    }
    cv.notify_all();
  }
};
Gate& gate() {
  static Gate g;
  return g;
}

std::expected<dsp::SamplePtr, dsp::AssetError> load(std::string_view ref, std::uint32_t) {
  {
    std::unique_lock l(gate().m);
    gate().cv.wait(l, [] { return !gate().held; });
  }
  std::vector<dsp::StereoFrame> f(4800);
  if (ref == "factory:drums/kick") {
    for (std::size_t i = 0; i < f.size(); ++i) {
      const float v = (i % 4 < 2) ? 0.9f : -0.9f;
      f[i] = {v, v};
    }
  } else if (ref != "factory:drums/snare") {
    return std::unexpected(dsp::AssetError::missing(std::string(ref)));
  }
  return std::make_shared<const dsp::SampleData>(dsp::SampleData::from_frames(f));
}

class InstrumentPagesTest : public widgets::WindowTest<1240, 1420> {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    install_key_bindings(h.window().keymap());
    state =
        ui::Entity<AppState>::make(model::Project::create("Song"), std::make_unique<app::testing::FakePort>(),
                                   std::make_shared<ManualClock>());
    state.update([&](AppState& s) { rig = build_rig(s); });
    panel = device::DevicePanel::create(state, h.window());
    panel.update([&](device::DevicePanel& p) {
      p.state().body_width = kArea.w;
      p.library = library;
    });
    pages = InstrumentPages::install(panel, state, h.window(), &load);
    effects::install(panel, state);  // as the mixer hosts it
    h.window().set_root_fn([this](ui::Window& w) {
      ui::Element root = ui::div();
      root.size_full().bg(theme::rgb(theme::kPanelBg));
      root.child(panel.update([&](device::DevicePanel& p) { return p.render(w, area); }));
      return root;
    });
    h.frame();
  }

  void show(const Device& d) {
    panel.update([&](device::DevicePanel& p) { p.show(d); });
    settle();
  }
  // Lets the peak cache finish and the frame collect its results.
  void settle() {
    h.frame();
    pages.update([](InstrumentPages& p) { p.peaks().wait_idle(); });
    h.tick();
    h.frame();
  }
  float stored(const Device& d, std::string_view key) const {
    return *device_value(state.read().project(), d, key);
  }
  float shown(std::string_view key) const { return panel.read().state().value(state.read(), key); }
  void set(const Device& d, std::string_view key, float v) {
    state.update([&](AppState& s) { (void)params::set_param(s, d, key, std::nullopt, v); });
    state.update([](AppState& s) { s.doc.history.clear(); });
    state.notify();
    h.frame();
  }
  // Rebuilds with an empty bounds registry, so only what is drawn now can be found.
  void fresh() {
    ui::clear_bounds();
    h.window().refresh();
    h.frame();
  }
  std::size_t undo_steps() const { return steps(state.read()); }
  std::uint32_t px(float x, float y) const { return h.pixel(std::round(x), std::round(y)).rgb24(); }
  std::uint32_t accent() const { return panel.read().state().color(state.read()); }
  env::Values amp() const { return {shown("amp_a"), shown("amp_d"), shown("amp_s"), shown("amp_r")}; }
  // Whether some pixel of the rectangle has exactly this colour.
  bool any_pixel(ui::Bounds b, std::uint32_t c) const {
    for (float y = b.y; y < b.y + b.height; y += 1)
      for (float x = b.x; x < b.x + b.width; x += 1)
        if (px(x, y) == c) return true;
    return false;
  }

  std::shared_ptr<Library> library = std::make_shared<Library>();
  ui::Entity<AppState> state;
  shell::Rect area = kArea;
  ui::Entity<device::DevicePanel> panel;
  ui::Entity<InstrumentPages> pages;
  Rig rig;
};

TEST_F(InstrumentPagesTest, EachInstrumentKindGetsItsOwnPageAndEffectsKeepTheGenericOne) {
  show(Device::instrument(rig.synth));
  EXPECT_TRUE(h.find("synth-page"));
  EXPECT_FALSE(h.find("generic-page"));
  for (const char* m : {"module:osc1", "module:osc2", "module:filter", "module:amp-env", "module:mod-env",
                        "module:lfo", "module:fm", "module:play", "module:output"})
    EXPECT_TRUE(h.find(m)) << m;
  // The cards follow the layout table (the page is the panel body less its 16 px side paddings).
  const auto l = pages::synth::layout(pages::instrument::page_width(kArea.w));
  EXPECT_FLOAT_EQ(h.find("module:osc1")->width, l.osc1);
  EXPECT_FLOAT_EQ(h.find("module:filter")->width, l.right);
  EXPECT_FLOAT_EQ(h.find("filter-graph")->width, l.right - 26);
  EXPECT_FLOAT_EQ(h.find("env:amp")->height, env::kGraphHeight);
  EXPECT_TRUE(h.find("wave:osc1_wave:4"));
  EXPECT_TRUE(h.find("wave:lfo_wave:5"));
  // A wave button picks its shape as one step.
  h.click("wave:osc1_wave:3");
  EXPECT_FLOAT_EQ(*device_value(state.read().project(), Device::instrument(rig.synth), "osc1_wave"), 3);
  EXPECT_EQ(steps(state.read()), 1u);

  show(Device::instrument(rig.sampler));
  EXPECT_TRUE(h.find("sampler-page"));
  EXPECT_TRUE(h.find("module:tune"));
  show(Device::instrument(rig.soundfont));
  EXPECT_TRUE(h.find("soundfont-page"));
  EXPECT_TRUE(h.find("module:sf-tune"));
  // A narrow panel squeezes every page without negative sizes.
  for (const Device& d :
       {Device::instrument(rig.synth), Device::instrument(rig.sampler), Device::instrument(rig.soundfont)}) {
    panel.update([](device::DevicePanel& p) { p.state().body_width = 120; });
    show(d);
    fresh();
    for (const char* id : {"filter-graph", "sample-wave", "module:sf-tune"}) {
      if (auto b = h.find(id)) {
        EXPECT_GE(b->width, 0) << id;
      }
    }
  }
  panel.update([](device::DevicePanel& p) { p.state().body_width = kArea.w; });
  show(Device::effect(rig.reverb));
  fresh();
  EXPECT_TRUE(h.find("effect-page"));  // effects draw their own pages
  EXPECT_FALSE(h.find("synth-page"));
}

TEST_F(InstrumentPagesTest, EnvelopeNodeDragIsOneStepWithTheLawsValues) {
  const Device synth = Device::instrument(rig.synth);
  show(synth);
  set(synth, "amp_d", 300);
  set(synth, "amp_s", 60);
  const ui::Bounds b = *h.find("env:amp");
  const env::Geom g = env::Geom::of_box(b.width, b.height);
  const env::Values before = amp();
  const pages::Point n1 = env::node(g, env::Env::Amp, before, 1);
  const pages::Point to{n1.x + 30, n1.y + 20};
  const env::Values want = env::drag(g, env::Env::Amp, before, 1, to);
  ASSERT_NE(want.d, before.d);
  ASSERT_NE(want.s, before.s);
  h.drag({b.x + n1.x, b.y + n1.y}, {b.x + to.x, b.y + to.y}, {}, 4);
  EXPECT_FLOAT_EQ(stored(synth, "amp_d"), want.d);
  EXPECT_FLOAT_EQ(stored(synth, "amp_s"), want.s);
  EXPECT_FLOAT_EQ(stored(synth, "amp_a"), before.a);
  EXPECT_EQ(undo_steps(), 1u);  // decay and sustain together
  EXPECT_FALSE(state.read().live_gesture);
  EXPECT_FALSE(pages.read().drag());
  state.update([](AppState& s) { (void)s.undo(); });
  state.notify();
  h.frame();
  EXPECT_FLOAT_EQ(stored(synth, "amp_d"), before.d);
  EXPECT_FLOAT_EQ(stored(synth, "amp_s"), before.s);

  // A press away from every node starts nothing.
  h.drag({b.x + b.width - 3, b.y + 3}, {b.x + b.width - 40, b.y + 40}, {}, 2);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(pages.read().drag());
}

TEST_F(InstrumentPagesTest, GraphDragsEndOnEscapeAndDeactivation) {
  const Device synth = Device::instrument(rig.synth);
  show(synth);
  const ui::Bounds b = *h.find("env:mod");
  const env::Geom g = env::Geom::of_box(b.width, b.height);
  const float release = stored(synth, "mod_r");
  const pages::Point n3 =
      env::node(g, env::Env::Mod, {shown("mod_a"), shown("mod_d"), shown("mod_s"), release}, 3);
  // Escape: the host cancels the window's gesture; the value comes back and the drag is gone.
  h.mouse_down({b.x + n3.x, b.y + n3.y});
  h.mouse_move({b.x + n3.x + 40, b.y + n3.y}, {});
  ASSERT_NE(stored(synth, "mod_r"), release);
  state.update([](AppState& s) { (void)s.cancel_gesture(); });
  state.notify();
  h.frame();
  EXPECT_FALSE(pages.read().drag());
  EXPECT_FLOAT_EQ(stored(synth, "mod_r"), release);
  h.mouse_up({b.x + n3.x + 40, b.y + n3.y});
  EXPECT_EQ(undo_steps(), 0u);

  // Deactivation aborts the filter drag: what its press wrote is taken back, no step is left.
  const ui::Bounds f = *h.find("filter-graph");
  const float cutoff = stored(synth, "flt_cutoff");
  h.mouse_down({f.x + f.width / 2, f.y + 40});
  ASSERT_TRUE(pages.read().drag());
  ASSERT_NE(stored(synth, "flt_cutoff"), cutoff);
  h.deactivate();
  h.frame();
  EXPECT_FALSE(pages.read().drag());
  EXPECT_FALSE(state.read().live_gesture);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FLOAT_EQ(stored(synth, "flt_cutoff"), cutoff);
}

// A graph drag whose page is no longer drawn (the channel removed, the host hiding the panel) has lost
// its release; it must still end its live gesture, or the agent's edits would wait behind it.
TEST_F(InstrumentPagesTest, GraphDragsEndWhenTheDeviceGoesOrThePanelIsHidden) {
  const Device synth = Device::instrument(rig.synth);
  for (bool remove : {false, true}) {
    show(synth);
    const ui::Bounds f = *h.find("filter-graph");
    h.mouse_down({f.x + f.width / 2, f.y + 40});
    h.mouse_move({f.x + f.width / 2 + 20, f.y + 20});
    ASSERT_TRUE(state.read().live_gesture) << remove;
    if (remove) {
      state.update([&](AppState& s) { (void)s.edit(model::op::RemoveChannel{rig.synth}, "删除通道"); });
      state.notify();
    } else {
      panel.update([](device::DevicePanel& p) { p.hidden(); });
    }
    h.frame();
    EXPECT_FALSE(pages.read().drag()) << remove;
    EXPECT_FALSE(state.read().live_gesture) << remove;
    h.mouse_up({f.x + f.width / 2 + 20, f.y + 20});
  }
}

TEST_F(InstrumentPagesTest, FilterGraphClickSetsCutoffAndDragUpRaisesResonance) {
  const Device synth = Device::instrument(rig.synth);
  show(synth);
  set(synth, "flt_q", 1);
  const ui::Bounds b = *h.find("filter-graph");
  const auto table = device_params(state.read().project(), synth);
  const model::ParamDesc* cut = nullptr;
  const model::ParamDesc* res = nullptr;
  for (const auto& d : table) {
    if (d.id == "flt_cutoff") cut = &d;
    if (d.id == "flt_q") res = &d;
  }
  ASSERT_TRUE(cut && res);
  const float y = b.y + 70;
  // A click alone moves the cutoff under the pointer.
  const ui::Point at{b.x + b.width * 0.5f, y};
  const auto click = filter::drag_step(*cut, *res, b.x, b.width, {y, 1}, {at.x, at.y});
  h.click(at);
  EXPECT_FLOAT_EQ(stored(synth, "flt_cutoff"), click.cutoff);
  EXPECT_NEAR(stored(synth, "flt_cutoff"), 632, 20);  // the middle of 20 Hz … 20 kHz on the log axis
  EXPECT_EQ(undo_steps(), 1u);
  h.tick(1000);
  // 24 px up doubles the resonance; right moves the cutoff; one more step.
  const ui::Point to{b.x + b.width * 0.75f, y - 24};
  const auto want = filter::drag_step(*cut, *res, b.x, b.width, {y, 1}, {to.x, to.y});
  h.drag(at, to, {}, 3);
  EXPECT_FLOAT_EQ(stored(synth, "flt_cutoff"), want.cutoff);
  EXPECT_FLOAT_EQ(stored(synth, "flt_q"), want.resonance);
  EXPECT_NEAR(want.resonance, 2, 0.05);
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(InstrumentPagesTest, SoundFontSearchAndPickKeepTuningAndLevel) {
  const Device sf = Device::instrument(rig.soundfont);
  show(sf);
  for (const char* row : {"sf:0:0", "sf:0:29", "sf:0:40", "sf:128:0", "sf:128:8"})
    EXPECT_TRUE(h.find(row)) << row;
  h.click("sf-search");
  h.type("鼓组");
  fresh();
  EXPECT_FALSE(h.find("sf:0:0"));
  EXPECT_TRUE(h.find("sf:128:0"));
  EXPECT_TRUE(h.find("sf:128:8"));
  EXPECT_FALSE(h.find("sf-empty"));
  EXPECT_TRUE(h.window().has_context("Input"));
  h.key("cmd-a");
  h.type("PROGRAM 40");
  fresh();
  EXPECT_TRUE(h.find("sf:0:40"));
  EXPECT_FALSE(h.find("sf:128:0"));
  h.key("cmd-a");
  h.type("zzz");
  fresh();
  EXPECT_FALSE(h.find("sf:0:40"));
  EXPECT_FALSE(h.find("sf:0:0"));
  ASSERT_TRUE(h.find("sf-empty"));  // "没有匹配的音色" in the list's place
  EXPECT_TRUE(any_pixel(*h.find("sf-empty"), theme::kTextDim));
  h.key("cmd-a");
  h.key("backspace");
  h.frame();

  set(sf, "tune", 3);
  set(sf, "fine", -12);
  set(sf, "level", -6);
  h.click("sf:0:40");
  const auto* ch = state.read().project().channel(rig.soundfont);
  ASSERT_NE(ch, nullptr);
  const auto* now = std::get_if<model::Instrument::SoundFont>(&ch->instrument.value);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->program, 40);
  EXPECT_FLOAT_EQ(stored(sf, "tune"), 3);
  EXPECT_FLOAT_EQ(stored(sf, "fine"), -12);
  EXPECT_FLOAT_EQ(stored(sf, "level"), -6);
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_EQ(last_label(state.read()), "更换音色");
  // The picked row is drawn selected (its border in the channel colour); clicking it again adds nothing.
  const ui::Bounds row = *h.find("sf:0:40");
  EXPECT_EQ(px(row.x + row.width / 2, row.y + 0.5f), accent());
  h.tick(1000);
  h.click("sf:0:40");
  EXPECT_EQ(undo_steps(), 1u);
}

// The program list used to open at its first program wherever the channel's program lay: it opens
// (and turns, for another channel or a program changed from elsewhere) with the current program's row
// in view, and otherwise stays where the person scrolled it.
TEST_F(InstrumentPagesTest, TheProgramListOpensAtTheCurrentProgram) {
  for (int p = 41; p <= 100; ++p)
    library->entries.push_back(
        sf_entry("Program " + std::to_string(p), "合成", 0, static_cast<std::uint8_t>(p)));
  const auto program = [&](std::uint8_t p) {
    state.update([&](AppState& s) {
      (void)s.edit(model::op::SetInstrument{rig.soundfont,
                                            model::Instrument(model::Instrument::SoundFont{"gm", 0, p, {}})},
                   "x");
      s.doc.history.clear();
    });
    state.notify();
    h.frame();
  };
  const auto in_view = [&](const std::string& row) {
    const auto list = h.find("sf-list");
    const auto b = h.find(row);
    return list && b && b->y >= list->y && b->bottom() <= list->bottom();
  };
  program(90);
  const Device sf = Device::instrument(rig.soundfont);
  show(sf);
  EXPECT_TRUE(in_view("sf:0:90"));
  EXPECT_FALSE(in_view("sf:0:0"));
  // Scrolled by the person, the list stays through rebuilds.
  h.wheel(h.center("sf-list"), 0, 100000);
  h.frame();
  ASSERT_TRUE(in_view("sf:0:0"));
  set(sf, "tune", 3);
  h.frame();
  EXPECT_TRUE(in_view("sf:0:0"));
  EXPECT_FALSE(in_view("sf:0:90"));
  // Another channel, then this one again: at its program once more; and so after the panel closed.
  show(Device::instrument(rig.synth));
  show(sf);
  EXPECT_TRUE(in_view("sf:0:90"));
  h.wheel(h.center("sf-list"), 0, 100000);
  h.frame();
  ASSERT_TRUE(in_view("sf:0:0"));
  panel.update([](device::DevicePanel& p) { p.show(std::nullopt); });
  settle();
  show(sf);
  EXPECT_TRUE(in_view("sf:0:90"));
  // A program changed from elsewhere (an undo, the browser, an agent) turns the list to it.
  program(41);
  h.frame();
  EXPECT_TRUE(in_view("sf:0:41"));
  // A pick in the list whose row is in view leaves the list where it is.
  const float before = h.find("sf:0:41")->y;
  ASSERT_TRUE(in_view("sf:0:42"));
  h.click("sf:0:42");
  h.frame();
  EXPECT_EQ(
      std::get<model::Instrument::SoundFont>(state.read().project().channel(rig.soundfont)->instrument.value)
          .program,
      42);
  EXPECT_FLOAT_EQ(h.find("sf:0:41")->y, before);
}

// The page is one scrolled column with 16 px at the sides and none on top: the top bar, then the cards
// with no rule or gap between; the page width is the body less 32 px, and the top bar scrolls away with
// the cards.
TEST_F(InstrumentPagesTest, TheTopBarAndTheCardsAreOneScrolledPage) {
  for (const model::ChannelId& ch : {rig.synth, rig.sampler}) {
    show(Device::instrument(ch));
    const ui::Bounds page = *h.find("instrument-page");
    const ui::Bounds bar = *h.find("top-bar");
    EXPECT_FLOAT_EQ(bar.x, page.x + 16);
    EXPECT_FLOAT_EQ(bar.width, pages::instrument::page_width(kArea.w));
    EXPECT_FLOAT_EQ(bar.y, page.y);
    const ui::Bounds first = *h.find(ch == rig.synth ? "module:osc1" : "module:sample");
    EXPECT_FLOAT_EQ(first.y, bar.bottom());
    EXPECT_FLOAT_EQ(first.x, page.x + 16);
    if (ch == rig.synth) {
      EXPECT_FLOAT_EQ(h.find("module:filter")->right(), page.right() - 16);
    }
  }
  area.h = 500;  // shorter than the synthesizer's cards
  show(Device::instrument(rig.synth));
  const float top = h.find("top-bar")->y;
  h.wheel(h.center("module:osc1"), 0, -200);
  h.frame();
  EXPECT_LT(h.find("top-bar")->y, top);
  EXPECT_FLOAT_EQ(h.find("module:osc1")->y, h.find("top-bar")->bottom());
}

TEST_F(InstrumentPagesTest, SamplerWaveformDimsBeforeTheStartAndMarksIt) {
  const Device smp = Device::instrument(rig.sampler);
  // While the sample loads the page is drawn with an empty frame and the sample's name; the frames go on.
  gate().set(true);
  panel.update([&](device::DevicePanel& p) { p.show(smp); });
  h.frame();
  h.tick();
  h.frame();
  const ui::Bounds w = *h.find("sample-wave");
  const float y = w.y + w.height / 2 - 10;  // columns reach ±0.9 of the half height: just above the centre
  EXPECT_EQ(px(w.x + w.width / 2, y), theme::kPageBg);
  EXPECT_FALSE(any_pixel(*h.find("sample-info"), theme::kError));
  EXPECT_TRUE(any_pixel(*h.find("sample-info"), theme::kTextDim));
  gate().set(false);
  set(smp, "start", 25);
  settle();
  const std::uint32_t colour = accent();
  const std::uint32_t dim = theme::mix_rgb(colour, theme::kPageBg, 0.3f);
  EXPECT_EQ(px(w.x + 1 + (w.width - 2) * 0.10f, y), dim);
  EXPECT_EQ(px(w.x + 1 + (w.width - 2) * 0.60f, y), colour);
  const float marker = w.x + 1 + 0.25f * (w.width - 2);
  EXPECT_TRUE(any_pixel({marker - 1, w.y + 3, 3, 2}, theme::kText));  // the start marker
  EXPECT_FALSE(any_pixel({marker + 30, w.y + 3, 3, 2}, theme::kText));
  EXPECT_TRUE(h.find("sample-info"));

  // Changing the sample through the top bar is one step; a silent sample draws only the flat line.
  h.click("sample");
  h.click("menu:军鼓");
  settle();
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_EQ(last_label(state.read()), "更换采样");
  EXPECT_FLOAT_EQ(stored(smp, "start"), 25);
  EXPECT_NE(px(w.x + 1 + (w.width - 2) * 0.60f, y), colour);
}

TEST_F(InstrumentPagesTest, MissingSampleShowsTheMessageInRed) {
  const Device smp = Device::instrument(rig.sampler);
  state.update([&](AppState& s) { (void)pages::instrument::change_sample(s, rig.sampler, "user:gone.wav"); });
  state.notify();
  show(smp);
  const ui::Bounds info = *h.find("sample-info");
  EXPECT_TRUE(any_pixel(info, theme::kError));
  // The frame and centre line are still drawn, no columns.
  const ui::Bounds w = *h.find("sample-wave");
  EXPECT_EQ(px(w.x + w.width / 2, w.y + w.height / 2 - 10), theme::kPageBg);
  EXPECT_TRUE(h.find("param:start"));  // the controls stay
}

TEST_F(InstrumentPagesTest, PixelProbesOfWavesEnvelopeAndFilter) {
  const Device synth = Device::instrument(rig.synth);
  show(synth);
  set(synth, "osc1_on", 1);
  set(synth, "osc1_wave", 1);  // square: flat tops at the drawing's top padding
  set(synth, "osc2_on", 0);
  set(synth, "osc2_wave", 1);
  set(synth, "osc1_pw", 50);
  set(synth, "osc2_pw", 50);
  h.frame();
  const ui::Bounds o1 = *h.find("osc-drawing:1");
  const ui::Bounds o2 = *h.find("osc-drawing:2");
  // The high half of the first cycle sits at y + 8 (the stroke is 2 px wide).
  EXPECT_TRUE(any_pixel({o1.x + 10, o1.y + 7, o1.width / 8, 3}, accent()));
  const std::uint32_t muted = theme::mix_rgb(accent(), theme::kPageBg, 0.35f);
  EXPECT_TRUE(any_pixel({o2.x + 10, o2.y + 7, o2.width / 8, 3}, muted));
  EXPECT_FALSE(any_pixel({o2.x + 2, o2.y + 2, o2.width - 4, o2.height - 4}, accent()));

  // Wave buttons: the selected one is drawn in the accent colour.
  const ui::Bounds sel = *h.find("wave:osc1_wave:1");
  EXPECT_TRUE(any_pixel(sel, accent()));

  // Envelope: the area under the outline and a node's ring in the accent colour, its fill #20262D.
  const ui::Bounds e = *h.find("env:amp");
  const env::Geom g = env::Geom::of_box(e.width, e.height);
  const env::Values v = amp();
  const pages::Point n1 = env::node(g, env::Env::Amp, v, 1);
  const pages::Point n2 = env::node(g, env::Env::Amp, v, 2);
  const std::uint32_t area = theme::mix_rgb(accent(), theme::kPageBg, env::kAreaMix);
  EXPECT_EQ(px(e.x + (n1.x + n2.x) / 2, e.y + (n1.y + g.y0 + g.hp) / 2 + 6), area);
  EXPECT_EQ(px(e.x + n2.x, e.y + n2.y), theme::kPanelBg);
  EXPECT_TRUE(any_pixel({e.x + n2.x - 5, e.y + n2.y - 5, 10, 10}, accent()));

  // Filter: the curve passes the marker, an 8 px ring over it.
  const ui::Bounds f = *h.find("filter-graph");
  const auto shape = filter::Shape::from_values(filter::Ids::synth(), shown("flt_type"), shown("flt_slope"),
                                                shown("flt_cutoff"), shown("flt_q"), shown("flt_vowel"));
  const pages::Point m = filter::marker(filter::plot(f.width, f.height), shape, 48000);
  EXPECT_TRUE(any_pixel({f.x + m.x - 6, f.y + m.y - 6, 12, 12}, accent()));
  const std::uint32_t farea = theme::mix_rgb(accent(), theme::kPageBg, filter::kAreaMix);
  EXPECT_TRUE(any_pixel({f.x + 4, f.y + f.height - 12, 30, 8}, farea));
}

}  // namespace
}  // namespace tavrin::app::instruments
