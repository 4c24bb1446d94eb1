// SPDX-License-Identifier: BSD-3-Clause
// How many members a stage gets: VELKOR_NUM_THREADS, the CPUs this process may
// run on, the work, and while a call runs again alone after running out of memory,
// one.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kept_workers.h"
#include "parallel.h"
#include "portable.h"

namespace velkor {

namespace {
// CPUs this process may run on, asked of the system at most every 100 ms (the
// question is a system call, and a call of a module may ask several times).
int32_t AvailableCpus() {
  static std::atomic<int32_t> cached{0};
  static std::atomic<int64_t> askedAt{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int32_t known = cached.load(std::memory_order_relaxed);
  if (known > 0 && now - askedAt.load(std::memory_order_relaxed) < 100) return known;
  int32_t count = AffinityCpuCount();
  if (count <= 0) {
    const unsigned hardware = std::thread::hardware_concurrency();
    count = hardware > 0 ? static_cast<int32_t>(hardware) : 1;
  }
  cached.store(count, std::memory_order_relaxed);
  askedAt.store(now, std::memory_order_relaxed);
  return count;
}

// Set while a call runs again alone after running out of memory.
bool retryingAlone = false;

// Decisions for more than one member so far (RunAloneIfOutOfMemory compares).
unsigned long teamsAsked = 0;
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

int32_t ThreadsFor(double work, double perMember, std::size_t pieces) {
  if (retryingAlone || pieces < 2) return 1;
  const int32_t set = ParseThreadCount(std::getenv("VELKOR_NUM_THREADS"));
  double wanted = 0;
  if (set > 0) {
    wanted = set;
  } else {
    const double worth = perMember > 0 ? work / perMember : static_cast<double>(kMaxThreads);
    if (worth < 2) return 1;  // without asking the system for its CPUs
    wanted = AvailableCpus();
    if (wanted > kMaxThreads) wanted = kMaxThreads;
    if (worth < wanted) wanted = worth;
  }
  if (static_cast<double>(pieces) < wanted) wanted = static_cast<double>(pieces);
  if (wanted < 2) return 1;
  ++teamsAsked;
  // The workers are obtained now, before the stage makes its members' scratch, so
  // that nothing of theirs lies above the scratch in the heap when it is freed.
  return parallel_detail::PrepareWorkers(static_cast<int32_t>(wanted));
}

namespace parallel_detail {
unsigned long TeamsAsked() { return teamsAsked; }

AloneScope::AloneScope() : previous_(retryingAlone) { retryingAlone = true; }
AloneScope::~AloneScope() { retryingAlone = previous_; }
}  // namespace parallel_detail
}  // namespace velkor
