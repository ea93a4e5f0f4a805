/*
 * Makes waveforms on one worker thread and hands them to the window's thread. A key goes from
 * `get` into `jobs_`, `run` loads and reduces the sample and puts the result in `done_`, and
 * `poll` moves it to `cache_`; until then `get` returns null. The mutex guards both queues and the
 * two flags, while `cache_` and `asked_` stay outside it.
 */
#include "device_pages/peaks.hpp"

#include <algorithm>
#include <system_error>

#include "dsp/drums.hpp"

namespace tavrin::app::pages::instrument {

PeakCache::PeakCache(std::optional<std::filesystem::path> assets)
    : PeakCache(Loader([assets](std::string_view ref, std::uint32_t rate) {
        return dsp::load_sample(ref, rate, assets);
      })) {
  // The worker is already running here, but it never reads `assets_`; the loader holds its own
  // copy.
  assets_ = std::move(assets);
}

// `worker_` is the last member declared, so everything `run` touches exists before the thread
// starts.
PeakCache::PeakCache(Loader loader) : loader_(std::move(loader)), worker_([this] { run(); }) {}

PeakCache::~PeakCache() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

PeakKey PeakCache::key_for(std::string_view reference, std::uint32_t output_rate,
                           std::uint32_t columns) const {
  PeakKey key{std::string(reference), 0, 0, page_rate(output_rate), columns};
  if (reference.empty() || reference.starts_with(dsp::drums::kDrumPrefix)) return key;
  const auto path = dsp::resolve(reference, assets_, "wav");
  if (!path) return key;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec) key.size = size;
  const auto time = std::filesystem::last_write_time(*path, ec);
  if (!ec) key.modified = static_cast<std::int64_t>(time.time_since_epoch().count());
  return key;
}

std::shared_ptr<const Waveform> PeakCache::same_sample(const PeakKey& key) const {
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    const PeakKey& k = it->first;
    if (k.reference == key.reference && k.size == key.size && k.modified == key.modified &&
        k.rate == key.rate)
      return it->second;
  }
  return nullptr;
}

std::shared_ptr<const Waveform> PeakCache::get(const PeakKey& key) {
  for (const auto& [k, w] : cache_) {
    if (k == key) return w;
  }
  // A key stays in `asked_` until `poll` collects it, so repeated asks while it is loading queue
  // one job.
  if (std::find(asked_.begin(), asked_.end(), key) != asked_.end()) return nullptr;
  asked_.push_back(key);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(key);
  }
  wake_.notify_one();
  return nullptr;
}

bool PeakCache::poll() {
  std::vector<std::pair<PeakKey, std::shared_ptr<const Waveform>>> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(done_);
  }
  for (auto& [key, wave] : done) {
    std::erase(asked_, key);
    cache_.emplace_back(std::move(key), std::move(wave));
  }
  // Drops the oldest entries; a waveform already handed out lives on through its shared pointer.
  if (cache_.size() > kCapacity) cache_.erase(cache_.begin(), cache_.end() - kCapacity);
  return !done.empty();
}

void PeakCache::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void PeakCache::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) break;
    PeakKey key = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Loading runs unlocked so that `get` and `poll` need not wait for it; `busy_` tells
    // `wait_idle` that an empty queue is not yet idle.
    lock.unlock();
    // A failed load also yields a waveform, with `ok` false, so the failure is cached like a
    // success.
    auto wave = std::make_shared<Waveform>();
    if (auto sample = loader_(key.reference, key.rate); sample && *sample) {
      wave->ok = true;
      wave->frames = (*sample)->len;
      wave->peaks = peaks(**sample, key.columns);
    }
    lock.lock();
    done_.emplace_back(std::move(key), std::move(wave));
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

}  // namespace tavrin::app::pages::instrument
