/*
 * Draws two pictures, the piano roll of one pattern and the playlist of a song, and returns each
 * as PNG bytes with a legend. Both drawers take the same path: make a clamped canvas, choose what
 * to show, call time_grid for the vertical lines and bar numbers, then turn ticks into columns
 * with the plot width and total ticks it returns. Columns 0..29 hold labels and rows 0..11 hold
 * bar numbers, so plotted content starts at x 30 and y 12. Later drawing covers earlier drawing,
 * so backgrounds and grid must come before the blocks, and clip names after them. Disk access
 * happens only in image_reply.
 */
#include "agent/tools/raster.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "agent/text/text_pattern.hpp"
#include "agent/tools/listen.hpp"
#include "base/num.hpp"
#include "base/text.hpp"

namespace tavrin::agent::raster {

namespace {

constexpr Rgb kBlackKey{20, 21, 25};
constexpr Rgb kLaneLine{52, 56, 66};
constexpr Rgb kNoteEdge{240, 240, 240};
constexpr Rgb kClipLabel{20, 20, 24};

constexpr std::array<Rgb, 8> kPalette{{{233, 149, 125},
                                       {230, 189, 114},
                                       {185, 206, 123},
                                       {143, 190, 145},
                                       {114, 197, 181},
                                       {127, 171, 218},
                                       {150, 162, 223},
                                       {216, 151, 188}}};

// Glyph rows, top first; bit 4 is the left column.
const std::array<std::uint8_t, 5>* glyph(char32_t c) {
  static constexpr std::array<std::uint8_t, 5> kDash{0, 0, 7, 0, 0};
  static constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits{{{7, 5, 5, 5, 7},
                                                                        {2, 6, 2, 2, 7},
                                                                        {7, 1, 7, 4, 7},
                                                                        {7, 1, 7, 1, 7},
                                                                        {5, 5, 7, 1, 1},
                                                                        {7, 4, 7, 1, 7},
                                                                        {7, 4, 7, 5, 7},
                                                                        {7, 1, 2, 2, 2},
                                                                        {7, 5, 7, 5, 7},
                                                                        {7, 5, 7, 1, 7}}};
  static constexpr std::array<std::uint8_t, 5> kC{7, 4, 4, 4, 7};
  static constexpr std::array<std::uint8_t, 5> kc{0, 7, 4, 4, 7};
  static constexpr std::array<std::uint8_t, 5> kh{4, 4, 7, 5, 5};
  static constexpr std::array<std::uint8_t, 5> kp{7, 5, 7, 4, 4};
  // The returned pointers refer to static tables and stay valid after the call. A character
  // without a glyph gives nullptr, which Canvas::text turns into a blank cell.
  if (c == U'-') return &kDash;
  if (c >= U'0' && c <= U'9') return &kDigits[c - U'0'];
  if (c == U'C') return &kC;
  if (c == U'c') return &kc;
  if (c == U'h') return &kh;
  if (c == U'p') return &kp;
  return nullptr;
}

// Red sits in bits 16..23, green in 8..15 and blue in 0..7; the narrowing casts drop whatever lies
// above. 0xE9957D becomes 233, 149, 125.
Rgb rgb_of(model::Color c) {
  return Rgb{static_cast<std::uint8_t>(c.rgb >> 16), static_cast<std::uint8_t>(c.rgb >> 8),
             static_cast<std::uint8_t>(c.rgb)};
}

Rgb scale(Rgb c, float f) {
  auto one = [f](std::uint8_t v) {
    // Truncates instead of rounding: 233 at 0.6 is 139.8 and becomes 139. The clamp has to precede
    // the cast, because converting an out-of-range float to uint8_t is undefined behaviour.
    float x = std::trunc(static_cast<float>(v) * f);
    return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
  };
  return Rgb{one(c.r), one(c.g), one(c.b)};
}

std::string pitch_text(int p) {
  static constexpr std::array<std::string_view, 12> kNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                           "F#", "G",  "G#", "A",  "A#", "B"};
  // p must not be negative, or p % 12 would index before the table. Pitch 60 gives remainder 0 and
  // 60 / 12 - 1 = 4, so "C4".
  return fmt::format("{}{}", kNames[static_cast<std::size_t>(p % 12)], p / 12 - 1);
}

bool row_empty(const model::PatternRow& row) {
  // A recipe alone makes a row count as used. So does a step that is off but has a velocity other
  // than 100, which keeps its channel in the legend although nothing of it is drawn.
  if (!row.notes.empty() || row.recipe) return false;
  return std::all_of(row.steps.begin(), row.steps.end(),
                     [](const model::Step& s) { return !s.on && s.velocity == 100; });
}

}  // namespace

Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : c_(std::clamp<std::uint32_t>(width, 64, 4096), std::clamp<std::uint32_t>(height, 48, 4096),
         kBackground) {}

void Canvas::text(std::int64_t x, std::int64_t y, std::string_view text, Rgb c) {
  std::int64_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t before = i;
    const char32_t cp = base::decode_utf8(text, i);
    // decode_utf8 moves i past what it read. If it did not move, one byte is skipped here so that
    // the loop always ends.
    if (i == before) ++i;
    const auto* g = glyph(cp);
    if (g != nullptr) {
      // Bit 2 - col of a row belongs to column col, so a row value of 4 lights just the left pixel
      // and 7 lights all three.
      for (std::int64_t r = 0; r < 5; ++r)
        for (std::int64_t col = 0; col < 3; ++col)
          if (((*g)[static_cast<std::size_t>(r)] >> (2 - col)) & 1) set(x + 4 * n + col, y + r, c);
    }
    // Counted for characters without a glyph too, so the ones after them keep their place: in
    // "p_1" the digit starts at x + 8.
    ++n;
  }
}

std::string Canvas::png() const {
  auto bytes = analyze::encode_png(c_);
  return std::string(bytes.begin(), bytes.end());
}

std::pair<std::int64_t, std::int64_t> time_grid(Canvas& canvas, std::uint8_t numerator,
                                                std::uint8_t denominator, std::uint32_t first_bar,
                                                std::uint32_t bars, bool beat_lines) {
  // A whole note is 3840 ticks, so a beat is 960 in 4/4 and 480 in 6/8, which makes the bars 3840
  // and 2880 ticks. A denominator of 0 is read as 1 to avoid dividing by zero.
  const std::int64_t beat = 3840 / std::max<std::int64_t>(denominator, 1);
  const std::int64_t bar = static_cast<std::int64_t>(numerator) * beat;
  // Used as a divisor here and by the callers, so it must stay above 0 even when the numerator or
  // the bar count is 0.
  const std::int64_t total = std::max<std::int64_t>(bar * bars, 1);
  // 30 columns go to the label margin and 2 are spare on the right, so the closing bar line still
  // fits: at width 1200 the plot is 1168 wide and the last line falls on column 1198.
  const std::int64_t plot = std::max<std::int64_t>(canvas.width(), 33) - 32;
  auto col = [&](std::int64_t t) { return 30 + t * plot / total; };
  const std::int64_t h = canvas.height();
  if (h > 12) {
    // Runs to bars inclusive to draw the closing line of the last bar. Beat lines start at j = 1
    // because j = 0 is the bar line itself.
    for (std::int64_t i = 0; i <= bars; ++i) {
      if (i < bars && beat_lines && numerator > 1) {
        for (std::int64_t j = 1; j < numerator; ++j)
          canvas.fill(col(i * bar + j * beat), 12, col(i * bar + j * beat) + 1, h, kBeatLine);
      }
      canvas.fill(col(i * bar), 12, col(i * bar) + 1, h, kBarLine);
    }
  }
  // Thins the bar numbers so that neighbours stand about 14 pixels apart or more: 200 bars on 1168
  // columns give 2800 / 1168 + 1 = 3, so every third bar is numbered.
  const std::int64_t step = 14 * static_cast<std::int64_t>(bars) / plot + 1;
  for (std::int64_t i = 0; i < bars; i += step) {
    canvas.text(col(i * bar) + 2, 2, std::to_string(static_cast<std::uint64_t>(first_bar) + i), kLabel);
  }
  return {plot, total};
}

Rgb shade(Rgb c, std::uint8_t velocity) {
  // Velocity 0 still keeps 45 % brightness, 64 gives about 73 % and 127 gives the full colour. The
  // min holds larger velocities at full.
  float b = std::min(static_cast<float>(velocity) * 0.55f / 127.0f + 0.45f, 1.0f);
  return scale(c, b);
}

std::string hex(Rgb c) {
  return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
}

Reply image_reply(std::uint64_t revision, const std::filesystem::path& path, const std::string& png,
                  const std::optional<Legend>& legend, bool inline_image) {
  // The file is written before the reply is built, so a failed write returns just the error,
  // without a path or an image.
  if (auto w = listen::write_file(path, png); !w) return Reply::error(w.error().text);
  Json o = Json::object();
  o["path"] = path.string();
  o["bytes"] = png.size();
  if (legend) {
    Json entries = Json::array();
    for (const auto& e : legend->entries) entries.push_back(fmt::format("{} {} {}", e.id, e.name, e.color));
    o["legend"] = std::move(entries);
    o["note"] = legend->note;
  }
  Reply r = listen::finish(revision, std::move(o), {});
  if (inline_image) r.content.push_back(ImageContent{"image/png", png});
  return r;
}

std::pair<std::string, Legend> piano_roll(const PianoRollInput& in) {
  const model::Project& project = in.project;
  const model::Pattern& pattern = in.pattern;
  Canvas canvas(in.width, in.height);
  const std::int64_t width = canvas.width();
  const std::int64_t height = canvas.height();
  const std::uint32_t units = std::max<std::uint32_t>(pattern.length_bars, 1);
  std::uint32_t first = 1;
  std::uint32_t last = units;
  // Bars are 1-based and inclusive, and both ends are pulled into the pattern. With 4 bars, 3-9
  // becomes 3-4 and a reversed 3-1 becomes 3-3, so the window holds at least one bar.
  if (in.bars) {
    first = std::clamp<std::uint32_t>(in.bars->first, 1, units);
    last = std::max(first, std::clamp<std::uint32_t>(in.bars->second, 1, units));
  }
  const std::int64_t bar_ticks = static_cast<std::int64_t>(project.meter.numerator) *
                                 (3840 / std::max<std::int64_t>(project.meter.denominator, 1));
  // The window is half open, ws <= tick < we: bar 2 alone in 4/4 is 3840..7680.
  const std::int64_t ws = static_cast<std::int64_t>(first - 1) * bar_ticks;
  const std::int64_t we = static_cast<std::int64_t>(last) * bar_ticks;

  // The pointers borrow from the input, so they are valid only while `in` lives. rolls holds the
  // ids of the notes that go to the step lanes instead of the pitch area.
  struct Shown {
    const model::Channel* channel;
    const model::PatternRow* row;
    std::set<model::NoteId> rolls;
  };
  std::vector<Shown> shown;
  for (const auto& ch : project.channels) {
    // No channel list means no filter, while an empty list hides every channel.
    if (in.channels && std::find(in.channels->begin(), in.channels->end(), ch->id) == in.channels->end())
      continue;
    auto it = pattern.rows.find(ch->id);
    if (it == pattern.rows.end() || row_empty(it->second)) continue;
    shown.push_back(Shown{&*ch, &it->second, roll_notes(it->second.notes)});
  }
  // Holds addresses of elements of shown, so shown must be complete by now; another push_back
  // could move them and leave these pointers dangling.
  std::vector<const Shown*> lanes;
  for (const auto& s : shown) {
    bool on =
        std::any_of(s.row->steps.begin(), s.row->steps.end(), [](const model::Step& st) { return st.on; });
    if (on || !s.rolls.empty()) lanes.push_back(&s);
  }
  const std::int64_t Y = static_cast<std::int64_t>(lanes.size());
  struct Drawn {
    const model::Note* note;
    Rgb color;
  };
  std::vector<Drawn> notes;
  for (const auto& s : shown) {
    for (const auto& n : s.row->notes) {
      // Roll notes are left out of the pitch area, so they do not widen the pitch range either.
      if (s.rolls.contains(n.id)) continue;
      // Keeps each note that overlaps the window, including one that began before it. A note
      // ending exactly at ws is out.
      if (n.start < we && ws < n.start + n.length) notes.push_back(Drawn{&n, rgb_of(s.channel->color)});
    }
  }
  int low = 58;
  int high = 74;
  if (!notes.empty()) {
    int lo = 127, hi = 0;
    for (const auto& d : notes) {
      lo = std::min<int>(lo, d.note->pitch);
      hi = std::max<int>(hi, d.note->pitch);
    }
    // Two spare rows on each side. The range may leave 0..127, for example -2 when the lowest note
    // is 0, so the code below normalises the remainder and clamps the pitches named in the legend.
    low = lo - 2;
    high = hi + 2;
  }
  const std::int64_t rows = high - low + 1;
  // Each lane takes 9 rows at the bottom, with a gap of 4 above them: three lanes on height 500
  // end the pitch area at 469.
  const std::int64_t area_bottom = Y > 0 ? height - 9 * Y - 4 : height;
  const std::int64_t H = std::max<std::int64_t>(area_bottom - 12, 1);
  // bottom(p) equals top(p - 1), so the rows meet without gaps even when H does not divide evenly.
  // With high 74, H 488 and 17 rows, pitch 74 covers 12..39 and pitch 73 covers 40..68.
  auto top = [&](int p) { return 12 + (high - p) * H / rows; };
  auto bottom = [&](int p) { return 12 + (high - p + 1) * H / rows; };
  for (int p = low; p <= high; ++p) {
    const int m = ((p % 12) + 12) % 12;
    if (m == 1 || m == 3 || m == 6 || m == 8 || m == 10) canvas.fill(30, top(p), width, bottom(p), kBlackKey);
    if (m == 0) {
      canvas.fill(30, bottom(p) - 1, width, bottom(p), kLaneLine);
      canvas.text(2, (top(p) + bottom(p)) / 2 - 2, fmt::format("C{}", p / 12 - 1), kLabel);
    }
  }
  auto [P, T] =
      time_grid(canvas, project.meter.numerator, project.meter.denominator, first, last - first + 1, true);
  // Columns are counted from the window start, not from the pattern start, because T covers just
  // the shown bars.
  auto off = [&, P = P, T = T](std::int64_t t) { return (t - ws) * P / T; };
  for (const auto& d : notes) {
    const auto& n = *d.note;
    std::int64_t x0 = off(std::max(n.start, ws));
    std::int64_t x1 = off(std::min(n.start + n.length, we));
    std::int64_t y0 = top(n.pitch);
    std::int64_t y1 = std::max(bottom(n.pitch), y0 + 2);
    // Leaves two free columns between touching notes so that they read as separate, but keeps a
    // very short note at least one column wide.
    canvas.fill(31 + x0, y0, std::max(29 + x1, 32 + x0), y1, shade(d.color, n.velocity));
    // The bright edge marks the start. A note cut at the left of the window gets its edge at the
    // window start.
    canvas.fill(31 + x0, y0, 32 + x0, y1, kNoteEdge);
  }
  for (std::int64_t k = 0; k < Y; ++k) {
    const Shown& s = *lanes[static_cast<std::size_t>(k)];
    const std::int64_t y = height - 9 * (Y - k);
    const Rgb color = rgb_of(s.channel->color);
    canvas.fill(30, y, width, y + 1, kLaneLine);
    canvas.text(2, y + 2, s.channel->id.text(), kLabel);
    for (std::size_t i = 0; i < s.row->steps.size(); ++i) {
      const auto& st = s.row->steps[i];
      // A step is 240 ticks, a sixteenth note, whatever the meter: 16 steps fill one bar in 4/4.
      const std::int64_t t = 240 * static_cast<std::int64_t>(i);
      if (!st.on || t < ws || t >= we) continue;
      std::int64_t x0 = off(t);
      std::int64_t x1 = off(t + 240);
      canvas.fill(31 + x0, y + 2, std::max(29 + x1, 32 + x0), y + 8, shade(color, st.velocity));
    }
    for (const auto& n : s.row->notes) {
      if (!s.rolls.contains(n.id) || n.start < ws || n.start >= we) continue;
      std::int64_t o = off(n.start);
      canvas.fill(31 + o, y + 2, 33 + o, y + 8, color);
    }
  }
  Legend legend;
  // Built from shown, not from what was drawn, so a channel whose notes all lie outside the chosen
  // bars is still listed.
  for (const auto& s : shown)
    legend.entries.push_back({s.channel->id.text(), s.channel->name, hex(rgb_of(s.channel->color))});
  legend.note = fmt::format(
      "x: bars {}-{} (numbers on top, strong lines = bars, faint = beats); y: pitch {}..{} with a line under "
      "every C; "
      "brighter = louder; lanes at the bottom = step rows",
      first, last, pitch_text(std::clamp(low, 0, 127)), pitch_text(std::min(high, 127)));
  return {canvas.png(), std::move(legend)};
}

std::pair<std::string, Legend> playlist(const model::Project& project, std::uint32_t width_in,
                                        std::uint32_t height_in) {
  Canvas canvas(width_in, height_in);
  const std::int64_t width = canvas.width();
  const std::int64_t height = canvas.height();
  const auto& clips = project.playlist.clips;
  std::int64_t song_end = 0;
  for (const auto& c : clips) song_end = std::max(song_end, c.start + c.length);
  const std::int64_t bar_ticks = static_cast<std::int64_t>(project.meter.numerator) *
                                 (3840 / std::max<std::int64_t>(project.meter.denominator, 1));
  const std::int64_t bt = std::max<std::int64_t>(bar_ticks, 1);
  // Rounds up to whole bars and shows at least 4: in 4/4 a song ending at tick 15361 needs 5 bars,
  // and an empty one gets 4.
  const std::int64_t bars = std::max<std::int64_t>((song_end + bt - 1) / bt, 4);
  // Tracks without clips get no row. The stored index keeps the original track number for the
  // label, so rows may read 1, 4, 7.
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < project.playlist.tracks.size(); ++i)
    if (std::any_of(clips.begin(), clips.end(), [i](const model::PatternClip& c) { return c.track == i; }))
      used.push_back(i);
  const std::int64_t N = static_cast<std::int64_t>(used.size());
  auto [P, T] = time_grid(canvas, project.meter.numerator, project.meter.denominator, 1,
                          static_cast<std::uint32_t>(std::min<std::int64_t>(bars, UINT32_MAX)), false);
  const std::int64_t j_raw = (height - 14) / std::max<std::int64_t>(N, 1);
  // Rows share the height below y 14 but stay within 8..48 pixels: 3 tracks on height 500 would
  // get 162 each and are held at 48.
  const std::int64_t J = std::clamp<std::int64_t>(j_raw, 8, 48);
  for (std::int64_t n = 0; n < N; ++n) {
    const std::size_t i = used[static_cast<std::size_t>(n)];
    canvas.text(2, 14 + n * J + J / 2 - 2, std::to_string(i + 1), kLabel);
    canvas.fill(30, 14 + (n + 1) * J - 1, width, 14 + (n + 1) * J, kLaneLine);
    const float f = project.playlist.tracks[i].mute ? 0.35f : 0.85f;
    for (const auto& c : clips) {
      if (c.track != i) continue;
      auto idx = project.pattern_index(c.pattern);
      // The colour follows the pattern's position in the project, as in the legend below, and
      // repeats after 8 patterns. A clip whose pattern is not found takes the first colour.
      const Rgb color = scale(kPalette[idx ? *idx % 8 : 0], f);
      const std::int64_t x0 = c.start * P / T;
      const std::int64_t x1 = (c.start + c.length) * P / T;
      const std::int64_t y0 = 15 + n * J;
      const std::int64_t y1 = 12 + (n + 1) * J;
      canvas.fill(31 + x0, y0, std::max(29 + x1, 32 + x0), y1, color);
      const model::Pattern* pat = project.pattern(c.pattern);
      // A clip without a pattern uses its own length, so it gets no repeat ticks. The minimum of 1
      // keeps the loop below advancing.
      const std::int64_t L =
          std::max<std::int64_t>(pat ? static_cast<std::int64_t>(pat->length_bars) * bar_ticks : c.length, 1);
      const Rgb dark = scale(color, 0.6f);
      // Starts one pattern length in, because the clip's own left edge is the first start: a 4-bar
      // clip of a 1-bar pattern gets 3 ticks.
      for (std::int64_t t = c.start + L; t < c.start + c.length; t += L) {
        const std::int64_t x = 30 + t * P / T;
        canvas.fill(x, y0, x + 1, y1, dark);
      }
      if (j_raw > 8 && x1 - x0 > 14) canvas.text(x0 + 33, 17 + n * J, c.pattern.text(), kClipLabel);
    }
  }
  Legend legend;
  for (std::size_t k = 0; k < project.patterns.size(); ++k) {
    const auto& p = *project.patterns[k];
    if (std::none_of(clips.begin(), clips.end(),
                     [&](const model::PatternClip& c) { return c.pattern == p.id; }))
      continue;
    legend.entries.push_back({p.id.text(), p.name, hex(kPalette[k % 8])});
  }
  legend.note = fmt::format(
      "x: bars 1-{} (numbers on top); rows: playlist tracks (number at the left); a darker tick inside a "
      "clip = the "
      "pattern starts over; dim = muted track",
      bars);
  return {canvas.png(), std::move(legend)};
}

}  // namespace tavrin::agent::raster
