/*
 * Opens the optional log file and builds the run and listing states around it, then writes one
 * line per test result: its outcome (with a failure message, an ignore reason or the bench
 * samples), its name and, when measured, its duration in angle brackets. If the log file cannot be
 * created, the error is returned and no state is built.
 */
#include "src/run_state.h"

#include <variant>

#include "src/helpers/overloaded.h"
#include "src/stats.h"

namespace velt {
IoResult<RunLog> RunLog::open(const TestOpts& opts) {
  RunLog log;
  // Without --logfile the log has no file, and every later write on it returns success without
  // writing anything.
  if (!opts.logfile) return log;
  IoResult<platform::File> file = platform::File::create(*opts.logfile);
  if (!file.ok()) return Err{std::move(file).error()};
  log.file_ = std::move(file).value();
  return log;
}

IoResult<ConsoleTestState> ConsoleTestState::create(const TestOpts& opts) {
  IoResult<RunLog> log = RunLog::open(opts);
  if (!log.ok()) return Err{std::move(log).error()};
  ConsoleTestState st;
  st.log = std::move(log).value();
  st.options = opts.options;
  return st;
}

IoResult<ConsoleTestDiscoveryState> ConsoleTestDiscoveryState::create(const TestOpts& opts) {
  IoResult<RunLog> log = RunLog::open(opts);
  if (!log.ok()) return Err{std::move(log).error()};
  ConsoleTestDiscoveryState st;
  st.log = std::move(log).value();
  return st;
}

IoResult<void> RunLog::write_result(const TestDesc& desc, const TestResult& result,
                                    const std::optional<TestExecTime>& duration) {
  if (!file_) return {};
  std::string outcome = std::visit(
      Overloaded{
          [](const Ok&) -> std::string { return "ok"; },
          [](const Failed&) -> std::string { return "failed"; },
          [](const FailedWithMessage& f) { return "failed: " + f.message; },
          [&](const Ignored& i) -> std::string {
            // When ignored_reason gives no reason, the line says only "ignored".
            if (const auto reason = ignored_reason(desc, i)) {
              return "ignored: " + std::string(*reason);
            }
            return "ignored";
          },
          [](const Bench& b) { return fmt_bench_samples(b.samples); },
          [](const TimeLimitExceeded&) -> std::string { return "failed (time limit exceeded)"; }},
      result);
  VELT_TRY(file_->write_all(outcome + " " + std::string(desc.name.as_slice())));
  // A passing test named foo with no duration gives the line "ok foo".
  if (duration) VELT_TRY(file_->write_all(" <" + duration->to_string() + ">"));
  return file_->write_all("\n");
}

}  // namespace velt
