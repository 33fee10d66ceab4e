// Context for failures: VELT_INFO and VELT_CAPTURE messages, shown with a failure in their
// scope, formatted only then.
#include "src/context.h"

#include <velt/test.h>

#include <memory>
#include <string>
#include <vector>

#include "src/platform/capture.h"
#include "tests/support/panic_message.h"

namespace {

namespace detail = velt::test::detail;

// Formats the current context as a failure would show it: empty when there are no messages, else a
// context: line and each message indented by two spaces.
std::string context_now() {
  std::string text;
  velt::append_failure_context(text);
  return text;
}

// Counts calls to counted, so a test can tell when message arguments get evaluated; a test that
// reads it resets it first.
int evaluations = 0;
int counted(int v) {
  ++evaluations;
  return v;
}

}  // namespace

VELT_TEST(context::messages_stack_outermost_first_and_leave_with_their_scope) {
  VELT_ASSERT_EQ(context_now(), "");
  int i = 1;
  VELT_INFO("outer {}", i);
  {
    const std::string name = "x";
    VELT_CAPTURE(i, name);
    {
      VELT_INFO("two\nlines");
      // Messages come outermost first; a capture shows name := value with text quoted, and a
      // message with a line end becomes two indented lines.
      VELT_ASSERT_EQ(context_now(),
                     "context:\n  outer 1\n  i := 1\n  name := \"x\"\n  two\n  lines");
    }
    i = 2;  // read when shown, not when written
    VELT_ASSERT_EQ(context_now(), "context:\n  outer 2\n  i := 2\n  name := \"x\"");
  }
  // Leaving the scope removed the capture and the inner message; the outer message still reads i,
  // now 2.
  VELT_ASSERT_EQ(context_now(), "context:\n  outer 2");
}

VELT_TEST(context::nothing_is_formatted_while_nothing_fails) {
  evaluations = 0;
  {
    VELT_INFO("value {}", counted(1));
    VELT_CAPTURE(counted(2));
    VELT_ASSERT_EQ(evaluations, 0);
    (void)context_now();
    // Forcing the context once evaluates each argument exactly once.
    VELT_ASSERT_EQ(evaluations, 2);
  }
  VELT_ASSERT_EQ(context_now(), "");
}

VELT_TEST(context::capture_names_are_split_at_top_level_commas) {
  struct Row {
    const char* names;
    std::size_t index;
    const char* name;
  };
  // Commas inside parentheses, brackets, braces, string and character literals, even after an
  // escaped quote, do not split; names are trimmed of spaces.
  const Row rows[] = {
      {"a", 0, "a"},
      {"a, b", 1, "b"},
      {"f(a, b), c", 0, "f(a, b)"},
      {"f(a, b), c", 1, "c"},
      {"m[{1, 2}],  n ", 1, "n"},
      {"s == \"x, y\", t", 1, "t"},
      {"c == ',', d", 1, "d"},
      {"e == \"\\\", \", g", 1, "g"},
  };
  for (const Row& row : rows) {
    // VELT_CHECK_EQ lets the loop go on after a mismatch, so every bad row is reported with its
    // names.
    VELT_CHECK_EQ(detail::capture_name(row.names, row.index), row.name, "in {}", row.names);
  }
}

VELT_TEST(context::an_assertion_failure_shows_the_context) {
  const std::string message = velt::testing::panic_message([] {
    const int i = 7;
    VELT_INFO("row {}", i);
    VELT_ASSERT_EQ(i, 8);
  });
  VELT_ASSERT_EQ(message, "assertion `i == 8` failed\n  left: 7\n right: 8\ncontext:\n  row 7");
}

VELT_TEST(context::a_failed_check_shows_the_context_of_its_moment) {
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  // Failure output of the checked run goes to buffer until previous is put back below.
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  // The unary plus turns the capture-free lambda into a plain function pointer.
  const velt::test::Outcome outcome = detail::run_checked(+[] {
    for (int i = 0; i < 3; ++i) {
      VELT_CAPTURE(i);
      VELT_CHECK(i != 1);
    }
    VELT_CHECK(false);
  });
  velt::platform::set_output_capture(previous);
  VELT_ASSERT(!outcome.ok());
  const std::string& text = outcome.error();
  VELT_ASSERT(text.find("check failed: i != 1\ncontext:\n  i := 1\n") != std::string::npos, "{}",
              text);
  // The second failure comes after the capture's scope.
  VELT_ASSERT(text.ends_with(":\ncheck failed: false"), "{}", text);
}

VELT_TEST(context::a_message_that_fails_is_shown_as_such) {
  const std::string message = velt::testing::panic_message([] {
    // The immediately called lambda is the message's argument, so it runs only when the outer
    // panic formats the context, and its own panic takes the message's place.
    VELT_INFO("{}", [] {
      VELT_PANIC("inner");
      return 0;
    }());
    VELT_PANIC("outer");
  });
  VELT_ASSERT_EQ(message, "outer\ncontext:\n  (this message failed: inner)");
}
