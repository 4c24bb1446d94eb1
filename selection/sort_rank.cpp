#include <algorithm>
#include <cstdint>
#include <vector>

#include "dominate.h"
#include "exchange_order.h"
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

  void Record(int32_t winner, int32_t loser) {
    bits[static_cast<std::size_t>(winner) * words + (static_cast<std::size_t>(loser) >> 6)] |=
        uint64_t{1} << (loser & 63);
    ++countV[loser];
  }
  const uint64_t* Row(int32_t l) const { return bits.data() + static_cast<std::size_t>(l) * words; }
};

// Every pair once, the lower position first, as Dominate requires.
void RecordDominance(DominanceBits& d) {
  if (FDim < 1) return;
  for (int32_t i = 0; i < d.m; ++i) {
    for (int32_t k = i + 1; k < d.m; ++k) {
      const int32_t r = DominateRows(pF[i], pF[k], FDim);
      if (r == 1) d.Record(i, k);
      else if (r == -1) d.Record(k, i);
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
  PermutePositions(0, order);
  std::copy(sorted.begin(), sorted.end(), rankV.begin());
}
