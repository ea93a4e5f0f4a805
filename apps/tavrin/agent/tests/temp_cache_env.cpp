// Every test of this program keeps its renders in a temporary cache folder, never in the real one.
#include "agent/tests/temp_cache.hpp"

namespace {
[[maybe_unused]] ::testing::Environment* const kTempCache =
    ::testing::AddGlobalTestEnvironment(new tavrin::agent::testing::TempCacheForRun);
}  // namespace
