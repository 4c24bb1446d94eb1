// SPDX-License-Identifier: BSD-3-Clause
// A population as the tests hand it to a module or a model. Header-only, host-free.
#pragma once

#include <cstddef>
#include <vector>

namespace testio {

// A population in host layout: F is fdim x n and X is xdim x n, column-major; V
// holds at least n values (only the first n count).
struct Population {
  std::size_t fdim = 0, xdim = 0, n = 0;
  std::vector<double> F, X, V;
};

// A population of fdim objectives (F column by column) and the values V, with one
// decision value per solution that names it: first, first + 1, and so on.
inline Population Numbered(std::size_t fdim, const std::vector<double>& F, const std::vector<double>& V,
                           double first) {
  Population p;
  p.fdim = fdim, p.xdim = 1;
  p.n = fdim == 0 ? V.size() : F.size() / fdim;
  p.F = F;
  for (std::size_t i = 0; i < p.n; ++i) p.X.push_back(first + static_cast<double>(i));
  p.V = V;
  return p;
}

}  // namespace testio
