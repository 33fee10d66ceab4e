// The order that sorts a sequence stably, as positions: std::stable_sort's result without its
// temporary buffer, whose allocation function libstdc++ 12 marks deprecated in a way Clang 19
// reports in every caller. Equal elements keep their positions' order because the positions
// themselves break ties.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace velt {

// Positions 0..n-1 ordered by `less` on positions; equal ones in ascending position.
template <class Less>
std::vector<std::size_t> stable_order(std::size_t n, Less less) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(a, b)) return true;
    if (less(b, a)) return false;
    return a < b;
  });
  return order;
}

}  // namespace velt
