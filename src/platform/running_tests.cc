#include "src/platform/running_tests.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <locale>
#include <mutex>

#include "src/platform/interpose/signals.h"
#include "src/platform/signal_safe_text.h"

namespace velt::platform {
namespace {

constexpr std::size_t SLOT_COUNT = 1024;
constexpr std::size_t NAME_CAPACITY = 256;
// Enough for the report of a fatal signal, which formats nothing on the stack it runs on.
constexpr std::size_t ALT_STACK_SIZE = 64 * 1024;

enum class Kind : unsigned char { None, Test, ThreadOfTest };

// Read by signal handlers on any thread while their owner writes them, so every field is an
// atomic, and the name is published by `kind`. A report racing with a thread that leaves one
// test for the next can at worst show a mix of two names, in a report that ends the process.
struct Slot {
  std::atomic<bool> owned{false};
  std::atomic<Kind> kind{Kind::None};
  std::atomic<TestRunId> run{0};  // the test run, shared by the threads it starts
  std::atomic<std::size_t> length{0};
  std::atomic<char> name[NAME_CAPACITY];

  void set_name(std::string_view text) {
    const std::size_t n = std::min(text.size(), NAME_CAPACITY);
    for (std::size_t i = 0; i < n; ++i) name[i].store(text[i], std::memory_order_relaxed);
    length.store(n, std::memory_order_relaxed);
  }
  // Copies the name into `out` (NAME_CAPACITY bytes); returns it.
  std::string_view copy_name(char* out) const {
    const std::size_t n = std::min(length.load(std::memory_order_relaxed), NAME_CAPACITY);
    for (std::size_t i = 0; i < n; ++i) out[i] = name[i].load(std::memory_order_relaxed);
    return std::string_view(out, n);
  }
};
Slot slots[SLOT_COUNT];

// A thread's claim on a slot and its alternate stack, released when the thread ends.
struct ThreadState {
  Slot* slot = nullptr;
  bool claimed = false;
  void* alt_stack = nullptr;
  std::uintptr_t stack_low = 0;  // the lowest address of the thread's stack, 0: unknown
  TestRunId run = 0;
  std::string_view full_name;
  // What the thread had before its first test, put back before each later one.
  bool settings_known = false;
  sigset_t mask;
  stack_t signal_stack{};

  ~ThreadState() {
    if (alt_stack != nullptr) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
      ::munmap(alt_stack, ALT_STACK_SIZE);
    }
    // A thread leaves a test without leave_test only when exit() ends the process from inside
    // the test: exit runs the destructors of its thread before the exit hooks, which must
    // still name the test. The slot then stays taken.
    if (slot != nullptr && slot->kind.load(std::memory_order_relaxed) == Kind::None) {
      slot->owned.store(false, std::memory_order_release);
    }
  }
};
thread_local ThreadState state;

void claim() {
  state.claimed = true;
  for (Slot& s : slots) {
    bool expected = false;
    if (!s.owned.load(std::memory_order_relaxed) &&
        s.owned.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      state.slot = &s;
      break;
    }
  }
  // A thread may already have an alternate stack (a sanitizer's): that one serves.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    void* mem = ::mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem != MAP_FAILED) {
      stack_t alt{};
      alt.ss_sp = mem;
      alt.ss_size = ALT_STACK_SIZE;
      if (::sigaltstack(&alt, nullptr) == 0) {
        state.alt_stack = mem;
      } else {
        ::munmap(mem, ALT_STACK_SIZE);
      }
    }
  }
  state.settings_known = ::pthread_sigmask(SIG_SETMASK, nullptr, &state.mask) == 0 &&
                         interpose::set_signal_stack(nullptr, &state.signal_stack) == 0;
  (void)interpose::take_signal_stack_change();  // the stack set above is the thread's own
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attr, &low, &size) == 0) {
      state.stack_low = reinterpret_cast<std::uintptr_t>(low);
    }
    ::pthread_attr_destroy(&attr);
  }
}

std::atomic<TestRunId> last_run{0};

// A test that blocked signals or changed the alternate stack (perhaps to memory it has freed
// since) must not leave it so for the next test on the thread: a crash there would end the
// process unreported. The mask is put back every time, one system call (a tenth of a
// microsecond or so): a test blocks signals in ways nothing sees, as by leaving a signal handler
// with longjmp. The stack is changed only through sigaltstack, which tells.
void restore_signal_settings() {
  if (!state.settings_known) return;
  ::pthread_sigmask(SIG_SETMASK, &state.mask, nullptr);
  if (interpose::take_signal_stack_change())
    interpose::set_signal_stack(&state.signal_stack, nullptr);
}

void publish(std::string_view name, Kind kind, TestRunId run) {
  if (!state.claimed) {
    claim();
  } else if (kind == Kind::Test) {
    restore_signal_settings();
  }
  state.run = run;
  state.full_name = name;
  Slot* slot = state.slot;
  if (slot == nullptr) return;  // more threads than slots: this one goes unnamed
  slot->kind.store(Kind::None, std::memory_order_release);
  slot->set_name(name);
  slot->run.store(run, std::memory_order_relaxed);
  slot->kind.store(kind, std::memory_order_release);
}

struct StreamFormat {
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  char fill;
  std::ios_base::iostate exceptions;
  std::locale locale;
};
struct Snapshot {
  bool taken = false;
  StreamFormat formats[3];
};
Snapshot& snapshot() {
  static Snapshot* const s = new Snapshot;  // read by threads that may outlive main
  return *s;
}
std::ostream* const standard_streams[3] = {&std::cout, &std::cerr, &std::clog};

// Reading a stream's locale copies it, so each stream tells when its locale may have changed:
// imbue calls the stream's callbacks, and copyfmt, which sets the locale without imbue, first
// calls them to say they are being replaced.
struct LocaleWatch {
  std::atomic<bool> touched{false};   // the locale may differ from the snapshot's
  std::atomic<bool> watching{false};  // our callback is registered with the stream
};
LocaleWatch locale_watch[3];
std::mutex watch_lock;  // registering changes the stream's callback list

void on_stream_event(std::ios_base::event event, std::ios_base& stream, int index) {
  // copyfmt copies callbacks onto the stream copied to, which is none of ours.
  if (&stream != static_cast<std::ios_base*>(standard_streams[index])) return;
  LocaleWatch& w = locale_watch[index];
  if (event == std::ios_base::erase_event) w.watching.store(false, std::memory_order_relaxed);
  if (event != std::ios_base::copyfmt_event) w.touched.store(true, std::memory_order_release);
}

void watch_locale(int index) {
  std::lock_guard held(watch_lock);
  LocaleWatch& w = locale_watch[index];
  if (w.watching.load(std::memory_order_relaxed)) return;
  standard_streams[index]->register_callback(on_stream_event, index);
  w.watching.store(true, std::memory_order_relaxed);
}

// Writes only what differs: the streams are shared by the tests running at the same time,
// and most tests leave them alone.
void restore(int index, const StreamFormat& f) {
  std::ostream& s = *standard_streams[index];
  if (s.rdstate() != std::ios_base::goodbit) s.clear();
  if (s.exceptions() != f.exceptions) s.exceptions(f.exceptions);
  if (s.flags() != f.flags) s.flags(f.flags);
  if (s.precision() != f.precision) s.precision(f.precision);
  if (s.width() != 0) s.width(0);
  if (s.fill() != f.fill) s.fill(f.fill);
  LocaleWatch& w = locale_watch[index];
  if (!w.watching.load(std::memory_order_relaxed)) watch_locale(index);
  if (w.touched.exchange(false, std::memory_order_acquire) && s.getloc() != f.locale) {
    s.imbue(f.locale);
  }
}

// Calls `visit` with the name of every test running now but the one in `skip`. Safe in a
// signal handler: it only reads atomics and copies onto the stack.
template <class F>
void each_running_test(const Slot* skip, TestRunId skip_run, F visit) {
  for (const Slot& s : slots) {
    if (&s == skip || !s.owned.load(std::memory_order_acquire)) continue;
    if (s.kind.load(std::memory_order_acquire) != Kind::Test) continue;
    if (skip_run != 0 && s.run.load(std::memory_order_relaxed) == skip_run) continue;
    char copy[NAME_CAPACITY];
    visit(s.copy_name(copy));
  }
}

}  // namespace

void snapshot_standard_streams() {
  Snapshot& snap = snapshot();
  if (snap.taken) return;
  for (int i = 0; i < 3; ++i) {
    std::ostream& s = *standard_streams[i];
    snap.formats[i] = StreamFormat{s.flags(), s.precision(), s.fill(), s.exceptions(), s.getloc()};
    watch_locale(i);
  }
  snap.taken = true;
}

void enter_test(std::string_view name) {
  publish(name, Kind::Test, last_run.fetch_add(1, std::memory_order_relaxed) + 1);
  const Snapshot& snap = snapshot();
  if (snap.taken) {
    for (int i = 0; i < 3; ++i) restore(i, snap.formats[i]);
  }
}

void leave_test() {
  state.run = 0;
  state.full_name = {};
  if (state.slot != nullptr) state.slot->kind.store(Kind::None, std::memory_order_release);
}

TestRunId test_run_of_this_thread() { return state.run; }

void enter_thread_of_test(std::string_view name, TestRunId run) {
  publish(name, Kind::ThreadOfTest, run);
}

std::string_view full_test_name_of_this_thread() { return state.full_name; }

std::string_view test_of_this_thread() {
  const Slot* slot = state.slot;
  if (slot == nullptr || slot->kind.load(std::memory_order_acquire) == Kind::None) return {};
  // Only this thread writes its slot: the copy stays valid until it enters another test.
  thread_local char copy[NAME_CAPACITY];
  return slot->copy_name(copy);
}

void for_each_running_test(void (*visit)(std::string_view, void*), void* context) {
  each_running_test(nullptr, 0, [&](std::string_view name) { visit(name, context); });
}

void append_other_running_tests(SignalSafeText& text) {
  each_running_test(state.slot, state.run, [&](std::string_view name) {
    text << "note: test `" << name << "` was running too\n";
  });
}

bool is_stack_overflow_address(const void* address) {
  if (state.stack_low == 0) return false;
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  // The guard area is a page or a few below the stack; a large frame can jump further.
  constexpr std::uintptr_t REACH = 1024 * 1024;
  return a < state.stack_low + 4096 && a + REACH >= state.stack_low;
}

}  // namespace velt::platform
