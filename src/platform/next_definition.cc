#include "src/platform/next_definition.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <threads.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>

// The C library's own names for two of its functions, under which it still provides them when
// ours replaced the public ones in a statically linked program. `_IO_popen` is exported by the
// shared library too; `__posix_spawn` only by the static one, hence weak: a null address means
// it is not there.
extern "C" FILE* _IO_popen(const char* command, const char* mode);
extern "C" int __posix_spawn(pid_t* pid, const char* path,
                             const posix_spawn_file_actions_t* actions,
                             const posix_spawnattr_t* attributes, char* const argv[],
                             char* const envp[]) __attribute__((weak));

namespace velt::platform {

void* sanitizer_interceptor(const char* name) noexcept {
  constexpr char PREFIX[] = "__interceptor_";
  char symbol[64];
  const std::size_t length = ::strlen(name);
  if (sizeof PREFIX + length > sizeof symbol) return nullptr;
  ::memcpy(symbol, PREFIX, sizeof PREFIX - 1);
  ::memcpy(symbol + sizeof PREFIX - 1, name, length + 1);
  return ::dlsym(RTLD_DEFAULT, symbol);
}

}  // namespace velt::platform

namespace velt::platform::stand_in {
namespace {

struct Routine {
  void* (*routine)(void*);
  void* arg;
};

// A C11 thread returns an int; pthread_exit hands the routine's pointer to pthread_join whole.
int run_routine(void* raw) {
  const Routine r = *static_cast<Routine*>(raw);
  delete static_cast<Routine*>(raw);
  ::pthread_exit(r.routine(r.arg));
}

// The default attributes are the process's: one thread at a time sets them for the thread it
// starts.
std::mutex default_attributes;

}  // namespace

// thrd_create is the one way left to start a thread (it reaches the C library's own start
// function); it takes no attributes, so the stack size asked for is made the default for the
// moment of the start, and a detached thread is detached right after.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg) noexcept {
  auto* start = new (std::nothrow) Routine{routine, arg};
  if (start == nullptr) return EAGAIN;
  int detached = PTHREAD_CREATE_JOINABLE;
  std::size_t stack = 0;
  if (attr != nullptr) {
    ::pthread_attr_getdetachstate(attr, &detached);
    ::pthread_attr_getstacksize(attr, &stack);
  }
  int rc = 0;
  {
    std::lock_guard lock(default_attributes);
    pthread_attr_t before;
    const bool saved = stack != 0 && ::pthread_getattr_default_np(&before) == 0;
    if (saved) {
      pthread_attr_t wanted;
      ::pthread_attr_init(&wanted);
      ::pthread_attr_setstacksize(&wanted, stack);
      ::pthread_setattr_default_np(&wanted);
      ::pthread_attr_destroy(&wanted);
    }
    thrd_t id{};
    rc = ::thrd_create(&id, run_routine, start) == thrd_success ? 0 : EAGAIN;
    if (saved) {
      ::pthread_setattr_default_np(&before);
      ::pthread_attr_destroy(&before);
    }
    if (rc == 0) *thread = id;
  }
  if (rc != 0) {
    delete start;
    return rc;
  }
  if (detached == PTHREAD_CREATE_DETACHED) ::pthread_detach(*thread);
  return 0;
}

// What the C library's system does: the shell runs the command while the caller ignores
// SIGINT and SIGQUIT and holds SIGCHLD back.
int system(const char* command) noexcept {
  if (command == nullptr) return ::access("/bin/sh", X_OK) == 0 ? 1 : 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigset_t child;
  sigset_t old_mask;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &child, &old_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::execl("/bin/sh", "sh", "-c", "--", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  int error = pid < 0 ? errno : 0;
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = errno;
      status = -1;
      break;
    }
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (status == -1) errno = error;
  return status;
}

FILE* popen(const char* command, const char* mode) noexcept { return ::_IO_popen(command, mode); }

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[],
                char* const envp[]) noexcept {
  if (::__posix_spawn == nullptr) return ENOSYS;
  return ::__posix_spawn(pid, path, actions, attributes, argv, envp);
}

// The search of PATH that the C library's posix_spawnp makes, over posix_spawn.
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[],
                 char* const envp[]) noexcept {
  if (file == nullptr || *file == '\0') return ENOENT;
  if (::strchr(file, '/') != nullptr)
    return stand_in::posix_spawn(pid, file, actions, attributes, argv, envp);
  const char* path = ::getenv("PATH");
  if (path == nullptr) path = "/bin:/usr/bin";
  int last = ENOENT;
  for (const char* dir = path;; ++dir) {
    const char* end = ::strchrnul(dir, ':');
    const int dir_length = static_cast<int>(end - dir);
    char candidate[PATH_MAX];
    const int n = dir_length == 0 ? std::snprintf(candidate, sizeof candidate, "./%s", file)
                                  : std::snprintf(candidate, sizeof candidate, "%.*s/%s",
                                                  dir_length, dir, file);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof candidate) {
      const int rc = stand_in::posix_spawn(pid, candidate, actions, attributes, argv, envp);
      if (rc == 0) return 0;
      if (rc != ENOENT && rc != ENOTDIR && rc != EACCES) return rc;
      if (rc == EACCES) last = EACCES;
    }
    if (*end == '\0') break;
    dir = end;
  }
  return last;
}

}  // namespace velt::platform::stand_in
