// Runs editing tools through the tool call path over the in-memory test host: the catalogue rows of the
// named tools with their real handlers and schemas, one call at a time, with the reply split into what
// tests check (error flag, text, the JSON object, warnings, revision).
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/catalog.hpp"
#include "agent/toolpath.hpp"
#include "agent/tests/host_fake.hpp"

namespace tavrin::agent::testing {

struct WriteTool {
  std::string_view name;
  WriteHandler handler;
  std::function<Json()> schema;
};

// What one call answered.
struct Answer {
  bool error = false;
  std::string text;
  Json json;  // the structured object (null for an error)

  Json warnings() const { return json.is_object() ? json.value("warnings", Json::array()) : Json::array(); }
};

// A FakeHost with the given editing tools installed under their catalogue rows.
class WriteCall {
 public:
  explicit WriteCall(const std::vector<WriteTool>& tools) : guard_(make(tools)) {}

  FakeHost host;

  Answer with(std::string_view tool, const Json& args) {
    auto outcome = call(host, tool, args);
    EXPECT_TRUE(outcome.has_value()) << tool;
    if (!outcome) return {true, "", nullptr};
    const auto* done = std::get_if<Outcome::Done>(&outcome->v);
    EXPECT_NE(done, nullptr) << tool;
    if (done == nullptr) return {true, "", nullptr};
    Answer a;
    a.error = done->reply.is_error;
    a.text = std::string(done->reply.first_text());
    a.json = done->reply.structured.value_or(Json(nullptr));
    return a;
  }
  Answer operator()(std::string_view tool, std::string_view args_json) {
    return with(tool, *base::parse_json(args_json));
  }

  // Applies operations to the host's project directly (setting the scene), as one undo step.
  void setup(std::vector<model::Op> ops) {
    auto r = host.doc.edit_batch("setup", std::move(ops), false);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  const model::Project& project() const { return host.doc.project; }

 private:
  static Catalogue make(const std::vector<WriteTool>& tools) {
    Catalogue c;
    for (const auto& t : tools) {
      const ToolRow* row = find_row(t.name);
      EXPECT_NE(row, nullptr) << t.name;
      auto spec = to_spec(*row, ToolImpl{t.handler, t.schema});
      EXPECT_TRUE(spec.has_value()) << t.name;
      if (spec) c.tools.push_back(std::move(*spec));
    }
    c.views.diff_text = [](const model::Project&, const model::Project&) { return std::vector<std::string>{}; };
    c.views.project_overview = [](const model::Project&) { return std::string("overview"); };
    return c;
  }
  CatalogueGuard guard_;
};

}  // namespace tavrin::agent::testing
