// The shared machinery of the listen tools (render, analyze_audio, compare, snapshot_image, play_range,
// export): the snapshot a call takes on the host's thread (`Session`), what to render (`Target`), rendering
// through the host's audio back end with the result kept in the host's render store under an id ("r1",
// "r2", …, the newest 8 kept), finding a kept render again (`obtain`), writing a finished file through a
// temporary sibling (`write_file`), the JSON reply of a listen tool (`finish`) and the resolution of a path
// an agent gives (`resolve_path`, also used by the project-file tools).
//
// A kept render (`StoredRender`) carries three labels, in this order: what was rendered ("song",
// "pattern p1 bars 1-8"), the 64-digit SHA-256 fingerprint of its samples, and the file it was written to
// (empty when none); read them with `render_what`, `render_hash`, `render_path`.
//
// Threads: `session`, `target` and `resolve_path` run on the host's thread; everything else runs on the
// later work's thread and touches only the session. The store is locked only to issue an id, append and
// trim, or search.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/host.hpp"
#include "agent/reply.hpp"
#include "agent/text/text_args.hpp"
#include "analyze/frames.hpp"
#include "engine/render.hpp"
#include "model/project.hpp"

namespace tavrin::agent::listen {

// Kept renders per host.
inline constexpr std::size_t kKeptRenders = 8;
inline constexpr std::uint32_t kSampleRate = 48000;

// The snapshot of one listen call, taken on the host's thread and moved whole into the later work.
struct Session {
  model::Project project;
  std::filesystem::path output_dir;
  std::shared_ptr<AudioBackend> audio;
  std::shared_ptr<RenderStore> renders;
  std::uint64_t revision = 0;
};

// What to render.
struct Target {
  std::optional<std::pair<model::Ticks, model::Ticks>> range;  // none: the whole song or pattern
  std::optional<double> tail_seconds;                          // none: automatic tail; 0: cut at the end
  std::optional<model::PatternId> pattern;                     // render this pattern alone
  std::uint32_t sample_rate = kSampleRate;
  bool stems = false;
  std::optional<std::pair<model::Ticks, model::Ticks>> cue_range;
  std::string what;      // "song", "pattern p1 bars 1-8"
  std::string file_tag;  // "song", "p1-bars1-8"
};

// Records the revision snapshot, then takes the project, revision, audio back end, render store and
// output folder. Host's thread.
Session session(Host& host);

// The target of the common arguments `bars` and `pattern`; `tail` false cuts the effect tail.
std::expected<Target, Fail> target(const model::Project& project, const std::optional<Bars>& bars,
                                   const std::optional<std::string>& pattern, std::optional<bool> tail,
                                   bool stems);

// The engine's render request of a target.
RenderRequest request_of(const Target& target);

// Renders through the session's back end into kept files (the render cache, whose budget may drop the
// store's oldest renders), fingerprints the mix as it comes, and keeps the render in the store. `path` is
// the file the caller will write (recorded in the kept render); the sinks of `also` receive the same audio
// as it is rendered (a refusal fails the render: wrap a file that may fail on its own in a SideSink). With
// `keep_optional` (the sinks are what the caller is after) a render whose mix does not fit in the cache
// still goes to them: it is then not kept, its id is empty and its warnings say why.
std::expected<StoredRender, Fail> render(const Session& session, const Target& target,
                                         std::optional<std::string> path,
                                         std::vector<engine::RenderSink*> also = {},
                                         bool keep_optional = false);
// A kept render by id (exact text), else a fresh render of the target.
std::expected<StoredRender, Fail> obtain(const Session& session, const std::optional<std::string>& id,
                                         const std::optional<Target>& target);

// Issues the next id of `store` (never one issued before), appends the render under it and drops the
// oldest beyond 8. Returns the id.
std::string keep(RenderStore& store, StoredRender render);

const std::string& render_what(const StoredRender& render);
const std::string& render_hash(const StoredRender& render);
const std::string& render_path(const StoredRender& render);

// SHA-256 of the rate (4 bytes LE) and every sample (LE IEEE single), 64 lower-case hex digits.
std::string fingerprint(std::span<const dsp::StereoFrame> frames, std::uint32_t sample_rate);

// The fingerprint of a mix, taken as it is rendered.
class FingerprintSink final : public engine::RenderSink {
 public:
  FingerprintSink();
  ~FingerprintSink() override;
  FingerprintSink(const FingerprintSink&) = delete;
  FingerprintSink& operator=(const FingerprintSink&) = delete;

  std::expected<void, std::string> begin(std::uint32_t sample_rate) override;
  std::expected<void, std::string> mix(std::span<const dsp::StereoFrame> frames) override;
  std::expected<void, std::string> finish(const engine::RenderSummary& summary) override;

  // After `finish`: the 64 hex digits of `fingerprint`.
  const std::string& hex() const { return hex_; }

 private:
  void* ctx_ = nullptr;
  std::string hex_;
};

// The ids kept, oldest first, joined with "、", or "（没有）".
std::string kept_list(const RenderStore& store);
// Why a kept render has no stems when the cache's budget left them out: "{id} 太长，按渲染缓存的预算
// （N MB）只留下了混音，没有留分轨：少渲染几个小节（bars），或者把 TAVRIN_RENDER_CACHE_MB 调大。"; none
// when nothing was left out.
std::optional<std::string> stems_left_out(const StoredRender& render);

// The temporary sibling "<target>.tmp<pid>" of a file being written. The name is the same for every
// writer of this process, so it is held by one writer at a time: a second writer of the same target
// waits until the first has dropped its hold (after renaming or removing the file).
class TempSibling {
 public:
  explicit TempSibling(const std::filesystem::path& target);
  ~TempSibling();
  TempSibling(const TempSibling&) = delete;
  TempSibling& operator=(const TempSibling&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates missing folders, writes `bytes` to "<path>.tmp<pid>" (held as a `TempSibling`), syncs it and
// renames it over `path`. Failure: "写不了 {}：{}". With `replace` false the last step never replaces a
// file: a name taken while the bytes were made is refused (`taken_meanwhile`).
std::expected<void, Fail> write_file(const std::filesystem::path& path, std::string_view bytes,
                                     bool replace = true);
// Moves a finished temporary file to `path`, replacing a file there only when `replace` is set.
std::expected<void, Fail> move_into_place(const std::filesystem::path& tmp, const std::filesystem::path& path,
                                          bool replace);
// "{path} 在写的过程中被别的程序占用了，没有覆盖它。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。"
std::string taken_meanwhile(const std::filesystem::path& path);

// `value` with "revision" and "warnings" set, as a JSON reply.
Reply finish(std::uint64_t revision, Json value, const std::vector<std::string>& warnings);

// The absolute path of an agent's path text: trimmed, "~/" → HOME, relative → the project file's folder
// or the output folder; written plainly ("." and empty components dropped, see base::tidy_path). A text
// holding a control character (a NUL would cut the name short) is refused.
std::expected<std::filesystem::path, Fail> resolve_path(Host& host, std::string_view text);
std::filesystem::path resolve_path(const std::optional<std::filesystem::path>& project_path,
                                   const std::filesystem::path& output_dir, std::string_view text);
// The refusal of a path text holding a control character (U+0000–U+001F, U+007F); none for a usable one.
std::optional<Fail> path_refusal(std::string_view text);

// round(x × 100) / 100 (halves away from zero); null when not finite or absent.
Json round2(std::optional<double> value);
// 20 × log10 of the largest absolute sample (NaN skipped); none for no frames or a peak not above 0.
std::optional<double> peak_db(std::span<const dsp::StereoFrame> frames);
// The interleaved samples of stereo frames (same layout).
std::span<const float> interleaved(std::span<const dsp::StereoFrame> frames);

}  // namespace tavrin::agent::listen
