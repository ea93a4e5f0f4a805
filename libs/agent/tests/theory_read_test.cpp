/*
 * Runs the reading theory tools through the call path and pins their replies: progression search,
 * drum templates, pattern analysis and notation checks. Each test gets a fresh host with one
 * pattern, p1; the fixture's edits set up key, meter and rows, and channel ids then follow the
 * order in which channels are added. Several tests write notes or render a recipe first and then
 * compare the analysis with the pattern view, because both must place drum hits on the same grid.
 * The last test fixes the published argument schemas as exact text.
 */
#include "agent/tools/theory_read.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>

#include "agent/tests/theory_fixture.hpp"
#include "agent/text/text_pattern.hpp"
#include "theory/drum_notation.hpp"

namespace tavrin::agent {
namespace {

using testing::TheoryTools;

// Gives at least one element: an empty text is one empty line, and a final newline adds an empty
// last line. For the last line nl is npos, and the oversized count in substr simply stops at the
// end of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

std::vector<std::string> ids_of(const std::string& text) {
  std::vector<std::string> out;
  // A line without a colon comes back whole, because find then returns npos.
  for (const auto& line : lines_of(text)) out.push_back(line.substr(0, line.find(':')));
  return out;
}

// Adjacent literals are joined, so "boom_" and "bap" form one tag. The tags are in alphabetical
// order, and this same reply serves both an unmatched style and an unmatched query.
constexpr std::string_view kTags =
    "没有匹配的进行。风格标签有：anime、blues、boom_"
    "bap、citypop、edm、funk、guofeng、hiphop、house、jazz、jpop、latin、"
    "lofi、pop、rock、techno、trance、trap";

TEST_F(TheoryTools, ProgressionsListsTheLibrary) {
  const auto all = lines_of(text("theory_progressions", "{}"));
  // 47 progressions plus one closing hint line. Adding a progression changes this count and may
  // move the entry checked at index 25.
  ASSERT_EQ(all.size(), 48u);
  EXPECT_EQ(all.front(), "axis: I–V–vi–IV (major) [pop,rock]");
  EXPECT_EQ(all[25], "house_minor_two: i7–iv7 (minor, 2 bars/chord) [house]");
  EXPECT_EQ(
      all.back(),
      "加 style 或 query 看速度范围和说明。级数直接用在配方的 progression 里；mode 是这条进行适合的调式。");
  // A query of nothing but spaces gives the same reply as null arguments, so blank words don't
  // filter.
  EXPECT_EQ(text("theory_progressions", R"({"query":"   "})"), text("theory_progressions", "null"));

  const std::string techno = text("theory_progressions", R"({"style":"techno"})");
  EXPECT_EQ(lines_of(techno).size(), 2u);
  EXPECT_EQ(lines_of(techno)[0],
            "techno_static: i (minor, 4 bars/chord) 120-150bpm [techno] techno 单和弦 — "
            "整段不换，靠音色和滤波变化。经验，未核对");

  const auto jazz = lines_of(text("theory_progressions", R"({"style":"jazz"})"));
  EXPECT_EQ(jazz.size(), 9u);
  EXPECT_EQ(jazz[0], "circle: vi–ii–V–I (major) 80-130bpm [pop,jazz] 五度圈进行 — ");

  // Outer spaces, letter case and the choice between hyphen and space make no difference to a
  // style.
  EXPECT_EQ(text("theory_progressions", R"({"style":" Lo-Fi "})"),
            text("theory_progressions", R"({"style":"lo fi"})"));
  EXPECT_EQ(ids_of(text("theory_progressions", R"({"style":"国风"})")).front(), "axis_vi");
  // Separators are not simply dropped: "city pop" misses the tag citypop. An empty style finds
  // nothing either, in contrast to a blank query.
  for (std::string_view none : {R"({"style":"city pop"})", R"({"style":""})", R"({"query":"zzz"})"})
    EXPECT_EQ(text("theory_progressions", none), kTags) << none;

  // The search reaches beyond ids: minor_epic is found although its id doesn't contain the word.
  EXPECT_EQ(ids_of(text("theory_progressions", R"({"query":"axis"})")),
            (std::vector<std::string>{"axis", "axis_vi", "axis_iv", "minor_epic"}));
  // Words are matched without regard to case and all of them must match, so the second word cuts
  // the four hits above down to two.
  EXPECT_EQ(ids_of(text("theory_progressions", R"({"query":"AXIS 小调"})")),
            (std::vector<std::string>{"axis_vi", "minor_epic"}));
  EXPECT_EQ(ids_of(text("theory_progressions", R"({"query":"sus4"})")),
            (std::vector<std::string>{"guofeng_sus"}));
  // A misspelt or foreign field is refused with the list of accepted names, so a caller never gets
  // an unfiltered list by mistake.
  EXPECT_EQ(detail(err("theory_progressions", R"({"mood":"sad"})")),
            "unknown field `mood`, expected `style` or `query`");
}

TEST_F(TheoryTools, DrumTemplatesListsAndDetails) {
  std::vector<std::string> names;
  for (const auto& line : lines_of(text("theory_drum_templates", R"({"bpm":130})")))
    names.push_back(line.substr(0, line.find(' ')));
  // Each empty name comes from a variants line, which starts with a space and belongs to the style
  // before it. So trap, rock and uk_garage_2step have variants here, and the other styles in this
  // tempo range have none.
  EXPECT_EQ(names, (std::vector<std::string>{"house", "techno", "disco", "trap", "", "rock", "",
                                             "uk_garage_2step", "", "uk_garage_4x4"}));
  const std::string all = text("theory_drum_templates", "{}");
  EXPECT_NE(all.find("\nboom_bap 85-95bpm swing 0.5-1.0 rows K S H\n variants alt_kick\n"), std::string::npos)
      << all;
  EXPECT_NE(all.find("\ndnb 160-180bpm swing 0 rows K S H\n variants ghost_snare,busy_hat\n"),
            std::string::npos);

  const std::string house =
      "house \"house\" 115-130bpm swing 0.0-0.4\nK: x...x...x...x...\nC: ....x.......x...\nH: "
      "x.x.x.x.x.x.x.x.\nO: "
      "..x...x...x...x.\n行名：K 底鼓 S 军鼓 C 拍手 H 闭镲 O 开镲 R 边击 T1-T3 嗵鼓 CR 吊镲 RD 叮叮镲 P "
      "打击乐。配方："
      "{\"type\":\"drums\",\"style\":\"…\",\"variant\":…,\"density\":0.5,\"fill_every\":4}";
  EXPECT_EQ(text("theory_drum_templates", R"({"style":"house"})"), house);
  // 60 BPM lies outside the 115-130 range of house, yet the full entry is returned, since a named
  // style makes the tempo filter irrelevant.
  EXPECT_EQ(text("theory_drum_templates", R"({"style":"House","bpm":60})"), house);  // the style wins
  EXPECT_NE(
      text("theory_drum_templates", R"({"style":"trap"})").find("\nvariant alt_hat: H: x.xxx.x.3.x.x.4.\n"),
      std::string::npos);

  // Both failures below list every style in library order, so the caller can choose a valid one
  // from the error alone.
  const std::string styles =
      "house、techno、disco、boom_bap、lofi、trap、funk、rock、dnb、reggaeton、uk_garage_2step、uk_garage_"
      "4x4、half_time";
  EXPECT_EQ(err("theory_drum_templates", R"({"bpm":60})"),
            "没有速度范围包含 60 BPM 的鼓型；全部风格：" + styles);
  EXPECT_EQ(err("theory_drum_templates", R"({"style":"polka"})"), "没有鼓型「polka」；有：" + styles);
  // 70000 is a whole number but above the schema's maximum of 65535, so it is an invalid value,
  // whereas 1.5 has the wrong type. Only the 15 and 14 characters of the prefixes are compared,
  // which leaves the rest of the message free to change.
  EXPECT_EQ(detail(err("theory_drum_templates", R"({"bpm":70000})")).substr(0, 15), "invalid value: ");
  EXPECT_EQ(detail(err("theory_drum_templates", R"({"bpm":1.5})")).substr(0, 14), "invalid type: ");
}

TEST(SwingText, MapsPerMilleToTheProjectSwingScale) {
  struct Case {
    std::uint16_t low, high;
    std::int64_t period;
    std::string_view text;
  };
  // 500 per mille is straight and maps to 0, 667 is a full shuffle and maps to 1. 560 gives 60 /
  // 167 = 0.36, written as 0.4, and 700 is clamped to 1.0. When the upper bound is not above 500
  // the text is plain "swing 0", even if the lower bound is 580. A period of 480 ticks is a pair
  // of sixteenths; at 960 the pair is of eighths, which the project swing can't express.
  for (const Case& c :
       std::vector<Case>{{500, 560, 480, "swing 0.0-0.4"},
                         {580, 500, 480, "swing 0"},
                         {400, 400, 480, "swing 0"},
                         {500, 700, 480, "swing 0.0-1.0"},
                         {667, 667, 480, "swing 1.0-1.0"},
                         {500, 600, 960,
                          "swing: eighth-note shuffle (write it into the steps; project swing only "
                          "moves sixteenths)"}}) {
    theory::drums::DrumTemplate t;
    t.swing_low = c.low;
    t.swing_high = c.high;
    t.swing_grid = c.period;
    EXPECT_EQ(swing_text(t), c.text) << c.low << "-" << c.high;
  }
}

// Expected as the last line of the report, even when the pattern is empty.
constexpr std::string_view kClosing =
    "调外音只是提示（蓝调、lo-fi 里是常态）；这是读谱检查，好不好听要渲染后请人听。";

TEST_F(TheoryTools, AnalyzeReportsEmptyPatternsAndLookupErrors) {
  EXPECT_EQ(
      text("theory_analyze", R"({"pattern":"p1"})"),
      fmt::format("p1 \"Pattern 1\" 1 bars, project key none\n(nothing written here yet)\n{}", kClosing));
  // A successful analysis also leaves a read cue naming the pattern. The assertion must come
  // first, because back() on an empty list is undefined.
  ASSERT_FALSE(host.cues.empty());
  EXPECT_EQ(std::get<Cue::Read>(host.cues.back().v).pattern, model::PatternId("p1"));
  EXPECT_EQ(err("theory_analyze", R"({"pattern":"p7"})"), "没有 Pattern p7；现有：p1 \"Pattern 1\"");
  // With no channels yet, the error says so and points to add_channel in place of a list of names.
  EXPECT_EQ(err("theory_analyze", R"({"pattern":"p1","channel":"Bass"})"),
            "没有通道 Bass；现有：（还没有，先 add_channel）");
  EXPECT_EQ(detail(err("theory_analyze", "{}")), "missing field `pattern`");
  EXPECT_EQ(detail(err("theory_analyze", R"({"pattern":"p1","revision":3})")),
            "unknown field `revision`, expected `pattern` or `channel`");
}

TEST_F(TheoryTools, AnalyzeReadsPitchedAndDrumChannels) {
  set_key("A minor");
  add_channel("Kick", "drums/kick");
  add_channel("Bass");
  add_channel("Keys");
  set_bars(2);
  // NoteSpec is filled by position: pitch, start, length, then a fixed velocity of 100.
  auto note = [](model::Pitch p, model::Ticks start, model::Ticks length) {
    return model::NoteSpec{p, start, length, 100, false};
  };
  // The kick has 17 steps with 0, 4 and 16 on; with its note at tick 0 that makes three hits in
  // bar 1 and one in bar 2. The keys hold three notes up to tick 3840, where two more begin. Notes
  // that merely touch don't overlap, so the maximum polyphony stays 3 and does not reach 5.
  setup({
      model::op::SetSteps{
          model::PatternId("p1"),
          model::ChannelId("ch1"),
          {{true, 100}, {}, {}, {}, {true, 100}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {true, 100}},
          std::nullopt},
      model::op::AddNotes{model::PatternId("p1"), model::ChannelId("ch1"), {note(36, 0, 240)}},
      // The bass climbs above the keys at beat 3 of bar 2.
      model::op::AddNotes{model::PatternId("p1"),
                          model::ChannelId("ch2"),
                          {note(45, 0, 3840), note(41, 3840, 1920), note(70, 5760, 1920)}},
      model::op::AddNotes{model::PatternId("p1"),
                          model::ChannelId("ch3"),
                          {note(60, 0, 3840), note(64, 0, 3840), note(69, 0, 3840), note(65, 3840, 3840),
                           note(61, 3840, 3840)}},
      model::op::SetSteps{model::PatternId("p1"), model::ChannelId("ch3"), {{true, 100}}, std::nullopt},
  });
  const std::string report = text("theory_analyze", R"({"pattern":"p1"})");
  const auto lines = lines_of(report);
  // Returns the first line with the prefix. If there is none, the result names the prefix, so a
  // failed comparison shows which line was absent.
  auto line_of = [&](std::string_view prefix) {
    for (const auto& l : lines)
      if (l.starts_with(prefix)) return l;
    return std::string("missing: ") + std::string(prefix);
  };
  EXPECT_EQ(lines[0], "p1 \"Pattern 1\" 2 bars, project key A minor");
  // A sampler channel: steps and notes are its hits (the note at tick 0 plays beside the step), no notes
  // line.
  EXPECT_EQ(lines[1], "ch1 Kick hits/bar: 3 1") << report;
  // Steps on a synth channel get a hits line of their own, apart from its notes line.
  EXPECT_EQ(line_of("ch3 Keys hits"), "ch3 Keys hits/bar: 1 0");
  const std::string keys = line_of("ch3 Keys:");
  EXPECT_TRUE(keys.starts_with("ch3 Keys: 5 notes, range C4–A4")) << keys;
  // C# is the one pitch of the keys outside A minor. It begins with bar 2 at tick 3840, hence
  // 2:1:0.
  EXPECT_NE(keys.find(", out of key 1 (C#×1; "), std::string::npos) << keys;
  EXPECT_NE(keys.find("first C#4 at 2:1:0)"), std::string::npos) << keys;
  EXPECT_NE(keys.find(", notes/bar 3 2, max polyphony 3"), std::string::npos) << keys;
  EXPECT_TRUE(line_of("ch2 Bass:").starts_with("ch2 Bass: 3 notes, range F2–")) << report;
  // These flags are needed because the loop alone would pass if no such line existed.
  bool chords = false, crossing = false;
  for (const auto& l : lines) {
    chords = chords || l.starts_with("chords: ");
    if (l.starts_with("crossing: ")) {
      crossing = true;
      // The bass has the lower average pitch, so it counts as the lowest part. Its Bb4 (70) starts
      // at tick 5760, which is 3840 + 1920 or bar 2 beat 3, and is measured against C#4, the lower
      // of the two keys notes sounding there.
      EXPECT_EQ(l, "crossing: ch2 (lowest part) goes above ch3 1 times, first at 2:3:0 (Bb4 over C#4)")
          << report;
    }
  }
  EXPECT_TRUE(chords);
  EXPECT_TRUE(crossing);
  EXPECT_EQ(lines.back(), kClosing);

  // One channel only: no crossing line.
  const std::string bass = text("theory_analyze", R"({"pattern":"p1","channel":"bass"})");
  EXPECT_EQ(bass.find("crossing"), std::string::npos);
  EXPECT_EQ(bass.find("ch3"), std::string::npos);
}

TEST_F(TheoryTools, AnalyzeCountsADrumRowsNotesAsHits) {
  add_channel("Snare", "drums/snare");
  // Bar lines fall at ticks 3840 and 7680, and a step is 240 ticks. The notes at 3830 and 7672
  // round to steps 16 and 32, so they count in bars 2 and 3. Bar 1 has two steps plus the note at
  // 1445, bar 2 has 3830, 4807 and 6710, and bar 3 has 7672: 3 3 1.
  set_bars(3);
  // Bar 1: two steps and two hits beside the grid; bar 2: hits only as notes (a humanized row); bar 3 empty.
  setup({model::op::SetSteps{model::PatternId("p1"),
                             model::ChannelId("ch1"),
                             {{}, {}, {}, {}, {true, 100}, {}, {}, {}, {}, {}, {}, {}, {true, 100}},
                             std::nullopt},
         model::op::AddNotes{model::PatternId("p1"),
                             model::ChannelId("ch1"),
                             {{60, 1445, 200, 90, false},
                              {60, 3830, 240, 70, false},
                              {60, 4807, 240, 97, false},
                              {60, 6710, 240, 101, false},
                              {60, 7672, 240, 95, false}}}});
  // The hits 10 ticks before bars 2 and 3 are those bars' first steps in the pattern view.
  EXPECT_EQ(lines_of(text("theory_analyze", R"({"pattern":"p1"})"))[1], "ch1 Snare hits/bar: 3 3 1");

  // A drum recipe with humanize writes off-grid hits as notes; every bar of its backbeat still counts.
  ASSERT_FALSE(
      ok("theory_render",
         R"({"recipe":{"type":"drums","style":"boom_bap","humanize":"loose"},"into":{"pattern":"p1"},"key":"A minor"})")
          .is_null());
  const auto* snare = row("ch1");
  ASSERT_NE(snare, nullptr);
  ASSERT_FALSE(snare->notes.empty());  // humanized hits became notes
  for (const auto& line : lines_of(text("theory_analyze", R"({"pattern":"p1","channel":"ch1"})"))) {
    if (!line.starts_with("ch1 Snare hits/bar: ")) continue;
    // The first 20 characters are the line's label. A space on both sides lets " 0 " match a zero
    // count at either end, while a count such as 10 doesn't match.
    EXPECT_EQ((" " + line.substr(20) + " ").find(" 0 "), std::string::npos) << line;
  }
}

// A humanized hit just before a bar line sits on the next bar's first step in the pattern view; the
// analysis counts every hit in the bar the view shows it in.
TEST_F(TheoryTools, AnalyzeCountsHitsNearBarLinesInTheBarsThePatternViewShows) {
  set_bars(3);  // bar lines at 3840 and 7680, the pattern ends at 11520
  struct Case {
    std::vector<model::Ticks> starts;
    std::string hits;  // the hits/bar line's counts
  };
  // Step 15 starts at 3600, so the halfway point to the bar line is 3720: a single hit at 3719
  // rounds back and one at 3721 rounds on. Two hits inside the same step stay together there,
  // which is why 3721 does not move when 3719 is beside it. 11510 rounds to 11520, the step after
  // the last one, and drops out.
  const std::vector<Case> cases = {
      {{3830}, "0 1 0"},           // 10 ticks early: bar 2's first step
      {{3850}, "0 1 0"},           // 10 ticks late
      {{3719, 3721}, "2 0 0"},     // two in the last step of bar 1: neither moves
      {{3719}, "1 0 0"},           // half a step late or less stays
      {{3721}, "0 1 0"},           // more than half a step late moves on
      {{7679, 7681, 0}, "1 0 2"},  // both on bar 3's first step
      {{11510, 7000}, "0 1 0"},    // past the pattern's last step: neither shown nor counted
  };
  std::vector<model::Op> ops;
  // Every case gets its own channel, so a single analysis and a single view cover them all. The
  // channels share the name Snare and are told apart by id, case k being ch(k+1). Each channel is
  // added at once, before the collected notes are written to it.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    add_channel("Snare", "drums/snare");
    std::vector<model::NoteSpec> notes;
    for (model::Ticks t : cases[k].starts) notes.push_back({60, t, 60, 100, false});
    ops.push_back(model::op::AddNotes{model::PatternId("p1"), model::ChannelId(fmt::format("ch{}", k + 1)),
                                      std::move(notes)});
  }
  setup(std::move(ops));
  const auto analysis = lines_of(text("theory_analyze", R"({"pattern":"p1"})"));
  const auto view = lines_of(pattern_view_text(project(), *project().patterns[0], {}));
  // Returns what follows the prefix. "missing" can't equal a list of counts, so an absent line
  // fails the check.
  auto after = [](const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
      if (l.starts_with(prefix)) return l.substr(prefix.size());
    return std::string("missing");
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string id = fmt::format("ch{}", k + 1);
    EXPECT_EQ(after(analysis, id + " Snare hits/bar: "), cases[k].hits) << id;
    // The view's drum row, bar by bar: a letter is a hit, a digit that many.
    std::string row = after(view, id + " Snare notes: ");
    // The mark is several bytes long in UTF-8, so its length is taken from a string and not
    // written as 2.
    if (row.starts_with("≈ ")) row = row.substr(std::string("≈ ").size());
    ASSERT_TRUE(row.starts_with("S: ")) << row;
    std::vector<int> per_bar(1, 0);
    // Starts at 3 to skip "S: ". Only step characters advance the step counter, since bar
    // separators are passed over.
    for (std::size_t i = 3, step = 0; i < row.size(); ++i) {
      if (row[i] == '|') continue;
      // Opens a new bar when the 17th, 33rd and so on step character arrives. The first test keeps
      // step 0 from opening a second bar, and since step is incremented there, the second test
      // subtracts one again. No empty bar is added after the last step.
      if (step++ > 0 && (step - 1) % 16 == 0) per_bar.push_back(0);
      // The cast is required because isdigit is undefined for negative char values.
      per_bar.back() += row[i] == '.'                                      ? 0
                        : std::isdigit(static_cast<unsigned char>(row[i])) ? row[i] - '0'
                                                                           : 1;
    }
    // Joining with spaces gives the same form as the analysis line, so one expected text checks
    // both outputs.
    EXPECT_EQ(fmt::format("{}", fmt::join(per_bar, " ")), cases[k].hits) << id << " " << row;
  }
}

// The pattern view writes a humanized drum row in the drum-row notation; written back through the "steps"
// recipe it lands on the grid the view showed.
TEST_F(TheoryTools, HumanizedDrumRowReadsBackThroughTheStepsRecipe) {
  set_bars(2);
  ASSERT_FALSE(
      ok("theory_render",
         R"({"recipe":{"type":"drums","style":"boom_bap","humanize":"natural"},"into":{"pattern":"p1"},"key":"A minor"})")
          .is_null());
  // Returns an empty string when no line has the label; the last check of this test relies on that
  // to show that the notes line is gone.
  auto notes_line = [&](std::string_view label) {
    for (const auto& line : lines_of(pattern_view_text(project(), *project().patterns[0], {})))
      if (line.starts_with(label)) return line.substr(label.size());
    return std::string();
  };
  // The project had no channels, so the render made them itself, and the snare is the second.
  const std::string shown = notes_line("ch2 Snare notes: ");
  ASSERT_TRUE(shown.starts_with("≈ S: ")) << shown;
  const std::string rows = shown.substr(std::string("≈ ").size());
  // The row without its mark has to be valid input as it stands, or the view's text could not be
  // passed back to a recipe.
  ASSERT_TRUE(theory::parse_drum_rows(rows).has_value()) << rows;

  // The arguments are built as a Json value because the rows are known only at run time; dump
  // takes care of the escaping.
  ASSERT_FALSE(ok("theory_render", Json{{"recipe", {{"type", "steps"}, {"rows", rows}}},
                                        {"into", {{"pattern", "p1"}, {"channel", "ch2"}}},
                                        {"key", "A minor"}}
                                       .dump())
                   .is_null());
  const auto* snare = row("ch2");
  ASSERT_NE(snare, nullptr);
  // The steps recipe must replace the humanized notes. If they stayed, each hit would exist twice,
  // on the grid and beside it.
  EXPECT_TRUE(snare->notes.empty());
  std::string written;
  // A velocity of 110 or more is an accent, written as a capital X. This spells out just '.', 'x'
  // and 'X', so the comparison also requires a shown row without digits.
  for (const auto& step : snare->steps) written += !step.on ? '.' : step.velocity >= 110 ? 'X' : 'x';
  std::string expected = rows.substr(std::string("S: ").size());
  // Bar separators are for reading only and have no counterpart among the steps.
  std::erase(expected, '|');
  EXPECT_EQ(written, expected);
  EXPECT_EQ(notes_line("ch2 Snare notes: "), "");  // nothing off the grid is left
}

TEST_F(TheoryTools, AnalyzeEqualMeansTakeTheFirstChannelAsTheLowestPart) {
  set_key("C major");
  add_channel("Lead");
  add_channel("Pad");
  add_channel("Snare", "drums/snare");
  auto note = [](model::Pitch p, model::Ticks start, model::Ticks length) {
    return model::NoteSpec{p, start, length, 100, false};
  };
  // The lead's 60 and 64 are equally long and average 62, the same as the pad's single 62. The tie
  // goes to ch1 as the lowest part, so its E4 over D4 at tick 960, beat 2, is the crossing. Had
  // ch2 been chosen, the crossing would have been D4 over C4 at the start.
  setup({
      model::op::AddNotes{
          model::PatternId("p1"), model::ChannelId("ch1"), {note(60, 0, 960), note(64, 960, 960)}},
      model::op::AddNotes{model::PatternId("p1"), model::ChannelId("ch2"), {note(62, 0, 1920)}},
      // Notes of a sampler channel take no part in the pitched checks.
      model::op::AddNotes{model::PatternId("p1"), model::ChannelId("ch3"), {note(30, 0, 1920)}},
  });
  const std::string report = text("theory_analyze", R"({"pattern":"p1"})");
  EXPECT_NE(
      report.find("\ncrossing: ch1 (lowest part) goes above ch2 1 times, first at 1:2:0 (E4 over D4)\n"),
      std::string::npos)
      << report;
  // The sampler's notes are its hits, and that is all of it in the report.
  EXPECT_NE(report.find("\nch3 Snare hits/bar: 1\n"), std::string::npos) << report;
  // Searches again from just past the first match, so ch3 may occur only once in the whole report.
  EXPECT_EQ(report.find("ch3", report.find("ch3") + 1), std::string::npos) << report;
}

TEST_F(TheoryTools, ParseChecksNotation) {
  // Exactly one of the two fields has to be given. Neither, both, and explicit nulls all get the
  // same message, so null counts as absent.
  EXPECT_EQ(detail(err("theory_parse", "{}")), "notes 和 steps 给且只给一个");
  EXPECT_EQ(detail(err("theory_parse", R"({"notes":"A3","steps":"K: x"})")), "notes 和 steps 给且只给一个");
  EXPECT_EQ(detail(err("theory_parse", R"({"notes":null,"steps":null})")), "notes 和 steps 给且只给一个");
  EXPECT_EQ(detail(err("theory_parse", R"({"notes":3})")).substr(0, 14), "invalid type: ");

  // Seven quarters and one eighth make 7.5 beats. The bar count includes the unfinished second
  // bar, which is no error.
  const std::string ok7 = text("theory_parse", R"({"notes":"A3:4 C4:4 E4:4 A4:4 | A3:4 C4:4 E4:4 A4:8"})");
  EXPECT_TRUE(ok7.starts_with("ok: 8 notes, 1 voice(s), 2 bars (7.5 beats)\nnormalised: ")) << ok7;
  // Columns count from one: "A3:4 " takes five characters, so Q9 stands at column 6. The C4
  // without a length is accepted and adds no second error.
  const std::string bad = text("theory_parse", R"({"notes":"A3:4 Q9 C4"})");
  EXPECT_TRUE(bad.starts_with("1 error(s):\n第 1 行第 6 列「Q9」：")) << bad;

  // A row that doesn't fill whole bars is still "ok" and only gets a remark. In 4/4 a bar has 16
  // steps, so the 12 steps of H fall short.
  EXPECT_EQ(text("theory_parse", R"({"steps":"K: x...x...x...x...\nH: x.x.x.x.x.x."})"),
            "ok: 2 row(s)\nK: 16 steps, 4 hits, 1 bar(s)\nH: 12 steps, 6 hits, 12 steps: not whole bars (16 "
            "per bar)");
  // Bar length comes from the project's meter. Both 3/4 and 6/8 have 2880 ticks or 12 steps of
  // 240, so the same row is now one full bar.
  set_meter(3, 4);
  EXPECT_EQ(text("theory_parse", R"({"steps":"H: x.x.x.x.x.x."})"),
            "ok: 1 row(s)\nH: 12 steps, 6 hits, 1 bar(s)");
  set_meter(6, 8);
  EXPECT_EQ(text("theory_parse", R"({"steps":"H: x.x.x.x.x.x."})"),
            "ok: 1 row(s)\nH: 12 steps, 6 hits, 1 bar(s)");
}

}  // namespace
}  // namespace tavrin::agent

namespace tavrin::agent {
namespace {

// Compares serialized text, so the order of keys and the wording of descriptions count as well as
// the meaning; adding, renaming or reordering a field has to be repeated here.
TEST(TheorySchemas, PublishTheArgumentRecords) {
  EXPECT_EQ(
      progressions_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"style":{"type":"string","description":"A style tag: pop, jpop, anime, lofi, jazz, house, techno, trap, hiphop, boom_bap, funk, rock, blues, edm, guofeng…"},"query":{"type":"string","description":"Words to search in ids, names and notes."}}})");
  EXPECT_EQ(
      drum_templates_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"style":{"type":"string","description":"A style: house, techno, disco, boom_bap, lofi, trap, funk, rock, dnb, reggaeton, uk_garage_2step, uk_garage_4x4, half_time."},"bpm":{"type":"integer","description":"Only styles whose tempo range contains this BPM.","maximum":65535}}})");
  // The only schema of the four with a required field, matching the "missing field" error that the
  // tool gives for empty arguments.
  EXPECT_EQ(
      theory_analyze_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"pattern":{"description":"Pattern id (p1) or name.","type":"string"},"channel":{"description":"Only this channel.","type":"string"}},"required":["pattern"]})");
  // Neither field is marked as required, because the schema doesn't express that exactly one must
  // be given; the tool checks that itself.
  EXPECT_EQ(
      theory_parse_schema().dump(),
      R"({"type":"object","additionalProperties":false,"properties":{"notes":{"type":"string","description":"Shorthand notation to check: \"A3:4 C4:8 E4:8 A4:2 |\"."},"steps":{"type":"string","description":"Step rows to check: \"K: x...x...x...x...\"."}}})");
}

}  // namespace
}  // namespace tavrin::agent
