// SPDX-License-Identifier: BSD-3-Clause
// The digest calls: one fixed set of populations (made with additions,
// multiplications, divisions and square roots only, which every target rounds the
// same way, and with large fronts thinned by density on many objectives, where a
// fused multiply-add would change the bits), the survivor count of each Velkor
// call, and the hash of the calls' outcomes. Shared by tests/digest_test.cpp and
// the Python package's digest test (through tests/python/module_cases.cpp).
// Header-only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "generators.h"
#include "module_io.h"

namespace testdigest {

// FNV-1a over bytes, 64-bit.
struct Digest {
  uint64_t h = 0xcbf29ce484222325ULL;
  void Byte(unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ULL;
  }
  void Word(uint64_t w) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<unsigned char>(w >> (8 * i)));
  }
  void Values(const std::vector<double>& v) {
    Word(v.size());
    for (double x : v) Word(testio::Bits(x));
  }
  void Add(const testio::Outcome& o) {
    Word(o.failed ? 1 : 0);
    for (char c : o.error) Byte(static_cast<unsigned char>(c));
    for (std::size_t s : {o.f2Rows, o.f2Cols, o.x2Rows, o.x2Cols, o.v2Rows, o.v2Cols}) Word(s);
    Values(o.F2);
    Values(o.X2);
    Values(o.V2);
  }
};

// A population of n solutions on fdim objectives. Kinds: 0 scattered values,
// 1 a curved front (points of a sphere's positive orthant: one front, thinned by
// density), 2 few distinct values (ties, duplicates, tolerance effects).
inline testio::Population Make(testgen::Stream& r, int kind, std::size_t n, std::size_t fdim, std::size_t xdim) {
  testio::Population p;
  p.fdim = fdim, p.xdim = xdim, p.n = n;
  p.F.resize(fdim * n);
  p.X.resize(xdim * n);
  p.V.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    double* f = p.F.data() + c * fdim;
    if (kind == 1) {
      double s = 0.0;
      for (std::size_t t = 0; t < fdim; ++t) {
        f[t] = r.Unit() + 1e-3;
        s = s + f[t] * f[t];
      }
      const double len = std::sqrt(s);
      for (std::size_t t = 0; t < fdim; ++t) f[t] = 3.0 * (f[t] / len);
    } else if (kind == 2) {
      for (std::size_t t = 0; t < fdim; ++t) f[t] = static_cast<double>(r.Below(4)) * 0.25;
    } else {
      for (std::size_t t = 0; t < fdim; ++t) f[t] = r.Unit() * 10.0 - 5.0;
    }
    for (std::size_t t = 0; t < xdim; ++t) p.X[c * xdim + t] = r.Unit();
    const std::size_t v = r.Below(10);
    p.V[c] = v < 7 ? 0.0 : v == 7 ? r.Unit() * 1e-5 : v == 8 ? r.Unit() : std::numeric_limits<double>::quiet_NaN();
  }
  return p;
}

// Calls call(p) for each digest population and then velkorCall(p, N) with its
// survivor count, in the digest's order; O(720 calls).
template <class QuastelCall, class VelkorCall>
int ForEachCall(QuastelCall quastelCall, VelkorCall velkorCall) {
  static const std::size_t kDims[] = {1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 15, 16};
  // The test support's stream: the same numbers on every platform.
  testgen::Stream r{0x7e57d16e57ULL};
  int calls = 0;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t fdim : kDims) {
      for (int kind = 0; kind < 3; ++kind) {
        const std::size_t n = 1 + r.Below(kind == 1 ? 600 : 200);
        const testio::Population p = Make(r, kind, n, fdim, r.Below(3));
        quastelCall(p);
        const double N = static_cast<double>(r.Below(n + 2)) + 0.5 * static_cast<double>(r.Below(2));
        velkorCall(p, N);
        calls += 2;
      }
    }
  }
  return calls;
}
}  // namespace testdigest
