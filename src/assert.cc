// Panics, the text of failed assertions and checks, and the body wrapper that fails a test with
// the checks it recorded.
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "include/velt/test.h"
#include "src/context.h"
#include "src/diff.h"
#include "src/failure_log.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"
#include "src/sections.h"
#include "src/skip.h"

namespace velt::test {

void panic(std::string message, SourceLocation where) {
  append_failure_context(message);
  platform::raise_panic(std::move(message), {where.file_name(), where.line(), where.column()});
}

namespace detail {

void print_error(const std::string& message) {
  (void)platform::write_output(STDERR_FILENO, message + "\n");
}

namespace {

std::string compare_text(const char* kind, const Site& site, const Operands& operands) {
  const std::string left = operands.print_left(operands.left);
  const std::string right = operands.print_right(operands.right);
  std::string text = kind;
  text.append(" `").append(site.left_text).append(" ").append(site.op).append(" ");
  text.append(site.right_text).append("` failed\n  left: ");
  text.append(left).append("\n right: ").append(right);
  // Large values are hard to tell apart by eye: say where they differ.
  const std::string difference = difference_text(operands, left, right);
  if (!difference.empty()) text.append("\n").append(difference);
  return text;
}

// |a - b| <= t, with the labels aligned as for a comparison.
std::string near_text(const char* kind, const Site& site, const NearOperands& operands) {
  const Operands& v = operands.values;
  std::string text = kind;
  text.append(" `|").append(site.left_text).append(" - ").append(site.right_text);
  text.append("| <= ").append(site.op).append("` failed\n      left: ");
  text += v.print_left(v.left);
  text += "\n     right: ";
  text += v.print_right(v.right);
  text += "\ndifference: ";
  text += operands.print_difference(v.left, v.right);
  text += "\n tolerance: ";
  text += operands.print_tolerance(operands.tolerance);
  return text;
}

std::string with_message(std::string text, const std::string& message) {
  if (!message.empty()) text += "\n" + message;
  return text;
}

// What the exception being handled is: "`std::runtime_error`: \"disk full\"", or "`int`" for
// a value that carries no text.
std::string describe_current_exception() {
  const platform::PanicPayload payload = platform::current_payload();
  std::string text = "`" + payload.type_name + "`";
  if (payload.kind != platform::PanicPayload::Other) text += ": " + quoted(payload.text);
  return text;
}

// "assertion `f()` throws `std::out_of_range` failed\nit threw nothing".
std::string threw_text(const char* kind, const char* expression, const char* what,
                       const std::string& thrown) {
  std::string text = kind;
  text.append(" `").append(expression).append("` ").append(what).append(" failed\nit threw ");
  return text + thrown;
}

// Inside a catch handler: a panic was already reported where it was raised, and is the
// failure that counts; let it go on.
void rethrow_panic() {
  try {
    throw;
  } catch (const platform::PanicException&) {
    throw;
  } catch (const SkipSignal&) {
    throw;
  } catch (...) {
  }
}

// A failed check: recorded with where it failed, or a panic where nobody collects.
void record_check(std::string text, SourceLocation where) {
  if (!collecting_failures()) panic(std::move(text), where);
  std::string report = "thread '" + platform::current_thread_name() + "' failed a check at ";
  report.append(where.file_name()).append(":").append(std::to_string(where.line()));
  report.append(":").append(std::to_string(where.column())).append(":\n");
  append_failure_context(text);
  record_failure(report + text);
}

// Adds the body's recorded failures to its outcome: each is written to the test's standard
// error, and the test fails with all of them.
[[gnu::noinline]] void add_recorded_failures(Outcome& outcome, FailureScope& scope, bool print) {
  std::vector<std::string> recorded = scope.take();
  if (recorded.empty()) return;
  std::string text = outcome.ok() ? std::string() : outcome.error() + "\n";
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    if (print) print_error(recorded[i]);
    if (i > 0) text += '\n';
    text += recorded[i];
  }
  outcome = Outcome::failure(std::move(text));
}

void add_recorded(Outcome& outcome, FailureScope& scope, bool print = true) {
  if (scope.has_log()) [[unlikely]]
    add_recorded_failures(outcome, scope, print);
}

}  // namespace

void assert_failed(const char* condition, std::string message, SourceLocation where) {
  panic(with_message(std::string("assertion failed: ") + condition, message), where);
}

void compare_failed(const Site& site, const Operands& operands, std::string message,
                    SourceLocation where) {
  panic(with_message(compare_text("assertion", site, operands), message), where);
}

void near_failed(const Site& site, const NearOperands& operands, std::string message,
                 SourceLocation where) {
  panic(with_message(near_text("assertion", site, operands), message), where);
}

void threw_other(const char* expression, const char* what, std::string message,
                 SourceLocation where) {
  rethrow_panic();
  panic(with_message(threw_text("assertion", expression, what, describe_current_exception()),
                     message),
        where);
}

void threw_nothing(const char* expression, const char* what, std::string message,
                   SourceLocation where) {
  panic(with_message(threw_text("assertion", expression, what, "nothing"), message), where);
}

void check_threw_other(const char* expression, const char* what, std::string message,
                       SourceLocation where) {
  rethrow_panic();
  record_check(
      with_message(threw_text("check", expression, what, describe_current_exception()), message),
      where);
}

void check_threw_nothing(const char* expression, const char* what, std::string message,
                         SourceLocation where) {
  record_check(with_message(threw_text("check", expression, what, "nothing"), message), where);
}

bool threw_with(std::string_view substring) {
  rethrow_panic();
  const platform::PanicPayload payload = platform::current_payload();
  return payload.kind != platform::PanicPayload::Other &&
         payload.text.find(substring) != std::string::npos;
}

void check_failed(const char* condition, std::string message, SourceLocation where) {
  record_check(with_message(std::string("check failed: ") + condition, message), where);
}

void compare_check_failed(const Site& site, const Operands& operands, std::string message,
                          SourceLocation where) {
  record_check(with_message(compare_text("check", site, operands), message), where);
}

void near_check_failed(const Site& site, const NearOperands& operands, std::string message,
                       SourceLocation where) {
  record_check(with_message(near_text("check", site, operands), message), where);
}

// run_body runs a body again for each of its leaf sections, and ends it when it skips.
Outcome run_checked(void (*body)()) {
  FailureScope scope;
  using Body = void (*)();
  Outcome outcome = run_body(
      [](const void* b) {
        (*static_cast<const Body*>(b))();
        return Outcome();
      },
      &body, true);
  add_recorded(outcome, scope);
  return outcome;
}

Outcome run_checked(Outcome (*body)()) {
  FailureScope scope;
  using Body = Outcome (*)();
  Outcome outcome =
      run_body([](const void* b) { return (*static_cast<const Body*>(b))(); }, &body, true);
  add_recorded(outcome, scope);
  return outcome;
}

Outcome run_checked_quietly(Outcome (*body)(const void*), const void* context) {
  FailureScope scope;
  struct Call {
    Outcome (*body)(const void*);
    const void* context;
  } const call{body, context};
  Outcome outcome = run_body(
      [](const void* c) {
        const Call& to = *static_cast<const Call*>(c);
        return to.body(to.context);
      },
      &call, false);
  add_recorded(outcome, scope, false);
  return outcome;
}

Outcome run_checked(void (*body)(Bencher&), Bencher& b) {
  FailureScope scope;
  body(b);
  refuse_sections();
  Outcome outcome;
  add_recorded(outcome, scope);
  return outcome;
}

std::string case_name(const char* name, const char* label, std::size_t index) {
  std::string text = name;
  text += "::";
  text += label != nullptr ? std::string(label) : std::to_string(index);
  return text;
}

}  // namespace detail
}  // namespace velt::test
