#include "src/engine_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/process.h"
#include "src/shard.h"

namespace velt {
namespace {

constexpr const char* PREMATURE_EXIT_FILE_VAR = "TEST_PREMATURE_EXIT_FILE";

}  // namespace

Result<EngineRun, std::string> EngineRun::begin(const TestOpts& opts) {
  VELT_TRY(check_shard_environment());
  EngineRun run;
  Result<std::unique_ptr<ReportFile>, std::string> report =
      ReportFile::from_env(opts.options.display_output);
  if (!report.ok()) return Err{std::move(report).error()};
  run.report_ = std::move(report).value();

  std::optional<std::string> marker = platform::env_var(PREMATURE_EXIT_FILE_VAR);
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

Result<void, std::string> EngineRun::end() {
  Result<void, std::string> written;
  if (report_) written = report_->finish();
  if (premature_exit_file_) ::unlink(premature_exit_file_->c_str());
  return written;
}

}  // namespace velt
