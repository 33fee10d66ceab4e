// exit or quick_exit called while tests run (by a test, or by code it calls) would end the
// harness with whatever status they were given, 0 included, and without a summary: a failing
// run could pass. While a run is in progress, such an exit names the running tests on standard
// error and ends the process with status 101 instead.
#pragma once

namespace velt::platform {

// Registers the exit hooks (once) and marks the run as in progress.
void begin_guarded_run();
// Marks the run as over: exits from here on are the harness's own.
void end_guarded_run();

}  // namespace velt::platform
