#include "compat/gtest/src/front_end/front_end.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "compat/gtest/src/front_end/console_output.h"
#include "compat/gtest/src/front_end/flags.h"
#include "compat/gtest/src/front_end/records.h"
#include "compat/gtest/src/front_end/reports.h"
#include "compat/gtest/src/front_end/selection.h"
#include "gtest/gtest.h"  // the FLAGS_gtest_* variables
#include "src/cli.h"
#include "src/console.h"
#include "src/death.h"
#include "src/driver.h"
#include "src/engine_run.h"
#include "src/isolated_child.h"
#include "src/platform/process.h"
#include "src/platform/stdio.h"
#include "src/run_environment.h"
#include "src/shard.h"

namespace velt::gtest_compat {
namespace {

std::string& program_name() {
  static auto* name = new std::string();
  return *name;
}

// The first error of writing to standard output (closed, full): the run ends with it reported.
std::optional<IoError>& output_error() {
  static std::optional<IoError> error;
  return error;
}

void print(const std::string& text) {
  IoResult<void> written = platform::write_all_stdout(text);
  if (!written.ok() && !output_error()) output_error() = written.error();
}

bool colour_wanted(const std::string& flag) {
  const char* v = flag.c_str();
  if (::strcasecmp(v, "yes") == 0 || ::strcasecmp(v, "true") == 0 || ::strcasecmp(v, "t") == 0 ||
      std::string_view(v) == "1") {
    return true;
  }
  if (::strcasecmp(v, "auto") != 0) return false;
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::string_view(term) != "dumb";
}

// A test run in a child copy of this program (started with the engine's isolation protocol):
// its output becomes the test's, its end the test's outcome.
test::Outcome run_isolated(const std::string& name) {
  TestRun run = run_test_in_child(ChildRunSettings{}, TestDesc{DynamicName{name}});
  // The child writes GoogleTest's messages to standard output; an empty standard error needs no
  // heading.
  const std::string heading = "---- " + name + " stderr ----\n";
  if (run.output.ends_with(heading)) run.output.resize(run.output.size() - heading.size());
  std::fwrite(run.output.data(), 1, run.output.size(), stdout);
  std::fflush(stdout);
  if (std::holds_alternative<Ok>(run.result)) return {};
  if (const auto* ignored = std::get_if<Ignored>(&run.result)) {
    return test::Outcome::skip(ignored->skipped.value_or(""));
  }
  std::string message;
  if (const auto* failed = std::get_if<FailedWithMessage>(&run.result)) message = failed->message;
  if (!message.empty()) std::printf("%s\n", message.c_str());
  return test::Outcome::failure(message);
}

// Set when a test fails under --gtest_fail_fast. One for the process, cleared as each repetition
// starts: a test that a stopped run left running never reads a flag that is gone, and a test's
// body stays small enough to be held without an allocation.
std::atomic<bool> fail_fast_stop{false};

// The engine's tests for `order` (indices into `tests`). Under --gtest_fail_fast, once a test
// has failed the tests not yet started skip themselves, as GoogleTest's do.
TestList engine_tests(const std::vector<CompatTest>& tests, const std::vector<std::size_t>& order,
                      bool fail_fast, bool isolate = false) {
  TestList list;
  list.order = TestListOrder::Unsorted;
  list.tests.reserve(order.size());
  for (std::size_t i : order) {
    const CompatTest* t = &tests[i];
    TestDesc desc{DynamicName{t->full_name()}};
    desc.source_path = t->file;
    desc.start_line = desc.end_line = t->line;
    auto body = [t, fail_fast, isolate]() -> test::Outcome {
      if (fail_fast && fail_fast_stop.load()) return test::Outcome::skip("");
      if (isolate) return run_isolated(t->full_name());
      test::Outcome outcome = t->run();
      // GoogleTest shows failures where they happen, among the test's output.
      if (!outcome.ok() && !outcome.error().empty()) {
        std::printf("%s\n", outcome.error().c_str());
      }
      return outcome;
    };
    static_assert(sizeof body <= 16, "held by std::function without an allocation");
    list.tests.push_back(TestDescAndFn{std::move(desc), DynamicTest{std::move(body)}});
  }
  return list;
}

std::vector<std::size_t> every_index(const std::vector<CompatTest>& tests) {
  std::vector<std::size_t> all(tests.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

std::size_t suite_count(const std::vector<CompatTest>& tests,
                        const std::vector<std::size_t>& indices) {
  std::set<std::string_view> suites;
  std::string_view last;
  for (std::size_t i : indices) {
    // A suite's tests are mostly together: look it up once per run of them.
    if (!suites.empty() && tests[i].suite == last) continue;
    last = tests[i].suite;
    suites.insert(last);
  }
  return suites.size();
}

int list_tests(const std::vector<CompatTest>& tests, const GtestFlags& f) {
  std::string text;
  std::string_view suite;
  bool first = true;
  for (const CompatTest& t : tests) {
    if (!filter_matches(f.filter, t.full_name())) continue;
    if (first || t.suite != suite) {
      suite = t.suite;
      first = false;
      text += t.suite + ".";
      if (!t.type_param.empty()) text += "  # TypeParam = " + t.type_param;
      text += "\n";
    }
    text += "  " + t.name;
    if (!t.value_param.empty()) text += "  # GetParam() = " + t.value_param;
    text += "\n";
  }
  print(text);
  return 0;
}

struct Summary {
  std::size_t passed = 0;
  std::vector<std::size_t> skipped, failed;
};

void print_summary(const std::vector<CompatTest>& tests, const Selection& sel,
                   const IterationRecord& rec, const GtestFlags& f, bool colour) {
  Summary s;
  for (std::size_t i : rec.finished) {
    switch (rec.tests[i].status) {
      case TestStatus::Passed:
        ++s.passed;
        break;
      case TestStatus::Skipped:
        s.skipped.push_back(i);
        break;
      case TestStatus::Failed:
        s.failed.push_back(i);
        break;
      case TestStatus::NotRun:
        break;
    }
  }
  auto green = [&](std::string_view tag) { return coloured(colour, Colour::Green, tag); };
  auto red = [&](std::string_view tag) { return coloured(colour, Colour::Red, tag); };
  std::string text =
      green("[==========] ") + count_of(sel.to_run.size(), "test", "tests") + " from " +
      count_of(suite_count(tests, sel.to_run), "test suite", "test suites") + " ran.";
  if (f.print_time) text += " (" + std::to_string(whole_ms(rec.elapsed)) + " ms total)";
  text += "\n" + green("[  PASSED  ] ") + count_of(s.passed, "test", "tests") + ".\n";
  if (f.brief) {
    if (!s.skipped.empty()) {
      text += green("[  SKIPPED ] ") + count_of(s.skipped.size(), "test", "tests") + ".\n";
    }
  } else {
    if (!s.skipped.empty()) {
      text += green("[  SKIPPED ] ") + count_of(s.skipped.size(), "test", "tests") +
              ", listed below:\n";
      for (std::size_t i : s.skipped) text += green("[  SKIPPED ] ") + tests[i].full_name() + "\n";
    }
    if (!s.failed.empty()) {
      text +=
          red("[  FAILED  ] ") + count_of(s.failed.size(), "test", "tests") + ", listed below:\n";
      for (std::size_t i : s.failed) {
        text += red("[  FAILED  ] ") + tests[i].full_name() + param_comment(tests[i]) + "\n";
      }
      char line[64];
      std::snprintf(line, sizeof line, "\n%2zu FAILED %s\n", s.failed.size(),
                    s.failed.size() == 1 ? "TEST" : "TESTS");
      text += line;
    }
  }
  std::size_t disabled = 0;
  for (std::size_t i : sel.reportable) disabled += tests[i].disabled ? 1 : 0;
  if (disabled > 0 && !f.also_run_disabled_tests) {
    text += coloured(colour, Colour::Yellow,
                     "  YOU HAVE " + std::to_string(disabled) + " DISABLED " +
                         (disabled == 1 ? "TEST" : "TESTS") + "\n\n");
  }
  print(text);
}

int run_front_end_here(const std::vector<CompatTest>& tests);

// GoogleTest's flag variables (GTEST_FLAG_SET, ::testing::GTEST_FLAG(name)) and the flags a run
// follows agree: InitGoogleTest shows what the command line and the environment set, and what a
// program sets in them before RUN_ALL_TESTS is followed.
bool published = false;

template <class Var, class Field>
void sync(bool to_variables, Var& variable, Field& field) {
  if (to_variables) {
    variable = static_cast<Var>(field);
  } else {
    field = static_cast<Field>(variable);
  }
}

void sync_all(bool to_variables, GtestFlags& f) {
  sync(to_variables, ::testing::FLAGS_gtest_filter, f.filter);
  sync(to_variables, ::testing::FLAGS_gtest_output, f.output);
  sync(to_variables, ::testing::FLAGS_gtest_color, f.color);
  sync(to_variables, ::testing::FLAGS_gtest_also_run_disabled_tests, f.also_run_disabled_tests);
  sync(to_variables, ::testing::FLAGS_gtest_break_on_failure, f.break_on_failure);
  sync(to_variables, ::testing::FLAGS_gtest_list_tests, f.list_tests);
  sync(to_variables, ::testing::FLAGS_gtest_print_time, f.print_time);
  sync(to_variables, ::testing::FLAGS_gtest_shuffle, f.shuffle);
  sync(to_variables, ::testing::FLAGS_gtest_brief, f.brief);
  sync(to_variables, ::testing::FLAGS_gtest_fail_fast, f.fail_fast);
  sync(to_variables, ::testing::FLAGS_gtest_repeat, f.repeat);
  sync(to_variables, ::testing::FLAGS_gtest_random_seed, f.random_seed);
}

// Before the run: without InitGoogleTest, the variables a program changed from GoogleTest's
// defaults win over the environment's; after it, every variable is as InitGoogleTest or the
// program left it.
void adopt_variables(GtestFlags& f) {
  if (published) {
    sync_all(false, f);
    return;
  }
  GtestFlags defaults;
  GtestFlags set_by_program = defaults;
  sync_all(false, set_by_program);
  auto take = [](const auto& given, const auto& fallback, auto& field) {
    if (!(given == fallback)) field = given;
  };
  take(set_by_program.filter, defaults.filter, f.filter);
  take(set_by_program.output, defaults.output, f.output);
  take(set_by_program.color, defaults.color, f.color);
  take(set_by_program.also_run_disabled_tests, defaults.also_run_disabled_tests,
       f.also_run_disabled_tests);
  take(set_by_program.break_on_failure, defaults.break_on_failure, f.break_on_failure);
  take(set_by_program.list_tests, defaults.list_tests, f.list_tests);
  take(set_by_program.print_time, defaults.print_time, f.print_time);
  take(set_by_program.shuffle, defaults.shuffle, f.shuffle);
  take(set_by_program.brief, defaults.brief, f.brief);
  take(set_by_program.fail_fast, defaults.fail_fast, f.fail_fast);
  take(set_by_program.repeat, defaults.repeat, f.repeat);
  take(set_by_program.random_seed, defaults.random_seed, f.random_seed);
}

[[noreturn]] void fail(const std::string& message) {
  (void)platform::write_all_stderr("error: " + message + "\n");
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace

void init_front_end(int* argc, char** argv) {
  if (argc != nullptr && argv != nullptr && *argc > 0 && argv[0] != nullptr) {
    program_name() = argv[0];
  }
  parse_gtest_flags(flags(), argc, argv);
  sync_all(true, flags());
  published = true;
}

int run_front_end() { return run_front_end(all_tests()); }

int run_front_end(const std::vector<CompatTest>& tests) {
  struct Call {
    const std::vector<CompatTest>* tests;
    int status;
  } call{&tests, 1};
  // As velt-test's own entry: a broken pipe is an error to report, not a SIGPIPE death, and a
  // panic of the harness itself is reported before the process ends.
  run_main(
      [](void* c) {
        auto* made = static_cast<Call*>(c);
        made->status = run_front_end_here(*made->tests);
        if (output_error()) fail("io error when listing tests: " + output_error()->debug());
      },
      &call);
  return call.status;
}

namespace {

int run_front_end_here(const std::vector<CompatTest>& tests) {
  // A child started by a death assertion runs its one test and ends; it says nothing else.
  if (is_death_child()) run_death_child(engine_tests(tests, every_index(tests), false));
  // So does one started to run a test in isolation.
  if (is_isolated_child()) run_as_child(engine_tests(tests, every_index(tests), false));

  adopt_variables(flags());
  const GtestFlags f = flags();
  if (!f.errors.empty()) fail(f.errors.front());
  if (f.help) {
    print(help_text());
    return 0;
  }
  if (f.list_tests) return list_tests(tests, f);

  ShardFromEnv shard = shard_from_gtest_env();
  if (!shard.error.empty()) {
    print(shard.error + "\n");
    return 1;
  }
  if (shard.shard && shard.status_file) {
    Result<void, std::string> touched = touch_shard_status_file(*shard.status_file);
    if (!touched.ok()) fail(touched.error());
  }

  if (program_name().empty()) {
    std::vector<std::string> args = platform::args();
    if (!args.empty()) program_name() = args.front();
  }
  Result<std::optional<ReportRequest>, std::string> report =
      report_request(f.output, program_name());
  if (!report.ok()) {
    // GoogleTest's treatment of a kind it does not know: a warning, and the run goes on.
    (void)platform::write_all_stderr("WARNING: " + report.error() + "\n");
    report = std::optional<ReportRequest>();
  }
  // A report that cannot be written is found out now, not after a long run.
  if (*report) {
    Result<void, std::string> probe = probe_report((*report)->path);
    if (!probe.ok()) fail(probe.error());
  }

  const bool colour = colour_wanted(f.color);
  TestOpts opts;
  opts.test_threads = f.velt_threads.value_or(1);
  opts.time_options = TestTimeOptions::new_from_env(false);  // durations measured, never failed
  opts.color = ColorConfig::Never;
  // The shard is chosen here, in GoogleTest's way; the engine must not take one again.
  EngineRequest request = EngineRequest::from_env();
  request.total_shards.reset();
  request.shard_index.reset();
  request.shard_status_file.reset();
  Result<EngineRun, std::string> engine = EngineRun::begin(opts, request);
  if (!engine.ok()) fail(engine.error());

  ConsoleStyle style;
  style.color = colour;
  style.brief = f.brief;
  style.print_time = f.print_time;
  style.parallel = *opts.test_threads > 1;
  style.break_on_failure = f.break_on_failure;

  // Suites set up once for their tests one at a time, or under a lock for tests in parallel.
  set_parallel(style.parallel);
  bool failed = false;
  bool none_selected = false;
  std::string report_error;
  std::uint32_t seed = f.shuffle ? first_seed(f.random_seed) : 0;
  IoResult<void> io;
  {
    RunEnvironment environment(opts);
    bool environments_up = false;
    for (long long iteration = 1; f.repeat < 0 || iteration <= f.repeat; ++iteration) {
      const bool last = f.repeat >= 0 && iteration == f.repeat;
      Selection sel = select_tests(tests, f.filter, f.also_run_disabled_tests, shard.shard);
      if (f.shuffle) shuffle_selection(tests, sel.to_run, seed);
      const bool has_tests = !sel.to_run.empty();
      none_selected = !has_tests;
      if (!f.brief) {
        std::string head;
        if (f.repeat != 1) {
          head += "\nRepeating all tests (iteration " + std::to_string(iteration) + ") . . .\n\n";
        }
        if (f.filter != "*") {
          head += coloured(colour, Colour::Yellow, "Note: Google Test filter = " + f.filter + "\n");
        }
        if (shard.shard) {
          head += coloured(colour, Colour::Yellow,
                           "Note: This is test shard " + std::to_string(shard.shard->index + 1) +
                               " of " + std::to_string(shard.shard->total) + ".\n");
        }
        if (f.shuffle) {
          head += coloured(
              colour, Colour::Yellow,
              "Note: Randomizing tests' orders with a seed of " + std::to_string(seed) + " .\n");
        }
        head += coloured(colour, Colour::Green, "[==========] ") + "Running " +
                count_of(sel.to_run.size(), "test", "tests") + " from " +
                count_of(suite_count(tests, sel.to_run), "test suite", "test suites") + ".\n";
        if (has_tests && !environments_up) {
          head += coloured(colour, Colour::Green, "[----------] ") +
                  "Global test environment set-up.\n";
        }
        print(head);
      }
      if (has_tests && !environments_up) {
        set_up_environments();
        environments_up = true;
      }

      IterationRecord record;
      record.started = std::chrono::system_clock::now();
      const auto start = std::chrono::steady_clock::now();
      fail_fast_stop.store(false);
      style.stop = f.fail_fast ? &fail_fast_stop : nullptr;
      GtestConsole console(tests, sel, style, record);
      IoResult<bool> passed =
          run_tests_console(opts, engine_tests(tests, sel.to_run, f.fail_fast, f.velt_isolate),
                            console, engine->report());
      record.elapsed = std::chrono::steady_clock::now() - start;
      finish_suites();
      if (!passed.ok()) {
        io = Err{passed.error()};
        break;
      }
      if (!*passed) failed = true;

      if (environments_up && last) {
        if (!f.brief) {
          print(coloured(colour, Colour::Green, "[----------] ") +
                "Global test environment tear-down\n");
        }
        tear_down_environments();
        environments_up = false;
      }
      print_summary(tests, sel, record, f, colour);
      if (*report) {
        const std::string doc = (*report)->kind == ReportKind::Xml
                                    ? xml_report(tests, sel, record)
                                    : json_report(tests, sel, record);
        Result<void, std::string> written = write_report((*report)->path, doc);
        if (!written.ok() && report_error.empty()) report_error = written.error();
      }
      if (f.shuffle) seed = next_seed(seed);
    }
    IoResult<void> ended = environment.end();
    if (io.ok() && !ended.ok()) io = Err{ended.error()};
  }
  Result<void, std::string> ended = engine->end();
  if (!io.ok()) fail("io error when listing tests: " + io.error().debug());
  if (!ended.ok()) fail(ended.error());
  if (!report_error.empty()) fail(report_error);
  if (f.fail_if_no_test_selected && none_selected) {
    print(coloured(colour, Colour::Red, "[  FAILED  ] ") +
          "No test was selected to run, and --gtest_fail_if_no_test_selected asks for one.\n");
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

}  // namespace velt::gtest_compat
