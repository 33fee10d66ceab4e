// A small library to test.
#pragma once

#include <stdexcept>

namespace shapes {

struct Rect {
  double width;
  double height;
};

double area(const Rect& r);
// Throws std::invalid_argument for a negative side.
Rect make_rect(double width, double height);

}  // namespace shapes
