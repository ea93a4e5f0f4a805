/*
 * Turns a listen call into audio in stages: a snapshot of the host, a target measured in ticks, an
 * engine request, a render whose mix is hashed as it streams, and an entry in the render store.
 * Finished files take a separate path: bytes go to a temporary sibling, are flushed, and are then
 * renamed onto the final name. Two process-wide locks support this, one around issuing an id and
 * appending the render, the other around the temporary names in use. Failures come back as Fail
 * texts, so a caller checks each stage before starting the next.
 */
#include "agent/tools/listen.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "agent/kept_audio.hpp"
#include "base/fsio.hpp"
#include "base/text.hpp"

namespace tavrin::agent::listen {

namespace fs = std::filesystem;

namespace {

// Issuing an id and appending is one step for every store of the process (the store's own lock covers
// each of its calls; this one covers the sequence).
std::mutex& issue_mutex() {
  static std::mutex m;
  return m;
}

// Reads "r12" as 12. Text without the leading r, without digits or with any other character gives
// 0, which cannot raise the maximum that keep looks for.
std::uint64_t id_number(std::string_view id) {
  if (id.size() < 2 || id[0] != 'r') return 0;
  std::uint64_t n = 0;
  for (char c : id.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// Labels are found by position, so a render with fewer of them yields an empty string. That
// fallback is static because a reference to it leaves the function.
const std::string& label(const StoredRender& r, std::size_t i) {
  static const std::string kEmpty;
  return i < r.labels.size() ? r.labels[i] : kEmpty;
}

std::string os_error(const std::error_code& ec) {
  return ec.message();
}

}  // namespace

Session session(Host& host) {
  note_revision(host);
  Session s;
  s.project = host.project();
  s.revision = host.revision();
  // The project is held by value, so later edits in the host do not reach the render. The back end
  // and the store are shared pointers that live at least as long as the session; render copes with
  // either being null.
  s.audio = host.audio();
  s.renders = host.renders();
  s.output_dir = host.output_dir();
  return s;
}

std::expected<Target, Fail> target(const model::Project& project, const std::optional<Bars>& bars,
                                   const std::optional<std::string>& pattern, std::optional<bool> tail,
                                   bool stems) {
  Target t;
  if (pattern) {
    auto id = find_pattern(project.patterns, *pattern);
    if (!id) return std::unexpected(Fail{id.error()});
    t.pattern = *id;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
  if (bars) {
    auto r = bars->range();
    if (!r) return std::unexpected(Fail{r.error()});
    span = *r;
    const model::Ticks bar = static_cast<model::Ticks>(project.meter.numerator) * project.meter.beat_ticks();
    // Bars count from 1 and the last one is included. With 4 beats of 100 ticks a bar is 400, so
    // bars 3-4 become ticks 800 to 1600.
    t.range =
        std::pair{static_cast<model::Ticks>(r->first - 1) * bar, static_cast<model::Ticks>(r->second) * bar};
  }
  // Only a song render needs clips; a pattern can be rendered alone while the playlist is empty.
  if (!t.pattern && project.playlist.clips.empty()) {
    return std::unexpected(
        Fail{"播放列表是空的，没有可渲染的歌。先用 arrange 把 Pattern 排上去（例如 {\"text\":\"1: p1 "
             "x4\"}），或者传 "
             "pattern 只渲染一个 Pattern。"});
  }
  t.what = t.pattern ? fmt::format("pattern {}", t.pattern->text()) : std::string("song");
  t.file_tag = t.pattern ? t.pattern->text() : std::string("song");
  if (span) {
    t.what += fmt::format(" bars {}-{}", span->first, span->second);
    t.file_tag += fmt::format("-bars{}-{}", span->first, span->second);
  }
  // True only when the argument was given as false. An absent or true value leaves tail_seconds
  // unset, which request_of turns into the automatic tail.
  if (tail == false) t.tail_seconds = 0.0;
  t.sample_rate = kSampleRate;
  t.stems = stems;
  t.cue_range = t.range;
  return t;
}

RenderRequest request_of(const Target& t) {
  RenderRequest r;
  if (t.range) {
    r.range.value = engine::RenderRange::Ticks{t.range->first, t.range->second};
  } else {
    r.range.value = engine::RenderRange::Whole{};
  }
  if (t.pattern) r.pattern = t.pattern->text();
  r.song = !t.pattern.has_value();
  if (t.tail_seconds) {
    // Unset means Auto, 0 means None and a positive value means Fixed with that length. target
    // produces only the first two; Fixed serves a caller that sets tail_seconds itself.
    r.tail = *t.tail_seconds > 0.0 ? engine::TailMode::Fixed : engine::TailMode::None;
    r.tail_seconds = *t.tail_seconds;
  } else {
    r.tail = engine::TailMode::Auto;
  }
  r.sample_rate = t.sample_rate;
  r.stems = t.stems;
  return r;
}

// The context is a void pointer in the header, so users of the class need no OpenSSL include. A
// failed allocation leaves it null, and begin reports that.
FingerprintSink::FingerprintSink() : ctx_(EVP_MD_CTX_new()) {}

FingerprintSink::~FingerprintSink() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

std::expected<void, std::string> FingerprintSink::begin(std::uint32_t sample_rate) {
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  // Initialising also restarts the hash, so begin must come before mix and finish, and a sink can
  // be used for another render.
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
    return std::unexpected(std::string("SHA-256 不可用"));
  // Lowest byte first whatever the machine: 48000 is 0xBB80 and is hashed as 80 BB 00 00. Hashing
  // the rate keeps equal samples at different rates from sharing a fingerprint.
  const std::array<unsigned char, 4> rate{
      static_cast<unsigned char>(sample_rate), static_cast<unsigned char>(sample_rate >> 8),
      static_cast<unsigned char>(sample_rate >> 16), static_cast<unsigned char>(sample_rate >> 24)};
  EVP_DigestUpdate(ctx, rate.data(), rate.size());
  hex_.clear();
  return {};
}

std::expected<void, std::string> FingerprintSink::mix(std::span<const dsp::StereoFrame> frames) {
  // Frames are two little-endian IEEE singles each: the bytes hashed are the frames' own.
  static_assert(sizeof(dsp::StereoFrame) == 8 && std::endian::native == std::endian::little);
  // The hash runs on across calls, so the way the engine cuts the mix into blocks does not change
  // the result.
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), frames.data(), frames.size() * sizeof(dsp::StereoFrame));
  return {};
}

std::expected<void, std::string> FingerprintSink::finish(const engine::RenderSummary& summary) {
  (void)summary;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // SHA-256 sets len to 32, which gives 64 hex digits. The context takes no more data after this
  // until begin is called again.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest.data(), &len);
  hex_.clear();
  hex_.reserve(64);
  for (unsigned int i = 0; i < len; ++i) hex_ += fmt::format("{:02x}", digest[i]);
  return {};
}

std::string fingerprint(std::span<const dsp::StereoFrame> frames, std::uint32_t sample_rate) {
  FingerprintSink sink;
  (void)sink.begin(sample_rate);
  (void)sink.mix(frames);
  (void)sink.finish(engine::RenderSummary{});
  return sink.hex();
}

std::string keep(RenderStore& store, StoredRender render) {
  std::lock_guard lock(issue_mutex());
  // An id is never issued again, also once every render that had one is gone (dropped by the count or by
  // the render cache's budget): an agent that still names it hears that it is gone.
  std::uint64_t highest = 0;
  // With r5 and r7 in the store the loop yields 7 and issue is given 8. The number used is the one
  // issue returns, since this loop cannot see ids that have been dropped.
  for (const auto& id : store.ids()) highest = std::max(highest, id_number(id));
  render.id = fmt::format("r{}", store.issue(highest + 1));
  // Copied first, because push takes over the render's contents.
  std::string id = render.id;
  store.push(std::move(render));
  while (store.size() > kKeptRenders) store.pop_oldest();
  return id;
}

const std::string& render_what(const StoredRender& r) {
  return label(r, 0);
}
const std::string& render_hash(const StoredRender& r) {
  return label(r, 1);
}
const std::string& render_path(const StoredRender& r) {
  return label(r, 2);
}

std::expected<StoredRender, Fail> render(const Session& session, const Target& target,
                                         std::optional<std::string> path,
                                         std::vector<engine::RenderSink*> also, bool keep_optional) {
  if (!session.audio) return std::unexpected(Fail{"渲染失败：没有音频后端"});
  FingerprintSink print;
  RenderPlace place;
  // The back end receives bare pointers, so print and the caller's sinks must outlive the render
  // call. The digest is read only after that call has succeeded.
  place.also.push_back(&print);
  place.also.insert(place.also.end(), also.begin(), also.end());
  place.renders = session.renders.get();
  place.keep_optional = keep_optional;
  auto audio = session.audio->render(session.project, request_of(target), place);
  if (!audio) return std::unexpected(Fail{fmt::format("渲染失败：{}", audio.error())});
  if (!*audio) return std::unexpected(Fail{"渲染失败：没有音频后端"});
  StoredRender kept;
  // The order is fixed: render_what, render_hash and render_path read positions 0, 1 and 2.
  kept.labels = {target.what, print.hex(), path.value_or("")};
  kept.revision = session.revision;
  kept.audio = *audio;
  // A render whose mix did not fit in the cache went to the caller's sinks alone: there is nothing to keep.
  const bool delivered_only = (*audio)->mix.empty() && (*audio)->over_budget;
  // keep works on a copy that it numbers itself; the returned id is then set here, so the caller's
  // render and the stored one carry the same name. Without a store the render is simply called r1.
  if (!delivered_only) kept.id = session.renders ? keep(*session.renders, kept) : std::string("r1");
  return kept;
}

std::string kept_list(const RenderStore& store) {
  auto ids = store.ids();
  if (ids.empty()) return "（没有）";
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += "、";
    out += ids[i];
  }
  return out;
}

std::optional<std::string> stems_left_out(const StoredRender& render) {
  // An empty mix is the other over-budget case, where nothing at all was kept, so the message
  // about missing stems would not fit.
  if (!render.audio || !render.audio->over_budget || render.audio->mix.empty()) return std::nullopt;
  const CacheBudget& budget = *render.audio->over_budget;
  return fmt::format("{} 太长，按{}只留下了混音，没有留分轨：少渲染几个小节（bars），或者{}。", render.id,
                     budget_text(budget), more_room_text(budget));
}

std::expected<StoredRender, Fail> obtain(const Session& session, const std::optional<std::string>& id,
                                         const std::optional<Target>& target) {
  // A given id wins over the target. An unknown id is an error that lists the kept ones, never a
  // silent new render.
  if (id) {
    std::optional<StoredRender> found = session.renders ? session.renders->find(*id) : std::nullopt;
    if (found) return *found;
    return std::unexpected(
        Fail{fmt::format("没有渲染 {}；这次会话里还留着的有：{}。不传 render 会重新渲染一次。", *id,
                         session.renders ? kept_list(*session.renders) : std::string("（没有）"))});
  }
  if (target) return render(session, *target, std::nullopt);
  return std::unexpected(Fail{"内部错误：没有渲染目标"});
}

namespace {

// Makes a finished rename durable; a folder that cannot be opened or flushed is left as it is.
void sync_folder(const fs::path& file) {
  // A bare file name has an empty parent path, which cannot be opened, so the current folder
  // stands in.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)::fsync(dfd);
  ::close(dfd);
}

struct TempNames {
  std::mutex mutex;
  std::condition_variable freed;
  std::set<std::string> held;
};

TempNames& temp_names() {
  static TempNames names;
  return names;
}

}  // namespace

TempSibling::TempSibling(const fs::path& target)
    : path_(target.string() + fmt::format(".tmp{}", static_cast<long>(::getpid()))) {
  TempNames& names = temp_names();
  std::unique_lock lock(names.mutex);
  // The wait releases the mutex while asleep and tests again after waking, so the insert below
  // runs only once the name is free. A thread must not take a second hold on a target it already
  // holds, as it would wait for itself.
  names.freed.wait(lock, [&] { return !names.held.contains(path_.string()); });
  names.held.insert(path_.string());
}

TempSibling::~TempSibling() {
  TempNames& names = temp_names();
  {
    std::lock_guard lock(names.mutex);
    names.held.erase(path_.string());
  }
  // Waiters may want different names, so all are woken; waking one could pick a thread whose name
  // is still held.
  names.freed.notify_all();
}

std::string taken_meanwhile(const fs::path& path) {
  return fmt::format(
      "{} 在写的过程中被别的程序占用了，没有覆盖它。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。",
      path.string());
}

std::expected<void, Fail> move_into_place(const fs::path& tmp, const fs::path& path, bool replace) {
  if (!replace) {
    auto moved = base::rename_no_replace(tmp, path);
    if (!moved) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      // Only an existing file gets the advice to choose another name or overwrite; other errors
      // report their own reason. The temporary file is removed on every failure, using a separate
      // error code so the first error survives.
      if (moved.error().err == EEXIST) return std::unexpected(Fail{taken_meanwhile(path)});
      return std::unexpected(Fail{fmt::format("写不了 {}：{}", path.string(), moved.error().reason)});
    }
  } else {
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return std::unexpected(Fail{fmt::format("写不了 {}：{}", path.string(), os_error(ec))});
    }
  }
  sync_folder(path);
  return {};
}

std::expected<void, Fail> write_file(const fs::path& path, std::string_view bytes, bool replace) {
  auto failed = [&](const std::string& why) {
    return std::unexpected(Fail{fmt::format("写不了 {}：{}", path.string(), why)});
  };
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return failed(os_error(ec));
  }
  // Lives until the function returns, so the hold on the name covers the final rename or removal,
  // and the reference below stays valid.
  const TempSibling sibling(path);
  const fs::path& tmp = sibling.path();
  // A regular file only: an existing link or special file at the temporary name is not followed.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failed(std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so done advances by the count returned and the loop
    // sends the rest.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because close and remove can change errno.
      int e = errno;
      ::close(fd);
      fs::remove(tmp, ec);
      return failed(std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  int e = 0;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    e = errno;
    break;
  }
  // Closing can report a delayed write error; it counts only when fsync has not already failed.
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) {
    fs::remove(tmp, ec);
    return failed(std::strerror(e));
  }
  return move_into_place(tmp, path, replace);
}

Reply finish(std::uint64_t revision, Json value, const std::vector<std::string>& warnings) {
  // Values other than objects pass through without the two fields. For objects, warnings is an
  // array even when there are none.
  if (value.is_object()) {
    value["revision"] = revision;
    Json w = Json::array();
    for (const auto& t : warnings) w.push_back(t);
    value["warnings"] = std::move(w);
  }
  return Reply::json(std::move(value));
}

fs::path resolve_path(const std::optional<fs::path>& project_path, const fs::path& output_dir,
                      std::string_view text) {
  std::string t(base::trim(text));
  if (t.starts_with("~/")) {
    // "~//x" is x in the home folder too, not "/x".
    if (const char* home = std::getenv("HOME")) {
      // Further slashes are stripped because joining a path with an absolute one discards the left
      // side. With HOME unset, "~/x" falls through and is treated as a relative path.
      std::string_view rest = std::string_view(t).substr(2);
      while (rest.starts_with('/')) rest.remove_prefix(1);
      return base::tidy_path(fs::path(home) / rest);
    }
  }
  if (t.starts_with("/")) return base::tidy_path(fs::path(t));
  fs::path base = output_dir;
  if (project_path && project_path->has_parent_path()) base = project_path->parent_path();
  // Joining with an empty text would add a trailing separator, so the folder itself is returned.
  if (t.empty()) return base::tidy_path(base);
  return base::tidy_path(base / t);
}

std::optional<Fail> path_refusal(std::string_view text) {
  for (char c : text) {
    // Where char is signed, the bytes of UTF-8 text would be negative and pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      return Fail{
          fmt::format("路径 {} 里有控制字符，不能用作文件名；换一个只有普通字符的路径", base::quoted(text))};
  }
  return std::nullopt;
}

std::expected<fs::path, Fail> resolve_path(Host& host, std::string_view text) {
  // Checked on the raw text, before trimming, so a trailing newline is refused as well.
  if (auto refused = path_refusal(text)) return std::unexpected(std::move(*refused));
  return resolve_path(host.project_path(), host.output_dir(), text);
}

Json round2(std::optional<double> value) {
  if (!value) return nullptr;
  double r = std::round(*value * 100.0) / 100.0;
  // Tested after the scaling, so NaN, infinity and a value that overflows when multiplied by 100
  // all become null. A value of 3.14159 becomes 3.14.
  if (!std::isfinite(r)) return nullptr;
  return r;
}

std::optional<double> peak_db(std::span<const dsp::StereoFrame> frames) {
  float peak = 0.0f;
  for (const auto& f : frames) {
    for (float s : {f.left, f.right}) {
      float a = std::fabs(s);
      if (a > peak) peak = a;  // NaN compares false
    }
  }
  // Silence has no level in decibels, as the logarithm of 0 is minus infinity. A peak of 0.5 gives
  // about -6.02.
  if (frames.empty() || !(peak > 0.0f)) return std::nullopt;
  double db = 20.0 * std::log10(static_cast<double>(peak));
  if (!std::isfinite(db)) return std::nullopt;
  return db;
}

// A view, not a copy: it is valid only while the frames are. Three frames give six floats, left
// before right.
std::span<const float> interleaved(std::span<const dsp::StereoFrame> frames) {
  static_assert(sizeof(dsp::StereoFrame) == 2 * sizeof(float));
  return {reinterpret_cast<const float*>(frames.data()), frames.size() * 2};
}

}  // namespace tavrin::agent::listen
