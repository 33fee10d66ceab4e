#include "src/driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

#include "include/velt/dynamic.h"
#include "src/cli.h"
#include "src/console.h"
#include "src/death.h"
#include "src/engine_run.h"
#include "src/helpers/concurrency.h"
#include "src/helpers/stable_order.h"
#include "src/isolated_child.h"
#include "src/platform/panic.h"
#include "src/platform/process.h"
#include "src/platform/stdio.h"
#include "src/run_environment.h"

namespace velt {
namespace {

constexpr int ERROR_EXIT_CODE = 101;

[[noreturn]] void fail_with(const std::string& message) {
  // An error glued to the end of a warning (the log-file one has no line end, as the run's
  // output is meant to follow it) would read as part of it.
  const char* const line_start = platform::stderr_mid_line() ? "\n" : "";
  (void)platform::write_all_stderr(line_start + ("error: " + message + "\n"));
  platform::exit_process(ERROR_EXIT_CODE);
}

// Text given at run time lives as long as the process, like the registered table's.
std::string_view intern(std::string text) {
  static std::mutex mutex;
  static auto* arena = new std::deque<std::string>();
  std::lock_guard lock(mutex);
  return arena->emplace_back(std::move(text));
}

TestDescAndFn make_dynamic_test(test::DynamicTest& t) {
  TestDesc desc{DynamicName{std::move(t.name)}};
  desc.ignore = t.ignore;
  if (t.ignore_message) desc.ignore_message = intern(std::move(*t.ignore_message));
  if (!t.file.empty()) desc.source_path = intern(std::move(t.file));
  desc.start_line = desc.end_line = t.line;
  desc.start_col = desc.end_col = t.column;
  if (t.should_panic) {
    desc.should_panic = t.expected_panic
                            ? ShouldPanic{ShouldPanic::YesWithMessage, intern(*t.expected_panic)}
                            : ShouldPanic{ShouldPanic::Yes, {}};
  }
  desc.test_type = t.type;
  if (t.bench) return TestDescAndFn{std::move(desc), DynamicBench{std::move(t.bench)}};
  // Like VELT_TEST_RESULT bodies, a returned error text is shown in the test's output.
  return TestDescAndFn{std::move(desc), DynamicTest{[body = std::move(t.test)] {
                         Outcome o = body();
                         if (!o.ok()) test::detail::print_error(o.error());
                         return o;
                       }}};
}

TestList owned_static_tests(const test::TestTable& table) {
  std::vector<TestDescAndFn> tests;
  tests.reserve(table.size);
  for (std::size_t i = 0; i < table.size; ++i) tests.push_back(make_owned_test(*table.entries[i]));
  // Tests built at run time follow the table, in their own order.
  if (const test::RuntimeTests* runtime = test::runtime_tests(); runtime != nullptr) {
    for (test::DynamicTest& t : runtime->tests()) {
      tests.push_back(make_dynamic_test(t));
      // A child copy's provider builds the same tests, so an isolated run can find this one.
      if (auto* dynamic = std::get_if<DynamicTest>(&tests.back().testfn.variant())) {
        dynamic->found_by_child = true;
      }
    }
    return TestList{std::move(tests), TestListOrder::Unsorted};
  }
  return TestList{std::move(tests), TestListOrder::Sorted};
}

std::vector<TestDescAndFn> owned_registered_tests() {
  return owned_static_tests(test::registered_tests()).tests;
}

// Where a test is defined, for messages: its source line, if it has one.
std::string defined_at(const TestDesc& desc) {
  if (desc.source_path.empty()) return "a test built at run time";
  return platform::utf8_lossy(desc.source_path) + ":" + std::to_string(desc.start_line);
}

// Whether two of the n names are equal, in linear time: a table of millions of tests built at
// run time is checked before every run, where sorting the names cost more than running them.
// Open addressing over indices keeps the transient memory at a few bytes per test.
template <typename Name>
bool has_repeated_name(std::size_t n, Name name) {
  std::size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  constexpr std::uint32_t EMPTY = 0xffffffffu;
  if (n >= EMPTY) return true;  // let the exact check below decide
  std::vector<std::uint32_t> slots(capacity, EMPTY);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view key = name(i);
    for (std::size_t s = hash(key) & (capacity - 1);; s = (s + 1) & (capacity - 1)) {
      if (slots[s] == EMPTY) {
        slots[s] = static_cast<std::uint32_t>(i);
        break;
      }
      if (name(slots[s]) == key) return true;
    }
  }
  return false;
}

// Two tests of one name cannot be told apart: an exact filter runs one of them, a report lists
// the name twice, and a test engine that registers tests by name shows one result for both,
// perhaps the passing one. Such a table is refused before anything is listed or run. A sorted
// table costs one pass, any other one hashing of its names; only a table with repeats is sorted,
// to name them together.
void refuse_repeated_names(const TestList& list) {
  const std::vector<TestDescAndFn>& tests = list.tests;
  auto name = [&](std::size_t i) { return tests[i].desc.name.as_slice(); };
  std::vector<std::size_t> order;
  bool sorted = list.order == TestListOrder::Sorted;
  bool repeated = false;
  for (std::size_t i = 1; i < tests.size() && sorted; ++i) {
    sorted = name(i - 1) <= name(i);
    repeated = repeated || name(i - 1) == name(i);
  }
  if (sorted && !repeated) return;
  if (!sorted && !has_repeated_name(tests.size(), name)) return;
  if (sorted) {
    order.resize(tests.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  } else {
    order = stable_order(tests.size(), name);
  }
  std::string text;
  constexpr std::size_t SHOWN = 20;  // a table linked in twice would fill the screen
  std::size_t names = 0;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i + 1;
    while (end < order.size() && name(order[end]) == name(order[i])) ++end;
    if (end - i > 1 && ++names <= SHOWN) {
      text += "error: " + std::to_string(end - i) + " tests are named `" +
              platform::utf8_lossy(name(order[i])) + "` (";
      for (std::size_t k = i; k < end; ++k) {
        text += (k == i ? "" : ", ") + defined_at(tests[order[k]].desc);
      }
      text += "); each test needs a name of its own\n";
    }
    i = end;
  }
  if (names == 0) return;
  if (names > SHOWN) {
    text += "error: and " + std::to_string(names - SHOWN) + " more names used by several tests\n";
  }
  (void)platform::write_all_stderr(text);
  platform::exit_process(ERROR_EXIT_CODE);
}

}  // namespace

void test_main_inner(const std::vector<std::string>& args, TestList tests, bool panic_abort) {
  Result<std::optional<TestOpts>, std::string> parsed = parse_opts(args);
  if (!parsed.ok()) fail_with(parsed.error());
  if (!*parsed) return;  // the help text was printed
  TestOpts& opts = **parsed;
  opts.options.panic_abort = panic_abort;
  refuse_repeated_names(tests);

  if (opts.list) {
    IoResult<void> listed = list_tests_console(opts, std::move(tests));
    if (!listed.ok()) fail_with("io error when listing tests: " + listed.error().debug());
    return;
  }

  // What a test engine asks is read here, once, and handed down as values.
  Result<EngineRun, std::string> engine = EngineRun::begin(opts, EngineRequest::from_env());
  if (!engine.ok()) fail_with(engine.error());
  opts.shard = engine->shard();
  // Before the run starts, so that a refused selection writes nothing but its error.
  if (Result<void, std::string> selected = engine->check_selection(opts, tests); !selected.ok()) {
    fail_with(selected.error());
  }

  IoResult<bool> passed = [&] {
    RunEnvironment environment(opts);
    const test::RuntimeTests* runtime = test::runtime_tests();
    if (runtime != nullptr && runtime->before_run != nullptr) {
      runtime->before_run(opts.test_threads ? *opts.test_threads : get_concurrency());
    }
    IoResult<bool> result = run_tests_console(opts, std::move(tests), engine->report());
    if (runtime != nullptr && runtime->after_run != nullptr) runtime->after_run();
    IoResult<void> written = environment.end();
    if (result.ok() && !written.ok()) return IoResult<bool>(Err{written.error()});
    return result;
  }();
  Result<void, std::string> ended = engine->end();
  if (!passed.ok()) fail_with("io error when listing tests: " + passed.error().debug());
  if (!ended.ok()) fail_with(ended.error());
  if (!*passed) platform::exit_process(ERROR_EXIT_CODE);
}

void run_main(void (*body)(void*), void* context) {
  platform::ignore_sigpipe();
  platform::install_terminate_handler();
  try {
    body(context);
  } catch (...) {
    platform::report_caught(platform::current_payload(), nullptr);
    platform::exit_process(ERROR_EXIT_CODE);
  }
}

}  // namespace velt

namespace velt::test {

void test_main_static(TestTable table) {
  run_main(
      [](void* t) {
        if (is_death_child()) {
          run_death_child(owned_static_tests(*static_cast<const TestTable*>(t)));
        }
        std::vector<std::string> args = platform::args();
        test_main_inner(args, owned_static_tests(*static_cast<const TestTable*>(t)));
      },
      &table);
}

void test_main_isolated(TestTable table) {
  if (is_death_child()) {
    run_main(
        [](void* t) { run_death_child(owned_static_tests(*static_cast<const TestTable*>(t))); },
        &table);
    return;  // not reached: the child's end is the process's
  }
  if (is_isolated_child()) {
    run_main(
        [](void* t) {
          const TestTable& registered = *static_cast<const TestTable*>(t);
          // Tests a library builds at run time are looked for among those too.
          if (runtime_tests() != nullptr) run_as_child(owned_static_tests(registered));
          run_as_child(registered);
        },
        &table);
    return;  // not reached: the child's end is the process's
  }
  run_main(
      [](void* t) {
        std::vector<std::string> args = platform::args();
        test_main_inner(args, owned_static_tests(*static_cast<const TestTable*>(t)),
                        /*panic_abort=*/true);
      },
      &table);
}

void test_main(std::vector<DynamicTest> dynamic) {
  run_main(
      [](void* d) {
        auto& generated = *static_cast<std::vector<DynamicTest>*>(d);
        std::vector<std::string> args = platform::args();
        std::vector<TestDescAndFn> tests = owned_registered_tests();
        tests.reserve(tests.size() + generated.size());
        for (DynamicTest& t : generated) tests.push_back(make_dynamic_test(t));
        if (is_death_child()) run_death_child(TestList{std::move(tests), TestListOrder::Unsorted});
        test_main_inner(args, TestList{std::move(tests), TestListOrder::Unsorted});
      },
      &dynamic);
}

}  // namespace velt::test
