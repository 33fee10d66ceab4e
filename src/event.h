// What the scheduler reports to the console as a run proceeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "src/result.h"
#include "src/test_result.h"
#include "src/types.h"

namespace velt {
namespace event {

struct Filtered {  // the run is about to start
  std::size_t count;
  std::optional<std::uint64_t> shuffle_seed;
};
// The test's descriptor is borrowed: a handler reads it during the call and keeps no reference.
struct Started {
  const TestDesc& desc;
};
struct Result {  // a handler may take from the test what it keeps
  CompletedTest& test;
};
struct Timeout {  // still running after the warning period
  const TestDesc& desc;
};
struct FilteredOut {
  std::size_t count;
};

}  // namespace event

using TestEvent = std::variant<event::Filtered, event::Started, event::Result, event::Timeout,
                               event::FilteredOut>;

// Receives the events of a run, each handed over for the handler to take what it keeps; its
// first error ends the run at once.
using EventHandler = std::function<IoResult<void>(TestEvent&&)>;

}  // namespace velt
