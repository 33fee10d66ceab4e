// Threads a test starts belong to that test however they are started (std::thread, std::jthread,
// std::async, pthread_create itself): this module defines pthread_create, which every one of
// them calls, and passes the starting thread's capture and failure log to the new thread. An
// exception that ends such a thread is reported into the test's output and recorded as a
// failure of the test, instead of ending the process; the thread then ends normally.
//
// Threads started by a raw clone(2) system call, and threads of a statically linked program
// (which has no later pthread_create to hand on to), are not reached.
#pragma once

#include <memory>
#include <string>

namespace velt::platform {

// What such a thread carries besides its capture and held output: state kept above this layer
// (the test's failure log), handed over through these functions once they are set. Each may be
// null: nothing of that kind is carried.
struct ThreadCarry {
  // On the starting thread: what the new thread should carry (null: nothing).
  std::shared_ptr<void> (*share)() = nullptr;
  // On the new thread: installs what `share` gave, first thing, and null when the thread ends.
  void (*adopt)(std::shared_ptr<void> carried) = nullptr;
  // On the new thread: an exception ended it, described by `message`.
  void (*record_failure)(std::string message) = nullptr;
};

// Sets what threads of tests carry; called once, before any test starts a thread.
void set_thread_carry(const ThreadCarry& carry);

// Turns the hook on. Also what makes the linker keep this module, and with it the
// pthread_create definition that the C++ runtime's threads go through.
void install_thread_hook();

}  // namespace velt::platform
