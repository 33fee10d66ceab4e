// Termination requests (SIGINT, SIGTERM) during a run: callbacks get to save what the run
// knows, then the process ends by the same signal, with the status a shell expects of it.
#pragma once

#include <functional>

namespace velt::platform {

// Runs `callback` (with every other registered one, in registration order) on a watcher
// thread when SIGINT or SIGTERM arrives, then ends the process by that signal. The first
// registration installs the handlers; until then both signals keep their dispositions.
void on_termination_signal(std::function<void()> callback);

}  // namespace velt::platform
