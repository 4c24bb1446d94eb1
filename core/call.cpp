// SPDX-License-Identifier: BSD-3-Clause
#include "call.h"

namespace velkor {

// CheckInterrupt reaches Check only when asks is non-null, so Check calls it without testing it
// again.
Call::Call(const Settings& settings, InterruptPoll poll)
    : settings_(settings),
      isa_(ChosenInstructionSet(settings.instructionSet)),
      poll_(poll),
      watching_(poll.asks != nullptr),
      caller_(std::this_thread::get_id()) {}

bool Call::Check() {
  const bool caller = std::this_thread::get_id() == caller_;
  if (stopped_.load(std::memory_order_acquire)) {
    if (!caller) return true;  // a worker: its team reports it
    throw Stopped();
  }
  if (!caller || !poll_.asks(poll_.context)) return false;
  // Stored before the throw, so that workers polling stopped_ can end their pieces while this
  // thread unwinds.
  stopped_.store(true, std::memory_order_release);
  throw Stopped();
}
}  // namespace velkor
