// BPoint: a point in a view's or window's coordinate space (float x, y).
#pragma once

class BPoint {
 public:
  constexpr BPoint() = default;
  constexpr BPoint(float px, float py) : x(px), y(py) {}

  void Set(float px, float py) {
    x = px;
    y = py;
  }

  constexpr bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
  constexpr bool operator!=(const BPoint& other) const { return !(*this == other); }
  constexpr BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
  constexpr BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }

  float x = 0.0f;
  float y = 0.0f;
};
