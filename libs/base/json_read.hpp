// JSON reading: text to an order-keeping JSON tree, and the typed reader framework that turns tree
// values into our records with the standard decoding messages ("invalid type: integer `5`, expected
// a string", "missing field `name`", ...).
//
// Any thread; no shared state. Nothing here throws: every failure is a value whose message() is the
// text callers show or wrap.
//
// Typical record reader:
//
//   ReadStatus read_meter(const Json& v, Meter& m) {
//     return read_record(v, {.expecting = "struct Meter"},
//                        {Field::required("numerator", m.numerator),
//                         Field::required("denominator", m.denominator)});
//   }
//
// Fields that are absent keep the value the caller put in before the read (the default). A reader of
// a value with its own text parse (a colour, a key) reads the string with read_str and returns the
// parse's own error text as JsonReadError(text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::base {

// The JSON tree used everywhere: objects keep their members in insertion (file) order.
using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------------
// Parsing text

// What happens to a key that appears twice in one object.
enum class DuplicateKeys {
  // One member, at the position of the first occurrence, with the value of the last (the document rule).
  merge,
  // Every member is kept, in order, the repeated ones too. Lookups by key (find, at, []) then see the
  // first one; the typed readers see all of them and refuse a repeated known field with
  // "duplicate field `{}`". For readers whose records refuse repeated fields (some tool arguments).
  keep,
};

struct ParseOptions {
  // Deepest nesting of arrays and objects accepted; deeper text fails with "recursion limit exceeded".
  std::size_t max_depth = 128;
  DuplicateKeys duplicates = DuplicateKeys::merge;
};

// A fault in JSON text: a short description and the 1-based line and the column (bytes read on that
// line) where it was found.
struct JsonParseError {
  std::string description;  // e.g. "EOF while parsing a value", "trailing characters"
  std::size_t line = 1;
  std::size_t column = 0;
  // "{description} at line {line} column {column}"
  std::string message() const;
};

// Parses one JSON value; only white space (space, tab, line feed, carriage return) may follow it.
// Strings must be valid UTF-8. Numbers: a non-negative integer that fits 64 bits becomes an unsigned
// integer, a negative one that fits becomes a signed integer, anything else (fraction, exponent, larger
// magnitude, and "-0") a 64-bit float; a number too large for a 64-bit float fails. A UTF-8 byte order
// mark before the value is skipped.
std::expected<Json, JsonParseError> parse_json(std::string_view text, const ParseOptions& options = {});

// One member of a top-level object, read without building the rest of the document (the other members'
// values are checked as JSON text but not kept).
struct MemberPeek {
  bool root_is_object = false;  // false: the text holds some other JSON value
  std::optional<Json> value;    // the member's value (when repeated: the last one, or the first with keep)
  std::size_t occurrences = 0;  // how many times the key stands in the top-level object
};
std::expected<MemberPeek, JsonParseError> peek_json_member(std::string_view text, std::string_view key,
                                                           const ParseOptions& options = {});

// ---------------------------------------------------------------------------------------------------
// Errors of the typed reader

class JsonReadError {
 public:
  JsonReadError() = default;
  explicit JsonReadError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }
  // The same error with "{context}: " in front, for readers whose messages name where they failed.
  JsonReadError in(std::string_view context) const;

 private:
  std::string text_;
};

using ReadStatus = std::expected<void, JsonReadError>;
template <class T>
using ReadResult = std::expected<T, JsonReadError>;

// How a found value is named in messages: "null", "boolean `true`", "integer `5`", "floating point
// `4.5`" (a whole float keeps ".0"), "string \"x\"" (the diagnostic form of the text), "sequence", "map".
std::string describe(const Json& value);

// A list of accepted names: "`a`" for one, "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
std::string one_of(std::span<const std::string_view> names);

// "invalid type: {describe(found)}, expected {expected}"
JsonReadError invalid_type(const Json& found, std::string_view expected);
// "invalid type: {found}, expected {expected}" with the description given as text (e.g. "unit variant").
JsonReadError invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: {describe(found)}, expected {expected}"
JsonReadError invalid_value(const Json& found, std::string_view expected);
JsonReadError invalid_value_text(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}"
JsonReadError invalid_length(std::size_t length, std::string_view expected);
// "missing field `{key}`"
JsonReadError missing_field(std::string_view key);
// "duplicate field `{key}`"
JsonReadError duplicate_field(std::string_view key);
// "unknown field `{key}`, expected {one_of}" or "unknown field `{key}`, there are no fields"
JsonReadError unknown_field(std::string_view key, std::span<const std::string_view> expected);
// "unknown variant `{name}`, expected {one_of}" or "unknown variant `{name}`, there are no variants"
JsonReadError unknown_variant(std::string_view name, std::span<const std::string_view> expected);

// The message cut before the first ", expected one of" (the whole message when it does not occur), as
// tool argument errors show it.
std::string_view cut_before_one_of(std::string_view message);

// ---------------------------------------------------------------------------------------------------
// Single values

// A JSON true or false; otherwise invalid type, expecting "a boolean".
ReadResult<bool> read_bool(const Json& v);
// A JSON string; otherwise invalid type, expecting "a string". The view refers into `v`.
ReadResult<std::string_view> read_str(const Json& v);
ReadResult<std::string> read_string(const Json& v);

// Integers: a JSON integer within the range of T; an integer out of range fails with invalid value
// ("integer `{}`"), a float or any other kind with invalid type; `name` is what the messages expect
// ("u8", "usize", "i64", ...).
template <class T>
ReadResult<T> read_integer(const Json& v, std::string_view name);
ReadResult<std::uint8_t> read_u8(const Json& v);
ReadResult<std::uint16_t> read_u16(const Json& v);
ReadResult<std::uint32_t> read_u32(const Json& v);
ReadResult<std::uint64_t> read_u64(const Json& v);
ReadResult<std::size_t> read_usize(const Json& v);  // indexes: "usize" in messages
ReadResult<std::int32_t> read_i32(const Json& v);
ReadResult<std::int64_t> read_i64(const Json& v);

// Any JSON number, converted to the nearest value of the width (an integer directly, not through a
// 64-bit float; a value beyond the 32-bit range becomes infinite, as the conversion gives). Anything
// else, null included, fails with invalid type expecting "f32" / "f64".
ReadResult<float> read_f32(const Json& v);
ReadResult<double> read_f64(const Json& v);

// Null gives none; any other value is read by `reader` (a callable (const Json&) -> ReadResult<T>).
template <class F>
auto read_optional(const Json& v, F&& reader)
    -> ReadResult<std::optional<typename std::invoke_result_t<F&, const Json&>::value_type>>;

// A JSON array (otherwise invalid type, expecting "a sequence"); `each(element, index)` returns
// ReadStatus; the first failing element ends the read.
template <class F>
ReadStatus read_seq_each(const Json& v, F&& each);
// A JSON array read into a vector, each element by `reader` ((const Json&) -> ReadResult<T>).
template <class F>
auto read_seq(const Json& v, F&& reader)
    -> ReadResult<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>>;
// A JSON object (otherwise invalid type, expecting `expecting`, "a map" by default); `each(key, value)`
// returns ReadStatus, members in their order.
template <class F>
ReadStatus read_map_each(const Json& v, F&& each, std::string_view expecting = "a map");

// Typed reading by C++ type: JsonRead<T>::read(const Json&) -> ReadResult<T>. Provided for bool,
// std::string, the fixed-width integers (named u8 ... u64, i8 ... i64), float (f32), double (f64),
// Json (any value, copied), std::optional<T>, std::vector<T> and std::map<std::string, T>. Records
// may add their own specialisations. Note that std::size_t is std::uint64_t here: read indexes with
// read_usize to get the "usize" messages.
template <class T>
struct JsonRead;

template <class T>
ReadResult<T> read(const Json& v) {
  return JsonRead<T>::read(v);
}

// ---------------------------------------------------------------------------------------------------
// Enumerations given by name (externally tagged)

// A variant given as a string naming it, or as an object with exactly one member whose key names it.
struct VariantValue {
  std::size_t index = 0;        // position of the name in the list
  const Json* value = nullptr;  // the member's value in the object form; null for the string form
};

// String: its text must be one of `names` (else unknown variant). Object with exactly one member: the
// key likewise (an object with no member or several: invalid value, "map" expecting "map with a single
// key"). Anything else: invalid type expecting "string or map".
ReadResult<VariantValue> read_variant(const Json& v, std::span<const std::string_view> names);

// What a unit variant accepts as the member value of the object form.
enum class UnitForm { null_only, null_or_empty_map };

// Checks the value of a unit variant: none (string form), null, or {} when allowed; otherwise invalid
// type expecting "unit".
ReadStatus read_unit(const Json* value, UnitForm form = UnitForm::null_only);

// An enumeration of unit variants: read_variant followed by read_unit. Gives the index of the name.
ReadResult<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                          UnitForm form = UnitForm::null_only);

// ---------------------------------------------------------------------------------------------------
// Records

// When a field may be absent.
enum class Need : std::uint8_t {
  required,            // absent: "missing field"; a positional array must reach it
  optional,            // absent: the default stays, in both forms
  optional_in_object,  // absent from an object: the default stays; a positional array must reach it
};

// One field of a record: its key, when it may be absent, and how its value is read. The read callable
// is copied into the field (at most four pointers' worth of captures, trivially copyable), so a Field
// may outlive the expression that made it as long as what the callable refers to lives.
class Field {
 public:
  static constexpr std::size_t kCapacity = 4 * sizeof(void*);

  // `read` is a callable (const Json&) -> ReadStatus that stores the value where it belongs.
  template <class F>
  Field(std::string_view key, Need need, F read) : key_(key), need_(need) {
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                  "a field reader must capture only references or pointers");
    static_assert(sizeof(F) <= kCapacity && alignof(F) <= alignof(std::max_align_t),
                  "a field reader may capture at most four references");
    std::memcpy(static_cast<void*>(storage_), static_cast<const void*>(&read), sizeof(F));
    call_ = [](const void* storage, const Json& v) -> ReadStatus {
      return (*static_cast<const F*>(storage))(v);
    };
  }

  // The value read by JsonRead<T> into `dst`.
  template <class T>
  static Field required(std::string_view key, T& dst) {
    return Field(key, Need::required, [&dst](const Json& v) { return assign(dst, JsonRead<T>::read(v)); });
  }
  template <class T>
  static Field optional(std::string_view key, T& dst) {
    return Field(key, Need::optional, [&dst](const Json& v) { return assign(dst, JsonRead<T>::read(v)); });
  }
  // The value read by `reader` ((const Json&) -> ReadResult<U>, U assignable to T) into `dst`.
  template <class T, class R>
  static Field required(std::string_view key, T& dst, R reader) {
    return Field(key, Need::required, [&dst, reader](const Json& v) { return assign(dst, reader(v)); });
  }
  template <class T, class R>
  static Field optional(std::string_view key, T& dst, R reader) {
    return Field(key, Need::optional, [&dst, reader](const Json& v) { return assign(dst, reader(v)); });
  }
  template <class T>
  static Field with_need(std::string_view key, Need need, T& dst) {
    return Field(key, need, [&dst](const Json& v) { return assign(dst, JsonRead<T>::read(v)); });
  }

  std::string_view key() const { return key_; }
  Need need() const { return need_; }
  ReadStatus read(const Json& v) const { return call_(storage_, v); }

 private:
  template <class T, class U>
  static ReadStatus assign(T& dst, ReadResult<U>&& r) {
    if (!r) return std::unexpected(std::move(r.error()));
    dst = std::move(*r);
    return {};
  }

  std::string_view key_;
  Need need_;
  alignas(std::max_align_t) unsigned char storage_[kCapacity];
  ReadStatus (*call_)(const void*, const Json&);
};

enum class UnknownFields { skip, refuse };

// What a positional array longer than the record says: "fewer elements in array" (a record read
// directly) or "{n} elements in sequence" (the fields of a tagged variant).
enum class ExtraElements { fewer_elements_in_array, elements_in_sequence };

struct RecordSpec {
  // How messages name the record: "struct Meter", "struct variant ParamTarget::Effect". The positional
  // form's short-array message adds " with {field count} elements".
  std::string_view expecting;
  UnknownFields unknown = UnknownFields::skip;
  ExtraElements extra = ExtraElements::fewer_elements_in_array;
};

// Reads a record given as an object or as a positional array (any other kind: invalid type expecting
// `spec.expecting`).
//  Object: members in their order; a known key's value is read when met (the first failure ends the
//  read); a known key met twice fails with "duplicate field"; an unknown key is skipped, or refused with
//  "unknown field `{}`, expected {one_of(all keys)}". Then absent fields are checked in field order:
//  the first required one fails with "missing field".
//  Array: element i is field i; an array that ends before a required field fails with
//  "invalid length {array length}, expected {expecting} with {n} elements"; elements after the last
//  field fail with "invalid length {array length}, expected fewer elements in array" (or
//  "{n} elements in sequence", see ExtraElements).
// At most 64 fields.
ReadStatus read_record(const Json& v, const RecordSpec& spec, std::span<const Field> fields);
inline ReadStatus read_record(const Json& v, const RecordSpec& spec, std::initializer_list<Field> fields) {
  return read_record(v, spec, std::span<const Field>(fields.begin(), fields.size()));
}

// ---------------------------------------------------------------------------------------------------
// Internally tagged enumerations ({"type": "sampler", ...} or ["sampler", ...])

struct TagSpec {
  std::string_view tag = "type";
  // Names the enumeration when the value is neither an object nor an array:
  // "internally tagged enum Instrument".
  std::string_view expecting;
  std::span<const std::string_view> variants;
  // Also accept the variant's number (a non-negative integer) as the tag; a number out of range fails
  // with invalid value expecting "variant index 0 <= i < {n}".
  bool accept_index = false;
};

// Where a tagged value was found: the variant and the container holding the variant's own fields.
struct TaggedContent {
  std::size_t variant = 0;
  const Json* container = nullptr;  // the object (tag members skipped) or the array (first element skipped)
  std::string_view tag;
};

// Finds and judges the tag. Object: the members with the tag key are judged in order when met (not a
// string: invalid type expecting "variant identifier"; an unknown name: unknown variant; a second tag
// member: duplicate field); no tag member: missing field. Array: the first element is the tag; an empty
// array: missing field. Other values: invalid type expecting `spec.expecting`.
ReadResult<TaggedContent> read_tag(const Json& v, const TagSpec& spec);

// Reads the variant's fields from what read_tag found, by the rules of read_record (without the tag).
// Variant records normally use ExtraElements::elements_in_sequence.
ReadStatus read_record(const TaggedContent& content, const RecordSpec& spec, std::span<const Field> fields);
inline ReadStatus read_record(const TaggedContent& content, const RecordSpec& spec,
                              std::initializer_list<Field> fields) {
  return read_record(content, spec, std::span<const Field>(fields.begin(), fields.size()));
}

// ---------------------------------------------------------------------------------------------------
// Template definitions

namespace json_detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, unsigned long long>)
    return "u64";
  else if constexpr (std::is_same_v<T, long long>)
    return "i64";
  else
    return "integer";
}
}  // namespace json_detail

template <class T>
ReadResult<T> read_integer(const Json& v, std::string_view name) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (v.is_number_unsigned()) {
    auto u = v.get_ref<const Json::number_unsigned_t&>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(invalid_value(v, name));
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get_ref<const Json::number_integer_t&>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(v, name));
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(invalid_value(v, name));
    }
    return static_cast<T>(i);
  }
  return std::unexpected(invalid_type(v, name));
}

template <class F>
auto read_optional(const Json& v, F&& reader)
    -> ReadResult<std::optional<typename std::invoke_result_t<F&, const Json&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Json&>::value_type;
  if (v.is_null()) return std::optional<T>();
  auto r = reader(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

template <class F>
ReadStatus read_seq_each(const Json& v, F&& each) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::size_t i = 0;
  for (const auto& e : v) {
    ReadStatus s = each(e, i);
    if (!s) return s;
    ++i;
  }
  return {};
}

template <class F>
auto read_seq(const Json& v, F&& reader)
    -> ReadResult<std::vector<typename std::invoke_result_t<F&, const Json&>::value_type>> {
  using T = typename std::invoke_result_t<F&, const Json&>::value_type;
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = reader(e);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

template <class F>
ReadStatus read_map_each(const Json& v, F&& each, std::string_view expecting) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, expecting));
  for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
    ReadStatus s = each(key, value);
    if (!s) return s;
  }
  return {};
}

template <>
struct JsonRead<bool> {
  static ReadResult<bool> read(const Json& v) { return read_bool(v); }
};
template <>
struct JsonRead<std::string> {
  static ReadResult<std::string> read(const Json& v) { return read_string(v); }
};
template <>
struct JsonRead<float> {
  static ReadResult<float> read(const Json& v) { return read_f32(v); }
};
template <>
struct JsonRead<double> {
  static ReadResult<double> read(const Json& v) { return read_f64(v); }
};
template <>
struct JsonRead<Json> {
  static ReadResult<Json> read(const Json& v) { return v; }
};
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct JsonRead<T> {
  static ReadResult<T> read(const Json& v) { return read_integer<T>(v, json_detail::int_name<T>()); }
};
template <class T>
struct JsonRead<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Json& v) { return read_optional(v, &JsonRead<T>::read); }
};
template <class T>
struct JsonRead<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Json& v) { return read_seq(v, &JsonRead<T>::read); }
};
template <class T>
struct JsonRead<std::map<std::string, T>> {
  static ReadResult<std::map<std::string, T>> read(const Json& v) {
    std::map<std::string, T> out;
    auto s = read_map_each(v, [&](const std::string& key, const Json& value) -> ReadStatus {
      auto r = JsonRead<T>::read(value);
      if (!r) return std::unexpected(std::move(r.error()));
      out.insert_or_assign(key, std::move(*r));
      return {};
    });
    if (!s) return std::unexpected(std::move(s.error()));
    return out;
  }
};

}  // namespace tavrin::base
