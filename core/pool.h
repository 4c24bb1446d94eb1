// SPDX-License-Identifier: BSD-3-Clause
// The kept workers of one module and the rounds they run (core/parallel.h tells
// what a round is). Internal to the core's thread files: the module's one pool, its
// hand-out to calls and its life cycle are in core/kept_workers.cpp, the thread
// count in core/thread_count.cpp, the checks in core/team_checks.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "call.h"
#include "native_thread.h"
#include "parallel.h"
#include "portable.h"
#include "team_checks.h"

namespace velkor::parallel_detail {

// Sanitizer builds give every frame more room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PARALLEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PARALLEL_SANITIZED 1
#endif
#endif
#ifndef PARALLEL_SANITIZED
#define PARALLEL_SANITIZED 0
#endif

// A worker's stack. Its pieces need little (a few kernel frames; a worker unwinds
// no exception); the rest is margin, and room for the thread's own block of
// thread-local storage, which the system places there.
constexpr std::size_t kWorkerStack = PARALLEL_SANITIZED ? std::size_t{8} << 20 : std::size_t{256} << 10;

// How long a wait spins before it sleeps: between calls (calls of an algorithm
// usually come further apart), and while a call holds the workers, whose rounds may
// be separated by the calling thread's own work (a worker that has gone to sleep
// takes a wake-up, a system call and a scheduling, to come back).
constexpr std::chrono::nanoseconds kSpin{50000};
constexpr std::chrono::nanoseconds kSpinInCall{200000};
// How long the calling thread leaves the pieces of a round of one piece per member
// to their members before it takes those not yet claimed itself: long enough for a
// member that is awake to claim its piece, short against a member's wake-up.
constexpr std::chrono::nanoseconds kGrace{5000};

// Pieces of one round are numbered in the low bits of the claim word, the round in
// the other 40 (a million rounds a second would take twelve days to wrap them); a
// Share of more pieces is run as several rounds.
constexpr int kPieceBits = 24;
constexpr uint64_t kPieceMask = (uint64_t{1} << kPieceBits) - 1;
constexpr std::size_t kPieceLimit = static_cast<std::size_t>(kPieceMask);
static_assert(64 - kPieceBits >= 40, "round numbers do not wrap in practice");

// The kept workers. Worker i (1 .. started) is member i of every round with more
// than i members; the calling thread is member 0. A round is announced by a new
// value of announced_; its pieces are claimed by compare-and-swap on claim_, whose
// high bits hold the round's number, so that a worker that comes late to a round
// that has ended claims nothing of the next. The descriptor of a round (fn_,
// context_) is read only after a piece of it has been claimed: the calling thread
// rewrites it only after every piece of the round has ended. One team at a time:
// the call that holds the pool (TryAcquire) is the only one that grows it and
// announces rounds.
class Pool {
 public:
  Pool() {
#if !defined(_WIN32)
    owner_ = static_cast<long>(getpid());
#endif
  }
  ~Pool() { Stop(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  bool TryAcquire() { return !busy_.exchange(true, std::memory_order_acquire); }
  void Release() {
    teamSize_.store(0, std::memory_order_relaxed);
    busy_.store(false, std::memory_order_release);
  }

  // True when this process made the pool: a child made by fork has none of its
  // threads and leaves it alone.
  bool Owned() const {
#if !defined(_WIN32)
    return owner_ == static_cast<long>(getpid());
#else
    return true;
#endif
  }

  // Starts workers until a team of `threads` can be made, or the system refuses
  // one; returns the members a team can have (at most threads).
  int32_t Grow(int32_t threads) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    while (started_ + 1 < threads) {
      Seat& seat = seats_[started_];
      seat.pool = this;
      seat.index = started_ + 1;
      seat.seen = announced_.load(std::memory_order_relaxed);
      if (!threads_[started_].Start(&WorkerEntry, &seat, kWorkerStack)) break;
      ++started_;
    }
    const int32_t members = started_ + 1 < threads ? started_ + 1 : threads;
    teamSize_.store(members, std::memory_order_relaxed);
    return members;
  }

  int32_t Started() const { return started_; }

  // Ends every worker and waits for each to end.
  void Stop() {
    if (started_ == 0) return;
    stop_.store(true, std::memory_order_seq_cst);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int32_t i = 1; i <= started_; ++i) beds_[i].cv.notify_all();
    }
    for (int32_t i = 0; i < started_; ++i) threads_[i].Join();
    started_ = 0;
    stop_.store(false, std::memory_order_relaxed);
  }

  // One round of `pieces` pieces (at most kPieceMask) of `call` for `members`
  // members, the calling thread among them.
  void Round(Call& call, int32_t members, std::size_t pieces, PieceFn fn, void* context) {
    ++number_;
    // First the claim word takes the new round's number with nothing to claim, so
    // that a worker still about the last round can claim nothing more of it once it
    // may see any of the new descriptor (whose stores are releases after this one).
    claim_.store((number_ << kPieceBits) | kPieceMask, std::memory_order_relaxed);
    fn_ = fn;
    context_ = context;
    call_ = &call;
    failure_ = nullptr;
    members_.store(members, std::memory_order_release);
    pieces_.store(pieces, std::memory_order_release);
    counted_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    if (PARALLEL_CHECKS) {
      ran_.store(0, std::memory_order_relaxed);
      sum_.store(0, std::memory_order_relaxed);
    }
    claim_.store(number_ << kPieceBits, std::memory_order_release);
    announced_.store(number_, std::memory_order_release);
    WakeChildren(0, members);
    Take(0, number_);
    if (pieces <= static_cast<std::size_t>(members)) {
      // After a short grace (and before it would sleep), the calling thread takes
      // the pieces no member has claimed; until then it only reads their done lines.
      const uint64_t round = number_;
      Wait(
          [&] {
            for (std::size_t p = 0; p < pieces; ++p)
              if (done_[p].word.load(std::memory_order_acquire) != round) return false;
            return true;
          },
          leaderAsleep_, finished_, [&] {
            for (std::size_t p = 1; p < pieces; ++p) Claim(0, round, p);
          });
    } else {
      Wait([&] { return counted_.load(std::memory_order_acquire) == pieces; }, leaderAsleep_, finished_);
    }
    if (failure_) {
      std::exception_ptr failure = failure_;
      failure_ = nullptr;
      std::rethrow_exception(failure);
    }
    if (stopped_.load(std::memory_order_relaxed)) throw Stopped();
    if (PARALLEL_CHECKS && (ran_.load() != pieces || sum_.load() != pieces * (pieces - 1) / 2))
      CheckFailed("a round did not run each of its pieces exactly once");
  }

 private:
  struct Seat {
    Pool* pool;
    int32_t index;
    uint64_t seen;  // the last round announced before the worker started
  };

  static void WorkerEntry(void* argument) {
    Seat* seat = static_cast<Seat*>(argument);
    seat->pool->Work(seat->index, seat->seen);
  }

  // A worker: takes pieces of each round announced, until the pool stops. Each
  // member of a round, the calling thread first, wakes its two children in a tree of
  // member indices (2i + 1 and 2i + 2) if they sleep, before it takes a piece: the
  // calling thread pays for two wake-ups at most (each a system call, and on a
  // virtual machine a slow one), and no wake-up goes to a worker outside the team.
  void Work(int32_t index, uint64_t seen) {
    for (;;) {
      uint64_t now = seen;
      Wait(
          [&] {
            now = announced_.load(std::memory_order_acquire);
            return now != seen || stop_.load(std::memory_order_acquire);
          },
          beds_[index].asleep, beds_[index].cv, [] {}, index);
      if (stop_.load(std::memory_order_acquire)) return;
      seen = now;
      Take(index, seen);
    }
  }

  // Wakes members 2i + 1 and 2i + 2 of a team of `members` where they sleep.
  void WakeChildren(int32_t i, int32_t members) {
    for (int32_t child = 2 * i + 1; child <= 2 * i + 2 && child < members; ++child)
      Wake(beds_[child].asleep, beds_[child].cv);
  }

  // Claims and runs pieces of round `round` until none is left. The member count
  // and piece count read here are that round's whenever a claim succeeds: had a
  // later round's been read, the claim word would already carry that round's
  // number (Round), and while a piece of this round is claimed and unfinished, the
  // round cannot end. A round of no more pieces than members is handed out by
  // Home instead.
  void Take(int32_t member, uint64_t round) {
    const int32_t members = members_.load(std::memory_order_acquire);
    if (member >= members) return;
    if (member > 0) WakeChildren(member, members);
    const std::size_t pieces = pieces_.load(std::memory_order_acquire);
    if (pieces <= static_cast<std::size_t>(members)) {
      Home(member, round, pieces);
      return;
    }
    const uint64_t tag = round << kPieceBits;
    uint64_t c = claim_.load(std::memory_order_relaxed);
    for (;;) {
      if ((c & ~kPieceMask) != tag || (c & kPieceMask) >= pieces) return;
      if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) continue;
      RunPiece(member, static_cast<std::size_t>(c & kPieceMask));
      if (counted_.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) Wake(leaderAsleep_, finished_);
      c = claim_.load(std::memory_order_relaxed);
    }
  }

  // A round of no more pieces than members: member i's own piece is piece i, claimed
  // on a cache line of its own (which it wrote itself in the round before, so the
  // claim costs no transfer between cores); the calling thread then takes the pieces
  // that no member has claimed yet (a member asleep or kept off its core), so that
  // the round never waits for a member that has not begun. A piece's line holds the
  // last round in which it was claimed and the last in which it was done. A claim
  // made by a member still about a round that has ended runs nothing (the claim
  // word, which no one counts up in such a round, no longer holds the round's
  // number: Round changes it before any of the next descriptor, as for the other
  // rounds), and leaves the line below the new round's number, so that the new
  // round's claim still succeeds.
  void Home(int32_t member, uint64_t round, std::size_t pieces) {
    if (static_cast<std::size_t>(member) < pieces) Claim(member, round, static_cast<std::size_t>(member));
  }

  void Claim(int32_t member, uint64_t round, std::size_t piece) {
    std::atomic<uint64_t>& claimed = claimed_[piece].word;
    uint64_t old = claimed.load(std::memory_order_relaxed);
    for (;;) {
      if (old >= round) return;  // claimed already
      if (claimed.compare_exchange_weak(old, round, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
    if (claim_.load(std::memory_order_acquire) != round << kPieceBits) return;  // the round has ended
    RunPiece(member, piece);
    done_[piece].word.store(round, std::memory_order_release);
    Wake(leaderAsleep_, finished_);
  }

  // Runs one piece unless the round has failed. On the calling thread, the
  // interrupt check (which asks the host) and the piece may throw: the exception
  // fails the round (a forced unwinding, which ends the thread, passes on). A worker
  // throws nothing, since the exception object would be allocated on it: it reads
  // whether the call has seen the interrupt, before and after the piece (which may
  // end early then), and marks the round stopped, which the calling thread reports
  // by throwing Stopped once the round has ended.
  void RunPiece(int32_t member, std::size_t piece) {
    if (failed_.load(std::memory_order_acquire)) return;
    Call& call = *call_;
    if (member == 0) {
      try {
        call.CheckInterrupt();
        const InPiece in(call);
        fn_(context_, member, piece);
      }
      PORTABLE_RETHROW_FORCED_UNWIND
      catch (...) {
        Fail();
        return;
      }
    } else {
      if (call.InterruptSeen()) {
        MarkStopped();
        return;
      }
      try {
        const InPiece in(call);
        fn_(context_, member, piece);
      } catch (...) {
        if (PARALLEL_CHECKS) CheckFailed("a piece threw on a worker");
        Fail();  // the exception is there already; pass it on all the same
        return;
      }
      if (call.InterruptSeen()) MarkStopped();
    }
    if (PARALLEL_CHECKS) {
      ran_.fetch_add(1, std::memory_order_relaxed);
      sum_.fetch_add(piece, std::memory_order_relaxed);
    }
  }

  // Skips the round's remaining pieces after a worker has seen the interrupt.
  void MarkStopped() {
    stopped_.store(true, std::memory_order_relaxed);
    failed_.store(true, std::memory_order_release);
  }

  // Keeps the first exception of a round and skips its remaining pieces.
  void Fail() {
    {
      std::lock_guard<std::mutex> lock(failureMutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    failed_.store(true, std::memory_order_release);
  }

  // The one wait: looks at ready() while spinning for kSpin, then sleeps on cv,
  // marked in asleep, until ready() holds; returns whether it slept. Calls graced()
  // once, after kGrace of spinning and in any case before it sleeps. A worker (index
  // > 0) outside the current team's members does not spin: it would only crowd the
  // round's cache lines. Wake is its other half.
  template <class Ready, class Graced = void (*)()>
  bool Wait(Ready ready, std::atomic<int32_t>& asleep, std::condition_variable& cv, Graced graced = [] {},
            int32_t index = 0) {
    const auto start = std::chrono::steady_clock::now();
    bool late = false;
    for (uint32_t turn = 1;; ++turn) {
      if (ready()) return false;
      SpinPause();
      if ((turn & 15) != 0) continue;
      const int32_t team = teamSize_.load(std::memory_order_relaxed);
      if (index > 0 && team > 0 && index >= team) break;
      const auto waited = std::chrono::steady_clock::now() - start;
      if (!late && waited > kGrace) {
        late = true;
        graced();
      }
      if (waited > kSpin && (waited > kSpinInCall || !busy_.load(std::memory_order_relaxed))) break;
    }
    if (!late) graced();
    std::unique_lock<std::mutex> lock(mutex_);
    asleep.store(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (!ready()) cv.wait(lock);
    asleep.store(0, std::memory_order_relaxed);
    return true;
  }

  // After a store that can make a waiter's ready() true: wakes the one who sleeps on
  // cv, if anyone does.
  void Wake(std::atomic<int32_t>& asleep, std::condition_variable& cv) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asleep.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    cv.notify_one();
  }

  NativeThread threads_[kMaxThreads - 1];  // worker i at threads_[i - 1]
  Seat seats_[kMaxThreads - 1];
  int32_t started_ = 0;
  std::atomic<bool> busy_{false};
  std::atomic<int32_t> teamSize_{0};  // members of the team now made, 0 between teams
  long owner_ = 0;

  uint64_t number_ = 0;  // rounds announced (calling thread only)
  std::exception_ptr failure_;
  std::mutex failureMutex_;
  // The current round, written by the calling thread before it is announced, and
  // what the waiting workers look at, on one cache line: a round's announcement
  // then costs one transfer of a line between cores (a slow thing on some
  // machines), not one per word.
  alignas(64) std::atomic<uint64_t> announced_{0};
  std::atomic<uint64_t> claim_{0};
  PieceFn fn_ = nullptr;
  void* context_ = nullptr;
  Call* call_ = nullptr;
  std::atomic<std::size_t> pieces_{0};
  std::atomic<int32_t> members_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopped_{false};  // a worker saw the interrupt
  std::atomic<bool> stop_{false};
  // The pieces of a round of no more pieces than members, each word on a line of
  // its own: the last round in which the piece was claimed, and was done.
  struct alignas(64) Line {
    std::atomic<uint64_t> word{0};
  };
  Line claimed_[kMaxThreads], done_[kMaxThreads];
  alignas(64) std::atomic<std::size_t> counted_{0};  // pieces ended, in a counted round
  // Where each worker sleeps (beds_[i] for worker i; beds_[0] unused), and the
  // calling thread while it waits for a round's pieces.
  struct alignas(64) Bed {
    std::atomic<int32_t> asleep{0};
    std::condition_variable cv;
  };
  Bed beds_[kMaxThreads];
  alignas(64) std::atomic<int32_t> leaderAsleep_{0};
  std::atomic<std::size_t> ran_{0}, sum_{0};  // checks: pieces run, and their numbers added
  std::mutex mutex_;
  std::condition_variable finished_;
};
}  // namespace velkor::parallel_detail
