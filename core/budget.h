// SPDX-License-Identifier: BSD-3-Clause
// The working-storage budget: how much memory a stage may take for the forms that
// store what they could compute again (the ranking's dominance bits, the thinning's
// table of inverse distances). A stage whose stored form does not fit takes its
// recomputing form, which gives the same bits with storage linear in the solutions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velkor.h"

namespace velkor {

// The budget that a VELKOR_MEMORY_MB text sets, in megabytes (2^20 bytes): a
// decimal integer of digits only, of any length (values above kMaxBudgetMegabytes
// give it); -1 for anything else, which means the variable counts as unset: null,
// empty, a sign, a blank, a decimal point, an exponent, letters. "0" is a budget of
// nothing: every stage recomputes. O(length).
int64_t ParseMemoryMegabytes(const char* text);

// Largest budget the variable can set, in megabytes (2^60 bytes, beyond any
// machine's address space, so that it lets every stage store; its bytes still fit a
// 64-bit size).
constexpr int64_t kMaxBudgetMegabytes = int64_t{1} << 40;

// Bytes of working storage a stage may take: the settings' memoryMegabytes when it
// is set (0 or more; above kMaxBudgetMegabytes it counts as that), else a quarter
// of the machine's physical memory (what the host, its data and the user's other
// programs leave to one call without paging, on the small machines too); at most,
// on POSIX systems, what an address-space limit (RLIMIT_AS) leaves beyond what the
// process has mapped already. Asks the system at each call (O(1), a few system
// calls; no allocation); raises nothing.
std::size_t WorkingStorageBudget(const Settings& settings);

// Address space left under an address-space limit (POSIX RLIMIT_AS) beyond what the
// process has mapped already; SIZE_MAX without a limit, and on Windows. One system
// call without a limit, a few with one; raises nothing.
std::size_t AddressSpaceLeft();

// Whether a stage's working storage of `bytes` fits the budget in force
// (WorkingStorageBudget). Costs and raises what that costs and raises.
bool FitsWorkingStorage(const Settings& settings, std::size_t bytes);
}  // namespace velkor
