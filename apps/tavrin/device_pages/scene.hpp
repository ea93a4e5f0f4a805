// Scene builders for the page canvases: each graph or preview becomes one layer of the editors' drawing
// records in canvas-local pixels (frame and grid as quads, then areas, curves and dashed lines as shapes,
// then the nodes as circles), every colour mix worked out here. The view replays the layer at the canvas
// origin.
//
// Threads: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device_pages/envelope.hpp"
#include "device_pages/filter_graph.hpp"
#include "device_pages/instrument_pages.hpp"
#include "device_pages/rhythm_fx.hpp"
#include "device_pages/shapes.hpp"
#include "device_pages/synth.hpp"
#include "model/params.hpp"

namespace tavrin::app::pages::scene {

// A canvas's records: one layer without a clip of its own (a node may reach past its canvas).
using Scene = app::scene::Layer;
using app::scene::Circle;
using app::scene::Quad;
using app::scene::Shape;

// The open polyline through the points (a wave icon's stroke).
Scene stroke(Points points, std::uint32_t colour, float width);

// Response graphs.
Scene eq(const Rect& plot, const model::ParamMap& params, std::size_t selected, std::uint32_t rate,
         std::uint32_t accent);
Scene filter(const Rect& plot, const filter::Shape& shape, std::uint32_t rate, std::uint32_t accent);
Scene compressor(const Rect& plot, double threshold, double ratio, bool dragging, std::uint32_t accent);
Scene multiband_split(const Rect& plot, double xover_low, double xover_high, std::uint32_t rate);
Scene multiband_gains(const Rect& plot, double xover_low, double xover_high,
                      const std::optional<std::array<float, 8>>& meters);

// Instrument pages.
Scene envelope(const env::Geom& geom, env::Env which, const env::Values& values, std::uint8_t dragged,
               std::uint32_t accent);
Scene lfo(const Rect& canvas, float wave, std::uint32_t accent);
Scene oscillator(const Rect& canvas, const synth::OscDrawing& drawing, std::uint32_t accent);
Scene waveform(const Rect& canvas, std::span<const instrument::Peak> peaks, float start_percent,
               std::uint32_t channel_colour);

// Effect previews.
Scene transient(const Rect& plot, float attack, float sustain, std::uint32_t accent);
Scene stereo_width(const Rect& plot, float width, bool mono_bass, float mono_freq, std::uint32_t rate,
                   std::uint32_t accent);
Scene saturation(const Rect& plot, float type, float drive, float bias, std::uint32_t accent);
Scene distortion(const Rect& plot, float type, float drive, std::uint32_t accent);
Scene delay(float canvas_w, float canvas_h, float time, float feedback, float mix, bool ping_pong,
            std::uint32_t accent);
Scene reverb(float canvas_w, float canvas_h, float predelay, float decay, float room, float damp,
             std::uint32_t accent);
Scene volshaper(const Rect& plot, const volshaper::Shape& shape, std::uint32_t accent);

}  // namespace tavrin::app::pages::scene
