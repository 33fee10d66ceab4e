// Which tests are running, readable from a signal handler or an exit hook. The code that runs a
// test body calls enter_test before the body and leave_test after it, on the body's thread;
// each thread has a slot of its own, claimed on its first test and given back when it ends, so
// that worker threads may run one test after another or just one.
#pragma once

#include <cstddef>
#include <string_view>

namespace velt::platform {

// Marks the calling thread as running the test `name` and gives it the standard streams as a
// test expects them: std::cout, std::cerr and std::clog in a good state with the formatting
// they had when the run began (a test that failed a stream or left it in hexadecimal spoils
// no later test). Also gives the thread an alternate signal stack, so that a fatal-signal
// report can run after a stack overflow, and puts back the signal mask and alternate stack the
// thread had before its first test: a test that blocked SIGSEGV or disabled the stack leaves
// the next test on the thread unreported when it crashes otherwise. `name` must stay valid
// until leave_test.
void enter_test(std::string_view name);
// The calling thread no longer runs a test.
void leave_test();

// What tells one run of a test from another: threads it starts carry it, so that a report
// names the test once, not again as running beside itself. 0: none.
using TestRunId = unsigned long long;
TestRunId test_run_of_this_thread();

// Marks the calling thread, started by the run `run` of the test `name` (a thread of its
// own), as belonging to it: reports of a fatal signal on this thread name that test. `name`
// must stay valid while the thread belongs to it.
void enter_thread_of_test(std::string_view name, TestRunId run);

// Records the formatting of the standard streams that every test starts with. Called on the
// main thread before the run.
void snapshot_standard_streams();

// Async-signal-safe: the test the calling thread runs or belongs to (empty: none). Names
// longer than a slot holds are cut short.
std::string_view test_of_this_thread();
// The same, whole, for code that is not a signal handler.
std::string_view full_test_name_of_this_thread();
// Async-signal-safe: calls `visit` with each test running on some thread (not the threads a
// test started). Names longer than a slot holds are cut short.
void for_each_running_test(void (*visit)(std::string_view name, void* context), void* context);

// Async-signal-safe: whether `address` lies just below the calling thread's stack (in its
// guard area or under it), that is, whether a fault there is a stack overflow.
bool is_stack_overflow_address(const void* address);

class SignalSafeText;
// Async-signal-safe: appends a line "note: test `{name}` was running too" for each running test
// but the calling thread's own (the one it runs, or the one that started it).
void append_other_running_tests(SignalSafeText& text);

}  // namespace velt::platform
