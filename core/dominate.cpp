/*
 * Compares two stored solutions by position.
 */
#include "dominate.h"

#include "population.h"

// Equal positions give 0, since no objective is strictly smaller.
int32_t Dominate(int32_t a, int32_t b) { return DominateRows(pF[a], pF[b], FDim); }
