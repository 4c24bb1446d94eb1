// SPDX-License-Identifier: BSD-3-Clause
// Stopping a long call when the user interrupts it.
//
// The host layer installs, for the length of one call, a poll function that asks
// the host whether the user has interrupted; the stages call CheckInterrupt() at
// points that cost nothing measurable (between blocks of pairwise tests, between
// removals). Only the thread that installed the poll calls it: the host is never
// reached from another thread. Once it has answered yes, CheckInterrupt() throws
// Stopped on that thread, so that the stage unwinds and releases its storage on the
// way out. On any other thread (a team's worker) it never throws, since the
// exception would be allocated there: it returns true instead, the worker ends its
// piece, and the team reports the interrupt to the calling thread, which throws
// (core/parallel.h). Without a poll installed, CheckInterrupt() never throws.
#pragma once

#include <atomic>
#include <exception>
#include <thread>

namespace velkor {

// Thrown by CheckInterrupt() when the user has interrupted the call.
class Stopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the call was interrupted"; }
};

// Asks the host, on the calling thread, whether the user has interrupted.
using InterruptPoll = bool (*)();

// Installs poll (may be null: nothing is ever interrupted) for the calling thread,
// and clears any earlier interrupt, until the scope ends. A scope opened while
// another is open (a call made from inside a call, or from inside the poll, where the
// host may run user code) puts the outer one's poll, its thread and whether it had
// been interrupted back when it ends.
class InterruptScope {
 public:
  explicit InterruptScope(InterruptPoll poll);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  InterruptPoll outerPoll_;
  std::thread::id outerCaller_;
  bool outerStopped_;
};

// True while the installing thread is inside the poll; to be asked on that thread.
bool InsideInterruptPoll();

namespace interrupt_detail {
extern std::atomic<bool> watching;  // a poll is installed or an interrupt recorded
bool Check();
}  // namespace interrupt_detail

// On the thread that installed the poll: asks the host, and throws Stopped when the
// user has interrupted the call; an exception that the host's poll throws passes on.
// On any other thread: never throws, and returns true once the installing thread
// has seen the interrupt, so that a piece can end early. Returns false otherwise.
// Without a poll installed, one relaxed load.
inline bool CheckInterrupt() {
  return interrupt_detail::watching.load(std::memory_order_relaxed) && interrupt_detail::Check();
}

// Whether the installing thread has seen an interrupt, on any thread, without asking
// the host and without throwing. One relaxed load when nothing is installed.
bool InterruptSeen();
}  // namespace velkor
