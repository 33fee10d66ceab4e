// Death tests: VELT_ASSERT_DEATH(statement, "regex") passes when the statement, run in a child
// process, ends that process by a signal or a non-zero exit status, and what the process wrote
// to its standard error matches the regular expression (ECMAScript syntax, found anywhere in
// it; "" matches anything). VELT_ASSERT_EXIT(statement, predicate, "regex") says how it must
// end:
//
//   VELT_ASSERT_DEATH(parse(nullptr), "null input");
//   VELT_ASSERT_EXIT(std::exit(3), velt::test::exited_with(3), "");
//   VELT_ASSERT_EXIT(crash(), velt::test::killed_by(SIGSEGV), "");
//
// The child is this executable started afresh, never a fork of the running one (a copy of a
// process whose other threads hold locks can hang on them): it runs the same test from its
// start up to this assertion, skipping the death assertions before it, then runs the
// statement. So the code before a death assertion must reach it the same way again, and what
// it does outside the process (files, say) happens twice. The statement's output is not the
// test's: its standard error is read by the assertion, its standard output dropped. When the
// statement returns, or throws, the assertion fails, and so does it when the child ends in
// another way or writes something else; the failure shows how the child ended and (the first
// and last few KiB of) its standard error. A statement that never ends keeps the test waiting.
//
// This header is not part of <velt/test.h>: include <velt/death.h> where you use it.
#pragma once

#include <string_view>

#include "source_location.h"

namespace velt::test {

// How a death statement's child process ended.
struct ChildEnd {
  bool signaled = false;  // ended by a signal rather than by exiting
  int code = 0;           // the exit status, or the number of the signal
};

// What a death assertion expects of the child's end.
class ExitPredicate {
 public:
  enum class Kind { AnyDeath, ExitedWith, KilledBy };
  constexpr ExitPredicate(Kind kind, int code) noexcept : kind_(kind), code_(code) {}

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr int code() const noexcept { return code_; }
  constexpr bool operator()(const ChildEnd& end) const noexcept {
    switch (kind_) {
      case Kind::AnyDeath:
        return end.signaled || end.code != 0;
      case Kind::ExitedWith:
        return !end.signaled && end.code == code_;
      case Kind::KilledBy:
        return end.signaled && end.code == code_;
    }
    return false;
  }

 private:
  Kind kind_;
  int code_;
};

// The child exited with this status.
constexpr ExitPredicate exited_with(int code) noexcept {
  return ExitPredicate(ExitPredicate::Kind::ExitedWith, code);
}
// The child was ended by this signal.
constexpr ExitPredicate killed_by(int signal) noexcept {
  return ExitPredicate(ExitPredicate::Kind::KilledBy, signal);
}

namespace detail {

// What a death assertion does in this process: start the child and judge how it ended (in the
// test as it normally runs), run the statement (in the child, at the assertion it was started
// for), or nothing (in the child, at an assertion before that one).
enum class DeathStep { Check, Run, Skip };

// Counts the assertion and says what to do with it.
DeathStep death_step();
// In the parent: starts the child for the assertion just counted and fails the test (a panic)
// unless it ends as `expect` says with its standard error matching `regex`.
void death_check(const char* statement, ExitPredicate expect, std::string_view regex,
                 SourceLocation where);
// In the child: the statement returned, or threw (called inside the handler). Ends the child.
[[noreturn]] void death_statement_returned();
[[noreturn]] void death_statement_threw();

}  // namespace detail
}  // namespace velt::test

// The statement's text is taken by the macros a test writes, before its own macros expand.
#define VELT_DEATH_ASSERTION_(text, statement, expect, regex)                       \
  do {                                                                              \
    switch (::velt::test::detail::death_step()) {                                   \
      case ::velt::test::detail::DeathStep::Check:                                  \
        ::velt::test::detail::death_check(text, expect, regex,                      \
                                          ::velt::test::SourceLocation::current()); \
        break;                                                                      \
      case ::velt::test::detail::DeathStep::Run:                                    \
        try {                                                                       \
          statement;                                                                \
        } catch (...) {                                                             \
          ::velt::test::detail::death_statement_threw();                            \
        }                                                                           \
        ::velt::test::detail::death_statement_returned();                           \
        break;                                                                      \
      case ::velt::test::detail::DeathStep::Skip:                                   \
        break;                                                                      \
    }                                                                               \
  } while (0)

#define VELT_ASSERT_DEATH(statement, regex) \
  VELT_DEATH_ASSERTION_(                    \
      #statement, statement,                \
      ::velt::test::ExitPredicate(::velt::test::ExitPredicate::Kind::AnyDeath, 0), regex)

#define VELT_ASSERT_EXIT(statement, predicate, regex) \
  VELT_DEATH_ASSERTION_(#statement, statement, predicate, regex)
