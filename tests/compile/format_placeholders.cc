// Compiled by check_compile.py once per VELT_CASE: case 0 must compile, every other case must
// fail, naming the mismatch of placeholders and arguments.
#include <velt/test.h>

#include <string>

void formats(int i, const std::string& runtime_message) {
  (void)i;
  (void)runtime_message;
#if VELT_CASE == 0
  VELT_ASSERT(i >= 0, "i is {}", i);
  VELT_ASSERT(i >= 0, "{{}} and {} {}", i, 2);  // escaped braces are no placeholder
  VELT_ASSERT(i >= 0, "no arguments");
  VELT_ASSERT(i >= 0, runtime_message);  // not a literal: formatted at run time
  VELT_ASSERT_EQ(i, 0, "{x} is no placeholder");
  VELT_PANIC("{}", i);
#elif VELT_CASE == 1
  VELT_ASSERT(i >= 0, "i is {}");  // too few arguments
#elif VELT_CASE == 2
  VELT_ASSERT_EQ(i, 0, "i", i);  // too many
#elif VELT_CASE == 3
  VELT_PANIC("{} of {}", i);
#elif VELT_CASE == 4
  VELT_CHECK(i >= 0, "{{}}", i);  // escaped braces take no argument
#endif
}
