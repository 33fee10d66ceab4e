// Sets whether new threads inherit their starter's capture, for one scope. The switch is
// process-wide, so tests that set it run one at a time: otherwise one would start its threads
// under the other's setting.
#pragma once

#include <mutex>

#include "src/platform/capture.h"

namespace velt::testing {

struct ScopedInheritance {
  explicit ScopedInheritance(bool on) : held(mutex()), previous(platform::capture_inheritance()) {
    platform::set_capture_inheritance(on);
  }
  ~ScopedInheritance() { platform::set_capture_inheritance(previous); }
  ScopedInheritance(const ScopedInheritance&) = delete;
  ScopedInheritance& operator=(const ScopedInheritance&) = delete;

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> held;
  bool previous;
};

}  // namespace velt::testing
