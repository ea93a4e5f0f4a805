/*
 * Turns typed chord symbols and roman numerals into a Chord: a spelled root, semitone intervals
 * above it and perhaps a bass note. Both parse_chord and roman_to_chord end in parse_suffix, which
 * tries the quality table first and falls back to SuffixReader for combinations the table does not
 * list. A numeral is first rewritten as an ordinary suffix, with its root worked out from the key
 * and any secondary targets. The same table serves in reverse, giving symbol and from_intervals a
 * name for a set of intervals. Failures come back as ParseError values.
 */
#include "theory/chord.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "theory/chars.hpp"

namespace tavrin::theory {

// Rows are matched by exact interval list, so each list must be ascending and free of duplicates,
// as in Chord. Row order matters where two rows share intervals: 7#5#9 comes before 7alt, so a
// chord typed C7alt is written back as C7#5#9. Extensions stay above the octave, which keeps the
// ninth of add9 (14) distinct from the second of sus2 (2).
const std::vector<ChordQuality>& chord_qualities() {
  static const std::vector<ChordQuality> t = {
      {"", {"M", "maj"}, {0, 4, 7}, 0},
      {"m", {"min", "-"}, {0, 3, 7}, 0},
      {"dim", {"°", "o"}, {0, 3, 6}, 0},
      {"aug", {"+"}, {0, 4, 8}, 0},
      {"sus2", {}, {0, 2, 7}, 0},
      {"sus4", {"sus"}, {0, 5, 7}, 0},
      {"5", {}, {0, 7}, 0},
      {"(b5)", {"Mb5"}, {0, 4, 6}, 0},
      {"6", {"M6", "add6"}, {0, 4, 7, 9}, 1},
      {"m6", {"-6"}, {0, 3, 7, 9}, 1},
      {"6/9", {"69", "6add9"}, {0, 4, 7, 9, 14}, 1},
      {"m6/9", {"m69"}, {0, 3, 7, 9, 14}, 1},
      {"add9", {"add2"}, {0, 4, 7, 14}, 1},
      {"madd9", {}, {0, 3, 7, 14}, 1},
      {"add4", {}, {0, 4, 5, 7}, 1},
      {"madd4", {}, {0, 3, 5, 7}, 1},
      {"maj7", {"M7", "Δ", "Δ7", "ma7"}, {0, 4, 7, 11}, 2},
      {"7", {"dom7"}, {0, 4, 7, 10}, 2},
      {"m7", {"min7", "-7"}, {0, 3, 7, 10}, 2},
      {"mMaj7", {"mM7", "m(maj7)", "-Δ"}, {0, 3, 7, 11}, 2},
      {"m7b5", {"ø", "ø7"}, {0, 3, 6, 10}, 2},
      {"dim7", {"°7", "o7"}, {0, 3, 6, 9}, 2},
      {"7#5", {"aug7", "+7", "7+"}, {0, 4, 8, 10}, 2},
      {"maj7#5", {"M7#5"}, {0, 4, 8, 11}, 2},
      {"7b5", {}, {0, 4, 6, 10}, 2},
      {"7sus4", {"7sus"}, {0, 5, 7, 10}, 2},
      {"maj7sus4", {"M7sus4"}, {0, 5, 7, 11}, 2},
      {"maj9", {"M9", "Δ9"}, {0, 4, 7, 11, 14}, 3},
      {"9", {}, {0, 4, 7, 10, 14}, 3},
      {"m9", {"-9"}, {0, 3, 7, 10, 14}, 3},
      {"mMaj9", {"mM9"}, {0, 3, 7, 11, 14}, 3},
      {"9sus4", {"9sus"}, {0, 5, 7, 10, 14}, 3},
      {"11", {}, {0, 7, 10, 14, 17}, 3},
      {"m11", {"-11"}, {0, 3, 7, 10, 14, 17}, 3},
      {"maj9#11", {}, {0, 4, 7, 11, 14, 18}, 3},
      {"13", {}, {0, 4, 7, 10, 14, 21}, 3},
      {"m13", {"-13"}, {0, 3, 7, 10, 14, 21}, 3},
      {"maj13", {"M13"}, {0, 4, 7, 11, 14, 21}, 3},
      {"13sus4", {"13sus"}, {0, 5, 7, 10, 14, 21}, 3},
      {"7b9", {}, {0, 4, 7, 10, 13}, 3},
      {"7#9", {}, {0, 4, 7, 10, 15}, 3},
      {"7#11", {}, {0, 4, 7, 10, 18}, 3},
      {"7b13", {}, {0, 4, 7, 10, 20}, 3},
      {"9#11", {}, {0, 4, 7, 10, 14, 18}, 3},
      {"13#11", {}, {0, 4, 7, 10, 14, 18, 21}, 3},
      {"7#5b9", {}, {0, 4, 8, 10, 13}, 3},
      {"7#5#9", {}, {0, 4, 8, 10, 15}, 3},
      {"7b9#11", {}, {0, 4, 7, 10, 13, 18}, 3},
      {"7#9#11", {}, {0, 4, 7, 10, 15, 18}, 3},
      {"7b9b13", {}, {0, 4, 7, 10, 13, 20}, 3},
      {"7#9b13", {}, {0, 4, 7, 10, 15, 20}, 3},
      {"13b9", {}, {0, 4, 7, 10, 13, 21}, 3},
      {"13#9", {}, {0, 4, 7, 10, 15, 21}, 3},
      {"7alt", {}, {0, 4, 8, 10, 15}, 3},
      {"7b9#9", {}, {0, 4, 7, 10, 13, 15}, 3},
  };
  return t;
}

std::optional<std::size_t> quality_row(const std::vector<std::uint8_t>& intervals) {
  const auto& t = chord_qualities();
  for (std::size_t r = 0; r < t.size(); ++r)
    if (t[r].intervals == intervals) return r;
  return std::nullopt;
}

// Folds the intervals into one octave but keeps their order, so the result is not sorted: C9 gives
// 0, 4, 7, 10, 2. The slash bass is not included.
std::vector<std::uint8_t> Chord::pcs() const {
  std::vector<std::uint8_t> out;
  out.reserve(intervals.size());
  int root_pc = root.pc();
  for (auto iv : intervals) out.push_back(static_cast<std::uint8_t>(mod12(root_pc + iv)));
  return out;
}

// The table name wins over the stored suffix, so Cmin7 comes back as Cm7; the suffix is used only
// when no row fits the intervals, as with C7no5.
std::string Chord::symbol() const {
  std::string s = root.display();
  if (auto row = quality_row(intervals))
    s += chord_qualities()[*row].name;
  else
    s += suffix;
  if (bass) s += "/" + bass->display();
  return s;
}

Chord Chord::from_intervals(std::uint8_t letter, std::int8_t accidental,
                            std::vector<std::uint8_t> intervals) {
  std::sort(intervals.begin(), intervals.end());
  intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
  Chord c;
  auto row = quality_row(intervals);
  c.suffix = row ? std::string(chord_qualities()[*row].name) : std::string("?");
  c.intervals = std::move(intervals);
  c.root = NoteName{letter, accidental};
  return c;
}

// Indexed by the ToneRole value, so the entries must follow the enum's order. Ninth, eleventh and
// thirteenth share the steps of second, fourth and sixth, because an octave does not change the
// letter.
int role_letter_step(ToneRole role) {
  static constexpr int steps[10] = {0, 1, 2, 3, 4, 5, 6, 1, 3, 5};
  return steps[static_cast<int>(role)];
}

// The octave separates roles of the same pitch class: 2 is a second and 14 a ninth, 6 a fifth and
// 18 an eleventh.
ToneRole tone_role(const std::vector<std::uint8_t>& intervals, int v) {
  auto has = [&](int x) { return std::find(intervals.begin(), intervals.end(), x) != intervals.end(); };
  for (;;) {
    switch (v) {
      case 0:
        return ToneRole::Root;
      case 1:
        return ToneRole::Ninth;
      case 2:
        return ToneRole::Second;
      case 3:
      case 4:
        return ToneRole::Third;
      case 5:
        return ToneRole::Fourth;
      case 6:
      case 7:
      case 8:
        return ToneRole::Fifth;
      case 9:
        // Nine semitones is the diminished seventh in {0, 3, 6, 9} but a sixth in {0, 4, 7, 9}. A
        // 10 or 11 already fills the seventh, so 9 is then a sixth too.
        return (has(3) && has(6) && !has(10) && !has(11)) ? ToneRole::Seventh : ToneRole::Sixth;
      case 10:
      case 11:
        return ToneRole::Seventh;
      case 13:
      case 14:
      case 15:
        return ToneRole::Ninth;
      case 17:
      case 18:
        return ToneRole::Eleventh;
      case 20:
      case 21:
      case 22:
        return ToneRole::Thirteenth;
      default:
        break;
    }
    // Values without a case fold into 0..11, and each of those has one, so the second pass
    // returns: 16 becomes 4, a third.
    v = mod12(v);
  }
}

namespace {

const char* const kUnrecognised =
    "看不懂和弦后缀里的「{}」。可用的写法：m、maj7、7、m7、dim、aug、sus2、sus4、6、9、11、13、add9、b5、#"
    "5、b9、#9、#11、"
    "b13、no3、alt，变化音可放在括号里如 7(b9,#11)；注意区分大小写（M 是大，m 是小）";

bool is_sharp(char32_t c) {
  return c == U'#' || c == U'♯';
}
bool is_flat(char32_t c) {
  return c == U'b' || c == U'♭';
}
bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Left-to-right reader for one suffix, run once per object. Third, fifth and seventh are single
// slots that later words overwrite or clear, while ext_ collects the other tones. It starts from a
// major triad, so the text mentions only what differs.
class SuffixReader {
 public:
  SuffixReader(std::u32string_view s, std::size_t offset) : s_(s), offset_(offset) {}

  // The stages must run in this order: each continues at i_ where the one before stopped, and
  // extension relies on the quality already read. For m9b5 they set the third to 3, then the
  // seventh to 10 with a 14, then the fifth to 6, giving {0, 3, 6, 10, 14}.
  std::expected<std::vector<std::uint8_t>, ParseError> run() {
    quality();
    extension();
    if (auto e = modifiers(false); !e) return std::unexpected(e.error());
    std::set<int> all = ext_;
    all.insert(0);
    if (third_) all.insert(*third_);
    if (fifth_) all.insert(*fifth_);
    if (seventh_) all.insert(*seventh_);
    // Altered ninths are applied last so they displace a natural ninth wherever it came from:
    // m13b9 gathers 14 and 21, then 14 gives way to 13. With both flags set, 13 and 15 stand
    // together.
    if (flat_nine_ || sharp_nine_) {
      all.erase(14);
      if (flat_nine_) all.insert(13);
      if (sharp_nine_) all.insert(15);
    }
    return std::vector<std::uint8_t>(all.begin(), all.end());
  }

 private:
  enum class Q { None, Maj, Dim };

  bool at_end() const { return i_ >= s_.size(); }
  // Consumes the literal only on a full match and otherwise leaves i_ alone, so callers can chain
  // attempts. Longer spellings have to be tried before their own prefixes.
  bool eat(std::u32string_view lit) {
    if (starts_with32(s_.substr(i_), lit)) {
      i_ += lit.size();
      return true;
    }
    return false;
  }
  std::optional<int> eat_number(std::initializer_list<int> allowed) {
    for (int n : allowed) {
      auto text = to_u32(std::to_string(n));
      if (eat(text)) return n;
    }
    return std::nullopt;
  }
  ParseError error(std::string message, std::size_t at) const {
    return ParseError{std::move(message), offset_ + at};
  }
  std::string digits_from(std::size_t at) const {
    std::size_t e = at;
    while (e < s_.size() && is_digit(s_[e])) ++e;
    return to_utf8(s_.substr(at, e - at));
  }

  // The order of the tests separates the spellings: trying m before maj would read maj7 as minor
  // and leave aj7 over. With no match the major triad stays and nothing is consumed.
  void quality() {
    if (eat(U"mMaj") || eat(U"mM")) {
      third_ = 3;
      seventh_ = 11;
      fixed_ = true;
    } else if (eat(U"maj") || eat(U"Maj")) {
      q_ = Q::Maj;
    } else if (eat(U"min")) {
      third_ = 3;
    } else if (eat(U"dim")) {
      dim();
    } else if (eat(U"aug")) {
      fifth_ = 8;
    } else if (eat(U"M")) {
      q_ = Q::Maj;
    } else if (eat(U"m") || eat(U"-")) {
      third_ = 3;
    } else if (eat(U"Δ")) {
      seventh_ = 11;
      fixed_ = true;
    } else if (eat(U"°")) {
      dim();
    } else if (!starts_with32(s_.substr(i_), U"omit") && eat(U"o")) {
      // A leading o means diminished unless it begins omit, which is left for modifiers.
      dim();
    } else if (eat(U"+")) {
      fifth_ = 8;
    } else if (eat(U"ø")) {
      third_ = 3;
      fifth_ = 6;
      seventh_ = 10;
      fixed_ = true;
    }
  }
  void dim() {
    third_ = 3;
    fifth_ = 6;
    q_ = Q::Dim;
  }

  // Reads at most one number. 6/9 is taken first, since a lone 6 would leave /9 behind and
  // modifiers rejects a slash.
  void extension() {
    if (eat(U"6/9") || eat(U"69")) {
      ext_.insert(9);
      ext_.insert(14);
      return;
    }
    auto n = eat_number({13, 11, 9, 7, 6, 5});
    if (!n) return;
    switch (*n) {
      case 5:
        third_.reset();
        return;
      case 6:
        ext_.insert(9);
        return;
      default:
        break;
    }
    // The number implies a seventh whose size follows the quality: 11 after maj, 9 after dim,
    // otherwise 10. When fixed_ is set the quality word has already chosen it, so ø9 keeps 10 and
    // only gains 14.
    if (!fixed_) seventh_ = q_ == Q::Maj ? 11 : q_ == Q::Dim ? 9 : 10;
    if (*n >= 9) ext_.insert(14);
    if (*n == 13) ext_.insert(21);
    if (*n == 11) {
      ext_.insert(17);
      // A major third gives way to the natural eleventh, matching the table's row for 11, while a
      // minor third stays, as in m11.
      if (third_ == 4) third_.reset();
    }
  }

  // Applies alterations until the text ends or, inside brackets, until the closing one, which it
  // leaves for the caller to consume. Commas and spaces separate items only inside brackets;
  // elsewhere they reach the error at the bottom. Items act in order on what earlier ones left,
  // and the root has no slot, so nothing removes it.
  std::expected<void, ParseError> modifiers(bool in_group) {
    while (!at_end()) {
      char32_t c = s_[i_];
      if (in_group) {
        if (c == U')') return {};
        if (c == U',' || c == U' ') {
          ++i_;
          continue;
        }
      }
      if (c == U'(') {
        ++i_;
        if (auto e = modifiers(true); !e) return e;
        // The inner call succeeds both at ) and at the end of the text, so being at the end here
        // means the bracket was not closed.
        if (at_end()) return std::unexpected(error("括号没有闭合，缺少 )", s_.size()));
        ++i_;  // ")"
        continue;
      }
      if (eat(U"sus2")) {
        third_.reset();
        ext_.insert(2);
        continue;
      }
      if (eat(U"sus4") || eat(U"sus")) {
        third_.reset();
        ext_.insert(5);
        continue;
      }
      if (eat(U"add")) {
        int acc = 0;
        if (!at_end() && is_sharp(s_[i_]))
          acc = 1, ++i_;
        else if (!at_end() && is_flat(s_[i_]))
          acc = -1, ++i_;
        auto n = eat_number({13, 11, 9, 6, 4, 2});
        if (!n)
          return std::unexpected(
              error("add 后面只能跟 2、4、6、9、11、13（可带 b 或 #），例如 add9、add#11", i_));
        // add2 and add9 both give 14, while add4 stays in the first octave at 5. The accidental
        // shifts the result by one: add#11 is 17 + 1 = 18.
        static constexpr std::pair<int, int> adds[] = {{13, 21}, {11, 17}, {9, 14}, {6, 9}, {4, 5}, {2, 14}};
        for (auto [k, v] : adds)
          if (k == *n) ext_.insert(v + acc);
        continue;
      }
      if (eat(U"omit") || eat(U"no")) {
        auto n = eat_number({3, 5});
        if (!n) return std::unexpected(error("no / omit 后面只能跟 3 或 5，例如 no3、omit5", i_));
        if (*n == 3)
          third_.reset();
        else
          fifth_.reset();
        continue;
      }
      if (eat(U"alt")) {
        third_ = 4;
        fifth_ = 8;
        seventh_ = 10;
        ext_.insert(15);
        continue;
      }
      if (is_sharp(c) || is_flat(c)) {
        std::size_t at = i_;
        bool sharp = is_sharp(c);
        ++i_;
        auto n = eat_number({13, 11, 9, 5});
        if (!n)
          return std::unexpected(error("变化音只能写 b5、#5、b9、#9、#11、b13（b 或 # 后面跟度数）", at));
        if (!sharp && *n == 11)
          return std::unexpected(error("不支持 b11（它和大三度是同一个音）；升十一度写 #11", at));
        if (sharp && *n == 13)
          return std::unexpected(error("不支持 #13（它和小七度是同一个音）；降十三度写 b13", at));
        switch (*n) {
          case 5:
            fifth_ = sharp ? 8 : 6;
            break;
          case 9:
            (sharp ? sharp_nine_ : flat_nine_) = true;
            break;
          case 11:
            ext_.erase(17);
            ext_.insert(18);
            break;
          case 13:
            ext_.erase(21);
            ext_.insert(20);
            break;
          default:
            break;
        }
        continue;
      }
      if (c == U'+') {
        auto d = digits_from(i_ + 1);
        if (!d.empty())
          return std::unexpected(
              error(fmt::format("不接受用 + 表示升音；请把「+{}」写成「#{}」（例如 C7#9）", d, d), i_));
        fifth_ = 8;
        ++i_;
        continue;
      }
      if (c == U'-') {
        // A minus right after the root was already consumed by quality, so one met here is an
        // error whatever follows.
        auto d = digits_from(i_ + 1);
        return std::unexpected(error(
            fmt::format(
                "不接受用 - 表示降音；请把「-{}」写成「b{}」（例如 C7b9）。- 只有紧跟根音时表示小和弦（C-7）",
                d, d),
            i_));
      }
      if (c == U'/')
        return std::unexpected(error(
            "斜线后面应是低音的音名（大写字母 A–G 加可选的 # 或 b），例如 Cmaj9/E；加六九和弦写 6/9", i_));
      return std::unexpected(error(fmt::format(fmt::runtime(kUnrecognised), to_utf8(s_.substr(i_))), i_));
    }
    return {};
  }

  std::u32string_view s_;
  std::size_t offset_;
  std::size_t i_ = 0;
  std::optional<int> third_ = 4, fifth_ = 7, seventh_;
  std::set<int> ext_;
  bool flat_nine_ = false, sharp_nine_ = false;
  bool fixed_ = false;
  Q q_ = Q::None;
};

}  // namespace

// The table is more than a shortcut: aliases such as dom7, -Δ and m(maj7) are spellings
// SuffixReader would refuse. Comparison is case-sensitive, so M7 and m7 stay apart.
std::expected<std::vector<std::uint8_t>, ParseError> parse_suffix(std::u32string_view suffix,
                                                                  std::size_t offset) {
  auto text = to_utf8(suffix);
  for (const auto& row : chord_qualities()) {
    if (row.name == text) return row.intervals;
    for (auto a : row.aliases)
      if (a == text) return row.intervals;
  }
  return SuffixReader(suffix, offset).run();
}

std::expected<Chord, ParseError> parse_chord(std::string_view text) {
  auto all = to_u32(text);
  // Leading spaces are counted so that error positions refer to the text as passed in: with one
  // space before C7x, the x is index 1 of the suffix, plus 1 space and 1 root character, so 3.
  std::size_t lead = leading_space32(all);
  auto chars = trim32(all);
  if (chars.empty()) return std::unexpected(ParseError{"和弦符号是空的", 0});
  int letter = letter_index(chars[0]);
  if (letter < 0) {
    bool lower = chars[0] >= U'a' && chars[0] <= U'z';
    return std::unexpected(
        ParseError{fmt::format("和弦符号「{}」必须以大写的根音字母 A–G 开头{}，例如 Am7、F#m7b5、Cmaj9/E",
                               text, lower ? "（根音必须大写）" : ""),
                   lead});
  }
  std::size_t i = 1;
  int acc = read_root_accidentals(chars, i);
  std::size_t root_len = i;
  auto suffix = chars.substr(i);
  std::optional<NoteName> bass;
  // The last slash is tried as the bass separator, so C6/9/E keeps 6/9 as its suffix. In C6/9 the
  // 9 is no note letter, and the slash stays in the suffix.
  auto slash = chars.rfind(U'/');
  if (slash != std::u32string_view::npos && slash >= root_len && slash + 1 < chars.size()) {
    int bl = letter_index(chars[slash + 1]);
    if (bl >= 0) {
      std::size_t k = slash + 2;
      int ba = read_root_accidentals(chars, k);
      if (k == chars.size()) {
        bass = NoteName{static_cast<std::uint8_t>(bl), static_cast<std::int8_t>(ba)};
        suffix = chars.substr(root_len, slash - root_len);
      }
    }
  }
  auto iv = parse_suffix(suffix, lead + root_len);
  if (!iv) return std::unexpected(iv.error());
  Chord c;
  c.intervals = std::move(*iv);
  // Kept as typed, and operator== compares it, so Cmin7 and Cm7 differ as values although their
  // symbols agree.
  c.suffix = to_utf8(suffix);
  c.root = NoteName{static_cast<std::uint8_t>(letter), static_cast<std::int8_t>(acc)};
  c.bass = bass;
  return c;
}

// ---- roman numerals ----

std::string RomanDegree::display() const {
  static constexpr const char* names[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
  std::string s;
  if (accidental > 0) s.append(static_cast<std::size_t>(accidental), '#');
  if (accidental < 0) s.append(static_cast<std::size_t>(-accidental), 'b');
  std::string n = names[degree % 7];
  if (!upper)
    for (char& c : n) c = static_cast<char>(c - 'A' + 'a');
  return s + n;
}

std::string Roman::display() const {
  std::string s = degree.display();
  switch (mark) {
    case QualityMark::Diminished:
      s += "°";
      break;
    case QualityMark::HalfDiminished:
      s += "ø";
      break;
    case QualityMark::Augmented:
      s += "+";
      break;
    case QualityMark::None:
      break;
  }
  s += suffix;
  if (figure) s += fmt::format("/{}", *figure);
  for (const auto& d : secondaries) s += "/" + d.display();
  return s;
}

namespace {

constexpr std::array<int, 7> kMajorScale = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinorScale = {0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> kDorianScale = {0, 2, 3, 5, 7, 9, 10};

// Advances i only on success, past the accidentals and the numeral; what follows is left to the
// caller. Accidentals add up, so bb gives -2. Longer numerals come first in both tables, or VII
// would be read as V with II left over.
std::optional<RomanDegree> scan_numeral(std::u32string_view t, std::size_t& i) {
  std::size_t j = i;
  int acc = 0;
  while (j < t.size() && (is_sharp(t[j]) || is_flat(t[j]))) {
    acc += is_sharp(t[j]) ? 1 : -1;
    ++j;
  }
  static constexpr std::pair<std::u32string_view, std::uint8_t> upper[] = {
      {U"VII", 6}, {U"III", 2}, {U"VI", 5}, {U"IV", 3}, {U"II", 1}, {U"V", 4}, {U"I", 0}};
  static constexpr std::pair<std::u32string_view, std::uint8_t> lower[] = {
      {U"vii", 6}, {U"iii", 2}, {U"vi", 5}, {U"iv", 3}, {U"ii", 1}, {U"v", 4}, {U"i", 0}};
  for (int pass = 0; pass < 2; ++pass)
    for (auto [lit, deg] : pass == 0 ? upper : lower)
      if (starts_with32(t.substr(j), lit)) {
        i = j + lit.size();
        return RomanDegree{pass == 0, static_cast<std::int8_t>(acc), deg};
      }
  return std::nullopt;
}

struct Root {
  int letter;
  int acc;
  int pc() const { return mod12(natural_pc(letter) + acc); }
};

// The letter follows from the numeral and the accidental makes up the difference in semitones: bVI
// in Eb takes the letter C and pitch class 11, which gives Cb. Letters count from 0 for C.
Root move_root(Root cur, int degree, int w) {
  int pc = mod12(cur.pc() + w);
  int letter = (cur.letter + degree) % 7;
  int a = mod12(pc - natural_pc(letter));
  if (a > 5) a -= 12;
  // Double accidentals are respelled with at most one sign: bVI in Db lands on pitch class 9 as B
  // double flat and becomes A.
  if (a <= -2 || a >= 2) {
    static constexpr int flat_letter[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
    static constexpr int sharp_letter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    letter = a < 0 ? flat_letter[pc] : sharp_letter[pc];
    a = mod12(pc - natural_pc(letter));
    if (a > 5) a -= 12;
  }
  return Root{letter, a};
}

// Numerals index seven degrees. Modes in the first group use their own intervals, which must
// number at least seven because the loop reads indices 0 to 6. The rest borrow the minor, Dorian
// or major scale, and a mode with no case here gets major.
std::array<int, 7> base_scale(ScaleMode mode) {
  using M = ScaleMode;
  switch (mode) {
    case M::Major:
    case M::Minor:
    case M::HarmonicMinor:
    case M::MelodicMinor:
    case M::Dorian:
    case M::Phrygian:
    case M::Lydian:
    case M::Mixolydian:
    case M::Locrian:
    case M::HarmonicMajor:
    case M::PhrygianDominant:
    case M::DoubleHarmonic:
    case M::HungarianMinor:
    case M::LydianDominant:
    case M::Altered: {
      std::array<int, 7> s{};
      auto iv = mode_intervals(mode);
      for (std::size_t k = 0; k < 7; ++k) s[k] = iv[k];
      return s;
    }
    case M::MinorPentatonic:
    case M::Jue:
    case M::Blues:
    case M::DiminishedWh:
    case M::Hirajoshi:
      return kMinorScale;
    case M::Shang:
      return kDorianScale;
    default:
      return kMajorScale;
  }
}

// On success rest points into s, so s must stay alive and unchanged while it is used.
bool begins_major(std::string_view s, std::string_view& rest) {
  for (std::string_view p : {"maj", "Maj", "M", "Δ"})
    if (s.starts_with(p)) {
      rest = s.substr(p.size());
      return true;
    }
  return false;
}

}  // namespace

std::expected<Chord, ParseError> roman_to_chord(std::string_view text, const Key& key) {
  auto all = to_u32(text);
  auto t = trim32(all);
  std::size_t i = 0;
  auto deg = scan_numeral(t, i);
  if (!deg)
    return std::unexpected(ParseError{fmt::format("「{}」不是级数；级数写成罗马数字 I–VII（大写 = "
                                                  "大三和弦，小写 = 小三和弦），可带 b / # 前缀，例如 "
                                                  "i、bVII、V7、iiø7、V7/V",
                                                  text),
                                      0});
  Roman roman;
  roman.degree = *deg;
  if (i < t.size()) {
    char32_t c = t[i];
    if (c == U'o' || c == U'°')
      roman.mark = QualityMark::Diminished, ++i;
    else if (c == U'ø')
      roman.mark = QualityMark::HalfDiminished, ++i;
    else if (c == U'+')
      roman.mark = QualityMark::Augmented, ++i;
  }
  struct Part {
    std::u32string text;
    std::size_t start;
  };
  std::vector<Part> parts;
  {
    std::size_t s = i;
    for (std::size_t k = i; k <= t.size(); ++k)
      if (k == t.size() || t[k] == U'/') {
        parts.push_back({std::u32string(t.substr(s, k - s)), s});
        s = k + 1;
      }
  }
  // The split also cut 6/9 in two. Joining it again puts the piece after it, as in I6/9/3, at
  // index 1, where a bass figure is allowed.
  if (parts.size() >= 2 && !parts[1].text.empty() && parts[1].text[0] == U'9' && !parts[0].text.empty() &&
      parts[0].text.back() == U'6') {
    parts[0].text += U"/" + parts[1].text;
    parts.erase(parts.begin() + 1);
  }
  roman.suffix = to_utf8(parts[0].text);
  auto bad_part = [](const Part& p) {
    return ParseError{fmt::format("斜线后面的「{}」看不懂：/3、/5、/7 表示低音放在三音、五音、七音；/V、/ii "
                                  "这样的级数表示副属和弦的目标（例如 V7/V）",
                                  to_utf8(p.text)),
                      p.start};
  };
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const auto& p = parts[k];
    if (k == 1 && (p.text == U"3" || p.text == U"5" || p.text == U"7")) {
      roman.figure = static_cast<std::uint8_t>(p.text[0] - U'0');
      continue;
    }
    std::size_t j = 0;
    auto d = scan_numeral(p.text, j);
    if (!d || j != p.text.size()) return std::unexpected(bad_part(p));
    roman.secondaries.push_back(*d);
  }

  auto scale = base_scale(key.mode);
  // Semitones from the current tonic to a degree. It reads scale by reference, so reassigning
  // scale in the loop below changes its answers.
  auto offset = [&](RomanDegree d, bool main) {
    int w = scale[d.degree];
    int m = kMajorScale[d.degree];
    if (d.accidental != 0) {
      // A degree with an accidental counts from the major scale, so bVII is 11 - 1 = 10 in major
      // and minor alike. A sharp on a degree the scale already lowers counts from the scale
      // instead: #VII in minor is 10 + 1 = 11.
      w = (scale[d.degree] < m && d.accidental > 0) ? d.accidental + scale[d.degree] : d.accidental + m;
    } else if (main && (roman.mark == QualityMark::Diminished || roman.mark == QualityMark::HalfDiminished) &&
               d.degree >= 5) {
      // Diminished chords on the sixth and seventh degrees take the major-scale position if it is
      // higher, so vii° in a minor key sits on the leading tone at 11, not at 10.
      w = std::max(w, m);
    }
    return w;
  };
  Root root{key.letter, key.accidental};
  // Targets are resolved from the right, each becoming the tonic for the one to its left, with a
  // major or minor scale chosen by its case. V7/V/ii in C goes to D, then to A in D minor, and the
  // chord itself lands on E.
  for (auto it = roman.secondaries.rbegin(); it != roman.secondaries.rend(); ++it) {
    root = move_root(root, it->degree, offset(*it, false));
    scale = it->upper ? kMajorScale : kMinorScale;
  }
  root = move_root(root, roman.degree.degree, offset(roman.degree, true));

  std::string s = roman.suffix;
  std::string built;
  std::string_view rest;
  switch (roman.mark) {
    case QualityMark::Diminished:
      built = "dim" + s;
      break;
    case QualityMark::HalfDiminished:
      built = "ø" + s;
      break;
    case QualityMark::Augmented:
      // aug followed by maj7 is not a readable suffix, so I+maj7 becomes maj7#5, while V+7 becomes
      // aug7.
      built = begins_major(s, rest) ? fmt::format("maj{}#5", rest) : "aug" + s;
      break;
    case QualityMark::None:
      // Lower case supplies the m unless the suffix has it. The major test precedes the m test
      // because maj also begins with m: imaj7 becomes mMaj7, while ii7 and iim7 both become m7.
      if (roman.degree.upper)
        built = s;
      else if (begins_major(s, rest))
        built = fmt::format("mMaj{}", rest);
      else if (s.starts_with("m"))
        built = s;
      else
        built = "m" + s;
      break;
  }
  auto iv = parse_suffix(to_u32(built), 0);
  if (!iv)
    return std::unexpected(ParseError{
        fmt::format("级数「{}」的后缀有问题：{}", roman.display(), iv.error().message), iv.error().pos});
  Chord chord;
  chord.intervals = std::move(*iv);
  chord.suffix = built;
  chord.root = NoteName{static_cast<std::uint8_t>(root.letter), static_cast<std::int8_t>(root.acc)};
  if (roman.figure) {
    ToneRole want = *roman.figure == 3   ? ToneRole::Third
                    : *roman.figure == 5 ? ToneRole::Fifth
                                         : ToneRole::Seventh;
    std::optional<int> found;
    for (auto v : chord.intervals)
      if (tone_role(chord.intervals, v) == want) {
        found = v;
        break;
      }
    if (!found)
      return std::unexpected(ParseError{
          fmt::format("级数「{}」的和弦里没有 {} 音，不能把它放在低音", roman.display(), *roman.figure), 0});
    // The letter comes from the role and the accidental from the semitones: vii°7/7 in C goes six
    // letters up from B to A, and pitch class 8 makes it Ab. Unlike move_root this does not
    // respell, so i°7/7 in C has B double flat in the bass.
    int letter = (root.letter + role_letter_step(want)) % 7;
    int a = mod12(root.pc() + *found - natural_pc(letter));
    if (a > 5) a -= 12;
    chord.bass = NoteName{static_cast<std::uint8_t>(letter), static_cast<std::int8_t>(a)};
  }
  return chord;
}

}  // namespace tavrin::theory
