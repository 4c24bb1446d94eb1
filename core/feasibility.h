// SPDX-License-Identifier: BSD-3-Clause
// Where feasibility ends. A rule of its own, apart from the dominance tolerance,
// although both are 1e-5.
#pragma once

namespace velkor {

// Velkor counts V < kFeasibleBound as feasible, Quastel V <= kFeasibleBound; both
// count a NaN V (an unknown violation) as infeasible.
constexpr double kFeasibleBound = 1e-5;
}  // namespace velkor
