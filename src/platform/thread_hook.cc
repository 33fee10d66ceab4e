#include "src/platform/thread_hook.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "src/platform/interpose/threads.h"
#include "src/platform/panic.h"
#include "src/platform/running_tests.h"
#include "src/platform/test_context.h"

namespace velt::platform {
namespace {

// What the new thread takes over from the thread that started it.
struct Start {
  void* (*routine)(void*);
  void* arg;
  TestContext context;
};

void* run_thread_of_test(void* raw) {
  Start* start = static_cast<Start*>(raw);
  void* (*const routine)(void*) = start->routine;
  void* const arg = start->arg;
  // Kept for as long as the thread belongs to the test.
  TestContext context = std::move(start->context);
  delete start;
  context.enter();

  void* result = nullptr;
  try {
    result = routine(arg);
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // pthread_exit and cancellation unwind through here and must not stop.
    leave_test();
    throw;
#endif
  } catch (...) {
#if !defined(__GLIBCXX__)
    // libc++abi gives forced unwinding no C++ type: it is caught as a foreign exception.
    if (abi::__cxa_current_exception_type() == nullptr) {
      leave_test();
      throw;
    }
#endif
    const PanicPayload payload = current_payload();
    report_caught(payload, nullptr);  // into the test's output, naming this thread
    // In abort mode the report has locked the output streams for good: nothing may follow.
    if (panic_aborts()) std::abort();
    TestContext::record_failure("a thread started by the test panicked: " +
                                (payload.kind == PanicPayload::Other
                                     ? "exception of type `" + payload.type_name + "`"
                                     : payload.text));
  }
  TestContext::leave();
  return result;
}

// Every pthread_create once the hook is on. Only threads started from a test (or inside its
// capture) are taken over; the harness's own go straight through.
int start_thread(interpose::CreateFn next, pthread_t* thread, const pthread_attr_t* attr,
                 void* (*routine)(void*), void* arg) noexcept {
  TestContext context;
  try {
    context = TestContext::of_this_thread();
  } catch (...) {
    return EAGAIN;
  }
  if (context.empty()) return next(thread, attr, routine, arg);
  Start* start = new (std::nothrow) Start{routine, arg, std::move(context)};
  if (start == nullptr) return EAGAIN;
  const int rc = next(thread, attr, run_thread_of_test, start);
  if (rc != 0) delete start;
  return rc;
}

}  // namespace

void install_thread_hook() {
  (void)interpose::next_pthread_create();  // resolved now rather than on a thread short of stack
  interpose::on_thread_start(start_thread);
}

}  // namespace velt::platform
