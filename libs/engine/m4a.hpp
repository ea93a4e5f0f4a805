// AAC export in an MPEG-4 audio file (.m4a): rendered stereo audio encoded at a constant bit rate with
// FFmpeg's native AAC encoder and its "ipod" muxer, written only through the "file:" protocol, in chunks
// of 4096 frames with a cancellation check before each chunk and a progress report after each.
//
// Threads: any control-side thread (an export job); blocks on file output. Never the audio thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dsp/dsp.hpp"
#include "engine/render.hpp"

namespace tavrin::engine {

struct M4aError {
  enum class Kind : std::uint8_t { InvalidInput, Interrupted, Other };
  Kind kind = Kind::Other;
  std::string text;
  const std::string& message() const noexcept { return text; }
};

inline constexpr std::size_t m4a_chunk_frames = 4096;

// A step's failure status as text: the four bytes of the status, most significant first, in single quotes
// when all four are printable (32 to 126), else the status as a signed decimal number.
std::string m4a_status_text(std::int32_t status);

// Status 0 is success; otherwise "AAC 编码器出错（{step}：{status text}）" (kind Other).
std::expected<void, M4aError> m4a_check(std::int32_t status, std::string_view step);

// An M4A file written piece by piece: `create` opens the file at `path` (written in place; callers give a
// temporary path) and sets up the encoder, `append` encodes frames as they come (the file header goes out
// with the first frames), `finish` flushes the encoder and writes the sample table after the audio. Memory
// does not grow with the length beyond that small table. A writer dropped unfinished leaves the file as it
// stands. Errors as `write_m4a`.
class M4aStreamWriter {
 public:
  static std::expected<M4aStreamWriter, M4aError> create(const std::filesystem::path& path,
                                                         std::uint32_t sample_rate, std::uint32_t kbps);
  M4aStreamWriter(M4aStreamWriter&&) noexcept;
  M4aStreamWriter& operator=(M4aStreamWriter&&) noexcept;
  ~M4aStreamWriter();

  std::expected<void, M4aError> append(std::span<const dsp::StereoFrame> frames);
  std::expected<void, M4aError> finish();

 private:
  M4aStreamWriter();
  struct State;
  std::unique_ptr<State> state_;
};

// A render sink that encodes the mix into an M4A file at `path`: written into a unique temporary sibling
// "<path>.<pid>-<seq>.tmp.m4a", flushed and renamed over `path` when the render finishes. A failed or
// cancelled render, a failing `finish`, or a sink dropped before `finish` leaves no file behind. Stems are
// ignored. Refusals are the encoder's texts.
class M4aFileSink final : public RenderSink {
 public:
  M4aFileSink(std::filesystem::path path, std::uint32_t kbps);
  ~M4aFileSink() override;
  M4aFileSink(const M4aFileSink&) = delete;
  M4aFileSink& operator=(const M4aFileSink&) = delete;

  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const RenderSummary& summary) override;

 private:
  void drop() noexcept;
  std::filesystem::path path_, tmp_;
  std::uint32_t kbps_;
  std::optional<M4aStreamWriter> writer_;
};

// Encodes `frames` at `sample_rate` (44100 or 48000) and `kbps` (32 to 320) into the file at `path`,
// replacing it. `cancelled` is asked before each chunk ("已取消", kind Interrupted); `progress` receives the
// share written after each chunk. After a failure or cancellation the file is closed as it stands; callers
// write to a temporary path (see `export_m4a_file`).
std::expected<void, M4aError> write_m4a(const std::filesystem::path& path,
                                        std::span<const dsp::StereoFrame> frames, std::uint32_t sample_rate,
                                        std::uint32_t kbps, const std::function<bool()>& cancelled,
                                        const std::function<void(double)>& progress);

// `write_m4a` into a unique temporary sibling "<target>.<pid>-<seq>.tmp.m4a" of `target`, renamed over the
// target only on success; the temporary file is removed on failure or cancellation.
std::expected<void, M4aError> export_m4a_file(const std::filesystem::path& target,
                                              std::span<const dsp::StereoFrame> frames,
                                              std::uint32_t sample_rate, std::uint32_t kbps,
                                              const std::function<bool()>& cancelled,
                                              const std::function<void(double)>& progress);

}  // namespace tavrin::engine
