// SPDX-License-Identifier: BSD-3-Clause
// The life cycle of the module's one pool: made (outside the C heap) by the first
// call that wants threads, kept between calls, left to the parent after a fork,
// ended on request, at the module's unloading, and before a call runs again alone
// after running out of memory, when the other modules of this library that keep
// workers in the process end theirs too.
#include "kept_workers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "parallel.h"
#include "pool.h"
#include "team_checks.h"

namespace velkor::parallel_detail {

namespace {
// The module's pool; used on the host's calling thread only (a nested call finds
// it busy).
Pool* pool = nullptr;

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

void EndPool();

#if defined(__linux__)
// Each module is a shared object with its own copy of this code, so one module's
// retry finds the others' kept workers through a registry of the process: one page
// of its own, whose address (with the process id, so that a program run by exec
// does not take it) the first module to keep workers leaves in the environment.
// Slot i holds a module's function that ends its pool while the module keeps one.
constexpr const char* kRegistryVariable = "VELKOR_KEPT_WORKERS";
constexpr uint64_t kRegistryMagic = 0x76656c6b6f72576bULL;
constexpr int kRegistrySlots = 64;
struct Registry {
  uint64_t magic;
  std::atomic<void (*)()> ends[kRegistrySlots];
};
Registry* registry = nullptr;

// The registry named by the environment when it is this process's, is mapped and
// holds the mark; else null.
Registry* RegistryInEnvironment() {
  const char* text = std::getenv(kRegistryVariable);
  if (text == nullptr) return nullptr;
  long pid = 0;
  unsigned long long address = 0;
  if (std::sscanf(text, "%ld:%llx", &pid, &address) != 2 || pid != static_cast<long>(getpid())) return nullptr;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || address == 0 || address % static_cast<unsigned long long>(pageSize) != 0) return nullptr;
  unsigned char resident = 0;
  void* page = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
  if (mincore(page, static_cast<std::size_t>(pageSize), &resident) != 0) return nullptr;  // not mapped
  Registry* found = static_cast<Registry*>(page);
  return found->magic == kRegistryMagic ? found : nullptr;
}

// The process's registry, found or made (null when the system refuses a page).
Registry* ProcessRegistry() {
  if (registry != nullptr) return registry;
  registry = RegistryInEnvironment();
  if (registry != nullptr) return registry;
  void* page = mmap(nullptr, sizeof(Registry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  Registry* made = new (page) Registry{};
  made->magic = kRegistryMagic;
  char text[64];
  std::snprintf(text, sizeof text, "%ld:%llx", static_cast<long>(getpid()),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(page)));
  if (setenv(kRegistryVariable, text, 1) != 0) {
    munmap(page, sizeof(Registry));
    return nullptr;
  }
  registry = made;
  return registry;
}

void Register() {
  Registry* r = ProcessRegistry();
  if (r == nullptr) return;  // this module's retry still ends its own workers
  for (auto& slot : r->ends) {
    void (*empty)() = nullptr;
    if (slot.load() == &EndPool || slot.compare_exchange_strong(empty, &EndPool)) return;
  }
}

void Unregister() {
  if (registry == nullptr) return;
  for (auto& slot : registry->ends) {
    void (*mine)() = &EndPool;
    slot.compare_exchange_strong(mine, nullptr);
  }
}

// Ends the kept workers of the other modules in the process (those not in use).
void EndOthers() {
  Registry* r = ProcessRegistry();
  if (r == nullptr) return;
  for (auto& slot : r->ends) {
    void (*end)() = slot.load();
    if (end != nullptr && end != &EndPool) end();
  }
}

// Whether another module keeps workers.
bool OthersKeep() {
  Registry* r = RegistryInEnvironment();
  if (r == nullptr) return false;
  for (auto& slot : r->ends) {
    void (*end)() = slot.load();
    if (end != nullptr && end != &EndPool) return true;
  }
  return false;
}
#else
// Elsewhere, a module's retry ends its own workers only.
void Register() {}
void Unregister() {}
void EndOthers() {}
bool OthersKeep() { return false; }
#endif

// Ends and frees the pool unless a call uses it.
void EndPool() {
  if (pool == nullptr || !pool->Owned() || !pool->TryAcquire()) return;
  DestroyPool(pool);
  pool = nullptr;
  Unregister();
}

// Gives the C heap's free pages back to the system (glibc keeps them otherwise).
void TrimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

#if !defined(_WIN32)
// The module's unloading ends the workers when the host did not. Not on Windows:
// there a worker holds a reference to the module until it ends, so that the module
// is only unloaded with workers left at process exit, when the system has ended them
// already (perhaps holding the pool's lock), and the loader's lock is held here,
// which a thread needs to end.
struct EndAtUnload {
  ~EndAtUnload() { EndPool(); }
} endAtUnload;
#endif

// The pool, made if need be; null when it cannot be made.
Pool* ThePool() {
  if (pool != nullptr && !pool->Owned()) pool = nullptr;  // made before a fork: left to the parent
  if (pool == nullptr) {
    pool = MakePool();
    if (pool != nullptr) Register();
  }
  return pool;
}
}  // namespace

int32_t PrepareWorkers(int32_t threads) {
  Pool* p = ThePool();
  if (p == nullptr || !p->TryAcquire()) return 1;  // none, or in use by a call further out
  const int32_t members = p->Grow(threads);
  p->Release();
  return members;
}

Pool* Acquire(int32_t threads, int32_t& members) {
  members = 1;
  CheckNotNested("a piece of a round started a team of its own");
  if (threads <= 1) return nullptr;
  Pool* p = ThePool();
  if (p == nullptr || !p->TryAcquire()) return nullptr;  // none, or in use by a call further out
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

bool ReleaseForRetry(unsigned long asked) {
  const bool kept = pool != nullptr && pool->Owned();
  if (!kept && TeamsAsked() == asked && !OthersKeep()) return false;
  EndPool();
  EndOthers();
  TrimHeap();
  return true;
}
}  // namespace velkor::parallel_detail

namespace velkor {
void ShutdownThreads() {
  parallel_detail::EndPool();
  parallel_detail::TrimHeap();
}

int32_t KeptThreads() {
  using parallel_detail::pool;
  return pool != nullptr && pool->Owned() ? pool->Started() : 0;
}
}  // namespace velkor
