// A test that crashes the process (segmentation fault, bus error, floating-point trap, illegal
// instruction, stack overflow) takes the whole run with it. Before the process dies by that
// signal, standard error names the test that raised it and the other tests running then.
#pragma once

namespace velt::platform {

// Installs the report for SIGSEGV, SIGBUS, SIGFPE and SIGILL. It runs on the alternate signal
// stack that enter_test gives each test thread, so a stack overflow is reported too, and uses
// only async-signal-safe calls; then the signal takes its default course, so the process ends
// with the status it would have had. Idempotent.
void install_fatal_signal_report();

}  // namespace velt::platform
