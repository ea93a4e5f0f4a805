// The note menu's batch edits, chopping and selection rules as pure functions over a row's notes. Each
// gives what the piano roll sends as one undo step through its edit functions (note edits for an update,
// or ids to remove and notes to add for a replace) and the status text of the result.
//
// Threads: pure; the window's thread in practice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "piano_roll/tools/notes.hpp"
#include "piano_roll/tools/outcome.hpp"

namespace tavrin::app::piano_roll::batch {

// A batch edit of the note menu; `value` is the velocity (SetVelocity), the factor in thousandths
// (ScaleVelocity) or the length in ticks (SetLength).
struct BatchOp {
  enum class Kind : std::uint8_t {
    SetVelocity,
    ScaleVelocity,
    RampUp,
    RampDown,
    Legato,
    Staccato,
    SetLength,
    Flip,
    Reverse
  };
  Kind kind = Kind::SetVelocity;
  std::int64_t value = 0;
  friend bool operator==(const BatchOp&, const BatchOp&) = default;
};

// The undo label that the status texts repeat: "设置力度", "缩放力度", "渐强", "渐弱", "连奏", "断奏",
// "设置长度", "翻转", "反转".
std::string_view batch_label(BatchOp op);

// One edit (the one changed field) per note whose value changes; `length` is the pattern's length.
std::vector<NoteEdit> batch_edits(BatchOp op, std::span<const Note> notes, Ticks length);

// "{label} · {n} 个音符" when applied, "{label}：没有需要改变的音符" when nothing changed, none when refused.
std::optional<std::string> batch_status(BatchOp op, Outcome outcome, std::size_t count);

// Chopping into pieces of `piece` ticks (at least 1): every note longer than a piece is removed and
// replaced by pieces that keep its pitch, velocity and slide. One replace labelled "切碎".
struct ChopPlan {
  std::vector<NoteId> remove;
  std::vector<NoteSpec> specs;
};
inline constexpr std::string_view kChopLabel = "切碎";
ChopPlan chop(std::span<const Note> notes, Ticks piece);
// "切碎：{} 个音符" with the new notes, "没有比切碎长度更长的音符", none when refused.
std::optional<std::string> chop_status(Outcome outcome, std::size_t count);

// Selection rules; `value` is the bar index from 0 for Bar.
enum class SelectRule : std::uint8_t { All, Invert, SamePitch, VelocityRange, SelectionBars, Bar };
// The new selection from all the row's notes and the current selection (rules that read the selection
// give nothing without one). `bar` is the bar length in ticks (`Meter::bar_ticks`).
Selection pick(SelectRule rule, std::uint64_t value, std::span<const Note> row, const Selection& selection,
               Ticks bar);
// "已选 {} 个音符", or "没有选中音符" for an empty selection.
std::string selection_status(std::size_t count);

}  // namespace tavrin::app::piano_roll::batch
