// For a test that points descriptor 1 somewhere else for a moment: what is written to standard
// output meanwhile must reach that descriptor, not the buffer in which the harness running the
// tests gathers its own output when it goes to a file or a pipe. The gathered text goes out
// first, to the real standard output; gathering resumes afterwards.
#pragma once

#include "src/platform/held_output.h"

namespace velt::testing {

class UngatheredStdout {
 public:
  UngatheredStdout() : was_(platform::stdout_gathered()) {
    if (was_) (void)platform::gather_stdout(false);
  }
  ~UngatheredStdout() {
    if (was_) (void)platform::gather_stdout(true);
  }
  UngatheredStdout(const UngatheredStdout&) = delete;
  UngatheredStdout& operator=(const UngatheredStdout&) = delete;

 private:
  bool was_;
};

}  // namespace velt::testing
