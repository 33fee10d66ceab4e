// Standard output printed by tests that run without capture, held while it goes to a file or a
// pipe rather than to a terminal. A test printing line by line would otherwise cost a write(2)
// per line, many times the cost of the printing itself.
//
// Each thread that runs tests holds what it prints in a buffer of its own, shared with the
// threads its tests start, so that tests printing at once never wait for each other while the
// threads of one test keep the order they printed in. A buffer goes out when it fills, and
// before anything else one of its threads writes to standard output or error: a test's text
// comes before the harness's lines about it. All buffers go out together before the process
// starts another program (fork, vfork, posix_spawn, system, popen), at the latest a moment after
// they were printed (the thread waiting for the run's end takes them), when the run ends, and on
// the way out of a process that exits, aborts, crashes or is told to stop (SIGINT, SIGTERM). A
// partial line is held like a whole one. Tests running at the same time come out in pieces of
// their own rather than interleaved line by line. Only raw write(2) on descriptor 1 passes it by.
#pragma once

#include <chrono>
#include <string_view>

#include "src/result.h"

namespace velt::platform {

// How long printed output may wait at most while nothing else writes it out. Each write-out to
// a file has the file system update the file's times, tens of microseconds on ext4: at a tenth of
// a second, those writes took about a twentieth of the processor time of a run whose tests each
// wait ten milliseconds. A quarter of a second still shows a log's lines at once to anyone
// reading it.
inline constexpr std::chrono::milliseconds HELD_OUTPUT_PERIOD{250};

// Turns holding on or off; turning it off writes what is held.
void hold_stdout(bool on);

// Gathering: everything written to standard output (the harness's lines as well as tests'
// text) goes into one buffer, in the order written, and out in large pieces: when the buffer
// fills, before standard error is written, at least every HELD_OUTPUT_PERIOD while a run
// waits, before another program starts, and on every ending. For output nobody watches line by
// line (a file, a pipe). The first write goes out at once, so a closed or broken standard
// output shows before anything runs. Turning it off writes what is gathered; its error, or that
// of a write nobody could report, is returned.
IoResult<void> gather_stdout(bool on);
bool stdout_gathered();

// Whether holding or gathering is on: writes to standard output then go through here.
bool stdout_held();

// Standard output of a test: held while holding is on, else written whole.
IoResult<void> write_held_stdout(std::string_view bytes);
// `text` and a line end, as write_held_stdout would write them together.
IoResult<void> write_held_stdout_line(std::string_view text);

// All of `bytes` to standard output, under its lock: after what the calling thread holds
// while holding is on, else straight to the descriptor.
IoResult<void> write_whole_stdout(std::string_view bytes);

// Writes what the calling thread holds and then `bytes`, in one write(2) when they fit the
// buffer together. Every other write to descriptor 1 goes through here while holding is on.
IoResult<void> write_after_held(std::string_view bytes);

// Writes what the calling thread holds: before it writes to standard error.
IoResult<void> flush_own_held_stdout();

// Writes what every thread holds.
IoResult<void> flush_held_stdout();

// A share of the calling thread's buffer, for a thread it starts; empty while holding is off.
class HeldShare {
 public:
  struct Buffer;  // opaque

  HeldShare() = default;
  static HeldShare of_this_thread();
  // In the started thread, before anything else: its output goes to the share from now on,
  // and the share is given back when the thread ends.
  void adopt() &&;
  ~HeldShare();  // gives back a share that no thread took (it could not be started)
  HeldShare(HeldShare&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
  HeldShare& operator=(HeldShare&& other) noexcept;

 private:
  explicit HeldShare(Buffer* buffer) : buffer_(buffer) {}
  Buffer* buffer_ = nullptr;
};

// For a process that is ending abruptly (a crash, abort, an exit from a test): writes what is
// held, a partial line included, and then what `on_abrupt_end` gave, without allocating and
// without waiting long for a thread that holds a buffer. Async-signal-safe: it only tries
// locks, and skips those the calling thread holds.
void flush_held_stdout_at_end() noexcept;

// What flush_held_stdout_at_end writes besides: the calling thread's text kept elsewhere for
// its line end. `write` must be async-signal-safe.
void on_abrupt_end(void (*write)() noexcept);

}  // namespace velt::platform
