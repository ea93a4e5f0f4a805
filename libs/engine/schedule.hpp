// The mixing work of one sub-block as a graph: a node per instrument (when its destination sums several),
// per strip and for the master, each with the nodes it waits for, in an order where every node comes after
// those. Running the nodes one after another in that order gives the same bits as running any of them at
// once on other threads, because each node writes only its own buffers and sums its inputs itself, in the
// one fixed order of the serial mix: channels by index, then the strips feeding it in routing order (each
// strip's sends in their order, then its output).
//
// Threads: built on the control side with the runtime records of an installation; the audio thread (and
// the render's helpers) only read it, apart from the per-node completion marks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/plan.hpp"

namespace tavrin::engine {

struct ChannelRt;
struct TrackRt;
struct EffectRt;

struct MixSchedule {
  enum class Kind : std::uint8_t { Channel, Strip, Master };
  struct Node {
    Kind kind = Kind::Master;
    std::uint16_t index = 0;             // channel or strip
    bool own_channels = false;           // strip/master: processes its channels itself
    std::uint32_t deps_begin = 0, deps_end = 0;      // nodes to wait for, in `deps`
    std::uint32_t inputs_begin = 0, inputs_end = 0;  // channels summed into its bus, in `inputs`
    std::uint32_t feeds_begin = 0, feeds_end = 0;    // strip signals summed into its bus, in `feeds`
  };
  // A strip signal summed into another bus: one of its sends, or (send == no_index) its output.
  struct Feed {
    std::uint16_t strip = 0;
    std::uint16_t send = no_index;
  };
  std::vector<Node> nodes;  // every node after those it waits for
  std::vector<std::uint32_t> deps;
  std::vector<std::uint16_t> inputs;
  std::vector<Feed> feeds;
  std::size_t width = 1;  // the most nodes of one dependency level
  // Per node: the number of the pass it last finished (written by whichever thread ran it).
  std::unique_ptr<std::atomic<std::uint64_t>[]> done;
};

// Control side: the schedule of an installation's records (strips in the plan's routing order).
MixSchedule build_schedule(const Plan& plan, const std::vector<ChannelRt>& channels,
                           const std::vector<TrackRt>& strips, const std::vector<EffectRt>& effects);

}  // namespace tavrin::engine
