// SPDX-License-Identifier: BSD-3-Clause
#include "rank_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dominance_rows.h"
#include "dominate.h"
#include "parallel.h"
#include "portable.h"
#include "rank_rounds.h"
#include "selection.h"

namespace velkor {
namespace {
// One member's working rows of the block test, and (for members past the first)
// dominator counts of its own.
struct RowScratch {
  std::vector<uint64_t> wins, losses;
  std::vector<int32_t> counts;
};

// Objective tests (one objective of one pair) from which one more member pays for
// itself, in the counting pass and in the rounds alike (as for the stored bits).
constexpr double kRowsWorkPerMember = 1 << 19;

// A round's front is settled by the team when it has at least this many words of
// rows times members to compute; smaller ones stay on the calling thread, where
// they cost less than the team's meeting.
constexpr std::size_t kTeamRowWords = 256;

// The block's rows (rank_detail::ForBlockRows): the dominated ones' counts and each
// row's own go up in counts. O(64 * m * FDim).
void CountBlock(Call& call, const ObjectiveTable& table, std::size_t block, RowScratch& s, int32_t* counts) {
  const std::size_t words = table.words;
  rank_detail::ForBlockRows(call, table, block, s.wins.data(), s.losses.data(),
                            [&](std::size_t i, const uint64_t* wins, const uint64_t* losses) {
                              int32_t lost = 0;
                              for (std::size_t w = block; w < words; ++w) {
                                for (uint64_t hit = wins[w]; hit != 0; hit &= hit - 1)
                                  ++counts[w * 64 + CountTrailingZeros(hit)];
                                lost += CountBits(losses[w]);
                              }
                              counts[i] += lost;
                            });
}

// Dominator counts of every position into countV, by a team: the blocks in
// ascending order, one piece each, every member counting into an array of its own;
// the counts are then added up (integers: the order does not matter).
void CountDominators(Call& call, const ObjectiveTable& table, std::vector<RowScratch>& scratch, int32_t* countV) {
  const std::size_t m = table.count, words = table.words;
  const double work = 0.5 * static_cast<double>(m) * static_cast<double>(m) * table.dim;
  const int32_t threads = ScratchFor(scratch, ThreadsFor(call, work, kRowsWorkPerMember, words),
                                     [&](RowScratch& s, int32_t member) {
                                       s.wins.resize(words);
                                       s.losses.resize(words);
                                       if (member > 0) s.counts.assign(m, 0);
                                     });
  int32_t members = 1;
  auto body = [&](Team& team) {
    members = team.Size();
    auto block = [&](int32_t member, std::size_t b) {
      RowScratch& s = scratch[static_cast<std::size_t>(member)];
      CountBlock(call, table, b, s, member == 0 ? countV : s.counts.data());
    };
    team.Share(words, block);
  };
  WithTeam(call, threads, body);
  for (int32_t t = 1; t < members; ++t) {
    std::vector<int32_t>& counts = scratch[static_cast<std::size_t>(t)].counts;
    for (std::size_t k = 0; k < m; ++k) countV[k] += counts[k];
    std::vector<int32_t>().swap(counts);  // the rounds need the rows only
  }
}

// Takes the front's members off the dominator counts of the unranked solutions in
// words [w0, w1), computing each member's row there again (words without unranked
// solutions skipped). Against a later position the row's bit is the test's own
// result; against an earlier one the pair was tested the other way round, and the
// tolerance can make both solutions dominate each other (the earlier then wins), so
// such a bit is kept only when the earlier-first test gives -1. O(front * (w1 - w0)
// * 64 * FDim).
template <bool kKeepLeast>
void SettleRows(Call& call, const PopulationStore& store, const ObjectiveTable& table, RowScratch& s,
                const std::vector<int32_t>& front, const uint64_t* unranked, std::size_t w0, std::size_t w1,
                int32_t* countV, int32_t* least, std::vector<int32_t>& next) {
  uint64_t* wins = s.wins.data();
  uint64_t* losses = s.losses.data();
  for (std::size_t f = 0; f < front.size(); ++f) {
    if ((f & 15) == 15 && call.CheckInterrupt()) return;  // within a large front (true: on a worker)
    const int32_t l = front[f];
    const std::size_t own = static_cast<std::size_t>(l) >> 6;
    DominateRowAgainst(table, static_cast<std::size_t>(l), w0, w1, unranked, wins, losses);
    for (std::size_t w = w0; w < w1; ++w) {
      uint64_t hit = wins[w] & unranked[w];
      if (hit == 0) continue;
      if (w <= own) {
        const uint64_t before = w < own ? ~uint64_t{0} : (uint64_t{1} << (l & 63)) - 1;
        for (uint64_t check = hit & before; check != 0; check &= check - 1) {
          const int32_t b = CountTrailingZeros(check);
          if (DominateRows(store.pF[w * 64 + static_cast<std::size_t>(b)], store.pF[l], store.FDim) != -1)
            hit &= ~(uint64_t{1} << b);
        }
      }
      if (hit != 0) rank_detail::TakeOff<kKeepLeast>(hit, w, countV, least, next);
    }
  }
}

// The recomputed rows for the rounds (rank_detail::AssignRanks).
struct RecomputedRows {
  Call& call;
  const PopulationStore& store;
  const ObjectiveTable& table;
  std::vector<RowScratch>& scratch;
  bool Shared(std::size_t frontSize) const { return frontSize * table.words >= kTeamRowWords; }
  void Settle(int32_t member, bool keepLeast, const std::vector<int32_t>& front, const uint64_t* unranked,
              std::size_t w0, std::size_t w1, int32_t* countV, int32_t* least, std::vector<int32_t>& next) const {
    RowScratch& s = scratch[static_cast<std::size_t>(member)];
    if (keepLeast) {
      SettleRows<true>(call, store, table, s, front, unranked, w0, w1, countV, least, next);
    } else {
      SettleRows<false>(call, store, table, s, front, unranked, w0, w1, countV, least, next);
    }
  }
};
}  // namespace

void RankByRecomputedRows(SelectionState& s, int32_t m, int32_t enough) {
  const PopulationStore& store = s.store;
  // Without objectives, or without a pair, nothing dominates anything: one front.
  if (store.FDim < 1 || m < 2) {
    std::fill(s.rankV.begin(), s.rankV.begin() + m, 1);
    return;
  }
  using rank_detail::kRankWordsPerPiece;
  const ObjectiveTable table(store.pF.data(), static_cast<std::size_t>(m), store.FDim, s.call.isa());
  const std::size_t words = table.words;
  std::vector<int32_t> countV(static_cast<std::size_t>(m), 0);
  std::vector<RowScratch> scratch;
  CountDominators(s.call, table, scratch, countV.data());
  // The rounds' team: at most the members whose rows the counting pass left.
  const double work = static_cast<double>(m) * static_cast<double>(m) * table.dim;
  const int32_t threads = std::min(ThreadsFor(s.call, work, kRowsWorkPerMember, words / kRankWordsPerPiece),
                                   static_cast<int32_t>(scratch.size()));
  const std::size_t parts = std::min(words / kRankWordsPerPiece, 4 * static_cast<std::size_t>(threads));
  RecomputedRows rows{s.call, store, table, scratch};
  rank_detail::AssignRanks(s.call, rows, m, countV.data(), enough, threads, parts, s.rankV.data());
}
}  // namespace velkor
