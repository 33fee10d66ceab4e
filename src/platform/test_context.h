// What a thread started by a test inherits from it, in one place: the test's name and run (so
// that a crash on the thread names the test), its capture (so that the thread prints into the
// test's output), its share of held output, and what the layers above keep per test (the
// failure log, so that the test sees what the thread records), handed over through a carrier
// they register. The thread hook takes it from the starting thread and gives it to the new one;
// velt::test::thread and every other way of starting a thread go through that hook.
#pragma once

#include <memory>
#include <string>

#include "src/platform/capture.h"
#include "src/platform/held_output.h"
#include "src/platform/running_tests.h"

namespace velt::platform {

// What a test's threads carry of the layers above this one. Each may be null: nothing of that
// kind is carried.
struct TestContextCarrier {
  // On the starting thread: what the new thread should carry (null: nothing).
  std::shared_ptr<void> (*share)() = nullptr;
  // On the new thread: installs what `share` gave, first thing, and null when the thread ends.
  void (*adopt)(std::shared_ptr<void> carried) = nullptr;
  // On the new thread: an exception ended it, described by `message`.
  void (*record_failure)(std::string message) = nullptr;
};

// Sets the carrier; called once, before any test starts a thread.
void set_test_context_carrier(const TestContextCarrier& carrier);

class TestContext {
 public:
  TestContext() = default;

  // What a thread started now from the calling thread inherits: the test it runs or belongs to
  // (if any), its capture while threads inherit captures, and what the carrier shares. May
  // throw std::bad_alloc.
  static TestContext of_this_thread();

  // Nothing to carry: the new thread starts on its own.
  bool empty() const { return test_.empty() && capture_ == nullptr && carried_ == nullptr; }

  // On the new thread, first thing: it belongs to the context's test from here on. The context
  // keeps the test's name, and must live on that thread for as long as it belongs to the test.
  void enter();
  // On that thread, last thing: it belongs to no test any more.
  static void leave();

  // On a thread of a test: an exception ended it, described by `message`; the test fails.
  static void record_failure(std::string message);

 private:
  std::string test_;
  TestRunId run_ = 0;
  CaptureHandle capture_;
  HeldShare held_;
  std::shared_ptr<void> carried_;
};

}  // namespace velt::platform
