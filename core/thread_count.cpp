// SPDX-License-Identifier: BSD-3-Clause
// How many members a stage gets: the call's thread count, the CPUs this process
// may run on, the work, and while a call runs again alone after running out of
// memory, one.
#include <thread>

#include "kept_workers.h"
#include "parallel.h"
#include "portable.h"

namespace velkor {

namespace {
// CPUs this process may run on. Asked of the system each time: one system call,
// made only for work worth two members.
int32_t AvailableCpus() {
  const int32_t count = AffinityCpuCount();
  if (count > 0) return count;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int32_t>(hardware) : 1;
}
}  // namespace

int32_t ParseThreadCount(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > kMaxThreads) value = kMaxThreads;
  }
  return static_cast<int32_t>(value);
}

int32_t ThreadsFor(Call& call, double work, double perMember, std::size_t pieces) {
  if (call.alone || pieces < 2) return 1;
  const int32_t set = call.settings().threads;
  double wanted = 0;
  if (set > 0) {
    wanted = set < kMaxThreads ? set : kMaxThreads;
  } else {
    const double worth = perMember > 0 ? work / perMember : static_cast<double>(kMaxThreads);
    if (worth < 2) return 1;  // without asking the system for its CPUs
    wanted = AvailableCpus();
    if (wanted > kMaxThreads) wanted = kMaxThreads;
    if (worth < wanted) wanted = worth;
  }
  if (static_cast<double>(pieces) < wanted) wanted = static_cast<double>(pieces);
  if (wanted < 2) return 1;
  ++call.teamsAsked;
  // The workers are obtained now, before the stage makes its members' scratch, so
  // that nothing of theirs lies above the scratch in the heap when it is freed.
  return parallel_detail::PrepareWorkers(static_cast<int32_t>(wanted));
}
}  // namespace velkor
