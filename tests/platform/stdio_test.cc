#include "src/platform/stdio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <velt/test.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/platform/capture.h"
#include "src/platform/held_output.h"
#include "src/platform/process.h"
#include "tests/support/ungathered_stdout.h"

namespace {

using velt::IoResult;
namespace platform = velt::platform;

// Everything `fd` gives until its end, or, on a non-blocking descriptor, all it holds now.
std::string read_all(int fd) {
  std::string bytes;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  return bytes;
}

// The write end of a pipe that nobody can read, so that every write to it fails with EPIPE.
// Another test's fork between making the pipe and closing its read end would keep a copy of
// that end open for as long as its child lives, so a probe shows the pipe has no reader left.
int pipe_without_reader() {
  platform::ignore_sigpipe();
  for (;;) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    close(fds[0]);
    if (write(fds[1], "", 1) < 0 && errno == EPIPE) return fds[1];
    close(fds[1]);
  }
}

// Points descriptors 1 and 2 at `target` while `body` runs on this thread, with no capture.
// Everything the harness prints takes the two locks, which are held throughout, so no other
// thread's output lands in `target` and none of it is lost.
template <class F>
void redirected(int target, F&& body) {
  platform::install_output_capture();
  std::scoped_lock locks(platform::stdout_lock(), platform::stderr_lock());
  const velt::testing::UngatheredStdout ungathered;
  struct Restore {
    int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
    platform::CaptureHandle capture = platform::set_output_capture(nullptr);
    ~Restore() {
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      close(out);
      close(err);
      platform::set_output_capture(std::move(capture));
    }
  } restore;
  dup2(target, STDOUT_FILENO);
  dup2(target, STDERR_FILENO);
  body();
}

}  // namespace

// Output outside a capture is never held back: raw writes land between stream writes.
VELT_TEST(stdio::uncaptured_output_is_written_at_once) {
  const int file = memfd_create("velt-stdio-test", 0);
  VELT_ASSERT(file >= 0);
  bool all_written = false;
  // No assertion inside: its report would land in the file.
  redirected(file, [&] {
    printf("a");
    all_written = write(STDOUT_FILENO, "b", 1) == 1;
    std::cout << "c";
    fputs("d", stderr);
    all_written &= write(STDERR_FILENO, "e", 1) == 1;
    std::cerr << "f";
    all_written &= platform::write_all_stdout("g").ok() && platform::write_all_stderr("h").ok() &&
                   platform::write_output(STDOUT_FILENO, "i").ok();
  });
  VELT_ASSERT(all_written);
  lseek(file, 0, SEEK_SET);
  VELT_ASSERT_EQ(read_all(file), "abcdefghi");
  close(file);
}

// In line mode a printed line costs one write, its text and its end together; a partial line
// waits for its end or for the end of the mode, and goes out before the other stream's next
// text. A sequenced-packet socket keeps each write a message of its own.
VELT_TEST(stdio::line_mode_writes_whole_lines) {
  int fds[2];
  VELT_ASSERT(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
  redirected(fds[0], [&] {
    platform::set_line_mode(true);
    puts("one");
    std::cout << "two" << '\n';
    printf("par");
    printf("tial");
    fputs("err\n", stderr);
    printf("a\nb\nrest");
    platform::set_line_mode(false);
    printf("x");
    printf("y");
  });
  close(fds[0]);
  std::vector<std::string> writes;
  char buf[256];
  ssize_t n;
  while ((n = recv(fds[1], buf, sizeof buf, 0)) > 0) {
    writes.emplace_back(buf, static_cast<std::size_t>(n));
  }
  close(fds[1]);
  std::vector<std::string> want = {"one\n",  "two\n", "partial", "err\n",
                                   "a\nb\n", "rest",  "x",       "y"};
  VELT_ASSERT(writes == want, "{} writes", writes.size());
}

// A process that ends abruptly on a thread in line mode writes that thread's partial lines at
// once, and only once: they are not written again when the mode ends.
VELT_TEST(stdio::partial_lines_written_at_an_abrupt_end) {
  int fds[2];
  VELT_ASSERT(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
  auto received = [&] {
    std::vector<std::string> writes;
    char buf[256];
    ssize_t n;
    while ((n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      writes.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return writes;
  };
  std::vector<std::string> at_stdout_end, at_stderr_end, after;
  redirected(fds[0], [&] {
    platform::set_line_mode(true);
    printf("whole\npartial");
    platform::flush_held_stdout_at_end();
    at_stdout_end = received();
    fputs("error, partial", stderr);
    platform::flush_held_stdout_at_end();
    at_stderr_end = received();
    platform::set_line_mode(false);
    after = received();
  });
  close(fds[0]);
  close(fds[1]);
  VELT_ASSERT(at_stdout_end == std::vector<std::string>({"whole\n", "partial"}));
  VELT_ASSERT(at_stderr_end == std::vector<std::string>({"error, partial"}));
  VELT_ASSERT(after.empty());
}

// A forked child has only the thread that forked: a hold of an output lock by another thread
// at the fork must not outlive that thread there, or the child's first write would wait for
// good. The forking thread's own hold stays, and is released in the child as in the parent.
VELT_TEST(stdio::a_forked_child_can_take_the_output_locks_other_threads_held) {
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    std::lock_guard guard(platform::stdout_lock());
    held.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  while (!held.load()) std::this_thread::yield();
  pid_t child = -1;
  {
    std::lock_guard mine(platform::stderr_lock());
    child = fork();
    if (child == 0) {
      ::alarm(10);  // a lock held for good would leave the child waiting: end it instead
      platform::stderr_lock().lock();  // still this thread's: taken again at once
      platform::stderr_lock().unlock();
      platform::stderr_lock().unlock();
      std::lock_guard out(platform::stdout_lock());
      _exit(platform::stderr_lock().try_lock() ? 0 : 3);
    }
  }
  release.store(true);
  holder.join();
  VELT_ASSERT(child > 0);
  int status = 0;
  VELT_ASSERT_EQ(waitpid(child, &status, 0), child);
  VELT_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == 0, "status {}", status);
}

VELT_TEST(stdio::closed_pipe_is_an_error) {
  const int no_reader = pipe_without_reader();
  VELT_ASSERT(no_reader >= 0);
  std::optional<velt::IoError> all, once;
  redirected(no_reader, [&] {
    IoResult<void> a = platform::write_all_stdout("lost");
    IoResult<std::size_t> b = platform::write_stderr("lost");
    if (!a) all = a.error();
    if (!b) once = b.error();
  });
  close(no_reader);
  VELT_ASSERT(all.has_value() && once.has_value());
  VELT_ASSERT_EQ(all->code, EPIPE);
  VELT_ASSERT_EQ(once->code, EPIPE);
  VELT_ASSERT_EQ(all->debug(), "Broken pipe (os error 32)");
}

VELT_TEST(stdio::io_error_debug) {
  const struct {
    velt::IoError error;
    const char* want;
  } cases[] = {
      {velt::io_error_from_code(EPIPE), "Broken pipe (os error 32)"},
      {velt::io_error_from_code(ENOENT), "No such file or directory (os error 2)"},
      {velt::IoError{0, "failed to write whole buffer"}, "failed to write whole buffer"},
  };
  for (const auto& c : cases) VELT_ASSERT_EQ(c.error.debug(), c.want);
  errno = EBADF;
  VELT_ASSERT_EQ(velt::last_os_error().code, EBADF);
  VELT_ASSERT_EQ(velt::last_os_error().message, "Bad file descriptor");
}

// exit_process skips static destructors but must not drop what C stdio still buffers.
VELT_TEST(process::exit_process_flushes_c_stdio) {
  int fds[2];
  VELT_ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  VELT_ASSERT(child >= 0);
  if (child == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    setvbuf(out, nullptr, _IOFBF, 4096);
    fputs("pending", out);
    platform::exit_process(7);
  }
  close(fds[1]);
  const std::string got = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  VELT_ASSERT_EQ(waitpid(child, &status, 0), child);
  VELT_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == 7, "status {}", status);
  VELT_ASSERT_EQ(got, "pending");
}

VELT_TEST(stdio::is_terminal) {
  int fds[2];
  VELT_ASSERT_EQ(pipe(fds), 0);
  VELT_ASSERT(!platform::is_terminal(fds[0]));
  VELT_ASSERT(!platform::is_terminal(-1));
  close(fds[0]);
  close(fds[1]);
}

// Writes racing the end of holding: a write that returned has its bytes on the descriptor by
// then, not left in a buffer until its thread ends. A forked child (its threads of its own,
// descriptor 1 a pipe) ends holding again and again while two threads print; after each end it
// parks the threads, still alive, and writes how many lines they finished: the lines before
// that count must number it.
VELT_TEST(held_output::a_write_racing_the_end_of_holding_is_written) {
#if defined(__SANITIZE_THREAD__)  // GCC's spelling
  return;  // ThreadSanitizer cannot start threads in a child forked from a threaded process
#elif defined(__has_feature)  // Clang's
#if __has_feature(thread_sanitizer)
  return;
#endif
#endif
  constexpr int ROUNDS = 100;
  int fds[2];
  VELT_ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  VELT_ASSERT(child >= 0);
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    for (int round = 0; round < ROUNDS; ++round) {
      platform::hold_stdout(true);
      std::atomic<bool> stop{false};
      std::atomic<int> parked{0};
      std::atomic<bool> leave{false};
      std::atomic<long> finished{0};
      auto print = [&] {
        while (!stop.load()) {
          (void)platform::write_held_stdout("x\n");
          finished.fetch_add(1);
        }
        parked.fetch_add(1);
        while (!leave.load()) std::this_thread::yield();
      };
      std::thread a(print), b(print);
      while (finished.load() < 2) std::this_thread::yield();
      platform::hold_stdout(false);
      stop.store(true);
      while (parked.load() < 2) std::this_thread::yield();
      const std::string count = "-- " + std::to_string(finished.load()) + "\n";
      (void)platform::write_all_to(STDOUT_FILENO, count);
      leave.store(true);
      a.join();
      b.join();
    }
    _exit(0);
  }
  close(fds[1]);
  const std::string got = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  VELT_ASSERT_EQ(waitpid(child, &status, 0), child);
  VELT_ASSERT(WIFEXITED(status) && WEXITSTATUS(status) == 0, "status {}", status);
  long lines = 0;
  int rounds = 0;
  std::size_t at = 0;
  while (at < got.size()) {
    const std::size_t end = got.find('\n', at);
    VELT_ASSERT(end != std::string::npos);
    const std::string line = got.substr(at, end - at);
    at = end + 1;
    if (line == "x") {
      ++lines;
      continue;
    }
    VELT_ASSERT_EQ(line.rfind("-- ", 0), 0u);
    VELT_ASSERT_EQ(lines, std::stol(line.substr(3)), "round {}", rounds);
    lines = 0;
    ++rounds;
  }
  VELT_ASSERT_EQ(rounds, ROUNDS);
}

namespace {

// Runs `body` in a forked child whose descriptors 1 and 2 are `out` (gathering is
// process-wide, and this process's own report may be gathered); returns what the child wrote
// to the report pipe it is given, and its exit status.
template <class F>
std::pair<std::string, int> in_child(int out, F&& body) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {"no pipe", -1};
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    platform::ignore_sigpipe();
    const std::string text = body();
    (void)platform::write_all_to(report[1], text);
    _exit(0);
  }
  close(report[1]);
  std::string got = read_all(report[0]);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {got, status};
}

}  // namespace

// Gathered output keeps the order of every write, standard error's included (both streams go
// to one file under `2>&1`), and goes out at the first write, before standard error, when a
// run's periodic flush or the end of gathering comes, and not before.
VELT_TEST(held_output::gathering_keeps_the_order_and_writes_in_pieces) {
  int fds[2];
  VELT_ASSERT_EQ(pipe(fds), 0);
  VELT_ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  auto [order, status] = in_child(fds[1], [&] {
    std::string seen;
    (void)platform::gather_stdout(true);
    (void)platform::write_all_stdout("first\n");
    (void)platform::write_all_stdout("a\n");
    seen += read_all(fds[0]) + "|";
    (void)platform::write_all_stderr("E\n");
    seen += read_all(fds[0]) + "|";
    (void)platform::write_all_stdout("b\n");
    (void)platform::write_held_stdout("t\n");  // a test's text, not held: gathered in turn
    seen += read_all(fds[0]) + "|";
    (void)platform::flush_held_stdout();
    seen += read_all(fds[0]) + "|";
    (void)platform::write_all_stdout("c\n");
    IoResult<void> ended = platform::gather_stdout(false);
    seen += read_all(fds[0]) + (ended.ok() ? "|ok" : "|error");
    return seen;
  });
  close(fds[0]);
  close(fds[1]);
  VELT_ASSERT_EQ(status, 0);
  VELT_ASSERT_EQ(order, "first\n|a\nE\n||b\nt\n|c\n|ok");
}

// A write that fails while gathered text goes out is reported: by the first write itself, by
// the next write to standard output when nobody could report it (it went out before standard
// error), and by the end of gathering.
VELT_TEST(held_output::gathering_reports_write_errors) {
  const int no_reader = pipe_without_reader();
  VELT_ASSERT(no_reader >= 0);
  auto [first, status1] = in_child(no_reader, [] {
    (void)platform::gather_stdout(true);
    IoResult<void> written = platform::write_all_stdout("first\n");
    return std::string(written.ok() ? "ok" : written.error().debug());
  });
  VELT_ASSERT_EQ(status1, 0);
  VELT_ASSERT_EQ(first, "Broken pipe (os error 32)");

  const int null = open("/dev/null", O_WRONLY);
  auto [rest, status2] = in_child(null, [] {
    std::string seen;
    int later[2];
    if (pipe(later) != 0) return std::string("no pipe");
    dup2(later[1], STDOUT_FILENO);
    (void)platform::gather_stdout(true);
    (void)platform::write_all_stdout("first\n");
    close(later[0]);  // the only reader goes away after the first line
    seen += platform::write_all_stdout("a\n").ok() ? "gathered," : "error,";
    (void)platform::write_all_stderr("E\n");  // takes "a" out, and fails doing it
    seen += platform::write_all_stdout("b\n").ok() ? "ok," : "error,";
    (void)platform::write_all_stdout("c\n");
    seen += platform::gather_stdout(false).ok() ? "ok" : "error";
    return seen;
  });
  close(null);
  close(no_reader);
  VELT_ASSERT_EQ(status2, 0);
  VELT_ASSERT_EQ(rest, "gathered,error,error");
}
