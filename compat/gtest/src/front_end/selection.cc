/*
 * Decides which registered tests an iteration lists and runs, and in what order. select_tests
 * walks the test list once: it keeps a test when filter_matches accepts its full name and, with a
 * shard, when the test's place among runnable tests falls to this shard. filter_matches is built
 * on glob_match through any_pattern_matches. shard_from_gtest_env reads the shard from the GTEST_
 * variables, or from the TEST_ ones when both GTEST_ variables are unset. shuffle_selection then
 * groups to_run by suite and permutes the suites and their tests with a local generator, seeded by
 * first_seed and then by next_seed for each later iteration.
 */
#include "compat/gtest/src/front_end/selection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_map>

namespace velt::gtest_compat {
namespace {

// Seeds are kept in 1..MAX_SEED, and next_seed wraps from it back to 1.
constexpr std::uint32_t MAX_SEED = 99999;

// An empty variable counts as unset, so VAR= behaves like no VAR at all.
std::optional<std::string> nonempty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Accepts plain decimal digits only. The 18-digit cap keeps value * 10 from overflowing a 64-bit
// size_t. For example "3" gives 3, while "", "-1" or " 3" give none.
std::optional<std::size_t> parse_count(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Tries each ':'-separated piece in turn. An empty piece, as in "a::b", is a glob of nothing and
// matches only an empty name.
bool any_pattern_matches(std::string_view patterns, std::string_view name) {
  while (true) {
    std::size_t colon = patterns.find(':');
    if (glob_match(patterns.substr(0, colon), name)) return true;
    if (colon == std::string_view::npos) return false;
    patterns.remove_prefix(colon + 1);
  }
}

// A small generator of our own, so that one seed gives one order everywhere.
struct Random {
  std::uint32_t state;
  std::uint32_t below(std::uint32_t n) {
    // A linear congruential step modulo 2^32 by unsigned wraparound. The lowest bit, which only
    // alternates, is dropped before reducing into [0, n), so n must be nonzero.
    state = state * 1103515245u + 12345u;
    return (state >> 1) % n;
  }
};

template <class T>
void shuffle_range(Random& rng, std::vector<T>& v) {
  // Fisher–Yates from the back: position i-1 swaps with an index drawn from [0, i). The same seed
  // and length therefore always give the same permutation.
  for (std::size_t i = v.size(); i > 1; --i) {
    std::swap(v[i - 1], v[rng.below(static_cast<std::uint32_t>(i))]);
  }
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view name) {
  // Iterative matching with one back-tracking point: linear in practice, never exponential.
  std::size_t p = 0, n = 0;
  // star is the last '*' seen, and resume is where the name stands when that star matches nothing
  // more. On a mismatch the star absorbs one more byte and matching restarts just after it. For
  // example, "a*c" on "abc": 'a' matches, '*' sets star=1 and resume=1, 'c' against 'b' fails, so
  // n=2 and p=2, and 'c' then matches.
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool filter_matches(std::string_view filter, std::string_view full_name) {
  // Only the first '-' splits the filter; any later '-' belongs to the negative patterns. "-Foo.*"
  // has an empty positive part, which means every test.
  std::size_t dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash);
  std::string_view negative;
  if (dash != std::string_view::npos) negative = filter.substr(dash + 1);
  // The usual filter, every test, needs no matching.
  if (positive.empty() || positive == "*")
    return negative.empty() || !any_pattern_matches(negative, full_name);
  return any_pattern_matches(positive, full_name) &&
         (negative.empty() || !any_pattern_matches(negative, full_name));
}

ShardFromEnv shard_from_gtest_env() {
  ShardFromEnv out;
  const char* total_var = "GTEST_TOTAL_SHARDS";
  const char* index_var = "GTEST_SHARD_INDEX";
  std::optional<std::string> total = nonempty_env(total_var);
  std::optional<std::string> index = nonempty_env(index_var);
  out.status_file = nonempty_env("GTEST_SHARD_STATUS_FILE");
  // The TEST_ pair is read only when both GTEST_ variables are unset. A lone GTEST_ variable is
  // kept with its missing partner and reported as invalid.
  if (!total && !index) {
    total_var = "TEST_TOTAL_SHARDS";
    index_var = "TEST_SHARD_INDEX";
    total = nonempty_env(total_var);
    index = nonempty_env(index_var);
  }
  // The status file falls back on its own, whichever pair supplied the shard.
  if (!out.status_file) out.status_file = nonempty_env("TEST_SHARD_STATUS_FILE");
  if (!total && !index) return out;
  std::optional<std::size_t> n = total ? parse_count(*total) : std::nullopt;
  std::optional<std::size_t> i = index ? parse_count(*index) : std::nullopt;
  // Both values must parse, with 0 <= index < total. For example, total 3 with index 3 is an
  // error, and the message names the pair of variables actually read.
  if (!n || !i || *n == 0 || *i >= *n) {
    out.error = "Invalid environment variables: we require 0 <= " + std::string(index_var) + " < " +
                total_var + ", but you have " + index_var + "=" + index.value_or("") + ", " +
                total_var + "=" + total.value_or("") + ".";
    return out;
  }
  out.shard = ShardSpec{*n, *i};
  return out;
}

Selection select_tests(const std::vector<CompatTest>& tests, std::string_view filter,
                       bool also_run_disabled, const std::optional<ShardSpec>& shard) {
  Selection s;
  // A test's shard is decided by its place among the runnable tests, in list order, as every
  // shard counts them alike.
  std::size_t runnable_seen = 0;
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (!filter_matches(filter, tests[i].full_name())) continue;
    const bool runnable = also_run_disabled || !tests[i].disabled;
    // The shard comes from the count before it is incremented, so with total 2 the runnable tests
    // alternate 0, 1, 0, and so on. A disabled test that will not run uses the current count
    // without advancing it, so it is listed by the shard of the next runnable test.
    const bool in_shard = !shard || runnable_seen % shard->total == shard->index;
    if (runnable) ++runnable_seen;
    if (!in_shard) continue;
    // reportable also receives disabled tests that will not run, so reports can list them.
    s.reportable.push_back(i);
    if (runnable) s.to_run.push_back(i);
  }
  return s;
}

void shuffle_selection(const std::vector<CompatTest>& tests, std::vector<std::size_t>& to_run,
                       std::uint32_t seed) {
  std::vector<std::vector<std::size_t>> suites;
  // Suites are grouped in the order their first test appears in to_run. The map keys view the
  // tests' suite strings, so tests must outlive this call.
  std::unordered_map<std::string_view, std::size_t> suite_of;
  for (std::size_t i : to_run) {
    auto [it, added] = suite_of.try_emplace(tests[i].suite, suites.size());
    if (added) suites.emplace_back();
    suites[it->second].push_back(i);
  }
  // One generator serves both levels: the suites are permuted first, then each suite's tests in
  // the new order. The draws, and hence the result, depend only on the seed and the input.
  Random rng{seed};
  shuffle_range(rng, suites);
  to_run.clear();
  for (std::vector<std::size_t>& suite : suites) {
    shuffle_range(rng, suite);
    to_run.insert(to_run.end(), suite.begin(), suite.end());
  }
}

std::uint32_t first_seed(long long flag) {
  // Zero or a negative flag asks for a clock seed: the low 32 bits of the millisecond time, modulo
  // MAX_SEED, which can itself come out as 0.
  if (flag <= 0) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    flag = static_cast<long long>(static_cast<std::uint64_t>(ms) & 0xffffffffu) % MAX_SEED;
  }
  // A clock value of 0 becomes seed 1.
  if (flag <= 0) return 1;
  // Folds any positive flag into 1..MAX_SEED: 99999 stays 99999, 100000 becomes 1, and 100001
  // becomes 2.
  return static_cast<std::uint32_t>((flag - 1) % MAX_SEED + 1);
}

// After MAX_SEED the next iteration's seed wraps to 1.
std::uint32_t next_seed(std::uint32_t seed) { return seed >= MAX_SEED ? 1 : seed + 1; }

}  // namespace velt::gtest_compat
