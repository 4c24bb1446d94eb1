// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "budget.h"
#include "inverse_distances.h"
#include "padding.h"
#include "parallel.h"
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
void DensitiesAlone(Call& call, const double* const* rows, const Columns& table, std::size_t n, int32_t dim,
                    double* buffer, double* denV) {
  const InstructionSet isa = call.isa();
  const std::size_t tile = TileOf(n);
  for (std::size_t j0 = 0; j0 < n; j0 += kBlock) {
    call.CheckInterrupt();  // between blocks of rows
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
// computes its inverse distances again: a larger table's fresh pages and memory
// traffic cost more than the distances they spare (bench/README.md).
constexpr std::size_t kInverseTableCap = std::size_t{8} << 20;

// Whether the thinning may hold a table of inverse distances of `bytes`: within the
// cap where it pays, and within the working-storage budget in force (a budget of
// nothing, or an address-space limit, leaves every front to recomputation).
bool InverseTableFits(const Call& call, std::size_t bytes) {
  return bytes <= kInverseTableCap && FitsWorkingStorage(call.settings(), bytes);
}

// Whether a table pays for its storage: each removal then reads one row instead of
// computing it, while filling the table writes every row once, so it pays when
// there are enough removals.
bool InverseTableWanted(const Call& call, std::size_t n, int32_t removals) {
  return static_cast<std::size_t>(removals) * 8 >= n && InverseTableFits(call, InverseTableBytes(n));
}

// Density of every member, as DensitiesAlone gives it bit for bit. A large front is
// shared by a team's round, a piece per block of kBlock rows, in ascending order;
// below three members the doubled distance work of the shared form does not pay.
// On a team, where `tableWanted`, the pieces keep their rows of inverse distances
// in `inverse` (InverseTableBytes(n), obtained here; left empty where it cannot be
// obtained, which only costs the removals their shortcut).
std::vector<double> Densities(Call& call, const double* const* rows, const Columns& table, std::size_t n, int32_t dim,
                              bool tableWanted, std::unique_ptr<double[]>& inverse) {
  const InstructionSet isa = call.isa();
  std::vector<double> denV(n, 0.0);
  const double work = static_cast<double>(n) * static_cast<double>(n) * (dim + 8);
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  const int32_t wanted = ThreadsFor(call, work, kDensityWorkPerMember, blocks);
  std::vector<std::vector<double>> buffers;
  const int32_t threads =
      ScratchFor(buffers, wanted < 3 ? 1 : wanted, [&](std::vector<double>& b, int32_t) { b.resize(kBlock * TileOf(n)); });
  if (threads < 3) {
    DensitiesAlone(call, rows, table, n, dim, buffers[0].data(), denV.data());
    return denV;
  }
  auto body = [&](Team& team) {
    if (team.Size() < 3) {
      DensitiesAlone(call, rows, table, n, dim, buffers[0].data(), denV.data());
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
  WithTeam(call, threads, body);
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
// each removal is a round (a meeting of the team), which only pays when there is
// enough of the update to share. One piece per member.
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
// per removal.
class DensestRemoval {
 public:
  DensestRemoval(Call& call, const double* const* rows, Columns table, std::vector<double> denV, std::size_t n,
                 int32_t dim, int32_t removals)
      : call_(call),
        isa_(call.isa()),
        rows_(rows),
        table_(std::move(table)),
        denV_(std::move(denV)),
        dim_(dim),
        dims_(static_cast<std::size_t>(dim)),
        removals_(removals),
        keepV_(n, 1),
        member_(n),
        slots_(n),
        candidates_(0, 0) {
    for (std::size_t s = 0; s < n; ++s) member_[s] = static_cast<int32_t>(s);
    const double work = static_cast<double>(removals) * static_cast<double>(n) * (dim + 8);
    threads_ = n >= kTeamSlots ? ThreadsFor(call, work, kDensityWorkPerMember, n / kSlotsPerPiece) : 1;
    most_ = threads_ > 1 ? std::min<std::size_t>(n / kSlotsPerPiece, threads_) : 1;
    states_.resize(most_);
    firstKept_.resize(most_);
    finite_ = threads_ > 1 && dims_ <= kTopDims;
    for (std::size_t k = 0; k < n && finite_; ++k)
      for (std::size_t t = 0; t < dims_; ++t) finite_ = finite_ && std::isfinite(rows[k][t]);
    // The candidates' storage, for teams with finite objectives only.
    if (finite_) {
      tops_.resize(most_);
      candidates_ = Columns(most_ * kTop, dim);
      pending_.reserve(kMostPending);
      candidate_.resize(most_ * kTop);
      value_.resize(most_ * kTop);
      distance_.resize(most_ * kTop);
    }
  }

  // Runs the removals; returns keepV: 1 kept, 0 removed.
  std::vector<int32_t> Run() {
    auto body = [&](Team& team) { Remove(team); };
    WithTeam(call_, threads_, body);
    return std::move(keepV_);
  }

 private:
  // The removals on the team.
  void Remove(Team& team) {
    Split(team);
    std::size_t removed = 0, width = slots_;
    for (int32_t r = 0; r < removals_; ++r) {
      call_.CheckInterrupt();  // between removals
      if (picking_) {
        const std::size_t best = BestCandidate();
        if (!pending_.empty() && (best == kNone || !(value_[best] > bound_) || pending_.size() == kMostPending)) {
          Round(team);  // and pick this removal again from the fresh candidates
          --r;
          continue;
        }
        TakeCandidate(best);
      } else {
        removing_ = Choose(states_.data(), parts_);
        keepV_[member_[removing_]] = 0;
        denV_[removing_] = -std::numeric_limits<double>::infinity();  // may turn NaN below
        auto update = [&](int32_t, std::size_t p) { Update(p); };
        if (parts_ > 1) {
          team.Share(parts_, update);
        } else {
          Update(0);
        }
      }
      if (++removed * 16 > width) {
        auto apply = [&](int32_t, std::size_t p) { Apply(p); };
        if (picking_ && !pending_.empty()) team.Share(parts_, apply);
        pending_.clear();
        Compact();
        removed = 0;
        width = slots_;
        if (slots_ == 0) return;
        Split(team);
      }
    }
  }

  // Range p's bounds among the slots in use.
  std::size_t RangeBegin(std::size_t p) const { return RangeStart(slots_, parts_, p); }
  std::size_t RangeEnd(std::size_t p) const { return RangeStart(slots_, parts_, p + 1); }

  // Ranges for the current slots: shared while each has enough of them.
  void Split(Team& team) {
    parts_ = team.Size() > 1 ? std::min({most_, slots_ / kSlotsPerPiece, static_cast<std::size_t>(team.Size())}) : 1;
    if (parts_ < 2) parts_ = 1;
    picking_ = finite_ && parts_ > 1;
    auto start = [&](int32_t, std::size_t p) { Start(p); };
    if (picking_) {
      Round(team);
    } else if (parts_ > 1) {
      team.Share(parts_, start);
    } else {
      Start(0);
    }
  }

  // Closes the gaps: every array moves forward, in place, in ascending order.
  void Compact() {
    std::size_t kept = 0;
    for (std::size_t s = 0; s < slots_; ++s) kept += keepV_[member_[s]] > 0;
    const std::size_t narrower = PaddedStride(kept);
    for (std::size_t t = 0; t < dims_; ++t) {
      std::size_t to = 0;
      for (std::size_t s = 0; s < slots_; ++s)
        if (keepV_[member_[s]] > 0) table_.data[t * narrower + to++] = table_.data[t * table_.stride + s];
    }
    table_.stride = narrower;
    std::size_t to = 0;
    for (std::size_t s = 0; s < slots_; ++s)
      if (keepV_[member_[s]] > 0) {
        denV_[to] = denV_[s];
        member_[to++] = member_[s];
      }
    slots_ = kept;
  }

  // Range p's state after an update that found `best`.
  void Publish(std::size_t p, DensestSlot best) {
    const std::size_t s1 = RangeEnd(p);
    std::size_t& first = firstKept_[p].value;
    while (first < s1 && keepV_[member_[first]] <= 0) ++first;
    states_[p].value = RangeState{best, first < s1 ? first : kNone, first < s1 && std::isnan(denV_[first])};
  }

  // A piece: range p's state for fresh ranges.
  void Start(std::size_t p) {
    const std::size_t s0 = RangeBegin(p), s1 = RangeEnd(p);
    firstKept_[p].value = s0;
    Publish(p, DensestIn(denV_.data(), s0, s1));
  }

  // A piece: the removal of slot removing_ taken off range p's densities.
  void Update(std::size_t p) {
    const std::size_t s0 = RangeBegin(p), s1 = RangeEnd(p);
    const DensestSlot b = SubtractInverseDistancesUsing(isa_, rows_[member_[removing_]], table_.At(s0),
                                                        table_.stride, dim_, s1 - s0, denV_.data() + s0);
    Publish(p, DensestSlot{b.density, b.slot + s0});
  }

  // A piece: the pending removals' updates of range p, in order, then the range's
  // candidates.
  void Apply(std::size_t p) {
    const std::size_t s0 = RangeBegin(p), s1 = RangeEnd(p);
    for (std::size_t q : pending_)
      SubtractInverseDistancesUsing(isa_, rows_[member_[q]], table_.At(s0), table_.stride, dim_, s1 - s0,
                                    denV_.data() + s0);
    RangeTop& top = tops_[p].value;
    FindTop(denV_.data(), s0, s1, top);
    for (std::size_t i = 0; i < top.count; ++i)
      for (std::size_t t = 0; t < dims_; ++t) top.objective[i][t] = table_.data[t * table_.stride + top.slot[i]];
  }

  // The pending updates applied and the candidates gathered, with their objectives.
  void Round(Team& team) {
    auto apply = [&](int32_t, std::size_t p) { Apply(p); };
    team.Share(parts_, apply);
    pending_.clear();
    count_ = 0;
    bound_ = -std::numeric_limits<double>::infinity();
    for (std::size_t p = 0; p < parts_; ++p) {
      const RangeTop& top = tops_[p].value;
      bound_ = std::max(bound_, top.rest);
      for (std::size_t i = 0; i < top.count; ++i, ++count_) {
        candidate_[count_] = top.slot[i];
        value_[count_] = top.value[i];
        for (std::size_t t = 0; t < dims_; ++t) candidates_.data[t * candidates_.stride + count_] = top.objective[i][t];
      }
    }
  }

  // The candidate of largest density (the lowest slot of equals), or kNone.
  std::size_t BestCandidate() const {
    std::size_t best = kNone;
    for (std::size_t c = 0; c < count_; ++c)
      if (candidate_[c] != kNone &&
          (best == kNone || value_[c] > value_[best] ||
           (value_[c] == value_[best] && candidate_[c] < candidate_[best])))
        best = c;
    return best;
  }

  // Removes candidate `best`: pending for the next round, and taken off the other
  // candidates' densities now.
  void TakeCandidate(std::size_t best) {
    const std::size_t h = candidate_[best];
    candidate_[best] = kNone;
    keepV_[member_[h]] = 0;
    denV_[h] = -std::numeric_limits<double>::infinity();
    pending_.push_back(h);
    InverseDistancesToUsing(isa_, rows_[member_[h]], candidates_.At(0), candidates_.stride, dim_, count_,
                            distance_.data());
    for (std::size_t c = 0; c < count_; ++c)
      if (candidate_[c] != kNone) value_[c] = value_[c] - distance_[c];
  }

  Call& call_;
  const InstructionSet isa_;
  const double* const* rows_;  // the front's F rows, by member
  Columns table_;              // the kept members' objectives, by slot
  std::vector<double> denV_;   // densities, by slot
  const int32_t dim_;
  const std::size_t dims_;
  const int32_t removals_;
  std::vector<int32_t> keepV_;   // by member: 1 kept, 0 removed
  std::vector<int32_t> member_;  // the member in each slot
  std::size_t slots_;            // slots in use
  int32_t threads_ = 1;          // the team wanted
  std::size_t most_ = 1;         // ranges at most
  bool finite_ = false;          // candidates may be used (a team, finite objectives)
  std::size_t parts_ = 1;        // ranges in use
  bool picking_ = false;         // candidates in use
  std::size_t removing_ = 0;     // the slot whose removal a round of updates applies
  std::vector<OwnLine<RangeState>> states_;
  std::vector<OwnLine<std::size_t>> firstKept_;
  // The candidates: each range's top, the pending removals, the candidates' slots,
  // densities and objectives, and their distances to a removed member.
  std::vector<OwnLine<RangeTop>> tops_;
  std::vector<std::size_t> pending_, candidate_;
  std::vector<double> value_, distance_;
  Columns candidates_;
  std::size_t count_ = 0;  // candidates
  double bound_ = 0;       // the ranges' largest density beyond their candidates
};

// Removes `removals` members as DensestRemoval does, bit for bit, from the table of
// inverse distances that Densities kept: a removal takes the removed member's row
// off every density in one pass, the same subtractions in the same order that
// DensestRemoval computes, and that pass also finds the densest member. Densities
// stay in member order; a removed member's is -inf (or the NaN it may turn into),
// which never displaces anything. On the calling thread, O(n) reads and
// subtractions per removal. Returns keepV: 1 kept, 0 removed.
std::vector<int32_t> RemoveDensestStored(Call& call, const double* inverse, std::vector<double> denV, std::size_t n,
                                         int32_t removals) {
  const InstructionSet isa = call.isa();
  std::vector<int32_t> keepV(n, 1);
  DensestSlot best = DensestIn(denV.data(), 0, n);
  std::size_t firstKept = 0;
  for (int32_t r = 0; r < removals; ++r) {
    call.CheckInterrupt();  // between removals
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

void SortDensity(SelectionState& s, int32_t first, int32_t last) {
  const int32_t SData = s.SData;
  // The front reaches one past the cut, or one of its places remains: cut by position.
  if (SData == last) return;
  if (SData - 1 == first) return;
  const int32_t n = last - first + 1;
  // Never more removals than members; a front that fits loses nothing and, since
  // nothing then moves, needs no densities either.
  const int32_t removals = std::min(last + 1 - SData, n);
  if (removals <= 0) return;

  const std::size_t count = static_cast<std::size_t>(n);
  const int32_t dim = s.store.FDim > 0 ? s.store.FDim : 0;
  const double* const* rows = s.store.pF.data() + first;
  Columns table(count, dim);
  for (std::size_t m = 0; m < count; ++m) table.Set(m, rows[m], dim);
  // The front's inverse distances, where a team computes them and they fit.
  std::unique_ptr<double[]> inverse;
  std::vector<double> denV =
      Densities(s.call, rows, table, count, dim, InverseTableWanted(s.call, count, removals), inverse);
  std::vector<int32_t> keepV =
      inverse ? RemoveDensestStored(s.call, inverse.get(), std::move(denV), count, removals)
              : DensestRemoval(s.call, rows, std::move(table), std::move(denV), count, dim, removals).Run();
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
      s.store.SwapRows(i, j);
      ++i;
      --j;
    }
  }
}
}  // namespace velkor
