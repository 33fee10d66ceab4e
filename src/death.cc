#include "src/death.h"

#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "src/helpers/parse_number.h"
#include "src/isolated_child.h"
#include "src/platform/capture.h"
#include "src/platform/interpose/stdio.h"
#include "src/platform/panic.h"
#include "src/platform/process.h"
#include "src/platform/running_tests.h"
#include "src/platform/stdio.h"
#include "src/platform/thread_hook.h"
#include "src/test_body.h"

namespace velt {
namespace {

// In the child: the death assertion whose statement runs (counted from 1), 0 in a normal run,
// and where the child's report goes.
unsigned target_assertion = 0;
int report_fd = -1;

// The death assertions each run of a test has reached so far, so that the child, counting the
// same way, stops at the same one. Shared by a test's threads, which carry its run.
std::mutex counts_mutex;
std::unordered_map<platform::TestRunId, unsigned>& counts() {
  static auto* map = new std::unordered_map<platform::TestRunId, unsigned>();
  return *map;
}
// The index death_step gave the calling thread last, for the death_check that follows it.
thread_local unsigned last_index = 0;

[[noreturn]] void end_child_with(std::string_view word) {
  if (report_fd >= 0) (void)platform::write_all_to(report_fd, word);
  platform::exit_process(death::NOT_DIED_STATUS);
}

}  // namespace

unsigned last_death_step() { return last_index; }

bool is_death_child() { return platform::env_present(DEATH_VAR); }

void run_death_child(TestList tests) {
  // Read first, and removed, so that programs the test starts do not take themselves for
  // children too.
  const char* raw = ::getenv(DEATH_VAR);
  const std::string request = raw != nullptr ? raw : "";
  ::unsetenv(DEATH_VAR);
  report_fd = platform::take_report_fd(DEATH_FD_VAR).value_or(-1);
  platform::die_with_parent();

  // The test's name may hold a colon; the index before the first one cannot.
  const std::size_t colon = request.find(':');
  unsigned index = 0;
  std::string_view name;
  if (colon != std::string::npos) {
    Result<unsigned, std::string> parsed =
        parse_unsigned<unsigned>(std::string_view(request).substr(0, colon));
    if (parsed.ok()) index = *parsed;
    name = std::string_view(request).substr(colon + 1);
  }
  TestDescAndFn* found = nullptr;
  for (TestDescAndFn& t : tests.tests) {
    if (t.desc.name.as_slice() == name && !t.testfn.is_bench()) {
      found = &t;
      break;
    }
  }
  if (found == nullptr || index == 0) {
    (void)platform::write_all_stderr("error: cannot run `" + platform::utf8_lossy(name) +
                                     "` for a death assertion: this executable has no test of "
                                     "that name\n");
    end_child_with(death::NO_TEST);
  }

  // Unbuffered standard streams: what the statement writes before it ends the process is not
  // lost with it.
  platform::install_output_capture();
  platform::link_stdio_hooks();
  platform::install_thread_hook();
  target_assertion = index;
  Runnable runnable = std::move(found->testfn).into_runnable();
  (void)run_on_test_thread(found->desc, std::move(std::get<RunnableTest>(runnable)));
  // The test ended (passed or failed) without getting to the assertion a second time.
  end_child_with(death::UNREACHED);
}

}  // namespace velt

namespace velt::test::detail {

DeathStep death_step() {
  const platform::TestRunId run = platform::test_run_of_this_thread();
  unsigned index;
  {
    std::lock_guard lock(counts_mutex);
    index = ++counts()[run];
  }
  last_index = index;
  if (target_assertion == 0) return DeathStep::Check;
  if (index != target_assertion) return DeathStep::Skip;
  // What the statement is expected to do is no crash to keep a core file of.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return DeathStep::Run;
}

void death_statement_returned() { end_child_with(death::RETURNED); }

void death_statement_threw() {
  const platform::PanicPayload payload = platform::current_payload();
  platform::report_caught(payload, nullptr);  // a failed assertion was reported as it failed
  end_child_with(death::THREW);
}

}  // namespace velt::test::detail
