#include "src/platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace velt::platform {
namespace {

struct State {
  std::mutex mutex;
  std::vector<std::function<void()>> callbacks;
  int write_fd = -1;
};

State& state() {
  static auto* s = new State();  // never destroyed: the watcher may run during exit
  return *s;
}

// The signal handler's only work: one byte naming the signal, written to the watcher's pipe
// (write(2) is async-signal-safe; errno is the interrupted code's).
int pipe_write_fd = -1;
extern "C" void on_signal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  (void)!::write(pipe_write_fd, &byte, 1);
  errno = saved;
}

// A descriptor of 3 or above, so that a closed standard stream stays closed.
int above_standard(int fd) {
  if (fd >= 3) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void watch(int read_fd) {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(read_fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return;
  const int signo = byte;
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(state().mutex);
    callbacks = state().callbacks;
  }
  for (const std::function<void()>& callback : callbacks) callback();
  // The default disposition again, so that the signal ends the process as it would have.
  ::signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);  // not reached unless the signal could not end us
}

bool install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int read_fd = above_standard(fds[0]);
  int write_fd = above_standard(fds[1]);
  if (read_fd < 0 || write_fd < 0) return false;
  pipe_write_fd = write_fd;
  try {
    std::thread(watch, read_fd).detach();
  } catch (...) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started us (a background job's SIGINT) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signo, &action, nullptr);
  }
  return true;
}

}  // namespace

void on_termination_signal(std::function<void()> callback) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.write_fd < 0) {
    if (!install()) return;  // without a watcher, the signals keep ending the process as before
    s.write_fd = pipe_write_fd;
  }
  s.callbacks.push_back(std::move(callback));
}

}  // namespace velt::platform
