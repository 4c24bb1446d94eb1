// SPDX-License-Identifier: BSD-3-Clause
// The warnings about a population's values that every host gives in the same
// order and words (nanObjective, nanViolation, noObjectives): each host counts in
// its own layout and raises through its own means; the rules and texts are here.
// Host-free.
#pragma once

#include <cstdint>

#include "feasibility.h"
#include "messages.h"

namespace velkor {

// What a module does with the values that its value warnings name.
struct Fates {
  bool boundIncluded;        // feasible is V <= 1e-5 (else V < 1e-5)
  const char* failed;        // feasible solutions with a NaN objective
  const char* nanViolation;  // solutions with a NaN V
  const char* noObjectives;  // solutions without objectives
};
constexpr Fates kVelkorFates{false, kVelkorFailedFate, kVelkorNaNViolationFate, kVelkorNoObjectivesFate};
constexpr Fates kQuastelFates{true, kQuastelFailedFate, kQuastelNaNViolationFate, kQuastelNoObjectivesFate};

// Gives, through warn(reason, message), in this order: "nanObjective" when `failed`
// feasible solutions hold a NaN objective, "nanViolation" when `unknown` solutions
// have a NaN V, and "noObjectives" when there are n > 0 solutions without
// objectives (fdim 0). Stops at a warn that returns false (a warning the host
// raised as an error) and returns false; else true. O(1) beside the warnings.
template <class Warn>
bool GiveValueWarnings(long failed, long unknown, int32_t n, int32_t fdim, const Fates& fates, Warn&& warn) {
  char message[320];
  if (failed > 0) {
    messages::NaNObjective(failed, fates.failed, message, sizeof message);
    if (!warn("nanObjective", static_cast<const char*>(message))) return false;
  }
  if (unknown > 0) {
    messages::NaNViolation(unknown, fates.nanViolation, message, sizeof message);
    if (!warn("nanViolation", static_cast<const char*>(message))) return false;
  }
  if (fdim == 0 && n > 0) {
    messages::NoObjectives(n, fates.noObjectives, message, sizeof message);
    if (!warn("noObjectives", static_cast<const char*>(message))) return false;
  }
  return true;
}

// The same for n solutions of fdim objectives each, F solution after solution and V
// (null: all feasible) one value per solution, with the counts of feasibility.h.
// O(n * fdim).
template <class Warn>
bool GiveValueWarnings(const double* F, const double* V, int32_t n, int32_t fdim, const Fates& fates, Warn&& warn) {
  return GiveValueWarnings(CountFailedEvaluations(F, V, n, fdim, fates.boundIncluded), CountNaNViolations(V, n), n,
                           fdim, fates, warn);
}
}  // namespace velkor
