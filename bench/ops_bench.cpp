// bench-deps: tavrin_model tavrin_base
// Edit operations on large documents: one note edit in a pattern of 16 rows x 2,000 notes, moving one
// clip among 8,192, and 500 undo steps of such a project against the history's size budget. Counters:
// "allocs" and "alloc_bytes" per edit (heap traffic of one apply), "live_MB" (heap in use after the run),
// "estimate_MB" (the history's own size estimate) and "entries" (undo steps kept).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "alloc_counter.hpp"
#include "model/history.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"

namespace {

using namespace tavrin::model;

constexpr int kRows = 16;
constexpr int kNotesPerRow = 2000;
// 8,192 clips fill 16 tracks of 512 one-bar slots, the same 512 bars at which BM_MoveOneClip
// wraps.
constexpr std::size_t kClips = 8192;

// Queues all operations and applies them as one batch. Later operations name earlier results by
// number, so the sixteen channels must come out as 1 to 16: the notes go to from_number(c + 1),
// and the benchmarks look up "ch8".
Project big_project(bool with_clips) {
  Project p = Project::create("Bench");
  std::vector<Op> setup;
  for (int c = 0; c < kRows; ++c) setup.push_back(op::AddChannel{"Ch", Instrument::synth()});
  setup.push_back(op::SetPattern{PatternId("p1"), std::nullopt, 64});
  for (int c = 0; c < kRows; ++c) {
    std::vector<NoteSpec> notes;
    for (int i = 0; i < kNotesPerRow; ++i) {
      // Starts are 120 ticks apart, so the last note begins at 1999 * 120 = 239,880, inside 64
      // bars of 3,840 ticks (245,760). A pitch returns after 48 notes, 5,760 ticks later, so these
      // 100-tick notes do not overlap on a pitch.
      notes.push_back(
          NoteSpec{static_cast<Pitch>(36 + i % 48), static_cast<Ticks>(i) * 120, 100, 100, false});
    }
    setup.push_back(
        op::AddNotes{PatternId("p1"), ChannelId::from_number(static_cast<std::uint64_t>(c + 1)), notes});
  }
  if (with_clips) {
    for (int i = 1; i < 8; ++i) setup.push_back(op::AddPattern{});
    for (std::size_t i = 0; i < kClips; ++i) {
      // For i = 20 this is pattern 5 on track 4 at tick 3,840. The last clip, i = 8191, lands on
      // track 15 at 511 * 3840.
      setup.push_back(
          op::AddClip{PatternId::from_number(1 + i % 8), i % 16, static_cast<Ticks>(i / 16) * 3840, 3840});
    }
  }
  if (!apply_batch(p, std::move(setup))) std::abort();
  return p;
}

// A note in the middle of row ch8.
NoteId middle_note(const Project& p) {
  return p.patterns[0]->rows.at(ChannelId("ch8")).notes[kNotesPerRow / 2].id;
}

void BM_EditOneNote(benchmark::State& state) {
  Project p = big_project(false);
  const NoteId id = middle_note(p);
  std::uint8_t v = 1;
  std::size_t allocs = 0, bytes = 0;
  for (auto _ : state) {
    NoteEdit e;
    e.id = id;
    // Runs 2, 3 and so on to 127, then 1 again: the velocity is never 0 and differs from the
    // previous pass, so each edit really changes the note.
    e.velocity = v = static_cast<std::uint8_t>(v % 127 + 1);
    // The operation and its one-note list are built between the two reads, so their allocations
    // count as part of the edit.
    const auto a0 = g_allocs.load(), b0 = g_bytes.load();
    auto r = apply(p, op::UpdateNotes{PatternId("p1"), ChannelId("ch8"), {e}});
    allocs += g_allocs.load() - a0;
    bytes += g_bytes.load() - b0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["alloc_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditOneNote)->Unit(benchmark::kMicrosecond);

void BM_MoveOneClip(benchmark::State& state) {
  Project p = big_project(true);
  const ClipId id = p.playlist.clips[kClips / 2].id;
  Ticks start = 0;
  std::size_t allocs = 0, bytes = 0;
  for (auto _ : state) {
    // 37 and 512 share no factor, so the clip visits all 512 bars before a position repeats, and
    // no move leaves it where it was.
    start = (start + 3840 * 37) % (3840 * 512);
    const auto a0 = g_allocs.load(), b0 = g_bytes.load();
    auto r = apply(p, op::MoveClip{id, std::nullopt, start, std::nullopt});
    allocs += g_allocs.load() - a0;
    bytes += g_bytes.load() - b0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["alloc_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MoveOneClip)->Unit(benchmark::kMicrosecond);

// 500 recorded note edits of the large project with the application's history limits.
void BM_FiveHundredUndoSteps(benchmark::State& state) {
  double live_mb = 0, estimate_mb = 0, entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Read before the Document exists, so live_MB covers the project itself as well as its
    // history.
    const std::size_t heap0 = mallinfo2().uordblks;
    {
      // The inner scope destroys the Document while the timer is paused: teardown is not timed,
      // and the next pass takes its heap baseline without the old document.
      Document d(big_project(true));
      const NoteId id = middle_note(d.project);
      state.ResumeTiming();
      for (int i = 0; i < 500; ++i) {
        NoteEdit e;
        e.id = id;
        e.velocity = static_cast<std::uint8_t>(i % 127 + 1);
        auto r = d.edit("edit", op::UpdateNotes{PatternId("p1"), ChannelId("ch8"), {e}}, false);
        benchmark::DoNotOptimize(r);
      }
      state.PauseTiming();
      live_mb = static_cast<double>(mallinfo2().uordblks - heap0) / 1048576.0;
      estimate_mb = static_cast<double>(d.history.total_bytes()) / 1048576.0;
      entries = static_cast<double>(d.history.undo_entries().size());
    }
    state.ResumeTiming();
  }
  state.counters["live_MB"] = live_mb;
  state.counters["estimate_MB"] = estimate_mb;
  state.counters["entries"] = entries;
}
BENCHMARK(BM_FiveHundredUndoSteps)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
