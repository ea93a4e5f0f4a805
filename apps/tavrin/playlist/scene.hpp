// What the playlist's canvas draws, as the editors' drawing records: layers of quads, shapes and texts,
// each with its clip. `build` is a pure function of its input (view, rows, clip boxes with their looks,
// markers, loop, gesture previews); the canvas replays the result. Also the `Look` of a clip (its label,
// colours, note marks or automation curve), built once per pattern or clip revision by `LookCache`.
//
// Threads: pure; the UI thread in practice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automation/curve.hpp"
#include "model/params.hpp"
#include "model/project.hpp"
#include "playlist/geometry.hpp"
#include "widgets/scene.hpp"

namespace tavrin::app::playlist {

using scene::Layer;
using scene::Scene;

// One preview bar of a pattern clip: fractions of the pattern length and of the preview height.
struct Mark {
  float start = 0, end = 0, y = 0;
  std::uint32_t colour = 0;
  bool operator==(const Mark&) const = default;
};

struct Look {
  std::string label;
  std::vector<std::uint32_t> colours;
  std::vector<Mark> marks;
  std::optional<std::vector<model::AutomationPoint>> points;  // automation clips only
  const model::ParamDesc* desc = nullptr;
  float default_norm = 0;
  bool enabled = true;
  model::Ticks length = 1;
};

// A pattern's look (`n` is its 1-based place in the pattern list).
Look pattern_look(const model::Project& p, const model::Pattern& pattern, std::size_t n);
// An automation clip's look; none when its target has no descriptor.
std::optional<Look> automation_look(const model::Project& p, const model::AutomationClip& clip);

// The looks of a project, kept between frames: a pattern's look is rebuilt only when the pattern, the
// channels or the meter changed, the automation looks only when the project's revision changed.
class LookCache {
 public:
  // Pattern looks then automation looks, and the look index of each clip id.
  void refresh(const model::Project& p);
  const std::vector<Look>& looks() const { return looks_; }
  std::optional<std::size_t> look_of(const model::ClipId& id) const;
  // The look index of each clip in the order of `clips` (pattern clips, then automation clips).
  const std::vector<std::optional<std::size_t>>& in_order() const { return in_order_; }
  // The look index of a pattern (for the placement preview).
  std::optional<std::size_t> pattern_look_index(const model::PatternId& id) const;
  // How many looks were built since creation (a measure for tests and benchmarks).
  std::uint64_t built = 0;

 private:
  struct Entry {
    model::Shared<model::Pattern> pattern;
    std::size_t n = 0;
    Look look;
  };
  std::vector<Entry> pattern_entries_;
  std::vector<model::Shared<model::Channel>> channels_;
  model::Meter meter_;
  std::optional<std::uint64_t> revision_;
  std::vector<Look> looks_;
  std::map<model::ClipId, std::size_t> by_clip_;
  std::vector<std::optional<std::size_t>> in_order_;
  std::map<model::PatternId, std::size_t> by_pattern_;
};

struct TrackRow {
  std::string name;
  std::optional<std::uint32_t> colour;
  bool muted = false, exists = false;
};

struct LookedBox {
  ClipBox box;
  std::size_t look = 0;
};

struct SceneInput {
  std::optional<model::LoopRegion> loop;
  bool loop_on = false;
  struct Marquee {
    double t0 = 0, t1 = 0;
    float y0 = 0, y1 = 0;
  };
  std::optional<Marquee> marquee;
  std::optional<model::Ticks> snap_guide;
  std::optional<std::size_t> selected_marker;
  std::optional<std::pair<std::size_t, std::size_t>> track_reorder;
  std::optional<model::ClipId> hovered;
  std::vector<TrackRow> rows;
  std::vector<LookedBox> boxes;
  const std::vector<Look>* looks = nullptr;
  std::set<model::ClipId> selection;
  std::vector<model::Marker> markers;
  View view;
  model::Ticks content_end = 0;
  std::optional<std::string> hint;
  float width = 0, height = 0;
  bool compact = true;
  float scale = 1;
  model::Meter meter;
};

Scene build(const SceneInput& in);

// The clip body and band colours for a clip of one colour.
std::pair<std::uint32_t, std::uint32_t> clip_colours(std::uint32_t c);

}  // namespace tavrin::app::playlist
