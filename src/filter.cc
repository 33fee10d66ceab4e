// Selecting tests by name, skip texts, panic expectation and ignore mode.
#include "src/filter.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace velt {
namespace {

// For example, the pattern "parse" matches "tests::parse_int" in substring mode but only the name
// "parse" in exact mode.
bool matches(std::string_view name, std::string_view pattern, bool exact) {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(const TestDescAndFn& t, const std::vector<std::string>& patterns, bool exact) {
  std::string_view name = t.desc.name.as_slice();
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return matches(name, p, exact); });
}

// Binary search that keeps the window's base on any name <= the filter, so among equal names
// it ends on the last one.
std::optional<std::size_t> find_last_equal(const std::vector<TestDescAndFn>& tests,
                                           std::string_view filter) {
  std::size_t size = tests.size();
  if (size == 0) return std::nullopt;
  std::size_t base = 0;
  // Trace with names [a, b, b, c] and filter "b": size 4, mid 2 ("b" <= "b") gives base 2 and size
  // 2; then mid 3 ("c" > "b") leaves base 2 and size 1. The result is 2, the last "b".
  while (size > 1) {
    std::size_t half = size / 2;
    std::size_t mid = base + half;
    // string_view compares bytes as unsigned char, the order the list is sorted in.
    if (tests[mid].desc.name.as_slice() <= filter) base = mid;
    size -= half;
  }
  // base ends on the last name <= filter, or on 0 when every name is greater. The equality test
  // rejects both a missing name and a larger name at index 0.
  if (tests[base].desc.name.as_slice() == filter) return base;
  return std::nullopt;
}

// Whether a test the name filters let through survives the skips, the panic-expectation
// exclusion and the ignore mode.
bool survives_exclusions(const TestOpts& opts, const TestDescAndFn& t) {
  // Skips use the same exact-or-substring rule as the filters.
  if (!opts.skip.empty() && matches_any(t, opts.skip, opts.filter_exact)) return false;
  if (opts.exclude_should_panic && t.desc.should_panic.kind != ShouldPanic::No) return false;
  // In Only mode, only tests marked ignored survive. In the other modes ignore marks exclude
  // nothing.
  return opts.run_ignored != RunIgnored::Only || t.desc.ignore;
}

}  // namespace

bool selects_any(const TestOpts& opts, const TestList& list) {
  const std::vector<TestDescAndFn>& tests = list.tests;
  // This mirrors filter_tests: for a sorted list with exact filters, there is one binary search
  // per filter instead of a scan.
  if (!opts.filters.empty() && opts.filter_exact && list.order == TestListOrder::Sorted) {
    return std::any_of(opts.filters.begin(), opts.filters.end(), [&](const std::string& f) {
      std::optional<std::size_t> pos = find_last_equal(tests, f);
      // Only the found entry, the last of any duplicates, is checked, because that is the one
      // filter_tests would keep.
      return pos && survives_exclusions(opts, tests[*pos]);
    });
  }
  return std::any_of(tests.begin(), tests.end(), [&](const TestDescAndFn& t) {
    return (opts.filters.empty() || matches_any(t, opts.filters, opts.filter_exact)) &&
           survives_exclusions(opts, t);
  });
}

std::vector<TestDescAndFn> filter_exact_match(std::vector<TestDescAndFn> tests,
                                              const std::vector<std::string>& filters) {
  std::vector<std::size_t> found;
  found.reserve(filters.size());
  for (const std::string& f : filters) {
    if (std::optional<std::size_t> pos = find_last_equal(tests, f)) found.push_back(*pos);
  }
  // Sorting the indices restores list order, and unique drops repeated filters that name the same
  // test.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<TestDescAndFn> selected;
  selected.reserve(found.size());
  // Only the found entries are moved out; the rest of `tests` is dropped with it.
  for (std::size_t pos : found) selected.push_back(std::move(tests[pos]));
  return selected;
}

std::vector<TestDescAndFn> filter_tests(const TestOpts& opts, TestList list) {
  std::vector<TestDescAndFn> tests = std::move(list.tests);
  if (!opts.filters.empty()) {
    if (opts.filter_exact && list.order == TestListOrder::Sorted) {
      tests = filter_exact_match(std::move(tests), opts.filters);
    } else {
      std::erase_if(tests, [&](const TestDescAndFn& t) {
        return !matches_any(t, opts.filters, opts.filter_exact);
      });
    }
  }
  if (!opts.skip.empty()) {
    std::erase_if(tests, [&](const TestDescAndFn& t) {
      return matches_any(t, opts.skip, opts.filter_exact);
    });
  }
  if (opts.exclude_should_panic) {
    std::erase_if(
        tests, [](const TestDescAndFn& t) { return t.desc.should_panic.kind != ShouldPanic::No; });
  }
  switch (opts.run_ignored) {
    case RunIgnored::Yes:
      // Clearing the mark makes ignored tests run along with the others.
      for (TestDescAndFn& t : tests) t.desc.ignore = false;
      break;
    case RunIgnored::Only:
      std::erase_if(tests, [](const TestDescAndFn& t) { return !t.desc.ignore; });
      // Cleared after the selection, so the tests kept run instead of being reported as ignored.
      for (TestDescAndFn& t : tests) t.desc.ignore = false;
      break;
    case RunIgnored::No:
      break;
  }
  return tests;
}

std::vector<TestDescAndFn> convert_benchmarks_to_tests(std::vector<TestDescAndFn> tests) {
  for (TestDescAndFn& t : tests) {
    TestFn::Variant& v = t.testfn.variant();
    if (auto* b = std::get_if<StaticBench>(&v)) {
      // Only the variant changes; the same function is kept and run once as a test.
      v = StaticBenchAsTest{b->fn};
    } else if (auto* d = std::get_if<DynamicBench>(&v)) {
      v = DynamicBenchAsTest{std::move(d->fn)};
    }
  }
  return tests;
}

}  // namespace velt
