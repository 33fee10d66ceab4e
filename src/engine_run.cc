#include "src/engine_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/failure_log.h"
#include "src/filter.h"
#include "src/platform/exit_guard.h"
#include "src/platform/process.h"
#include "src/platform/termination.h"
#include "src/shard.h"

namespace velt {
namespace {

constexpr const char* PREMATURE_EXIT_FILE_VAR = "TEST_PREMATURE_EXIT_FILE";
constexpr const char* REPORT_FILE_VAR = "XML_OUTPUT_FILE";
constexpr const char* REQUIRE_MATCH_VAR = "VELT_TEST_REQUIRE_MATCH";

// The report of the run in progress, for the paths that end a run early and for late
// failures, which reach it from other threads than the run's. Guarded by current_mutex(),
// taken before the report's own mutex.
std::mutex& current_mutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
ReportFile* current_report = nullptr;

// Writes the report of the run in progress, if any, with the results known so far.
void finish_current_report() {
  std::lock_guard lock(current_mutex());
  if (current_report == nullptr) return;
  try {
    (void)current_report->finish();
  } catch (...) {
    // Out of memory while the process ends anyway: it ends without the report.
  }
}

void note_late_failure(const std::string& test, const std::string& text) {
  std::lock_guard lock(current_mutex());
  if (current_report != nullptr) current_report->note_late_failure(test, text);
}

}  // namespace

EngineRequest EngineRequest::from_env() {
  EngineRequest request;
  request.total_shards = platform::env_var(ENGINE_SHARD_VARIABLES.total);
  request.shard_index = platform::env_var(ENGINE_SHARD_VARIABLES.index);
  request.shard_status_file = platform::env_var(ENGINE_SHARD_VARIABLES.status_file);
  request.report_file = platform::env_var(REPORT_FILE_VAR);
  request.premature_exit_file = platform::env_var(PREMATURE_EXIT_FILE_VAR);
  request.require_match = platform::env_var(REQUIRE_MATCH_VAR) == "1";
  return request;
}

Result<EngineRun, std::string> EngineRun::begin(const TestOpts& opts,
                                                const EngineRequest& request) {
  EngineRun run;
  Result<std::optional<Shard>, std::string> shard =
      parse_shard(request.total_shards, request.shard_index);
  if (!shard.ok()) return Err{std::move(shard).error()};
  run.shard_ = *shard;
  // The status file tells the engine that shards are understood: touched only for a shard.
  const std::optional<std::string>& status = request.shard_status_file;
  if (run.shard_ && status && !status->empty()) VELT_TRY(touch_shard_status_file(*status));
  run.require_match_ = request.require_match;

  Result<std::unique_ptr<ReportFile>, std::string> report =
      ReportFile::prepare(request.report_file, opts.options.display_output);
  if (!report.ok()) return Err{std::move(report).error()};
  run.report_ = std::move(report).value();
  if (run.report_) {
    static std::once_flag registered;
    std::call_once(registered, [] {
      platform::on_termination_signal(finish_current_report);
      platform::on_exit_during_run(finish_current_report);
      set_late_failure_listener(note_late_failure);
    });
    std::lock_guard lock(current_mutex());
    current_report = run.report_.get();
  }

  const std::optional<std::string>& marker = request.premature_exit_file;
  if (marker && !marker->empty()) {
    const std::string path = from_start_directory(*marker);
    int fd;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      return Err{"cannot create " + std::string(PREMATURE_EXIT_FILE_VAR) + " `" +
                 platform::utf8_lossy(*marker) + "`: " + last_os_error().debug()};
    }
    ::close(fd);
    // Removed at the end from where it was created, whatever directory a test moved to.
    run.premature_exit_file_ = path;
  }
  return run;
}

EngineRun::~EngineRun() {
  if (!report_) return;
  std::lock_guard lock(current_mutex());
  if (current_report == report_.get()) current_report = nullptr;
}

Result<void, std::string> EngineRun::check_selection(const TestOpts& opts,
                                                     const TestList& tests) const {
  if (require_match_ && !selects_any(opts, tests)) {
    return Err{std::string(REQUIRE_MATCH_VAR) + " is set and no test matches the filters"};
  }
  return {};
}

Result<void, std::string> EngineRun::end() {
  Result<void, std::string> written;
  if (report_) written = report_->finish();
  if (premature_exit_file_) ::unlink(premature_exit_file_->c_str());
  return written;
}

}  // namespace velt
