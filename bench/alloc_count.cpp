// SPDX-License-Identifier: BSD-3-Clause
// Counting allocator: the C library's allocator behind a byte counter. The main
// executable's definitions take precedence over the C library's for every shared
// object of the process, so a module loaded with dlopen allocates through these too.
// The benchmark is single-threaded; the counters are plain integers.
#include "alloc_count.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {
int64_t current = 0;
int64_t peak = 0;

inline void* Added(void* p) {
  if (p != nullptr) {
    current += static_cast<int64_t>(malloc_usable_size(p));
    if (current > peak) peak = current;
  }
  return p;
}
inline void Removed(void* p) {
  if (p != nullptr) current -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

namespace benchmem {
int64_t Current() { return current; }
int64_t Peak() { return peak; }
void ResetPeak() { peak = current; }
}  // namespace benchmem

extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t size) { return Added(__libc_malloc(size)); }

__attribute__((visibility("default"))) void free(void* p) {
  Removed(p);
  __libc_free(p);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  return Added(__libc_calloc(count, size));
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
  const int64_t before = p != nullptr ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, size);
  if (q == nullptr) {
    if (size == 0 && p != nullptr) current -= before;  // realloc(p, 0) released p
    return q;
  }
  current -= before;
  return Added(q);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
  return Added(__libc_memalign(alignment, size));
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  return Added(__libc_memalign(alignment, size));
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = Added(__libc_memalign(alignment, size));
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
  return Added(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size));
}

__attribute__((visibility("default"))) void* pvalloc(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return Added(__libc_memalign(page, (size + page - 1) / page * page));
}
}
