// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "budget.h"
#include "dominance_rows.h"
#include "portable.h"
#include "exchange_order.h"
#include "parallel.h"
#include "rank_rounds.h"
#include "rank_rows.h"
#include "selection.h"

namespace velkor {

namespace {
// The stage of the blocks' column words (words * m words more, beside the matrix in
// one allocation), for a team of at least kStageMembers recording a matrix of at
// most kStageBytes. Where a team records the bits, the words that the blocks
// running at the same time write into one later row share that row's cache lines,
// which then pass between their cores for every row; staged, each block writes a
// column of its own, and a second round puts the words in place, a piece per block
// of rows. With fewer members the shared lines cost little, and beyond a few MiB
// the stage's fresh pages cost more than the sharing did; a stage allocated apart
// from the matrix costs more than it saves (bench/README.md has the measures).
constexpr int32_t kStageMembers = 4;
constexpr std::size_t kStageBytes = std::size_t{4} << 20;

// Dominance among the first m positions as a bit matrix: row l (words
// l*words .. l*words+words-1) holds the positions that l dominates.
struct DominanceBits {
  int32_t m;
  std::size_t words;
  // Left unset here: RecordDominance writes every word (see RecordBlock), on the
  // threads that use it.
  std::unique_ptr<uint64_t[]> bits;
  uint64_t* stage = nullptr;  // words * m words beside the matrix, or null
  std::vector<int32_t> countV;  // dominators of each position

  // The matrix, with its stage where a team of `threads` would use one and it fits
  // (within kStageBytes and the `room` that the working storage budget leaves
  // beside the stored form, and when the memory for both can be had). Raises
  // std::bad_alloc when the matrix's own memory cannot be obtained.
  DominanceBits(int32_t size, int32_t threads, std::size_t room)
      : m(size), words((static_cast<std::size_t>(size) + 63) / 64), countV(static_cast<std::size_t>(size), 0) {
    const std::size_t total = words * static_cast<std::size_t>(size);
    if (threads >= kStageMembers && total <= kStageBytes / sizeof(uint64_t) && total * sizeof(uint64_t) <= room)
      bits.reset(new (std::nothrow) uint64_t[2 * total]);
    if (bits) {
      stage = bits.get() + total;
    } else {
      bits.reset(new uint64_t[total]);
    }
  }

  const uint64_t* Row(int32_t l) const { return bits.get() + static_cast<std::size_t>(l) * words; }
};

// One thread's working rows: the block test's results, the dominators of the
// current block gathered per position, and dominator counts.
struct RankScratch {
  std::vector<uint64_t> wins, losses, beats;
  std::vector<int32_t> counts;
};

// The block's rows (rank_detail::ForBlockRows, every pair once, the lower position
// first): writes the block's rows from word `block` on, and word `block` of every
// later row (the positions that dominate the block's members, gathered in `beats`,
// one word per position, and written once per block, which keeps the writes
// local); no other block writes those words, and every word of the matrix is
// written by some block. With a `column` (m words), the later rows' words go there
// instead, at their row's index, for CopyColumns to put in place. Dominator counts
// go to counts.
void RecordBlock(Call& call, const ObjectiveTable& table, DominanceBits& d, std::size_t block, RankScratch& s,
                 int32_t* counts, uint64_t* column) {
  const std::size_t words = table.words;
  const std::size_t m = static_cast<std::size_t>(d.m);
  const std::size_t w0 = block, end = std::min(m, block * 64 + 64);
  uint64_t* beats = s.beats.data();
  rank_detail::ForBlockRows(call, table, block, s.wins.data(), s.losses.data(),
                            [&](std::size_t i, const uint64_t* wins, const uint64_t* losses) {
                              const int32_t bit = static_cast<int32_t>(i & 63);
                              uint64_t* row = d.bits.get() + i * d.words;
                              for (std::size_t w = w0; w < words; ++w) {
                                row[w] = wins[w];
                                for (uint64_t hit = wins[w]; hit != 0; hit &= hit - 1)
                                  ++counts[w * 64 + CountTrailingZeros(hit)];
                                counts[i] += CountBits(losses[w]);
                                for (uint64_t hit = losses[w]; hit != 0; hit &= hit - 1)
                                  beats[w * 64 + CountTrailingZeros(hit)] |= uint64_t{1} << bit;
                              }
                            });
  // Rows of this block already hold their own word w0; later rows get it here.
  for (std::size_t k = w0 * 64; k < end; ++k) {
    d.bits[k * d.words + w0] |= beats[k];
    beats[k] = 0;
  }
  if (column != nullptr) {
    for (std::size_t k = end; k < m; ++k) {
      column[k] = beats[k];
      beats[k] = 0;
    }
    return;
  }
  for (std::size_t k = end; k < m; ++k) {
    d.bits[k * d.words + w0] = beats[k];
    beats[k] = 0;
  }
}

// Puts the staged words in place in the rows of block `block`: word w < block of
// each of its rows, from block w's column (RecordBlock). O(64 * block).
void CopyColumns(DominanceBits& d, std::size_t block) {
  const std::size_t m = static_cast<std::size_t>(d.m);
  const std::size_t end = std::min(m, block * 64 + 64);
  for (std::size_t w = 0; w < block; ++w) {
    const uint64_t* column = d.stage + w * m;
    for (std::size_t k = block * 64; k < end; ++k) d.bits[k * d.words + w] = column[k];
  }
}

// Objective tests (one objective of one pair) from which one more member pays for
// itself in the dominance bits, with the workers kept between calls.
constexpr double kBitsWorkPerMember = 1 << 19;

// The team wanted for recording the dominance bits of m positions (ThreadsFor, which
// obtains its workers): 1 where there is nothing to record.
int32_t RecordThreads(SelectionState& s, int32_t m) {
  const int32_t fdim = s.store.FDim;
  if (fdim < 1 || m < 2) return 1;
  const double work = 0.5 * static_cast<double>(m) * static_cast<double>(m) * fdim;
  return ThreadsFor(s.call, work, kBitsWorkPerMember, (static_cast<std::size_t>(m) + 63) / 64);
}

// All blocks, in ascending order: one piece each of a team's round (a team of one
// runs them in that order), every member counting into an array of its own; the
// counts are then added up (integers: the order does not matter). A team first
// touches the matrix's pages, 2 MiB a piece, so that its members do not queue for
// the same page-table locks later, and with a stage (DominanceBits) puts the
// blocks' column words in place in a round of its own. At most `wanted` members
// (RecordThreads). O(m^2 * FDim / members); raises std::bad_alloc and Stopped.
void RecordDominance(SelectionState& state, DominanceBits& d, int32_t wanted) {
  const PopulationStore& store = state.store;
  Call& call = state.call;
  // Without objectives, or without a pair, nothing dominates anything.
  if (store.FDim < 1 || d.m < 2) {
    std::fill(d.bits.get(), d.bits.get() + d.words * static_cast<std::size_t>(d.m), uint64_t{0});
    return;
  }
  const ObjectiveTable table(store.pF.data(), static_cast<std::size_t>(d.m), store.FDim, call.isa());
  const std::size_t words = table.words, m = static_cast<std::size_t>(d.m);
  std::vector<RankScratch> scratch;
  const int32_t threads = ScratchFor(scratch, wanted,
                                     [&](RankScratch& s, int32_t member) {
                                       s.wins.resize(words);
                                       s.losses.resize(words);
                                       s.beats.assign(m, 0);
                                       if (member > 0) s.counts.assign(m, 0);
                                     });
  int32_t members = 1;
  auto body = [&](Team& team) {
    members = team.Size();
    if (members > 1) {
      constexpr std::size_t kRun = (std::size_t{2} << 20) / sizeof(uint64_t);
      const std::size_t total = d.words * m, runs = (total + kRun - 1) / kRun;
      auto touch = [&](int32_t, std::size_t r) {
        std::fill(d.bits.get() + r * kRun, d.bits.get() + std::min(total, r * kRun + kRun), uint64_t{0});
      };
      team.Share(runs, touch);
    }
    uint64_t* stage = members >= kStageMembers ? d.stage : nullptr;
    auto block = [&](int32_t member, std::size_t b) {
      RankScratch& s = scratch[static_cast<std::size_t>(member)];
      RecordBlock(call, table, d, b, s, member == 0 ? d.countV.data() : s.counts.data(),
                  stage != nullptr ? stage + b * m : nullptr);
    };
    team.Share(words, block);
    if (stage != nullptr) {
      auto copy = [&](int32_t, std::size_t b) { CopyColumns(d, b); };
      team.Share(words, copy);
    }
  };
  WithTeam(call, threads, body);
  for (int32_t t = 1; t < members; ++t) {
    const int32_t* counts = scratch[static_cast<std::size_t>(t)].counts.data();
    for (std::size_t k = 0; k < m; ++k) d.countV[k] += counts[k];
  }
}

// Takes the front's members off the dominator counts of the unranked solutions in
// words [w0, w1) of their stored rows (rank_detail::TakeOff). O(front * (w1 - w0) +
// decrements).
template <bool kKeepLeast>
void SettleStored(Call& call, const DominanceBits& d, const std::vector<int32_t>& front, const uint64_t* unranked,
                  std::size_t w0, std::size_t w1, int32_t* countV, int32_t* least, std::vector<int32_t>& next) {
  for (std::size_t f = 0; f < front.size(); ++f) {
    if ((f & 255) == 255 && call.CheckInterrupt()) return;  // within a large front (true: on a worker)
    const uint64_t* row = d.Row(front[f]);
    for (std::size_t w = w0; w < w1; ++w) {
      const uint64_t hit = row[w] & unranked[w];
      if (hit != 0) rank_detail::TakeOff<kKeepLeast>(hit, w, countV, least, next);
    }
  }
}

// A round's front is settled by the team when it has at least this many words times
// members to go through (with the decrements they bring): below that the round
// costs more than the share saves.
constexpr std::size_t kTeamFront = 1024;

// The stored form's rows for the rounds (rank_detail::AssignRanks).
struct StoredRows {
  Call& call;
  const DominanceBits& d;
  bool Shared(std::size_t frontSize) const { return frontSize * d.words >= kTeamFront; }
  void Settle(int32_t, bool keepLeast, const std::vector<int32_t>& front, const uint64_t* unranked, std::size_t w0,
              std::size_t w1, int32_t* countV, int32_t* least, std::vector<int32_t>& next) const {
    if (keepLeast) {
      SettleStored<true>(call, d, front, unranked, w0, w1, countV, least, next);
    } else {
      SettleStored<false>(call, d, front, unranked, w0, w1, countV, least, next);
    }
  }
};

// The stored rows are settled by a team only where they have at least kTeamWords
// words: below that the fronts are too small to share, and a team kept for them costs
// more than it saves. A shared round's pieces then go through at least
// kStoredWordsPerPiece words of each row: a stored word is one read and one and, so
// narrower pieces than the recomputed form's pay (bench/README.md).
constexpr std::size_t kTeamWords = 2 * rank_detail::kRankWordsPerPiece;
constexpr std::size_t kStoredWordsPerPiece = 2;

// Ranks from the stored bits until the fronts hold `enough` solutions.
void RankFromStoredBits(SelectionState& s, DominanceBits& d, int32_t enough) {
  const std::size_t words = d.words;
  const std::size_t pieces = words >= kTeamWords ? words / kStoredWordsPerPiece : 1;
  const int32_t threads =
      ThreadsFor(s.call, static_cast<double>(d.m) * static_cast<double>(words), kTeamFront, pieces);
  const std::size_t parts = std::min<std::size_t>(pieces, static_cast<std::size_t>(threads));
  StoredRows rows{s.call, d};
  rank_detail::AssignRanks(s.call, rows, d.m, d.countV.data(), enough, threads, parts, s.rankV.data());
}
}  // namespace

void SortRank(SelectionState& s) {
  const int32_t m = s.FData, fdim = s.store.FDim;
  std::vector<int32_t>& rankV = s.rankV;
  rankV.assign(static_cast<std::size_t>(m), -1);
  if (m == 0) return;
  if (fdim < 1) {
    // Without objectives nothing dominates: one front, in input order, and no table.
    std::fill(rankV.begin(), rankV.end(), 1);
    return;
  }
  // Fronts past the first `enough` solutions are never looked at (Select keeps
  // SData of them).
  const int32_t enough = s.SData;
  // The budget is asked once: it asks the system for its limits.
  const std::size_t budget = WorkingStorageBudget(s.call.settings()), stored = RankingWorkingBytes(m, fdim, true);
  if (stored <= budget) {
    const int32_t threads = RecordThreads(s, m);
    DominanceBits d(m, threads, budget - stored);
    RecordDominance(s, d, threads);
    RankFromStoredBits(s, d, enough);
  } else {
    RankByRecomputedRows(s, m, enough);
  }
  // Order by rank as the exchange sort does; the V values move with their rows.
  const std::vector<int32_t> order = ExchangeSortOrder(rankV, [](int32_t a, int32_t b) { return a < b; });
  std::vector<int32_t> sorted(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) sorted[p] = rankV[order[p]];
  s.store.PermutePositions(order);
  std::copy(sorted.begin(), sorted.end(), rankV.begin());
}
}  // namespace velkor
