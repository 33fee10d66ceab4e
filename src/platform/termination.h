// SIGINT and SIGTERM during a run: the process still ends by the signal, with the status a
// signal gives, but first runs the callbacks registered for it, on a thread of its own (a
// signal handler may do almost nothing): ending the child processes of the run, finishing a
// report file.
#pragma once

#include <functional>

namespace velt::platform {

// Adds a callback run, in the order of registration, when SIGINT or SIGTERM arrives. It runs on
// the watcher thread while the rest of the process goes on, so it must lock what it reads.
// The first registration installs the handlers and starts the watcher; until then (a run with
// nothing to save) both signals keep their dispositions and nothing is started. A second
// signal while the callbacks run ends the process at once.
void on_termination_signal(std::function<void()> callback);

// Adds an async-signal-safe function run when SIGINT or SIGTERM arrives, after the callbacks
// above if there are any. Without them it runs in the signal handler itself, so no watcher
// thread is started for it: writing out what a process holds needs none.
void on_termination_signal_safe(void (*fn)() noexcept);

}  // namespace velt::platform
