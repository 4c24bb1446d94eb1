// SPDX-License-Identifier: BSD-3-Clause
#include "interrupt.h"

#include <thread>

namespace interrupt_detail {
std::atomic<bool> watching{false};

namespace {
std::atomic<InterruptPoll> installed{nullptr};
std::atomic<bool> stopped{false};
std::thread::id caller;  // written before installed is published, read after
}  // namespace

void Check() {
  if (stopped.load(std::memory_order_acquire)) throw Stopped();
  const InterruptPoll poll = installed.load(std::memory_order_acquire);
  if (poll == nullptr || std::this_thread::get_id() != caller) return;
  if (!poll()) return;
  stopped.store(true, std::memory_order_release);
  throw Stopped();
}
}  // namespace interrupt_detail

InterruptScope::InterruptScope(InterruptPoll poll)
    : outerPoll_(interrupt_detail::installed.load(std::memory_order_relaxed)),
      outerCaller_(interrupt_detail::caller),
      outerStopped_(interrupt_detail::stopped.load(std::memory_order_relaxed)) {
  using namespace interrupt_detail;
  stopped.store(false, std::memory_order_relaxed);
  caller = std::this_thread::get_id();
  installed.store(poll, std::memory_order_release);
  watching.store(poll != nullptr, std::memory_order_release);
}

InterruptScope::~InterruptScope() {
  using namespace interrupt_detail;
  caller = outerCaller_;
  stopped.store(outerStopped_, std::memory_order_relaxed);
  installed.store(outerPoll_, std::memory_order_release);
  watching.store(outerPoll_ != nullptr || outerStopped_, std::memory_order_release);
}
