/*
 * Turns computer key presses into notes that sound at once, and brings them into a pattern in two
 * ways. A press starts the sound and adds linked entries to typing.held and typing.played; the
 * release closes both and, if a recording position was caught at the press, adds the note to its
 * pattern. insert_recent_played works later from the played list alone and leaves that list as it
 * is. The settings functions go through Settings, because the typing part shares its file with the
 * demo pace.
 */
#include "state/typing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "base/fsio.hpp"
#include "base/json_write.hpp"
#include "base/num.hpp"
#include "state/app_state.hpp"
#include "state/files.hpp"
#include "state/settings.hpp"

namespace fs = std::filesystem;

namespace tavrin::app {

namespace {

// The order must match the values of Quantize: quantize_text uses the value as index, and
// quantize_from_text casts the index back.
constexpr std::array<std::string_view, 5> kQuantizeTexts = {"off", "quarter", "eighth", "sixteenth",
                                                            "thirty_second"};

// Two octaves in semitones without a gap. The offsets start at 12, so with octave 4 the lowest key
// "z" gives 4 * 12 + 12 = 60, which the status calls C4.
constexpr std::array<std::pair<std::string_view, int>, 24> kKeyMap = {{
    {"z", 12}, {"s", 13}, {"x", 14}, {"d", 15}, {"c", 16}, {"v", 17}, {"g", 18}, {"b", 19},
    {"h", 20}, {"n", 21}, {"j", 22}, {"m", 23}, {"q", 24}, {"2", 25}, {"w", 26}, {"3", 27},
    {"e", 28}, {"r", 29}, {"5", 30}, {"t", 31}, {"6", 32}, {"y", 33}, {"7", 34}, {"u", 35},
}};

std::string octave_name(std::int8_t octave) {
  return fmt::format("C{}", octave);
}

}  // namespace

std::string_view quantize_text(Quantize q) noexcept {
  const auto i = static_cast<std::size_t>(q);
  // A value outside the enum gives an empty view instead of reading past the array.
  return i < kQuantizeTexts.size() ? kQuantizeTexts[i] : std::string_view();
}

std::optional<Quantize> quantize_from_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kQuantizeTexts.size(); ++i) {
    if (kQuantizeTexts[i] == text) return static_cast<Quantize>(i);
  }
  return std::nullopt;
}

std::optional<model::Ticks> quantize_grid(Quantize q) noexcept {
  switch (q) {
    case Quantize::Quarter:
      return 960;
    case Quantize::Eighth:
      return 480;
    case Quantize::Sixteenth:
      return 240;
    case Quantize::ThirtySecond:
      return 120;
    default:
      return std::nullopt;
  }
}

std::optional<int> typing_key_offset(std::string_view key) noexcept {
  for (const auto& [k, offset] : kKeyMap) {
    if (k == key) return offset;
  }
  return std::nullopt;
}

std::optional<int> typing_octave_step(std::string_view key) noexcept {
  if (key == "-" || key == "down") return -1;
  if (key == "=" || key == "up") return 1;
  return std::nullopt;
}

void Typing::apply_settings(const TypingSettings& s) {
  octave = std::clamp<std::int8_t>(s.octave, 0, 8);
  velocity = std::clamp<std::uint8_t>(s.velocity, 1, 127);
  quantize = s.quantize;
}

// ---------------------------------------------------------------------------------------------------
// Settings

std::expected<TypingSettings, std::string> read_typing_settings(const base::Json& value) {
  TypingSettings s;
  // Converts the text inside the record reader, so an unknown name fails the whole read. s starts
  // with the defaults, and a field that is absent leaves its member untouched.
  auto read_q = [&s](const base::Json& v) -> base::ReadStatus {
    auto text = base::read_str(v);
    if (!text) return std::unexpected(text.error());
    auto q = quantize_from_text(*text);
    if (!q) return std::unexpected(base::unknown_variant(*text, kQuantizeTexts));
    s.quantize = *q;
    return {};
  };
  auto st = base::read_record(
      value, {.expecting = "struct TypingSettings"},
      {base::Field::optional("octave", s.octave), base::Field::optional("velocity", s.velocity),
       base::Field("quantize", base::Need::optional, read_q)});
  if (!st) return std::unexpected(st.error().message());
  return s;
}

TypingSettings load_typing_settings(const fs::path& settings_path) {
  return Settings::load(settings_path).typing;
}

std::expected<void, std::string> save_typing_settings(const fs::path& settings_path,
                                                      const TypingSettings& s) {
  // A missing or faulty file loads as defaults, so the save then writes the default pace beside
  // the new typing part.
  Settings settings = Settings::load(settings_path);
  settings.typing = s;
  return settings.save(settings_path);
}

// ---------------------------------------------------------------------------------------------------
// The keyboard on the application state

void AppState::set_typing_keyboard(bool on) {
  if (on) {
    typing.enabled = true;
    say(fmt::format("键盘弹琴：开（Z = {}，↑↓ 或 -/= 换八度）", octave_name(typing.octave)));
  } else {
    // Ends the sound of keys still down and finishes their recordings, as if they were released
    // now.
    release_typed_notes();
    typing.enabled = false;
    say("键盘弹琴：关");
  }
}

bool AppState::typing_key_down(std::string_view key) {
  if (!typing.enabled) return false;
  // Octave keys come before the note map and work without a selected channel. Notes already held
  // keep the pitch they started with.
  if (auto step = typing_octave_step(key)) {
    typing.octave = static_cast<std::int8_t>(std::clamp(typing.octave + *step, 0, 8));
    // Without a settings path the change lasts for this session. A failed save is ignored, and the
    // new octave still applies.
    if (settings_path) (void)save_typing_settings(*settings_path, typing.settings());
    say(fmt::format("键盘八度：Z = {}", octave_name(typing.octave)));
    return true;
  }
  const auto offset = typing_key_offset(key);
  if (!offset) return false;
  // Key repeat arrives as further presses of a held key; they are consumed without a second
  // note_on.
  if (std::any_of(typing.held.begin(), typing.held.end(), [&](const Held& h) { return h.key == key; }))
    return true;
  const int pitch = typing.octave * 12 + *offset;
  if (pitch > 127) return true;
  if (!selection.channel) {
    say_error("先在通道架选中一个通道，再用键盘弹琴");
    return true;
  }
  const model::ChannelId channel = *selection.channel;
  const auto p8 = static_cast<std::uint8_t>(pitch);
  // The note sounds before recording is looked at, so a refused recording still leaves it audible.
  audio_->note_on(channel, p8, typing.velocity);
  const Instant now = clock_->now();
  std::optional<HeldRecording> recording;
  if (typing.record && playing) {
    if (auto at = heard_pattern_position(now)) {
      // The first recorded note after the take was reset opens a new one; later notes share its
      // number and so its undo step.
      if (!typing.take) typing.take = ++typing.next_take;
      recording = HeldRecording{selection.pattern, *typing.take, *at};
    } else {
      say_error("录制音符：播放头不在当前 Pattern 上（乐曲模式下要在它的片段里）");
    }
  }
  // Drops old entries from the front and stops at the first that is recent or still held. A held
  // entry therefore also keeps those behind it, and its release can still find it by id.
  while (!typing.played.empty()) {
    const Played& front = typing.played.front();
    if (!front.duration || now - front.start <= std::chrono::seconds(300)) break;
    typing.played.pop_front();
  }
  ++typing.next_played;
  typing.played.push_back(Played{typing.next_played, channel, now, std::nullopt, p8, typing.velocity});
  typing.held.push_back(
      Held{std::string(key), channel, std::move(recording), typing.next_played, p8, typing.velocity});
  return true;
}

// A key that is not held is ignored, so a second release does nothing.
void AppState::typing_key_up_at(std::string_view key, Instant at) {
  auto it = std::find_if(typing.held.begin(), typing.held.end(), [&](const Held& h) { return h.key == key; });
  if (it == typing.held.end()) return;
  Held held = std::move(*it);
  typing.held.erase(it);
  // Uses the channel and pitch stored at the press, since the selection or the octave may have
  // changed while the key was down.
  audio_->note_off(held.channel, held.pitch);
  Duration d{0};
  for (auto& p : typing.played) {
    if (p.id == held.played_id) {
      // A release time at or before the press counts as zero length.
      p.duration = at > p.start ? at - p.start : Duration{0};
      d = *p.duration;
      break;
    }
  }
  if (!held.recording) return;
  const model::Pattern* pattern = doc.project.pattern(held.recording->pattern);
  // The pattern may have been deleted while the key was down. The sound has ended and the played
  // entry is closed by now, so just the recording is dropped.
  if (pattern == nullptr) return;
  const model::Ticks len = pattern_length_ticks(*pattern, doc.project.meter);
  const double secs = std::chrono::duration<double>(d).count();
  // 960 ticks per quarter note: half a second at 120 BPM is 0.5 * 120 * 960 / 60 = 960.
  const double t = secs * doc.project.tempo_bpm * 960.0 / 60.0;
  const auto r = static_cast<model::Ticks>(std::round(std::min(t, 9.0e15)));
  const model::Ticks rec = held.recording->start;
  model::Ticks start = rec;
  model::Ticks length = std::max<model::Ticks>(r, 1);
  if (auto g = quantize_grid(typing.quantize)) {
    // Start and end are rounded to the grid separately, and the length is the span between them,
    // at least one step. With a grid of 240, a start of 130 and 10 ticks held, both ends round to
    // step 1, giving start 240 and length 240.
    const auto n = static_cast<model::Ticks>(std::round(static_cast<double>(rec) / static_cast<double>(*g)));
    const auto e =
        static_cast<model::Ticks>(std::round(static_cast<double>(rec + r) / static_cast<double>(*g)));
    length = std::max((e - n) * *g, *g);
    start = n * *g;
  }
  // Rounding can push the start onto the pattern end; it then wraps to the beginning. In a pattern
  // of 3840, a start of 3800 on a grid of 240 rounds to 3840 and becomes 0.
  start %= len;
  if (start < 0) start += len;
  // Cuts the note at the pattern end. start is below len here, so at least one tick is left.
  length = std::max<model::Ticks>(std::min(len - start, length), 1);
  model::op::AddNotes op;
  op.pattern = held.recording->pattern;
  op.channel = held.channel;
  model::NoteSpec note;
  note.start = start;
  note.length = length;
  note.pitch = held.pitch;
  note.velocity = held.velocity;
  note.slide = false;
  op.notes.push_back(note);
  // The take number is the merge key, so notes of one take join into a single undo step. It comes
  // from the press, so a key released after the take was reset still belongs to its own take.
  auto out = doc.edit_merged("录制音符", std::move(op), fmt::format("typing-take-{}", held.recording->take));
  if (!out) {
    say_error(fmt::format("无法修改：{}", out.error().message()));
    return;
  }
  changed();
}

void AppState::release_typed_notes() {
  const Instant now = clock_->now();
  // Copies the keys first, because typing_key_up_at erases from typing.held and would invalidate a
  // loop over it. One shared time ends the notes together.
  std::vector<std::string> keys;
  keys.reserve(typing.held.size());
  for (const auto& h : typing.held) keys.push_back(h.key);
  for (const auto& k : keys) typing_key_up_at(k, now);
}

void AppState::insert_recent_played() {
  if (typing.played.empty()) {
    say("最近 5 分钟没有用键盘弹过音");
    return;
  }
  const auto& p = doc.project;
  const model::Pattern* target = p.pattern(selection.pattern);
  // If the selected pattern does not exist, the first one takes its place.
  if (target == nullptr && !p.patterns.empty()) target = &p.patterns.front().get();
  if (target == nullptr) {
    say_error("最近弹奏放不进当前 Pattern");
    return;
  }
  const std::uint32_t bars = target->length_bars;
  // Ticks in one bar: 4/4 gives 4 * 960 = 3840, 6/8 gives 6 * 480 = 2880. The two lower bounds
  // keep the divisions here and below from dividing by zero.
  const model::Ticks bar_ticks = std::max<model::Ticks>(
      static_cast<model::Ticks>(p.meter.numerator) * (3840 / std::max<model::Ticks>(p.meter.denominator, 1)),
      1);
  const Instant now = clock_->now();
  // The earliest press lands on the playhead's place in the pattern, or on tick 0 when there is
  // none.
  const model::Ticks offset = heard_pattern_position(now).value_or(0);
  const auto grid = quantize_grid(typing.quantize);
  const double tempo = p.tempo_bpm;
  auto ticks = [tempo](Duration d) {
    return base::round_sat<model::Ticks>(tempo * std::chrono::duration<double>(d).count() * 960.0 / 60.0);
  };
  auto grid_index = [](model::Ticks x, model::Ticks g) {
    return base::round_sat<model::Ticks>(static_cast<double>(x) / static_cast<double>(g));
  };

  Instant t0 = typing.played.front().start;
  for (const Played& e : typing.played) t0 = std::min(t0, e.start);

  struct Placed {
    model::ChannelId channel;
    model::NoteSpec note;
  };
  std::vector<Placed> notes;
  model::Ticks end = 0;
  for (const Played& e : typing.played) {
    // A key still down counts with the time it has been held so far.
    const Duration held = e.duration ? *e.duration : (now > e.start ? now - e.start : Duration{0});
    const model::Ticks x = base::saturating_add(ticks(e.start - t0), offset);
    const model::Ticks l = ticks(held);
    model::NoteSpec n;
    n.pitch = e.pitch;
    n.velocity = e.velocity;
    n.slide = false;
    if (grid) {
      // On a grid of 480, a note at 700 lasting 300 has its ends at steps 1 and 2, so it starts at
      // 480 with length 480.
      const model::Ticks first = grid_index(x, *grid);
      const model::Ticks last = grid_index(base::saturating_add(x, l), *grid);
      n.start = base::saturating_mul(*grid, first);
      n.length = std::max(*grid, base::saturating_mul(*grid, last - first));
    } else {
      n.start = x;
      n.length = std::max<model::Ticks>(l, 1);
    }
    end = std::max(end, base::saturating_add(n.start, n.length));
    notes.push_back(Placed{e.channel, n});
  }
  // Rounds up to whole bars. Adding bar_ticks - 1 before dividing could overflow, since end may be
  // saturated.
  const model::Ticks needed = end / bar_ticks + (end % bar_ticks != 0 ? 1 : 0);
  const std::uint64_t needed_bars =
      needed > static_cast<model::Ticks>(std::numeric_limits<std::uint32_t>::max())
          ? 64
          : static_cast<std::uint64_t>(needed);
  // The pattern grows up to 64 bars and does not shrink: with 1 bar and 70 needed the result is
  // 64, while a pattern of 80 bars stays at 80.
  const std::uint64_t grown =
      std::max<std::uint64_t>(bars, std::min<std::uint64_t>(needed_bars, std::max<std::uint64_t>(bars, 64)));
  const model::Ticks limit = base::saturating_mul(static_cast<model::Ticks>(grown), bar_ticks);

  std::vector<model::op::AddNotes> groups;
  std::size_t placed = 0;
  std::size_t skipped = 0;
  for (Placed& n : notes) {
    std::optional<model::ChannelId> channel;
    if (p.channel(n.channel) != nullptr) {
      channel = n.channel;
    } else {
      // A note whose channel was removed goes to the selected channel, if there is one.
      channel = selection.channel;
    }
    // The start decides: a note that begins before the limit keeps its full length even if it runs
    // past it.
    if (!channel || n.note.start >= limit) {
      ++skipped;
      continue;
    }
    auto g =
        std::find_if(groups.begin(), groups.end(), [&](const auto& op) { return op.channel == *channel; });
    if (g == groups.end()) {
      groups.push_back(model::op::AddNotes{target->id, *channel, {}});
      g = groups.end() - 1;
    }
    g->notes.push_back(n.note);
    ++placed;
  }
  // Leaves before any edit, so the pattern does not grow when no note fits.
  if (placed == 0) {
    say_error("最近弹奏放不进当前 Pattern");
    return;
  }
  std::vector<model::Op> ops;
  // The growth goes first in the batch, so the notes are added to a pattern that is already long
  // enough.
  if (grown > bars) {
    model::op::SetPattern grow;
    grow.pattern = target->id;
    grow.length_bars = static_cast<std::uint32_t>(grown);
    ops.emplace_back(std::move(grow));
  }
  for (auto& g : groups) ops.emplace_back(std::move(g));
  if (!edit_batch(std::move(ops), "放入最近弹奏")) return;
  say(fmt::format("已放入最近弹奏的 {} 个音{}{}", placed,
                  grown > bars ? fmt::format("，Pattern 加长到 {} 小节", grown) : std::string(),
                  skipped >= 1 ? fmt::format("，{} 个超出最长 Pattern 没放", skipped) : std::string()));
  expanded_editor = EditorKind::PianoRoll;
}

}  // namespace tavrin::app
