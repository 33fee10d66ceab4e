// The JUnit report file a test engine asks for with XML_OUTPUT_FILE: written whatever the
// standard-output format. A regular file (or a path with nothing there yet) is replaced by a
// whole document in one rename, so that the engine never reads half a report; anything else
// the path names (a device, a FIFO, a symbolic link) is opened and written through, never
// replaced. A relative path is taken from the directory the run started in, whatever
// directory a test moves to. A run ended by SIGINT, SIGTERM or a test's exit() still leaves
// the results known so far, when the report's owner finishes it from those paths.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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
  // The report at `given`, the value of XML_OUTPUT_FILE, or null when it is unset or empty.
  // Fails when no file can be created in the file's directory, so a run does not end with its
  // report lost.
  static Result<std::unique_ptr<ReportFile>, std::string> prepare(
      const std::optional<std::string>& given, bool display_output);

  ReportFile(std::string path, bool display_output);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Records the results (and start times, for tests whose duration the run does not measure).
  void observe(const TestEvent& event);

  // Writes the document (renamed into place, or written through). Safe from any thread; later
  // calls, and observations after the first, change nothing.
  Result<void, std::string> finish();

  // A failure of the test `test` that came after its result (a thread it started failed
  // later): the report, if not yet written, shows the test failed with `text`. Safe from any
  // thread.
  void note_late_failure(const std::string& test, const std::string& text);

 private:
  Result<void, std::string> write_locked();
  Result<void, std::string> write_through(const std::string& document);

  std::mutex mutex_;
  std::string path_;   // absolute when the directory had a name at the start
  std::string shown_;  // the path as given, for messages
  bool display_output_;
  bool finished_ = false;
  Instant start_;
  std::chrono::system_clock::time_point wall_start_;
  std::vector<JunitCase> cases_;
  std::unordered_map<std::string, Instant> started_;
  std::vector<std::pair<std::string, std::string>> late_failures_;  // test, text
};

// `path` made absolute against the current directory (unchanged when already absolute, or when
// the directory has no name): files named by the environment are opened at the end of a run,
// when a test may have changed directory.
std::string from_start_directory(const std::string& path);

}  // namespace velt
