// pthread_create, defined again: every way of starting a thread (std::thread, std::jthread,
// std::async, velt::test::thread, pthread_create itself) goes through it, so a hook registered
// here sees every thread the program starts but those of a raw clone(2) system call.
#pragma once

#include <pthread.h>

namespace velt::platform::interpose {

using CreateFn = int (*)(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                         void* arg);

// The C library's pthread_create, or in a statically linked program a stand-in that starts
// the thread another way. Resolved on the first call.
CreateFn next_pthread_create() noexcept;

// `start` is called for every later pthread_create, in place of `next`, which it calls to start
// the thread (perhaps with another routine and argument). Registering is also what keeps the
// definition in the program: it lives in a static library, whose files no name reaches drop
// out of the link, and the C++ runtime's threads would go around it.
using StartHook = int (*)(CreateFn next, pthread_t* thread, const pthread_attr_t* attr,
                          void* (*routine)(void*), void* arg) noexcept;
void on_thread_start(StartHook start) noexcept;

}  // namespace velt::platform::interpose
