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

}  // namespace testio
