// What a skip unwinds a test body with: caught where the body is run, and the test reported as
// ignored with its reason. Not a std::exception, so that a test's own
// `catch (const std::exception&)` lets it through.
#pragma once

#include <string>

namespace velt {

struct SkipSignal {
  std::string reason;  // empty: none given
};

}  // namespace velt
