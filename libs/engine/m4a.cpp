/*
 * Encodes stereo float frames to AAC in an MPEG-4 file through FFmpeg, and puts the file in place
 * only once it is complete. The stream writer collects frames into encoder-sized blocks; each full
 * block goes to the encoder, and the packets that come back go straight to the muxer. Calls must
 * run create, append as often as needed, then finish once, because the header must precede packets
 * and the trailer must follow the encoder flush. Both the render sink and the one-shot export
 * write to a temporary sibling, sync it, rename it over the target and then sync the folder.
 */
#include "engine/m4a.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/fsio.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tavrin::engine {
namespace {

M4aError invalid(std::string text) {
  return {M4aError::Kind::InvalidInput, std::move(text)};
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own parameter, so the unique_ptr needs no extra care. The next two deleters work the same way.
struct CodecCtxFree {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};

// The output file: the muxer context with its "file:" I/O, closed (and freed) exactly once.
class Output {
 public:
  ~Output() { close(); }
  AVFormatContext* ctx = nullptr;
  void close() noexcept {
    if (ctx == nullptr) return;
    // Freeing the context does not close its I/O, so that comes first. The pointer is null when
    // opening failed or when finish() has already closed the file.
    if (ctx->pb != nullptr) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    ctx = nullptr;
  }
};

// FFmpeg's negative error codes are the statuses; a missing object is AVERROR(ENOMEM) or
// AVERROR_ENCODER_NOT_FOUND.
std::int32_t status_of(int ret) {
  return ret;
}

// Flushes a written file to the device (the temporary copy before it replaces the target).
bool sync_file(const std::filesystem::path& p) {
  // A read-only descriptor is enough for fsync, and O_NOFOLLOW makes the call fail if the name has
  // become a symbolic link.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}
// Makes a rename durable by flushing the directory entry. It is best effort: by then the new file
// is in place, so failures are not reported. A bare file name has an empty parent path, which
// stands for the current directory.
void sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// These labels end up in the error text built by m4a_check, so editing one changes a message that
// callers pass on.
constexpr std::string_view step_create = "建文件";
constexpr std::string_view step_input = "输入格式";
constexpr std::string_view step_encoder = "取编码器";
constexpr std::string_view step_apply = "应用设置";
constexpr std::string_view step_encode = "编码";

// Borrows the muxer, encoder and stream without owning them; State::send makes one for each call,
// so it holds nothing between frames.
class Encoder {
 public:
  Encoder(Output& out, AVCodecContext* enc, AVStream* stream) : out_(out), enc_(enc), stream_(stream) {}

  // Sends one frame (or the end of the stream when null) and writes every packet the encoder returns.
  int send(AVFrame* frame) {
    // Every send is followed by a full drain, so the encoder has room for the next frame and
    // EAGAIN is not expected here.
    int ret = avcodec_send_frame(enc_, frame);
    if (ret < 0) return ret;
    return drain();
  }

 private:
  // Loops because one frame may yield no packet, one or several.
  int drain() {
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    if (!pkt) return AVERROR(ENOMEM);
    for (;;) {
      int ret = avcodec_receive_packet(enc_, pkt.get());
      // EAGAIN means the encoder wants more input, and EOF means a flush is complete; both are
      // normal ends of the loop.
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
      if (ret < 0) return ret;
      // Encoder timestamps count samples, but the muxer may choose another stream time base when
      // it writes the header, so they are converted for each packet.
      av_packet_rescale_ts(pkt.get(), enc_->time_base, stream_->time_base);
      pkt->stream_index = stream_->index;
      // The muxer takes over the packet's data and leaves the packet blank, which is why one
      // packet object can serve the whole loop.
      ret = av_interleaved_write_frame(out_.ctx, pkt.get());
      if (ret < 0) return ret;
    }
  }

  Output& out_;
  AVCodecContext* enc_;
  AVStream* stream_;
};

}  // namespace

std::string m4a_status_text(std::int32_t status) {
  // Shifting the unsigned copy gives the plain two's complement bytes of a negative status.
  const auto u = static_cast<std::uint32_t>(status);
  char bytes[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    // Byte 0 is the most significant: 0x61626364 gives 'abcd', while -12 is FF FF FF F4, fails the
    // printable test and is shown as -12.
    const auto b = static_cast<unsigned char>((u >> (8 * (3 - i))) & 0xFF);
    bytes[i] = static_cast<char>(b);
    printable = printable && b >= 32 && b <= 126;
  }
  if (printable) return "'" + std::string(bytes, 4) + "'";
  return std::to_string(status);
}

std::expected<void, M4aError> m4a_check(std::int32_t status, std::string_view step) {
  // Any non-zero value counts as failure, including positive ones. Callers therefore test for a
  // negative result first, since FFmpeg calls such as avformat_write_header may return a positive
  // success.
  if (status == 0) return {};
  return std::unexpected(M4aError{M4aError::Kind::Other,
                                  fmt::format("AAC 编码器出错（{}：{}）", step, m4a_status_text(status))});
}

namespace {

// Both kbps limits are inclusive. The sink also calls this before it creates its temporary file,
// so refused settings leave nothing on disk.
std::expected<void, M4aError> check_settings(std::uint32_t sample_rate, std::uint32_t kbps) {
  if (sample_rate != 44100 && sample_rate != 48000)
    return std::unexpected(invalid(fmt::format("M4A 只支持 44.1 或 48 kHz，收到 {} Hz", sample_rate)));
  if (kbps < 32 || kbps > 320)
    return std::unexpected(invalid(fmt::format("M4A 码率要在 32–320 kbps，收到 {}", kbps)));
  return {};
}

}  // namespace

// The muxer, the encoder and the one encoder frame being filled (planar), carried across appends.
struct M4aStreamWriter::State {
  // Declared first and so destroyed last: the frame and the encoder are released before the muxer
  // context and its file.
  Output out;
  std::unique_ptr<AVCodecContext, CodecCtxFree> enc;
  // Owned by the muxer context and freed with it; do not free it separately.
  AVStream* stream = nullptr;
  std::unique_ptr<AVFrame, FrameFree> frame;
  // One block of samples per channel, sized once in create() to frame_size.
  std::vector<float> left, right;
  std::size_t frame_size = 1024;
  // Samples waiting in left and right. It is also the next write index, so it must be below
  // frame_size whenever append stores a sample.
  std::size_t filled = 0;
  // Counted in samples, which matches the encoder time base of 1/sample_rate.
  std::int64_t pts = 0;
  bool header = false;
  bool finished = false;

  // Called from both append and finish; the flag lets only the first call reach the muxer.
  int write_header() {
    if (header) return 0;
    header = true;
    return avformat_write_header(out.ctx, nullptr);
  }

  int send(AVFrame* f) {
    Encoder encoder(out, enc.get(), stream);
    return encoder.send(f);
  }

  // Encodes the first n staged samples. n equals frame_size except for the last block, because the
  // encoder accepts a short frame only at the end of the stream.
  int emit(std::size_t n) {
    // Unreferencing also resets the frame's fields, so format, rate, count and layout are set
    // again below. Fresh buffers are needed each time because the encoder may still hold the
    // previous ones.
    av_frame_unref(frame.get());
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = static_cast<int>(n);
    int r = av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (r < 0) return r;
    // Sizes the buffers from the format, sample count and layout, so these must be set before this
    // call.
    r = av_frame_get_buffer(frame.get(), 0);
    if (r < 0) return r;
    std::memcpy(frame->data[0], left.data(), n * sizeof(float));
    std::memcpy(frame->data[1], right.data(), n * sizeof(float));
    // With blocks of 1024 the timestamps run 0, 1024, 2048; a short last block still starts right
    // after the one before it.
    frame->pts = pts;
    pts += static_cast<std::int64_t>(n);
    return send(frame.get());
  }
};

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// State type.
M4aStreamWriter::M4aStreamWriter() = default;
M4aStreamWriter::M4aStreamWriter(M4aStreamWriter&&) noexcept = default;
M4aStreamWriter& M4aStreamWriter::operator=(M4aStreamWriter&&) noexcept = default;
M4aStreamWriter::~M4aStreamWriter() = default;

// Everything acquired hangs off State from the start, so each early return releases what was built
// so far. The file itself stays on disk, and removing it is up to the caller.
std::expected<M4aStreamWriter, M4aError> M4aStreamWriter::create(const std::filesystem::path& path,
                                                                 std::uint32_t sample_rate,
                                                                 std::uint32_t kbps) {
  if (auto ok = check_settings(sample_rate, kbps); !ok) return std::unexpected(ok.error());
  const std::string native = path.native();
  std::error_code ec;
  // An embedded NUL would cut the path short when it is passed as a C string. The error_code
  // overload keeps is_directory from throwing, for example when the path does not exist yet.
  if (native.empty() || native.find('\0') != std::string::npos || !path.has_filename() ||
      std::filesystem::is_directory(path, ec))
    return std::unexpected(invalid("文件路径不对"));

  // FFmpeg reports every encode on standard error at its default level; keep only its errors.
  static std::once_flag quiet;
  // The log level is global to the process, so this also affects other FFmpeg use in it.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

  M4aStreamWriter w;
  w.state_ = std::make_unique<State>();
  State& st = *w.state_;
  // The status must be non-zero, because error() may only be read when m4a_check reports a
  // failure.
  auto fail = [](int status, std::string_view step) -> std::unexpected<M4aError> {
    return std::unexpected(m4a_check(status, step).error());
  };

  // Step "create file": the muxer and its file, opened through the file protocol only. The muxer keeps
  // only the small sample table in memory and writes it after the audio.
  int ret = avformat_alloc_output_context2(&st.out.ctx, nullptr, "ipod", nullptr);
  if (ret < 0 || st.out.ctx == nullptr) return fail(status_of(ret < 0 ? ret : AVERROR(ENOMEM)), step_create);
  // Asks the muxer to leave out data that depends on time, platform or library build.
  st.out.ctx->flags |= AVFMT_FLAG_BITEXACT;
  {
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // With the explicit prefix, a name such as "a:b.m4a" is not parsed as a protocol followed by a
    // path.
    const std::string url = "file:" + native;
    ret = avio_open2(&st.out.ctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    // Options that the open call did not consume remain in the dictionary, so it is freed on
    // success and failure alike, before ret is tested.
    av_dict_free(&opts);
    if (ret < 0) return fail(status_of(ret), step_create);
  }

  // Step "encoder": the native AAC encoder.
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return fail(AVERROR_ENCODER_NOT_FOUND, step_encoder);
  st.enc.reset(avcodec_alloc_context3(codec));
  if (!st.enc) return fail(AVERROR(ENOMEM), step_encoder);
  AVCodecContext* enc = st.enc.get();

  // Step "input format": planar 32-bit float stereo at the given rate (our interleaved frames are split).
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = static_cast<int>(sample_rate);
  enc->time_base = AVRational{1, static_cast<int>(sample_rate)};
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  ret = av_channel_layout_copy(&enc->ch_layout, &stereo);
  if (ret < 0) return fail(status_of(ret), step_input);

  // Bit rate mode, bit rate and quality: a constant target bit rate (no variable-quality mode), bit-exact
  // output; the encoder's default search is its best one.
  enc->flags &= ~AV_CODEC_FLAG_QSCALE;
  // FFmpeg counts bits per second, so 192 kbps becomes 192000.
  enc->bit_rate = static_cast<std::int64_t>(kbps) * 1000;
  enc->rc_max_rate = 0;
  enc->flags |= AV_CODEC_FLAG_BITEXACT;
  enc->profile = FF_PROFILE_AAC_LOW;
  // Such containers keep the codec configuration in the file header rather than in the packets.
  // The flag must be set before the encoder is opened to have an effect.
  if (st.out.ctx->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  // Step "apply settings": open the encoder and make the stream. The file header is written with the
  // first frames (or at the end for no audio).
  ret = avcodec_open2(enc, codec, nullptr);
  if (ret < 0) return fail(status_of(ret), step_apply);
  st.stream = avformat_new_stream(st.out.ctx, nullptr);
  if (st.stream == nullptr) return fail(AVERROR(ENOMEM), step_apply);
  st.stream->time_base = enc->time_base;
  // Comes after opening, because the configuration data copied here is produced by avcodec_open2.
  ret = avcodec_parameters_from_context(st.stream->codecpar, enc);
  if (ret < 0) return fail(status_of(ret), step_apply);

  // The encoder's block size is known only after it is opened; 1024 covers an encoder that reports
  // none.
  st.frame_size = static_cast<std::size_t>(enc->frame_size > 0 ? enc->frame_size : 1024);
  st.frame.reset(av_frame_alloc());
  if (!st.frame) return fail(AVERROR(ENOMEM), step_encode);
  st.left.resize(st.frame_size);
  st.right.resize(st.frame_size);
  return w;
}

std::expected<void, M4aError> M4aStreamWriter::append(std::span<const dsp::StereoFrame> frames) {
  // The state pointer is null in a writer that has been moved from, so such a writer is refused
  // like a finished one.
  if (!state_ || state_->finished)
    return std::unexpected(M4aError{M4aError::Kind::Other, "M4A 文件已经写完"});
  State& st = *state_;
  // An empty span does not trigger the header.
  if (frames.empty()) return {};
  int ret = st.write_header();
  if (ret < 0) return m4a_check(status_of(ret), step_apply);
  for (const dsp::StereoFrame& f : frames) {
    // NaN and infinity become silence, so non-finite input does not reach the encoder. Finite
    // values above full scale pass unchanged.
    st.left[st.filled] = std::isfinite(f.left) ? f.left : 0.0f;
    st.right[st.filled] = std::isfinite(f.right) ? f.right : 0.0f;
    // Block boundaries do not depend on how the caller slices the audio: with a block of 1024,
    // appending 1500 frames encodes one block and leaves 476 for the next append or finish.
    if (++st.filled == st.frame_size) {
      if ((ret = st.emit(st.filled)) < 0) return m4a_check(status_of(ret), step_encode);
      st.filled = 0;
    }
  }
  return {};
}

std::expected<void, M4aError> M4aStreamWriter::finish() {
  if (!state_ || state_->finished)
    return std::unexpected(M4aError{M4aError::Kind::Other, "M4A 文件已经写完"});
  State& st = *state_;
  // Set before any work, so a finish that fails cannot be repeated and no more audio is accepted.
  st.finished = true;
  int ret = 0;
  if (st.filled > 0) {
    if ((ret = st.emit(st.filled)) < 0) return m4a_check(status_of(ret), step_encode);
    st.filled = 0;
  }
  // Writes the header when no audio came, since the trailer needs one before it.
  if ((ret = st.write_header()) < 0) return m4a_check(status_of(ret), step_apply);
  // The null frame makes the encoder give up its delayed packets; these must reach the muxer
  // before the trailer.
  if ((ret = st.send(nullptr)) < 0) return m4a_check(status_of(ret), step_encode);
  ret = av_write_trailer(st.out.ctx);
  if (ret < 0) return m4a_check(status_of(ret), step_encode);
  // Closing here lets a late write error be reported, which the destructor could not do. It also
  // nulls the pointer, so Output::close does not close it again.
  ret = avio_closep(&st.out.ctx->pb);
  if (ret < 0) return m4a_check(status_of(ret), step_encode);
  return {};
}

std::expected<void, M4aError> write_m4a(const std::filesystem::path& path,
                                        std::span<const dsp::StereoFrame> frames, std::uint32_t sample_rate,
                                        std::uint32_t kbps, const std::function<bool()>& cancelled,
                                        const std::function<void(double)>& progress) {
  auto writer = M4aStreamWriter::create(path, sample_rate, kbps);
  if (!writer) return std::unexpected(std::move(writer.error()));
  const std::size_t total = frames.size();
  // For 10000 frames the chunks are 4096, 4096 and 1808, with progress 0.4096, 0.8192 and 1.0.
  // With no frames the loop is skipped, so neither callback runs and finish writes a file without
  // audio.
  for (std::size_t done = 0; done < total;) {
    if (cancelled && cancelled()) return std::unexpected(M4aError{M4aError::Kind::Interrupted, "已取消"});
    const std::size_t n = std::min(m4a_chunk_frames, total - done);
    if (auto a = writer->append(frames.subspan(done, n)); !a) return a;
    done += n;
    if (progress)
      progress(
          std::min(static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(total, 1)), 1.0));
  }
  return writer->finish();
}

// ---------------------------------------------------------------------------------------------------
// M4aFileSink

M4aFileSink::M4aFileSink(std::filesystem::path path, std::uint32_t kbps)
    : path_(std::move(path)), kbps_(kbps) {}

M4aFileSink::~M4aFileSink() {
  drop();
}

// The writer goes first so that the file is closed before it is removed. Clearing tmp_ makes
// repeated calls harmless, including the one from the destructor.
void M4aFileSink::drop() noexcept {
  writer_.reset();
  if (!tmp_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(tmp_, ignored);
    tmp_.clear();
  }
}

std::expected<void, std::string> M4aFileSink::begin(std::uint32_t sample_rate) {
  if (auto ok = check_settings(sample_rate, kbps_); !ok) return std::unexpected(ok.error().text);
  if (path_.empty() || !path_.has_filename()) return std::unexpected(std::string("文件路径不对"));
  std::filesystem::path tmp = path_;
  // The process id and sequence number keep parallel exports apart. Staying in the target's folder
  // keeps both names on one file system, which the rename needs.
  tmp += fmt::format(".{}-{}.tmp.m4a", ::getpid(), base::next_tmp_seq());
  // Claim a fresh name (never follow or reuse an existing file); the encoder then writes into it.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("write " + tmp.string() + ": " + std::generic_category().message(errno));
  ::close(fd);
  // Recorded only after the exclusive open succeeded, so drop() cannot remove a file this sink did
  // not create.
  tmp_ = tmp;
  auto w = M4aStreamWriter::create(tmp_, sample_rate, kbps_);
  if (!w) {
    drop();
    return std::unexpected(std::move(w.error().text));
  }
  writer_.emplace(std::move(*w));
  return {};
}

std::expected<void, std::string> M4aFileSink::mix(std::span<const dsp::StereoFrame> frames) {
  if (!writer_) return std::unexpected(std::string("the M4A sink was not started"));
  if (auto a = writer_->append(frames); !a) return std::unexpected(std::move(a.error().text));
  return {};
}

std::expected<void, std::string> M4aFileSink::finish(const RenderSummary& summary) {
  (void)summary;
  if (!writer_) return std::unexpected(std::string("the M4A sink was not started"));
  auto done = writer_->finish();
  // Releases the encoder and file before syncing, and makes later mix or finish calls fail with
  // the "not started" text.
  writer_.reset();
  if (!done) {
    drop();
    return std::unexpected(std::move(done.error().text));
  }
  // The data is flushed before the rename, so that after a crash the target name does not point at
  // content that never reached the disk.
  if (!sync_file(tmp_)) {
    // Copied before drop(), whose file operations can change errno.
    const int err = errno;
    const std::string text = "write " + tmp_.string() + ": " + std::generic_category().message(err);
    drop();
    return std::unexpected(text);
  }
  std::error_code ec;
  std::filesystem::rename(tmp_, path_, ec);
  if (ec) {
    drop();
    return std::unexpected("replace " + path_.string() + ": " + ec.message());
  }
  // The temporary name no longer exists, so the destructor must have nothing left to remove.
  tmp_.clear();
  sync_folder(path_.parent_path());
  return {};
}

std::expected<void, M4aError> export_m4a_file(const std::filesystem::path& target,
                                              std::span<const dsp::StereoFrame> frames,
                                              std::uint32_t sample_rate, std::uint32_t kbps,
                                              const std::function<bool()>& cancelled,
                                              const std::function<void(double)>& progress) {
  if (target.empty() || !target.has_filename()) return std::unexpected(invalid("文件路径不对"));
  // Settings are checked before the temporary file is claimed, so a refusal touches nothing on
  // disk.
  if (sample_rate != 44100 && sample_rate != 48000)
    return std::unexpected(invalid(fmt::format("M4A 只支持 44.1 或 48 kHz，收到 {} Hz", sample_rate)));
  if (kbps < 32 || kbps > 320)
    return std::unexpected(invalid(fmt::format("M4A 码率要在 32–320 kbps，收到 {}", kbps)));
  std::filesystem::path tmp = target;
  tmp += fmt::format(".{}-{}.tmp.m4a", ::getpid(), base::next_tmp_seq());
  // Claim a fresh name (never follow or reuse an existing file); the encoder then writes into it.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(M4aError{M4aError::Kind::Other,
                                    "write " + tmp.string() + ": " + std::generic_category().message(errno)});
  }
  ::close(fd);
  // The writer lives inside this call, so the file is closed by the time it returns, whether it
  // succeeded, failed or was cancelled.
  auto r = write_m4a(tmp, frames, sample_rate, kbps, cancelled, progress);
  std::error_code ec;
  if (!r) {
    std::filesystem::remove(tmp, ec);
    return r;
  }
  if (!sync_file(tmp)) {
    const int err = errno;
    std::filesystem::remove(tmp, ec);
    return std::unexpected(M4aError{M4aError::Kind::Other,
                                    "write " + tmp.string() + ": " + std::generic_category().message(err)});
  }
  std::filesystem::rename(tmp, target, ec);
  // The folder is synced only when the rename took effect.
  if (!ec) sync_folder(target.parent_path());
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected(
        M4aError{M4aError::Kind::Other, "replace " + target.string() + ": " + ec.message()});
  }
  return {};
}

}  // namespace tavrin::engine
