// Death tests (include/velt/death.h): the assertion's half in the test as it normally runs,
// which starts a fresh copy of this executable and judges how it ended, and the child's half,
// which runs the same test up to that one assertion and runs its statement.
//
// The child is told through DEATH_VAR, "{index}:{test name}": run that test and, of the death
// assertions it reaches, skip the first index - 1 and run the statement of the index-th. It
// says why it ended, when the statement did not end it, through the pipe at the descriptor
// DEATH_FD_VAR names.
#pragma once

#include <string>
#include <string_view>

#include "include/velt/death.h"
#include "src/test_list.h"

namespace velt {

inline constexpr const char* DEATH_VAR = "__VELT_TEST_DEATH";
inline constexpr const char* DEATH_FD_VAR = "__VELT_TEST_DEATH_FD";

// Whether this process was started as the child of a death assertion.
bool is_death_child();
// Runs the test of `tests` that DEATH_VAR names up to its death assertion, and ends the
// process: by the statement, or as the protocol says. Never returns.
[[noreturn]] void run_death_child(TestList tests);

// How a death assertion's child ended, as its failure message tells it, and what it expected.
std::string describe_child_end(const test::ChildEnd& end);
std::string describe_expectation(const test::ExitPredicate& expect);
// The child's standard error as a failure message shows it: whole when short, else its first
// and last `keep` bytes around a line that says how much was left out.
std::string bounded_stderr(std::string_view err, std::size_t keep);

}  // namespace velt
