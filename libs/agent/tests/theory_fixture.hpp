// The theory tools installed under their catalogue rows over the in-memory test host, with helpers that
// set the scene (key, meter, channels, rows) and run calls through the tool call path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/catalog/catalog.hpp"
#include "agent/presets/sounds.hpp"
#include "agent/tests/host_fake.hpp"
#include "agent/toolpath.hpp"
#include "agent/tools/theory_render.hpp"
#include "model/ops.hpp"

namespace tavrin::agent::testing {

inline Catalogue theory_catalogue() {
  Catalogue c;
  for (std::string_view name :
       {"theory_render", "theory_progressions", "theory_drum_templates", "theory_analyze", "theory_parse"}) {
    const ToolRow* row = find_row(name);
    auto impl = theory_tool_impl(name);
    EXPECT_TRUE(row != nullptr && impl.has_value()) << name;
    if (row == nullptr || !impl) continue;
    auto spec = to_spec(*row, std::move(*impl));
    EXPECT_TRUE(spec.has_value()) << name;
    if (spec) c.tools.push_back(std::move(*spec));
  }
  c.views.diff_text = [](const model::Project&, const model::Project&) { return std::vector<std::string>{}; };
  c.views.project_overview = [](const model::Project&) { return std::string("overview"); };
  return c;
}

class TheoryTools : public ::testing::Test {
 protected:
  FakeHost host;

  Reply run(std::string_view tool, const Json& args) {
    auto outcome = call(host, tool, args);
    if (!outcome) return Reply::error("tool error: " + outcome.error().text);
    auto* done = std::get_if<Outcome::Done>(&outcome->v);
    if (done == nullptr) return Reply::error("not a finished reply");
    return done->reply;
  }
  Reply run(std::string_view tool, std::string_view args) { return run(tool, Json::parse(args)); }

  // The text of a successful read call without its "\n[rev N]" line.
  std::string text(std::string_view tool, std::string_view args) {
    Reply r = run(tool, args);
    EXPECT_FALSE(r.is_error) << tool << " " << args << ": " << r.first_text();
    std::string t(r.first_text());
    const auto mark = t.rfind("\n[rev ");
    return mark == std::string::npos ? t : t.substr(0, mark);
  }
  // The structured reply of a successful edit call, without "revision" (warnings kept).
  Json ok(std::string_view tool, std::string_view args) {
    Reply r = run(tool, args);
    EXPECT_FALSE(r.is_error) << tool << " " << args << ": " << r.first_text();
    if (r.is_error || !r.structured) return nullptr;
    Json out = *r.structured;
    out.erase("revision");
    return out;
  }
  // The text of a failed call; a failed call never changes the project.
  std::string err(std::string_view tool, std::string_view args) {
    const std::uint64_t before = host.revision();
    const std::size_t steps = host.edit_labels.size();
    Reply r = run(tool, args);
    EXPECT_TRUE(r.is_error) << tool << " " << args << ": " << r.first_text();
    EXPECT_EQ(host.revision(), before);
    EXPECT_EQ(host.edit_labels.size(), steps);
    return std::string(r.first_text());
  }
  // The detail of an argument error (between "的参数不对：" and "。合法字段").
  static std::string detail(const std::string& text) {
    auto a = text.find("的参数不对：");
    auto b = text.find("。合法字段");
    if (a == std::string::npos || b == std::string::npos) return "not an argument error: " + text;
    a += std::string("的参数不对：").size();
    return text.substr(a, b - a);
  }

  void setup(std::vector<model::Op> ops) {
    auto r = host.doc.edit_batch("setup", std::move(ops), false);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  void set_key(std::string_view key) { setup({model::op::SetKey{*model::Key::from_str(key)}}); }
  void set_meter(std::uint8_t n, std::uint8_t d) {
    setup({model::op::SetProject{std::nullopt, std::nullopt, model::Meter{n, d}, std::nullopt}});
  }
  // A channel playing a factory sound ("drums/kick") or, with an empty sound, a synth.
  void add_channel(std::string name, std::string_view sound = {}) {
    model::Instrument instrument = model::Instrument::synth();
    if (!sound.empty()) {
      auto resolved = sounds::resolve_in(sound, std::nullopt, std::nullopt);
      ASSERT_TRUE(resolved.has_value()) << sound;
      instrument = resolved->instrument;
    }
    setup({model::op::AddChannel{std::move(name), std::move(instrument), std::nullopt, std::nullopt,
                                 std::nullopt}});
  }
  void set_bars(std::uint32_t bars) {
    setup({model::op::SetPattern{model::PatternId("p1"), std::nullopt, bars}});
  }

  const model::Project& project() const { return host.doc.project; }
  const model::PatternRow* row(std::string_view channel, std::string_view pattern = "p1") const {
    const model::Pattern* p = project().pattern(model::PatternId(pattern));
    auto it = p->rows.find(model::ChannelId(channel));
    return it == p->rows.end() ? nullptr : &it->second;
  }
  std::vector<std::size_t> on_steps(std::string_view channel) const {
    std::vector<std::size_t> out;
    if (const auto* r = row(channel))
      for (std::size_t i = 0; i < r->steps.size(); ++i)
        if (r->steps[i].on) out.push_back(i);
    return out;
  }

 private:
  CatalogueGuard guard_{theory_catalogue()};
};

}  // namespace tavrin::agent::testing
