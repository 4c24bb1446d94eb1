// SPDX-License-Identifier: BSD-3-Clause
// The life cycle of the module's one pool: made (outside the C heap) by the first
// call that wants threads, handed whole to one call at a time, kept between calls,
// left to the parent after a fork, ended on request, at the module's unloading, and
// before a call runs again alone after running out of memory, when the other
// modules of this library that keep idle workers in the process end theirs too.
#include "kept_workers.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "budget.h"
#include "parallel.h"
#include "pool.h"
#include "team_checks.h"

namespace velkor::parallel_detail {

namespace {
// This process's id (a child made by fork has another).
long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// The module's pool, and the lock of its hand-out: 0 when free, else the id of the
// process one of whose threads holds it. Whoever reads `pool` holds the lock, so
// that the pool cannot be ended between the reading and its TryAcquire; a call
// that finds the lock held takes no workers and never waits for them. A lock held
// in the parent when a child was made by fork is free in the child (the thread that
// held it is not there).
Pool* pool = nullptr;
std::atomic<long> handOut{0};
// Set by the module's unloading: no pool is made after it.
bool closed = false;

bool TryLockHandOut() {
  const long self = ProcessId();
  long held = handOut.load(std::memory_order_relaxed);
  if (held == self) return false;
  return handOut.compare_exchange_strong(held, self, std::memory_order_acquire, std::memory_order_relaxed);
}
// For ending the pool, which may wait: the lock is held only for a few loads and
// stores at a time.
void LockHandOut() {
  while (!TryLockHandOut()) std::this_thread::yield();
}
void UnlockHandOut() { handOut.store(0, std::memory_order_release); }

// The pool's storage comes straight from the system, in whole pages, so that it
// never lies in the C heap above storage that a call frees later (which the heap
// could then not give back). Null when the system refuses.
Pool* MakePool() {
#if defined(_WIN32)
  void* place = VirtualAlloc(nullptr, sizeof(Pool), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (place == nullptr) return nullptr;
#else
  void* place = mmap(nullptr, sizeof(Pool), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (place == MAP_FAILED) return nullptr;
#endif
  return new (place) Pool;
}

// Stops and joins the pool's workers and gives its pages back.
void DestroyPool(Pool* p) {
  p->~Pool();
#if defined(_WIN32)
  VirtualFree(p, 0, MEM_RELEASE);
#else
  munmap(p, sizeof(Pool));
#endif
}

// The pool for one team, held (TryAcquire) for the caller to grow and release;
// made if there is none. Null when another call holds it or its hand-out, or when
// it cannot be made.
Pool* TakePool() {
  if (!TryLockHandOut()) return nullptr;
  if (pool != nullptr && !pool->Owned()) pool = nullptr;  // made before a fork: left to the parent
  if (pool == nullptr && !closed) pool = MakePool();
  Pool* taken = pool != nullptr && pool->TryAcquire() ? pool : nullptr;
  UnlockHandOut();
  return taken;
}
}  // namespace

// Ends and frees the pool unless a call holds it, which keeps it; returns whether
// it ended one.
bool EndIdlePool() {
  LockHandOut();
  Pool* idle = pool != nullptr && pool->Owned() && pool->TryAcquire() ? pool : nullptr;
  if (idle != nullptr) pool = nullptr;
  UnlockHandOut();
  if (idle != nullptr) DestroyPool(idle);
  return idle != nullptr;
}

namespace {
#if defined(__linux__)
// Each module is a shared object with its own copy of this code, so one module's
// retry finds the other modules' pools through the loader. Every module carries, in
// its read-only image, an ELF note named "Velkor" of type kEndNoteType whose
// descriptor is the distance from the descriptor to the module's EndIdlePool (as a
// function that returns 1 when it ended a pool, else 0). The
// loader lists the objects it has mapped with their program headers
// (dl_iterate_phdr), so the notes are read only where it put them, and the
// function found is that object's own; the object is kept loaded while it runs
// (dlopen without loading), and it leaves a pool that a call holds to that call.
constexpr uint32_t kEndNoteType = 0x56454e31;  // the layout of the note, version 1
extern "C" __attribute__((visibility("hidden"), used)) int velkor_end_idle_pool() { return EndIdlePool() ? 1 : 0; }
__asm__(
    ".pushsection .note.velkor, \"a\", %note\n"
    ".balign 4\n"
    ".long 7\n"           // name size: "Velkor" and its terminator
    ".long 4\n"           // descriptor size
    ".long 0x56454e31\n"  // kEndNoteType
    ".asciz \"Velkor\"\n"
    ".balign 4\n"
    "1: .long velkor_end_idle_pool - 1b\n"
    ".popsection\n");

// The other modules' functions found in one pass, with their objects' names.
constexpr int kMostModules = 64;
struct Found {
  int count = 0;
  int (*end[kMostModules])() = {};
  const char* name[kMostModules] = {};
  ElfW(Addr) base[kMostModules] = {};
};

int FindNotes(dl_phdr_info* info, std::size_t, void* data) {
  Found& found = *static_cast<Found*>(data);
  for (ElfW(Half) h = 0; h < info->dlpi_phnum; ++h) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[h];
    if (segment.p_type != PT_NOTE) continue;
    const std::size_t align = segment.p_align >= 8 ? 8 : 4;
    const char* at = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    const char* end = at + segment.p_memsz;
    auto padded = [align](uint32_t size) { return (static_cast<std::size_t>(size) + align - 1) / align * align; };
    while (end - at >= 12) {
      uint32_t head[3];  // name size, descriptor size, type
      std::memcpy(head, at, sizeof head);
      const char* name = at + 12;
      const char* descriptor = name + padded(head[0]);
      const char* next = descriptor + padded(head[1]);
      if (next > end || next <= at) break;
      if (head[2] == kEndNoteType && head[0] == 7 && head[1] == 4 && std::memcmp(name, "Velkor", 7) == 0 &&
          found.count < kMostModules) {
        int32_t distance = 0;
        std::memcpy(&distance, descriptor, sizeof distance);
        const uintptr_t target =
            reinterpret_cast<uintptr_t>(descriptor) + static_cast<uintptr_t>(static_cast<intptr_t>(distance));
        int (*endFn)() = reinterpret_cast<int (*)()>(target);
        if (endFn != &velkor_end_idle_pool) {
          found.end[found.count] = endFn;
          found.name[found.count] = info->dlpi_name;
          found.base[found.count] = info->dlpi_addr;
          ++found.count;
        }
      }
      at = next;
    }
  }
  return 0;
}

// Ends the idle pools of the other modules of this library in the process; returns
// whether it ended one.
bool EndOthers() {
  bool ended = false;
  Found found;
  dl_iterate_phdr(&FindNotes, &found);
  for (int i = 0; i < found.count; ++i) {
    // The program itself cannot be unloaded; a module is kept loaded for the call,
    // and only when the loader still has the same object under its name.
    void* held = nullptr;
    if (found.name[i] != nullptr && found.name[i][0] != '\0') {
      held = dlopen(found.name[i], RTLD_LAZY | RTLD_NOLOAD);
      Dl_info where{};
      if (held == nullptr || dladdr(reinterpret_cast<void*>(found.end[i]), &where) == 0 ||
          reinterpret_cast<ElfW(Addr)>(where.dli_fbase) != found.base[i]) {
        if (held != nullptr) dlclose(held);
        continue;
      }
    }
    ended = found.end[i]() != 0 || ended;
    if (held != nullptr) dlclose(held);
  }
  return ended;
}
#else
// Elsewhere, a module's retry ends its own workers only.
bool EndOthers() { return false; }
#endif

// Gives the C heap's free pages back to the system (glibc keeps them otherwise).
void TrimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

#if !defined(_WIN32)
// The module's unloading ends the workers when the host did not, and no pool is
// made after it (a call still running on another thread, such as a daemon thread
// of an interpreter at its exit, then runs alone). Not on Windows: there a worker
// holds a reference to the module until it ends, so that the module is only
// unloaded with workers left at process exit, when the system has ended them
// already (perhaps holding the pool's lock), and the loader's lock is held here,
// which a thread needs to end.
struct EndAtUnload {
  ~EndAtUnload() {
    LockHandOut();
    closed = true;
    UnlockHandOut();
    EndIdlePool();
  }
} endAtUnload;
#endif
}  // namespace

int32_t PrepareWorkers(int32_t threads) {
  Pool* p = TakePool();
  if (p == nullptr) return 1;  // none, or in use by another call
  const int32_t members = p->Grow(threads);
  p->Release();
  return members;
}

Pool* Acquire(Call& call, int32_t threads, int32_t& members) {
  members = 1;
  CheckNotNested(call, "a piece of a round started a team of its own");
  if (threads <= 1) return nullptr;
  Pool* p = TakePool();
  if (p == nullptr) return nullptr;  // none, or in use by another call
  members = p->Grow(threads);
  if (members <= 1) {
    members = 1;
    p->Release();
    return nullptr;
  }
  return p;
}

void Release(Pool* p) {
  if (p != nullptr) p->Release();
}

bool ReleaseForRetry(bool teamsAsked) {
  LockHandOut();
  const bool kept = pool != nullptr && pool->Owned();
  UnlockHandOut();
  EndIdlePool();
  const bool others = EndOthers();
  if (!kept && !teamsAsked && !others) return false;
  TrimHeap();
  return true;
}
}  // namespace velkor::parallel_detail

namespace velkor {
void ShutdownThreads() {
  parallel_detail::EndIdlePool();
  parallel_detail::TrimHeap();
}

void EndIdleWorkersWhenRoomBelow(std::size_t bytes) {
  if (AddressSpaceLeft() >= bytes) return;
  parallel_detail::EndIdlePool();
  parallel_detail::EndOthers();
  parallel_detail::TrimHeap();
}

int32_t KeptThreads() {
  using namespace parallel_detail;
  LockHandOut();
  const int32_t started = pool != nullptr && pool->Owned() ? pool->Started() : 0;
  UnlockHandOut();
  return started;
}
}  // namespace velkor
