// The sampler page's waveform peaks, decoded and reduced off the window's thread and kept per sample:
// a page asks for the peaks of (reference, file size, modification time, rate, columns) and gets none
// until a worker has loaded the sample and computed them; the window's frame tick then collects the
// result and repaints. A file that changes on disk (size or time) gets a new key and so new peaks.
//
// Threads: `get`, `poll` and `key_for` on the window's thread; the loading runs on the cache's own worker
// thread, which the destructor stops (after the job it is running).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_pages/instrument_pages.hpp"
#include "dsp/samples.hpp"

namespace tavrin::app::pages::instrument {

struct PeakKey {
  std::string reference;
  std::uint64_t size = 0;     // file size in bytes; 0 for factory sounds and missing files
  std::int64_t modified = 0;  // modification time (file clock ticks); 0 likewise
  std::uint32_t rate = 0;
  std::uint32_t columns = 0;
  friend bool operator==(const PeakKey&, const PeakKey&) = default;
};

// What the page draws for a sample: the peaks and frame count, or a failure (missing or unusable).
struct Waveform {
  bool ok = false;
  std::vector<Peak> peaks;
  std::uint64_t frames = 0;
};

class PeakCache {
 public:
  using Loader = std::function<std::expected<dsp::SamplePtr, dsp::AssetError>(std::string_view reference,
                                                                              std::uint32_t rate)>;
  static constexpr std::size_t kCapacity = 16;

  // Loads with `dsp::load_sample` from the assets folder.
  explicit PeakCache(std::optional<std::filesystem::path> assets);
  // Loads with `loader` (tests).
  explicit PeakCache(Loader loader);
  ~PeakCache();
  PeakCache(const PeakCache&) = delete;
  PeakCache& operator=(const PeakCache&) = delete;

  // The key of a sample reference now: the resolved file's size and modification time (0 when the
  // reference names no file), the page rate (48000 for an unknown output rate) and the column count.
  PeakKey key_for(std::string_view reference, std::uint32_t output_rate, std::uint32_t columns) const;

  // The waveform of `key`, or none while it is being made; the first ask queues the job.
  std::shared_ptr<const Waveform> get(const PeakKey& key);
  // A waveform made of the same sample at another column count (its frame count and success hold for
  // `key` too), or none: what the page's info line shows while `key`'s peaks are being made.
  std::shared_ptr<const Waveform> same_sample(const PeakKey& key) const;
  // Collects finished jobs. True when a waveform arrived (the page repaints).
  bool poll();
  // Waits until the worker has nothing queued or running (tests and shutdown paths only).
  void wait_idle();

 private:
  void run();

  Loader loader_;
  std::optional<std::filesystem::path> assets_;
  // window thread only
  std::vector<std::pair<PeakKey, std::shared_ptr<const Waveform>>> cache_;  // oldest first
  std::vector<PeakKey> asked_;
  // shared with the worker
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<PeakKey> jobs_;
  std::vector<std::pair<PeakKey, std::shared_ptr<const Waveform>>> done_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace tavrin::app::pages::instrument
