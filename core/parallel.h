// SPDX-License-Identifier: BSD-3-Clause
// Threads for the stages of a call: how many, and the one way a stage uses them.
//
// A stage runs a body on the calling thread with a team (WithTeam). The body is
// plain sequential code; each team.Share(pieces, piece) in it is a round: the pieces
// are announced and each is run by one member (the calling thread among them): in a
// round of more pieces than members, one at a time in ascending order by whichever
// member is free; in a round of no more, piece i by member i, or by the calling
// thread when member i has not come for it. Share returns once every piece has
// run. That is the only meeting there is. Members never wait for one another: only
// the calling thread waits, for the pieces, so a worker that other processes keep off
// its core holds up no round it has not taken a piece of, and there is no sequence of
// meetings for members to get out of step with. A piece writes only what is its own
// (its range of an array, its own slot of results, or the scratch of the member
// running it), so no result depends on which member ran which piece, nor on how many
// members the team had: the bits are those of the calling thread alone.
//
// The module keeps one pool of workers, shared by every thread that calls it:
// started by the first call that wants them (with small stacks:
// core/native_thread.h), parked between rounds and between calls (after a short
// spin, asleep in the kernel), and ended by ShutdownThreads, which the host layer
// registers for the module's unloading; on POSIX systems the unloading also ends
// them when no one called it. The pool goes whole to the call that asks while it
// is free; a call that finds it in use (by a call on another thread, or by a call
// further out on its own, through the host's interrupt poll) runs on its own thread
// alone, and never waits for it. Ending the pool leaves it to a call that uses it.
// When threads or their storage cannot be had, a stage goes on with fewer members,
// down to the calling thread alone.
//
// What a worker may do, and what it may not. Every allocation of the C heap on a
// thread can give that thread an arena of its own, which the C library keeps for
// the life of the process (64 MB of address space each, with glibc), so everything
// a worker needs is obtained, and given back, by the calling thread: the kept pool
// first (ThreadsFor obtains it, outside the C heap), then the members' scratch
// (ScratchFor), then the rounds. A piece running on a worker
//   - may read the call's inputs and write what is its own (its range, its slot of
//     results, its member's scratch, sized before the round);
//   - may call the call's CheckInterrupt(), which there never throws and returns
//     true once the calling thread has seen the interrupt: the piece then ends
//     early, the team skips the pieces not yet begun, and Share throws Stopped on
//     the calling thread;
//   - must not allocate (no new, no growing a std::vector, no std::string), must not
//     throw (the exception object is allocated on the throwing thread), and must not
//     call the host, start a team or start a round.
// A piece that the calling thread runs may throw; the team passes it on from Share.
// The system's own start of a thread (its table of thread-local storage, which
// glibc's pthread_create callocs) is made on the calling thread.
//
// Debug builds (NDEBUG undefined, or VELKOR_TEAM_CHECKS defined) abort with a message
// when a round does not run each of its pieces exactly once, when Share is called
// from another thread than the one that made the team, when a piece throws on a
// worker, or when a piece starts a team or a round of its own call (nesting; a new
// call made from the interrupt poll has its own). That workers allocate nothing is
// tested with an allocation counter in the tests (tests/parallel_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "call.h"
#include "velkor.h"

namespace velkor {

// The count that a VELKOR_NUM_THREADS text sets: a positive decimal integer, of any
// length (values above kMaxThreads give kMaxThreads); 0 for anything else, which
// means the variable counts as unset: null, empty, "0", a sign, a blank, a decimal
// point, an exponent, letters. O(length).
int32_t ParseThreadCount(const char* text);

// Members worth having for a stage of `work` units in all, where each member beyond
// the first pays off only from `perMember` units on, and at most `pieces` members can
// share the work. With the call's settings giving a thread count, that count (at
// most `pieces`), even for little work; without, the CPUs this process may run on
// (its affinity mask), at most work / perMember and `pieces`, and the system is
// asked for its CPUs only when the work is worth two members. 1 means the calling
// thread alone, and is what every stage gets while a call runs alone after running
// out of memory (RunAloneIfOutOfMemory). For more than one, the kept workers for
// them are obtained here, before the stage makes its scratch, the count is at most
// 1 + the workers the system gave (1 while another call uses them), and the call's
// teamsAsked goes up. Starts the workers not started yet.
int32_t ThreadsFor(Call& call, double work, double perMember, std::size_t pieces);

namespace parallel_detail {
class Pool;
using PieceFn = void (*)(void* context, int32_t member, std::size_t piece);
}  // namespace parallel_detail

// A team of one call: the calling thread (member 0) and the workers it was given,
// members 0 .. Size()-1. Made by WithTeam; used on the calling thread only; not
// copied.
class Team {
 public:
  Team() = default;
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
  int32_t Size() const { return size_; }

  // One round: piece(member, p) for every p in [0, pieces), each exactly once, by the
  // members as they come free, in ascending order of p; returns when all have run.
  // member is the index of the member running the piece (for its scratch). Before
  // each piece it runs, the calling thread checks for an interrupt (CheckInterrupt),
  // and a worker reads whether the call has seen one. Cost: one announcement and one wait
  // on the calling thread, one atomic claim per piece, and for a team of one,
  // nothing beyond the pieces. When a piece on the calling thread throws (or the
  // interrupt check does), or a worker sees the interrupt, the pieces not yet begun
  // are skipped and, once every begun piece has ended, the first exception is
  // rethrown here, or Stopped thrown. Allocates nothing.
  template <class Piece>
  void Share(std::size_t pieces, Piece& piece) {
    Run(pieces, [](void* c, int32_t member, std::size_t p) { (*static_cast<Piece*>(c))(member, p); },
        static_cast<void*>(&piece));
  }

 private:
  template <class Body>
  friend void WithTeam(Call& call, int32_t threads, Body& body);
  void Run(std::size_t pieces, parallel_detail::PieceFn fn, void* context);
  Call* call_ = nullptr;
  parallel_detail::Pool* pool_ = nullptr;
  int32_t size_ = 1;
  std::thread::id owner_;  // the thread that made the team (the checks)
};

namespace parallel_detail {
// The kept workers for a team of up to `threads` members of `call`, or null (a team
// of one) when threads <= 1, when they are in use, or when none can be had; members
// is set to the team's size.
Pool* Acquire(Call& call, int32_t threads, int32_t& members);
void Release(Pool* pool);
}  // namespace parallel_detail

// Runs body(team) on the calling thread with a team of the call of at most
// `threads` members: fewer when the system refuses threads, and one (the calling
// thread alone) for threads <= 1 or when the workers are in use by another call.
// Exceptions of the body pass on, after its rounds have ended (they end before
// Share returns).
template <class Body>
void WithTeam(Call& call, int32_t threads, Body& body) {
  Team team;
  team.owner_ = std::this_thread::get_id();
  team.call_ = &call;
  team.pool_ = parallel_detail::Acquire(call, threads, team.size_);
  struct Releaser {
    parallel_detail::Pool* pool;
    ~Releaser() { parallel_detail::Release(pool); }
  } releaser{team.pool_};
  body(team);
}

// Per-member storage for up to `wanted` members: appends one T per member to
// `scratch` and calls make(scratch.back(), member) on it, in member order, until
// `wanted` are made or memory runs out; returns how many were made, which is the
// most members the stage may then use. Runs on the calling thread, which so
// obtains every member's scratch (and frees it, with `scratch`). Running out for
// member 0 throws std::bad_alloc: the calling thread needs its storage whatever
// the team.
template <class T, class Make>
int32_t ScratchFor(std::vector<T>& scratch, int32_t wanted, Make make) {
  scratch.clear();
  if (wanted < 1) wanted = 1;
  for (int32_t member = 0; member < wanted; ++member) {
    try {
      scratch.emplace_back();
      make(scratch.back(), member);
    } catch (const std::bad_alloc&) {
      if (member == 0) throw;
      if (static_cast<int32_t>(scratch.size()) > member) scratch.pop_back();
      return member;
    }
  }
  return wanted;
}

// ShutdownThreads (the public header) ends the kept workers, releases their stacks
// and their pool, and gives the C heap's free pages back to the system (glibc); the
// host layer registers it for the module's unloading, when it runs on the host's
// thread.

// Ends the kept workers that no call uses, of this module and (on Linux) of the other
// modules of this library in the process, when an address-space limit leaves less
// than `bytes`: a host that is about to obtain memory for a call (its outputs) then
// finds the room that a fresh process would have, as the call's own retry does
// after running out of memory (RunAloneIfOutOfMemory). Costs one system call when no
// limit is set; raises nothing.
void EndIdleWorkersWhenRoomBelow(std::size_t bytes);

// Workers started and kept (for tests).
int32_t KeptThreads();

// Whether this build checks the teams (see the top of this header).
bool TeamChecksCompiled();

namespace parallel_detail {
// After a call ran out of memory: when threads had a share in the memory (workers
// or their pool kept by this module or, on Linux, by another module of this library
// in the process, or a team asked for by the call), ends those workers that no call
// uses (core/kept_workers.cpp tells how the other modules are found), frees their
// pools, gives the C heap's free pages back, and returns true; else returns false.
bool ReleaseForRetry(bool teamsAsked);
}  // namespace parallel_detail

// Runs work() for `call`. When it throws std::bad_alloc and threads had a share in
// the memory (workers kept, here or in another module, or a stage of it asked for a
// team, whose members' scratch took room), ends the workers (ReleaseForRetry), so
// that their stacks go back to the system, and runs work() once more with every
// stage on the calling thread alone, under what a fresh process would have, so that
// threads never decide whether a call succeeds; a second failure, or a first where
// threads had no share, passes on. work must start from the beginning each time it
// runs.
template <class Work>
void RunAloneIfOutOfMemory(Call& call, Work& work) {
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
    if (!parallel_detail::ReleaseForRetry(call.teamsAsked > 0)) throw;
  }
  call.alone = true;
  work();
}

// One piece's (or one member's) own slot of results, on a cache line of its own:
// pieces that run at once on different cores and write neighbouring slots would
// otherwise pass the line between their cores at every write.
template <class T>
struct alignas(64) OwnLine {
  T value{};
};

// Splits [0, count) into `parts` nearly equal ranges; returns the start of range p
// (p = parts gives count).
inline std::size_t RangeStart(std::size_t count, std::size_t parts, std::size_t p) {
  return count * p / parts;
}
}  // namespace velkor
