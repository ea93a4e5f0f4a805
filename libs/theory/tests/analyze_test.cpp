/*
 * Pins the results of the note analysis: key ranking, chord recognition, note validation,
 * out-of-key and range reports, voice motion, density and durations. Tests build short note lists
 * with n, run either the whole analyze call or one of its building blocks, and compare exact
 * figures and user-facing messages. Times are ticks, with 960 to a quarter note and 3840 to the
 * bars used here. The tests share no state, so each can run alone.
 */
#include "theory/analyze.hpp"

#include <gtest/gtest.h>

using namespace tavrin::theory;

namespace {
// Start and length stay signed, so tests can pass negative times. Pitch and velocity are narrowed
// to eight bits: 200 survives for the range checks, but 256 would wrap to 0.
TNote n(std::int64_t start, std::int64_t length, int pitch, int vel = 100) {
  return TNote{start, length, static_cast<std::uint8_t>(pitch), static_cast<std::uint8_t>(vel), false};
}
// Dereferences the result unchecked, so the text must be a key that parses.
Key key(const char* t) {
  return *Key::parse(t);
}
std::vector<std::string> symbols(const std::vector<ChordCandidate>& c) {
  std::vector<std::string> out;
  for (const auto& x : c) out.push_back(x.symbol);
  return out;
}
}  // namespace

TEST(Analyze, KeyFindingReproducesTheReferenceFigures) {
  // A held C major triad shares two notes with E minor and G major, which explains the close
  // runners-up.
  auto r = analyze({n(0, 3840, 60), n(0, 3840, 64), n(0, 3840, 67)}, AnalyzeOptions{});
  ASSERT_EQ(r.key_candidates.size(), 3u);
  EXPECT_EQ(r.key_candidates[0].key.display(), "C major");
  EXPECT_EQ(r.key_candidates[1].key.display(), "E minor");
  EXPECT_EQ(r.key_candidates[2].key.display(), "G major");
  EXPECT_NEAR(r.key_candidates[0].correlation, 0.834, 0.0005);
  EXPECT_NEAR(r.key_candidates[1].correlation, 0.760, 0.0005);
  EXPECT_NEAR(r.key_candidates[2].correlation, 0.556, 0.0005);
  // The margin is first minus second, 0.834 - 0.760 = 0.074, and the note below prints it rounded
  // to 0.07.
  EXPECT_NEAR(r.key_margin, 0.074, 0.0005);
  EXPECT_TRUE(r.key_ambiguous);
  EXPECT_TRUE(r.profiles_agree);
  EXPECT_EQ(r.temperley_key.key.display(), "C major");
  EXPECT_EQ(r.key_note, "不确定：第一名 C major 和第二名 E minor 的相关系数只差 0.07");
  EXPECT_EQ(r.key_check, KeyCheck::NoKey);
  EXPECT_EQ(r.length, 3840);
  // The 3840 ticks are cut into two chord windows of 1920, and neighbouring windows with the same
  // chord are not merged.
  ASSERT_EQ(r.chords.size(), 2u);
  EXPECT_EQ(r.chords[0].symbol, "C");
  EXPECT_EQ(r.chords[1].symbol, "C");
  EXPECT_EQ(r.chords[1].start, 1920);
  EXPECT_TRUE(r.warnings.empty());

  // An empty histogram has no variance, so the expected correlation is 0 instead of a division by
  // zero. With all keys tied, the order is by pitch class with major before minor. Class 1 is
  // spelled Db as a major key but C# as a minor one.
  std::array<double, 12> flat{};
  auto order = key_find_histogram(flat, ProfileSet::KrumhanslKessler);
  ASSERT_EQ(order.size(), 24u);
  EXPECT_EQ(order[0].key.display(), "C major");
  EXPECT_EQ(order[1].key.display(), "C minor");
  EXPECT_EQ(order[2].key.display(), "Db major");
  EXPECT_EQ(order[3].key.display(), "C# minor");
  EXPECT_EQ(order[0].correlation, 0.0);
  // The second list is twice the first. The squared deviations sum to 143 and 572 and the products
  // to 286, which is exactly sqrt(143 * 572), so equality is asked for without a tolerance.
  EXPECT_EQ(pearson({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}),
            1.0);
}

TEST(Analyze, KeyCheckAgainstTheProjectKey) {
  std::vector<TNote> cmaj = {n(0, 960, 60), n(960, 960, 64), n(1920, 960, 67), n(2880, 960, 72)};
  AnalyzeOptions o;
  // A modal key can agree with a major finding, although the Bb of C mixolydian is not among the
  // notes.
  o.key = key("C mixolydian");
  EXPECT_EQ(analyze(cmaj, o).key_check, KeyCheck::Agrees);
  o.key = key("F# major");
  auto r = analyze(cmaj, o);
  EXPECT_EQ(r.key_check, KeyCheck::Differs);
  ASSERT_FALSE(r.warnings.empty());
  // C, E and G also lie outside F# major, so other warnings may follow; the key mismatch has to
  // come first.
  EXPECT_EQ(r.warnings[0].code, "key_mismatch");
  EXPECT_EQ(r.warnings[0].message,
            "音符听起来更像 C major，和工程的调 F# major 不一致（只是提示，没有改动任何东西）");
  o.key = key("A minor");
  r = analyze(cmaj, o);
  // The expectation is taken from the candidates themselves, which pins the rule that a listed key
  // agrees without fixing whether A minor is listed.
  bool a_minor_in_top = false;
  for (const auto& k : r.key_candidates) a_minor_in_top |= k.key.display() == "A minor";
  EXPECT_EQ(r.key_check, a_minor_in_top ? KeyCheck::Agrees : KeyCheck::Differs);
}

TEST(Analyze, ChordIdentification) {
  EXPECT_EQ(symbols(identify_chord({0, 7}, 0, 1, std::nullopt)), (std::vector<std::string>{"C5"}));
  EXPECT_EQ(symbols(identify_chord({0, 7}, 7, 1, std::nullopt)), (std::vector<std::string>{"C5/G"}));
  // A bare major third or a single note is too little to name a chord, while the fifth above is
  // enough.
  EXPECT_TRUE(identify_chord({0, 4}, 0, 1, std::nullopt).empty());
  EXPECT_TRUE(identify_chord({9}, 9, 1, std::nullopt).empty());
  EXPECT_EQ(identify_chord({0, 4, 7, 10}, 4, 1, std::nullopt)[0].symbol, "C7/E");
  // C6 and Am7 have the same four pitch classes. With C in the bass C6 scores 46, and Am7/C must
  // still be offered with 42.
  auto c6 = identify_chord({0, 4, 7, 9}, 0, 1, std::nullopt);
  EXPECT_EQ(c6[0].symbol, "C6");
  EXPECT_EQ(c6[0].score, 46);
  bool am7 = false;
  for (const auto& c : c6) am7 |= c.symbol == "Am7/C" && c.score == 42;
  EXPECT_TRUE(am7);
  // The class 2 comes after 7, so the input need not be sorted, and it is read as a ninth.
  EXPECT_EQ(identify_chord({0, 4, 7, 2}, 0, 1, std::nullopt)[0].symbol, "Cadd9");
  EXPECT_EQ(identify_chord({0, 4, 7, 10, 1}, 0, 1, std::nullopt)[0].symbol, "C7b9");
  // The upper structure Emadd9 over C (51) outscores Cmaj7 with an added #11 (41).
  EXPECT_EQ(symbols(identify_chord({0, 4, 7, 11, 6}, 0, 1, std::nullopt))[0], "Emadd9/C");
  EXPECT_EQ(symbols(identify_chord({0, 4, 7, 11, 6}, 0, 1, std::nullopt))[1], "Cmaj7add#11");
  // Only the third argument changes from 1 to 2, and that puts the chord rooted on the bass first.
  EXPECT_EQ(symbols(identify_chord({0, 4, 7, 11, 6}, 0, 2, std::nullopt))[0], "Cmaj7add#11");
  // The same pitch classes are spelled to suit the key that is passed.
  EXPECT_EQ(identify_chord({1, 5, 8}, 1, 1, key("Db major"))[0].symbol, "Db");
  EXPECT_EQ(identify_chord({1, 5, 8}, 1, 1, key("C# major"))[0].symbol, "C#");

  // The note runs past the 3840 ticks examined, yet only two windows come back, each without a
  // symbol.
  auto rc = recognize_chords({n(0, 7680, 57)}, 1920, 3840, std::nullopt);
  ASSERT_EQ(rc.size(), 2u);
  EXPECT_FALSE(rc[0].symbol.has_value());
  EXPECT_TRUE(rc[0].alternatives.empty());
  // A note that sounds for only a quarter of the window does not count.
  rc = recognize_chords({n(0, 1920, 60), n(0, 1920, 64), n(0, 1920, 67), n(1440, 480, 70)}, 1920, 1920,
                        std::nullopt);
  // Had the Bb been counted, this would be C7.
  EXPECT_EQ(rc[0].symbol, "C");
}

TEST(Analyze, NoteErrors) {
  // Errors come in note order, and one note can yield several. Messages count notes from 1. A
  // start of 100 is refused because the clip length is 50.
  auto e = validate_notes({n(0, 0, 60, 0), n(-5, 10, 200, 100), n(100, 10, 61, 100)}, 50);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].message, "第 1 个音的时值是 0，必须大于 0");
  EXPECT_EQ(e[1].message, "第 1 个音的力度 0 不在 1–127");
  EXPECT_EQ(e[2].message, "第 2 个音的起点是 -5，不能为负");
  EXPECT_EQ(e[3].message, "第 2 个音的音高 200 不在 0–127");
  EXPECT_EQ(e[4].kind, NoteErrorKind::StartOutsideClip);
  EXPECT_EQ(e[4].message, "第 3 个音的起点 100 超出片段长度 50");
  e = validate_notes({n(480, 960, 60), n(0, 960, 60)}, std::nullopt);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].message, "第 2 个音和第 1 个音音高相同（C4）并且重叠");
  // The message names the earlier-sounding note first, whatever the list order, while index gives
  // the zero-based place of the later one.
  EXPECT_EQ(e[0].index, 0u);
  e = validate_notes({n(0, 960, 60), n(480, 960, 60)}, std::nullopt);
  EXPECT_EQ(e[0].message, "第 1 个音和第 2 个音音高相同（C4）并且重叠");
  EXPECT_EQ(e[0].index, 1u);
  // A note that starts exactly where the previous one ends does not overlap it.
  EXPECT_TRUE(validate_notes({n(0, 960, 60), n(960, 960, 60)}, std::nullopt).empty());
}

TEST(Analyze, OutOfKeyAndRange) {
  AnalyzeOptions o;
  o.key = key("C major");
  auto r = analyze({n(0, 960, 60), n(960, 960, 66), n(1920, 960, 64), n(2880, 960, 67)}, o);
  ASSERT_TRUE(r.out_of_key.has_value());
  ASSERT_EQ(r.out_of_key->notes.size(), 1u);
  EXPECT_EQ(r.out_of_key->notes[0].degree, "#4");
  EXPECT_EQ(r.out_of_key->notes[0].name, "F#4");
  EXPECT_EQ(r.out_of_key->notes[0].reason, "蓝调音（b5），或利底亚 / 副属（#4）");
  EXPECT_EQ(r.out_of_key->degrees, (std::vector<std::pair<std::string, std::uint64_t>>{{"#4", 1}}));
  // One of four equal notes is out of key: 960 / 3840 = 0.25.
  EXPECT_DOUBLE_EQ(r.out_of_key->share, 0.25);
  ASSERT_EQ(r.warnings.back().code, "out_of_key");
  EXPECT_EQ(r.warnings.back().message, "有 1 个调外音，占总时值的 25%（调外音常常是有意的，只作提示）");
  // D7 contains F# and covers the note's onset, so the chord explanation replaces the general one
  // for #4.
  o.chords.push_back(ChordEvent{*parse_chord("D7"), 0, 3840});
  r = analyze({n(960, 960, 66)}, o);
  EXPECT_EQ(r.out_of_key->notes[0].reason, "和弦带来的（借用和弦或副属和弦）");
  o.chords.clear();
  o.key = key("A minor");
  r = analyze({n(0, 960, 68)}, o);
  // G# is 11 semitones above A and is called plain 7, so degrees are named against the major scale
  // even in a minor key.
  EXPECT_EQ(r.out_of_key->notes[0].degree, "7");
  EXPECT_EQ(r.out_of_key->notes[0].reason, "和声 / 旋律小调");

  AnalyzeOptions ro;
  ro.range = PitchRange{48, 72};
  r = analyze({n(0, 960, 40), n(0, 960, 60), n(0, 960, 80)}, ro);
  EXPECT_EQ(r.range->below, 1u);
  EXPECT_EQ(r.range->above, 1u);
  // Lowest and highest cover all the notes, including those outside the range.
  EXPECT_EQ(r.range->lowest, 40);
  EXPECT_EQ(r.range->highest, 80);
  EXPECT_EQ(r.warnings.back().message, "有 1 个音低于、1 个音高于建议音域 C3–C5");
}

TEST(Analyze, VoiceMotion) {
  // The notes arrive unsorted; groups must come out by onset, with pitches ascending inside each.
  auto g = onset_groups({n(960, 960, 69), n(0, 960, 67), n(0, 960, 60), n(960, 960, 62)});
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].pitches, (std::vector<std::int32_t>{60, 67}));
  // C-G moving to D-A keeps a fifth in the same direction. The last field is false for fifths and
  // true for octaves, as the next check shows.
  EXPECT_EQ(find_parallels(g), (std::vector<ParallelMotion>{{960, 0, 1, false}}));
  EXPECT_EQ(find_parallels(onset_groups({n(0, 1, 48), n(0, 1, 60), n(960, 1, 50), n(960, 1, 62)})),
            (std::vector<ParallelMotion>{{960, 0, 1, true}}));
  // No parallel is reported when one voice stays still, nor when the voices move apart as in the
  // following line.
  EXPECT_TRUE(find_parallels(onset_groups({n(0, 1, 60), n(0, 1, 67), n(960, 1, 62), n(960, 1, 67)})).empty());
  EXPECT_TRUE(find_parallels(onset_groups({n(0, 1, 60), n(0, 1, 67), n(960, 1, 59), n(960, 1, 69)})).empty());
  AnalyzeOptions o;
  o.parallels = true;
  auto r = analyze({n(0, 960, 60), n(0, 960, 64), n(960, 960, 65), n(960, 960, 67)}, o);
  // At tick 960 the lower voice reaches 65, above the 64 the upper voice has just left.
  EXPECT_EQ(r.overlaps, (std::vector<std::pair<std::int64_t, std::size_t>>{{960, 0}}));
  // These are parallel fifths, but the search runs only when its option is set.
  EXPECT_TRUE(analyze({n(0, 960, 60), n(0, 960, 67), n(960, 960, 62), n(960, 960, 69)}, AnalyzeOptions{})
                  .parallels.empty());

  // A crossing needs both parts sounding together, so the second case, where one note ends as the
  // other starts, has none.
  EXPECT_EQ(part_crossings({n(0, 960, 65)}, {n(0, 960, 64)}), (std::vector<Crossing>{{0, 65, 64}}));
  EXPECT_TRUE(part_crossings({n(0, 960, 65)}, {n(960, 960, 64)}).empty());
}

TEST(Analyze, DensityAndDurations) {
  AnalyzeOptions o;
  o.length = 3840;
  auto r = analyze({n(0, 960, 60)}, o);
  EXPECT_EQ(r.density.notes_per_bar, (std::vector<std::uint64_t>{1}));
  // One onset fills one of the 16 steps of 240 ticks in 3840, hence 0.0625. Mean polyphony instead
  // weighs sounding time, 960 / 3840.
  EXPECT_DOUBLE_EQ(r.density.grid_occupancy, 0.0625);
  EXPECT_EQ(r.density.max_polyphony, 1u);
  EXPECT_DOUBLE_EQ(r.density.mean_polyphony, 0.25);
  EXPECT_EQ(r.density.longest_silence, 2880);
  // Middle C falls into two register bands and its full length is credited to both.
  for (std::size_t b = 0; b < 5; ++b)
    EXPECT_EQ(r.density.register_time[b].second, (b == 2 || b == 3) ? 960 : 0) << b;
  EXPECT_EQ(r.density.off_grid, 0u);

  EXPECT_EQ(analyze({n(120, 960, 60)}, AnalyzeOptions{}).density.off_grid, 1u);
  AnalyzeOptions sw;
  // With a period of 480 and 600 per mille, the middle line moves from 240 to 480 * 600 / 1000 =
  // 288, so the straight position becomes the off-grid one.
  sw.swing = Swing{480, 600};
  EXPECT_EQ(analyze({n(288, 10, 60)}, sw).density.off_grid, 0u);
  EXPECT_EQ(analyze({n(240, 10, 60)}, sw).density.off_grid, 1u);

  r = analyze({n(0, 960, 60), n(960, 960, 62), n(1920, 480, 64)}, AnalyzeOptions{});
  EXPECT_EQ(r.durations.min, 480);
  EXPECT_EQ(r.durations.max, 960);
  EXPECT_EQ(r.durations.median, 960);
  EXPECT_DOUBLE_EQ(r.durations.mean, 800);
  EXPECT_EQ(r.durations.total, 2400);
  using Named = std::tuple<std::string, std::int64_t, std::uint64_t>;
  EXPECT_EQ(r.durations.named, (std::vector<Named>{{"4", 960, 2}, {"8", 480, 1}}));
  // A negative length drives the running count below zero for a while; nothing breaks.
  r = analyze({n(960, -960, 60), n(0, 10, 62)}, AnalyzeOptions{});
  EXPECT_GE(r.density.max_polyphony, 0u);
  // The bad note is reported in the result and does not stop the analysis.
  EXPECT_FALSE(r.errors.empty());
}
