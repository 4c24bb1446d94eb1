// SPDX-License-Identifier: BSD-3-Clause
// The rounds of the ranking, shared by its two forms: fronts by the fewest unranked
// dominators, each front's members then taken off the counts of the unranked
// solutions they dominate. The forms differ only in where a member's row of
// dominated solutions comes from: the stored bit matrix, or the dominance test run
// again (selection/rank_rows.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dominance_rows.h"
#include "call.h"
#include "parallel.h"
#include "portable.h"

namespace velkor {
namespace rank_detail {

// Least dominator count of the unranked solutions of each word of 64 positions,
// kept once a round has needed the minimum; kNoneLeft for a word whose solutions
// are all ranked.
constexpr int32_t kNoneLeft = std::numeric_limits<int32_t>::max();

// A shared round of the recomputing form goes through at least this many words of
// each row per piece: below that the round costs more than the share saves
// (bench/README.md).
constexpr std::size_t kRankWordsPerPiece = 16;

// The block test of the 64 positions from 64 * block (fewer in the last block)
// against all later positions, every pair once with the lower position first, as
// DominateRows requires: for each position i of the block, row(i, wins, losses)
// with i's results against words block .. table.words - 1 (the bits of positions
// up to i cleared). wins and losses hold table.words words. Checks for an
// interrupt every 16 rows (a block is long at a million solutions); on
// a worker that has seen one, ends the block early. O(64 * m * dim).
template <class Row>
void ForBlockRows(Call& call, const ObjectiveTable& table, std::size_t block, uint64_t* wins, uint64_t* losses,
                  Row row) {
  const std::size_t end = std::min(table.count, block * 64 + 64);
  for (std::size_t i = block * 64; i < end; ++i) {
    if ((i & 15) == 15 && call.CheckInterrupt()) return;
    const int32_t bit = static_cast<int32_t>(i & 63);
    DominateRowAgainst(table, i, block, table.words, nullptr, wins, losses);
    wins[block] &= BitsAbove(bit);
    losses[block] &= BitsAbove(bit);
    row(i, wins, losses);
  }
}

// Takes one dominator off the count of each solution of word w that `hit` holds.
// Before the least counts are kept (kKeepLeast false), those whose count falls to 0
// are appended to next; once they are, the word's least count follows the
// decrements instead (counts only fall, so the least of a word is its old least or
// one of the new counts). O(bits of hit); raises nothing (next has room).
template <bool kKeepLeast>
inline void TakeOff(uint64_t hit, std::size_t w, int32_t* countV, int32_t* least, std::vector<int32_t>& next) {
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

// The least count of the unranked solutions of each word, from the counts. O(m).
inline void BuildLeast(const uint64_t* unranked, const int32_t* countV, std::size_t words, int32_t* least) {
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
inline void GatherLeast(uint64_t* unranked, const int32_t* countV, std::size_t words, int32_t* least,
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

// Ranks positions 0 .. m-1 from their dominator counts (countV, which it uses up)
// into rankV, front by front, until the fronts ranked hold at least `enough`
// solutions (one front at least); the solutions left then all get the rank after
// the last front's. That loses nothing: the exchange sort by rank places each rank's
// solutions by the positions of the smaller ranks alone, so the order of the
// ranked fronts is what full ranking gives, and a caller that keeps `enough`
// solutions never looks past them.
//
// In the usual case the fewest count is 0 and the front is exactly the solutions
// whose count fell to 0 in the previous round. Only a tolerance cycle leaves a
// round without such a solution; from the first such round on, the least count of
// each word's unranked solutions is kept up to date (O(m) once, then one comparison
// per decrement), so that finding the minimum and its solutions takes one look per
// word rather than one per solution. Which solutions form each front does not
// depend on the order within the previous one, so a large front is settled by a
// team's round, a piece per range of words (columns), each piece's new candidates
// in a list of its own; small fronts stay on the calling thread, which checks for an
// interrupt every round.
//
// The form supplies the rows: form.Settle(member, keepLeast, front, unranked, w0,
// w1, countV, least, next) takes the front's members off the counts of the
// unranked solutions of words [w0, w1) through TakeOff<keepLeast> (member is the
// team member running it, for its scratch); form.Shared(frontSize) says whether a
// round is worth a team's. threads is the team wanted, parts the pieces of a shared
// round. Raises std::bad_alloc when its storage cannot be obtained, and Stopped.
template <class Form>
void AssignRanks(Call& call, Form& form, int32_t m, int32_t* countV, int32_t enough, int32_t threads,
                 std::size_t parts, int32_t* rankV) {
  const std::size_t words = (static_cast<std::size_t>(m) + 63) / 64;
  std::vector<uint64_t> unranked(words, 0);
  for (int32_t l = 0; l < m; ++l) unranked[l >> 6] |= uint64_t{1} << (l & 63);
  std::vector<int32_t> least(words, kNoneLeft);
  bool keepLeast = false;
  std::vector<int32_t> front, next;
  for (int32_t l = 0; l < m; ++l)
    if (countV[l] == 0) front.push_back(l);
  if (threads < 2) parts = 1;
  // The pieces of a shared round, each with capacity for every solution of its
  // range, so that no piece allocates.
  std::vector<OwnLine<std::vector<int32_t>>> lists(parts);
  for (std::size_t p = 0; p < parts && parts > 1; ++p)
    lists[p].value.reserve((RangeStart(words, parts, p + 1) - RangeStart(words, parts, p)) * 64);
  int32_t ranked = 0, r = 0;
  auto settle = [&](int32_t member, std::size_t p) {
    lists[p].value.clear();
    form.Settle(member, keepLeast, front, unranked.data(), RangeStart(words, parts, p),
                RangeStart(words, parts, p + 1), countV, least.data(), lists[p].value);
  };
  auto body = [&](Team& team) {
    while (ranked < m) {
      call.CheckInterrupt();  // between rounds, on the calling thread
      ++r;
      if (front.empty()) {
        // A tolerance cycle, or one met before: the least counts are kept from the
        // first one on (and then find the count-0 solutions as well, so that the
        // settle no longer lists them).
        if (!keepLeast) {
          BuildLeast(unranked.data(), countV, words, least.data());
          keepLeast = true;
        }
        GatherLeast(unranked.data(), countV, words, least.data(), front);
      } else {
        for (int32_t l : front) unranked[l >> 6] &= ~(uint64_t{1} << (l & 63));
      }
      for (int32_t l : front) rankV[l] = r;
      ranked += static_cast<int32_t>(front.size());
      if (ranked >= enough) break;
      next.clear();
      if (team.Size() > 1 && parts > 1 && form.Shared(front.size())) {
        team.Share(parts, settle);
        for (const auto& list : lists) next.insert(next.end(), list.value.begin(), list.value.end());
      } else {
        form.Settle(0, keepLeast, front, unranked.data(), 0, words, countV, least.data(), next);
      }
      front.swap(next);
    }
  };
  WithTeam(call, threads, body);
  for (std::size_t w = 0; w < words; ++w)
    for (uint64_t bits = unranked[w]; bits != 0; bits &= bits - 1) rankV[w * 64 + CountTrailingZeros(bits)] = r + 1;
}
}  // namespace rank_detail
}  // namespace velkor
