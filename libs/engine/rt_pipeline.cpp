// The changes the transport makes to instruments, effects and gains, and the pipelined mix of an offline
// render on several threads. Everything here runs on the rendering thread or its helpers, inside
// `Processor::run`: no allocation, no lock, no I/O, no exception.
//
// How the pipeline runs one call: the rendering thread steps the transport sub-block by sub-block, as the
// one-thread path does, but instead of applying each change it queues it for the stage that owns the
// object, and publishes the sub-block. Every thread (the rendering thread between publishing) takes a
// stage whose next sub-block is ready and runs it, and as many after it as are ready: its own changes of
// that sub-block first, then its mixing. Stage state is only ever touched by the one thread running the
// stage, in sub-block order, so each instrument, effect and gain sees the very calls of the one-thread
// path in the same order, and the output is the same bits.
//
// Idle threads sleep rather than spin: a helper that finds nothing ready after a few looks sleeps, and
// one more wakes only when a thread takes a stage with many sub-blocks left waiting (the threads awake do
// not keep up). The rendering thread, waiting for room in the pipeline or for its end, sleeps while some
// helper runs a stage, and that helper wakes it when it lets the stage go. It never waits on a sleeper:
// it can always run the ready work itself, so no wakeup, early or late, can hold the render up.
#include <algorithm>

#include "engine/rt.hpp"
#include "engine/workers.hpp"

namespace tavrin::engine {

namespace {
constexpr std::uint32_t no_stage = MixSchedule::no_stage;
// On several threads the transport publishes its sub-blocks this many at a time, and a stage is taken
// for at least this many (see `worth_taking`): a batch, as on one thread, so that a stage's state is
// fetched once per batch and the threads look for work once per batch, not per sub-block.
constexpr std::uint64_t group = MixPipe::group;
// A split instrument's parts run ahead of the object that sums them by up to this many calls: with a lead
// of only one group they wait for it at every group's end, and the render on every core took half as long
// again.
static_assert(dsp::split_lead >= 2 * group, "a split instrument's parts need a lead of two groups");

// What the stages are doing: some could run now (not taken, with a sub-block ready), some are taken.
struct StagesNow {
  bool ready = false, busy = false;
};
// `takes(s, limit, done)`: whether stage s would be taken with sub-blocks up to `limit` ready.
template <class Limit, class Takes>
StagesNow stages_now(const MixPipe& p, const MixSchedule& schedule, Limit&& limit, Takes&& takes) noexcept {
  StagesNow now;
  for (std::uint32_t s = 0; s < schedule.stages.size(); ++s) {
    const StageMark& mark = p.marks[s];
    if (mark.busy.load(std::memory_order_relaxed)) {
      now.busy = true;
    } else {
      const std::uint64_t done = mark.done.load(std::memory_order_acquire);
      const std::uint64_t l = limit(schedule.stages[s]);
      if (l > done && takes(s, l, done)) now.ready = true;
    }
    if (now.ready) break;
  }
  return now;
}

// How many looks for work the rendering thread takes before it sleeps while it waits for the helpers.
constexpr std::uint32_t caller_rounds = 64;

// One look for work by the rendering thread while it waits: `work()` ran some, else a short spin, else
// (after `caller_rounds` looks in a row) `sleep()`.
template <class Work, class Sleep>
void caller_look(std::uint32_t& idle, Work&& work, Sleep&& sleep) noexcept {
  if (work()) {
    idle = 0;
  } else if (++idle < caller_rounds) {
    for (int i = 0; i < 8; ++i) spin_pause();
  } else {
    idle = 0;
    sleep();
  }
}

// The rendering thread asleep until a helper ends a run of work, unless it need not wait: `waiting()`
// false (the cancel included), or some stage ready for it to run, or no stage taken (no helper at work,
// none to wake it). A stage a helper takes after the check ends in `released` too.
template <class Waiting, class Limit>
void caller_sleep(RenderWorkers& pool, const MixPipe& p, const MixSchedule& schedule, Waiting&& waiting,
                  Limit&& limit) noexcept {
  pool.park_caller([&] {
    if (!waiting()) return true;
    const StagesNow now =
        stages_now(p, schedule, limit, [](std::uint32_t, std::uint64_t, std::uint64_t) { return true; });
    return now.ready || !now.busy;
  });
}

// How many looks for ready work an idle helper takes before it sleeps (each look reads every stage's
// mark, a few microseconds in all: work that another thread makes ready meanwhile is taken without a
// wakeup). Longer searches bought no speed and spent several times the render's own CPU time on a light
// song, the helpers looking at one another's marks.
constexpr std::uint32_t search_rounds = 8;
// A thread that takes a stage with this many sub-blocks ready (left waiting for a thread) wakes one more
// helper: the threads awake do not keep up. With fewer, the threads awake do, and the others sleep on. (A
// group waiting is the pipeline's usual state, with the producer ahead of a busy stage.)
constexpr std::uint64_t backlog_wake = 2 * group;
// Sub-blocks a render on one thread publishes before its stages mix them: as many as the pipeline holds
// (fewer missed the caches more: under cachegrind, the dense song with 32 had 13% more instruction and 3%
// more data misses than with 64, with 16 another 28% more instruction misses).
constexpr std::uint64_t kBatch = MixPipe::batch;
}  // namespace

void Processor::note_on(std::uint16_t channel, std::uint8_t key, std::uint8_t velocity) noexcept {
  MixEvent e;
  e.kind = MixEvent::Kind::NoteOn;
  e.index = channel;
  e.key = key;
  e.value = velocity;
  post(e);
}

void Processor::note_off(std::uint16_t channel, std::uint8_t key) noexcept {
  MixEvent e;
  e.kind = MixEvent::Kind::NoteOff;
  e.index = channel;
  e.key = key;
  post(e);
}

void Processor::choke_others(std::uint16_t channel) noexcept {
  const std::uint8_t group = channels_[channel].choke;
  if (group == 0) return;
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    if (i == channel || channels_[i].choke != group) continue;
    MixEvent e;
    e.kind = MixEvent::Kind::Choke;
    e.index = static_cast<std::uint16_t>(i);
    post(e);
  }
}

void Processor::apply_event(const MixEvent& e) noexcept {
  using K = MixEvent::Kind;
  switch (e.kind) {
    case K::NoteOn:
    case K::NoteOff:
    case K::Slide:
    case K::Choke:
    case K::AllNotesOff:
    case K::InstrumentParam: {
      if (e.index >= channels_.size() || !channels_[e.index].instrument) return;
      ChannelRt& ch = channels_[e.index];
      const auto apply = [&](dsp::InstrumentDsp& inst) {
        if (e.kind == K::NoteOn) inst.note_on(e.key, e.value);
        if (e.kind == K::NoteOff) inst.note_off(e.key);
        if (e.kind == K::Slide) inst.slide(e.key, e.value, e.glide);
        if (e.kind == K::Choke) inst.choke();
        if (e.kind == K::AllNotesOff) inst.all_notes_off();
        if (e.kind == K::InstrumentParam) inst.set_param(e.id, e.a);
      };
      // A split instrument's change goes to each of its objects: in their own stages when queued.
      if (e.part < ch.parts.size()) {
        apply(*ch.parts[e.part]);
        return;
      }
      apply(*ch.instrument);
      if (e.part == MixEvent::all_parts)
        for (auto& part : ch.parts) apply(*part);
      return;
    }
    case K::EffectParam:
      if (e.index < effects_.size() && effects_[e.index].effect)
        effects_[e.index].effect->set_param(e.id, e.a);
      return;
    case K::ChannelGain: {
      if (e.index >= channels_.size()) return;
      ChannelRt& ch = channels_[e.index];
      ch.tgt_l = e.a;
      ch.tgt_r = e.b;
      if (e.snap) {
        ch.cur_l = ch.tgt_l;
        ch.cur_r = ch.tgt_r;
      }
      return;
    }
    case K::StripGain: {
      TrackRt* t = e.index == no_index ? &master_ : e.index < strips_.size() ? &strips_[e.index] : nullptr;
      if (t == nullptr) return;
      t->tgt_l = e.a;
      t->tgt_r = e.b;
      if (e.snap) {
        t->cur_l = t->tgt_l;
        t->cur_r = t->tgt_r;
      }
      return;
    }
    case K::SendGain: {
      if (e.index >= strips_.size() || e.send >= strips_[e.index].sends.size()) return;
      SendRt& snd = strips_[e.index].sends[e.send];
      snd.tgt = e.a;
      if (e.snap) snd.cur = snd.tgt;
      return;
    }
    case K::Click: {
      const auto& c = e.value != 0 ? accent_coefs_ : normal_coefs_;
      click_c1_ = c[0];
      click_c2_ = c[1];
      click_y_ = 0.0f;
      click_prev_ = c[2];
      click_left_ = click_length_;
      return;
    }
  }
}

// At once, or (while the pipeline's transport runs) queued for the stage that owns the object. Nothing
// mixes an object without a stage, so its change may happen at once whenever it comes.
void Processor::post(MixEvent e) noexcept {
  if (!queueing_) {
    apply_event(e);
    return;
  }
  using K = MixEvent::Kind;
  // A split instrument's change: one for the stage that sums, one for each part's stage, in that order
  // (each object takes its changes in the order they come).
  const bool to_instrument = e.kind == K::NoteOn || e.kind == K::NoteOff || e.kind == K::Slide ||
                             e.kind == K::Choke || e.kind == K::AllNotesOff || e.kind == K::InstrumentParam;
  if (to_instrument && e.index < channels_.size() && !channels_[e.index].parts.empty() &&
      e.index < schedule_.channel_stage.size() && schedule_.channel_stage[e.index] != no_stage) {
    const std::uint32_t summing = schedule_.channel_stage[e.index];
    const std::uint16_t parts = schedule_.channel_parts[e.index];
    // Its parts take a note call only once all of them have finished the sub-block before (stage_limit).
    if (e.kind != K::InstrumentParam) pipe_->notes(e.index, pipe_->next) = pipe_->next + 1;
    e.part = MixEvent::summing;
    queue(e, summing);
    for (std::uint16_t k = 0; k < parts; ++k) {
      e.part = k;
      queue(e, summing - parts + k);
    }
    return;
  }
  const MixSchedule& sc = schedule_;
  const auto at = [](const std::vector<std::uint32_t>& v, std::size_t i) {
    return i < v.size() ? v[i] : no_stage;
  };
  std::uint32_t stage = no_stage;
  switch (e.kind) {
    case K::EffectParam:
      stage = at(sc.effect_stage, e.index);
      break;
    case K::StripGain:
      stage = e.index == no_index ? sc.master_tail : at(sc.strip_tail, e.index);
      break;
    case K::SendGain:
      stage = at(sc.strip_tail, e.index);
      break;
    case K::Click:
      stage = sc.master_head;
      break;
    default:
      stage = at(sc.channel_stage, e.index);
      break;
  }
  if (stage == no_stage) {
    apply_event(e);
    return;
  }
  queue(e, stage);
}

// Queues a change for a stage; at once when the queue is off (a sub-block's changes that fill it).
void Processor::queue(MixEvent e, std::uint32_t stage) noexcept {
  if (!queueing_) {
    apply_event(e);
    return;
  }
  e.stage = stage;
  MixPipe& p = *pipe_;
  // The changes still needed start with those of the oldest sub-block not every stage has finished.
  const auto oldest = [&] {
    return p.floor < p.next ? p.subs[p.floor % MixPipe::depth].events_begin : p.events_open;
  };
  if (p.events_head - oldest() >= MixPipe::capacity) {
    // The sub-blocks prepared so far go out first: the stages can only finish what is published.
    p.published.store(p.next, std::memory_order_release);
    if (workers_ != nullptr && workers_->size() > 1)
      drain_pipe(0);
    else
      run_ready_stages();
    // Cancelled: the stages take no further sub-block, and this change will never be mixed.
    if (cancelled()) return;
    if (p.events_head - p.events_open >= MixPipe::capacity) {
      // This sub-block alone fills the queue (a chord of hundreds of notes): with every stage idle, its
      // changes so far and the rest of them can happen at once.
      for (std::uint64_t k = p.events_open; k < p.events_head; ++k)
        apply_event(p.events[k % MixPipe::capacity]);
      p.events_head = p.events_open;
      queueing_ = false;
      apply_event(e);
      return;
    }
  }
  p.events[p.events_head % MixPipe::capacity] = e;
  ++p.events_head;
}

bool Processor::cancelled() const noexcept {
  return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed);
}

void Processor::refresh_floor() noexcept {
  MixPipe& p = *pipe_;
  std::uint64_t low = p.next;
  for (std::size_t s = 0; s < schedule_.stages.size(); ++s)
    low = std::min(low, p.marks[s].done.load(std::memory_order_acquire));
  p.floor = low;
}

// Mixes (on the rendering thread, with the helpers) until every stage has finished every sub-block
// published so far.
void Processor::drain_pipe(std::size_t worker) noexcept {
  MixPipe& p = *pipe_;
  std::uint32_t last = no_stage;
  std::uint32_t idle = 0;
  for (refresh_floor(); p.floor < p.next && !cancelled(); refresh_floor()) {
    caller_look(
        idle, [&] { return work_once(worker, last, group, true); },
        [&] {
          caller_sleep(
              *workers_, p, schedule_, [&] { return (refresh_floor(), p.floor < p.next) && !cancelled(); },
              [this](const MixSchedule::Stage& st) { return stage_limit(st); });
        });
  }
}

// The sub-blocks a stage may run now: up to (not including) the returned number.
std::uint64_t Processor::stage_limit(const MixSchedule::Stage& stage) const noexcept {
  const MixPipe& p = *pipe_;
  std::uint64_t limit = p.published.load(std::memory_order_acquire);
  for (std::uint32_t w = stage.waits_begin; w < stage.waits_end; ++w) {
    const MixSchedule::Wait& wait = schedule_.waits[w];
    limit = std::min(limit, p.marks[wait.stage].done.load(std::memory_order_acquire) + 1 - wait.ahead);
  }
  if (stage.part != MixSchedule::whole) {
    // A part of an instrument's voices runs a sub-block with note calls only once the other parts have
    // finished the one before: the notes choose voices by how the others' voices were left.
    const std::uint16_t parts = schedule_.channel_parts[stage.index];
    const std::uint32_t summing = schedule_.channel_stage[stage.index];
    const std::uint32_t first = summing - parts;
    // Not further ahead of the summing stage than the parts' buffers reach.
    limit = std::min<std::uint64_t>(limit,
                                    p.marks[summing].done.load(std::memory_order_acquire) + dsp::split_lead);
    std::uint64_t others = UINT64_MAX;
    for (std::uint16_t k = 0; k < parts; ++k)
      if (k != stage.part) others = std::min(others, p.marks[first + k].done.load(std::memory_order_acquire));
    // (Its own sub-blocks before its next all ran with the others far enough.)
    const std::uint64_t next = p.marks[first + stage.part].done.load(std::memory_order_relaxed);
    for (std::uint64_t j = others == UINT64_MAX ? limit : std::max(others + 1, next); j < limit; ++j)
      if (pipe_->notes(stage.index, j) == j + 1) return j;
  }
  return limit;
}

// Whether a helper takes a stage with sub-blocks up to `limit` ready (it has finished `done`): a whole
// group of them, or all it can get until the transport publishes more, or what it has when none of the
// stages it waits for is running (more may be long in coming: they wait themselves, or on this one). A
// part of an instrument's voices runs what it has: the parts take their note calls in step.
bool Processor::worth_taking(const MixSchedule::Stage& stage, std::uint64_t limit,
                             std::uint64_t done) const noexcept {
  const MixPipe& p = *pipe_;
  if (limit - done >= group || stage.part != MixSchedule::whole) return true;
  if (limit >= p.published.load(std::memory_order_relaxed)) return true;
  for (std::uint32_t w = stage.waits_begin; w < stage.waits_end; ++w)
    if (p.marks[schedule_.waits[w].stage].busy.load(std::memory_order_relaxed)) return false;
  return true;
}

// Stage `s` on sub-block `j`: the sub-block's changes the stage owns, then its mixing.
void Processor::run_stage_sub(std::uint32_t s, std::uint64_t j, Scratch& scratch) noexcept {
  const MixPipe& p = *pipe_;
  const SubBlock& sb = p.subs[j % MixPipe::depth];
  for (std::uint64_t k = sb.events_begin; k < sb.events_end; ++k) {
    const MixEvent& e = p.events[k % MixPipe::capacity];
    if (e.stage == s) apply_event(e);
  }
  run_stage(schedule_.stages[s], Sub{sb.frames, sb.at, j, true, &sb.transport}, scratch);
}

// Runs ready sub-blocks (at most `cap`) of one stage worth taking (`any`: any stage with one ready): the
// one this thread ran last when it is ready, else the first ready one from the end of the schedule (the
// master's side, which frees the buffers) among those this thread ran before, else the first ready one
// of another thread's (one whose thread sleeps first). False when no stage was ready. (Kept on the thread
// that ran them, the stages' states stay in its caches; a thread takes another's stage only when it has
// none of its own ready, and rather one whose thread sleeps than one an awake thread will come back to.)
bool Processor::work_once(std::size_t worker, std::uint32_t& last, std::uint64_t cap, bool any) noexcept {
  MixPipe& p = *pipe_;
  const std::size_t count = schedule_.stages.size();
  Scratch& scratch = scratch_[std::min(worker, scratch_.size() - 1)];
  const std::uint64_t published = p.published.load(std::memory_order_relaxed);
  // The stage's limit when it could be taken now, else 0.
  const auto ready = [&](std::uint32_t s) -> std::uint64_t {
    const StageMark& mark = p.marks[s];
    if (mark.busy.load(std::memory_order_relaxed)) return 0;
    // A stage that has caught up with the transport has nothing to run, whatever it waits for.
    if (mark.done.load(std::memory_order_relaxed) >= published) return 0;
    const MixSchedule::Stage& stage = schedule_.stages[s];
    const std::uint64_t limit = stage_limit(stage);
    const std::uint64_t before = mark.done.load(std::memory_order_acquire);
    return limit > before && (any || worth_taking(stage, limit, before)) ? limit : 0;
  };
  const auto attempt = [&](std::uint32_t s, std::uint64_t limit) {
    StageMark& mark = p.marks[s];
    const MixSchedule::Stage& stage = schedule_.stages[s];
    bool expected = false;
    if (!mark.busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
    workers_->found(worker);
    mark.runner.store(static_cast<std::uint32_t>(worker), std::memory_order_relaxed);
    std::uint64_t j = mark.done.load(std::memory_order_relaxed);
    // Sub-blocks of this stage were left waiting for a thread: the threads awake do not keep up, so one
    // more wakes (unless some thread is already looking for work).
    if (limit > j && limit - j >= backlog_wake) workers_->wanted();
    bool ran = false;
    std::uint64_t taken = 0;
    // The limit only grows: it is read again (other threads' marks, lines they write) only once reached.
    std::uint64_t known = limit;
    // Its progress shows once per group and when it lets the stage go, not after every sub-block: the
    // stages waiting on it take a group at a time anyway, and each store takes the line from the threads
    // that look at it. The parts of an instrument's voices show every one: they take note calls in step.
    const bool part = stage.part != MixSchedule::whole;
    for (; taken < cap && (j < known || (known = stage_limit(stage)) > j) && !cancelled(); ++taken, ++j) {
      run_stage_sub(s, j, scratch);
      if (part || (j + 1) % group == 0) mark.done.store(j + 1, std::memory_order_release);
      ran = true;
    }
    if (ran) mark.done.store(j, std::memory_order_release);
    mark.busy.store(false, std::memory_order_release);
    // The rendering thread may be asleep waiting on this very stage.
    if (worker != 0) workers_->released();
    // Left at the cap (the rendering thread's share) with more of it ready: someone asleep may take it.
    if (taken == cap && j < stage_limit(stage)) workers_->wanted();
    return ran;
  };
  if (last != no_stage)
    if (const std::uint64_t limit = ready(last); limit != 0 && attempt(last, limit)) return true;
  // One look over every stage: the first ready of this thread's own, else of another's. (Other stages
  // ready wake no one: the threads awake take them as they come back, and on a light song a wakeup for
  // each cost more than the work it found. A backlog wakes one more, above.)
  std::uint32_t pick = no_stage;
  std::uint64_t pick_limit = 0;
  int pick_rank = -1;
  const std::uint64_t asleep = workers_->sleepers();
  for (std::uint32_t i = static_cast<std::uint32_t>(count); i-- > 0;) {
    if (i == last) continue;
    const std::uint64_t limit = ready(i);
    if (limit == 0) continue;
    const std::uint32_t runner = p.marks[i].runner.load(std::memory_order_relaxed);
    // Its own first, then one whose thread sleeps (or that no thread ran yet), then one whose thread is
    // awake and may come back to it soon.
    const int rank = runner == worker ? 2 : (runner >= 64 || (asleep >> runner) & 1) ? 1 : 0;
    if (rank > pick_rank) {
      pick = i;
      pick_limit = limit;
      pick_rank = rank;
    }
  }
  if (pick == no_stage || !attempt(pick, pick_limit)) return false;
  last = pick;
  return true;
}

void Processor::pipe_job(void* self, std::size_t, std::size_t worker) noexcept {
  Processor& proc = *static_cast<Processor*>(self);
  MixPipe& p = *proc.pipe_;
  if (worker == 0) {
    // The rendering thread: the transport and its share of the mixing, once per call.
    if (!p.produced) {
      p.produced = true;
      proc.produce(proc.run_out_.size());
    }
    return;
  }
  RenderWorkers& pool = *proc.workers_;
  const MixSchedule& schedule = proc.schedule_;
  // Whether any stage could run now (without taking it), or the call has ended.
  const auto ready = [&] {
    if (p.stop.load(std::memory_order_seq_cst)) return true;
    return !proc.cancelled() &&
           stages_now(
               p, schedule, [&](const MixSchedule::Stage& st) { return proc.stage_limit(st); },
               [&](std::uint32_t s, std::uint64_t limit, std::uint64_t done) {
                 return proc.worth_taking(schedule.stages[s], limit, done);
               })
               .ready;
  };
  std::uint32_t last = no_stage;
  std::uint32_t idle = 0;
  while (!p.stop.load(std::memory_order_acquire)) {
    pool.search(worker);
    if (proc.work_once(worker, last, UINT64_MAX, false)) {
      idle = 0;
    } else if (++idle < search_rounds) {
      for (int i = 0; i < 8; ++i) spin_pause();
    } else {
      // Nothing ready for a while: sleep until a thread sees work waiting and nobody else is looking.
      pool.park(worker, ready);
      idle = 0;
    }
  }
  pool.found(worker);
}

void Processor::run_piped(std::size_t n) noexcept {
  MixPipe& p = *pipe_;
  p.stop.store(false, std::memory_order_relaxed);
  p.produced = false;
  workers_->run(&Processor::pipe_job, this, workers_->size());
  // Meters once per call: nobody watches the meters of an offline render while it runs.
  publish_meters();
  (void)n;
}

// Steps the transport over the next sub-block of the call's frames and prepares it with its changes (the
// stages see it once `published` says so).
void Processor::publish_sub(std::size_t& done, std::size_t n) noexcept {
  MixPipe& p = *pipe_;
  std::size_t k = std::min<std::size_t>(block_frames - (grid_frames_ % block_frames), n - done);
  p.events_open = p.events_head;
  queueing_ = true;
  if (playing_) k = transport_step(k);
  queueing_ = false;
  SubBlock& sb = p.subs[p.next % MixPipe::depth];
  sb.frames = static_cast<std::uint32_t>(k);
  sb.at = static_cast<std::uint32_t>(done);
  sb.transport = transport_now();
  sb.events_begin = p.events_open;
  sb.events_end = p.events_head;
  ++p.next;
  if (playing_) position_ += static_cast<std::int64_t>(k);
  grid_frames_ += k;
  total_frames_ += k;
  done += k;
}

// Runs every stage, in the schedule's order, over all its sub-blocks that are ready, until each has
// finished every sub-block published (one thread: nobody else takes a stage).
void Processor::run_ready_stages() noexcept {
  MixPipe& p = *pipe_;
  Scratch& scratch = scratch_.front();
  for (refresh_floor(); p.floor < p.next; refresh_floor()) {
    for (std::uint32_t s = 0; s < schedule_.stages.size(); ++s) {
      StageMark& mark = p.marks[s];
      const MixSchedule::Stage& stage = schedule_.stages[s];
      std::uint64_t j = mark.done.load(std::memory_order_relaxed);
      for (std::uint64_t limit = stage_limit(stage); j < limit; ++j) {
        run_stage_sub(s, j, scratch);
        mark.done.store(j + 1, std::memory_order_relaxed);
      }
    }
  }
}

// An offline render on one thread: the transport publishes a batch of sub-blocks, then each stage mixes
// all of them in turn, so that an instrument's or an effect's state is fetched once per batch rather than
// once per sub-block. Each object takes the calls of the sub-block path in the same order: the same bits.
void Processor::run_batched(std::size_t n) noexcept {
  MixPipe& p = *pipe_;
  std::size_t done = 0;
  while (done < n) {
    while (done < n && p.next - p.floor < kBatch) publish_sub(done, n);
    p.published.store(p.next, std::memory_order_relaxed);
    run_ready_stages();
  }
  publish_meters();
}

// The rendering thread's part: steps the transport over the call's frames, publishes the sub-blocks with
// their changes a group at a time, mixes while the pipeline is full, and returns once every stage has
// finished them all.
void Processor::produce(std::size_t n) noexcept {
  MixPipe& p = *pipe_;
  std::uint32_t last = no_stage;
  std::size_t done = 0;
  while (done < n) {
    if (cancelled()) break;
    // Room for a group, at most `in_flight` ahead of the slowest stage.
    for (std::uint32_t idle = 0; p.next + group - p.floor > MixPipe::in_flight && !cancelled();) {
      refresh_floor();
      if (p.next + group - p.floor <= MixPipe::in_flight) break;
      caller_look(
          idle, [&] { return work_once(0, last, group, true); },
          [&] {
            caller_sleep(
                *workers_, p, schedule_,
                [&] {
                  return (refresh_floor(), p.next + group - p.floor > MixPipe::in_flight) && !cancelled();
                },
                [this](const MixSchedule::Stage& st) { return stage_limit(st); });
          });
    }
    if (cancelled()) break;
    for (std::uint64_t k = 0; k < group && done < n; ++k) publish_sub(done, n);
    p.published.store(p.next, std::memory_order_release);
    workers_->wanted();
    // Some mixing of its own now and then, where the helpers may be few or slow to wake.
    if (p.next - p.floor >= MixPipe::in_flight / 2) {
      refresh_floor();
      if (p.next - p.floor >= MixPipe::in_flight / 2) (void)work_once(0, last, group, false);
    }
  }
  // Cancelled: the stages stop where they are (the processor mixes nothing more after this).
  if (cancelled())
    pipe_abandoned_ = true;
  else
    drain_pipe(0);
  p.stop.store(true, std::memory_order_seq_cst);
  workers_->wake_all();
}

}  // namespace tavrin::engine
