// GoogleTest's report files: the XML document (testsuites / testsuite / testcase) and the JSON
// one of --gtest_output, built from one iteration's records.
#pragma once

#include <string>
#include <vector>

#include "compat/gtest/src/front_end/records.h"
#include "compat/gtest/src/front_end/selection.h"
#include "compat/gtest/src/registry.h"
#include "src/result.h"

namespace velt::gtest_compat {

enum class ReportKind { Xml, Json };

struct ReportRequest {
  ReportKind kind = ReportKind::Xml;
  std::string path;  // absolute where the start directory had a name
};

// What --gtest_output asks for: none for an empty value, an error text for a kind other than
// xml and json. A path ending in '/' names a directory, which gets a file named after the
// program (made unique when one of that name is already there).
Result<std::optional<ReportRequest>, std::string> report_request(const std::string& output,
                                                                 const std::string& program);

// A failure or skip message of a test's output: the "file:line: Failure" (or "Skipped") line
// it starts at, shown as "file:line", followed by its text.
struct OutputMessage {
  bool skip = false;
  std::string text;
};
std::vector<OutputMessage> split_messages(const std::string& output);

std::string xml_report(const std::vector<CompatTest>& tests, const Selection& selection,
                       const IterationRecord& record);
std::string json_report(const std::vector<CompatTest>& tests, const Selection& selection,
                        const IterationRecord& record);

// Whether a report can be written at `path` (creating its directory): the error text if not.
Result<void, std::string> probe_report(const std::string& path);

// Writes `document` to `path` through a temporary file renamed into place, creating the
// directory when it does not exist; the error text when that fails.
Result<void, std::string> write_report(const std::string& path, const std::string& document);

}  // namespace velt::gtest_compat
