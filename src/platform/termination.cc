#include "src/platform/termination.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "src/platform/file.h"

namespace velt::platform {
namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM};
// The callbacks may write a report file: more than a test thread's minimum stack.
constexpr std::size_t WATCHER_STACK = 512 * 1024;

struct Callbacks {
  std::mutex mutex;
  std::vector<std::function<void()>> list;
};
Callbacks& callbacks() {
  static Callbacks* const c = new Callbacks;  // used until the process ends
  return *c;
}

// Set once the watcher runs: from then on the handler hands the signal to it.
std::atomic<int> wake_write{-1};  // the self-pipe's write end, non-blocking
int wake_read = -1;
std::atomic<bool> signalled{false};

// Registered once and read from a signal handler: a fixed array needs no lock.
constexpr int MAX_SAFE = 4;
std::atomic<void (*)() noexcept> safe_fns[MAX_SAFE] = {};

void run_safe_fns() {
  for (const std::atomic<void (*)() noexcept>& f : safe_fns) {
    if (auto* fn = f.load(std::memory_order_acquire)) fn();
  }
}

void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

void on_signal(int sig) {
  const int saved = errno;
  if (signalled.exchange(true)) {
    // Asked again while the callbacks run: the user does not want to wait for them.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  } else if (const int fd = wake_write.load(std::memory_order_acquire); fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(fd, &byte, 1);
  } else {
    run_safe_fns();
    end_by(sig);  // on return from the handler
  }
  errno = saved;
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : TERMINATION_SIGNALS) {
      // A signal ignored by whoever started us (nohup, a shell's background job) stays ignored.
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

void* watch(void*) {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(wake_read, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return nullptr;
  const int sig = byte;
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(callbacks().mutex);
    run = callbacks().list;
  }
  for (const std::function<void()>& callback : run) {
    try {
      callback();
    } catch (...) {
      // The process ends by the signal whatever a callback does.
    }
  }
  run_safe_fns();
  end_by(sig);
  ::_exit(128 + sig);  // not reached unless the signal could not end the process
}

void install_termination_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wake_read = above_standard_streams(fds[0]);
    const int write_end = above_standard_streams(fds[1]);
    if (wake_read < 0 || write_end < 0) return;
    ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);

    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    ::pthread_attr_setstacksize(&attr, WATCHER_STACK);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t watcher;
    const int rc = ::pthread_create(&watcher, &attr, watch, nullptr);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return;  // no watcher: the signals keep their default course
    wake_write.store(write_end, std::memory_order_release);
    install_handlers();
  });
}

}  // namespace

void on_termination_signal(std::function<void()> callback) {
  {
    std::lock_guard lock(callbacks().mutex);
    callbacks().list.push_back(std::move(callback));
  }
  install_termination_handlers();
}

void on_termination_signal_safe(void (*fn)() noexcept) {
  for (std::atomic<void (*)() noexcept>& f : safe_fns) {
    void (*expected)() noexcept = nullptr;
    if (f.load() == fn) break;
    if (f.compare_exchange_strong(expected, fn)) break;
  }
  install_handlers();
}

}  // namespace velt::platform
