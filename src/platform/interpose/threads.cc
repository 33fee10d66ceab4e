/*
 * Starts every thread through a replaced pthread_create, which resolves the next definition once
 * and passes it to the registered start hook, or calls it directly when none is registered.
 */
#include "src/platform/interpose/threads.h"

#include <atomic>

#include "src/platform/next_definition.h"

namespace velt::platform::interpose {
namespace {

std::atomic<StartHook> start_hook{nullptr};

}  // namespace

CreateFn next_pthread_create() noexcept {
  // A function-local static, so the lookup runs on the first call only and later calls reuse it.
  static const CreateFn next =
      next_definition<CreateFn>("pthread_create", stand_in::pthread_create);
  return next;
}

void on_thread_start(StartHook start) noexcept {
  start_hook.store(start, std::memory_order_release);
}

}  // namespace velt::platform::interpose

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) noexcept {
  using namespace velt::platform::interpose;
  const CreateFn next = next_pthread_create();
  // Acquire pairs with the release store in on_thread_start.
  if (const StartHook start = start_hook.load(std::memory_order_acquire)) {
    return start(next, thread, attr, routine, arg);
  }
  return next(thread, attr, routine, arg);
}
