#include "agent/mix/mix_measure.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "engine/wav.hpp"

namespace tavrin::agent::mix {
namespace {

bool audible(const std::vector<analyze::Frame>& frames) {
  for (const auto& f : frames) {
    if (f.left != 0.0f || f.right != 0.0f) return true;
  }
  return false;
}

}  // namespace

std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(AudioBackend& backend,
                                                                        const model::Project& project,
                                                                        engine::RenderRange range, bool stems,
                                                                        const std::filesystem::path& folder) {
  if (project.playlist.clips.empty()) return std::unexpected(std::string(kEmptyPlaylist));
  RenderRequest request;
  request.range = range;
  request.tail = engine::TailMode::Fixed;
  request.tail_seconds = 1.0;
  request.pattern = std::nullopt;
  request.song = true;
  request.sample_rate = 48000;
  request.stems = stems;
  RenderPlace place;
  place.folder = folder;
  auto out = backend.render(project, request, place);
  if (!out) return std::unexpected(fmt::format("渲染失败：{}", out.error()));
  return out;
}

std::optional<double> fundamental(const std::vector<analyze::Frame>& frames, const analyze::BandEnvelopes& env,
                                  std::uint32_t sample_rate) {
  std::optional<std::size_t> best_window;
  double best_level = 0.0;
  for (std::size_t k = 0; k < env.levels.size(); ++k) {
    const auto& level = env.levels[k][0];
    if (!level) continue;
    if (!best_window || *level > best_level) {
      best_window = k;
      best_level = *level;
    }
  }
  if (!best_window) return std::nullopt;
  const std::size_t w = sample_rate <= 50000 ? 4096 : sample_rate <= 100000 ? 8192 : 16384;
  const std::size_t begin = std::min(*best_window * w, frames.size());
  const std::size_t end = std::min(begin + w, frames.size());
  const std::size_t n = end - begin;
  if (n == 0) return std::nullopt;
  std::vector<double> x(n);
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = frames[begin + i];
    const double hann = 0.5 - 0.5 * std::cos(two_pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = (static_cast<double>(f.left) + static_cast<double>(f.right)) * 0.5 * hann;
  }
  const double rate = sample_rate < 1 ? 1.0 : static_cast<double>(sample_rate);
  std::optional<double> best;
  double best_power = 0.0;
  for (int hz = 30; hz <= 150; ++hz) {
    const double c = 2.0 * std::cos(two_pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
      const double s = v + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (best ? power > best_power * 1.000001 : power > 0.0) {
      best = hz;
      best_power = power;
    }
  }
  return best;
}

StripMeasure measure_stem(SharedFrames frames, std::uint32_t sample_rate, std::size_t index) {
  StripMeasure m;
  const analyze::Frames view(*frames);
  m.report = analyze::report::analyze(view, sample_rate);
  m.envelopes = analyze::activity::band_envelopes(view, sample_rate);
  m.low_end = analyze::activity::low_end_stereo(view, sample_rate);
  const auto& low = m.report.bands[0].level_db;
  if (low && *low > -50.0) m.fundamental_hz = fundamental(*frames, m.envelopes, sample_rate);
  m.audio = std::move(frames);
  m.index = index;
  return m;
}

std::vector<analyze::Frame> file_frames(const std::filesystem::path& file) {
  std::vector<analyze::Frame> out;
  auto reader = engine::WavReader::open(file);
  if (!reader) return out;
  static_assert(sizeof(analyze::Frame) == sizeof(dsp::StereoFrame));
  std::vector<dsp::StereoFrame> frames(static_cast<std::size_t>(reader->frames()));
  auto n = reader->read(0, frames);
  if (!n) return out;
  out.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) out.push_back(analyze::Frame{frames[i].left, frames[i].right});
  return out;
}

Measurement measure_audio(const RenderedAudio& audio) {
  struct Job {
    const RenderedAudio::StemFile* stem = nullptr;
    std::optional<StripMeasure> result;
  };
  std::vector<Job> jobs;
  for (const auto& stem : audio.stems) jobs.push_back(Job{&stem, {}});
  Measurement out;
  out.sample_rate = audio.sample_rate;
  // The master (piece 0) and the stems (piece i + 1) on as many threads as there are cores; each result
  // lands at its own place, so the order does not depend on which thread finished first. Each piece reads
  // its own file.
  base::parallel_for(jobs.size() + 1, [&](std::size_t piece) {
    if (piece == 0) {
      const std::vector<analyze::Frame> mix = file_frames(audio.mix);
      out.master = analyze::report::analyze(mix, audio.sample_rate);
      out.master_low_end = analyze::activity::low_end_stereo(mix, audio.sample_rate);
      return;
    }
    Job& job = jobs[piece - 1];
    try {
      auto frames = std::make_shared<const std::vector<analyze::Frame>>(file_frames(job.stem->file));
      if (!audible(*frames)) return;
      job.result = measure_stem(std::move(frames), audio.sample_rate, job.stem->strip);
    } catch (...) {
      job.result.reset();  // this stem is left out
    }
  });
  for (auto& job : jobs) {
    if (job.result) out.stems.push_back(std::move(*job.result));
  }
  const double rate = audio.sample_rate < 1 ? 1.0 : static_cast<double>(audio.sample_rate);
  out.seconds = static_cast<double>(audio.frames) / rate;
  return out;
}

}  // namespace tavrin::agent::mix
