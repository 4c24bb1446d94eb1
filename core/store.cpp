// SPDX-License-Identifier: BSD-3-Clause
#include "store.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>

namespace velkor {

void CheckView(const PopulationView& view, const char* function) {
  const char* fault = nullptr;
  if (view.n < 0 || view.FDim < 0) {
    fault = "negative sizes";
  } else if (static_cast<int64_t>(view.n) * view.FDim > (int64_t{1} << 31)) {
    fault = "more than 2^31 objective values";
  } else if (view.F == nullptr && view.n > 0 && view.FDim > 0) {
    fault = "no objective values";
  }
  if (fault != nullptr) throw std::invalid_argument(std::string(function) + ": the population has " + fault);
}

void PopulationStore::Load(const PopulationView& view) {
  FDim = view.FDim;
  NData = view.n;
  const std::size_t n = NData > 0 ? static_cast<std::size_t>(NData) : 0;
  const std::size_t fdim = FDim > 0 ? static_cast<std::size_t>(FDim) : 0;
  pF.resize(n);
  pV.assign(n, 0.0);
  pInput.resize(n);
  // memcpy keeps every bit, NaN payloads and negative zero included.
  if (n > 0 && view.V != nullptr) std::memcpy(pV.data(), view.V, n * sizeof(double));
  std::iota(pInput.begin(), pInput.end(), 0);
  // The rows are the caller's own, read in place: the inputs stay alive and
  // unchanged for the whole call, and no stage writes into a row.
  for (std::size_t i = 0; i < n; ++i) pF[i] = fdim > 0 ? view.F + i * fdim : nullptr;
}

void PopulationStore::PermutePositions(const std::vector<int32_t>& order) {
  const std::size_t len = order.size();
  std::vector<const double*> f(len);
  std::vector<double> v(len);
  std::vector<int32_t> input(len);
  for (std::size_t p = 0; p < len; ++p) {
    const std::size_t from = static_cast<std::size_t>(order[p]);
    f[p] = pF[from];
    v[p] = pV[from];
    input[p] = pInput[from];
  }
  std::copy(f.begin(), f.end(), pF.begin());
  std::copy(v.begin(), v.end(), pV.begin());
  std::copy(input.begin(), input.end(), pInput.begin());
}
}  // namespace velkor
