// Runtime records of the real-time processor, the messages between the control side and the audio
// thread, and the published state the control side reads.
//
// Threads: records are built and zeroed at their final sizes on the control side, moved to the audio
// thread inside an `Install` and travel back inside the same box to be freed on the control side.
// `Shared` is read and written with atomics from any thread.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/dsp.hpp"
#include "engine/plan.hpp"
#include "engine/ring.hpp"
#include "engine/schedule.hpp"

namespace tavrin::engine {

using dsp::StereoFrame;

inline constexpr std::size_t block_frames = 64;
using Block = std::array<StereoFrame, block_frames>;

// A fixed delay of L frames (L = 0: no delay).
class DelayLine {
 public:
  DelayLine() = default;
  // Control side: allocates a zeroed ring of `length` frames.
  explicit DelayLine(std::uint32_t length) : ring_(length) {}
  std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(ring_.size()); }
  // Audio thread: delays the frames in place.
  void process(std::span<StereoFrame> frames) noexcept {
    const std::size_t n = ring_.size();
    if (n == 0) return;
    for (auto& f : frames) {
      std::swap(f, ring_[pos_]);
      if (++pos_ == n) pos_ = 0;
    }
  }

 private:
  std::vector<StereoFrame> ring_;
  std::size_t pos_ = 0;
};

struct ChannelRt {
  dsp::InstrumentPtr instrument;
  // A render on several threads: the instrument's voices in parts of their own stages, `instrument` then
  // summing them (`part_count` is the parts' number, also while a reused instrument is on its way).
  std::vector<dsp::InstrumentPtr> parts;
  std::uint16_t part_count = 0;
  float cur_l = 0.0f, tgt_l = 0.0f, cur_r = 0.0f, tgt_r = 0.0f;
  float gain_db = 0.0f;
  float pan = 0.0f;
  std::uint16_t dest = no_index;  // outside the strip list: the master
  std::uint8_t choke = 0;
  bool mute = false, solo = false, snap = true;
  bool sounds = false;  // this sub-block: `out` holds audio to sum into the destination
  Block out{};          // this sub-block's instrument output after the gain ramp
  // The gain targets last given to the mixing (rendering thread's own).
  float next_l = std::numeric_limits<float>::quiet_NaN(), next_r = std::numeric_limits<float>::quiet_NaN();
};

struct SendRt {
  DelayLine line;
  float cur = 0.0f, tgt = 0.0f;
  float level_db = 0.0f;
  std::uint16_t target = 0;
  bool pre = false;
  Block out{};                                           // this sub-block's send signal, ramped and delayed
  float next = std::numeric_limits<float>::quiet_NaN();  // the target last given to the mixing
};

struct MeterPair {
  float left = 0.0f, right = 0.0f;
};

// `bus` sums the strip's input, is processed in place and, once the strip has run, holds its output.
struct TrackRt {
  DelayLine input;
  DelayLine output_line;
  std::vector<SendRt> sends;
  float cur_l = 0.0f, tgt_l = 0.0f, cur_r = 0.0f, tgt_r = 0.0f;
  Block bus{};
  MeterPair peak;
  std::array<MeterPair, 128> history{};
  Block pre_tap{};
  Block sc_tap{};
  std::uint64_t feeding = 0, downstream = 0;
  float fader_db = 0.0f, pan = 0.0f;
  std::uint16_t output = no_index;
  bool mute = false, solo = false, snap = true;
  bool has_pre_sends = false;
  bool sidechain_source = false;
  // The gain targets last given to the mixing (rendering thread's own).
  float next_l = std::numeric_limits<float>::quiet_NaN(), next_r = std::numeric_limits<float>::quiet_NaN();
};

struct EffectRt {
  DelayLine sidechain_line;
  dsp::EffectPtr effect;
  float wet = 1.0f;
  std::uint16_t sidechain = no_index;  // outside the strip list: none
  bool enabled = true;
  bool reports_gr = false;
};

struct AutoState {
  float smoothed = 0.0f;
  float last = std::numeric_limits<float>::quiet_NaN();
  bool touched = false;
  bool snap = true;
};

struct ParamChange {
  std::uint16_t index = 0;
  std::string_view id;  // static descriptor text
  float value = 0.0f;
};

// A change the transport makes to what a mixing stage owns (an instrument, an effect, a gain), applied by
// that stage just before it mixes the sub-block the change belongs to.
struct MixEvent {
  enum class Kind : std::uint8_t {
    NoteOn,
    NoteOff,
    Slide,
    Choke,
    AllNotesOff,
    InstrumentParam,
    EffectParam,
    ChannelGain,
    StripGain,  // index no_index: the master
    SendGain,
    Click,
  };
  Kind kind = Kind::NoteOn;
  bool snap = false;               // gains: jump to the target
  std::uint8_t key = 0;            // notes
  std::uint8_t value = 0;          // velocity, slide pitch, click accent
  std::uint16_t index = 0;         // channel, effect or strip
  std::uint16_t send = 0;          // SendGain
  std::uint32_t stage = 0;         // the stage that applies it
  std::uint16_t part = all_parts;  // instrument changes: the object they go to (a part's index, or these)
  static constexpr std::uint16_t all_parts = 0xFFFF, summing = 0xFFFE;  // every object; `instrument` alone
  std::uint32_t glide = 0;                                              // Slide
  float a = 0.0f, b = 0.0f;                                             // parameter value; gain targets
  std::string_view id;  // parameter (static text or the plan's)
};

// One sub-block as the mixing stages of a pipelined render see it.
struct SubBlock {
  std::uint32_t frames = 0;
  std::uint32_t at = 0;  // offset in the output of the processor's call
  dsp::TransportInfo transport{};
  std::uint64_t events_begin = 0, events_end = 0;  // its changes, in `MixPipe::events`
};

// Per stage: how many sub-blocks it has finished, and whether a thread is running it.
struct alignas(64) StageMark {
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> busy{false};
  // The thread that ran it last: it finds the stage's state in its own caches.
  std::atomic<std::uint32_t> runner{UINT32_MAX};
};

// The buffers of a pipelined render: every signal that one stage hands to another, once per sub-block in
// flight, the sub-blocks in flight and their changes. Built on the control side for a schedule.
struct MixPipe {
  static constexpr std::size_t depth = 256;      // sub-blocks kept
  static constexpr std::size_t batch = 64;       // a batch on one thread
  static constexpr std::size_t in_flight = 256;  // sub-blocks in flight on several threads
  static constexpr std::size_t group = 32;       // sub-blocks published at once on several threads
  static constexpr std::size_t capacity = 8192;  // changes in flight

  MixPipe(const MixSchedule& schedule, std::size_t channels, const std::vector<TrackRt>& strips);

  StereoFrame* block(std::uint32_t ring, std::uint64_t j) noexcept { return blocks[ring + j % depth].data(); }
  std::uint8_t& sounds(std::size_t channel, std::uint64_t j) noexcept {
    return sounding[channel * depth + j % depth];
  }
  // Whether sub-block j has note calls for the channel: its entry is then j + 1 (written before j is
  // published, read only for published sub-blocks).
  std::uint64_t& notes(std::size_t channel, std::uint64_t j) noexcept {
    return note_marks[channel * depth + j % depth];
  }

  std::vector<Block> blocks;
  std::vector<std::uint8_t> sounding;
  std::vector<std::uint64_t> note_marks;
  // The first block of each ring: channel outputs, strip busses (the master last), sends, sidechain taps.
  std::vector<std::uint32_t> channel_ring, bus_ring, send_ring, tap_ring;
  std::unique_ptr<StageMark[]> marks;
  std::array<SubBlock, depth> subs{};
  std::vector<MixEvent> events;
  alignas(64) std::atomic<std::uint64_t> published{0};
  std::atomic<bool> stop{false};
  // The rendering thread's own.
  std::uint64_t next = 0;         // sub-blocks handed out
  std::uint64_t floor = 0;        // every stage has finished at least this many
  std::uint64_t events_head = 0;  // changes queued
  std::uint64_t events_open = 0;  // first change of the sub-block being prepared
  bool produced = false;
};

// One installation: a new plan with its runtime objects. After the audio thread takes it over, the same
// box carries everything it replaced back to the control side.
struct Install {
  PlanPtr plan;
  std::uint64_t generation = 0;
  std::uint32_t latency = 0;
  std::vector<ChannelRt> channels;
  std::vector<std::uint16_t> channel_reuse;
  std::vector<std::uint16_t> channel_map;
  std::vector<EffectRt> effects;
  std::vector<std::uint16_t> effect_reuse;
  std::vector<TrackRt> strips;
  DelayLine master_input;
  float master_fader_db = 0.0f, master_pan = 0.0f;
  bool master_mute = false;
  std::vector<ParamChange> instrument_changes;
  std::vector<ParamChange> effect_changes;
  std::vector<AutoState> auto_states;
  std::vector<std::uint16_t> auto_reuse;
  MixSchedule schedule;
  std::unique_ptr<MixPipe> pipe;  // for a render on several threads
};

using InstallPtr = std::unique_ptr<Install>;

// A message from the control side to the audio thread: one fixed-size ring slot.
struct RtCommand {
  enum class Kind : std::uint8_t {
    None,
    Install,
    Play,
    Stop,
    Release,
    Seek,
    SetLoop,
    SetMode,
    NoteOn,
    NoteOff,
    ChannelParam,
    TrackParam,
    InstrumentParam,
    EffectParam,
    Metronome,
  };
  Kind kind = Kind::None;
  InstallPtr install;             // Install
  bool has_tick = false;          // Play
  std::int64_t tick = 0;          // Play, Seek
  bool has_region = false;        // SetLoop
  std::int64_t region_start = 0;  // SetLoop
  std::int64_t region_end = 0;    // SetLoop
  bool flag = false;              // SetLoop: loop switch; Metronome: on
  std::uint8_t mode = 0;          // SetMode
  std::uint16_t index = 0;        // channel, strip or effect index
  std::uint8_t key = 0;           // NoteOn, NoteOff
  std::uint8_t velocity = 0;      // NoteOn
  std::uint8_t selector = 0;      // ChannelParam, TrackParam
  std::uint16_t send_target = 0;  // TrackParam selector 4
  float value = 0.0f;             // params; Metronome: linear level
  std::string_view param_id;      // InstrumentParam, EffectParam (static text)
};

// Meter and counter areas published by the audio thread.
inline constexpr std::size_t peak_pairs = 65;  // strips 0..63 and the master
inline constexpr std::size_t effect_meter_slots = 1040;

struct Shared {
  std::array<std::atomic<std::uint32_t>, peak_pairs * 2> peaks{};
  std::array<std::atomic<std::uint32_t>, effect_meter_slots> gain_reductions{};
  std::array<std::atomic<std::uint32_t>, effect_meter_slots * 8> band_meters{};
  std::atomic<std::int64_t> position{0};
  std::atomic<std::uint64_t> total_frames{0};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> loops{0};
  std::atomic<std::uint64_t> non_finite{0};
  std::atomic<std::uint64_t> deferred_installs{0};
  std::atomic<std::uint64_t> stolen_notes{0};
  std::atomic<std::uint32_t> latency{0};
  std::atomic<bool> playing{false};
  std::atomic<std::uint8_t> mode{1};
  // Device statistics (written by whoever drives the processor).
  std::atomic<std::uint64_t> callbacks{0};
  std::atomic<std::uint64_t> busy_total_ns{0};
  std::atomic<std::uint64_t> busy_max_ns{0};
  std::atomic<std::uint32_t> callback_frames{0};
  std::atomic<std::uint32_t> peak_load{0};
  std::atomic<std::uint64_t> overruns{0};
  std::atomic<std::uint64_t> near_misses{0};
  std::atomic<std::uint64_t> last_callback_ms{0};
  std::atomic<std::uint32_t> output_latency{0};
  std::atomic<std::uint64_t> xruns{0};
  std::atomic<bool> stream_error{false};
};

inline std::uint32_t float_bits(float v) noexcept {
  return std::bit_cast<std::uint32_t>(v);
}
inline float bits_float(std::uint32_t v) noexcept {
  return std::bit_cast<float>(v);
}

// Raises an atomic non-negative float to `v` (compared as bit patterns, which orders them like floats).
inline void atomic_max(std::atomic<std::uint32_t>& slot, float v) noexcept {
  const std::uint32_t bits = float_bits(v);
  std::uint32_t cur = slot.load(std::memory_order_relaxed);
  while (cur < bits && !slot.compare_exchange_weak(cur, bits, std::memory_order_relaxed)) {
  }
}
// Reads a float slot and resets it to 0.
inline float atomic_take(std::atomic<std::uint32_t>& slot) noexcept {
  return bits_float(slot.exchange(0, std::memory_order_relaxed));
}

// The two rings between the halves, plus the flag that tells the control side the processor is gone.
struct Rings {
  explicit Rings() : commands(1024), garbage(64) {}
  SpscRing<RtCommand> commands;
  SpscRing<InstallPtr> garbage;
  std::atomic<bool> processor_alive{true};
};

}  // namespace tavrin::engine
