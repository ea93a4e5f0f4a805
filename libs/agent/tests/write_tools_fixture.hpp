// A fixture for the editing tools: a FakeHost over an in-memory document, a catalogue holding the given
// tool rows, and helpers that run a call through the tool call path and read the reply.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/args.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent::testing {

// A catalogue row for an editing tool.
inline ToolSpec write_tool(std::string name, std::string title, WriteHandler handler,
                           std::function<Json()> schema, std::string example) {
  ToolSpec t;
  t.handler = std::move(handler);
  t.name = std::move(name);
  t.title = std::move(title);
  t.description = "An editing tool.";
  t.example = std::move(example);
  t.schema = std::move(schema);
  t.access = Access::edits;
  return t;
}

// A FakeHost that also keeps the operation tags of every accepted edit.
class RecordingHost : public FakeHost {
 public:
  std::vector<std::vector<std::string>> edits;  // one list of tags per undo step

  std::expected<std::vector<model::Outcome>, model::BatchError> edit(std::string label,
                                                                     std::vector<model::Op> ops) override {
    std::vector<std::string> tags;
    for (const auto& op : ops) tags.emplace_back(op.tag());
    auto r = FakeHost::edit(std::move(label), std::move(ops));
    if (r) edits.push_back(std::move(tags));
    return r;
  }
};

class WriteToolTest : public ::testing::Test {
 protected:
  RecordingHost host;

  void install(std::vector<ToolSpec> tools) {
    guard_.reset();
    guard_ = std::make_unique<CatalogueGuard>(Catalogue{std::move(tools), {}});
  }

  Reply call(const std::string& tool, const Json& args) {
    auto outcome = agent::call(host, tool, args);
    if (!outcome) return Reply::error("tool error: " + outcome.error().text);
    auto* done = std::get_if<Outcome::Done>(&outcome->v);
    if (!done) return Reply::error("not a finished reply");
    return done->reply;
  }
  // The structured reply of a successful call (null, with a test failure, otherwise).
  Json ok(const std::string& tool, const Json& args) {
    Reply r = call(tool, args);
    EXPECT_FALSE(r.is_error) << tool << " " << args.dump() << ": " << r.first_text();
    if (r.is_error || !r.structured) return nullptr;
    return *r.structured;
  }
  // The text of a failed call (empty, with a test failure, otherwise). A failed call never changes the
  // project.
  std::string err(const std::string& tool, const Json& args) {
    std::uint64_t before = host.revision();
    std::size_t steps = host.edit_labels.size();
    Reply r = call(tool, args);
    EXPECT_TRUE(r.is_error) << tool << " " << args.dump() << ": " << r.first_text();
    EXPECT_EQ(host.revision(), before);
    EXPECT_EQ(host.edit_labels.size(), steps);
    return r.is_error ? std::string(r.first_text()) : std::string();
  }
  // The detail of an argument error of `tool` (the text between "的参数不对：" and "。合法字段").
  static std::string detail(const std::string& text) {
    auto a = text.find("的参数不对：");
    auto b = text.find("。合法字段");
    if (a == std::string::npos || b == std::string::npos) return "not an argument error: " + text;
    a += std::string("的参数不对：").size();
    return text.substr(a, b - a);
  }
  // The operation tags of the latest undo step.
  std::vector<std::string> last_ops() {
    return host.edits.empty() ? std::vector<std::string>{} : host.edits.back();
  }

  const model::Project& project() { return host.doc.project; }
  std::uint64_t undo_steps() { return host.edit_labels.size(); }

 private:
  std::unique_ptr<CatalogueGuard> guard_;
};

}  // namespace tavrin::agent::testing
