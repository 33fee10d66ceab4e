#include "src/report_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <variant>

#include "src/formatters/common.h"
#include "src/platform/file.h"
#include "src/platform/process.h"
#include "src/platform/stdio.h"

namespace velt {
namespace {

constexpr const char* XML_OUTPUT_FILE_VAR = "XML_OUTPUT_FILE";

std::string shown(const std::string& path) { return "`" + platform::utf8_lossy(path) + "`"; }

int retry_open(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the report may replace what `path` names: nothing there yet, or a regular file. A
// device, a FIFO, a symbolic link (to anything) is written through instead, as a program that
// opens the path would; replacing it would destroy it.
bool replaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Whether the regular file `st` describes is where standard output or error goes (a link to
// /proc/self/fd/1, say): the report then follows what was written there instead of truncating it.
bool is_standard_stream(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (::fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// A new file next to `path` (same directory, so a rename replaces `path` atomically), open for
// writing on a descriptor of 3 or above. Its name goes into `temp`.
IoResult<int> create_temp_beside(const std::string& path, std::string& temp) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  temp = dir + (dir.ends_with('/') ? "." : "/.") + base + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Err{last_os_error()};
  if (fd < 3) {
    // A closed standard descriptor must stay closed: writes meant for it must not land here.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    IoError error = last_os_error();
    ::close(fd);
    if (moved < 0) {
      ::unlink(temp.c_str());
      return Err{error};
    }
    fd = moved;
  }
  return fd;
}

std::string iso8601_utc(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(text, n);
}

std::string hostname() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace

std::string from_start_directory(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string dir(4096, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    // Without a name for the directory (removed, or its name too long) the path stays as given:
    // it still names the right place unless a test changes directory.
    if (errno != ERANGE) return path;
    dir.resize(dir.size() * 2);
  }
  dir.resize(dir.find('\0'));
  return dir + (dir.ends_with('/') ? "" : "/") + path;
}

Result<std::unique_ptr<ReportFile>, std::string> ReportFile::prepare(
    const std::optional<std::string>& given, bool display_output) {
  if (!given || given->empty()) return std::unique_ptr<ReportFile>();
  std::string path = from_start_directory(*given);
  // Find out now, not after the run, whether the report can be written at all; without
  // opening what is there: a FIFO's reader would take the probe for the report.
  auto failed = [&](const IoError& error) -> Result<std::unique_ptr<ReportFile>, std::string> {
    return Err{"cannot write " + std::string(XML_OUTPUT_FILE_VAR) + " " + shown(*given) + ": " +
               error.debug()};
  };
  if (replaceable(path)) {
    std::string temp;
    IoResult<int> probe = create_temp_beside(path, temp);
    if (!probe.ok()) return failed(probe.error());
    ::close(*probe);
    ::unlink(temp.c_str());
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return failed(io_error_from_code(EISDIR));
    }
    // A link whose target does not exist yet is created at the end, through the link.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return failed(last_os_error());
  }
  auto report = std::make_unique<ReportFile>(std::move(path), display_output);
  report->shown_ = shown(*given);
  return report;
}

ReportFile::ReportFile(std::string path, bool display_output)
    : path_(std::move(path)),
      shown_(shown(path_)),
      display_output_(display_output),
      start_(Clock::now()),
      wall_start_(std::chrono::system_clock::now()) {}

ReportFile::~ReportFile() = default;

void ReportFile::observe(const TestEvent& event) {
  if (const auto* started = std::get_if<event::Started>(&event)) {
    std::lock_guard lock(mutex_);
    started_[std::string(started->desc.name.as_slice())] = Clock::now();
  } else if (const auto* result = std::get_if<event::Result>(&event)) {
    const CompletedTest& t = result->test;
    std::chrono::nanoseconds duration = std::chrono::nanoseconds::zero();
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (t.exec_time) {
      duration = t.exec_time->duration;
    } else if (auto it = started_.find(std::string(t.desc.name.as_slice())); it != started_.end()) {
      duration = Clock::now() - it->second;
      started_.erase(it);
    }
    cases_.push_back(JunitCase{t.desc, t.result, duration, t.stdout});
  }
}

Result<void, std::string> ReportFile::finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return {};
  finished_ = true;
  for (const auto& [test, text] : late_failures_) {
    for (JunitCase& c : cases_) {
      if (c.desc.name.as_slice() != test) continue;
      if (auto* f = std::get_if<FailedWithMessage>(&c.result)) {
        f->message += "\n" + text;
      } else if (std::holds_alternative<Ok>(c.result)) {
        c.result = FailedWithMessage{text};
      } else {
        c.stdout += text + "\n";
      }
    }
  }
  return write_locked();
}

Result<void, std::string> ReportFile::write_locked() {
  JunitReportInfo info;
  info.time = duration_secs(Clock::now() - start_);
  info.timestamp = iso8601_utc(wall_start_);
  info.hostname = hostname();
  std::string document = junit_report_document(cases_, display_output_, info);

  auto failed = [&](const IoError& error) -> Result<void, std::string> {
    return Err{"cannot write " + std::string(XML_OUTPUT_FILE_VAR) + " " + shown_ + ": " +
               error.debug()};
  };
  if (!replaceable(path_)) return write_through(document);
  std::string temp;
  IoResult<int> fd = create_temp_beside(path_, temp);
  if (!fd.ok()) return failed(fd.error());
  IoResult<void> written = platform::write_all_to(*fd, document);
  // Readable by the engine that collects it, like a file the run created itself.
  if (written.ok() && ::fchmod(*fd, 0644) != 0) written = Err{last_os_error()};
  if (::close(*fd) != 0 && written.ok()) written = Err{last_os_error()};
  if (written.ok() && ::rename(temp.c_str(), path_.c_str()) != 0) written = Err{last_os_error()};
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return failed(written.error());
  }
  return {};
}

// What the path names stays what it is (a device, a FIFO with its reader, the file a link points
// to): the report is written into it.
Result<void, std::string> ReportFile::write_through(const std::string& document) {
  auto failed = [&](const IoError& error) -> Result<void, std::string> {
    return Err{"cannot write " + std::string(XML_OUTPUT_FILE_VAR) + " " + shown_ + ": " +
               error.debug()};
  };
  int flags = O_WRONLY | O_CREAT | O_TRUNC;
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_standard_stream(st)) {
    flags = O_WRONLY | O_APPEND;
  }
  // Blocks until a FIFO has a reader, as any writer would.
  const int fd = platform::above_standard_streams(retry_open(path_.c_str(), flags));
  if (fd < 0) return failed(last_os_error());
  IoResult<void> written = platform::write_all_to(fd, document);
  if (::close(fd) != 0 && written.ok() && errno != EINTR) written = Err{last_os_error()};
  if (!written.ok()) return failed(written.error());
  return {};
}

void ReportFile::note_late_failure(const std::string& test, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (!finished_) late_failures_.emplace_back(test, text);
}

}  // namespace velt
