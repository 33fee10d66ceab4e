#include "src/platform/running_tests.h"

#include <signal.h>
#include <unistd.h>
#include <velt/test.h>

#include <string>
#include <thread>
#include <vector>

#include "src/platform/signal_safe_text.h"

namespace {

namespace platform = velt::platform;

std::vector<std::string> running() {
  std::vector<std::string> names;
  platform::for_each_running_test(
      [](std::string_view name, void* list) {
        static_cast<std::vector<std::string>*>(list)->emplace_back(name);
      },
      &names);
  return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& n : list) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

// Each thread names the test it runs until it leaves it; names longer than a slot are cut.
VELT_TEST(platform::running_tests::each_thread_names_its_test) {
  const std::string own = "platform::running_tests::each_thread_names_its_test";
  VELT_ASSERT_EQ(platform::test_of_this_thread(), own);
  VELT_ASSERT(contains(running(), own));

  const std::string long_name(300, 'n');
  std::string seen_inside, seen_after;
  bool listed = false;
  std::thread([&] {
    platform::enter_test("other::test");
    seen_inside = platform::test_of_this_thread();
    listed = contains(running(), "other::test");
    platform::leave_test();
    seen_after = platform::test_of_this_thread();
    platform::enter_test(long_name);
    seen_inside += "|" + std::string(platform::test_of_this_thread());
    platform::leave_test();
  }).join();
  VELT_ASSERT_EQ(seen_inside, "other::test|" + std::string(256, 'n'));
  VELT_ASSERT(listed);
  VELT_ASSERT_EQ(seen_after, "");
  VELT_ASSERT(!contains(running(), "other::test"));
}

// How entering a test restores the standard streams is shown end to end (faults_streams): here
// the streams are shared with the tests running in parallel.

namespace {

// What append_other_running_tests writes on the calling thread.
std::string other_running_tests_note() {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  platform::SignalSafeText text;
  platform::append_other_running_tests(text);
  text.write_to(fds[1]);
  ::close(fds[1]);
  std::string note;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) note.append(chunk, n);
  ::close(fds[0]);
  return note;
}

}  // namespace

// A thread the test starts belongs to this run of it: a report from there names the test once,
// as the test, and not again among the tests running beside it.
VELT_TEST(platform::running_tests::a_thread_of_a_test_is_not_running_beside_it) {
  const std::string own = "platform::running_tests::a_thread_of_a_test_is_not_running_beside_it";
  const platform::TestRunId run = platform::test_run_of_this_thread();
  VELT_ASSERT(run != 0);
  std::string name, note;
  platform::TestRunId thread_run = 0;
  std::thread([&] {
    name = platform::test_of_this_thread();
    thread_run = platform::test_run_of_this_thread();
    note = other_running_tests_note();
  }).join();
  VELT_ASSERT_EQ(name, own);
  VELT_ASSERT_EQ(thread_run, run);
  VELT_ASSERT(note.find("`" + own + "`") == std::string::npos, "note: {}", note);
  // A test entered again is another run of it.
  std::thread([&] {
    platform::enter_test("other::test");
    thread_run = platform::test_run_of_this_thread();
    platform::leave_test();
  }).join();
  VELT_ASSERT(thread_run != run && thread_run != 0);
}

// A test that blocks signals or turns off the alternate signal stack leaves neither to the next
// test on its thread.
VELT_TEST(platform::running_tests::each_test_starts_with_the_threads_signal_settings) {
  bool blocked_before = true, blocked_after = true, stack_before = false, stack_after = false;
  std::thread([&] {
    platform::enter_test("first::test");
    sigset_t now;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
    blocked_before = sigismember(&now, SIGSEGV) == 1;
    stack_t alt{};
    ::sigaltstack(nullptr, &alt);
    stack_before = (alt.ss_flags & SS_DISABLE) == 0;
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    platform::leave_test();

    platform::enter_test("second::test");
    ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
    blocked_after = sigismember(&now, SIGSEGV) == 1;
    ::sigaltstack(nullptr, &alt);
    stack_after = (alt.ss_flags & SS_DISABLE) == 0;
    platform::leave_test();
  }).join();
  VELT_ASSERT(!blocked_before && !blocked_after);
  VELT_ASSERT(stack_before && stack_after);
}
