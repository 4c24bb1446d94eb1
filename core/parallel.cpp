// SPDX-License-Identifier: BSD-3-Clause
#include "parallel.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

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

ThreadBudget ConfiguredThreads() {
  ThreadBudget b;
  const int32_t set = ThreadsFromEnvironment();
  if (set > 0) {
    b.count = set;
    b.fromEnvironment = true;
  } else {
    b.count = AvailableCpus();
    if (b.count > kMaxThreads) b.count = kMaxThreads;
  }
  return b;
}

int32_t ThreadsFor(std::size_t members, double work, std::size_t pieces) {
  const ThreadBudget b = ConfiguredThreads();
  double wanted = b.count;
  if (!b.fromEnvironment) {
    if (members <= kSmallMembers) return 1;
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
  // Spin briefly, as the wait is usually short, then sleep: other processes may
  // share these cores.
  for (uint32_t spins = 0; spins < 2048; ++spins) {
    if (generation_.load(std::memory_order_acquire) != gen) return !cancelled_.load(std::memory_order_acquire);
    if (cancelled_.load(std::memory_order_acquire)) return false;
    SpinPause();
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

// Starts, runs and joins one team.
class TeamRunner {
 public:
  TeamRunner(parallel_detail::Body body, void* context) : body_(body), context_(context) {}

  void Run(int32_t threads) {
    std::thread workers[kMaxThreads];
    int32_t started = 0;
    std::exception_ptr startFailure;
    // Workers wait at the gate until the team's size is known.
    std::unique_lock<std::mutex> gate(gateMutex_);
    for (int32_t i = 1; i < threads; ++i) {
      try {
        workers[i] = std::thread([this, i] { Worker(i); });
        ++started;
      } catch (const std::system_error&) {
        break;  // the system will not start more: the team is smaller
      } catch (...) {
        startFailure = std::current_exception();  // the thread's state was not allocated
        break;
      }
    }
    team_.size_ = started + 1;
    if (startFailure) team_.Cancel();
    open_ = true;
    gate.unlock();
    opened_.notify_all();
    if (!startFailure) Member(0);
    for (int32_t i = 1; i <= started; ++i) workers[i].join();
    if (startFailure) std::rethrow_exception(startFailure);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void Worker(int32_t index) {
    {
      std::unique_lock<std::mutex> gate(gateMutex_);
      opened_.wait(gate, [this] { return open_; });
    }
    if (!team_.cancelled_.load(std::memory_order_acquire)) Member(index);
  }

  void Member(int32_t index) {
    try {
      body_(context_, team_, index);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex_);
      if (!failure_) failure_ = std::current_exception();
      team_.Cancel();
    }
  }

  parallel_detail::Body body_;
  void* context_;
  Team team_;
  std::mutex gateMutex_, failureMutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::exception_ptr failure_;
};

void parallel_detail::Run(int32_t threads, Body body, void* context) {
  if (threads <= 1) {
    Team team;
    body(context, team, 0);
    return;
  }
  TeamRunner runner(body, context);
  runner.Run(threads > kMaxThreads ? kMaxThreads : threads);
}
