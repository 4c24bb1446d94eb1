// SPDX-License-Identifier: BSD-3-Clause
// Heap probe for the robustness tests: linked into a test executable, it replaces
// the global operator new and delete so that the tests can see the heap blocks
// that module code obtains (the caller's address lies inside the loaded module),
// count the ones still alive, and make a chosen one of them fail with
// std::bad_alloc. The rest of the process allocates through the same functions
// unchanged.
#pragma once

#include <string>

namespace probe {
// Blocks obtained from module code through the throwing forms since moduleNews was
// last set to 0, and the one of them to fail (0-based; negative: none).
extern long moduleNews;
extern long failAt;
// Module blocks alive now, and their bytes.
extern long liveBlocks;
extern long long liveBytes;
// Highest liveBytes since the last ResetPeak().
extern long long peakBytes;
void ResetPeak();
// Blocks obtained through this operator new at all (0 when another allocator, such
// as a memory checker's, has taken its place), and the bytes of all blocks alive.
extern long totalNews;
extern long long allBytes;

// Watches the module file at path, which must be loaded; false when its code
// segment is not found.
bool Watch(const std::string& path);
void Unwatch();
// The probe works when blocks come through its operator new.
bool Active();
}  // namespace probe
