#include "src/shard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "src/helpers/stable_order.h"
#include "src/platform/process.h"
#include "src/platform/stdio.h"

namespace velt {
namespace {

constexpr const char* TOTAL_VAR = "TEST_TOTAL_SHARDS";
constexpr const char* INDEX_VAR = "TEST_SHARD_INDEX";
constexpr const char* STATUS_FILE_VAR = "TEST_SHARD_STATUS_FILE";
constexpr const char* REQUIRE_MATCH_VAR = "VELT_TEST_REQUIRE_MATCH";
constexpr int ERROR_EXIT_CODE = 101;

// Set and not empty: engines and shells often export a variable with nothing in it.
std::optional<std::string> nonempty_env(const char* name) {
  std::optional<std::string> value = platform::env_var(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Decimal digits only: no sign, no spaces, no base prefix.
std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string shown(const std::string& value) { return "`" + platform::utf8_lossy(value) + "`"; }

// Creates the file if needed and sets its times to now, like touch(1).
Result<void, std::string> touch(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || ::futimens(fd, nullptr) != 0) {
    std::string error = last_os_error().debug();
    if (fd >= 0) ::close(fd);
    return Err{"cannot touch " + std::string(STATUS_FILE_VAR) + " " + shown(path) + ": " + error};
  }
  ::close(fd);
  return {};
}

[[noreturn]] void fail_with(const std::string& message) {
  (void)platform::write_all_stderr("error: " + message + "\n");
  platform::exit_process(ERROR_EXIT_CODE);
}

}  // namespace

Result<std::optional<Shard>, std::string> shard_from_env() {
  std::optional<std::string> total = nonempty_env(TOTAL_VAR);
  std::optional<std::string> index = nonempty_env(INDEX_VAR);
  if (!total && !index) return std::optional<Shard>();
  if (!total) {
    return Err{std::string(INDEX_VAR) + " is set but " + TOTAL_VAR + " is not"};
  }
  if (!index) {
    return Err{std::string(TOTAL_VAR) + " is set but " + INDEX_VAR + " is not"};
  }
  std::optional<std::size_t> n = parse_count(*total);
  if (!n || *n == 0) {
    return Err{std::string(TOTAL_VAR) + " must be a positive whole number, not " + shown(*total)};
  }
  std::optional<std::size_t> i = parse_count(*index);
  if (!i) {
    return Err{std::string(INDEX_VAR) + " must be a whole number, not " + shown(*index)};
  }
  if (*i >= *n) {
    return Err{std::string(INDEX_VAR) + " (" + *index + ") must be less than " + TOTAL_VAR + " (" +
               *total + ")"};
  }
  return std::optional<Shard>(Shard{*n, *i});
}

std::vector<TestDescAndFn> keep_shard(std::vector<TestDescAndFn> tests, Shard shard) {
  // Every shard computes the same ranks from the same list, so the shards partition it.
  const std::vector<std::size_t> by_name =
      stable_order(tests.size(), [&](std::size_t i) { return tests[i].desc.name.as_slice(); });
  std::vector<bool> keep(tests.size());
  for (std::size_t rank = 0; rank < by_name.size(); ++rank) {
    keep[by_name[rank]] = rank % shard.total == shard.index;
  }
  std::vector<TestDescAndFn> kept;
  kept.reserve(tests.size() / shard.total + 1);
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (keep[i]) kept.push_back(std::move(tests[i]));
  }
  return kept;
}

Result<void, std::string> check_shard_environment() {
  Result<std::optional<Shard>, std::string> shard = shard_from_env();
  if (!shard.ok()) return Err{std::move(shard).error()};
  if (*shard) {
    if (std::optional<std::string> status = nonempty_env(STATUS_FILE_VAR)) {
      VELT_TRY(touch(*status));
    }
  }
  return {};
}

std::vector<TestDescAndFn> select_for_environment(std::vector<TestDescAndFn> selected) {
  if (selected.empty() && platform::env_var(REQUIRE_MATCH_VAR) == "1") {
    fail_with(std::string(REQUIRE_MATCH_VAR) + " is set and no test matches the filters");
  }
  Result<std::optional<Shard>, std::string> shard = shard_from_env();
  if (!shard.ok()) fail_with(shard.error());
  if (!*shard) return selected;
  return keep_shard(std::move(selected), **shard);
}

}  // namespace velt
