// The real-time processor: the audio-thread half of the engine.
//
// Threads: `Processor::run` runs on one thread at a time (the device's render thread, the silent clock or
// an offline render). It never allocates, frees, locks, blocks or throws. The processor reaches the control
// side only through the two rings and the published `Shared` record. Construction, destruction and
// `set_rate` happen on a control-side thread while no `run` is in progress.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp/dsp.hpp"
#include "engine/plan.hpp"
#include "engine/rtstate.hpp"
#include "engine/schedule.hpp"

namespace tavrin::engine {

class RenderWorkers;

// Whether the calling thread is inside `Processor::run` (a thread-local flag, set for the whole call).
// Debug hooks (allocation counters, lock wrappers) read it.
bool in_audio_callback() noexcept;

// Sets the calling thread's "in audio callback" flag while it lives.
class AudioCallbackScope {
 public:
  AudioCallbackScope() noexcept;
  ~AudioCallbackScope();
  AudioCallbackScope(const AudioCallbackScope&) = delete;
  AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;

 private:
  bool saved_;
};

class Processor {
 public:
  // Built by `engine_pair` only (control side).
  Processor(std::uint32_t rate, std::shared_ptr<Rings> rings, std::shared_ptr<Shared> shared, PlanPtr plan);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Audio thread: renders out.size() frames into `out` (overwritten completely). `stems`, when not empty,
  // receives each insert strip's post-fader signal at the same offsets (indexed by strip).
  void run(std::span<StereoFrame> out, std::span<const std::span<StereoFrame>> stems = {}) noexcept;

  // Switches to another output rate (device change). Control side, between runs. Until an Install of a
  // plan at the new rate arrives, the processor renders silence.
  void set_rate(std::uint32_t rate) noexcept;

  std::uint32_t rate() const noexcept { return rate_; }

  // Whether effects whose input is silent may skip their processing once they have rung out (on by
  // default; the output is the same either way). Control side, between runs.
  void set_skip_idle(bool on) noexcept { skip_idle_ = on; }

  // Lets `run` spread its mixing over the render's helper threads (none: all on the calling thread, the
  // live engine's way), when the installation was built for it (`Controller::set_parallel`): the stages
  // of the schedule run as a pipeline, several sub-blocks at once. The output is the same bits either way.
  // Control side, between runs; the pool must outlive its use here (set none before it goes).
  void set_workers(RenderWorkers* workers);

  // With helper threads, a call stops mixing once `*cancel` is set: every thread finishes the sub-block of
  // the stage it is running and takes no other. The rest of the call's output is undefined, and so is all
  // that the processor renders after it. Control side, between runs; the flag must outlive its use here.
  void set_cancel(const std::atomic<bool>* cancel) noexcept { cancel_ = cancel; }

  // For tests and diagnostics (read on the processor's own thread).
  bool playing() const noexcept { return playing_; }
  std::int64_t position() const noexcept { return position_; }
  std::size_t held_notes() const noexcept { return held_.size(); }
  std::uint64_t generation() const noexcept { return generation_; }

 private:
  struct Active {
    std::int64_t end = 0;
    std::uint16_t channel = 0;
    std::uint8_t key = 0;
  };

  const Timeline& timeline() const noexcept { return mode_ == 1 ? plan_->song : plan_->pattern; }
  const std::vector<Envelope>& envelopes() const noexcept {
    return mode_ == 1 ? plan_->song_envelopes : plan_->pattern_envelopes;
  }
  std::int64_t sample_of(std::int64_t tick) const noexcept;

  // commands and installs
  void drain() noexcept;
  void apply(RtCommand& cmd) noexcept;
  void take_install(Install& in) noexcept;
  void drop_all_notes_hard() noexcept;
  void release_held() noexcept;
  void clear_touched() noexcept;
  void mark_automation(std::uint8_t kind, std::uint16_t index, bool is_pan, std::uint16_t send,
                       std::string_view id) noexcept;
  void recompute_loop() noexcept;
  void jump_to(std::int64_t tick) noexcept;

  // transport (timing)
  std::size_t transport_step(std::size_t n) noexcept;
  std::int64_t automation_step() noexcept;
  std::int64_t notes_step() noexcept;
  std::int64_t metronome_step() noexcept;
  void start_click(bool accent) noexcept;
  std::int64_t beat_sample(std::int64_t beat) const noexcept;
  void set_rate_constants() noexcept;

  // mixing
  // One thread's scratch buffers.
  struct Scratch {
    Block dry{};
    Block side{};
  };
  // The sub-block being mixed: its frames, its offset in the call's output, its number and whether it
  // goes through the pipeline's buffers.
  struct Sub {
    std::size_t n = 0, at = 0;
    std::uint64_t j = 0;
    bool piped = false;
    const dsp::TransportInfo* transport = nullptr;
  };
  void retarget() noexcept;
  dsp::TransportInfo transport_now() const noexcept;
  void render_sub(std::size_t done, std::size_t n) noexcept;
  void run_stage(const MixSchedule::Stage& stage, const Sub& sub, Scratch& scratch) noexcept;
  void run_channel(std::size_t index, const Sub& sub) noexcept;
  void sum_inputs(const MixSchedule::Node& node, std::span<StereoFrame> bus, const Sub& sub) noexcept;
  void finish_strip(std::size_t index, std::span<StereoFrame> work, const Sub& sub) noexcept;
  void finish_master(std::span<StereoFrame> bus, const Sub& sub) noexcept;
  void run_chain(const std::vector<std::uint16_t>& chain, std::size_t begin, std::size_t end,
                 std::span<StereoFrame> buf, const Sub& sub, Scratch& scratch) noexcept;
  StereoFrame* channel_out(std::size_t c, const Sub& sub) noexcept;
  StereoFrame* bus_of(std::size_t strip, const Sub& sub) noexcept;  // strips_.size(): the master
  StereoFrame* send_out(std::size_t strip, std::size_t k, const Sub& sub) noexcept;

  // changes of instruments, effects and gains: applied at once, or queued for the stage that owns them
  void post(MixEvent event) noexcept;
  void queue(MixEvent event, std::uint32_t stage) noexcept;
  void apply_event(const MixEvent& event) noexcept;
  void note_on(std::uint16_t channel, std::uint8_t key, std::uint8_t velocity) noexcept;
  void note_off(std::uint16_t channel, std::uint8_t key) noexcept;
  void choke_others(std::uint16_t channel) noexcept;

  // the pipelined render (rt_pipeline.cpp)
  void run_piped(std::size_t n) noexcept;
  void run_batched(std::size_t n) noexcept;
  void publish_sub(std::size_t& done, std::size_t n) noexcept;
  void run_ready_stages() noexcept;
  void run_stage_sub(std::uint32_t s, std::uint64_t j, Scratch& scratch) noexcept;
  static void pipe_job(void* self, std::size_t item, std::size_t worker) noexcept;
  void produce(std::size_t n) noexcept;
  bool work_once(std::size_t worker, std::uint32_t& last, std::uint64_t cap, bool any) noexcept;
  std::uint64_t stage_limit(const MixSchedule::Stage& stage) const noexcept;
  bool worth_taking(const MixSchedule::Stage& stage, std::uint64_t limit, std::uint64_t done) const noexcept;
  void refresh_floor() noexcept;
  void drain_pipe(std::size_t worker) noexcept;
  bool cancelled() const noexcept;
  void publish_meters() noexcept;
  void publish_transport() noexcept;

  // loop request and effective loop
  bool has_user_region_ = false;
  std::int64_t user_start_ = 0, user_end_ = 0;
  bool loop_switch_ = true;
  bool loop_on_ = false;
  std::int64_t loop_start_ = 0, loop_end_ = 0;

  // runtime objects
  std::vector<ChannelRt> channels_;
  std::vector<TrackRt> strips_;
  std::vector<EffectRt> effects_;
  TrackRt master_;
  DelayLine master_input_;
  std::vector<Active> held_;
  std::vector<AutoState> auto_states_;

  // metronome
  bool metro_on_ = false;
  float metro_level_ = 0.25f;
  bool beat_request_ = true;
  bool beat_known_ = false;
  std::int64_t next_beat_ = 0;
  std::int64_t next_beat_sample_ = 0;
  std::array<float, 3> accent_coefs_{};
  std::array<float, 3> normal_coefs_{};
  float click_c1_ = 0.0f, click_c2_ = 0.0f;
  float click_y_ = 0.0f, click_prev_ = 0.0f;
  std::uint32_t click_left_ = 0;
  std::uint32_t click_length_ = 0;

  PlanPtr plan_;
  std::shared_ptr<Rings> rings_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t generation_ = 0;

  // transport
  std::int64_t position_ = 0;
  std::size_t next_event_ = 0;
  std::uint64_t grid_frames_ = 0;
  std::uint64_t total_frames_ = 0;
  bool playing_ = false;
  std::uint8_t mode_ = 1;

  // automation
  std::int64_t next_change_ = INT64_MAX;
  std::int64_t last_eval_ = 0;
  bool force_eval_ = true;
  bool snap_ = true;
  bool gains_dirty_ = false;

  std::size_t meter_slot_ = 0;

  // constants
  std::uint32_t rate_ = 1;
  float ramp_coef_ = 0.0f;
  float xfade_step_ = 1.0f;
  double auto_tau_ = 1.0;
  std::uint32_t latency_ = 0;
  bool skip_idle_ = true;

  // the mixing graph and the call being mixed
  MixSchedule schedule_;
  std::unique_ptr<MixPipe> pipe_;
  RenderWorkers* workers_ = nullptr;
  const std::atomic<bool>* cancel_ = nullptr;
  bool pipe_abandoned_ = false;   // a cancel left the stages apart: no pipelined call after it
  std::vector<Scratch> scratch_;  // one per thread that mixes
  std::span<StereoFrame> run_out_;
  std::span<const std::span<StereoFrame>> run_stems_;
  dsp::TransportInfo transport_{};
  bool queueing_ = false;  // changes go to the pipeline's queue
};

}  // namespace tavrin::engine
