// SPDX-License-Identifier: BSD-3-Clause
// The working-storage budget: the strict reading of VELKOR_MEMORY_MB, the setting
// and its default, and (POSIX) the cap that an address-space limit puts on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "budget.h"

using velkor::ParseMemoryMegabytes;
using velkor::Settings;
using velkor::WorkingStorageBudget;

namespace {
Settings WithMegabytes(int64_t megabytes) {
  Settings s;
  s.memoryMegabytes = megabytes;
  return s;
}
}  // namespace

TEST(Budget, TextsReadStrictly) {
  const struct {
    const char* text;
    int64_t megabytes;
  } cases[] = {{nullptr, -1}, {"", -1},     {"0", 0},      {"1", 1},        {"256", 256},   {"000512", 512},
               {"+1", -1},    {"-1", -1},   {" 1", -1},    {"1 ", -1},      {"1.0", -1},    {"1e3", -1},
               {"0x10", -1},  {"12MB", -1}, {"ten", -1},   {"99999999999999999999999", velkor::kMaxBudgetMegabytes}};
  for (const auto& c : cases) EXPECT_EQ(ParseMemoryMegabytes(c.text), c.megabytes) << (c.text ? c.text : "null");
}

TEST(Budget, SettingSetsItAndJunkTextsCountAsUnset) {
  const std::size_t unset = WorkingStorageBudget(Settings{});
  EXPECT_GT(unset, std::size_t{0});
  EXPECT_EQ(WorkingStorageBudget(WithMegabytes(0)), std::size_t{0});
  EXPECT_TRUE(velkor::FitsWorkingStorage(WithMegabytes(0), 0));
  EXPECT_FALSE(velkor::FitsWorkingStorage(WithMegabytes(0), 1));
  EXPECT_EQ(WorkingStorageBudget(WithMegabytes(3)), std::size_t{3} << 20);
  EXPECT_EQ(WorkingStorageBudget(WithMegabytes(-7)), unset) << "negative: unset";
  EXPECT_EQ(WorkingStorageBudget(velkor::SettingsFromTexts(nullptr, nullptr, "3")), std::size_t{3} << 20);
  for (const char* junk : {"-3", " 3", "3.5", "lots"})
    EXPECT_EQ(WorkingStorageBudget(velkor::SettingsFromTexts(nullptr, nullptr, junk)), unset) << junk;
}

#if !defined(_WIN32)
// In a child: with the address space limited to 64 MB beyond what is mapped, the
// budget, set far higher, is at most those 64 MB.
TEST(Budget, AddressSpaceLimitCapsIt) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) _exit(3);  // no /proc: nothing to check against
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (64L << 20));
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    // An emulator may accept the limit without enforcing it (qemu-user does). The
    // probe maps memory directly: a sanitizer's malloc aborts where it fails.
    const std::size_t probe = std::size_t{128} << 20;
    void* beyond = mmap(nullptr, probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (beyond != MAP_FAILED) {
      munmap(beyond, probe);
      _exit(3);
    }
    const std::size_t budget = WorkingStorageBudget(WithMegabytes(1000000));
    _exit(budget <= (std::size_t{64} << 20) && budget > (std::size_t{32} << 20) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no /proc/self/statm, or no limit enforced";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
