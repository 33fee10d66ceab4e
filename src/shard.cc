/*
 * Turns the two shard variables into a Shard or an error message, touches the status file, and
 * cuts a test list down to one shard. parse_shard checks that both values are present before it
 * reads either, and reads the total before the index, so each call reports only the first problem
 * it meets. keep_shard depends only on the names and order of the list, so separate processes
 * given the same list and total agree on the split.
 */
#include "src/shard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "src/helpers/stable_order.h"
#include "src/platform/process.h"

namespace velt {
namespace {

// Given and not empty: engines and shells often export a variable with nothing in it.
const std::string* given(const std::optional<std::string>& value) {
  // The pointer aims into `value`, so it is only valid while the caller's optional lives.
  return value && !value->empty() ? &*value : nullptr;
}

// Decimal digits only: no sign, no spaces, no base prefix.
std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  // all_of holds for an empty string, hence the separate emptiness test before it.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Too many digits for size_t make from_chars report out of range, which is refused like any
  // other bad text.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string shown(const std::string& value) { return "`" + platform::utf8_lossy(value) + "`"; }

}  // namespace

Result<std::optional<Shard>, std::string> parse_shard(const std::optional<std::string>& total_value,
                                                      const std::optional<std::string>& index_value,
                                                      const ShardVariables& names) {
  const std::string* total = given(total_value);
  const std::string* index = given(index_value);
  if (!total && !index) return std::optional<Shard>();
  if (!total) return Err{std::string(names.index) + " is set but " + names.total + " is not"};
  if (!index) return Err{std::string(names.total) + " is set but " + names.index + " is not"};
  std::optional<std::size_t> n = parse_count(*total);
  if (!n || *n == 0) {
    return Err{std::string(names.total) + " must be a positive whole number, not " + shown(*total)};
  }
  std::optional<std::size_t> i = parse_count(*index);
  if (!i) return Err{std::string(names.index) + " must be a whole number, not " + shown(*index)};
  // The index counts from zero: with total "3", the index may be "0", "1" or "2", and "3" is
  // refused here.
  if (*i >= *n) {
    return Err{std::string(names.index) + " (" + *index + ") must be less than " + names.total +
               " (" + *total + ")"};
  }
  return std::optional<Shard>(Shard{*n, *i});
}

Result<void, std::string> touch_shard_status_file(const std::string& path,
                                                  const ShardVariables& names) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  // futimens with a null times pointer sets both the access and the modification time to the
  // current time.
  if (fd < 0 || ::futimens(fd, nullptr) != 0) {
    // The error text is taken before close, which could change errno.
    std::string error = last_os_error().debug();
    if (fd >= 0) ::close(fd);
    return Err{"cannot touch " + std::string(names.status_file) + " " + shown(path) + ": " + error};
  }
  ::close(fd);
  return {};
}

std::vector<TestDescAndFn> keep_shard(std::vector<TestDescAndFn> tests, Shard shard) {
  // Every shard computes the same ranks from the same list, so the shards partition it.
  const std::vector<std::size_t> by_name =
      stable_order(tests.size(), [&](std::size_t i) { return tests[i].desc.name.as_slice(); });
  std::vector<bool> keep(tests.size());
  for (std::size_t rank = 0; rank < by_name.size(); ++rank) {
    // Five tests, total 2, index 1: ranks 1 and 3 are kept, whatever list positions those tests
    // hold.
    keep[by_name[rank]] = rank % shard.total == shard.index;
  }
  std::vector<TestDescAndFn> kept;
  // At most ceil(size / total) tests land in one shard, and size / total + 1 always covers that.
  kept.reserve(tests.size() / shard.total + 1);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(tests[i]));
  }
  return kept;
}

}  // namespace velt
