// The mixing work of one sub-block as a graph: a node per instrument (when its destination sums several),
// per strip and for the master, each with the nodes it waits for, in an order where every node comes after
// those. Running the nodes one after another in that order gives the same bits as running any of them at
// once on other threads, because each node writes only its own buffers and sums its inputs itself, in the
// one fixed order of the serial mix: channels by index, then the strips feeding it in routing order (each
// strip's sends in their order, then its output).
//
// For an offline render on several threads the same work is cut finer, into stages that run one sub-block
// after another like a pipeline: each instrument (with the parts of its voices when it splits them), and
// each strip (and the master) as one stage per run of
// effects of its chain (runs of about equal cost: light effects share one, a heavy one has its own), the
// first summing its inputs, the last applying the fader, taps, stems and sends. A stage
// may run sub-block J once the stages it reads have finished J (and a sidechain key placed after its reader
// has finished J - 1), so a strip runs several sub-blocks ahead of the master while the master's stages
// each work on their own sub-block.
//
// Threads: built on the control side with the runtime records of an installation; the audio thread and the
// render's helpers only read it.
#pragma once

#include <cstddef>
#include <cstdint>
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
    std::uint16_t index = 0;                         // channel or strip
    bool own_channels = false;                       // strip/master: processes its channels itself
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
  std::size_t level_width = 1;  // the most nodes of one dependency level

  // The stages.
  static constexpr std::uint32_t no_stage = UINT32_MAX;
  static constexpr std::uint16_t whole = 0xFFFF;
  struct Stage {
    Kind kind = Kind::Master;
    std::uint16_t index = 0;                 // channel or strip
    std::uint16_t part = whole;              // a channel's: the part of its instrument's voices it renders
    bool head = false, tail = false;         // sums the inputs / finishes the strip
    std::uint16_t fx_begin = 0, fx_end = 0;  // the part of the strip's chain it runs
    std::uint32_t node = 0;                  // its node (inputs and feeds)
    std::uint32_t waits_begin = 0, waits_end = 0;
  };
  // Sub-block J of a stage waits until stage `stage` has finished J + `ahead` - 1 (ahead 1: the same
  // sub-block, 0: the one before).
  struct Wait {
    std::uint32_t stage = 0;
    std::uint32_t ahead = 1;
  };
  std::vector<Stage> stages;  // in schedule order
  std::vector<Wait> waits;
  // The stage that runs each channel, effect and strip end (no_stage: nothing mixes it).
  std::vector<std::uint32_t> channel_stage, effect_stage, strip_tail;
  // Per channel: the parts its instrument's voices render in, each a stage of its own just before the
  // channel's stage, which sums them.
  std::vector<std::uint16_t> channel_parts;
  // Per channel: its instrument costs little (a sampler), and it runs in the first stage of its
  // destination rather than in a stage of its own.
  std::vector<std::uint8_t> channel_in_head;
  std::uint32_t master_head = no_stage, master_tail = no_stage;
  // Per effect: its sidechain key strip runs after it (the key's tap of the previous sub-block is read).
  std::vector<std::uint8_t> late_key;
  // The most mixing work that can run at once: the number of stages.
  std::size_t width = 1;
};

// Control side: the schedule of an installation's records (strips in the plan's routing order).
MixSchedule build_schedule(const Plan& plan, const std::vector<ChannelRt>& channels,
                           const std::vector<TrackRt>& strips, const std::vector<EffectRt>& effects);

}  // namespace tavrin::engine
