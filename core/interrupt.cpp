// SPDX-License-Identifier: BSD-3-Clause
#include "interrupt.h"

#include <thread>

namespace velkor {

namespace interrupt_detail {
std::atomic<bool> watching{false};

namespace {
std::atomic<InterruptPoll> installed{nullptr};
std::atomic<bool> stopped{false};
std::atomic<std::thread::id> caller{};  // the thread that installed the poll
// Inside the poll: touched only by the installing thread, which alone calls it. (No
// thread_local anywhere in the module: the C library would allocate it in each
// thread at its first use and end the process when that fails.)
int pollDepth = 0;
}  // namespace

bool Check() {
  const bool installer = std::this_thread::get_id() == caller.load(std::memory_order_relaxed);
  if (stopped.load(std::memory_order_acquire)) {
    if (!installer) return true;  // a worker: its team reports it
    throw Stopped();
  }
  const InterruptPoll poll = installed.load(std::memory_order_acquire);
  if (poll == nullptr || !installer) return false;
  struct InPoll {
    InPoll() { ++pollDepth; }
    ~InPoll() { --pollDepth; }
  };
  bool yes = false;
  {
    const InPoll in;
    yes = poll();
  }
  if (!yes) return false;
  stopped.store(true, std::memory_order_release);
  throw Stopped();
}
}  // namespace interrupt_detail

bool InterruptSeen() {
  return interrupt_detail::watching.load(std::memory_order_relaxed) &&
         interrupt_detail::stopped.load(std::memory_order_acquire);
}

bool InsideInterruptPoll() { return interrupt_detail::pollDepth > 0; }  // on the installing thread

InterruptScope::InterruptScope(InterruptPoll poll)
    : outerPoll_(interrupt_detail::installed.load(std::memory_order_relaxed)),
      outerCaller_(interrupt_detail::caller.load(std::memory_order_relaxed)),
      outerStopped_(interrupt_detail::stopped.load(std::memory_order_relaxed)) {
  using namespace interrupt_detail;
  stopped.store(false, std::memory_order_relaxed);
  caller.store(std::this_thread::get_id(), std::memory_order_relaxed);
  installed.store(poll, std::memory_order_release);
  watching.store(poll != nullptr, std::memory_order_release);
}

InterruptScope::~InterruptScope() {
  using namespace interrupt_detail;
  caller.store(outerCaller_, std::memory_order_relaxed);
  stopped.store(outerStopped_, std::memory_order_relaxed);
  installed.store(outerPoll_, std::memory_order_release);
  watching.store(outerPoll_ != nullptr || outerStopped_, std::memory_order_release);
}
}  // namespace velkor
