// The console run and the listing: they pick the output location and format, keep the run's
// counts and outputs, write the optional log file, and decide success.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "src/cli.h"
#include "src/event.h"
#include "src/formatters/formatter.h"
#include "src/result.h"
#include "src/run_state.h"
#include "src/test_list.h"

namespace velt {

enum class FormatterUse { Run, Listing };
// The formatter for `opts.format`, writing to standard output (with colours when `opts` asks
// for them and standard output is a terminal). `name_width` pads benchmark names in a run.
std::unique_ptr<OutputFormatter> get_formatter(const TestOpts& opts, std::size_t name_width,
                                               FormatterUse use = FormatterUse::Run);

IoResult<void> on_test_event(TestEvent&& event, ConsoleTestState& st, OutputFormatter& out);
void handle_test_result(ConsoleTestState& st, CompletedTest&& completed);

class ReportFile;

// Runs the tests; true when none failed. Every event also goes to `report` when there is one.
IoResult<bool> run_tests_console(const TestOpts& opts, TestList tests,
                                 ReportFile* report = nullptr);
// The same with the formatter `out`, for a front end with an output of its own.
IoResult<bool> run_tests_console(const TestOpts& opts, TestList tests, OutputFormatter& out,
                                 ReportFile* report = nullptr);
// Lists the selected tests and benchmarks without running them.
IoResult<void> list_tests_console(const TestOpts& opts, TestList tests);

}  // namespace velt
