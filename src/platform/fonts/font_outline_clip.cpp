#include "platform/fonts/font_outline_clip.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace brinkmoor {

namespace {

struct Point {
  double x = 0;
  double y = 0;
};
using Contour = std::vector<Point>;

// A curve is flat enough when its control points lie within this of its chord (26.6 units:
// a sixteenth of a pixel, finer than FreeType's own flattening).
constexpr double kFlatness = 4;
// Halvings of one curve at most: a whole em of 65535 pixels halved this often is far below a
// pixel.
constexpr int kMaxDepth = 32;

Point mid(Point a, Point b) {
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The outline's contours as lines, the curves flattened near the window.
struct Flattener {
  FT_BBox window;
  std::vector<Contour> contours;
  Point at;

  // Whether a curve's control points, and so the whole curve, lie outside the window on one
  // side.
  bool away(std::initializer_list<Point> controls) const {
    bool left = true, right = true, below = true, above = true;
    for (const Point& p : controls) {
      left = left && p.x < window.xMin;
      right = right && p.x > window.xMax;
      below = below && p.y < window.yMin;
      above = above && p.y > window.yMax;
    }
    return left || right || below || above;
  }

  void line(Point to) {
    contours.back().push_back(to);
    at = to;
  }

  void conic(Point p0, Point c, Point p1, int depth) {
    const double flat =
        std::max(std::abs(p0.x - 2 * c.x + p1.x), std::abs(p0.y - 2 * c.y + p1.y)) / 4;
    if (depth >= kMaxDepth || flat <= kFlatness || away({p0, c, p1})) {
      line(p1);
      return;
    }
    const Point a = mid(p0, c), b = mid(c, p1), m = mid(a, b);
    conic(p0, a, m, depth + 1);
    conic(m, b, p1, depth + 1);
  }

  void cubic(Point p0, Point c1, Point c2, Point p1, int depth) {
    const double flat =
        std::max({std::abs(p0.x - 2 * c1.x + c2.x), std::abs(p0.y - 2 * c1.y + c2.y),
                  std::abs(c1.x - 2 * c2.x + p1.x), std::abs(c1.y - 2 * c2.y + p1.y)}) *
        3 / 4;
    if (depth >= kMaxDepth || flat <= kFlatness || away({p0, c1, c2, p1})) {
      line(p1);
      return;
    }
    const Point a = mid(p0, c1), b = mid(c1, c2), c = mid(c2, p1);
    const Point ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
    cubic(p0, a, ab, m, depth + 1);
    cubic(m, bc, c, p1, depth + 1);
  }
};

Point point(const FT_Vector* v) {
  return {static_cast<double>(v->x), static_cast<double>(v->y)};
}

Flattener& of(void* user) {
  return *static_cast<Flattener*>(user);
}

int move_to(const FT_Vector* to, void* user) {
  Flattener& f = of(user);
  f.contours.emplace_back();
  f.line(point(to));
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  of(user).line(point(to));
  return 0;
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  Flattener& f = of(user);
  f.conic(f.at, point(control), point(to), 0);
  return 0;
}
int cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
             void* user) {
  Flattener& f = of(user);
  f.cubic(f.at, point(control1), point(control2), point(to), 0);
  return 0;
}

// One side of the window: the points with inside(p) true are kept, and where an edge crosses
// the side, the crossing point (cross(a, b)) takes the place of the part beyond it.
template <typename Inside, typename Cross>
Contour clip_side(const Contour& in, Inside inside, Cross cross) {
  Contour out;
  if (in.empty()) return out;
  Point prev = in.back();
  bool prev_in = inside(prev);
  for (const Point& p : in) {
    const bool p_in = inside(p);
    if (p_in != prev_in) out.push_back(cross(prev, p));
    if (p_in) out.push_back(p);
    prev = p;
    prev_in = p_in;
  }
  return out;
}

Contour clip_to(const Contour& contour, const FT_BBox& w) {
  const double x0 = static_cast<double>(w.xMin), x1 = static_cast<double>(w.xMax);
  const double y0 = static_cast<double>(w.yMin), y1 = static_cast<double>(w.yMax);
  const auto at_x = [](double x) {
    return [x](Point a, Point b) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  };
  const auto at_y = [](double y) {
    return [y](Point a, Point b) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  };
  Contour c = clip_side(
      contour, [x0](Point p) { return p.x >= x0; }, at_x(x0));
  c = clip_side(
      c, [x1](Point p) { return p.x <= x1; }, at_x(x1));
  c = clip_side(
      c, [y0](Point p) { return p.y >= y0; }, at_y(y0));
  return clip_side(
      c, [y1](Point p) { return p.y <= y1; }, at_y(y1));
}

}  // namespace

bool ClippedOutline::clip(const FT_Outline& outline, const FT_BBox& window) {
  Flattener flattener{window, {}, {}};
  FT_Outline_Funcs funcs{};
  funcs.move_to = move_to;
  funcs.line_to = line_to;
  funcs.conic_to = conic_to;
  funcs.cubic_to = cubic_to;
  FT_Outline source = outline;
  if (FT_Outline_Decompose(&source, &funcs, &flattener) != 0) return false;

  points_.clear();
  tags_.clear();
  contours_.clear();
  for (const Contour& contour : flattener.contours) {
    const Contour clipped = clip_to(contour, window);
    if (clipped.size() < 3) continue;  // no area inside the window
    for (const Point& p : clipped)
      points_.push_back(
          FT_Vector{static_cast<FT_Pos>(std::lround(p.x)), static_cast<FT_Pos>(std::lround(p.y))});
    tags_.insert(tags_.end(), clipped.size(), FT_CURVE_TAG_ON);
    if (points_.size() > static_cast<size_t>(std::numeric_limits<short>::max())) return false;
    contours_.push_back(static_cast<short>(points_.size() - 1));
  }
  outline_.n_points = static_cast<short>(points_.size());
  outline_.n_contours = static_cast<short>(contours_.size());
  outline_.points = points_.data();
  outline_.tags = tags_.data();
  outline_.contours = contours_.data();
  // The same fill rule; nothing else of the source's flags applies to lines.
  outline_.flags = outline.flags & FT_OUTLINE_EVEN_ODD_FILL;
  return true;
}

}  // namespace brinkmoor
