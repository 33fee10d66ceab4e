// Run options and the enumerations of the run configuration.
#pragma once

#include <cstddef>

namespace velt {

enum class RunIgnored { Yes, No, Only };
enum class OutputFormat { Pretty, Terse, Json, Junit };
enum class ColorConfig { Auto, Always, Never };

struct RunOptions {
  bool display_output = false;  // also show the captured output of passing tests
  bool panic_abort = false;     // a failing body ends the process: isolate tests in children
};

// One of `total` shards of the selection: the tests whose rank in name order modulo `total`
// is `index`.
struct Shard {
  std::size_t total;
  std::size_t index;
};

}  // namespace velt
