/*
 * Ends a test body early by throwing a SkipSignal that carries the reason.
 */
#include "src/skip.h"

#include "include/velt/skip.h"

namespace velt::test {

void skip(std::string reason) { throw SkipSignal{std::move(reason)}; }

}  // namespace velt::test
