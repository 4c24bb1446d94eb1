// SPDX-License-Identifier: BSD-3-Clause
#include "inverse_distances.h"

#include <limits>

#include "lanes.h"

namespace velkor {

namespace {
// The inverse distances from row to the L::kWidth members k, k+1, ... of the table,
// by the inverse-distance rule: the squared differences added in objective order from
// 0.0, each product and sum rounded on its own, then 1e10 where the square root is
// below 1e-10 and its reciprocal elsewhere, lane by lane.
template <typename L>
PORTABLE_ALWAYS_INLINE typename L::Value InverseDistances(const double* row, const double* table, std::size_t stride, int32_t dim,
                                   std::size_t k) {
  typename L::Value s = L::Set(0.0);
  for (int32_t t = 0; t < dim; ++t) {
    const typename L::Value diff = L::Sub(L::Set(row[t]), L::Load(table + static_cast<std::size_t>(t) * stride + k));
    s = L::Add(s, L::Mul(diff, diff));
  }
  const typename L::Value d = L::Sqrt(s);
  return L::Select(L::Less(d, L::Set(1e-10)), L::Set(1e10), L::Div(L::Set(1.0), d));
}

// out[k] for k in [0, count): whole vectors, then the tail one member at a time.
struct InverseKernel {
  template <typename L>
  PORTABLE_ALWAYS_INLINE static void Run(const double* row, const double* table, std::size_t stride, int32_t dim, std::size_t count,
                  double* out) {
    std::size_t k = 0;
    for (; k + L::kWidth <= count; k += L::kWidth) L::Store(out + k, InverseDistances<L>(row, table, stride, dim, k));
    for (; k < count; ++k) out[k] = InverseDistances<ScalarLanes>(row, table, stride, dim, k);
  }
};

// Combines per-lane searches: lane l saw slots congruent to l (mod lanes) and kept
// the first of its largest; the overall first of the largest is the lowest slot
// among the lanes holding the largest value. Lanes that saw nothing hold -inf.
DensestSlot CombineLanes(const double* most, const double* slot, std::size_t lanes, std::size_t count) {
  DensestSlot best{-std::numeric_limits<double>::infinity(), count};
  for (std::size_t l = 0; l < lanes; ++l) {
    if (!(most[l] > -std::numeric_limits<double>::infinity())) continue;
    const std::size_t at = static_cast<std::size_t>(slot[l]);
    if (most[l] > best.density || (most[l] == best.density && at < best.slot)) best = DensestSlot{most[l], at};
  }
  return best;
}

// The terms that one removal takes off the densities: computed from the removed
// member's row and the table of objectives,
struct ComputedTerms {
  const double* row;
  const double* table;
  std::size_t stride;
  int32_t dim;
  template <typename L>
  PORTABLE_ALWAYS_INLINE typename L::Value At(std::size_t k) const {
    return InverseDistances<L>(row, table, stride, dim, k);
  }
};

// or read from the removed member's row of a table of inverse distances.
struct StoredTerms {
  const double* values;
  template <typename L>
  PORTABLE_ALWAYS_INLINE typename L::Value At(std::size_t k) const {
    return L::Load(values + k);
  }
};

// One removal's update: whole vectors, each lane keeping the first of its largest
// updated densities and that slot, then the tail one slot at a time, continuing the
// search from the lanes' combined result (the tail's slots lie after every slot the
// lanes saw, so only a strictly greater density wins there).
struct SubtractKernel {
  template <typename L, typename Terms>
  PORTABLE_ALWAYS_INLINE static DensestSlot Run(const Terms& terms, std::size_t count, double* den) {
    using Value = typename L::Value;
    const Value step = L::Set(static_cast<double>(L::kWidth));
    Value most = L::Set(-std::numeric_limits<double>::infinity());
    Value at = L::Set(0.0), here = L::Index();
    std::size_t k = 0;
    for (; k + L::kWidth <= count; k += L::kWidth) {
      const Value updated = L::Sub(L::Load(den + k), terms.template At<L>(k));
      L::Store(den + k, updated);
      const typename L::Mask greater = L::Greater(updated, most);
      most = L::Select(greater, updated, most);
      at = L::Select(greater, here, at);
      here = L::Add(here, step);
    }
    double m[L::kWidth], a[L::kWidth];
    L::Store(m, most);
    L::Store(a, at);
    DensestSlot best = CombineLanes(m, a, L::kWidth, count);
    for (; k < count; ++k) {
      const double d = den[k] - terms.template At<ScalarLanes>(k);
      den[k] = d;
      if (d > best.density) best = DensestSlot{d, k};
    }
    return best;
  }
};
}  // namespace

void InverseDistancesToUsing(InstructionSet isa, const double* row, const double* table, std::size_t stride,
                             int32_t dim, std::size_t count, double* out) {
  WithLanes<InverseKernel>(isa, row, table, stride, dim, count, out);
}

DensestSlot SubtractInverseDistancesUsing(InstructionSet isa, const double* row, const double* table,
                                          std::size_t stride, int32_t dim, std::size_t count, double* den) {
  return WithLanes<SubtractKernel>(isa, ComputedTerms{row, table, stride, dim}, count, den);
}

DensestSlot SubtractStoredUsing(InstructionSet isa, const double* terms, std::size_t count, double* den) {
  return WithLanes<SubtractKernel>(isa, StoredTerms{terms}, count, den);
}
}  // namespace velkor
