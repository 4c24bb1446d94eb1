// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "interrupt.h"
#include "inverse_distances.h"
#include "padding.h"
#include "parallel.h"
#include "population.h"
#include "portable.h"
#include "selection.h"


namespace {
// Rows handled together by the density sums; their running sums are independent, so
// the processor can overlap them.
constexpr std::size_t kBlock = 8;

// Objective-major copy of some F rows: objective t of column k at data[t * stride + k],
// the stride from PaddedStride. Without objectives the table is empty and At gives
// nullptr, which the distance kernel never reads through.
struct Columns {
  std::size_t stride = 0;
  std::vector<double> data;

  Columns(std::size_t capacity, int32_t dim)
      : stride(PaddedStride(capacity)), data(static_cast<std::size_t>(dim) * stride) {}
  const double* At(std::size_t k) const { return data.empty() ? nullptr : data.data() + k; }
  void Set(std::size_t k, const double* row, int32_t dim) {
    for (int32_t t = 0; t < dim; ++t) data[static_cast<std::size_t>(t) * stride + k] = row[t];
  }
};

// Density of every member on one thread: its inverse distances to the others, added
// in ascending order of the other member, starting from 0.0. Each pair is computed
// once: pairs are visited a block of rows at a time, and within that each member
// still receives its terms in ascending order.
void DensitiesAlone(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n,
                    int32_t dim, double* denV) {
  std::vector<double> buffer(kBlock * n);
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    CheckInterrupt();  // between blocks of rows
    const std::size_t rowsHere = std::min(kBlock, n - j0);
    // Pairs inside the block, row by row.
    for (std::size_t r = 0; r < rowsHere; ++r) {
      InverseDistancesToUsing(isa, rows[j0 + r], table.At(j0 + r + 1), table.stride, dim, rowsHere - r - 1,
                              buffer.data());
      for (std::size_t q = r + 1; q < rowsHere; ++q) {
        const double v = buffer[q - r - 1];
        denV[j0 + r] = denV[j0 + r] + v;
        denV[j0 + q] = denV[j0 + q] + v;
      }
    }
    // Pairs with every later member. Only the last block can be short, and it has no
    // later members, so from here on the block is full.
    const std::size_t after = j0 + kBlock;
    if (after >= n) break;
    const std::size_t rest = n - after;
    for (std::size_t r = 0; r < kBlock; ++r)
      InverseDistancesToUsing(isa, rows[j0 + r], table.At(after), table.stride, dim, rest, buffer.data() + r * n);
    // The block's own sums: sum[r] takes row r's terms in ascending order.
    double sum[kBlock];
    for (std::size_t r = 0; r < kBlock; ++r) sum[r] = denV[j0 + r];
    for (std::size_t k = 0; k < rest; ++k)
      for (std::size_t r = 0; r < kBlock; ++r) sum[r] = sum[r] + buffer[r * n + k];
    for (std::size_t r = 0; r < kBlock; ++r) denV[j0 + r] = sum[r];
    // The later members receive the block's rows in row order, all rows in one pass.
    double* d = denV + after;
    const double* b = buffer.data();
    for (std::size_t k = 0; k < rest; ++k) {
      double x = d[k];
      for (std::size_t r = 0; r < kBlock; ++r) x = x + b[r * n + k];
      d[k] = x;
    }
  }
}

// The densities of members j0 .. j0+rows-1 (rows <= kBlock) from their full rows of
// inverse distances, each summed in ascending order of the other member from 0.0,
// skipping the member itself: the same terms in the same order as DensitiesAlone,
// at twice its distance work, but no member's sum depends on another thread's.
void DensityRows(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n, int32_t dim,
                 std::size_t j0, std::size_t count, double* buffer, double* denV) {
  for (std::size_t r = 0; r < count; ++r)
    InverseDistancesToUsing(isa, rows[j0 + r], table.At(0), table.stride, dim, n, buffer + r * n);
  double sum[kBlock] = {};
  if (count == kBlock) {
    for (std::size_t k = 0; k < j0; ++k)
      for (std::size_t r = 0; r < kBlock; ++r) sum[r] = sum[r] + buffer[r * n + k];
  } else {
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t k = 0; k < j0; ++k) sum[r] = sum[r] + buffer[r * n + k];
  }
  for (std::size_t k = j0; k < j0 + count; ++k)
    for (std::size_t r = 0; r < count; ++r)
      if (j0 + r != k) sum[r] = sum[r] + buffer[r * n + k];
  if (count == kBlock) {
    for (std::size_t k = j0 + kBlock; k < n; ++k)
      for (std::size_t r = 0; r < kBlock; ++r) sum[r] = sum[r] + buffer[r * n + k];
  } else {
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t k = j0 + count; k < n; ++k) sum[r] = sum[r] + buffer[r * n + k];
  }
  for (std::size_t r = 0; r < count; ++r) denV[j0 + r] = sum[r];
}

// Distance terms (one pair's inverse distance, counted as dim + 8 units) from which
// one more member pays for itself in the density sums.
constexpr double kDensityWorkPerMember = 1 << 20;

// Density of every member, as DensitiesAlone gives it bit for bit. A large front is
// shared by a team's round, a piece per block of kBlock rows, in ascending order;
// below three members the doubled distance work of the shared form does not pay.
std::vector<double> Densities(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n,
                              int32_t dim) {
  std::vector<double> denV(n, 0.0);
  const double work = static_cast<double>(n) * static_cast<double>(n) * (dim + 8);
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  const int32_t wanted = ThreadsFor(work, kDensityWorkPerMember, blocks);
  if (wanted < 3) {
    DensitiesAlone(isa, rows, table, n, dim, denV.data());
    return denV;
  }
  std::vector<std::vector<double>> buffers;
  const int32_t threads = ScratchFor(buffers, wanted, [&](std::vector<double>& b, int32_t) { b.resize(kBlock * n); });
  auto body = [&](Team& team) {
    if (team.Size() < 3) {
      DensitiesAlone(isa, rows, table, n, dim, denV.data());
      return;
    }
    auto block = [&](int32_t member, std::size_t b) {
      const std::size_t j0 = b * kBlock;
      double* buffer = buffers[static_cast<std::size_t>(member)].data();
      DensityRows(isa, rows, table, n, dim, j0, std::min(kBlock, n - j0), buffer, denV.data());
    };
    team.Share(blocks, block);
  };
  WithTeam(threads, body);
  return denV;
}

// Of slots [s0, s1), the first holding the largest non-NaN density, with that
// density; -inf and s1 when there is none. Ranges combined in ascending order, a
// later one winning only when strictly greater, give the slot that a scan from the
// first kept slot gives (a later slot replacing the candidate only when strictly
// greater) when that first kept slot's density is not NaN: removed slots hold -inf
// or NaN and so never win.
DensestSlot DensestIn(const double* d, std::size_t s0, std::size_t s1) {
  DensestSlot b{-std::numeric_limits<double>::infinity(), s1};
  for (std::size_t s = s0; s < s1; ++s)
    if (d[s] > b.density) b = DensestSlot{d[s], s};
  return b;
}

// A removal's update is shared by a team's round only where every piece of it has
// at least kSlotsPerPiece slots (kept members), and the front at least kTeamSlots:
// each removal is a round, which only pays when there is enough of the update to
// share.
constexpr std::size_t kTeamSlots = 2048;
constexpr std::size_t kSlotsPerPiece = 512;

// What is known of one piece's range of slots after an update: its densest slot,
// and its first kept slot (kNone when none is left) and whether that one's density
// is NaN.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
struct RangeState {
  DensestSlot best;
  std::size_t firstKept;
  bool firstIsNaN;
};

// The slot to remove, from every range's state in ascending order: the first kept
// slot when its density is NaN (a NaN candidate is never displaced), else the first
// slot holding the largest density (a NaN never displaces the candidate).
std::size_t Choose(const RangeState* state, std::size_t parts) {
  for (std::size_t t = 0; t < parts; ++t)
    if (state[t].firstKept != kNone) {
      if (state[t].firstIsNaN) return state[t].firstKept;
      break;
    }
  DensestSlot b = state[0].best;
  for (std::size_t t = 1; t < parts; ++t)
    if (state[t].best.density > b.density) b = state[t].best;
  return b.slot;
}

// Removes `removals` members one at a time, the kept member of largest density
// first (the first of equals; a NaN neither displaces nor is displaced), taking the
// removed member's inverse distances off every other density, in removal order. The
// kept members live in slots, in ascending member order; a removed member's slot
// stays, with density -inf (which, like the NaN it may turn into, never displaces
// anything), until enough have gathered to close the gaps. The slots are split into
// ranges (one alone on a small front): a range's update finds its densest slot in
// the same pass, a piece of a team's round each, and the calling thread picks the
// next member from all ranges' results. Returns keepV: 1 kept, 0 removed.
std::vector<int32_t> RemoveDensest(InstructionSet isa, const double* const* rows, Columns table,
                                   std::vector<double> denV, std::size_t n, int32_t dim, int32_t removals) {
  const std::size_t dims = static_cast<std::size_t>(dim);
  std::vector<int32_t> keepV(n, 1);
  std::vector<int32_t> member(n);
  for (std::size_t s = 0; s < n; ++s) member[s] = static_cast<int32_t>(s);
  const double work = static_cast<double>(removals) * static_cast<double>(n) * (dim + 8);
  const int32_t threads = n >= kTeamSlots ? ThreadsFor(work, kDensityWorkPerMember, n / kSlotsPerPiece) : 1;
  const std::size_t most = threads > 1 ? std::min<std::size_t>(n / kSlotsPerPiece, 4 * threads) : 1;
  std::vector<RangeState> states(most);
  std::vector<std::size_t> firstKept(most);
  std::size_t slots = n;
  std::size_t parts = 1;  // ranges in use
  // Closes the gaps: every array moves forward, in place, in ascending order.
  auto compact = [&] {
    std::size_t kept = 0;
    for (std::size_t s = 0; s < slots; ++s) kept += keepV[member[s]] > 0;
    const std::size_t narrower = PaddedStride(kept);
    for (std::size_t t = 0; t < dims; ++t) {
      std::size_t to = 0;
      for (std::size_t s = 0; s < slots; ++s)
        if (keepV[member[s]] > 0) table.data[t * narrower + to++] = table.data[t * table.stride + s];
    }
    table.stride = narrower;
    std::size_t to = 0;
    for (std::size_t s = 0; s < slots; ++s)
      if (keepV[member[s]] > 0) {
        denV[to] = denV[s];
        member[to++] = member[s];
      }
    slots = kept;
  };
  // Range p's state after an update that found `best`.
  auto publish = [&](std::size_t p, DensestSlot best) {
    const std::size_t s1 = RangeStart(slots, parts, p + 1);
    std::size_t& first = firstKept[p];
    while (first < s1 && keepV[member[first]] <= 0) ++first;
    states[p] = RangeState{best, first < s1 ? first : kNone, first < s1 && std::isnan(denV[first])};
  };
  auto start = [&](int32_t, std::size_t p) {
    const std::size_t s0 = RangeStart(slots, parts, p), s1 = RangeStart(slots, parts, p + 1);
    firstKept[p] = s0;
    publish(p, DensestIn(denV.data(), s0, s1));
  };
  std::size_t h = 0;
  auto update = [&](int32_t, std::size_t p) {
    const std::size_t s0 = RangeStart(slots, parts, p), s1 = RangeStart(slots, parts, p + 1);
    const DensestSlot b = SubtractInverseDistancesUsing(isa, rows[member[h]], table.At(s0), table.stride, dim,
                                                        s1 - s0, denV.data() + s0);
    publish(p, DensestSlot{b.density, b.slot + s0});
  };
  auto body = [&](Team& team) {
    // Ranges for the current slots: shared while each has enough of them.
    auto split = [&] {
      parts = team.Size() > 1 ? std::min(most, slots / kSlotsPerPiece) : 1;
      if (parts < 2) parts = 1;
      if (parts > 1) {
        team.Share(parts, start);
      } else {
        start(0, 0);
      }
    };
    split();
    std::size_t removed = 0, width = slots;
    for (int32_t r = 0; r < removals; ++r) {
      CheckInterrupt();  // between removals
      h = Choose(states.data(), parts);
      keepV[member[h]] = 0;
      denV[h] = -std::numeric_limits<double>::infinity();  // may turn NaN below
      if (parts > 1) {
        team.Share(parts, update);
      } else {
        update(0, 0);
      }
      if (++removed * 16 > width) {
        compact();
        removed = 0;
        width = slots;
        if (slots == 0) return;
        split();
      }
    }
  };
  WithTeam(threads, body);
  return keepV;
}
}  // namespace

void SortDensity(int32_t first, int32_t last) {
  // The front reaches one past the cut, or one of its places remains: cut by position.
  if (SData == last) return;
  if (SData - 1 == first) return;
  const int32_t n = last - first + 1;
  // Never more removals than members; a front that fits loses nothing and, since
  // nothing then moves, needs no densities either.
  const int32_t removals = std::min(last + 1 - SData, n);
  if (removals <= 0) return;

  const std::size_t count = static_cast<std::size_t>(n);
  const int32_t dim = FDim > 0 ? FDim : 0;
  const double* const* rows = pF.data() + first;
  Columns table(count, dim);
  for (std::size_t m = 0; m < count; ++m) table.Set(m, rows[m], dim);
  // One instruction set for the whole call (VELKOR_SIMD is read once here).
  const InstructionSet isa = ActiveInstructionSet();
  std::vector<double> denV = Densities(isa, rows, table, count, dim);
  std::vector<int32_t> keepV = RemoveDensest(isa, rows, std::move(table), std::move(denV), count, dim, removals);

  // Gather the kept members below the cut: removed members found low are exchanged
  // with kept members found high, lowest gap with highest kept member. V moves with
  // its rows.
  int32_t i = first, j = last;
  while (i < j) {
    while (i <= last && keepV[i - first] > 0) ++i;
    while (j >= first && keepV[j - first] <= 0) --j;
    if (i < j) {
      std::swap(keepV[i - first], keepV[j - first]);
      SwapRows(i, j);
      ++i;
      --j;
    }
  }
}
