// SPDX-License-Identifier: BSD-3-Clause
// What one call of the library shares between its stages and its team's members:
// the settings the host handed in, the instruction set they choose, the host's
// interrupt poll and whether it has said yes, and what a retry after running out of
// memory needs. Made by an entry point, on the calling thread, for that call alone.
//
// The interrupt: the stages call CheckInterrupt() at points that cost nothing
// measurable (between blocks of pairwise tests, between removals). Only the thread
// that made the call asks the poll, so the host is never reached from another
// thread. Once the poll has said yes, CheckInterrupt() throws Stopped on that thread,
// so that the stage unwinds and releases its storage on the way out. On any other
// thread (a team's worker) it never throws, since the exception would be allocated
// there: it returns true instead, the worker ends its piece, and the team reports
// the interrupt to the calling thread, which throws (core/parallel.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "cpu_features.h"
#include "velkor.h"

namespace velkor {

class Call {
 public:
  // A call on this thread with these settings and this poll (asks may be null:
  // nothing is ever interrupted). O(1); raises nothing.
  Call(const Settings& settings, InterruptPoll poll);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Settings& settings() const { return settings_; }
  // The instruction set of every kernel of the call, chosen once from the settings.
  InstructionSet isa() const { return isa_; }

  // On the calling thread: asks the poll, and throws Stopped when it says yes (or
  // has said so before); an exception that the poll throws passes on. On any other
  // thread: never throws, and returns true once the calling thread has seen the
  // interrupt, so that a piece can end early. Returns false otherwise. Without a
  // poll, one load of a constant.
  bool CheckInterrupt() { return watching_ && Check(); }

  // Whether the calling thread has seen an interrupt, on any thread, without asking
  // the poll and without throwing.
  bool InterruptSeen() const { return stopped_.load(std::memory_order_acquire); }

  // Set while the call runs again on its own thread after running out of memory:
  // every stage then gets a team of one (ThreadsFor).
  bool alone = false;
  // How many times ThreadsFor has given this call more than one member: the retry
  // after running out of memory ends the kept workers only when threads had a share
  // (RunAloneIfOutOfMemory).
  unsigned long teamsAsked = 0;
  // Pieces of this call's rounds running now, on any member (the team checks of
  // core/team_checks.h only).
  std::atomic<int32_t> piecesRunning{0};

 private:
  bool Check();
  Settings settings_;
  InstructionSet isa_;
  InterruptPoll poll_;
  bool watching_;
  std::thread::id caller_;
  std::atomic<bool> stopped_{false};
};
}  // namespace velkor
