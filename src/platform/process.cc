#include "src/platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares
#include <ctime>   // rather than <time.h>, whose name src/time.h shares
#include <mutex>
#include <set>
#include <span>

#include "src/helpers/utf8.h"
#include "src/platform/capture.h"
#include "src/platform/file.h"
#include "src/platform/held_output.h"
#include "src/platform/panic.h"

extern char** environ;  // declared by <unistd.h> only with _GNU_SOURCE

namespace velt::platform {
namespace {

int saved_argc = 0;
char** saved_argv = nullptr;

// glibc calls the functions of .init_array with main's argc, argv and envp before any
// constructor of the program runs, so the arguments are known without main's help. Living
// in the same object as args(), the entry is linked exactly when args() is.
void save_args(int argc, char** argv, char**) {
  saved_argc = argc;
  saved_argv = argv;
}
[[gnu::section(".init_array"), gnu::used]] void (*const save_args_entry)(int, char**,
                                                                         char**) = &save_args;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// A file descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Close-on-exec, so that a child started meanwhile by another thread does not keep a copy of
// the write end, which would hold our read open until that unrelated child ends.
IoResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{last_os_error()};
  Pipe pipe{Fd(above_standard_streams(fds[0])), Fd(above_standard_streams(fds[1]))};
  if (!pipe.read.open() || !pipe.write.open()) return Err{last_os_error()};
  return pipe;
}

// Owners of the spawn attributes, which must be destroyed however we leave.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};
struct SpawnAttrs {
  posix_spawnattr_t attrs;
  SpawnAttrs() { ::posix_spawnattr_init(&attrs); }
  ~SpawnAttrs() { ::posix_spawnattr_destroy(&attrs); }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
};

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// NAME=VALUE entries: ours, less the removed and replaced names, then the set ones.
std::vector<std::string> child_environment(const ChildCommand& command) {
  const auto dropped = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& n : command.env_remove) {
      if (name == n) return true;
    }
    for (const auto& [n, value] : command.env_set) {
      if (name == n) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!dropped(*e)) env.emplace_back(*e);
  }
  for (const auto& [name, value] : command.env_set) env.push_back(name + '=' + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> list;
  list.reserve(strings.size() + 1);
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// A pipe we read from, and where what it brings goes.
struct Collected {
  Fd fd;
  CaptureBuffer* sink = nullptr;
};

// Appends what `in.fd` holds now, without waiting for more; closes it at its end.
IoResult<void> read_available(Collected& in) {
  const int fd = in.fd.get();
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return Err{last_os_error()};
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      in.sink->append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      in.fd.reset();
      return {};
    } else if (errno == EAGAIN) {
      return {};
    } else if (errno != EINTR) {
      return Err{last_os_error()};
    }
  }
}

// Reads the pipes until all are at their end, whichever the child fills first. Once the
// child has ended (`ended` turns readable), what is left in the pipes is taken without
// waiting for their end: a process the child left running may hold them open for as long as
// it lives. Pipes that are not open are skipped.
IoResult<void> drain(std::span<Collected> pipes, const Fd& ended) {
  constexpr std::size_t MAX_PIPES = 3;
  if (pipes.size() > MAX_PIPES) return Err{io_error_from_code(EINVAL)};
  const auto any_open = [&] {
    return std::any_of(pipes.begin(), pipes.end(), [](const Collected& c) { return c.fd.open(); });
  };
  char buf[16384];
  while (any_open()) {
    pollfd polled[MAX_PIPES + 1];
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      polled[i] = pollfd{pipes[i].fd.get(), POLLIN, 0};  // -1: skipped
    }
    polled[pipes.size()] = pollfd{ended.get(), POLLIN, 0};
    if (::poll(polled, pipes.size() + 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Err{last_os_error()};
    }
    if (polled[pipes.size()].revents != 0) {
      for (Collected& c : pipes) {
        if (c.fd.open()) VELT_TRY(read_available(c));
      }
      return {};
    }
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      if (polled[i].revents == 0) continue;
      const ssize_t n = ::read(pipes[i].fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Err{last_os_error()};
      }
      if (n == 0) {
        pipes[i].fd.reset();  // the child closed it, usually by ending
      } else {
        pipes[i].sink->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  return {};
}

IoResult<ChildStatus> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Err{last_os_error()};
  }
  if (WIFSIGNALED(status)) return ChildStatus{true, WTERMSIG(status)};
  return ChildStatus{false, WEXITSTATUS(status)};
}

// The process groups of the children being waited for.
struct RunningChildren {
  std::mutex mutex;
  std::set<pid_t> groups;
};
RunningChildren& running_children() {
  static RunningChildren* const r = new RunningChildren;  // used until the process ends
  return *r;
}

}  // namespace

void kill_running_children() {
  std::lock_guard lock(running_children().mutex);
  for (pid_t group : running_children().groups) ::kill(-group, SIGKILL);
}

std::optional<int> take_report_fd(const char* var) {
  const char* value = ::getenv(var);
  std::optional<int> fd;
  if (value != nullptr) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (errno == 0 && end != value && *end == '\0' && n > STDERR_FILENO && n <= INT_MAX &&
        ::fcntl(static_cast<int>(n), F_SETFD, FD_CLOEXEC) == 0) {
      fd = static_cast<int>(n);
    }
  }
  ::unsetenv(var);
  return fd;
}

void die_with_parent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); }

std::optional<std::string_view> invoked_path() {
  if (saved_argc <= 0 || saved_argv == nullptr || saved_argv[0] == nullptr ||
      saved_argv[0][0] == '\0') {
    return std::nullopt;
  }
  return std::string_view(saved_argv[0]);
}

IoResult<ChildOutput> run_child(const ChildCommand& command) {
  // Text with a NUL cannot be passed to exec; it would be cut short silently.
  bool bad = has_nul(command.program) || has_nul(command.arg0);
  for (const std::string& a : command.args) bad = bad || has_nul(a);
  for (const auto& [name, value] : command.env_set) {
    bad = bad || has_nul(name) || has_nul(value) || name.find('=') != std::string::npos;
  }
  if (bad) return Err{io_error_from_code(EINVAL)};

  std::vector<std::string> argv_strings;
  argv_strings.reserve(command.args.size() + 1);
  argv_strings.push_back(command.arg0);
  argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_strings = child_environment(command);
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(env_strings);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  Pipe out, err, report;
  if (!command.inherit_output) {
    IoResult<Pipe> out_pipe = make_pipe();
    if (!out_pipe) return Err{std::move(out_pipe).error()};
    IoResult<Pipe> err_pipe = make_pipe();
    if (!err_pipe) return Err{std::move(err_pipe).error()};
    out = std::move(*out_pipe);
    err = std::move(*err_pipe);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    ::posix_spawn_file_actions_adddup2(&actions.actions, out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions.actions, err.write.get(), STDERR_FILENO);
  }
  if (command.report_fd > STDERR_FILENO) {
    IoResult<Pipe> report_pipe = make_pipe();
    if (!report_pipe) return Err{std::move(report_pipe).error()};
    report = std::move(*report_pipe);
    // A write end numbered `report_fd` itself would keep its close-on-exec (dup2 onto itself
    // changes nothing): it is moved above that number first.
    if (report.write.get() <= command.report_fd) {
      report.write = Fd(::fcntl(report.write.get(), F_DUPFD_CLOEXEC, command.report_fd + 1));
      if (!report.write.open()) return Err{last_os_error()};
    }
    ::posix_spawn_file_actions_adddup2(&actions.actions, report.write.get(), command.report_fd);
  }

  // The child starts with no signal blocked and SIGPIPE back at its default, whatever this
  // thread blocks and whatever this process ignores.
  SpawnAttrs attrs;
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attrs.attrs, &none);
  ::posix_spawnattr_setsigdefault(&attrs.attrs, &pipe_only);
  // A process group of its own (its id is the child's), which everything it starts joins.
  ::posix_spawnattr_setpgroup(&attrs.attrs, 0);
  ::posix_spawnattr_setflags(
      &attrs.attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  {
    // Registered under the lock that kill_running_children takes, so that a child started
    // while the harness is being ended is not missed.
    std::lock_guard lock(running_children().mutex);
    const int rc = ::posix_spawn(&pid, command.program.c_str(), &actions.actions, &attrs.attrs,
                                 argv.data(), envp.data());
    if (rc != 0) return Err{io_error_from_code(rc)};
    running_children().groups.insert(pid);
  }

  ChildOutput output;
  IoResult<void> drained;
  if (out.read.open() || report.read.open()) {
    // Our copies of the write ends must go, or the reads below never see the end.
    out.write.reset();
    err.write.reset();
    report.write.reset();
    CaptureBuffer out_sink(command.keep_head, command.keep_tail);
    CaptureBuffer err_sink(command.keep_head, command.keep_tail);
    CaptureBuffer report_sink(REPORT_LIMIT, 0);
    Collected pipes[] = {{std::move(out.read), &out_sink},
                         {std::move(err.read), &err_sink},
                         {std::move(report.read), &report_sink}};
    // The read ends close when `drain` returns, also on an error, so that a child still
    // writing gets EPIPE instead of blocking while we wait for it below.
    // Without a pidfd (kernels before 5.3) the pipes are read to their end.
    const Fd ended(above_standard_streams(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))));
    drained = drain(pipes, ended);
    for (Collected& c : pipes) c.fd.reset();
    output.out = out_sink.take();
    output.err = err_sink.take();
    output.report = report_sink.take();
  }
  IoResult<ChildStatus> status = wait_for(pid);  // reaped whatever happened above
  {
    std::lock_guard lock(running_children().mutex);
    running_children().groups.erase(pid);
  }
  if (!drained) return Err{std::move(drained).error()};
  if (!status) return Err{std::move(status).error()};
  output.status = *status;
  return output;
}

void abort_without_core() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::abort();
}

std::vector<std::string> args() {
  std::vector<std::string> list;
  if (saved_argc <= 0 || saved_argv == nullptr) return list;
  list.reserve(static_cast<std::size_t>(saved_argc));
  for (int i = 0; i < saved_argc && saved_argv[i] != nullptr; ++i) {
    std::string arg = saved_argv[i];
    if (!is_valid_utf8(arg)) {
      raise_panic("process argument is not valid UTF-8: " + utf8_lossy(arg));
    }
    list.push_back(std::move(arg));
  }
  return list;
}

std::optional<std::string> env_var(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool env_present(const char* name) { return ::getenv(name) != nullptr; }

bool is_valid_utf8(std::string_view s) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8::valid_length(s, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t valid_from = 0;  // start of the run of valid bytes not yet copied
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8::valid_length(bytes, i, &bad);
    if (n != 0) {
      i += n;
      continue;
    }
    text.append(bytes.substr(valid_from, i - valid_from));
    text.append(REPLACEMENT);
    i += bad;
    valid_from = i;
  }
  text.append(bytes.substr(valid_from));
  return text;
}

__extension__ std::optional<unsigned __int128> wall_clock_nanos() {
  __extension__ using U128 = unsigned __int128;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return std::nullopt;
  return static_cast<U128>(now.tv_sec) * 1000000000u + static_cast<U128>(now.tv_nsec);
}

void exit_process(int status) {
  // _exit rather than exit: worker threads may still be running, and the static destructors
  // that exit runs would pull their data from under them. Only C stdio and the output held for
  // tests can hold output.
  ::fflush(nullptr);
  flush_held_stdout_at_end();
  ::_exit(status);
}

}  // namespace velt::platform
