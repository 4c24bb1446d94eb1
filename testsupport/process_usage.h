// SPDX-License-Identifier: BSD-3-Clause
// What this process has used, as the tests of parked workers read it (POSIX).
#pragma once

#include <sys/resource.h>

namespace testenv {

// CPU time, user and system, of every thread of this process so far, in seconds.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace testenv
