#include "agent/kept_audio.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "agent/cancel.hpp"
#include "engine/queued_sink.hpp"
#include "engine/wav.hpp"
#include "engine/wav_sink.hpp"
#include "engine/workers.hpp"

namespace tavrin::agent {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_renders{0};

// The process id a kept file's name starts with, or 0.
long owner_of(const std::string& name) {
  long pid = 0;
  std::size_t i = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    pid = pid * 10 + (name[i] - '0');
    if (pid > 1'000'000'000) return 0;
  }
  return i > 0 && i < name.size() && name[i] == '-' ? pid : 0;
}

// Removes, once per folder and process, the files of processes that are no longer running.
void sweep_once(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<fs::path> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = owner_of(it->path().filename().string());
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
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

}  // namespace

RenderedAudio::~RenderedAudio() {
  std::error_code ignored;
  if (!mix.empty()) fs::remove(mix, ignored);
  for (const auto& s : stems) fs::remove(s.file, ignored);
}

fs::path kept_folder(const fs::path& output_dir) {
  return output_dir / ".kept-renders";
}

namespace {

// Prepares the folder and names the files of the next render; then runs `deliver` into the file writer
// (with the extra sinks) and, on success, gives the kept render. With `writer` the files are written (and
// the extra sinks called) on a writer thread while the render goes on mixing.
std::expected<std::shared_ptr<const RenderedAudio>, std::string> into_files(
    const RenderPlace& place,
    const std::function<std::expected<engine::RenderSummary, std::string>(engine::RenderSink&)>& deliver,
    bool writer = false) {
  std::error_code ec;
  const fs::path folder =
      place.folder.empty() ? fs::temp_directory_path(ec) / "tavrin-kept-renders" : place.folder;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("写不了 {}：{}", folder.string(), ec.message()));
  sweep_once(folder);
  const std::string base = fmt::format("{}-{}", static_cast<long>(::getpid()), g_renders.fetch_add(1) + 1);
  const fs::path mix = folder / (base + ".wav");
  // Kept files are scratch: they go with the render (or the process; a crash leaves them to the next
  // sweep), so they are not flushed to the disk.
  const engine::WavFormat format{engine::WavDepth::Float32, false, engine::wav_dither_seed, false};
  engine::WavFileSink files(
      mix, format, [&](std::size_t strip, std::string_view) { return stem_file(folder, base, strip); });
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
    if (fs::exists(mix, ec)) {
      std::error_code ignored;
      fs::remove(mix, ignored);
      for (const auto& p : files.stem_files()) fs::remove(p, ignored);
    }
    return std::unexpected(std::move(summary.error()));
  }
  auto out = std::make_shared<RenderedAudio>();
  out->mix = mix;
  out->frames = summary->frames;
  out->length = summary->length;
  out->sample_rate = summary->sample_rate;
  out->warnings = summary->warnings;
  for (const auto& info : summary->stems)
    out->stems.push_back(RenderedAudio::StemFile{info.strip, info.name, stem_file(folder, base, info.strip)});
  std::sort(
      out->stems.begin(), out->stems.end(),
      [](const RenderedAudio::StemFile& a, const RenderedAudio::StemFile& b) { return a.strip < b.strip; });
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
