// SPDX-License-Identifier: BSD-3-Clause
// The C heap's arenas, as the tests of what workers leave behind count them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace testenv {

// The C heap's arenas (glibc: the main one, and one more for each thread that came
// to allocate while the others were taken, each 64 MB of address space kept for the
// life of the process); -1 where this cannot be told (another C library, or a
// sanitizer's allocator, which reports none).
inline int HeapArenas() {
#if defined(__GLIBC__)
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return -1;
  const int failed = malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (const char* at = text; at != nullptr && (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
  std::free(text);
  return failed != 0 || arenas == 0 ? -1 : arenas;
#else
  return -1;
#endif
}
}  // namespace testenv
