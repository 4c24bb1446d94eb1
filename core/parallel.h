// SPDX-License-Identifier: BSD-3-Clause
// Threads for the kernels of one module call: how many, and a fork-join run.
//
// Every thread a call starts has ended before the call returns, so nothing is left
// running when the module is cleared or unloaded. Within a ThreadScope the threads
// started for one run wait for the next instead of ending, so that the stages of
// one call start them once; the scope's end joins them. Worker threads only run kernels:
// they never call the host and never allocate (all storage is obtained on the
// calling thread beforehand), so an allocation failure can only arise where the
// single-threaded code would meet it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Largest thread count taken from the environment.
constexpr int32_t kMaxThreads = 256;

// Threads worth using for a job of `pieces` independent pieces and `work` units of
// kernel work in all (one unit: about one objective of one pairwise test), read at
// each call on the calling thread. VELKOR_NUM_THREADS holding a positive decimal
// integer sets the count (at most kMaxThreads; 1 means no threads at all); unset,
// empty or anything else gives the number of CPUs this process may run on (its
// affinity mask where the system has one). By
// default a thread is added only per kWorkPerThread units and never for
// kSmallMembers members or fewer, so the small calls that evolutionary algorithms
// make every generation run on the calling thread alone; a count set in the
// environment is used whenever there are pieces for it. Never more than `pieces`.
constexpr double kWorkPerThread = 1 << 20;
constexpr std::size_t kSmallMembers = 512;
int32_t ThreadsFor(std::size_t members, double work, std::size_t pieces);

// The threads of one ParallelRun, which meet at Sync.
class Team {
 public:
  int32_t Size() const { return size_; }
  // Waits until every member has arrived. Returns false when the run was cancelled
  // because a member threw; the caller then returns at once.
  bool Sync();
  // True once a member has thrown: members handing out work stop taking more.
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  friend class Pool;
  void Cancel();
  int32_t size_ = 1;
  std::atomic<uint32_t> arrived_{0};
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> sleepers_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

// While one exists, ParallelRun keeps the threads it starts and gives them the
// next runs too; its destruction ends and joins them. One module call makes one
// around its stages, on the calling thread; scopes do not nest.
class ThreadScope {
 public:
  ThreadScope();
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
};

namespace parallel_detail {
using Body = void (*)(void* context, Team& team, int32_t index);
void Run(int32_t threads, Body body, void* context);
}  // namespace parallel_detail

// Runs fn(team, index) for index = 0 .. team.Size()-1 at once: index 0 on the calling
// thread, the others on threads started here (or kept by the current ThreadScope),
// all of which have finished fn before this returns.
// team.Size() is `threads`, or fewer when the system refuses to start more (the
// caller's results must not depend on it). threads <= 1 runs fn on the calling
// thread alone and starts nothing. An exception thrown by fn on any thread cancels
// the team (Sync returns false) and, once every thread has ended, the first one is
// rethrown here; std::bad_alloc when a thread's own state cannot be allocated.
template <typename Fn>
void ParallelRun(int32_t threads, Fn& fn) {
  parallel_detail::Run(
      threads, [](void* context, Team& team, int32_t index) { (*static_cast<Fn*>(context))(team, index); },
      static_cast<void*>(&fn));
}

// Splits [0, count) into `parts` nearly equal ranges; returns the start of range p
// (p = parts gives count).
inline std::size_t RangeStart(std::size_t count, int32_t parts, int32_t p) {
  return count * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
}
