// The table of tests registered by the macros of the public header.
#include <algorithm>
#include <string_view>
#include <vector>

#include "include/velt/dynamic.h"
#include "include/velt/test.h"
#include "src/helpers/stable_order.h"

namespace velt::test {
namespace {

// Registrars link themselves at start-up, before main; a plain pointer needs no construction
// and so cannot be used before it is initialised.
const detail::Registrar* registered_head = nullptr;

}  // namespace

detail::Registrar::Registrar(const TestEntry* e) : entry(e), next(registered_head) {
  registered_head = this;
}

TestTable registered_tests() {
  static const std::vector<const TestEntry*> table = [] {
    std::vector<const TestEntry*> entries;
    for (const detail::Registrar* r = registered_head; r != nullptr; r = r->next) {
      entries.push_back(r->entry);
    }
    // Registration runs in reverse link order; sort by name byte-wise (char_traits compares
    // as unsigned bytes), keeping registration order among equal names.
    std::reverse(entries.begin(), entries.end());
    std::vector<const TestEntry*> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : stable_order(
             entries.size(), [&](std::size_t i) { return std::string_view(entries[i]->name); })) {
      sorted.push_back(entries[i]);
    }
    return sorted;
  }();
  return TestTable{table.data(), table.size()};
}

}  // namespace velt::test

namespace velt::test {
namespace {

// Set before main by the library that builds the tests.
const RuntimeTests* runtime_provider = nullptr;

}  // namespace

void set_runtime_tests(const RuntimeTests* provider) { runtime_provider = provider; }
const RuntimeTests* runtime_tests() { return runtime_provider; }

}  // namespace velt::test
