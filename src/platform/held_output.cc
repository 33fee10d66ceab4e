#include "src/platform/held_output.h"

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares
#include <ctime>   // rather than <time.h>, whose name src/time.h shares
#include <mutex>
#include <new>
#include <utility>

#include "src/platform/brief_lock.h"
#include "src/platform/fd_write.h"
#include "src/platform/interpose/process.h"
#include "src/platform/termination.h"

namespace velt::platform {
namespace {

// What a printing thread gathers before it writes: four times what C stdio holds for a file,
// so fewer writes, and still a small loss should the process be killed outright.
constexpr std::size_t CAPACITY = 16 * 1024;

// Read without a lock only as a hint: whether bytes go into a chunk is decided under the
// chunk's lock, which the end of holding takes after it turns this off.
std::atomic<bool> holding{false};
// Whether what is written to standard output is gathered in `gathered` (under `held_lock`)
// rather than written at once; changed under `held_lock`.
std::atomic<bool> gathering{false};

// Held only for a copy of a few bytes, except by whoever takes every chunk at once, which it
// does rarely: waiting threads spin rather than sleep and be woken by a system call.
class SpinLock {
 public:
  void lock() noexcept {
    for (int spins = 0; flag_.exchange(true, std::memory_order_acquire);) {
      while (flag_.load(std::memory_order_relaxed)) {
        if (++spins < 128) {
          __builtin_ia32_pause();
        } else {
          ::sched_yield();  // the holder was preempted
        }
      }
    }
  }
  bool try_lock() noexcept { return !flag_.exchange(true, std::memory_order_acquire); }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }
  void reset() noexcept { flag_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

// Held while chunks are written, which may wait for a slow reader: waiting threads sleep in the
// kernel. Taking it is one atomic operation and giving it back at most one system call, so a
// process that ends abruptly may try it from a signal handler, where a pthread mutex may not be
// used.
class HeldMutex {
 public:
  void lock() noexcept {
    int state = FREE;
    if (state_.compare_exchange_strong(state, LOCKED, std::memory_order_acquire)) return;
    if (state != CONTENDED) state = state_.exchange(CONTENDED, std::memory_order_acquire);
    while (state != FREE) {
      futex(FUTEX_WAIT_PRIVATE, CONTENDED);
      state = state_.exchange(CONTENDED, std::memory_order_acquire);
    }
  }
  bool try_lock() noexcept {
    int state = FREE;
    return state_.compare_exchange_strong(state, LOCKED, std::memory_order_acquire);
  }
  void unlock() noexcept {
    if (state_.exchange(FREE, std::memory_order_release) == CONTENDED) futex(FUTEX_WAKE_PRIVATE, 1);
  }
  void reset() noexcept { state_.store(FREE, std::memory_order_relaxed); }

 private:
  static constexpr int FREE = 0, LOCKED = 1, CONTENDED = 2;
  void futex(int op, int value) noexcept {
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    ::syscall(SYS_futex, reinterpret_cast<int*>(&state_), op, value, nullptr, nullptr, 0);
  }
  std::atomic<int> state_{FREE};
};

}  // namespace

// Each thread running tests gathers its text in a chunk of its own, which the threads its tests
// start share: two tests printing at once then never wait for each other line by line, nor pull
// each other's text from cache to cache. The chunk is written out when it is full and before
// anything else one of its threads writes to standard output or error, so its text keeps its
// order and comes before the lines the harness writes about its test from the same thread.
// Text of other chunks, printed at the same time, goes out whenever all chunks are taken: now
// and then, before a process starts, at the end.
struct HeldShare::Buffer {
  SpinLock lock;
  std::size_t used = 0;
  int threads = 1;  // that print into it; under `held_lock`
  Buffer* next = nullptr;
  Buffer* prev = nullptr;
  char bytes[CAPACITY];
};

namespace {

using Chunk = HeldShare::Buffer;

// `held_lock` guards the list of chunks and is taken before any chunk's lock. While holding is
// on, every write to descriptor 1 is made under it, so that no two of them mix on a pipe.
// Constant-initialised and trivially destroyed: threads that outlive main may still print.
HeldMutex held_lock;
Chunk* chunks = nullptr;

// Everything written to standard output while gathering, in the order it was written: the
// harness's lines and the chunks as they go out. One buffer for all threads, so that the order
// of the lines is the order of the writes. Written out when full, before standard error is
// written, now and then, before another program starts, and at every ending.
constexpr std::size_t GATHERED_CAPACITY = 32 * 1024;
char gathered[GATHERED_CAPACITY];
std::size_t gathered_used = 0;
// The first write goes out at once: a closed or broken standard output is reported before
// any test runs, as without gathering.
bool gathered_first = false;
// The error of writing gathered text that no caller could report (it was written before
// standard error, or now and then): reported by the next write to standard output.
int gathered_error = 0;

// The calling thread's chunk; `chunk_gone` once it has been given back at thread exit, after
// which the thread's late output is written at once.
thread_local Chunk* mine = nullptr;
thread_local bool chunk_gone = false;
// Set while this thread holds `held_lock` or a chunk's lock: a crash there must not wait for
// itself.
thread_local bool inside_held = false;
thread_local Chunk* inside_chunk = nullptr;

class HeldLock {
 public:
  HeldLock() : guard_(held_lock) { inside_held = true; }
  ~HeldLock() { inside_held = false; }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  std::lock_guard<HeldMutex> guard_;
};

class ChunkLock {
 public:
  explicit ChunkLock(Chunk& c) : chunk_(c) {
    chunk_.lock.lock();
    inside_chunk = &c;
  }
  ~ChunkLock() {
    inside_chunk = nullptr;
    chunk_.lock.unlock();
  }
  ChunkLock(const ChunkLock&) = delete;
  ChunkLock& operator=(const ChunkLock&) = delete;

 private:
  Chunk& chunk_;
};

// Under `held_lock`: writes what was gathered. Dropped on an error, with it.
IoResult<void> write_gathered() {
  const std::size_t n = std::exchange(gathered_used, 0);
  if (gathered_error != 0) return Err{io_error_from_code(std::exchange(gathered_error, 0))};
  return n == 0 ? IoResult<void>{} : write_all_to(STDOUT_FILENO, std::string_view(gathered, n));
}

// Under `held_lock`: `a` then `b` to standard output, gathered while gathering is on.
IoResult<void> emit(std::string_view a, std::string_view b) {
  if (gathered_error != 0) return Err{io_error_from_code(std::exchange(gathered_error, 0))};
  if (a.empty() && b.empty()) return {};
  if (gathering.load(std::memory_order_relaxed) && gathered_first) {
    if (gathered_used + a.size() + b.size() > GATHERED_CAPACITY) VELT_TRY(write_gathered());
    if (gathered_used + a.size() + b.size() <= GATHERED_CAPACITY) {
      // An empty view may have no data at all, which memcpy must not be given.
      if (!a.empty()) ::memcpy(gathered + gathered_used, a.data(), a.size());
      if (!b.empty()) ::memcpy(gathered + gathered_used + a.size(), b.data(), b.size());
      gathered_used += a.size() + b.size();
      return {};
    }
  } else {
    VELT_TRY(write_gathered());
  }
  if (!a.empty()) VELT_TRY(write_all_to(STDOUT_FILENO, a));
  if (!b.empty()) VELT_TRY(write_all_to(STDOUT_FILENO, b));
  gathered_first = true;
  return {};
}

// Under `held_lock`: what was gathered goes out now; an error is kept for the next writer.
void write_gathered_keeping_error() {
  const int kept = gathered_error;
  gathered_error = 0;
  IoResult<void> written = write_gathered();
  if (kept != 0) {
    gathered_error = kept;
  } else if (!written.ok()) {
    gathered_error = written.error().code != 0 ? written.error().code : EIO;
  }
}

// Under `held_lock` and the chunk's lock: its text, then `bytes`, written at once or (`now`
// false) kept in the chunk when they fit. Bytes that could not be written are dropped with the
// error, rather than tried again at every later write.
IoResult<void> write_chunk_then(Chunk& c, std::string_view bytes, bool now) {
  const std::size_t n = c.used;
  c.used = 0;
  if (now || bytes.size() >= CAPACITY) return emit(std::string_view(c.bytes, n), bytes);
  if (n > 0) VELT_TRY(emit(std::string_view(c.bytes, n), {}));
  ::memcpy(c.bytes, bytes.data(), bytes.size());
  c.used = bytes.size();
  return {};
}

// Under `held_lock`: the text of every chunk. The first error is kept; the other chunks are still
// written, or dropped with it.
IoResult<void> write_all_chunks() {
  IoResult<void> result = write_gathered();
  for (Chunk* c = chunks; c != nullptr; c = c->next) {
    ChunkLock in(*c);
    IoResult<void> written = write_chunk_then(*c, {}, true);
    if (result.ok() && !written.ok()) result = std::move(written);
  }
  IoResult<void> rest = write_gathered();
  if (result.ok() && !rest.ok()) result = std::move(rest);
  return result;
}

// Gives up a thread's part of a chunk: the last thread to leave writes what it holds, and the
// chunk goes.
void release(Chunk* c) {
  {
    HeldLock in;
    if (--c->threads > 0) return;
    {
      ChunkLock own(*c);
      (void)write_chunk_then(*c, {}, true);
    }
    (c->prev != nullptr ? c->prev->next : chunks) = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
  }
  delete c;
}

// Gives the thread's chunk back at its exit.
struct ChunkOwner {
  ~ChunkOwner() {
    if (mine != nullptr) release(mine);
    mine = nullptr;
    chunk_gone = true;
  }
};

void own(Chunk* c) {
  thread_local ChunkOwner owner;  // constructed here, so that it gives the chunk back at exit
  (void)owner;
  mine = c;
}

Chunk* my_chunk() {
  if (mine != nullptr || chunk_gone) return mine;
  auto* c = new (std::nothrow) Chunk;
  if (c == nullptr) return nullptr;
  {
    HeldLock in;
    c->next = chunks;
    if (chunks != nullptr) chunks->prev = c;
    chunks = c;
  }
  own(c);
  return c;
}

void before_fork() { (void)flush_held_stdout(); }

// abort() ends the process without a word of its own: what was held goes out first.
void on_abort(int) {
  flush_held_stdout_at_end();
  ::raise(SIGABRT);  // the default disposition is back: the process ends by it on return
}

void flush_on_abort() {
  struct sigaction current {};
  if (::sigaction(SIGABRT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = on_abort;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  ::sigaction(SIGABRT, &action, nullptr);
}

// The child has one thread: a lock another thread held at the fork is held for good there, and
// what reached a chunk after the flush above is the parent's to write, not the child's.
void in_fork_child() {
  held_lock.reset();
  // The child's own output goes straight out: it may end by _exit, which writes nothing held.
  gathering.store(false, std::memory_order_relaxed);
  gathered_used = 0;
  for (Chunk* c = chunks; c != nullptr; c = c->next) {
    c->lock.reset();
    c->used = 0;
  }
}

// Another program started from here writes to the same descriptor at once: what was printed
// before it starts goes out first.
void flush_before_another_program() noexcept { (void)flush_held_stdout(); }

// Under the chunk's lock: whether holding is still on, so that bytes put into the chunk are
// written by whoever ends holding, who turns it off before it takes each chunk's lock.
bool still_holding() { return holding.load(std::memory_order_relaxed); }

// What is held or gathered goes out before a fork and on every ending.
void prepare_for_endings() {
  static const bool registered = [] {
    ::pthread_atfork(before_fork, nullptr, in_fork_child);
    // So do the other ways to start a program (system, popen, posix_spawn, vfork).
    interpose::before_another_program(flush_before_another_program);
    // SIGINT and SIGTERM: what is held goes out first, a partial line included, without
    // waiting for good on a thread that holds a buffer while its write waits for a reader
    // that stopped reading; in the handler itself unless a watcher thread is running.
    on_termination_signal_safe(flush_held_stdout_at_end);
    return true;
  }();
  (void)registered;
  flush_on_abort();
}

}  // namespace

void hold_stdout(bool on) {
  if (on) {
    prepare_for_endings();
    holding.store(true, std::memory_order_relaxed);
    return;
  }
  // Under the lock of standard output too: a thread that saw holding on and put its bytes in a
  // chunk has them written here, and one that sees it off writes straight to the descriptor,
  // which it can do only after the chunks, printed before, are out.
  std::lock_guard out(stdout_lock());
  HeldLock in;
  holding.store(false, std::memory_order_relaxed);
  (void)write_all_chunks();
}

bool stdout_held() {
  return holding.load(std::memory_order_relaxed) || gathering.load(std::memory_order_relaxed);
}

IoResult<void> gather_stdout(bool on) {
  std::lock_guard out(stdout_lock());
  HeldLock in;
  if (on) {
    prepare_for_endings();
    gathered_first = false;
    gathering.store(true, std::memory_order_relaxed);
    return {};
  }
  gathering.store(false, std::memory_order_relaxed);
  return write_gathered();
}

bool stdout_gathered() { return gathering.load(std::memory_order_relaxed); }

IoResult<void> write_whole_stdout(std::string_view bytes) {
  if (stdout_held()) {
    std::lock_guard guard(stdout_lock());
    return write_after_held(bytes);
  }
  std::lock_guard guard(stdout_lock());
  return write_all_to(STDOUT_FILENO, bytes);
}

IoResult<void> write_held_stdout(std::string_view bytes) {
  if (!holding.load(std::memory_order_relaxed)) return write_whole_stdout(bytes);
  Chunk* c = my_chunk();
  bool ended = false;
  if (c != nullptr) {
    ChunkLock own(*c);
    ended = !still_holding();
    if (!ended && c->used + bytes.size() <= CAPACITY) {
      ::memcpy(c->bytes + c->used, bytes.data(), bytes.size());
      c->used += bytes.size();
      return {};
    }
  }
  // Holding has just ended: written once the chunks are, which the lock of standard output
  // waits for.
  if (ended) return write_whole_stdout(bytes);
  // The chunk is full: it goes out, and these bytes start it again.
  HeldLock in;
  if (c == nullptr || !holding.load(std::memory_order_relaxed)) {
    return write_all_to(STDOUT_FILENO, bytes);
  }
  ChunkLock own(*c);
  return write_chunk_then(*c, bytes, false);
}

IoResult<void> write_held_stdout_line(std::string_view text) {
  if (holding.load(std::memory_order_relaxed)) {
    if (Chunk* c = my_chunk()) {
      ChunkLock own(*c);
      if (still_holding() && c->used + text.size() < CAPACITY) {
        ::memcpy(c->bytes + c->used, text.data(), text.size());
        c->bytes[c->used + text.size()] = '\n';
        c->used += text.size() + 1;
        return {};
      }
    }
  }
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  return write_held_stdout(line);
}

IoResult<void> write_after_held(std::string_view bytes) {
  HeldLock in;
  Chunk* c = mine;
  if (c == nullptr) return emit({}, bytes);
  ChunkLock own(*c);
  if (c->used > 0 && c->used + bytes.size() <= CAPACITY) {
    ::memcpy(c->bytes + c->used, bytes.data(), bytes.size());
    c->used += bytes.size();
    bytes = {};
  }
  return write_chunk_then(*c, bytes, true);
}

IoResult<void> flush_own_held_stdout() {
  const bool gathered_too = gathering.load(std::memory_order_relaxed);
  if (!gathered_too && (!holding.load(std::memory_order_relaxed) || mine == nullptr)) return {};
  HeldLock in;
  if (mine != nullptr) {
    ChunkLock own(*mine);
    VELT_TRY(write_chunk_then(*mine, {}, true));
  }
  if (gathered_too) write_gathered_keeping_error();
  return {};
}

IoResult<void> flush_held_stdout() {
  if (!stdout_held()) return {};
  HeldLock in;
  IoResult<void> written = write_all_chunks();
  if (!written.ok() && gathering.load(std::memory_order_relaxed) && gathered_error == 0) {
    // Nobody may be there to report it: the next write to standard output does.
    gathered_error = written.error().code != 0 ? written.error().code : EIO;
  }
  return written;
}

HeldShare HeldShare::of_this_thread() {
  if (!holding.load(std::memory_order_relaxed)) return HeldShare();
  Chunk* c = my_chunk();
  if (c == nullptr) return HeldShare();
  HeldLock in;
  ++c->threads;
  return HeldShare(c);
}

void HeldShare::adopt() && {
  if (buffer_ == nullptr || chunk_gone) return;
  own(std::exchange(buffer_, nullptr));
}

HeldShare& HeldShare::operator=(HeldShare&& other) noexcept {
  if (this != &other) {
    if (buffer_ != nullptr) release(buffer_);
    buffer_ = std::exchange(other.buffer_, nullptr);
  }
  return *this;
}

HeldShare::~HeldShare() {
  if (buffer_ != nullptr) release(buffer_);
}

namespace {

std::atomic<void (*)() noexcept> abrupt_end_writer{nullptr};

void flush_chunks_at_end() noexcept {
  if (!stdout_held()) return;
  // A thread that failed inside a lock has left whole pieces behind it: what is counted is whole.
  const bool locked = inside_held || lock_briefly(held_lock);
  if (!locked) return;
  (void)write_all_to(STDOUT_FILENO, std::string_view(gathered, gathered_used));
  gathered_used = 0;
  for (Chunk* c = chunks; c != nullptr; c = c->next) {
    const bool own = c == inside_chunk;
    if (!own && !lock_briefly(c->lock)) continue;
    (void)write_all_to(STDOUT_FILENO, std::string_view(c->bytes, c->used));
    c->used = 0;
    if (!own) c->lock.unlock();
  }
  if (!inside_held) held_lock.unlock();
}

}  // namespace

void flush_held_stdout_at_end() noexcept {
  flush_chunks_at_end();
  if (auto* write = abrupt_end_writer.load(std::memory_order_acquire)) write();
}

void on_abrupt_end(void (*write)() noexcept) {
  abrupt_end_writer.store(write, std::memory_order_release);
}

}  // namespace velt::platform
