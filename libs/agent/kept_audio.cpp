#include "agent/kept_audio.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "agent/cancel.hpp"
#include "agent/paths.hpp"
#include "base/numtext.hpp"
#include "engine/queued_sink.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "engine/workers.hpp"

namespace tavrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::string_view kClosed = "渲染缓存已经清掉了：程序正在退出，不再渲染。";

std::atomic<std::uint64_t> g_renders{0};

// The cache's state for the whole process. Never destroyed: renders on other threads and the exit hook
// use it until the very end.
struct Cache {
  std::mutex mutex;
  bool closed = false;
  std::atomic<bool> closing{false};  // `closed`, for the writers' checks between two locks
  std::uint64_t held = 0;            // bytes reserved by renders under way and written by kept ones
  std::set<fs::path> folders;        // the folders this process made
  std::set<fs::path> swept;          // the kept-renders folders cleared of ended processes' folders
  bool hooked = false;               // the exit hook is registered
};

Cache& cache() {
  static Cache* const c = new Cache;
  return *c;
}

std::string pid_text() {
  return std::to_string(static_cast<long>(::getpid()));
}

fs::path kept_root() {
  return AppPaths::cache_dir() / "kept-renders";
}

// The process id a folder of kept renders is named by ("<pid>", or "<pid>.gone" while it is removed), or 0.
long owner_of(const std::string& name) {
  long pid = 0;
  std::size_t i = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    pid = pid * 10 + (name[i] - '0');
    if (pid > 1'000'000'000) return 0;
  }
  if (i == 0) return 0;
  return i == name.size() || name.substr(i) == ".gone" ? pid : 0;
}

// Removes a folder of kept renders. It is renamed away first: a writer that still holds its name can make
// no file in it after that (the name is gone), so the removal cannot race a file being made.
void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::path gone = folder;
  gone += ".gone";
  fs::remove_all(gone, ignored);
  std::error_code ec;
  fs::rename(folder, gone, ec);
  fs::remove_all(ec ? folder : gone, ignored);
}

void sweep(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = owner_of(it->path().filename().string());
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

void remove_at_exit() {
  remove_kept_renders();
}

// This process's folder, made when missing; refused once the cache is closed. The lock covers the check
// and the making, so no folder appears after `remove_kept_renders`.
std::expected<fs::path, std::string> open_folder() {
  Cache& c = cache();
  const fs::path root = kept_root();
  const fs::path folder = root / pid_text();
  bool first_here = false;
  {
    std::lock_guard lock(c.mutex);
    if (c.closed) return std::unexpected(std::string(kClosed));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("写不了 {}：{}", folder.string(), ec.message()));
    c.folders.insert(folder);
    if (!c.hooked) {
      c.hooked = true;
      std::atexit(remove_at_exit);
    }
    first_here = c.swept.insert(root).second;
  }
  if (first_here) sweep(root);
  return folder;
}

bool reserve(std::uint64_t bytes, const CacheBudget& budget) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.held > budget.bytes || bytes > budget.bytes - c.held) return false;
  c.held += bytes;
  return true;
}

void give_back(std::uint64_t bytes) {
  if (bytes == 0) return;
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.held -= std::min(c.held, bytes);
}

std::uint64_t file_bytes(std::uint64_t frames) {
  return engine::wav_header_size(engine::WavDepth::Float32) + frames * sizeof(dsp::StereoFrame);
}

std::uint64_t mb_up(std::uint64_t bytes) {
  return bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
}

fs::path stem_file(const fs::path& folder, const std::string& base, std::size_t strip) {
  return folder / fmt::format("{}-m{}.wav", base, strip + 1);
}

// Refuses the next call once the tool call that renders is cancelled, so the render stops at its next
// block and its files go. It sits in front of the writer thread: the mixing stops, not only the writing.
class CancelSink final : public engine::RenderSink {
 public:
  CancelSink(engine::RenderSink& inner, std::shared_ptr<CallCancel> token)
      : inner_(inner), token_(std::move(token)) {}
  std::expected<void, std::string> expect(const engine::RenderBound& bound) override {
    if (auto r = check(); !r) return r;
    return inner_.expect(bound);
  }
  std::expected<void, std::string> begin(std::uint32_t sample_rate) override {
    if (auto r = check(); !r) return r;
    return inner_.begin(sample_rate);
  }
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    if (auto r = check(); !r) return r;
    return inner_.mix(frames);
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override {
    if (auto r = check(); !r) return r;
    return inner_.stem(strip, name, at, frames);
  }
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override {
    if (auto r = check(); !r) return r;
    return inner_.finish(summary);
  }

 private:
  std::expected<void, std::string> check() const {
    if (token_ && token_->cancelled()) return std::unexpected(std::string(kCancelledText));
    return {};
  }
  engine::RenderSink& inner_;
  std::shared_ptr<CallCancel> token_;
};

// The kept files' writer within the cache's budget. At `expect` it reserves what the render may write
// (dropping the oldest renders of the store to make room) and decides what it keeps: everything, the mix
// alone (the stems would pass the budget by themselves), or nothing. Every byte is counted against the
// reservation before it goes to the files; a write that would pass it, or one after the cache was closed,
// fails the render. Without an `expect` nothing is reserved and the first write fails.
class CacheSink final : public engine::RenderSink {
 public:
  enum class Keep : std::uint8_t { all, mix, nothing };

  CacheSink(fs::path mix, engine::WavFormat format, engine::WavFileSink::StemPath stems, RenderStore* renders,
            bool optional)
      : renders_(renders), optional_(optional) {
    files_.emplace(std::move(mix), format, std::move(stems));
  }
  ~CacheSink() override {
    files_.reset();  // its unfinished files go before their bytes are given back
    give_back(reserved_);
  }
  CacheSink(const CacheSink&) = delete;
  CacheSink& operator=(const CacheSink&) = delete;

  std::expected<void, std::string> expect(const engine::RenderBound& bound) override {
    budget_ = cache_budget();
    const std::uint64_t mix = file_bytes(bound.frames);
    const std::uint64_t all = mix * (1 + static_cast<std::uint64_t>(bound.strips));
    for (const Keep k : {Keep::all, Keep::mix}) {
      const std::uint64_t need = k == Keep::all ? all : mix;
      if (need > budget_.bytes) continue;
      bool room = reserve(need, budget_);
      // The oldest renders go first; a store's last holder removes their files (and bytes) at once.
      while (!room && renders_ != nullptr && renders_->pop_oldest()) room = reserve(need, budget_);
      if (!room) continue;
      reserved_ = need;
      keep_ = k;
      left_out_ = k == Keep::mix && bound.strips > 0;
      return {};
    }
    keep_ = Keep::nothing;
    left_out_ = true;
    const std::string why =
        fmt::format("{}放不下这次渲染的混音（要 {} MB）", budget_text(budget_), mb_up(mix));
    if (optional_) {
      warning_ = fmt::format(
          "{}，没有留下它（没有渲染编号）：要用 analyze_audio、compare "
          "看它，就少渲染几个小节（bars），或者{}。",
          why, more_room_text(budget_));
      return {};
    }
    return std::unexpected(fmt::format("{}：少渲染几个小节（bars），或者{}。", why, more_room_text(budget_)));
  }
  std::expected<void, std::string> begin(std::uint32_t sample_rate) override {
    if (keep_ == Keep::nothing) return {};
    if (auto r = count(engine::wav_header_size(engine::WavDepth::Float32)); !r) return r;
    return files_->begin(sample_rate);
  }
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override {
    if (keep_ == Keep::nothing) return {};
    if (auto r = count(frames.size() * sizeof(dsp::StereoFrame)); !r) return r;
    return files_->mix(frames);
  }
  std::expected<void, std::string> stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                        std::span<const dsp::StereoFrame> frames) override {
    if (keep_ != Keep::all) return {};
    std::uint64_t bytes = frames.size() * sizeof(dsp::StereoFrame);
    if (!started_.contains(strip)) bytes += file_bytes(at);  // its header and the silence before its sound
    if (auto r = count(bytes); !r) return r;
    started_.insert(strip);
    return files_->stem(strip, name, at, frames);
  }
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override {
    if (keep_ == Keep::nothing) return {};
    return files_->finish(summary);
  }

  Keep keep() const { return keep_; }
  // Whether the budget left out something the render would have written.
  bool left_out() const { return left_out_; }
  const CacheBudget& budget() const { return budget_; }
  const std::optional<std::string>& warning() const { return warning_; }
  const engine::WavFileSink& files() const { return *files_; }
  // The bytes written, now held by the kept render's files; the rest of the reservation goes back.
  std::uint64_t hand_over() {
    give_back(reserved_ - written_);
    reserved_ = 0;
    return written_;
  }

 private:
  std::expected<void, std::string> count(std::uint64_t bytes) {
    if (cache().closing.load(std::memory_order_acquire)) return std::unexpected(std::string(kClosed));
    if (bytes > reserved_ - written_)
      return std::unexpected(fmt::format("渲染缓存：这次渲染要写的超出了预留的 {} 字节，停下了", reserved_));
    written_ += bytes;
    return {};
  }

  std::optional<engine::WavFileSink> files_;
  RenderStore* renders_ = nullptr;
  bool optional_ = false;
  Keep keep_ = Keep::all;
  bool left_out_ = false;
  CacheBudget budget_;
  std::optional<std::string> warning_;
  std::uint64_t reserved_ = 0, written_ = 0;
  std::set<std::size_t> started_;
};

}  // namespace

RenderedAudio::~RenderedAudio() {
  std::error_code ignored;
  if (!mix.empty()) fs::remove(mix, ignored);
  for (const auto& s : stems) fs::remove(s.file, ignored);
  give_back(cache_bytes);
}

fs::path kept_folder() {
  return kept_root() / pid_text();
}

CacheBudget cache_budget() {
  CacheBudget b{kDefaultCacheMb * kMiB, false};
  if (const char* v = std::getenv("TAVRIN_RENDER_CACHE_MB")) {
    if (auto mb = base::parse_u64(v); mb && *mb > 0)
      b.bytes = *mb > UINT64_MAX / kMiB ? UINT64_MAX : *mb * kMiB;
  }
  // The cache's file system: the nearest folder that exists on the way to it.
  fs::path at = kept_root();
  std::error_code ec;
  while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at) at = at.parent_path();
  struct statvfs st {};
  if (::statvfs(at.c_str(), &st) == 0) {
    const std::uint64_t blocks = st.f_bavail, size = st.f_frsize;
    const std::uint64_t free = size != 0 && blocks > UINT64_MAX / size ? UINT64_MAX : blocks * size;
    if (free / 4 < b.bytes) b = CacheBudget{free / 4, true};
  }
  return b;
}

std::uint64_t kept_bytes() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.held;
}

void remove_kept_renders() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.closed = true;
  c.closing.store(true, std::memory_order_release);
  // Only this process's own: a forked child that exits holds its parent's list too.
  c.folders.insert(kept_folder());
  for (const auto& folder : c.folders)
    if (folder.filename() == pid_text()) remove_folder(folder);
  c.folders.clear();
}

void sweep_kept_renders() {
  const fs::path root = kept_root();
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.swept.insert(root);
  }
  sweep(root);
}

std::string budget_text(const CacheBudget& budget) {
  if (budget.by_disk)
    return fmt::format("渲染缓存的预算（{} MB，缓存所在磁盘剩余空间的四分之一）", budget.bytes / kMiB);
  return fmt::format("渲染缓存的预算（{} MB）", budget.bytes / kMiB);
}

std::string more_room_text(const CacheBudget& budget) {
  return budget.by_disk ? "腾出缓存所在磁盘的空间" : "把 TAVRIN_RENDER_CACHE_MB 调大";
}

namespace {

// Prepares the folder and names the files of the next render; then runs `deliver` into the file writer
// (with the extra sinks) and, on success, gives the kept render. With `writer` the files are written (and
// the extra sinks called) on a writer thread while the render goes on mixing.
std::expected<std::shared_ptr<const RenderedAudio>, std::string> into_files(
    const RenderPlace& place,
    const std::function<std::expected<engine::RenderSummary, std::string>(engine::RenderSink&)>& deliver,
    bool writer = false) {
  auto folder = open_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  const std::string base = fmt::format("{}-{}", pid_text(), g_renders.fetch_add(1) + 1);
  const fs::path mix = *folder / (base + ".wav");
  // Kept files are scratch: they go with the render (or the process; a crash leaves them to the next
  // start), so they are not flushed to the disk.
  const engine::WavFormat format{engine::WavDepth::Float32, false, engine::wav_dither_seed, false};
  CacheSink files(
      mix, format, [&](std::size_t strip, std::string_view) { return stem_file(*folder, base, strip); },
      place.renders, place.keep_optional);
  std::vector<engine::RenderSink*> all{&files};
  all.insert(all.end(), place.also.begin(), place.also.end());
  TeeSink tee(std::move(all));
  std::optional<engine::QueuedSink> queued;
  if (writer) queued.emplace(tee);
  CancelSink outer(queued ? static_cast<engine::RenderSink&>(*queued) : tee, current_cancel());
  auto summary = deliver(outer);
  queued.reset();  // the writer is joined before the files are looked at
  if (!summary) {
    // The writer removes its own files unless they were all put in place: a later sink may have refused
    // after that.
    std::error_code ec;
    if (fs::exists(mix, ec)) {
      std::error_code ignored;
      fs::remove(mix, ignored);
      for (const auto& p : files.files().stem_files()) fs::remove(p, ignored);
    }
    return std::unexpected(std::move(summary.error()));
  }
  auto out = std::make_shared<RenderedAudio>();
  if (files.keep() != CacheSink::Keep::nothing) out->mix = mix;
  out->frames = summary->frames;
  out->length = summary->length;
  out->sample_rate = summary->sample_rate;
  out->warnings = summary->warnings;
  if (files.warning()) out->warnings.push_back(*files.warning());
  if (files.left_out()) out->over_budget = files.budget();
  if (files.keep() == CacheSink::Keep::all) {
    for (const auto& info : summary->stems)
      out->stems.push_back(
          RenderedAudio::StemFile{info.strip, info.name, stem_file(*folder, base, info.strip)});
  }
  std::sort(
      out->stems.begin(), out->stems.end(),
      [](const RenderedAudio::StemFile& a, const RenderedAudio::StemFile& b) { return a.strip < b.strip; });
  out->cache_bytes = files.hand_over();
  return std::shared_ptr<const RenderedAudio>(std::move(out));
}

}  // namespace

std::expected<std::shared_ptr<const RenderedAudio>, std::string> render_files(
    const model::Project& project, const RenderRequest& request, std::unique_ptr<dsp::DspFactory> factory,
    const RenderPlace& place) {
  // A render that mixes on several threads hands the writing to a thread of its own; on one thread it
  // all stays on the calling one.
  const bool writer = engine::RenderWorkers::choose(request.threads, SIZE_MAX) > 1;
  return into_files(
      place,
      [&](engine::RenderSink& sink) -> std::expected<engine::RenderSummary, std::string> {
        auto r = engine::render_to(project, request, std::move(factory), sink);
        if (!r) return std::unexpected(r.error().message());
        return std::move(*r);
      },
      writer);
}

std::expected<std::shared_ptr<const RenderedAudio>, std::string> keep_result(
    const engine::RenderResult& result, const RenderPlace& place) {
  return into_files(
      place, [&](engine::RenderSink& sink) -> std::expected<engine::RenderSummary, std::string> {
        engine::RenderSummary summary;
        summary.frames = result.audio.size();
        summary.length = result.length;
        summary.latency = result.latency;
        summary.sample_rate = result.sample_rate;
        summary.warnings = result.warnings;
        // Stems are as long as the mix.
        if (auto r = sink.expect(engine::RenderBound{result.audio.size(), result.stems.size()}); !r)
          return std::unexpected(std::move(r.error()));
        if (auto r = sink.begin(result.sample_rate); !r) return std::unexpected(std::move(r.error()));
        const std::span<const dsp::StereoFrame> all(result.audio);
        for (std::size_t at = 0; at < all.size(); at += kReadBlock) {
          if (auto r = sink.mix(all.subspan(at, std::min(kReadBlock, all.size() - at))); !r)
            return std::unexpected(std::move(r.error()));
        }
        for (const auto& stem : result.stems) {
          auto first = std::find_if(stem.audio.begin(), stem.audio.end(), [](const dsp::StereoFrame& f) {
            return f.left != 0.0f || f.right != 0.0f;
          });
          if (first == stem.audio.end()) continue;
          const auto at = static_cast<std::uint64_t>(first - stem.audio.begin());
          const std::span<const dsp::StereoFrame> rest = std::span(stem.audio).subspan(at);
          if (auto r = sink.stem(stem.strip, stem.name, at, rest); !r)
            return std::unexpected(std::move(r.error()));
          summary.stems.push_back(engine::RenderSummary::StemInfo{stem.strip, stem.name, at});
        }
        if (auto r = sink.finish(summary); !r) return std::unexpected(std::move(r.error()));
        return summary;
      });
}

std::expected<void, std::string> for_each_piece(
    const fs::path& file, const std::function<void(std::span<const dsp::StereoFrame>)>& piece,
    std::size_t block) {
  auto reader = engine::WavReader::open(file);
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::vector<dsp::StereoFrame> buffer(std::max<std::size_t>(block, 1));
  for (std::uint64_t at = 0; at < reader->frames();) {
    auto n = reader->read(at, buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return std::unexpected(fmt::format("read {}: the file ends early", file.string()));
    piece(std::span<const dsp::StereoFrame>(buffer.data(), *n));
    at += *n;
  }
  return {};
}

std::expected<std::vector<dsp::StereoFrame>, std::string> load_frames(const fs::path& file) {
  auto reader = engine::WavReader::open(file);
  if (!reader) return std::unexpected(std::move(reader.error()));
  std::vector<dsp::StereoFrame> frames(static_cast<std::size_t>(reader->frames()));
  auto n = reader->read(0, frames);
  if (!n) return std::unexpected(std::move(n.error()));
  frames.resize(*n);
  return frames;
}

float file_peak(const fs::path& file) {
  float peak = 0.0f;
  (void)for_each_piece(file, [&](std::span<const dsp::StereoFrame> frames) {
    for (const auto& f : frames) {
      for (float s : {f.left, f.right}) {
        const float a = std::fabs(s);
        if (a > peak) peak = a;  // NaN compares false
      }
    }
  });
  return peak;
}

std::expected<std::vector<std::uint8_t>, std::string> file_picture(const fs::path& file,
                                                                   std::uint32_t sample_rate,
                                                                   const analyze::PictureOptions& options) {
  static_assert(sizeof(analyze::Frame) == sizeof(dsp::StereoFrame));
  auto reader = engine::WavReader::open(file);
  if (!reader) return std::unexpected(std::move(reader.error()));
  const std::uint64_t frames = reader->frames();
  auto read = [&](std::uint64_t from,
                  std::span<analyze::Frame> out) -> std::expected<std::size_t, std::string> {
    // The reader copies the file's bytes, which have the frames' layout.
    auto n = reader->read(from, std::span(reinterpret_cast<dsp::StereoFrame*>(out.data()), out.size()));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n < std::min<std::uint64_t>(out.size(), frames - std::min(from, frames))) {
      return std::unexpected(fmt::format("read {}: the file ends early", file.string()));
    }
    return *n;
  };
  return analyze::render_png_from(analyze::FrameSource{frames, read}, sample_rate, options);
}

analyze::AudioReport analyze_file(const fs::path& file, std::uint32_t sample_rate) {
  static_assert(sizeof(analyze::Frame) == sizeof(dsp::StereoFrame));
  auto reader = engine::WavReader::open(file);
  if (!reader) return analyze::report::analyze(analyze::Frames{}, sample_rate);
  std::vector<dsp::StereoFrame> buffer(kReadBlock);
  return analyze::report::analyze_source(
      [&](const std::function<void(analyze::Frames)>& piece) {
        for (std::uint64_t at = 0; at < reader->frames();) {
          auto n = reader->read(at, buffer);
          if (!n || *n == 0) return;
          piece(analyze::Frames(reinterpret_cast<const analyze::Frame*>(buffer.data()), *n));
          at += *n;
        }
      },
      sample_rate);
}

// ---------------------------------------------------------------------------------------------------
// TeeSink and SideSink

std::expected<void, std::string> TeeSink::expect(const engine::RenderBound& bound) {
  for (auto* s : sinks_)
    if (auto r = s->expect(bound); !r) return r;
  return {};
}

std::expected<void, std::string> TeeSink::begin(std::uint32_t sample_rate) {
  for (auto* s : sinks_)
    if (auto r = s->begin(sample_rate); !r) return r;
  return {};
}

std::expected<void, std::string> TeeSink::mix(std::span<const dsp::StereoFrame> frames) {
  for (auto* s : sinks_)
    if (auto r = s->mix(frames); !r) return r;
  return {};
}

std::expected<void, std::string> TeeSink::stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                               std::span<const dsp::StereoFrame> frames) {
  for (auto* s : sinks_)
    if (auto r = s->stem(strip, name, at, frames); !r) return r;
  return {};
}

std::expected<void, std::string> TeeSink::finish(const engine::RenderSummary& summary) {
  for (auto* s : sinks_)
    if (auto r = s->finish(summary); !r) return r;
  return {};
}

std::expected<void, std::string> SideSink::pass(std::expected<void, std::string> r) {
  if (!r && !error_) error_ = std::move(r.error());
  return {};
}

std::expected<void, std::string> SideSink::expect(const engine::RenderBound& bound) {
  if (error_) return {};
  return pass(inner_.expect(bound));
}

std::expected<void, std::string> SideSink::begin(std::uint32_t sample_rate) {
  if (error_) return {};
  return pass(inner_.begin(sample_rate));
}

std::expected<void, std::string> SideSink::mix(std::span<const dsp::StereoFrame> frames) {
  if (error_) return {};
  return pass(inner_.mix(frames));
}

std::expected<void, std::string> SideSink::stem(std::size_t strip, std::string_view name, std::uint64_t at,
                                                std::span<const dsp::StereoFrame> frames) {
  if (error_) return {};
  return pass(inner_.stem(strip, name, at, frames));
}

std::expected<void, std::string> SideSink::finish(const engine::RenderSummary& summary) {
  if (error_) return {};
  auto r = inner_.finish(summary);
  finished_ = r.has_value();
  return pass(std::move(r));
}

}  // namespace tavrin::agent
