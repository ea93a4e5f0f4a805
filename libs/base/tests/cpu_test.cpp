#include "base/cpu.hpp"

#include <gtest/gtest.h>

namespace tavrin::base::cpu {
namespace {

// The set in use is the widest the processor has under every cap, and a scope puts back the cap it met.
TEST(Cpu, CapsAndScopes) {
  const Registers widest_here = widest();
  for (const auto r : {Registers::kPortable, Registers::kAvx2, Registers::kAvx512}) {
    SCOPED_TRACE(name(r));
    {
      ScopedCap outer(r);
      EXPECT_EQ(in_use(), r < widest_here ? r : widest_here);
      {
        ScopedCap inner(Registers::kPortable);
        EXPECT_EQ(in_use(), Registers::kPortable);
        EXPECT_FALSE(avx2());
      }
      EXPECT_EQ(cap(), r);
    }
    EXPECT_EQ(cap(), Registers::kAvx512);
  }
  force_portable(true);
  EXPECT_EQ(in_use(), Registers::kPortable);
  force_portable(false);
  EXPECT_EQ(in_use(), widest_here);
  EXPECT_EQ(avx512(), widest_here == Registers::kAvx512);
}

}  // namespace
}  // namespace tavrin::base::cpu
