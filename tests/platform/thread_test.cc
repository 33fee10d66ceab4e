/*
 * Tests the platform thread layer and the velt::test::thread wrapper built on it. run_worker
 * spawns a named platform::Thread whose body first points its own output capture at a fresh
 * buffer, so anything it prints and its panic report land there. join returns whether the body
 * panicked, while join_rethrow throws the body's exception again on the joining thread. Other
 * tests check the stack and kernel name a spawned thread gets, that the wrapper behaves like
 * std::thread, and how a helper thread's failure reaches the test: rethrown at join, or recorded
 * in the failure log once detached.
 */
#include "src/platform/thread.h"

#include <pthread.h>
#include <velt/test.h>
#include <velt/thread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/failure_log.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"
#include "tests/support/capture_inheritance.h"

namespace {

namespace platform = velt::platform;

// Runs `body` on a platform thread named "worker" that prints into a fresh buffer; returns
// whether join saw a panic, and what the thread printed.
std::pair<bool, std::string> run_worker(std::function<void()> body) {
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  // The capture is set inside the new thread, before body runs, because each thread has its own
  // capture. The lambda holds the buffer by shared_ptr, so the buffer stays alive for as long as
  // the thread needs it.
  auto thread = platform::Thread::spawn("worker", [buffer, body = std::move(body)] {
    platform::set_output_capture(buffer);
    body();
  });
  // spawn returns a result that may hold an error, so it is checked before it is dereferenced
  // below.
  if (!thread.ok()) velt::test::panic("spawn failed");
  // join returns true when the body ended by an exception or a panic, and false when it returned
  // normally.
  const bool panicked = thread->join();
  return {panicked, buffer->contents()};
}

}  // namespace

VELT_TEST(thread::join_tells_whether_the_body_panicked) {
  const struct {
    const char* name;
    void (*body)();
    bool panicked;
    const char* report_start;
  } cases[] = {
      {"returns", [] {}, false, ""},
      {"exception", [] { throw std::runtime_error("boom"); }, true,
       "thread 'worker' panicked:\nboom\n"},
      {"velt panic", [] { VELT_PANIC("value {}", 3); }, true, "thread 'worker' panicked at "},
  };
  for (const auto& c : cases) {
    auto [panicked, output] = run_worker(c.body);
    VELT_ASSERT_EQ(panicked, c.panicked, "case {}", c.name);
    // Only the start of the output is compared, because a velt panic's report goes on after
    // "panicked at " with the place it was raised.
    VELT_ASSERT(output.starts_with(c.report_start), "case {}: {}", c.name, output);
    // Every output starts with an empty prefix, so the case that expects no report is also checked
    // for printing nothing at all.
    if (*c.report_start == '\0') VELT_ASSERT_EQ(output, "", "case {}", c.name);
  }
}

VELT_TEST(thread::join_rethrow_carries_the_exception) {
  auto buffer = std::make_shared<platform::CaptureBuffer>();  // keeps the report quiet
  auto thread = platform::Thread::spawn("rethrow", [buffer] {
    platform::set_output_capture(buffer);
    // A thrown std::string, which is no std::exception, shows that join_rethrow passes on the
    // original object whatever its type.
    throw std::string("payload");
  });
  VELT_ASSERT(thread.ok());
  std::string caught;
  try {
    thread->join_rethrow();
  } catch (const std::string& s) {
    caught = s;
  }
  VELT_ASSERT_EQ(caught, "payload");
}

VELT_TEST(thread::stack_and_kernel_name) {
  std::size_t stack = 0;
  char kernel_name[32] = {};
  // The name has 20 characters, but a Linux kernel thread name holds at most 16 bytes with its
  // terminator, so the kernel keeps only "0123456789abcde".
  auto thread = platform::Thread::spawn("0123456789abcdefghij", [&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    pthread_getname_np(pthread_self(), kernel_name, sizeof kernel_name);
  });
  VELT_ASSERT(thread.ok());
  VELT_ASSERT(!thread->join());
  VELT_ASSERT(stack >= platform::min_stack(), "stack {} min {}", stack, platform::min_stack());
  // Without VELT_MIN_STACK the minimum is 2097152 bytes (2 MiB); with the variable set, only the
  // lower bound above is checked.
  if (std::getenv("VELT_MIN_STACK") == nullptr) VELT_ASSERT_EQ(platform::min_stack(), 2097152u);
  VELT_ASSERT_EQ(std::string(kernel_name), "0123456789abcde");
}

VELT_TEST(thread::available_parallelism) {
  VELT_ASSERT(platform::available_parallelism() >= 1);
  VELT_ASSERT_EQ(velt::test::thread::hardware_concurrency(), platform::available_parallelism());
}

// A failed assertion on a helper thread fails the test that joins it.
VELT_TEST(thread::test_thread_join_rethrows_a_panic) {
  // The helper's report goes into this buffer through the inherited capture.
  velt::testing::ScopedInheritance inherit(true);
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  // previous keeps the test's own capture so that it can be put back after the helper has been
  // joined.
  platform::CaptureHandle previous = platform::set_output_capture(buffer);
  std::string message;
  // As with std::thread, the argument 1 is passed to the callable, so the check v == 2 fails on
  // the helper thread.
  velt::test::thread helper([](int v) { VELT_ASSERT_EQ(v, 2); }, 1);
  try {
    // join rethrows the helper's panic as a PanicException whose message holds the assertion text
    // without its location.
    helper.join();
  } catch (const platform::PanicException& e) {
    message = e.message;
  }
  platform::set_output_capture(previous);
  VELT_ASSERT_EQ(message, "assertion `v == 2` failed\n  left: 1\n right: 2");
  VELT_ASSERT(buffer->contents().starts_with("thread '<unnamed>' panicked at "));
  // Even after a join that threw, the thread counts as joined and is no longer joinable.
  VELT_ASSERT(!helper.joinable());
}

VELT_TEST(thread::test_thread_behaves_like_std_thread) {
  velt::test::thread empty;
  VELT_ASSERT(!empty.joinable());
  VELT_ASSERT(empty.get_id() == std::thread::id());

  std::thread::id inside;
  auto owned = std::make_unique<int>(5);  // move-only arguments are passed through
  int got = 0;
  velt::test::thread t(
      [&](std::unique_ptr<int> p) {
        inside = std::this_thread::get_id();
        got = *p;
      },
      std::move(owned));
  const std::thread::id id = t.get_id();
  VELT_ASSERT(id != std::thread::id() && id != std::this_thread::get_id());
  velt::test::thread moved = std::move(t);
  VELT_ASSERT(!t.joinable() && moved.joinable());
  moved.join();
  // The id read from outside before the join matches the one seen inside the running thread.
  VELT_ASSERT(inside == id);
  VELT_ASSERT_EQ(got, 5);

  // Shared, so that the detached thread may outlive this test.
  auto done = std::make_shared<std::atomic<bool>>(false);
  velt::test::thread detached([done] {
    *done = true;
    done->notify_one();
  });
  detached.detach();
  VELT_ASSERT(!detached.joinable());
  // wait(false) blocks while the flag is still false; the store and notify_one wake it, so the
  // test ends only after the detached thread has run.
  done->wait(false);
}

// A helper thread detached before or after it fails cannot be joined to rethrow the failure: it
// is recorded for the test instead, as a plain thread's is.
VELT_TEST(thread::a_detached_test_thread_records_its_panic) {
  velt::testing::ScopedInheritance inherit(true);
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  platform::CaptureHandle previous = platform::set_output_capture(buffer);
  std::vector<std::string> recorded;
  {
    velt::FailureScope scope;
    // ending tells this thread that early has begun to panic, and go holds later back until it has
    // been detached.
    std::atomic<bool> ending{false}, go{false};
    velt::test::thread early([&] {
      ending.store(true);
      VELT_PANIC("before its detach");
    });
    while (!ending.load()) std::this_thread::yield();
    // The 20 ms pause lets early's panic finish before the detach, so this case covers a failure
    // that ended before its thread was detached.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    early.detach();
    velt::test::thread later([&] {
      while (!go.load()) std::this_thread::yield();
      VELT_PANIC("after its detach");
    });
    later.detach();
    go.store(true);
    // Detached threads cannot be joined, so the log is polled every millisecond, for about five
    // seconds at most, until both panics are recorded.
    for (int i = 0; i < 5000 && velt::current_failure_log()->recorded().size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    recorded = scope.take();
  }
  platform::set_output_capture(previous);
  // The two threads may record in either order; after sorting, "after its detach" comes before
  // "before its detach".
  std::sort(recorded.begin(), recorded.end());
  VELT_ASSERT_EQ(recorded, (std::vector<std::string>{
                               "a thread started by the test panicked: after its detach",
                               "a thread started by the test panicked: before its detach"}));
}
