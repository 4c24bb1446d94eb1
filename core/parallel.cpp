// SPDX-License-Identifier: BSD-3-Clause
#include "parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "portable.h"

namespace {
// CPUs this process may run on.
int32_t AvailableCpus() {
  const int32_t allowed = AffinityCpuCount();
  if (allowed > 0) return allowed;
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int32_t>(count) : 1;
}

// The value of VELKOR_NUM_THREADS when it is a positive decimal integer, else 0.
int32_t ThreadsFromEnvironment() {
  const char* s = std::getenv("VELKOR_NUM_THREADS");
  if (s == nullptr || *s == '\0') return 0;
  long value = 0;
  for (const char* c = s; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > kMaxThreads) value = kMaxThreads;
  }
  return static_cast<int32_t>(value);
}
}  // namespace

namespace {
// The threads a call may use, and whether the environment set the count.
struct ThreadBudget {
  int32_t count = 1;
  bool fromEnvironment = false;
};

// From VELKOR_NUM_THREADS's value (0: not a positive integer) or the CPU count.
ThreadBudget BudgetFrom(int32_t set) {
  ThreadBudget b;
  if (set > 0) {
    b.count = set;
    b.fromEnvironment = true;
  } else {
    b.count = AvailableCpus();
    if (b.count > kMaxThreads) b.count = kMaxThreads;
  }
  return b;
}
}  // namespace

int32_t ThreadsFor(std::size_t members, double work, std::size_t pieces) {
  const int32_t set = ThreadsFromEnvironment();
  // A small call by default stays alone without asking the system for its CPUs.
  if (members <= kSmallMembers && set <= 0) return 1;
  const ThreadBudget b = BudgetFrom(set);
  double wanted = b.count;
  if (!b.fromEnvironment) {
    const double worth = work / kWorkPerThread;
    if (worth < wanted) wanted = worth;
  }
  if (static_cast<double>(pieces) < wanted) wanted = static_cast<double>(pieces);
  return wanted >= 2 ? static_cast<int32_t>(wanted) : 1;
}

bool Team::Sync() {
  if (size_ <= 1) return !cancelled_.load(std::memory_order_acquire);
  const uint32_t gen = generation_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<uint32_t>(size_)) {
    arrived_.store(0, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (sleepers_.load(std::memory_order_acquire) > 0) wake_.notify_all();
    return !cancelled_.load(std::memory_order_acquire);
  }
  // Spin briefly, as the wait is usually short; then give the core away between
  // looks for a while, so that a member that other processes have pushed off its
  // core gets to run and arrive (sleeping here would add a wake-up to every
  // meeting); then sleep.
  for (uint32_t spins = 0; spins < 2048; ++spins) {
    if (generation_.load(std::memory_order_acquire) != gen) return !cancelled_.load(std::memory_order_acquire);
    if (cancelled_.load(std::memory_order_acquire)) return false;
    SpinPause();
  }
  for (uint32_t yields = 0; yields < 256; ++yields) {
    if (generation_.load(std::memory_order_acquire) != gen) return !cancelled_.load(std::memory_order_acquire);
    if (cancelled_.load(std::memory_order_acquire)) return false;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_acq_rel);
  wake_.wait(lock, [&] {
    return generation_.load(std::memory_order_acquire) != gen || cancelled_.load(std::memory_order_acquire);
  });
  sleepers_.fetch_sub(1, std::memory_order_acq_rel);
  return !cancelled_.load(std::memory_order_acquire);
}

void Team::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

// Worker threads that run one team's body at a time. Worker i (1 .. threads-1)
// takes member index i of every run that has that many members; the calling
// thread is member 0. Workers wait for the next run, spinning briefly and then
// asleep, until the pool ends; its destruction wakes and joins them.
class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void Run(int32_t threads, parallel_detail::Body body, void* context) {
    Grow(threads);
    const int32_t size = std::min<int32_t>(threads, static_cast<int32_t>(workers_.size()) + 1);
    Team team;
    team.size_ = size;
    failure_ = nullptr;
    body_ = body;
    context_ = context;
    team_ = &team;
    running_.store(size - 1, std::memory_order_relaxed);
    if (size > 1) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t next = ((run_.load(std::memory_order_relaxed) >> 16) + 1) << 16;
        run_.store(next | static_cast<uint64_t>(size), std::memory_order_release);
      }
      wake_.notify_all();
    }
    Member(0);
    // Wait for the other members: spin, as they usually finish together, then sleep.
    for (uint32_t spins = 0; spins < 4096 && running_.load(std::memory_order_acquire) != 0; ++spins) SpinPause();
    if (running_.load(std::memory_order_acquire) != 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      finished_.wait(lock, [this] { return running_.load(std::memory_order_acquire) == 0; });
    }
    team_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Starts workers until the pool has threads-1 of them, or fewer when the system
  // refuses to start more (the team is then smaller). A thread whose own state
  // cannot be allocated throws std::bad_alloc here; the workers already started
  // stay until the pool ends.
  void Grow(int32_t threads) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    if (refused_ || static_cast<int32_t>(workers_.size()) + 1 >= threads) return;
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    while (static_cast<int32_t>(workers_.size()) + 1 < threads) {
      const int32_t index = static_cast<int32_t>(workers_.size()) + 1;
      const uint64_t seen = run_.load(std::memory_order_acquire);
      try {
        workers_.emplace_back([this, index, seen] { Worker(index, seen); });
      } catch (const std::system_error&) {
        refused_ = true;
        return;
      }
    }
  }

  void Worker(int32_t index, uint64_t seen) {
    for (;;) {
      // Wait for a run after `seen`, or for the end.
      uint32_t spins = 0;
      uint64_t now;
      while ((now = run_.load(std::memory_order_acquire)) == seen && !stop_.load(std::memory_order_acquire)) {
        if (++spins < 4096) {
          SpinPause();
        } else if (spins < 4096 + 256) {
          std::this_thread::yield();
        } else {
          std::unique_lock<std::mutex> lock(mutex_);
          wake_.wait(lock, [&] {
            return run_.load(std::memory_order_acquire) != seen || stop_.load(std::memory_order_acquire);
          });
        }
      }
      if (stop_.load(std::memory_order_acquire)) return;
      seen = now;
      // A run with fewer members: nothing else of it is read here.
      if (index >= static_cast<int32_t>(now & 0xFFFF)) continue;
      if (!team_->Cancelled()) Member(index);
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_all();
      }
    }
  }

  void Member(int32_t index) {
    try {
      body_(context_, *team_, index);
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(failureMutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      team_->Cancel();
    }
  }

  std::vector<std::thread> workers_;  // worker i at workers_[i - 1]
  bool refused_ = false;
  // The current run, set by the calling thread before run_ announces it.
  parallel_detail::Body body_ = nullptr;
  void* context_ = nullptr;
  Team* team_ = nullptr;
  // Run number times 2^16 plus the run's member count; only the calling thread
  // writes it, and a worker reads the rest of a run only when it is a member.
  std::atomic<uint64_t> run_{0};
  std::atomic<int32_t> running_{0};  // workers still in the current run
  std::atomic<bool> stop_{false};
  std::mutex mutex_, failureMutex_;
  std::condition_variable wake_, finished_;
  std::exception_ptr failure_;
};

namespace {
// The current ThreadScope's pool, made at its first run; used on the calling thread
// only.
bool scopeOpen = false;
Pool* scopePool = nullptr;
}  // namespace

ThreadScope::ThreadScope() { scopeOpen = true; }
ThreadScope::~ThreadScope() {
  scopeOpen = false;
  delete scopePool;  // wakes and joins its workers
  scopePool = nullptr;
}

void parallel_detail::Run(int32_t threads, Body body, void* context) {
  if (threads <= 1) {
    Team team;
    body(context, team, 0);
    return;
  }
  if (scopeOpen) {
    if (scopePool == nullptr) scopePool = new Pool;
    scopePool->Run(threads, body, context);
    return;
  }
  Pool pool;
  pool.Run(threads, body, context);
}
