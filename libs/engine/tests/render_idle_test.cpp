// The offline render's threads while they have nothing to mix: they sleep, and still finish the render.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/render.hpp"
#include "engine/workers.hpp"
#include "fixtures.hpp"

namespace tavrin::engine {
namespace {

using dsp::StereoFrame;
using test::note;
using test::row;

// CPU time of the whole process (every thread), in seconds.
double process_cpu() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// A sine instrument; the slow one sleeps in each call, as a thread kept from its core would take.
class PacedInstrument final : public dsp::InstrumentDsp {
 public:
  explicit PacedInstrument(bool slow) : slow_(slow) {}
  void note_on(std::uint8_t, std::uint8_t) noexcept override {}
  void note_off(std::uint8_t) noexcept override {}
  void all_notes_off() noexcept override {}
  void set_param(std::string_view, float) noexcept override {}
  void process(std::span<StereoFrame> frames) noexcept override {
    for (auto& f : frames) {
      const float s = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(played_++)));
      f = StereoFrame{s, s};
    }
    if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  void reset() noexcept override {}
  void slide(std::uint8_t, std::uint8_t, std::uint32_t) noexcept override {}
  std::uint32_t active_voices() const noexcept override { return 1; }

 private:
  bool slow_;
  std::uint64_t played_ = 0;
};
class PacedFactory final : public dsp::DspFactory {
 public:
  std::expected<dsp::InstrumentPtr, std::string> instrument(const model::Instrument&,
                                                            std::uint32_t) override {
    return std::make_unique<PacedInstrument>(made_++ == 0);
  }
  dsp::EffectPtr effect(const model::EffectSlot& slot, std::uint32_t) override {
    return std::make_unique<test::TestEffect>(slot.kind);
  }

 private:
  int made_ = 0;
};

TEST(RenderIdle, ThreadsWaitingOnOneSlowStageSleep) {
  // Six instruments, one of them slow: the other stages run ahead as far as the pipeline lets them, then
  // every thread but the slow one's waits for it, sub-block after sub-block. Threads that spin or yield
  // while they wait would cost several cores over the render's wall clock; asleep, they cost little.
  model::Project p = test::project(6, 2, false);
  for (int c = 0; c < 6; ++c) {
    p.channels[static_cast<std::size_t>(c)].mut().mixer_track = static_cast<std::size_t>(c % 4);
    row(p, "ch" + std::to_string(c + 1)).notes = {note(0, 7680, 60)};
  }
  for (const std::size_t threads : {3u, 8u}) {
    SCOPED_TRACE(threads);
    RenderOptions o;
    o.threads = threads;
    o.block = 1024;
    o.tail = TailMode::None;
    o.range.value = RenderRange::Ticks{0, 3840};  // about 88 000 frames: over 1 300 sub-blocks
    const double cpu0 = process_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = render(p, o, std::make_unique<PacedFactory>());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_cpu() - cpu0;
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_FALSE(r->audio.empty());
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's bookkeeping of every lock and wake costs CPU of its own on each of the 1 300
    // hand-overs (0.46 s over 0.88 s of wall clock seen once under 15 parallel tests): there the render
    // runs for its races only.
    EXPECT_LT(cpu, 0.5 * wall) << "CPU " << cpu << " s over " << wall << " s of wall clock";
#else
    (void)cpu;
    (void)wall;
#endif
  }
}

}  // namespace
}  // namespace tavrin::engine
