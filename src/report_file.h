// The JUnit report file a test engine asks for with XML_OUTPUT_FILE: written whatever the
// standard-output format, as a whole document that replaces the file in one rename, so that
// the engine never reads half a report. A run ended by SIGINT or SIGTERM still leaves the
// results known so far.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/event.h"
#include "src/formatters/junit.h"
#include "src/result.h"
#include "src/time.h"

namespace velt {

class ReportFile {
 public:
  // The report XML_OUTPUT_FILE asks for, or null when it is unset or empty. Fails when no file
  // can be created in the file's directory, so a run does not end with its report lost.
  static Result<std::unique_ptr<ReportFile>, std::string> from_env(bool display_output);

  ReportFile(std::string path, bool display_output);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // The report of the run in progress, or null.
  static ReportFile* active();

  // Records the results (and start times, for tests whose duration the run does not measure).
  void observe(const TestEvent& event);

  // Writes the document and renames it into place. Safe from any thread; later calls, and
  // observations after the first, change nothing.
  Result<void, std::string> finish();

 private:
  Result<void, std::string> write_locked();

  std::mutex mutex_;
  std::string path_;
  bool display_output_;
  bool finished_ = false;
  Instant start_;
  std::chrono::system_clock::time_point wall_start_;
  std::vector<JunitCase> cases_;
  std::unordered_map<std::string, Instant> started_;
};

// Writes the report of the run in progress, if any, with the results known so far. For the
// watcher of termination signals (SIGINT, SIGTERM), which then ends the process.
void finish_report_file_on_termination();

}  // namespace velt
