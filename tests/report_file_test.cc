#include "src/report_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "include/velt/test.h"
#include "tests/support/environment.h"

namespace {

using velt::testing::read_file;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory, removed with what is in it (no subdirectories) when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string name = "/tmp/velt-report-file-XXXXXX";
    path = ::mkdtemp(name.data()) ? name : "";
  }
  ~TempDir() {
    for (const std::string& entry : entries()) ::unlink((path + "/" + entry).c_str());
    ::rmdir(path.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }

  std::string path;
};

void observe_result(velt::ReportFile& report, std::string_view name, velt::TestResult result,
                    std::string output) {
  velt::CompletedTest test{0, velt::TestDesc{velt::StaticName{name}}, std::move(result),
                           velt::TestExecTime{std::chrono::milliseconds(3)}, std::move(output)};
  report.observe(velt::event::Result{test});
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Where the path leads decides how the document gets there: what is not there yet, or a
// regular file, is replaced in one rename (a new inode, no temporary left behind); a symbolic
// link stays a link and its target is written through.
VELT_TEST(report_file::document_reaches_the_path_by_its_kind) {
  enum class Before { Nothing, RegularFile, LinkToFile };
  const struct {
    const char* name;
    Before before;
  } cases[] = {
      {"nothing there", Before::Nothing},
      {"regular file", Before::RegularFile},
      {"link to a file", Before::LinkToFile},
  };
  for (const auto& c : cases) {
    TempDir dir;
    VELT_ASSERT(!dir.path.empty(), "{}", c.name);
    const std::string path = dir.path + "/report.xml";
    const std::string target = dir.path + "/target.xml";
    ino_t old_inode = 0;
    if (c.before == Before::RegularFile) {
      write_file(path, "old");
      struct stat st {};
      VELT_ASSERT_EQ(::stat(path.c_str(), &st), 0, "{}", c.name);
      old_inode = st.st_ino;
    } else if (c.before == Before::LinkToFile) {
      write_file(target, "old target");
      VELT_ASSERT_EQ(::symlink("target.xml", path.c_str()), 0, "{}", c.name);
    }

    velt::ReportFile report(path, false);
    observe_result(report, "tests::passes", velt::Ok{}, "");
    observe_result(report, "tests::fails", velt::FailedWithMessage{"boom"}, "");
    VELT_ASSERT(report.finish().ok(), "{}", c.name);

    const std::string document = read_file(path);
    VELT_ASSERT(document.starts_with("<?xml"), "{}: {}", c.name, document);
    VELT_ASSERT(document.ends_with("\n"), "{}", c.name);
    VELT_ASSERT(contains(document, "name=\"passes\""), "{}: {}", c.name, document);
    VELT_ASSERT(contains(document, "message=\"boom\""), "{}: {}", c.name, document);

    struct stat st {};
    VELT_ASSERT_EQ(::lstat(path.c_str(), &st), 0, "{}", c.name);
    if (c.before == Before::LinkToFile) {
      VELT_ASSERT(S_ISLNK(st.st_mode), "{}: the link was replaced", c.name);
      VELT_ASSERT_EQ(read_file(target), document, "{}", c.name);
      VELT_ASSERT_EQ(dir.entries().size(), 2u, "{}", c.name);
    } else {
      VELT_ASSERT(S_ISREG(st.st_mode), "{}", c.name);
      VELT_ASSERT_EQ(st.st_mode & 0777, 0644u, "{}", c.name);
      if (c.before == Before::RegularFile) {
        VELT_ASSERT(st.st_ino != old_inode, "{}: written in place, not renamed", c.name);
      }
      VELT_ASSERT_EQ(dir.entries(), std::vector<std::string>{"report.xml"}, "{}", c.name);
    }
  }
}

// The document is written once: a second finish, and results seen after the first, change
// nothing (a termination signal and the normal end may both finish it).
VELT_TEST(report_file::finishes_once) {
  TempDir dir;
  const std::string path = dir.path + "/report.xml";
  velt::ReportFile report(path, false);
  observe_result(report, "tests::first", velt::Ok{}, "");
  VELT_ASSERT(report.finish().ok());
  const std::string document = read_file(path);
  observe_result(report, "tests::after", velt::Failed{}, "");
  report.note_late_failure("tests::first", "too late");
  VELT_ASSERT(report.finish().ok());
  VELT_ASSERT_EQ(read_file(path), document);
  VELT_ASSERT(!contains(document, "after"));
}

// A failure that came after a test's result turns the test into a failure in the document,
// whatever its result was; the failure's text is in the document.
VELT_TEST(report_file::late_failure_is_noted) {
  const struct {
    const char* name;
    velt::TestResult result;
    const char* expected;  // in the document
  } cases[] = {
      {"passed", velt::Ok{}, "<failure type=\"assert\" message=\"late boom\""},
      {"failed with a message", velt::FailedWithMessage{"first"},
       "<failure type=\"assert\" message=\"first\">"},
      {"failed", velt::Failed{}, "late boom"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.path + "/report.xml";
    velt::ReportFile report(path, false);
    observe_result(report, "tests::late", c.result, "");
    observe_result(report, "tests::other", velt::Ok{}, "");
    report.note_late_failure("tests::late", "late boom");
    VELT_ASSERT(report.finish().ok(), "{}", c.name);
    const std::string document = read_file(path);
    VELT_ASSERT(contains(document, c.expected), "{}: {}", c.name, document);
    VELT_ASSERT(contains(document, "late boom"), "{}: {}", c.name, document);
    VELT_ASSERT(contains(document, "name=\"other\" time=\"0.003\"/>"), "{}: {}", c.name, document);
  }
}

// A report that cannot be written says so, naming the variable and the path as given.
VELT_TEST(report_file::unwritable_path_is_an_error) {
  velt::ReportFile report("/nonexistent-dir/report.xml", false);
  velt::Result<void, std::string> written = report.finish();
  VELT_ASSERT(!written.ok());
  VELT_ASSERT_EQ(written.error(),
                 "cannot write XML_OUTPUT_FILE `/nonexistent-dir/report.xml`: No such file or "
                 "directory (os error 2)");
}
