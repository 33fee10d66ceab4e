/*
 * Builds rectangles, throwing std::invalid_argument for a negative side, and computes their area.
 */
#include "shapes.h"

namespace shapes {

double area(const Rect& r) { return r.width * r.height; }

Rect make_rect(double width, double height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative side");
  return Rect{width, height};
}

}  // namespace shapes
