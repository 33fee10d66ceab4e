/*
 * Splits a finite floating-point value into sign, decimal digits and exponent. It prints the value
 * with std::to_chars in scientific format and no precision, which yields the shortest text that
 * reads back as the same value, and then picks that text apart. A single template serves double,
 * float and long double.
 */
#include "src/helpers/float_digits.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace velt {
namespace {

// The digits come from to_chars(scientific), "-1.25e+03"; to_chars(fixed) would print 1e23 as
// 99999999999999991611392.
template <class F>
std::optional<FloatDigits> split(F v) {
  if (!std::isfinite(v)) return std::nullopt;
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return std::nullopt;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  FloatDigits out;
  out.negative = mantissa.front() == '-';
  if (out.negative) mantissa.remove_prefix(1);
  // For example, "-1.25e+03" leaves mantissa "1.25", which gives the digits "125".
  out.digits.assign(1, mantissa.front());
  if (mantissa.size() > 2) out.digits.append(mantissa.substr(2));  // skip the point
  // std::from_chars accepts a leading minus but not a plus, so "+03" is cut to "03" before
  // parsing, giving 3; "-05" parses as -5.
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), out.exponent);
  return out;
}

}  // namespace

std::optional<FloatDigits> shortest_digits(double v) { return split(v); }
std::optional<FloatDigits> shortest_digits(float v) { return split(v); }
std::optional<FloatDigits> shortest_digits(long double v) { return split(v); }

}  // namespace velt
