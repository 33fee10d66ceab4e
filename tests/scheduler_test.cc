/*
 * Tests run_tests by handing it lists built from one passing and one failing body, and recording
 * each event the handler receives as a short string. The run helper wraps the tests in a list
 * marked Sorted, turns each event into a word plus a name or a count, and requires the run itself
 * to succeed. opts_with_threads sets only the thread count, and cases change other options
 * afterwards. The tests compare whole event sequences for serial runs, bound how many tests run at
 * once in parallel, check where a fail-fast run ends, check that a failing handler ends the run,
 * and try very large thread counts.
 */
#include "src/scheduler.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/velt/test.h"
#include "src/helpers/overloaded.h"

namespace velt {
namespace {

// Builds a test with a static name and a plain function body; every test here uses passes or fails
// below.
TestDescAndFn make_test(const char* name, TestBodyFn fn) {
  return TestDescAndFn{TestDesc{StaticName{name}}, StaticTest{fn}};
}

// A default Outcome is a success, so the run reports "ok" for it; fails returns an error Outcome,
// which the run reports as "failed".
Outcome passes() { return {}; }
Outcome fails() { return test::error("no"); }

// The events of one run, written compactly: "start a", "ok a", "failed b", "filtered 2"...
std::vector<std::string> run(TestOpts opts, std::vector<TestDescAndFn> tests) {
  // The handler appends here by reference, so the vector holds the events in the order the run
  // delivered them.
  std::vector<std::string> events;
  IoResult<void> r = run_tests(
      opts, TestList{std::move(tests), TestListOrder::Sorted}, [&](TestEvent e) -> IoResult<void> {
        // Each event kind becomes one string: counts for the two filter events, the test name for
        // a start and for a result.
        std::visit(
            Overloaded{
                [&](event::Filtered& f) {
                  events.push_back("filtered " + std::to_string(f.count));
                },
                [&](event::FilteredOut& f) { events.push_back("out " + std::to_string(f.count)); },
                [&](event::Started& s) {
                  events.push_back("start " + std::string(s.desc.name.as_slice()));
                },
                [&](event::Timeout&) { events.push_back("timeout"); },
                [&](event::Result& res) {
                  // A result that is neither Ok nor Ignored is written as "failed".
                  std::string word = std::holds_alternative<Ok>(res.test.result)        ? "ok "
                                     : std::holds_alternative<Ignored>(res.test.result) ? "ignored "
                                                                                        : "failed ";
                  events.push_back(word + std::string(res.test.desc.name.as_slice()));
                }},
            e);
        // Returning success lets the run go on; handler_error_ends_the_run shows what an error
        // return does.
        return {};
      });
  // The handler never fails, so an error here comes from the run itself.
  VELT_ASSERT(r.ok());
  return events;
}

TestOpts opts_with_threads(std::size_t n) {
  TestOpts opts;
  opts.test_threads = n;
  return opts;
}

}  // namespace
}  // namespace velt

// Runs whose events are known one by one: one test at a time, or tests that are not run.
VELT_TEST(scheduler::event_sequences) {
  // adjust runs after the thread count is set; the captureless lambdas in the table convert to
  // this function pointer.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, velt::TestBodyFn>> tests;
    std::size_t threads;
    void (*adjust)(velt::TestOpts&);
    std::vector<std::string> want;
  };
  // The expected lists show FilteredOut before Filtered even for an empty list. They show one
  // start and one result per test with one thread, and a skipped "c" counted once in "out 1".
  const Case cases[] = {
      {"an empty list gives two events", {}, 1, [](velt::TestOpts&) {}, {"out 0", "filtered 0"}},
      {"a serial run reports in order",
       {{"a", velt::passes}, {"b", velt::fails}, {"c", velt::passes}},
       1,
       [](velt::TestOpts& opts) { opts.skip = {"c"}; },
       {"out 1", "filtered 2", "start a", "ok a", "start b", "failed b"}},
      {"tests not run are ignored (--bench without --test)",
       {{"a", velt::fails}},
       2,
       [](velt::TestOpts& opts) { opts.run_tests = false; },
       {"out 0", "filtered 1", "start a", "ignored a"}},
  };
  for (const Case& c : cases) {
    std::vector<velt::TestDescAndFn> tests;
    for (const auto& [name, fn] : c.tests) tests.push_back(velt::make_test(name, fn));
    velt::TestOpts opts = velt::opts_with_threads(c.threads);
    c.adjust(opts);
    VELT_ASSERT(velt::run(opts, std::move(tests)) == c.want, "{}", c.what);
  }
}

// Five passing tests on three threads give the two counts plus five starts and five results, 12
// events in all.
VELT_TEST(scheduler::parallel_run_starts_up_to_the_limit) {
  std::vector<velt::TestDescAndFn> tests;
  for (const char* name : {"t1", "t2", "t3", "t4", "t5"}) {
    tests.push_back(velt::make_test(name, velt::passes));
  }
  std::vector<std::string> events = velt::run(velt::opts_with_threads(3), std::move(tests));
  VELT_ASSERT_EQ(events.size(), 12u);
  // Three starts come before the first result; afterwards every result frees one slot.
  std::size_t started = 0, finished = 0;
  for (const std::string& e : events) {
    if (e.starts_with("start")) ++started;
    if (e.starts_with("ok")) ++finished;
    // Checked after every event, so no prefix of the sequence may have more than three tests
    // started and not finished.
    VELT_ASSERT(started - finished <= 3, "{} running at once", started - finished);
  }
  // Events 0 and 1 are the two counts, so the events at indices 2 and 4 are both starts, taken
  // before any slot is freed.
  VELT_ASSERT_EQ(events[2].substr(0, 5), "start");
  VELT_ASSERT_EQ(events[4].substr(0, 5), "start");
  VELT_ASSERT_EQ(finished, 5u);
}

VELT_TEST(scheduler::fail_fast_stops_after_the_first_failure) {
  // The same expectation holds serially and in parallel.
  for (std::size_t threads : {1u, 2u}) {
    std::vector<velt::TestDescAndFn> tests;
    tests.push_back(velt::make_test("a", velt::fails));
    tests.push_back(velt::make_test("b", velt::passes));
    tests.push_back(velt::make_test("c", velt::passes));
    velt::TestOpts opts = velt::opts_with_threads(threads);
    opts.fail_fast = true;
    std::vector<std::string> events = velt::run(opts, std::move(tests));
    // "a" sorts first and fails, and its result is the last event in both cases, so nothing about
    // b or c is reported after it.
    VELT_ASSERT_EQ(events.back(), "failed a", "with {} threads", threads);
  }
}

// The handler fails on the first Started event, and the run must return that same error and call
// the handler no further.
VELT_TEST(scheduler::handler_error_ends_the_run) {
  std::vector<velt::TestDescAndFn> tests;
  tests.push_back(velt::make_test("a", velt::passes));
  tests.push_back(velt::make_test("b", velt::passes));
  int calls = 0;
  velt::IoResult<void> r = velt::run_tests(
      velt::opts_with_threads(1), velt::TestList{std::move(tests), velt::TestListOrder::Sorted},
      [&](velt::TestEvent e) -> velt::IoResult<void> {
        ++calls;
        if (std::holds_alternative<velt::event::Started>(e)) {
          return velt::Err{velt::IoError{32, "Broken pipe"}};
        }
        return {};
      });
  VELT_ASSERT(!r.ok());
  // The code passes through unchanged from the handler's IoError.
  VELT_ASSERT_EQ(r.error().code, 32);
  VELT_ASSERT_EQ(calls, 3);  // FilteredOut, Filtered, and the failing Started
}

// Any thread count can be asked for, up to the largest 64-bit one: beyond the number of tests
// it acts as that number, with an empty table as with a full one.
VELT_TEST(scheduler::thread_counts_beyond_the_tests) {
  // 2^32 is one past what 32 bits hold, and SIZE_MAX is the largest count; both must behave like a
  // count equal to the number of tests.
  for (std::size_t threads : {std::size_t{4294967296u}, SIZE_MAX}) {
    VELT_ASSERT(velt::run(velt::opts_with_threads(threads), {}) ==
                    (std::vector<std::string>{"out 0", "filtered 0"}),
                "with {} threads", threads);
    std::vector<velt::TestDescAndFn> tests;
    for (const char* name : {"a", "b", "c"}) tests.push_back(velt::make_test(name, velt::passes));
    std::vector<std::string> events = velt::run(velt::opts_with_threads(threads), std::move(tests));
    // With three tests and at least three threads, all three start before any result arrives.
    std::vector<std::string> want = {"out 0", "filtered 3", "start a", "start b", "start c"};
    VELT_ASSERT(std::vector<std::string>(events.begin(), events.begin() + 5) == want,
                "with {} threads", threads);
    // 2 counts + 3 starts + 3 results = 8.
    VELT_ASSERT_EQ(events.size(), 8u, "with {} threads", threads);
  }
}
