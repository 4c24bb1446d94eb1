// SPDX-License-Identifier: BSD-3-Clause
// The debug checks of the teams (core/parallel.h): compiled in when NDEBUG is
// undefined or VELKOR_TEAM_CHECKS is defined, and then aborting with a message on
// the first fault. Internal to the core's thread files.
#pragma once

#include <atomic>
#include <cstdint>

#include "call.h"

#if !defined(NDEBUG) || defined(VELKOR_TEAM_CHECKS)
#define PARALLEL_CHECKS 1
#else
#define PARALLEL_CHECKS 0
#endif

namespace velkor::parallel_detail {

// Writes "velkor: team check failed: <what>" to stderr and aborts. Allocates nothing.
[[noreturn]] void CheckFailed(const char* what);

// A piece must not start a team or a round of its own call: while any piece of the
// call runs, on any member, it aborts (a new call made from the interrupt poll, on
// the calling thread, has a Call of its own). One load in checking builds, nothing
// otherwise.
inline void CheckNotNested(const Call& call, const char* what) {
  if (PARALLEL_CHECKS && call.piecesRunning.load(std::memory_order_relaxed) > 0) CheckFailed(what);
}

// Counts a piece of the call as running for the scope's length (checks only).
class InPiece {
 public:
  explicit InPiece(Call& call) : call_(call) {
    if (PARALLEL_CHECKS) call_.piecesRunning.fetch_add(1, std::memory_order_relaxed);
  }
  ~InPiece() {
    if (PARALLEL_CHECKS) call_.piecesRunning.fetch_sub(1, std::memory_order_relaxed);
  }
  InPiece(const InPiece&) = delete;
  InPiece& operator=(const InPiece&) = delete;

 private:
  Call& call_;
};
}  // namespace velkor::parallel_detail
