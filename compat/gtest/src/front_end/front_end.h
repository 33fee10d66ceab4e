// GoogleTest's command line over velt-test's engine: InitGoogleTest reads the flags, and
// RUN_ALL_TESTS lists or runs the tests with GoogleTest's output, report files and sharding.
// The tests run through the same selection-to-report path as velt-test's own command line
// (scheduler, capture, test-engine protocol); only the command line and the output differ.
#pragma once

#include <vector>

#include "compat/gtest/src/registry.h"

namespace velt::gtest_compat {

// Takes the --gtest_* and --velt_* flags out of argv (InitGoogleTest's part) and keeps the
// program's name for report file names.
void init_front_end(int* argc, char** argv);

// Lists or runs `tests` as the flags ask; GoogleTest's exit status: 0 when every test that ran
// passed (or was skipped), 1 otherwise.
int run_front_end(const std::vector<CompatTest>& tests);
// The same for every test of the program (RUN_ALL_TESTS).
int run_front_end();

}  // namespace velt::gtest_compat
