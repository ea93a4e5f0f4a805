// The mixing graph of an installation.
#include "engine/schedule.hpp"

#include <algorithm>
#include <numeric>
#include <variant>

#include "engine/rtstate.hpp"

namespace tavrin::engine {

namespace {

// A rough cost of one sub-block of an effect of each kind, in units of about a thousand cycles, as the
// dense song measures them. Only the grouping of a chain into stages uses it.
double effect_cost(model::EffectKind kind) noexcept {
  using K = model::EffectKind;
  switch (kind) {
    case K::Eq:
      return 0.3;
    case K::Filter:
      return 2.4;
    case K::Delay:
      return 2.8;
    case K::Reverb:
      return 6.5;
    case K::Distortion:
      return 10.0;
    case K::Compressor:
      return 3.3;
    case K::Limiter:
      return 3.5;
    case K::Timefx:
      return 8.0;
    case K::Multiband:
      return 13.0;
    case K::Saturation:
      return 7.7;
    case K::Width:
      return 2.4;
    case K::Transient:
    case K::Sweeten:
    case K::Volshaper:
      return 3.0;
  }
  return 3.0;
}
// The most cost one stage of a chain gathers: about half of what one thread of eight mixes per
// sub-block of a dense song. Every stage taken costs a few atomic operations and, when another thread
// takes it, its state moving between caches; an EQ alone in its stage spends more on that than on its
// frames.
constexpr double stage_cost = 12.0;

// The stages of a schedule whose nodes are in place (`pos`: each strip's place in the routing order).
void build_stages(MixSchedule& out, const Plan& plan, const std::vector<ChannelRt>& channels, std::size_t n,
                  const std::vector<std::size_t>& pos, const std::vector<EffectRt>& effects) {
  const std::size_t nchannels = channels.size();
  using Stage = MixSchedule::Stage;
  using Wait = MixSchedule::Wait;
  constexpr std::uint32_t none = MixSchedule::no_stage;
  out.channel_stage.assign(nchannels, none);
  out.effect_stage.assign(effects.size(), none);
  out.strip_tail.assign(n, none);
  out.late_key.assign(effects.size(), 0);
  std::vector<std::vector<Wait>> waits;
  out.channel_parts.assign(nchannels, 0);
  out.channel_in_head.assign(nchannels, 0);
  // A sampler's sub-block costs less than handing it from one stage to another: it runs in the first stage
  // of its destination (unless its voices render in parts).
  const auto in_head = [&](std::uint16_t c) {
    const bool cheap = c < plan.channels.size() && std::holds_alternative<SampleKey>(plan.channels[c].key) &&
                       channels[c].part_count == 0;
    out.channel_in_head[c] = cheap ? 1 : 0;
    return cheap;
  };
  const auto add = [&](Stage st) {
    out.stages.push_back(st);
    waits.emplace_back();
    return static_cast<std::uint32_t>(out.stages.size() - 1);
  };
  // A channel's stage, after those of its instrument's parts, which it waits for.
  const auto add_channel = [&](Stage st) {
    const std::uint16_t parts = channels[st.index].part_count;
    out.channel_parts[st.index] = parts;
    std::vector<Wait> on_parts;
    for (std::uint16_t k = 0; k < parts; ++k) {
      Stage part = st;
      part.part = k;
      on_parts.push_back({add(part), 1});
    }
    const std::uint32_t s = add(st);
    waits[s] = std::move(on_parts);
    return s;
  };
  for (std::uint32_t i = 0; i < out.nodes.size(); ++i) {
    const MixSchedule::Node& node = out.nodes[i];
    if (node.kind == MixSchedule::Kind::Channel) {
      if (in_head(node.index)) continue;
      Stage st;
      st.kind = node.kind;
      st.index = node.index;
      st.node = i;
      out.channel_stage[node.index] = add_channel(st);
      continue;
    }
    // A lone channel gets a stage of its own too (a sampler runs in the strip's first stage).
    if (node.own_channels)
      for (std::uint32_t k = node.inputs_begin; k < node.inputs_end; ++k) {
        if (in_head(out.inputs[k])) continue;
        Stage st;
        st.kind = MixSchedule::Kind::Channel;
        st.index = out.inputs[k];
        st.node = i;
        out.channel_stage[st.index] = add_channel(st);
      }
    const bool master = node.kind == MixSchedule::Kind::Master;
    const std::vector<std::uint16_t>& chain = master ? plan.master.effects : plan.strips[node.index].effects;
    // The chain in runs of effects, each run as long as its cost stays within `stage_cost` (an effect
    // that costs more has a stage of its own).
    const auto cost = [&](std::size_t f) {
      const std::uint16_t e = chain[f];
      return e < plan.effects.size() && plan.effects[e].enabled ? effect_cost(plan.effects[e].kind) : 0.0;
    };
    std::uint32_t first = none, prev = none;
    // (An empty chain is one stage too, with no effect.)
    std::size_t begin = 0;
    do {
      std::size_t end = std::min(begin + 1, chain.size());
      for (double sum = end > begin ? cost(begin) : 0.0; end < chain.size() && sum + cost(end) <= stage_cost;
           ++end)
        sum += cost(end);
      Stage st;
      st.kind = node.kind;
      st.index = node.index;
      st.node = i;
      st.head = begin == 0;
      st.tail = end == chain.size();
      st.fx_begin = static_cast<std::uint16_t>(begin);
      st.fx_end = static_cast<std::uint16_t>(end);
      begin = end;
      const std::uint32_t s = add(st);
      if (prev != none) waits[s].push_back({prev, 1});
      if (first == none) {
        first = s;
        for (std::uint32_t k = node.inputs_begin; k < node.inputs_end; ++k)
          if (out.channel_in_head[out.inputs[k]] != 0) out.channel_stage[out.inputs[k]] = s;
      }
      prev = s;
      for (std::size_t f = st.fx_begin; f < st.fx_end; ++f)
        if (chain[f] < effects.size()) out.effect_stage[chain[f]] = s;
    } while (begin < chain.size());
    if (master) {
      out.master_head = first;
      out.master_tail = prev;
    } else {
      out.strip_tail[node.index] = prev;
    }
  }
  // What the first stage of each strip (and the master) reads: its channels, the strips feeding it.
  for (std::uint32_t s = 0; s < out.stages.size(); ++s) {
    const Stage& st = out.stages[s];
    if (!st.head) continue;
    const MixSchedule::Node& node = out.nodes[st.node];
    for (std::uint32_t k = node.inputs_begin; k < node.inputs_end; ++k)
      if (const std::uint32_t c = out.channel_stage[out.inputs[k]]; c != none && c != s)
        waits[s].push_back({c, 1});
    for (std::uint32_t k = node.feeds_begin; k < node.feeds_end; ++k)
      waits[s].push_back({out.strip_tail[out.feeds[k].strip], 1});
  }
  // Sidechains: the key's tap of the same sub-block when the key comes first; otherwise the one before,
  // in the key's own buffer, which the key then overwrites only after the reader has read it.
  for (std::size_t e = 0; e < effects.size(); ++e) {
    const std::uint32_t reader = out.effect_stage[e];
    const std::uint16_t key = effects[e].sidechain;
    if (reader == none || key >= n) continue;
    const Stage& st = out.stages[reader];
    const std::uint32_t tail = out.strip_tail[key];
    const bool master = st.kind == MixSchedule::Kind::Master;
    if (tail != none && !master && key != st.index && pos[key] < pos[st.index]) {
      waits[reader].push_back({tail, 1});
      continue;
    }
    out.late_key[e] = 1;
    if (tail == none || tail == reader) continue;
    if (master) {
      waits[reader].push_back({tail, 1});
      out.late_key[e] = 0;
      continue;
    }
    waits[reader].push_back({tail, 0});
    waits[tail].push_back({reader, 1});
  }
  for (std::uint32_t s = 0; s < out.stages.size(); ++s) {
    auto& w = waits[s];
    std::sort(w.begin(), w.end(), [](const Wait& a, const Wait& b) {
      return a.stage != b.stage ? a.stage < b.stage : a.ahead > b.ahead;
    });
    w.erase(std::unique(w.begin(), w.end(), [](const Wait& a, const Wait& b) { return a.stage == b.stage; }),
            w.end());
    out.stages[s].waits_begin = static_cast<std::uint32_t>(out.waits.size());
    out.waits.insert(out.waits.end(), w.begin(), w.end());
    out.stages[s].waits_end = static_cast<std::uint32_t>(out.waits.size());
  }
  out.width = std::max<std::size_t>(out.stages.size(), 1);
}

}  // namespace

MixSchedule build_schedule(const Plan& plan, const std::vector<ChannelRt>& channels,
                           const std::vector<TrackRt>& strips, const std::vector<EffectRt>& effects) {
  const std::size_t n = strips.size();
  constexpr std::size_t absent = SIZE_MAX;
  // Position of each strip in the routing order (strips outside it are not processed).
  std::vector<std::size_t> pos(n, absent);
  std::vector<std::uint16_t> order;
  for (const std::uint16_t s : plan.order)
    if (s < n && s < plan.strips.size() && pos[s] == absent) {
      pos[s] = order.size();
      order.push_back(s);
    }
  const auto dest_of = [&](std::uint16_t d) { return d < n ? std::size_t{d} : n; };  // n: the master

  // Channels by destination, in index order.
  std::vector<std::vector<std::uint16_t>> inputs(n + 1);
  for (std::size_t c = 0; c < channels.size(); ++c)
    inputs[dest_of(channels[c].dest)].push_back(static_cast<std::uint16_t>(c));

  // Nodes in a first order: channel nodes, strips in routing order, the master.
  struct Draft {
    MixSchedule::Node node;
    std::vector<std::size_t> deps;
    std::vector<MixSchedule::Feed> feeds;
    std::size_t level = 0;
  };
  std::vector<Draft> drafts;
  std::vector<std::size_t> strip_node(n, absent);
  std::vector<std::vector<std::size_t>> channel_nodes(n + 1);
  for (std::size_t d = 0; d <= n; ++d) {
    if (d < n && pos[d] == absent) continue;
    if (inputs[d].size() < 2) continue;  // a lone channel runs inside its destination's node
    for (const std::uint16_t c : inputs[d]) {
      Draft dr;
      dr.node.kind = MixSchedule::Kind::Channel;
      dr.node.index = c;
      channel_nodes[d].push_back(drafts.size());
      drafts.push_back(std::move(dr));
    }
  }
  const auto add_sink = [&](MixSchedule::Kind kind, std::size_t d) {
    Draft dr;
    dr.node.kind = kind;
    dr.node.index = static_cast<std::uint16_t>(d < n ? d : 0);
    dr.node.own_channels = channel_nodes[d].empty();
    dr.deps = channel_nodes[d];
    drafts.push_back(std::move(dr));
    return drafts.size() - 1;
  };
  for (const std::uint16_t s : order) strip_node[s] = add_sink(MixSchedule::Kind::Strip, s);
  const std::size_t master = add_sink(MixSchedule::Kind::Master, n);

  // Signals: a strip sums what the strips before it in routing order send or route to it (later ones
  // reach it only in the next sub-block, that is never: its bus starts empty each time).
  for (const std::uint16_t src : order) {
    const TrackRt& t = strips[src];
    for (std::size_t k = 0; k < t.sends.size(); ++k) {
      const std::uint16_t to = t.sends[k].target;
      if (to >= n || pos[to] == absent || pos[to] <= pos[src]) continue;
      drafts[strip_node[to]].feeds.push_back({src, static_cast<std::uint16_t>(k)});
      drafts[strip_node[to]].deps.push_back(strip_node[src]);
    }
    const std::size_t to = dest_of(t.output);
    if (to == n) {
      drafts[master].feeds.push_back({src, no_index});
    } else if (pos[to] != absent && pos[to] > pos[src]) {
      drafts[strip_node[to]].feeds.push_back({src, no_index});
      drafts[strip_node[to]].deps.push_back(strip_node[src]);
    }
  }
  // Sidechains: a strip reads its key strip's tap of this sub-block when the key comes first, and the tap
  // of the previous one otherwise (then the key strip must not overwrite it before it was read).
  for (const std::uint16_t s : order) {
    if (s >= plan.strips.size()) continue;
    for (const std::uint16_t k : plan.strips[s].effects) {
      if (k >= effects.size()) continue;
      const std::uint16_t key = effects[k].sidechain;
      if (key >= n || pos[key] == absent || key == s) continue;
      if (pos[key] < pos[s])
        drafts[strip_node[s]].deps.push_back(strip_node[key]);
      else
        drafts[strip_node[key]].deps.push_back(strip_node[s]);
    }
  }
  // The master comes after everything.
  for (std::size_t i = 0; i < drafts.size(); ++i)
    if (i != master) drafts[master].deps.push_back(i);

  // Levels (every dependency points to an earlier draft or, for a sidechain's reader, to a strip earlier
  // in routing order: one pass in draft order settles them, as strips come in routing order).
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    for (const std::size_t d : drafts[i].deps)
      drafts[i].level = std::max(drafts[i].level, drafts[d].level + 1);
  }
  std::vector<std::size_t> perm(drafts.size());
  std::iota(perm.begin(), perm.end(), std::size_t{0});
  std::stable_sort(perm.begin(), perm.end(),
                   [&](std::size_t a, std::size_t b) { return drafts[a].level < drafts[b].level; });
  std::vector<std::uint32_t> where(drafts.size());
  for (std::size_t i = 0; i < perm.size(); ++i) where[perm[i]] = static_cast<std::uint32_t>(i);

  MixSchedule out;
  std::size_t width = 1, run = 0;
  for (std::size_t i = 0; i < perm.size(); ++i) {
    Draft& dr = drafts[perm[i]];
    run = (i > 0 && drafts[perm[i - 1]].level == dr.level) ? run + 1 : 1;
    width = std::max(width, run);
    MixSchedule::Node node = dr.node;
    std::sort(dr.deps.begin(), dr.deps.end());
    dr.deps.erase(std::unique(dr.deps.begin(), dr.deps.end()), dr.deps.end());
    node.deps_begin = static_cast<std::uint32_t>(out.deps.size());
    for (const std::size_t d : dr.deps) out.deps.push_back(where[d]);
    node.deps_end = static_cast<std::uint32_t>(out.deps.size());
    node.feeds_begin = static_cast<std::uint32_t>(out.feeds.size());
    out.feeds.insert(out.feeds.end(), dr.feeds.begin(), dr.feeds.end());
    node.feeds_end = static_cast<std::uint32_t>(out.feeds.size());
    node.inputs_begin = node.inputs_end = static_cast<std::uint32_t>(out.inputs.size());
    if (node.kind != MixSchedule::Kind::Channel) {
      const auto& ins = inputs[node.kind == MixSchedule::Kind::Master ? n : node.index];
      out.inputs.insert(out.inputs.end(), ins.begin(), ins.end());
      node.inputs_end = static_cast<std::uint32_t>(out.inputs.size());
    }
    out.nodes.push_back(node);
  }
  out.level_width = width;
  build_stages(out, plan, channels, n, pos, effects);
  return out;
}

MixPipe::MixPipe(const MixSchedule& schedule, std::size_t channels, const std::vector<TrackRt>& strips) {
  std::uint32_t count = 0;
  const auto ring = [&] {
    const std::uint32_t at = count;
    count += depth;
    return at;
  };
  for (std::size_t c = 0; c < channels; ++c) channel_ring.push_back(ring());
  for (std::size_t s = 0; s <= strips.size(); ++s) bus_ring.push_back(ring());
  for (const TrackRt& t : strips) {
    send_ring.push_back(count);
    for (std::size_t k = 0; k < t.sends.size(); ++k) ring();
    tap_ring.push_back(t.sidechain_source ? ring() : 0);
  }
  blocks.assign(count, Block{});
  sounding.assign(channels * depth, 0);
  note_marks.assign(channels * depth, 0);
  marks = std::make_unique<StageMark[]>(std::max<std::size_t>(schedule.stages.size(), 1));
  events.resize(capacity);
}

}  // namespace tavrin::engine
