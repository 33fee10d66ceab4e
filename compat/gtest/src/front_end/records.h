// What one iteration of a GoogleTest-style run found out about each test, for the closing
// summary and the report files.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "compat/gtest/src/registry.h"

namespace velt::gtest_compat {

enum class TestStatus { NotRun, Passed, Failed, Skipped };

struct TestRecord {
  TestStatus status = TestStatus::NotRun;
  std::string output;  // what the test printed, its failure messages among it
  std::chrono::nanoseconds time{};
  std::chrono::system_clock::time_point started{};
};

struct IterationRecord {
  std::vector<TestRecord> tests;      // by index into the test list
  std::vector<std::size_t> finished;  // indices, in the order the tests ended
  std::chrono::system_clock::time_point started{};
  std::chrono::nanoseconds elapsed{};
};

// ", where TypeParam = int and GetParam() = 3", or nothing for a plain test.
std::string param_comment(const CompatTest& t);

// "1 test" / "2 tests", "1 test suite" / "2 test suites".
std::string count_of(std::size_t n, const char* singular, const char* plural);

// Milliseconds, rounded down, as GoogleTest shows a duration.
long long whole_ms(std::chrono::nanoseconds d);

}  // namespace velt::gtest_compat
