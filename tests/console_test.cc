/*
 * Checks how the console runner tallies finished tests and writes its log. handle_test_result
 * sorts each CompletedTest into counters and per-kind lists of a ConsoleTestState, keeping passing
 * tests only when output display is on. write_log_result appends one line per result to the log
 * file that ConsoleTestState::create opens. When that file cannot be opened, creation returns an
 * error instead of a state.
 */
#include "src/console.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "include/velt/test.h"
#include "tests/support/environment.h"

namespace velt {
namespace {

// Builds the CompletedTest that handle_test_result takes from just a name, a result and the
// captured output.
CompletedTest completed(std::string_view name, TestResult result, std::string output) {
  return CompletedTest{0, TestDesc{StaticName{name}}, std::move(result), std::nullopt,
                       std::move(output)};
}

}  // namespace
}  // namespace velt

VELT_TEST(console::results_update_counts_and_lists) {
  velt::ConsoleTestState st;
  st.options.display_output = true;  // --show-output: passing tests are recorded too
  // make_summary needs samples; one zero sample is enough for a Bench result whose numbers this
  // test never reads.
  const double zero[] = {0.0};
  velt::handle_test_result(st, velt::completed("ok", velt::Ok{}, "o"));
  velt::handle_test_result(st, velt::completed("failed", velt::Failed{}, "f"));
  velt::handle_test_result(st, velt::completed("msg", velt::FailedWithMessage{"boom"}, "x\n"));
  velt::handle_test_result(st, velt::completed("ign", velt::Ignored{}, ""));
  velt::handle_test_result(
      st, velt::completed("bench", velt::Bench{{velt::make_summary(zero), 0}}, "dropped"));
  velt::handle_test_result(st, velt::completed("slow", velt::TimeLimitExceeded{}, "t"));

  // Tally: ok passes; failed, msg and slow (time limit) are the 3 failures; ign is ignored; bench
  // is measured, not passed; six in all.
  VELT_ASSERT_EQ(st.passed, 1u);
  VELT_ASSERT_EQ(st.failed, 3u);
  VELT_ASSERT_EQ(st.ignored, 1u);
  VELT_ASSERT_EQ(st.measured, 1u);
  VELT_ASSERT_EQ(st.current_test_count(), 6u);
  VELT_ASSERT_EQ(st.successes.size(), 1u);
  // Only failed and msg are listed here, because the time-limit failure goes to
  // time_limit_failures instead.
  VELT_ASSERT_EQ(st.failures.size(), 2u);
  VELT_ASSERT_EQ(st.failures[1].second, "x\nnote: boom");  // no line end added around the note
  VELT_ASSERT_EQ(st.ignored_tests.size(), 1u);
  VELT_ASSERT_EQ(st.time_limit_failures.size(), 1u);
}

VELT_TEST(console::log_lines) {
  // The process id keeps parallel runs of this test binary from writing the same file.
  std::string path = "/tmp/velt-console-log-" + std::to_string(::getpid()) + ".txt";
  velt::TestOpts opts;
  opts.logfile = path;
  {
    velt::IoResult<velt::ConsoleTestState> st = velt::ConsoleTestState::create(opts);
    VELT_ASSERT(st.ok());
    velt::TestDesc slow{velt::StaticName{"tests::slow"}};
    slow.ignore_message = "slow";
    velt::TestDesc plain{velt::StaticName{"tests::a"}};
    VELT_ASSERT(st->write_log_result(plain, velt::Ok{}, std::nullopt).ok());
    // The time follows the name as <seconds>, so 4 ms shows as <0.004s>; a result without a time
    // gets no suffix.
    VELT_ASSERT(st->write_log_result(plain, velt::FailedWithMessage{"boom"},
                                     velt::TestExecTime{std::chrono::milliseconds(4)})
                    .ok());
    VELT_ASSERT(st->write_log_result(slow, velt::Ignored{}, std::nullopt).ok());
    VELT_ASSERT(st->write_log_result(plain, velt::TimeLimitExceeded{}, std::nullopt).ok());
  }
  // The file is read only after the block above has destroyed the state that held it open.
  VELT_ASSERT_EQ(velt::testing::read_file(path),
                 "ok tests::a\nfailed: boom tests::a <0.004s>\nignored: slow tests::slow\n"
                 "failed (time limit exceeded) tests::a\n");
  ::unlink(path.c_str());
}

VELT_TEST(console::unwritable_log_file_fails_creation) {
  velt::TestOpts opts;
  opts.logfile = "/nonexistent-dir/log.txt";
  velt::IoResult<velt::ConsoleTestState> st = velt::ConsoleTestState::create(opts);
  VELT_ASSERT(!st.ok());
  // The message carries the system's text and the error number, 2 for a missing directory.
  VELT_ASSERT_EQ(st.error().debug(), "No such file or directory (os error 2)");
}

VELT_TEST(console::passing_tests_are_kept_only_for_show_output) {
  velt::ConsoleTestState st;
  velt::handle_test_result(st, velt::completed("ok", velt::Ok{}, "o"));
  velt::handle_test_result(st, velt::completed("failed", velt::Failed{}, "f"));
  VELT_ASSERT_EQ(st.passed, 1u);
  VELT_ASSERT(st.successes.empty());
  VELT_ASSERT_EQ(st.failures.size(), 1u);
}
