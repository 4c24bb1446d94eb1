// SPDX-License-Identifier: BSD-3-Clause
// The debug checks of the teams (core/parallel.h): compiled in when NDEBUG is
// undefined or VELKOR_TEAM_CHECKS is defined, and then aborting with a message on
// the first fault. Internal to the core's thread files.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "parallel.h"

#if !defined(NDEBUG) || defined(VELKOR_TEAM_CHECKS)
#define PARALLEL_CHECKS 1
#else
#define PARALLEL_CHECKS 0
#endif

namespace velkor::parallel_detail {

// Writes "velkor: team check failed: <what>" to stderr and aborts. Allocates nothing.
[[noreturn]] void CheckFailed(const char* what);

// The threads running a piece now, by member (checks only), and the depth of pieces
// of teams of one, which run on the calling thread. No thread_local storage: the C
// library would allocate it in each thread at its first use, and end the process
// when that fails.
extern std::atomic<std::thread::id> inPiece[kMaxThreads];
extern int aloneDepth;

// A piece must not start a team or a round of its own, unless the host's interrupt
// poll, called from it on the calling thread, runs a new call. O(kMaxThreads) in
// checking builds, nothing otherwise.
void CheckNotNested(const char* what);

// Marks member `member` (checks only) or a team of one as running a piece, for the
// scope's length.
class InPiece {
 public:
  InPiece(int32_t member, bool alone) : member_(member), alone_(alone) {
    if (alone_) ++aloneDepth;
    if (PARALLEL_CHECKS && !alone_) inPiece[member_].store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  ~InPiece() {
    if (alone_) --aloneDepth;
    if (PARALLEL_CHECKS && !alone_) inPiece[member_].store(std::thread::id(), std::memory_order_relaxed);
  }
  InPiece(const InPiece&) = delete;
  InPiece& operator=(const InPiece&) = delete;

 private:
  int32_t member_;
  bool alone_;
};
}  // namespace velkor::parallel_detail
