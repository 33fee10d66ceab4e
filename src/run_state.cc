#include "src/run_state.h"

#include <variant>

#include "src/helpers/overloaded.h"
#include "src/stats.h"

namespace velt {
namespace {

IoResult<std::optional<platform::File>> open_log(const TestOpts& opts) {
  if (!opts.logfile) return std::optional<platform::File>();
  IoResult<platform::File> file = platform::File::create(*opts.logfile);
  if (!file.ok()) return Err{std::move(file).error()};
  return std::optional<platform::File>(std::move(file).value());
}

}  // namespace

IoResult<ConsoleTestState> ConsoleTestState::create(const TestOpts& opts) {
  IoResult<std::optional<platform::File>> log = open_log(opts);
  if (!log.ok()) return Err{std::move(log).error()};
  ConsoleTestState st;
  st.log_file = std::move(log).value();
  st.options = opts.options;
  return st;
}

IoResult<ConsoleTestDiscoveryState> ConsoleTestDiscoveryState::create(const TestOpts& opts) {
  IoResult<std::optional<platform::File>> log = open_log(opts);
  if (!log.ok()) return Err{std::move(log).error()};
  ConsoleTestDiscoveryState st;
  st.log_file = std::move(log).value();
  return st;
}

IoResult<void> ConsoleTestState::write_log_result(const TestDesc& desc, const TestResult& result,
                                                  const std::optional<TestExecTime>& duration) {
  if (!log_file) return {};
  std::string outcome = std::visit(
      Overloaded{
          [](const Ok&) -> std::string { return "ok"; },
          [](const Failed&) -> std::string { return "failed"; },
          [](const FailedWithMessage& f) { return "failed: " + f.message; },
          [&](const Ignored& i) -> std::string {
            if (const auto reason = ignored_reason(desc, i)) {
              return "ignored: " + std::string(*reason);
            }
            return "ignored";
          },
          [](const Bench& b) { return fmt_bench_samples(b.samples); },
          [](const TimeLimitExceeded&) -> std::string { return "failed (time limit exceeded)"; }},
      result);
  VELT_TRY(log_file->write_all(outcome + " " + std::string(desc.name.as_slice())));
  if (duration) VELT_TRY(log_file->write_all(" <" + duration->to_string() + ">"));
  return log_file->write_all("\n");
}

}  // namespace velt
