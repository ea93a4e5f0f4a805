// The filter response graph shared by the filter effect and the synthesizer's filter card: the curve
// from the audio code's own magnitude responses, the marker (the cutoff, or the first formant of the
// vowel for the formant filter), and the press/drag that sets cutoff and resonance (`Drag`), which both
// pages run.
//
// Threads: pure functions, except `drag_filter` and `Drag` (the window's thread, through the application
// state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device_pages/shapes.hpp"
#include "model/params.hpp"
#include "panels/device.hpp"
#include "state/app_state.hpp"

namespace tavrin::app::pages::filter {

// The four parameter ids the graph reads, in the order type, slope, cutoff, resonance.
struct Ids {
  std::string type, slope, cutoff, resonance;
  static Ids effect() { return {"type", "slope", "cutoff", "q"}; }
  static Ids synth() { return {"flt_type", "flt_slope", "flt_cutoff", "flt_q"}; }
  // The synthesizer's ids also read "flt_vowel", and type 3 selects the formant filter there.
  bool reads_vowel() const { return type == "flt_type"; }
};

// What the curve is drawn from (the shown values of the four ids and the vowel).
struct Shape {
  int type = 0;  // 0 low pass, 1 high pass, 2 band pass; 3 formant (synthesizer only); others band pass
  bool slope24 = false;
  double cutoff = 12000;
  double q = 0.707;
  float vowel = 0;
  // From shown values; `vowel` counts only when the ids read it.
  static Shape from_values(const Ids& ids, float type, float slope, float cutoff, float q, float vowel);
  bool formant() const { return type == 3; }
};

inline constexpr float kEffectHeight = 120;
inline constexpr float kSynthHeight = 140;

// (1, 1, max(w − 2, 1), max(h − 2, 1)).
Rect plot(float width, float height);
// The grid lines at 0.1 … 0.9 of the plot height (y rounded); index 1 is the 0 dB reference line.
std::array<float, 5> grid_ys(const Rect& plot);

// |H| at `freq`: the formant response × 4 for the formant filter, else the state-variable filter's.
double response(const Shape& s, double freq, double rate);

struct Curve {
  Points area;    // the curve and the plot's bottom-right and bottom-left corners
  Points stroke;  // the curve with every y limited to the plot bottom − 1
};
Curve curve(const Rect& plot, const Shape& s, double rate);
// The area is 18 % of the accent over the graph background.
inline constexpr float kAreaMix = 0.18f;

// The marker's frequency: the cutoff, or the first formant of the vowel (geometric between rows).
double marker_freq(const Shape& s);
// The marker's centre (an 8 px circle), its y limited to the plot bottom − 1.
Point marker(const Rect& plot, const Shape& s, double rate);

// The drag's start: pointer y and the resonance's shown value at the press.
struct DragStart {
  float y0 = 0;
  float q0 = 0;
};

// The values one drag step writes, from the stored graph bounds' left edge `bx` and width `bw`:
// cutoff from the pointer's x on the log axis, resonance doubling per 24 px upward; both snapped, except a
// resonance at the press's height, which keeps the start value as it is.
struct Step {
  float cutoff = 0, resonance = 0;
  friend bool operator==(const Step&, const Step&) = default;
};
Step drag_step(const model::ParamDesc& cutoff, const model::ParamDesc& resonance, float bx, float bw,
               const DragStart& start, Point pointer);

// One drag step written as two live edits, cutoff then resonance, under the drag's gesture. Nothing when
// the device is missing or either id has no descriptor. Returns whether the device was found.
bool drag_filter(AppState& state, const Device& device, const Ids& ids, Gesture gesture, float bx, float bw,
                 const DragStart& start, Point pointer);

// A drag on the graph, the same on both pages: the press takes a new gesture and writes the first step
// at once (a click alone moves the cutoff to the pointer); each move writes cutoff and resonance live
// under that gesture; the end closes the gesture, so the whole drag is one undo step. After Escape has
// cancelled the gesture, moves write nothing more.
struct Drag {
  Device device;
  Ids ids;
  Gesture gesture;
  DragStart start;

  // The press at `pointer` on a graph whose stored bounds start at `bx` and are `bw` wide, with `q0` the
  // resonance's shown value. None, and no gesture, when the device is missing or lacks either id.
  static std::optional<Drag> press(AppState& state, const Device& device, Ids ids, float q0, float bx,
                                   float bw, Point pointer);
  // One move; false once the gesture was cancelled (the caller drops the drag then).
  bool move(AppState& state, float bx, float bw, Point pointer) const;
  // Ends the gesture when it is still the live one; harmless after a cancel or a second call.
  void end(AppState& state) const;
};

}  // namespace tavrin::app::pages::filter
