// The export, snapshot_image and project-file tools, and the snapshot canvas.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <set>
#include <thread>

#include "agent/tests/listen_fixture.hpp"
#include "agent/tools/raster.hpp"
#include "model/storage.hpp"

namespace tavrin::agent::testing {
namespace {

namespace fs = std::filesystem;
using namespace listen;

// Reads the bytes as they are; binary mode keeps line ends untouched, which the byte-for-byte
// comparisons below need. A file that can't be opened gives an empty string, so a missing export
// shows up as a failed comparison and not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Width, height and RGB pixels of PNG bytes, decoded with libpng.
struct Decoded {
  // Both stay 0 when decoding fails, so a size check on the result also tells whether the PNG was
  // readable.
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  // Rows lie one after another at three bytes a pixel: in a picture 1200 wide, (322, 499) starts
  // at byte (499 * 1200 + 322) * 3 = 1797366. The widening cast comes before the multiplication.
  // There is no bounds check, so check the size before asking for a pixel.
  raster::Rgb at(std::uint32_t x, std::uint32_t y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
// Uses libpng's simplified reader, whose order matters: the struct is zeroed and given its version
// first, the begin call fills in the size, and the format must be set before PNG_IMAGE_SIZE, which
// computes the buffer from it. Width and height are copied last, so either early return leaves
// them 0.
Decoded decode(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return d;
  d.width = image.width;
  d.height = image.height;
  return d;
}

// Checks the canvas by single pixels: the size limits, text cut at the left edge, the columns of
// bar and beat lines, and the bytes of the PNG itself. A change to a margin, the font or the
// spacing moves these numbers.
TEST(SnapshotCanvas, ClampsTextAndGrid) {
  // Sizes below the minimum are raised and not refused, so (63, 47) is the last pixel of a canvas
  // asked for at 10 by 10.
  raster::Canvas small(10, 10);
  EXPECT_EQ(small.width(), 64u);
  EXPECT_EQ(small.height(), 48u);
  EXPECT_EQ(small.at(63, 47), raster::kBackground);
  raster::Canvas wide(5000, 100);
  EXPECT_EQ(wide.width(), 4096u);

  raster::Canvas c(64, 48);
  // Characters are four columns apart, so the second one starts at -2 + 4 = 2.
  c.text(-2, 0, "x1", raster::kLabel);  // the x paints nothing; the 1 lands at columns 2..4
  EXPECT_EQ(c.at(0, 0), raster::kBackground);
  EXPECT_EQ(c.at(3, 0), raster::kLabel);  // top row of "1" is 2: the middle column
  EXPECT_EQ(c.at(2, 1), raster::kLabel);  // second row 6: left and middle
  // The dash is the second character and starts at 10 + 4 = 14. Glyphs are five rows high, which
  // puts its middle row at 10 + 2 = 12 and leaves row 10 empty there.
  c.text(10, 10, "C-1", raster::kLabel);
  EXPECT_EQ(c.at(10, 10), raster::kLabel);
  EXPECT_EQ(c.at(14, 12), raster::kLabel);  // the dash's middle row
  EXPECT_EQ(c.at(14, 10), raster::kBackground);

  raster::Canvas g(1200, 500);
  // Four 4/4 bars are 4 * 3840 = 15360 ticks. The plot runs from column 30 to 1198, so 1200 - 30 -
  // 2 = 1168 columns remain.
  auto [plot, total] = raster::time_grid(g, 4, 4, 1, 4, true);
  EXPECT_EQ(plot, 1168);
  EXPECT_EQ(total, 15360);
  // A bar takes 1168 / 4 = 292 columns: 30, 30 + 292 = 322, and so on up to the closing line at
  // 1198.
  for (int x : {30, 322, 614, 906, 1198}) EXPECT_EQ(g.at(x, 20), raster::kBarLine) << x;
  // A beat is 292 / 4 = 73 columns. The first three are in bar 1, and 395 = 322 + 73 is the second
  // beat of bar 2.
  for (int x : {103, 176, 249, 395}) EXPECT_EQ(g.at(x, 20), raster::kBeatLine) << x;
  EXPECT_EQ(g.at(104, 20), raster::kBackground);
  EXPECT_EQ(g.at(33, 2), raster::kLabel);  // "1": the top row is its middle column
  // A number starts two columns right of its bar line, so "2" begins at 324, "3" at 616 and "4" at
  // 908.
  for (int x : {324, 325, 326, 616, 618, 908}) EXPECT_EQ(g.at(x, 2), raster::kLabel) << x;  // "2", "3", "4"
  // 200 bars on a 160-pixel canvas: every 22nd bar is numbered, 1 at column 32, 23 at column 46.
  raster::Canvas narrow(160, 120);
  // With the same margins 128 columns are left for 200 bars, 0.64 each. 22 bars then take about 14
  // columns, which is the distance from 32 to 46; column 40 lies between the two numbers and must
  // stay empty.
  raster::time_grid(narrow, 4, 4, 1, 200, false);
  EXPECT_EQ(narrow.at(33, 2), raster::kLabel);
  EXPECT_EQ(narrow.at(46, 2), raster::kLabel);
  EXPECT_EQ(narrow.at(40, 2), raster::kBackground);
  // Only IHDR (8-bit truecolour), IDAT and IEND follow the signature.
  const std::string bytes = g.png();
  std::set<std::string> chunks;
  // Walks the chunks after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
  // and a 4-byte checksum, hence the step of 12 + len. The set folds repeated IDAT chunks into
  // one.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    // The length is big-endian. Each byte goes through uint8_t first, because a plain char of 0x80
    // or more may be negative and would spread its sign over the upper bits.
    const auto len =
        (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
        (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    chunks.insert(bytes.substr(at + 4, 4));
    at += 12 + len;
  }
  EXPECT_EQ(chunks, (std::set<std::string>{"IHDR", "IDAT", "IEND"}));
  // Offset 24 is 8 bytes of signature, 8 of chunk header and 4 each of width and height.
  EXPECT_EQ(bytes.substr(24, 2), std::string("\x08\x02", 2));  // bit depth 8, colour type 2
  Decoded d = decode(bytes);
  EXPECT_EQ(d.width, 1200u);
  EXPECT_EQ(d.height, 500u);
  // Row 499 is the last one, so the bar line must reach the bottom edge.
  EXPECT_EQ(d.at(322, 499), raster::kBarLine);
  EXPECT_EQ(d.at(0, 0), raster::kBackground);
}

// Draws a pattern that has only step rows, then a clip longer than its pattern, and compares
// decoded pixels. The same project is changed between the pictures, so the order of the edits
// matters.
TEST(SnapshotPictures, DrumLanesAndPlaylistClips) {
  model::Project p = model::Project::create("t");
  for (int i = 1; i <= 3; ++i) {
    model::Channel ch;
    ch.id = model::ChannelId(fmt::format("ch{}", i));
    ch.color = model::Color(0x8fbe91);
    p.channels.push_back(ch);
    model::PatternRow row;
    row.steps.resize(16);
    row.steps[0].on = true;
    p.pattern_mut(0).rows[ch.id] = row;
  }
  raster::PianoRollInput in;
  in.project = p;
  in.pattern = *p.patterns[0];
  auto [roll_png, roll_legend] = raster::piano_roll(in);
  // No row has a note, yet the axis still needs a range: A#3 to D5 is 58 to 74, the octave from 60
  // to 72 with two semitones added on each side.
  EXPECT_TRUE(roll_legend.note.find("y: pitch A#3..D5 ") != std::string::npos) << roll_legend.note;
  Decoded roll = decode(roll_png);
  // Three lanes under a note area that ends at row 469: separators at rows 473, 482 and 491.
  for (std::uint32_t y : {473u, 482u, 491u}) EXPECT_EQ(roll.at(40, y), (raster::Rgb{52, 56, 66})) << y;
  // One row above the first separator is still background, so the lanes take no space from the
  // note area.
  EXPECT_EQ(roll.at(40, 472), raster::kBackground);
  // The colour is the channel's 0x8fbe91 written as decimal red, green and blue.
  EXPECT_EQ(roll.at(31, 475), raster::shade({143, 190, 145}, 100));  // step 1 of the first lane

  // A two-bar pattern played for eight bars on a muted track: restarts at bars 3, 5 and 7, dimmed.
  p.pattern_mut(0).length_bars = 2;
  // The clip lasts 8 * 3840 ticks and the pattern 2 * 3840, so it plays four times.
  p.playlist.clips.push_back(
      model::PatternClip{model::ClipId("clip1"), model::PatternId("p1"), 0, 0, 8 * 3840});
  auto [list_png, list_legend] = raster::playlist(p, 1200, 500);
  Decoded list = decode(list_png);
  // Products are cut and not rounded: 149 × 0.85 = 126.65 gives 126.
  const raster::Rgb lit{198, 126, 106};  // #e9957d × 0.85
  EXPECT_EQ(list.at(100, 30), lit);
  // Eight bars on 1168 columns are 146 each, so bar 3 starts at 30 + 2 * 146 = 322, bar 5 at 614
  // and bar 7 at 906.
  for (std::uint32_t x : {322u, 614u, 906u}) EXPECT_EQ(list.at(x, 30), (raster::Rgb{118, 75, 63})) << x;
  EXPECT_EQ(list.at(33, 17), (raster::Rgb{20, 20, 24}));  // the top row of the label's "p"
  EXPECT_EQ(list_legend.note.substr(0, 16), "x: bars 1-8 (num");
  p.playlist.tracks[0].mute = true;
  // Muting lowers the factor from 0.85 to 0.35: 233 × 0.35 = 81.55 gives 81. The first picture had
  // to be taken before the flag was set.
  EXPECT_EQ(decode(raster::playlist(p, 1200, 500).first).at(100, 30), (raster::Rgb{81, 52, 43}));
}

// Follows one song through the WAV, MIDI and M4A exports, then through the refusals. The WAV must
// be written first, since the overwrite refusal relies on that file being there.
TEST_F(ListenTest, ExportWavMidiAndRefusals) {
  song();
  host.doc.project.revision = 5;
  Said wav = run("export", R"({"kind": "wav", "path": "~/mix.m4a"})");
  ASSERT_FALSE(wav.error) << wav.text;
  const fs::path file = root() / "home" / "mix.m4a";
  EXPECT_EQ(wav.json["path"], file.string());
  EXPECT_EQ(wav.json["bit_depth"], 16);
  // Each of the two strips adds half of its 0.5 tone to the mix, so the peak stays at 0.5, and 20
  // * log10(0.5) = -6.02.
  EXPECT_EQ(wav.json["peak_db"], -6.02);  // the fake's tone peaks at 0.5
  EXPECT_EQ(wav.json["render"], "r1");
  EXPECT_EQ(wav.json["bytes"], fs::file_size(file));
  EXPECT_EQ(slurp(file).substr(0, 4), "RIFF");  // the extension is not looked at
  EXPECT_EQ(wav.json["revision"], 5);

  // The same call again: without overwrite in the arguments an existing file is refused.
  EXPECT_EQ(run("export", R"({"kind": "wav", "path": "~/mix.m4a"})").text,
            file.string() + " 已经存在。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。");
  // A bitrate of 100 is refused for an M4A below but has no effect on a WAV, so it must not fail
  // this call.
  Said f32 = run("export", R"({"kind": "wav", "path": "~/f.wav", "bit_depth": 32, "bitrate_kbps": 100})");
  EXPECT_EQ(f32.json["bit_depth"], 32);

  Said midi = run("export", R"({"kind": "midi", "path": "~/song.mid", "bars": "1-4"})");
  ASSERT_FALSE(midi.error) << midi.text;
  // The whole text is compared, so the order of the keys counts too. The 8 bytes are the back
  // end's bare MIDI header. Doubled braces are fmt's way to write a single one.
  EXPECT_EQ(
      agent_json_text(midi.json),
      fmt::format(
          R"({{"path":"{}","kind":"midi","bytes":8,"channels":2,"revision":5,"warnings":["MIDI 导出的是整首，bars 被忽略了"]}})",
          (root() / "home" / "song.mid").string()));

  // The folder aac is not there yet; the export has to create it.
  Said m4a = run("export", R"({"kind": "m4a", "path": "~/aac/song.m4a"})");
  ASSERT_FALSE(m4a.error) << m4a.text;
  const fs::path aac = root() / "home" / "aac" / "song.m4a";
  std::vector<std::string> keys;
  for (auto it = m4a.json.begin(); it != m4a.json.end(); ++it) keys.push_back(it.key());
  // Keys are compared in iteration order, which is the order a reader of the reply sees.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "kind", "seconds", "sample_rate", "bitrate_kbps",
                                            "peak_db", "bytes", "render", "revision", "warnings"}));
  // No bitrate was asked for, so this is the default.
  EXPECT_EQ(m4a.json["bitrate_kbps"], 256);
  EXPECT_EQ(m4a.json["bytes"], fs::file_size(aac));
  // An MP4 file opens with a 4-byte box size, and the box type "ftyp" follows it.
  EXPECT_EQ(slurp(aac).substr(4, 4), "ftyp");
  EXPECT_EQ(std::distance(fs::directory_iterator(aac.parent_path()), fs::directory_iterator()),
            1);  // no leftovers

  // Unlike the bitrate of a WAV, a bad bit depth is refused even for a kind that has no samples.
  EXPECT_EQ(run("export", R"({"kind": "midi", "path": "~/x.mid", "bit_depth": 8})").text,
            "bit_depth 8 不支持：16、24 或 32（浮点）");
  EXPECT_EQ(run("export", R"({"kind": "m4a", "path": "~/x.m4a", "bitrate_kbps": 100})").text,
            "bitrate_kbps 100 不支持：128、192 或 256");
  EXPECT_TRUE(run("export", R"({"kind": "mp3", "path": "x"})")
                  .text.starts_with("export 的参数不对：unknown variant `mp3`"));
  EXPECT_TRUE(run("export", R"({"kind": "wav", "path": "x", "format": 1})")
                  .text.starts_with("export 的参数不对：unknown field `format`"));
  // With no clips left there is nothing to export, and MIDI is refused before a file is made.
  host.doc.project.playlist.clips.clear();
  EXPECT_TRUE(run("export", R"({"kind": "midi", "path": "~/y.mid"})").text.starts_with("播放列表是空的"));
}

// What ffprobe says of a file's first audio stream ("codec,rate,channels,duration"); empty without ffprobe.
std::string probe(const fs::path& file) {
  // The quotes keep a path with spaces in one piece. Discarding the error stream hides the shell's
  // message when ffprobe is not installed.
  const std::string command = fmt::format(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,duration "
      "-of csv=p=0 '{}' 2>/dev/null",
      file.string());
  std::string out;
  // popen starts a shell, so it succeeds even without ffprobe; the output is then simply empty.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Line ends are gone by now, so the text ends with the duration.
  return out;
}

// Exports are written as the render comes: the 16-bit WAV holds what the whole-buffer encoder makes of the
// kept mix, the M4A decodes as AAC of the render's length, and a render that fails leaves neither the
// file, nor its temporary sibling, nor kept files.
TEST_F(ListenTest, ExportsStreamAndFailuresLeaveNothing) {
  song();
  const fs::path home = root() / "home";
  Said wav = run("export", R"({"kind": "wav", "path": "~/out/a.wav"})");
  ASSERT_FALSE(wav.error) << wav.text;
  // The first render of a test is named r1, and the export above made it.
  auto kept = host.store->find("r1");
  ASSERT_TRUE(kept);
  auto mix = load_frames(kept->audio->mix);
  ASSERT_TRUE(mix.has_value());
  // The comparison is byte for byte, so this encoder must get the depth and the dither seed that
  // the export uses.
  EXPECT_EQ(slurp(home / "out" / "a.wav"),
            *engine::encode_wav(*mix, 48000, {engine::WavDepth::Pcm16, true, engine::wav_dither_seed}));

  Said m4a = run("export", R"({"kind": "m4a", "path": "~/out/a.m4a", "bitrate_kbps": 128})");
  ASSERT_FALSE(m4a.error) << m4a.text;
  // Machines without ffprobe skip this check and do not fail it.
  if (const std::string said = probe(home / "out" / "a.m4a"); !said.empty()) {
    const auto comma = said.rfind(',');
    EXPECT_EQ(said.substr(0, comma), "aac,48000,2");
    // The fake renders 4800 frames and a tail of 480, together 0.11 s. The tolerance leaves room
    // for AAC's packets of 1024 samples, about 0.021 s each.
    EXPECT_NEAR(std::stod(said.substr(comma + 1)), 5280.0 / 48000.0, 0.03);
  }

  const fs::path kept_dir = kept_folder();
  // Counted before the failures, because the successful exports above still have their kept files
  // here.
  const auto kept_before = std::distance(fs::directory_iterator(kept_dir), fs::directory_iterator());
  // The error comes only after the sinks have had every frame, so each export has a complete
  // temporary file to clean up.
  host.backend->fail_at_end = "disk gone";
  for (std::string_view args :
       {R"({"kind": "wav", "path": "~/fail/a.wav"})", R"({"kind": "m4a", "path": "~/fail/a.m4a"})",
        R"({"kind": "stems", "path": "~/fail/stems"})"}) {
    Said failed = run("export", args);
    EXPECT_TRUE(failed.error) << args;
    EXPECT_EQ(failed.text, "渲染失败：disk gone");
  }
  Said render_failed = run("render", R"({"path": "~/fail/r.wav"})");
  EXPECT_EQ(render_failed.text, "渲染失败：disk gone");
  std::vector<std::string> left;
  // The iterator throws if the folder is missing, so the failed exports are expected to have
  // created it.
  for (const auto& e : fs::recursive_directory_iterator(home / "fail")) left.push_back(e.path().string());
  // An empty stems folder may remain, but nothing else. left.front() is evaluated only when the
  // check fails, and then the list is not empty.
  EXPECT_TRUE(left.empty() || left == std::vector<std::string>{(home / "fail" / "stems").string()})
      << left.front();
  EXPECT_EQ(std::distance(fs::directory_iterator(kept_dir), fs::directory_iterator()), kept_before);
}

// The refusal for a file that appeared after the first check; its wording differs from the one for
// a file that was there from the start, so a test can tell which check refused.
std::string taken_meanwhile_text(const fs::path& file) {
  return file.string() +
         " 在写的过程中被别的程序占用了，没有覆盖它。换一个文件名，或者传 overwrite: "
         "true（覆盖需要人确认）。";
}

// The existence check came before the render and the rename after it: a file that appeared meanwhile was
// replaced. Without overwrite the last step now never replaces anything.
TEST_F(ListenTest, ExportNeverReplacesAFileThatAppearedWhileRendering) {
  song();
  // Makes the call but does not run its work, so the test can act between the two. The function is
  // copied out because the outcome dies with this lambda; the fallback gives an error reply where
  // a null pointer would crash.
  auto later_of = [&](std::string_view args) {
    auto outcome = call(host, "export", *base::parse_json(args));
    EXPECT_TRUE(outcome);
    auto* later = outcome ? std::get_if<Outcome::Later>(&outcome->v) : nullptr;
    EXPECT_NE(later, nullptr) << args;
    return later ? later->run : std::function<Reply()>([] { return Reply::error("no work"); });
  };
  for (const char* kind : {"wav", "midi", "m4a"}) {
    const fs::path file = root() / "home" / fmt::format("late.{}", kind);
    auto job = later_of(fmt::format(R"({{"kind": "{}", "path": "~/late.{}"}})", kind, kind));
    model::storage::write_bytes_atomic(file, "someone else's file");  // appears while the job renders
    Reply r = job();
    EXPECT_TRUE(r.is_error) << kind;
    EXPECT_EQ(r.first_text(), taken_meanwhile_text(file));
    EXPECT_EQ(slurp(file), "someone else's file") << kind;
  }
  // Two writers of one new name at once (the last step of two exports): one writes it whole, the other
  // is refused.
  const fs::path race = root() / "home" / "race.wav";
  // Different digits and lengths make a mixed or shortened file visible.
  const std::string one(200000, '1'), two(300000, '2');
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed.
  std::expected<void, Fail> a, b;
  std::thread ta([&] { a = listen::write_file(race, one, false); });
  std::thread tb([&] { b = listen::write_file(race, two, false); });
  ta.join();
  tb.join();
  // Exactly one may succeed: two successes would mean one replaced the other.
  EXPECT_NE(a.has_value(), b.has_value());
  EXPECT_EQ(slurp(race), a ? one : two);
  EXPECT_EQ((a ? b : a).error().text, taken_meanwhile_text(race));
  // Looks at everything this test wrote, the refused exports included.
  for (const auto& e : fs::directory_iterator(root() / "home"))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ListenTest, ExportStemsOnePerUsedStrip) {
  song();
  // The slash would otherwise name a subfolder.
  host.doc.project.track_mut(1).name = "Keys/Bus";
  Said stems = run("export", R"({"kind": "stems", "path": "~/stems", "bit_depth": 24})");
  ASSERT_FALSE(stems.error) << stems.text;
  const fs::path folder = root() / "home" / "stems";
  EXPECT_EQ(stems.json["folder"], folder.string());
  // The song uses inserts 1 and 2 and no others, so two files are expected.
  ASSERT_EQ(stems.json["files"].size(), 2u);
  EXPECT_EQ(stems.json["files"][0], (folder / "01-Insert 1.wav").string());
  EXPECT_EQ(stems.json["files"][1], (folder / "02-Keys_Bus.wav").string());
  EXPECT_TRUE(fs::exists(folder / "02-Keys_Bus.wav"));
  EXPECT_EQ(stems.json["note"], "每条用到的混音轨一个文件：效果、推子、声像之后，主输出链之前");

  // The number is the index plus one in two digits. Slashes and colons become underscores, outer
  // spaces are dropped, a blank name leaves just the number and dash, and Chinese characters stay.
  struct Case {
    std::size_t index;
    std::string name, want;
  } cases[] = {{0, "A/B:C", "01-A_B_C.wav"},          {0, "", "01-.wav"},         {0, "   ", "01-.wav"},
               {11, "Drums/Bus", "12-Drums_Bus.wav"}, {2, " Pad ", "03-Pad.wav"}, {0, "鼓组", "01-鼓组.wav"}};
  for (const auto& c : cases) EXPECT_EQ(stem_file_name(c.index, c.name), c.want) << c.name;

  // Without channels no strip is used: the call still succeeds, with an empty list and without
  // creating the folder.
  host.doc.project.channels.clear();
  Said none = run("export", R"({"kind": "stems", "path": "~/none"})");
  EXPECT_EQ(none.json["files"].size(), 0u);
  EXPECT_FALSE(fs::exists(root() / "home" / "none"));
}

// Runs the three kinds of picture through the tool and checks the file names, the reply and the
// decoded sizes. The revision is part of each file name, so it is set first.
TEST_F(ListenTest, SnapshotPictures) {
  song();
  host.doc.project.revision = 7;
  // The pattern is given by its name, but the file name carries its id, p1.
  Said roll =
      run("snapshot_image", R"({"kind": "piano_roll", "pattern": "Pattern 1", "bars": 2, "width": 50})");
  ASSERT_FALSE(roll.error) << roll.text;
  const fs::path file = host.out / "pianoroll-rev7-p1-bars2-2.png";
  EXPECT_EQ(roll.json["path"], file.string());
  EXPECT_EQ(roll.json["legend"], Json::parse(R"(["ch1 Kick #e9957d", "ch2 Keys #7fabda"])"));
  // The song's notes are 60 and 64, so the range runs from 58 to 66, two semitones beyond them on
  // each side.
  EXPECT_EQ(
      roll.json["note"],
      "x: bars 1-1 (numbers on top, strong lines = bars, faint = beats); y: pitch A#3..F#4 with a line under "
      "every C; brighter = louder; lanes at the bottom = step rows");
  Decoded d = decode(slurp(file));
  // The width of 50 is raised to this tool's minimum, which is higher than the canvas's own 64.
  EXPECT_EQ(d.width, 160u);
  EXPECT_EQ(d.height, 500u);
  EXPECT_EQ(roll.content.size(), 1u);

  // The height doesn't fit in 32 bits; it must end at the limit of 4096 and not wrap to a small
  // number.
  Said list =
      run("snapshot_image", R"({"kind": "playlist", "height": 99999999999, "inline": true, "bars": "1-2"})");
  ASSERT_FALSE(list.error) << list.text;
  EXPECT_EQ(list.json["path"], (host.out / "playlist-rev7.png").string());
  // inline adds the picture as a second content item after the text; the piano roll above had only
  // the text.
  ASSERT_EQ(list.content.size(), 2u);
  const auto& image = std::get<ImageContent>(list.content[1]);
  EXPECT_EQ(image.mime, "image/png");
  Decoded p = decode(image.bytes);
  EXPECT_EQ(p.width, 1200u);
  EXPECT_EQ(p.height, 4096u);
  EXPECT_EQ(list.json["legend"], Json::parse(R"(["p1 Pattern 1 #e9957d"])"));

  EXPECT_TRUE(run("snapshot_image", R"({"kind": "piano_roll"})")
                  .text.starts_with("snapshot_image 的参数不对：piano_roll 需要 pattern。"));
  EXPECT_TRUE(run("snapshot_image", R"({"kind": "playlist", "bars": "4-2"})").error);
  Said gone = run("snapshot_image", R"({"kind": "audio", "render": "r9"})");
  EXPECT_TRUE(gone.error);
  // A render that can't be found must not leave a picture behind.
  EXPECT_FALSE(fs::exists(host.out / "audio-rev7-r9.png"));

  // No render is named, so the tool makes one of the song and reports its id, which is used below
  // to find the kept mix.
  Said audio = run("snapshot_image", R"({"kind": "audio", "width": 320, "height": 200})");
  ASSERT_FALSE(audio.error) << audio.text;
  std::vector<std::string> keys;
  for (auto it = audio.json.begin(); it != audio.json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "bytes", "revision", "warnings", "render", "note"}));
  EXPECT_EQ(audio.text, agent_json_text(audio.json));
  EXPECT_EQ(audio.json["path"], (host.out / "audio-rev7-song.png").string());
  EXPECT_EQ(decode(slurp(host.out / "audio-rev7-song.png")).width, 320u);
  // The picture read from the kept file is the picture of its frames.
  auto kept = host.store->find(audio.json["render"].get<std::string>());
  ASSERT_TRUE(kept);
  auto mix = load_frames(kept->audio->mix);
  ASSERT_TRUE(mix.has_value());
  std::vector<analyze::Frame> frames;
  for (const auto& f : *mix) frames.push_back({f.left, f.right});
  analyze::PictureOptions o;
  o.width = 320;
  o.height = 200;
  const auto png = analyze::render_png(frames, kept->audio->sample_rate, o);
  // The frames are drawn again at the same size, and the PNG bytes must match exactly, so the
  // drawing may not depend on anything but its input.
  EXPECT_EQ(slurp(host.out / "audio-rev7-song.png"), std::string(png.begin(), png.end()));
}

// Goes from an unsaved project to a saved and reopened one. The steps depend on each other: the
// file is first a stranger's, then becomes the project's own through host.path, and is opened at
// the end.
TEST_F(ListenTest, ProjectFiles) {
  EXPECT_EQ(run("save_project", "{}").text,
            "这个工程还没有文件，要传 path，例如 {\"path\":\"~/Music/demo.tavrin\"}");
  Said created = run("new_project", R"({"name": "", "tempo_bpm": 5000, "key": "A minor"})");
  ASSERT_FALSE(created.error) << created.text;
  // A tempo out of range gives a warning line in the reply and does not stop the project from
  // being made.
  EXPECT_NE(created.text.find("\n! tempo_bpm: "), std::string::npos) << created.text;
  const model::Project& p = host.doc.project;
  EXPECT_EQ(p.name, "");
  ASSERT_EQ(p.mixer.tracks.size(), 10u);
  EXPECT_EQ(p.mixer.tracks[8]->name, "混响");
  EXPECT_TRUE(p.mixer.tracks[9]->is_send);
  EXPECT_EQ(p.mixer.tracks[9]->effects[0].id.text(), "fx2");
  EXPECT_EQ(p.mixer.tracks[9]->effects[0].kind, model::EffectKind::Delay);
  // The counter holds the next free number, one past fx2.
  EXPECT_EQ(p.ids.effect, 3u);
  EXPECT_TRUE(p.key.has_value());

  auto bytes = model::storage::project_to_bytes(p);
  ASSERT_TRUE(bytes.has_value());
  const fs::path saved = root() / "home" / "a.tavrin";
  // Written past the tool, so the host doesn't know the file as its own and the save below must be
  // refused.
  ASSERT_TRUE(model::storage::write_bytes_atomic(saved, *bytes).has_value());
  Said again = run("save_project", R"({"path": "~/a.tavrin"})");
  EXPECT_TRUE(again.text.starts_with(saved.string() + " 已经存在。")) << again.text;
  // From here on the file is the project's own, and saving to it needs no overwrite. The spaces
  // around the next path are dropped.
  host.path = saved;
  Said own = run("save_project", R"({"path": " ~/a.tavrin "})");
  EXPECT_EQ(own.json["path"], saved.string());
  // Only the same components name the own file: through ".." the write check runs (a link could lead
  // elsewhere).
  fs::create_directories(root() / "home" / "sub");
  EXPECT_TRUE(run("save_project", R"({"path": "~/sub/../a.tavrin"})")
                  .text.ends_with(" 已经存在。换一个文件名，或者传 overwrite: true（覆盖需要人确认）。"));
  // The own file however the path is written: a trailing "/" failed ("create folder …: Not a directory")
  // and "./" or "//" were refused as another existing file.
  for (const char* same : {"~/a.tavrin/", "~/./a.tavrin", "~//a.tavrin", "./a.tavrin", "a.tavrin//"}) {
    Said written = run("save_project", fmt::format(R"({{"path": "{}"}})", same));
    ASSERT_FALSE(written.error) << same << ": " << written.text;
    // The last two spellings have no "~": a relative path is taken from the home folder.
    EXPECT_EQ(written.json["path"], saved.string()) << same;
  }
  EXPECT_TRUE(fs::is_regular_file(saved));

  // A control character in a path was cut off silently (a NUL made "a" of "a\u0000b.tavrin").
  for (const char* args : {R"({"path": "a\u0000b.tavrin"})", R"({"path": "a\nb.tavrin"})"}) {
    for (const char* tool : {"save_project", "open_project", "new_project"}) {
      Said refused = run(tool, args);
      EXPECT_TRUE(refused.error) << tool << args;
      // The message shows the character escaped, so a backslash follows the "a".
      EXPECT_TRUE(refused.text.starts_with("路径 \"a\\")) << refused.text;
    }
    // Cuts the outer braces off the arguments, so that the path member can be placed in export's
    // object beside kind.
    EXPECT_TRUE(run("export", fmt::format(R"({{"kind": "wav", {}}})",
                                          std::string(args).substr(1, std::string(args).size() - 2)))
                    .error);
    EXPECT_TRUE(run("render", args).error);
  }
  EXPECT_EQ(run("save_project", R"({"path": "a\u0000b.tavrin"})").text,
            "路径 \"a\\0b.tavrin\" 里有控制字符，不能用作文件名；换一个只有普通字符的路径");
  // This is the name a path cut at the NUL would have produced.
  EXPECT_FALSE(fs::exists(root() / "home" / "a"));

  Said opened = run("open_project", R"({"path": "~/a.tavrin"})");
  ASSERT_FALSE(opened.error) << opened.text;
  // The reply names the file on a line of its own, directly before the revision line.
  EXPECT_NE(opened.text.find("\nfile: " + saved.string() + "\n[rev "), std::string::npos) << opened.text;
  fs::path junk = root() / "home" / "junk.tavrin";
  ASSERT_TRUE(model::storage::write_bytes_atomic(junk, "not a project").has_value());
  EXPECT_TRUE(
      run("open_project", R"({"path": "~/junk.tavrin"})").text.starts_with("打不开 " + junk.string() + "："));
  EXPECT_TRUE(run("open_project", "{}").text.starts_with("open_project 的参数不对：missing field `path`"));
}

}  // namespace
}  // namespace tavrin::agent::testing

namespace tavrin::agent::testing {
namespace {

// Pins the parts of the schemas that callers see: which fields are required, which have a
// description, and which defaults are given.
TEST(ListenSchemas, RequiredFieldsAndDescriptions) {
  Json ex = listen::export_schema();
  EXPECT_EQ(ex["required"], Json::parse(R"(["kind","path"])"));
  // The kinds are listed by position; index 1 is the M4A entry.
  EXPECT_EQ(ex["properties"]["kind"]["oneOf"][1]["description"],
            "AAC in an M4A file, through FFmpeg's AAC encoder.");
  // Compared as text, so key order counts. additionalProperties false goes with the refusal of
  // unknown fields.
  EXPECT_EQ(
      agent_json_text(listen::open_project_schema()),
      R"({"type":"object","additionalProperties":false,"properties":{"path":{"type":"string"}},"required":["path"]})");
  Json snap = listen::snapshot_image_schema();
  EXPECT_FALSE(snap["properties"]["height"].contains("description"));
  EXPECT_TRUE(snap["properties"]["width"].contains("description"));
  EXPECT_FALSE(snap["properties"]["kind"].contains("description"));
  // The key is absent altogether, not an empty list.
  EXPECT_FALSE(listen::compare_schema().contains("required"));
  EXPECT_EQ(listen::play_range_schema()["properties"]["loop"]["default"], false);
}

}  // namespace
}  // namespace tavrin::agent::testing
