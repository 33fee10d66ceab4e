// The GoogleTest-compatible comparison and predicate macros, each run in a scratch test state
// whose failures are collected here: whether it fails, fatally or not, and what it says.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compat/gtest/src/test_state.h"
#include "include/velt/test.h"
#include "src/failure_log.h"

namespace {

// Counts copied from the scratch TestState after the body runs, plus the failure texts gathered by
// the FailureScope.
struct Seen {
  int fatal = 0;
  int nonfatal = 0;
  bool skipped = false;
  std::string text;  // every failure's text, one after the other
};

// Installs a fresh TestState so the macros record into it instead of the running test's state,
// then restores the previous state. The FailureScope lives in an inner block so its texts are
// taken before the previous state comes back. Each text is followed by "\n".
Seen observe(const std::function<void()>& body) {
  velt::gtest_compat::TestState state;
  velt::gtest_compat::TestState* previous = velt::gtest_compat::set_test_state(&state);
  Seen seen;
  {
    velt::FailureScope scope;
    body();
    for (const std::string& f : scope.take()) seen.text += f + "\n";
  }
  velt::gtest_compat::set_test_state(previous);
  seen.fatal = state.fatal;
  seen.nonfatal = state.nonfatal;
  seen.skipped = state.skipped;
  return seen;
}

bool is_even(int n) { return n % 2 == 0; }
// Checks a + b + c + d == e. The row with 1, 2, 3, 4, 10 passes since 1+2+3+4 is 10; the row with
// e = 11 fails.
bool sum_is(int a, int b, int c, int d, int e) { return a + b + c + d == e; }
// The streamed reason shows up inside the TRUE failure as "Actual: false (-2 is not positive)".
testing::AssertionResult is_positive(int n) {
  if (n > 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << n << " is not positive";
}
// at and bt receive the argument expressions as text, so with variables a = 2 and b = 3 the
// failure reads "a and b are 2, 3".
testing::AssertionResult both_even(const char* at, const char* bt, int a, int b) {
  if (a % 2 == 0 && b % 2 == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << at << " and " << bt << " are " << a << ", " << b;
}

// fatal and nonfatal are the exact counts the body must leave in the TestState.
struct Row {
  const char* name;
  std::function<void()> body;
  int fatal;
  int nonfatal;
  const char* says;  // a part of the failure text; "" when it passes
};

// Set only when a fatal failure or a skip did not return. Per thread: two tests use it, and
// the harness may run them at the same time.
thread_local bool reached = false;

// A function-local static, so the table is built once, on the first call, and shared by every
// later call.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"EQ passes", [] { EXPECT_EQ(2, 1 + 1); }, 0, 0, ""},
      {"EQ fails", [] { EXPECT_EQ(1, 2); }, 0, 1, "Expected equality of these values:\n  1\n  2"},
      {"EQ shows values",
       [] {
         int x = 3;
         // The named variable gets a "Which is: 3" line but the literal 4 does not, and the
         // streamed "and 5" follows the message.
         EXPECT_EQ(x, 4) << "and " << 5;
       },
       0, 1, "  x\n    Which is: 3\n  4\nand 5"},
      {"a streamed manipulator and Message",
       [] { ASSERT_TRUE(false) << "a" << std::endl
                               << testing::Message("b") << true; }, 1, 0,
       "Expected: true\na\nbtrue"},
      {"an evaluated operand is evaluated once",
       [] {
         int n = 0;
         // The streamed n=1 shows the operand ran exactly once before the message was built. The
         // "Which is: 1" line shows the printed value is that single result.
         EXPECT_EQ(++n, 2) << "n=" << n;
       },
       0, 1, "  ++n\n    Which is: 1\n  2\nn=1"},
      {"NE fails", [] { EXPECT_NE(1, 1); }, 0, 1, "Expected: (1) != (1), actual: 1 vs 1"},
      {"LT fails", [] { EXPECT_LT(2, 1); }, 0, 1, "Expected: (2) < (1), actual: 2 vs 1"},
      {"LE passes on equal", [] { EXPECT_LE(1, 1); }, 0, 0, ""},
      {"GT fails", [] { EXPECT_GT(1, 1); }, 0, 1, "(1) > (1)"},
      {"GE fails", [] { EXPECT_GE(0, 1); }, 0, 1, "(0) >= (1)"},
      {"ASSERT_EQ is fatal and returns",
       [] {
         // Reset first, because the thread_local keeps its value from any earlier body run on this
         // thread.
         reached = false;
         // ASSERT_EQ returns only from this inner lambda. The outer body goes on to EXPECT_FALSE,
         // which passes, so the counts stay at one fatal and no non-fatal failures.
         [] {
           ASSERT_EQ(1, 2);
           reached = true;
         }();
         EXPECT_FALSE(reached);
       },
       1, 0, "Expected equality"},
      {"TRUE fails", [] { EXPECT_TRUE(1 > 2); }, 0, 1,
       "Value of: 1 > 2\n  Actual: false\nExpected: true"},
      {"FALSE fails", [] { ASSERT_FALSE(true); }, 1, 0, "Actual: true\nExpected: false"},
      {"TRUE with AssertionResult", [] { EXPECT_TRUE(is_positive(-2)); }, 0, 1,
       "Actual: false (-2 is not positive)"},
      {"STREQ fails", [] { EXPECT_STREQ("a", "b"); }, 0, 1, "\"a\""},
      {"STREQ passes on equal text in other buffers",
       [] {
         // Two separate arrays, so this passes only if the contents are compared rather than the
         // pointers.
         const char a[] = "x", b[] = "x";
         EXPECT_STREQ(a, b);
       },
       0, 0, ""},
      {"STREQ null", [] { EXPECT_STREQ(nullptr, "a"); }, 0, 1, "NULL"},
      {"STRNE fails", [] { ASSERT_STRNE("a", "a"); }, 1, 0, "!="},
      {"STRCASEEQ passes", [] { EXPECT_STRCASEEQ("AbC", "aBc"); }, 0, 0, ""},
      {"STRCASEEQ fails", [] { EXPECT_STRCASEEQ("a", "b"); }, 0, 1, "Ignoring case"},
      {"STRCASENE fails", [] { EXPECT_STRCASENE("A", "a"); }, 0, 1, "(ignoring case)"},
      {"FLOAT_EQ within 4 ulps", [] { EXPECT_FLOAT_EQ(1.0f, 1.0f + 1e-7f); }, 0, 0, ""},
      {"FLOAT_EQ fails", [] { EXPECT_FLOAT_EQ(1.0f, 1.001f); }, 0, 1, "Expected equality"},
      {"DOUBLE_EQ within 4 ulps", [] { EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3); }, 0, 0, ""},
      {"DOUBLE_EQ fails", [] { ASSERT_DOUBLE_EQ(1.0, 1.0001); }, 1, 0, "Expected equality"},
      {"NEAR passes", [] { EXPECT_NEAR(1.0, 1.2, 0.25); }, 0, 0, ""},
      {"NEAR fails", [] { EXPECT_NEAR(1.0, 1.5, 0.25); }, 0, 1,
       "The difference between 1.0 and 1.5 is 0.5, which exceeds 0.25"},
      {"THROW passes", [] { EXPECT_THROW(throw std::out_of_range("x"), std::logic_error); }, 0, 0,
       ""},
      {"THROW nothing", [] { EXPECT_THROW((void)0, std::exception); }, 0, 1, "it throws nothing"},
      {"THROW other", [] { ASSERT_THROW(throw 1, std::exception); }, 1, 0,
       "throws an exception of type std::exception.\n  Actual: it throws"},
      {"ANY_THROW fails", [] { EXPECT_ANY_THROW((void)0); }, 0, 1, "Actual: it doesn't."},
      {"NO_THROW fails", [] { EXPECT_NO_THROW(throw std::runtime_error("bad")); }, 0, 1,
       "with description \"bad\""},
      {"PRED1 fails", [] { EXPECT_PRED1(is_even, 3); }, 0, 1,
       "is_even(3) evaluates to false, where\n3 evaluates to 3"},
      {"PRED5 passes", [] { EXPECT_PRED5(sum_is, 1, 2, 3, 4, 10); }, 0, 0, ""},
      {"PRED5 fails",
       [] {
         int e = 11;
         // e is a variable so the message shows its name in the call, "sum_is(1, 2, 3, 4, e)".
         ASSERT_PRED5(sum_is, 1, 2, 3, 4, e);
       },
       1, 0, "sum_is(1, 2, 3, 4, e) evaluates to false, where"},
      {"PRED_FORMAT2 fails",
       [] {
         int a = 2, b = 3;
         EXPECT_PRED_FORMAT2(both_even, a, b) << "streamed";
       },
       0, 1, "a and b are 2, 3\nstreamed"},
      {"PRED_FORMAT2 passes", [] { EXPECT_PRED_FORMAT2(both_even, 2, 4); }, 0, 0, ""},
      {"FAIL", [] { FAIL() << "why"; }, 1, 0, "Failed\nwhy"},
      {"ADD_FAILURE", [] { ADD_FAILURE() << "one"; }, 0, 1, "Failed\none"},
      {"ADD_FAILURE_AT", [] { ADD_FAILURE_AT("elsewhere.cc", 12); }, 0, 1,
       "elsewhere.cc:12: Failure"},
      {"SUCCEED", [] { SUCCEED() << "fine"; }, 0, 0, ""},
      {"NO_FATAL_FAILURE fails", [] { EXPECT_NO_FATAL_FAILURE([] { ASSERT_TRUE(false); }()); }, 1,
       1, "doesn't generate new fatal failures"},
      {"SCOPED_TRACE shows",
       [] {
         SCOPED_TRACE("inside");
         // The failure text must contain the trace's "inside", added while the SCOPED_TRACE is in
         // scope.
         ADD_FAILURE();
       },
       0, 1, "inside"},
  };
  return table;
}

VELT_TEST(gtest_compat::macros_fail_as_googletest_does) {
  for (const Row& row : rows()) {
    // Names the row, so a failed check below can be traced to its table entry.
    VELT_INFO("{}", row.name);
    const Seen seen = observe(row.body);
    VELT_CHECK_EQ(seen.fatal, row.fatal);
    VELT_CHECK_EQ(seen.nonfatal, row.nonfatal);
    // An empty says means the body must produce no failure text at all. Otherwise the text must
    // contain says and a ": Failure\n" header.
    if (row.says[0] == '\0') {
      VELT_CHECK_EQ(seen.text, "");
    } else {
      VELT_CHECK(seen.text.find(row.says) != std::string::npos, "text: {}", seen.text);
      VELT_CHECK(seen.text.find(": Failure\n") != std::string::npos, "text: {}", seen.text);
    }
  }
}

// Reads, sets and restores the same flag through three spellings, GTEST_FLAG_GET/SET, GTEST_FLAG
// and the FLAGS_ variable, which shows they all name one variable. The last check shows its
// default is "threadsafe".
VELT_TEST(gtest_compat::flags_read_and_set) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  VELT_CHECK_EQ(testing::GTEST_FLAG(death_test_style), "fast");
  testing::FLAGS_gtest_death_test_style = style;
  VELT_CHECK_EQ(style, "threadsafe");
}

// The skip must stop the body, as the unchanged reached shows. It must set skipped without
// counting as a failure of either kind.
VELT_TEST(gtest_compat::skip_is_noted_and_returns) {
  reached = false;
  const Seen seen = observe([] {
    GTEST_SKIP() << "later";
    reached = true;
  });
  VELT_CHECK(seen.skipped);
  VELT_CHECK(!reached);
  VELT_CHECK_EQ(seen.fatal + seen.nonfatal, 0);
}

VELT_TEST(gtest_compat::values_print_with_print_to_first) {
  // PrintToString quotes std::string values, while Message prints a bool as "true" and a null
  // char* as "(null)".
  VELT_CHECK_EQ(testing::PrintToString(12), "12");
  VELT_CHECK_EQ(testing::PrintToString(std::string("a")), "\"a\"");
  VELT_CHECK_EQ((testing::Message() << 1 << " " << true << " " << 2.5).GetString(), "1 true 2.5");
  const char* null = nullptr;
  VELT_CHECK_EQ((testing::Message() << null).GetString(), "(null)");
}

}  // namespace

namespace custom {
struct Point {
  int x;
};
// Found by argument-dependent lookup in Point's namespace, so PrintToString uses it in place of
// its default printing.
void PrintTo(const Point& p, std::ostream* os) { *os << "Point(" << p.x << ")"; }
}  // namespace custom

VELT_TEST(gtest_compat::print_to_is_found_by_its_namespace) {
  VELT_CHECK_EQ(testing::PrintToString(custom::Point{4}), "Point(4)");
}
