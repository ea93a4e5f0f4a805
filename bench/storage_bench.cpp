// bench-deps: tavrin_model tavrin_base
// Loading and saving a project file of about 10 MB (100 patterns of 16 rows with steps and notes, 32
// channels, 1600 clips, automation): project_from_slice (parse, migrate, typed read, load check),
// project_to_bytes, and a save to disk with the atomic write. Targets: load under 300 ms, save under
// 100 ms, peak memory of a load under 10 times the file size. Counters: "MB" the file size, and for the
// load "peak_x_file", the most heap bytes held at once during the load divided by the file size.
// BM_EditSave: one edit (set_channel, its undo step) and the save of the edited project with the records'
// texts kept from the last save, against the disk's own atomic replace of the same bytes (write, flush,
// rename, folder flush) in the same run, turn about; target: at most 1.3 times ("ratio").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "base/fsio.hpp"
#include "big_project.hpp"
#include "model/document_json.hpp"
#include "model/history.hpp"
#include "model/ops.hpp"
#include "model/project.hpp"
#include "model/storage.hpp"
#include "model/validate.hpp"

using namespace tavrin::model;
using tavrin::bench::big_project;

// The replaced global operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// ---------------------------------------------------------------------------------------------------
// Heap accounting: bytes currently held and the peak since the last reset.

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  std::size_t now =
      g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void note_free(void* p) {
  if (p != nullptr && g_counting.load(std::memory_order_relaxed))
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  void* p = std::aligned_alloc(
      static_cast<std::size_t>(a),
      (n + static_cast<std::size_t>(a) - 1) / static_cast<std::size_t>(a) * static_cast<std::size_t>(a));
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}

namespace {

const std::string& file_bytes() {
  static const std::string bytes = [] {
    Project p = big_project();
    if (auto problems = validate(p); !problems.empty()) {
      std::fprintf(stderr, "benchmark song is not valid: %s\n", problems.front().c_str());
      std::abort();
    }
    return *storage::project_to_bytes(p);
  }();
  return bytes;
}

const Project& loaded() {
  static const Project p = *storage::project_from_slice(file_bytes());
  return p;
}

void BM_Load(benchmark::State& state) {
  const std::string& bytes = file_bytes();
  for (auto _ : state) {
    auto p = storage::project_from_slice(bytes);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
  // One more load with the heap accounted: the most bytes held at once beyond what was held before.
  g_live.store(0);
  g_peak.store(0);
  g_counting.store(true);
  {
    auto p = storage::project_from_slice(bytes);
    benchmark::DoNotOptimize(p);
  }
  g_counting.store(false);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["peak_x_file"] = static_cast<double>(g_peak.load()) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The parts of a load: parsing the text into a tree, the typed read, the load check.
void BM_LoadParts(benchmark::State& state) {
  const std::string& bytes = file_bytes();
  for (auto _ : state) {
    auto tree = storage::parse_and_migrate(bytes);
    state.PauseTiming();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_LoadParts)->Unit(benchmark::kMillisecond)->Name("BM_Load/parse");

void BM_Validate(benchmark::State& state) {
  const Project& p = loaded();
  for (auto _ : state) benchmark::DoNotOptimize(validate(p));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond)->Name("BM_Load/validate");

void BM_SaveToBytes(benchmark::State& state) {
  const Project& p = loaded();
  for (auto _ : state) {
    auto bytes = storage::project_to_bytes(p);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MB"] = static_cast<double>(file_bytes().size()) / 1e6;
}
BENCHMARK(BM_SaveToBytes)->Unit(benchmark::kMillisecond);

// Bytes and the atomic write (temporary file, flush to the device, rename) into the temporary folder.
void BM_SaveToDisk(benchmark::State& state) {
  const Project& p = loaded();
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavrin-storage-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    auto bytes = storage::project_to_bytes(p);
    auto r = storage::write_bytes_atomic(dir / "big.tavrin", *bytes);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveToDisk)->Unit(benchmark::kMillisecond);

double percentile_of(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0
                   : v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}
double median_of(std::vector<double> v) {
  return percentile_of(std::move(v), 0.5);
}

void BM_EditSave(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavrin-storage-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Document doc(loaded(), History());
  const ChannelId channel = doc.project.channels[0]->id;
  const float gains[2] = {-4.0F, -3.5F};
  RecordTexts texts;
  std::size_t size = *storage::save_project_atomic(dir / "kept.tavrin", doc.project, 0, &texts);
  std::vector<double> edit_only, edit_save, replace;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  int k = 0;
  for (auto _ : state) {
    const int g = k % 2;
    const op::SetChannel change{.channel = channel, .gain_db = gains[g]};
    // The text the edited project will have, made before either is timed: the disk's own replace writes
    // the very bytes of the save beside it.
    state.PauseTiming();
    Project next = doc.project;
    (void)apply_batch(next, {change});
    const std::string bytes = *storage::project_to_bytes(next, size);
    state.ResumeTiming();
    auto edit_and_save = [&] {
      const auto t0 = Clock::now();
      auto edit = doc.edit_batch("gain", {change}, true);
      edit_only.push_back(ms(t0));
      auto saved = storage::save_project_atomic(dir / "kept.tavrin", doc.project, size, &texts);
      edit_save.push_back(ms(t0));
      if (!edit || !saved) return false;
      size = *saved;
      return true;
    };
    auto disk_replace = [&] {
      const auto t0 = Clock::now();
      auto r = tavrin::base::write_bytes_atomic(dir / "plain.tavrin", bytes);
      replace.push_back(ms(t0));
      return r.has_value();
    };
    // Each goes first every other time, so neither always finds the disk busy with the other's work.
    const bool ok = k % 4 < 2 ? edit_and_save() && disk_replace() : disk_replace() && edit_and_save();
    ++k;
    if (!ok) {
      state.SkipWithError("the edit, its save or the replace failed");
      break;
    }
  }
  // The same bytes, or the comparison says nothing.
  if (tavrin::base::read_file(dir / "kept.tavrin").value_or("") !=
      tavrin::base::read_file(dir / "plain.tavrin").value_or("-"))
    state.SkipWithError("the save and the replace wrote different bytes");
  // The text alone from the kept texts, nothing changed since: the writer's share of a save.
  std::vector<double> text_only;
  for (int i = 0; i < 5; ++i) {
    std::string text;
    text.reserve(size);
    const auto t0 = Clock::now();
    (void)write_project_json(text, doc.project, 0, {}, texts);
    text_only.push_back(ms(t0));
  }
  tavrin::base::finish_removals();
  std::filesystem::remove_all(dir);
  state.counters["edit_ms"] = median_of(edit_only);
  state.counters["edit_save_ms"] = median_of(edit_save);
  state.counters["kept_text_ms"] = median_of(text_only);
  state.counters["replace_ms"] = median_of(replace);
  state.counters["ratio"] = median_of(edit_save) / median_of(replace);
  state.counters["edit_save_p90_ms"] = percentile_of(edit_save, 0.9);
  state.counters["replace_p90_ms"] = percentile_of(replace, 0.9);
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EditSave)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
