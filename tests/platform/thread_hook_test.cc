#include "src/platform/thread_hook.h"

#include <pthread.h>
#include <velt/test.h>
#include <velt/thread.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "src/failure_log.h"
#include "src/platform/capture.h"
#include "src/platform/running_tests.h"
#include "tests/support/capture_inheritance.h"

namespace {

namespace platform = velt::platform;

// Runs `start_threads` as if it were a test body of its own: a fresh capture and failure log,
// both given back afterwards to the test running this. Returns what was printed and recorded.
template <class F>
std::pair<std::string, std::string> as_a_test(F start_threads) {
  platform::install_thread_hook();
  platform::install_output_capture();
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  // Inheritance is on for the whole run (the tests run captured); the switch is shared with
  // the tests running in parallel, so it is left alone.
  platform::CaptureHandle outer_capture = platform::set_output_capture(buffer);
  std::string recorded;
  {
    velt::FailureScope scope;
    start_threads();
    for (const std::string& message : scope.take()) {
      if (!recorded.empty()) recorded += '\n';
      recorded += message;
    }
  }
  platform::set_output_capture(std::move(outer_capture));
  return {buffer->contents(), recorded};
}

}  // namespace

// However a test starts a thread, the thread prints into the test's capture, and what ends it
// by an exception is reported there and recorded for the test.
VELT_TEST(platform::thread_hook::threads_of_a_test_belong_to_it) {
  const struct {
    const char* name;
    void (*start)();
    const char* printed;
    const char* recorded;
  } cases[] = {
    {"std::thread prints", [] { std::thread([] { std::printf("from std::thread\n"); }).join(); },
     "from std::thread\n", ""},
    {"std::thread throws", [] { std::thread([] { throw std::runtime_error("boom"); }).join(); },
     "thread '<unnamed>' panicked:\nboom\n", "a thread started by the test panicked: boom"},
#if defined(__cpp_lib_jthread)  // libc++ 19 keeps it among its experimental parts
    {"std::jthread throws a non-text", [] { std::jthread([] { throw 7; }); },
     "thread '<unnamed>' panicked:\nexception of type `int`\n",
     "a thread started by the test panicked: exception of type `int`"},
#endif
    {"a thread of a thread",
     [] { std::thread([] { std::thread([] { throw std::string("deep"); }).join(); }).join(); },
     "thread '<unnamed>' panicked:\ndeep\n", "a thread started by the test panicked: deep"},
    {"pthread_create itself",
     [] {
       pthread_t id;
       if (::pthread_create(
               &id, nullptr,
               [](void*) -> void* {
                 std::printf("from pthread_create\n");
                 return nullptr;
               },
               nullptr) == 0) {
         ::pthread_join(id, nullptr);
       }
     },
     "from pthread_create\n", ""},
    // The thread of the public API is started through the hook like any other.
    {"velt::test::thread checks",
     [] {
       velt::test::thread([] {
         std::printf("from velt::test::thread\n");
         VELT_CHECK_EQ(1 + 1, 3);
       }).join();
     },
     "from velt::test::thread\n", "CHECK"},
    // std::async keeps an exception for the future, which rethrows it: the thread never sees
    // it end by one.
    {"std::async keeps its exception",
     [] {
       auto f = std::async(std::launch::async, [] { throw std::runtime_error("kept"); });
       try {
         f.get();
       } catch (const std::runtime_error&) {
       }
     },
     "", ""},
  };
  for (const auto& c : cases) {
    const auto [printed, recorded] = as_a_test(c.start);
    // Under --no-capture nothing is inherited, and the threads print to the console.
    if (platform::capture_inheritance()) VELT_ASSERT_EQ(printed, c.printed, "case {}", c.name);
    if (std::string(c.recorded) == "CHECK") {
      VELT_ASSERT(recorded.find("1 + 1 == 3") != std::string::npos, "case {}: {}", c.name,
                  recorded);
    } else {
      VELT_ASSERT_EQ(recorded, c.recorded, "case {}", c.name);
    }
  }
}

// A thread started outside any test is left alone.
VELT_TEST(platform::thread_hook::threads_outside_tests_are_left_alone) {
  std::string seen = "unset";
  std::thread([&] { seen = std::string(platform::test_of_this_thread()); }).join();
  VELT_ASSERT_EQ(seen, "platform::thread_hook::threads_outside_tests_are_left_alone");
  platform::leave_test();
  std::thread([&] { seen = std::string(platform::test_of_this_thread()); }).join();
  platform::enter_test("platform::thread_hook::threads_outside_tests_are_left_alone");
  VELT_ASSERT_EQ(seen, "");
}

// Outside a test, a thread started inside a capture that threads inherit prints into it (a
// benchmark's threads, whether std::thread or velt::test::thread), and belongs to no test.
VELT_TEST(platform::thread_hook::threads_outside_tests_inherit_only_a_capture) {
  velt::testing::ScopedInheritance inherit(true);
  platform::install_output_capture();
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  platform::CaptureHandle outer_capture = platform::set_output_capture(buffer);
  const std::string_view test = platform::full_test_name_of_this_thread();
  platform::leave_test();
  std::string seen = "unset";
  std::thread([&] {
    seen = std::string(platform::test_of_this_thread());
    std::printf("std::thread ");
  }).join();
  velt::test::thread([] { std::printf("velt::test::thread"); }).join();
  platform::enter_test(test);
  platform::set_output_capture(std::move(outer_capture));
  VELT_ASSERT_EQ(seen, "");
  VELT_ASSERT_EQ(buffer->contents(), "std::thread velt::test::thread");
}
