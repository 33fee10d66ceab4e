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

// Adds a callback run, in the order of registration, when such an exit ends a run, after the
// message and before the process ends (writing a report file with the results known so far).
// It runs on the thread that called exit, while other threads go on, so it must lock what it
// reads; it must not wait for a lock a test's thread may keep. At most a few callbacks.
void on_exit_during_run(void (*callback)());

}  // namespace velt::platform
