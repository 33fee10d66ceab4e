/*
 * Tests the panic machinery: turning a caught exception into a PanicPayload, the default hook's
 * report text, the report-then-throw of velt::test::panic, report_caught, swapping the
 * process-wide hook, and thread names. Report text is read through reported_on, which runs code on
 * a platform::Thread with a chosen name and points that thread's output capture at a fresh
 * CaptureBuffer, so the report's first line is known in advance. When VELT_BACKTRACE asks for
 * backtraces, a report may go on past the expected text, so those checks compare only its start.
 */
#include "src/platform/panic.h"

#include <velt/test.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "include/velt/source_location.h"
#include "src/platform/capture.h"
#include "src/platform/thread.h"

namespace {

namespace platform = velt::platform;
using platform::PanicPayload;

// A thrown struct that is neither text nor a std::exception. It is classed as Other, and its type
// name includes the anonymous namespace.
struct Custom {
  int value;
};

// What `body` prints to this thread's standard error, from a thread named `name`, so that
// the report's first line is known whichever thread runs the test.
template <class F>
std::string reported_on(std::string name, F body) {
  auto buffer = std::make_shared<platform::CaptureBuffer>();
  auto thread = platform::Thread::spawn(std::move(name), [&] {
    // The capture is set inside the new thread, because set_output_capture applies to the calling
    // thread only.
    platform::set_output_capture(buffer);
    body();
  });
  VELT_ASSERT(thread.ok());
  VELT_ASSERT(!thread->join());
  return buffer->contents();
}

bool backtrace_requested() {
  const char* v = std::getenv("VELT_BACKTRACE");
  // Any value other than "0" asks for backtraces; an unset variable or "0" does not.
  return v != nullptr && std::string_view(v) != "0";
}

}  // namespace

// std::string and std::exception give OwnedText. A string literal and a char* give StaticText.
// Null pointers and anything that is not text give Other with empty text. Type names are compared
// as the runner writes them, for example "char const*".
VELT_TEST(panic::payload_kinds) {
  const char* const literal = "static";
  const struct {
    const char* name;
    void (*raise)();
    PanicPayload::Kind kind;
    const char* text;
    const char* type_name;  // checked when not null
  } cases[] = {
      {"string", [] { throw std::string("owned"); }, PanicPayload::OwnedText, "owned", nullptr},
      {"std::exception", [] { throw std::runtime_error("what"); }, PanicPayload::OwnedText, "what",
       "std::runtime_error"},
      {"PanicException", [] { throw platform::PanicException{"assert"}; }, PanicPayload::OwnedText,
       "assert", "velt::platform::PanicException"},
      {"literal", [] { throw "literal"; }, PanicPayload::StaticText, "literal", "char const*"},
      {"char*",
       [] {
         // The array is static so the thrown pointer still points at live text after the lambda
         // returns.
         static char text[] = "mutable";
         throw static_cast<char*>(text);
       },
       PanicPayload::StaticText, "mutable", "char*"},
      {"int", [] { throw 7; }, PanicPayload::Other, "", "int"},
      // A null pointer is matched by pointer handlers, but it is not text, not even empty text.
      {"nullptr", [] { throw nullptr; }, PanicPayload::Other, "", "std::nullptr_t"},
      {"null char const*", [] { throw static_cast<const char*>(nullptr); }, PanicPayload::Other, "",
       "char const*"},
      {"struct", [] { throw Custom{1}; }, PanicPayload::Other, "", "(anonymous namespace)::Custom"},
  };
  (void)literal;
  for (const auto& c : cases) {
    PanicPayload p;
    try {
      c.raise();
    } catch (...) {
      // current_payload reads the exception being handled, so it has to be called inside the catch
      // block.
      p = platform::current_payload();
    }
    VELT_ASSERT_EQ(static_cast<int>(p.kind), static_cast<int>(c.kind), "case {}", c.name);
    VELT_ASSERT_EQ(p.text, c.text, "case {}", c.name);
    if (c.type_name != nullptr) VELT_ASSERT_EQ(p.type_name, c.type_name, "case {}", c.name);
  }
  // Outside a handler there is nothing to classify.
  VELT_ASSERT_EQ(static_cast<int>(platform::current_payload().kind),
                 static_cast<int>(PanicPayload::Other));
}

// The report is "thread '<name>' panicked at file:line:column:" followed by the message on its own
// line. Without a location the " at ..." part is left out, and an empty message still leaves a
// blank line.
VELT_TEST(panic::default_report) {
  const platform::Location at{"src/x.cc", 12, 5};
  const struct {
    const platform::Location* location;
    const char* message;
    const char* want;
  } cases[] = {
      {&at, "boom", "thread 'reporter' panicked at src/x.cc:12:5:\nboom\n"},
      {nullptr, "two\nlines", "thread 'reporter' panicked:\ntwo\nlines\n"},
      {&at, "", "thread 'reporter' panicked at src/x.cc:12:5:\n\n"},
  };
  for (const auto& c : cases) {
    const std::string got = reported_on("reporter", [&] {
      platform::default_hook(platform::PanicInfo{c.message, c.location, true});
    });
    if (backtrace_requested()) {
      VELT_ASSERT(got.starts_with(c.want), "got {}", got);
    } else {
      VELT_ASSERT_EQ(got, c.want);
    }
  }
}

// velt::test::panic reports where it was called, then throws what the runner classifies.
VELT_TEST(panic::panic_reports_then_throws) {
  std::string message;
  unsigned line = 0;
  const std::string report = reported_on("panicking", [&] {
    try {
      // Adding one points at the next line, where panic is called, so the report has to name the
      // call site.
      line = ::velt::test::SourceLocation::current().line() + 1;
      velt::test::panic("it broke");
    } catch (const platform::PanicException& e) {
      message = e.message;
    }
  });
  VELT_ASSERT_EQ(message, "it broke");
  const std::string want =
      "thread 'panicking' panicked at " + std::string(__FILE__) + ":" + std::to_string(line);
  VELT_ASSERT(report.starts_with(want), "report {}", report);
  VELT_ASSERT(report.find(":\nit broke\n") != std::string::npos, "report {}", report);
}

// Exceptions thrown by other code are reported when caught; a velt panic already was.
VELT_TEST(panic::report_caught) {
  const platform::Location at{"t.cc", 1, 2};
  const struct {
    const char* name;
    void (*raise)();
    const char* want;
  } cases[] = {
      {"exception", [] { throw std::logic_error("bad state"); },
       "thread 'catcher' panicked at t.cc:1:2:\nbad state\n"},
      {"other", [] { throw 3; },
       "thread 'catcher' panicked at t.cc:1:2:\nexception of type `int`\n"},
      {"panic", [] { throw platform::PanicException{"reported before"}; }, ""},
  };
  for (const auto& c : cases) {
    const std::string got = reported_on("catcher", [&] {
      try {
        c.raise();
      } catch (...) {
        platform::report_caught(platform::current_payload(), &at);
      }
    });
    // An empty expectation is compared exactly even when backtraces are on, since nothing at all
    // may be printed.
    if (backtrace_requested() && *c.want != '\0') {
      VELT_ASSERT(got.starts_with(c.want), "case {}", c.name);
    } else {
      VELT_ASSERT_EQ(got, c.want, "case {}", c.name);
    }
  }
}

// The hook is process-wide and other tests may panic meanwhile: the recording hook keeps
// only this thread's reports and passes everything on to the hook it replaced.
VELT_TEST(panic::hook_replace_and_take) {
  const std::thread::id me = std::this_thread::get_id();
  std::string seen;
  bool seen_can_unwind = true;
  platform::PanicHook previous = platform::take_hook();
  // Reports from other threads go on to the previous hook, so tests running at the same time are
  // still reported while this hook is installed.
  platform::set_hook([&, previous](const platform::PanicInfo& info) {
    if (std::this_thread::get_id() == me) {
      seen = std::string(info.message);
      seen_can_unwind = info.can_unwind;
      return;
    }
    previous(info);
  });
  platform::call_hook(platform::PanicInfo{"through the hook", nullptr, false});
  // Taking the hook back proves set_hook stored the recording hook. The previous hook is then put
  // back for the rest of the run.
  platform::PanicHook mine = platform::take_hook();
  platform::set_hook(previous);
  VELT_ASSERT_EQ(seen, "through the hook");
  VELT_ASSERT(!seen_can_unwind);
  VELT_ASSERT(static_cast<bool>(mine));
}

// A name longer than fifteen bytes is read back in full, and an empty name reads as "<unnamed>".
VELT_TEST(panic::thread_names) {
  std::string named, unnamed;
  auto a = platform::Thread::spawn("a name longer than fifteen bytes",
                                   [&] { named = platform::current_thread_name(); });
  auto b = platform::Thread::spawn("", [&] { unnamed = platform::current_thread_name(); });
  VELT_ASSERT(a.ok() && b.ok());
  a->join();
  b->join();
  VELT_ASSERT_EQ(named, "a name longer than fifteen bytes");
  VELT_ASSERT_EQ(unnamed, "<unnamed>");
}
