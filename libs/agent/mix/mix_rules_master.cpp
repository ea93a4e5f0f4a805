// The rules of the mix plan that listen again or work on the master: fader gain staging from a second
// render, the mastering chain, and the loudness search over trial renders of the limiter settings.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "agent/mix/mix_measures.hpp"
#include "agent/mix/mix_rules.hpp"
#include "analyze/loudness.hpp"

namespace tavrin::agent::mix {
namespace {

using K = model::EffectKind;
namespace op = model::op;

constexpr std::string_view kMasterName = "主输出";

// Both master rules ask this first and, when it is true, return success with a line in `skipped`,
// so a locked master neither gets edits nor fails the plan.
bool master_locked(const PlanState& state) {
  return state.scratch.mixer.master->mix_lock;
}

// Turns a slot pointer into its position by pointer subtraction, so `slot` must be null or point
// into this same vector. A pointer fetched before an edit of the chain must not be passed in.
std::optional<std::size_t> slot_index(const std::vector<model::EffectSlot>& slots,
                                      const model::EffectSlot* slot) {
  if (slot == nullptr) return std::nullopt;
  return static_cast<std::size_t>(slot - slots.data());
}

struct MasterEffect {
  K kind;
  model::ParamMap params;
  std::string text;
};

// Pairs the settings of a new effect with the text that reports it, so the two have to be changed
// together. The default case holds the limiter's settings: a further kind in the master chain
// needs a case of its own, or it would be added with a ceiling and a threshold.
MasterEffect master_effect(K kind, const PlanState& state) {
  switch (kind) {
    case K::Eq: {
      const auto& bands = state.measurement.master.bands;
      model::ParamMap eq = master_eq_params(bands[1].share, bands[4].share);
      std::string text =
          eq.empty() ? "EQ（平直：频段占比没有问题，留给人微调）" : "EQ（按频段占比修了低中频 / 高频）";
      return {kind, std::move(eq), std::move(text)};
    }
    case K::Multiband:
      return {kind, glue_multiband_params(), "多段压缩（温和粘合）"};
    case K::Saturation:
      return {kind, tape_saturation_params(), "磁带饱和（软削波，驱动 6 dB）"};
    default:
      return {kind, params({{"ceiling", -1}, {"threshold", -1}}), "限幅器（上限 −1 dB）"};
  }
}

// A sample as the meters take it: NaN and infinities count as silence.
double finite_or_zero(float v) {
  // One NaN or infinite sample would otherwise spread through the sum and spoil the whole peak or
  // loudness figure.
  return std::isfinite(v) ? static_cast<double>(v) : 0.0;
}

// Only the wording for the change list. The real order comes from `master_chain`, and this text
// has to agree with it.
std::string chain_text(Style style) {
  return is_loud(style) ? "EQ → 多段 → 饱和 → 限幅器" : "EQ → 多段 → 限幅器";
}

}  // namespace

// Adds the stems sample by sample, since peaks that fall at different moments, or with opposite
// signs, can't simply be added up. Stems without audio, with an index past the tracks, or with a
// track routed into another track are left out; the last kind would be counted twice, once itself
// and once within the track it feeds.
std::optional<double> predicted_peak_db(const std::vector<StripMeasure>& stems, const model::Project& project,
                                        const std::map<std::size_t, double>& corrections) {
  // The stems are summed a piece at a time, each read from where it is kept.
  std::vector<std::pair<const StemFrames*, double>> parts;
  std::uint64_t length = 0;
  for (const StripMeasure& stem : stems) {
    if (!stem.audio || stem.index >= project.mixer.tracks.size() || project.mixer.tracks[stem.index]->output)
      continue;
    const auto it = corrections.find(stem.index);
    // Decibels to a linear factor: a correction of −6 dB gives about 0.5, +6 dB about 2. A stem
    // without a correction counts at its present level.
    const double gain = it == corrections.end() ? 1.0 : std::pow(10.0, it->second / 20.0);
    parts.emplace_back(stem.audio.get(), gain);
    // The longest stem sets the length. A shorter one returns fewer frames from `read` near the
    // end and then adds nothing to the sum.
    length = std::max(length, stem.audio->size());
  }
  constexpr std::size_t kPiece = 16384;
  std::vector<std::pair<double, double>> sum(kPiece);
  std::vector<analyze::Frame> buffer(kPiece);
  double peak = 0.0;
  for (std::uint64_t at = 0; at < length; at += kPiece) {
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - at));
    // The buffer is reused for each piece, so the part in use has to be cleared before the stems
    // are added to it.
    std::fill_n(sum.begin(), span, std::pair{0.0, 0.0});
    for (const auto& [frames, gain] : parts) {
      const std::size_t n = frames->read(at, std::span(buffer.data(), span));
      for (std::size_t i = 0; i < n; ++i) {
        sum[i].first += finite_or_zero(buffer[i].left) * gain;
        sum[i].second += finite_or_zero(buffer[i].right) * gain;
      }
    }
    for (std::size_t i = 0; i < span; ++i)
      peak = std::max({peak, std::abs(sum[i].first), std::abs(sum[i].second)});
  }
  // Silence has no level in dB: log10(0) would give minus infinity, and the gain rule would derive
  // an endless offset from it. A peak of 0.5 gives about −6 dBFS.
  if (!(peak > 0.0)) return std::nullopt;
  return 20.0 * std::log10(peak);
}

// Works in two steps: a correction for each strip whose loudness is off its target ratio, then one
// common offset that brings the predicted master peak to −6 dBFS. Both end up in a single fader
// move per strip.
RuleResult rule_gain(PlanState& state, Builder& b) {
  // A copy, because the master's fader and effects are neutralised only for listening; the plan's
  // own project must keep them.
  model::Project listening = state.scratch;
  model::MixerTrack& master = listening.master_mut();
  master.fader_db = 0.0f;
  for (auto& slot : master.effects) slot.enabled = false;
  if (state.backend == nullptr) return std::unexpected(std::string("渲染失败：没有音频后端"));
  auto rendered = render(*state.backend, listening, engine::RenderRange{}, true, state.options.renders.get());
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  const Measurement second = measure_audio(*rendered);
  // Drops this function's hold on the render as soon as it is measured. The stems are read later
  // through the `audio` pointers kept in `second`.
  rendered->reset();
  const auto errors = ratio_errors(strips(state.scratch), second.stems, state.options.style);

  std::map<std::size_t, double> error_of;
  std::map<std::size_t, double> corrections;
  for (const auto& [index, error] : errors) {
    if (std::find(state.active.begin(), state.active.end(), index) == state.active.end()) continue;
    // Up to 2 LU off counts as in balance, so small differences cause no fader moves.
    if (std::abs(error) <= 2.0) continue;
    error_of[index] = error;
    // The sign flips: a strip 5 LU too loud gets −5 dB. The clamp keeps an almost silent strip
    // from asking for an extreme gain.
    corrections[index] = std::clamp(-error, -36.0, 36.0);
  }
  // Predicted with the corrections already applied, so the offset fits the new balance without
  // another render.
  const std::optional<double> peak = predicted_peak_db(second.stems, state.scratch, corrections);
  double offset = 0.0;
  // A peak from −9 to −4 dBFS is left as it is. Outside that range the offset leads to −6: a peak
  // of −2 gives −4 dB, one of −12 gives +6 dB. Without a peak the offset stays 0.
  if (peak && (*peak < -9.0 || *peak > -4.0)) offset = -6.0 - *peak;

  for (std::size_t index : state.active) {
    const Strip& s = state.strip(index);
    const double fader = state.track(index).fader_db;
    const auto corr = corrections.find(index);
    const double correction = corr == corrections.end() ? 0.0 : corr->second;
    // Rounded to half a decibel and kept within −60 to +6 dB. With a correction of −5, an offset
    // of +1.3 and a fader at −2 the sum is −5.7, which becomes −5.5.
    const double wanted = std::clamp(std::round(2.0 * (correction + offset + fader)) / 2.0, -60.0, 6.0);
    // Keeps rounding alone from moving a fader: −2.3 with nothing to correct rounds to −2.5, a
    // change of 0.2, and is skipped.
    if (std::abs(wanted - fader) < 0.5) continue;
    op::SetMixerTrack set;
    set.track = model::MixerTrackRef::track(index);
    set.fader_db = static_cast<float>(wanted);
    if (auto r = b.apply(std::move(set)); !r) return r;
    const auto err = error_of.find(index);
    const std::string reason =
        err == error_of.end()
            ? std::string("比例对，只跟着整体余量走")
            : fmt::format("比目标比例{} {:.1f} LU", err->second > 0 ? "响" : "轻", std::abs(err->second));
    b.names.push_back(s.name);
    b.changes.push_back(
        fmt::format("{}：推子 {:+.1f} → {:+.1f} dB（{}）", strip_label(s), fader, wanted, reason));
  }
  // A nonzero offset is only ever set when there is a peak, which is why `peak` can be read here
  // without a test.
  if (offset != 0.0) {
    b.changes.push_back(
        fmt::format("进主输出的峰值约 {:.1f} dBFS，整体 {:+.1f} dB，留出 {:.0f} dBFS 的余量给母带链", *peak,
                    offset, -6.0));
  }
  return {};
}

// Adds the missing effects first, then sorts the chain, then lowers the limiter's ceiling, so the
// later steps also cover effects that were just added.
RuleResult rule_master(PlanState& state, Builder& b) {
  if (master_locked(state)) {
    state.plan.skipped.emplace_back("master：主输出被锁定");
    return {};
  }
  const auto chain = master_chain(state.options.style);
  std::vector<std::string> added;
  for (K kind : chain) {
    // An enabled effect of the kind is kept with its own settings; a disabled one doesn't count,
    // and a new one is added beside it.
    if (has_enabled(b.project.mixer.master->effects, kind)) continue;
    MasterEffect effect = master_effect(kind, state);
    auto r = b.apply(
        op::AddEffect{model::MixerTrackRef::master(), kind, std::nullopt, true, std::move(effect.params)});
    if (!r) return r;
    added.push_back(std::move(effect.text));
  }
  bool moved = false;
  // Moving each kind to the end in chain order leaves them sorted at the tail, with other effects
  // before them. For EQ, multiband, limiter, a chain of limiter, X, EQ, multiband becomes limiter,
  // X, multiband, EQ, then limiter, X, EQ, multiband, and finally X, EQ, multiband, limiter.
  if (!master_chain_ok(b.project.mixer.master->effects, state.options.style)) {
    for (K kind : chain) {
      // Looked up anew on each pass, since the previous move changed the order of the slots.
      const auto& slots = b.project.mixer.master->effects;
      const model::EffectSlot* slot = first_enabled(slots, kind);
      if (slot == nullptr || *slot_index(slots, slot) + 1 == slots.size()) continue;
      if (auto r = b.apply(op::MoveEffect{slot->id, slots.size() - 1}); !r) return r;
      moved = true;
    }
  }
  // Only a ceiling above −1 dB is lowered; a stricter one such as −2 stays. A limiter without the
  // parameter is taken to be at −1.
  if (const model::EffectSlot* limiter = first_enabled(b.project.mixer.master->effects, K::Limiter);
      limiter != nullptr && limiter->param("ceiling").value_or(-1.0f) > -1.0f) {
    // Copied before the edit, because the change line still needs it afterwards and the slot
    // pointer may no longer hold.
    const model::EffectId id = limiter->id;
    if (auto r = b.apply(op::SetEffect{id, std::nullopt, params({{"ceiling", -1}})}); !r) return r;
    b.changes.push_back(fmt::format("master：限幅器 {} 的上限改成 −1 dB", id.text()));
  }
  if (!added.empty()) {
    // Goes to the front, so the additions are read before the ceiling change. A new order is
    // reported only when nothing was added.
    b.changes.insert(b.changes.begin(), fmt::format("master：加{}", fmt::join(added, "、")));
  } else if (moved) {
    b.changes.push_back(fmt::format("master：链的顺序改成 {}", chain_text(state.options.style)));
  }
  b.names.emplace_back(kMasterName);
  return {};
}

// Treats drive, the output gain minus the threshold, as the one control of loudness and measures
// loudness relative to the ceiling. From threshold −1, ceiling −1 and output 0 (drive 1), a result
// of −18 LUFS against a target of −10 asks for 8 dB more if the ceiling stays: drive 9, threshold
// −9. Any render failure discards the trials made so far.
std::expected<std::vector<Trial>, std::string> loudness_trials(const LoudnessStart& start, double target,
                                                               const TrialRender& render_trial) {
  std::vector<Trial> trials;
  double t = start.threshold, c = start.ceiling, g = start.output;
  for (int n = 0; n < 6; ++n) {
    auto measured = render_trial(t, c, g);
    if (!measured) return std::unexpected(std::move(measured.error()));
    if (!measured->lufs) break;
    const double lufs = *measured->lufs;
    trials.push_back(Trial{lufs, t, c, g, measured->true_peak_db});
    // The distance of the true peak from −1.1 dBTP: −0.8 gives +0.3, which is too high. A missing
    // peak counts as on the mark.
    double over = measured->true_peak_db ? *measured->true_peak_db + 1.1 : 0.0;
    // With the ceiling at −1 dB or above, a low true peak is no reason to go on searching. Below
    // that, it means the ceiling may have been lowered too far.
    if (c >= -1.0 && over < 0.0) over = 0.0;
    if (std::abs(target - lufs) < 0.5 && over >= -0.5 && over <= 0.0) break;
    const double drive = g - t;
    double slope = 1.0;
    // The last two trials show how much loudness a decibel of drive really brings. If drive went
    // from 1 to 9 and loudness rose from −18 to −11 at the same ceiling, the slope is 7/8.
    // Ceilings are subtracted so that their own change isn't credited to the drive.
    if (trials.size() >= 2) {
      const Trial& prev = trials[trials.size() - 2];
      const double prev_drive = prev.output - prev.threshold;
      // Nearly equal drives would mean dividing by almost zero, so the slope then stays at 1.
      if (std::abs(drive - prev_drive) > 0.05) {
        slope = ((lufs - c) - (prev.lufs - prev.ceiling)) / (drive - prev_drive);
        // Still too quiet, and more drive brings next to nothing: further trials would only squash
        // the mix.
        if (lufs < target && slope < 0.1) break;
      }
    }
    const double c2 = lowered_ceiling(c, measured->true_peak_db, true);
    // The lower bound limits the step, though a 3 LU gap at 0.15 still asks for 20 dB; the upper
    // bound allows no more than 1 LU per decibel.
    slope = std::clamp(slope, 0.15, 1.0);
    const double drive2 = ((target - c2) - (lufs - c)) / slope + drive;
    const double wanted = g - drive2;
    double t2 = std::clamp(wanted, start.threshold_floor, 0.0);
    // What the threshold can't deliver within its range moves to the multiband output. With output
    // 0 and a wanted threshold of −30, a floor of −24 leaves 6 dB, so the output becomes +6.
    // Without a multiband the rest is dropped.
    double g2 = start.has_multiband ? std::clamp(g + (t2 - wanted), -24.0, 12.0) : g;
    t2 = round1(t2);
    g2 = round1(g2);
    // The same settings would be rendered again with the same result, so the search ends.
    if (t2 == t && g2 == g && c2 == c) break;
    t = t2;
    c = c2;
    g = g2;
  }
  return trials;
}

// With a target of −10, trials at −10.1 LUFS with drive 12 and at −10.3 with drive 9 are both
// within the limit of 0.4, and the second is kept for its lower drive. On equal drive the earlier
// trial stays.
std::optional<Trial> keep_trial(const std::vector<Trial>& trials, double target) {
  std::vector<const Trial*> pool;
  for (const Trial& t : trials) {
    // A trial without a true peak counts as acceptable.
    if (!t.true_peak_db || *t.true_peak_db <= -0.95) pool.push_back(&t);
  }
  if (pool.empty()) {
    for (const Trial& t : trials) pool.push_back(&t);
  }
  if (pool.empty()) return std::nullopt;
  double best = std::abs(pool.front()->lufs - target);
  for (const Trial* t : pool) best = std::min(best, std::abs(t->lufs - target));
  const Trial* kept = nullptr;
  for (const Trial* t : pool) {
    // The closest trial always passes this test, so `kept` is set by the end of the loop.
    if (std::abs(t->lufs - target) > best + 0.3) continue;
    if (kept == nullptr || t->output - t->threshold < kept->output - kept->threshold) kept = t;
  }
  return *kept;
}

// Only the trial copy changes during the search; the plan gets at most one limiter edit and one
// multiband edit, made from the kept trial.
RuleResult rule_loudness(PlanState& state, Builder& b) {
  if (master_locked(state)) {
    state.plan.skipped.emplace_back("loudness：主输出被锁定");
    return {};
  }
  const auto& slots = b.project.mixer.master->effects;
  const model::EffectSlot* limiter_slot = first_enabled(slots, K::Limiter);
  if (limiter_slot == nullptr) {
    state.plan.skipped.emplace_back("loudness：主输出没有限幅器（加上 master 规则）");
    return {};
  }
  const std::size_t limiter_at = *slot_index(slots, limiter_slot);
  // A copy, as are the multiband's values below: the ids and starting values are still used after
  // `b.apply` has changed the chain.
  const model::EffectSlot limiter = *limiter_slot;
  std::optional<model::EffectSlot> multiband;
  bool saturation_between = false;
  // Only enabled effects before the limiter count, because only they feed it. Saturation matters
  // once a multiband has come first, since the multiband's output gain then drives it too; this
  // raises the threshold floor to −12.
  for (std::size_t i = 0; i < limiter_at; ++i) {
    const model::EffectSlot& s = slots[i];
    if (!s.enabled) continue;
    if (!multiband && s.kind == K::Multiband)
      multiband = s;
    else if (multiband && s.kind == K::Saturation)
      saturation_between = true;
  }
  LoudnessStart start;
  start.threshold = limiter.param("threshold").value_or(-1.0f);
  start.ceiling = limiter.param("ceiling").value_or(-1.0f);
  start.output = multiband ? multiband->param("output").value_or(0.0f) : 0.0;
  start.has_multiband = multiband.has_value();
  start.threshold_floor = saturation_between ? -12.0 : -24.0;
  const double goal = target(state.options.style);

  // Each trial writes its threshold, ceiling and, with a multiband, output over those of the trial
  // before, so one copy serves all of them. The ids come from `b.project`, so `scratch` must hold
  // the same slots.
  model::Project trial_copy = state.scratch;
  std::vector<analyze::Frame> clean;
  const TrialRender render_trial = [&](double t, double c, double g) -> std::expected<Measured, std::string> {
    auto set = model::apply(
        trial_copy,
        op::SetEffect{limiter.id, std::nullopt,
                      params({{"threshold", static_cast<float>(t)}, {"ceiling", static_cast<float>(c)}})});
    if (!set) return std::unexpected(set.error().debug());
    if (multiband) {
      auto out = model::apply(trial_copy, op::SetEffect{multiband->id, std::nullopt,
                                                        params({{"output", static_cast<float>(g)}})});
      if (!out) return std::unexpected(out.error().debug());
    }
    if (state.backend == nullptr) return std::unexpected(std::string("渲染失败：没有音频后端"));
    auto rendered =
        render(*state.backend, trial_copy, engine::RenderRange{}, false, state.options.renders.get());
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    // The meters take NaN and infinities as silence; the mix is read in pieces.
    analyze::loudness::Meter meter((*rendered)->sample_rate);
    for_each_piece(StemFrames((*rendered)->mix, *rendered), [&](analyze::Frames piece) {
      clean.assign(piece.begin(), piece.end());
      for (auto& f : clean)
        f = analyze::Frame{static_cast<float>(finite_or_zero(f.left)),
                           static_cast<float>(finite_or_zero(f.right))};
      meter.add(clean);
    });
    const auto stats = meter.finish();
    return Measured{stats.integrated_lufs, stats.true_peak_db};
  };
  auto trials = loudness_trials(start, goal, render_trial);
  if (!trials) return std::unexpected(std::move(trials.error()));
  const std::optional<Trial> kept = keep_trial(*trials, goal);

  // Without a kept trial, for instance when the mix has no measurable loudness, the starting
  // values stand and no edit follows.
  const double t = kept ? kept->threshold : start.threshold;
  const double c = kept ? kept->ceiling : start.ceiling;
  const double g = kept ? kept->output : start.output;
  // An exact comparison works here, because the first trial carries the starting values through
  // unchanged.
  if (t != start.threshold || c != start.ceiling) {
    auto r = b.apply(
        op::SetEffect{limiter.id, std::nullopt,
                      params({{"threshold", static_cast<float>(t)}, {"ceiling", static_cast<float>(c)}})});
    if (!r) return r;
    b.changes.push_back(fmt::format("master：限幅器 {} 阈值 {:+.1f} → {:+.1f} dB，上限 {:+.1f} → {:+.1f} dB",
                                    limiter.id.text(), start.threshold, t, start.ceiling, c));
  }
  if (multiband && g != start.output) {
    auto r = b.apply(op::SetEffect{multiband->id, std::nullopt, params({{"output", static_cast<float>(g)}})});
    if (!r) return r;
    b.changes.push_back(
        fmt::format("master：多段压缩 {} 输出 {:+.1f} → {:+.1f} dB", multiband->id.text(), start.output, g));
  }
  if (kept) {
    b.changes.push_back(fmt::format(
        "预计 {:.1f} LUFS（目标 {:.0f}），真峰值 {}", kept->lufs, goal,
        kept->true_peak_db ? fmt::format("{:.1f} dBTP", *kept->true_peak_db) : std::string("n/a")));
    // The edits stay in the plan even when the goal is missed by more than 1 LU; the line in
    // `skipped` only tells the user how far it got.
    if (std::abs(kept->lufs - goal) > 1.0) {
      state.plan.skipped.push_back(
          fmt::format("loudness：只到了 {:.1f} LUFS（目标 {:.0f}）", kept->lufs, goal));
    }
    state.plan.expected_lufs = round1(kept->lufs);
    if (kept->true_peak_db) state.plan.expected_true_peak_db = round1(*kept->true_peak_db);
  }
  b.names.emplace_back(kMasterName);
  return {};
}

}  // namespace tavrin::agent::mix
