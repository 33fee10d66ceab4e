// Benchmark bodies: measured runs that report samples.
#pragma once

#include "src/test_result.h"
#include "src/types.h"

namespace velt {

// Measures one benchmark on the calling thread and returns its completion.
CompletedTest benchmark(TestId id, TestDesc desc, bool nocapture, RunnableBench body);

}  // namespace velt
