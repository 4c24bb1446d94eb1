// SPDX-License-Identifier: BSD-3-Clause
#include "team_checks.h"

#include <cstdio>
#include <cstdlib>

#include "parallel.h"

namespace velkor::parallel_detail {

void CheckFailed(const char* what) {
  std::fprintf(stderr, "velkor: team check failed: %s\n", what);
  // abort() need not flush open streams, so a buffered stderr could lose the message without this.
  std::fflush(stderr);
  std::abort();
}
}  // namespace velkor::parallel_detail

namespace velkor {
// Answers with the macro's value when this file was compiled, whatever NDEBUG is in the caller's
// file.
bool TeamChecksCompiled() { return PARALLEL_CHECKS != 0; }
}  // namespace velkor
