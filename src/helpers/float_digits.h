// The shortest decimal digits that read back as a floating-point value, apart from their
// layout: the formats that print numbers lay them out differently, but agree on the digits.
#pragma once

#include <optional>
#include <string>

namespace velt {

// v = (negative ? -1 : 1) * 0.d1d2d3... * 10^(exponent + 1), that is: the first digit stands
// for 10^exponent. 1500 gives "15" and 3; 0.001 gives "1" and -3; 0 gives "0" and 0.
struct FloatDigits {
  bool negative = false;
  std::string digits;  // no leading zero, unless the value is zero
  int exponent = 0;
};

// The digits of a finite `v`; none for an infinity or NaN. Each overload gives the shortest
// digits that read back as a value of its own type: a float often needs fewer than a double.
std::optional<FloatDigits> shortest_digits(double v);
std::optional<FloatDigits> shortest_digits(float v);
std::optional<FloatDigits> shortest_digits(long double v);

}  // namespace velt
