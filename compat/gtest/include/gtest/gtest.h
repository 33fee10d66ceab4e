// GoogleTest's test-writing API on velt-test: a suite written for GoogleTest (without gMock)
// compiles against this header unchanged and runs on velt-test's engine.
//
// Differences a suite may notice:
//   - A failed ASSERT_* records a fatal failure and returns from the enclosing function, as in
//     GoogleTest; a failed EXPECT_DEATH ends the test (it is reported as velt-test's death
//     assertions are), like ASSERT_DEATH.
//   - Death-test regular expressions are ECMAScript, found anywhere in the child's standard
//     error; the predicate of EXPECT_EXIT is ExitedWithCode or KilledBySignal.
//   - Failure texts have GoogleTest's shape but not always its exact words.
//   - Event listeners, RecordProperty output and gMock are not provided.
#pragma once
// Comparisons are written as the user wrote them (`a == b`, with the usual conversions), so the
// warnings they draw belong to GoogleTest's semantics, not to the test; like an installed
// GoogleTest, this header is a system header.
#pragma GCC system_header

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest_prod.h"  // FRIEND_TEST
#include "velt/context.h"      // SCOPED_TRACE lives in the failure context of velt-test
#include "velt/death.h"        // EXPECT_DEATH and friends
#include "velt/print.h"        // how values are shown

// Feature macros that suite code tests with #if; each is 1, so a suite that checks them builds its
// death, parameterised, typed and exception-using parts.
#define GTEST_HAS_DEATH_TEST 1
#define GTEST_HAS_PARAM_TEST 1
#define GTEST_HAS_TYPED_TEST 1
#define GTEST_HAS_TYPED_TEST_P 1
#define GTEST_HAS_EXCEPTIONS 1
// Defined to 1 whatever platform the header is compiled on.
#define GTEST_OS_LINUX 1
#define GTEST_API_
// Code that marks declarations with GoogleTest's unused attribute gets the standard attribute.
#define GTEST_ATTRIBUTE_UNUSED_ [[maybe_unused]]
// Deletes the copy constructor and copy assignment of `type`. The use supplies the final
// semicolon, because the last declaration here has none.
#define GTEST_DISALLOW_COPY_AND_ASSIGN_(type) \
  type(const type&) = delete;                 \
  type& operator=(const type&) = delete

namespace testing {

class Test;
class TestInfo;
namespace internal {
// Declared here so Test can befriend TestRunner long before TestRunner is defined at the end of
// the header.
struct TestRunner;
}

// ---------------------------------------------------------------------------------------------
// Message: text built with <<, as a failure's streamed message.

class Message {
 public:
  // Allocates nothing until something is written to it.
  Message() noexcept = default;
  explicit Message(const char* text);
  Message(const Message& other);
  Message& operator=(const Message& other);
  ~Message();

  // Picks a formatting per type at compile time, so only the branch that matches T is
  // instantiated.
  template <class T>
  Message& operator<<(const T& value) {
    // A bool is written as a word, so `Message() << true` gives "true" and not "1".
    if constexpr (std::is_same_v<T, bool>) {
      append(value ? "true" : "false");
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
      // A null character pointer becomes "(null)" and is never handed to the stream.
      append(value == nullptr ? "(null)" : value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // A std::string is appended as it is, without going through the stream.
      append(value);
    } else {
      // Every other type goes through the library's stream, so a user's operator<< for that type
      // is what gets used.
      stream() << value;
    }
    return *this;
  }
  // A separate non-template overload, because the template cannot deduce T from an overloaded
  // manipulator such as std::endl. The manipulator acts on the same stream that the fallback
  // branch writes to.
  Message& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    manipulator(stream());
    return *this;
  }
  std::string GetString() const;

 private:
  void append(const std::string& text);
  void append(const char* text);
  std::ostream& stream();
  // Impl is defined only in the library, so this header needs none of the stream types it holds.
  struct Impl;
  Impl* impl_ = nullptr;  // owned
};

// Lets a Message go into any std::ostream. A Message streamed into another Message takes the
// fallback branch and arrives here.
inline std::ostream& operator<<(std::ostream& os, const Message& m) { return os << m.GetString(); }

// ---------------------------------------------------------------------------------------------
// AssertionResult: whether an assertion holds, and the text of why not.

// Its message lives on the heap only once something is written to it, so a passing assertion
// builds and destroys nothing but a flag and a null pointer.
class AssertionResult {
 public:
  // Copying is done out of line. The destructor releases message_ whenever it is set, so a copy
  // needs a message of its own.
  AssertionResult(const AssertionResult& other);
  AssertionResult& operator=(const AssertionResult& other);
  // Calls release only when text was written, so destroying a passing result runs no out-of-line
  // code.
  ~AssertionResult() {
    if (message_ != nullptr) release();
  }
  // From anything that tests as a bool (a bool, a pointer, a type with explicit operator bool),
  // but not from another AssertionResult's cousins.
  template <class T, class = std::enable_if_t<!std::is_convertible_v<T, AssertionResult>>>
  explicit AssertionResult(const T& success) : success_(static_cast<bool>(success)) {}
  // For a bool argument this non-template is preferred over the equally exact template, and it is
  // noexcept.
  explicit AssertionResult(bool success) noexcept : success_(success) {}

  // Explicit, yet usable in the macros' `if (const AssertionResult r = ...)`, because a condition
  // converts contextually.
  explicit operator bool() const { return success_; }
  AssertionResult operator!() const;
  // Returns "" when nothing was ever streamed, so callers never receive null.
  const char* message() const { return message_ != nullptr ? text() : ""; }
  // The name GTEST_ASSERT_ uses when it hands a failing result's text to the failure macro.
  const char* failure_message() const { return message(); }

  // Each value is formatted through a temporary Message and then appended, so a result follows
  // Message's rules: bools become words and null char pointers become "(null)".
  template <class T>
  AssertionResult& operator<<(const T& value) {
    append((Message() << value).GetString());
    return *this;
  }
  // The manipulator overload, for the same reason as Message's: std::endl cannot be deduced as T.
  AssertionResult& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    append((Message() << manipulator).GetString());
    return *this;
  }

 private:
  void append(const std::string& text);
  const char* text() const noexcept;
  void release();
  bool success_;
  // Stays null until the first append, which is what makes a result without text cheap.
  std::string* message_ = nullptr;
};

// A passing result with no message.
inline AssertionResult AssertionSuccess() { return AssertionResult(true); }
// Starts a failing result that text is streamed onto, as in `return AssertionFailure() << "x is "
// << x;`.
AssertionResult AssertionFailure();
AssertionResult AssertionFailure(const Message& message);

// ---------------------------------------------------------------------------------------------
// Printing values.

namespace internal {

// True when an unqualified call PrintTo(value, ostream*) compiles, with the function found by
// argument-dependent lookup or in scope.
template <class T>
concept HasPrintTo = requires(const T& v, std::ostream* os) {
  PrintTo(v, os);
};

// Writes through a stream the library owns, so this header needs no <sstream>.
std::string print_with(void (*write)(const void*, std::ostream*), const void* value);

// Type-erased adapter: print_with takes a plain function pointer and a void pointer, so print_with
// itself need not be a template.
template <class T>
void call_print_to(const void* v, std::ostream* os) {
  PrintTo(*static_cast<const T*>(v), os);
}

// Chooses the printer in a fixed order: a PrintTo for the type, then quoting for std::string, then
// velt-test's general text.
template <class T>
std::string print_value(const T& value) {
  if constexpr (HasPrintTo<T>) {
    return print_with(&call_print_to<T>, &value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return ::velt::test::detail::quoted(value);
  } else {
    return ::velt::test::detail::to_text(value, true);
  }
}

// Has the exact pointer type that eq_failed and cmp_failed take for printers, so those functions
// stay non-template while each compared type adds one small printer.
template <class T>
std::string print_erased(const void* value) {
  return print_value(*static_cast<const T*>(value));
}

}  // namespace internal

// The text GoogleTest's printer would show for `value`: a user's PrintTo or operator<< first.
template <class T>
std::string PrintToString(const T& value) {
  // Shares print_value with the failure messages, so a value is shown the same way in a param name
  // and in a failure.
  return internal::print_value(value);
}

// ---------------------------------------------------------------------------------------------
// Failures.

namespace internal {

// What an AssertHelper records. Fatal and Skip are the kinds whose macros also `return` from the
// enclosing function.
enum class FailureKind { Success, NonFatal, Fatal, Skip };

// A check's verdict: null when it held, else the text of its failure, owned until an
// AssertHelper takes it. Trivially destroyed, so a check that holds needs no clean-up code, and
// a test's body compiles to little more than the comparison.
struct FailedText {
  // Null when the check held; otherwise the failure text, which passes to the AssertHelper built
  // from it.
  std::string* text;
  // The sense is inverted: true means the check held. That lets GTEST_CMP_ write `if (ft) ; else
  // fail`.
  explicit operator bool() const noexcept { return text == nullptr; }
};

// What `<< ...` after an assertion writes to. Only a failing assertion builds one, and it is
// trivially destroyed: its message is taken by the AssertHelper it is assigned to. (A streamed
// value whose printing throws leaves the message unfreed, in a test already failing.)
class FailureStream {
 public:
  // Forwards each value to the Message, so values streamed after an assertion are formatted by
  // Message's rules.
  template <class T>
  FailureStream& operator<<(const T& value) {
    message() << value;
    return *this;
  }
  // The manipulator overload, needed because std::endl cannot be deduced as T.
  FailureStream& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    message() << manipulator;
    return *this;
  }

 private:
  // AssertHelper reads message_ directly when it is assigned a stream.
  friend class AssertHelper;
  // Returns the Message that streamed values go to. Defined out of line.
  Message& message();
  // Null at first, so a failing assertion with nothing streamed after it holds no Message.
  Message* message_ = nullptr;
};

// The target of `= FailureStream() << ...` in the assertion macros: records the failure (or the
// skip) with the streamed message once the whole message is built.
class AssertHelper {
 public:
  // For a literal such as "Failed" or a c_str built by a throw check. The text is borrowed, and it
  // has to last only for the full expression in which the helper is assigned.
  AssertHelper(FailureKind kind, const char* file, int line, const char* message)
      : kind_(kind), file_(file), line_(line), message_(message) {}
  // A failed check, whose text it takes.
  AssertHelper(FailureKind kind, const char* file, int line, FailedText failed)
      : kind_(kind), file_(file), line_(line), message_(""), owned_(failed.text) {}
  // A failure is recorded or the process ends: nothing unwinds through an assertion.
  void operator=(const Message& message) const noexcept;
  // The overload every macro uses: `FailureStream() << ...` yields a FailureStream, and this
  // overload receives it only after the whole message has been streamed. The Message overload is
  // for a Message assigned directly.
  void operator=(const FailureStream& stream) const noexcept;

 private:
  // Given the user's streamed text. The check's own text is in message_ or owned_.
  void record(const std::string& user) const noexcept;
  FailureKind kind_;
  const char* file_;
  int line_;
  // Borrowed text. It is "" when the failure's text is in owned_ instead.
  const char* message_;
  // The failed check's text, which the helper has taken over. Null for the plain-text constructor.
  std::string* owned_ = nullptr;
};

// The failures the comparison macros report, their texts built only when they fail.
FailedText eq_failed(const char* left_text, const char* right_text, const void* left,
                     std::string (*print_left)(const void*), const void* right,
                     std::string (*print_right)(const void*));
// `op` is the operator as spelled in the macro, such as "<=". The values are passed as addresses
// together with their printers, so this function is not a template.
FailedText cmp_failed(const char* left_text, const char* right_text, const char* op,
                      const void* left, std::string (*print_left)(const void*), const void* right,
                      std::string (*print_right)(const void*));
// `actual` and `expected` are the stringified words: EXPECT_TRUE passes "false" and "true", and
// EXPECT_FALSE passes them the other way round.
FailedText bool_failed(const AssertionResult& result, const char* expression, const char* actual,
                       const char* expected);
// The texts and printed values line up by index, with n of each.
AssertionResult pred_failure(const char* pred_text, const char* const* texts,
                             const std::string* values, std::size_t n);
// Called from inside a catch (...) handler while the exception is still being handled, as the
// throw macros do.
std::string describe_current_exception();

// The comparisons are called, not inlined: one copy per pair of types, and each assertion in a
// test compiles to a call and a test of its result, which keeps tests quick to build.
template <class L, class R>
[[gnu::noinline]] FailedText cmp_eq(const char* left_text, const char* right_text, const L& left,
                                    const R& right) {
  // Compares with the user's own == and its usual conversions. Returning {nullptr} means the check
  // held, and nothing is allocated.
  if (left == right) return {nullptr};
  // Both values are printed only on this path, through print_erased, so a passing EXPECT_EQ never
  // formats anything.
  return eq_failed(left_text, right_text, &left, &print_erased<L>, &right, &print_erased<R>);
}

// Stamps out one helper per relational operator. Each has cmp_eq's shape, and `#op` gives the
// failure text its operator.
#define GTEST_CMP_HELPER_(name, op)                                                               \
  template <class L, class R>                                                                     \
  [[gnu::noinline]] FailedText name(const char* left_text, const char* right_text, const L& left, \
                                    const R& right) {                                             \
    if (left op right) return {nullptr};                                                          \
    return cmp_failed(left_text, right_text, #op, &left, &print_erased<L>, &right,                \
                      &print_erased<R>);                                                          \
  }
// Defines cmp_ne, cmp_lt, cmp_le, cmp_gt and cmp_ge. The macro is removed right after, so it
// cannot reach suite code.
GTEST_CMP_HELPER_(cmp_ne, !=)
GTEST_CMP_HELPER_(cmp_lt, <)
GTEST_CMP_HELPER_(cmp_le, <=)
GTEST_CMP_HELPER_(cmp_gt, >)
GTEST_CMP_HELPER_(cmp_ge, >=)
#undef GTEST_CMP_HELPER_

AssertionResult cmp_str_eq(const char* lt, const char* rt, const char* l, const char* r);
// The C-string comparisons compare the pointed-to text, and they build an AssertionResult rather
// than a FailedText.
AssertionResult cmp_str_ne(const char* lt, const char* rt, const char* l, const char* r);
AssertionResult cmp_str_case_eq(const char* lt, const char* rt, const char* l, const char* r);
AssertionResult cmp_str_case_ne(const char* lt, const char* rt, const char* l, const char* r);
// Overloads for wide strings. The expression texts stay narrow.
AssertionResult cmp_str_eq(const char* lt, const char* rt, const wchar_t* l, const wchar_t* r);
AssertionResult cmp_str_ne(const char* lt, const char* rt, const wchar_t* l, const wchar_t* r);
// Float and double have separate functions, so each is compared at its own precision.
AssertionResult cmp_float_eq(const char* lt, const char* rt, float l, float r);
AssertionResult cmp_double_eq(const char* lt, const char* rt, double l, double r);
// Takes the text of the tolerance expression as well as the two operands, so a failure can show
// all three.
AssertionResult cmp_near(const char* lt, const char* rt, const char* tt, double l, double r,
                         double tolerance);

// The predicate and each value are evaluated once, as the function's arguments.
template <class Pred, class... V>
AssertionResult pred_holds(const char* pred_text, std::initializer_list<const char*> texts,
                           const Pred& pred, const V&... values) {
  // On success nothing is printed or allocated beyond the result's flag.
  if (pred(values...)) return AssertionSuccess();
  // Each value is printed only after the predicate has failed, in the order the values were given.
  const std::string printed[] = {print_value(values)...};
  // The texts come from the macro, one per value, so texts.begin() points at sizeof...(V) strings.
  return pred_failure(pred_text, texts.begin(), printed, sizeof...(V));
}

// Whether a test writer's statement ran into a fatal failure (for ASSERT_NO_FATAL_FAILURE).
bool has_new_fatal_failure(int before);
// The count that EXPECT_NO_FATAL_FAILURE saves before its statement and hands to
// has_new_fatal_failure after it.
int fatal_failure_count();

}  // namespace internal

// Fails to compile unless T1 and T2 are the same type.
template <class T1, class T2>
constexpr bool StaticAssertTypeEq() noexcept {
  // The check happens when the call is instantiated, so a mismatch fails to compile even if the
  // call never runs.
  static_assert(std::is_same_v<T1, T2>, "StaticAssertTypeEq: the types are not the same");
  // Returns true, so the call can also be used in a constant expression or a static_assert.
  return true;
}

// SCOPED_TRACE: a message shown with every failure in its scope.
class ScopedTrace : private ::velt::test::detail::ContextEntry {
 public:
  // Streams any value through a Message and then delegates, so `SCOPED_TRACE(42)` is shown as
  // "42".
  template <class T>
  ScopedTrace(const char* file, int line, const T& message)
      : ScopedTrace(file, line, (Message() << message).GetString()) {}
  // The constructor all the others end in. Defined out of line.
  ScopedTrace(const char* file, int line, const std::string& message);
  // A Message is taken by its text.
  ScopedTrace(const char* file, int line, const Message& message)
      : ScopedTrace(file, line, message.GetString()) {}
  // A C string is copied into a std::string.
  ScopedTrace(const char* file, int line, const char* message)
      : ScopedTrace(file, line, std::string(message)) {}
  ~ScopedTrace();

 private:
  static void render(const ContextEntry& entry, std::string& out);
  // The formatted trace text, held for as long as the trace object lives.
  std::string text_;
};

// ---------------------------------------------------------------------------------------------
// Tests and fixtures.

class Test {
 public:
  virtual ~Test();

  // Empty defaults. When a fixture declares none of these, HookAccess finds them, and pick_hooks
  // is given these empty functions.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  static void SetUpTestCase() {}
  static void TearDownTestCase() {}

  static bool HasFatalFailure();
  static bool HasNonfatalFailure();
  // True after a failure of either kind.
  static bool HasFailure() { return HasFatalFailure() || HasNonfatalFailure(); }
  static bool IsSkipped();
  static void RecordProperty(const std::string& key, const std::string& value);
  static void RecordProperty(const std::string& key, long long value);

 protected:
  // Throws nothing, so that making a test needs no clean-up code for a failed construction.
  Test() noexcept;
  // Virtual, so TestRunner's calls reach a fixture's override.
  virtual void SetUp();
  virtual void TearDown();

 private:
  // The runner reaches the private TestBody and the protected SetUp and TearDown only through this
  // friend.
  friend struct internal::TestRunner;
  // Private and pure: each TEST macro overrides it with the user's body, and only TestRunner calls
  // it.
  virtual void TestBody() = 0;
  // Catches a fixture that misspells SetUp as Setup, as GoogleTest does.
  struct Setup_should_be_spelled_SetUp {};
  // A fixture that declares `void Setup()` overrides this virtual with a different return type.
  // The compiler rejects that, so the misspelling cannot compile quietly.
  virtual Setup_should_be_spelled_SetUp* Setup() { return nullptr; }
};

// What a running test is: its names and parameters.
class TestInfo {
 public:
  // The suite name as registered. It includes any "/" parts that instantiations add.
  const char* test_suite_name() const { return suite_.c_str(); }
  // GoogleTest's older name, returning the same text as test_suite_name.
  const char* test_case_name() const { return suite_.c_str(); }
  const char* name() const { return name_.c_str(); }
  // Null, not "", when the test has no type parameter. Plain TEST tests register with an empty
  // type_param.
  const char* type_param() const { return type_param_.empty() ? nullptr : type_param_.c_str(); }
  // Null for tests not made by a value-parameterised instantiation. Otherwise it is the
  // PrintToString text of the test's value.
  const char* value_param() const { return value_param_.empty() ? nullptr : value_param_.c_str(); }
  const char* file() const { return file_; }
  int line() const { return line_; }
  // Always true in this class.
  bool should_run() const { return true; }
  // Always false in this class.
  bool is_in_another_shard() const { return false; }

  TestInfo(const std::string& suite, const std::string& name, const std::string& type_param,
           const std::string& value_param, const char* file, int line)
      : suite_(suite),
        name_(name),
        type_param_(type_param),
        value_param_(value_param),
        file_(file),
        line_(line) {}

 private:
  std::string suite_, name_, type_param_, value_param_;
  const char* file_;
  int line_;
};

class Environment {
 public:
  // Virtual, so that deleting an owned environment through this base pointer runs the derived
  // destructor.
  virtual ~Environment();
  virtual void SetUp() {}
  virtual void TearDown() {}

 private:
  struct Setup_should_be_spelled_SetUp {};
  // The same misspelling trap as Test's Setup.
  virtual Setup_should_be_spelled_SetUp* Setup() { return nullptr; }
};

// Takes ownership of `env`; its SetUp runs before the first test, its TearDown after the last.
Environment* AddGlobalTestEnvironment(Environment* env);

class UnitTest {
 public:
  // The object whose current_test_info() reports the running test.
  static UnitTest* GetInstance();
  // The test running on this thread, or null between tests.
  const TestInfo* current_test_info() const;
  // Always 0 here.
  int random_seed() const { return 0; }

 private:
  // Private, so code outside UnitTest's own members cannot construct one.
  UnitTest() = default;
};

// GoogleTest's flags as variables, for code that reads or sets them (GTEST_FLAG_SET(...)): the
// command line is what a run follows; setting these changes nothing but what they read.
extern std::string FLAGS_gtest_death_test_style;
extern std::string FLAGS_gtest_filter;
extern std::string FLAGS_gtest_output;
extern std::string FLAGS_gtest_color;
extern bool FLAGS_gtest_also_run_disabled_tests;
extern bool FLAGS_gtest_break_on_failure;
extern bool FLAGS_gtest_catch_exceptions;
extern bool FLAGS_gtest_list_tests;
extern bool FLAGS_gtest_print_time;
extern bool FLAGS_gtest_shuffle;
extern bool FLAGS_gtest_brief;
extern bool FLAGS_gtest_fail_fast;
extern bool FLAGS_gtest_throw_on_failure;
extern int FLAGS_gtest_repeat;
extern int FLAGS_gtest_random_seed;

void InitGoogleTest(int* argc, char** argv);
void InitGoogleTest(int* argc, wchar_t** argv);
void InitGoogleTest();

// The directory for a test's temporary files, with a trailing slash: the system's, or a
// directory of the test's own while tests run in parallel.
std::string TempDir();
std::string SrcDir();

namespace internal {

// Runs every test; 0 when all passed.
int run_all_tests();

// A test's factory: the fixture, made afresh for each run.
using Factory = Test* (*)();
// The fixture is made with `new T`, so it must be default-constructible. One instance of this
// template exists per test class, to fit the Factory pointer type.
template <class T>
Test* make_test() {
  return new T;
}

// The suite-wide set-up and tear-down of a fixture class: SetUpTestSuite, or the older
// SetUpTestCase where that is the one the fixture defines.
using SuiteFn = void (*)();
// The two suite-wide hooks chosen for one fixture class.
struct SuiteHooks {
  SuiteFn set_up;
  SuiteFn tear_down;
};
// Receives all four hooks of a fixture. Where the fixture declares no hook of its own, the pointer
// passed is Test's empty one.
SuiteHooks pick_hooks(SuiteFn set_up_suite, SuiteFn set_up_case, SuiteFn tear_down_suite,
                      SuiteFn tear_down_case);
// Derives from the fixture to reach hooks it declares protected.
template <class F>
struct HookAccess : F {
  // Because HookAccess derives from F, `&HookAccess::SetUpTestSuite` names the nearest declaration
  // in F or its bases, down to Test's. A protected one is reachable here, and being static, it
  // converts to a plain SuiteFn.
  static SuiteHooks get() {
    return pick_hooks(&HookAccess::SetUpTestSuite, &HookAccess::SetUpTestCase,
                      &HookAccess::TearDownTestSuite, &HookAccess::TearDownTestCase);
  }
};
template <class F>
SuiteHooks hooks_of() {
  // Wraps HookAccess so that callers need only a function template, whose address TestRecord can
  // store.
  return HookAccess<F>::get();
}

// Registers a plain test (TEST, TEST_F, a typed test's row). Keeps `param` alive for the run.
void register_test(std::string suite, std::string name, const char* file, int line, Factory factory,
                   SuiteHooks hooks, std::string type_param = {}, std::string value_param = {},
                   std::shared_ptr<const void> param = nullptr);

// The parameter of the running test, for GetParam().
const void* current_param();

// What TEST and TEST_F know of a test at compile time: a constant, so that registering a test
// costs its translation unit one call with one argument.
struct TestRecord {
  // The stringified macro argument, with static storage duration, so a record holds no copies.
  const char* suite;
  const char* name;
  const char* file;
  int line;
  // Builds the test's own class, such as make_test<Suite_Name_Test>.
  Factory factory;
  // A function pointer and not a SuiteHooks: hooks_of is not constexpr, so its result cannot go
  // into the constexpr record, but its address can.
  SuiteHooks (*hooks)();
};
// Exists only to be constructed during static initialization, which registers the record it is
// given.
struct Registrar {
  // The record is a static constexpr member of the test class, so it lasts for the whole run.
  explicit Registrar(const TestRecord* record);
};

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Value-parameterised tests.

template <class T>
class WithParamInterface {
 public:
  using ParamType = T;
  // Virtual, because the interface is mixed into fixtures through TestWithParam.
  virtual ~WithParamInterface() = default;
  // Static, so it also works in helpers that have no fixture object. It reads the value the
  // registry keeps for the running test and casts it to ParamType, which matches only in tests
  // that ParamSuite registered for this fixture.
  static const ParamType& GetParam() {
    return *static_cast<const ParamType*>(internal::current_param());
  }
};

// Puts Test and the param interface together, so `class Foo : public TestWithParam<int>` has
// Foo::ParamType as int.
template <class T>
class TestWithParam : public Test, public WithParamInterface<T> {};

template <class T>
struct TestParamInfo {
  // Stores a copy of the value together with its zero-based place within the instantiation.
  TestParamInfo(const T& a_param, std::size_t an_index) : param(a_param), index(an_index) {}
  T param;
  std::size_t index;
};

// A namer for INSTANTIATE_TEST_SUITE_P that names each test by its printed value.
struct PrintToStringParamName {
  template <class T>
  std::string operator()(const TestParamInfo<T>& info) const {
    // Prints through the same printer as failure messages, so a user's PrintTo shapes the name.
    return PrintToString(info.param);
  }
};

// The values of an instantiation. Generators are evaluated when the test list is built.
template <class T>
class ParamGenerator {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::const_iterator;
  // An empty generator, which yields no tests.
  ParamGenerator() = default;
  // Takes the already evaluated values. Generators here are plain lists and not lazy sequences.
  explicit ParamGenerator(std::vector<T> values) : values_(std::move(values)) {}
  // Const iteration over the stored values, which ParamSuite::expand walks.
  iterator begin() const { return values_.begin(); }
  iterator end() const { return values_.end(); }
  const std::vector<T>& values() const { return values_; }

 private:
  std::vector<T> values_;
};

namespace internal {

// Holds Values(...)'s arguments with their own types until the fixture's ParamType is known.
template <class... Ts>
class ValueArray {
 public:
  // The values are moved into the tuple, so Values(std::string("a")) copies no string twice.
  explicit ValueArray(Ts... values) : values_(std::move(values)...) {}
  // Converts every held value with static_cast to T. For example, Values(1, 2.5) becoming a
  // ParamGenerator<int> gives {1, 2}.
  template <class T>
  operator ParamGenerator<T>() const {  // NOLINT: converts as GoogleTest's does
    return ParamGenerator<T>(
        std::apply([](const auto&... v) { return std::vector<T>{static_cast<T>(v)...}; }, values_));
  }

 private:
  // One element per argument of Values, each with its own type.
  std::tuple<Ts...> values_;
};

// Holds Combine's generators and turns them into a list of tuples once the target tuple type is
// known.
template <class... Gs>
class CartesianProduct {
 public:
  // Copies each generator, so Combine's arguments may be temporaries.
  explicit CartesianProduct(const Gs&... generators) : generators_(generators...) {}
  template <class... Ts>
  operator ParamGenerator<std::tuple<Ts...>>() const {  // NOLINT
    // Requires one tuple element per generator, so Combine(Bool(), Values(1)) can only become a
    // tuple of two.
    static_assert(sizeof...(Ts) == sizeof...(Gs), "Combine: one type per generator");
    return convert<Ts...>(std::index_sequence_for<Ts...>());
  }

 private:
  template <class... Ts, std::size_t... I>
  ParamGenerator<std::tuple<Ts...>> convert(std::index_sequence<I...>) const {
    // First turns each source generator into a plain list of its element type, so a Values(...)
    // inside Combine converts here.
    const std::tuple<ParamGenerator<Ts>...> parts{
        static_cast<ParamGenerator<Ts>>(std::get<I>(generators_))...};
    std::vector<std::tuple<Ts...>> out;
    // The number of values in each list, in argument order.
    std::size_t counts[] = {std::get<I>(parts).values().size()...};
    std::size_t total = 1;
    // The number of tuples is the product of the counts. If any generator is empty, total is 0 and
    // the result is empty.
    for (std::size_t c : counts) total *= c;
    // Each k from 0 to total-1 is read as a mixed-radix number, with one digit per generator.
    for (std::size_t k = 0; k < total; ++k) {
      // The last generator varies fastest.
      std::size_t index[sizeof...(Ts)];
      std::size_t rest = k;
      // Peels digits off from the last generator. With counts {2, 3} and k = 4: index[1] = 4 % 3 =
      // 1, rest = 1, then index[0] = 1 % 2 = 1. The tuples go (0,0), (0,1), (0,2), (1,0), and so
      // on.
      for (std::size_t j = sizeof...(Ts); j-- > 0;) {
        index[j] = rest % counts[j];
        rest /= counts[j];
      }
      // Builds one tuple from the picked value of each list.
      out.emplace_back(std::get<I>(parts).values()[index[I]]...);
    }
    return ParamGenerator<std::tuple<Ts...>>(std::move(out));
  }
  // The generators as Combine received them, still unconverted.
  std::tuple<Gs...> generators_;
};

}  // namespace internal

// Returns a holder, not a generator, so that the instantiation's ParamType decides the element
// type.
template <class... Ts>
internal::ValueArray<Ts...> Values(Ts... values) {
  return internal::ValueArray<Ts...>(std::move(values)...);
}

// Copies the range into a vector now, so the iterators need not outlive the call.
template <class Iterator>
ParamGenerator<typename std::iterator_traits<Iterator>::value_type> ValuesIn(Iterator begin,
                                                                             Iterator end) {
  using T = typename std::iterator_traits<Iterator>::value_type;
  return ParamGenerator<T>(std::vector<T>(begin, end));
}
// An array's whole extent, from array to array + N.
template <class T, std::size_t N>
ParamGenerator<T> ValuesIn(const T (&array)[N]) {
  return ValuesIn(array, array + N);
}
// Any container with begin, end and value_type, copied element by element.
template <class Container>
ParamGenerator<typename Container::value_type> ValuesIn(const Container& container) {
  return ValuesIn(container.begin(), container.end());
}

// A half-open range stepped by `step`, for example Range(0, 10, 3) gives 0, 3, 6, 9. An empty list
// results when start is not below end.
template <class T, class Increment>
ParamGenerator<T> Range(T start, T end, Increment step) {
  std::vector<T> values;
  // The cast brings v + step back to T, for types that promote under +, such as a char start with
  // an int step.
  for (T v = start; v < end; v = static_cast<T>(v + step)) values.push_back(v);
  return ParamGenerator<T>(std::move(values));
}
template <class T>
ParamGenerator<T> Range(T start, T end) {
  // The default step is 1, so Range(0, 3) gives 0, 1, 2.
  return Range(start, end, 1);
}

// Always false first, then true.
inline ParamGenerator<bool> Bool() { return ParamGenerator<bool>(std::vector<bool>{false, true}); }

// The generators are kept as given. The tuple list is only built when converted to the
// instantiation's ParamGenerator.
template <class... Gs>
internal::CartesianProduct<Gs...> Combine(const Gs&... generators) {
  return internal::CartesianProduct<Gs...>(generators...);
}

namespace internal {

template <class T>
std::string default_param_name(const TestParamInfo<T>& info) {
  // The default test-name suffix is the decimal index: "0", "1", and so on.
  return std::to_string(info.index);
}

// The TEST_Ps and INSTANTIATE_TEST_SUITE_Ps of one fixture, expanded when the test list is
// built: for each test, each instantiation, each value.
class ParamSuiteBase {
 public:
  virtual ~ParamSuiteBase() = default;
  // Registers this suite's tests when the test list is built.
  virtual void expand() = 0;
};
// Records a suite for later expansion. ParamSuite's constructor calls it.
void register_param_suite(ParamSuiteBase* suite);

// Collects the TEST_Ps and instantiations of fixture F during static initialization and registers
// their cross product when expand runs.
template <class F>
class ParamSuite final : public ParamSuiteBase {
 public:
  using P = typename F::ParamType;
  // Adds itself to the registry when constructed. param_suite constructs only one per F, so each
  // fixture registers once.
  explicit ParamSuite(std::string name) : name_(std::move(name)) { register_param_suite(this); }

  // Returns 0 so the call can initialize TEST_P's static int, which runs it during static
  // initialization.
  int add_test(const char* name, Factory factory, const char* file, int line) {
    tests_.push_back(TestDef{name, factory, file, line});
    return 0;
  }
  // Also returns 0, to initialize INSTANTIATE_TEST_SUITE_P's static. Only function pointers are
  // kept, so no generator runs yet.
  int add_instantiation(const char* prefix, ParamGenerator<P> (*generator)(),
                        std::string (*namer)(const TestParamInfo<P>&), const char* file, int line) {
    instances_.push_back(Instance{prefix, generator, namer, file, line});
    return 0;
  }

  // Reads tests_ and instances_ as they stand, so it must run after every static registration for
  // F has been made.
  void expand() override {
    // The fixture's suite hooks, found once and shared by every test it registers.
    const SuiteHooks hooks = hooks_of<F>();
    // The tests form the outer loop, so all of one TEST_P's instances are registered before those
    // of the next.
    for (const TestDef& t : tests_) {
      for (const Instance& in : instances_) {
        // With prefix "My" and suite "Foo" the suite becomes "My/Foo". An empty prefix stringifies
        // to "", which leaves just "Foo".
        const std::string suite =
            in.prefix[0] == '\0' ? name_ : std::string(in.prefix) + "/" + name_;
        // The index starts again at 0 for each instantiation, so every instantiation's names begin
        // with 0.
        std::size_t i = 0;
        // The generator is called anew for each pair of test and instantiation. Two TEST_Ps under
        // one instantiation call it twice.
        for (const P& value : in.generator()) {
          // Each value is copied into a shared object, which register_test keeps alive for
          // GetParam.
          auto param = std::make_shared<const P>(value);
          // For test "Bar" with the default namer, the first value's test is named "Bar/0".
          std::string name = std::string(t.name) + "/" + in.namer(TestParamInfo<P>(value, i++));
          // value_param is the printed value, and type_param is left empty, so the test's
          // type_param() is null.
          register_test(suite, std::move(name), t.file, t.line, t.factory, hooks, std::string(),
                        PrintToString(value), std::move(param));
        }
      }
    }
  }

 private:
  struct TestDef {
    const char* name;
    Factory factory;
    const char* file;
    int line;
  };
  struct Instance {
    // The stringified prefix argument, which is "" when the prefix was left empty.
    const char* prefix;
    // A function generated by INSTANTIATE_TEST_SUITE_P. Calling it is what evaluates the user's
    // generator expression.
    ParamGenerator<P> (*generator)();
    // The user's namer, or default_param_name when none was given.
    std::string (*namer)(const TestParamInfo<P>&);
    const char* file;
    int line;
  };
  // The name from the first call to param_suite for F.
  std::string name_;
  std::vector<TestDef> tests_;
  std::vector<Instance> instances_;
};

// One ParamSuite per fixture class and name, made by its first TEST_P or instantiation.
template <class F>
ParamSuite<F>& param_suite(const char* name) {
  // A function-local static, created on the first call from any translation unit, so TEST_P and
  // INSTANTIATE can reach it whatever the order of static initialization. Later calls return the
  // same object and ignore their name.
  static ParamSuite<F>* suite = new ParamSuite<F>(name);
  return *suite;
}

// ---------------------------------------------------------------------------------------------
// Typed tests.

}  // namespace internal

// A plain list of types, never instantiated beyond being a tag object.
template <class... Ts>
struct Types {};

namespace internal {

// A type list as Types<...>; a single type T stands for Types<T>.
template <class T>
struct AsTypes {
  using type = Types<T>;
};
// A list already written as Types<...> passes through unchanged.
template <class... Ts>
struct AsTypes<Types<Ts...>> {
  using type = Types<Ts...>;
};

// The type-name generator used when TYPED_TEST_SUITE or INSTANTIATE_TYPED_TEST_SUITE_P is given
// none.
struct DefaultTypeNames {
  template <class T>
  static std::string GetName(int i) {
    // Names each type by its position: "0", "1", and so on.
    return std::to_string(i);
  }
};

// Turns the compiler's spelling of a type into the text shown as a test's type_param.
std::string type_text(std::string_view compiler_name);

template <class T>
std::string type_param_text() {
  // Takes the name from velt-test's type_name for T.
  return type_text(::velt::test::detail::type_name<T>());
}

// Registers one test per type in the list. For fixture "Foo", test "Bar" and Types<int, char>, the
// suites are "Foo/0" and "Foo/1", each with a test named "Bar".
template <template <class> class TestClass, class Names, class... Ts>
bool register_typed(const char* suite, const char* name, const char* file, int line, Types<Ts...>) {
  // The comma fold evaluates left to right, so i++ numbers the types in list order.
  int i = 0;
  (register_test(std::string(suite) + "/" + Names::template GetName<Ts>(i++), name, file, line,
                 &make_test<TestClass<Ts>>, hooks_of<TestClass<Ts>>(), type_param_text<Ts>()),
   ...);
  // Returns true so the call can initialize TYPED_TEST's static bool.
  return true;
}

// Type-parameterised suites: TYPED_TEST_P defines, REGISTER lists, INSTANTIATE expands.
class TypedSuitePState {
 public:
  // Returns a const char* so the call can initialize the static pointer that each TYPED_TEST_P
  // defines. It records the test's name and where it was defined.
  const char* add_test_name(const char* file, int line, const char* suite, const char* name);
  // Checks the registered list names every TYPED_TEST_P defined and nothing else.
  const char* verify_registered(const char* suite, const char* file, int line, const char* names);
  // Position k here names the k-th template in the REGISTER list, which register_typed_p_row
  // depends on.
  std::vector<std::string> names;  // in registration order

 private:
  // Where a TYPED_TEST_P was defined, so a mismatch can be reported at that place.
  struct Defined {
    std::string name;
    const char* file;
    int line;
  };
  // One entry per TYPED_TEST_P, in definition order.
  std::vector<Defined> defined_;
};

// The registered test templates as one type, carried from REGISTER to INSTANTIATE.
template <template <class> class... Tests>
struct Templates {};

// For one type T, registers each test template instantiated at T, all under one suite name.
template <class T, template <class> class... Tests>
void register_typed_p_row(const std::string& suite, const std::vector<std::string>& names,
                          const char* file, int line, Templates<Tests...>) {
  // Counts through the templates in order. When names is shorter than the template list, a test is
  // named by its position instead.
  std::size_t k = 0;
  ((register_test(suite, k < names.size() ? names[k] : std::to_string(k), file, line,
                  &make_test<Tests<T>>, hooks_of<Tests<T>>(), type_param_text<T>()),
    ++k),
   ...);
}

// Builds one suite per type, such as "My/S/0" and "My/S/1" for prefix "My", suite "S" and two
// types, and registers every test template under each.
template <class AllTests, class Names, class... Ts>
bool register_typed_p(const char* prefix, const char* suite, const TypedSuitePState& state,
                      const char* file, int line, Types<Ts...>) {
  // Numbers the types in list order for Names::GetName.
  int i = 0;
  // An empty prefix stringifies to "", so the base is just "S/".
  const std::string base =
      (prefix[0] == '\0' ? std::string() : std::string(prefix) + "/") + suite + "/";
  ((register_typed_p_row<Ts>(base + Names::template GetName<Ts>(i++), state.names, file, line,
                             AllTests())),
   ...);
  // Returns true so the call can initialize INSTANTIATE's static bool.
  return true;
}

// Lets the optional name-generator argument of the INSTANTIATE and TYPED macros default.
#define GTEST_FIRST_ARG_(first, ...) first
// With the name generator omitted, the caller's extra argument moves into second place.
// GTEST_SECOND_ARG_(gen, default, unused) gives the default, and GTEST_SECOND_ARG_(gen, namer,
// default, unused) gives the namer.
#define GTEST_SECOND_ARG_(first, second, ...) second

}  // namespace internal
}  // namespace testing

// ---------------------------------------------------------------------------------------------
// The macros.

#define GTEST_CONCAT2_(a, b) a##b
// Two levels, so that an argument like __LINE__ expands before ## pastes. gtest_label_ and
// __LINE__ become gtest_label_42 rather than gtest_label___LINE__.
#define GTEST_CONCAT_(a, b) GTEST_CONCAT2_(a, b)
// Stringifies without expanding, so GTEST_STRINGIFY_(suite) is the name exactly as written.
#define GTEST_STRINGIFY_(x) #x

// An assertion is one statement, safe in an unbraced if/else.
#define GTEST_AMBIGUOUS_ELSE_BLOCKER_ \
  switch (0)                          \
  case 0:                             \
  default:

// The user's `<< ...` binds tighter than `=`, so the whole message is streamed into the
// FailureStream before AssertHelper's operator= records it.
#define GTEST_MESSAGE_AT_(file, line, message, kind)                                               \
  ::testing::internal::AssertHelper(::testing::internal::FailureKind::kind, file, line, message) = \
      ::testing::internal::FailureStream()
// Reports at the assertion's own file and line.
#define GTEST_MESSAGE_(message, kind) GTEST_MESSAGE_AT_(__FILE__, __LINE__, message, kind)
// Records and carries on with the rest of the test.
#define GTEST_NONFATAL_FAILURE_(message) GTEST_MESSAGE_(message, NonFatal)
// The `return` leaves the enclosing function after recording. Since operator= returns void, the
// expression is valid only in functions that return void.
#define GTEST_FATAL_FAILURE_(message) return GTEST_MESSAGE_(message, Fatal)
// Records a success, which counts as no failure.
#define GTEST_SUCCESS_(message) GTEST_MESSAGE_(message, Success)
// Records the skip and returns, so the rest of the body does not run.
#define GTEST_SKIP_(message) return GTEST_MESSAGE_(message, Skip)

// The result lives in the condition. The empty statement is taken on success, and otherwise its
// text goes to on_failure, which the user's `<<` then extends.
#define GTEST_ASSERT_(expression, on_failure)                   \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                 \
  if (const ::testing::AssertionResult gtest_ar = (expression)) \
    ;                                                           \
  else                                                          \
    on_failure(gtest_ar.failure_message())

// The result is built explicitly from the expression, so pointers and types with explicit operator
// bool are accepted too.
#define GTEST_TEST_BOOLEAN_(expression, text, actual, expected, on_failure)                \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                            \
  if (const ::testing::AssertionResult gtest_ar_ = ::testing::AssertionResult(expression)) \
    ;                                                                                      \
  else                                                                                     \
    on_failure(::testing::internal::bool_failed(gtest_ar_, text, #actual, #expected))

// On failure bool_failed is given the words "false" and "true" as the actual and expected values.
#define EXPECT_TRUE(condition) \
  GTEST_TEST_BOOLEAN_(condition, #condition, false, true, GTEST_NONFATAL_FAILURE_)
// Tests the negation while the failure shows the condition as written.
#define EXPECT_FALSE(condition) \
  GTEST_TEST_BOOLEAN_(!(condition), #condition, true, false, GTEST_NONFATAL_FAILURE_)
#define ASSERT_TRUE(condition) \
  GTEST_TEST_BOOLEAN_(condition, #condition, false, true, GTEST_FATAL_FAILURE_)
#define ASSERT_FALSE(condition) \
  GTEST_TEST_BOOLEAN_(!(condition), #condition, true, false, GTEST_FATAL_FAILURE_)

// The helper's name is appended to ::testing::internal::, and each operand is evaluated once, as a
// function argument. A FailedText that converts to true means the check held.
#define GTEST_CMP_(helper, a, b, on_failure)                                                       \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                    \
  if (const ::testing::internal::FailedText gtest_ft_ = ::testing::internal::helper(#a, #b, a, b)) \
    ;                                                                                              \
  else                                                                                             \
    on_failure(gtest_ft_)

// The comparisons written out of line return an AssertionResult.
#define GTEST_CMP_RESULT_(helper, a, b, on_failure) \
  GTEST_ASSERT_(::testing::internal::helper(#a, #b, a, b), on_failure)

// EXPECT_ forms record a failure and carry on. ASSERT_ forms also return from the enclosing
// function.
#define EXPECT_EQ(a, b) GTEST_CMP_(cmp_eq, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_NE(a, b) GTEST_CMP_(cmp_ne, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_LT(a, b) GTEST_CMP_(cmp_lt, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_LE(a, b) GTEST_CMP_(cmp_le, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_GT(a, b) GTEST_CMP_(cmp_gt, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_GE(a, b) GTEST_CMP_(cmp_ge, a, b, GTEST_NONFATAL_FAILURE_)
#define ASSERT_EQ(a, b) GTEST_CMP_(cmp_eq, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_NE(a, b) GTEST_CMP_(cmp_ne, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_LT(a, b) GTEST_CMP_(cmp_lt, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_LE(a, b) GTEST_CMP_(cmp_le, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_GT(a, b) GTEST_CMP_(cmp_gt, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_GE(a, b) GTEST_CMP_(cmp_ge, a, b, GTEST_FATAL_FAILURE_)
// The GTEST_ prefixed spellings, for builds where the short names clash with other macros.
#define GTEST_ASSERT_EQ(a, b) ASSERT_EQ(a, b)
#define GTEST_ASSERT_NE(a, b) ASSERT_NE(a, b)
#define GTEST_ASSERT_LT(a, b) ASSERT_LT(a, b)
#define GTEST_ASSERT_LE(a, b) ASSERT_LE(a, b)
#define GTEST_ASSERT_GT(a, b) ASSERT_GT(a, b)
#define GTEST_ASSERT_GE(a, b) ASSERT_GE(a, b)

// These build an AssertionResult out of line, so they use GTEST_ASSERT_ rather than GTEST_CMP_.
#define EXPECT_STREQ(a, b) GTEST_CMP_RESULT_(cmp_str_eq, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_STRNE(a, b) GTEST_CMP_RESULT_(cmp_str_ne, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_STRCASEEQ(a, b) GTEST_CMP_RESULT_(cmp_str_case_eq, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_STRCASENE(a, b) GTEST_CMP_RESULT_(cmp_str_case_ne, a, b, GTEST_NONFATAL_FAILURE_)
#define ASSERT_STREQ(a, b) GTEST_CMP_RESULT_(cmp_str_eq, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_STRNE(a, b) GTEST_CMP_RESULT_(cmp_str_ne, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_STRCASEEQ(a, b) GTEST_CMP_RESULT_(cmp_str_case_eq, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_STRCASENE(a, b) GTEST_CMP_RESULT_(cmp_str_case_ne, a, b, GTEST_FATAL_FAILURE_)

// Compare at float or at double precision through the out-of-line helpers.
#define EXPECT_FLOAT_EQ(a, b) GTEST_CMP_RESULT_(cmp_float_eq, a, b, GTEST_NONFATAL_FAILURE_)
#define EXPECT_DOUBLE_EQ(a, b) GTEST_CMP_RESULT_(cmp_double_eq, a, b, GTEST_NONFATAL_FAILURE_)
#define ASSERT_FLOAT_EQ(a, b) GTEST_CMP_RESULT_(cmp_float_eq, a, b, GTEST_FATAL_FAILURE_)
#define ASSERT_DOUBLE_EQ(a, b) GTEST_CMP_RESULT_(cmp_double_eq, a, b, GTEST_FATAL_FAILURE_)
// Passes the tolerance's text as well as its value, and evaluates each of the three arguments
// once.
#define EXPECT_NEAR(a, b, tolerance)                                                \
  GTEST_ASSERT_(::testing::internal::cmp_near(#a, #b, #tolerance, a, b, tolerance), \
                GTEST_NONFATAL_FAILURE_)
#define ASSERT_NEAR(a, b, tolerance)                                                \
  GTEST_ASSERT_(::testing::internal::cmp_near(#a, #b, #tolerance, a, b, tolerance), \
                GTEST_FATAL_FAILURE_)

// Predicates: EXPECT_PRED2(pred, v1, v2) holds when pred(v1, v2) is true.
#define GTEST_PRED_(on_failure, pred, ...)                                                         \
  GTEST_ASSERT_(                                                                                   \
      ::testing::internal::pred_holds(#pred, {GTEST_PRED_TEXTS_(__VA_ARGS__)}, pred, __VA_ARGS__), \
      on_failure)
// The texts for one to five values, one stringified operand each.
#define GTEST_PRED_TEXTS_1_(v1) #v1
#define GTEST_PRED_TEXTS_2_(v1, v2) #v1, #v2
#define GTEST_PRED_TEXTS_3_(v1, v2, v3) #v1, #v2, #v3
#define GTEST_PRED_TEXTS_4_(v1, v2, v3, v4) #v1, #v2, #v3, #v4
#define GTEST_PRED_TEXTS_5_(v1, v2, v3, v4, v5) #v1, #v2, #v3, #v4, #v5
// Picks the name that sits sixth once the arguments come first. With two values, (v1, v2, T5, T4,
// T3, T2, T1, unused) puts GTEST_PRED_TEXTS_2_ in sixth place.
#define GTEST_PRED_PICK_(_1, _2, _3, _4, _5, name, ...) name
// Selects the texts macro by argument count and then applies it to the same arguments, so
// EXPECT_PRED2(p, a, b) passes {"a", "b"}.
#define GTEST_PRED_TEXTS_(...)                                                                 \
  GTEST_PRED_PICK_(__VA_ARGS__, GTEST_PRED_TEXTS_5_, GTEST_PRED_TEXTS_4_, GTEST_PRED_TEXTS_3_, \
                   GTEST_PRED_TEXTS_2_, GTEST_PRED_TEXTS_1_, unused)                           \
  (__VA_ARGS__)

// The failure text names the predicate as written, and each value is evaluated once.
#define EXPECT_PRED1(pred, v1) GTEST_PRED_(GTEST_NONFATAL_FAILURE_, pred, v1)
#define EXPECT_PRED2(pred, v1, v2) GTEST_PRED_(GTEST_NONFATAL_FAILURE_, pred, v1, v2)
#define EXPECT_PRED3(pred, v1, v2, v3) GTEST_PRED_(GTEST_NONFATAL_FAILURE_, pred, v1, v2, v3)
#define EXPECT_PRED4(pred, v1, v2, v3, v4) \
  GTEST_PRED_(GTEST_NONFATAL_FAILURE_, pred, v1, v2, v3, v4)
#define EXPECT_PRED5(pred, v1, v2, v3, v4, v5) \
  GTEST_PRED_(GTEST_NONFATAL_FAILURE_, pred, v1, v2, v3, v4, v5)
// The fatal forms, which return from the enclosing function on failure.
#define ASSERT_PRED1(pred, v1) GTEST_PRED_(GTEST_FATAL_FAILURE_, pred, v1)
#define ASSERT_PRED2(pred, v1, v2) GTEST_PRED_(GTEST_FATAL_FAILURE_, pred, v1, v2)
#define ASSERT_PRED3(pred, v1, v2, v3) GTEST_PRED_(GTEST_FATAL_FAILURE_, pred, v1, v2, v3)
#define ASSERT_PRED4(pred, v1, v2, v3, v4) GTEST_PRED_(GTEST_FATAL_FAILURE_, pred, v1, v2, v3, v4)
#define ASSERT_PRED5(pred, v1, v2, v3, v4, v5) \
  GTEST_PRED_(GTEST_FATAL_FAILURE_, pred, v1, v2, v3, v4, v5)

// Predicate-formatters: pred_format("v1", ..., v1, ...) returns the AssertionResult itself.
#define GTEST_PRED_FORMAT_(on_failure, pred_format, ...) \
  GTEST_ASSERT_(pred_format(GTEST_PRED_TEXTS_(__VA_ARGS__), __VA_ARGS__), on_failure)
// The formatter receives the value texts first, then the values. EXPECT_PRED_FORMAT2(f, a, b)
// calls f("a", "b", a, b) and checks the AssertionResult it returns.
#define EXPECT_PRED_FORMAT1(f, v1) GTEST_PRED_FORMAT_(GTEST_NONFATAL_FAILURE_, f, v1)
#define EXPECT_PRED_FORMAT2(f, v1, v2) GTEST_PRED_FORMAT_(GTEST_NONFATAL_FAILURE_, f, v1, v2)
#define EXPECT_PRED_FORMAT3(f, v1, v2, v3) \
  GTEST_PRED_FORMAT_(GTEST_NONFATAL_FAILURE_, f, v1, v2, v3)
#define EXPECT_PRED_FORMAT4(f, v1, v2, v3, v4) \
  GTEST_PRED_FORMAT_(GTEST_NONFATAL_FAILURE_, f, v1, v2, v3, v4)
#define EXPECT_PRED_FORMAT5(f, v1, v2, v3, v4, v5) \
  GTEST_PRED_FORMAT_(GTEST_NONFATAL_FAILURE_, f, v1, v2, v3, v4, v5)
// The fatal forms of the formatter macros.
#define ASSERT_PRED_FORMAT1(f, v1) GTEST_PRED_FORMAT_(GTEST_FATAL_FAILURE_, f, v1)
#define ASSERT_PRED_FORMAT2(f, v1, v2) GTEST_PRED_FORMAT_(GTEST_FATAL_FAILURE_, f, v1, v2)
#define ASSERT_PRED_FORMAT3(f, v1, v2, v3) GTEST_PRED_FORMAT_(GTEST_FATAL_FAILURE_, f, v1, v2, v3)
#define ASSERT_PRED_FORMAT4(f, v1, v2, v3, v4) \
  GTEST_PRED_FORMAT_(GTEST_FATAL_FAILURE_, f, v1, v2, v3, v4)
#define ASSERT_PRED_FORMAT5(f, v1, v2, v3, v4, v5) \
  GTEST_PRED_FORMAT_(GTEST_FATAL_FAILURE_, f, v1, v2, v3, v4, v5)

// Exceptions. The statement runs in the assertion's own block; a failure jumps past it to the
// report, so that `return` in a fatal one leaves the enclosing function as GoogleTest's does.
#define GTEST_TEST_THROW_(statement, expected_exception, on_failure)                           \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                \
  if (::std::string gtest_msg_; true) {                                                        \
    bool gtest_caught_expected_ = false;                                                       \
    try {                                                                                      \
      statement;                                                                               \
    } catch (expected_exception const&) {                                                      \
      gtest_caught_expected_ = true;                                                           \
    } catch (...) {                                                                            \
      gtest_msg_ = "Expected: " #statement " throws an exception of type " #expected_exception \
                   ".\n  Actual: it throws " +                                                 \
                   ::testing::internal::describe_current_exception() + ".";                    \
      goto GTEST_CONCAT_(gtest_label_testthrow_, __LINE__);                                    \
    }                                                                                          \
    if (!gtest_caught_expected_) {                                                             \
      gtest_msg_ = "Expected: " #statement " throws an exception of type " #expected_exception \
                   ".\n  Actual: it throws nothing.";                                          \
      goto GTEST_CONCAT_(gtest_label_testthrow_, __LINE__);                                    \
    }                                                                                          \
  } else                                                                                       \
    GTEST_CONCAT_(gtest_label_testthrow_, __LINE__) : on_failure(gtest_msg_.c_str())

// gtest_threw_ is declared in the if's init-statement, so it is in scope in both branches. The
// goto jumps to the label in the else branch, where the failure is reported, and skips no
// initialization.
#define GTEST_TEST_ANY_THROW_(statement, on_failure)                        \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                             \
  if (bool gtest_threw_ = false; true) {                                    \
    try {                                                                   \
      statement;                                                            \
    } catch (...) {                                                         \
      gtest_threw_ = true;                                                  \
    }                                                                       \
    if (!gtest_threw_) goto GTEST_CONCAT_(gtest_label_anythrow_, __LINE__); \
  } else                                                                    \
    GTEST_CONCAT_(gtest_label_anythrow_, __LINE__)                          \
        : on_failure("Expected: " #statement " throws an exception.\n  Actual: it doesn't.")

// The exception is described inside the handler. The goto then leaves the then-branch for the else
// label, where gtest_msg_, declared in the init-statement, is still alive when its c_str is used.
#define GTEST_TEST_NO_THROW_(statement, on_failure)                                               \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                   \
  if (::std::string gtest_msg_; true) {                                                           \
    try {                                                                                         \
      statement;                                                                                  \
    } catch (...) {                                                                               \
      gtest_msg_ = "Expected: " #statement " doesn't throw an exception.\n  Actual: it throws " + \
                   ::testing::internal::describe_current_exception() + ".";                       \
      goto GTEST_CONCAT_(gtest_label_nothrow_, __LINE__);                                         \
    }                                                                                             \
  } else                                                                                          \
    GTEST_CONCAT_(gtest_label_nothrow_, __LINE__) : on_failure(gtest_msg_.c_str())

// GTEST_TEST_THROW_ catches the expected type first. Any other exception is described from within
// its handler, and a statement that throws nothing also jumps to the report. The report is an else
// label that shares gtest_msg_ from the if's init-statement, so a fatal `return` there leaves the
// enclosing function.
#define EXPECT_THROW(statement, exception) \
  GTEST_TEST_THROW_(statement, exception, GTEST_NONFATAL_FAILURE_)
// Passes when the statement throws anything at all.
#define EXPECT_ANY_THROW(statement) GTEST_TEST_ANY_THROW_(statement, GTEST_NONFATAL_FAILURE_)
#define EXPECT_NO_THROW(statement) GTEST_TEST_NO_THROW_(statement, GTEST_NONFATAL_FAILURE_)
// The fatal form of EXPECT_THROW. The goto-then-return path is what leaves the enclosing function.
#define ASSERT_THROW(statement, exception) \
  GTEST_TEST_THROW_(statement, exception, GTEST_FATAL_FAILURE_)
#define ASSERT_ANY_THROW(statement) GTEST_TEST_ANY_THROW_(statement, GTEST_FATAL_FAILURE_)
#define ASSERT_NO_THROW(statement) GTEST_TEST_NO_THROW_(statement, GTEST_FATAL_FAILURE_)

// Takes the fatal-failure count before the statement and compares after it, so only failures the
// statement adds count. Failures from earlier in the test do not.
#define GTEST_TEST_NO_FATAL_FAILURE_(statement, on_failure)                         \
  GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                     \
  if (const int gtest_before_ = ::testing::internal::fatal_failure_count(); true) { \
    statement;                                                                      \
    if (::testing::internal::has_new_fatal_failure(gtest_before_))                  \
      goto GTEST_CONCAT_(gtest_label_nofatal_, __LINE__);                           \
  } else                                                                            \
    GTEST_CONCAT_(gtest_label_nofatal_, __LINE__)                                   \
        : on_failure("Expected: " #statement                                        \
                     " doesn't generate new fatal failures in the "                 \
                     "current thread.\n  Actual: it does.")
// Reports a non-fatal failure when the statement added a fatal one.
#define EXPECT_NO_FATAL_FAILURE(statement) \
  GTEST_TEST_NO_FATAL_FAILURE_(statement, GTEST_NONFATAL_FAILURE_)
// Records the failure and returns from the enclosing function as well.
#define ASSERT_NO_FATAL_FAILURE(statement) \
  GTEST_TEST_NO_FATAL_FAILURE_(statement, GTEST_FATAL_FAILURE_)

// An unconditional fatal failure with the text "Failed". It accepts `<<`, like any assertion.
#define FAIL() GTEST_FATAL_FAILURE_("Failed")
#define GTEST_FAIL() FAIL()
// An unconditional non-fatal failure. The test keeps running.
#define ADD_FAILURE() GTEST_NONFATAL_FAILURE_("Failed")
// Reports at the given file and line instead of the macro's own.
#define ADD_FAILURE_AT(file, line) GTEST_MESSAGE_AT_(file, line, "Failed", NonFatal)
// The fatal form at a given place, which also returns.
#define GTEST_FAIL_AT(file, line) return GTEST_MESSAGE_AT_(file, line, "Failed", Fatal)
// Records a success, with nothing else changed.
#define SUCCEED() GTEST_SUCCESS_("Succeeded")
#define GTEST_SUCCEED() SUCCEED()
// Skips with an empty base message. A streamed reason becomes the skip's text.
#define GTEST_SKIP() GTEST_SKIP_("")

// The object is named after the line and lives to the end of the enclosing scope, which is how
// long its message is shown with failures.
#define SCOPED_TRACE(message) \
  const ::testing::ScopedTrace GTEST_CONCAT_(gtest_trace_, __LINE__)(__FILE__, __LINE__, (message))

// Death tests, on velt-test's: the statement runs in a fresh copy of the program.
namespace testing {
// Holds an expected exit code until the death macro converts it to velt-test's predicate.
class ExitedWithCode {
 public:
  explicit ExitedWithCode(int exit_code) : code_(exit_code) {}
  // Implicit, so ExitPredicate(predicate) in GTEST_DEATH_ accepts this class.
  operator ::velt::test::ExitPredicate() const { return ::velt::test::exited_with(code_); }

 private:
  int code_;
};
// Holds an expected signal number until the death macro converts it.
class KilledBySignal {
 public:
  explicit KilledBySignal(int signum) : signal_(signum) {}
  // Built with velt-test's killed_by.
  operator ::velt::test::ExitPredicate() const { return ::velt::test::killed_by(signal_); }

 private:
  int signal_;
};
namespace internal {
// Gives velt-test a string_view whether the regex argument is a C string or a std::string.
inline std::string_view regex_text(const char* regex) { return regex; }
inline std::string_view regex_text(const std::string& regex) { return regex; }
}  // namespace internal
}  // namespace testing

// Stringifies the statement for reports and passes both the statement and the converted predicate
// on to velt-test's death assertion.
#define GTEST_DEATH_(statement, predicate, regex)                                      \
  VELT_DEATH_ASSERTION_(#statement, statement, ::velt::test::ExitPredicate(predicate), \
                        ::testing::internal::regex_text(regex))
// EXPECT_EXIT and ASSERT_EXIT expand identically.
#define EXPECT_EXIT(statement, predicate, regex) GTEST_DEATH_(statement, predicate, regex)
#define ASSERT_EXIT(statement, predicate, regex) GTEST_DEATH_(statement, predicate, regex)
// A death of any kind meets the predicate, so only the standard-error text can make the check
// fail.
#define EXPECT_DEATH(statement, regex) \
  GTEST_DEATH_(statement,              \
               ::velt::test::ExitPredicate(::velt::test::ExitPredicate::Kind::AnyDeath, 0), regex)
// The same expansion as EXPECT_DEATH.
#define ASSERT_DEATH(statement, regex) EXPECT_DEATH(statement, regex)
// The _IF_SUPPORTED forms are plain death tests, in line with GTEST_HAS_DEATH_TEST being 1.
#define EXPECT_DEATH_IF_SUPPORTED(statement, regex) EXPECT_DEATH(statement, regex)
#define ASSERT_DEATH_IF_SUPPORTED(statement, regex) ASSERT_DEATH(statement, regex)
#ifdef NDEBUG
// Under NDEBUG the statement runs in this process and the regex is not used. The do-while makes
// the expansion one statement that needs its semicolon.
#define EXPECT_DEBUG_DEATH(statement, regex) \
  do {                                       \
    statement;                               \
  } while (0)
// Follows EXPECT_DEBUG_DEATH in both builds.
#define ASSERT_DEBUG_DEATH(statement, regex) EXPECT_DEBUG_DEATH(statement, regex)
#else
// In debug builds these are ordinary death tests.
#define EXPECT_DEBUG_DEATH(statement, regex) EXPECT_DEATH(statement, regex)
#define ASSERT_DEBUG_DEATH(statement, regex) ASSERT_DEATH(statement, regex)
#endif

// Tests. The class is named Suite_Test_Test, as FRIEND_TEST expects.
#define GTEST_TEST_CLASS_NAME_(suite, name) suite##_##name##_Test

// sizeof of a stringified name counts the closing null, so an empty argument stringifies to "" of
// size 1 and fails the check. The registrar's out-of-class definition runs its constructor during
// static initialization, and the user's braces after the macro become TestBody.
#define GTEST_TEST_(suite, name, parent)                                                   \
  static_assert(sizeof(GTEST_STRINGIFY_(suite)) > 1, "test suite name must not be empty"); \
  static_assert(sizeof(GTEST_STRINGIFY_(name)) > 1, "test name must not be empty");        \
  class GTEST_TEST_CLASS_NAME_(suite, name) : public parent {                              \
   private:                                                                                \
    void TestBody() override;                                                              \
    static constexpr ::testing::internal::TestRecord gtest_record_{                        \
        #suite,                                                                            \
        #name,                                                                             \
        __FILE__,                                                                          \
        __LINE__,                                                                          \
        &::testing::internal::make_test<GTEST_TEST_CLASS_NAME_(suite, name)>,              \
        &::testing::internal::hooks_of<parent>};                                           \
    static const ::testing::internal::Registrar gtest_registrar_;                          \
  };                                                                                       \
  const ::testing::internal::Registrar GTEST_TEST_CLASS_NAME_(                             \
      suite, name)::gtest_registrar_{&gtest_record_};                                      \
  void GTEST_TEST_CLASS_NAME_(suite, name)::TestBody()

// A plain test uses Test as its parent, so its hooks are Test's empty ones.
#define GTEST_TEST(suite, name) GTEST_TEST_(suite, name, ::testing::Test)
// TEST(Suite, Name) defines the class Suite_Name_Test.
#define TEST(suite, name) GTEST_TEST(suite, name)
// The fixture is both the suite name and the parent, so its SetUp, TearDown and suite hooks apply.
#define TEST_F(fixture, name) GTEST_TEST_(fixture, name, fixture)

// Value-parameterised tests.
#define TEST_P(suite, name)                                                                      \
  class GTEST_TEST_CLASS_NAME_(suite, name) : public suite {                                     \
   private:                                                                                      \
    void TestBody() override;                                                                    \
    static const int gtest_registering_;                                                         \
  };                                                                                             \
  const int GTEST_TEST_CLASS_NAME_(suite, name)::gtest_registering_ =                            \
      ::testing::internal::param_suite<suite>(#suite).add_test(                                  \
          #name, &::testing::internal::make_test<GTEST_TEST_CLASS_NAME_(suite, name)>, __FILE__, \
          __LINE__);                                                                             \
  void GTEST_TEST_CLASS_NAME_(suite, name)::TestBody()

// The generator expression is wrapped in a function, so it is evaluated only when expand calls it
// and not during static initialization. The namer defaults to the index. The static's name pastes
// prefix and suite, so each pair may be instantiated once per translation unit.
#define INSTANTIATE_TEST_SUITE_P(prefix, suite, ...)                                              \
  static ::testing::ParamGenerator<suite::ParamType> gtest_##prefix##suite##_generator_() {       \
    return GTEST_FIRST_ARG_(__VA_ARGS__, unused);                                                 \
  }                                                                                               \
  static ::std::string gtest_##prefix##suite##_name_(                                             \
      const ::testing::TestParamInfo<suite::ParamType>& gtest_info_) {                            \
    return GTEST_SECOND_ARG_(__VA_ARGS__,                                                         \
                             ::testing::internal::default_param_name<suite::ParamType>,           \
                             unused)(gtest_info_);                                                \
  }                                                                                               \
  [[maybe_unused]] static const int gtest_##prefix##suite##_dummy_ =                              \
      ::testing::internal::param_suite<suite>(#suite).add_instantiation(                          \
          #prefix, &gtest_##prefix##suite##_generator_, &gtest_##prefix##suite##_name_, __FILE__, \
          __LINE__)
// The older name, with the same expansion.
#define INSTANTIATE_TEST_CASE_P INSTANTIATE_TEST_SUITE_P
// Expands to a no-op static_assert so that the user's semicolon remains valid.
#define GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(suite) \
  static_assert(true, "no check of uninstantiated suites is made")

// Typed tests.
#define TYPED_TEST_SUITE(fixture, types, ...)                                       \
  using gtest_type_params_##fixture##_ = ::testing::internal::AsTypes<types>::type; \
  using gtest_type_names_##fixture##_ =                                             \
      GTEST_FIRST_ARG_(__VA_ARGS__ __VA_OPT__(, )::testing::internal::DefaultTypeNames, unused)
// The older name, with the same expansion.
#define TYPED_TEST_CASE TYPED_TEST_SUITE

// TYPED_TEST_SUITE for the fixture must come earlier in the same scope, because this expansion
// names both of its aliases. Registration runs during static initialization, and TestFixture and
// TypeParam are visible inside the body.
#define TYPED_TEST(fixture, name)                                                  \
  template <class gtest_TypeParam_>                                                \
  class GTEST_TEST_CLASS_NAME_(fixture, name) : public fixture<gtest_TypeParam_> { \
   private:                                                                        \
    using TestFixture = fixture<gtest_TypeParam_>;                                 \
    using TypeParam = gtest_TypeParam_;                                            \
    void TestBody() override;                                                      \
  };                                                                               \
  [[maybe_unused]] static const bool gtest_##fixture##_##name##_registered_ =      \
      ::testing::internal::register_typed<GTEST_TEST_CLASS_NAME_(fixture, name),   \
                                          gtest_type_names_##fixture##_>(          \
          #fixture, #name, __FILE__, __LINE__, gtest_type_params_##fixture##_());  \
  template <class gtest_TypeParam_>                                                \
  void GTEST_TEST_CLASS_NAME_(fixture, name)<gtest_TypeParam_>::TestBody()

// The state is a static per suite in this translation unit. TYPED_TEST_P and REGISTER both write
// to it.
#define TYPED_TEST_SUITE_P(suite) \
  static ::testing::internal::TypedSuitePState gtest_typed_test_suite_p_state_##suite##_
// The older name, with the same expansion.
#define TYPED_TEST_CASE_P TYPED_TEST_SUITE_P

// Each test becomes a class template named after the test inside a namespace for the suite. Its
// static pointer records the definition with the suite state during static initialization, ahead
// of the REGISTER that follows it in the same file.
#define TYPED_TEST_P(suite, name)                                                           \
  namespace gtest_suite_##suite##_ {                                                        \
    template <class gtest_TypeParam_>                                                       \
    class name : public suite<gtest_TypeParam_> {                                           \
     private:                                                                               \
      using TestFixture = suite<gtest_TypeParam_>;                                          \
      using TypeParam = gtest_TypeParam_;                                                   \
      void TestBody() override;                                                             \
    };                                                                                      \
    [[maybe_unused]] static const char* const gtest_##name##_defined_ =                     \
        gtest_typed_test_suite_p_state_##suite##_.add_test_name(__FILE__, __LINE__, #suite, \
                                                                #name);                     \
  }                                                                                         \
  template <class gtest_TypeParam_>                                                         \
  void gtest_suite_##suite##_::name<gtest_TypeParam_>::TestBody()

// Names the test templates as one type, for INSTANTIATE to expand. The stringified list, such as
// "A, B", is checked against the definitions recorded so far.
#define REGISTER_TYPED_TEST_SUITE_P(suite, ...)                                               \
  namespace gtest_suite_##suite##_ {                                                          \
    using gtest_AllTests_ = ::testing::internal::Templates<__VA_ARGS__>;                      \
  }                                                                                           \
  [[maybe_unused]] static const char* const gtest_registered_test_names_##suite##_ =          \
      gtest_typed_test_suite_p_state_##suite##_.verify_registered(#suite, __FILE__, __LINE__, \
                                                                  #__VA_ARGS__)
// The older name, with the same expansion.
#define REGISTER_TYPED_TEST_CASE_P REGISTER_TYPED_TEST_SUITE_P

// Registers every registered test at each type in `types`. It reads the suite state's names when
// its static initializer runs, after the REGISTER above it in the same file.
#define INSTANTIATE_TYPED_TEST_SUITE_P(prefix, suite, types, ...)                               \
  [[maybe_unused]] static const bool gtest_##prefix##_##suite##_registered_ =                   \
      ::testing::internal::register_typed_p<                                                    \
          gtest_suite_##suite##_::gtest_AllTests_,                                              \
          GTEST_FIRST_ARG_(__VA_ARGS__ __VA_OPT__(, )::testing::internal::DefaultTypeNames,     \
                           unused)>(#prefix, #suite, gtest_typed_test_suite_p_state_##suite##_, \
                                    __FILE__, __LINE__,                                         \
                                    ::testing::internal::AsTypes<types>::type())
// The older name, with the same expansion.
#define INSTANTIATE_TYPED_TEST_CASE_P INSTANTIATE_TYPED_TEST_SUITE_P

// GTEST_FLAG(filter) names FLAGS_gtest_filter.
#define GTEST_FLAG(name) FLAGS_gtest_##name
// Reads the flag variable. The run itself follows the command line.
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
// Assigns the variable, and the cast to void makes the macro usable only as a statement.
#define GTEST_FLAG_SET(name, value) (void)(::testing::GTEST_FLAG(name) = value)

// Runs every test and returns 0 when all passed.
#define RUN_ALL_TESTS() (::testing::internal::run_all_tests())

namespace testing::internal {
// The registry's runner needs TestBody, which is private to the test.
struct TestRunner {
  // Calls the protected SetUp through Test's friendship, which dispatches to the fixture's
  // override.
  static void set_up(Test* t) { t->SetUp(); }
  // The only way the registry reaches the private TestBody.
  static void body(Test* t) { t->TestBody(); }
  // Calls the protected TearDown, which dispatches like SetUp.
  static void tear_down(Test* t) { t->TearDown(); }
};
}  // namespace testing::internal
