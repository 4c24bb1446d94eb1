// SPDX-License-Identifier: BSD-3-Clause
// Heap accounting for the benchmark: the bench executable defines malloc and its
// relatives itself, forwarding to the C library, so that every allocation of the
// process, those of a loaded module included, passes through one counter.
#pragma once

#include <cstdint>

namespace benchmem {

// Bytes currently allocated (usable sizes of the live blocks).
int64_t Current();
// Highest value of Current() since the last ResetPeak().
int64_t Peak();
// Starts a new peak at the present level.
void ResetPeak();

}  // namespace benchmem
