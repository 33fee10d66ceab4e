// Running a test body: once, or once for each leaf section when it enters sections (the
// bookkeeping begins with the first section it enters), and ending it early when it skips.
#pragma once

#include <string>

#include "include/velt/registration.h"  // Outcome

namespace velt {

// One run of a body; a failure propagates out of it.
using BodyPass = test::Outcome (*)(const void* body);

// Runs `pass` over `body` until every leaf section has run (once, for a body without sections).
// The first failure ends a run; the other leaves still run, and the body ends with the first
// failure: rethrown when it was thrown, else the first error text returned, each followed by
// the section path it happened on. Errors returned are written to standard error as they come
// when `print` is set. A skip ends the body at once: the outcome is a skip unless a run failed
// before it.
test::Outcome run_body(BodyPass pass, const void* body, bool print);

// For a body that cannot run its sections again (a benchmark): fails when it entered any.
void refuse_sections();

// Appends "in section \"a\" / \"b\"" for the sections this thread's body is in, or nothing.
void append_section_path(std::string& out);

}  // namespace velt
