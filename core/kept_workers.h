// SPDX-License-Identifier: BSD-3-Clause
// The module's kept workers between the parts of core/parallel.h: obtained for a
// thread count before a stage makes its scratch (core/thread_count.cpp), handed to
// teams, and ended on request, at unloading, and for an out-of-memory retry.
// Internal to the core's thread files; any thread may call.
#pragma once

#include <cstdint>

namespace velkor::parallel_detail {

// Makes the module's pool if there is none and starts workers until a team of
// `threads` members can be had or the system refuses one; returns the members a
// team can have now (1 when the workers are in use by another call, or none can be
// had). Cost: one thread start per new worker, nothing once they are kept.
int32_t PrepareWorkers(int32_t threads);

// Ends and frees the pool unless a call holds it; returns whether it ended one.
// Waits for the workers' ends, which are at once (they are parked).
bool EndIdlePool();
}  // namespace velkor::parallel_detail
