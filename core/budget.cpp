// SPDX-License-Identifier: BSD-3-Clause
#include "budget.h"

#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velkor {

// Works out how many bytes of working storage may be used and tests a request against that figure.
// A non-negative setting in megabytes fixes the budget, and a negative one selects a quarter of
// physical memory. Outside Windows the result is then lowered to the address space left under
// RLIMIT_AS. Text parses to such a setting, with -1 for null, empty or non-digit input. Nothing is
// cached, so each query asks the system again.
int64_t ParseMemoryMegabytes(const char* text) {
  if (text == nullptr || *text == '\0') return -1;
  int64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Clamping inside the loop bounds the next value * 10 however long the text is; scanning goes
    // on, so a later non-digit still returns -1.
    if (value > kMaxBudgetMegabytes) value = kMaxBudgetMegabytes;
  }
  return value;
}

namespace {
constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

// The machine's physical memory in bytes, or kMaxSize when the system does not say.
std::size_t PhysicalMemory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0) return kMaxSize;
  const unsigned long long bytes = status.ullTotalPhys;
#else
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return kMaxSize;
  const double bytes = static_cast<double>(pages) * static_cast<double>(size);
#endif
  // The comparison comes first because converting a double beyond size_t's range is undefined.
  return bytes >= static_cast<double>(kMaxSize) ? kMaxSize : static_cast<std::size_t>(bytes);
}

#if !defined(_WIN32)
// Bytes of address space the process has mapped: the first figure of
// /proc/self/statm (pages), read without allocating; 0 where there is no such file.
std::size_t MappedBytes() {
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  std::size_t pages = 0;
  // Stops at the space after the first figure: "2048 ..." with 4096-byte pages gives 8388608
  // bytes.
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? pages * static_cast<std::size_t>(size) : 0;
}

#endif
}  // namespace

std::size_t AddressSpaceLeft() {
#if defined(_WIN32)
  return kMaxSize;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxSize;
  const std::size_t cap = static_cast<std::size_t>(limit.rlim_cur), mapped = MappedBytes();
  // The limit can be lowered below what is already mapped, and the unsigned subtraction would then
  // wrap.
  return cap > mapped ? cap - mapped : 0;
#endif
}

std::size_t WorkingStorageBudget(const Settings& settings) {
  const int64_t set = settings.memoryMegabytes < kMaxBudgetMegabytes ? settings.memoryMegabytes : kMaxBudgetMegabytes;
  std::size_t budget = PhysicalMemory() / 4;
  if (set >= 0) {
    // Megabytes to bytes: 512 becomes 536870912.
    const uint64_t bytes = static_cast<uint64_t>(set) << 20;
    budget = bytes >= kMaxSize ? kMaxSize : static_cast<std::size_t>(bytes);
  }
#if !defined(_WIN32)
  const std::size_t left = AddressSpaceLeft();
  // Applies to an explicit setting too.
  if (left < budget) budget = left;
#endif
  return budget;
}

bool FitsWorkingStorage(const Settings& settings, std::size_t bytes) {
  return bytes <= WorkingStorageBudget(settings);
}
}  // namespace velkor
