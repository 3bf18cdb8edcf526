// BRect: a rectangle given by its left, top, right and bottom edges (floats,
// edges included). A default rectangle is invalid: (0, 0, -1, -1).
#pragma once

#include "platform/Point.h"

// Plain value type whose four edges are public and not kept in order: InsetBy() or a direct
// assignment can make it invalid, and IsValid() is the test for that. Width() is the distance
// between edges, so (0, 0, 9, 9) has width 9 although it includes ten whole x positions, 0 to 9.
class BRect {
 public:
  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr BRect(BPoint leftTop, BPoint rightBottom)
      : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

  void Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }

  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  // The cast drops the fraction: edges 0 and 9.75 give 9.
  constexpr int IntegerWidth() const { return static_cast<int>(right - left); }
  constexpr int IntegerHeight() const { return static_cast<int>(bottom - top); }
  constexpr bool IsValid() const { return left <= right && top <= bottom; }

  constexpr BPoint LeftTop() const { return BPoint(left, top); }
  constexpr BPoint RightBottom() const { return BPoint(right, bottom); }

  void OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // Moves by the difference, keeping the size: (10, 20, 30, 50) sent to (0, 0) shifts by -10, -20
  // and becomes (0, 0, 20, 30).
  void OffsetTo(float x, float y) { OffsetBy(x - left, y - top); }
  // Each edge moves, so the width shrinks by 2 * dx; negative values grow the rectangle. Nothing
  // clamps: (0, 0, 10, 10) inset by 6 becomes the invalid (6, 6, 4, 4).
  void InsetBy(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
  }

  constexpr bool Contains(BPoint point) const {
    return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
  }
  constexpr bool Contains(const BRect& other) const {
    return other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
  }
  // Shared edges count: (0, 0, 5, 5) and (5, 5, 9, 9) intersect. An invalid rectangle intersects
  // nothing.
  constexpr bool Intersects(const BRect& other) const {
    return IsValid() && other.IsValid() && other.left <= right && other.right >= left &&
           other.top <= bottom && other.bottom >= top;
  }

  constexpr bool operator==(const BRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
  constexpr bool operator!=(const BRect& other) const { return !(*this == other); }

  float left = 0.0f;
  float top = 0.0f;
  float right = -1.0f;
  float bottom = -1.0f;
};
