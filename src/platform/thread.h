// Named threads with a chosen stack size, whose join tells whether the body panicked.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/result.h"

namespace velt::platform {

// The stack size of new threads: VELT_MIN_STACK bytes if set and usable, else 2 MiB. Read
// once, on first use.
std::size_t min_stack();

class Thread {
 public:
  // Starts `body` on a new thread named `name`. Started from a test, the thread belongs to the
  // test as every thread it starts does (platform/thread_hook.h). A panic escaping the body is
  // reported with the panic hook and recorded for join. Fails with the errno of pthread_create
  // (EAGAIN when the thread limit is reached).
  static Result<Thread, int> spawn(std::string name, std::function<void()> body);

  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // detaches a thread that was not joined

  // Waits for the thread; true when its body ended by panicking.
  bool join();
  // Waits for the thread; rethrows on this thread the exception that ended its body.
  void join_rethrow();
  // Lets the thread run on its own. Should its body end by panicking (or have ended so already),
  // `if_panicked` is called with the exception, on that thread (or on this one), as nobody will
  // join it to see it.
  void detach(std::function<void(std::exception_ptr)> if_panicked);

 private:
  struct State;
  explicit Thread(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Names the calling thread `name`, for the kernel (cut to what it keeps) and for panic
// reports; an empty name is shown as "<unnamed>" and gives the kernel `fallback`.
void name_current_thread(std::string_view name, const char* fallback);

// Hardware threads available to this process (its CPU affinity), or none if unknown.
std::size_t available_parallelism();

}  // namespace velt::platform
