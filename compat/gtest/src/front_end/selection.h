// Which tests a GoogleTest command line selects, and in what order: the filter's globs, the
// disabled tests, one shard of the tests, and the shuffled order of suites and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/gtest/src/registry.h"

namespace velt::gtest_compat {

// Whether `name` matches the glob `pattern` ('*' any text, '?' one byte).
bool glob_match(std::string_view pattern, std::string_view name);

// Whether the full test name is selected by a GoogleTest filter: one of the ':'-separated
// positive patterns (all when none is given) and none of the negative ones after the first '-'.
bool filter_matches(std::string_view filter, std::string_view full_name);

struct ShardSpec {
  std::size_t total = 1;
  std::size_t index = 0;
};

// The shard the environment asks for: GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, else the test
// engine's TEST_TOTAL_SHARDS and TEST_SHARD_INDEX. None when unset; an error text when the
// values are malformed or do not fit together.
struct ShardFromEnv {
  std::optional<ShardSpec> shard;
  std::string error;
  std::optional<std::string> status_file;  // GTEST_SHARD_STATUS_FILE, else TEST_SHARD_STATUS_FILE
};
ShardFromEnv shard_from_gtest_env();

// One iteration's selection, by index into the test list.
struct Selection {
  // Tests the filter (and the shard) select, disabled ones included, in list order: these are
  // the ones a report lists.
  std::vector<std::size_t> reportable;
  // The tests to run, in run order.
  std::vector<std::size_t> to_run;
};

Selection select_tests(const std::vector<CompatTest>& tests, std::string_view filter,
                       bool also_run_disabled, const std::optional<ShardSpec>& shard);

// Reorders `to_run` as GoogleTest's shuffle does: the suites in a random order, and the tests of
// each suite in a random order, from `seed`.
void shuffle_selection(const std::vector<CompatTest>& tests, std::vector<std::size_t>& to_run,
                       std::uint32_t seed);

// The first seed of a shuffled run: `flag` (1 to 99999) or, for 0, one from the clock; and the
// seed of the next iteration.
std::uint32_t first_seed(long long flag);
std::uint32_t next_seed(std::uint32_t seed);

}  // namespace velt::gtest_compat
