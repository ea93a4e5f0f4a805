// Capability search: ranks the tools for a free-text request in Chinese or English ("加混响", "make a
// beat", "set_steps") and attaches short recipes for recognised tasks. Two scores are added per tool: the
// fixed table of 39 tasks (keywords → tools and a recipe) and an index of every tool's name, argument
// names, description and category. Used by find_capability, describe_tool and the command-line "find".
//
// Threads: any number of searches at once. The index of a catalogue is built once, on the first search
// against it, and then shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/toolpath.hpp"
#include "base/json_read.hpp"

namespace tavrin::agent::discover {

// One task of the capability table: keywords that recognise it, the tools that do it (best first) and a
// recipe showing the calls to make.
struct Task {
  std::vector<std::string_view> keywords;
  std::vector<std::string_view> tools;
  std::string recipe;
};

// The 39 tasks, in scoring order.
std::span<const Task> capability_table();

// A group of tools; the ten groups together hold all 54 tools once each.
struct Category {
  std::string_view name;  // short Chinese name ("读", "写结构", ...)
  std::string_view description;
  std::vector<std::string_view> tools;
};

std::span<const Category> categories();
// The category that lists the tool, or null.
const Category* category_of(std::string_view tool);

// The first sentence of a tool description: up to and including the first "." followed by a space or
// ending the text, trimmed; the whole description trimmed when there is none.
std::string purpose(std::string_view description);

// The words of a text for matching: maximal runs of ASCII letters and digits at least 2 long, lower-cased.
std::vector<std::string> ascii_words(std::string_view text);

// One ranked tool.
struct Hit {
  std::string name;
  std::int32_t score = 0;
  std::vector<std::string> recipes;  // in the order they were attached
  bool operator==(const Hit&) const = default;
};

// What the search knows of one tool.
struct IndexedTool {
  std::string desc;                // description, lower-cased
  std::vector<std::string> props;  // published property names, lower-cased, schema order
  std::string name;
  std::vector<std::string> desc_words;  // runs of Unicode letters and digits of `desc`
};

// The index of a catalogue's tools, in table order.
class CapabilityIndex {
 public:
  explicit CapabilityIndex(const Catalogue& catalogue);
  const std::vector<IndexedTool>& tools() const { return tools_; }

 private:
  std::vector<IndexedTool> tools_;
};

// The ranked tools for `query`, best first (no length limit); the tools call_tool, describe_tool and
// find_capability never appear.
std::vector<Hit> find(const CapabilityIndex& index, std::string_view query);
// The same over the installed catalogue's index (built on first use).
std::vector<Hit> find(std::string_view query);

// The answer objects of the first `limit` hits that are tools of `catalogue`:
// {"name", "purpose", "category" (null when none), "recipe" (only the recipes not shown at an earlier
// hit, when there is at least one)}.
base::Json hits_json(const Catalogue& catalogue, std::span<const Hit> hits, std::size_t limit);

}  // namespace tavrin::agent::discover
