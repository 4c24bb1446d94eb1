// SPDX-License-Identifier: BSD-3-Clause
// The worked pairs of the dominance rule, shared by every test that holds an
// implementation of it to the rule: the core's test (kernels_test), the plain
// models' (models_test) and the module's own, through two-solution calls
// (quastel_test). Header-only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace testcases {

// Two F rows of the same length and the rule's code for them: 1 when a dominates b,
// -1 when b dominates a, 0 otherwise. a is no worse than b in an objective when
// a <= b + 1e-5 and better when a < b.
struct DominancePair {
  std::vector<double> a, b;
  int32_t code;
};

inline const std::vector<DominancePair>& DominancePairs() {
  static const double kNaN = std::numeric_limits<double>::quiet_NaN();
  static const double kInf = std::numeric_limits<double>::infinity();
  static const std::vector<DominancePair> pairs = {
      {{1, 2}, {2, 3}, 1},
      {{1, 2}, {1, 2}, 0},
      // Each within the tolerance of the other and better somewhere: the first
      // tested wins.
      {{0, 0.000001}, {0.000001, 0}, 1},
      {{0.000001, 0}, {0, 0.000001}, 1},
      // Within the tolerance but better nowhere: only the other dominates.
      {{0.000005, 0.000005}, {0, 0}, -1},
      {{0, 0}, {0.000005, 0.000005}, 1},
      // Worse by less than the tolerance in one objective, better in the other.
      {{0, 0.000009}, {1, 0}, 1},
      {{1, 0}, {0, 0.000009}, -1},
      // Worse by more than the tolerance.
      {{0, 0.000011}, {1, 0}, 0},
      {{0, 0.000015}, {1, 0}, 0},
      {{3}, {3.000005}, 1},
      {{3.000005}, {3}, -1},
      // Every comparison with a NaN fails; infinities compare as numbers.
      {{kNaN, 0}, {1, 1}, 0},
      {{0, 0}, {1, kNaN}, 0},
      {{kInf, 0}, {kInf, 1}, 1},
      // Negative zero equals zero.
      {{0}, {-0.0}, 0},
      {{0, 0}, {-0.0, 0}, 0},
      // No objectives: nothing dominates.
      {{}, {}, 0},
  };
  return pairs;
}

}  // namespace testcases
