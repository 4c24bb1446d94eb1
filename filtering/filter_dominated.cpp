#include "filtering.h"

#include "dominance_rows.h"
#include "feasibility.h"
#include "interrupt.h"
#include "padding.h"
#include "population.h"

std::vector<int32_t> existV;

namespace {
std::vector<int32_t> survivors;
}  // namespace

namespace {
// Objective table of the solutions at the given positions.
ObjectiveTable TableOf(const std::vector<int32_t>& positions) {
  std::vector<const double*> rows(positions.size());
  for (std::size_t s = 0; s < positions.size(); ++s) rows[s] = pF[positions[s]];
  return ObjectiveTable(rows.data(), rows.size(), FDim);
}

// The solutions still in the pass, in ascending position order: slot s holds the
// solution at position at[s], its objectives in the table, its mark in alive.
struct Slots {
  std::vector<int32_t> at;
  ObjectiveTable table;
  std::vector<uint64_t> alive;
  std::size_t count;  // set bits in alive

  explicit Slots(std::vector<int32_t> positions)
      : at(std::move(positions)), table(TableOf(at)), alive(table.words, 0), count(at.size()) {
    for (std::size_t s = 0; s < at.size(); ++s) alive[s >> 6] |= uint64_t{1} << (s & 63);
  }
  // The first alive slot from s on, or at.size() when there is none.
  std::size_t NextAlive(std::size_t s) const {
    std::size_t w = s >> 6;
    if (w >= alive.size()) return at.size();
    uint64_t bits = alive[w] & (~uint64_t{0} << (s & 63));
    while (bits == 0) {
      if (++w == alive.size()) return at.size();
      bits = alive[w];
    }
    return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
  }
};

// One pass in input order. Each surviving j is tested against every later solution
// still alive when j's turn comes; a removal only ever concerns the pair being
// tested, so all of j's tests can be made at once, 64 to a word. When most of the
// solutions ahead have dropped out, the remaining ones are gathered into a fresh
// table, so that later tests skip the dead. Marks survivors in existV.
void Pass(std::vector<int32_t> feasible) {
  Slots slots(std::move(feasible));
  std::vector<uint64_t> wins(slots.table.words), losses(slots.table.words);
  for (std::size_t s = slots.NextAlive(0); s < slots.at.size(); s = slots.NextAlive(s + 1)) {
    CheckInterrupt();  // between one solution's block tests and the next's
    const std::size_t w0 = s >> 6, words = slots.table.words;
    const uint64_t self = uint64_t{1} << (s & 63);
    const uint64_t firstWord = slots.alive[w0];
    slots.alive[w0] &= BitsAbove(static_cast<int32_t>(s & 63));
    DominateRowAgainst(slots.table, s, w0, words, slots.alive.data(), wins.data(), losses.data());
    bool removed = false;
    for (std::size_t w = w0; w < words; ++w) {
      removed |= (losses[w] & slots.alive[w]) != 0;
      slots.count -= static_cast<std::size_t>(CountBits(wins[w] & slots.alive[w]));
      slots.alive[w] &= ~wins[w];
    }
    slots.alive[w0] |= firstWord & ~BitsAbove(static_cast<int32_t>(s & 63));
    if (removed) {
      slots.alive[w0] &= ~self;
      --slots.count;
    }
    // Slots up to s are settled; compact when the ones ahead are mostly dead.
    const std::size_t ahead = slots.at.size() - s - 1;
    if (ahead >= 256 && slots.count * 2 < slots.at.size()) {
      std::vector<int32_t> next;
      for (std::size_t t = slots.NextAlive(0); t < slots.at.size(); t = slots.NextAlive(t + 1)) {
        if (t <= s) existV[slots.at[t]] = 1;
        else next.push_back(slots.at[t]);
      }
      slots = Slots(std::move(next));
      wins.assign(slots.table.words, 0);
      losses.assign(slots.table.words, 0);
      s = static_cast<std::size_t>(-1);  // the next slot looked at is the new slot 0
    }
  }
  for (std::size_t t = slots.NextAlive(0); t < slots.at.size(); t = slots.NextAlive(t + 1))
    existV[slots.at[t]] = 1;
}
}  // namespace

void FilterDominated() {
  existV.assign(static_cast<std::size_t>(NData > 0 ? NData : 0), 0);
  survivors.clear();
  SData = 0;
  if (NData < 1) return;
  // A NaN V is an unknown violation and counts as infeasible, as V > 1e-5 does.
  std::vector<int32_t> feasible;
  for (int32_t i = 0; i < NData; ++i)
    if (pV[i] <= kFeasibleBound) feasible.push_back(i);
  // Without objectives, or with one feasible solution, there is no pair to test.
  if (FDim > 0 && feasible.size() > 1) {
    Pass(std::move(feasible));
  } else {
    for (int32_t i : feasible) existV[i] = 1;
  }
  for (int32_t i = 0; i < NData; ++i)
    if (existV[i] > 0) survivors.push_back(i);
  SData = static_cast<int32_t>(survivors.size());
}

const std::vector<int32_t>& SurvivorPositions() { return survivors; }

std::size_t FilterWorkingBytes(int32_t n, int32_t fdim) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t dims = fdim > 0 ? static_cast<std::size_t>(fdim) : 0;
  // Store, marks, survivors and feasible positions; the objective table twice
  // (values and values + tolerance).
  const std::size_t table = count > 1 ? 2 * dims * PaddedStride(count) * sizeof(double) : 0;
  return count * 40 + table;
}
