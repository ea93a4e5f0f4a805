// The sampler and SoundFont pages: widths, the program list and its search, the sound-changing
// commands, waveform peaks and geometry, and the off-thread peak cache.
#include "device_pages/instrument_pages.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

#include "device_pages/peaks.hpp"
#include "device_pages/tests/sound_entries.hpp"
#include "model/ops.hpp"
#include "state/tests/fakes.hpp"

namespace tavrin::app::pages::instrument {
namespace {

using test_sounds::sf_entry;

// Tests address these entries by index, so their order is fixed: piano 0, kick 1, guitar 2, violin
// 3, kit 4. The kick shares its group text with the kit, so a search by group shows that the
// instrument kind decides what the SoundFont page lists.
std::vector<SoundEntry> library() {
  std::vector<SoundEntry> lib;
  lib.push_back(sf_entry("Acoustic Grand Piano", "钢琴", 0, 0));
  SoundEntry kick;
  kick.name = "Kick";
  kick.group = "鼓组";  // a drum sample, not a SoundFont program
  kick.instrument = model::Instrument::Sampler{"factory:drums/kick", {}};
  kick.category = SoundCategory::Drum;
  lib.push_back(kick);
  lib.push_back(sf_entry("Overdriven Guitar", "吉他", 0, 29));
  lib.push_back(sf_entry("Violin", "弦乐", 0, 40));
  lib.push_back(sf_entry("Standard Kit", "鼓组", 128, 0));
  return lib;
}

TEST(SoundFontPage, LayoutWidths) {
  // 532 loses 32 to give 500; 10 would go below zero and is held at 0.
  EXPECT_EQ(page_width(532), 500);
  EXPECT_EQ(page_width(10), 0);
  struct Case {
    float w, list, tune;
  };
  // At 500 the two parts leave 16 over. At 300 and 0 the list keeps 360 although the page is
  // narrower, and the tuning part gives way down to 0.
  for (const Case c : {Case{500, 360, 124}, Case{1400, 560, 420}, Case{300, 360, 0}, Case{0, 360, 0}}) {
    EXPECT_EQ(soundfont_layout(c.w).list, c.list) << c.w;
    EXPECT_EQ(soundfont_layout(c.w).tune, c.tune) << c.w;
  }
}

TEST(SoundFontPage, SearchListsKitsRowsAndCounts) {
  const auto lib = library();
  struct Case {
    const char* query;
    std::vector<std::size_t> hits;
  };
  // The hits are library indices, not row positions. A query of blanks, the ideographic space
  // included, counts as empty, and case is ignored. "kick" finds nothing even though entry 1 has
  // that name, because it is a sampler entry.
  for (const Case& c :
       {Case{"", {0, 2, 3, 4}}, Case{" \u3000 ", {0, 2, 3, 4}}, Case{"鼓组", {4}}, Case{"VIOLIN", {3}},
        Case{"program 29", {2}}, Case{"bank 128", {4}}, Case{"kick", {}}}) {
    EXPECT_EQ(soundfont_hits(lib, c.query), c.hits) << c.query;
  }
  const model::Instrument::SoundFont current{"factory:gm", 0, 40, {}};
  // Rows are counted after the kick is dropped, so the violin, library entry 3, is row 2. It is
  // the selected one because bank 0 and program 40 match `current`.
  const ProgramList all = program_list(lib, "", &current);
  ASSERT_EQ(all.rows.size(), 4u);
  EXPECT_EQ(all.rows[0].number, "0:000");
  EXPECT_EQ(all.rows[2].number, "0:040");
  EXPECT_TRUE(all.rows[2].selected);
  EXPECT_FALSE(all.rows[0].selected);
  EXPECT_EQ(all.rows[3].number, "128:000");
  EXPECT_EQ(all.footer, "4 个音色 · bank:program");
  EXPECT_EQ(all.empty_text, std::nullopt);
  const ProgramList none = program_list(lib, "zzz", nullptr);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.empty_text, "没有匹配的音色");
  EXPECT_EQ(none.footer, "0 个音色 · bank:program");
  EXPECT_EQ(row_look(true, false, 0x4488cc).background, (Tint{0x4488cc, 0x20262d, 0.18f}));
  EXPECT_EQ(row_look(true, false, 0x4488cc).border, 0x4488ccu);
  EXPECT_EQ(row_look(false, false, 0x4488cc).background, std::nullopt);
  EXPECT_EQ(row_look(false, true, 0x4488cc).background, Tint::plain(0x333e49));
}

// The tests below rely on the order of the two ops: the sampler channel is "ch1" and the SoundFont
// channel "ch2". The parameters are there so that the commands can be shown to keep them.
model::Project instrument_song() {
  model::Project p = model::Project::create("Song");
  std::vector<model::Op> ops;
  ops.push_back(model::op::AddChannel{
      "Kick", model::Instrument::Sampler{"factory:drums/kick", {{"tune", 3}}}, {}, {}, {}});
  ops.push_back(model::op::AddChannel{
      "Piano",
      model::Instrument::SoundFont{"factory:gm", 0, 0, {{"tune", -2}, {"fine", 10}, {"level", -6}}},
      {},
      {},
      {}});
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used in
  // a function that returns a Project.
  EXPECT_TRUE(model::apply_batch(p, std::move(ops)));
  return p;
}

// The list shows the current program's row in its middle when it is out of view, and turns to it only
// when the channel or its program differ from the last build's.
TEST(SoundFontPage, TheListTurnsToTheCurrentProgram) {
  // 40 programs, the 28 px rows one under the other in a 440 px list.
  std::vector<SoundEntry> lib;
  // Index and program number are the same here, so program p's row starts at p * 28 px; program 30
  // starts at 840.
  for (int p = 0; p < 40; ++p)
    lib.push_back(sf_entry("P" + std::to_string(p), "g", 0, static_cast<std::uint8_t>(p)));
  const auto sf = [](std::uint8_t p, std::string ref = "factory:gm") {
    return model::Instrument::SoundFont{std::move(ref), 0, p, {}};
  };
  const auto list_at = [&](std::uint8_t p) {
    const auto current = sf(p);
    return program_list(lib, "", &current);
  };
  // `offset` is where the list is scrolled to before the call, and `want` is where it should go,
  // with nullopt for staying put.
  struct Offset {
    const char* what;
    std::uint8_t program;
    float offset;
    std::optional<float> want;
  };
  // The wanted offset is the row's top plus 14, half a row, minus 220, half the list. Row 15
  // covers 420..448 and passes the 440 edge, so it goes to 214. Row 1 would give 28 + 14 - 220 =
  // -178, which becomes 0.
  const std::vector<Offset> offsets = {
      {"whole in view", 10, 0, std::nullopt},
      {"the last row whole in view", 14, 0, std::nullopt},  // 392..420
      {"cut off at the bottom", 15, 0, 420 + 14 - 220},
      {"far below", 30, 0, 840 + 14 - 220},
      {"above", 1, 600, 0},  // the middle would lie above the list's top
      {"above, deeper", 20, 700, 560 + 14 - 220},
  };
  for (const Offset& c : offsets) {
    // Comparing floats exactly is fine here, since these offsets are whole numbers.
    const std::optional<float> got = offset_for_current(list_at(c.program), c.offset, 440);
    EXPECT_EQ(got, c.want) << c.what;
  }
  const ProgramList none = program_list(lib, "", nullptr);
  EXPECT_FALSE(offset_for_current(none, 900, 440)) << "no current row";
  EXPECT_FALSE(offset_for_current(list_at(30), 0, 0)) << "not laid out";

  // The turns: the first build, another channel, another program; not the same again.
  ProgramFocus focus;
  const model::ChannelId a{"ch1"}, b{"ch2"};
  struct Turn {
    const char* what;
    model::ChannelId channel;
    model::Instrument::SoundFont current;
    float offset;
    bool turns;
  };
  // The rows run in order against one `focus`, so each depends on those before it. The build with
  // the other file yields no offset but must still be remembered: otherwise going back to program
  // 31 of the list's file would look unchanged and not turn. The last row is a change too, but
  // program 5 covers 140..168 and is already in view.
  const std::vector<Turn> turns = {
      {"opened", a, sf(30), 0, true},
      {"the same build again, scrolled away by the person", a, sf(30), 0, false},
      {"another channel on the same program", b, sf(30), 0, true},
      {"another program", b, sf(31), 0, true},
      {"another SoundFont file, none of whose programs the list holds", b, sf(31, "factory:other"), 0, false},
      {"back to the list's file", b, sf(31), 0, true},
      {"the program changed to a row in view", b, sf(5), 0, false},
  };
  for (const Turn& t : turns) {
    const ProgramList list = program_list(lib, "", &t.current);
    EXPECT_EQ(focus.turn(t.channel, t.current, list, t.offset, 440).has_value(), t.turns) << t.what;
  }
  // Closed and opened again on the same channel and program: a turn once more.
  const auto far = sf(30);
  // The last turn above was on program 5, so program 30 counts as a change. The same call then
  // gives nothing until forget() drops the remembered channel and program.
  ASSERT_TRUE(focus.turn(b, far, program_list(lib, "", &far), 0, 440));
  EXPECT_FALSE(focus.turn(b, far, program_list(lib, "", &far), 0, 440));
  focus.forget();
  EXPECT_TRUE(focus.turn(b, far, program_list(lib, "", &far), 0, 440));
}

TEST(SoundFontPage, PickingAProgramKeepsTuningAsOneStep) {
  testing::StateFixture f{instrument_song()};
  AppState& s = *f.state;
  const auto lib = library();
  const std::size_t before = s.doc.history.undo_entries().size();
  // The three refusals come first and are followed by a check of the undo count, so a refused pick
  // that still left an undo entry would show. "ch2" starts on bank 0, program 0, which is lib[0].
  EXPECT_FALSE(pick_program(s, model::ChannelId("ch2"), lib[0]));  // the selected row
  EXPECT_FALSE(pick_program(s, model::ChannelId("ch1"), lib[3]));  // not a SoundFont channel
  EXPECT_FALSE(pick_program(s, model::ChannelId("ch2"), lib[1]));  // not a SoundFont entry
  EXPECT_EQ(s.doc.history.undo_entries().size(), before);
  ASSERT_TRUE(pick_program(s, model::ChannelId("ch2"), lib[3]));
  EXPECT_EQ(s.doc.history.undo_entries().size(), before + 1);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "更换音色");
  const auto& sf =
      std::get<model::Instrument::SoundFont>(s.project().channel(model::ChannelId("ch2"))->instrument.value);
  EXPECT_EQ(sf.program, 40);
  EXPECT_EQ(sf.params, (model::ParamMap{{"fine", 10}, {"level", -6}, {"tune", -2}}));
  ASSERT_TRUE(s.undo());
  // The project is read afresh after the undo instead of through `sf`, which was taken from the
  // state before it.
  EXPECT_EQ(
      std::get<model::Instrument::SoundFont>(s.project().channel(model::ChannelId("ch2"))->instrument.value)
          .program,
      0);
}

TEST(SamplerPage, ChangingTheSampleKeepsParametersAsOneStep) {
  testing::StateFixture f{instrument_song()};
  AppState& s = *f.state;
  const std::size_t before = s.doc.history.undo_entries().size();
  // The same sample again and a channel that is no sampler are both refused without an undo entry;
  // the count after the real change is exactly one higher.
  EXPECT_FALSE(change_sample(s, model::ChannelId("ch1"), "factory:drums/kick"));
  EXPECT_FALSE(change_sample(s, model::ChannelId("ch2"), "factory:drums/snare"));
  ASSERT_TRUE(change_sample(s, model::ChannelId("ch1"), "factory:drums/snare"));
  EXPECT_EQ(s.doc.history.undo_entries().size(), before + 1);
  EXPECT_EQ(s.doc.history.undo_entries().back().label, "更换采样");
  const auto& smp =
      std::get<model::Instrument::Sampler>(s.project().channel(model::ChannelId("ch1"))->instrument.value);
  EXPECT_EQ(smp.sample_ref, "factory:drums/snare");
  EXPECT_EQ(smp.params, (model::ParamMap{{"tune", 3}}));
}

// Both channels get the same value, so the expected peaks can be written as the mono values
// themselves.
dsp::SampleData sample_of(std::vector<float> mono) {
  std::vector<dsp::StereoFrame> frames;
  for (float v : mono) frames.push_back({v, v});
  return dsp::SampleData::from_frames(frames);
}

TEST(SamplerPage, LayoutAndPeaks) {
  // The plot is 26 narrower than the card, and a column takes 2 px: 834 / 2 = 417. A page of 27
  // has no room for even one column.
  const SamplerLayout l = sampler_layout(1000);
  EXPECT_EQ(l.card, 860);
  EXPECT_EQ(l.plot, 834);
  EXPECT_EQ(l.columns, 417u);
  EXPECT_EQ(l.knob, 104);
  EXPECT_EQ(sampler_layout(27).columns, 0u);
  EXPECT_EQ(sampler_layout(300).knob, 45);
  // columns split the frames; each includes 0; more columns than frames repeat frames
  const auto p = peaks(sample_of({0.5f, -0.25f, 0.75f, 0.1f}), 2);
  // Two frames go to each column. The second holds 0.75 and 0.1, yet its minimum is 0 and not 0.1,
  // since the range is stretched to include the centre line.
  EXPECT_EQ(p, (std::vector<Peak>{{-0.25f, 0.5f}, {0, 0.75f}}));
  EXPECT_EQ(peaks(sample_of({0.2f}), 3), (std::vector<Peak>{{0, 0.2f}, {0, 0.2f}, {0, 0.2f}}));
  EXPECT_TRUE(peaks(sample_of({}), 10).empty());
  EXPECT_TRUE(peaks(sample_of({1}), 0).empty());
  // 24000 frames / 48000 Hz = 0.50 seconds.
  EXPECT_EQ(info_text("Kick", 24000, 48000), "Kick · 0.50 秒 · 48000 Hz");
  EXPECT_EQ(info_text("Kick", 24000, 1), "Kick · 0.50 秒 · 48000 Hz");  // an unknown rate reads as 48000
  EXPECT_EQ(page_rate(0), 48000u);
  EXPECT_EQ(page_rate(44100), 44100u);
}

TEST(SamplerPage, WaveformGeometry) {
  // A 1 px border leaves an inner area from 11, 21 of 400 by 110, with its centre at y = 20 + 56 =
  // 76. The numbers below follow from this.
  const Rect c{10, 20, 402, 112};
  const std::vector<Peak> silent(4, Peak{0, 0});
  // Silence still draws a 1 px bar on the centre line, so the waveform doesn't vanish.
  for (const Column& col : columns(c, silent, 0)) {
    EXPECT_EQ(col.rect.h, 1);
    EXPECT_EQ(col.rect.y, 20 + 56);
    EXPECT_FALSE(col.dimmed);
  }
  EXPECT_EQ(start_marker(c, 0), std::nullopt);
  // Eight peaks over 400 px make columns 50 px wide. A start of 25 % lies 100 px in, so columns 0
  // and 1 are dimmed and column 2, which begins right at the marker, is not.
  const std::vector<Peak> wave(8, Peak{0, 2});
  const auto cols = columns(c, wave, 25);
  ASSERT_EQ(cols.size(), 8u);
  EXPECT_TRUE(cols[1].dimmed);
  EXPECT_FALSE(cols[2].dimmed);
  EXPECT_EQ(cols[1].rect, (Rect{11 + 50, 20 + 56 - 53, 50, 53}));  // clamped to 1, down to the centre
  EXPECT_EQ(start_marker(c, 25), (Rect{11 + 100, 21, 1, 110}));
  EXPECT_EQ(centre_line(c), (Rect{11, 76, 400, 1}));
  EXPECT_EQ(column_tint(0x4488cc, true), (Tint{0x4488cc, 0x171b20, 0.3f}));
  EXPECT_TRUE(columns(c, {}, 50).empty());
}

TEST(PeakCache, EmptyUntilReadyThenCachedByKey) {
  // Atomic because the loader runs off this thread. It is declared before the cache, so it is
  // destroyed after it and the loader's reference stays valid.
  std::atomic<int> loads = 0;
  PeakCache cache([&](std::string_view ref, std::uint32_t) -> std::expected<dsp::SamplePtr, dsp::AssetError> {
    ++loads;
    if (ref == "missing.wav") return std::unexpected(dsp::AssetError::missing("missing.wav"));
    return std::make_shared<const dsp::SampleData>(sample_of({0.5f, -0.5f, 0.25f, 0}));
  });
  // In order: reference, size, modification time, rate and number of columns. Two columns give the
  // two peaks checked below.
  const PeakKey key{"a.wav", 10, 1, 48000, 2};
  // The first get() queues the job and returns null. The result passes through two more steps:
  // wait_idle() lets the job finish, and poll() takes it into the cache and tells whether anything
  // new came.
  EXPECT_EQ(cache.get(key), nullptr);
  EXPECT_EQ(cache.get(key), nullptr);  // asked again while queued: no second job
  cache.wait_idle();
  EXPECT_EQ(cache.get(key), nullptr);  // not collected before the frame tick
  EXPECT_TRUE(cache.poll());
  EXPECT_FALSE(cache.poll());
  const auto wave = cache.get(key);
  ASSERT_NE(wave, nullptr);
  EXPECT_TRUE(wave->ok);
  EXPECT_EQ(wave->frames, 4u);
  EXPECT_EQ(wave->peaks, (std::vector<Peak>{{-0.5f, 0.5f}, {0, 0.25f}}));
  EXPECT_EQ(loads.load(), 1);
  // another modification time or width is another key; a missing file gives a failed waveform
  PeakKey touched = key;
  touched.modified = 2;
  EXPECT_EQ(cache.get(touched), nullptr);
  EXPECT_EQ(cache.get({"missing.wav", 0, 0, 48000, 2}), nullptr);
  cache.wait_idle();
  // One poll() collects both finished jobs, and the load count goes from 1 to 3.
  EXPECT_TRUE(cache.poll());
  EXPECT_EQ(loads.load(), 3);
  // Null means not ready yet; a failed load is a cached result with `ok` false, so it can be told
  // from one still pending.
  EXPECT_FALSE(cache.get({"missing.wav", 0, 0, 48000, 2})->ok);
  EXPECT_NE(cache.get(touched), nullptr);
}

TEST(PeakCache, KeysFollowTheFileAndTheRealLoaderDecodesDrums) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and the path is
  // built only after the call.
  char tmpl[] = "/tmp/tavrin-peaks-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  const auto file = dir / "loop.wav";
  // The temporary stream closes at the end of the statement, so the 4 bytes are in the file before
  // key_for() reads its size.
  std::ofstream(file) << "RIFF";
  PeakCache cache(std::optional<std::filesystem::path>{});
  // The rate of 1 is replaced by 48000 in the key, as page_rate() does with an unknown rate.
  const PeakKey a = cache.key_for(file.string(), 1, 100);
  EXPECT_EQ(a.size, 4u);
  EXPECT_NE(a.modified, 0);
  EXPECT_EQ(a.rate, 48000u);
  std::ofstream(file, std::ios::app) << "more";
  // The size grows from 4 to 8 bytes, so the keys differ even if both writes fall within one tick
  // of the file's clock.
  EXPECT_NE(cache.key_for(file.string(), 1, 100), a);
  // A factory sound has no file to look at, so size and modification time are 0; a real rate such
  // as 44100 is kept.
  EXPECT_EQ(cache.key_for("factory:drums/kick", 44100, 100),
            (PeakKey{"factory:drums/kick", 0, 0, 44100, 100}));
  // the file is no WAV: a failed waveform; the factory kick decodes
  EXPECT_EQ(cache.get(a), nullptr);
  EXPECT_EQ(cache.get(cache.key_for("factory:drums/kick", 48000, 100)), nullptr);
  cache.wait_idle();
  cache.poll();
  // `a` still carries the old size, but get() looks the result up by the key it is given.
  EXPECT_FALSE(cache.get(a)->ok);
  const auto kick = cache.get(cache.key_for("factory:drums/kick", 48000, 100));
  ASSERT_NE(kick, nullptr);
  EXPECT_TRUE(kick->ok);
  EXPECT_EQ(kick->peaks.size(), 100u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::app::pages::instrument
