/*
 * Turns JSON text into a tree, and tree values into typed C++ values, with readable messages for
 * failures. Parsing runs on nlohmann's event parser: a builder takes the events, and after a
 * failure its recorded state is turned into a description, line and column. The readers work on a
 * finished tree; they check a value's type and return either the result or an error made by the
 * message functions. Tagged records take two steps: read_tag picks the variant, and read_record
 * then reads the same container with the tag left out.
 */
#include "base/json_read.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::base {

// ---------------------------------------------------------------------------------------------------
// Parsing

std::string JsonParseError::message() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Builds the tree from the parser's events, keeping member order, merging or keeping repeated keys,
// and stopping at the nesting limit.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  // The root and options are held by reference and the filter key as a view, so what the caller
  // passes must outlive the builder.
  TreeBuilder(Json& root, const ParseOptions& options) : root_(root), options_(options) {}
  // Builds only the member `key` of a top-level object; other members' values are skipped.
  TreeBuilder(Json& root, const ParseOptions& options, std::string_view key)
      : root_(root), options_(options), filter_(key), filtering_(true) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override {
    // Only negative numbers arrive here; "-0" is not an integer but the float -0.0.
    if (v == 0) return put(Json(-0.0));
    return put(Json(v));
  }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // never produced by JSON text

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (skipping_) return true;
    // One entry on the stack means that the key belongs to the top-level object; in a root array,
    // an object would sit deeper. Keys nested inside the kept member are therefore not filtered.
    if (filtering_ && stack_.size() == 1) {
      if (k != filter_) {
        // Skipping lasts until this member's value ends. With the filter "k",
        // {"x":{"a":[1]},"k":2} starts skipping at "x", reaches depth 1 at the brace and 2 at the
        // bracket, and is back at 0 before "k", which is kept.
        skipping_ = true;
        skip_depth_ = 0;
        return true;
      }
      ++occurrences_;
    }
    auto& obj = stack_.back()->get_ref<Json::object_t&>();
    // Either way slot_ points at the member whose value comes next, and place fills it before
    // another key can make the vector move its elements. {"a":1,"b":2,"a":3} gives three members
    // with keep, and otherwise a = 3, b = 2.
    if (options_.duplicates == DuplicateKeys::keep) {
      // ordered_map is a vector of pairs: appending directly keeps a repeated key as its own member.
      obj.Json::object_t::Container::emplace_back(std::move(k), Json());
      slot_ = &obj.back().second;
    } else {
      slot_ = &obj[std::move(k)];  // first position, value replaced by the last occurrence
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_position_ = position;
    error_id_ = ex.id;
    error_what_ = ex.what();
    return false;
  }

  // Results for the caller.
  std::size_t occurrences() const { return occurrences_; }
  bool depth_exceeded() const { return depth_exceeded_; }
  std::size_t error_position() const { return error_position_; }
  int error_id() const { return error_id_; }
  const std::string& error_what() const { return error_what_; }
  // After a failure the stack still shows where the parse stood, which lets describe_parse_error
  // tell a list from an object, and an empty list from one with elements.
  bool inside_array() const { return !stack_.empty() && stack_.back()->is_array(); }
  bool inside_nonempty_array() const { return inside_array() && !stack_.back()->empty(); }
  bool inside_object() const { return !stack_.empty() && stack_.back()->is_object(); }

 private:
  Json* place(Json&& v) {
    // Returns where the value now lives, so that open can push that address. The addresses on the
    // stack stay good because just the innermost container grows: its parents gain nothing until
    // it is closed.
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& arr = top.get_ref<Json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Json&& v) {
    if (skipping_) {
      // At depth 0 this scalar is the skipped member's whole value, so the skip ends here; for
      // deeper scalars that is left to close.
      if (skip_depth_ == 0) skipping_ = false;  // a skipped scalar member
      return true;
    }
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    // Skipped containers count too, so a filtered parse meets the same limit as a full one.
    // Stopping here makes no parse_error call, which is why a flag has to tell this failure apart.
    if (depth_ >= options_.max_depth) {
      depth_exceeded_ = true;
      return false;
    }
    ++depth_;
    if (skipping_) {
      ++skip_depth_;
      return true;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    --depth_;
    if (skipping_) {
      // The closer that brings the depth back to 0 ends the skipped member. Skipped containers
      // were not pushed, so stack_ must not be popped for them.
      if (--skip_depth_ == 0) skipping_ = false;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  Json& root_;
  const ParseOptions& options_;
  std::string_view filter_;
  bool filtering_ = false;
  bool skipping_ = false;
  std::size_t skip_depth_ = 0;
  std::size_t depth_ = 0;
  std::size_t occurrences_ = 0;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  bool depth_exceeded_ = false;
  std::size_t error_position_ = 0;
  int error_id_ = 0;
  std::string error_what_;
};

// 1-based line and the number of bytes read on that line, for `consumed` bytes of `text`.
void line_column(std::string_view text, std::size_t consumed, std::size_t& line, std::size_t& column) {
  consumed = std::min(consumed, text.size());
  line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  column = consumed - line_start;
}

// Bytes up to and including the bracket that opens level max_depth + 1 (the parse got that far, so the
// text before it is valid JSON and strings can be skipped simply).
std::size_t depth_position(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The escaped byte is stepped over, so that an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      // With max_depth 2, "[[[" returns 3: the count takes in the bracket that broke the limit.
      if (++depth > max_depth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// A short description of the parser's complaint, in the words our messages use.
std::string describe_parse_error(const TreeBuilder& b) {
  const std::string& what = b.error_what();
  if (b.error_id() == 406) return "number out of range";
  // "... syntax error while parsing {context} - {detail}; expected {expected}"
  std::string_view w = what;
  std::string_view context, detail, expected;
  auto ctx_at = w.find("while parsing ");
  // The offsets 14 and 11 are the lengths of the phrases searched for. "while parsing object key -
  // unexpected '}'; expected string literal" splits into the context "object key", the detail
  // "unexpected '}'" and the expected part "string literal".
  if (ctx_at != std::string_view::npos) {
    auto rest = w.substr(ctx_at + 14);
    auto dash = rest.find(" - ");
    context = rest.substr(0, dash);
    if (dash != std::string_view::npos) detail = rest.substr(dash + 3);
  }
  auto exp_at = detail.find("; expected ");
  if (exp_at != std::string_view::npos) expected = detail.substr(exp_at + 11);
  // This cut has to follow the search for "; expected ", since it removes that part from detail.
  detail = detail.substr(0, detail.find(';'));

  // An input of "[" or "[1" ends in a list, "[1," or {"a": in a value, and "{" or {"a":1 in an
  // object.
  if (contains(detail, "unexpected end of input")) {
    // Right after "[" the list is what ended; after "," or ":" a value was due.
    if (context == "value" && !(b.inside_array() && !b.inside_nonempty_array()))
      return "EOF while parsing a value";
    if (b.inside_array()) return "EOF while parsing a list";
    return "EOF while parsing an object";
  }
  if (contains(detail, "missing closing quote")) return "EOF while parsing a string";
  if (contains(detail, "control character"))
    return "control character (\\u0000-\\u001F) found while parsing a string";
  if (contains(detail, "after backslash") || contains(detail, "4 hex digits")) return "invalid escape";
  if (contains(detail, "surrogate U+D800")) return "lone leading surrogate in hex escape";
  if (contains(detail, "surrogate U+DC00")) return "unexpected end of hex escape";
  if (contains(detail, "UTF-8")) return "invalid unicode code point";
  // The one test on what was expected: a complete document followed by more, such as "1 2".
  if (contains(expected, "end of input")) return "trailing characters";
  if (contains(detail, "invalid number")) return "invalid number";
  if (context == "object key") {
    if (contains(detail, "unexpected '}'")) return "trailing comma";
    return "key must be a string";
  }
  if (context == "object separator") return "expected `:`";
  if (context == "object") return "expected `,` or `}`";
  if (context == "array") return "expected `,` or `]`";
  // "[1,]" ends here, while {"a":] falls through to the general message. The trailing comma of an
  // object was caught above, in the "object key" context.
  if (contains(detail, "unexpected ']'") && b.inside_nonempty_array()) return "trailing comma";
  return "expected value";
}

}  // namespace

namespace {

bool run_parser(std::string_view text, TreeBuilder& builder, const ParseOptions& options,
                JsonParseError& err) {
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const std::bad_alloc&) {
    err = JsonParseError{"out of memory", 1, 0};
    return false;
  } catch (const std::exception& e) {
    err = JsonParseError{e.what(), 1, 0};
    return false;
  }
  if (ok) return true;
  std::size_t consumed;
  if (builder.depth_exceeded()) {
    err.description = "recursion limit exceeded";
    // The parser gives no position when the builder stops it for depth, so the text is scanned
    // again to find the bracket.
    consumed = depth_position(text, options.max_depth);
  } else {
    err.description = describe_parse_error(builder);
    consumed = builder.error_position();
  }
  line_column(text, consumed, err.line, err.column);
  return false;
}

}  // namespace

std::expected<Json, JsonParseError> parse_json(std::string_view text, const ParseOptions& options) {
  Json root;
  TreeBuilder builder(root, options);
  JsonParseError err;
  if (!run_parser(text, builder, options, err)) return std::unexpected(std::move(err));
  return root;
}

std::expected<MemberPeek, JsonParseError> peek_json_member(std::string_view text, std::string_view key,
                                                           const ParseOptions& options) {
  // The whole text is parsed, so a fault after the wanted member still fails the call. If the text
  // is an object, root ends up holding just the members named key.
  Json root;
  TreeBuilder builder(root, options, key);
  JsonParseError err;
  if (!run_parser(text, builder, options, err)) return std::unexpected(std::move(err));
  MemberPeek peek;
  peek.root_is_object = root.is_object();
  if (peek.root_is_object) {
    peek.occurrences = builder.occurrences();
    // find returns the first match: for {"k":1,"k":2} the value is 1 with DuplicateKeys::keep and
    // 2 otherwise, while occurrences is 2 both times. Without a match occurrences is 0 and value
    // is left as constructed.
    if (auto it = root.find(std::string(key)); it != root.end()) peek.value = std::move(*it);
  }
  return peek;
}

// ---------------------------------------------------------------------------------------------------
// Messages

JsonReadError JsonReadError::in(std::string_view context) const {
  // Repeated calls put the outermost context first: in("b") followed by in("a") gives "a: b: " and
  // then the text. The original error is unchanged.
  std::string t(context);
  t += ": ";
  t += text_;
  return JsonReadError(std::move(t));
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // A finite float whose text has no point gets ".0", so "3" becomes "3.0" and can't be taken
      // for an integer; infinities and NaN are left alone.
      std::string t = float_text(d);
      if (std::isfinite(d) && t.find('.') == std::string::npos) t += ".0";
      return "floating point `" + t + "`";
    }
    case Json::value_t::string:
      return "string " + base::quoted(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit";
}

std::string one_of(std::span<const std::string_view> names) {
  // One name stands alone, two are joined by "or", and three or more are listed after "one of". No
  // names would leave a bare "one of", so unknown_field and unknown_variant test for an empty list
  // first.
  std::string out;
  auto tick = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    tick(names[0]);
  } else if (names.size() == 2) {
    tick(names[0]);
    out += " or ";
    tick(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      tick(names[i]);
    }
  }
  return out;
}

JsonReadError invalid_type(const Json& found, std::string_view expected) {
  return invalid_type_text(describe(found), expected);
}
JsonReadError invalid_type_text(std::string_view found, std::string_view expected) {
  std::string t = "invalid type: ";
  t += found;
  t += ", expected ";
  t += expected;
  return JsonReadError(std::move(t));
}
JsonReadError invalid_value(const Json& found, std::string_view expected) {
  return invalid_value_text(describe(found), expected);
}
JsonReadError invalid_value_text(std::string_view found, std::string_view expected) {
  std::string t = "invalid value: ";
  t += found;
  t += ", expected ";
  t += expected;
  return JsonReadError(std::move(t));
}
JsonReadError invalid_length(std::size_t length, std::string_view expected) {
  std::string t = "invalid length " + std::to_string(length) + ", expected ";
  t += expected;
  return JsonReadError(std::move(t));
}
JsonReadError missing_field(std::string_view key) {
  std::string t = "missing field `";
  t += key;
  t += '`';
  return JsonReadError(std::move(t));
}
JsonReadError duplicate_field(std::string_view key) {
  std::string t = "duplicate field `";
  t += key;
  t += '`';
  return JsonReadError(std::move(t));
}
JsonReadError unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  std::string t = "unknown field `";
  t += key;
  t += expected.empty() ? "`, there are no fields" : "`, expected " + one_of(expected);
  return JsonReadError(std::move(t));
}
JsonReadError unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string t = "unknown variant `";
  t += name;
  t += expected.empty() ? "`, there are no variants" : "`, expected " + one_of(expected);
  return JsonReadError(std::move(t));
}

std::string_view cut_before_one_of(std::string_view message) {
  // Without a match find gives npos and the whole message comes back. That also holds for lists of
  // one or two names, which one_of words differently. The result is a view into message.
  return message.substr(0, message.find(", expected one of"));
}

// ---------------------------------------------------------------------------------------------------
// Single values

ReadResult<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

ReadResult<std::string_view> read_str(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  // The view points into v, which must stay alive and unchanged while it is used; read_string
  // makes a copy instead.
  return std::string_view(v.get_ref<const std::string&>());
}

ReadResult<std::string> read_string(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get_ref<const std::string&>();
}

ReadResult<std::uint8_t> read_u8(const Json& v) {
  return read_integer<std::uint8_t>(v, "u8");
}
ReadResult<std::uint16_t> read_u16(const Json& v) {
  return read_integer<std::uint16_t>(v, "u16");
}
ReadResult<std::uint32_t> read_u32(const Json& v) {
  return read_integer<std::uint32_t>(v, "u32");
}
ReadResult<std::uint64_t> read_u64(const Json& v) {
  return read_integer<std::uint64_t>(v, "u64");
}
ReadResult<std::size_t> read_usize(const Json& v) {
  return read_integer<std::size_t>(v, "usize");
}
ReadResult<std::int32_t> read_i32(const Json& v) {
  return read_integer<std::int32_t>(v, "i32");
}
ReadResult<std::int64_t> read_i64(const Json& v) {
  return read_integer<std::int64_t>(v, "i64");
}

// A double rounded to the nearest float; beyond the float range it becomes the infinity it rounds to
// (or the largest float when it lies within half a step of it), without an out-of-range conversion.
static float narrow_to_f32(double d) {
  constexpr double top = std::numeric_limits<float>::max();
  // The largest float is 2^128 - 2^104, with a step of 2^104, so this is 2^128 - 2^103. A value
  // exactly there is a tie that rounds to infinity, hence the >= below. So 1e39 becomes infinity,
  // and 3.4028235e38 becomes the largest float.
  constexpr double overflow = top + 0x1p103;  // half a step above the largest float: rounds to infinity
  // NaN has to leave here: it fails both comparisons with the limits and would otherwise come out
  // as the largest float.
  if (std::abs(d) <= top || std::isnan(d)) return static_cast<float>(d);
  const float sign = d < 0 ? -1.0f : 1.0f;
  return std::abs(d) >= overflow ? sign * std::numeric_limits<float>::infinity()
                                 : sign * std::numeric_limits<float>::max();
}

ReadResult<float> read_f32(const Json& v) {
  // Integers are accepted too and rounded to what the type holds: 16777217 becomes 16777216 here,
  // and in read_f64 the same happens beyond 2^53.
  switch (v.type()) {
    case Json::value_t::number_float:
      return narrow_to_f32(v.get_ref<const Json::number_float_t&>());
    case Json::value_t::number_unsigned:
      return static_cast<float>(v.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_integer:
      return static_cast<float>(v.get_ref<const Json::number_integer_t&>());
    default:
      return std::unexpected(invalid_type(v, "f32"));
  }
}

ReadResult<double> read_f64(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float:
      return v.get_ref<const Json::number_float_t&>();
    case Json::value_t::number_unsigned:
      return static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_integer:
      return static_cast<double>(v.get_ref<const Json::number_integer_t&>());
    default:
      return std::unexpected(invalid_type(v, "f64"));
  }
}

// ---------------------------------------------------------------------------------------------------
// Enumerations by name

namespace {
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}
}  // namespace

ReadResult<VariantValue> read_variant(const Json& v, std::span<const std::string_view> names) {
  // With the names "circle" and "square", the string "square" gives index 1 and no value, while
  // {"circle":{"r":2}} gives index 0 and a pointer to the inner object. That pointer leads into v,
  // so v must outlive the result.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    auto i = find_name(names, s);
    if (!i) return std::unexpected(unknown_variant(s, names));
    return VariantValue{*i, nullptr};
  }
  if (v.is_object()) {
    const auto& obj = v.get_ref<const Json::object_t&>();
    // An empty object is refused here as well, so front below has an element to return.
    if (obj.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [key, value] = obj.front();
    auto i = find_name(names, key);
    if (!i) return std::unexpected(unknown_variant(key, names));
    return VariantValue{*i, &value};
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

ReadStatus read_unit(const Json* value, UnitForm form) {
  // A bare variant name arrives as a null pointer and counts the same as an explicit null. The
  // later lines rely on this test before they dereference value.
  if (value == nullptr || value->is_null()) return {};
  if (form == UnitForm::null_or_empty_map && value->is_object() && value->empty()) return {};
  return std::unexpected(invalid_type(*value, "unit"));
}

ReadResult<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                          UnitForm form) {
  auto var = read_variant(v, names);
  if (!var) return std::unexpected(std::move(var.error()));
  if (auto s = read_unit(var->value, form); !s) return std::unexpected(std::move(s.error()));
  return var->index;
}

// ---------------------------------------------------------------------------------------------------
// Records

namespace {

std::vector<std::string_view> field_keys(std::span<const Field> fields) {
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const auto& f : fields) keys.push_back(f.key());
  return keys;
}

ReadStatus read_object_fields(const Json& obj_value, std::string_view skip_key, const RecordSpec& spec,
                              std::span<const Field> fields) {
  // One bit per field, which is why both read_record functions refuse more than 64 fields first.
  // With the fields x and y, {"y":1} leaves seen at binary 10, so x counts as absent.
  std::uint64_t seen = 0;
  for (const auto& [key, value] : obj_value.get_ref<const Json::object_t&>()) {
    // An empty skip_key skips nothing; plain records are read that way, and tagged ones pass the
    // tag's name.
    if (!skip_key.empty() && key == skip_key) continue;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].key() != key) ++i;
    if (i == fields.size()) {
      if (spec.unknown == UnknownFields::refuse) {
        auto keys = field_keys(fields);
        return std::unexpected(unknown_field(key, keys));
      }
      continue;
    }
    std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) return std::unexpected(duplicate_field(key));
    seen |= bit;
    if (auto s = fields[i].read(value); !s) return s;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Absence is judged after the whole object is read, so an error in a present field comes
    // first. A field with another need may be absent, and its read is then not called.
    if (!(seen & (std::uint64_t{1} << i)) && fields[i].need() == Need::required)
      return std::unexpected(missing_field(fields[i].key()));
  }
  return {};
}

ReadStatus read_array_fields(const Json& arr_value, std::size_t skip, const RecordSpec& spec,
                             std::span<const Field> fields) {
  const auto& arr = arr_value.get_ref<const Json::array_t&>();
  // The guard keeps the unsigned subtraction from wrapping when the array is shorter than skip. A
  // skipped tag is not part of the length that messages report.
  std::size_t length = arr.size() > skip ? arr.size() - skip : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Elements match fields by position. A field past the end passes only when it is optional,
    // which is a different test from the one for objects. One element for two required fields
    // gives "invalid length 1" and an expectation ending in "with 2 elements".
    if (i < length) {
      if (auto s = fields[i].read(arr[skip + i]); !s) return s;
    } else if (fields[i].need() != Need::optional) {
      std::string expected(spec.expecting);
      expected += " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
      return std::unexpected(invalid_length(length, expected));
    }
  }
  // Surplus elements are reported after the fields are read, so a bad element takes precedence.
  // Three elements for two fields give "invalid length 3, expected 2 elements in sequence", or
  // "fewer elements in array" for the other setting.
  if (length > fields.size()) {
    if (spec.extra == ExtraElements::elements_in_sequence)
      return std::unexpected(invalid_length(length, std::to_string(fields.size()) + " elements in sequence"));
    return std::unexpected(invalid_length(length, "fewer elements in array"));
  }
  return {};
}

ReadStatus too_many_fields() {
  return std::unexpected(JsonReadError("a record reader has more than 64 fields"));
}

}  // namespace

ReadStatus read_record(const Json& v, const RecordSpec& spec, std::span<const Field> fields) {
  // The limit comes from the 64-bit mask in read_object_fields: a 65th field would need a shift by
  // 64, which is undefined.
  if (fields.size() > 64) return too_many_fields();
  if (v.is_object()) return read_object_fields(v, {}, spec, fields);
  if (v.is_array()) return read_array_fields(v, 0, spec, fields);
  return std::unexpected(invalid_type(v, spec.expecting));
}

ReadResult<TaggedContent> read_tag(const Json& v, const TagSpec& spec) {
  auto judge = [&](const Json& t) -> ReadResult<std::size_t> {
    if (t.is_string()) {
      const auto& s = t.get_ref<const std::string&>();
      auto i = find_name(spec.variants, s);
      if (!i) return std::unexpected(unknown_variant(s, spec.variants));
      return *i;
    }
    // With three variants, the indexes 0 to 2 pass and 3 is an invalid value. A negative number is
    // not unsigned, so it gets the type error below, as does any number when accept_index is off.
    if (spec.accept_index && t.is_number_unsigned()) {
      auto u = t.get<std::uint64_t>();
      if (u >= spec.variants.size())
        return std::unexpected(
            invalid_value(t, "variant index 0 <= i < " + std::to_string(spec.variants.size())));
      return static_cast<std::size_t>(u);
    }
    return std::unexpected(invalid_type(t, "variant identifier"));
  };
  if (v.is_object()) {
    std::optional<std::size_t> found;
    for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
      // The scan goes on after a match, so that a second tag is reported as a duplicate. The
      // result points at v itself, which must outlive it.
      if (key != spec.tag) continue;
      if (found) return std::unexpected(duplicate_field(spec.tag));
      auto r = judge(value);
      if (!r) return std::unexpected(std::move(r.error()));
      found = *r;
    }
    if (!found) return std::unexpected(missing_field(spec.tag));
    return TaggedContent{*found, &v, spec.tag};
  }
  if (v.is_array()) {
    // In the array form the first element is the tag, so an empty array has none.
    if (v.empty()) return std::unexpected(missing_field(spec.tag));
    auto r = judge(v.front());
    if (!r) return std::unexpected(std::move(r.error()));
    return TaggedContent{*r, &v, spec.tag};
  }
  return std::unexpected(invalid_type(v, spec.expecting));
}

ReadStatus read_record(const TaggedContent& content, const RecordSpec& spec, std::span<const Field> fields) {
  if (fields.size() > 64) return too_many_fields();
  // This relies on content from read_tag, whose container is an object or an array; what is not an
  // object is therefore read as an array, past its first element. For {"type":"circle","r":2} with
  // the tag "type", passing the tag keeps it from being refused as an unknown field.
  const Json& c = *content.container;
  if (c.is_object()) return read_object_fields(c, content.tag, spec, fields);
  return read_array_fields(c, 1, spec, fields);
}

}  // namespace tavrin::base
