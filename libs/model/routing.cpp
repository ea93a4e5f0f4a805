/*
 * Derives the routing graph from the tracks anew on each call; nothing is kept between calls.
 * edges() turns track settings into edges, and valid_edges() drops those pointing outside the
 * track list before a search starts. path() is a breadth-first search that both cycle functions
 * reuse by looking for a way back along the edges. downstream() and feeding() filter the edges by
 * kind and leave the walk to reach().
 */
#include "model/routing.hpp"

#include <algorithm>
#include <deque>

#include "base/num.hpp"

namespace tavrin::model::routing {

namespace {

// The edges whose ends both name an existing track, in their order.
std::vector<Edge> valid_edges(Tracks tracks) {
  std::vector<Edge> out = edges(tracks);
  const std::size_t n = tracks.size();
  // reach() uses edge ends as indexes without checking them, so this filter is what keeps its
  // accesses in range.
  std::erase_if(out, [n](const Edge& e) { return e.from >= n || e.to >= n; });
  return out;
}

// Marks every track reachable from t over the edges (forwards, or backwards when `reverse`), then lists
// them ascending without t.
std::vector<std::size_t> reach(std::size_t n, const std::vector<Edge>& es, std::size_t t, bool reverse) {
  if (t >= n) return {};
  std::vector<bool> reached(n, false);
  std::vector<std::size_t> stack{t};
  reached[t] = true;
  while (!stack.empty()) {
    const std::size_t c = stack.back();
    stack.pop_back();
    for (const Edge& e : es) {
      const std::size_t src = reverse ? e.to : e.from;
      const std::size_t dst = reverse ? e.from : e.to;
      // A track is marked when it is pushed, not when it is popped, so it enters the stack at most
      // once and the walk ends even on a cyclic graph.
      if (src == c && !reached[dst]) {
        reached[dst] = true;
        stack.push_back(dst);
      }
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (reached[i] && i != t) out.push_back(i);
  }
  return out;
}

}  // namespace

std::optional<std::size_t> sidechain_source(const EffectSlot& slot) noexcept {
  if (slot.kind != EffectKind::Compressor) return std::nullopt;
  const auto it = slot.params.find(std::string_view("sidechain"));
  const float v = it != slot.params.end() ? it->second : 0.0f;
  if (!(v >= 1.0f)) return std::nullopt;  // NaN names no track either
  // v is at least 1 here, so the subtraction cannot wrap below zero: 1.0 gives track 0, and 2.6
  // rounds to 3 and gives track 2.
  return base::round_sat<std::size_t>(static_cast<double>(v)) - 1;
}

std::vector<Edge> edges(Tracks tracks) {
  std::vector<Edge> out;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const MixerTrack& t = *tracks[i];
    if (t.output) out.push_back(Edge{i, *t.output, EdgeKind::Output});
    for (const MixerSend& s : t.sends) out.push_back(Edge{i, s.to, EdgeKind::Send});
    for (const EffectSlot& slot : t.effects) {
      // The track being visited is the receiving end here, so edges are grouped by the track that
      // declares them, not by their start.
      if (auto src = sidechain_source(slot)) out.push_back(Edge{*src, i, EdgeKind::Sidechain});
    }
  }
  return out;
}

std::optional<Path> path(std::size_t n, std::span<const Edge> es, std::size_t from, std::size_t to) {
  if (from >= n || to >= n) return std::nullopt;
  std::vector<bool> visited(n, false);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parent(n, kNone);
  std::deque<std::size_t> queue{from};
  visited[from] = true;
  std::vector<std::size_t> next;
  while (!queue.empty()) {
    const std::size_t c = queue.front();
    queue.pop_front();
    next.clear();
    for (const Edge& e : es) {
      if (e.from == c && e.to < n) next.push_back(e.to);
    }
    // Sorted neighbours make the lower index enter the queue first, which settles ties between
    // equally short paths; parallel edges, such as an output and a send to the same track,
    // collapse into one.
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    for (std::size_t nb : next) {
      // The target is tested before the visited mark because from is marked at the start: with
      // edges 2 -> 5 and 5 -> 2, a search from 2 to 2 still finds [2, 5, 2].
      if (nb == to) {
        Path out{to};
        for (std::size_t p = c; p != kNone; p = parent[p]) {
          out.push_back(p);
          if (p == from) break;
        }
        std::reverse(out.begin(), out.end());
        return out;
      }
      if (!visited[nb]) {
        visited[nb] = true;
        parent[nb] = c;
        queue.push_back(nb);
      }
    }
  }
  return std::nullopt;
}

std::optional<Path> cycle_through(Tracks tracks, std::size_t a, std::size_t b) {
  const std::size_t n = tracks.size();
  // This comes before the range check, so equal indexes give [a, a] even when they name no track.
  if (a == b) return Path{a, a};
  if (a >= n || b >= n) return std::nullopt;
  const std::vector<Edge> es = valid_edges(tracks);
  // The new edge itself is not added; only a way back is sought. For a = 0, b = 2 and an existing
  // edge 2 -> 0, back is [2, 0] and the result [0, 2, 0].
  auto back = path(n, es, b, a);
  if (!back) return std::nullopt;
  Path out{a};
  out.insert(out.end(), back->begin(), back->end());
  return out;
}

std::optional<Path> find_cycle(Tracks tracks) {
  const std::vector<Edge> es = valid_edges(tracks);
  if (es.empty()) return std::nullopt;
  // A separate first pass lets a self-edge win over a longer cycle whose edges come earlier.
  for (const Edge& e : es) {
    if (e.from == e.to) return Path{e.from, e.from};
  }
  for (const Edge& e : es) {
    if (auto back = path(tracks.size(), es, e.to, e.from)) {
      Path out{e.from};
      out.insert(out.end(), back->begin(), back->end());
      return out;
    }
  }
  return std::nullopt;
}

std::string describe_cycle(Tracks tracks, std::span<const std::size_t> cycle) {
  std::string out;
  for (std::size_t k = 0; k < cycle.size(); ++k) {
    if (k > 0) out += " \u2192 ";
    const std::size_t i = cycle[k];
    // i + 1 as an unsigned 64-bit number, so the largest index does not wrap to 0.
    const std::string number =
        i == static_cast<std::size_t>(-1) ? "18446744073709551616" : std::to_string(i + 1);
    if (i < tracks.size()) {
      out += tracks[i]->name;
      out += " (" + number + ")";
    } else {
      out += number;
    }
  }
  return out;
}

std::vector<std::size_t> downstream(Tracks tracks, std::size_t t) {
  std::vector<Edge> es = valid_edges(tracks);
  std::erase_if(es, [](const Edge& e) { return e.kind == EdgeKind::Sidechain; });
  return reach(tracks.size(), es, t, false);
}

std::vector<std::size_t> feeding(Tracks tracks, std::size_t t) {
  std::vector<Edge> es = valid_edges(tracks);
  // With only outputs left, the walk goes from receiver to source: for 0 -> 1 and 1 -> 2, feeding
  // track 2 are [0, 1].
  std::erase_if(es, [](const Edge& e) { return e.kind != EdgeKind::Output; });
  return reach(tracks.size(), es, t, true);
}

}  // namespace tavrin::model::routing
