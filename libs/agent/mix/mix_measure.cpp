/*
 * Renders a song through the back end and turns the result into numbers for the mix and each stem
 * that sounds. The finished render is passed to `measure_audio`, which opens its files as
 * `StemFrames` and streams them piece by piece through the analyzers. `measure_stem` also keeps
 * the band envelopes, because `fundamental` uses them to find the window to search. Each
 * `StemFrames` opened from a file shares ownership of the render, so measurements can go on
 * reading audio after the caller lets go of it.
 */
#include "agent/mix/mix_measure.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "agent/kept_audio.hpp"
#include "base/parallel.hpp"
#include "engine/wav.hpp"

namespace tavrin::agent::mix {

std::expected<std::shared_ptr<const RenderedAudio>, std::string> render(AudioBackend& backend,
                                                                        const model::Project& project,
                                                                        engine::RenderRange range, bool stems,
                                                                        RenderStore* renders) {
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
  place.renders = renders;
  auto out = backend.render(project, request, place);
  if (!out) return std::unexpected(fmt::format("渲染失败：{}", out.error()));
  // The back end can succeed and still have kept only the mix. That is an error only when stems
  // were asked for; a mix-only request passes through.
  if (stems && *out && (*out)->over_budget) {
    const CacheBudget& budget = *(*out)->over_budget;
    return std::unexpected(fmt::format("整首歌太长，按{}只留下了混音，没有留分轨，没法逐轨测量：{}。",
                                       budget_text(budget), more_room_text(budget)));
  }
  return out;
}

StemFrames::StemFrames(std::filesystem::path file, std::shared_ptr<const RenderedAudio> owner)
    : owner_(std::move(owner)) {
  // If the file does not open, `reader_` stays empty and so does `memory_`, so `size()` is 0 and
  // reads give nothing.
  if (auto r = engine::WavReader::open(file)) reader_.emplace(std::move(*r));
}

std::size_t StemFrames::read(std::uint64_t from, std::span<analyze::Frame> out) const {
  if (!reader_) {
    // This test must precede the subtraction below, which is unsigned and would wrap for a start
    // past the end.
    if (from >= memory_.size()) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), memory_.size() - from));
    std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    return n;
  }
  // The reader writes straight into the caller's buffer, so both frame types must keep the same
  // layout; the build stops if their sizes drift apart.
  static_assert(sizeof(analyze::Frame) == sizeof(dsp::StereoFrame));
  auto n = reader_->read(from, std::span(reinterpret_cast<dsp::StereoFrame*>(out.data()), out.size()));
  return n ? *n : 0;
}

void for_each_piece(const StemFrames& frames, const std::function<void(analyze::Frames)>& piece) {
  constexpr std::size_t kPiece = 16384;
  std::vector<analyze::Frame> buffer(kPiece);
  // 40000 frames arrive as 16384, 16384 and 7232. The buffer is reused, so a piece is valid only
  // during its callback.
  for (std::uint64_t at = 0; at < frames.size();) {
    const std::size_t n = frames.read(at, buffer);
    // A read that yields nothing before `size()` is reached ends the walk; without this the loop
    // would never advance.
    if (n == 0) return;
    piece(analyze::Frames(buffer.data(), n));
    at += n;
  }
}

std::optional<double> fundamental(const StemFrames& frames, const analyze::BandEnvelopes& env,
                                  std::uint32_t sample_rate) {
  std::optional<std::size_t> best_window;
  double best_level = 0.0;
  for (std::size_t k = 0; k < env.levels.size(); ++k) {
    const auto& level = env.levels[k][0];
    if (!level) continue;
    // The strict comparison keeps the earliest window when levels tie.
    if (!best_window || *level > best_level) {
      best_window = k;
      best_level = *level;
    }
  }
  if (!best_window) return std::nullopt;
  // `w` must equal the window length behind `env.levels`, since the index is turned into a frame
  // position with it: at 48000 Hz, window 10 starts at frame 40960.
  const std::size_t w = sample_rate <= 50000 ? 4096 : sample_rate <= 100000 ? 8192 : 16384;
  const std::uint64_t begin = std::min<std::uint64_t>(*best_window * w, frames.size());
  std::vector<analyze::Frame> window(
      static_cast<std::size_t>(std::min<std::uint64_t>(w, frames.size() - begin)));
  window.resize(frames.read(begin, window));
  const std::size_t n = window.size();
  if (n == 0) return std::nullopt;
  std::vector<double> x(n);
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = window[i];
    // The Hann taper fades the window's edges, so a strong tone leaks less into neighbouring
    // candidate frequencies.
    const double hann = 0.5 - 0.5 * std::cos(two_pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = (static_cast<double>(f.left) + static_cast<double>(f.right)) * 0.5 * hann;
  }
  const double rate = sample_rate < 1 ? 1.0 : static_cast<double>(sample_rate);
  std::optional<double> best;
  double best_power = 0.0;
  for (int hz = 30; hz <= 150; ++hz) {
    // Goertzel recurrence: measures the power at one frequency per pass. Whole-Hz steps are finer
    // than the bins of a 4096-point FFT at 48000 Hz, about 11.7 Hz apart.
    const double c = 2.0 * std::cos(two_pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
      const double s = v + c * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // The first candidate needs non-zero power, so silence returns none. Later ones must win by
    // more than a millionth, so rounding noise cannot displace a lower frequency.
    if (best ? power > best_power * 1.000001 : power > 0.0) {
      best = hz;
      best_power = power;
    }
  }
  return best;
}

StripMeasure measure_stem(SharedFrames frames, std::uint32_t sample_rate, std::size_t index) {
  StripMeasure m;
  // One reading for the report, the envelopes and the low end; a second one when the report places onsets.
  analyze::report::Analyzer analyzer(sample_rate);
  analyze::activity::EnvelopeMeter envelopes(sample_rate);
  analyze::activity::LowEndMeter low_end(sample_rate);
  for_each_piece(*frames, [&](analyze::Frames piece) {
    analyzer.add(piece);
    envelopes.add(piece);
    low_end.add(piece);
  });
  // The second pass has to come after the whole first pass and before `finish`.
  if (analyzer.needs_again()) for_each_piece(*frames, [&](analyze::Frames piece) { analyzer.again(piece); });
  m.report = analyzer.finish();
  m.envelopes = envelopes.finish();
  m.low_end = low_end.finish();
  const auto& low = m.report.bands[0].level_db;
  // Needs the finished envelopes, and must run before `frames` is moved away below.
  if (low && *low > -50.0) m.fundamental_hz = fundamental(*frames, m.envelopes, sample_rate);
  m.audio = std::move(frames);
  m.index = index;
  return m;
}

Measurement measure_audio(const std::shared_ptr<const RenderedAudio>& audio) {
  struct Job {
    const RenderedAudio::StemFile* stem = nullptr;
    std::optional<StripMeasure> result;
  };
  Measurement out;
  if (!audio) return out;
  std::vector<Job> jobs;
  // The jobs point into `audio->stems`, and the vector is complete before the threads start, so no
  // element moves under them.
  for (const auto& stem : audio->stems) jobs.push_back(Job{&stem, {}});
  out.sample_rate = audio->sample_rate;
  // The master (piece 0) and the stems (piece i + 1) on as many threads as there are cores; each result
  // lands at its own place, so the order does not depend on which thread finished first. Each piece reads
  // its own file.
  base::parallel_for(jobs.size() + 1, [&](std::size_t piece) {
    if (piece == 0) {
      const StemFrames mix(audio->mix, audio);
      analyze::report::Analyzer analyzer(audio->sample_rate);
      analyze::activity::LowEndMeter low_end(audio->sample_rate);
      for_each_piece(mix, [&](analyze::Frames p) {
        analyzer.add(p);
        low_end.add(p);
      });
      if (analyzer.needs_again()) for_each_piece(mix, [&](analyze::Frames p) { analyzer.again(p); });
      out.master = analyzer.finish();
      out.master_low_end = low_end.finish();
      return;
    }
    Job& job = jobs[piece - 1];
    try {
      auto frames = std::make_shared<const StemFrames>(job.stem->file, audio);
      bool sounds = false;
      for_each_piece(*frames, [&](analyze::Frames p) {
        for (const auto& f : p) sounds = sounds || f.left != 0.0f || f.right != 0.0f;
      });
      // A wholly silent stem leaves its result empty and skips the costlier analysis.
      if (!sounds) return;
      // The strip number travels with the result because positions shift when stems drop out: if
      // strip 1 of 0, 1, 2 is silent, `stems[1]` holds strip 2.
      job.result = measure_stem(std::move(frames), audio->sample_rate, job.stem->strip);
    } catch (...) {
      job.result.reset();  // this stem is left out
    }
  });
  for (auto& job : jobs) {
    if (job.result) out.stems.push_back(std::move(*job.result));
  }
  const double rate = audio->sample_rate < 1 ? 1.0 : static_cast<double>(audio->sample_rate);
  out.seconds = static_cast<double>(audio->frames) / rate;
  return out;
}

}  // namespace tavrin::agent::mix
