// Benchmark bodies: measured runs that report samples.
#pragma once

#include "src/platform/channel.h"
#include "src/test_result.h"
#include "src/types.h"

namespace velt {

// Measures one benchmark on the calling thread and sends exactly one completion for it.
void benchmark(TestId id, TestDesc desc, platform::Sender<CompletedTest> tx, bool nocapture,
               RunnableBench body);

}  // namespace velt
