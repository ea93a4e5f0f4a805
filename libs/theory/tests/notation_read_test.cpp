/*
 * Pins down what the score reader makes of text: note times in ticks, sticky state, voices,
 * repeats, chord symbols, warnings, errors and the limits on expansion. Valid input goes through
 * one helper that yields the parsed score and faulty input through another that yields the errors,
 * so a wrong outcome is reported together with its text. Warnings leave a usable score, while an
 * error means there is no score at all. Message texts are compared literally, so rewording one in
 * the library means changing it here as well.
 */
#include <gtest/gtest.h>

#include "theory/notation.hpp"

using namespace tavrin::theory;

namespace {
ScoreOptions opts(std::uint8_t num = 4, std::uint8_t den = 4) {
  ScoreOptions o;
  o.meter = {num, den};
  return o;
}
// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed parse the caller gets an empty score.
ParsedScore ok(std::string_view text, ScoreOptions o = opts()) {
  auto r = parse_score(text, o);
  EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : format_errors(r.error()));
  return r ? *r : ParsedScore{};
}
// The mirror of the helper above, always in 4/4. If the text parses after all, the list is empty.
std::vector<NotationError> bad(std::string_view text) {
  auto r = parse_score(text, opts());
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::vector<NotationError>{} : r.error();
}
// A std::string lets the table below join the hint to literals with plus.
std::string hint() {
  return std::string(kDurationHint);
}
}  // namespace

TEST(ScoreReader, NotesDurationsVelocityAndGate) {
  // With nothing written, a note is a quarter of 960 ticks at velocity 96, and each note starts
  // where the one before it ended.
  auto s = ok("C4 D4 E4");
  ASSERT_EQ(s.notes.size(), 3u);
  EXPECT_EQ(s.notes[1], (TNote{960, 960, 62, 96, false}));
  EXPECT_EQ(s.length, 2880);
  EXPECT_EQ(s.voices, 1u);

  struct Case {
    const char* text;
    std::vector<std::int64_t> lengths;
  };
  // A whole note is 3840 ticks. A triplet takes two thirds (480 becomes 320), and each dot adds
  // half of the previous part, so a 32nd with three dots is 120 + 60 + 30 + 15 = 225. A written
  // duration holds for the notes after it, even when it came from a rest. The gate is a percentage
  // of the sounding length: g50 turns 1920 into 960, and g1 on 40 ticks would give 0.4 but is held
  // at 1.
  const Case cases[] = {
      {"C4:8 D4 E4:4", {480, 480, 960}},
      {"C4:2+8", {2400}},
      {"C4:4.", {1440}},
      {"C4:8t", {320}},
      {"C4:32...", {225}},
      {"C4:4t.", {960}},
      {"C4:1+1+1", {11520}},
      {"v100 g50 C4:2", {960}},
      {"g1 C4:64t", {1}},
      {"r:2 C4 r:8 D4", {1920, 480}},
  };
  for (const auto& c : cases) {
    auto p = ok(c.text);
    std::vector<std::int64_t> got;
    for (const auto& n : p.notes) got.push_back(n.length);
    EXPECT_EQ(got, c.lengths) << c.text;
  }
  s = ok("v100 g50 C4:2");
  EXPECT_EQ(s.notes[0].velocity, 100);
  // The accent adds 24 to its own note only: 96 becomes 120 and D4 is back at 96.
  s = ok("C4:4! D4");
  EXPECT_EQ(s.notes[0].velocity, 120);
  EXPECT_EQ(s.notes[1].velocity, 96);
  // With v120 the accent would reach 144, so it is capped at 127.
  s = ok("v120 C4! C-1 G9 Cb4 B#3 E♭4");
  EXPECT_EQ(s.notes[0].velocity, 127);
  std::vector<int> pitches;
  // The octave number belongs to the letter and not to the sounding pitch, so Cb4 is 59 and B#3 is
  // 60. The minus in C-1 is part of the octave.
  for (const auto& n : ok("C-1 G9 Cb4 B#3 E♭4").notes) pitches.push_back(n.pitch);
  EXPECT_EQ(pitches, (std::vector<int>{0, 127, 59, 60, 63}));
  // C4 sounds from 960 to 2880, exactly where the slide starts. Touching is enough, so there is no
  // warning.
  s = ok("r:4 C4:2 ~G4:2");
  EXPECT_TRUE(s.notes[1].slide);
  EXPECT_TRUE(s.warnings.empty());
  // Voices without content are not counted, so separators alone give zero voices.
  EXPECT_EQ(ok("").voices, 0u);
  EXPECT_EQ(ok(" ;; \n").voices, 0u);
}

TEST(ScoreReader, WarningsWithExactTexts) {
  auto s = ok("v0 C4");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].code, "velocity_clamped");
  EXPECT_EQ(s.warnings[0].message, "力度 v0 超出 1–127，已改为 1");
  EXPECT_EQ(s.notes[0].velocity, 1);
  // The gate is clamped to 200 percent, so a 960 tick quarter sounds for 1920. With more than one
  // voice the message names the voice.
  s = ok("C4 ; g300 D4");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].code, "gate_clamped");
  EXPECT_EQ(s.warnings[0].message, "第 2 声部门限 g300 超出 1–200，已改为 200");
  EXPECT_EQ(s.notes[1].length, 1920);

  // The half note fills 1920 of 3840 ticks. The reader warns and goes on from the bar line, so D4
  // starts at 3840 and one short bar does not shift the rest.
  s = ok("C4:2 | D4");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].code, "bar_check");
  EXPECT_EQ(s.warnings[0].message,
            "第 1 小节少了 2 拍（1920 tick）：这一小节应当正好 4 拍，实际写了 2 "
            "拍。后面的内容已从下一条小节线继续，请改正这一小节的时值");
  EXPECT_EQ(s.notes[1].start, 3840);
  // The doubled bar line adds no bar and no warning. The next stretch is 3840 + 3840 + 480 = 8160
  // ticks, measured against two bars of 7680, so it is 480 over. The last note is pulled back from
  // 12000 to the bar line at 11520.
  s = ok("C4:1 | | C4:1 C4:1 C4:8 | C4");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].message,
            "第 2–3 小节多了 0.5 拍（480 tick）：这几小节合计应当正好 8 拍，实际写了 8.5 "
            "拍。后面的内容已从下一条小节线继续，请改正这一小节的时值");
  EXPECT_EQ(s.notes.back().start, 3 * 3840);
  // Four triplet eighths make 1280 of the 2880 ticks in a 3/4 bar. The missing 1600 are 1.667
  // beats, rounded to three decimals.
  s = ok("C4:8t C4 C4 C4 |", opts(3, 4));
  EXPECT_EQ(s.warnings[0].message.substr(0, std::string("第 1 小节少了 1.667 拍（1600 tick）").size()),
            "第 1 小节少了 1.667 拍（1600 tick）");

  // No note sounds before the slide, so there is nothing to slide from.
  s = ok("~G4:2");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0].code, "slide_without_note");
  EXPECT_EQ(s.warnings[0].message,
            "滑音音符 ~G4（第 1 "
            "拍）开始时没有正在发声的音，它不会出声：滑音把它前面那个音滑过来，前一个音要响到它开始（首尾相接"
            "也可以），例如 C2:4 ~G2:8");
  // The sounding note may belong to another voice: C2 lasts the whole bar while the slide enters
  // after a quarter rest.
  EXPECT_TRUE(ok("C2:1 ; r ~G2").warnings.empty());
  // The slide starts at 960 + 480 = 1440 ticks. Beats count from 1, which gives 2.5.
  EXPECT_EQ(ok("C2:4 r:8 ~G2:8").warnings[0].message.find("（第 2.5 拍）") != std::string::npos, true);
}

TEST(ScoreReader, VoicesRepeatsAndChords) {
  // The empty voice between the semicolons is skipped, so E4 is in voice 2 and starts at 0 again.
  auto s = ok("C4 ;; E4");
  EXPECT_EQ(s.voices, 2u);
  EXPECT_EQ(s.notes[0].pitch, 60);
  EXPECT_EQ(s.notes[1].pitch, 64);
  EXPECT_EQ(s.notes[1].start, 0);
  EXPECT_EQ(ok("(C4 D4)*3").notes.size(), 6u);
  // One outer pass is C4 and D4 at 480, then E4, D4 and E4 at 960, together 3840 ticks and five
  // notes. C4:8 sets the eighth again at the start of the second pass, so both passes are equally
  // long.
  s = ok("(C4:8 (D4 E4:4)*2)*2 F4");
  ASSERT_EQ(s.notes.size(), 11u);
  EXPECT_EQ(s.notes.back().start, 7680);  // the second D4 keeps the quarter of E4:4
  EXPECT_EQ(s.notes.back().length, 960);  // durations are sticky through repeats
  // A comma separates notes inside brackets just as a space does. The second chord inherits the
  // half note and starts at 1920.
  s = ok("[A3 C4 E4]:2 [C4,E4]");
  ASSERT_EQ(s.notes.size(), 5u);
  EXPECT_EQ(s.notes[4].start, 1920);

  s = ok("{C}:1");
  std::vector<int> p;
  for (const auto& n : s.notes) p.push_back(n.pitch);
  EXPECT_EQ(p, (std::vector<int>{60, 64, 67}));
  // The bass after the slash is an extra note under the chord: D at 50 below 60, 64 and 67.
  s = ok("{C/D}:1");
  p.clear();
  for (const auto& n : s.notes) p.push_back(n.pitch);
  EXPECT_EQ(p, (std::vector<int>{50, 60, 64, 67}));
  // A slash chord led from the chord before it keeps its bass below the chord (it was dropped).
  s = ok("{C}:2 {C/Bb}:2");
  std::vector<int> led;
  for (const auto& n : s.notes)
    if (n.start == 1920) led.push_back(n.pitch);
  // The upper notes stay where the first chord had them, and Bb is placed at 58, under the lowest
  // of them.
  EXPECT_EQ(led, (std::vector<int>{58, 60, 64, 67}));
  // Voice leading follows the previous chord symbol of the same voice only.
  s = ok("{C}:1 {F}:1 ; {F}:1");
  std::vector<int> second, other;
  for (const auto& n : s.notes) {
    // Start 3840 picks the led F chord of voice 1. At start 0 both voices sound, so the notes of F
    // are filtered by pitch class, and 60 is left out because either chord may own it.
    if (n.start == 3840)
      second.push_back(n.pitch);
    else if (n.start == 0 && (n.pitch % 12 == 5 || n.pitch % 12 == 9 || n.pitch % 12 == 0) && n.pitch != 60)
      other.push_back(n.pitch);
  }
  // Leading from 60 64 67 keeps the shared C and moves the other two up to 65 and 69, instead of
  // the fresh voicing from 53.
  EXPECT_EQ(second, (std::vector<int>{60, 65, 69}));
  EXPECT_EQ(other, (std::vector<int>{53, 57}));  // fresh F voicing 53 57 60 (60 shared with the C chord)
}

TEST(ScoreReader, ErrorsWithPositionsAndExactTexts) {
  const std::string general =
      "看不懂这个记号。可用的写法：音 A3:4，和弦 [A3 C4 E4]:2，和弦符号 {Am7}:1，休止 r:8，力度 v96，门限 "
      "g90，小节线 "
      "|，重复 ( ... )*4，声部之间用 ; 或换行";
  const std::string lower =
      "音名必须大写（A–G），后面写八度，例如 A3、C#4、Bb2。小写字母里只有 r（休止）、v（力度，如 "
      "v96）、g（门限，如 "
      "g90）、b（降号）、t（三连音）有含义";
  const std::string repeat = "重复要写成 ( ... )*次数，次数是 1–999 的整数，例如 (A2:8 A3)*4";
  // The offset counts from 0 in the whole text, and the token is the piece of text that the error
  // quotes, which may be empty.
  struct Case {
    const char* text;
    std::string message;
    std::size_t offset;
    std::string token;
  };
  // Errors point at the smallest useful place. A bad duration is marked after its colon, so C4:3
  // gives offset 3, and a missing one at the end of C4:4+ gives offset 5 with an empty token.
  // Faults of a whole group or bracket point back to its opening token, up to the next whitespace,
  // hence (C4 and [A3. The message may quote less than the token: C4:48t names 48, but the token
  // is 48t.
  const Case cases[] = {
      {"c4", lower, 0, "c4"},
      {"h", lower, 0, "h"},
      {"gx", lower, 0, "gx"},
      {"H", general, 0, "H"},
      {"vx", general, 0, "vx"},
      {"C", "音名后面必须写八度数字，例如 C4、F#3、Bb2（C4 = 60，是中央 C）。时值写在冒号后面：C4:8", 0, "C"},
      {"C10", "音高超出范围；可用的范围是 C-1（0）到 G9（127）", 0, "C10"},
      {"C4:3", "「3」不是可用的时值。" + hint(), 3, "3"},
      {"C4:64...", "「64」不是可用的时值。" + hint(), 3, "64..."},
      {"C4:48t", "「48」不是可用的时值。" + hint(), 3, "48t"},
      {"C4:", "冒号后面要写时值。" + hint(), 3, ""},
      {"C4:4+", "冒号后面要写时值。" + hint(), 5, ""},
      {"C4/8", "不支持用 / 写时值（那是 ABC 的写法）。" + hint(), 2, "/8"},
      {"C4,D4", "八度不用 , 和 ' 表示，直接写数字，例如 C3、C5。" + hint(), 2, ",D4"},
      {"C4~",
       "连音不用 ~ - _，用 + 把时值相加，例如 C4:2+8；~ 表示滑音时要和前一个音用空格隔开，例如 C2:4 ~G2:8。" +
           hint(),
       2, "~"},
      {"C4:8tt", "事件之间要用空格隔开。" + hint(), 5, "t"},
      {"(C4 D4)*0", repeat, 0, "(C4"},
      {"(C4 D4) *3", repeat, 0, "(C4"},
      {"(C4 D4)*1000", repeat, 0, "(C4"},
      {"(C4\nD4", "括号没有闭合：重复要写成 ( ... )*次数，并且要写在同一个声部（同一行、分号之前）里", 0,
       "(C4"},
      {"C4 )", "多了一个 )，前面没有对应的 (", 3, ""},
      {"*3", "* 只能紧跟在 ) 后面表示重复次数，例如 (A2:8 A3)*4", 0, "*3"},
      {"[A3 x]",
       "和弦写成方括号里用空格隔开的几个音，例如 [A3 C4 E4]:2；每个音都要有大写音名和八度，时值写在 ] 后面",
       0, "[A3"},
      {"[A3 C4",
       "和弦写成方括号里用空格隔开的几个音，例如 [A3 C4 E4]:2；每个音都要有大写音名和八度，时值写在 ] 后面",
       0, "[A3"},
      {"[]:2", "方括号里没有音；和弦写成 [A3 C4 E4]:2", 0, "[]:2"},
      {"{Am7", "花括号没有闭合；和弦符号写成 {Am7}:2", 0, "{Am7"},
      {"{am7}",
       "花括号里的和弦符号有问题：和弦符号「am7」必须以大写的根音字母 A–G 开头（根音必须大写），例如 "
       "Am7、F#m7b5、Cmaj9/E",
       0, "{am7}"},
      {"~r",
       "~ 只能紧贴在一个音名前面，表示滑音音符，例如 C2:4 "
       "~G2:8（不能用在和弦、和弦符号和休止前面）；延长一个音用 + 把时值相加（例如 C4:2+8）",
       0, "~r"},
      {"R:4", "休止符用小写 r，例如 r:4", 0, "R:4"},
      {"C4 -", "休止写 r（例如 r:4）；延长一个音用 + 把时值相加（例如 C4:2+8）", 3, "-"},
      {":4", "冒号前面要有音、和弦或休止，中间不能有空格，例如 A3:4、[A3 C4]:2、r:8。" + hint(), 0, ":4"},
      {"4", "这里有一个单独的数字。" + hint() + "。例如 A3:4；力度写 v96，门限写 g90", 0, "4"},
      {"C4\u3000D4", general, 2, ""},
      {"\u3000C4", general, 0, ""},
  };
  for (const auto& c : cases) {
    auto e = bad(c.text);
    // Guards the reads of the first element below. Only the first error is compared, as one fault
    // may lead to more.
    ASSERT_FALSE(e.empty()) << c.text;
    EXPECT_EQ(e[0].message, c.message) << c.text;
    EXPECT_EQ(e[0].offset, c.offset) << c.text;
    EXPECT_EQ(e[0].text, c.token) << c.text;
  }
  // Reading goes on after a fault, also into the next voice, so x1, c5 and C are all reported. The
  // newline starts a new voice and a new line, and columns count from 1 within the line.
  auto e = bad("C4 D4\nE4 F4 x1 c5 ; C");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].line, 2u);
  EXPECT_EQ(e[0].column, 7u);
  EXPECT_EQ(format_errors(e).substr(0, std::string("第 2 行第 7 列「x1」：").size()),
            "第 2 行第 7 列「x1」：");
  EXPECT_EQ(e[2].text, "C");
  EXPECT_EQ(bad("C4\nE4 F4 G")[0].column, 7u);
  EXPECT_EQ(format_errors(bad("C4\nxyz")).substr(0, std::string("第 2 行第 1 列「xyz」").size()),
            "第 2 行第 1 列「xyz」");
  // Ticks divided by 960, with at most three decimals and no trailing zeros.
  EXPECT_EQ(beats_text(480), "0.5");
  EXPECT_EQ(beats_text(320), "0.333");
  EXPECT_EQ(beats_text(1440), "1.5");
  EXPECT_EQ(beats_text(3840), "4");
}

TEST(ScoreReader, ExpansionLimits) {
  auto e = bad("((C4:64)*999)*101");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].message,
            "第 1 声部把重复展开后超过 100000 个事件，太长了；请减少 ( ... )*次数 的次数或嵌套层数");
  EXPECT_EQ(e[0].line, 1u);
  EXPECT_EQ(e[0].column, 1u);
  EXPECT_EQ(e[0].text, "");
  // Exactly 100000 events are still accepted.
  EXPECT_EQ(ok("((C4:64)*200)*500").notes.size(), 100000u);
  e = bad("C4 ; ((C4:64)*999)*999");
  EXPECT_EQ(e[0].message.substr(0, std::string("第 2 声部").size()), "第 2 声部");
}

// Regression: nested repeats of items that make no note used to expand without any bound and kept a
// caller busy for minutes; the reader now stops after a fixed amount of work.
TEST(ScoreReader, NestedRepeatsWithoutEventsStopQuickly) {
  // The passes multiply to 999 to the sixth power, about 10 to the 18th, and none of the three
  // items is an event. The event limit would not trip here, so a second limit counts the items
  // carried out.
  auto e = bad("((((((v90 g80 |)*999)*999)*999)*999)*999)*999");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].message,
            "第 1 声部把重复展开后要执行超过 2000000 个记号，太多了；请减少 ( ... )*次数 的次数或嵌套层数");
  // Here even the innermost group is empty, and the text must still be refused.
  EXPECT_FALSE(parse_score("((((()*999)*999)*999)*999)*999", opts()).has_value());

  // Many voices that each stay under the voice limit are bounded as a whole.
  std::string voices;
  // Two items times 999 times 600 make 1198800 per voice and 9590400 for eight, which is below
  // both limits. The expected refusal for the whole score therefore relies on the passes through
  // the groups counting as work too.
  for (int i = 0; i < 8; ++i) voices += "((v90 g80)*999)*600 ;";
  e = bad(voices);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(
      e[0].message,
      "整个记谱把重复展开后要执行超过 10000000 个记号，太多了；请减少 ( ... )*次数 的次数、嵌套层数或声部数");
  // Huge chords count by their notes.
  std::string chord = "(([";
  // At 300 notes a chord, the work limit of 2000000 is met after about 6667 chords, long before
  // 100000 chords have been expanded.
  for (int i = 0; i < 300; ++i) chord += "C4 ";
  chord += "]:64)*999)*999";
  e = bad(chord);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].message.starts_with("第 1 声部把重复展开后要执行超过 2000000 个记号")) << e[0].message;
}

TEST(ScoreReader, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(100000, '(');
  auto e = bad(deep + "C4");
  ASSERT_FALSE(e.empty());
  // Offsets start at 0, so this is the first parenthesis beyond the allowed depth.
  EXPECT_EQ(e[0].offset, kMaxRepeatDepth);
  EXPECT_EQ(e[0].message, "重复嵌套超过 100 层，太深了；请减少 ( ... )*次数 的嵌套层数");
  // Exactly the maximum depth is accepted, and repeating once at each level leaves the single
  // note.
  std::string fine;
  for (std::size_t i = 0; i < kMaxRepeatDepth; ++i) fine += "(";
  fine += "C4";
  for (std::size_t i = 0; i < kMaxRepeatDepth; ++i) fine += ")*1";
  EXPECT_EQ(ok(fine).notes.size(), 1u);
}
