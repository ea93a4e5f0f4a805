// bench-deps: tavrin_model tavrin_base
// The load check over a large valid document: 128 channels, 100 patterns of 32 rows with 256 notes each
// (819,200 notes, identifiers scattered), 8192 pattern clips and 2048 automation clips of 16 points.
// The check should grow with the document's size times a logarithm; items per second are reported as
// notes + clips checked.
#include <benchmark/benchmark.h>

#include <string>

#include "model/validate.hpp"

using namespace tavrin::model;

namespace {

Project big_document() {
  Project p = Project::create("Big");
  p.patterns.clear();
  constexpr std::uint64_t kNotes = 100 * 32 * 256;
  std::uint64_t next_note = 0;
  p.ids.note = kNotes + 1;
  for (int c = 0; c < 128; ++c) {
    Channel ch;
    ch.id = p.ids.issue_channel();
    ch.instrument = Instrument::synth();
    p.channels.emplace_back(std::move(ch));
  }
  for (int i = 0; i < 100; ++i) {
    Pattern pat;
    pat.id = p.ids.issue_pattern();
    pat.length_bars = 4;
    for (int r = 0; r < 32; ++r) {
      PatternRow row;
      row.steps.assign(64, Step{});
      for (int n = 0; n < 256; ++n) {
        Note note;
        // Identifiers scattered over the document, as edits over time leave them.
        note.id = NoteId(next_note * 7919 % kNotes + 1);
        ++next_note;
        note.start = n * 60;
        note.length = 60;
        row.notes.push_back(note);
      }
      pat.rows.emplace(p.channels[static_cast<std::size_t>(r)]->id, std::move(row));
    }
    p.patterns.emplace_back(std::move(pat));
  }
  for (int i = 0; i < 8192; ++i) {
    p.playlist.clips.push_back(PatternClip{p.ids.issue_clip(), p.patterns[0]->id, 0, Ticks{i} * 900, 900});
  }
  for (int i = 0; i < 2048; ++i) {
    AutomationClip c;
    c.id = p.ids.issue_clip();
    c.track = 1;
    c.start = Ticks{i} * 3600;
    c.length = 3600;
    c.target = ParamTarget::channel(p.channels[static_cast<std::size_t>(i % 128)]->id, "pan");
    for (int k = 0; k < 16; ++k) c.points.push_back(AutomationPoint{k * 200, 0.5f, CurveShape::Linear, 0});
    p.playlist.automation.push_back(std::move(c));
  }
  return p;
}

void BM_ValidateBigDocument(benchmark::State& state) {
  const Project p = big_document();
  if (!validate(p).empty()) {
    state.SkipWithError(("the benchmark document is not valid: " + validate(p).front()).c_str());
    return;
  }
  for (auto _ : state) {
    auto problems = validate(p);
    benchmark::DoNotOptimize(problems);
  }
  state.SetItemsProcessed(state.iterations() * (100 * 32 * 256 + 8192 + 2048));
}
BENCHMARK(BM_ValidateBigDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
