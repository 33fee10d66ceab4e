// Skipping a test at run time, when only the running test can tell that it cannot run here:
//
//   VELT_TEST(net::ipv6_loopback) {
//     if (!has_ipv6()) VELT_SKIP("no IPv6 on this machine");
//     ...
//   }
//
// VELT_SKIP("reason") or VELT_SKIP("format {}", args...) ends the test at once as ignored, with
// that reason: counted and shown as a test registered with ignore("reason") is, and as a skipped
// test in JUnit, report files and CTest. A failure the test recorded before it (a failed check)
// still fails the test. The skip unwinds the body as a failed assertion does, so destructors
// run; a `catch (...)` in the body that does not rethrow stops it, as it would stop a failure.
// It belongs to the thread that runs the test body: on a thread the test started, it fails
// that thread.
#pragma once

#include <string>

#include "print.h"  // format

namespace velt::test {

// Ends the running test as ignored with `reason` (none when empty).
[[noreturn]] void skip(std::string reason = {});

}  // namespace velt::test

#define VELT_SKIP(...) ::velt::test::skip(::velt::test::detail::format(__VA_ARGS__))
