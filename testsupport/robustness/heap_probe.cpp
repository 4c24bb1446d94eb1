// SPDX-License-Identifier: BSD-3-Clause
// The heap probe: every form of the global operator new and delete, replaced for
// the executable that links this file.
#include "robustness/heap_probe.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace probe {
struct Range {
  std::uintptr_t lo = 0, hi = 0;
};
// Executable segments of the modules currently watched.
Range ranges[4];
int rangeCount = 0;
// Blocks obtained from module code through the throwing forms since moduleNews was
// last set to 0, and the one of them to fail (0-based; negative: none).
long moduleNews = 0;
long failAt = -1;
// Module blocks alive now, and their bytes.
long liveBlocks = 0;
long long liveBytes = 0;
// Highest liveBytes since the last ResetPeak().
long long peakBytes = 0;
void ResetPeak() { peakBytes = liveBytes; }
// Blocks obtained through this operator new at all (0 when another allocator, such
// as a memory checker's, has taken its place), and the bytes of all blocks alive.
long totalNews = 0;
long long allBytes = 0;

constexpr std::uint64_t kModuleTag = 0x4d6f64756c65426bULL;
constexpr std::uint64_t kOtherTag = 0x4f74686572426c6bULL;
// Every block carries a header right in front of it; the block itself starts at an
// offset into what malloc gave that keeps the alignment asked for.
struct Header {
  std::uint64_t tag;
  std::uint64_t size;
  void* raw;
  std::uint64_t unused;
};
static_assert(sizeof(Header) == 32, "header size is a multiple of 16");

bool FromModule(const void* caller) {
  const auto a = reinterpret_cast<std::uintptr_t>(caller);
  for (int i = 0; i < rangeCount; ++i)
    if (a >= ranges[i].lo && a < ranges[i].hi) return true;
  return false;
}

// Only the throwing forms are made to fail: a caller of a non-throwing form is
// prepared for a null result and carries on, so no failure would leave the call.
// The counts are kept under one lock: module threads allocate and release too (a
// thread's start state is released on the thread itself).
std::mutex countsMutex;

void* Allocate(std::size_t size, std::size_t align, const void* caller, bool throwing = true) {
  std::lock_guard<std::mutex> lock(countsMutex);
  ++totalNews;
  const bool module = FromModule(caller);
  if (module && throwing && moduleNews++ == failAt) throw std::bad_alloc();
  const std::size_t offset = align <= sizeof(Header) ? sizeof(Header) : align;
  if (size > std::numeric_limits<std::size_t>::max() - offset) throw std::bad_alloc();
  void* raw = nullptr;
  if (align <= 16) {
    raw = std::malloc(size + offset);
  } else if (posix_memalign(&raw, align, size + offset) != 0) {
    raw = nullptr;
  }
  if (raw == nullptr) throw std::bad_alloc();
  void* block = static_cast<char*>(raw) + offset;
  Header* header = static_cast<Header*>(block) - 1;
  header->tag = module ? kModuleTag : kOtherTag;
  header->size = size;
  header->raw = raw;
  allBytes += static_cast<long long>(size);
  if (module) {
    ++liveBlocks;
    liveBytes += static_cast<long long>(size);
    if (liveBytes > peakBytes) peakBytes = liveBytes;
  }
  return block;
}

void* AllocateNoThrow(std::size_t size, std::size_t align, const void* caller) noexcept {
  try {
    return Allocate(size, align, caller, false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* p) {
  if (p == nullptr) return;
  std::lock_guard<std::mutex> lock(countsMutex);
  Header* header = static_cast<Header*>(p) - 1;
  allBytes -= static_cast<long long>(header->size);
  if (header->tag == kModuleTag) {
    --liveBlocks;
    liveBytes -= static_cast<long long>(header->size);
  }
  header->tag = 0;
  std::free(header->raw);
}

// Watches the module file at path, which must be loaded.
bool Watch(const std::string& path) {
  char want[PATH_MAX];
  if (realpath(path.c_str(), want) == nullptr) return false;
  struct Search {
    const char* want;
    Range found;
  } search{want, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        char have[PATH_MAX];
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        if (realpath(info->dlpi_name, have) == nullptr || std::strcmp(have, s->want) != 0) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
          const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
          const std::uintptr_t hi = lo + ph.p_memsz;
          if (s->found.hi == 0 || lo < s->found.lo) s->found.lo = lo;
          if (hi > s->found.hi) s->found.hi = hi;
        }
        return 1;
      },
      &search);
  if (search.found.hi == 0) return false;
  rangeCount = 0;
  ranges[rangeCount++] = search.found;
  return true;
}

void Unwatch() { rangeCount = 0; }

// The probe works when blocks come through the functions below.
bool Active() { return totalNews > 0; }
}  // namespace probe

// Every form of the global allocation functions, so that each block is released by
// the function that matches the one that made it.
#define PROBE_CALLER __builtin_return_address(0)
__attribute__((noinline)) void* operator new(std::size_t n) { return probe::Allocate(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new[](std::size_t n) { return probe::Allocate(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return probe::AllocateNoThrow(n, 0, PROBE_CALLER); }
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, 0, PROBE_CALLER);
}
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t a) {
  return probe::Allocate(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t n, std::align_val_t a) {
  return probe::Allocate(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return probe::AllocateNoThrow(n, static_cast<std::size_t>(a), PROBE_CALLER);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { probe::Release(p); }
__attribute__((noinline)) void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { probe::Release(p); }
#undef PROBE_CALLER
