// What a failure is shown with besides its own text: the sections its body is in and the
// messages of VELT_INFO and VELT_CAPTURE in scope on the failing thread.
#pragma once

#include <string>

namespace velt {

// Appends the context of the calling thread to the text of a failure, each part on lines of
// its own; appends nothing when there is none.
void append_failure_context(std::string& text);

}  // namespace velt
