#include "base/cpu.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrin::base::cpu {
namespace {

// The set in use is the widest allowed (the processor's, or portable under TAVRIN_PORTABLE=1) under every
// cap, and a scope puts back the cap it met.
TEST(Cpu, CapsAndScopes) {
  force_portable(false);
  const Registers widest_here = in_use();
  EXPECT_LE(widest_here, widest());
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
  EXPECT_EQ(avx2(), widest_here >= Registers::kAvx2);
}

// TAVRIN_PORTABLE=1 in the environment holds the portable loops whatever the cap: this test runs itself in a
// child process with the variable set (the set is read once, at start).
TEST(Cpu, PortableFromTheEnvironment) {
  const char* env = std::getenv("TAVRIN_PORTABLE");
  if (env != nullptr && std::strcmp(env, "1") == 0) {
    force_portable(false);
    EXPECT_EQ(in_use(), Registers::kPortable);
    EXPECT_FALSE(avx2());
    return;
  }
  std::string filter = "--gtest_filter=Cpu.PortableFromTheEnvironment";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::string portable = "TAVRIN_PORTABLE=1";
  char* envp[] = {portable.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tavrin::base::cpu
