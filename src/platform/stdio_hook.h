// C stdio on the standard streams, taken straight into the calling thread's capture: puts,
// fputs, fwrite, fputc, putc, putchar, printf, fprintf, vprintf and vfprintf.
#pragma once

namespace velt::platform {

// From now on, those calls from a thread with a capture skip the stream (and its lock, shared
// by every thread). Called when the streams are routed through the capture.
void install_stdio_hook();

}  // namespace velt::platform
