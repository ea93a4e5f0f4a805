// bench-deps: tavrin_base
// JSON of a large project-shaped document (64 patterns of 1024 notes, about 5 MB): parsing into
// the tree, the typed read of every note through the record framework, and writing it back with the
// streaming writer, next to nlohmann's own parse and dump of the same text as the reference. Counter
// "MB/s" is text bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "base/json_write.hpp"

using namespace tavrin::base;

namespace {

// The in-memory form of one note. The defaults matter when reading: a field missing from the text
// keeps its value here, which is how an absent slide comes back as false.
struct Note {
  std::uint64_t id = 0;
  std::uint8_t pitch = 0;
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint8_t velocity = 0;
  bool slide = false;
  float gain = 0;
};

// Makes 65,536 notes, the 64 × 1024 that write_notes indexes. Values follow from the index alone,
// so every call gives the same notes: i = 50 gives id 51, pitch 38, start 6000, velocity 110, no
// slide and a gain of about 5.
std::vector<Note> make_notes() {
  std::vector<Note> notes;
  for (int i = 0; i < 64 * 16 * 64; ++i)
    notes.push_back(Note{static_cast<std::uint64_t>(i + 1), static_cast<std::uint8_t>(36 + i % 48),
                         static_cast<std::int64_t>(i) * 120, 120, static_cast<std::uint8_t>(60 + i % 60),
                         i % 7 == 0, static_cast<float>(i % 100) * 0.1f});
  return notes;
}

// Needs at least 65,536 notes, as pattern p takes the slice from p * 1024 up to (p + 1) * 1024
// without checking the size. Starts are written as they are, so the second pattern's first note
// begins at 122,880, not 0.
void write_notes(JsonWriter& w, const std::vector<Note>& notes) {
  w.begin_object().key("patterns").begin_array();
  for (std::size_t p = 0; p < 64; ++p) {
    w.begin_object().key("id").string("p" + std::to_string(p + 1)).key("notes").begin_array();
    for (std::size_t n = p * 1024; n < (p + 1) * 1024; ++n) {
      const Note& note = notes[n];
      w.begin_object();
      w.key("id").integer(note.id).key("pitch").integer(note.pitch).key("start").integer(note.start);
      w.key("length").integer(note.length).key("velocity").integer(note.velocity).key("gain").f32(note.gain);
      // Written only when true, which is every seventh note, so the reader has to treat the key as
      // optional.
      if (note.slide) w.key("slide").boolean(true);
      w.end_object();
    }
    w.end_array().end_object();
  }
  w.end_array().end_object();
}

// The text is built on the first call and kept for the whole process. The benchmarks call this
// ahead of their timed loops, so building it is not measured, and the parsers get identical bytes.
const std::string& document() {
  static const std::string text = [] {
    std::string out;
    JsonWriter w(out);
    write_notes(w, make_notes());
    return out;
  }();
  return text;
}

// Ties each key to a member of n, so the values land straight in the caller's note. The keys must
// match those in write_notes.
ReadStatus read_note(const Json& v, Note& n) {
  return read_record(
      v, {.expecting = "struct Note"},
      {Field::required("id", n.id), Field::required("pitch", n.pitch), Field::required("start", n.start),
       Field::required("length", n.length), Field::required("velocity", n.velocity),
       Field::optional("slide", n.slide), Field::optional("gain", n.gain)});
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto tree = parse_json(text);
    benchmark::DoNotOptimize(tree);
  }
  // The total megabytes over all iterations, which kIsRate divides by the elapsed time: 5 MB
  // parsed 100 times in 2 seconds reads as 250.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseReference(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto tree = Json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseReference)->Unit(benchmark::kMillisecond);

void BM_TypedRead(benchmark::State& state) {
  // Parsed once outside the loop, so only the reading of notes from the tree is timed.
  const Json tree = *parse_json(document());
  for (auto _ : state) {
    std::vector<Note> notes;
    // Room for every note up front keeps vector regrowth out of the measurement.
    notes.reserve(64 * 1024);
    for (const auto& pattern : tree["patterns"]) {
      auto s = read_seq_each(pattern["notes"], [&](const Json& v, std::size_t) {
        // The note is added first and filled in place; the reference from back() is used only
        // until read_note returns, before the next note is added.
        notes.emplace_back();
        return read_note(v, notes.back());
      });
      if (!s) state.SkipWithError(s.error().message().c_str());
    }
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_TypedRead)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  const auto notes = make_notes();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    // Far below the size of the finished text, so the string's growth is part of the measured
    // time.
    out.reserve(128);
    JsonWriter w(out);
    write_notes(w, notes);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_DumpReference(benchmark::State& state) {
  const Json tree = *parse_json(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = tree.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DumpReference)->Unit(benchmark::kMillisecond);

// Times json_text on the same parsed tree that BM_DumpReference dumps, so the two times can be
// compared directly.
void BM_TreeText(benchmark::State& state) {
  const Json tree = *parse_json(document());
  for (auto _ : state) {
    std::string out = json_text(tree);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TreeText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
