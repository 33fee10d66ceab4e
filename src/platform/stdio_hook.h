// C stdio on the standard streams, taken straight to the calling thread's output (its capture,
// or the descriptor): puts, fputs, fwrite, fputc, putc, putchar, printf, fprintf, vprintf and
// vfprintf.
#pragma once

#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares

namespace velt::platform {

// From now on, those calls on `out` and `err` (the unbuffered streams that route standard
// output and error through the capture) skip the stream and its lock, shared by every thread.
void install_stdio_hook(FILE* out, FILE* err);

}  // namespace velt::platform
