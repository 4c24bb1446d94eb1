// SPDX-License-Identifier: BSD-3-Clause
#include "population.h"

#include <algorithm>
#include <cstring>

namespace velkor {

int32_t XDim = 0;
int32_t FDim = 0;
int32_t NData = 0;
int32_t SData = 0;

std::vector<const double*> pF;
std::vector<const double*> pX;
std::vector<double> pV;

namespace {
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}
}  // namespace

void LoadPopulation(const double* F, const double* X, const double* V) {
  FreePopulation();
  const std::size_t n = NData > 0 ? static_cast<std::size_t>(NData) : 0;
  const std::size_t fdim = FDim > 0 ? static_cast<std::size_t>(FDim) : 0;
  const std::size_t xdim = XDim > 0 ? static_cast<std::size_t>(XDim) : 0;
  pF.resize(n);
  pX.resize(n);
  pV.resize(n);
  // memcpy keeps every bit, NaN payloads and negative zero included.
  if (n > 0) std::memcpy(pV.data(), V, n * sizeof(double));
  // The rows are the host's own columns, read in place: the inputs stay alive and
  // unchanged for the whole call, and no stage writes into a row.
  for (std::size_t i = 0; i < n; ++i) {
    pF[i] = fdim > 0 ? F + i * fdim : nullptr;
    pX[i] = xdim > 0 ? X + i * xdim : nullptr;
  }
}

void PermutePositions(const std::vector<int32_t>& order) {
  const std::size_t len = order.size();
  std::vector<const double*> f(len), x(len);
  std::vector<double> v(len);
  for (std::size_t p = 0; p < len; ++p) {
    const std::size_t from = static_cast<std::size_t>(order[p]);
    f[p] = pF[from];
    x[p] = pX[from];
    v[p] = pV[from];
  }
  std::copy(f.begin(), f.end(), pF.begin());
  std::copy(x.begin(), x.end(), pX.begin());
  std::copy(v.begin(), v.end(), pV.begin());
}

void FreePopulation() {
  Release(pF);
  Release(pX);
  Release(pV);
}
}  // namespace velkor
