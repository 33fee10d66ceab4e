// The C stdio functions this program defines again so that writes to the standard streams go
// straight to the calling thread's output.
#pragma once

namespace velt::platform {

// Does nothing but make the linker take those definitions from the library. Nothing else
// names them: a call to printf or fflush is satisfied by whatever defines it first, and a
// sanitizer's runtime, linked before the library, defines them all, which would leave the
// standard streams without their hooks.
void link_stdio_hooks() noexcept;

}  // namespace velt::platform
