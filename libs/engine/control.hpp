// The control-side half of the engine: installs projects (compiling a plan, building or reusing DSP
// objects, latency compensation), turns application commands into real-time messages, and moves queued
// messages into the command ring without ever blocking.
//
// Threads: a Controller is used by one control-side thread at a time (the live engine guards it with its
// lock; an offline render owns it outright). The audio thread never touches it.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dsp/dsp.hpp"
#include "engine/plan.hpp"
#include "engine/rt.hpp"
#include "engine/rtstate.hpp"
#include "model/params.hpp"
#include "model/project.hpp"

namespace tavrin::engine {

// What the application sends to the engine.
struct Command {
  struct Play {
    std::optional<std::int64_t> tick;
  };
  struct Stop {};
  struct Seek {
    std::int64_t tick = 0;
  };
  struct SetLoop {
    std::optional<std::pair<std::int64_t, std::int64_t>> region;
    bool on = false;
  };
  struct SetMode {
    std::uint8_t mode = 1;  // 0 pattern, 1 song
  };
  struct NoteOn {
    std::string channel;
    std::uint8_t key = 60;
    std::uint8_t velocity = 100;
  };
  struct NoteOff {
    std::string channel;
    std::uint8_t key = 60;
  };
  struct SetParam {
    model::ParamTarget target;
    float value = 0.0f;
  };
  struct Metronome {
    float level_db = -12.0f;
    bool on = false;
  };
  std::variant<Play, Stop, Seek, SetLoop, SetMode, NoteOn, NoteOff, SetParam, Metronome> value;

  Command(Play c) : value(std::move(c)) {}      // NOLINT: implicit on purpose
  Command(Stop c) : value(c) {}                 // NOLINT
  Command(Seek c) : value(c) {}                 // NOLINT
  Command(SetLoop c) : value(c) {}              // NOLINT
  Command(SetMode c) : value(c) {}              // NOLINT
  Command(NoteOn c) : value(std::move(c)) {}    // NOLINT
  Command(NoteOff c) : value(std::move(c)) {}   // NOLINT
  Command(SetParam c) : value(std::move(c)) {}  // NOLINT
  Command(Metronome c) : value(c) {}            // NOLINT
};

// Why the engine refuses a command.
struct CommandError {
  enum class Kind : std::uint8_t { NoChannel, NoEffect, NoMixerTrack, NotAParameter };
  Kind kind = Kind::NoChannel;
  std::string name;       // channel id, effect id or parameter name
  std::size_t index = 0;  // NoMixerTrack: the strip index as sent
  std::string message() const;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// (selector, send target, value) of a channel or strip parameter.
struct StripParam {
  std::uint8_t selector = 0;
  std::uint16_t send_target = 0;
  float value = 0.0f;
};
std::expected<StripParam, CommandError> strip_param(float value, std::string_view name,
                                                    std::string_view level_name);

using ParamList = std::vector<std::pair<std::string_view, float>>;
// Every descriptor of the table in order with the stored value, or its default.
ParamList resolve(model::ParamTable table, const model::ParamMap& stored);
// The list with tempo-synced values recomputed (sync 1: synth LFO, 2: delay).
ParamList derive(std::uint8_t sync, const ParamList& params, double tempo);

class Controller {
 public:
  Controller(std::uint32_t sample_rate, std::unique_ptr<dsp::DspFactory> factory,
             std::shared_ptr<Rings> rings, std::shared_ptr<Shared> shared, PlanPtr plan);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Compiles and installs a project. Never fails; problems end up in warnings().
  void install(const model::Project& project);
  // Queues the messages of a command, or refuses it (leaving nothing queued). Never blocks.
  std::expected<void, CommandError> send(const Command& command);
  // Chooses the pattern of the pattern timeline; reinstalls when it changes and a project is installed.
  void set_pattern(std::optional<std::string> pattern);
  // Moves queued messages into the command ring as far as it has room. Never blocks, drops or reorders.
  void flush();
  // Queues the message that releases every held timeline note and stops the transport (offline render).
  void release();
  // Frees every spent install the audio thread has handed back; returns how many.
  std::size_t collect_garbage();
  // Switches the controller to another rate: forgets every object (built for the old rate) and installs
  // the current project again (or a new empty one when none has been installed).
  void set_sample_rate(std::uint32_t rate);

  // Stores the project the owner installed (the live engine keeps its copy here).
  void keep_project(model::Project project) { project_ = std::move(project); }
  const std::optional<model::Project>& project() const noexcept { return project_; }
  const std::vector<std::string>& warnings() const noexcept { return warnings_; }
  const PlanPtr& plan() const noexcept { return plan_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint32_t latency() const noexcept { return latency_; }
  // The most mixing work of the last installed project that can run at once (its mixing stages:
  // instruments and the effects of each strip and of the master).
  std::size_t width() const noexcept { return width_; }
  // Whether the installs that follow carry the buffers a render on several threads mixes through (an
  // offline render's setting; the live engine mixes on its one thread), and whether a splitting
  // instrument's voices then render in parts, each a stage of its own.
  void set_parallel(bool on, bool split_voices = true) noexcept {
    parallel_ = on;
    split_voices_ = split_voices;
  }
  // Whether the installs that follow carry those buffers for an offline render on one thread, which mixes
  // each stage over several sub-blocks in turn (its state stays in the caches); no voices are split.
  void set_batched(bool on) noexcept { batched_ = on; }
  bool batched() const noexcept { return batched_; }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  std::uint64_t instruments_built() const noexcept { return instruments_built_; }
  std::uint64_t effects_built() const noexcept { return effects_built_; }
  std::size_t pending() const noexcept { return pending_.size(); }
  const std::optional<std::string>& selected_pattern() const noexcept { return selected_pattern_; }
  const std::shared_ptr<Shared>& shared() const noexcept { return shared_; }

 private:
  struct Memo {
    std::string id;
    InstrumentKey key;         // instruments
    model::EffectKind kind{};  // effects
    model::ParamTable table;
    ParamList resolved;
    ParamList derived;
    std::uint8_t sync = 0;
    std::uint32_t latency = 0;
    std::uint16_t parts = 0;  // instruments: the parts its voices render in
  };
  struct Base {
    std::vector<Memo> instrument_memos;
    std::vector<Memo> effect_memos;
    PlanPtr plan;
  };

  void queue(RtCommand cmd);
  InstallPtr build_install(const model::Project& project, PlanPtr plan);
  std::vector<Memo> install_channels(const model::Project& project, const Plan& plan, double tempo,
                                     Install& install);
  std::vector<Memo> install_effects(const model::Project& project, const Plan& plan, double tempo,
                                    Install& install, std::vector<std::uint32_t>& lat);

  std::optional<model::Project> project_;
  std::deque<RtCommand> pending_;
  std::vector<Memo> instrument_memos_;
  std::vector<Memo> effect_memos_;
  std::vector<std::string> warnings_;
  std::optional<std::string> selected_pattern_;
  std::unique_ptr<dsp::DspFactory> factory_;
  std::shared_ptr<Rings> rings_;
  std::shared_ptr<Shared> shared_;
  PlanPtr plan_;
  std::uint64_t generation_ = 0;
  std::uint64_t instruments_built_ = 0;
  std::uint64_t effects_built_ = 0;
  std::uint32_t sample_rate_ = 1;
  std::uint32_t latency_ = 0;
  std::size_t width_ = 1;
  bool parallel_ = false;
  bool split_voices_ = true;
  bool batched_ = false;
  // Generation of the last install moved into the ring: the next one waits until the audio thread has
  // taken it, so at most one install sits in the ring and at most one waits in the queue (a newer
  // install replaces an undelivered one). This bounds memory when no audio thread runs.
  std::uint64_t pushed_generation_ = 0;
  std::optional<Base> base_;  // the state before the undelivered install in the queue
};

struct EnginePair {
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Processor> processor;
};

// The only way to create a controller and its processor. Control side.
EnginePair engine_pair(std::uint32_t sample_rate, std::unique_ptr<dsp::DspFactory> factory);

}  // namespace tavrin::engine
