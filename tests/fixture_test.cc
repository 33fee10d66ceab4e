// Fixtures: a fresh fixture per test, set up before the body and torn down after it, whatever
// the body did.
#include <velt/test.h>

#include <string>
#include <vector>

namespace {

// Per thread: tests run in parallel, each on a thread of its own.
thread_local std::vector<std::string> events;

struct Counter {
  Counter() { events.push_back("set up"); }
  ~Counter() { events.push_back("torn down"); }
  int count = 0;

 protected:
  int step = 2;  // members the body may use include protected ones
};

}  // namespace

VELT_TEST_F(Counter, fixture::body_sees_a_fresh_fixture) {
  count += step;
  VELT_ASSERT_EQ(count, 2);
  VELT_ASSERT_EQ(events.back(), "set up");
}

VELT_TEST_F(Counter, fixture::attributes_apply, velt::test::should_panic("boom")) {
  VELT_PANIC("boom after {}", count);
}

VELT_TEST_F(Counter, fixture::ignored_fixture_never_set_up, velt::test::ignore) {
  VELT_PANIC("never runs");
}

VELT_TEST(fixture::registered_with_their_attributes) {
  const velt::test::TestTable table = velt::test::registered_tests();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < table.size; ++i) {
    const velt::test::TestEntry& e = *table.entries[i];
    const std::string entry_name = e.name;
    if (entry_name.rfind("fixture::", 0) != 0) continue;
    names.push_back(entry_name);
    VELT_ASSERT_EQ(e.attrs.should_panic, entry_name == "fixture::attributes_apply");
    VELT_ASSERT_EQ(e.attrs.ignore, entry_name == "fixture::ignored_fixture_never_set_up");
    VELT_ASSERT_EQ(std::string(e.file), "tests/fixture_test.cc");
  }
  VELT_ASSERT_EQ(names, (std::vector<std::string>{"fixture::attributes_apply",
                                                  "fixture::body_sees_a_fresh_fixture",
                                                  "fixture::ignored_fixture_never_set_up",
                                                  "fixture::registered_with_their_attributes",
                                                  "fixture::tear_down_runs_when_the_body_fails"}));
}

VELT_TEST(fixture::tear_down_runs_when_the_body_fails) {
  // Run the registered entries directly: set-up, body, tear-down, each once, even when the
  // body panics.
  const velt::test::TestTable table = velt::test::registered_tests();
  for (std::size_t i = 0; i < table.size; ++i) {
    const velt::test::TestEntry& e = *table.entries[i];
    if (std::string(e.name) != "fixture::attributes_apply") continue;
    events.clear();
    try {
      (void)e.test();
    } catch (...) {
      events.push_back("failed");
    }
  }
  VELT_ASSERT_EQ(events, (std::vector<std::string>{"set up", "torn down", "failed"}));
}
