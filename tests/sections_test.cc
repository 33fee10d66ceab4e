// Sections: which leaf each run of a body enters, and how the body ends when leaves fail,
// throw, skip or repeat a name.
#include <velt/test.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/context.h"
#include "src/platform/capture.h"
#include "src/platform/panic.h"

namespace {

using velt::test::Outcome;
namespace detail = velt::test::detail;

// What the runs of a body did: one entry per run, the sections it entered joined with "/".
struct Log {
  std::vector<std::string> runs;
  int shared = 0;  // how often the code outside every section ran
  int counter = 0;
};

Log& begin_run(const void* context) {
  Log& log = *static_cast<Log*>(const_cast<void*>(context));
  log.runs.emplace_back();
  ++log.shared;
  return log;
}

void note(Log& log, const char* name) {
  std::string& run = log.runs.back();
  if (!run.empty()) run += '/';
  run += name;
}

Outcome no_sections(const void* c) {
  begin_run(c);
  return {};
}

Outcome flat(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") { note(log, "b"); }
  VELT_SECTION("c") { note(log, "c"); }
  return {};
}

Outcome nested(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") {
    note(log, "a");
    VELT_SECTION("x") { note(log, "x"); }
    VELT_SECTION("y") {
      note(log, "y");
      VELT_SECTION("deep") { note(log, "deep"); }
    }
  }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

// The first leaf fails an assertion; the others still run.
Outcome failing_leaf(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") {
    note(log, "a");
    VELT_SECTION("x") {
      note(log, "x");
      VELT_ASSERT_EQ(1 + 1, 3);
      note(log, "not reached");
    }
    VELT_SECTION("y") { note(log, "y"); }
  }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

// A leaf throws something that is no panic, and a later one fails an assertion: the body ends
// with the first.
Outcome throwing_leaf(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") {
    note(log, "b");
    throw std::runtime_error("boom");
  }
  VELT_SECTION("c") {
    note(log, "c");
    VELT_ASSERT(false);
  }
  return {};
}

// Non-fatal checks fail in two leaves: every leaf runs, and both failures are recorded.
Outcome checking_leaves(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") {
    note(log, "a");
    VELT_CHECK_EQ(log.shared, 0);
    note(log, "goes on");
  }
  VELT_SECTION("b") { note(log, "b"); }
  VELT_SECTION("c") {
    note(log, "c");
    VELT_CHECK(log.shared == 0);
  }
  return {};
}

// The set-up of "a" fails before its children: they are not run, "b" is.
Outcome failing_parent(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") {
    note(log, "a");
    VELT_PANIC("set-up of a");
    VELT_SECTION("x") { note(log, "x"); }
    VELT_SECTION("y") { note(log, "y"); }
  }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

// The shared set-up fails before any section in the second run: it would fail the same way
// again, so that run is the last.
Outcome failing_setup(const void* c) {
  Log& log = begin_run(c);
  if (log.runs.size() == 2) VELT_PANIC("set-up");
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

// Code after the sections fails on every run: each leaf still runs once.
Outcome failing_after(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") { note(log, "b"); }
  VELT_ASSERT_EQ(log.runs.back(), "");
  return {};
}

// A return leaves a section early: the sections after it are still found.
Outcome early_return(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("p") {
    note(log, "p");
    VELT_SECTION("x") {
      note(log, "x");
      return {};
    }
    VELT_SECTION("y") { note(log, "y"); }
  }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

Outcome same_name_in_loop(const void* c) {
  Log& log = begin_run(c);
  for (int i = 0; i < 3; ++i) {
    VELT_SECTION("row") { note(log, "row"); }
  }
  return {};
}

Outcome named_rows_in_loop(const void* c) {
  Log& log = begin_run(c);
  const char* const names[] = {"0", "1", "2"};
  for (int i = 0; i < 3; ++i) {
    VELT_SECTION("row {}", i) { note(log, names[i]); }
  }
  return {};
}

// "only first" is met by the first run alone: it is not waited for, and the body ends when
// "b" has run.
Outcome vanishing_section(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  if (log.runs.size() == 1) {
    VELT_SECTION("only first") { note(log, "only first"); }
  }
  VELT_SECTION("b") { note(log, "b"); }
  return {};
}

Outcome skip_in_leaf(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") {
    note(log, "b");
    VELT_SKIP("no {} here", "network");
  }
  VELT_SECTION("c") { note(log, "c"); }
  return {};
}

Outcome skip_after_failure(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") {
    note(log, "a");
    VELT_ASSERT(false);
  }
  VELT_SECTION("b") {
    note(log, "b");
    VELT_SKIP("later");
  }
  return {};
}

Outcome returns_error(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("a") { note(log, "a"); }
  VELT_SECTION("b") {
    note(log, "b");
    return velt::test::error("b went wrong");
  }
  VELT_SECTION("c") { note(log, "c"); }
  return {};
}

// Names made anew on each run would never end; the runs are bounded.
Outcome endless_names(const void* c) {
  Log& log = begin_run(c);
  VELT_SECTION("n{}", log.counter++) {}
  VELT_SECTION("n{}", log.counter) {}
  return {};
}

struct Ended {
  std::string runs;  // "a|b/x|c"
  int shared = 0;
  std::string end;
  std::string output;
};

Ended run_sectioned(Outcome (*body)(const void*)) {
  Log log;
  auto buffer = std::make_shared<velt::platform::CaptureBuffer>();
  velt::platform::CaptureHandle previous = velt::platform::set_output_capture(buffer);
  Ended ended;
  try {
    Outcome o = detail::run_checked_quietly(body, &log);
    ended.end = o.skipped() ? "skipped: " + o.skip_reason()
                : o.ok()    ? "ok"
                            : "failed: " + o.error();
  } catch (...) {
    const velt::platform::PanicPayload p = velt::platform::current_payload();
    ended.end = "threw " + p.type_name + ": " + p.text;
  }
  velt::platform::set_output_capture(previous);
  for (std::size_t i = 0; i < log.runs.size(); ++i) ended.runs += (i > 0 ? "|" : "") + log.runs[i];
  ended.shared = log.shared;
  ended.output = buffer->contents();
  return ended;
}

// "thread 'x' failed a check at f:1:2:\n" loses its thread and place.
std::string without_places(std::string text) {
  for (std::size_t at = 0; (at = text.find("thread '", at)) != std::string::npos;) {
    const std::size_t end = text.find(":\n", at);
    text.erase(at, end + 2 - at);
  }
  return text;
}

struct Row {
  const char* name;
  Outcome (*body)(const void*);
  const char* runs;
  const char* end;
};

const Row ROWS[] = {
    {"no sections", no_sections, "", "ok"},
    {"flat", flat, "a|b|c", "ok"},
    {"nested", nested, "a/x|a/y/deep|b", "ok"},
    {"failing leaf", failing_leaf, "a/x|a/y|b",
     "threw velt::platform::PanicException: assertion `1 + 1 == 3` failed\n  left: 2\n right: "
     "3\nin section \"a\" / \"x\""},
    {"throwing leaf", throwing_leaf, "a|b|c", "threw std::runtime_error: boom"},
    {"checks in leaves", checking_leaves, "a/goes on|b|c",
     "failed: check `log.shared == 0` failed\n  left: 1\n right: 0\nin section \"a\"\n"
     "check failed: log.shared == 0\nin section \"c\""},
    {"failing parent", failing_parent, "a|b",
     "threw velt::platform::PanicException: set-up of a\nin section \"a\""},
    {"failing set-up", failing_setup, "a|", "threw velt::platform::PanicException: set-up"},
    // The run after the last failure finds no section left; it cannot know that before.
    {"failing after the sections", failing_after, "a|b|",
     "threw velt::platform::PanicException: assertion `log.runs.back() == \"\"` failed\n  left: "
     "\"a\"\n right: \"\""},
    {"same name in a loop", same_name_in_loop, "row",
     "threw velt::platform::PanicException: section \"row\" is met twice in one run of the test "
     "body (in a loop?): sections are told apart by name, so give each its own, as in "
     "VELT_SECTION(\"name {}\", i)"},
    {"early return", early_return, "p/x|p/y|b", "ok"},
    {"named rows in a loop", named_rows_in_loop, "0|1|2", "ok"},
    {"vanishing section", vanishing_section, "a|b", "ok"},
    {"skip in a leaf", skip_in_leaf, "a|b", "skipped: no network here"},
    {"skip after a failure", skip_after_failure, "a|b",
     "threw velt::platform::PanicException: assertion failed: false\nin section \"a\""},
    {"error returned", returns_error, "a|b|c", "failed: b went wrong\nin section \"b\""},
};

}  // namespace

VELT_TEST(sections::each_leaf_runs_once_with_the_shared_code) {
  for (const Row& row : ROWS) {
    const Ended ended = run_sectioned(row.body);
    VELT_CHECK_EQ(ended.runs, row.runs, "row: {}", row.name);
    VELT_CHECK_EQ(without_places(ended.end), row.end, "row: {}", row.name);
    // The code outside the sections runs in every run.
    VELT_CHECK_EQ(ended.shared,
                  static_cast<int>(std::max<std::size_t>(
                      1, std::count(ended.runs.begin(), ended.runs.end(), '|') + 1)),
                  "row: {}", row.name);
  }
}

VELT_TEST(sections::a_thrown_exception_is_reported_with_its_section) {
  const Ended ended = run_sectioned(throwing_leaf);
  // Reported where the section is written, as a test body's exception is reported where the
  // test is; the assertion of the later leaf is reported too.
  VELT_ASSERT_EQ(without_places(ended.output),
                 "boom\nin section \"b\"\nassertion failed: false\nin section \"c\"\n");
  VELT_ASSERT(ended.output.find("panicked at tests/sections_test.cc:") != std::string::npos, "{}",
              ended.output);
}

VELT_TEST(sections::a_failing_leaf_is_reported_at_once_and_the_body_goes_on) {
  const Ended ended = run_sectioned(failing_leaf);
  VELT_ASSERT_EQ(without_places(ended.output),
                 "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3\nin section \"a\" / \"x\"\n");
}

VELT_TEST(sections::names_made_anew_on_each_run_are_bounded) {
  const Ended ended = run_sectioned(endless_names);
  VELT_ASSERT(ended.end.find("ran 10000 times and still meets sections") != std::string::npos, "{}",
              ended.end);
}

VELT_TEST(sections::a_later_test_on_the_thread_starts_without_sections) {
  (void)run_sectioned(failing_leaf);
  (void)run_sectioned(same_name_in_loop);
  const Ended ended = run_sectioned(flat);
  VELT_ASSERT_EQ(ended.runs, "a|b|c");
  std::string context;
  velt::append_failure_context(context);
  VELT_ASSERT_EQ(context, "");
}

// The test that runs this body is itself sectioned: two leaves, the harness's own loop.
VELT_TEST(sections::a_registered_test_runs_each_leaf) {
  static int runs = 0;
  static std::string seen;
  ++runs;
  VELT_SECTION("first") { seen += "1"; }
  VELT_SECTION("second") {
    seen += "2";
    VELT_ASSERT_EQ(runs, 2);
    VELT_ASSERT_EQ(seen, "12");
  }
}

// A body run from inside a section of another keeps its sections apart from the outer ones.
VELT_TEST(sections::a_body_run_inside_a_section_keeps_its_own) {
  static std::string outer;
  VELT_SECTION("outer a") {
    const Ended inner = run_sectioned(nested);
    VELT_ASSERT_EQ(inner.runs, "a/x|a/y/deep|b");
    outer += "a";
  }
  VELT_SECTION("outer b") {
    outer += "b";
    VELT_ASSERT_EQ(outer, "ab");
  }
}
