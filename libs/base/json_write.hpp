// JSON writing: a streaming writer for files whose exact bytes matter (project files, presets, settings)
// and the text form of JSON trees.
//
// Number forms: integers in plain decimal; floats as the shortest text that reads back to the same
// value at their own width (a 32-bit 0.1 is written 0.1), laid out in plain decimal for ordinary
// magnitudes with a whole value keeping ".0" (2.0, -30.0, 100.0), and as d.ddde±x for very large or
// small ones (1e20, 1.5e-7). Strings: UTF-8 as it is; the quotation mark and backslash escaped; control
// characters as \b \f \n \r \t or \u00xx; bytes that are not valid UTF-8 become U+FFFD.
//
// Any thread; a writer belongs to one thread at a time.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavrin::base {

using Json = nlohmann::ordered_json;

enum class JsonStyle {
  compact,  // no spaces or line breaks between tokens
  pretty,   // two spaces per level, one member or element per line, ": " after keys; {} and [] when empty
};

// What the streaming writer refused.
struct JsonWriteError {
  std::string text;
  const std::string& message() const { return text; }
};

// Appends the JSON number text of a float (finite only; non-finite values are the caller's to refuse).
void append_json_f32(std::string& out, float v);
void append_json_f64(std::string& out, double v);
// Appends a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);

// Writes JSON into a caller's buffer, token by token, keys in the order the caller writes them.
//
//   JsonWriter w(out);
//   w.begin_object();
//   w.key("numerator").integer(m.numerator);
//   w.key("pan").f32(c.pan);
//   w.end_object();
//   if (auto done = w.finish(); !done) ... done.error().message()
//
// A value that has no JSON form (a float that is not finite) or a misplaced token puts the writer in
// error: writing continues harmlessly, and finish() reports the first fault, naming where it was
// ("mixer.tracks[2].fader_db"). Callers discard the buffer then, so a bad file is never produced.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::compact);

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's key; the value must follow.
  JsonWriter& key(std::string_view k);

  JsonWriter& null();
  JsonWriter& boolean(bool v);
  JsonWriter& string(std::string_view v);
  template <std::integral T>
  requires(!std::same_as<T, bool>) JsonWriter& integer(T v) {
    if constexpr (std::is_signed_v<T>)
      return signed_integer(static_cast<std::int64_t>(v));
    else
      return unsigned_integer(static_cast<std::uint64_t>(v));
  }
  // A 32-bit float from its 32-bit value; a 64-bit float from its 64-bit value. The other width does
  // not convert silently: a widened 0.1f would be written 0.10000000149011612.
  JsonWriter& f32(float v);
  JsonWriter& f64(double v);
  JsonWriter& f32(double v) = delete;
  JsonWriter& f64(float v) = delete;
  // key(k) and its value in one step: the same bytes, cheaper for the many small members of a large
  // document. Integers, bool and text (a string literal is text, never a bool).
  template <std::integral T>
  JsonWriter& member(std::string_view k, T v) {
    if constexpr (std::same_as<T, bool>)
      return bool_member(k, v);
    else if constexpr (std::is_signed_v<T>)
      return signed_member(k, static_cast<std::int64_t>(v));
    else
      return unsigned_member(k, static_cast<std::uint64_t>(v));
  }
  JsonWriter& member(std::string_view k, std::string_view v);
  // A whole JSON tree (members in their stored order; a float as f64).
  JsonWriter& json(const Json& v);
  // One value that another compact writer already wrote whole, copied as it is (a record kept from an
  // earlier save). Only for compact output: the text is not indented again.
  JsonWriter& written_value(std::string_view text);

  // Lenient mode writes a non-finite float as null instead of failing (the form of JSON replies).
  void set_lenient(bool lenient) { lenient_ = lenient; }
  // json() writes object members in ascending byte order of their keys instead of their stored order.
  void set_sorted_keys(bool sorted) { sorted_keys_ = sorted; }

  // Hands the text over piece by piece: whenever an object or array closes with at least `at` bytes in
  // the buffer, `sink` is called with the buffer and must take its bytes, leaving it empty (it may leave
  // room in it). The buffer then holds only what follows. Faults name their place as before.
  void set_spill(std::size_t at, std::function<void(std::string&)> sink) {
    spill_at_ = at;
    spill_ = std::move(sink);
  }

  bool ok() const { return !failed_; }
  // The first fault, or, when all went well, a check that every object and array was closed.
  std::expected<void, JsonWriteError> finish() const;

 private:
  struct Level {
    bool object = false;
    bool has_items = false;
    bool expect_value = false;  // a key was written, its value is due
    std::size_t index = 0;      // arrays: the next element's index
    // Objects: where the last key's text (as written, between its quotes) sits in the output, for fault
    // messages. The output only grows while the writer works, so the place stays valid.
    std::size_t key_at = 0;
    std::size_t key_len = 0;
  };

  // key_at of a key whose text was handed over: the key is kept in saved_keys_ at the level's depth.
  static constexpr std::size_t kSavedKey = static_cast<std::size_t>(-1);

  Level& top() { return stack_[depth_ - 1]; }
  void maybe_spill() {
    if (spill_at_ != 0 && out_.size() >= spill_at_) [[unlikely]]
      spill();
  }
  void spill();
  const Level& top() const { return stack_[depth_ - 1]; }
  void push(bool object);
  JsonWriter& signed_integer(std::int64_t v);
  JsonWriter& signed_member(std::string_view k, std::int64_t v);
  JsonWriter& unsigned_member(std::string_view k, std::uint64_t v);
  JsonWriter& bool_member(std::string_view k, bool v);
  // Writes `,"k":` and a value of at most `most` bytes from `value(char*)` in one piece; false (nothing
  // written) when the key or the writer's state needs the general path.
  template <class F>
  bool try_member(std::string_view k, std::size_t most, F&& value);
  JsonWriter& unsigned_integer(std::uint64_t v);
  // Separator and indentation before a value; false when a value is not allowed here.
  bool before_value();
  void after_value();
  void newline_indent(std::size_t depth);
  void fail(std::string what);
  std::string path() const;
  // The last key of an object level, as it was given.
  std::string written_key(const Level& level) const;

  std::string& out_;
  JsonStyle style_;
  bool lenient_ = false;
  bool sorted_keys_ = false;
  bool failed_ = false;
  bool root_written_ = false;
  std::string error_;
  std::vector<Level> stack_;  // the open objects and arrays are the first depth_ levels
  std::vector<std::string> saved_keys_;
  std::size_t spill_at_ = 0;
  std::function<void(std::string&)> spill_;
  std::size_t depth_ = 0;
};

enum class KeyOrder { stored, sorted };

// Text of a JSON tree with the writer's number and string forms; a float that is not finite is
// written as null. Used for replies and other texts where a tree is shown. KeyOrder::sorted writes
// every object's members in ascending byte order of their keys (the command-line tool's output).
std::string json_text(const Json& v, JsonStyle style = JsonStyle::compact, KeyOrder order = KeyOrder::stored);

// A float as a JSON tree value: the value widened to 64 bits, or null when it is not finite.
Json json_float(double v);

}  // namespace tavrin::base
