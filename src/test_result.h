// The outcome of one test and how it is decided.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "src/platform/panic.h"
#include "src/stats.h"
#include "src/time.h"
#include "src/types.h"

namespace velt {

struct Ok {};
struct Failed {};
struct FailedWithMessage {
  std::string message;
};
// Not run, as its descriptor asks; or ended by the test itself as ignored (VELT_SKIP), with
// the reason it gave (empty: none).
struct Ignored {
  std::optional<std::string> skipped;
};
// The reason an ignored test shows: the one its skip gave, else its descriptor's.
inline std::optional<std::string_view> ignored_reason(const TestDesc& desc, const Ignored& i) {
  if (i.skipped) {
    if (i.skipped->empty()) return std::nullopt;
    return std::string_view(*i.skipped);
  }
  return desc.ignore_message;
}
struct Bench {
  BenchSamples samples;
};
struct TimeLimitExceeded {};

using TestResult = std::variant<Ok, Failed, FailedWithMessage, Ignored, Bench, TimeLimitExceeded>;

// What a finished test sends to the scheduler.
struct CompletedTest {
  TestId id;
  TestDesc desc;
  TestResult result;
  std::optional<TestExecTime> exec_time;
  std::string stdout;  // captured output, bytes
};

// Classifies what a body did (success when `failure` is null) against what its descriptor
// expects, then applies the time limit to tests that passed.
TestResult calc_result(const TestDesc& desc, const platform::PanicPayload* failure,
                       const std::optional<TestTimeOptions>& time_opts,
                       const std::optional<TestExecTime>& exec_time);

// Applies the time limit to a test that passed: Ok, or TimeLimitExceeded when it took too long
// and the options make that an error.
TestResult check_time_limit(const TestDesc& desc, const std::optional<TestTimeOptions>& time_opts,
                            const std::optional<TestExecTime>& exec_time);

}  // namespace velt
