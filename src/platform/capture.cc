#include "src/platform/capture.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares
#include <iostream>
#include <streambuf>
#include <type_traits>

#include "src/platform/brief_lock.h"
#include "src/platform/held_output.h"
#include "src/platform/stdio.h"

namespace velt::platform {
namespace {

// The slot's destructor runs at thread exit, possibly before other thread_local destructors
// that still print; `slot_gone` is trivially destructible and so stays readable, and sends
// those late writes to the real descriptor.
thread_local bool slot_gone = false;
struct CaptureSlot {
  CaptureHandle handle;
  // Line mode: the partial line of standard output ([0]) or error ([1]) waiting for its end.
  bool line_mode = false;
  std::string pending[2];
  ~CaptureSlot();
};
thread_local CaptureSlot slot;

const CaptureHandle no_capture;

std::atomic<bool> inherit_capture{false};

IoResult<void> write_real(int fd, std::string_view bytes) {
  return fd == STDOUT_FILENO ? write_held_stdout(bytes) : write_all_stderr(bytes);
}

// A test that calls exit() in the middle of a line ends its thread here: the text it printed
// is still shown.
CaptureSlot::~CaptureSlot() {
  if (!pending[0].empty()) (void)write_real(STDOUT_FILENO, pending[0]);
  if (!pending[1].empty()) (void)write_real(STDERR_FILENO, pending[1]);
  slot_gone = true;
}

// A process that ends abruptly on this thread writes its partial lines (see
// write_partial_lines_at_end), unless they were being changed: set while they are, and once
// they were first used, so that the handler never builds the slot itself.
thread_local bool pending_used = false;
thread_local bool pending_changing = false;

class ChangingPending {
 public:
  ChangingPending() : outer_(pending_changing) {
    pending_used = true;
    pending_changing = true;
  }
  ~ChangingPending() { pending_changing = outer_; }
  ChangingPending(const ChangingPending&) = delete;
  ChangingPending& operator=(const ChangingPending&) = delete;

 private:
  bool outer_;
};

// Async-signal-safe: only writes and clears what is there.
void write_partial_lines_at_end() noexcept {
  if (!pending_used || pending_changing || slot_gone) return;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    std::string& pending = slot.pending[fd == STDOUT_FILENO ? 0 : 1];
    if (pending.empty()) continue;
    (void)write_all_to(fd, pending);
    // A report on standard error that follows on the same terminal starts a line of its own.
    if (fd == STDOUT_FILENO && pending.back() != '\n' && is_terminal(STDOUT_FILENO) &&
        is_terminal(STDERR_FILENO)) {
      note_stderr_mid_line();
    }
    pending.clear();
  }
}

IoResult<void> flush_pending(int fd) {
  std::string& pending = slot.pending[fd == STDOUT_FILENO ? 0 : 1];
  if (pending.empty()) return {};  // the common case: every write of whole lines asks
  ChangingPending changing;
  IoResult<void> written = write_real(fd, pending);
  pending.clear();
  return written;
}

// A line goes out whole, in one write; the text after the last line end waits for its own.
IoResult<void> write_lines(int fd, std::string_view bytes) {
  ChangingPending changing;
  // What waits on the other stream was written first, and goes first.
  const int other = fd == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
  VELT_TRY(flush_pending(other));
  std::string& pending = slot.pending[fd == STDOUT_FILENO ? 0 : 1];
  // memrchr rather than rfind, which goes back byte by byte on every write.
  const void* last = bytes.empty() ? nullptr : ::memrchr(bytes.data(), '\n', bytes.size());
  if (last == nullptr) {
    pending.append(bytes);
    return {};
  }
  const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(last) - bytes.data());
  IoResult<void> written;
  if (pending.empty()) {
    written = write_real(fd, bytes.substr(0, end + 1));
  } else {
    pending.append(bytes.substr(0, end + 1));
    written = write_real(fd, pending);
  }
  pending.assign(bytes.substr(end + 1));
  return written;
}

// Unbuffered on purpose: a buffer here would be shared by every thread, while the bytes must
// go to the buffer of the thread that prints them, in the order it prints them. The wide
// streams (std::wcout, std::wcerr, std::wclog) pass each piece on converted, for the same
// reason.
template <class Char>
class DispatchBuf final : public std::basic_streambuf<Char> {
  using Base = std::basic_streambuf<Char>;
  using traits_type = typename Base::traits_type;
  using int_type = typename Base::int_type;

 public:
  explicit DispatchBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const Char c = traits_type::to_char_type(ch);
    return write(std::basic_string_view<Char>(&c, 1)) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const Char* s, std::streamsize n) override {
    return write(std::basic_string_view<Char>(s, static_cast<std::size_t>(n))) ? n : 0;
  }
  int sync() override { return flush_output(fd_) ? 0 : -1; }

 private:
  bool write(std::basic_string_view<Char> text) {
    if constexpr (std::is_same_v<Char, char>) {
      return write_output(fd_, text).ok();
    } else {
      return write_wide_output(fd_, text).ok();
    }
  }

  int fd_;
};

// The C streams: `cookie` is the descriptor number.
ssize_t cookie_write(void* cookie, const char* buf, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
  IoResult<void> written = write_output(fd, std::string_view(buf, size));
  if (written) return static_cast<ssize_t>(size);
  errno = written.error().code;
  return 0;  // stdio's signal for a failed write; it marks the stream's error flag
}

// The standard streams as installed; null until then. The C stdio calls on them are taken
// straight to the calling thread's output, skipping the stream and its lock.
std::atomic<FILE*> captured_out{nullptr};
std::atomic<FILE*> captured_err{nullptr};

FILE* dispatching_file(int fd) {
  cookie_io_functions_t functions{};
  functions.write = cookie_write;
  FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", functions);
  if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

void install() {
  // Never destroyed: std::cout is flushed by the runtime after static destructors have run.
  static auto* const out_buf = new DispatchBuf<char>(STDOUT_FILENO);
  static auto* const err_buf = new DispatchBuf<char>(STDERR_FILENO);
  static auto* const wide_out_buf = new DispatchBuf<wchar_t>(STDOUT_FILENO);
  static auto* const wide_err_buf = new DispatchBuf<wchar_t>(STDERR_FILENO);
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  on_abrupt_end(write_partial_lines_at_end);
  std::wcout.flush();
  std::wcerr.flush();
  std::wclog.flush();
  std::cout.rdbuf(out_buf);
  std::cerr.rdbuf(err_buf);
  std::clog.rdbuf(err_buf);
  std::wcout.rdbuf(wide_out_buf);
  std::wcerr.rdbuf(wide_err_buf);
  std::wclog.rdbuf(wide_err_buf);

  // Whatever the old streams still hold goes out first. The old FILEs stay open: code that
  // kept a pointer to them keeps working, it only bypasses capture. Calling fflush also links
  // interpose/stdio.cc, which replaces it, into every program built from the static library:
  // nothing else names that file, and without it the C stdio calls would bypass capture.
  fflush(stdout);
  fflush(stderr);
  FILE* out = dispatching_file(STDOUT_FILENO);
  FILE* err = dispatching_file(STDERR_FILENO);
  if (out != nullptr) stdout = out;
  if (err != nullptr) stderr = err;
  captured_out.store(out, std::memory_order_relaxed);
  captured_err.store(err, std::memory_order_relaxed);
}

}  // namespace

int captured_stream_fd(FILE* f) {
  if (f == nullptr) return 0;
  if (f == captured_out.load(std::memory_order_relaxed)) return STDOUT_FILENO;
  if (f == captured_err.load(std::memory_order_relaxed)) return STDERR_FILENO;
  return 0;
}

void CaptureBuffer::close() noexcept {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool CaptureBuffer::append(const char* data, std::size_t n) noexcept {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  try {
    if (left_out_ == 0 && tail_.empty()) {
      const std::size_t into_head = std::min(n, head_limit_ - head_.size());
      head_.append(data, into_head);
      data += into_head;
      n -= into_head;
    }
    if (n > 0) {
      if (n >= tail_limit_) {
        left_out_ += tail_.size() + (n - tail_limit_);
        tail_.assign(data + (n - tail_limit_), tail_limit_);
      } else {
        if (tail_.capacity() < 2 * tail_limit_) tail_.reserve(2 * tail_limit_);
        if (tail_.size() + n > 2 * tail_limit_) {
          const std::size_t drop = tail_.size() + n - tail_limit_;
          tail_.erase(0, drop);
          left_out_ += drop;
        }
        tail_.append(data, n);
      }
    }
  } catch (...) {
    // Out of memory: what did not fit is lost, and said to be.
    left_out_ += n;
  }
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  return true;
}

// The tail grows to twice its limit before it is cut, so that cutting is rare: what is shown
// is its last tail_limit_ bytes, and the rest counts as left out.
std::string_view CaptureBuffer::shown_tail() const {
  std::string_view tail = tail_;
  if (tail.size() > tail_limit_) tail.remove_prefix(tail.size() - tail_limit_);
  return tail;
}

std::size_t CaptureBuffer::shown_left_out() const {
  return left_out_ + (tail_.size() - shown_tail().size());
}

std::string CaptureBuffer::contents() {
  std::lock_guard lock(mutex_);
  const std::string_view tail = shown_tail();
  std::string text;
  text.reserve(head_.size() + 64 + tail.size());
  text += head_;
  if (const std::size_t left = shown_left_out(); left > 0) {
    if (!head_.empty() && head_.back() != '\n') text += '\n';
    text += "[" + std::to_string(left) + " bytes of captured output left out]\n";
  }
  text += tail;
  return text;
}

void CaptureBuffer::write_for_abort(int fd) noexcept {
  if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  // A thread holding the buffer for long is stuck: better no output than no end.
  if (!lock_briefly(mutex_)) return;
  (void)write_all_to(fd, head_);
  if (std::size_t left = shown_left_out(); left > 0) {
    // Built by hand: this may run in a signal handler, where snprintf may not.
    char digits[24];
    std::size_t n = sizeof digits;
    do {
      digits[--n] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left != 0);
    if (!head_.empty() && head_.back() != '\n') (void)write_all_to(fd, "\n");
    (void)write_all_to(fd, "[");
    (void)write_all_to(fd, std::string_view(digits + n, sizeof digits - n));
    (void)write_all_to(fd, " bytes of captured output left out]\n");
  }
  (void)write_all_to(fd, shown_tail());
  mutex_.unlock();
}

std::string CaptureBuffer::take() {
  // A buffer that is used again keeps a modest capacity, so that the next test printing as
  // much does not grow it from nothing again; a large one is handed over whole.
  constexpr std::size_t KEPT_CAPACITY = 64 * 1024;
  std::string taken;
  {
    std::lock_guard lock(mutex_);
    if (left_out_ == 0 && tail_.empty()) {
      if (head_.capacity() <= KEPT_CAPACITY) {
        taken.assign(head_);
        head_.clear();
      } else {
        taken = std::move(head_);
        head_ = std::string();
      }
      return taken;
    }
  }
  // Something was left out: the shown form, and the buffer back to nothing.
  taken = contents();
  std::lock_guard lock(mutex_);
  head_ = std::string();
  tail_ = std::string();
  left_out_ = 0;
  return taken;
}

void install_output_capture() {
  static std::once_flag once;
  std::call_once(once, install);
}

CaptureHandle set_output_capture(CaptureHandle buffer) {
  if (slot_gone) return nullptr;
  std::swap(slot.handle, buffer);
  return buffer;
}

const CaptureHandle& current_output_capture() { return slot_gone ? no_capture : slot.handle; }

IoResult<void> write_output(int fd, std::string_view bytes) {
  if (!slot_gone) {
    if (CaptureBuffer* buffer = slot.handle.get()) {
      if (buffer->append(bytes.data(), bytes.size())) return {};
      return write_real(STDERR_FILENO, bytes);
    }
    if (slot.line_mode) {
      // Held standard output gathers whole lines by itself, and writes a partial line a moment
      // later or when the process ends, which text waiting here would miss.
      if (fd != STDOUT_FILENO || !stdout_held()) return write_lines(fd, bytes);
      if (pending_used) {  // rarely: a partial line on standard error waits, say
        VELT_TRY(flush_pending(STDERR_FILENO));
        VELT_TRY(flush_pending(STDOUT_FILENO));
      }
    }
  }
  return write_real(fd, bytes);
}

IoResult<void> write_output_line(int fd, std::string_view text) {
  // Uncaptured standard output held for a file or pipe, the usual place of a test's printed
  // lines: the line is copied once, into the thread's held output.
  if (fd == STDOUT_FILENO && !slot_gone && slot.handle.get() == nullptr && slot.line_mode &&
      !pending_used && stdout_held()) {
    return write_held_stdout_line(text);
  }
  // Elsewhere a line of usual length goes out as one piece, so that no other thread's text
  // lands inside it.
  char line[256];
  if (text.size() < sizeof line) {
    ::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    return write_output(fd, std::string_view(line, text.size() + 1));
  }
  VELT_TRY(write_output(fd, text));
  return write_output(fd, "\n");
}

IoResult<void> write_wide_output(int fd, std::wstring_view text) {
  char piece[1024];
  std::size_t used = 0;
  mbstate_t state{};
  for (const wchar_t c : text) {
    if (sizeof piece - used < MB_LEN_MAX) {
      VELT_TRY(write_output(fd, std::string_view(piece, used)));
      used = 0;
    }
    const std::size_t n = ::wcrtomb(piece + used, c, &state);
    if (n == static_cast<std::size_t>(-1)) {
      if (used > 0) VELT_TRY(write_output(fd, std::string_view(piece, used)));
      return Err{IoError{EILSEQ, "invalid or incomplete multibyte or wide character"}};
    }
    used += n;
  }
  if (used > 0) return write_output(fd, std::string_view(piece, used));
  return {};
}

IoResult<void> flush_output(int fd) {
  if (slot_gone || slot.handle) return {};
  if (slot.line_mode) VELT_TRY(flush_pending(fd));
  return fd == STDOUT_FILENO ? flush_own_held_stdout() : IoResult<void>{};
}

void set_line_mode(bool on) {
  if (slot_gone) return;
  if (!on) {
    (void)flush_pending(STDOUT_FILENO);
    (void)flush_pending(STDERR_FILENO);
  }
  slot.line_mode = on;
}

void set_capture_inheritance(bool on) { inherit_capture.store(on, std::memory_order_relaxed); }
bool capture_inheritance() { return inherit_capture.load(std::memory_order_relaxed); }

}  // namespace velt::platform
