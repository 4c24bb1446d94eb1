// Argument checks and output copying shared by the two module gateways.
#pragma once

#include <cstdint>
#include <cstring>

#include "host.h"
#include "population.h"

// Input slots of both modules; N exists only for the selection module.
enum { IN_F, IN_X, IN_V, IN_N };
// Output slots of both modules.
enum { OUT_F, OUT_X, OUT_V, OUT_COUNT };

// Reads FDim, XDim and NData from F and X and checks the population inputs, raising
// through the host (no return) with the first failing check's message:
//   X must have as many columns as F;
//   F, X and V must be real, non-sparse double arrays;
//   F and X must have fewer than 2^31 rows and columns and at most 2^31 elements;
//   V must hold at least one value per column of F.
// Allocates nothing.
void ReadPopulationInputs(const mxArray* F, const mxArray* X, const mxArray* V);

// Raises through the host unless a is a real, non-sparse double array; name is the
// argument's letter in the message.
void RequireRealDouble(const mxArray* a, const char* name);

// Loads the store from the data of F, X and V (see LoadPopulation).
void LoadPopulationFrom(const mxArray* F, const mxArray* X, const mxArray* V);

// Creates F2 (FDim x count), X2 (XDim x count) and V2 (1 x count) in the output
// slots, in that order, and copies into column c the F row, X row and V value of
// store position positionOf(c), bit for bit. Cost O(count * (FDim + XDim)).
template <typename PositionOf>
void WriteOutputs(mxArray* plhs[], int32_t count, PositionOf positionOf) {
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t fdim = static_cast<std::size_t>(FDim);
  const std::size_t xdim = static_cast<std::size_t>(XDim);
  plhs[OUT_F] = host::CreateRealMatrix(fdim, n);
  plhs[OUT_X] = host::CreateRealMatrix(xdim, n);
  plhs[OUT_V] = host::CreateRealMatrix(1, n);
  double* F2 = mxGetPr(plhs[OUT_F]);
  double* X2 = mxGetPr(plhs[OUT_X]);
  double* V2 = mxGetPr(plhs[OUT_V]);
  for (std::size_t c = 0; c < n; ++c) {
    const int32_t p = positionOf(static_cast<int32_t>(c));
    if (fdim > 0) std::memcpy(F2 + c * fdim, pF[p], fdim * sizeof(double));
    if (xdim > 0) std::memcpy(X2 + c * xdim, pX[p], xdim * sizeof(double));
    std::memcpy(V2 + c, &pV[p], sizeof(double));
  }
}
