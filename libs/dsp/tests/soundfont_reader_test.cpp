/*
 * Feeds SoundFont 2 banks built in memory to the reader, once as a byte span and once through a
 * file descriptor, and checks the parsed result or the exact error. A valid bank comes from
 * sine_bank; a test changes its fields before they are serialised, edits the parameter sub-chunks
 * through with_chunks, or overwrites raw bytes, depending on the level at which the data has to be
 * wrong. Broken banks must fail alike in both reads, and expect_same compares the two results for
 * valid ones. The later tests work one layer up, on SoundFontFile's preset list and on
 * load_soundfont, whose sharing shows in a running parse counter, so they compare differences and
 * not totals.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include "dsp/soundfont/soundfont.hpp"
#include "dsp/soundfont_file.hpp"
#include "dsp/tests/sf2_bytes.hpp"

namespace tavrin::dsp {
namespace {

using testing::Bytes;
using testing::Sf2Bank;
using testing::sine_bank;
using Chunks = std::vector<std::pair<std::string, Bytes>>;

std::expected<corvane::SoundFont, corvane::SoundFontError> parse(const Bytes& b) {
  return corvane::read_soundfont(std::span(b.data(), b.size()));
}

// The same bytes read from a file as the parse goes.
std::expected<corvane::SoundFont, corvane::SoundFontError> parse_file(const Bytes& b) {
  // A memfd is an anonymous file in memory: the reader gets a real descriptor and there is no path
  // to remove afterwards.
  const int fd = ::memfd_create("sf2", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  // The write left the file offset at the end and nothing rewinds it, so the read cannot depend on
  // the current position. The result is used after the close below, so it must not need the
  // descriptor any more.
  auto r = corvane::read_soundfont(fd, b.size());
  ::close(fd);
  return r;
}

// Both reads of a bank give the same SoundFont.
void expect_same(const corvane::SoundFont& a, const corvane::SoundFont& b) {
  EXPECT_EQ(a.info.bank_name, b.info.bank_name);
  EXPECT_EQ(a.info.comments, b.info.comments);
  // EXPECT_TRUE on the comparison reports a mismatch without printing the samples.
  EXPECT_TRUE(a.wave_data == b.wave_data);
  // The size checks are ASSERTs because the loops index b with a's count. A failed ASSERT returns
  // from this helper only; the calling test goes on and is still marked as failed.
  ASSERT_EQ(a.sample_headers.size(), b.sample_headers.size());
  for (std::size_t i = 0; i < a.sample_headers.size(); ++i) {
    const auto &x = a.sample_headers[i], &y = b.sample_headers[i];
    EXPECT_EQ(std::tie(x.name, x.start, x.end, x.start_loop, x.end_loop, x.sample_rate, x.original_pitch,
                       x.pitch_correction, x.link, x.type),
              std::tie(y.name, y.start, y.end, y.start_loop, y.end_loop, y.sample_rate, y.original_pitch,
                       y.pitch_correction, y.link, y.type));
  }
  ASSERT_EQ(a.instruments.size(), b.instruments.size());
  for (std::size_t i = 0; i < a.instruments.size(); ++i) {
    ASSERT_EQ(a.instruments[i].regions.size(), b.instruments[i].regions.size());
    for (std::size_t j = 0; j < a.instruments[i].regions.size(); ++j) {
      const auto &x = a.instruments[i].regions[j], &y = b.instruments[i].regions[j];
      EXPECT_EQ(x.gens, y.gens);
      EXPECT_EQ(
          std::tie(x.sample_start, x.sample_end, x.sample_start_loop, x.sample_end_loop, x.original_pitch),
          std::tie(y.sample_start, y.sample_end, y.sample_start_loop, y.sample_end_loop, y.original_pitch));
    }
  }
  ASSERT_EQ(a.presets.size(), b.presets.size());
  for (std::size_t i = 0; i < a.presets.size(); ++i) {
    EXPECT_EQ(std::tie(a.presets[i].name, a.presets[i].patch, a.presets[i].bank),
              std::tie(b.presets[i].name, b.presets[i].patch, b.presets[i].bank));
    ASSERT_EQ(a.presets[i].regions.size(), b.presets[i].regions.size());
    for (std::size_t j = 0; j < a.presets[i].regions.size(); ++j)
      EXPECT_EQ(a.presets[i].regions[j].gens, b.presets[i].regions[j].gens);
  }
}

// Rebuilds a bank after edit has changed its parameter sub-chunks, given as pairs of id and body.
// The INFO list and the sample data are taken over as they are, so a failure can be traced to the
// edit alone.
Bytes with_chunks(const Sf2Bank& bank, const std::function<void(Chunks&)>& edit) {
  Chunks c = bank.chunks();
  edit(c);
  return Sf2Bank::assemble(bank.info_body(), Sf2Bank::chunk("smpl", bank.smpl_body()), c);
}
// The reference points into c and is good until c gains or loses an element. A missing id throws,
// so a misspelt one fails the test instead of leaving the bank valid.
Bytes& chunk_of(Chunks& c, const std::string& id) {
  for (auto& [k, v] : c) {
    if (k == id) return v;
  }
  throw std::runtime_error("no chunk " + id);
}
// Removes each chunk with this id; an id that is not there leaves the list as it was.
void drop(Chunks& c, const std::string& id) {
  std::erase_if(c, [&](const auto& p) { return p.first == id; });
}

TEST(SoundFontReader, ReadsASmallBankWithGlobalZones) {
  Sf2Bank b = sine_bank();
  // A global zone holding only a key range and a fine tune reaches the region after it.
  b.instruments[0].zones.insert(b.instruments[0].zones.begin(), {{43, testing::range(10, 100)}, {52, 7}});
  // Program 200 is above the MIDI limit of 127 and still parses; SoundFontFile is what clamps it,
  // as a later test shows.
  b.presets.push_back({"  Second  ", 200, 3, {{{41, 0}}}});
  auto sf = parse(b.bytes());
  ASSERT_TRUE(sf) << sf.error().message();
  EXPECT_EQ(sf->info.version_major, 2);
  EXPECT_EQ(sf->info.bank_name, "Test");
  EXPECT_EQ(sf->wave_data.size(), b.wave.size());
  ASSERT_EQ(sf->instruments.size(), 1u);
  // The global zone only supplies defaults to the zones after it, so two zones make one region.
  ASSERT_EQ(sf->instruments[0].regions.size(), 1u);
  const auto& r = sf->instruments[0].regions[0];
  EXPECT_EQ(corvane::range_lo(r.gens[corvane::gen::KeyRange]), 10);
  EXPECT_EQ(corvane::range_hi(r.gens[corvane::gen::KeyRange]), 100);
  EXPECT_EQ(r.gens[corvane::gen::FineTune], 7);
  // 13500, -12000 and 100 are the format's own defaults, which a region holds for a generator that
  // its zones leave out. They are not zero, so a region that merely started out cleared would fail
  // here.
  EXPECT_EQ(r.gens[corvane::gen::InitialFilterFc], 13500);
  EXPECT_EQ(r.gens[corvane::gen::AttackVolEnv], -12000);
  EXPECT_EQ(r.gens[corvane::gen::ScaleTuning], 100);
  EXPECT_EQ(r.sample_end, 5000);
  EXPECT_EQ(r.original_pitch, 69);
  // The lists in the file end with a terminal record, which must not be counted as a preset, here
  // or in the sample headers below.
  ASSERT_EQ(sf->presets.size(), 2u);
  EXPECT_EQ(sf->presets[1].bank, 3);
  EXPECT_EQ(sf->sample_headers.size(), 1u);
}

// Each case pairs damaged bytes with the error kind and text it must give. Most cases damage one
// thing in a valid bank, since the first problem found decides the error.
TEST(SoundFontReader, BrokenFilesGiveTheirErrors) {
  const Sf2Bank good = sine_bank();
  const Bytes ok = good.bytes();
  struct Case {
    const char* what;
    Bytes bytes;
    int kind;
    std::string message;  // empty: not checked
  };
  std::vector<Case> cases;
  const std::string eof = "failed to fill whole buffer";
  cases.push_back({"empty", {}, 0, eof});
  // The cuts fall after the RIFF id, inside the form type, inside the size field of the first INFO
  // sub-chunk, halfway through, and one byte before the end.
  for (std::size_t cut : {std::size_t{4}, std::size_t{11}, std::size_t{30}, ok.size() / 2, ok.size() - 1}) {
    cases.push_back({"truncated", Bytes(ok.begin(), ok.begin() + static_cast<std::ptrdiff_t>(cut)), 0, eof});
  }
  {
    Bytes b = ok;
    b[0] = 'X';
    cases.push_back({"not riff", b, 1, "the RIFF chunk was not found"});
    b = ok;
    // The byte 1 is not printable, and the message must show it as '?'.
    b[8] = 'W', b[9] = 'A', b[10] = 1, b[11] = 'E';
    cases.push_back({"other form", b, 2, "the type of the RIFF chunk must be 'sfbk', but was 'WA?E'"});
    b = ok;
    // Byte 12 starts the id of the first LIST chunk, after the 12-byte RIFF header. Its type
    // follows the 4-byte id and 4-byte size, at byte 20, which the next case changes.
    b[12] = 'X';
    cases.push_back({"no info list", b, 3, "the LIST chunk was not found"});
    b = ok;
    b[20] = 'i';
    cases.push_back({"info type", b, 4, "the type of the LIST chunk must be 'INFO', but was 'iNFO'"});
  }
  {
    Sf2Bank b = good;
    b.info_extra = Sf2Bank::chunk("IXYZ", Bytes{1, 2});
    cases.push_back({"unknown info id", b.bytes(), 5, "the INFO list contains an unknown ID 'IXYZ'"});
    // The size is little-endian, so these bytes claim 0xFFFFFFF0, almost 4 GiB, with no text
    // behind them. That must end as a short read.
    b.info_extra = Bytes{'I', 'N', 'A', 'M', 0xF0, 0xFF, 0xFF, 0xFF};
    cases.push_back({"info text past the end", b.bytes(), 0, eof});
  }
  // Swaps only the body of the sample data list; the INFO list and the parameter lists stay valid.
  const auto sdta = [&](const Bytes& body) {
    return Sf2Bank::assemble(good.info_body(), body, good.chunks());
  };
  const Bytes smpl = Sf2Bank::chunk("smpl", good.smpl_body());
  cases.push_back({"empty sdta", sdta({}), 6, "no valid sample data was found"});
  // Two bytes are one 16-bit sample, which counts as no data at all, while the three bytes of the
  // odd case below cannot be split into samples and give kind 7.
  cases.push_back(
      {"one sample", sdta(Sf2Bank::chunk("smpl", Bytes{1, 2})), 6, "no valid sample data was found"});
  cases.push_back(
      {"sm24 only", sdta(Sf2Bank::chunk("sm24", Bytes{1, 2})), 6, "no valid sample data was found"});
  cases.push_back(
      {"odd smpl", sdta(Sf2Bank::chunk("smpl", Bytes{1, 2, 3})), 7, "the sample data chunk is invalid"});
  {
    Bytes two = smpl;
    two.insert(two.end(), smpl.begin(), smpl.end());
    cases.push_back({"two smpl", sdta(two), 7, "the sample data chunk is invalid"});
    // The length is even, so only the leading 'OggS' can tell this compressed data from plain
    // samples.
    cases.push_back({"ogg", sdta(Sf2Bank::chunk("smpl", Bytes{'O', 'g', 'g', 'S', 0, 0})), 8,
                     "SoundFont3 is not yet supported"});
    Bytes huge = smpl;
    huge[4] = 0xF0, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0xFF;
    cases.push_back({"smpl size past the end", sdta(huge), 0, eof});
    // Unknown ids share kind 5 and one message text, whether they turn up in the INFO, sample or
    // parameter list.
    cases.push_back({"unknown sdta chunk", sdta(Sf2Bank::chunk("abcd", {})), 5,
                     "the INFO list contains an unknown ID 'abcd'"});
  }
  cases.push_back(
      {"empty pdta", Sf2Bank::assemble(good.info_body(), smpl, {}), 9, "the 'PHDR' sub-chunk was not found"});
  cases.push_back({"no igen", with_chunks(good, [](Chunks& c) { drop(c, "igen"); }), 9,
                   "the 'IGEN' sub-chunk was not found"});
  cases.push_back({"no shdr", with_chunks(good, [](Chunks& c) { drop(c, "shdr"); }), 9,
                   "the 'SHDR' sub-chunk was not found"});
  cases.push_back({"unknown pdta chunk",
                   with_chunks(good,
                               [](Chunks& c) {
                                 c.push_back({"zzzz", {}});
                               }),
                   5, "the INFO list contains an unknown ID 'zzzz'"});
  // The sizes used below follow from the record lengths: 38 bytes for phdr, 22 for inst, 46 for
  // shdr and 4 for pbag. The valid bank has one preset and a terminal record, 76 bytes of phdr, so
  // 75 breaks a record and 38 leaves the terminal one alone. An empty pgen is invalid too, because
  // even its terminal record is gone.
  const auto resize = [&](const char* id, std::size_t n) {
    return with_chunks(good, [&](Chunks& c) { chunk_of(c, id).resize(n); });
  };
  cases.push_back({"phdr size", resize("phdr", 75), 10, "the preset list is invalid"});
  cases.push_back({"phdr terminal only", resize("phdr", 38), 13, "no valid preset was found"});
  cases.push_back({"inst size", resize("inst", 23), 14, "the instrument list is invalid"});
  cases.push_back({"inst terminal only", resize("inst", 22), 17, "no valid instrument was found"});
  cases.push_back({"shdr size", resize("shdr", 47), 18, "the sample header list is invalid"});
  cases.push_back({"pbag size", resize("pbag", 6), 19, "the zone list is invalid"});
  cases.push_back({"pbag terminal only", resize("pbag", 4), 20, "no valid zone was found"});
  cases.push_back({"pgen size", resize("pgen", 0), 21, "the generator list is invalid"});
  {
    // A record count that the bytes left cannot hold fails before anything is allocated.
    Bytes b = ok;
    const std::string tag = "shdr";
    auto it = std::search(b.begin(), b.end(), tag.begin(), tag.end());
    // The size becomes 0x7FFFFFFE, or 2147483646, which is no multiple of 46 either (remainder 4).
    // Expecting kind 0 and not 18 fixes the order: the bytes left are checked before the record
    // length.
    it[4] = 0xFE, it[5] = 0xFF, it[6] = 0xFF, it[7] = 0x7F;
    cases.push_back({"shdr size past the end", b, 0, eof});
  }
  {
    Sf2Bank b = good;
    // The bank has one sample, so 0 is the only valid id and 1 is the first one past the list.
    b.instruments[0].zones[0] = {{53, 1}};
    cases.push_back({"sample id at count", b.bytes(), 15,
                     "the instrument with the ID '0' contains an invalid sample ID '1'"});
    // Ids are stored as signed 16-bit amounts but read as unsigned: -1 must be reported as 65535,
    // and -32768 below as 32768. Read as signed, both would pass a check against the upper bound
    // alone.
    b.instruments[0].zones[0] = {{53, -1}};
    cases.push_back({"sample id 65535", b.bytes(), 15,
                     "the instrument with the ID '0' contains an invalid sample ID '65535'"});
    b = good;
    b.presets[0].zones[0] = {{41, static_cast<std::int16_t>(-32768)}};
    cases.push_back({"instrument id 32768", b.bytes(), 11,
                     "the preset with the ID '0' contains an invalid instrument ID '32768'"});
    b = good;
    b.presets[0].zones[0] = {{41, 1}};
    cases.push_back({"instrument id at count", b.bytes(), 11,
                     "the preset with the ID '0' contains an invalid instrument ID '1'"});
  }
  cases.push_back({"preset without zones",
                   with_chunks(good,
                               [](Chunks& c) {
                                 auto& p = chunk_of(c, "phdr");
                                 // the terminal record's bag index equals the first preset's: no zone
                                 p[38 + 24] = 0;
                               }),
                   12, "the preset with the ID '0' has no zone"});
  cases.push_back({"instrument without zones",
                   with_chunks(good, [](Chunks& c) { chunk_of(c, "inst")[22 + 20] = 0; }), 16,
                   "the instrument with the ID '0' has no zone"});
  cases.push_back({"instrument bags past the bag list",
                   with_chunks(good, [](Chunks& c) { chunk_of(c, "inst")[22 + 20] = 40; }), 19,
                   "the zone list is invalid"});
  cases.push_back({"bag generators past the generator list",
                   with_chunks(good, [](Chunks& c) { chunk_of(c, "ibag")[4] = 200; }), 21,
                   "the generator list is invalid"});
  {
    Sf2Bank b = good;
    // Loop ends must stay below the number of samples: a value equal to it is already refused.
    b.samples[0].loop_end = static_cast<std::uint32_t>(b.wave.size());
    cases.push_back({"loop end past the data", b.bytes(), 22, "sanity check failed"});
    b = good;
    // A sample needs at least one frame, so equal start and end fail.
    b.samples[0].end = b.samples[0].start;
    cases.push_back({"start not before end", b.bytes(), 22, "sanity check failed"});
    b = good;
    // The offset goes in front because the sample id closes a zone's generator list, and
    // generators after it do not count.
    b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), testing::Sf2Gen{0, -1});
    cases.push_back({"negative start offset", b.bytes(), 22, "sanity check failed"});
    b = good;
    // A coarse step is 32768 samples, so an end of 5000 moves to 5000 + 32767 * 32768 =
    // 1073714056, far beyond the data.
    b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), testing::Sf2Gen{12, 32767});
    cases.push_back({"coarse end offset far past the data", b.bytes(), 22, "sanity check failed"});
    b = good;
    b.samples[0].start = 0x7FFFFFFF;
    // 2147483647 + 32767 * 32768 is 3221192703, which a signed 32-bit sum would turn into
    // -1073774593. That lies before the end, so a wrapped sum could slip past a check of start
    // against end.
    b.instruments[0].zones[0].insert(b.instruments[0].zones[0].begin(), testing::Sf2Gen{4, 32767});
    cases.push_back({"start sum beyond 32 bits", b.bytes(), 22, "sanity check failed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both reads must give the same kind and text. The ASSERT comes first because error() may only
    // be called on a result that holds an error.
    for (auto r : {parse(c.bytes), parse_file(c.bytes)}) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, c.kind);
      if (!c.message.empty()) {
        EXPECT_EQ(r.error().message(), c.message);
      }
    }
  }
}

TEST(SoundFontReader, AFileReadAsItIsParsedGivesTheSameBank) {
  // Records and texts that straddle the file reader's window, a text longer than the window, a sample
  // chunk far larger than it and a second sample with odd values.
  Sf2Bank b = sine_bank();
  b.info_extra = Sf2Bank::chunk("ICMT", Bytes(100000, 'c'));
  const auto at = static_cast<std::uint32_t>(b.wave.size());
  // The cast keeps the low 16 bits, so the values jump over the whole range: i = 8 gives 30584,
  // while i = 9 gives 38503, stored as -27033. Data misplaced by a window's edge would hardly
  // match by chance.
  for (int i = 0; i < 90000; ++i) b.wave.push_back(static_cast<std::int16_t>(i * 7919 - 32768));
  // The positions count from the start of the shared wave data, so each is shifted by at, the
  // length before the noise was added.
  b.samples.push_back({"noise", at, at + 90000 - 8, at + 1000, at + 80000, 22050, 60, -7});
  b.instruments[0].zones.push_back({{43, testing::range(0, 40)}, {53, 1}});
  // Parameter lists several times the window: a thousand presets, each with an instrument of its own.
  for (int i = 1; i <= 1000; ++i) {
    b.instruments.push_back({"inst" + std::to_string(i),
                             {{{43, testing::range(i % 100, 127)},
                               {52, static_cast<std::int16_t>(i % 50)},
                               {53, static_cast<std::int16_t>(i % 2)}}}});
    b.presets.push_back({"preset" + std::to_string(i),
                         static_cast<std::uint16_t>(i % 128),
                         static_cast<std::uint16_t>(i / 128),
                         {{{41, static_cast<std::int16_t>(i)}}}});
  }
  const Bytes bytes = b.bytes();
  auto mem = parse(bytes);
  ASSERT_TRUE(mem) << mem.error().message();
  auto file = parse_file(bytes);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->info.comments.size(), 100000u);
  EXPECT_EQ(file->sample_headers.at(1).pitch_correction, -7);
  expect_same(*mem, *file);
}

TEST(SoundFontReader, OptionalChunksAndOddButSafeValues) {
  const Sf2Bank good = sine_bank();
  // The modulator lists may be missing, unlike the generator and header lists, whose absence is an
  // error in the test above.
  EXPECT_TRUE(parse(with_chunks(good, [](Chunks& c) {
    drop(c, "pmod");
    drop(c, "imod");
  })));
  const Bytes smpl = Sf2Bank::chunk("smpl", good.smpl_body());
  Bytes with24 = smpl;
  // Parentheses make this three zero bytes; braces would make two bytes, 3 and 0. Three bytes do
  // not match the number of samples, and the bank must load all the same.
  const Bytes sm24 = Sf2Bank::chunk("sm24", Bytes(3, 0));
  with24.insert(with24.end(), sm24.begin(), sm24.end());
  EXPECT_TRUE(parse(Sf2Bank::assemble(good.info_body(), with24, good.chunks())));
  // A loop that ends before it starts, and sample rates of 0 and 1 Hz, are read (the player copes).
  Sf2Bank b = good;
  // Only the order of the loop points is odd here. Both lie inside the data, unlike the refused
  // loop end in the broken cases.
  b.samples[0].loop_start = 4000;
  b.samples[0].loop_end = 100;
  b.samples[0].rate = 0;
  EXPECT_TRUE(parse(b.bytes()));
  b.samples[0].rate = 1;
  EXPECT_TRUE(parse(b.bytes()));
}

TEST(SoundFontFile, PresetListIsTrimmedClampedAndSorted) {
  Sf2Bank b = sine_bank();
  b.presets = {{"drums", 0, 128, {{{41, 0}}}},
               {"  B  ", 1, 0, {{{41, 0}}}},
               {"A", 0, 0, {{{41, 0}}}},
               {"high", 200, 0, {{{41, 0}}}}};
  auto sf = parse(b.bytes());
  ASSERT_TRUE(sf);
  SoundFontFile file(std::make_shared<const corvane::SoundFont>(std::move(*sf)));
  // The bank sets the program before the bank number, but SfPreset has the bank first: {"drums",
  // 0, 128} becomes {"drums", 128, 0}. Sorting is by bank and then program, so the drums move from
  // first to last, and program 200 turns into 127.
  const std::vector<SfPreset> want = {{"A", 0, 0}, {"B", 0, 1}, {"high", 0, 127}, {"drums", 128, 0}};
  EXPECT_EQ(file.presets(), want);
}

// Gives each test a fresh directory, so that no path, and no SoundFont shared under it, carries
// over from another test.
class SoundFontCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "tavrin-sf-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the modifiable string t and not a
    // literal.
    dir_ = ::mkdtemp(t.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const Bytes& b) {
    auto p = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(SoundFontCacheTest, OneParseWhileAliveAndAgainAfterwards) {
  const auto p = write("a.sf2", sine_bank().bytes());
  std::filesystem::create_symlink(p, dir_ / "link.sf2");
  // Other tests in the same process may have parsed banks already, so only the growth of the
  // counter means anything.
  const auto before = soundfont_parse_count();
  auto a = load_soundfont(p);
  ASSERT_TRUE(a) << a.error().message();
  auto b = load_soundfont(dir_ / "link.sf2");
  ASSERT_TRUE(b);
  // The link and its target must lead to the same object, so the file's identity counts and not
  // the spelling of its path.
  EXPECT_EQ(a->soundfont().get(), b->soundfont().get());
  EXPECT_EQ(soundfont_parse_count(), before + 1);
  // Both holders have to let go. If a or b still held the SoundFont, the load below would share it
  // and the counter would stay at before + 1.
  a = SoundFontFile();
  b = SoundFontFile();
  auto c = load_soundfont(p);
  ASSERT_TRUE(c);
  EXPECT_EQ(soundfont_parse_count(), before + 2);
}

TEST_F(SoundFontCacheTest, FailuresNameThePathAsPassed) {
  const auto missing = dir_ / "none.sf2";
  EXPECT_EQ(load_soundfont(missing).error(), AssetError::missing(missing.string()));
  const auto empty = write("empty.sf2", {});
  EXPECT_EQ(load_soundfont(empty).error(),
            AssetError::unusable(empty.string() + ": failed to fill whole buffer"));
  Bytes other = sine_bank().bytes();
  other[8] = 'x';
  const auto bad = write("bad.sf2", other);
  EXPECT_EQ(
      load_soundfont(bad).error(),
      AssetError::unusable(bad.string() + ": the type of the RIFF chunk must be 'sfbk', but was 'xfbk'"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // loader that simply opened the path would hang the test.
  const auto fifo = dir_ / "fifo.sf2";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_soundfont(fifo).error(), AssetError::unusable(fifo.string() + ": not a regular file"));
  // For a directory only the kind is compared; the wording is left open.
  EXPECT_EQ(load_soundfont(dir_).error().kind, AssetError::Kind::Unusable);
}

TEST(SoundFontFile, TheInstalledGeneralMidiBankLoads) {
  const std::filesystem::path gm =
      std::filesystem::path(TAVRIN_SOURCE_DIR) / "assets/soundfonts/GeneralUser-GS.sf2";
  if (!std::filesystem::exists(gm)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto sf = load_soundfont(gm);
  ASSERT_TRUE(sf) << sf.error().message();
  std::ifstream in(gm, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto whole = parse(bytes);
  ASSERT_TRUE(whole);
  expect_same(*whole, *sf->soundfont());
  const auto presets = sf->presets();
  EXPECT_GE(presets.size(), 128u);
  // The list is sorted, so the first entry shows whether bank 0, program 0 exists.
  EXPECT_EQ(presets.front().bank, 0);
  EXPECT_EQ(presets.front().program, 0);
  EXPECT_TRUE(std::any_of(presets.begin(), presets.end(), [](const SfPreset& p) { return p.bank == 128; }));
}

}  // namespace
}  // namespace tavrin::dsp
