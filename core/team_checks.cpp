// SPDX-License-Identifier: BSD-3-Clause
#include "team_checks.h"

#include <cstdio>
#include <cstdlib>

#include "interrupt.h"

namespace velkor::parallel_detail {

std::atomic<std::thread::id> inPiece[kMaxThreads];
int aloneDepth = 0;

void CheckFailed(const char* what) {
  std::fprintf(stderr, "velkor: team check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {
// True when this thread is running a piece: a worker is at any time it calls in
// here, since pieces are all it runs.
bool RunningAPiece() {
  if (aloneDepth > 0) return true;
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& id : inPiece)
    if (id.load(std::memory_order_relaxed) == self) return true;
  return false;
}
}  // namespace

void CheckNotNested(const char* what) {
  if (PARALLEL_CHECKS && RunningAPiece() && !InsideInterruptPoll()) CheckFailed(what);
}
}  // namespace velkor::parallel_detail

namespace velkor {
bool TeamChecksCompiled() { return PARALLEL_CHECKS != 0; }
}  // namespace velkor
