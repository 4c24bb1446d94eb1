// SPDX-License-Identifier: BSD-3-Clause
#include "inverse_distances.h"

#include <limits>
#include <utility>

#include "lanes.h"

namespace velkor {

namespace {
// The objectives of the row that inverse distances are taken from, for lanes L: with
// D > 0 (a count compiled for), each broadcast to every lane once, before a kernel's
// loop; with D = 0, the count given at run time, each broadcast where it is used.
template <typename L, int32_t D>
struct RowLanes {
  typename L::Value value[D];
  PORTABLE_ALWAYS_INLINE RowLanes(const double* row, int32_t) {
    for (int32_t t = 0; t < D; ++t) value[t] = L::Set(row[t]);
  }
  PORTABLE_ALWAYS_INLINE int32_t Dim() const { return D; }
  PORTABLE_ALWAYS_INLINE typename L::Value At(int32_t t) const { return value[t]; }
};
template <typename L>
struct RowLanes<L, 0> {
  const double* row;
  int32_t dim;
  PORTABLE_ALWAYS_INLINE RowLanes(const double* r, int32_t d) : row(r), dim(d) {}
  PORTABLE_ALWAYS_INLINE int32_t Dim() const { return dim; }
  PORTABLE_ALWAYS_INLINE typename L::Value At(int32_t t) const { return L::Set(row[t]); }
};

// Body::template Run<D>(args...) with D the objective count dim where a kernel is
// compiled for it (2, 3 and 4, the counts most problems have, where the loop over the
// objectives costs most beside the work), else D = 0. A fixed count changes only
// where the row's objectives are held, never an operation or its order.
template <typename Body, typename... Args>
PORTABLE_ALWAYS_INLINE auto WithDim(int32_t dim, Args&&... args) {
  switch (dim) {
    case 2: return Body::template Run<2>(std::forward<Args>(args)...);
    case 3: return Body::template Run<3>(std::forward<Args>(args)...);
    case 4: return Body::template Run<4>(std::forward<Args>(args)...);
    default: return Body::template Run<0>(std::forward<Args>(args)...);
  }
}

// The inverse distances from row to the L::kWidth members k, k+1, ... of the table,
// by the inverse-distance rule: the squared differences added in objective order from
// 0.0, each product and sum rounded on its own, then 1e10 where the square root is
// below 1e-10 and its reciprocal elsewhere, lane by lane.
template <typename L, typename Row>
PORTABLE_ALWAYS_INLINE typename L::Value InverseDistances(const Row& row, const double* table, std::size_t stride,
                                                          std::size_t k) {
  typename L::Value s = L::Set(0.0);
  for (int32_t t = 0; t < row.Dim(); ++t) {
    const typename L::Value diff = L::Sub(row.At(t), L::Load(table + static_cast<std::size_t>(t) * stride + k));
    s = L::Add(s, L::Mul(diff, diff));
  }
  const typename L::Value d = L::Sqrt(s);
  return L::Select(L::Less(d, L::Set(1e-10)), L::Set(1e10), L::Div(L::Set(1.0), d));
}

// out[k] for k in [0, count): whole vectors, then the tail one member at a time.
struct InverseKernel {
  template <typename L>
  struct Fixed {
    template <int32_t D>
    PORTABLE_ALWAYS_INLINE static void Run(const double* row, const double* table, std::size_t stride, int32_t dim,
                                           std::size_t count, double* out) {
      const RowLanes<L, D> lanes(row, dim);
      const RowLanes<ScalarLanes, 0> one(row, dim);
      std::size_t k = 0;
      for (; k + L::kWidth <= count; k += L::kWidth) L::Store(out + k, InverseDistances<L>(lanes, table, stride, k));
      for (; k < count; ++k) out[k] = InverseDistances<ScalarLanes>(one, table, stride, k);
    }
  };
  template <typename L>
  PORTABLE_ALWAYS_INLINE static void Run(const double* row, const double* table, std::size_t stride, int32_t dim,
                                         std::size_t count, double* out) {
    WithDim<Fixed<L>>(dim, row, table, stride, dim, count, out);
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
struct Computed {
  const double* row;
  const double* table;
  std::size_t stride;
  int32_t dim;
};
template <typename L, int32_t D>
struct ComputedTerms {
  RowLanes<L, D> row;
  const double* table;
  std::size_t stride;
  PORTABLE_ALWAYS_INLINE explicit ComputedTerms(const Computed& c) : row(c.row, c.dim), table(c.table), stride(c.stride) {}
  PORTABLE_ALWAYS_INLINE typename L::Value At(std::size_t k) const { return InverseDistances<L>(row, table, stride, k); }
};

// or read from the removed member's row of a table of inverse distances.
template <typename L>
struct StoredTerms {
  const double* values;
  PORTABLE_ALWAYS_INLINE typename L::Value At(std::size_t k) const { return L::Load(values + k); }
};

// One removal's update: whole vectors, each lane keeping the first of its largest
// updated densities and that slot, then the tail one slot at a time, continuing the
// search from the lanes' combined result (the tail's slots lie after every slot the
// lanes saw, so only a strictly greater density wins there). `terms` gives the
// vectors' terms and `tail` the tail's, one at a time.
template <typename L, typename Terms, typename Tail>
PORTABLE_ALWAYS_INLINE DensestSlot Subtract(const Terms& terms, const Tail& tail, std::size_t count, double* den) {
  using Value = typename L::Value;
  const Value step = L::Set(static_cast<double>(L::kWidth));
  Value most = L::Set(-std::numeric_limits<double>::infinity());
  Value at = L::Set(0.0), here = L::Index();
  std::size_t k = 0;
  for (; k + L::kWidth <= count; k += L::kWidth) {
    const Value updated = L::Sub(L::Load(den + k), terms.At(k));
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
    const double d = den[k] - tail.At(k);
    den[k] = d;
    if (d > best.density) best = DensestSlot{d, k};
  }
  return best;
}

struct SubtractKernel {
  template <typename L>
  struct Fixed {
    template <int32_t D>
    PORTABLE_ALWAYS_INLINE static DensestSlot Run(const Computed& c, std::size_t count, double* den) {
      return Subtract<L>(ComputedTerms<L, D>(c), ComputedTerms<ScalarLanes, 0>(c), count, den);
    }
  };
  template <typename L>
  PORTABLE_ALWAYS_INLINE static DensestSlot Run(const Computed& c, std::size_t count, double* den) {
    return WithDim<Fixed<L>>(c.dim, c, count, den);
  }
  template <typename L>
  PORTABLE_ALWAYS_INLINE static DensestSlot Run(const double* stored, std::size_t count, double* den) {
    return Subtract<L>(StoredTerms<L>{stored}, StoredTerms<ScalarLanes>{stored}, count, den);
  }
};
}  // namespace

void InverseDistancesToUsing(InstructionSet isa, const double* row, const double* table, std::size_t stride,
                             int32_t dim, std::size_t count, double* out) {
  WithLanes<InverseKernel>(isa, row, table, stride, dim, count, out);
}

DensestSlot SubtractInverseDistancesUsing(InstructionSet isa, const double* row, const double* table,
                                          std::size_t stride, int32_t dim, std::size_t count, double* den) {
  return WithLanes<SubtractKernel>(isa, Computed{row, table, stride, dim}, count, den);
}

DensestSlot SubtractStoredUsing(InstructionSet isa, const double* terms, std::size_t count, double* den) {
  return WithLanes<SubtractKernel>(isa, terms, count, den);
}
}  // namespace velkor
