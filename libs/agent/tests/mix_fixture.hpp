// A temporary home with the mix tools (mix_check, mix_assist) installed as the running catalogue.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "agent/tests/listen_fixture.hpp"
#include "agent/tools/mix_check.hpp"

namespace tavrin::agent::testing {

class MixFamilyTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    Catalogue c;
    for (const auto& row : tool_rows()) {
      auto impl = mix::mix_tool_impl(row.name);
      if (!impl) continue;
      auto spec = to_spec(row, *impl);
      ASSERT_TRUE(spec.has_value()) << row.name;
      c.tools.push_back(std::move(*spec));
    }
    guard_ = std::make_unique<CatalogueGuard>(std::move(c));
  }
  void TearDown() override {
    guard_.reset();
    TempHome::TearDown();
  }

 private:
  std::unique_ptr<CatalogueGuard> guard_;
};

}  // namespace tavrin::agent::testing
