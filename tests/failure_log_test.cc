#include "src/failure_log.h"

#include <velt/test.h>

#include <string>
#include <vector>

// Once its test's body has ended, a log takes nothing more: what a thread records then is the
// caller's to report as a late failure, not left where nobody reads it.
VELT_TEST(failure_log::a_closed_log_takes_nothing_more) {
  velt::FailureLog log("some::test");
  std::string first = "first", second = "second", late = "late";
  VELT_ASSERT(log.record(first));
  VELT_ASSERT(log.record(second));
  VELT_ASSERT_EQ(log.recorded(), (std::vector<std::string>{"first", "second"}));
  VELT_ASSERT_EQ(log.take_and_close(), (std::vector<std::string>{"first", "second"}));
  VELT_ASSERT(!log.record(late));
  VELT_ASSERT_EQ(late, "late");  // left to the caller
  VELT_ASSERT(log.recorded().empty());
  VELT_ASSERT_EQ(log.test(), "some::test");
}

// A body's scope closes its log when it takes what was recorded, and the log carries the name of
// the test that made it.
VELT_TEST(failure_log::a_scope_closes_its_log_when_it_takes) {
  velt::FailureLogHandle log;
  {
    velt::FailureScope scope;
    log = velt::share_failure_log();
    VELT_ASSERT(log != nullptr);
    std::string recorded = "recorded";
    VELT_ASSERT(log->record(recorded));
    VELT_ASSERT_EQ(scope.take(), std::vector<std::string>{"recorded"});
  }
  std::string late = "late";
  VELT_ASSERT(!log->record(late));
  VELT_ASSERT_EQ(log->test(), "failure_log::a_scope_closes_its_log_when_it_takes");
}
