// Runs editing tools through the tool call path over the shared in-memory test host (RecordingHost of
// write_tools_fixture.hpp): the real catalogue rows of the named tools with the handlers and schemas their
// family provides, one call at a time, with the reply split into what tests check (error flag, text, the
// JSON object, warnings). Unlike the fixture class it can be made several times in one test (a fresh
// project per table case).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/tests/write_tools_fixture.hpp"
#include "agent/toolpath.hpp"

namespace tavrin::agent::testing {

// What one call answered.
struct Answer {
  bool error = false;
  std::string text;
  Json json;  // the structured object (null for an error)

  Json warnings() const { return json.is_object() ? json.value("warnings", Json::array()) : Json::array(); }
};

// A RecordingHost with the named tools installed under their catalogue rows; `impl` gives each tool's
// handler and schema.
class WriteCall {
 public:
  using ImplOf = std::optional<ToolImpl> (*)(std::string_view);
  WriteCall(ImplOf impl, const std::vector<std::string_view>& tools) : guard_(make(impl, tools)) {}

  RecordingHost host;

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

  // The operation tags of the latest undo step.
  std::vector<std::string> last_ops() const {
    return host.edits.empty() ? std::vector<std::string>{} : host.edits.back();
  }

  // Applies operations to the host's project directly (setting the scene), as one undo step.
  void setup(std::vector<model::Op> ops) {
    auto r = host.doc.edit_batch("setup", std::move(ops), false);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  const model::Project& project() const { return host.doc.project; }

 private:
  static Catalogue make(ImplOf impl, const std::vector<std::string_view>& tools) {
    Catalogue c;
    for (std::string_view name : tools) {
      const ToolRow* row = find_row(name);
      auto found = impl(name);
      EXPECT_TRUE(row != nullptr && found.has_value()) << name;
      if (row == nullptr || !found) continue;
      auto spec = to_spec(*row, std::move(*found));
      EXPECT_TRUE(spec.has_value()) << name;
      if (spec) c.tools.push_back(std::move(*spec));
    }
    c.views.diff_text = [](const model::Project&, const model::Project&) {
      return std::vector<std::string>{};
    };
    c.views.project_overview = [](const model::Project&) { return std::string("overview"); };
    return c;
  }
  CatalogueGuard guard_;
};

}  // namespace tavrin::agent::testing
