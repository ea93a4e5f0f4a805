/*
 * Exports generated audio to M4A and checks the result from outside, by file bytes, by folder
 * contents and by decoding it again with FFmpeg. Three ways in are covered: write_m4a, which
 * writes straight to its path; export_m4a_file, which leaves only a finished target; and
 * M4aFileSink, which takes audio in pieces through begin, mix and finish. Many tests end by
 * looking at what is left in the fixture's folder, so files a test made itself must be gone before
 * such a check.
 */
#include "engine/m4a.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "base/fsio.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tavrin::engine {
namespace {

using dsp::StereoFrame;

// Gives each test an empty folder of its own. The process id and test name in the path keep tests
// that run in parallel processes apart, which the checks on folder contents rely on.
class M4a : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrin-m4a-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// A 1 kHz tone, the same on both sides, so measuring the left channel alone is enough.
std::vector<StereoFrame> sine(std::size_t n, std::uint32_t rate, float amp) {
  std::vector<StereoFrame> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float s =
        amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    v[i] = {s, s};
  }
  return v;
}

struct Decoded {
  std::size_t frames = 0;
  int channels = 0;
  int rate = 0;
  double rms = 0.0;  // over the middle of the file (edges carry the encoder's ramp)
  float peak = 0.0f;
};

// Decodes the file with FFmpeg's demuxer and decoder (left channel measured).
Decoded decode(const std::filesystem::path& path) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  // The "file:" prefix makes FFmpeg take the rest as a path, even if it contains a colon.
  const std::string url = "file:" + path.string();
  // A file that cannot be opened comes back as all zeros, which then fails the caller's
  // expectations.
  if (avformat_open_input(&fmt, url.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(fmt, nullptr);
  const AVStream* st = fmt->streams[0];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, st->codecpar);
  avcodec_open2(dec, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<float> left;
  auto take = [&]() {
    // One packet can yield several frames or none, so this reads until the decoder has nothing
    // ready.
    while (avcodec_receive_frame(dec, frame) == 0) {
      d.channels = frame->ch_layout.nb_channels;
      d.rate = frame->sample_rate;
      const auto* l = reinterpret_cast<const float*>(frame->data[0]);  // the AAC decoder gives planar float
      left.insert(left.end(), l, l + frame->nb_samples);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    avcodec_send_packet(dec, pkt);
    av_packet_unref(pkt);
    // Draining after each packet keeps the decoder ready to accept the next one.
    take();
  }
  // A null packet tells the decoder that the input has ended. Without it the frames it still holds
  // back would be lost from the count.
  avcodec_send_packet(dec, nullptr);
  take();
  d.frames = left.size();
  double sum = 0.0;
  std::size_t count = 0;
  // Covers the middle half: for 48000 samples, indexes 12000 to 35999. With no samples count stays
  // 0 and the division is skipped.
  for (std::size_t i = left.size() / 4; i < left.size() * 3 / 4; ++i, ++count)
    sum += double{left[i]} * left[i];
  d.rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  for (float v : left) d.peak = std::max(d.peak, std::abs(v));
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return d;
}

TEST_F(M4a, SineEncodesToAValidFileOfTheRightLengthAndLevel) {
  const auto path = dir_ / "tone.m4a";
  std::vector<double> reports;
  auto r = export_m4a_file(
      path, sine(48000, 48000, 0.5f), 48000, 128, [] { return false; },
      [&](double p) { reports.push_back(p); });
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const std::string bytes = base::read_file(path).value();
  ASSERT_GT(bytes.size(), 8000u);  // about 16 kB at 128 kbps
  EXPECT_LT(bytes.size(), 24000u);
  // An MP4 file opens with a box: four bytes of size, then the four-letter type.
  EXPECT_EQ(bytes.substr(4, 4), "ftyp");
  EXPECT_NE(bytes.find("moov"), std::string::npos);
  EXPECT_NE(bytes.find("mp4a"), std::string::npos);
  const Decoded d = decode(path);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.rate, 48000);
  // AAC works in frames of 1024 samples, so the decoded length may differ from the input by about
  // one such frame.
  EXPECT_NEAR(static_cast<double>(d.frames), 48000.0, 1100.0);
  // The RMS of a sine is its amplitude over the square root of 2, here about 0.354.
  EXPECT_NEAR(d.rms, 0.5 / std::sqrt(2.0), 0.03);
  // Eleven full chunks make 45056 frames and the twelfth holds the last 2944.
  EXPECT_EQ(reports.size(), 12u);  // 48000 frames in chunks of 4096
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
  // Only the target may remain, so the temporary file must have been renamed or removed.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
  // The same audio gives the same file.
  const auto again = dir_ / "again.m4a";
  // Both callbacks may be empty. Equal bytes also mean that neither the time nor the file name may
  // find its way into the output.
  ASSERT_TRUE(export_m4a_file(again, sine(48000, 48000, 0.5f), 48000, 128, {}, {}).has_value());
  EXPECT_EQ(base::read_file(again).value(), bytes);
}

TEST_F(M4a, ChunksAndProgress) {
  std::vector<double> reports;
  const auto path = dir_ / "p.m4a";
  ASSERT_TRUE(write_m4a(path, std::vector<StereoFrame>(10000), 44100, 192, {}, [&](double p) {
                reports.push_back(p);
              }).has_value());
  // Compared exactly: each report is the frames done over the total, 4096 / 10000, then 8192 /
  // 10000, and the short last chunk gives exactly 1.
  EXPECT_EQ(reports, (std::vector<double>{0.4096, 0.8192, 1.0}));
  EXPECT_EQ(decode(path).rate, 44100);
}

TEST_F(M4a, NotANumberEncodesAsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<StereoFrame> audio(20000);
  // The two bad frames cover NaN and both infinities, with NaN on each side once. They sit in
  // different chunks.
  audio[5000] = {nan, inf};
  audio[9000] = {-inf, nan};
  const auto path = dir_ / "nan.m4a";
  ASSERT_TRUE(write_m4a(path, audio, 48000, 64, {}, {}).has_value());
  const Decoded d = decode(path);
  EXPECT_GT(d.frames, 19000u);
  // A near-zero peak shows that infinity becomes silence too, rather than being clipped to full
  // scale.
  EXPECT_LT(d.peak, 1e-4f);
}

TEST_F(M4a, EmptyAudioGivesAFile) {
  const auto path = dir_ / "empty.m4a";
  ASSERT_TRUE(export_m4a_file(path, {}, 44100, 128, {}, {}).has_value());
  EXPECT_EQ(base::read_file(path).value().substr(4, 4), "ftyp");
}

TEST_F(M4a, CancellationStopsBeforeTheNextChunkAndLeavesNoTarget) {
  int asked = 0;
  const auto target = dir_ / "c.m4a";
  auto r =
      export_m4a_file(target, std::vector<StereoFrame>(10000), 48000, 128, [&] { return ++asked > 1; }, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, M4aError::Kind::Interrupted);
  EXPECT_EQ(r.error().message(), "已取消");
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));  // neither the target nor the temporary file
  // Cancelled before the first chunk: an empty, closed file.
  const auto direct = dir_ / "d.m4a";
  r = write_m4a(direct, std::vector<StereoFrame>(10), 48000, 128, [] { return true; }, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "已取消");
  // write_m4a has no temporary file, so a cancelled call leaves its path behind with nothing in
  // it.
  ASSERT_TRUE(std::filesystem::exists(direct));
  EXPECT_EQ(std::filesystem::file_size(direct), 0u);
}

// The sink encodes pieces of any size as they come into the very bytes of the whole-buffer export, and
// leaves nothing when it is dropped before the end or refused.
TEST_F(M4a, SinkStreamsTheSameFileAndLeavesNothingUnfinished) {
  const auto audio = sine(30000, 48000, 0.5f);
  const auto whole = dir_ / "whole.m4a";
  ASSERT_TRUE(export_m4a_file(whole, audio, 48000, 192, {}, {}).has_value());
  const auto target = dir_ / "streamed.m4a";
  {
    M4aFileSink sink(target, 192);
    ASSERT_TRUE(sink.begin(48000).has_value());
    const std::span<const StereoFrame> all(audio);
    // The pieces are 1000, 3007, 9028 and the remaining 16965 frames. None ends on a multiple of
    // 4096 but the sink must still give the same bytes. at moves by the old piece before piece
    // grows.
    for (std::size_t at = 0, piece = 1000; at < all.size(); at += piece, piece = piece * 3 + 7)
      ASSERT_TRUE(sink.mix(all.subspan(at, std::min(piece, all.size() - at))).has_value());
    ASSERT_TRUE(sink.finish(RenderSummary{}).has_value());
  }
  EXPECT_EQ(base::read_file(target).value(), base::read_file(whole).value());
  // Both files have to go, or the emptiness checks below could not tell what the sink left behind.
  std::filesystem::remove(whole);
  std::filesystem::remove(target);
  {
    // Goes out of scope without finish(), so the destructor has to remove the unfinished file.
    M4aFileSink sink(target, 192);
    ASSERT_TRUE(sink.begin(48000).has_value());
    ASSERT_TRUE(sink.mix(audio).has_value());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // Still alive at the last check, so it is begin() that must leave no file, not the destructor.
  M4aFileSink refused(target, 192);
  EXPECT_FALSE(refused.begin(22050).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(M4a, RefusedArgumentsTouchNoFile) {
  struct Case {
    std::uint32_t rate, kbps;
    std::string message;
  };
  // 31 and 321 lie just outside the accepted bit rates; the loop further down takes the limits 32
  // and 320 themselves.
  const Case cases[] = {
      {96000, 128, "M4A 只支持 44.1 或 48 kHz，收到 96000 Hz"},
      {22050, 128, "M4A 只支持 44.1 或 48 kHz，收到 22050 Hz"},
      {48000, 31, "M4A 码率要在 32–320 kbps，收到 31"},
      {44100, 321, "M4A 码率要在 32–320 kbps，收到 321"},
      {0, 0, "M4A 只支持 44.1 或 48 kHz，收到 0 Hz"},  // the rate is checked first
  };
  for (const Case& c : cases) {
    auto r = write_m4a(dir_ / "x.m4a", std::vector<StereoFrame>(10), c.rate, c.kbps, {}, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, M4aError::Kind::InvalidInput);
    EXPECT_EQ(r.error().message(), c.message);
    r = export_m4a_file(dir_ / "y.m4a", std::vector<StereoFrame>(10), c.rate, c.kbps, {}, {});
    EXPECT_EQ(r.error().message(), c.message);
  }
  // Has to come before the next loop, which does create a file.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  for (const std::uint32_t kbps : {32u, 320u})
    EXPECT_TRUE(write_m4a(dir_ / "ok.m4a", std::vector<StereoFrame>(10), 48000, kbps, {}, {}).has_value())
        << kbps;
  // An existing folder is no valid target.
  auto r = write_m4a(dir_, std::vector<StereoFrame>(10), 48000, 128, {}, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "文件路径不对");
  r = write_m4a("", std::vector<StereoFrame>(10), 48000, 128, {}, {});
  EXPECT_EQ(r.error().message(), "文件路径不对");
}

TEST(M4aStatus, TextsAndCheck) {
  // A status whose four bytes are all printable is shown as quoted text. Space (0x20) still counts
  // as printable, 0x7F does not, and such a value is shown as a decimal number.
  EXPECT_EQ(m4a_status_text(1718449215), "'fmt?'");
  EXPECT_EQ(m4a_status_text(-50), "-50");
  EXPECT_EQ(m4a_status_text(0x20202020), "'    '");
  EXPECT_EQ(m4a_status_text(0x7F414141), std::to_string(0x7F414141));
  EXPECT_TRUE(m4a_check(0, "编码").has_value());
  // Any message from here names the step that failed and the status; 0 is the success value.
  auto e = m4a_check(-50, "建文件");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, M4aError::Kind::Other);
  EXPECT_EQ(e.error().message(), "AAC 编码器出错（建文件：-50）");
}

TEST_F(M4a, UnwritableFolderFailsWhileCreatingTheFile) {
  // The arguments are valid, so the failure comes from creating the file in a folder that does not
  // exist.
  auto r = write_m4a(dir_ / "missing" / "x.m4a", std::vector<StereoFrame>(10), 48000, 128, {}, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, M4aError::Kind::Other);
  // rfind with position 0 tests for a prefix. The rest of the message holds a status that the test
  // does not fix.
  EXPECT_EQ(r.error().message().rfind("AAC 编码器出错（建文件：", 0), 0u) << r.error().message();
}

}  // namespace
}  // namespace tavrin::engine
