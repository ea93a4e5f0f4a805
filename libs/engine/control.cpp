// The controller: installs, commands and the queue in front of the command ring. Control side only.
#include "engine/control.hpp"

#include <algorithm>
#include <cmath>

#include "base/numtext.hpp"
#include "base/text.hpp"
#include "engine/time.hpp"
#include "model/params.hpp"

namespace tavrin::engine {

namespace {

// The parts a splitting instrument's voices render in on several threads: a busy instrument is then no
// longer the one stage that the render waits for, while each part still has a few voices to render.
constexpr std::size_t voice_parts = 3;

// Picks the parameter table by instrument kind. A kind outside the switch gets an empty table, so
// its memo has no parameters: resolve() then returns an empty list and every SetParam for it is
// refused as NotAParameter.
model::ParamTable instrument_table(const model::Instrument& inst) {
  switch (inst.kind()) {
    case model::Instrument::Kind::Sampler:
      return model::sampler_params();
    case model::Instrument::Kind::SoundFont:
      return model::soundfont_params();
    case model::Instrument::Kind::SynthPatch:
      return model::synth_params();
  }
  return {};
}

// The pointer refers into the list, so it holds only while the list is neither changed nor
// destroyed. When an id occurs twice the first entry wins, as in derive()'s rewrite.
const float* find_value(const ParamList& list, std::string_view id) {
  for (const auto& [k, v] : list)
    if (k == id) return &v;
  return nullptr;
}

// The stored division choice, the first one when none is stored.
float division(const ParamList& params, std::string_view id) {
  const float* v = find_value(params, id);
  return v != nullptr ? *v : 0.0f;
}

// Latency sums run in 64 bits and delay lengths in 32. A sum that is too large sticks at the
// maximum instead of wrapping to a small delay: 0x100000005 becomes 0xFFFFFFFF, not 5.
std::uint32_t sat32(std::uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

RtCommand make(RtCommand::Kind kind) {
  RtCommand c;
  c.kind = kind;
  return c;
}

}  // namespace

// The index is used for mixer tracks alone; the other kinds put the refused id or parameter name
// into the text. A kind outside the switch gives an empty string.
std::string CommandError::message() const {
  switch (kind) {
    case Kind::NoChannel:
      return "no channel " + name + " in the current plan";
    case Kind::NoEffect:
      return "no effect " + name + " in the current plan";
    case Kind::NoMixerTrack:
      return "no mixer track " + std::to_string(index) + " in the current plan";
    case Kind::NotAParameter:
      return base::quoted(name) + " is not a parameter of this target";
  }
  return {};
}

// Translates a parameter name into the selector numbers that ChannelParam and TrackParam messages
// carry: 0 level, 1 pan, 2 mute, 3 solo, 4 send. The caller's level_name decides what the level is
// called, "gain_db" for channels and "fader_db" for strips, so the other name is refused.
std::expected<StripParam, CommandError> strip_param(float value, std::string_view name,
                                                    std::string_view level_name) {
  // NaN has to go first, because std::clamp would let it through. Level, pan and send values are
  // then limited; mute and solo pass on unchanged.
  if (std::isnan(value)) value = 0.0f;
  if (name == level_name) return StripParam{0, 0, std::clamp(value, -96.0f, 6.0f)};
  if (name == "pan") return StripParam{1, 0, std::clamp(value, -1.0f, 1.0f)};
  if (name == "mute") return StripParam{2, 0, value};
  if (name == "solo") return StripParam{3, 0, value};
  // Sends exist on strips alone, which the level name tells apart. "send_3" gives selector 4 with
  // target 3; a suffix that does not parse as a 16-bit number falls through to NotAParameter.
  // Whether the target strip exists is not checked here.
  if (level_name == "fader_db" && name.starts_with("send_")) {
    if (const auto n = base::parse_u16(name.substr(5)))
      return StripParam{4, *n, std::clamp(value, -96.0f, 6.0f)};
  }
  return std::unexpected(CommandError{CommandError::Kind::NotAParameter, std::string(name), 0});
}

// The result has one entry per descriptor, in table order, so lists made from the same table can
// be compared position by position. The installs and send() rely on this. The ids are views of the
// descriptors' text, not copies.
ParamList resolve(model::ParamTable table, const model::ParamMap& stored) {
  ParamList out;
  out.reserve(table.size());
  for (const model::ParamDesc& d : table) {
    const float* v = model::find_stored(stored, d.id);
    out.emplace_back(d.id, v != nullptr ? *v : d.default_value);
  }
  return out;
}

// Works on a copy and changes values in place, so the order and length of the list stay those of
// `params`. The stored rate or time is overwritten in the copy alone; it comes back as soon as
// sync is switched off and the list is derived again.
ParamList derive(std::uint8_t sync, const ParamList& params, double tempo) {
  ParamList out = params;
  // Tempos below 1 count as 1, which keeps the delay formula from dividing by zero.
  const double t = std::max(tempo, 1.0);
  auto rewrite = [&](std::string_view id, float value) {
    for (auto& [k, v] : out)
      if (k == id) {
        v = value;
        return;
      }
  };
  if (sync == 1) {
    const float* s = find_value(params, "lfo_sync");
    if (s != nullptr && *s >= 0.5f) {
      const double beats = model::lfo_div_beats(division(params, "lfo_div"));
      // Cycles per second: at 120 BPM, a division of 1 beat gives 120 / (1 * 60) = 2, and one of 4
      // beats gives 0.5.
      rewrite("lfo_rate", static_cast<float>(t / (beats * 60.0)));
    }
  } else if (sync == 2) {
    const float* s = find_value(params, "sync");
    if (s != nullptr && *s >= 0.5f) {
      const double beats = model::delay_div_beats(division(params, "div"));
      // Milliseconds: at 120 BPM, a division of half a beat gives 0.5 * 60000 / 120 = 250.
      rewrite("time", static_cast<float>(beats * 60000.0 / t));
    }
  }
  return out;
}

Controller::Controller(std::uint32_t sample_rate, std::unique_ptr<dsp::DspFactory> factory,
                       std::shared_ptr<Rings> rings, std::shared_ptr<Shared> shared, PlanPtr plan)
    : factory_(std::move(factory)),
      rings_(std::move(rings)),
      shared_(std::move(shared)),
      plan_(std::move(plan)),
      sample_rate_(std::max(sample_rate, 1u)) {}

Controller::~Controller() = default;

// Both halves get the same rings, shared state and empty plan. They therefore agree on what the
// indices in messages mean before the first install arrives. The rate is raised to at least 1
// before the empty plan is made from it.
EnginePair engine_pair(std::uint32_t sample_rate, std::unique_ptr<dsp::DspFactory> factory) {
  const std::uint32_t rate = std::max(sample_rate, 1u);
  auto rings = std::make_shared<Rings>();
  auto shared = std::make_shared<Shared>();
  PlanPtr plan = std::make_shared<const Plan>(empty_plan(rate));
  EnginePair pair;
  pair.controller = std::make_unique<Controller>(rate, std::move(factory), rings, shared, plan);
  pair.processor = std::make_unique<Processor>(rate, rings, shared, plan);
  return pair;
}

void Controller::queue(RtCommand cmd) {
  pending_.push_back(std::move(cmd));
}

// Delivers strictly from the front and stops at the first message that cannot go, so a waiting
// install also holds back everything queued behind it. Those messages carry indices into the plan
// of that install and would hit the wrong channel or effect if they overtook it.
void Controller::flush() {
  // With no processor at the other end nothing would ever drain the ring, so the queue is dropped.
  // The base goes too, since the undelivered install it belongs to has just been discarded.
  if (!rings_->processor_alive.load(std::memory_order_acquire)) {
    pending_.clear();
    base_.reset();
    return;
  }
  while (!pending_.empty()) {
    RtCommand& front = pending_.front();
    const bool is_install = front.kind == RtCommand::Kind::Install;
    // Read before the push, so that the generation does not depend on what the push leaves behind
    // in `front`.
    const std::uint64_t gen = is_install && front.install ? front.install->generation : 0;
    // The shared generation lags behind pushed_generation_ until the audio thread has taken the
    // previous install. If 5 was pushed and the shared value is still 4, install 6 stays here and
    // can still be replaced.
    if (is_install && shared_->generation.load(std::memory_order_acquire) < pushed_generation_) break;
    if (!rings_->commands.try_push(front)) break;
    if (is_install) {
      pushed_generation_ = gen;
      // Once the install is in the ring it can no longer be replaced, so the state from before it
      // is not needed. The next install diffs against the current memos.
      base_.reset();
    }
    pending_.pop_front();
  }
}

// The message goes behind whatever is still queued, so it takes effect after those messages, and
// it may itself stay queued when the ring is full.
void Controller::release() {
  queue(make(RtCommand::Kind::Release));
  flush();
}

// Destroying a spent install can free plans and DSP objects, work that must not happen on the
// audio thread. Hence they come back through a ring and die here; the loop ends when the ring is
// empty.
std::size_t Controller::collect_garbage() {
  std::size_t n = 0;
  while (auto spent = rings_->garbage.try_pop()) {
    spent->reset();
    ++n;
  }
  return n;
}

// Without a project the choice is just remembered, and the next install compiles with it.
void Controller::set_pattern(std::optional<std::string> pattern) {
  if (pattern == selected_pattern_) return;
  selected_pattern_ = std::move(pattern);
  if (project_) install(*project_);
}

void Controller::set_sample_rate(std::uint32_t rate) {
  sample_rate_ = std::max(rate, 1u);
  // Empty memos match nothing, so the install below builds every instrument and effect anew. The
  // base's memos must be emptied as well: if an install still waits in the queue, install()
  // restores the memos from the base and would otherwise reuse objects of the old rate.
  instrument_memos_.clear();
  effect_memos_.clear();
  if (base_) {
    base_->instrument_memos.clear();
    base_->effect_memos.clear();
  }
  if (project_) {
    const model::Project p = *project_;
    install(p);
  } else {
    install(model::Project::create(""));
  }
}

void Controller::install(const model::Project& project) {
  // A newer install replaces one that still waits in the queue: it is rebuilt against the state the
  // audio thread will have when it arrives.
  std::optional<std::size_t> replace_at;
  InstallPtr replaced;
  if (base_) {
    for (std::size_t i = 0; i < pending_.size(); ++i)
      if (pending_[i].kind == RtCommand::Kind::Install) replace_at = i;
    if (replace_at) {
      // Rewinds the controller to the state before the waiting install. The audio thread will not
      // see that install, so reuse indices and parameter differences must refer to the memos and
      // plan it follows. The generation is rewound too: if 6 was waiting, it drops to 5 and
      // build_install() makes the replacement 6 again, leaving no gap.
      replaced = std::move(pending_[*replace_at].install);
      instrument_memos_ = base_->instrument_memos;
      effect_memos_ = base_->effect_memos;
      plan_ = base_->plan;
      generation_ = replaced ? replaced->generation - 1 : generation_;
    } else {
      base_.reset();
    }
  }
  // This snapshot has to be taken before build_install(), which overwrites the memos and plan_.
  // After a rewind the existing base is still right and is kept.
  if (!base_) base_ = Base{instrument_memos_, effect_memos_, plan_};

  project_ = project;
  PlanPtr plan = std::make_shared<const Plan>(compile(project, sample_rate_, selected_pattern_));
  InstallPtr in = build_install(project, plan);

  if (replace_at) {
    // The new install takes the old one's place in the queue. Messages ahead of it keep their
    // position, as they are addressed to the plan before both installs.
    pending_[*replace_at].install = std::move(in);
    // Messages queued after the replaced install were addressed to its plan: parameter changes are
    // superseded by the new install (it carries the project's values); notes follow their channel id.
    const Plan& old_plan = *replaced->plan;
    std::deque<RtCommand> rest;
    for (std::size_t i = *replace_at + 1; i < pending_.size(); ++i) {
      RtCommand& c = pending_[i];
      using K = RtCommand::Kind;
      if (c.kind == K::ChannelParam || c.kind == K::TrackParam || c.kind == K::InstrumentParam ||
          c.kind == K::EffectParam)
        continue;
      if (c.kind == K::NoteOn || c.kind == K::NoteOff) {
        if (c.index >= old_plan.channels.size()) continue;
        const std::string& id = old_plan.channels[c.index].id;
        std::optional<std::uint16_t> ni;
        // build_install() has already made plan_ the new plan, so this looks the id up there. With
        // channels A, B becoming just B, a queued note for index 1 moves to index 0, while a note
        // for A finds nothing and is dropped.
        for (std::size_t j = 0; j < plan_->channels.size(); ++j)
          if (plan_->channels[j].id == id) {
            ni = static_cast<std::uint16_t>(j);
            break;
          }
        if (!ni) continue;
        c.index = *ni;
      }
      rest.push_back(std::move(c));
    }
    // Cuts off the tail, whose surviving messages have been moved into `rest`, and then appends
    // those in their old order.
    pending_.resize(*replace_at + 1);
    for (auto& c : rest) pending_.push_back(std::move(c));
  } else {
    RtCommand c = make(RtCommand::Kind::Install);
    c.install = std::move(in);
    queue(std::move(c));
  }
  // Frees the undelivered install together with the objects built for it. It has to live until
  // here because old_plan refers to its plan.
  replaced.reset();
  flush();
}

// The channels' instruments: reused where the channel and its instrument key are unchanged (with the
// parameter changes that differ), built anew otherwise. Returns the channels' memos for the next install.
std::vector<Controller::Memo> Controller::install_channels(const model::Project& project, const Plan& plan_in,
                                                           double tempo, Install& install) {
  const Plan* plan = &plan_in;
  Install* in = &install;
  const std::size_t nch = plan->channels.size();
  std::vector<Memo> new_inst;
  new_inst.reserve(nch);
  in->channels.resize(nch);
  // The two tables are inverse to each other: channel_reuse leads from a new channel to its old
  // index, channel_map from an old channel to its new one. no_index marks a newly built channel in
  // the first and a vanished one in the second.
  in->channel_reuse.assign(nch, no_index);
  in->channel_map.assign(instrument_memos_.size(), no_index);
  for (std::size_t i = 0; i < nch; ++i) {
    const model::Channel& ch = *project.channels[i];
    const ChannelPlan& cp = plan->channels[i];
    Memo memo;
    memo.id = cp.id;
    memo.key = cp.key;
    memo.table = instrument_table(ch.instrument);
    memo.resolved = resolve(memo.table, ch.instrument.params());
    memo.sync = ch.instrument.kind() == model::Instrument::Kind::SynthPatch ? 1 : 0;
    memo.derived = derive(memo.sync, memo.resolved, tempo);
    ChannelRt rt;
    std::optional<std::size_t> found;
    // An old channel that is already mapped is passed over, so two new channels with equal id and
    // key cannot both claim the same instrument; the second one is built anew.
    for (std::size_t j = 0; j < instrument_memos_.size(); ++j)
      if (in->channel_map[j] == no_index && instrument_memos_[j].id == cp.id &&
          instrument_memos_[j].key == cp.key) {
        found = j;
        break;
      }
    if (found) {
      const Memo& old = instrument_memos_[*found];
      const std::size_t m = std::min(old.derived.size(), memo.derived.size());
      // Bit patterns are compared rather than values, so a NaN equals itself and does not cause a
      // change on each install. The derived lists are used, which means that a new tempo alone
      // also sends the synced rate.
      for (std::size_t p = 0; p < m; ++p)
        if (float_bits(old.derived[p].second) != float_bits(memo.derived[p].second))
          in->instrument_changes.push_back(
              {static_cast<std::uint16_t>(i), memo.derived[p].first, memo.derived[p].second});
      in->channel_map[*found] = static_cast<std::uint16_t>(i);
      in->channel_reuse[i] = static_cast<std::uint16_t>(*found);
      // The number of parts is fixed when the instrument is built. A reused instrument keeps its
      // number even if set_parallel() has been called since.
      memo.parts = old.parts;
    } else {
      auto built = factory_->instrument(ch.instrument, sample_rate_);
      if (built && *built) {
        rt.instrument = std::move(*built);
      } else {
        const std::string why = built ? std::string("no instrument was built") : built.error();
        warnings_.push_back("channel " + ch.id.str() + " (" + ch.name + "): " + why + "; it plays silence");
        rt.instrument = std::make_unique<dsp::Silent>();
      }
      ++instruments_built_;
      // The factory was handed the instrument as stored, so just the values that tempo sync
      // changed still have to be set. This happens before the voices are split.
      for (std::size_t p = 0; p < memo.derived.size(); ++p)
        if (float_bits(memo.derived[p].second) != float_bits(memo.resolved[p].second))
          rt.instrument->set_param(memo.derived[p].first, memo.derived[p].second);
      // On several threads an instrument's voices may render in parts, each a stage of its own.
      if (parallel_ && split_voices_) rt.parts = rt.instrument->split_voices(voice_parts);
      memo.parts = static_cast<std::uint16_t>(rt.parts.size());
    }
    rt.part_count = memo.parts;
    rt.gain_db = cp.gain_db;
    rt.pan = cp.pan;
    rt.dest =
        cp.routed ? static_cast<std::uint16_t>(std::min<std::size_t>(cp.mixer_track, no_index)) : no_index;
    rt.choke = cp.choke;
    rt.mute = cp.mute;
    rt.solo = cp.solo;
    rt.snap = true;
    in->channels[i] = std::move(rt);
    new_inst.push_back(std::move(memo));
  }

  return new_inst;
}

// The effects, in the plan's order: insert tracks, then the master; reused or built as the instruments
// are. `lat` gets each effect's latency (0 when bypassed). Returns the effects' memos.
std::vector<Controller::Memo> Controller::install_effects(const model::Project& project, const Plan& plan_in,
                                                          double tempo, Install& install,
                                                          std::vector<std::uint32_t>& lat) {
  const Plan* plan = &plan_in;
  Install* in = &install;
  // This flat list must run in the same order as plan->effects and be at least as long, since
  // slots[k] supplies the parameters for effect k without a check.
  std::vector<const model::EffectSlot*> slots;
  for (const auto& t : project.mixer.tracks)
    for (const auto& s : t->effects) slots.push_back(&s);
  for (const auto& s : project.mixer.master->effects) slots.push_back(&s);
  const std::size_t nfx = plan->effects.size();
  std::vector<Memo> new_fx;
  new_fx.reserve(nfx);
  in->effects.resize(nfx);
  in->effect_reuse.assign(nfx, no_index);
  // Plays the role that channel_map has for instruments: each old effect can be claimed once, even
  // when ids repeat.
  std::vector<char> taken(effect_memos_.size(), 0);
  lat.assign(nfx, 0);
  for (std::size_t k = 0; k < nfx; ++k) {
    const model::EffectSlot& slot = *slots[k];
    const EffectPlan& ep = plan->effects[k];
    Memo memo;
    memo.id = ep.id;
    memo.kind = ep.kind;
    memo.table = model::effect_params(ep.kind);
    memo.resolved = resolve(memo.table, slot.params);
    memo.sync = ep.kind == model::EffectKind::Delay ? 2 : 0;
    memo.derived = derive(memo.sync, memo.resolved, tempo);
    EffectRt rt;
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < effect_memos_.size(); ++j)
      if (!taken[j] && effect_memos_[j].id == ep.id && effect_memos_[j].kind == ep.kind) {
        found = j;
        break;
      }
    if (found) {
      taken[*found] = 1;
      const Memo& old = effect_memos_[*found];
      const std::size_t m = std::min(old.derived.size(), memo.derived.size());
      for (std::size_t p = 0; p < m; ++p)
        if (float_bits(old.derived[p].second) != float_bits(memo.derived[p].second))
          in->effect_changes.push_back(
              {static_cast<std::uint16_t>(k), memo.derived[p].first, memo.derived[p].second});
      in->effect_reuse[k] = static_cast<std::uint16_t>(*found);
      memo.latency = old.latency;
    } else {
      rt.effect = factory_->effect(slot, sample_rate_);
      ++effects_built_;
      // When the factory returns null, the slot has no effect object and its latency stays 0.
      if (rt.effect) {
        for (std::size_t p = 0; p < memo.derived.size(); ++p)
          if (float_bits(memo.derived[p].second) != float_bits(memo.resolved[p].second))
            rt.effect->set_param(memo.derived[p].first, memo.derived[p].second);
        memo.latency = rt.effect->latency_samples();
      }
    }
    // The memo keeps the real latency even for a bypassed effect, so switching it on again in a
    // later install restores the compensation without a rebuild. An effect of 64 samples counts 64
    // when enabled and 0 when bypassed.
    lat[k] = ep.enabled ? memo.latency : 0;
    rt.wet = ep.enabled ? 1.0f : 0.0f;
    rt.enabled = ep.enabled;
    rt.reports_gr = ep.kind == model::EffectKind::Compressor || ep.kind == model::EffectKind::Limiter;
    in->effects[k] = std::move(rt);
    new_fx.push_back(std::move(memo));
  }

  return new_fx;
}

namespace {

// Latency compensation: each strip's input delayed so that everything reaching a strip, a send target or
// the master arrives aligned, sidechain taps delayed to their key's time, and the strips' runtime records.
// Returns the whole path's latency.
std::uint64_t install_strips(const Plan& plan_in, const std::vector<std::uint32_t>& lat, Install& install) {
  const Plan* plan = &plan_in;
  Install* in = &install;
  const std::size_t nfx = plan->effects.size();
  const std::size_t n = plan->strips.size();
  // Times are in samples. arrive[s] is when the latest signal reaches strip s, out[s] when the
  // signal has passed its effects; the extra entry arrive[n] stands for the master, where
  // dest_of() also sends strips without a valid output.
  std::vector<std::uint64_t> arrive(n + 1, 0), out(n, 0);
  auto chain_latency = [&](const StripPlan& s) {
    std::uint64_t sum = 0;
    for (std::uint16_t k : s.effects)
      if (k < nfx) sum += lat[k];
    return sum;
  };
  auto dest_of = [&](const StripPlan& s) -> std::size_t {
    return s.output_valid && s.output < n ? s.output : n;
  };
  // plan->order must list a strip after all strips that feed or send to it, because out[s] is
  // computed from arrive[s] as it is at that moment. A later rise of arrive[s] would not be passed
  // on.
  for (std::uint16_t s : plan->order) {
    if (s >= n) continue;
    const StripPlan& sp = plan->strips[s];
    out[s] = arrive[s] + chain_latency(sp);
    const std::size_t d = dest_of(sp);
    arrive[d] = std::max(arrive[d], out[s]);
    for (const SendPlan& snd : sp.sends)
      if (snd.target < n) arrive[snd.target] = std::max(arrive[snd.target], out[s]);
  }
  const std::uint64_t total = arrive[n] + chain_latency(plan->master);
  auto sidechains = [&](const StripPlan& sp, std::uint64_t running) {
    for (std::uint16_t k : sp.effects) {
      if (k >= nfx) continue;
      const EffectPlan& ep = plan->effects[k];
      // `running` is the time at which the signal reaches effect k, after the effects before it.
      // If the strip arrives at 0, an earlier effect adds 64 and the key leaves its strip at 10,
      // the tap is delayed by 54. A key that comes later than the signal gets 0, since a delay
      // cannot bring it forward.
      if (ep.sidechain_valid && ep.sidechain < n) {
        const std::uint64_t src = out[ep.sidechain];
        in->effects[k].sidechain_line = DelayLine(sat32(running > src ? running - src : 0));
        in->effects[k].sidechain = ep.sidechain;
      }
      running += lat[k];
    }
  };
  for (std::size_t s = 0; s < n; ++s) sidechains(plan->strips[s], arrive[s]);
  sidechains(plan->master, arrive[n]);

  // Strips.
  in->strips.resize(n);
  for (std::size_t s = 0; s < n; ++s) {
    const StripPlan& sp = plan->strips[s];
    TrackRt& t = in->strips[s];
    const std::size_t d = dest_of(sp);
    t.input = DelayLine(sat32(arrive[s]));
    // The difference cannot be negative, as arrive[d] is a maximum that includes out[s]. With
    // strip A leaving at 100 and strip B at 0, both into the master, A waits 0 and B waits 100.
    // Sends below are aligned to their own target in the same way.
    t.output_line = DelayLine(sat32(arrive[d] - out[s]));
    for (const SendPlan& snd : sp.sends) {
      SendRt r;
      r.line = DelayLine(sat32(snd.target < n ? arrive[snd.target] - out[s] : 0));
      r.level_db = snd.level_db;
      r.target = snd.target;
      r.pre = snd.pre;
      t.has_pre_sends = t.has_pre_sends || snd.pre;
      t.sends.push_back(std::move(r));
    }
    t.output = sp.output_valid ? sp.output : no_index;
    t.sidechain_source = sp.sidechain_source;
    t.downstream = sp.downstream;
    t.feeding = sp.feeding;
    t.fader_db = sp.fader_db;
    t.pan = sp.pan;
    t.mute = sp.mute;
    t.solo = sp.solo;
    t.snap = true;
  }
  in->master_input = DelayLine(sat32(arrive[n]));
  in->master_fader_db = plan->master.fader_db;
  in->master_pan = plan->master.pan;
  in->master_mute = plan->master.mute;

  return total;
}

}  // namespace

// The order matters: channels, effects and automation are all matched against the old memos and
// the old plan_, so these members are replaced after the last comparison. install_strips() needs
// the latencies and the sized effect list from install_effects(), and the schedule needs all three
// results.
InstallPtr Controller::build_install(const model::Project& project, PlanPtr plan) {
  auto in = std::make_unique<Install>();
  const double tempo = plan->tempo_bpm;
  warnings_.clear();
  std::vector<Memo> new_inst = install_channels(project, *plan, tempo, *in);
  std::vector<std::uint32_t> lat;
  std::vector<Memo> new_fx = install_effects(project, *plan, tempo, *in, lat);
  const std::uint64_t total = install_strips(*plan, lat, *in);

  // Automation.
  in->auto_states.resize(plan->targets.size());
  // Each automation target that the old plan also had points to its old index; targets new to this
  // plan keep no_index.
  in->auto_reuse.assign(plan->targets.size(), no_index);
  for (std::size_t k = 0; k < plan->targets.size(); ++k)
    for (std::size_t j = 0; j < plan_->targets.size(); ++j)
      if (plan_->targets[j].target == plan->targets[k].target) {
        in->auto_reuse[k] = static_cast<std::uint16_t>(j);
        break;
      }

  in->schedule = build_schedule(*plan, in->channels, in->strips, in->effects);
  width_ = in->schedule.width;
  if (parallel_ || batched_)
    in->pipe = std::make_unique<MixPipe>(in->schedule, in->channels.size(), in->strips);

  instrument_memos_ = std::move(new_inst);
  effect_memos_ = std::move(new_fx);
  ++generation_;
  latency_ = sat32(total);
  plan_ = plan;
  in->plan = std::move(plan);
  in->generation = generation_;
  in->latency = latency_;
  return in;
}

// Names are resolved to indices of plan_, the plan of the newest install even if that one is still
// queued. This fits because the message is queued behind it. A refused command leaves before
// anything is queued or any memo changes, and skips the flush.
std::expected<void, CommandError> Controller::send(const Command& command) {
  using E = CommandError;
  auto channel_index = [&](const std::string& id) -> std::optional<std::uint16_t> {
    for (std::size_t i = 0; i < plan_->channels.size(); ++i)
      if (plan_->channels[i].id == id) return static_cast<std::uint16_t>(i);
    return std::nullopt;
  };
  std::expected<void, CommandError> result;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Command::Play>) {
          RtCommand r = make(RtCommand::Kind::Play);
          // The flag keeps a start at tick 0 apart from a start without a given tick, since both
          // store 0 in `tick`.
          r.has_tick = c.tick.has_value();
          r.tick = c.tick.value_or(0);
          queue(std::move(r));
        } else if constexpr (std::is_same_v<T, Command::Stop>) {
          queue(make(RtCommand::Kind::Stop));
        } else if constexpr (std::is_same_v<T, Command::Seek>) {
          RtCommand r = make(RtCommand::Kind::Seek);
          r.tick = c.tick;
          queue(std::move(r));
        } else if constexpr (std::is_same_v<T, Command::SetLoop>) {
          RtCommand r = make(RtCommand::Kind::SetLoop);
          r.has_region = c.region.has_value();
          if (c.region) {
            r.region_start = c.region->first;
            r.region_end = c.region->second;
          }
          r.flag = c.on;
          queue(std::move(r));
        } else if constexpr (std::is_same_v<T, Command::SetMode>) {
          RtCommand r = make(RtCommand::Kind::SetMode);
          r.mode = c.mode;
          queue(std::move(r));
        } else if constexpr (std::is_same_v<T, Command::NoteOn> || std::is_same_v<T, Command::NoteOff>) {
          const auto ci = channel_index(c.channel);
          if (!ci) {
            result = std::unexpected(E{E::Kind::NoChannel, c.channel, 0});
            return;
          }
          RtCommand r =
              make(std::is_same_v<T, Command::NoteOn> ? RtCommand::Kind::NoteOn : RtCommand::Kind::NoteOff);
          r.index = *ci;
          // Keys above 127 become 127. Velocity is held to 1 to 127, so a note-on with 0 goes out
          // as 1.
          r.key = std::min<std::uint8_t>(c.key, 127);
          if constexpr (std::is_same_v<T, Command::NoteOn>)
            r.velocity = c.velocity == 0 ? 1 : std::min<std::uint8_t>(c.velocity, 127);
          queue(std::move(r));
        } else if constexpr (std::is_same_v<T, Command::Metronome>) {
          // NaN counts as 0 dB and levels above 0 dB are cut to it, so the gain is at most 1. For
          // example, -20 dB gives 0.1, and from -96 dB down the gain is exactly 0.
          const float level = std::isnan(c.level_db) ? 0.0f : std::min(c.level_db, 0.0f);
          RtCommand r = make(RtCommand::Kind::Metronome);
          r.value =
              level <= -96.0f ? 0.0f : static_cast<float>(std::pow(10.0, static_cast<double>(level) / 20.0));
          r.flag = c.on;
          queue(std::move(r));
        } else {
          result = std::visit(
              [&](const auto& t) -> std::expected<void, CommandError> {
                using P = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<P, model::ParamTarget::Channel>) {
                  const auto ci = channel_index(t.channel.str());
                  if (!ci) return std::unexpected(E{E::Kind::NoChannel, t.channel.str(), 0});
                  const auto sp = strip_param(c.value, t.param, "gain_db");
                  if (!sp) return std::unexpected(sp.error());
                  RtCommand r = make(RtCommand::Kind::ChannelParam);
                  r.index = *ci;
                  r.selector = sp->selector;
                  r.send_target = sp->send_target;
                  r.value = sp->value;
                  queue(std::move(r));
                  return {};
                } else if constexpr (std::is_same_v<P, model::ParamTarget::MixerTrack>) {
                  // The master has no strip index, so no_index stands for it in the message; other
                  // tracks must lie within the plan's strips.
                  std::uint16_t idx = no_index;
                  if (!t.track.is_master()) {
                    if (t.track.index >= plan_->strips.size())
                      return std::unexpected(E{E::Kind::NoMixerTrack, {}, t.track.index});
                    idx = static_cast<std::uint16_t>(t.track.index);
                  }
                  const auto sp = strip_param(c.value, t.param, "fader_db");
                  if (!sp) return std::unexpected(sp.error());
                  RtCommand r = make(RtCommand::Kind::TrackParam);
                  r.index = idx;
                  r.selector = sp->selector;
                  r.send_target = sp->send_target;
                  r.value = sp->value;
                  queue(std::move(r));
                  return {};
                } else {
                  constexpr bool is_inst = std::is_same_v<P, model::ParamTarget::Instrument>;
                  std::optional<std::uint16_t> idx;
                  if constexpr (is_inst) {
                    idx = channel_index(t.channel.str());
                    // The memos run parallel to the plan's channels and effects once a project is
                    // installed, but are empty before that. The size check keeps the access below
                    // within bounds.
                    if (!idx || *idx >= instrument_memos_.size())
                      return std::unexpected(E{E::Kind::NoChannel, t.channel.str(), 0});
                  } else {
                    for (std::size_t k = 0; k < plan_->effects.size(); ++k)
                      if (plan_->effects[k].id == t.effect.str()) {
                        idx = static_cast<std::uint16_t>(k);
                        break;
                      }
                    if (!idx || *idx >= effect_memos_.size())
                      return std::unexpected(E{E::Kind::NoEffect, t.effect.str(), 0});
                  }
                  Memo& memo = is_inst ? instrument_memos_[*idx] : effect_memos_[*idx];
                  const model::ParamDesc* desc = model::find_param(memo.table, t.param);
                  if (desc == nullptr) return std::unexpected(E{E::Kind::NotAParameter, t.param, 0});
                  const float v = desc->sanitize(c.value);
                  // The memo records the new value at once, although the message may still wait.
                  // The next install then diffs against what the audio thread will have by the
                  // time that install arrives.
                  for (auto& [k, val] : memo.resolved)
                    if (k == desc->id) {
                      val = v;
                      break;
                    }
                  // One change can alter several derived values or none. With LFO sync on, a new
                  // "lfo_div" sends both itself and the recomputed "lfo_rate", while a new
                  // "lfo_rate" is stored but sends nothing, as the derived rate stays the same.
                  // Switching sync off later sends the stored rate.
                  ParamList derived = derive(memo.sync, memo.resolved, plan_->tempo_bpm);
                  for (std::size_t p = 0; p < derived.size(); ++p) {
                    if (p < memo.derived.size() &&
                        float_bits(memo.derived[p].second) == float_bits(derived[p].second))
                      continue;
                    RtCommand r =
                        make(is_inst ? RtCommand::Kind::InstrumentParam : RtCommand::Kind::EffectParam);
                    r.index = *idx;
                    r.param_id = derived[p].first;
                    r.value = derived[p].second;
                    queue(std::move(r));
                  }
                  memo.derived = std::move(derived);
                  return {};
                }
              },
              c.target.value);
        }
      },
      command.value);
  if (result) flush();
  return result;
}

}  // namespace tavrin::engine
