/*
 * Turns score text into timed notes in two passes. The reader walks the characters once and builds
 * a tree of items for each voice, collecting errors as it goes; if it found one, the result is the
 * positioned errors and nothing is executed. Otherwise each voice's tree is run in turn, with
 * velocity, gate, duration and position carried from item to item and repeats expanded by running
 * their body again. Pitches stay in a pool owned by the reader, so it must outlive the running of
 * the voices. The merged notes are sorted, and slides are then checked across all voices.
 */
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <variant>

#include "theory/chars.hpp"
#include "theory/chord.hpp"
#include "theory/notation.hpp"

namespace tavrin::theory {

const std::string_view kDurationHint =
    "时值写在冒号后面，是音符的分母：1 全音符、2 二分、4 四分、8 八分、16、32、64；附点加 .（:4.），三连音加 "
    "t（:8t），连音用 + 相加（:2+8）";

namespace {

constexpr std::string_view kGeneral =
    "看不懂这个记号。可用的写法：音 A3:4，和弦 [A3 C4 E4]:2，和弦符号 {Am7}:1，休止 r:8，力度 v96，门限 "
    "g90，小节线 "
    "|，重复 ( ... )*4，声部之间用 ; 或换行";

// Notes covers single notes and bracket chords, whose pitches are known while reading. Chord gets
// its pitches when executed, because the voicing can depend on the chord before it.
enum class EventKind { Notes, Chord, Rest };

struct Item;
// The unique_ptr makes an event move-only, and with it Item and Repeat, so item lists are moved
// and cannot be copied.
struct Event {
  // None means the voice's current duration: in "A3:8 C4" the C4 also lasts 480 ticks.
  std::optional<std::int64_t> duration;
  EventKind kind = EventKind::Rest;
  // An index rather than a pointer, since the pool may reallocate while reading goes on.
  std::uint32_t first_pitch = 0;  // the event's pitches in the parser's pitch pool
  std::uint32_t pitch_count = 0;
  std::unique_ptr<Chord> chord;  // kept out of line: most events are notes
  bool accent = false;
  bool slide = false;
};
// Holds the number as written; the range is applied on execution, where a warning can be issued.
struct Velocity {
  std::int64_t value;
};
struct Gate {
  std::int64_t value;
};
struct BarCheck {};
// The body is stored once and run `count` times, so a large count costs no memory here. The vector
// may name Item while it is still incomplete, but Item must be defined before the vector's members
// are used.
struct Repeat {
  std::vector<Item> items;
  std::uint32_t count = 1;
};
struct Item {
  std::variant<Event, Velocity, Gate, BarCheck, Repeat> v;
};

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
bool is_letter(char32_t c) {
  return c >= U'A' && c <= U'G';
}

// Recursive-descent reader over code points. After an error it skips ahead and goes on, so one
// pass can report several mistakes; the position does not move backwards.
class Parser {
 public:
  // Decoding first makes offsets and columns count characters, not bytes, and lets ♯ and ♭ be
  // compared as single elements.
  explicit Parser(std::string_view text) : chars_(to_u32(text)) {}

  // A newline or ";" ends a voice. Voices without items are dropped, so "A3;;C4" gives two voices,
  // numbered without the gap.
  std::vector<std::vector<Item>> voices() {
    std::vector<std::vector<Item>> out;
    while (pos_ < chars_.size()) {
      auto items = read_items(0);
      if (!items.empty()) out.push_back(std::move(items));
      if (pos_ < chars_.size() && (chars_[pos_] == U'\n' || chars_[pos_] == U';')) ++pos_;
    }
    return out;
  }

  std::vector<NotationError>& errors() { return errors_; }
  const std::vector<std::int32_t>& pitch_pool() const { return pitch_pool_; }
  const std::u32string& chars() const { return chars_; }

 private:
  bool at_end() const { return pos_ >= chars_.size(); }
  // Returns NUL past the end, so lookahead needs no bounds check. A NUL in the text looks the
  // same, which is why loops test at_end() for the real end.
  char32_t peek(std::size_t k = 0) const { return pos_ + k < chars_.size() ? chars_[pos_ + k] : U'\0'; }
  static bool token_stop(char32_t c) { return is_space32(c) || c == U')' || c == U';' || c == U'|'; }

  // Records the token from `at` to the next stop character and resumes after it. If `at` is itself
  // a stop, the text is empty and the position stays put, so the caller has to advance. The max
  // keeps the position of a caller that has already read further.
  void error(std::size_t at, std::string message) {
    std::size_t end = at;
    while (end < chars_.size() && !token_stop(chars_[end])) ++end;
    NotationError e;
    e.text = to_utf8(std::u32string_view(chars_).substr(at, end - at));
    e.message = std::move(message);
    e.offset = at;
    errors_.push_back(std::move(e));
    pos_ = std::max(pos_, end);
  }

  // A run of ASCII digits as a signed 64-bit value; none when there is no digit, and `overflow` set
  // when the run is too long for the type.
  std::optional<std::int64_t> number(bool& overflow) {
    overflow = false;
    if (!is_digit(peek())) return std::nullopt;
    std::int64_t v = 0;
    while (is_digit(peek())) {
      auto d = static_cast<std::int64_t>(peek() - U'0');
      // Tests before multiplying, so the signed arithmetic cannot overflow. The remaining digits
      // are still consumed, leaving the position after the whole run.
      if (!overflow && (v > (INT64_MAX - d) / 10)) overflow = true;
      if (!overflow) v = v * 10 + d;
      ++pos_;
    }
    return overflow ? 0 : v;
  }

  // Reads items up to the end of the voice or, inside a repeat, up to its ")". The terminator is
  // left unread for the caller to inspect.
  std::vector<Item> read_items(std::size_t depth) {
    std::vector<Item> items;
    while (!at_end()) {
      char32_t c = peek();
      if (c == U' ' || c == U'\t' || c == U'\r') {
        ++pos_;
        continue;
      }
      // Applies at any depth: a repeat cannot span voices, and repeat() then reports the missing
      // ")".
      if (c == U'\n' || c == U';') break;
      if (c == U')') {
        if (depth > 0) break;
        // Steps over the ")" first, because error() does not move past a stop character and the
        // loop would find it again.
        std::size_t at = pos_++;
        error(at, "多了一个 )，前面没有对应的 (");
        continue;
      }
      std::size_t before = pos_;
      read_item(items, depth);
      if (pos_ == before) ++pos_;  // never stall on a character
    }
    return items;
  }

  // Chooses the reader by the first character. A construct that fails records its error and adds
  // no item.
  void read_item(std::vector<Item>& items, std::size_t depth) {
    const std::size_t at = pos_;
    char32_t c = peek();
    if (is_letter(c)) {
      auto p = note();
      if (!p) return;
      Event e;
      e.kind = EventKind::Notes;
      set_single_pitch(e, *p);
      if (tail(e)) items.push_back(Item{std::move(e)});
      return;
    }
    switch (c) {
      case U'~': {
        if (!is_letter(peek(1))) {
          error(at,
                "~ 只能紧贴在一个音名前面，表示滑音音符，例如 C2:4 "
                "~G2:8（不能用在和弦、和弦符号和休止前面）；延长一个音用 + "
                "把时值相加（例如 C4:2+8）");
          return;
        }
        ++pos_;
        auto p = note();
        if (!p) return;
        Event e;
        e.kind = EventKind::Notes;
        set_single_pitch(e, *p);
        e.slide = true;
        if (tail(e)) items.push_back(Item{std::move(e)});
        return;
      }
      case U'[':
        bracket_chord(items);
        return;
      case U'{':
        chord_symbol(items);
        return;
      case U'r': {
        ++pos_;
        Event e;
        e.kind = EventKind::Rest;
        if (tail(e)) items.push_back(Item{std::move(e)});
        return;
      }
      case U'v':
      case U'g':
        // The digit must follow directly. There is no tail() check, so "v90A3" reads as a velocity
        // and a note.
        if (is_digit(peek(1))) {
          ++pos_;
          bool overflow;
          auto n = number(overflow).value_or(0);
          if (c == U'v')
            items.push_back(Item{Velocity{n}});
          else
            items.push_back(Item{Gate{n}});
          return;
        }
        if (c == U'v')
          error(at, std::string(kGeneral));
        else
          error(at, lower_case_message());
        return;
      case U'|':
        ++pos_;
        items.push_back(Item{BarCheck{}});
        return;
      case U'(':
        repeat(items, depth);
        return;
      case U'*':
        error(at, "* 只能紧跟在 ) 后面表示重复次数，例如 (A2:8 A3)*4");
        return;
      case U'R':
        error(at, "休止符用小写 r，例如 r:4");
        return;
      case U'-':
      case U'.':
      case U'_':
        error(at, "休止写 r（例如 r:4）；延长一个音用 + 把时值相加（例如 C4:2+8）");
        return;
      case U':':
        error(at, fmt::format("冒号前面要有音、和弦或休止，中间不能有空格，例如 A3:4、[A3 C4]:2、r:8。{}",
                              kDurationHint));
        return;
      default:
        break;
    }
    if ((c >= U'a' && c <= U'f') || c == U'h') {
      error(at, lower_case_message());
      return;
    }
    if (is_digit(c)) {
      error(at, fmt::format("这里有一个单独的数字。{}。例如 A3:4；力度写 v96，门限写 g90", kDurationHint));
      return;
    }
    // Reached by white space that read_items does not skip. It is a stop character, so the error
    // carries no text and the position is moved by hand.
    if (is_space32(c)) {
      NotationError e;
      e.message = std::string(kGeneral);
      e.offset = at;
      errors_.push_back(std::move(e));
      pos_ = at + 1;
      return;
    }
    error(at, std::string(kGeneral));
  }

  static std::string lower_case_message() {
    return "音名必须大写（A–G），后面写八度，例如 A3、C#4、Bb2。小写字母里只有 r（休止）、v（力度，如 "
           "v96）、g（门限，如 "
           "g90）、b（降号）、t（三连音）有含义";
  }

  enum class NoteFailure { Octave, Range };
  // Reads a note name at the current letter; on failure the position is left after what was read.
  std::expected<std::int32_t, NoteFailure> note_raw() {
    static constexpr int semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    // The caller must have checked is_letter(), or the index leaves the table.
    std::int64_t pitch = semis[peek() - U'A'];
    ++pos_;
    std::int64_t acc = 0;
    for (;;) {
      char32_t c = peek();
      // Accidentals add up: C##4 is 0 + 2 + 60 = 62, and Bb2 is 11 - 1 + 36 = 46.
      if (c == U'#' || c == U'♯')
        ++acc;
      else if (c == U'b' || c == U'♭')
        --acc;
      else
        break;
      ++pos_;
      // Bounds the sum on long runs; a sum of 1000 either way puts the pitch out of range in every
      // octave.
      acc = std::clamp<std::int64_t>(acc, -1000, 1000);
    }
    bool negative = false;
    // A minus is an octave sign only with a digit after it: C-1 gives pitch 0.
    if (peek() == U'-' && is_digit(peek(1))) {
      negative = true;
      ++pos_;
    }
    bool overflow;
    auto oct = number(overflow);
    if (!oct || overflow) return std::unexpected(NoteFailure::Octave);
    // Keeps a huge octave from overflowing the product below. Without accidentals both limits are
    // already out of range: octave -2 gives at most -1, octave 11 at least 132 + 12 = 144.
    std::int64_t o = std::clamp<std::int64_t>(negative ? -*oct : *oct, -2, 11);
    pitch += acc + (o + 1) * 12;
    if (pitch < 0 || pitch > 127) return std::unexpected(NoteFailure::Range);
    return static_cast<std::int32_t>(pitch);
  }

  std::optional<std::int32_t> note() {
    std::size_t at = pos_;
    auto p = note_raw();
    if (p) return *p;
    if (p.error() == NoteFailure::Octave)
      error(at, "音名后面必须写八度数字，例如 C4、F#3、Bb2（C4 = 60，是中央 C）。时值写在冒号后面：C4:8");
    else
      error(at, "音高超出范围；可用的范围是 C-1（0）到 G9（127）");
    return std::nullopt;
  }

  // One duration at the current position (after ":" or "+"); records its error and gives none.
  std::optional<std::int64_t> duration() {
    std::size_t at = pos_;
    bool overflow;
    auto den = number(overflow);
    if (!den || overflow) {
      error(at, fmt::format("冒号后面要写时值。{}", kDurationHint));
      return std::nullopt;
    }
    const std::size_t digits = pos_ - at;
    int dots = 0;
    bool triplet = false;
    // Dots and "t" may come in either order. A fourth dot or second "t" is left unread, and tail()
    // rejects it.
    for (;;) {
      if (peek() == U'.' && dots < 3)
        ++dots;
      else if (peek() == U't' && !triplet)
        triplet = true;
      else
        break;
      ++pos_;
    }
    auto refuse = [&] {
      error(at, fmt::format("「{}」不是可用的时值。{}",
                            to_utf8(std::u32string_view(chars_).substr(at, digits)), kDurationHint));
      return std::nullopt;
    };
    std::int64_t d = *den;
    // d & (d - 1) is zero just for powers of two, so 1, 2, 4, 8, 16, 32 and 64 pass.
    if (d < 1 || d > 64 || (d & (d - 1)) != 0) return refuse();
    std::int64_t ticks = 3840 / d;
    static constexpr std::int64_t num[4] = {1, 3, 7, 15}, den_of[4] = {1, 2, 4, 8};
    // Refuses lengths that are not whole ticks: "64.." is 60 × 7 / 4 = 105, but "64..." would be
    // 112.5.
    if ((ticks * num[dots]) % den_of[dots] != 0) return refuse();
    ticks = ticks * num[dots] / den_of[dots];
    if (triplet) {
      if ((ticks * 2) % 3 != 0) return refuse();
      ticks = ticks * 2 / 3;
    }
    return ticks;
  }

  // The tail after an event head: durations, accent, and what may follow. False on an error.
  bool tail(Event& e) {
    if (peek() == U':') {
      ++pos_;
      auto d = duration();
      if (!d) return false;
      std::int64_t total = *d;
      // Ties are summed into one event: ":2+8" is 1920 + 480 = 2400 ticks.
      while (peek() == U'+') {
        ++pos_;
        auto more = duration();
        if (!more) return false;
        total += *more;
      }
      e.duration = total;
    }
    if (peek() == U'!') {
      e.accent = true;
      ++pos_;
    }
    if (at_end()) return true;
    char32_t c = peek();
    // These may touch the event. "(" is accepted here although it does not end a token in error().
    if (is_space32(c) || c == U'(' || c == U')' || c == U';' || c == U'|') return true;
    std::string hint;
    if (c == U',' || c == U'\'')
      hint = "八度不用 , 和 ' 表示，直接写数字，例如 C3、C5。";
    else if (c == U'-' || c == U'_' || c == U'~')
      hint =
          "连音不用 ~ - _，用 + 把时值相加，例如 C4:2+8；~ 表示滑音时要和前一个音用空格隔开，例如 C2:4 "
          "~G2:8。";
    else if (c == U'/')
      hint = "不支持用 / 写时值（那是 ABC 的写法）。";
    else
      hint = "事件之间要用空格隔开。";
    error(pos_, hint + std::string(kDurationHint));
    return false;
  }

  // Moves past the closing "]" or to the end of the voice, so the notes left in a bad chord are
  // not read as separate events.
  void skip_bracket_rest() {
    while (!at_end()) {
      char32_t c = peek();
      if (c == U'\n' || c == U';') return;
      ++pos_;
      if (c == U']') return;
    }
  }

  void bracket_chord(std::vector<Item>& items) {
    const std::size_t at = pos_;
    ++pos_;
    Event e;
    e.kind = EventKind::Notes;
    // The chord's pitches are pushed one after another with nothing in between, so a start and a
    // count describe them.
    e.first_pitch = static_cast<std::uint32_t>(pitch_pool_.size());
    constexpr std::string_view bad =
        "和弦写成方括号里用空格隔开的几个音，例如 [A3 C4 E4]:2；每个音都要有大写音名和八度，时值写在 ] 后面";
    for (;;) {
      char32_t c = peek();
      if (c == U' ' || c == U',') {
        ++pos_;
        continue;
      }
      if (c == U']') {
        ++pos_;
        break;
      }
      if (is_letter(c)) {
        std::size_t note_at = pos_;
        auto p = note_raw();
        if (p) {
          pitch_pool_.push_back(*p);
          ++e.pitch_count;
          continue;
        }
        skip_bracket_rest();
        // A pitch out of range is reported at the note itself; other mistakes point to the opening
        // bracket.
        if (p.error() == NoteFailure::Range)
          error(note_at, "音高超出范围；可用的范围是 C-1（0）到 G9（127）");
        else
          error(at, std::string(bad));
        return;
      }
      // An unclosed chord ends here too: at a newline, ";" or the end of the text, peek() matches
      // none of the cases above.
      skip_bracket_rest();
      error(at, std::string(bad));
      return;
    }
    if (e.pitch_count == 0) {
      error(at, "方括号里没有音；和弦写成 [A3 C4 E4]:2");
      return;
    }
    if (tail(e)) items.push_back(Item{std::move(e)});
  }

  void chord_symbol(std::vector<Item>& items) {
    const std::size_t at = pos_;
    auto close = chars_.find(U'}', at + 1);
    if (close == std::u32string::npos) {
      error(at, "花括号没有闭合；和弦符号写成 {Am7}:2");
      return;
    }
    // The symbol is parsed now so that a bad one counts as a reading error with a position;
    // choosing its pitches waits for execution.
    auto chord = parse_chord(to_utf8(std::u32string_view(chars_).substr(at + 1, close - at - 1)));
    pos_ = close + 1;
    if (!chord) {
      error(at, fmt::format("花括号里的和弦符号有问题：{}", chord.error().message));
      return;
    }
    Event e;
    e.kind = EventKind::Chord;
    e.chord = std::make_unique<Chord>(std::move(*chord));
    if (tail(e)) items.push_back(Item{std::move(e)});
  }

  void repeat(std::vector<Item>& items, std::size_t depth) {
    const std::size_t at = pos_;
    // `depth` counts the open parentheses. The limit bounds the recursion here and later in run(),
    // which nests the same way.
    if (depth + 1 > kMaxRepeatDepth) {
      // Too deep to be meant: report it once and skip the rest of this voice.
      while (!at_end() && peek() != U'\n' && peek() != U';') ++pos_;
      NotationError e;
      e.text = "(";
      e.message = fmt::format("重复嵌套超过 {} 层，太深了；请减少 ( ... )*次数 的嵌套层数", kMaxRepeatDepth);
      e.offset = at;
      errors_.push_back(std::move(e));
      return;
    }
    ++pos_;
    auto body = read_items(depth + 1);
    // The body stopped at the end of the voice. It has been consumed, so it is not read a second
    // time as plain items.
    if (peek() != U')') {
      error(at, "括号没有闭合：重复要写成 ( ... )*次数，并且要写在同一个声部（同一行、分号之前）里");
      return;
    }
    ++pos_;
    std::optional<std::int64_t> count;
    if (peek() == U'*') {
      ++pos_;
      bool overflow;
      count = number(overflow);
      // Treats an overflowing count like a missing one, so both get the message below.
      if (overflow) count.reset();
    }
    if (!count || *count < 1 || *count > 999) {
      error(at, "重复要写成 ( ... )*次数，次数是 1–999 的整数，例如 (A2:8 A3)*4");
      return;
    }
    items.push_back(Item{Repeat{std::move(body), static_cast<std::uint32_t>(*count)}});
  }

  // If tail() then rejects the event, its pitch stays in the pool with nothing referring to it.
  void set_single_pitch(Event& e, std::int32_t p) {
    e.first_pitch = static_cast<std::uint32_t>(pitch_pool_.size());
    e.pitch_count = 1;
    pitch_pool_.push_back(p);
  }

  std::u32string chars_;
  std::size_t pos_ = 0;
  std::vector<NotationError> errors_;
  std::vector<std::int32_t> pitch_pool_;
};

// Executes the items of one voice. Settings changed inside a repeat stay in force for the next
// pass and after it. The options, the work counter and the pitch pool are held by reference and
// must outlive the object.
class VoiceState {
 public:
  VoiceState(const ScoreOptions& options, std::size_t index, bool many, std::int64_t& score_work,
             const std::vector<std::int32_t>& pitch_pool)
      : options_(options), index_(index), many_(many), score_work_(score_work), pitch_pool_(pitch_pool) {}

  void run(const std::vector<Item>& items) {
    for (const auto& item : items) {
      // Checked before each item so that nested repeats unwind quickly once a limit is passed.
      // Stopping is silent: the caller must query the limits after run().
      if (stopped()) return;
      spend(1);
      std::visit([&](const auto& x) { exec(x); }, item.v);
    }
  }

  bool too_many_events() const { return events_ > kMaxVoiceEvents; }
  bool too_much_work() const { return work_ > kMaxVoiceWork; }
  bool score_too_big() const { return score_work_ > kMaxScoreWork; }
  std::vector<TNote> notes;
  std::vector<Warning> warnings;
  std::int64_t position = 0;

 private:
  bool stopped() const { return too_many_events() || too_much_work() || score_too_big(); }
  // Work counts every item executed (repeat passes included) and every note made.
  void spend(std::int64_t n) {
    work_ += n;
    score_work_ += n;
  }
  std::string prefix() const { return many_ ? fmt::format("第 {} 声部", index_ + 1) : std::string(); }

  void exec(const Velocity& v) {
    if (v.value >= 1 && v.value <= 127) {
      velocity_ = v.value;
      return;
    }
    velocity_ = v.value < 1 ? 1 : 127;
    warnings.push_back(Warning::make(
        "velocity_clamped", fmt::format("{}力度 v{} 超出 1–127，已改为 {}", prefix(), v.value, velocity_)));
  }
  void exec(const Gate& g) {
    if (g.value >= 1 && g.value <= 200) {
      gate_ = g.value;
      return;
    }
    gate_ = g.value < 1 ? 1 : 200;
    warnings.push_back(Warning::make(
        "gate_clamped", fmt::format("{}门限 g{} 超出 1–200，已改为 {}", prefix(), g.value, gate_)));
  }
  void exec(const Repeat& r) {
    for (std::uint32_t i = 0; i < r.count && !stopped(); ++i) {
      // Charged per pass because an empty body executes no item and its passes would otherwise
      // cost nothing.
      spend(1);
      run(r.items);
    }
  }
  void exec(const BarCheck&) {
    // Ticks in a bar: 3840 for 4/4, 2880 for 3/4 and 6/8. The lower bound of 1 on the denominator
    // prevents a division by zero.
    std::int64_t b = std::max<std::int64_t>(options_.meter.numerator, 1) * 3840 /
                     std::max<std::int64_t>(options_.meter.denominator, 1);
    std::int64_t w = position - bar_mark_;
    // A bar line at the start, or a second one in a row, changes nothing.
    if (w == 0) return;
    // Rounds to the nearest number of bars, since one bar line may close several. In 4/4, 7200
    // ticks give 18240 / 7680 = 2, so 7680 were expected and 480 are lacking. 960 ticks round to
    // 0, which the next line raises to 1.
    std::int64_t n = (2 * w + b) / (2 * b);
    std::int64_t e = std::max<std::int64_t>(n, 1) * b;
    if (w == e) {
      bar_mark_ = position;
      return;
    }
    // Exact because bar_mark_ stays a multiple of b: it starts at 0 and grows by whole bars.
    std::int64_t k = bar_mark_ / b + 1;
    std::string label = n <= 1 ? fmt::format("第 {} 小节", k) : fmt::format("第 {}–{} 小节", k, k + n - 1);
    std::int64_t diff = w > e ? w - e : e - w;
    warnings.push_back(Warning::make(
        "bar_check", fmt::format("{}{}{}了 {} 拍（{} tick）：{}应当正好 {} 拍，实际写了 {} "
                                 "拍。后面的内容已从下一条小节线继续，请改正这一小节的时值",
                                 prefix(), label, w > e ? "多" : "少", beats_text(diff), diff,
                                 n < 2 ? "这一小节" : "这几小节合计", beats_text(e), beats_text(w))));
    // Moves the voice to the expected bar line so that one wrong bar does not shift what follows.
    // After a bar that is too long this goes back, and later notes can overlap its end.
    bar_mark_ += e;
    position = bar_mark_;
  }
  void exec(const Event& ev) {
    ++events_;
    std::int64_t d = ev.duration.value_or(duration_);
    // The duration carries over from rests as well as from notes.
    duration_ = d;
    // The gate is a percentage of the duration, rounded half up: 105 ticks at 90 give 19000 / 200
    // = 95. The minimum of 1 keeps very short notes from reaching zero length.
    std::int64_t len = std::max<std::int64_t>((2 * d * gate_ + 100) / 200, 1);
    // An accent adds 24 for this event alone: 96 becomes 120, and 110 stops at 127.
    auto vel = static_cast<std::uint8_t>(std::clamp<std::int64_t>(velocity_ + (ev.accent ? 24 : 0), 1, 127));
    auto add = [&](std::int32_t p) {
      notes.push_back(TNote{position, len, static_cast<std::uint8_t>(p), vel, ev.slide});
    };
    if (ev.kind == EventKind::Notes) {
      spend(ev.pitch_count);
      for (std::uint32_t k = 0; k < ev.pitch_count; ++k) add(pitch_pool_[ev.first_pitch + k]);
    } else if (ev.kind == EventKind::Chord) {
      auto pitches = voice_chord(*ev.chord);
      spend(static_cast<std::int64_t>(pitches.size()));
      for (auto p : pitches) add(p);
    }
    // Advances by the full duration, not the gated length, so the gate does not shift later
    // events.
    position += d;
  }

  // Shifts the whole voicing by octaves first, to keep its shape, and folds single pitches only if
  // it still does not fit. Folding can make two pitches equal, hence the final sort and unique.
  static void fold_into_range(Voicing& v) {
    if (v.empty()) return;
    bool outside = std::any_of(v.begin(), v.end(), [](int p) { return p < 0 || p > 127; });
    if (!outside) return;
    std::sort(v.begin(), v.end());
    if (v.front() < 0) {
      // Rounds up to the octaves needed: a lowest pitch of -5 gives 16 / 12 = 1, and -13 gives 24
      // / 12 = 2.
      int k = (-v.front() + 11) / 12;
      for (auto& p : v) p += 12 * k;
    }
    while (v.back() > 127 && v.front() - 12 >= 0)
      for (auto& p : v) p -= 12;
    for (auto& p : v) {
      while (p < 0) p += 12;
      while (p > 127) p -= 12;
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

  // The first chord of a voice is built and centred; with voice leading on, later ones are led
  // from the chord before, even across notes and rests.
  Voicing voice_chord(const Chord& chord) {
    Voicing v;
    if (options_.voice_leading && previous_) {
      v = lead_nearest(*previous_, chord, options_.voicing, options_.center, 36, 84);
      fold_into_range(v);  // only ever changes a voicing that would not fit MIDI pitches
      add_slash_bass(v, chord);
    } else {
      int root = chord.root.pc();
      std::uint32_t inversion = 0;
      if (chord.bass) {
        // Finds the chord tone that matches the slash bass: root 0 with intervals 0, 4, 7 and bass
        // 4 gives inversion 1. Without a match it stays 0, and add_slash_bass supplies the bass.
        for (std::size_t k = 0; k < chord.intervals.size(); ++k)
          if (mod12(root + chord.intervals[k]) == chord.bass->pc()) {
            inversion = static_cast<std::uint32_t>(k);
            break;
          }
      }
      v = center_voicing(build_voicing(root, chord.intervals, options_.voicing, inversion, 48),
                         std::clamp(options_.center, 0, 127));
      fold_into_range(v);
      add_slash_bass(v, chord);
    }
    // Stored with any added slash bass, so the next chord is led from the complete voicing.
    previous_ = v;
    return v;
  }

  // A slash bass outside the chord's own tones goes below the voicing (led or not, as in the recipes).
  static void add_slash_bass(Voicing& v, const Chord& chord) {
    if (chord.bass && !v.empty()) {
      auto pcs = chord.pcs();
      int bpc = chord.bass->pc();
      if (std::find(pcs.begin(), pcs.end(), bpc) == pcs.end()) {
        const int lowest = *std::min_element(v.begin(), v.end());
        // The nearest pitch of the bass's class below the voicing: for lowest 48 and class 2, 47 -
        // 9 = 38. If that would be negative, no bass is added.
        int p = lowest - 1 - mod12(lowest - 1 - bpc);
        if (p >= 0) v.insert(v.begin(), p);
      }
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  }

  const ScoreOptions& options_;
  std::size_t index_;
  bool many_;
  // Position of the last bar line, from which the next bar check measures.
  std::int64_t bar_mark_ = 0;
  // A quarter note, used until the voice writes a duration.
  std::int64_t duration_ = 960;
  std::int64_t gate_ = 100;
  std::int64_t velocity_ = 96;
  std::int64_t events_ = 0;
  std::int64_t work_ = 0;
  std::int64_t& score_work_;
  const std::vector<std::int32_t>& pitch_pool_;
  std::optional<Voicing> previous_;
};

void place_errors(std::vector<NotationError>& errors, const std::u32string& chars) {
  std::vector<std::size_t> line_starts = {0};
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (chars[i] == U'\n') line_starts.push_back(i + 1);
  for (auto& e : errors) {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), e.offset);
    std::size_t line = static_cast<std::size_t>(it - line_starts.begin());
    e.line = line;
    e.column = e.offset - line_starts[line - 1] + 1;
  }
}

NotationError whole_score_error(std::string message) {
  NotationError e;
  e.message = std::move(message);
  return e;
}

}  // namespace

std::string beats_text(std::int64_t ticks) {
  if (ticks % 960 == 0) return fmt::format("{}", ticks / 960);
  // Three decimals still show a single tick: 961 gives "1.001".
  std::string s = fmt::format("{:.3f}", static_cast<double>(ticks) / 960.0);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string format_errors(const std::vector<NotationError>& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) out += "\n";
    out += fmt::format("第 {} 行第 {} 列「{}」：{}", errors[i].line, errors[i].column, errors[i].text,
                       errors[i].message);
  }
  return out;
}

std::expected<ParsedScore, std::vector<NotationError>> parse_score(std::string_view text,
                                                                   const ScoreOptions& options) {
  Parser parser(text);
  auto voices = parser.voices();
  if (!parser.errors().empty()) {
    auto errors = std::move(parser.errors());
    place_errors(errors, parser.chars());
    return std::unexpected(std::move(errors));
  }
  ParsedScore out;
  out.voices = voices.size();
  bool many = voices.size() > 1;
  // Shared by all voices, so many moderate voices together can still reach the limit for the
  // score.
  std::int64_t score_work = 0;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    VoiceState state(options, i, many, score_work, parser.pitch_pool());
    state.run(voices[i]);
    // A voice that hit a limit stopped part way, so its notes are discarded and the whole score
    // fails.
    if (state.too_many_events())
      return std::unexpected(std::vector<NotationError>{whole_score_error(
          fmt::format("第 {} 声部把重复展开后超过 {} 个事件，太长了；请减少 ( ... )*次数 的次数或嵌套层数",
                      i + 1, kMaxVoiceEvents))});
    if (state.too_much_work())
      return std::unexpected(std::vector<NotationError>{whole_score_error(fmt::format(
          "第 {} 声部把重复展开后要执行超过 {} 个记号，太多了；请减少 ( ... )*次数 的次数或嵌套层数", i + 1,
          kMaxVoiceWork))});
    if (state.score_too_big())
      return std::unexpected(std::vector<NotationError>{whole_score_error(fmt::format(
          "整个记谱把重复展开后要执行超过 {} 个记号，太多了；请减少 ( ... )*次数 的次数、嵌套层数或声部数",
          kMaxScoreWork))});
    out.notes.insert(out.notes.end(), state.notes.begin(), state.notes.end());
    out.warnings.insert(out.warnings.end(), state.warnings.begin(), state.warnings.end());
    // Uses the position, not the note ends: a final rest counts, and a gate above 100 does not
    // lengthen the score.
    out.length = std::max(out.length, state.position);
  }
  // The sweep below relies on ascending starts.
  sort_notes(out.notes);
  // A slide note needs a note sounding when it starts (one that starts earlier and ends at or after it).
  std::int64_t max_end = INT64_MIN;
  std::size_t j = 0;
  for (const auto& n : out.notes) {
    // j only moves forward, so each note is added to max_end at most once. Notes with the same
    // start are left out, so the notes of a slide chord do not support one another.
    while (j < out.notes.size() && out.notes[j].start < n.start) {
      max_end = std::max(max_end, out.notes[j].start + out.notes[j].length);
      ++j;
    }
    // Touching is enough: C2:4 ends at 960, where ~G2 starts. At g90 it ends at 864 and the slide
    // gets a warning. The added 960 in the message numbers beats from 1.
    if (n.slide && max_end < n.start)
      out.warnings.push_back(Warning::make(
          "slide_without_note", fmt::format("滑音音符 ~{}（第 {} "
                                            "拍）开始时没有正在发声的音，它不会出声：滑音把它前面那个音滑过来"
                                            "，前一个音要响到它开始（首尾相接也可以），例如 C2:4 ~G2:8",
                                            pitch_name(n.pitch), beats_text(n.start + 960))));
  }
  return out;
}

}  // namespace tavrin::theory
