// Non-fatal checks: recorded in order, from the body and from the threads it starts, and turned
// into the test's failure when the body ends.
#include <velt/dynamic.h>
#include <velt/test.h>
#include <velt/thread.h>

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/failure_log.h"
#include "src/platform/capture.h"
#include "tests/support/panic_message.h"

namespace {

namespace detail = velt::test::detail;

// "thread 'x' failed a check at file:1:2:\n" becomes "thread 'x' failed a check:\n", so the
// expected texts do not move with every edit of this file.
std::string without_locations(std::string text) {
  for (std::size_t at = 0; (at = text.find(" failed a check at ", at)) != std::string::npos;) {
    const std::size_t from = at + std::string_view(" failed a check").size();
    text.erase(from, text.find(":\n", from) - from);
    at = from;
  }
  return text;
}

struct Ran {
  velt::test::Outcome outcome;
  std::string stderr_text;
};

// Runs `body` as the harness runs a test body, capturing what it writes.
template <class Body>
Ran run(Body body) {
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  velt::test::Outcome outcome = detail::run_checked(body);
  velt::platform::set_output_capture(previous);
  return {std::move(outcome), without_locations(buffer->contents())};
}

}  // namespace

VELT_TEST(checks::a_body_without_failures_passes_silently) {
  const Ran ran = run(+[] {
    VELT_CHECK(1 + 1 == 2);
    VELT_CHECK_EQ(2, 2);
    VELT_CHECK_NEAR(0.1 + 0.2, 0.3, 1e-9);
  });
  VELT_ASSERT(ran.outcome.ok());
  VELT_ASSERT_EQ(ran.stderr_text, "");
}

VELT_TEST(checks::every_failure_is_reported_in_order_when_the_body_ends) {
  const Ran ran = run(+[] {
    const int n = 3;
    VELT_CHECK(n == 4, "n is {}", n);
    VELT_CHECK_EQ(n, 4);
    VELT_CHECK_LT(n, 3);
    VELT_CHECK_NEAR(n, 3.5, 0.25);
    VELT_CHECK_GE(n, 3);  // holds: not reported
  });
  const std::string thread =
      "thread 'checks::every_failure_is_reported_in_order_when_the_body_ends'";
  const std::string want =
      thread + " failed a check:\ncheck failed: n == 4\nn is 3\n" + thread +
      " failed a check:\ncheck `n == 4` failed\n  left: 3\n right: 4\n" + thread +
      " failed a check:\ncheck `n < 3` failed\n  left: 3\n right: 3\n" + thread +
      " failed a check:\ncheck `|n - 3.5| <= 0.25` failed\n      left: 3\n     "
      "right: 3.5\ndifference: 0.5\n tolerance: 0.25\n";
  VELT_ASSERT_EQ(ran.stderr_text, want);
  VELT_ASSERT(!ran.outcome.ok());
  VELT_ASSERT_EQ(without_locations(ran.outcome.error()) + "\n", want);
}

VELT_TEST(checks::threads_started_by_the_test_record_into_its_log) {
  const Ran ran = run(+[] {
    velt::test::thread worker([] { VELT_CHECK_EQ(1, 2); });
    worker.join();
    VELT_CHECK_NE(5, 5);
  });
  VELT_ASSERT_EQ(ran.stderr_text,
                 "thread '<unnamed>' failed a check:\ncheck `1 == 2` failed\n  left: 1\n right: 2\n"
                 "thread 'checks::threads_started_by_the_test_record_into_its_log' failed a "
                 "check:\ncheck `5 != 5` failed\n  left: 5\n right: 5\n");
}

VELT_TEST(checks::recorded_failures_survive_a_later_panic) {
  std::string text;
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  const std::string message = velt::testing::panic_message([] {
    (void)detail::run_checked(+[] {
      VELT_CHECK(false);
      VELT_ASSERT(false);
    });
  });
  velt::platform::set_output_capture(previous);
  VELT_ASSERT_EQ(message, "assertion failed: false");
  // The panic reports itself first; the check it overtook follows, instead of vanishing.
  const std::string out = without_locations(buffer->contents());
  const std::size_t panic_at = out.find("assertion failed: false");
  const std::size_t check_at = out.find("failed a check:\ncheck failed: false\n");
  VELT_ASSERT_NE(panic_at, std::string::npos, "output {}", out);
  VELT_ASSERT_NE(check_at, std::string::npos, "output {}", out);
  VELT_ASSERT_LT(panic_at, check_at);
}

VELT_TEST(checks::an_error_outcome_comes_before_the_checks) {
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  const velt::test::Outcome outcome = detail::run_checked(+[] {
    VELT_CHECK(false);
    return velt::test::error("bad input");
  });
  velt::platform::set_output_capture(previous);
  VELT_ASSERT_EQ(without_locations(outcome.error()),
                 "bad input\nthread 'checks::an_error_outcome_comes_before_the_checks' failed a "
                 "check:\ncheck failed: false");
}

VELT_TEST(checks::outside_a_test_body_a_check_panics) {
  std::string message;
  // A thread that carries no test's log runs no test body, so nobody would read what it
  // recorded. (Threads a test starts do carry its log; this one lets go of it.)
  std::thread plain([&] {
    velt::set_failure_log(nullptr);
    velt::platform::set_output_capture(std::make_shared<velt::platform::CaptureBuffer>());
    message = velt::testing::panic_message([] { VELT_CHECK_EQ(1, 2, "plain"); });
  });
  plain.join();
  VELT_ASSERT_EQ(message, "check `1 == 2` failed\n  left: 1\n right: 2\nplain");
}

VELT_TEST(checks::the_log_is_the_threads_and_carried_to_new_threads) {
  // The unit test's own body collects; a nested body has a log of its own, and the outer one
  // is back once it ends.
  velt::FailureLogHandle outer = velt::share_failure_log();
  VELT_ASSERT(outer != nullptr);
  (void)detail::run_checked(+[] {
    VELT_ASSERT(velt::current_failure_log() == nullptr);  // none until needed
    velt::FailureLogHandle inner = velt::share_failure_log();
    velt::test::thread t([inner] { VELT_ASSERT(velt::current_failure_log() == inner); });
    t.join();
  });
  VELT_ASSERT(velt::current_failure_log() == outer);
  VELT_ASSERT(outer->recorded().empty());
}

VELT_TEST(checks::tests_built_at_run_time_collect_them_too) {
  velt::test::DynamicTest t("d", [] {
    VELT_CHECK_EQ(1, 2);
    return velt::test::error("and an error");
  });
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  const velt::test::Outcome outcome = t.test();
  velt::platform::set_output_capture(previous);
  // Nothing printed here: the harness prints a dynamic test's failure text itself.
  VELT_ASSERT_EQ(buffer->contents(), "");
  VELT_ASSERT_EQ(without_locations(outcome.error()),
                 "and an error\nthread 'checks::tests_built_at_run_time_collect_them_too' failed "
                 "a check:\ncheck `1 == 2` failed\n  left: 1\n right: 2");
}

namespace {
void throws_range() { throw std::out_of_range("index 9"); }
int returns() { return 1; }
}  // namespace

VELT_TEST(checks::exception_forms_record_one_failure_each_and_the_body_goes_on) {
  const std::string thread =
      "thread "
      "'checks::exception_forms_record_one_failure_each_and_the_body_goes_"
      "on' failed a check:\n";
  const struct {
    const char* name;
    void (*body)();
    std::string want;  // the failure text; empty when the body passes
  } cases[] = {
      {"throws", [] { VELT_CHECK_THROWS(throws_range(), std::out_of_range); }, ""},
      {"throws a base", [] { VELT_CHECK_THROWS(throws_range(), std::exception); }, ""},
      {"throws another type",
       [] { VELT_CHECK_THROWS(throws_range(), std::bad_alloc, "row {}", 1); },
       thread + "check `throws_range()` throws `std::bad_alloc` failed\nit threw "
                "`std::out_of_range`: \"index 9\"\nrow 1"},
      {"throws nothing", [] { VELT_CHECK_THROWS(returns(), std::exception); },
       thread + "check `returns()` throws `std::exception` failed\nit threw nothing"},
      {"with", [] { VELT_CHECK_THROWS_WITH(throws_range(), "dex"); }, ""},
      {"with other text", [] { VELT_CHECK_THROWS_WITH(throw 1.5, "x"); },
       thread + "check `throw 1.5` throws with \"x\" failed\nit threw `double`"},
      {"with nothing", [] { VELT_CHECK_THROWS_WITH(returns(), "x"); },
       thread + "check `returns()` throws with \"x\" failed\nit threw nothing"},
      {"no throw", [] { VELT_CHECK_NO_THROW(returns()); }, ""},
      {"no throw fails",
       [] {
         VELT_CHECK_NO_THROW(throws_range());
         VELT_CHECK_NO_THROW(throw 7);
       },
       thread + "check `throws_range()` does not throw failed\nit threw `std::out_of_range`: " +
           "\"index 9\"\n" + thread + "check `throw 7` does not throw failed\nit threw `int`"},
  };
  // Each body runs inside a wrapper that shows the body went on after the check.
  static void (*body)() = nullptr;
  for (const auto& c : cases) {
    body = c.body;
    const Ran ran = run(+[] {
      body();
      std::printf("went on\n");
    });
    VELT_ASSERT_EQ(without_locations(ran.outcome.ok() ? "" : ran.outcome.error()), c.want,
                   "case {}", c.name);
    VELT_ASSERT(ran.stderr_text.starts_with("went on\n"), "case {}: {}", c.name, ran.stderr_text);
  }
  // A panic inside the expression is the failure that counts: it passes through the check.
  const std::string message = velt::testing::panic_message(
      [] { (void)detail::run_checked(+[] { VELT_CHECK_THROWS(VELT_PANIC("inner"), int); }); });
  VELT_ASSERT_EQ(message, "inner");
}
