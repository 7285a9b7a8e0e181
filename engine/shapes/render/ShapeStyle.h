#pragma once
// The names and drawing style of shape renderables, shared by the shape
// render stage, the renderer service and the QML bridge.

#include "engine/foundation/math/Vector.h"

#include <cstdint>

// Names one line string, icon or group node for its whole life; never reused
// within a process. 0 names nothing.
using ShapeRenderableID = unsigned long long;

class ShapeStyle {
public:
  using Flags = std::uint32_t;
  // Fade: a quarter of the alpha. Bold: icons three times the size, lines
  // twice as wide and lifted twice as high. SuperBold: lines doubled once
  // more. ForcedColor: lines drawn in color instead of their own colours.
  static constexpr Flags None = 0;
  static constexpr Flags Fade = 1;
  static constexpr Flags Bold = 2;
  static constexpr Flags SuperBold = 4;
  static constexpr Flags ForcedColor = 8;

  Flags flags = None;
  // Width scale of line strings.
  float scale = 1.0f;
  Vector4<float> color{1.0f, 1.0f, 1.0f, 1.0f};

  bool hasFlags(Flags wanted) const { return (flags & wanted) == wanted; }

  bool operator==(const ShapeStyle& other) const {
    return flags == other.flags && scale == other.scale && color == other.color;
  }
  bool operator!=(const ShapeStyle& other) const { return !(*this == other); }
};
