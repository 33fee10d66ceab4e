// The assertion side of the GoogleTest API: messages, assertion results, the texts of failed
// comparisons, and where failures go.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "compat/gtest/src/test_state.h"
#include "gtest/gtest.h"
#include "src/context.h"
#include "src/failure_log.h"
#include "src/platform/panic.h"
#include "src/platform/stdio.h"

namespace velt::gtest_compat {
namespace {

// Each thread has its own pointer to the state of the test it is running. While it is null,
// assertions on that thread fall back to the per-thread scratch state in test_state().
thread_local TestState* current_state = nullptr;
// This flag is shared by all threads and is set once any failure is printed because no test was
// collecting it. It is never cleared here, so it reports whether that happened at any point in the
// run.
std::atomic<bool> outside_failure{false};

}  // namespace

// When no test state is installed, this returns a per-thread scratch state instead of failing on
// null. Counts recorded there pile up across calls on the same thread and belong to no test.
TestState& test_state() {
  thread_local TestState scratch;
  return current_state != nullptr ? *current_state : scratch;
}

// The caller gets back the state that was installed before, so it can put it back afterwards and
// nested installs unwind in order.
TestState* set_test_state(TestState* state) {
  TestState* previous = current_state;
  current_state = state;
  return previous;
}

bool failed_outside_tests() { return outside_failure.load(); }
void note_failure_outside_tests() { outside_failure.store(true); }

void record_failure(const char* file, int line, std::string text, bool fatal) {
  TestState& state = test_state();
  if (fatal) {
    ++state.fatal;
  } else {
    ++state.nonfatal;
  }
  std::string report = file != nullptr ? file : "unknown file";
  if (line >= 0) report += ":" + std::to_string(line);
  report += ": Failure\n";
  report += text;
  append_failure_context(report);
  if (collecting_failures()) {
    velt::record_failure(std::move(report));
  } else {
    note_failure_outside_tests();
    (void)platform::write_all_stderr(report + "\n");
  }
}

// This rethrows the exception currently being handled, so it may only be called from inside a
// catch block. With no active exception, `throw;` calls std::terminate.
std::string exception_failure_text(const char* where) {
  try {
    throw;
  } catch (const std::exception& e) {
    return "C++ exception with description \"" + std::string(e.what()) + "\" thrown in " + where +
           ".";
  } catch (...) {
    return std::string("Unknown C++ exception thrown in ") + where + ".";
  }
}

}  // namespace velt::gtest_compat

namespace testing {

using velt::gtest_compat::record_failure;
using velt::gtest_compat::test_state;

// ---------------------------------------------------------------------------------------------
// Message

struct Message::Impl {
  // The stream is created on first write by stream(), not when the Message is built.
  std::ostringstream stream;
};

Message::Message(const char* text) : Message() { append(text); }
// Only the text is copied, and only when the other message has a stream. The copy's own stream()
// then sets the precision again.
Message::Message(const Message& other) : Message() {
  if (other.impl_) append(other.GetString());
}
// stream() makes sure impl_ exists before its contents are replaced. str() moves the write
// position back to the start, so the seekp to the end is what makes later writes append rather
// than overwrite.
Message& Message::operator=(const Message& other) {
  if (this != &other) {
    stream();
    impl_->stream.str(other.GetString());
    impl_->stream.seekp(0, std::ios_base::end);
  }
  return *this;
}
Message::~Message() { delete impl_; }
// A message that was never written to gives an empty string.
std::string Message::GetString() const { return impl_ ? impl_->stream.str() : std::string(); }
void Message::append(const std::string& text) { stream() << text; }
void Message::append(const char* text) { stream() << text; }
std::ostream& Message::stream() {
  if (!impl_) {
    impl_ = new Impl;
    // As GoogleTest's: enough digits that a floating-point value reads back the same.
    impl_->stream.precision(17);
  }
  return impl_->stream;
}

// ---------------------------------------------------------------------------------------------
// AssertionResult

AssertionResult::AssertionResult(const AssertionResult& other)
    : success_(other.success_),
      message_(other.message_ != nullptr ? new std::string(*other.message_) : nullptr) {}

// If the source has no message, the existing string is emptied rather than freed, so message_
// stays non-null once it has been allocated.
AssertionResult& AssertionResult::operator=(const AssertionResult& other) {
  if (this != &other) {
    success_ = other.success_;
    if (other.message_ == nullptr) {
      if (message_ != nullptr) message_->clear();
    } else if (message_ == nullptr) {
      message_ = new std::string(*other.message_);
    } else {
      *message_ = *other.message_;
    }
  }
  return *this;
}

// The string is allocated on the first append, so successful results that never get text carry no
// allocation.
void AssertionResult::append(const std::string& text) {
  if (message_ == nullptr) message_ = new std::string();
  *message_ += text;
}
// Requires message_ to be non-null, which means at least one append or a copy of a result that had
// text.
const char* AssertionResult::text() const noexcept { return message_->c_str(); }
// Setting message_ to null after deleting it means a second release does nothing.
void AssertionResult::release() {
  delete message_;
  message_ = nullptr;
}

// The copy keeps the message text and only flips success, so a negated result still explains
// itself.
AssertionResult AssertionResult::operator!() const {
  AssertionResult negated(*this);
  negated.success_ = !success_;
  return negated;
}
AssertionResult AssertionFailure() { return AssertionResult(false); }
AssertionResult AssertionFailure(const Message& message) { return AssertionFailure() << message; }

namespace internal {

// Runs the type-specific writer callback into a fresh stream and returns what it wrote.
std::string print_with(void (*write)(const void*, std::ostream*), const void* value) {
  std::ostringstream out;
  write(value, &out);
  return out.str();
}

// ---------------------------------------------------------------------------------------------
// Failure texts

namespace {

// "  a\n    Which is: 1", the "Which is" left out when the value reads as the expression does.
std::string operand(const char* text, const std::string& value) {
  std::string out = "  ";
  out += text;
  // For example, operand("x", "1") gives "  x\n    Which is: 1", while operand("1", "1") gives
  // just "  1".
  if (value != text) out += "\n    Which is: " + value;
  return out;
}

AssertionResult eq_failure(const char* left_text, const char* right_text, const void* left,
                           std::string (*print_left)(const void*), const void* right,
                           std::string (*print_right)(const void*)) {
  return AssertionFailure() << "Expected equality of these values:\n"
                            << operand(left_text, print_left(left)) << "\n"
                            << operand(right_text, print_right(right));
}

AssertionResult cmp_failure(const char* left_text, const char* right_text, const char* op,
                            const void* left, std::string (*print_left)(const void*),
                            const void* right, std::string (*print_right)(const void*)) {
  // For example, "a", "b", "<" with values 1 and 2 give "Expected: (a) < (b), actual: 1 vs 2".
  return AssertionFailure() << "Expected: (" << left_text << ") " << op << " (" << right_text
                            << "), actual: " << print_left(left) << " vs " << print_right(right);
}

// Copies the message to the heap. The returned FailedText holds that string, and whoever consumes
// it has to free it.
FailedText failed(const AssertionResult& result) { return {new std::string(result.message())}; }

}  // namespace

FailedText eq_failed(const char* left_text, const char* right_text, const void* left,
                     std::string (*print_left)(const void*), const void* right,
                     std::string (*print_right)(const void*)) {
  return failed(eq_failure(left_text, right_text, left, print_left, right, print_right));
}

FailedText cmp_failed(const char* left_text, const char* right_text, const char* op,
                      const void* left, std::string (*print_left)(const void*), const void* right,
                      std::string (*print_right)(const void*)) {
  return failed(cmp_failure(left_text, right_text, op, left, print_left, right, print_right));
}

FailedText bool_failed(const AssertionResult& result, const char* expression, const char* actual,
                       const char* expected) {
  std::string text = "Value of: ";
  text += expression;
  text += "\n  Actual: ";
  text += actual;
  // The assertion's own message is added in parentheses only when it is non-empty. For example:
  // "Value of: ok\n  Actual: false (why)\nExpected: true".
  if (result.message()[0] != '\0') {
    text += " (";
    text += result.message();
    text += ")";
  }
  text += "\nExpected: ";
  text += expected;
  return {new std::string(std::move(text))};
}

// Both texts and values must hold n entries. With n = 2 the result reads "P(a, b) evaluates to
// false, where\na evaluates to 1\nb evaluates to -2".
AssertionResult pred_failure(const char* pred_text, const char* const* texts,
                             const std::string* values, std::size_t n) {
  AssertionResult r = AssertionFailure();
  r << pred_text << "(";
  for (std::size_t i = 0; i < n; ++i) r << (i == 0 ? "" : ", ") << texts[i];
  r << ") evaluates to false, where";
  for (std::size_t i = 0; i < n; ++i) r << "\n" << texts[i] << " evaluates to " << values[i];
  return r;
}

// Like exception_failure_text, this rethrows and so must run inside a catch block. Exceptions not
// derived from std::exception are named by the type the platform layer reports for the current
// payload.
std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return "std::exception-derived exception with description \"" + std::string(e.what()) + "\"";
  } catch (...) {
    return "an exception of type " + velt::platform::current_payload().type_name;
  }
}

namespace {

std::string c_string(const char* s) {
  // A null pointer prints as a bare NULL without quotes, so it cannot be confused with the text
  // "NULL".
  return s == nullptr ? std::string("NULL") : velt::test::detail::quoted(s);
}

bool same_text(const char* a, const char* b) {
  // Two null pointers are equal, and a null compared with any string, including "", is not. Only
  // then are the contents compared.
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}
bool same_text_ignoring_case(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // Null pointers follow the same rule as same_text. strcasecmp is the POSIX function, not
  // standard C++.
  return ::strcasecmp(a, b) == 0;
}

AssertionResult strings_equal(const char* lt, const char* rt, const std::string& l,
                              const std::string& r, bool ignoring_case) {
  AssertionResult result = AssertionFailure();
  result << "Expected equality of these values:\n" << operand(lt, l) << "\n" << operand(rt, r);
  // Case-insensitive failures get an extra "Ignoring case" line under the operands.
  if (ignoring_case) result << "\nIgnoring case";
  return result;
}

AssertionResult strings_differ(const char* lt, const char* rt, const std::string& l,
                               const std::string& r, bool ignoring_case) {
  return AssertionFailure() << "Expected: (" << lt << ") != (" << rt << ")"
                            << (ignoring_case ? " (ignoring case)" : "") << ", actual: " << l
                            << " vs " << r;
}

std::string wide(const wchar_t* s) {
  if (s == nullptr) return "NULL";
  return velt::test::detail::to_text(s, true);
}

}  // namespace

AssertionResult cmp_str_eq(const char* lt, const char* rt, const char* l, const char* r) {
  if (same_text(l, r)) return AssertionSuccess();
  return strings_equal(lt, rt, c_string(l), c_string(r), false);
}
AssertionResult cmp_str_ne(const char* lt, const char* rt, const char* l, const char* r) {
  if (!same_text(l, r)) return AssertionSuccess();
  return strings_differ(lt, rt, c_string(l), c_string(r), false);
}
AssertionResult cmp_str_case_eq(const char* lt, const char* rt, const char* l, const char* r) {
  if (same_text_ignoring_case(l, r)) return AssertionSuccess();
  return strings_equal(lt, rt, c_string(l), c_string(r), true);
}
AssertionResult cmp_str_case_ne(const char* lt, const char* rt, const char* l, const char* r) {
  if (!same_text_ignoring_case(l, r)) return AssertionSuccess();
  return strings_differ(lt, rt, c_string(l), c_string(r), true);
}
AssertionResult cmp_str_eq(const char* lt, const char* rt, const wchar_t* l, const wchar_t* r) {
  // Null pointers are handled the same way as in same_text before wcscmp compares the contents.
  if (l == nullptr || r == nullptr ? l == r : std::wcscmp(l, r) == 0) return AssertionSuccess();
  return strings_equal(lt, rt, wide(l), wide(r), false);
}
AssertionResult cmp_str_ne(const char* lt, const char* rt, const wchar_t* l, const wchar_t* r) {
  if (!(l == nullptr || r == nullptr ? l == r : std::wcscmp(l, r) == 0)) {
    return AssertionSuccess();
  }
  return strings_differ(lt, rt, wide(l), wide(r), false);
}

namespace {

// Within 4 units in the last place, as GoogleTest's FLOAT_EQ and DOUBLE_EQ: the bit patterns
// are mapped to a line on which adjacent values are adjacent integers.
template <class F, class Bits>
bool almost_equal(F a, F b) {
  // A NaN never compares equal, not even to itself.
  if (std::isnan(a) || std::isnan(b)) return false;
  Bits x, y;
  std::memcpy(&x, &a, sizeof a);
  std::memcpy(&y, &b, sizeof b);
  constexpr Bits sign = Bits(1) << (sizeof(Bits) * 8 - 1);
  // Negative values, which have the sign bit set, are negated in two's complement, and positive
  // values get the sign bit set. For example, +0.0 (bits 0) and -0.0 (bits 0x80000000) both map to
  // 0x80000000, so they compare equal.
  const auto biased = [](Bits v) { return (v & sign) ? ~v + 1 : v | sign; };
  const Bits bx = biased(x), by = biased(y);
  // The unsigned distance is taken in whichever order cannot wrap around. A distance of 4 or less
  // means the values are at most 4 representable steps apart.
  return (bx >= by ? bx - by : by - bx) <= 4;
}

template <class F>
AssertionResult floats_equal(const char* lt, const char* rt, F l, F r) {
  return AssertionFailure() << "Expected equality of these values:\n"
                            << operand(lt, velt::test::detail::to_text(l, true)) << "\n"
                            << operand(rt, velt::test::detail::to_text(r, true));
}

}  // namespace

AssertionResult cmp_float_eq(const char* lt, const char* rt, float l, float r) {
  if (almost_equal<float, std::uint32_t>(l, r)) return AssertionSuccess();
  return floats_equal(lt, rt, l, r);
}
AssertionResult cmp_double_eq(const char* lt, const char* rt, double l, double r) {
  if (almost_equal<double, std::uint64_t>(l, r)) return AssertionSuccess();
  return floats_equal(lt, rt, l, r);
}

AssertionResult cmp_near(const char* lt, const char* rt, const char* tt, double l, double r,
                         double tolerance) {
  // If either operand is NaN, diff is NaN and the <= test is false, so the assertion fails.
  const double diff = std::fabs(l - r);
  if (diff <= tolerance) return AssertionSuccess();
  using velt::test::detail::to_text;
  return AssertionFailure() << "The difference between " << lt << " and " << rt << " is "
                            << to_text(diff, true) << ", which exceeds " << tt << ", where\n"
                            << lt << " evaluates to " << to_text(l, true) << ",\n"
                            << rt << " evaluates to " << to_text(r, true) << ", and\n"
                            << tt << " evaluates to " << to_text(tolerance, true) << ".";
}

int fatal_failure_count() { return test_state().fatal; }
// Callers save fatal_failure_count() first and later ask whether it has grown since. This only
// works while the same test state stays installed on the thread.
bool has_new_fatal_failure(int before) { return test_state().fatal > before; }

// ---------------------------------------------------------------------------------------------
// Where failures go

void AssertHelper::operator=(const Message& message) const noexcept { record(message.GetString()); }

// Takes ownership of the message the stream may have built, reads its text and deletes it. A
// stream with no message records an empty user text.
void AssertHelper::operator=(const FailureStream& stream) const noexcept {
  const std::unique_ptr<Message> message(stream.message_);
  record(message ? message->GetString() : std::string());
}

// The Message is created only when a failure message is actually streamed.
Message& FailureStream::message() {
  if (message_ == nullptr) message_ = new Message;
  return *message_;
}

void AssertHelper::record(const std::string& user) const noexcept {
  // Wrapping owned_ in a unique_ptr frees it on every path, including Success and Skip, which
  // never read it.
  const std::unique_ptr<std::string> owned(owned_);
  switch (kind_) {
    case FailureKind::Success:
      return;
    // A skip is not counted as a failure. Only the last skip message on this state is kept.
    case FailureKind::Skip: {
      auto& state = test_state();
      state.skipped = true;
      state.skip_message = user;
      return;
    }
    case FailureKind::NonFatal:
    case FailureKind::Fatal: {
      // The heap string owned by the helper takes priority over the static message_. The user's
      // streamed text goes on its own line, so "Value of: x" plus "note" gives "Value of:
      // x\nnote".
      std::string text = owned ? std::move(*owned) : std::string(message_);
      if (!user.empty()) {
        if (!text.empty()) text += "\n";
        text += user;
      }
      record_failure(file_, line_, std::move(text), kind_ == FailureKind::Fatal);
      return;
    }
  }
}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// SCOPED_TRACE

ScopedTrace::ScopedTrace(const char* file, int line, const std::string& message)
    : ContextEntry(&render),
      text_(std::string(file) + ":" + std::to_string(line) + ": " + message) {}

ScopedTrace::~ScopedTrace() = default;

// The constructor registers this function for its own entry, so the entry passed in is a
// ScopedTrace. The rendered text has the form "file:line: message".
void ScopedTrace::render(const ContextEntry& entry, std::string& out) {
  out += static_cast<const ScopedTrace&>(entry).text_;
}

}  // namespace testing
