#pragma once
// Checks on frames drawn into an offscreen GL context and read back: a
// pixel against a colour within a tolerance, a pixel as text for failure
// messages, where a point lands in the frame, and the frame kept as a PNG
// file when KORVANE_TEST_PNG_DIR names a folder (to look at what a test saw).

#include "engine/foundation/math/Vector.h"

#include <array>
#include <string>
#include <vector>

class Camera;

namespace korvaneGL {
class OffscreenGLContext;
}

namespace testsupport {

// RGBA bytes of one pixel, as OffscreenGLContext::pixel reads it.
using Rgba = std::array<int, 4>;
using Rgb = std::array<int, 3>;

// Red, green and blue each within tolerance of the colour; alpha is ignored.
bool nearColour(const Rgba& pixel, const Rgb& colour, int tolerance);
inline bool nearColour(const Rgba& pixel, const unsigned char* colour, int tolerance) {
  return nearColour(pixel, Rgb{colour[0], colour[1], colour[2]}, tolerance);
}

// "r g b", for failure messages.
std::string colourText(const Rgba& pixel);

// The whole frame, RGBA bytes, rows from the bottom up.
std::vector<unsigned char> readFrame(const korvaneGL::OffscreenGLContext& context);

// Window position (pixels from the bottom-left) of a point in render space,
// for the camera's resolution.
Vector2<double> windowPosition(const Camera& camera, const Vector3<double>& point);

// The folder named by KORVANE_TEST_PNG_DIR; empty when the variable is unset.
std::string keepFolder();
// Writes the frame to <keepFolder()>/<name>.png; nothing without a folder.
void keepFrame(const korvaneGL::OffscreenGLContext& context, const std::string& name);

} // namespace testsupport
