// Death tests (include/velt/death.h): the assertion's half in the test as it normally runs,
// which starts a fresh copy of this executable and judges how it ended, and the child's half,
// which runs the same test up to that one assertion and runs its statement.
//
// The child is told through DEATH_VAR, "{index}:{test name}": run that test and, of the death
// assertions it reaches, skip the first index - 1 and run the statement of the index-th. It
// says why it ended, when the statement did not end it, through the pipe at the descriptor
// DEATH_FD_VAR names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "include/velt/death.h"
#include "src/test_list.h"

namespace velt {

inline constexpr const char* DEATH_VAR = "__VELT_TEST_DEATH";
inline constexpr const char* DEATH_FD_VAR = "__VELT_TEST_DEATH_FD";

namespace death {
// The descriptor the child finds its report pipe at, and the words it writes there when the
// statement did not end it. A child ended by the statement writes nothing.
inline constexpr int DEATH_FD = 3;
inline constexpr std::string_view RETURNED = "returned";
inline constexpr std::string_view THREW = "threw";
inline constexpr std::string_view UNREACHED = "unreached";
inline constexpr std::string_view NO_TEST = "no test";
// The child's exit status when it ends for one of those reasons: the word is what counts, as a
// statement may exit with any status.
inline constexpr int NOT_DIED_STATUS = 86;
// Of the child's standard error, as much is kept to match the expression against, and as much
// of that is shown in a failure.
inline constexpr std::size_t KEPT_HEAD = 32 * 1024;
inline constexpr std::size_t KEPT_TAIL = 32 * 1024;
inline constexpr std::size_t SHOWN = 2 * 1024;
}  // namespace death

// The index of the death assertion the calling thread reached last (counted from 1 in each
// run of its test), for the check that follows it.
unsigned last_death_step();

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
