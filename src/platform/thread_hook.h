// Threads a test starts belong to that test however they are started (velt::test::thread,
// std::thread, std::jthread, std::async, pthread_create itself): this module hooks
// pthread_create (platform/interpose/threads.h), which every one of them calls, and hands the
// starting thread's test context (platform/test_context.h) to the new thread. An exception that
// ends such a thread is reported into the test's output and recorded as a failure of the test,
// instead of ending the process; the thread then ends normally.
//
// Threads started by a raw clone(2) system call are not reached.
#pragma once

namespace velt::platform {

// Turns the hook on. Also what makes the linker keep this module, and with it the
// pthread_create definition that the C++ runtime's threads go through.
void install_thread_hook();

}  // namespace velt::platform
