#include <pthread.h>
#include <signal.h>
#include <velt/test.h>

#include <thread>

#include "src/platform/interpose/signals.h"
#include "src/platform/interpose/threads.h"

namespace {

namespace interpose = velt::platform::interpose;

// The override is in the program and tells a change of the stack from a look at it; asking
// forgets the change.
VELT_TEST(platform::interpose::sigaltstack_tells_a_change_once) {
  bool after_look = true, after_set = false, asked_again = true;
  std::thread([&] {
    (void)interpose::take_signal_stack_change();
    stack_t current{};
    ::sigaltstack(nullptr, &current);
    after_look = interpose::take_signal_stack_change();
    ::sigaltstack(&current, nullptr);  // the same stack again: still a change made
    after_set = interpose::take_signal_stack_change();
    asked_again = interpose::take_signal_stack_change();
  }).join();
  VELT_ASSERT(!after_look);
  VELT_ASSERT(after_set);
  VELT_ASSERT(!asked_again);
}

// The definition found is the C library's, never the override itself, which would call itself
// for good.
VELT_TEST(platform::interpose::the_next_pthread_create_is_not_ours) {
  const interpose::CreateFn next = interpose::next_pthread_create();
  VELT_ASSERT(next != nullptr);
  VELT_ASSERT(next != &::pthread_create);
}

}  // namespace
