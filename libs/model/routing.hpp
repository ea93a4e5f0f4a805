// The mixer's routing graph over the insert tracks: output, send and sidechain edges, shortest paths,
// cycles and their text, the tracks downstream of and feeding a track, and a compressor's sidechain
// source. The master is not a node: a track without an output feeds the master, which ends every path.
//
// Threads: plain functions of their arguments; any thread. They allocate (not for the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/project.hpp"

namespace tavrin::model::routing {

enum class EdgeKind : std::uint8_t { Output, Send, Sidechain };

// A sidechain edge runs from the track providing the signal to the track whose compressor listens.
struct Edge {
  std::size_t from = 0;
  std::size_t to = 0;
  EdgeKind kind = EdgeKind::Output;
  friend bool operator==(const Edge&, const Edge&) = default;
};

using Tracks = std::span<const Shared<MixerTrack>>;
// Track indexes in signal order; a cycle repeats its first track at the end ([2, 5, 2]).
using Path = std::vector<std::size_t>;

// The insert track a compressor slot listens to: its "sidechain" value v (absent: 0) names track
// round(v) - 1 when v >= 1. None for other kinds and for values below 1.
std::optional<std::size_t> sidechain_source(const EffectSlot& slot) noexcept;

// Every edge: per track by index its output edge, then its sends in list order, then one sidechain edge
// per compressor with a source, in chain order. Indexes are not checked against the number of tracks.
std::vector<Edge> edges(Tracks tracks);

// The shortest path from `from` to `to` along the edges (both ends included), or none; from == to gives
// the shortest cycle through that track. Edges touching an index not below n are ignored. Among equally
// short paths the one through lower indexes wins.
std::optional<Path> path(std::size_t n, std::span<const Edge> edges, std::size_t from, std::size_t to);

// The cycle that a new edge a -> b would close: [a, a] for a == b, else [a, b, ..., a], or none.
std::optional<Path> cycle_through(Tracks tracks, std::size_t a, std::size_t b);

// A cycle of the current graph, or none: the first self-edge, else the first edge (in edge order) that
// has a way back.
std::optional<Path> find_cycle(Tracks tracks);

// "Insert 1 (1) → Insert 3 (3) → Insert 1 (1)"; an index naming no track is written as index + 1 alone.
std::string describe_cycle(Tracks tracks, std::span<const std::size_t> cycle);

// Every track t's signal reaches through output and send edges, ascending, t excluded.
std::vector<std::size_t> downstream(Tracks tracks, std::size_t t);
// Every track whose signal reaches t through output edges only, ascending, t excluded.
std::vector<std::size_t> feeding(Tracks tracks, std::size_t t);

}  // namespace tavrin::model::routing
