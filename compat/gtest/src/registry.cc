// The registry of GoogleTest-style tests, the run of one test (fixture, SetUp, body, TearDown,
// the suite's set-up before its first test), environments, and the run-wide parts of the API.
#include "compat/gtest/src/registry.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "compat/gtest/src/engine_tests.h"
#include "compat/gtest/src/test_state.h"
#include "gtest/gtest.h"
#include "src/failure_log.h"
#include "src/platform/panic.h"
#include "src/platform/stdio.h"
#include "src/skip.h"

namespace velt::gtest_compat {
namespace {

// Per-suite state shared by the Prepared entries of all its tests. It is read and changed under
// suites_mutex in enter_suite and finish_suites.
struct SuiteState {
  std::string name;
  testing::internal::SuiteHooks hooks;
  bool set_up = false;
  bool failed = false;   // its SetUpTestSuite failed: the test that ran it fails, the others skip
  bool skipped = false;  // its SetUpTestSuite skipped (GTEST_SKIP): so do its tests
};

// One registration as stored before the list is built. all_tests moves its strings out into the
// rows, so it is not read afterwards.
struct Registered {
  std::string suite;
  std::string name;
  const char* file;
  int line;
  testing::internal::Factory factory;
  testing::internal::SuiteHooks hooks;
  std::string type_param;
  std::string value_param;
  std::shared_ptr<const void> param;
};

// What a test needs to run, kept for the life of the process.
struct Prepared {
  // The TestInfo that current_test_info returns while this test runs.
  testing::TestInfo info;
  testing::internal::Factory factory;
  SuiteState* suite;
  std::shared_ptr<const void> param;
};

struct Registry {
  std::vector<Registered> registered;
  std::vector<testing::internal::ParamSuiteBase*> param_suites;
  std::vector<std::unique_ptr<testing::Environment>> environments;
  // Keyed by suite name, so all tests of one suite share one SuiteState. unique_ptr keeps the
  // addresses that Prepared and suite_order hold stable.
  std::map<std::string, std::unique_ptr<SuiteState>> suites;
  std::vector<SuiteState*> suite_order;  // as set up, for tear-down
  std::vector<std::unique_ptr<Prepared>> prepared;
};

Registry& registry() {
  // Used by registrars before main, never destroyed.
  static Registry* r = [] {
    // Engine-side tests are installed on first use, before any registration is stored.
    install_runtime_tests();
    return new Registry();
  }();
  return *r;
}

// Guards parallel_run, open_suite, suite_order and each suite's set-up flags.
std::mutex suites_mutex;
bool parallel_run = false;
SuiteState* open_suite = nullptr;  // in a serial run, the suite whose tests run now
// Set when any environment's SetUp fails or skips; every test then skips.
bool environment_failed = false;
// A counter that makes each per-test temporary directory name unique within the process.
std::atomic<unsigned> temp_dirs{0};

// Runs a suite's or an environment's hook the way a test body runs: ASSERTs return from it,
// exceptions are caught, and what fails is returned as text.
std::string run_hook(void (*hook)(void*), void* context, const char* what) {
  // A fresh TestState collects the hook's failures and skip. It is swapped out again afterwards,
  // so the caller's state is left as it was.
  TestState state;
  TestState* previous = set_test_state(&state);
  std::vector<std::string> failures;
  {
    FailureScope scope;
    try {
      hook(context);
    } catch (...) {
      // An exception that escapes the hook is recorded as a fatal failure naming the hook.
      record_failure(nullptr, -1, exception_failure_text(what), true);
    }
    failures = scope.take();
  }
  set_test_state(previous);
  std::string text;
  // Failures are joined one per line. An empty result means success, and "skipped" stands for a
  // skip with no failure.
  for (const std::string& f : failures) text += (text.empty() ? "" : "\n") + f;
  if (state.skipped && text.empty()) text = "skipped";
  return text;
}

void call_suite_fn(void* fn) { reinterpret_cast<testing::internal::SuiteFn>(fn)(); }

void tear_down_suite(SuiteState& suite) {
  // Cleared first so that finish_suites, which checks set_up, does not tear the suite down a
  // second time.
  suite.set_up = false;
  const std::string failed = run_hook(
      &call_suite_fn, reinterpret_cast<void*>(suite.hooks.tear_down), "TearDownTestSuite()");
  // A tear-down failure has no test left to fail, so it is reported against the suite's name.
  if (!failed.empty() && failed != "skipped") {
    report_late_failure(suite.name, "TearDownTestSuite() of " + suite.name + " failed:\n" + failed);
  }
}

// Before a test of `suite`: in a serial run the suite before it ends; the suite is set up once.
// Returns the failure of its SetUpTestSuite, if any.
std::string enter_suite(SuiteState& suite) {
  std::lock_guard lock(suites_mutex);
  // In a serial run, reaching another suite tears down the open one. In a parallel run, suites
  // stay set up until finish_suites.
  if (!parallel_run && open_suite != nullptr && open_suite != &suite) {
    tear_down_suite(*open_suite);
    open_suite = nullptr;
  }
  if (!suite.set_up) {
    // Marked before the hook runs, so later tests of the suite never retry a failed or skipped
    // set-up.
    suite.set_up = true;
    registry().suite_order.push_back(&suite);
    const std::string failed =
        run_hook(&call_suite_fn, reinterpret_cast<void*>(suite.hooks.set_up), "SetUpTestSuite()");
    suite.skipped = failed == "skipped";
    // A failure makes the test that ran the hook fail with its text and the suite's later tests
    // skip. A skip makes all of the suite's tests skip.
    suite.failed = !failed.empty() && !suite.skipped;
    if (!parallel_run) open_suite = &suite;
    if (suite.failed) return failed;
  }
  return {};
}

std::string base_temp_dir() {
  const char* env = std::getenv("TEST_TMPDIR");
  // An unset or empty TEST_TMPDIR falls back to /tmp/, and a trailing '/' is always ensured.
  std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp/";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Runs one phase of a test, as GoogleTest does: an exception fails the test and the phases
// after it still run. A velt-test panic or skip (already reported) is kept to be rethrown once
// the fixture is torn down.
template <class F>
bool guarded(F f, const char* where, std::exception_ptr& pending) {
  // Returns true only when f completed. pending keeps the first panic or skip, and any later ones
  // are dropped.
  try {
    f();
    return true;
  } catch (const platform::PanicException&) {
    if (!pending) pending = std::current_exception();
    // A panic counts as a fatal failure, so a body is not run after a panicking SetUp.
    ++test_state().fatal;
  } catch (const SkipSignal&) {
    if (!pending) pending = std::current_exception();
  } catch (...) {
    record_failure(nullptr, -1, exception_failure_text(where), true);
  }
  return false;
}

test::Outcome run_prepared(const Prepared& p) {
  // This test's state stays installed until Restore puts the previous one back on every return
  // path, a rethrown exception included.
  TestState state;
  state.info = &p.info;
  state.param = p.param.get();
  TestState* previous = set_test_state(&state);
  struct Restore {
    TestState* previous;
    ~Restore() { set_test_state(previous); }
  } restore{previous};

  // An environment failure is checked before the suite is entered, so no SetUpTestSuite runs in
  // that case.
  if (environment_failed) return test::Outcome::skip("a global environment failed to set up");
  // Only the test whose call ran a failing SetUpTestSuite receives its failure text; the suite's
  // later tests take the skips below.
  const std::string suite_failure = enter_suite(*p.suite);
  if (!suite_failure.empty()) {
    return test::Outcome::failure("SetUpTestSuite() of " + p.suite->name + " failed:\n" +
                                  suite_failure);
  }
  if (p.suite->skipped) return test::Outcome::skip("");
  if (p.suite->failed) {
    return test::Outcome::skip("SetUpTestSuite() of " + p.suite->name + " failed");
  }

  std::exception_ptr pending;
  testing::Test* t = nullptr;
  if (guarded([&] { t = p.factory(); }, "the test fixture's constructor", pending)) {
    using testing::internal::TestRunner;
    // The body runs only when SetUp completed with no fatal failure and no skip. TearDown and the
    // destructor run whenever the fixture was constructed.
    if (guarded([&] { TestRunner::set_up(t); }, "SetUp()", pending) && state.fatal == 0 &&
        !state.skipped) {
      guarded([&] { TestRunner::body(t); }, "the test body", pending);
    }
    guarded([&] { TestRunner::tear_down(t); }, "TearDown()", pending);
    guarded([&] { delete t; }, "the test fixture's destructor", pending);
  }
  // The directory that TempDir created for this test is removed, errors ignored, before any
  // pending panic or skip is rethrown.
  if (!state.temp_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(state.temp_dir, ignored);
  }
  if (pending) std::rethrow_exception(pending);
  if (state.skipped) return test::Outcome::skip(state.skip_message);
  return test::Outcome();
}

test::Outcome run_checked(const Prepared& p) {
  // The Prepared is passed as an opaque pointer and cast back inside a captureless lambda.
  return test::detail::run_checked_quietly(
      [](const void* prepared) { return run_prepared(*static_cast<const Prepared*>(prepared)); },
      &p);
}

// For example, "Inst/DISABLED_Foo/0" gives own "Inst/DISABLED_Foo", and the part after its first
// '/' starts with DISABLED_, so the test is disabled.
bool is_disabled(const std::string& suite, const std::string& name) {
  const auto disabled = [](const std::string& s) { return s.rfind("DISABLED_", 0) == 0; };
  // Only the suite's own name counts for a "Prefix/Suite": so GoogleTest reads it too.
  const std::size_t slash = suite.rfind('/');
  const std::string own = slash == std::string::npos ? suite : suite.substr(0, slash);
  const std::size_t prefix_end = own.find('/');
  return disabled(suite) || disabled(name) ||
         (prefix_end != std::string::npos && disabled(own.substr(prefix_end + 1))) || disabled(own);
}

}  // namespace

const std::vector<CompatTest>& all_tests() {
  // Built once, on first call. Parameterized suites expand first, so their generated tests are
  // among the registrations.
  static const std::vector<CompatTest>* tests = [] {
    Registry& r = registry();
    for (testing::internal::ParamSuiteBase* suite : r.param_suites) suite->expand();
    // Suites in the order their first test was registered; tests in registration order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Registered*>> by_suite;
    for (Registered& t : r.registered) {
      auto& list = by_suite[t.suite];
      if (list.empty()) order.push_back(t.suite);
      list.push_back(&t);
    }
    auto* out = new std::vector<CompatTest>();
    out->reserve(r.registered.size());
    r.prepared.reserve(r.registered.size());
    for (const std::string& suite_name : order) {
      const std::vector<Registered*>& list = by_suite[suite_name];
      // Created once per name, with the hooks of the suite's first registered test used for the
      // whole suite.
      std::unique_ptr<SuiteState>& suite = r.suites[suite_name];
      if (!suite) suite.reset(new SuiteState{suite_name, list.front()->hooks});
      for (Registered* t : list) {
        // Prepared entries live in the registry for the whole process, so the row's run closure
        // can keep a plain pointer to one.
        const Prepared* p =
            r.prepared
                .emplace_back(new Prepared{testing::TestInfo(t->suite, t->name, t->type_param,
                                                             t->value_param, t->file, t->line),
                                           t->factory, suite.get(), t->param})
                .get();
        // The registration is not read again: its texts move to the row.
        CompatTest& row = out->emplace_back();
        row.disabled = is_disabled(t->suite, t->name);
        // The full name is "Suite.Name", the text that filters are matched against.
        row.full.reserve(t->suite.size() + 1 + t->name.size());
        row.full.append(t->suite).append(1, '.').append(t->name);
        row.suite = std::move(t->suite);
        row.name = std::move(t->name);
        row.type_param = std::move(t->type_param);
        row.value_param = std::move(t->value_param);
        row.file = t->file;
        row.line = static_cast<unsigned>(t->line);
        row.run = [p] { return run_checked(*p); };
      }
    }
    return out;
  }();
  return *tests;
}

void set_parallel(bool parallel) {
  std::lock_guard lock(suites_mutex);
  parallel_run = parallel;
}

void set_up_environments() {
  // Environments are set up in registration order. A failure goes to stderr and is noted outside
  // any test, while a skip only makes every test skip.
  for (auto& env : registry().environments) {
    const std::string failed =
        run_hook([](void* e) { static_cast<testing::Environment*>(e)->SetUp(); }, env.get(),
                 "the set-up of a global environment");
    if (!failed.empty()) {
      environment_failed = true;
      if (failed != "skipped") {
        note_failure_outside_tests();
        (void)platform::write_all_stderr(failed + "\n");
      }
    }
  }
}

void tear_down_environments() {
  auto& envs = registry().environments;
  // Torn down in reverse registration order, the mirror of set-up.
  for (auto it = envs.rbegin(); it != envs.rend(); ++it) {
    const std::string failed =
        run_hook([](void* e) { static_cast<testing::Environment*>(e)->TearDown(); }, it->get(),
                 "the tear-down of a global environment");
    if (!failed.empty() && failed != "skipped") {
      note_failure_outside_tests();
      (void)platform::write_all_stderr(failed + "\n");
    }
  }
}

void finish_suites() {
  std::lock_guard lock(suites_mutex);
  // open_suite is cleared first. Every suite still set up is then torn down in set-up order, under
  // the lock.
  open_suite = nullptr;
  auto& order = registry().suite_order;
  for (SuiteState* suite : order) {
    if (suite->set_up) tear_down_suite(*suite);
  }
  order.clear();
}

}  // namespace velt::gtest_compat

namespace testing {

using velt::gtest_compat::registry;
using velt::gtest_compat::test_state;

// Flag values with GoogleTest's defaults: every test, one iteration, and a seed of 0, which
// first_seed takes from the clock.
std::string FLAGS_gtest_death_test_style = "threadsafe";
std::string FLAGS_gtest_filter = "*";
std::string FLAGS_gtest_output;
std::string FLAGS_gtest_color = "auto";
bool FLAGS_gtest_also_run_disabled_tests = false;
bool FLAGS_gtest_break_on_failure = false;
bool FLAGS_gtest_catch_exceptions = true;
bool FLAGS_gtest_list_tests = false;
bool FLAGS_gtest_print_time = true;
bool FLAGS_gtest_shuffle = false;
bool FLAGS_gtest_brief = false;
bool FLAGS_gtest_fail_fast = false;
bool FLAGS_gtest_throw_on_failure = false;
int FLAGS_gtest_repeat = 1;
int FLAGS_gtest_random_seed = 0;

Test::Test() noexcept = default;
Test::~Test() = default;
void Test::SetUp() {}
void Test::TearDown() {}
// Reads the current TestState, so it reflects whichever test or hook is running.
bool Test::HasFatalFailure() { return test_state().fatal > 0; }
bool Test::HasNonfatalFailure() { return test_state().nonfatal > 0; }
bool Test::IsSkipped() { return test_state().skipped; }
// Properties are accepted and discarded.
void Test::RecordProperty(const std::string&, const std::string&) {}
void Test::RecordProperty(const std::string&, long long) {}

Environment::~Environment() = default;

Environment* AddGlobalTestEnvironment(Environment* env) {
  // The registry takes ownership of a non-null env; a null one is ignored and returned as is.
  if (env != nullptr) registry().environments.emplace_back(env);
  return env;
}

UnitTest* UnitTest::GetInstance() {
  static UnitTest instance;
  return &instance;
}

const TestInfo* UnitTest::current_test_info() const { return test_state().info; }

std::string TempDir() {
  const std::string base = velt::gtest_compat::base_temp_dir();
  auto& state = test_state();
  bool parallel;
  {
    std::lock_guard lock(velt::gtest_compat::suites_mutex);
    parallel = velt::gtest_compat::parallel_run;
  }
  // Serial runs, and calls made outside a test, share the base directory.
  if (!parallel || state.info == nullptr) return base;
  // In a parallel run each test gets its own directory, named from the pid and the counter. It is
  // created on the first call and removed by run_prepared; if creation fails, the base is returned
  // instead.
  if (state.temp_dir.empty()) {
    std::string dir = base + "velt-gtest-" + std::to_string(::getpid()) + "-" +
                      std::to_string(velt::gtest_compat::temp_dirs.fetch_add(1)) + "/";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return base;
    state.temp_dir = std::move(dir);
  }
  return state.temp_dir;
}

std::string SrcDir() {
  const char* env = std::getenv("TEST_SRCDIR");
  // An unset TEST_SRCDIR gives "./".
  std::string dir = env != nullptr ? env : ".";
  if (dir.back() != '/') dir += '/';
  return dir;
}

namespace internal {

SuiteHooks pick_hooks(SuiteFn set_up_suite, SuiteFn set_up_case, SuiteFn tear_down_suite,
                      SuiteFn tear_down_case) {
  // The fixture defines one of the two spellings; Test's own do nothing.
  SuiteHooks hooks{set_up_suite, tear_down_suite};
  // A fixture that overrides only the older SetUpTestCase leaves SetUpTestSuite as Test's own, so
  // the older hook is chosen. When both are overridden, the Suite spelling wins.
  if (set_up_suite == &Test::SetUpTestSuite) hooks.set_up = set_up_case;
  if (tear_down_suite == &Test::TearDownTestSuite) hooks.tear_down = tear_down_case;
  return hooks;
}

void register_test(std::string suite, std::string name, const char* file, int line, Factory factory,
                   SuiteHooks hooks, std::string type_param, std::string value_param,
                   std::shared_ptr<const void> param) {
  // Only stored here; all_tests builds the rows and their Prepared entries later, on its first
  // call.
  registry().registered.push_back(velt::gtest_compat::Registered{
      std::move(suite), std::move(name), file, line, factory, hooks, std::move(type_param),
      std::move(value_param), std::move(param)});
}

Registrar::Registrar(const TestRecord* record) {
  register_test(record->suite, record->name, record->file, record->line, record->factory,
                record->hooks());
}

void register_param_suite(ParamSuiteBase* suite) { registry().param_suites.push_back(suite); }

const void* current_param() { return test_state().param; }

std::string type_text(std::string_view compiler_name) { return std::string(compiler_name); }

const char* TypedSuitePState::add_test_name(const char* file, int line, const char*,
                                            const char* name) {
  // Recorded for verify_registered to check; the name is returned unchanged.
  defined_.push_back(Defined{name, file, line});
  return name;
}

const char* TypedSuitePState::verify_registered(const char* suite, const char* file, int line,
                                                const char* list) {
  // Splits the comma-separated list, trimming spaces, tabs and newlines and dropping pieces left
  // empty.
  names.clear();
  std::string current;
  const auto flush = [&] {
    const std::size_t b = current.find_first_not_of(" \t\n");
    const std::size_t e = current.find_last_not_of(" \t\n");
    if (b != std::string::npos) names.push_back(current.substr(b, e - b + 1));
    current.clear();
  };
  for (const char* c = list; *c != '\0'; ++c) {
    if (*c == ',') {
      flush();
    } else {
      current += *c;
    }
  }
  flush();
  std::string problems;
  for (const std::string& n : names) {
    bool found = false;
    for (const Defined& d : defined_) found = found || d.name == n;
    if (!found) problems += "\n  " + n + " is registered but no TYPED_TEST_P defines it";
  }
  for (const Defined& d : defined_) {
    bool found = false;
    for (const std::string& n : names) found = found || d.name == n;
    if (!found) problems += "\n  " + d.name + " is defined but not registered";
  }
  // Any name registered but not defined, or defined but not registered, is written to stderr, and
  // the process aborts.
  if (!problems.empty()) {
    (void)velt::platform::write_all_stderr(std::string(file) + ":" + std::to_string(line) +
                                           ": error: REGISTER_TYPED_TEST_SUITE_P(" + suite +
                                           ", ...):" + problems + "\n");
    std::abort();
  }
  return list;
}

}  // namespace internal
}  // namespace testing
