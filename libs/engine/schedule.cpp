// The mixing graph of an installation.
#include "engine/schedule.hpp"

#include <algorithm>
#include <numeric>

#include "engine/rtstate.hpp"

namespace tavrin::engine {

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
  for (std::size_t c = 0; c < channels.size(); ++c) inputs[dest_of(channels[c].dest)].push_back(static_cast<std::uint16_t>(c));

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
    for (const std::size_t d : drafts[i].deps) drafts[i].level = std::max(drafts[i].level, drafts[d].level + 1);
  }
  std::vector<std::size_t> perm(drafts.size());
  std::iota(perm.begin(), perm.end(), std::size_t{0});
  std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return drafts[a].level < drafts[b].level; });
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
  out.width = width;
  out.done = std::make_unique<std::atomic<std::uint64_t>[]>(out.nodes.size());
  return out;
}

}  // namespace tavrin::engine
