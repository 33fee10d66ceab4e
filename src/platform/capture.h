// Per-thread output capture. Everything a thread prints through std::cout, std::cerr,
// std::clog, their wide counterparts and C stdio (printf, puts, fputs/fprintf to stdout or
// stderr, and the wide-character calls) goes to that thread's capture buffer when it has one,
// in order; other threads print to the real streams, unbuffered, so nothing printed outside a
// capture waits in a buffer. Wide characters are written as the multibyte text the current
// locale makes of them, as the C library would write them.
// Only raw write(2) on descriptors 1 and 2 escapes capture: it bypasses the streams entirely.
#pragma once

#include <atomic>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "src/result.h"

namespace velt::platform {

// A byte buffer shared between a test's threads and its runner. Its size is bounded: past
// `head_limit` bytes only the last `tail_limit` are kept, and the contents show the head, a
// line saying how many bytes were left out, and the tail. A test printing without end so
// neither exhausts memory nor buries its failure report, which comes last.
class CaptureBuffer {
 public:
  static constexpr std::size_t DEFAULT_HEAD = 4 * 1024 * 1024;
  static constexpr std::size_t DEFAULT_TAIL = 4 * 1024 * 1024;

  explicit CaptureBuffer(std::size_t head_limit = DEFAULT_HEAD,
                         std::size_t tail_limit = DEFAULT_TAIL)
      : head_limit_(head_limit), tail_limit_(tail_limit) {}

  // Never fails: bytes that cannot be stored (memory exhausted) are counted as left out. False
  // when the buffer is closed: nothing was appended.
  bool append(const char* data, std::size_t n) noexcept;
  // The contents as described above.
  std::string contents();
  // The contents, leaving the buffer empty for the next test.
  std::string take();
  // The test the buffer was for has been reported, while a thread it started may still print:
  // from now on that thread's output goes straight to standard error (see write_output).
  void close() noexcept;
  // For a process that is about to abort: writes the contents to `fd` without allocating, from
  // a signal handler if need be. Gives up rather than wait when the buffer is held by the
  // calling thread (a failure inside append) or stays held by another for long.
  void write_for_abort(int fd) noexcept;

 private:
  std::string_view shown_tail() const;
  std::size_t shown_left_out() const;

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};  // the thread holding `mutex_`, if any
  const std::size_t head_limit_;
  const std::size_t tail_limit_;
  std::string head_;
  std::string tail_;  // up to twice tail_limit_, cut back to tail_limit_ when it gets there
  std::size_t left_out_ = 0;
  bool closed_ = false;  // under `mutex_`
};

using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// Routes the standard streams through the capture dispatch. Idempotent; call before the first
// capture is set.
void install_output_capture();

// The descriptor whose output a write to `f` is: 1 or 2 for the streams that
// install_output_capture put in place of `stdout` and `stderr`, else 0 (a program that points
// `stdout` at a file of its own, or capture not installed): the C library's own way.
int captured_stream_fd(FILE* f);

// Sets the calling thread's capture and returns the one it had (null: none).
CaptureHandle set_output_capture(CaptureHandle buffer);
// The calling thread's capture (null: none).
const CaptureHandle& current_output_capture();

// Writes `bytes` as the calling thread's standard output (`fd` 1) or error (`fd` 2): into its
// capture when it has one (to standard error, either of them, when it is closed: the harness's
// standard output is its report), else whole to the descriptor under its lock. Failure reports use
// this rather than stdio so that they neither split nor wait on a FILE lock.
IoResult<void> write_output(int fd, std::string_view bytes);
// `text` and a line end, as one piece (puts): copied once where standard output is held.
IoResult<void> write_output_line(int fd, std::string_view text);

// The same for wide characters, converted as the current locale says. A character the locale
// cannot convert fails the write with EILSEQ, after the text before it.
IoResult<void> write_wide_output(int fd, std::wstring_view text);

// A flush of the calling thread's standard output (`fd` 1) or error (`fd` 2), as std::flush and
// fflush ask for: without a capture, what waits for its line end or is held goes out now.
IoResult<void> flush_output(int fd);

// While on, what the calling thread writes without a capture goes out a whole line per write:
// the text before a line end waits for it (so printing a line costs one write, not one for the
// text and one for its end), and turning the mode off writes what still waits. Output to the
// other stream writes the waiting text first, so the order between the two is kept.
void set_line_mode(bool on);

// When on, threads a test starts inherit its capture (platform/test_context.h).
void set_capture_inheritance(bool on);
bool capture_inheritance();

}  // namespace velt::platform
