// A run as a test engine (Bazel, and the engines that follow its protocol) sees it: the
// shard it asked for, the JUnit report file, the file that marks a run still in progress, and
// whether a selection of nothing is an error, all named by environment variables and all
// without effect when those are unset.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "src/cli.h"
#include "src/report_file.h"
#include "src/result.h"
#include "src/test_list.h"

namespace velt {

// What a test engine asks of a run, as the values of its variables. The environment is read
// once, where the run starts, and only here; the parts of the run get values.
struct EngineRequest {
  std::optional<std::string> total_shards;         // TEST_TOTAL_SHARDS
  std::optional<std::string> shard_index;          // TEST_SHARD_INDEX
  std::optional<std::string> shard_status_file;    // TEST_SHARD_STATUS_FILE
  std::optional<std::string> report_file;          // XML_OUTPUT_FILE
  std::optional<std::string> premature_exit_file;  // TEST_PREMATURE_EXIT_FILE
  bool require_match = false;                      // VELT_TEST_REQUIRE_MATCH=1

  static EngineRequest from_env();
};

class EngineRun {
 public:
  // Checks the request, touches the shard status file, prepares the report and creates the
  // premature-exit file. The files used again at the end are kept by their paths from the
  // current directory, which a test may change. The message of an "error: ..." line when the
  // request cannot be followed.
  // While it lives, the report is also finished by a termination signal (SIGINT, SIGTERM) or a
  // test's exit() during the run, and hears of the run's late failures.
  static Result<EngineRun, std::string> begin(const TestOpts& opts, const EngineRequest& request);
  // The same for the request of the environment.
  static Result<EngineRun, std::string> begin(const TestOpts& opts) {
    return begin(opts, EngineRequest::from_env());
  }

  EngineRun(EngineRun&& other) noexcept = default;
  EngineRun& operator=(EngineRun&&) = delete;
  ~EngineRun();

  // The shard the run is to keep of the selection, if one was asked for.
  std::optional<Shard> shard() const { return shard_; }

  // The message of an "error: ..." line when the engine asked that something be selected and
  // `opts` selects nothing of `tests` (a registered name that no longer names a test).
  Result<void, std::string> check_selection(const TestOpts& opts, const TestList& tests) const;

  // The report the console run records results in, or null when none was asked for.
  ReportFile* report() const { return report_.get(); }

  // Writes the report and removes the premature-exit file: the run ended as it should, passed
  // or failed.
  Result<void, std::string> end();

 private:
  EngineRun() = default;

  std::optional<Shard> shard_;
  bool require_match_ = false;
  std::unique_ptr<ReportFile> report_;
  std::optional<std::string> premature_exit_file_;
};

}  // namespace velt
