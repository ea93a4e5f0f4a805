/*
 * Implements the agent's general tools: describing and finding tools, calling one by name, running
 * a batch of edits as one undo step, and moving through the undo history. Each handler reads its
 * JSON arguments through `read_args`, does its work through the host or the catalogue, and returns
 * an Outcome or a Fail carrying agent-facing text. In a batch, `apply_ops` hands one shared Work
 * to `run_step` for each operation in order; `substitute` and `lookup` first fill "$N" references
 * from the results gathered so far, and `commit` comes last. `general_tool_impl` ties tool names
 * to their handlers and schemas.
 */
#include "agent/tools/general.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "agent/args.hpp"
#include "agent/catalog/capability.hpp"
#include "agent/catalog/schema_builder.hpp"
#include "agent/tools/theory_render.hpp"
#include "base/json_write.hpp"
#include "base/numtext.hpp"
#include "base/text.hpp"

namespace tavrin::agent::general {

namespace {

using base::Field;
using base::Need;
using base::UnknownFields;

// `read` fills a value-initialised Args, so a field the agent leaves out keeps its default: an
// empty optional, false, or the member's own initialiser. Args can also be a bare type such as a
// vector or bool when the record has a single field.
template <class Args, class F>
std::expected<Args, Fail> read_args(std::string_view tool, const Json& arguments, F read) {
  return parse_with(tool, arguments, [&](const Json& v) -> base::ReadResult<Args> {
    Args args{};
    base::ReadStatus status = read(v, args);
    if (!status) return std::unexpected(std::move(status.error()));
    return args;
  });
}

using base::join;

std::unexpected<Fail> fail(std::string text) {
  return std::unexpected(Fail{std::move(text)});
}

}  // namespace

// `describe_tool` returns this text under "syntax" for the arrange tool, so it must stay in step
// with what that tool accepts.
const std::string_view kArrangeSyntax =
    "每轨一行「轨号: 项 | 项 …」，从第 1 小节顺序往后排。项：p1（Pattern 的 id 或名字）、p1 x4（连放 4 "
    "遍）、_ "
    "x2（空 2 小节）、p1@9（放在第 9 小节）、p1/2（片段只占 2 小节）；段落标记单独一行「## 前奏 "
    "@1」。例：\"1: p1 "
    "x4 | p2 x4\\n2: _ x4 | p3 x4\"";

// ---------------------------------------------------------------------------------------------------
// describe_tool

std::expected<Outcome, Fail> describe_tool(Host&, const Json& arguments) {
  auto names = read_args<std::vector<std::string>>(
      "describe_tool", arguments, [](const Json& v, std::vector<std::string>& a) {
        return base::read_record(v, {.expecting = "struct DescribeArgs", .unknown = UnknownFields::refuse},
                                 {Field::required("names", a)});
      });
  if (!names) return std::unexpected(std::move(names.error()));
  const auto cat = catalogue();
  Json found = Json::array();
  Json unknown = Json::array();
  for (const std::string& raw : *names) {
    const std::string name(base::trim(raw));
    const ToolSpec* tool = find_spec(*cat, name);
    // An unknown name does not fail the call. It is reported under "unknown" with at most three
    // suggestions while the other names are still described, so a request with only unknown names
    // succeeds with an empty "tools" array.
    if (tool == nullptr) {
      Json suggestions = Json::array();
      for (const discover::Hit& hit : discover::find(name)) {
        if (suggestions.size() == 3) break;
        suggestions.push_back(hit.name);
      }
      unknown.push_back(obj({{"name", name}, {"did_you_mean", std::move(suggestions)}}));
      continue;
    }
    Json entry = Json::object();
    entry["name"] = tool->name;
    entry["description"] = tool->description;
    const discover::Category* category = discover::category_of(tool->name);
    entry["category"] = category ? Json(std::string(category->name)) : Json(nullptr);
    entry["read_only"] = tool->access == Access::read_only;
    // The example is kept as JSON text in the spec; text that does not parse shows as null instead
    // of failing the whole description.
    auto example = base::parse_json(tool->example);
    entry["example"] = example ? std::move(*example) : Json(nullptr);
    entry["inputSchema"] = input_schema(*tool);
    if (tool->name == "arrange")
      entry["syntax"] = std::string(kArrangeSyntax);
    else if (tool->name == "theory_render")
      entry["recipe_fields"] = recipe_help();
    found.push_back(std::move(entry));
  }
  Json result = Json::object();
  result["tools"] = std::move(found);
  if (!unknown.empty()) result["unknown"] = std::move(unknown);
  return Outcome::done(Reply::json(std::move(result)));
}

Json describe_schema() {
  schema::Record r("DescribeArgs");
  r.field("names", schema::array(schema::string()));
  return schema::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// call_tool

namespace {

// `arguments` starts as an empty object, so leaving it out calls the tool with {} rather than with
// null.
struct CallToolArgs {
  std::string name;
  Json arguments = Json::object();
};

// Accepts only a JSON object and passes it on unread; checking the fields is left to the tool
// being called. A null, array or scalar gives a type error.
base::ReadResult<Json> read_object(const Json& v) {
  if (!v.is_object()) return std::unexpected(base::invalid_type(v, "a map"));
  return v;
}

}  // namespace

std::expected<Outcome, Fail> call_tool_stub(Host& host, const Json& arguments) {
  auto args = read_args<CallToolArgs>("call_tool", arguments, [](const Json& v, CallToolArgs& a) {
    return base::read_record(
        v, {.expecting = "struct CallToolArgs", .unknown = UnknownFields::refuse},
        {Field::required("name", a.name), Field::optional("arguments", a.arguments, read_object)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  // Refused before dispatch, so a call_tool cannot directly wrap another one.
  if (args->name == "call_tool") return fail("call_tool 不能调用 call_tool 自己");
  auto outcome = call(host, args->name, args->arguments);
  if (!outcome) {
    // Only the unknown-tool error is reworded, to point the agent at find_capability. Other errors
    // keep their text, but their kind is dropped because Fail is built from the text alone.
    if (outcome.error().kind == ToolError::Kind::unknown_tool)
      return fail(fmt::format("没有工具 {}；用 find_capability 找", args->name));
    return fail(outcome.error().text);
  }
  return std::move(*outcome);
}

Json call_tool_schema() {
  schema::Record r("CallToolArgs");
  r.field("name", schema::string(), "The tool to call.")
      .field("arguments", schema::any_object(), "Its arguments.", schema::default_value(Json::object()));
  return schema::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// apply_ops

std::vector<std::string_view> step_tools() {
  // Gives the names of the write rows in table order. Both the enum in `apply_ops_schema` and the
  // list in `run_step`'s error texts come from here, so the two agree.
  std::vector<std::string_view> out;
  for (const ToolRow& row : tool_rows()) {
    if (row.kind == ToolKind::write) out.push_back(row.name);
  }
  return out;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// ASCII only, which decides where a field name ends: in "$0.channel轨" the reference stops before
// 轨, and a space, hyphen or "|" ends it too.
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The end of the reference starting at `at` (a "$" followed by a digit).
std::size_t reference_end(std::string_view s, std::size_t at) {
  // Takes the digits, then each ".name" part. In "$1.pattern x4" starting at 0 the result is 10,
  // the index of the space. A dot is taken only when a word character follows, so the full stop in
  // "$0.channel." stays ordinary text.
  std::size_t j = at + 1;
  while (j < s.size() && is_digit(s[j])) ++j;
  while (j + 1 < s.size() && s[j] == '.' && is_word(s[j + 1])) {
    ++j;
    while (j < s.size() && is_word(s[j])) ++j;
  }
  return j;
}

// `at` must be a valid index into `s`. A "$" with no digit after it, as in "$x", is not a
// reference and is left as it stands.
bool starts_reference(std::string_view s, std::size_t at) {
  return s[at] == '$' && at + 1 < s.size() && is_digit(s[at + 1]);
}

}  // namespace

// Resolves one reference to a copy of the value it names, or to an error text the agent can act
// on. `reference` must begin with "$", and `results` must hold at least `step` entries, one for
// each finished step in order.
std::expected<Json, std::string> lookup(std::string_view reference, const std::vector<Json>& results,
                                        std::size_t step) {
  const std::string_view body = reference.substr(1);
  const std::size_t dot = body.find('.');
  const std::string_view number = body.substr(0, dot);
  auto n = base::parse_u64(number);
  if (!n) {
    return std::unexpected(
        fmt::format("引用「{}」写法不对：写 \"$0.channel\" 这样，$ 后面是步骤号（从 0 数）", reference));
  }
  // Also the bounds check for the index below. Step 2 may use $0 and $1 but not $2, and step 0 may
  // use none.
  if (*n >= step) {
    return std::unexpected(
        fmt::format("引用「{}」指向第 {} 步，但它只能引用前面的步骤（现在是第 {} 步）", reference, *n, step));
  }
  const Json* current = &results[*n];
  if (dot != std::string_view::npos) {
    // Walks one key per round: for "$0.a.b" it finds "a" in result 0, then "b" inside that value,
    // and stops when no dot is left. Only objects can be entered, so array elements cannot be
    // reached by number.
    std::string_view path = body.substr(dot + 1);
    while (true) {
      const std::size_t next = path.find('.');
      const std::string key(path.substr(0, next));
      if (!current->is_object()) {
        return std::unexpected(fmt::format("引用「{}」：第 {} 步的结果里没有「{}」；有：{}", reference, *n,
                                           key, "（不是对象）"));
      }
      auto it = current->find(key);
      if (it == current->end()) {
        std::string keys;
        for (auto k = current->begin(); k != current->end(); ++k) {
          if (!keys.empty()) keys += "、";
          keys += k.key();
        }
        return std::unexpected(
            fmt::format("引用「{}」：第 {} 步的结果里没有「{}」；有：{}", reference, *n, key, keys));
      }
      current = &*it;
      if (next == std::string_view::npos) break;
      path = path.substr(next + 1);
    }
    return *current;
  }
  // A bare "$0" takes the first of these keys that is present, so their order matters: a result
  // with both channel and pattern yields the channel.
  if (current->is_object()) {
    for (const char* key : {"channel", "pattern", "effect", "track"}) {
      if (auto it = current->find(key); it != current->end()) return *it;
    }
  }
  // The error shows a usable form built from the result's own first key, or the word "field" when
  // the result is empty or not an object.
  const std::string first = current->is_object() && !current->empty() ? current->begin().key() : "field";
  return std::unexpected(
      fmt::format("引用「{}」：第 {} 步的结果里没有 channel 或 pattern，要写清字段，例如 \"${}.{}\"",
                  reference, *n, *n, first));
}

// Replaces references in place at any depth; nullopt means success. Object keys are never changed,
// only values. After an error `value` may be partly replaced, so the caller has to discard it, as
// `run_step` does with its copy.
std::optional<std::string> substitute(Json& value, const std::vector<Json>& results, std::size_t step) {
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) {
      if (auto error = substitute(item, results, step)) return error;
    }
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string s = value.get<std::string>();
  if (s.find('$') == std::string::npos) return std::nullopt;
  // A string that is nothing but one reference becomes the referenced value with its JSON type
  // kept, so a number stays a number and an object or array can be passed whole. The inserted
  // value is not searched for further references.
  if (starts_reference(s, 0) && reference_end(s, 0) == s.size()) {
    auto found = lookup(s, results, step);
    if (!found) return found.error();
    value = std::move(*found);
    return std::nullopt;
  }
  // References inside longer text are spliced in as text: "1: $1.pattern x4" becomes "1: p3 x4"
  // when step 1 returned pattern "p3".
  std::string out;
  bool replaced = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$' || !starts_reference(s, i)) {
      out += s[i];
      ++i;
      continue;
    }
    const std::size_t end = reference_end(s, i);
    const std::string_view reference = std::string_view(s).substr(i, end - i);
    auto found = lookup(reference, results, step);
    if (!found) return found.error();
    // Strings go in without quotes and numbers as JSON text. Booleans, null, arrays and objects
    // are refused here, though they are accepted when the reference is the whole string.
    if (found->is_string()) {
      out += found->get<std::string>();
    } else if (found->is_number()) {
      out += base::json_text(*found);
    } else {
      return fmt::format("引用「{}」的值是 {}，不能写进一段文字里；单独作为一个参数值时才行", reference,
                         agent_json_text(*found));
    }
    replaced = true;
    // Continues after the reference in the source string, not in `out`, so a "$" brought in by a
    // replacement is never expanded again.
    i = end;
  }
  if (replaced) value = std::move(out);
  return std::nullopt;
}

namespace {

// The operations stay raw JSON because each has the fields of its own tool; that tool's handler
// receives them only after the references are filled in.
struct ApplyOpsArgs {
  std::optional<std::string> label;
  std::vector<Json> ops;
};

constexpr std::string_view kBatchLabel = "批量修改";

// Names the tool when the element gives one as a string under "tool", or under "op" if there is no
// "tool" key. The index counts from 0, the same numbering the references use.
std::string step_failure(std::size_t index, const Json& element, std::string_view text) {
  std::string name;
  if (element.is_object()) {
    if (auto it = element.find("tool"); it != element.end()) {
      if (it->is_string()) name = fmt::format("（{}）", it->get<std::string>());
    } else if (auto op = element.find("op"); op != element.end() && op->is_string()) {
      name = fmt::format("（{}）", op->get<std::string>());
    }
  }
  return fmt::format("第 {} 步{}失败：{}\n整批没有执行，工程没有变化。", index, name, text);
}

// Runs one step on the work; its result or the step's own failure text.
std::expected<Json, std::string> run_step(Work& work, const Json& element, std::size_t index,
                                          const std::vector<Json>& results, const std::string& allowed) {
  if (!element.is_object()) return std::unexpected(std::string("每一步要是一个对象 {\"tool\": …, …参数}"));
  // Works on a copy because the name and `revision` are removed and references replaced below,
  // while `apply_ops` still needs the original element for its failure text.
  Json args = element;
  Json name_value;
  // "tool" wins over "op", and only the key that was used is removed. The name is copied out
  // before the erase, which invalidates the iterator.
  if (auto it = args.find("tool"); it != args.end()) {
    name_value = *it;
    args.erase(it);
  } else if (auto op = args.find("op"); op != args.end()) {
    name_value = *op;
    args.erase(op);
  }
  // `name_value` is still null when neither key was present, so a missing name and a name of the
  // wrong type get the same message.
  if (!name_value.is_string()) return std::unexpected(std::string("缺少 tool（编辑工具的名字）"));
  const std::string name = name_value.get<std::string>();
  const ToolRow* row = find_row(name);
  const auto cat = catalogue();
  const ToolSpec* tool = find_spec(*cat, name);
  if (row == nullptr || tool == nullptr)
    return std::unexpected(fmt::format("没有工具 {}。可以放的有：{}", name, allowed));
  // Both the row and the spec must say write, since `std::get<WriteHandler>` below throws for any
  // other handler type. This also keeps apply_ops from containing itself.
  if (row->kind != ToolKind::write || tool->kind() != ToolKind::write) {
    return std::unexpected(
        fmt::format("{} 不是编辑工具，不能放进 apply_ops（它要单独调用）。可以放的有：{}", name, allowed));
  }
  // A step's own `revision` is dropped and never reaches the handler. Doing this before
  // `substitute` means a reference inside it is not resolved either.
  args.erase("revision");
  if (auto error = substitute(args, results, index)) return std::unexpected(std::move(*error));
  // Set anew for each step because all steps share one Work; for the step at index 2 the prefix is
  // "#2 ".
  work.warn_prefix = fmt::format("#{} ", index);
  auto value = std::get<WriteHandler>(tool->handler)(work, args);
  if (!value) return std::unexpected(std::move(value.error().text));
  return std::move(*value);
}

}  // namespace

std::expected<Outcome, Fail> apply_ops(Host& host, const Json& arguments) {
  auto args = read_args<ApplyOpsArgs>("apply_ops", arguments, [](const Json& v, ApplyOpsArgs& a) {
    return base::read_record(
        v, {.expecting = "struct ApplyOpsArgs", .unknown = UnknownFields::refuse},
        {Field::with_need("label", Need::optional_in_object, a.label), Field::required("ops", a.ops)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  if (args->ops.empty()) return fail(bad_args("apply_ops", "ops 是空的"));
  const std::string allowed = join(step_tools(), "、");

  // All steps edit this one Work, so a later step builds on the earlier ones. The host receives
  // the edits only through `commit` after the loop, which is why a failing step can simply return
  // and leave the project unchanged.
  Work work;
  work.project = host.project();
  if (auto audio = host.audio()) work.assets_root = audio->assets_root();
  work.presets_dir = host.presets_dir();
  std::vector<Json> results;
  // When step i starts, `results` holds exactly i entries, which is what lets `lookup` use the
  // step number as its bound.
  for (std::size_t i = 0; i < args->ops.size(); ++i) {
    auto result = run_step(work, args->ops[i], i, results, allowed);
    if (!result) return fail(step_failure(i, args->ops[i], result.error()));
    results.push_back(std::move(*result));
  }
  // A missing label and one made only of blanks both fall back to `kBatchLabel`, so the undo step
  // always has a name.
  std::string label(args->label ? base::trim(*args->label) : std::string_view());
  if (label.empty()) label = kBatchLabel;
  // The Work is moved into `commit` and must not be used afterwards; from here on only the
  // warnings and the collected results are needed.
  auto warnings = commit(host, label, std::move(work));
  if (!warnings) return fail(std::move(warnings.error()));
  Json answer = Json::object();
  answer["results"] = Json(std::move(results));
  return Outcome::done(done(host, std::move(answer), *warnings));
}

Json apply_ops_schema() {
  schema::Record r("ApplyOpsArgs");
  r.field("label", schema::optional(schema::string()),
          "Name of the undo step (shown to the human), e.g. \"鼓和贝斯\".")
      .field("ops", schema::array(schema::any()), "Applied in order; if any fails, none is applied.");
  // The builder describes `ops` as an array of anything. That entry is replaced at the end by a
  // hand-built one that requires at least one item and limits "tool" to the write tools, so a
  // change to the `ops` text above has to be made below as well.
  Json out = schema::schema_of(r);
  // Makes sure `properties` is an object before the keyed assignment at the end.
  if (!out.contains("properties") || !out["properties"].is_object()) out["properties"] = Json::object();
  Json names = Json::array();
  for (std::string_view name : step_tools()) names.push_back(std::string(name));
  Json tool = Json::object();
  tool["type"] = "string";
  tool["enum"] = std::move(names);
  Json items = Json::object();
  items["type"] = "object";
  items["required"] = Json::array({"tool"});
  items["properties"] = Json::object({{"tool", std::move(tool)}});
  items["description"] =
      "The other fields are exactly the arguments of that tool (describe_tool {names:[…]}). \"$N.field\" is "
      "replaced by that field of step N's result (steps count from 0), e.g. \"$0.channel\", \"$1.pattern\"; "
      "it also works inside a text: \"1: $1.pattern x4\".";
  Json ops = Json::object();
  ops["type"] = "array";
  ops["minItems"] = 1;
  ops["description"] = "Applied in order; if any fails, none is applied.";
  ops["items"] = std::move(items);
  out["properties"]["ops"] = std::move(ops);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// undo, redo, undo_ai

Json history_json(Host& host) {
  // Read after the undo or redo has run, so the flags and the labels describe the new state. At
  // most five entries are listed, each marked as made by the AI or by a person.
  const HistoryInfo info = host.history();
  Json recent = Json::array();
  for (std::size_t i = 0; i < info.recent.size() && i < 5; ++i) {
    recent.push_back(std::string(info.recent[i].by_agent ? "AI: " : "人: ") + info.recent[i].label);
  }
  Json out = Json::object();
  out["can_undo"] = info.can_undo;
  out["can_redo"] = info.can_redo;
  out["recent"] = std::move(recent);
  return out;
}

namespace {

// Upper limit on one request: `steps` of 600 is treated as 500.
constexpr std::uint64_t kMaxSteps = 500;

// Shared body of undo and redo; `undoing` selects the host call, the failure text and the result
// key.
std::expected<Outcome, Fail> step(Host& host, const Json& arguments, std::string_view tool, bool undoing) {
  auto steps = read_args<std::optional<std::uint64_t>>(
      tool, arguments, [](const Json& v, std::optional<std::uint64_t>& a) {
        return base::read_record(v, {.expecting = "struct UndoArgs", .unknown = UnknownFields::refuse},
                                 {Field::with_need("steps", Need::optional_in_object, a)});
      });
  if (!steps) return std::unexpected(std::move(steps.error()));
  // A missing count and 0 both mean one step. The emptiness test must come first, because the
  // second dereference needs a value.
  const std::uint64_t count = !*steps || **steps == 0 ? 1 : std::min(**steps, kMaxSteps);
  Json labels = Json::array();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto taken = undoing ? host.undo() : host.redo();
    // Stops at the first step the host cannot take. Asking for 10 with 3 available undoes 3 and
    // reports their labels; it is a failure only when not even one could be taken.
    if (!taken) break;
    labels.push_back(taken->label);
  }
  if (labels.empty()) return fail(undoing ? "没有可撤销的步骤" : "没有可重做的步骤");
  Json out = history_json(host);
  out[undoing ? "undone" : "redone"] = std::move(labels);
  return Outcome::done(done(host, std::move(out), {}));
}

}  // namespace

std::expected<Outcome, Fail> undo(Host& host, const Json& args) {
  return step(host, args, "undo", true);
}
std::expected<Outcome, Fail> redo(Host& host, const Json& args) {
  return step(host, args, "redo", false);
}

std::expected<Outcome, Fail> undo_ai(Host& host, const Json& arguments) {
  // The argument is a bare bool that starts as false, which matches the default given in
  // `undo_ai_schema`: later hand edits are not undone unless the agent asks for it.
  auto include = read_args<bool>("undo_ai", arguments, [](const Json& v, bool& a) {
    return base::read_record(v, {.expecting = "struct UndoAiArgs", .unknown = UnknownFields::refuse},
                             {Field::optional("include_later_human", a)});
  });
  if (!include) return std::unexpected(std::move(include.error()));
  auto undone = host.undo_ai(*include);
  if (!undone) {
    // The refusal changed nothing, so the history still says why; the texts do not depend on the host.
    const HistoryInfo info = host.history();
    if (!info.last_ai_run || info.last_ai_run->run == 0) return fail("历史里没有 AI 的修改可撤销");
    // Asks for confirmation only if the flag was not already given; with the flag set, the host's
    // own error text is passed on instead.
    if (info.last_ai_run->after > 0 && !*include) {
      const auto n = info.last_ai_run->after;
      return fail(
          fmt::format("AI 的修改之后，人又手动改了 {} 步；撤销 AI 的修改会把这 {} 步也撤掉。确认要这样做就传 "
                      "include_later_human: true，否则先问人。",
                      n, n));
    }
    return fail(std::move(undone.error()));
  }
  Json labels = Json::array();
  for (const model::StepInfo& info : *undone) labels.push_back(info.label);
  Json out = history_json(host);
  out["undone"] = std::move(labels);
  return Outcome::done(done(host, std::move(out), {}));
}

// Used for both undo and redo, whose arguments are the same.
Json undo_schema() {
  schema::Record r("UndoArgs");
  r.field("steps", schema::optional(schema::uint()), "How many steps (default 1).");
  return schema::schema_of(r);
}

Json undo_ai_schema() {
  schema::Record r("UndoAiArgs");
  r.field("include_later_human", schema::boolean(), "Also undo the hand edits made after the AI's.",
          schema::default_value(false));
  return schema::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// find_capability

namespace {

struct FindArgs {
  std::string query;
  std::optional<std::uint64_t> limit;
};

// Reported as "core" when the whole directory is requested. Change the size together with the
// list: fewer names than 16 leave empty entries, and more do not compile.
constexpr std::array<std::string_view, 16> kCore = {
    "get_project", "get_pattern",     "list_sounds",   "set_project", "add_channel",   "theory_render",
    "set_steps",   "write_notes",     "arrange",       "render",      "analyze_audio", "export",
    "apply_ops",   "find_capability", "describe_tool", "call_tool"};

// With `with_purpose` each tool reads "name: purpose", and a name without a row is skipped.
// Without it the category's names are listed as they are, with no row lookup.
Json directory(bool with_purpose) {
  Json out = Json::array();
  for (const discover::Category& category : discover::categories()) {
    Json tools = Json::array();
    for (std::string_view name : category.tools) {
      if (!with_purpose) {
        tools.push_back(std::string(name));
        continue;
      }
      const ToolRow* row = find_row(name);
      if (row == nullptr) continue;
      tools.push_back(fmt::format("{}: {}", name, discover::purpose(row->description)));
    }
    Json entry = Json::object();
    entry["category"] = std::string(category.name);
    entry["summary"] = std::string(category.description);
    entry["tools"] = std::move(tools);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::expected<Outcome, Fail> find_capability(Host&, const Json& arguments) {
  auto args = read_args<FindArgs>("find_capability", arguments, [](const Json& v, FindArgs& a) {
    return base::read_record(
        v, {.expecting = "struct FindArgs", .unknown = UnknownFields::refuse},
        {Field::optional("query", a.query), Field::with_need("limit", Need::optional_in_object, a.limit)});
  });
  if (!args) return std::unexpected(std::move(args.error()));
  // Missing gives 6, 0 gives 1, and anything above 20 gives 20, so at least one result may always
  // be returned.
  const std::size_t limit = !args->limit        ? 6
                            : *args->limit == 0 ? 1
                                                : std::min<std::uint64_t>(*args->limit, 20);
  Json out = Json::object();
  // A query of blanks only counts as empty and returns the full directory; `limit` has no effect
  // on this path.
  if (base::trim(args->query).empty()) {
    out["categories"] = directory(true);
    out["tool_count"] = kToolCount;
    Json core = Json::array();
    for (std::string_view name : kCore) core.push_back(std::string(name));
    out["core"] = std::move(core);
    out["note"] =
        "tools/list shows the core set; every tool here is callable by name (or through call_tool {name, "
        "arguments}). describe_tool {names} gives the exact arguments.";
    return Outcome::done(Reply::json(std::move(out)));
  }
  const std::vector<discover::Hit> hits = discover::find(args->query);
  Json results = discover::hits_json(*catalogue(), hits, limit);
  out["query"] = args->query;
  // Tests the rendered results rather than `hits`. With nothing to show, the reply still succeeds
  // and carries the directory by name only, so the agent can pick other words.
  if (!results.empty()) {
    out["results"] = std::move(results);
    out["note"] =
        "Call these by name (or call_tool {name, arguments}); describe_tool {names} gives exact arguments.";
  } else {
    out["results"] = Json::array();
    out["note"] = "Nothing matched those words. Here is the whole directory; try other words or a tool name.";
    out["categories"] = directory(false);
  }
  return Outcome::done(Reply::json(std::move(out)));
}

Json find_schema() {
  schema::Record r("FindArgs");
  r.field("query", schema::string(),
          "What you want to do, in Chinese or English. Empty: the whole directory.",
          schema::default_value(""))
      .field("limit", schema::optional(schema::uint()), "Most results (default 6).");
  return schema::schema_of(r);
}

// ---------------------------------------------------------------------------------------------------
// Catalogue

std::optional<ToolImpl> general_tool_impl(std::string_view name) {
  // One row ties a name to its handler and its schema function; a new tool of this group needs a
  // row here to be found. A name outside the table gives nullopt.
  struct Row {
    std::string_view name;
    std::expected<Outcome, Fail> (*handler)(Host&, const Json&);
    Json (*schema)();
  };
  static constexpr Row kRows[] = {
      {"apply_ops", apply_ops, apply_ops_schema},
      {"undo", undo, undo_schema},
      {"redo", redo, undo_schema},
      {"undo_ai", undo_ai, undo_ai_schema},
      {"find_capability", find_capability, find_schema},
      {"describe_tool", describe_tool, describe_schema},
      {"call_tool", call_tool_stub, call_tool_schema},
  };
  for (const Row& row : kRows) {
    if (row.name == name) return ToolImpl{CustomHandler(row.handler), std::function<Json()>(row.schema)};
  }
  return std::nullopt;
}

}  // namespace tavrin::agent::general
