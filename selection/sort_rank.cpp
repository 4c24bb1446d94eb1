// SPDX-License-Identifier: BSD-3-Clause
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dominance_rows.h"
#include "portable.h"
#include "exchange_order.h"
#include "interrupt.h"
#include "parallel.h"
#include "population.h"
#include "selection.h"

namespace velkor {

std::vector<int32_t> rankV;

namespace {
// Dominance among the first m positions as a bit matrix: row l (words
// l*words .. l*words+words-1) holds the positions that l dominates.
struct DominanceBits {
  int32_t m;
  std::size_t words;
  // Left unset here: RecordDominance writes every word (see RecordBlock), on the
  // threads that use it.
  std::unique_ptr<uint64_t[]> bits;
  std::vector<int32_t> countV;  // dominators of each position

  explicit DominanceBits(int32_t size)
      : m(size),
        words((static_cast<std::size_t>(size) + 63) / 64),
        bits(new uint64_t[words * static_cast<std::size_t>(size)]),
        countV(static_cast<std::size_t>(size), 0) {}

  const uint64_t* Row(int32_t l) const { return bits.get() + static_cast<std::size_t>(l) * words; }
};

// One thread's working rows: the block test's results, the dominators of the
// current block gathered per position, and dominator counts.
struct RankScratch {
  std::vector<uint64_t> wins, losses, beats;
  std::vector<int32_t> counts;
};

// Every pair once, the lower position first, as DominateRows requires: each position i
// of the block of 64 positions from 64 * block against all later positions at once,
// 64 to a word. Writes the block's rows from word `block` on, and word `block` of
// every later row (the positions that dominate the block's members, gathered in
// `beats`, one word per position, and written once per block, which keeps the
// writes local); no other block writes those words, and every word of the matrix
// is written by some block. Dominator counts go to counts.
void RecordBlock(const ObjectiveTable& table, DominanceBits& d, std::size_t block, RankScratch& s,
                 int32_t* counts) {
  const std::size_t words = table.words;
  const std::size_t m = static_cast<std::size_t>(d.m);
  const std::size_t w0 = block, end = std::min(m, block * 64 + 64);
  uint64_t* wins = s.wins.data();
  uint64_t* losses = s.losses.data();
  uint64_t* beats = s.beats.data();
  for (std::size_t i = block * 64; i < end; ++i) {
    const int32_t bit = static_cast<int32_t>(i & 63);
    DominateRowAgainst(table, i, w0, words, nullptr, wins, losses);
    wins[w0] &= BitsAbove(bit);
    losses[w0] &= BitsAbove(bit);
    uint64_t* row = d.bits.get() + i * d.words;
    for (std::size_t w = w0; w < words; ++w) {
      row[w] = wins[w];
      for (uint64_t hit = wins[w]; hit != 0; hit &= hit - 1) ++counts[w * 64 + CountTrailingZeros(hit)];
      counts[i] += CountBits(losses[w]);
      for (uint64_t hit = losses[w]; hit != 0; hit &= hit - 1)
        beats[w * 64 + CountTrailingZeros(hit)] |= uint64_t{1} << bit;
    }
  }
  // Rows of this block already hold their own word w0; later rows get it here.
  for (std::size_t k = w0 * 64; k < end; ++k) {
    d.bits[k * d.words + w0] |= beats[k];
    beats[k] = 0;
  }
  for (std::size_t k = end; k < m; ++k) {
    d.bits[k * d.words + w0] = beats[k];
    beats[k] = 0;
  }
}

// Objective tests (one objective of one pair) from which one more member pays for
// itself in the dominance bits; measured with the workers kept between calls.
constexpr double kBitsWorkPerMember = 1 << 19;

// All blocks, in ascending order: one piece each of a team's round (a team of one
// runs them in that order), every member counting into an array of its own; the
// counts are then added up (integers: the order does not matter). A team first
// touches the matrix's pages, 2 MiB a piece, so that its members do not queue for
// the same page-table locks later.
void RecordDominance(DominanceBits& d) {
  // Without objectives, or without a pair, nothing dominates anything.
  if (FDim < 1 || d.m < 2) {
    std::fill(d.bits.get(), d.bits.get() + d.words * static_cast<std::size_t>(d.m), uint64_t{0});
    return;
  }
  const ObjectiveTable table(pF.data(), static_cast<std::size_t>(d.m), FDim);
  const std::size_t words = table.words, m = static_cast<std::size_t>(d.m);
  const double work = 0.5 * static_cast<double>(m) * static_cast<double>(m) * FDim;
  std::vector<RankScratch> scratch;
  const int32_t threads = ScratchFor(scratch, ThreadsFor(work, kBitsWorkPerMember, words),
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
    auto block = [&](int32_t member, std::size_t b) {
      RankScratch& s = scratch[static_cast<std::size_t>(member)];
      RecordBlock(table, d, b, s, member == 0 ? d.countV.data() : s.counts.data());
    };
    team.Share(words, block);
  };
  WithTeam(threads, body);
  for (int32_t t = 1; t < members; ++t) {
    const int32_t* counts = scratch[static_cast<std::size_t>(t)].counts.data();
    for (std::size_t k = 0; k < m; ++k) d.countV[k] += counts[k];
  }
}

// Least dominator count of the unranked solutions of each word of 64 positions,
// kept once a round has needed the minimum; kNoneLeft for a word whose solutions
// are all ranked.
constexpr int32_t kNoneLeft = std::numeric_limits<int32_t>::max();

// Takes the front's members off the dominator counts of the unranked solutions in
// words [w0, w1) of their rows. Before the least counts are kept (kKeepLeast false),
// those whose count falls to 0 are appended to next; once they are, each word's
// least count follows its decrements instead (counts only fall, so the least of a
// word is its old least or one of the new counts). O(front * (w1 - w0) +
// decrements).
template <bool kKeepLeast>
void Settle(const DominanceBits& d, const std::vector<int32_t>& front, const uint64_t* unranked,
            std::size_t w0, std::size_t w1, int32_t* countV, int32_t* least, std::vector<int32_t>& next) {
  for (std::size_t f = 0; f < front.size(); ++f) {
    if ((f & 255) == 255 && CheckInterrupt()) return;  // within a large front (true: on a worker)
    const uint64_t* row = d.Row(front[f]);
    for (std::size_t w = w0; w < w1; ++w) {
      uint64_t hit = row[w] & unranked[w];
      if (hit == 0) continue;
      int32_t low = kKeepLeast ? least[w] : 0;
      while (hit != 0) {
        const int32_t q = static_cast<int32_t>(w * 64) + CountTrailingZeros(hit);
        hit &= hit - 1;
        const int32_t c = --countV[q];
        if (kKeepLeast) {
          low = c < low ? c : low;
        } else if (c == 0) {
          next.push_back(q);
        }
      }
      if (kKeepLeast) least[w] = low;
    }
  }
}

// Settle with the least counts kept or not, as the ranking has reached.
void SettleRange(bool keepLeast, const DominanceBits& d, const std::vector<int32_t>& front,
                 const uint64_t* unranked, std::size_t w0, std::size_t w1, int32_t* countV, int32_t* least,
                 std::vector<int32_t>& next) {
  if (keepLeast) {
    Settle<true>(d, front, unranked, w0, w1, countV, least, next);
  } else {
    Settle<false>(d, front, unranked, w0, w1, countV, least, next);
  }
}

// The least count of the unranked solutions of each word, from the counts. O(m).
void BuildLeast(const uint64_t* unranked, const int32_t* countV, std::size_t words, int32_t* least) {
  for (std::size_t w = 0; w < words; ++w) {
    int32_t low = kNoneLeft;
    for (uint64_t bits = unranked[w]; bits != 0; bits &= bits - 1) {
      const int32_t c = countV[w * 64 + static_cast<std::size_t>(CountTrailingZeros(bits))];
      low = c < low ? c : low;
    }
    least[w] = low;
  }
}

// Appends to front the unranked solutions with the fewest unranked dominators and
// takes them out of unranked; the least counts of their words are worked out again
// without them. O(words + 64 per word that holds one of them).
void GatherLeast(uint64_t* unranked, const int32_t* countV, std::size_t words, int32_t* least,
                 std::vector<int32_t>& front) {
  int32_t mn = kNoneLeft;
  for (std::size_t w = 0; w < words; ++w) mn = least[w] < mn ? least[w] : mn;
  for (std::size_t w = 0; w < words; ++w) {
    if (least[w] != mn) continue;
    int32_t low = kNoneLeft;
    for (uint64_t bits = unranked[w]; bits != 0; bits &= bits - 1) {
      const int32_t b = CountTrailingZeros(bits);
      const int32_t q = static_cast<int32_t>(w * 64) + b;
      if (countV[q] == mn) {
        front.push_back(q);
        unranked[w] &= ~(uint64_t{1} << b);
      } else {
        low = countV[q] < low ? countV[q] : low;
      }
    }
    least[w] = low;
  }
}

// A round's front is settled by the team when it has at least this many words times
// members to go through (with the decrements they bring, some microseconds' work),
// in pieces of at least kWordsPerPiece words of each row: below that the round
// costs more than the share saves (measured).
constexpr std::size_t kTeamFront = 1024;
constexpr std::size_t kWordsPerPiece = 16;

// Fronts by the fewest unranked dominators. In the usual case that minimum is 0 and
// the front is exactly the solutions whose count fell to 0 in the previous round.
// Only a tolerance cycle leaves a round without such a solution; from the first
// such round on, the least count of each word's unranked solutions is kept up to
// date (O(m) once, then one comparison per decrement), so that finding the minimum
// and its solutions takes one look per word rather than one per solution. Which
// solutions form each front does not depend on the order within the previous one,
// so a large front is settled by a team's round, a piece per range of words
// (columns), each piece's new candidates in a list of its own; small fronts stay on
// the calling thread. The calling thread checks for an interrupt every round.
void AssignRanks(DominanceBits& d) {
  const int32_t m = d.m;
  const std::size_t words = d.words;
  std::vector<uint64_t> unranked(words, 0);
  for (int32_t l = 0; l < m; ++l) unranked[l >> 6] |= uint64_t{1} << (l & 63);
  std::vector<int32_t> least(words, kNoneLeft);
  bool keepLeast = false;
  std::vector<int32_t> front, next;
  for (int32_t l = 0; l < m; ++l)
    if (d.countV[l] == 0) front.push_back(l);
  const std::size_t members = static_cast<std::size_t>(m);
  const int32_t threads =
      ThreadsFor(static_cast<double>(members) * static_cast<double>(words), kTeamFront, words / kWordsPerPiece);
  // The pieces of a shared round, each with capacity for every solution of its
  // range, so that no piece allocates.
  const std::size_t parts = threads > 1 ? std::min<std::size_t>(words / kWordsPerPiece, threads) : 1;
  std::vector<OwnLine<std::vector<int32_t>>> lists(parts);
  for (std::size_t p = 0; p < parts && threads > 1; ++p)
    lists[p].value.reserve((RangeStart(words, parts, p + 1) - RangeStart(words, parts, p)) * 64);
  int32_t ranked = 0, r = 0;
  auto settle = [&](int32_t, std::size_t p) {
    lists[p].value.clear();
    SettleRange(keepLeast, d, front, unranked.data(), RangeStart(words, parts, p), RangeStart(words, parts, p + 1),
                d.countV.data(), least.data(), lists[p].value);
  };
  auto body = [&](Team& team) {
    while (ranked < m) {
      CheckInterrupt();  // between rounds, on the calling thread
      ++r;
      if (front.empty()) {
        // A tolerance cycle, or one met before: the least counts are kept from the
        // first one on (and then find the count-0 solutions as well, so that the
        // settle no longer lists them).
        if (!keepLeast) {
          BuildLeast(unranked.data(), d.countV.data(), words, least.data());
          keepLeast = true;
        }
        GatherLeast(unranked.data(), d.countV.data(), words, least.data(), front);
      } else {
        for (int32_t l : front) unranked[l >> 6] &= ~(uint64_t{1} << (l & 63));
      }
      for (int32_t l : front) rankV[l] = r;
      ranked += static_cast<int32_t>(front.size());
      next.clear();
      if (team.Size() > 1 && front.size() * words >= kTeamFront) {
        team.Share(parts, settle);
        for (const auto& list : lists) next.insert(next.end(), list.value.begin(), list.value.end());
      } else {
        SettleRange(keepLeast, d, front, unranked.data(), 0, words, d.countV.data(), least.data(), next);
      }
      front.swap(next);
    }
  };
  WithTeam(threads, body);
}
}  // namespace

void SortRank() {
  const int32_t m = FData;
  rankV.assign(static_cast<std::size_t>(m), -1);
  if (m == 0) return;
  if (FDim < 1) {
    // Without objectives nothing dominates: one front, in input order, and no table.
    rankV.assign(static_cast<std::size_t>(m), 1);
    return;
  }
  {
    DominanceBits d(m);
    RecordDominance(d);
    AssignRanks(d);
  }
  // Order by rank as the exchange sort does; the V values move with their rows.
  const std::vector<int32_t> order = ExchangeSortOrder(rankV, [](int32_t a, int32_t b) { return a < b; });
  std::vector<int32_t> sorted(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) sorted[p] = rankV[order[p]];
  PermutePositions(order);
  std::copy(sorted.begin(), sorted.end(), rankV.begin());
}
}  // namespace velkor
