// What the environment of a test engine asks of the selection: only one shard of the tests
// (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, announced through TEST_SHARD_STATUS_FILE), and,
// with VELT_TEST_REQUIRE_MATCH=1, a failure when the filters select nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "src/result.h"
#include "src/types.h"

namespace velt {

struct Shard {
  std::size_t total;
  std::size_t index;
};

// The shard the environment asks for, none when neither variable is set (an empty value
// counts as unset), or the message of an "error: ..." line for values that are malformed or
// do not fit together.
Result<std::optional<Shard>, std::string> shard_from_env();

// The tests of `shard`: those whose position in name order (ties in list order) modulo the
// shard count is the shard's index. The survivors keep their list order.
std::vector<TestDescAndFn> keep_shard(std::vector<TestDescAndFn> tests, Shard shard);

// Checks the shard variables before a run starts and touches the shard status file; the
// message of an "error: ..." line when they cannot be followed.
Result<void, std::string> check_shard_environment();

// The selection step's share: applied to the filtered tests before any shuffle. Ends the
// process with an error when the environment cannot be followed (for runs started by
// test_main, EngineRun::begin has already reported malformed shard variables through
// check_shard_environment).
std::vector<TestDescAndFn> select_for_environment(std::vector<TestDescAndFn> selected);

}  // namespace velt
