#include <algorithm>
#include <cstdint>
#include <vector>

#include "dominance_rows.h"
#include "exchange_order.h"
#include "interrupt.h"
#include "population.h"
#include "selection.h"

std::vector<int32_t> rankV;

namespace {
// Dominance among the first m positions as a bit matrix: row l (words
// l*words .. l*words+words-1) holds the positions that l dominates.
struct DominanceBits {
  int32_t m;
  std::size_t words;
  std::vector<uint64_t> bits;
  std::vector<int32_t> countV;  // dominators of each position

  explicit DominanceBits(int32_t size)
      : m(size),
        words((static_cast<std::size_t>(size) + 63) / 64),
        bits(words * static_cast<std::size_t>(size), 0),
        countV(static_cast<std::size_t>(size), 0) {}

  const uint64_t* Row(int32_t l) const { return bits.data() + static_cast<std::size_t>(l) * words; }
};

// Every pair once, the lower position first, as Dominate requires: position i
// against all later positions at once, 64 to a word. Positions that dominate i are
// gathered per block of 64 consecutive i in `beats` (one word per position) and
// written to their rows once per block, which keeps the writes local.
void RecordDominance(DominanceBits& d) {
  // Without objectives, or without a pair, nothing dominates anything.
  if (FDim < 1 || d.m < 2) return;
  const ObjectiveTable table(pF.data(), static_cast<std::size_t>(d.m), FDim);
  const std::size_t words = table.words;
  std::vector<uint64_t> wins(words), losses(words);
  std::vector<uint64_t> beats(static_cast<std::size_t>(d.m), 0);
  for (int32_t i = 0; i < d.m; ++i) {
    if ((i & 63) == 0) CheckInterrupt();  // between blocks of 64 rows
    const std::size_t w0 = static_cast<std::size_t>(i) >> 6;
    DominateRowAgainst(table, static_cast<std::size_t>(i), w0, words, nullptr, wins.data(), losses.data());
    wins[w0] &= BitsAbove(i & 63);
    losses[w0] &= BitsAbove(i & 63);
    uint64_t* row = d.bits.data() + static_cast<std::size_t>(i) * d.words;
    for (std::size_t w = w0; w < words; ++w) {
      row[w] |= wins[w];
      for (uint64_t hit = wins[w]; hit != 0; hit &= hit - 1) ++d.countV[w * 64 + __builtin_ctzll(hit)];
      d.countV[i] += CountBits(losses[w]);
      for (uint64_t hit = losses[w]; hit != 0; hit &= hit - 1)
        beats[w * 64 + __builtin_ctzll(hit)] |= uint64_t{1} << (i & 63);
    }
    if ((i & 63) == 63 || i == d.m - 1) {
      for (std::size_t k = w0 * 64; k < static_cast<std::size_t>(d.m); ++k) {
        d.bits[k * d.words + w0] |= beats[k];
        beats[k] = 0;
      }
    }
  }
}

// Fronts by the fewest unranked dominators. In the usual case that minimum is 0 and
// the candidates are exactly the solutions whose count fell to 0 in the previous
// round; only a tolerance cycle needs a scan for the minimum.
void AssignRanks(DominanceBits& d) {
  const int32_t m = d.m;
  std::vector<uint64_t> unranked(d.words, 0);
  for (int32_t l = 0; l < m; ++l) unranked[l >> 6] |= uint64_t{1} << (l & 63);
  std::vector<int32_t> front, next;
  for (int32_t l = 0; l < m; ++l)
    if (d.countV[l] == 0) front.push_back(l);
  int32_t ranked = 0, r = 0;
  while (ranked < m) {
    ++r;
    if (front.empty()) {
      int32_t mn = m + 10;
      for (int32_t l = 0; l < m; ++l)
        if (rankV[l] < 0 && d.countV[l] < mn) mn = d.countV[l];
      for (int32_t l = 0; l < m; ++l)
        if (rankV[l] < 0 && d.countV[l] == mn) front.push_back(l);
    }
    for (int32_t l : front) {
      rankV[l] = r;
      unranked[l >> 6] &= ~(uint64_t{1} << (l & 63));
    }
    ranked += static_cast<int32_t>(front.size());
    next.clear();
    for (int32_t l : front) {
      const uint64_t* row = d.Row(l);
      for (std::size_t w = 0; w < d.words; ++w) {
        uint64_t hit = row[w] & unranked[w];
        while (hit != 0) {
          const int32_t q = static_cast<int32_t>(w * 64) + __builtin_ctzll(hit);
          hit &= hit - 1;
          if (--d.countV[q] == 0) next.push_back(q);
        }
      }
    }
    front.swap(next);
  }
}
}  // namespace

void SortRank() {
  const int32_t m = FData;
  rankV.assign(static_cast<std::size_t>(m), -1);
  if (m == 0) return;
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
