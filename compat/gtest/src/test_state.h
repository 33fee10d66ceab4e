// What the running GoogleTest-style test has done so far, on the thread that runs it: its
// failures (fatal or not), whether it skipped itself, and what it is.
#pragma once

#include <string>

#include "gtest/gtest.h"

namespace velt::gtest_compat {

struct TestState {
  int fatal = 0;
  int nonfatal = 0;
  bool skipped = false;
  std::string skip_message;
  const testing::TestInfo* info = nullptr;
  const void* param = nullptr;
  std::string temp_dir;  // made for this test when tests run in parallel, removed at its end
};

// The state of the test running on this thread; a scratch state outside tests.
TestState& test_state();
// Makes `state` the calling thread's for as long as the returned previous one is not put back.
TestState* set_test_state(TestState* state);

// Records a failure of the running test: "file:line: Failure" and `text`, with the failure
// context (SCOPED_TRACE). Outside a test it is written to standard error and fails the run.
void record_failure(const char* file, int line, std::string text, bool fatal);

// Inside a catch handler: "C++ exception with description "..." thrown in `where`.", as a
// failure reads when a test's code throws.
std::string exception_failure_text(const char* where);

// Whether something failed outside any test (a global environment, a suite's set-up).
bool failed_outside_tests();
void note_failure_outside_tests();

}  // namespace velt::gtest_compat
