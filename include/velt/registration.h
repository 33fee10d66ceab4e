// Registering tests: VELT_TEST, VELT_TEST_RESULT, their attributes (ignore, should_panic,
// kinds), what a body returns, and the table the harness runs.
#pragma once

#include <cstddef>  // std::size_t
#include <string>   // the text of a failure

#include "source_location.h"  // where a test is defined

namespace velt::test {

class Bencher;

// ---------------------------------------------------------------------------------------------
// What a test body returns: success, or the text of why it failed.

class Outcome {
 public:
  Outcome() = default;  // success
  static Outcome failure(std::string message) {
    Outcome o;
    o.failed_ = true;
    o.message_ = std::move(message);
    return o;
  }
  // A test that ends itself as ignored (VELT_SKIP), with the reason (none when empty). It is
  // ok(): nothing failed.
  static Outcome skip(std::string reason) {
    Outcome o;
    o.skipped_ = true;
    o.message_ = std::move(reason);
    return o;
  }
  bool ok() const { return !failed_; }
  bool skipped() const { return skipped_; }
  const std::string& error() const { return message_; }
  std::string& error() { return message_; }
  const std::string& skip_reason() const { return message_; }

 private:
  bool failed_ = false;
  bool skipped_ = false;
  std::string message_;
};

inline Outcome ok() { return {}; }
inline Outcome error(std::string message) { return Outcome::failure(std::move(message)); }

// ---------------------------------------------------------------------------------------------
// Attributes of a registered test.

enum class TestType : unsigned char { UnitTest, IntegrationTest, DocTest, Unknown };

struct Ignore {
  const char* message = nullptr;
  constexpr Ignore operator()(const char* reason) const { return Ignore{reason}; }
};
struct ShouldPanic {
  bool with_message = false;
  const char* expected = nullptr;
  constexpr ShouldPanic operator()(const char* expected_substring) const {
    return ShouldPanic{true, expected_substring};
  }
};
struct Kind {
  TestType type;
};

// `ignore` or `ignore("reason")`: skipped unless run with --ignored or --include-ignored.
inline constexpr Ignore ignore{};
// `should_panic` or `should_panic("substring")`: passes only if the body panics (with a
// message containing the substring).
inline constexpr ShouldPanic should_panic{};
// The kind of test, which picks its time thresholds; unit tests are the default.
inline constexpr Kind unit_test{TestType::UnitTest};
inline constexpr Kind integration_test{TestType::IntegrationTest};
inline constexpr Kind doc_test{TestType::DocTest};
inline constexpr Kind unknown_test_type{TestType::Unknown};

struct Attributes {
  bool ignore = false;
  const char* ignore_message = nullptr;
  bool should_panic = false;
  const char* expected_panic = nullptr;  // set with should_panic("...")
  bool expects_message = false;
  TestType type = TestType::UnitTest;

  constexpr void apply(Ignore i) {
    ignore = true;
    ignore_message = i.message;
  }
  constexpr void apply(ShouldPanic p) {
    should_panic = true;
    expects_message = p.with_message;
    expected_panic = p.expected;
  }
  constexpr void apply(Kind k) { type = k.type; }
};

template <class... A>
constexpr Attributes attributes(A... a) {
  Attributes attrs;
  (attrs.apply(a), ...);
  return attrs;
}

// ---------------------------------------------------------------------------------------------
// The registered table.

enum class EntryKind : unsigned char { Test, Bench };

struct TestEntry {
  const char* name;
  const char* file;
  unsigned line;
  unsigned column;
  Attributes attrs;
  EntryKind kind;
  Outcome (*test)();
  Outcome (*bench)(Bencher&);
};

struct TestTable {
  const TestEntry* const* entries = nullptr;
  std::size_t size = 0;
};

// The tests and benchmarks registered with the macros below, sorted by name byte-wise.
TestTable registered_tests();

// Runs `table` with the process's command line. Returns when everything asked for succeeded
// (exit status 0); otherwise ends the process with status 101.
void test_main_static(TestTable table);
// Like test_main_static, but each test runs in a child copy of this executable, so a test that
// crashes, aborts or exits fails alone and the run goes on. Costs one process start per test.
// A process started with __VELT_TEST_INVOKE set is such a child: it runs that one test.
void test_main_isolated(TestTable table);

namespace detail {

// One per registered test: links itself into the process's list at start-up.
struct Registrar {
  explicit Registrar(const TestEntry* e);
  const TestEntry* entry;
  const Registrar* next;
};

// Run a body so that the non-fatal checks it records fail the test when it ends: each writes
// its message to the test's standard error and the test fails with all of them. Compiled once,
// so a test costs one small function, not a copy of this.
Outcome run_checked(void (*body)());
Outcome run_checked(Outcome (*body)());
// The same for a body with a context, printing nothing: the failure text, the body's error
// followed by the checks' messages, is left for the caller to show.
Outcome run_checked_quietly(Outcome (*body)(const void*), const void* context);

template <void (*F)()>
Outcome run_void() {
  return run_checked(F);
}
template <Outcome (*F)()>
Outcome run_outcome() {
  return run_checked(F);  // prints the error text to the test's standard error
}
void print_error(const std::string& message);

}  // namespace detail
}  // namespace velt::test

#define VELT_CAT2_(a, b) a##b
#define VELT_CAT_(a, b) VELT_CAT2_(a, b)

#define VELT_REGISTER_(id, name, kind, test_fn, bench_fn, ...)          \
  static constinit const ::velt::test::TestEntry VELT_CAT_(id, _entry){ \
      #name,                                                            \
      __FILE__,                                                         \
      ::velt::test::SourceLocation::current().line(),                   \
      ::velt::test::SourceLocation::current().column(),                 \
      ::velt::test::attributes(__VA_ARGS__),                            \
      ::velt::test::EntryKind::kind,                                    \
      test_fn,                                                          \
      bench_fn};                                                        \
  static const ::velt::test::detail::Registrar VELT_CAT_(id, _reg) { &VELT_CAT_(id, _entry) }

#define VELT_TEST_IMPL_(id, name, ...)                                                        \
  static void id();                                                                           \
  VELT_REGISTER_(id, name, Test, &::velt::test::detail::run_void<&id>, nullptr, __VA_ARGS__); \
  static void id()

#define VELT_TEST_RESULT_IMPL_(id, name, ...)                                                    \
  static ::velt::test::Outcome id();                                                             \
  VELT_REGISTER_(id, name, Test, &::velt::test::detail::run_outcome<&id>, nullptr, __VA_ARGS__); \
  static ::velt::test::Outcome id()

// A test: `VELT_TEST(suite::name, attributes...) { body }`. The body passes by returning and
// fails by panicking (a failed assertion, VELT_PANIC, or any exception).
#define VELT_TEST(name, ...) \
  VELT_TEST_IMPL_(VELT_CAT_(velt_test_, __COUNTER__), name __VA_OPT__(, ) __VA_ARGS__)
// A test whose body returns velt::test::Outcome: `return {};` passes, `return
// velt::test::error("why");` fails and prints its text, "why", to the test's stderr.
#define VELT_TEST_RESULT(name, ...) \
  VELT_TEST_RESULT_IMPL_(VELT_CAT_(velt_test_, __COUNTER__), name __VA_OPT__(, ) __VA_ARGS__)
