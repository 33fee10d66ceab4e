// Death assertions: what each expectation accepts and how it and a child's end are told, how
// much of a long standard error a failure shows, and whole assertions run from this program.
#include "src/death.h"

#include <velt/death.h>
#include <velt/test.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "src/platform/running_tests.h"
#include "tests/support/panic_message.h"

namespace {

using velt::test::ChildEnd;
using velt::test::ExitPredicate;
using velt::testing::panic_message;

const ExitPredicate ANY_DEATH(ExitPredicate::Kind::AnyDeath, 0);

}  // namespace

VELT_TEST(death::expectations) {
  const struct {
    ExitPredicate expect;
    ChildEnd end;
    bool accepted;
  } cases[] = {
      {ANY_DEATH, {false, 0}, false},
      {ANY_DEATH, {false, 1}, true},
      {ANY_DEATH, {false, 255}, true},
      {ANY_DEATH, {true, SIGABRT}, true},
      {ANY_DEATH, {true, SIGKILL}, true},
      {velt::test::exited_with(3), {false, 3}, true},
      {velt::test::exited_with(3), {false, 4}, false},
      {velt::test::exited_with(0), {false, 0}, true},
      // A signal's number is no exit status, and the other way round.
      {velt::test::exited_with(6), {true, 6}, false},
      {velt::test::killed_by(SIGSEGV), {true, SIGSEGV}, true},
      {velt::test::killed_by(SIGSEGV), {true, SIGABRT}, false},
      {velt::test::killed_by(SIGSEGV), {false, SIGSEGV}, false},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(c.expect(c.end), c.accepted, "{} against {}",
                   velt::describe_expectation(c.expect), velt::describe_child_end(c.end));
  }
}

VELT_TEST(death::descriptions) {
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {velt::describe_expectation(ANY_DEATH),
       "killed by a signal or exited with a status other than 0"},
      {velt::describe_expectation(velt::test::exited_with(3)), "exited with status 3"},
      {velt::describe_expectation(velt::test::killed_by(SIGKILL)), "killed by signal 9 (SIGKILL)"},
      {velt::describe_child_end({false, 0}), "exited with status 0"},
      {velt::describe_child_end({true, SIGSEGV}), "killed by signal 11 (SIGSEGV)"},
      // A number the system has no name for is shown bare.
      {velt::describe_child_end({true, 200}), "killed by signal 200"},
  };
  for (const auto& c : cases) VELT_ASSERT_EQ(c.got, c.want);
}

VELT_TEST(death::bounded_stderr) {
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "line " + std::to_string(i) + "\n";  // 7 bytes each
  const struct {
    std::string err;
    std::size_t keep;
    const char* want;
  } cases[] = {
      {"", 4, ""},
      {"short\n", 100, "short\n"},
      {lines, 35, lines.c_str()},  // exactly twice what is kept: whole
      // The kept ends are cut back to whole lines.
      {lines, 10, "line 0\n[56 bytes left out]\nline 9\n"},
      {lines, 14, "line 0\nline 1\n[42 bytes left out]\nline 8\nline 9\n"},
      // Without line ends, the bytes as they are.
      {std::string(30, 'x'), 5, "xxxxx\n[20 bytes left out]\nxxxxx"},
      // Invalid UTF-8 is shown as replacement characters.
      {"bad \xff byte\n", 100, "bad \xef\xbf\xbd byte\n"},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(velt::bounded_stderr(c.err, c.keep), c.want, "keep {}", c.keep);
  }
}

// The assertions themselves, from this program: each starts a copy of it that runs this test
// up to the one assertion.
VELT_TEST(death::assertions_in_this_program) {
  VELT_ASSERT_DEATH(
      {
        std::fputs("dying now\n", stderr);
        std::abort();
      },
      "^dying now\n$");
  VELT_ASSERT_EXIT(std::exit(5), velt::test::exited_with(5), "");
  VELT_ASSERT_EXIT(std::raise(SIGTERM), velt::test::killed_by(SIGTERM), "");
  // Counted like the others: the last assertion's child still finds its own.
  VELT_ASSERT_EXIT(std::exit(6), velt::test::exited_with(6), "");
}

// The failure, as the test's panic. In the child the assertion is the one it runs, so nothing
// after it runs there.
VELT_TEST(death::failure_message) {
  const std::string message =
      panic_message([] { VELT_ASSERT_EXIT(std::exit(1), velt::test::exited_with(2), "x\n"); });
  VELT_ASSERT_EQ(message,
                 "death assertion failed: std::exit(1)\n"
                 "expected: exited with status 2, with standard error matching \"x\\n\"\n"
                 "  actual: exited with status 1\n"
                 "  stderr: (empty)");
}

// Outside a test there is no test for a child to run.
VELT_TEST(death::outside_a_test) {
  std::string message;
  std::thread([&] {
    velt::platform::leave_test();  // a thread of the test no more
    message = panic_message([] { VELT_ASSERT_DEATH(std::abort(), ""); });
  }).join();
  VELT_ASSERT_EQ(message,
                 "death assertion failed: std::abort()\n"
                 "expected: killed by a signal or exited with a status other than 0, with "
                 "standard error matching \"\"\n"
                 "  actual: not run: a death assertion runs its statement in a copy of the "
                 "test, and this code runs in no test");
}
