// A run as a test engine (Bazel, and the engines that follow its protocol) sees it: the
// shard it asked for, the JUnit report file, and the file that marks a run still in progress,
// all named by environment variables and all without effect when those are unset.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/cli.h"
#include "src/report_file.h"
#include "src/result.h"

namespace velt {

class EngineRun {
 public:
  // Checks the variables, touches TEST_SHARD_STATUS_FILE, prepares the XML_OUTPUT_FILE
  // report and creates TEST_PREMATURE_EXIT_FILE. The files used again at the end are kept by
  // their paths from the current directory, which a test may change. The message of an
  // "error: ..." line when the environment cannot be followed.
  // While it lives, the report is also finished by a termination signal (SIGINT, SIGTERM) or a
  // test's exit() during the run, and hears of the run's late failures.
  static Result<EngineRun, std::string> begin(const TestOpts& opts);

  EngineRun(EngineRun&& other) noexcept = default;
  EngineRun& operator=(EngineRun&&) = delete;
  ~EngineRun();

  // The report the console run records results in, or null when none was asked for.
  ReportFile* report() const { return report_.get(); }

  // Writes the report and removes the premature-exit file: the run ended as it should, passed
  // or failed.
  Result<void, std::string> end();

 private:
  EngineRun() = default;

  std::unique_ptr<ReportFile> report_;
  std::optional<std::string> premature_exit_file_;
};

}  // namespace velt
