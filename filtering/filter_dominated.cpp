#include "filtering.h"

#include "dominance_rows.h"
#include "dominate.h"
#include "population.h"

std::vector<int32_t> existV;

namespace {
// Solutions still alive in 64-bit words: only they are tested, and the words
// without any are skipped.
void Pass(std::vector<uint64_t>& alive) {
  const ObjectiveTable table(pF.data(), static_cast<std::size_t>(NData), FDim);
  const std::size_t words = table.Words();
  std::vector<uint64_t> wins(words), losses(words);
  for (int32_t j = 0; j < NData; ++j) {
    const std::size_t w0 = static_cast<std::size_t>(j) >> 6;
    const uint64_t self = uint64_t{1} << (j & 63);
    if ((alive[w0] & self) == 0) continue;
    // The later solutions alive when j's turn comes: each is tested once, and a
    // removal only ever concerns the pair being tested, so all can go at once.
    const uint64_t firstWord = alive[w0];
    alive[w0] &= BitsAbove(j & 63);
    DominateRowAgainst(pF[j], table, w0, words, alive.data(), wins.data(), losses.data());
    bool removed = false;
    for (std::size_t w = w0; w < words; ++w) {
      removed |= (losses[w] & alive[w]) != 0;
      alive[w] &= ~wins[w];
    }
    // Restore the solutions at or below j, then drop j itself if a later one won.
    alive[w0] |= firstWord & ~BitsAbove(j & 63);
    if (removed) alive[w0] &= ~self;
  }
}
}  // namespace

void FilterDominated() {
  existV.assign(static_cast<std::size_t>(NData > 0 ? NData : 0), 0);
  SData = 0;
  if (NData < 1) return;
  // A NaN V is an unknown violation and counts as infeasible, as V > 1e-5 does.
  std::vector<uint64_t> alive((static_cast<std::size_t>(NData) + 63) / 64, 0);
  for (int32_t i = 0; i < NData; ++i)
    if (pV[i] <= kEpsilon) alive[static_cast<std::size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
  if (FDim > 0) Pass(alive);
  for (int32_t i = 0; i < NData; ++i) {
    existV[i] = (alive[static_cast<std::size_t>(i) >> 6] >> (i & 63)) & 1;
    SData += existV[i];
  }
}
