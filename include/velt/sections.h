// Sections: parts of one test body that share the code around them.
//
//   VELT_TEST(stack::operations) {
//     Stack s;                                      // runs before every leaf
//     VELT_SECTION("empty") { VELT_ASSERT(s.empty()); }
//     VELT_SECTION("push one") {
//       s.push(1);
//       VELT_SECTION("then pop") { s.pop(); VELT_ASSERT(s.empty()); }
//       VELT_SECTION("then top") { VELT_ASSERT_EQ(s.top(), 1); }
//     }
//   }
//
// The body runs once for each leaf section: "empty", "push one" / "then pop" and "push one" /
// "then top", entering the sections on the path to that leaf and passing over the others, so
// each leaf starts from the same set-up. A failure names the path it happened on (in section
// "push one" / "then top"). The test reports one result: the first failure ends that run of the
// body, and the remaining leaves still run, so one run shows every failing leaf. A section's
// name may be formatted, as in VELT_SECTION("row {}", i).
//
// Sections are told apart by name within their parent. Meeting the same name twice at one level
// in one run of the body (a section inside a loop) is refused with a failure that says so: give
// each its own name, VELT_SECTION("row {}", i), and each is a leaf of its own. A section met in
// one run and not in a later one (inside an `if`) is not waited for. VELT_SKIP in a section
// skips the whole test; the leaves not yet run do not run. A test without sections pays nothing
// for them: the bookkeeping starts when a body enters its first section.
//
// A section's block is the body of a one-round loop, so that leaving it early is told apart from
// running it to its end: `break` and `continue` written directly in it apply to the section,
// not to a loop around it. A `return` in it ends that run of the body, as a failure does; the
// sections after it still run in later runs.
//
// Sections belong to the thread that runs the test body; in a benchmark body they are refused.
#pragma once

#include <string>
#include <string_view>

#include "print.h"            // format, for a formatted name
#include "registration.h"     // VELT_CAT_
#include "source_location.h"  // where a section is written

namespace velt::test::detail {

// Whether the body now running enters the section `name` in this run; when it does, the
// section must be left (leave_section) when its block ends: `completed` when the block ran to
// its end, not when a return, a break or a failure left it.
bool enter_section(std::string_view name, SourceLocation where);
void leave_section(bool completed) noexcept;

// One VELT_SECTION: its block runs once when the section is entered, never when passed over.
class Section {
 public:
  Section(std::string_view name, SourceLocation where) : entered_(enter_section(name, where)) {}
  ~Section() {
    if (entered_) leave_section(completed_);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  // The condition of the section's loop: true before the block, false after it has run to its
  // end.
  bool next() {
    if (!entered_ || completed_) return false;
    if (!started_) return started_ = true;
    completed_ = true;
    return false;
  }

 private:
  bool entered_;
  bool started_ = false;
  bool completed_ = false;
};

// The name as written, or formatted when arguments follow it.
inline std::string_view section_name(const char* name) { return name; }
inline std::string section_name(const char*, std::string formatted) { return formatted; }

}  // namespace velt::test::detail

#define VELT_SECTION_IMPL_(id, name, ...)                                                        \
  for (::velt::test::detail::Section id{::velt::test::detail::section_name(name __VA_OPT__(      \
                                            , ::velt::test::detail::format(name, __VA_ARGS__))), \
                                        ::velt::test::SourceLocation::current()};                \
       id.next();)

// VELT_SECTION("name") { ... } or VELT_SECTION("format {}", args...) { ... }.
#define VELT_SECTION(name, ...) \
  VELT_SECTION_IMPL_(VELT_CAT_(velt_section_, __COUNTER__), name __VA_OPT__(, ) __VA_ARGS__)
