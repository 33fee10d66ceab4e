// Another program started from this one (system, popen, posix_spawn, posix_spawnp, vfork) writes
// to the same descriptors at once: this process defines those functions again so that what it
// keeps back for standard output goes out before the program starts. fork is not among them; a
// fork handler (pthread_atfork) serves there.
#pragma once

namespace velt::platform::interpose {

// `run` is called before every later start of another program, on the starting thread; it must
// not itself start one. Registering is also what keeps the definitions in the program: they
// live in a static library, whose files no name reaches drop out of the link.
void before_another_program(void (*run)() noexcept) noexcept;

}  // namespace velt::platform::interpose
