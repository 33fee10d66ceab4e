#include "src/helpers/float_digits.h"

#include <cmath>
#include <limits>

#include "include/velt/test.h"

// The shortest digits and the power of ten of the first one, for each width: a float needs
// fewer digits than the double nearest to it, and to_chars' fixed notation would print 1e23 as
// 99999999999999991611392.
VELT_TEST(float_digits::shortest_digits_by_value) {
  const struct {
    double value;
    bool negative;
    const char* digits;
    int exponent;
  } doubles[] = {
      {0.0, false, "0", 0},
      {-0.0, true, "0", 0},
      {1.0, false, "1", 0},
      {1500.0, false, "15", 3},
      {-1.25e3, true, "125", 3},
      {0.001, false, "1", -3},
      {0.1, false, "1", -1},
      {1e23, false, "1", 23},
      {1.5e-7, false, "15", -7},
      {5e-324, false, "5", -324},
      {0.30000000000000004, false, "30000000000000004", -1},
      {1.7976931348623157e308, false, "17976931348623157", 308},
  };
  for (const auto& c : doubles) {
    std::optional<velt::FloatDigits> d = velt::shortest_digits(c.value);
    VELT_ASSERT(d.has_value(), "{}", c.digits);
    VELT_ASSERT_EQ(d->negative, c.negative, "{}", c.digits);
    VELT_ASSERT_EQ(d->digits, c.digits);
    VELT_ASSERT_EQ(d->exponent, c.exponent, "{}", c.digits);
  }

  std::optional<velt::FloatDigits> f = velt::shortest_digits(0.1f);
  VELT_ASSERT(f.has_value());
  VELT_ASSERT_EQ(f->digits, "1");
  VELT_ASSERT_EQ(f->exponent, -1);
  std::optional<velt::FloatDigits> widened = velt::shortest_digits(static_cast<double>(0.1f));
  VELT_ASSERT_EQ(widened->digits, "10000000149011612");
  std::optional<velt::FloatDigits> ld = velt::shortest_digits(0.1L);
  VELT_ASSERT_EQ(ld->digits, "1");
  VELT_ASSERT_EQ(ld->exponent, -1);

  for (double v :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    VELT_ASSERT(!velt::shortest_digits(v).has_value());
  }
}
