// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "budget.h"
#include "interrupt.h"
#include "inverse_distances.h"
#include "padding.h"
#include "parallel.h"
#include "population.h"
#include "portable.h"
#include "selection.h"

namespace velkor {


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

// Columns (other members) whose inverse distances to a block of rows are computed
// together, at most: a buffer of kBlock x kTile doubles stays in the processor's
// nearest caches, where one of kBlock x n would stream through memory. A front of
// fewer members has tiles of its size (TileOf).
constexpr std::size_t kTile = 512;
inline std::size_t TileOf(std::size_t n) { return n < kTile ? (n > 0 ? n : 1) : kTile; }

// Density of every member on one thread: its inverse distances to the others, added
// in ascending order of the other member, starting from 0.0. Each pair is computed
// once: pairs are visited a block of rows at a time, the later members a tile at a
// time, and within that each member still receives its terms in ascending order.
// buffer holds kBlock * TileOf(n) doubles.
void DensitiesAlone(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n,
                    int32_t dim, double* buffer, double* denV) {
  const std::size_t tile = TileOf(n);
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    CheckInterrupt();  // between blocks of rows
    const std::size_t rowsHere = std::min(kBlock, n - j0);
    // Pairs inside the block, row by row.
    for (std::size_t r = 0; r < rowsHere; ++r) {
      InverseDistancesToUsing(isa, rows[j0 + r], table.At(j0 + r + 1), table.stride, dim, rowsHere - r - 1,
                              buffer);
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
    // The block's own sums: sum[r] takes row r's terms in ascending order, tile by
    // tile.
    double sum[kBlock];
    for (std::size_t r = 0; r < kBlock; ++r) sum[r] = denV[j0 + r];
    for (std::size_t k0 = after; k0 < n; k0 += tile) {
      const std::size_t cols = std::min(tile, n - k0);
      for (std::size_t r = 0; r < kBlock; ++r)
        InverseDistancesToUsing(isa, rows[j0 + r], table.At(k0), table.stride, dim, cols, buffer + r * tile);
      for (std::size_t k = 0; k < cols; ++k)
        for (std::size_t r = 0; r < kBlock; ++r) sum[r] = sum[r] + buffer[r * tile + k];
      // The later members receive the block's rows in row order, all rows in one pass.
      double* d = denV + k0;
      for (std::size_t k = 0; k < cols; ++k) {
        double x = d[k];
        for (std::size_t r = 0; r < kBlock; ++r) x = x + buffer[r * tile + k];
        d[k] = x;
      }
    }
    for (std::size_t r = 0; r < kBlock; ++r) denV[j0 + r] = sum[r];
  }
}

// Adds, for r < count, the terms buffer[r * tile + k - k0] for k in [from, to) to
// sum[r], in ascending k.
inline void AddTerms(double* sum, const double* buffer, std::size_t tile, std::size_t count, std::size_t k0,
                     std::size_t from, std::size_t to) {
  if (count == kBlock) {
    for (std::size_t k = from; k < to; ++k)
      for (std::size_t r = 0; r < kBlock; ++r) sum[r] = sum[r] + buffer[r * tile + k - k0];
  } else {
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t k = from; k < to; ++k) sum[r] = sum[r] + buffer[r * tile + k - k0];
  }
}

// The densities of members j0 .. j0+rows-1 (rows <= kBlock) from their full rows of
// inverse distances, `tile` columns at a time, each summed in ascending order of the
// other member from 0.0, skipping the member itself: the same terms in the same
// order as DensitiesAlone, at twice its distance work, but no member's sum depends
// on another piece's. buffer holds kBlock * tile doubles, row r's tile at r * tile;
// with tile = n it is left holding the block's whole rows.
void DensityRows(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n, int32_t dim,
                 std::size_t j0, std::size_t count, std::size_t tile, double* buffer, double* denV) {
  double sum[kBlock] = {};
  const std::size_t j1 = j0 + count;
  for (std::size_t k0 = 0; k0 < n; k0 += tile) {
    const std::size_t k1 = std::min(n, k0 + tile);
    for (std::size_t r = 0; r < count; ++r)
      InverseDistancesToUsing(isa, rows[j0 + r], table.At(k0), table.stride, dim, k1 - k0, buffer + r * tile);
    // Before the block, the block itself (each row skipping its own member), after.
    AddTerms(sum, buffer, tile, count, k0, k0, std::min(k1, j0));
    for (std::size_t k = std::max(k0, j0); k < std::min(k1, j1); ++k)
      for (std::size_t r = 0; r < count; ++r)
        if (j0 + r != k) sum[r] = sum[r] + buffer[r * tile + k - k0];
    AddTerms(sum, buffer, tile, count, k0, std::max(k0, j1), k1);
  }
  for (std::size_t r = 0; r < count; ++r) denV[j0 + r] = sum[r];
}

// Distance terms (one pair's inverse distance, counted as dim + 8 units) from which
// one more member pays for itself in the density sums.
constexpr double kDensityWorkPerMember = 1 << 21;

// The table of inverse distances of a front of n members: n * n doubles, row j
// holding member j's inverse distance to every member (its own entry unused). The
// bytes it takes, or SIZE_MAX where that does not fit in a size_t.
std::size_t InverseTableBytes(std::size_t n) {
  return n == 0 ? 0 : n > SIZE_MAX / sizeof(double) / n ? SIZE_MAX : n * n * sizeof(double);
}

// The largest table of inverse distances the thinning holds. Beyond it, each removal
// computes its inverse distances again. Measured (W2, FDim 3, a shared 15-core
// machine): with the table, a front of 1000 took about a fifth less by default;
// one of 2000 (32 MB) a half more, one of 5000 (200 MB) three times as long,
// the fresh table's page faults and memory traffic costing more than the
// distances they spare.
constexpr std::size_t kInverseTableCap = std::size_t{8} << 20;

// Whether the thinning may hold a table of inverse distances of `bytes`: within the
// cap where it pays, and within the working-storage budget in force (a budget of
// nothing, or an address-space limit, leaves every front to recomputation).
bool InverseTableFits(std::size_t bytes) { return bytes <= kInverseTableCap && FitsWorkingStorage(bytes); }

// Whether a table pays for its storage: each removal then reads one row instead of
// computing it, while filling the table writes every row once, so it pays when
// there are enough removals.
bool InverseTableWanted(std::size_t n, int32_t removals) {
  return static_cast<std::size_t>(removals) * 8 >= n && InverseTableFits(InverseTableBytes(n));
}

// Density of every member, as DensitiesAlone gives it bit for bit. A large front is
// shared by a team's round, a piece per block of kBlock rows, in ascending order;
// below three members the doubled distance work of the shared form does not pay.
// On a team, where `tableWanted`, the pieces keep their rows of inverse distances
// in `inverse` (InverseTableBytes(n), obtained here; left empty where it cannot be
// obtained, which only costs the removals their shortcut).
std::vector<double> Densities(InstructionSet isa, const double* const* rows, const Columns& table, std::size_t n,
                              int32_t dim, bool tableWanted, std::unique_ptr<double[]>& inverse) {
  std::vector<double> denV(n, 0.0);
  const double work = static_cast<double>(n) * static_cast<double>(n) * (dim + 8);
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  const int32_t wanted = ThreadsFor(work, kDensityWorkPerMember, blocks);
  std::vector<std::vector<double>> buffers;
  const int32_t threads =
      ScratchFor(buffers, wanted < 3 ? 1 : wanted, [&](std::vector<double>& b, int32_t) { b.resize(kBlock * TileOf(n)); });
  if (threads < 3) {
    DensitiesAlone(isa, rows, table, n, dim, buffers[0].data(), denV.data());
    return denV;
  }
  auto body = [&](Team& team) {
    if (team.Size() < 3) {
      DensitiesAlone(isa, rows, table, n, dim, buffers[0].data(), denV.data());
      return;
    }
    if (tableWanted) inverse.reset(new (std::nothrow) double[n * n]);
    auto block = [&](int32_t member, std::size_t b) {
      const std::size_t j0 = b * kBlock, count = std::min(kBlock, n - j0);
      if (inverse) {
        DensityRows(isa, rows, table, n, dim, j0, count, n, inverse.get() + j0 * n, denV.data());
      } else {
        double* buffer = buffers[static_cast<std::size_t>(member)].data();
        DensityRows(isa, rows, table, n, dim, j0, count, TileOf(n), buffer, denV.data());
      }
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
// each removal is a round (a few microseconds of meeting, measured), which only
// pays when there is enough of the update to share. One piece per member.
constexpr std::size_t kTeamSlots = 4096;
constexpr std::size_t kSlotsPerPiece = 1024;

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
std::size_t Choose(const OwnLine<RangeState>* state, std::size_t parts) {
  for (std::size_t t = 0; t < parts; ++t)
    if (state[t].value.firstKept != kNone) {
      if (state[t].value.firstIsNaN) return state[t].value.firstKept;
      break;
    }
  DensestSlot b = state[0].value.best;
  for (std::size_t t = 1; t < parts; ++t)
    if (state[t].value.best.density > b.density) b = state[t].value.best;
  return b.slot;
}

// Candidates of one range of slots for picking removals between a team's rounds:
// its kTop largest densities (the first of equals first), and the largest density
// of its other kept slots (-inf when none).
// The candidates' objectives travel with them (copied by the range's own piece,
// from the columns that piece has just read), for up to kTopDims objectives; with
// more, removals are picked one round each.
constexpr std::size_t kTop = 8;
constexpr std::size_t kTopDims = 16;
struct RangeTop {
  std::size_t count;
  std::size_t slot[kTop];
  double value[kTop];
  double rest;
  double objective[kTop][kTopDims];
};

// The largest densities of slots [s0, s1) into top, removed slots (-inf) left out.
void FindTop(const double* d, std::size_t s0, std::size_t s1, RangeTop& top) {
  top.count = 0;
  top.rest = -std::numeric_limits<double>::infinity();
  for (std::size_t s = s0; s < s1; ++s) {
    const double v = d[s];
    if (v == -std::numeric_limits<double>::infinity()) continue;
    if (top.count == kTop) {
      if (!(v > top.value[kTop - 1])) {
        top.rest = std::max(top.rest, v);
        continue;
      }
      top.rest = std::max(top.rest, top.value[kTop - 1]);
      --top.count;
    }
    // A later slot goes behind equal values, so that the first of equals leads.
    std::size_t i = top.count++;
    for (; i > 0 && v > top.value[i - 1]; --i) {
      top.value[i] = top.value[i - 1];
      top.slot[i] = top.slot[i - 1];
    }
    top.value[i] = v;
    top.slot[i] = s;
  }
}

// Removals picked between two rounds at most, before their updates are applied.
constexpr std::size_t kMostPending = 128;

// Removes `removals` members one at a time, the kept member of largest density
// first (the first of equals; a NaN neither displaces nor is displaced), taking the
// removed member's inverse distances off every other density, in removal order. The
// kept members live in slots, in ascending member order; a removed member's slot
// stays, with density -inf (which, like the NaN it may turn into, never displaces
// anything), until enough have gathered to close the gaps. The slots are split into
// ranges (one alone on a small front).
//
// On one range, and wherever an objective is not finite, each removal's update is
// one pass that also finds the range's densest slot (a piece of a team's round per
// range), and the calling thread picks the next member from all ranges' results.
// On a team with finite objectives, where densities only ever fall, the rounds are
// fewer: each range also gives its kTop largest densities as candidates and the
// largest of the rest as a bound; the calling thread keeps the candidates' exact
// densities itself (the same kernel, the same subtractions in the same order) and
// picks the next removals among them for as long as the best of them is above
// every range's bound (a later removal can only lower the others), or, straight
// after a round, always (the first of equals then is a candidate); the removals so
// picked are applied, in order, in the next round. The bits are those of one pass
// per removal. Returns keepV: 1 kept, 0 removed.
std::vector<int32_t> RemoveDensest(InstructionSet isa, const double* const* rows, Columns table,
                                   std::vector<double> denV, std::size_t n, int32_t dim, int32_t removals) {
  const std::size_t dims = static_cast<std::size_t>(dim);
  std::vector<int32_t> keepV(n, 1);
  std::vector<int32_t> member(n);
  for (std::size_t s = 0; s < n; ++s) member[s] = static_cast<int32_t>(s);
  const double work = static_cast<double>(removals) * static_cast<double>(n) * (dim + 8);
  const int32_t threads = n >= kTeamSlots ? ThreadsFor(work, kDensityWorkPerMember, n / kSlotsPerPiece) : 1;
  const std::size_t most = threads > 1 ? std::min<std::size_t>(n / kSlotsPerPiece, threads) : 1;
  std::vector<OwnLine<RangeState>> states(most);
  std::vector<OwnLine<std::size_t>> firstKept(most);
  bool finite = threads > 1 && dims <= kTopDims;
  for (std::size_t k = 0; k < n && finite; ++k)
    for (std::size_t t = 0; t < dims; ++t) finite = finite && std::isfinite(rows[k][t]);
  // The candidates' storage, for teams with finite objectives only.
  std::vector<OwnLine<RangeTop>> tops(finite ? most : 0);
  std::vector<std::size_t> pending, candidate;
  std::vector<double> value, distance;
  Columns candidates(finite ? most * kTop : 0, finite ? dim : 0);
  if (finite) {
    pending.reserve(kMostPending);
    candidate.resize(most * kTop);
    value.resize(most * kTop);
    distance.resize(most * kTop);
  }
  std::size_t slots = n;
  std::size_t parts = 1;  // ranges in use
  bool picking = false;   // candidates in use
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
    std::size_t& first = firstKept[p].value;
    while (first < s1 && keepV[member[first]] <= 0) ++first;
    states[p].value = RangeState{best, first < s1 ? first : kNone, first < s1 && std::isnan(denV[first])};
  };
  auto start = [&](int32_t, std::size_t p) {
    const std::size_t s0 = RangeStart(slots, parts, p), s1 = RangeStart(slots, parts, p + 1);
    firstKept[p].value = s0;
    publish(p, DensestIn(denV.data(), s0, s1));
  };
  std::size_t h = 0;
  auto update = [&](int32_t, std::size_t p) {
    const std::size_t s0 = RangeStart(slots, parts, p), s1 = RangeStart(slots, parts, p + 1);
    const DensestSlot b = SubtractInverseDistancesUsing(isa, rows[member[h]], table.At(s0), table.stride, dim,
                                                        s1 - s0, denV.data() + s0);
    publish(p, DensestSlot{b.density, b.slot + s0});
  };
  // The pending removals' updates, in order, then the range's candidates.
  auto apply = [&](int32_t, std::size_t p) {
    const std::size_t s0 = RangeStart(slots, parts, p), s1 = RangeStart(slots, parts, p + 1);
    for (std::size_t q : pending)
      SubtractInverseDistancesUsing(isa, rows[member[q]], table.At(s0), table.stride, dim, s1 - s0, denV.data() + s0);
    RangeTop& top = tops[p].value;
    FindTop(denV.data(), s0, s1, top);
    for (std::size_t i = 0; i < top.count; ++i)
      for (std::size_t t = 0; t < dims; ++t) top.objective[i][t] = table.data[t * table.stride + top.slot[i]];
  };
  std::size_t count = 0;  // candidates
  double bound = 0;       // the ranges' largest density beyond their candidates
  auto body = [&](Team& team) {
    // The pending updates applied and the candidates gathered, with their objectives.
    auto round = [&] {
      team.Share(parts, apply);
      pending.clear();
      count = 0;
      bound = -std::numeric_limits<double>::infinity();
      for (std::size_t p = 0; p < parts; ++p) {
        const RangeTop& top = tops[p].value;
        bound = std::max(bound, top.rest);
        for (std::size_t i = 0; i < top.count; ++i, ++count) {
          candidate[count] = top.slot[i];
          value[count] = top.value[i];
          for (std::size_t t = 0; t < dims; ++t) candidates.data[t * candidates.stride + count] = top.objective[i][t];
        }
      }
    };
    // Ranges for the current slots: shared while each has enough of them.
    auto split = [&] {
      parts = team.Size() > 1 ? std::min({most, slots / kSlotsPerPiece, static_cast<std::size_t>(team.Size())}) : 1;
      if (parts < 2) parts = 1;
      picking = finite && parts > 1;
      if (picking) {
        round();
      } else if (parts > 1) {
        team.Share(parts, start);
      } else {
        start(0, 0);
      }
    };
    split();
    std::size_t removed = 0, width = slots;
    for (int32_t r = 0; r < removals; ++r) {
      CheckInterrupt();  // between removals
      if (picking) {
        std::size_t best = kNone;
        for (std::size_t c = 0; c < count; ++c)
          if (candidate[c] != kNone &&
              (best == kNone || value[c] > value[best] || (value[c] == value[best] && candidate[c] < candidate[best])))
            best = c;
        if (!pending.empty() && (best == kNone || !(value[best] > bound) || pending.size() == kMostPending)) {
          round();  // and pick this removal again from the fresh candidates
          --r;
          continue;
        }
        h = candidate[best];
        candidate[best] = kNone;
        keepV[member[h]] = 0;
        denV[h] = -std::numeric_limits<double>::infinity();
        pending.push_back(h);
        InverseDistancesToUsing(isa, rows[member[h]], candidates.At(0), candidates.stride, dim, count,
                                distance.data());
        for (std::size_t c = 0; c < count; ++c)
          if (candidate[c] != kNone) value[c] = value[c] - distance[c];
      } else {
        h = Choose(states.data(), parts);
        keepV[member[h]] = 0;
        denV[h] = -std::numeric_limits<double>::infinity();  // may turn NaN below
        if (parts > 1) {
          team.Share(parts, update);
        } else {
          update(0, 0);
        }
      }
      if (++removed * 16 > width) {
        if (picking && !pending.empty()) team.Share(parts, apply);
        pending.clear();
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

// Removes `removals` members as RemoveDensest does, bit for bit, from the table of
// inverse distances that Densities kept: a removal takes the removed member's row
// off every density in one pass, the same subtractions in the same order that
// RemoveDensest computes, and that pass also finds the densest member. Densities
// stay in member order; a removed member's is -inf (or the NaN it may turn into),
// which never displaces anything. On the calling thread, O(n) reads and
// subtractions per removal. Returns keepV: 1 kept, 0 removed.
std::vector<int32_t> RemoveDensestStored(InstructionSet isa, const double* inverse, std::vector<double> denV,
                                         std::size_t n, int32_t removals) {
  std::vector<int32_t> keepV(n, 1);
  DensestSlot best = DensestIn(denV.data(), 0, n);
  std::size_t firstKept = 0;
  for (int32_t r = 0; r < removals; ++r) {
    CheckInterrupt();  // between removals
    while (keepV[firstKept] <= 0) ++firstKept;
    // A NaN first kept density is never displaced; else the first of the largest.
    const std::size_t h = std::isnan(denV[firstKept]) || best.slot >= n ? firstKept : best.slot;
    keepV[h] = 0;
    denV[h] = -std::numeric_limits<double>::infinity();  // may turn NaN below
    best = SubtractStoredUsing(isa, inverse + h * n, n, denV.data());
  }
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
  // The front's inverse distances, where a team computes them and they fit.
  std::unique_ptr<double[]> inverse;
  std::vector<double> denV = Densities(isa, rows, table, count, dim, InverseTableWanted(count, removals), inverse);
  std::vector<int32_t> keepV =
      inverse ? RemoveDensestStored(isa, inverse.get(), std::move(denV), count, removals)
              : RemoveDensest(isa, rows, std::move(table), std::move(denV), count, dim, removals);
  inverse.reset();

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
}  // namespace velkor
