// Identifiers of the song's objects (channels, patterns, playlist clips, effect slots, notes) and the
// per-kind counters that issue them. Any thread; plain values.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::model {

namespace detail {
// Reads "<prefix><digits>" where the digits may carry one leading "+" and must fit in 64 bits.
std::optional<std::uint64_t> id_number(std::string_view text, std::string_view prefix) noexcept;
// "<type>(\"<text>\")" with the text in its diagnostic (escaped) form.
std::string id_debug_text(std::string_view type_name, std::string_view text);
}  // namespace detail

// A text identifier of one kind. Identifiers issued by the counters read "<prefix><number>"; those read
// from files or tool arguments are taken verbatim and only compared. Equality and order are those of
// the texts, byte by byte ("ch10" sorts before "ch2").
template <class Tag>
class TextId {
 public:
  TextId() = default;
  explicit TextId(std::string text) : text_(std::move(text)) {}
  explicit TextId(std::string_view text) : text_(text) {}
  explicit TextId(const char* text) : text_(text) {}

  // Makes the identifier the counters would issue for `number`.
  static TextId from_number(std::uint64_t number) {
    return TextId(std::string(Tag::prefix) + std::to_string(number));
  }

  const std::string& text() const noexcept { return text_; }
  // The display form: the text unchanged.
  const std::string& str() const noexcept { return text_; }
  operator std::string_view() const noexcept { return text_; }

  // The number after the kind's prefix, or none (see detail::id_number).
  std::optional<std::uint64_t> number() const noexcept { return detail::id_number(text_, Tag::prefix); }

  // The diagnostic form, e.g. ChannelId("ch3").
  std::string debug_text() const { return detail::id_debug_text(Tag::type_name, text_); }

  friend bool operator==(const TextId&, const TextId&) = default;
  friend std::strong_ordering operator<=>(const TextId& a, const TextId& b) noexcept {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  std::string text_;
};

struct ChannelIdTag {
  static constexpr std::string_view prefix = "ch";
  static constexpr std::string_view type_name = "ChannelId";
};
struct PatternIdTag {
  static constexpr std::string_view prefix = "p";
  static constexpr std::string_view type_name = "PatternId";
};
struct ClipIdTag {
  static constexpr std::string_view prefix = "clip";
  static constexpr std::string_view type_name = "ClipId";
};
struct EffectIdTag {
  static constexpr std::string_view prefix = "fx";
  static constexpr std::string_view type_name = "EffectId";
};

using ChannelId = TextId<ChannelIdTag>;  // "ch3"
using PatternId = TextId<PatternIdTag>;  // "p1"
using ClipId = TextId<ClipIdTag>;        // "clip12"; pattern and automation clips share one counter
using EffectId = TextId<EffectIdTag>;    // "fx4"

// A note's identifier, unique within the whole document. Displays as "n42".
struct NoteId {
  std::uint64_t value = 0;

  constexpr NoteId() = default;
  constexpr explicit NoteId(std::uint64_t v) : value(v) {}

  std::string str() const { return "n" + std::to_string(value); }

  friend constexpr bool operator==(NoteId, NoteId) = default;
  friend constexpr auto operator<=>(NoteId, NoteId) = default;
};

// The next number of each identifier kind. Saved with the document, so an identifier once issued is
// never issued again in that document. A counter that has reached the largest 64-bit number stays there.
struct IdCounters {
  std::uint64_t channel = 1;
  std::uint64_t pattern = 1;
  std::uint64_t clip = 1;
  std::uint64_t effect = 1;
  std::uint64_t note = 1;

  // Each returns an identifier with the counter's current number and then adds 1 to that counter.
  ChannelId issue_channel();
  PatternId issue_pattern();
  ClipId issue_clip();  // for pattern clips and automation clips alike
  EffectId issue_effect();
  NoteId issue_note();

  friend bool operator==(const IdCounters&, const IdCounters&) = default;
};

}  // namespace tavrin::model

template <class Tag>
struct std::hash<tavrin::model::TextId<Tag>> {
  std::size_t operator()(const tavrin::model::TextId<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.text());
  }
};
template <>
struct std::hash<tavrin::model::NoteId> {
  std::size_t operator()(tavrin::model::NoteId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
