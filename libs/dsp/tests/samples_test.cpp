/*
 * Checks how samples get from a reference or WAV bytes to playable stereo float frames: decoding,
 * rate conversion, the fade at a loud end, path lookup and loading. The WAV tests build a file in
 * memory with make_wav and pass it through one decode helper, so they need no disk, while the font
 * and file loading tests write real files into a temporary folder. Expected error texts are
 * compared whole, so a reworded message fails here. Decoded frames carry four extra silent frames
 * around the sound, and frame i of the sound is therefore found at index i + 1.
 */
#include "dsp/samples.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "dsp/tests/wav_bytes.hpp"
#include "dsp/wav_reader.hpp"

namespace tavrin::dsp {
namespace {

using testing::Bytes;
using testing::f32;
using testing::make_wav;
using testing::pcm16;
using testing::WavSpec;

// Decodes under the fixed name t.wav, which the refusal tests expect at the front of the error
// text. The rate is the one the frames are converted to, not the one written in the file.
std::expected<SampleData, AssetError> decode(const Bytes& b, std::uint32_t rate = 44100) {
  return decode_wav(std::span(b.data(), b.size()), "t.wav", rate);
}

// Holds a directory for the length of one test. The tests declare it as a local, so the tree is
// also removed when a failed ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six trailing X characters in the buffer it is given, so the template
    // has to be a writable string.
    std::string t = (std::filesystem::temp_directory_path() / "tavrin-samples-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const Bytes& b) const {
    auto p = path_ / name;
    // Lets a name carry folders, as kits/a.wav does.
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before the path is handed out.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Every accepted format: the first stored real frames (end fade excluded by ending in silence).
TEST(WavReader, AcceptedFormatsDecodeToScaledFrames) {
  struct Case {
    const char* name;
    WavSpec spec;
    Bytes payload;
    std::vector<StereoFrame> want;
  };
  // Integers are little-endian and are divided by half their range. 8-bit samples are unsigned
  // around 128, so 0xC0 gives (192 - 128) / 128 = 0.5 and 0x00 gives -1. The 24-bit bytes 00 00 40
  // are 0x400000, or 4194304 / 8388608 = 0.5, and in a 4-byte container they are the low three
  // bytes. Mono values appear on both sides.
  const Case cases[] = {
      {"pcm8 mono", {.bits = 8}, {0x80, 0xC0, 0x00, 0x80}, {{0, 0}, {0.5f, 0.5f}, {-1, -1}, {0, 0}}},
      {"pcm16 stereo", {.channels = 2}, pcm16({16384, -32768, 0, 0}), {{0.5f, -1.0f}, {0, 0}}},
      {"pcm24 mono",
       {.bits = 24},
       {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0, 0, 0},
       {{0.5f, 0.5f}, {-0.5f, -0.5f}, {0, 0}}},
      {"pcm32 mono", {.bits = 32}, {0, 0, 0, 0x40, 0, 0, 0, 0}, {{0.5f, 0.5f}, {0, 0}}},
      {"float32 stereo",
       {.format = 3, .channels = 2, .bits = 32},
       f32({0.25f, -0.75f, 0, 0}),
       {{0.25f, -0.75f}, {0, 0}}},
      {"pcm16 waveformatex", {.fmt_size = 18}, pcm16({-16384, 0}), {{-0.5f, -0.5f}, {0, 0}}},
      {"pcm16 fmt of 40 bytes", {.fmt_size = 40}, pcm16({8192, 0}), {{0.25f, 0.25f}, {0, 0}}},
      {"float waveformatex",
       {.format = 3, .bits = 32, .fmt_size = 18},
       f32({0.5f, 0}),
       {{0.5f, 0.5f}, {0, 0}}},
      {"extensible pcm24",
       {.format = 0xFFFE, .bits = 24, .fmt_size = 40, .cb_size = 22},
       {0, 0, 0x20, 0, 0, 0},
       {{0.25f, 0.25f}, {0, 0}}},
      {"extensible float",
       {.format = 0xFFFE, .bits = 32, .fmt_size = 40, .cb_size = 22, .sub_format = 3},
       f32({-0.125f, 0}),
       {{-0.125f, -0.125f}, {0, 0}}},
      {"24 bits in 4-byte containers",
       {.bits = 24, .block_align = 4},
       {0, 0, 0x40, 0, 0, 0, 0, 0},
       {{0.5f, 0.5f}, {0, 0}}},
      {"four channels keep the first two",
       {.channels = 4},
       pcm16({8192, 16384, 1, 2, 0, 0, 0, 0}),
       {{0.25f, 0.5f}, {0, 0}}},
      {"stereo with an odd sample count drops the half frame",
       {.channels = 2},
       pcm16({8192, 16384, 0, 0, 0}),
       {{0.25f, 0.5f}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes payload = c.payload;
    WavSpec spec = c.spec;
    // The case is picked by its name, so renaming it skips this branch. Its five 16-bit samples
    // are 10 bytes: two stereo frames of 4 bytes and a 2-byte rest that must not become a third
    // frame.
    if (std::string_view(c.name).starts_with("stereo with an odd")) {
      // The data chunk must be whole samples; the odd count is in samples, not bytes.
      spec.data_len = static_cast<std::int64_t>(payload.size());
    }
    auto r = decode(make_wav(spec, payload));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->len, c.want.size());
    // One silent frame lies before the sound and three after it, which is why the loop below reads
    // at i + 1.
    ASSERT_EQ(r->frames.size(), r->len + 4);
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(r->frames[i + 1], c.want[i]) << i;
  }
}

TEST(WavReader, RefusedFilesGiveTheirReason) {
  struct Case {
    Bytes bytes;
    std::string reason;
  };
  const Bytes one = pcm16({1, 2});
  // Byte 0 starts the RIFF tag and byte 8 the WAVE tag, so changing one letter breaks just that
  // tag.
  Bytes not_riff = make_wav({}, one);
  not_riff[0] = 'X';
  Bytes not_wave = make_wav({}, one);
  not_wave[8] = 'X';
  // The fmt body starts at byte 20, after the 12-byte file header and the 8-byte chunk header, so
  // a cut at 30 ends inside it. A cut at 12 leaves the file header alone.
  Bytes fmt_short = make_wav({}, one);
  fmt_short.resize(30);
  Bytes no_chunks = make_wav({}, one);
  no_chunks.resize(12);
  Bytes data_truncated = make_wav({}, pcm16({1, 2, 3, 4}));
  // The data header still promises four samples, but the last one is gone.
  data_truncated.resize(data_truncated.size() - 2);
  Bytes skip_past_end;
  {
    Bytes junk;
    testing::put_tag(junk, "LIST");
    // The chunk claims nearly 4 GiB and has no body, so skipping it must run past the end of the
    // buffer and be reported as a short read.
    testing::put32(junk, 0xFFFFFFF0u);
    skip_past_end = make_wav({}, one, junk);
  }
  // The two oversized data_len cases pin an order: the length limit is tested before the samples
  // are read. 0x7FFFFFFE bytes are 1073741823 mono 16-bit frames, refused as too long although the
  // buffer holds two. 0x00FFFFFE bytes are 8388607 frames, which pass the limit and then fail as a
  // short read.
  const Case cases[] = {
      {Bytes{}, "Failed to read enough bytes."},
      {Bytes{'R', 'I'}, "Failed to read enough bytes."},
      {not_riff, "no RIFF tag found"},
      {not_wave, "no WAVE tag found"},
      {make_wav({.data_first = true}, one), "missing fmt chunk"},
      {make_wav({.fmt_size = 14}, one), "invalid fmt chunk size"},
      {make_wav({.fmt_size = 20}, one), "unexpected fmt chunk size"},
      {make_wav({.format = 3, .bits = 32, .fmt_size = 18, .cb_size = 4}, f32({0})),
       "unexpected WAVEFORMATEX size"},
      {make_wav({.format = 0xFFFE, .fmt_size = 40, .cb_size = 20}, one),
       "unexpected WAVEFORMATEXTENSIBLE size"},
      {make_wav({.format = 0xFFFE, .fmt_size = 30}, one), "unexpected fmt chunk size"},
      {make_wav({.bytes_per_sec = 1}, one), "inconsistent fmt chunk"},
      {make_wav({.channels = 0, .block_align = 2}, one), "file contains zero channels"},
      {make_wav({.bits = 0, .block_align = 2}, one), "bits per sample is 0"},
      {make_wav({.bits = 12, .block_align = 2}, one), "bits per sample is not a multiple of 8"},
      {make_wav({.bits = 32, .fmt_size = 18}, f32({0})), "bits per sample is not 8 or 16"},
      {make_wav({.format = 3, .bits = 16}, one), "bits per sample is not 32"},
      {make_wav({.bits = 24, .block_align = 2}, one), "sample bits exceeds size of sample"},
      {make_wav({.data_len = 3}, one), "data chunk length is not a multiple of sample size"},
      {make_wav({.format = 2}, one), "The wave format of the file is not supported."},
      {make_wav({.format = 0xFFFE, .fmt_size = 40, .cb_size = 22, .sub_format = 2}, one),
       "The wave format of the file is not supported."},
      {make_wav({.bits = 40, .block_align = 5}, Bytes(10, 0)),
       "The sample has more bits than the destination type."},
      {fmt_short, "Failed to read enough bytes."},
      {no_chunks, "Failed to read enough bytes."},
      {data_truncated, "Failed to read enough bytes."},
      {make_wav({.data_len = 0x00FFFFFE}, one), "Failed to read enough bytes."},
      {make_wav({.data_len = 0x7FFFFFFE}, one), "the sound would be too long at the engine's sample rate"},
      {skip_past_end, "Failed to read enough bytes."},
      {make_wav({.format = 3, .bits = 32}, f32({0.5f, std::nanf("")})), "contains non-finite samples"},
      {make_wav({.format = 3, .bits = 32}, f32({INFINITY})), "contains non-finite samples"},
      {make_wav({}, Bytes{}), "no audio"},
      {make_wav({.channels = 2}, pcm16({5})), "no audio"},
      // One hertz for a minute of frames would become 48000 times as long.
      {make_wav({.rate = 1}, Bytes(2 * 3000, 0)), "the sound would be too long at the engine's sample rate"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Decoding at 48000 makes the length limit apply to the converted sound: 3000 frames at 1 Hz
    // would become 144000000.
    auto r = decode(cases[i].bytes, 48000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AssetError::Kind::Unusable);
    EXPECT_EQ(r.error().text, "t.wav: " + cases[i].reason);
  }
}

TEST(WavReader, ZeroAndLowRatesGiveSafeResults) {
  // A zero rate is taken as "no conversion"; a 1 Hz file of a few frames becomes 48000 times as long.
  auto zero = decode(make_wav({.rate = 0}, pcm16({1000, 0})), 48000);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->len, 2u);
  auto one = decode(make_wav({.rate = 1}, pcm16({1000, 0})), 48000);
  ASSERT_TRUE(one);
  // Two frames at 1 Hz last two seconds, which is 2 * 48000 frames at the new rate.
  EXPECT_EQ(one->len, 96000u);
}

// Gives a sine with peak 0.5 whose right side is the left one negated, so swapped or merged
// channels show up as an error.
std::vector<StereoFrame> sine(std::size_t n, double hz, double rate) {
  std::vector<StereoFrame> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float s =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    v[i] = {s, -s};
  }
  return v;
}

TEST(Resample, LengthsAndPitchSurviveTheConversion) {
  EXPECT_EQ(resample(sine(44100, 1000, 44100), 44100, 48000).size(), 48000u);
  // The length is rounded up: 1000 * 48000 / 44100 is about 1088.4, which gives 1089.
  EXPECT_EQ(resample(sine(1000, 1000, 44100), 44100, 48000).size(), 1089u);
  EXPECT_EQ(resample(sine(48000, 1000, 48000), 48000, 44100).size(), 44100u);
  // A product too large for 64 bits must stay at the maximum. If it wrapped round, a huge sound
  // could look short enough to accept.
  EXPECT_EQ(resampled_length(UINT64_MAX, 1, 48000), UINT64_MAX);
  // 44099 and 48000 share no factor, so that pair repeats only after 48000 output frames. The
  // quarter second made here gives about 12000, less than one period.
  for (auto [from, to] : {std::pair{44100u, 48000u}, {48000u, 44100u}, {22050u, 96000u}, {44099u, 48000u}}) {
    SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
    const auto out = resample(sine(from / 4, 1000, from), from, to);
    double err = 0;
    // Only the middle half is compared, because near both ends the conversion lacks input on one
    // side and strays from the ideal sine.
    for (std::size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i) {
      const double want = 0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / to);
      err = std::max(err, std::fabs(out[i].left - want));
      // The right side should be -want, so adding want leaves only the error.
      err = std::max(err, std::fabs(out[i].right + want));
    }
    EXPECT_LT(err, 2e-3);
  }
  const auto same = sine(10, 1000, 44100);
  // With equal rates, or a source rate of zero, the frames must come back exactly, not merely
  // within a tolerance.
  EXPECT_EQ(resample(same, 44100, 44100), same);
  EXPECT_EQ(resample(same, 0, 44100), same);
}

TEST(Resample, TabulatedWeightsMatchTheDirectSum) {
  // 44100 -> 48000 repeats every 160 frames; a prime source rate has no short period.
  const auto in = sine(2000, 3000, 44100);
  // 2000 input frames give 2177 output frames, well over the 160-frame period, so this run uses
  // the tabulated weights.
  const auto fast = resample(in, 44100, 48000);
  // Short inputs (output no longer than one period) take the direct path.
  const auto short_out = resample(std::span(in).first(100), 44100, 48000);
  // The short input ends after 100 frames, so later outputs would differ for lack of input. Output
  // 39 sits near input frame 36, far enough from that end for both paths to see the same samples.
  for (std::size_t i = 0; i < 40; ++i) EXPECT_NEAR(short_out[i].left, fast[i].left, 1e-6f) << i;
}

TEST(LoadWav, SameRateKeepsFramesAndFadesALoudEnd) {
  std::vector<std::int16_t> v(2000, 16384);
  // File and target rate are equal, so no conversion touches the values and the fade can be
  // checked alone.
  auto r = decode(make_wav({.rate = 48000}, pcm16(v)), 48000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->len, 2000u);
  EXPECT_EQ(r->frames[1].left, 0.5f);
  // The fade covers the last 1/500 second. Index 1904 is the last untouched frame, index 1905 is
  // scaled by 95/96 to about 0.4948, and index 2000 reaches zero.
  const std::size_t n = 48000 / 500;  // 96 frames
  EXPECT_EQ(r->frames[2000 - n].left, 0.5f);
  EXPECT_NEAR(r->frames[2000 - n + 1].left, 0.5f * (1.0f - 1.0f / 96.0f), 1e-6f);
  EXPECT_EQ(r->frames[2000].left, 0.0f);
  for (std::size_t i = 2001; i < 2004; ++i) EXPECT_EQ(r->frames[i], StereoFrame{});
  EXPECT_EQ(r->frames[0], StereoFrame{});
  // A quiet end is left alone.
  v.back() = 10;
  auto quiet = decode(make_wav({.rate = 48000}, pcm16(v)), 48000);
  ASSERT_TRUE(quiet);
  // Only the last sample was made quiet, and that alone turns the fade off. With it, index 1999
  // would be 0.5 / 96, about 0.005.
  EXPECT_EQ(quiet->frames[1999].left, 0.5f);
  EXPECT_EQ(quiet->frames[2000].left, 10.0f / 32768.0f);
}

TEST(Resolve, ReferencesBecomePaths) {
  const std::optional<std::filesystem::path> a = std::filesystem::path("/A");
  const std::optional<std::filesystem::path> none;
  struct Case {
    std::string ref;
    bool with_assets;
    std::string want;  // a path, or "!" + error message
  };
  // Only factory references gain an extension, and only when the name has none: a.aif is kept,
  // while .b counts as a bare name and becomes .b.wav. Empty and single-dot parts are dropped, but
  // a factory path may not start with a slash or a dot part, nor contain two dots. The last case
  // has no assets folder and still reports the bad path, so the form is checked first.
  const Case cases[] = {
      {"factory:kits/a", true, "/A/kits/a.wav"},
      {"factory:kits/a.aif", true, "/A/kits/a.aif"},
      {"factory:kits/.b", true, "/A/kits/.b.wav"},
      {"factory:kits//x/./y/", true, "/A/kits/x/y.wav"},
      {"file:/x/y.wav", true, "/x/y.wav"},
      {"file:y", true, "/A/y"},
      {"y", true, "/A/y"},
      {"y", false, "y"},
      {"/abs/z", true, "/abs/z"},
      {"factory:kits/a", false, "!missing asset: factory:kits/a: no assets folder configured"},
      {"factory:../x", true, "!unusable asset: factory:../x: not a factory path"},
      {"factory:/x", true, "!unusable asset: factory:/x: not a factory path"},
      {"factory:./x", true, "!unusable asset: factory:./x: not a factory path"},
      {"factory:a/../b", false, "!unusable asset: factory:a/../b: not a factory path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    auto r = resolve(c.ref, c.with_assets ? a : none, "wav");
    if (c.want.starts_with('!')) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.want.substr(1));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      // Strings are compared because path equality ignores doubled separators and would hide a
      // missing clean-up.
      EXPECT_EQ(r->string(), c.want);
    }
  }
  EXPECT_EQ(resolve("factory:soundfonts/GeneralUser-GS", a, "sf2")->string(),
            "/A/soundfonts/GeneralUser-GS.sf2");
}

TEST(ResolveSoundFont, GeneralMidiFallsBackToTheSystemFile) {
  TempDir t;
  const std::filesystem::path assets = t.path() / "assets";
  const std::filesystem::path own = assets / "soundfonts" / "GeneralUser-GS.sf2";
  const std::filesystem::path system = t.path() / "system" / "TimGM6mb.sf2";
  const std::filesystem::path missing = t.path() / "none.sf2";
  enum class Assets { Missing, Empty, WithOwn };
  struct Case {
    const char* ref;
    Assets folder;
    bool system_file;
    std::filesystem::path want;
  };
  // The system file stands in for one reference only, and only when the assets folder lacks its
  // own copy. If neither exists, the assets path is still returned, so a later load error names
  // the expected place.
  const Case cases[] = {
      {"factory:soundfonts/GeneralUser-GS", Assets::Empty, true, system},
      {"factory:soundfonts//./GeneralUser-GS.sf2", Assets::Empty, true, system},  // another spelling
      {"factory:soundfonts/GeneralUser-GS", Assets::WithOwn, true, own},          // the folder's own wins
      {"factory:soundfonts/GeneralUser-GS", Assets::Empty, false, own},           // nothing better
      {"factory:soundfonts/GeneralUser-GS", Assets::Missing, true, own},          // no folder at all
      {"factory:soundfonts/Other", Assets::Empty, true, assets / "soundfonts" / "Other.sf2"},
      {"factory:GeneralUser-GS", Assets::Empty, true, assets / "GeneralUser-GS.sf2"},
  };
  t.write("system/TimGM6mb.sf2", Bytes{1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    // Each case rebuilds the folder, or the font written for the WithOwn case would decide the
    // cases after it. The system file lies outside and survives.
    std::filesystem::remove_all(assets);
    if (c.folder != Assets::Missing) std::filesystem::create_directories(assets);
    if (c.folder == Assets::WithOwn) t.write("assets/soundfonts/GeneralUser-GS.sf2", Bytes{1});
    auto r = resolve_soundfont(c.ref, assets, c.system_file ? system : missing);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.want);
  }
  // Without an assets folder the reference stays unresolved, as every factory reference does.
  auto none = resolve_soundfont(kGmSoundFontRef, std::nullopt, system);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "missing asset: factory:soundfonts/GeneralUser-GS: no assets folder configured");
}

TEST(LoadSample, DrumReferencesUseTheSharedCache) {
  auto a = load_sample("factory:drums/hihat", 44100, std::nullopt);
  auto b = load_sample("factory:drums/hat-closed", 44100, std::nullopt);
  auto c = load_sample("factory:drums/hat-closed", 48000, std::nullopt);
  ASSERT_TRUE(a && b && c);
  // Both names stand for one sound, so at one rate they must give the same object. Another rate
  // needs its own entry.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_NE(a->get(), c->get());
  // 7056 frames are 0.16 seconds at 44100, and the stored vector adds the four silent frames.
  EXPECT_EQ((*a)->len, 7056u);
  EXPECT_EQ((*a)->frames.size(), 7060u);
  EXPECT_EQ((*a)->frames[1].left, (*a)->frames[1].right);
  // Names are matched by case, and an empty or unknown one is reported as missing under the full
  // reference.
  for (const char* bad : {"factory:drums/Kick", "factory:drums/", "factory:drums/x"}) {
    auto r = load_sample(bad, 44100, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AssetError::missing(bad));
  }
  EXPECT_EQ(load_sample("", 44100, std::nullopt).error(), AssetError::missing("no sample chosen"));
  EXPECT_EQ(load_sample("factory:drums/kick", 0, std::nullopt).error(),
            AssetError::unusable("factory:drums/kick: the sample rate is too low"));
  EXPECT_EQ(load_sample("factory:drums/kick", 4000000000u, std::nullopt).error(),
            AssetError::unusable("factory:drums/kick: the sample rate is too high"));
}

TEST(LoadSample, FilesAreReadAsRegularFilesOnly) {
  TempDir dir;
  // One second of silence, so the converted length is exactly the new rate.
  const auto good = dir.write("kits/a.wav", make_wav({}, pcm16(std::vector<std::int16_t>(44100, 0))));
  auto r = load_sample("factory:kits/a", 48000, dir.path());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->len, 48000u);
  auto again = load_sample("file:kits/a.wav", 48000, dir.path());
  ASSERT_TRUE(again);
  EXPECT_NE(r->get(), again->get());  // files are decoded anew every time

  const auto missing = dir.path() / "kits" / "b.wav";
  // The error names the resolved path with its extension, not the reference that was asked for.
  EXPECT_EQ(load_sample("factory:kits/b", 48000, dir.path()).error(), AssetError::missing(missing.string()));

  const auto fifo = dir.path() / "fifo.wav";
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened it
  // like a plain file would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto f = load_sample(fifo.string(), 48000, std::nullopt);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), AssetError::unusable(fifo.string() + ": not a regular file"));
  auto d = load_sample("file:kits", 48000, dir.path());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, AssetError::Kind::Unusable);
  // This device never reports an end, so it has to be refused before reading starts.
  auto dev = load_sample("/dev/zero", 48000, std::nullopt);
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error(), AssetError::unusable("/dev/zero: not a regular file"));

  const auto bad = dir.write("bad.wav", Bytes{'R', 'I', 'F', 'F'});
  EXPECT_EQ(load_sample("bad.wav", 48000, dir.path()).error(),
            AssetError::unusable(bad.string() + ": Failed to read enough bytes."));
}

}  // namespace
}  // namespace tavrin::dsp
