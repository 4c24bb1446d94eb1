// SPDX-License-Identifier: BSD-3-Clause
// Final order of an exchange sort, computed without running the sort.
//
// The sort: for i = 0 .. n-2 and k = i+1 .. n-1, exchange entries i and k when
// key[i] > key[k]. Keys end ascending; what needs working out is where equal keys
// end. Pass i carries the running minimum of positions i.. and drops the carried
// entry wherever a strictly smaller key turns up, so of the entries with one key v
// at most one moves per pass: the first of them, and only when it comes before every
// smaller key still in the suffix; it then lands on the slot of the first smaller
// key. Larger keys never matter. Taking the entries of key v in position order, the
// passes before v's block act on them as a queue: an entry joins at the back when
// the scan of positions reaches it, and each smaller key passed afterwards moves the
// front entry to the back. The queue's final order is the order of v's block. Each
// group is resolved from the counts of smaller keys between its members, replaying
// the queue backwards with a Fenwick tree: O(n log n) in all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace velkor {

namespace exchange_order_detail {

// Counts over 0 .. n-1 with prefix sums and k-th element search.
class Fenwick {
 public:
  explicit Fenwick(int32_t n) : tree_(static_cast<std::size_t>(n) + 1, 0) {}
  // Fenwick over n slots that all hold 1.
  static Fenwick Ones(int32_t n) {
    Fenwick f(n);
    for (int32_t i = 1; i <= n; ++i) {
      f.tree_[i] += 1;
      const int32_t parent = i + (i & -i);
      if (parent <= n) f.tree_[parent] += f.tree_[i];
    }
    return f;
  }
  void Add(int32_t i, int32_t delta) {
    for (int32_t x = i + 1; x < static_cast<int32_t>(tree_.size()); x += x & -x) tree_[x] += delta;
  }
  // Sum over slots 0 .. i-1.
  int32_t Prefix(int32_t i) const {
    int32_t s = 0;
    for (int32_t x = i; x > 0; x -= x & -x) s += tree_[x];
    return s;
  }
  // Slot holding the element of rank k (0-based) among the counted ones.
  int32_t Kth(int32_t k) const {
    const int32_t n = static_cast<int32_t>(tree_.size()) - 1;
    int32_t pos = 0;
    int32_t step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step <= n && tree_[pos + step] <= k) {
        pos += step;
        k -= tree_[pos];
      }
    }
    return pos;
  }

 private:
  std::vector<int32_t> tree_;
};

}  // namespace exchange_order_detail

// The order in which the exchange sort above leaves keys: entry p is the index of
// the key that ends at position p (less is the sort's strict order). O(n log n);
// raises std::bad_alloc when its storage cannot be obtained.
template <typename Key, typename Less>
std::vector<int32_t> ExchangeSortOrder(const std::vector<Key>& keys, Less less) {
  using exchange_order_detail::Fenwick;
  const int32_t n = static_cast<int32_t>(keys.size());
  std::vector<int32_t> byKey(keys.size());
  std::iota(byKey.begin(), byKey.end(), 0);
  // Groups of equal keys, ascending; within a group, ascending position.
  std::stable_sort(byKey.begin(), byKey.end(),
                   [&](int32_t a, int32_t b) { return less(keys[a], keys[b]); });

  std::vector<int32_t> order;
  order.reserve(keys.size());
  Fenwick smaller(n);  // positions of the keys below the current group
  int32_t smallerCount = 0;
  std::vector<int32_t> rotations, placed;
  for (int32_t g = 0; g < n;) {
    int32_t end = g + 1;
    while (end < n && !less(keys[byKey[g]], keys[byKey[end]])) ++end;
    const int32_t c = end - g;
    const int32_t* members = byKey.data() + g;
    if (c == 1 || smallerCount == 0) {
      order.insert(order.end(), members, members + c);
    } else {
      // rotations[j]: smaller keys between member j and member j+1 (or the end).
      rotations.assign(static_cast<std::size_t>(c), 0);
      int32_t before = smaller.Prefix(members[0]);
      for (int32_t j = 0; j < c; ++j) {
        const int32_t next = j + 1 < c ? smaller.Prefix(members[j + 1]) : smallerCount;
        rotations[j] = next - before;
        before = next;
      }
      // Replay the queue backwards: front holds the rank of the queue's front among
      // the members still present, which fixes where each later member was appended.
      // Invariants for the step of member j, with size = j + 1 members present:
      // 0 <= front < size and 0 <= r < size, so front - r - 1 + 2 * size lies in
      // [size, 3 * size) and rank in [0, size). Member j joined at the back, just
      // behind the front it then had, and r rotations followed: it ends at rank
      // front - r - 1 (mod size), and that earlier front at rank + 1 (mod size).
      // Taking j out shifts the ranks above j's down by one, so the earlier front
      // becomes rank, or 0 when rank + 1 wrapped to 0: rank % (size - 1).
      placed.assign(static_cast<std::size_t>(c), 0);
      Fenwick present = Fenwick::Ones(c);
      int32_t front = 0;
      for (int32_t j = c - 1; j >= 0; --j) {
        const int32_t size = j + 1;
        const int32_t r = rotations[j] % size;
        const int32_t rank = (front - r - 1 + 2 * size) % size;
        const int32_t slot = present.Kth(rank);
        present.Add(slot, -1);
        placed[slot] = members[j];
        front = size > 1 ? rank % (size - 1) : 0;
      }
      order.insert(order.end(), placed.begin(), placed.end());
    }
    for (int32_t j = 0; j < c; ++j) smaller.Add(members[j], 1);
    smallerCount += c;
    g = end;
  }
  return order;
}
}  // namespace velkor
