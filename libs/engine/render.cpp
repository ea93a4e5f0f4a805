// Offline render and stems. Runs on the calling thread.
#include "engine/render.hpp"

#include <algorithm>
#include <cmath>

#include "base/numtext.hpp"
#include "engine/control.hpp"
#include "engine/time.hpp"

namespace tavrin::engine {

std::string RenderError::message() const {
  switch (kind) {
    case Kind::Empty: return "the range to render is empty";
    case Kind::TooLong:
      return "the range to render is " + base::fixed_text(seconds, 0) + " s long; the limit is " +
             base::fixed_text(limit, 0) + " s";
    case Kind::SampleRate: return "the sample rate " + std::to_string(rate) + " is not usable";
    case Kind::Cancelled: return "the render was cancelled";
  }
  return {};
}

namespace {

struct Pump {
  Processor& processor;
  std::vector<dsp::StereoFrame>& mix;
  std::vector<std::vector<dsp::StereoFrame>>& stems;
  std::vector<std::span<dsp::StereoFrame>> views;

  void operator()(std::size_t n) {
    const std::size_t from = mix.size();
    mix.resize(from + n);
    views.clear();
    for (auto& s : stems) {
      s.resize(mix.size());
      views.emplace_back(s.data() + from, n);
    }
    processor.run(std::span(mix.data() + from, n), views);
  }
};

}  // namespace

std::expected<RenderResult, RenderError> render(const model::Project& project, const RenderOptions& options,
                                                std::unique_ptr<dsp::DspFactory> factory, RenderProgress* progress) {
  using E = RenderError;
  const std::uint32_t rate = options.sample_rate;
  if (rate < 1000 || rate > 768000) return std::unexpected(E{E::Kind::SampleRate, 0, 0, rate});

  EnginePair pair = engine_pair(rate, std::move(factory));
  Controller& ctl = *pair.controller;
  Processor& proc = *pair.processor;
  ctl.set_pattern(options.pattern);
  ctl.install(project);
  RenderResult result;
  result.warnings = ctl.warnings();
  const Plan& plan = *ctl.plan();
  const Timeline& tl = options.song ? plan.song : plan.pattern;
  const double tempo = plan.tempo_bpm;
  const auto tick = [&](std::int64_t s) { return sample_to_tick(s, tempo, rate); };

  // Range in samples.
  std::int64_t start = 0, length = 0, start_tick = 0;
  bool is_ticks = false;
  if (std::holds_alternative<RenderRange::Whole>(options.range.value)) {
    length = tl.length;
    if (length <= 0) return std::unexpected(E{E::Kind::Empty});
  } else if (std::holds_alternative<RenderRange::Loop>(options.range.value)) {
    std::int64_t end = tl.length;
    if (options.song && plan.song.loop_on) {
      start = plan.song.loop_start;
      end = plan.song.loop_end;
    }
    if (end <= start) return std::unexpected(E{E::Kind::Empty});
    length = end - start;
  } else {
    const auto& t = std::get<RenderRange::Ticks>(options.range.value);
    start_tick = std::max<std::int64_t>(t.from, 0);
    start = plan.sample(start_tick);
    const std::int64_t end = plan.sample(std::max<std::int64_t>(t.to, 0));
    if (!(end > start)) return std::unexpected(E{E::Kind::Empty});
    length = end - start;
    is_ticks = true;
  }
  const double seconds = static_cast<double>(length) / rate;
  if (seconds > max_render_seconds) return std::unexpected(E{E::Kind::TooLong, seconds, max_render_seconds});
  if (!is_ticks) start_tick = tick(start);

  const std::int64_t lat = ctl.latency();
  const std::size_t block = std::max<std::size_t>(options.block, 1);
  const double tail_s = std::isnan(options.tail_seconds) ? 0.0 : std::clamp(options.tail_seconds, 0.0, max_render_seconds);
  const std::int64_t tail_frames =
      options.tail == TailMode::None ? 0 : base::round_sat<std::int64_t>(tail_s * static_cast<double>(rate));

  // Memory bound: the mix (and every stem) holds at most range + tail + latency + a second (or a block).
  const std::size_t nstems = options.stems ? plan.strips.size() : 0;
  {
    const double frames = static_cast<double>(length) + static_cast<double>(tail_frames) + static_cast<double>(lat) +
                          static_cast<double>(std::max<std::size_t>(block, rate));
    const double bytes_per_frame = static_cast<double>(sizeof(dsp::StereoFrame)) * static_cast<double>(1 + nstems);
    if (frames * bytes_per_frame > static_cast<double>(options.memory_budget)) {
      const double limit = std::floor(static_cast<double>(options.memory_budget) / bytes_per_frame / rate);
      return std::unexpected(E{E::Kind::TooLong, static_cast<double>(length + tail_frames) / rate,
                               std::min(limit, max_render_seconds)});
    }
  }

  (void)ctl.send(Command::SetMode{static_cast<std::uint8_t>(options.song ? 1 : 0)});
  (void)ctl.send(Command::SetLoop{std::nullopt, false});
  (void)ctl.send(Command::Play{start_tick});

  std::vector<dsp::StereoFrame> mix;
  mix.reserve(static_cast<std::size_t>(length + rate + lat));
  std::vector<std::vector<dsp::StereoFrame>> stems(nstems);
  Pump pump{proc, mix, stems, {}};
  pump.views.reserve(nstems);

  std::int64_t expected_total = tick(start + length + tail_frames) - start_tick;
  const auto rendered = [&] { return static_cast<std::int64_t>(mix.size()); };
  const auto step = [&]() -> bool {  // progress and cancel; false when cancelled
    if (progress == nullptr) return true;
    if (progress->cancel.load(std::memory_order_relaxed)) return false;
    progress->total.store(expected_total, std::memory_order_relaxed);
    const std::int64_t done = tick(start + std::max<std::int64_t>(rendered() - lat, 0)) - start_tick;
    progress->done.store(std::min(done, expected_total), std::memory_order_relaxed);
    return true;
  };
  const auto cancelled = [] { return std::unexpected(E{E::Kind::Cancelled}); };

  if (!step()) return cancelled();
  while (rendered() < length) {
    pump(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block), length - rendered())));
    if (!step()) return cancelled();
  }
  ctl.release();

  std::int64_t end = length;
  if (options.tail == TailMode::Fixed) {
    end = length + tail_frames;
  } else if (options.tail == TailMode::Auto) {
    const float threshold = static_cast<float>(std::pow(10.0, static_cast<double>(options.threshold_db) / 20.0));
    const std::int64_t hold = static_cast<std::int64_t>(std::ceil(0.5 * rate));
    const std::int64_t limit = length + tail_frames;
    std::int64_t scan = 0, last_loud = 0;
    for (;;) {
      while (lat + scan < rendered()) {
        const auto& f = mix[static_cast<std::size_t>(lat + scan)];
        if (std::max(std::fabs(f.left), std::fabs(f.right)) > threshold) last_loud = scan + 1;
        ++scan;
      }
      const std::int64_t candidate = std::max(length, last_loud);
      const std::int64_t need = std::min(candidate + hold, limit);
      if (rendered() - lat >= need) {
        end = std::min(candidate, limit);
        break;
      }
      pump(static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(block), std::max<std::int64_t>(lat + need - rendered(), 1))));
      if (!step()) return cancelled();
    }
  }
  expected_total = tick(start + end) - start_tick;
  while (rendered() < lat + end) {
    pump(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block), lat + end - rendered())));
    if (!step()) return cancelled();
  }
  if (!step()) return cancelled();

  mix.resize(static_cast<std::size_t>(lat + end));
  mix.erase(mix.begin(), mix.begin() + lat);
  result.audio = std::move(mix);
  for (std::size_t i = 0; i < stems.size(); ++i) {
    stems[i].resize(static_cast<std::size_t>(end));
    result.stems.push_back(Stem{plan.strips[i].name, std::move(stems[i]), i});
  }
  result.length = static_cast<std::size_t>(length);
  result.latency = static_cast<std::size_t>(lat);
  result.sample_rate = rate;
  return result;
}

}  // namespace tavrin::engine
