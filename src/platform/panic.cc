#include "src/platform/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "src/platform/capture.h"
#include "src/platform/self_symbols.h"

namespace velt::platform {
namespace {

using SharedHook = std::shared_ptr<const PanicHook>;

// A thread may still panic while the process exits, so the hook and its lock are never
// destroyed.
std::mutex& hook_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
SharedHook& hook_slot() {
  static SharedHook* const slot = new SharedHook;
  return *slot;
}

std::atomic<bool> aborts{false};
// Set before the report of a failure after which the process aborts.
std::atomic<bool> abort_reported{false};

struct ThreadName {
  bool known = false;
  std::string name;
};
thread_local ThreadName thread_name;

std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || plain == nullptr) return name;
  std::string text = plain;
  std::free(plain);
  return text;
}

// The type of the exception being handled, or null outside a handler (and for exceptions
// thrown by other languages).
const std::type_info* handled_type() { return abi::__cxa_current_exception_type(); }

bool backtrace_wanted() {
  const char* value = std::getenv("VELT_BACKTRACE");
  return value != nullptr && std::string_view(value) != "0";
}

constexpr int MAX_FRAMES = 128;
// The unwinder that walks the stack needs a few KiB of it; naming and demangling the frames
// needs far more, and is done on a thread of its own when the failing thread is short of it.
constexpr std::size_t STACK_TO_WALK = 32 * 1024;
constexpr std::size_t STACK_TO_NAME = 256 * 1024;
constexpr std::size_t NAMING_THREAD_STACK = 1024 * 1024;

// The bytes of stack left below the caller's frame, or SIZE_MAX when unknown.
std::size_t stack_left() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return SIZE_MAX;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = ::pthread_attr_getstack(&attr, &low, &size);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return SIZE_MAX;
  char here;
  const auto at = reinterpret_cast<std::uintptr_t>(&here);
  const auto bottom = reinterpret_cast<std::uintptr_t>(low);
  return at > bottom ? at - bottom : 0;
}

struct Frames {
  void* at[MAX_FRAMES];
  int count = 0;
  std::string text;
};

// glibc names a frame only when its function is exported. A program exports next to nothing,
// so the frames that fall in it are named from its own symbol table, which holds every
// function, those with internal linkage too. Without one (a stripped program) such a frame
// shows as its module and offset, which addr2line can still resolve.
void name_frames(Frames& frames) {
  const int count = frames.count;
  std::string& text = frames.text;
  text = "stack backtrace:\n";
  char** symbols = ::backtrace_symbols(frames.at, count);
  if (symbols == nullptr) return;
  // Unreadable, the program's file names nothing, and the frames keep glibc's naming: the
  // report is what matters here.
  IoResult<SelfSymbols> program = SelfSymbols::open();
  // Frame 0 is this function, frame 1 the report; the panic's own code starts after them.
  for (int i = 2; i < count; ++i) {
    std::string_view line = symbols[i];  // "module(mangled+0x1f) [0x4011d6]"
    std::string name;
    // A frame's address is where its call returns to, which is past the end of a function
    // that ends in a call that never returns: the call itself is the byte before.
    const std::string_view own =
        program.ok() ? program->function_at(reinterpret_cast<std::uintptr_t>(frames.at[i]) - 1)
                     : std::string_view();
    if (!own.empty()) {
      name = demangle(std::string(own).c_str());
    } else {
      const std::size_t open = line.find('(');
      const std::size_t plus = line.find_first_of("+)", open == line.npos ? 0 : open);
      if (open != line.npos && plus != line.npos && plus > open + 1) {
        name = demangle(std::string(line.substr(open + 1, plus - open - 1)).c_str());
      }
    }
    text += "  " + std::to_string(i - 2) + ": ";
    text += name.empty() ? std::string(line) : name + "\n             at " + std::string(line);
    text += '\n';
  }
  std::free(symbols);
}

std::string backtrace_text() {
  const std::size_t left = stack_left();
  if (left < STACK_TO_WALK) {
    return "stack backtrace: not shown, too little stack is left on this thread (see "
           "VELT_MIN_STACK)\n";
  }
  Frames frames;
  frames.count = ::backtrace(frames.at, MAX_FRAMES);
  if (left >= STACK_TO_NAME) {
    name_frames(frames);
    return std::move(frames.text);
  }
  pthread_attr_t attr;
  pthread_t namer;
  bool started = false;
  if (::pthread_attr_init(&attr) == 0) {
    ::pthread_attr_setstacksize(&attr, NAMING_THREAD_STACK);
    started = ::pthread_create(
                  &namer, &attr,
                  [](void* f) -> void* {
                    name_frames(*static_cast<Frames*>(f));
                    return nullptr;
                  },
                  &frames) == 0;
    ::pthread_attr_destroy(&attr);
  }
  if (!started) return "stack backtrace: not shown, no thread could be started to name it\n";
  ::pthread_join(namer, nullptr);
  return std::move(frames.text);
}

[[noreturn]] void on_terminate() noexcept {
  // A hook that itself ends in terminate must not loop.
  thread_local bool terminating = false;
  if (terminating) std::abort();
  terminating = true;

  std::string message;
  if (const std::type_info* type = handled_type()) {
    if (*type == typeid(PanicException)) {
      // Reported where it was raised; what is left to say is why it ends the process.
      message = "panic in a function that cannot unwind";
    } else {
      const PanicPayload payload = current_payload();
      message = "terminate called after throwing an exception of type `" + payload.type_name + "`";
      if (payload.kind != PanicPayload::Other) message += ": " + payload.text;
    }
  } else {
    message = "terminate called without an active exception";
  }
  call_hook(PanicInfo{message, nullptr, false});
  std::abort();
}

}  // namespace

void set_hook(PanicHook hook) {
  SharedHook replaced = std::make_shared<const PanicHook>(std::move(hook));
  {
    std::lock_guard lock(hook_mutex());
    hook_slot().swap(replaced);
  }
  // The old hook is released here, outside the lock, in case releasing it reports.
}

PanicHook take_hook() {
  SharedHook taken;
  {
    std::lock_guard lock(hook_mutex());
    hook_slot().swap(taken);
  }
  if (!taken || !*taken) return PanicHook(default_hook);
  return *taken;
}

bool abort_was_reported() { return abort_reported.load(std::memory_order_acquire); }

void call_hook(const PanicInfo& info) {
  if (!info.can_unwind) abort_reported.store(true, std::memory_order_release);
  SharedHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  // Called without the lock: a hook may run for good (the abort path) or panic itself.
  if (hook && *hook) {
    (*hook)(info);
  } else {
    default_hook(info);
  }
}

void default_hook(const PanicInfo& info) {
  std::string text = "thread '" + current_thread_name() + "' panicked";
  if (info.location != nullptr) {
    text += " at " + info.location->file + ':' + std::to_string(info.location->line) + ':' +
            std::to_string(info.location->column);
  }
  text += ":\n";
  text += info.message;
  text += '\n';
  if (backtrace_wanted()) text += backtrace_text();
  // One write, so that the report is not interleaved with other threads' output.
  (void)write_output(STDERR_FILENO, text);
}

void install_terminate_handler() {
  std::set_terminate(on_terminate);
  // The first walk of a stack loads the unwinder: done now, on a thread with stack to spare.
  if (backtrace_wanted()) {
    void* frame[1];
    (void)::backtrace(frame, 1);
  }
}

void set_panic_aborts(bool on) { aborts.store(on, std::memory_order_relaxed); }
bool panic_aborts() { return aborts.load(std::memory_order_relaxed); }

PanicPayload current_payload() {
  PanicPayload payload;
  const std::type_info* type = handled_type();
  if (type == nullptr) return payload;
  // Our own panic, the common case, is named without the demangler: it allocates, and on a
  // test thread with a small stack its first call (which binds its symbols) can overflow it.
  payload.type_name =
      *type == typeid(PanicException) ? "velt::platform::PanicException" : demangle(type->name());
  try {
    throw;
  } catch (const PanicException& e) {
    payload.kind = PanicPayload::OwnedText;
    payload.text = e.message;
  } catch (const std::string& s) {
    payload.kind = PanicPayload::OwnedText;
    payload.text = s;
  } catch (const std::exception& e) {
    payload.kind = PanicPayload::OwnedText;
    payload.text = e.what();
  } catch (std::nullptr_t) {
    // A pointer handler would match it too and read it as empty text: it is no text at all.
    payload.type_name = "std::nullptr_t";
  } catch (const char* s) {  // also catches a thrown char*
    // A null pointer of a text type carries no text either.
    if (s != nullptr) {
      payload.kind = PanicPayload::StaticText;
      payload.text = s;
    }
  } catch (...) {
    payload.kind = PanicPayload::Other;
  }
  return payload;
}

namespace {
thread_local std::exception_ptr already_reported;
}  // namespace

namespace {
// A panic raised by the report of another panic on the same thread would recurse forever.
thread_local bool reporting_panic = false;
}  // namespace

void raise_panic(std::string message, CallSite where) {
  if (reporting_panic) {
    (void)write_output(STDERR_FILENO, "thread panicked while processing panic. aborting.\n");
    std::abort();
  }
  const Location location{where.file, where.line, where.column};
  const bool ends_process = panic_aborts();
  reporting_panic = true;
  struct Reset {
    ~Reset() { reporting_panic = false; }
  } reset;
  call_hook(PanicInfo{message, &location, !ends_process});
  if (ends_process) std::abort();
  throw PanicException{std::move(message)};
}

void mark_reported(std::exception_ptr e) { already_reported = std::move(e); }

void report_caught(const PanicPayload& payload, const Location* where) {
  // `raise_panic` reported its panic where it was thrown, with the exact location.
  const std::type_info* type = handled_type();
  if (type != nullptr && *type == typeid(PanicException)) return;
  if (already_reported) {
    bool same = std::current_exception() == already_reported;
    already_reported = nullptr;
    if (same) return;
  }
  const std::string message = payload.kind == PanicPayload::Other
                                  ? "exception of type `" + payload.type_name + "`"
                                  : payload.text;
  call_hook(PanicInfo{message, where, !panic_aborts()});
}

const std::string& current_thread_name() {
  if (!thread_name.known) {
    // The main thread's id is the process id; other unnamed threads are shown as such.
    thread_name.name = ::gettid() == ::getpid() ? "main" : "<unnamed>";
    thread_name.known = true;
  }
  return thread_name.name;
}

void set_current_thread_name(std::string_view name) {
  thread_name.name.assign(name);  // a worker renamed for each test keeps its storage
  thread_name.known = true;
}

}  // namespace velt::platform
