// SPDX-License-Identifier: BSD-3-Clause
#include "filtering.h"

#include <algorithm>
#include <stdexcept>

#include "dominance_rows.h"
#include "feasibility.h"
#include "padding.h"
#include "parallel.h"
#include "portable.h"

namespace velkor {

namespace {
// Objective table of the solutions at the given positions.
ObjectiveTable TableOf(const FilterState& f, const std::vector<int32_t>& positions) {
  std::vector<const double*> rows(positions.size());
  for (std::size_t s = 0; s < positions.size(); ++s) rows[s] = f.store.pF[positions[s]];
  return ObjectiveTable(rows.data(), rows.size(), f.store.FDim, f.call.isa());
}

// The solutions still in the pass, in ascending position order: slot s holds the
// solution at position at[s], its objectives in the table, its mark in alive.
struct Slots {
  std::vector<int32_t> at;
  ObjectiveTable table;
  std::vector<uint64_t> alive;
  std::size_t count;  // set bits in alive

  Slots(const FilterState& f, std::vector<int32_t> positions)
      : at(std::move(positions)), table(TableOf(f, at)), alive(table.words, 0), count(at.size()) {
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
    return w * 64 + static_cast<std::size_t>(CountTrailingZeros(bits));
  }
};

// When most of the slots after `settled` have dropped out, marks the alive slots up
// to `settled` as survivors and gathers the alive ones after it into a fresh table;
// returns whether it did.
bool CompactAfter(FilterState& f, Slots& slots, std::size_t settled) {
  const std::size_t ahead = slots.at.size() - settled - 1;
  if (ahead < 256 || slots.count * 2 >= slots.at.size()) return false;
  std::vector<int32_t> next;
  for (std::size_t t = slots.NextAlive(0); t < slots.at.size(); t = slots.NextAlive(t + 1)) {
    if (t <= settled) f.survivors.push_back(slots.at[t]);
    else next.push_back(slots.at[t]);
  }
  slots = Slots(f, std::move(next));
  return true;
}

// One pass in input order. Each surviving j is tested against every later solution
// still alive when j's turn comes; a removal only ever concerns the pair being
// tested, so all of j's tests can be made at once, 64 to a word. When most of the
// solutions ahead have dropped out, the remaining ones are gathered into a fresh
// table, so that later tests skip the dead. Lists the survivors in ascending order
// (those settled before a compaction come before every later one).
// Stops before slot `stopAt` (a multiple of 64) when no compaction has happened by
// then, and returns false; returns true when the pass is complete.
bool PassAlone(FilterState& f, Slots& slots, std::size_t stopAt = static_cast<std::size_t>(-1)) {
  std::vector<uint64_t> wins(slots.table.words), losses(slots.table.words);
  bool compacted = false;
  for (std::size_t s = slots.NextAlive(0); s < slots.at.size(); s = slots.NextAlive(s + 1)) {
    if (!compacted && s >= stopAt) return false;
    f.call.CheckInterrupt();  // between one solution's block tests and the next's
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
    if (CompactAfter(f, slots, s)) {
      wins.assign(slots.table.words, 0);
      losses.assign(slots.table.words, 0);
      s = static_cast<std::size_t>(-1);  // the next slot looked at is the new slot 0
      compacted = true;
    }
  }
  return true;
}

// What one piece of a block's later words found: the block members that a later
// solution dominates, and the later solutions removed.
struct LaterFound {
  uint64_t removed = 0;
  std::size_t dropped = 0;
};

// Block-member tests (work units: words times turns) above which a team shares the
// words after a block, in pieces of at least kLaterWordsPerPiece words: a round
// costs a meeting of the team, which a smaller block does not win back.
constexpr std::size_t kTeamBlockWork = 2048;
constexpr std::size_t kLaterWordsPerPiece = 8;

// The same pass, a block of 64 slots (one word) at a time. Which members of a block
// take their turn depends only on the tests among earlier solutions, so the calling
// thread first makes the turns inside the block's own word, in order; then every
// later word is independent of the others: in each, the turn-takers are tested in
// ascending order against the solutions still alive there, which is what the pass
// does word by word. A large block's later words are split into the pieces of a
// team's round, each writing only its own words of alive, wins and losses.
void PassShared(FilterState& f, Slots& slots, int32_t threads, std::size_t firstWord) {
  const std::size_t most = static_cast<std::size_t>(threads);
  std::vector<OwnLine<LaterFound>> found(most);
  std::vector<uint64_t> wins(slots.table.words), losses(slots.table.words);
  uint64_t turns = 0;
  std::size_t w0 = 0, parts = 1;
  // Words [w0 + 1, words) of slots' table, piece p of parts.
  auto laterWords = [&](int32_t, std::size_t p) {
    LaterFound& here = found[p].value;
    here = LaterFound{};
    const std::size_t later = slots.table.words - w0 - 1;
    const std::size_t a = w0 + 1 + RangeStart(later, parts, p), b = w0 + 1 + RangeStart(later, parts, p + 1);
    if (a == b) return;
    for (uint64_t t = turns; t != 0; t &= t - 1) {
      const int32_t bit = CountTrailingZeros(t);
      DominateRowAgainst(slots.table, w0 * 64 + static_cast<std::size_t>(bit), a, b, slots.alive.data(),
                         wins.data(), losses.data());
      bool lost = false;
      for (std::size_t w = a; w < b; ++w) {
        lost |= (losses[w] & slots.alive[w]) != 0;
        here.dropped += static_cast<std::size_t>(CountBits(wins[w] & slots.alive[w]));
        slots.alive[w] &= ~wins[w];
      }
      if (lost) here.removed |= uint64_t{1} << bit;
    }
  };
  auto body = [&](Team& team) {
    for (w0 = firstWord; w0 < slots.table.words; ++w0) {
      f.call.CheckInterrupt();  // between blocks, on the calling thread
      // Turns inside the block's word, in order.
      turns = 0;
      uint64_t removedInWord = 0;
      for (std::size_t s = slots.NextAlive(w0 * 64); s < slots.at.size() && (s >> 6) == w0;
           s = slots.NextAlive(s + 1)) {
        const int32_t bit = static_cast<int32_t>(s & 63);
        turns |= uint64_t{1} << bit;
        const uint64_t firstAlive = slots.alive[w0];
        slots.alive[w0] &= BitsAbove(bit);
        DominateRowAgainst(slots.table, s, w0, w0 + 1, slots.alive.data(), wins.data(), losses.data());
        if ((losses[w0] & slots.alive[w0]) != 0) removedInWord |= uint64_t{1} << bit;
        slots.count -= static_cast<std::size_t>(CountBits(wins[w0] & slots.alive[w0]));
        slots.alive[w0] &= ~wins[w0];
        slots.alive[w0] |= firstAlive & ~BitsAbove(bit);
      }
      if (turns == 0) continue;
      const std::size_t later = slots.table.words - w0 - 1;
      parts = 1;
      if (team.Size() > 1 && later * static_cast<std::size_t>(CountBits(turns)) >= kTeamBlockWork)
        parts = std::min({most, later / kLaterWordsPerPiece, static_cast<std::size_t>(team.Size())});
      if (parts > 1) {
        team.Share(parts, laterWords);
      } else {
        parts = 1;
        laterWords(0, 0);
      }
      uint64_t removed = removedInWord;
      for (std::size_t p = 0; p < parts; ++p) {
        removed |= found[p].value.removed;
        slots.count -= found[p].value.dropped;
      }
      slots.alive[w0] &= ~removed;
      slots.count -= static_cast<std::size_t>(CountBits(removed));
      // Slots of this block are settled; compact when the ones ahead are mostly dead.
      const std::size_t last = std::min(slots.at.size(), w0 * 64 + 64) - 1;
      if (CompactAfter(f, slots, last)) {
        wins.assign(slots.table.words, 0);
        losses.assign(slots.table.words, 0);
        w0 = static_cast<std::size_t>(-1);  // the next block is the new table's first
      }
    }
  };
  WithTeam(f.call, threads, body);
}

// Pairwise tests (one objective of one pair) from which one more member pays for
// itself in the pass.
constexpr double kPassWorkPerMember = 1 << 19;

void Pass(FilterState& f, std::vector<int32_t> feasible) {
  Slots slots(f, std::move(feasible));
  const std::size_t n = slots.at.size();
  const double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * f.store.FDim;
  const int32_t threads = ThreadsFor(f.call, work, kPassWorkPerMember, slots.table.words / kLaterWordsPerPiece);
  // A block is shared only from kTeamBlockWork tests (its later words times its
  // turns, at most 64): where even the first block stays below that, no round would
  // ever be shared, and the pass stays alone, which is faster on one thread.
  const bool shareable = (slots.table.words - 1) * 64 >= kTeamBlockWork;
  if (threads > 1 && shareable) {
    // Most populations lose most of their solutions early; those finish alone.
    // Where the first part of the pass leaves most alive, a team takes the rest.
    const std::size_t words = slots.table.words, firstWord = std::max<std::size_t>(1, words / 32);
    if (!PassAlone(f, slots, firstWord * 64)) PassShared(f, slots, threads, firstWord);
  } else {
    PassAlone(f, slots);
  }
  for (std::size_t t = slots.NextAlive(0); t < slots.at.size(); t = slots.NextAlive(t + 1))
    f.survivors.push_back(slots.at[t]);
}
}  // namespace

void FilterDominated(FilterState& f) {
  const PopulationStore& store = f.store;
  const int32_t n = store.NData;
  f.survivors.clear();
  if (n < 1) return;
  // A NaN V is an unknown violation and counts as infeasible, as V > 1e-5 does. A
  // solution with a NaN objective (a failed evaluation) is never returned; it could
  // neither remove another nor be removed, so it takes no part.
  std::vector<int32_t> feasible;
  for (int32_t i = 0; i < n; ++i)
    if (store.pV[i] <= kFeasibleBound && !HasNaNObjective(store.pF[i], store.FDim)) feasible.push_back(i);
  // Without objectives, or with one feasible solution, there is no pair to test.
  if (store.FDim > 0 && feasible.size() > 1) {
    Pass(f, std::move(feasible));
  } else {
    f.survivors = std::move(feasible);
  }
}

std::vector<int32_t> FilterDominated(const PopulationView& view, const Settings& settings, InterruptPoll poll) {
  CheckView(view, "FilterDominated");
  Call call(settings, poll);
  std::vector<int32_t> survivors;
  auto work = [&] {
    FilterState f(call);
    f.store.Load(view);
    FilterDominated(f);
    survivors.swap(f.survivors);
  };
  RunAloneIfOutOfMemory(call, work);
  return survivors;
}

std::size_t FilterWorkingBytes(int32_t n, int32_t fdim) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t dims = fdim > 0 ? static_cast<std::size_t>(fdim) : 0;
  // Store, marks, survivors and feasible positions; the objective table twice
  // (values and values + tolerance), and while the pass gathers the solutions ahead
  // into a fresh table, that one too (at most half as large).
  const std::size_t table = count > 1 ? 2 * dims * PaddedStride(count) * sizeof(double) : 0;
  return count * 40 + table + table / 2;
}
}  // namespace velkor
