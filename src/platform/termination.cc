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

int wake_write = -1;  // the self-pipe's write end, non-blocking
int wake_read = -1;
std::atomic<bool> signalled{false};

void on_signal(int sig) {
  const int saved = errno;
  if (signalled.exchange(true)) {
    // Asked again while the callbacks run: the user does not want to wait for them.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  } else {
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(wake_write, &byte, 1);
  }
  errno = saved;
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
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached unless the signal could not end the process
}

void install_termination_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wake_read = above_standard_streams(fds[0]);
    wake_write = above_standard_streams(fds[1]);
    if (wake_read < 0 || wake_write < 0) return;
    ::fcntl(wake_write, F_SETFL, ::fcntl(wake_write, F_GETFL) | O_NONBLOCK);

    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return;
    ::pthread_attr_setstacksize(&attr, WATCHER_STACK);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t watcher;
    const int rc = ::pthread_create(&watcher, &attr, watch, nullptr);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return;  // no watcher: the signals keep their default course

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

}  // namespace

void on_termination_signal(std::function<void()> callback) {
  {
    std::lock_guard lock(callbacks().mutex);
    callbacks().list.push_back(std::move(callback));
  }
  install_termination_handlers();
}

}  // namespace velt::platform
