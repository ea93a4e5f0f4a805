/*
 * Judges a measured mix against the rules of a style and phrases what it finds as findings, each a
 * reason in words plus tool calls that would mend it. `check` lists the strips, works out their
 * ratio errors and maskings, then runs the master, strip and pair passes, which append to one
 * findings list through a shared `Ctx`; sorting by severity comes last. The project and the
 * measurement are read through const references, so a fix is a JSON description of a call and
 * nothing is applied here. `text` and `to_json` turn the finished `Check` into a report for
 * reading and one for programs.
 */
#include "agent/mix/mix_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tavrin::agent::mix {
namespace {

using K = model::EffectKind;

// A locked strip is still judged and reported; this note ends the reason so that the reader knows
// the assist step will pass it by.
constexpr std::string_view kLockNote = "（这条轨被锁定了，mix_assist 不会动它）";

// An absent measurement stays absent instead of turning into 0, which would read as a real level.
std::optional<double> r1(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return round1(*v);
}
std::optional<double> r2(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return round2(*v);
}

std::array<double, 5> shares(const analyze::AudioReport& r) {
  std::array<double, 5> out{};
  for (std::size_t i = 0; i < 5; ++i) out[i] = round2(r.bands[i].share);
  return out;
}

// JSON has no NaN or infinity, so both become null, the same as a missing value. Plain doubles
// convert to the optional parameter and get the same check.
Json number(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// The spec arrives at run time, hence `fmt::runtime`: the compiler does not check it, and one that
// does not suit a double throws when the value is present.
std::string opt_text(const std::optional<double>& v, std::string_view spec) {
  if (!v) return "n/a";
  return fmt::format(fmt::runtime(spec), *v);
}

// Tools and reports count strips from 1, the project's vectors from 0: index 0 goes out as track
// 1.
Json track_number(std::size_t index) {
  return static_cast<std::uint64_t>(index + 1);
}

// Empty for an unlocked strip, so the messages can append it without a condition.
std::string lock_note(const Strip& s) {
  return s.locked ? std::string(kLockNote) : std::string();
}

// What the passes share. It holds references, so the strips and the findings list in `check` must
// outlive it; `findings` is the list inside the result itself.
struct Ctx {
  const model::Project& project;
  const Measurement& measurement;
  const std::vector<Strip>& strips;
  Style style;
  std::vector<Finding>& findings;
};

void add(Ctx& c, std::string rule, Severity sev, std::vector<std::string> strips, std::string reason,
         std::vector<Json> fix) {
  // The braces follow the field order of `Finding`, not the parameter order above. Rule and reason
  // are both strings, so swapping them would still compile.
  c.findings.push_back(Finding{std::move(strips), std::move(reason), std::move(fix), std::move(rule), sev});
}

// Rules for the master strip. They are tested independently, so one master can collect several
// findings. The first enabled limiter decides the shape of the fixes: with one, its parameters are
// moved; without one, a new limiter is appended to the chain. A disabled limiter counts as none.
void master_findings(Ctx& c) {
  const model::MixerTrack& master = *c.project.mixer.master;
  const auto& rep = c.measurement.master;
  const auto& chain = master.effects;
  const model::EffectSlot* limiter = first_enabled(chain, K::Limiter);
  const std::vector<std::string> who = {"master"};
  const auto [low, high] = window(c.style);
  const double tgt = target(c.style);
  const auto tp = rep.loudness.true_peak_db;
  const auto clipped = rep.clipping.clipped_samples;
  // Either sign is enough. A missing true peak does not trip the rule by itself, and when clipped
  // samples do, the peak prints as n/a.
  if (clipped > 0 || (tp && *tp > -1.0)) {
    std::string reason = fmt::format(
        "主输出真峰值 {} dBTP{}：超过 -1 dBTP，转码（M4A、流媒体）和外放会失真。主输出最后放一个上限 −1 dB "
        "的限幅器，太响的轨先降推子",
        opt_text(tp, "{:+.1f}"), clipped > 0 ? fmt::format("，{} 个采样削波", clipped) : std::string());
    std::vector<Json> fix;
    if (limiter) {
      // The ceiling comes down by the measured overshoot, as the loudness rule moves it; a ceiling already
      // below -1 that still lets the peak through comes down further, never back up.
      const double ceiling = limiter->param("ceiling").value_or(-1.0f);
      fix.push_back(set_param_step(limiter->id, "ceiling", lowered_ceiling(ceiling, tp, false)));
    } else {
      fix.push_back(with_effect(chain, "master", K::Limiter, params({{"ceiling", -1}})));
    }
    fix.push_back(assist_step("gain"));
    fix.push_back(assist_step("master"));
    add(c, "clipping", Severity::Problem, who, std::move(reason), std::move(fix));
  }
  // The style's window gets 1 LU of slack on both sides: for a window of −16…−14 LUFS, −16.8
  // passes and −17.2 is reported.
  if (const auto l = rep.loudness.integrated_lufs; l && (*l < low - 1 || *l > high + 1)) {
    // Positive when the song is too quiet, negative when it is too loud.
    const double d = tgt - *l;
    std::string reason = fmt::format(
        "整体响度 {:.1f} LUFS，{} 的目标是 {:.0f}…{:.0f} LUFS（差 {:+.1f} "
        "LU）。用主输出限幅器的阈值推响度，不要推推子",
        *l, style_name(c.style), low, high, d);
    std::vector<Json> fix;
    if (limiter) {
      // The threshold moves against the missing loudness. With a target of −14, a reading of −18
      // and a threshold of −3, d is 4 and the threshold becomes −7. At −10 LUFS the sum would be
      // +1, which the clamp holds at 0.
      const double t = round1(std::clamp(limiter->param("threshold").value_or(-1.0f) - d, -24.0, 0.0));
      fix.push_back(set_param_step(limiter->id, "threshold", t));
    } else {
      // A new limiter is reckoned from a threshold of 0, in whole dB: 4.3 LU missing gives −4. A
      // song that is too loud gives a positive value, clamped to 0, so the added limiter starts at
      // the top of its range.
      const float t = static_cast<float>(std::round(std::clamp(-d, -24.0, 0.0)));
      fix.push_back(with_effect(chain, "master", K::Limiter, params({{"threshold", t}, {"ceiling", -1}})));
    }
    fix.push_back(assist_step("loudness"));
    // Severity is measured from the target, not from the edge of the window: more than 3 LU away
    // in either direction is a problem.
    add(c, "loudness", std::abs(*l - tgt) > 3 ? Severity::Problem : Severity::Suggestion, who,
        std::move(reason), std::move(fix));
  }
  // Loud styles are exempt, since a low crest belongs to them. A missing crest is skipped, and
  // exactly 6 dB passes.
  if (const auto crest = rep.crest_db; crest && !is_loud(c.style) && *crest < 6.0) {
    std::string reason = fmt::format(
        "峰均比只有 {:.1f} dB：压得很死，{} 风格一般留 8 dB 以上。少压一点（提高限幅器阈值、减小多段的深度）",
        *crest, style_name(c.style));
    std::vector<Json> fix;
    // Without an enabled limiter there is nothing to relax, and the finding goes out with an empty
    // fix list.
    if (limiter) {
      fix.push_back(set_param_step(limiter->id, "threshold",
                                   round1(limiter->param("threshold").value_or(-1.0f) + 3.0)));
    }
    add(c, "dynamics", Severity::Info, who, std::move(reason), std::move(fix));
  }
  // A locked master is not offered a new chain, though the rules above still report on it.
  if (!master.mix_lock && !master_chain_ok(chain, c.style)) {
    const auto target_chain = master_chain(c.style);
    // Effects whose kind is not part of the target chain are kept, in order and with their enabled
    // state, ahead of the new ones. Kinds that are part of it are left out here and added below
    // with fresh settings, so no kind of the chain appears twice.
    Json effects = Json::array();
    for (const auto& s : chain) {
      if (std::find(target_chain.begin(), target_chain.end(), s.kind) == target_chain.end()) {
        effects.push_back(effect_arg(s.kind, s.params, s.enabled));
      }
    }
    // The push order is the signal order: EQ, multiband, saturation for loud styles, limiter. The
    // limiter must stay last so that nothing after it can raise the peaks again. The EQ settings
    // depend on how much energy the second and fifth bands hold.
    effects.push_back(effect_arg(K::Eq, master_eq_params(rep.bands[1].share, rep.bands[4].share), true));
    effects.push_back(effect_arg(K::Multiband, glue_multiband_params(), true));
    if (is_loud(c.style)) effects.push_back(effect_arg(K::Saturation, tape_saturation_params(), true));
    effects.push_back(effect_arg(K::Limiter, params({{"ceiling", -1}}), true));
    Json call = Json::object();
    call["tool"] = "set_effects";
    call["track"] = "master";
    call["effects"] = std::move(effects);
    std::string reason =
        is_loud(c.style)
            ? fmt::format(
                  "主输出的效果链不是 EQ → 多段压缩 → 饱和（软削波）→ "
                  "限幅器：成品混音的母带链按这个顺序，限幅器永远最后；{} 要到 {:.0f} LUFS "
                  "以上，限幅器前要有软削波",
                  style_name(c.style), low)
            : std::string(
                  "主输出的效果链不是 EQ → 多段压缩 → 限幅器：成品混音的母带链按这个顺序，限幅器永远最后");
    add(c, "master", Severity::Suggestion, who, std::move(reason), {std::move(call), assist_step("master")});
  }
  const auto& le = c.measurement.master_low_end;
  // The level gate keeps nearly silent lows from being judged by their side/mid ratio: at −45 dB
  // nothing is reported however wide they are, while −30 dB with a ratio of −10 dB is. Missing
  // readings skip the rule.
  if (le.level_db && *le.level_db > -40.0 && le.side_to_mid_db && *le.side_to_mid_db > -15.0) {
    add(c, "mono_low", Severity::Suggestion, who,
        fmt::format("整首歌 120 Hz 以下不是单声道（侧/中 {:+.1f} dB）：低频要单声道，外放和俱乐部才稳",
                    *le.side_to_mid_db),
        {with_effect(chain, "master", K::Width, params({{"mono_bass", 1}, {"mono_freq", 120}}))});
  }
}

// How much louder or quieter than the kick (the balance's reference) the style wants a strip of this role,
// in words.
std::string expected_offset(Role role, Style style) {
  const double d = role_offset(role, style);
  if (d > 0) return fmt::format("响 {:.0f} LU", d);
  if (d < 0) return fmt::format("轻 {:.0f} LU", -d);
  return "一样响";
}

// One `set_mixer` step that changes a single key. `index` counts from 0 and is converted here, so
// callers must not add 1 themselves.
Json set_mixer(std::size_t index, std::string_view key, Json value) {
  Json j = Json::object();
  j["tool"] = "set_mixer";
  j["track"] = track_number(index);
  j[std::string(key)] = std::move(value);
  return j;
}

// Rules for one strip, each tested independently. The caller has already left out muted strips,
// routing roles and strips without a measurement. `line` supplies the rounded ratio error; the
// other readings come unrounded from `m`.
void strip_findings(Ctx& c, const Strip& s, const StripMeasure& m, const StripLine& line) {
  const model::MixerTrack& t = *c.project.mixer.tracks[s.index];
  const std::string L = strip_label(s);
  const std::string N = lock_note(s);
  const Json n = track_number(s.index);
  const bool low = is_low_role(s.role);
  const std::string_view role = role_label(s.role);
  // 1. gain
  if (const auto e = line.ratio_error_lu; e && std::abs(*e) > 3.0) {
    // Up to 3 LU either way counts as balanced. A strip without a ratio error is not judged for
    // gain.
    std::string reason = fmt::format(
        "{} {} 比目标比例{} {:.1f} LU（{}应比参考轨{}）{}", L,
        m.report.loudness.integrated_lufs ? fmt::format("{:.1f} LUFS", *m.report.loudness.integrated_lufs)
                                          : std::string("n/a"),
        *e > 0 ? "响" : "轻", std::abs(*e), role, expected_offset(s.role, c.style), N);
    // A positive error means too loud, so it is subtracted: a fader at −3 with an error of +4.2
    // goes to −7.2. A fader at 4 with an error of −5 would reach 9 and is held at 6.
    const double f = std::clamp(round1(static_cast<double>(t.fader_db) - *e), -60.0, 6.0);
    add(c, "gain", Severity::Suggestion, {L}, std::move(reason),
        {set_mixer(s.index, "fader_db", f), assist_step("gain")});
  }
  // 2. reverb and delay on the strip
  for (const auto& x : t.effects) {
    // Disabled slots are not reported. Each enabled reverb or delay gets a finding of its own.
    if (!x.enabled || (x.kind != K::Reverb && x.kind != K::Delay)) continue;
    // Compared by slot id, not by kind, so a strip with two reverbs loses just the one this
    // finding is about; the other stays in the list.
    Json rest = Json::array();
    for (const auto& o : t.effects) {
      if (o.id != x.id) rest.push_back(effect_arg(o.kind, o.params, o.enabled));
    }
    Json first = Json::object();
    first["tool"] = "set_effects";
    first["track"] = n;
    first["effects"] = std::move(rest);
    // For a low role the effect is removed without a send to replace it, so the rest of the loop
    // body, which builds that send, must be skipped.
    if (low) {
      add(c, "sends", Severity::Suggestion, {L},
          fmt::format("{} 是{}，插了{}（{}）：低频不加混响和延迟，会糊成一片。去掉{}", L, role,
                      wet_label(x.kind), x.id.text(), N),
          {std::move(first), assist_step("sends")});
      continue;
    }
    const double mix = x.param("mix").value_or(20.0f);
    // The send's target is the effect's label when the project has no send track for this kind,
    // and the track's number, counted from 1, when it has one.
    Json to = std::string(wet_label(x.kind));
    if (const auto send = send_track_for(c.project, x.kind)) to = track_number(*send);
    const float level = send_level_db(static_cast<float>(mix));
    Json send = Json::object();
    send["to"] = std::move(to);
    send["level_db"] = level;
    // The label is used twice, which needs numbered placeholders; fmt does not allow mixing them
    // with automatic ones, so an added argument needs a number too.
    add(c, "sends", Severity::Suggestion, {L},
        fmt::format("{0} 插了自己的{1}（{2}，mix "
                    "{3:.0f}%）：{1}放发送轨，各轨用发送量去送，空间统一、省资源、好调{4}",
                    L, wet_label(x.kind), x.id.text(), mix, N),
        {std::move(first), set_mixer(s.index, "sends", Json::array({std::move(send)})),
         assist_step("sends")});
  }
  // 3. low roles sending into reverb or delay
  if (low) {
    for (const auto& snd : t.sends) {
      // The bounds test must come before the lookup below, or a send to a strip that does not
      // exist would index past the vector. Sends at −60 dB or lower count as off; the negated
      // comparison also drops NaN.
      if (snd.to >= c.project.mixer.tracks.size() || !(snd.level_db > -60.0f)) continue;
      const auto& target_track = *c.project.mixer.tracks[snd.to];
      if (!holds_wet(target_track.effects)) continue;
      Json entry = Json::object();
      entry["to"] = track_number(snd.to);
      entry["remove"] = true;
      add(c, "sends", Severity::Suggestion, {L},
          fmt::format("{} 是{}，却发送到 m{} \"{}\"：底鼓和低音不进混响 / 延迟{}", L, role, snd.to + 1,
                      target_track.name, N),
          {set_mixer(s.index, "sends", Json::array({std::move(entry)})), assist_step("sends")});
    }
  }
  // 4. low cut
  const bool cut_role = s.role == Role::Snare || s.role == Role::Drums || s.role == Role::Music;
  const auto& b0 = m.report.bands[0];
  // Share and level are both needed. A faint strip can hold a large share of very little energy:
  // 30 % at −60 dBFS is left alone, 8 % at −35 dBFS is reported. A strip that already has a
  // high-pass is skipped.
  if (cut_role && !has_highpass(t.effects) && b0.share > 0.05 && b0.level_db && *b0.level_db > -50.0) {
    const float cutoff = low_cut_hz(s.role, s.lowest_note);
    add(c, "low_cut", Severity::Suggestion, {L},
        fmt::format("{} 不是低音，却有 {:.0f}% 的能量在 120 Hz 以下（{:.0f} dBFS）：和底鼓、低音抢低频。在 "
                    "{:.0f} Hz 高通{}",
                    L, b0.share * 100.0, *b0.level_db, cutoff, N),
        {with_effect(t.effects, n, K::Filter,
                     params({{"type", 1}, {"slope", 1}, {"cutoff", cutoff}, {"q", 0.707f}})),
         assist_step("low_cut")});
  }
  // 5. mono low end
  if (m.low_end.level_db && *m.low_end.level_db > -40.0 && m.low_end.side_to_mid_db &&
      *m.low_end.side_to_mid_db > -15.0 && !has_mono_bass(t.effects)) {
    std::vector<Json> fix = {
        with_effect(t.effects, n, K::Width, params({{"mono_bass", 1}, {"mono_freq", 120}}))};
    // A mono signal panned off centre is still unequal between left and right, so low roles are
    // also centred. Other roles keep their pan, as does a pan within 0.05 of the centre.
    if (low && std::abs(t.pan) > 0.05f) fix.push_back(set_mixer(s.index, "pan", 0));
    fix.push_back(assist_step("mono_low"));
    add(c, "mono_low", Severity::Suggestion, {L},
        fmt::format("{} 120 Hz 以下不是单声道（侧/中 {:+.1f} dB）：低频要单声道{}", L,
                    *m.low_end.side_to_mid_db, N),
        std::move(fix));
  }
  // 6. phase
  if (m.report.correlation && *m.report.correlation < -0.2) {
    // Here the fix is the narrower width alone; unlike the rules above it names no assist step.
    add(c, "phase", Severity::Problem, {L},
        fmt::format("{} 左右声道相关度 {:.2f}：接近反相，手机外放（单声道）会抵消掉。把宽度收窄", L,
                    *m.report.correlation),
        {with_effect(t.effects, n, K::Width, params({{"width", 50}}))});
  }
}

// The same three roles that get the low-cut rule. In a masking pair they are the ones that may be
// asked to give way.
bool other_role(Role r) {
  return r == Role::Snare || r == Role::Drums || r == Role::Music;
}

// A bass that sounds with the kick in the low band and does not get out of its way, judged as the plan's
// kick_bass rule judges it (`kick_bass_pairs`), so the assist step of the fix carries out what it suggests.
void kick_bass_findings(Ctx& c) {
  const KickBassPairs judged = kick_bass_pairs(c.strips, c.measurement, c.project);
  if (!judged.kick) {
    // No trigger kick was found. If kick and bass share an unmuted strip, that is worth telling,
    // because a sidechain needs two strips; otherwise there is nothing to report.
    const bool shared = std::any_of(c.strips.begin(), c.strips.end(),
                                    [](const Strip& s) { return s.role == Role::KickBass && !s.muted; });
    if (!shared) return;
    const auto it = std::find_if(c.strips.begin(), c.strips.end(),
                                 [](const Strip& s) { return s.role == Role::KickBass; });
    const std::string L = strip_label(*it);
    // The doubled braces print as single ones; fmt would otherwise take `{mixer_track}` for a
    // named argument. The fix list is empty, so the advice stands in the reason alone.
    add(c, "kick_bass", Severity::Info, {L},
        fmt::format("底鼓和低音在同一条混音轨 {} "
                    "上：没法让低音给底鼓让路。把它们分到不同的混音轨（set_channel {{mixer_track}}）",
                    L),
        {});
    return;
  }
  const Strip& K_ = c.strips[*judged.kick];
  const auto& kt = *c.project.mixer.tracks[K_.index];
  const StripMeasure* km = measure_of(c.measurement, K_.index);
  // Threshold and release depend on the kick's peak, its fader and the tempo, not on the bass, so
  // they are computed once for all pairs.
  const double t = sidechain_threshold_db(km->report.peak_db, kt.fader_db);
  const float r = sidechain_release_ms(c.project.tempo_bpm);
  for (const KickBassPair& pair : judged.pairs) {
    if (pair.ducking != BassDucking::Needed) continue;
    const Strip& S = c.strips[pair.bass];
    const auto& st = *c.project.mixer.tracks[S.index];
    const std::vector<std::string> who = {strip_label(K_), strip_label(S)};
    // `sidechain` names the trigger strip by its number counted from 1, as a float: a kick at
    // index 2 goes out as 3. An unknown level gap prints as +0.0.
    add(c, "kick_bass", Severity::Suggestion, who,
        fmt::format("{} 和 {} 在低频（20–120 Hz）同时响的时间占 {:.0f}%（底鼓比低音 {:+.1f} "
                    "dB）：互相掩蔽，底鼓不清楚。让低音在底鼓响时让开：低音上加侧链压缩器，触发源是底鼓",
                    who[0], who[1], round2(pair.low.overlap) * 100.0,
                    pair.low.mean_gap_db ? round1(*pair.low.mean_gap_db) : 0.0),
        {with_effect(st.effects, track_number(S.index), K::Compressor,
                     params({{"threshold", static_cast<float>(t)},
                             {"ratio", 6},
                             {"attack", 1},
                             {"release", r},
                             {"makeup", 0},
                             {"mix", 100},
                             {"sidechain", static_cast<float>(K_.index + 1)}})),
         assist_step("kick_bass")});
  }
}

// Rules for two strips that sound together. `check` also stores the maskings in its result, so the
// report can list pairs that are passed over here.
void pair_findings(Ctx& c) {
  kick_bass_findings(c);
  for (const auto& mk : maskings(c.strips, c.measurement)) {
    // In the low band only a kick and a bass count, judged above against the trigger kick.
    if (mk.band == "low") continue;
    const Strip& A = c.strips[mk.a];
    const Strip& B = c.strips[mk.b];
    // An unknown gap counts as 0 and so passes the 6 dB test below. With a larger gap, or with no
    // strip of the roles in `other_role`, the pair is passed over.
    const double g = mk.level_gap_db.value_or(0.0);
    const std::vector<std::string> who = {strip_label(A), strip_label(B)};
    if (std::abs(g) > 6.0 || !(other_role(A.role) || other_role(B.role))) continue;
    const StripMeasure* ma = measure_of(c.measurement, A.index);
    const StripMeasure* mb = measure_of(c.measurement, B.index);
    // The strip that gives way. If both have a role that may, it is the quieter one: with A at −18
    // and B at −22 LUFS, B is cut, and a tie also goes to B. An unmeasured loudness counts as −99,
    // hence as quieter. If just one has such a role, it is that one, whatever the levels.
    const Strip* C = nullptr;
    if (other_role(A.role) && other_role(B.role)) {
      const double la =
          ma && ma->report.loudness.integrated_lufs ? *ma->report.loudness.integrated_lufs : -99.0;
      const double lb =
          mb && mb->report.loudness.integrated_lufs ? *mb->report.loudness.integrated_lufs : -99.0;
      C = la < lb ? &A : &B;
    } else {
      C = other_role(A.role) ? &A : &B;
    }
    const auto& ct = *c.project.mixer.tracks[C->index];
    // A dip in either range silences the finding, whichever band the pair clashes in, so a strip
    // that has already been carved is not carved again.
    if (has_dip(ct.effects, 120, 500) || has_dip(ct.effects, 500, 2000)) continue;
    // Index into the report's bands. It selects both the shares quoted in the reason and the EQ
    // frequency, 250 Hz for low-mid and 1000 Hz otherwise, so the two stay in step.
    const std::size_t band = mk.band == "low-mid" ? 1 : 2;
    const double sa = ma ? ma->report.bands[band].share * 100.0 : 0.0;
    const double sb = mb ? mb->report.bands[band].share * 100.0 : 0.0;
    add(c, "masking", Severity::Suggestion, who,
        fmt::format("{} 和 {} 都集中在 {}（各占 {:.0f}% / {:.0f}%），同时响的时间占 {:.0f}%，响度差 {:+.1f} "
                    "dB：互相遮挡。在次要的 {} 上这一段挖 3 dB",
                    strip_label(A), strip_label(B), mk.band, sa, sb, mk.overlap * 100.0, g, strip_label(*C)),
        {with_effect(ct.effects, track_number(C->index), K::Eq,
                     params({{"b2_type", 1},
                             {"b2_freq", band == 1 ? 250.0f : 1000.0f},
                             {"b2_gain", -3},
                             {"b2_q", 1.4f}})),
         assist_step("masking")});
  }
}

}  // namespace

// Names for the JSON output, indexed by the enum's value: their order must match the declaration
// of `Severity`, and a new severity needs an entry in both tables. The views point at string
// literals and stay valid.
std::string_view severity_name(Severity s) noexcept {
  constexpr std::array<std::string_view, 3> names = {"problem", "suggestion", "info"};
  return names[static_cast<std::size_t>(s)];
}
std::string_view severity_text(Severity s) noexcept {
  constexpr std::array<std::string_view, 3> names = {"PROBLEM", "suggest", "info"};
  return names[static_cast<std::size_t>(s)];
}

// Limits `mix_assist` to the one rule named, so that carrying out a fix does not set off the other
// rules.
Json assist_step(std::string_view rule) {
  Json j = Json::object();
  j["tool"] = "mix_assist";
  j["rules"] = Json::array({std::string(rule)});
  return j;
}

// Writes an effect the way `set_effects` steps carry it. Parameters equal to their default are
// left out, so a missing key stands for the default; keys the kind does not describe are dropped.
// `enabled` is written just for a disabled effect.
Json effect_arg(model::EffectKind kind, const model::ParamMap& params, bool enabled) {
  Json p = Json::object();
  for (const model::ParamDesc& d : model::effect_params(kind)) {
    auto it = params.find(d.id);
    if (it == params.end() || it->second == d.default_value) continue;
    const float v = it->second;
    const double rounded = std::round(static_cast<double>(v));
    // A choice is stored as a number and written as its label: 1 becomes the second label. A value
    // outside the list falls through and is written as a number, which keeps the index in range.
    if (d.kind == model::ParamKind::Choice && rounded >= 0 &&
        rounded < static_cast<double>(d.choices.size())) {
      p[std::string(d.id)] = std::string(d.choices[static_cast<std::size_t>(rounded)]);
    } else if (std::isfinite(v) && std::trunc(v) == v) {
      // Whole values go out as integers, 120 rather than 120.0.
      p[std::string(d.id)] = static_cast<std::int64_t>(v);
    } else {
      // Widening a float brings stray digits along (1.4f reads as 1.39999998), so the value is
      // rounded before it is written. NaN and infinity become null.
      const double r = round2(static_cast<double>(v));
      p[std::string(d.id)] = std::isfinite(r) ? Json(r) : Json(nullptr);
    }
  }
  Json j = Json::object();
  j["kind"] = std::string(model::effect_kind_tag(kind));
  j["params"] = std::move(p);
  if (!enabled) j["enabled"] = false;
  return j;
}

// The step carries the whole chain, so the existing slots are copied first, disabled ones
// included, and the new effect goes last. A slot of the same kind is not replaced. `track` is JSON
// because it is either "master" or a number.
Json with_effect(std::span<const model::EffectSlot> slots, const Json& track, model::EffectKind kind,
                 const model::ParamMap& params) {
  Json effects = Json::array();
  for (const auto& s : slots) effects.push_back(effect_arg(s.kind, s.params, s.enabled));
  effects.push_back(effect_arg(kind, params, true));
  Json j = Json::object();
  j["tool"] = "set_effects";
  j["track"] = track;
  j["effects"] = std::move(effects);
  return j;
}

// Addresses the effect by id, so it needs no track or position. The value is written as given,
// without the rounding of `effect_arg`.
Json set_param_step(const model::EffectId& effect, std::string_view param, double value) {
  Json p = Json::object();
  p[std::string(param)] = value;
  Json j = Json::object();
  j["tool"] = "set_params";
  j["effect"] = effect.text();
  j["params"] = std::move(p);
  return j;
}

// The measurement must belong to this project, since strips and stems are matched by index. The
// master is judged first, then each strip, then the pairs; that order survives within a severity.
Check check(const model::Project& project, const Measurement& measurement, Style style,
            std::string style_reason) {
  const auto all = strips(project);
  const auto errors = ratio_errors(all, measurement.stems, style);
  Check out;
  out.masking = maskings(all, measurement);
  Ctx c{project, measurement, all, style, out.findings};
  master_findings(c);
  for (const auto& s : all) {
    const StripMeasure* m = measure_of(measurement, s.index);
    // A strip without a measurement gets neither a line nor strip findings.
    if (!m) continue;
    StripLine line;
    line.track = s.index + 1;
    line.name = s.name;
    line.role = s.role;
    line.locked = s.locked;
    line.muted = s.muted;
    line.lufs = r1(m->report.loudness.integrated_lufs);
    line.peak_db = r1(m->report.peak_db);
    line.crest_db = r1(m->report.crest_db);
    line.band_shares = shares(m->report);
    line.correlation = r2(m->report.correlation);
    // Below −50 dB the low end is too faint for its width to mean anything, and the field stays
    // empty. The mono rule uses its own, higher gate of −40 dB.
    if (m->low_end.level_db && m->low_end.side_to_mid_db && *m->low_end.level_db > -50.0) {
      line.low_side_db = round1(*m->low_end.side_to_mid_db);
    }
    for (const auto& [index, e] : errors) {
      if (index == s.index) {
        line.ratio_error_lu = round1(e);
        break;
      }
    }
    // Muted and routing strips keep their line in the report but are not judged. This must run
    // before the move below, because it reads `line`.
    if (!s.muted && !is_routing_role(s.role)) strip_findings(c, s, *m, line);
    out.strips.push_back(std::move(line));
  }
  pair_findings(c);
  // Relies on the enum running from problem to info. A stable sort keeps the order of the passes
  // among findings of equal severity.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.severity < b.severity; });
  const auto& rep = measurement.master;
  out.style = style;
  out.style_reason = std::move(style_reason);
  out.target_lufs = window(style);
  out.lufs = r1(rep.loudness.integrated_lufs);
  out.true_peak_db = r1(rep.loudness.true_peak_db);
  out.peak_db = r1(rep.peak_db);
  out.crest_db = r1(rep.crest_db);
  out.loudness_range_lu = r1(rep.loudness.loudness_range_lu);
  out.correlation = r2(rep.correlation);
  // Unlike the strips' value, the master's is taken without a level gate.
  out.low_side_db = r1(measurement.master_low_end.side_to_mid_db);
  out.clipped_samples = rep.clipping.clipped_samples;
  out.band_shares = shares(rep);
  return out;
}

namespace {

// Labels and shares are paired by position, so index i must mean the same band in both.
std::string band_text(const std::array<double, 5>& shares) {
  std::string out;
  for (std::size_t i = 0; i < 5; ++i) {
    if (i > 0) out += " | ";
    out += fmt::format("{} {:.0f}%", analyze::kBandInfo[i].label, shares[i] * 100.0);
  }
  return out;
}

// A share that is not finite becomes null in its place, so the array keeps five entries and the
// bands do not shift.
Json shares_json(const std::array<double, 5>& s) {
  Json a = Json::array();
  for (double v : s) a.push_back(number(v));
  return a;
}

}  // namespace

std::string text(const Check& c) {
  std::string out =
      fmt::format("style {}（{}）target {:.0f}…{:.0f} LUFS, true peak ≤ -1 dBTP", style_name(c.style),
                  c.style_reason, c.target_lufs.first, c.target_lufs.second);
  // Missing readings print as n/a, except the low end's side/mid, where a missing value prints as
  // "mono".
  out += fmt::format(
      "\nmaster: {} LUFS, true peak {} dBTP, peak {} dBFS, crest {} dB, LRA {} LU, correlation {}, low end "
      "side/mid {}, clipped samples {}",
      opt_text(c.lufs, "{:.1f}"), opt_text(c.true_peak_db, "{:.1f}"), opt_text(c.peak_db, "{:.1f}"),
      opt_text(c.crest_db, "{:.1f}"), opt_text(c.loudness_range_lu, "{:.1f}"),
      opt_text(c.correlation, "{:.2f}"),
      c.low_side_db ? fmt::format("{:+.1f} dB", *c.low_side_db) : std::string("mono"), c.clipped_samples);
  out += "\nbands: " + band_text(c.band_shares);
  for (const auto& s : c.strips) {
    out += fmt::format("\nm{} \"{}\" {}{}{}: {} LUFS (ratio {}), peak {}, crest {} | {} | corr {}{}", s.track,
                       s.name, role_label(s.role), s.locked ? " [locked]" : "", s.muted ? " [muted]" : "",
                       opt_text(s.lufs, "{:.1f}"),
                       s.ratio_error_lu ? fmt::format("{:+.1f} LU", *s.ratio_error_lu) : std::string("-"),
                       opt_text(s.peak_db, "{:.1f}"), opt_text(s.crest_db, "{:.1f}"),
                       band_text(s.band_shares), opt_text(s.correlation, "{:.2f}"),
                       s.low_side_db ? fmt::format(", low side {:+.1f} dB", *s.low_side_db) : std::string());
  }
  for (const auto& m : c.masking) {
    out += fmt::format("\nmasking: m{} × m{} in {}: together {:.0f}% of the time, gap {}", m.a + 1, m.b + 1,
                       m.band, m.overlap * 100.0,
                       m.level_gap_db ? fmt::format("{:+.1f} dB", *m.level_gap_db) : std::string("n/a"));
  }
  if (c.findings.empty()) {
    out += "\nfindings: none — no mixing rule is broken";
  } else {
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      const auto& f = c.findings[i];
      // Numbers follow the sorted order, problems first. The steps below are dumped on one line
      // with the `replace` handler: by default nlohmann's `dump` throws on invalid UTF-8, and one
      // bad byte in a text would cost the whole report.
      out += fmt::format("\n{}. [{}] {}: {}", i + 1, severity_text(f.severity), f.rule, f.reason);
      for (const auto& step : f.fix)
        out += "\n   fix: " + step.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  out += "\nneeds_human_listen: true（规则和数字只能说明技术上对不对，好不好听要人听）";
  return out;
}

// `a` and `b` go out as positions counted from 0, whereas `text` prints them plus 1: a pair of 0
// and 2 reads as m1 × m3 there. The strips' own `track` counts from 1 in both.
Json to_json(const Masking& m) {
  Json j = Json::object();
  j["a"] = static_cast<std::uint64_t>(m.a);
  j["b"] = static_cast<std::uint64_t>(m.b);
  j["band"] = m.band;
  j["overlap"] = number(m.overlap);
  j["level_gap_db"] = number(m.level_gap_db);
  j["b_ducks_db"] = number(m.b_ducks_db);
  return j;
}

// The keys are written even when a reading is missing, with null as the value, so a reader can
// rely on their presence. `revision` comes from the caller; a `Check` does not hold one.
Json to_json(const Check& c, std::uint64_t revision) {
  Json j = Json::object();
  j["style"] = std::string(style_name(c.style));
  j["style_reason"] = c.style_reason;
  j["target_lufs"] = Json::array({c.target_lufs.first, c.target_lufs.second});
  j["lufs"] = number(c.lufs);
  j["true_peak_db"] = number(c.true_peak_db);
  j["peak_db"] = number(c.peak_db);
  j["crest_db"] = number(c.crest_db);
  j["loudness_range_lu"] = number(c.loudness_range_lu);
  j["correlation"] = number(c.correlation);
  j["low_side_db"] = number(c.low_side_db);
  j["clipped_samples"] = c.clipped_samples;
  j["band_shares"] = shares_json(c.band_shares);
  Json strips = Json::array();
  for (const auto& s : c.strips) {
    Json o = Json::object();
    o["track"] = static_cast<std::uint64_t>(s.track);
    o["name"] = s.name;
    o["role"] = std::string(role_name(s.role));
    o["locked"] = s.locked;
    o["muted"] = s.muted;
    o["lufs"] = number(s.lufs);
    o["peak_db"] = number(s.peak_db);
    o["crest_db"] = number(s.crest_db);
    o["band_shares"] = shares_json(s.band_shares);
    o["correlation"] = number(s.correlation);
    o["low_side_db"] = number(s.low_side_db);
    o["ratio_error_lu"] = number(s.ratio_error_lu);
    strips.push_back(std::move(o));
  }
  j["strips"] = std::move(strips);
  Json masking = Json::array();
  for (const auto& m : c.masking) masking.push_back(to_json(m));
  j["masking"] = std::move(masking);
  Json findings = Json::array();
  for (const auto& f : c.findings) {
    Json o = Json::object();
    o["rule"] = f.rule;
    o["severity"] = std::string(severity_name(f.severity));
    o["strips"] = f.strips;
    o["reason"] = f.reason;
    o["fix"] = f.fix;
    findings.push_back(std::move(o));
  }
  j["findings"] = std::move(findings);
  j["revision"] = revision;
  // Set whatever the findings say, as in the last line of `text`: an empty list means that no rule
  // fired, not that the mix sounds good.
  j["needs_human_listen"] = true;
  return j;
}

}  // namespace tavrin::agent::mix
