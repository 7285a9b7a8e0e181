#pragma once
// An axis-aligned rectangle, stored as minimum x, minimum y, maximum x,
// maximum y.

template <typename T> struct AABB2 {
  T minX = T(0);
  T minY = T(0);
  T maxX = T(0);
  T maxY = T(0);

  AABB2() = default;
  AABB2(T x0, T y0, T x1, T y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}

  T width() const { return maxX - minX; }
  T height() const { return maxY - minY; }
  bool contains(T x, T y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};
