// The order that sorts a sequence stably by a text key, as positions. std::stable_sort is not
// used: the allocation function of its temporary buffer is marked deprecated by libstdc++ 12 in
// a way Clang 19 reports in every caller.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace velt {

// Positions 0..n-1 ordered by `key(position)` (a std::string_view, compared byte-wise); equal
// keys in ascending position. A natural merge sort: test tables arrive as runs already in
// order (each source file's tests, a generated family), which it merges instead of sorting
// from scratch, and each key is taken once.
template <class Key>
std::vector<std::size_t> stable_order(std::size_t n, Key key) {
  using Keyed = std::pair<std::string_view, std::size_t>;
  std::vector<Keyed> a;
  a.reserve(n);
  for (std::size_t i = 0; i < n; ++i) a.emplace_back(key(i), i);
  std::vector<std::size_t> runs{0};  // start of each ascending run, then n
  for (std::size_t i = 1; i < n; ++i) {
    if (a[i].first < a[i - 1].first) runs.push_back(i);
  }
  runs.push_back(n);
  if (runs.size() > 2) {
    std::vector<Keyed> b(n);
    while (runs.size() > 2) {
      std::vector<std::size_t> merged{0};
      for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
        const std::size_t lo = runs[r], mid = runs[r + 1];
        const std::size_t hi = r + 2 < runs.size() ? runs[r + 2] : mid;
        std::size_t i = lo, j = mid, out = lo;
        // On equal keys the left run, holding the earlier positions, goes first.
        while (i < mid && j < hi) b[out++] = a[j].first < a[i].first ? a[j++] : a[i++];
        while (i < mid) b[out++] = a[i++];
        while (j < hi) b[out++] = a[j++];
        merged.push_back(hi);
      }
      a.swap(b);
      runs.swap(merged);
    }
  }
  std::vector<std::size_t> order;
  order.reserve(n);
  for (const Keyed& k : a) order.push_back(k.second);
  return order;
}

}  // namespace velt
