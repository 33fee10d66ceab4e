// Only one shard of the selected tests, as a test engine asks with TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX (announced through TEST_SHARD_STATUS_FILE). The variables are read where the
// run starts; this unit checks their values and picks the shard's tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "src/options.h"
#include "src/result.h"
#include "src/types.h"

namespace velt {

// The names of the variables that ask for a shard, for messages.
struct ShardVariables {
  const char* total;
  const char* index;
  const char* status_file;
};
inline constexpr ShardVariables ENGINE_SHARD_VARIABLES = {"TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",
                                                          "TEST_SHARD_STATUS_FILE"};

// The shard asked for by the values of the variables `names` (none when neither is given; an
// empty value counts as not given), or the message of an "error: ..." line for values that are
// malformed or do not fit together.
Result<std::optional<Shard>, std::string> parse_shard(
    const std::optional<std::string>& total, const std::optional<std::string>& index,
    const ShardVariables& names = ENGINE_SHARD_VARIABLES);

// Creates the status file if needed and sets its times to now, like touch(1), which tells the
// engine that shards are understood; the message of an "error: ..." line when it cannot.
Result<void, std::string> touch_shard_status_file(
    const std::string& path, const ShardVariables& names = ENGINE_SHARD_VARIABLES);

// The tests of `shard`: those whose position in name order (ties in list order) modulo the
// shard count is the shard's index. The survivors keep their list order.
std::vector<TestDescAndFn> keep_shard(std::vector<TestDescAndFn> tests, Shard shard);

}  // namespace velt
