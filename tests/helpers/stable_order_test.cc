#include "src/helpers/stable_order.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "include/velt/test.h"

namespace {

// Insertion sort: stable by construction, and plain enough to trust.
std::vector<std::size_t> reference_order(const std::vector<std::string>& keys) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t at = order.size();
    while (at > 0 && keys[i] < keys[order[at - 1]]) --at;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
  }
  return order;
}

std::vector<std::size_t> order_of(const std::vector<std::string>& keys) {
  return velt::stable_order(keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); });
}

}  // namespace

// Inputs shaped like test tables: empty, one run, runs of several files, repeats that must keep
// their positions' order, an odd number of runs, bytes above 0x7f (compared unsigned).
VELT_TEST(helpers::stable_order::matches_a_stable_sort) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"a", "b", "c"},
      {"c", "b", "a"},
      {"b", "a", "b", "a", "b"},
      {"s::case_0", "s::case_1", "s::case_10", "s::case_2", "t::x", "a::y", "a::z", "a::y"},
      {"x", "x", "x"},
      {"\xc3\xa9", "z", "e", "\xc3\xa9"},
  };
  for (const std::vector<std::string>& keys : cases) {
    VELT_ASSERT_EQ(order_of(keys), reference_order(keys));
  }
}

VELT_TEST(helpers::stable_order::matches_a_stable_sort_on_many_runs) {
  std::vector<std::string> keys;
  unsigned x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    keys.push_back(std::to_string((x >> 16) % 300));  // many repeats, many short runs
  }
  VELT_ASSERT_EQ(order_of(keys), reference_order(keys));
}
