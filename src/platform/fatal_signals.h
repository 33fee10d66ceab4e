// A test that crashes the process (segmentation fault, bus error, floating-point trap, illegal
// instruction, stack overflow, abort and so a failed C assert) takes the whole run with it.
// Before the process dies by that signal, what the test had captured goes to standard output,
// and standard error names the test that raised it and the other tests running then. An abort
// that follows the harness's own report of a failure that cannot unwind is left as it is.
#pragma once

namespace velt::platform {

// Installs the report for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. It runs on the alternate
// signal stack that enter_test gives each test thread, so a stack overflow is reported too,
// allocates nothing and waits at most a moment for a thread holding the capture; then the
// signal takes its default course, so the process ends with the status it would have had.
// Idempotent.
void install_fatal_signal_report();

}  // namespace velt::platform
