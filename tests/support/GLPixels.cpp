/*
 * Turns rendered OpenGL output into values a test can compare, print or save. keepFrame asks
 * keepFolder for a target first, and only with one does it fetch pixels through readFrame and
 * encode them. No state is kept here between calls.
 */
#include "tests/support/GLPixels.h"

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"
#include "engine/render/Camera.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/render/gl/OffscreenGLContext.h"

#include <cstdlib>

namespace testsupport {

// The bound is inclusive: 250 against 255 passes with tolerance 5.
bool nearColour(const Rgba& pixel, const Rgb& colour, int tolerance) {
  return std::abs(pixel[0] - colour[0]) <= tolerance && std::abs(pixel[1] - colour[1]) <= tolerance &&
         std::abs(pixel[2] - colour[2]) <= tolerance;
}

std::string colourText(const Rgba& pixel) {
  return std::to_string(pixel[0]) + " " + std::to_string(pixel[1]) + " " + std::to_string(pixel[2]);
}

// ReadPixels takes the framebuffer bound for reading in the current GL context; the argument
// supplies only the size.
std::vector<unsigned char> readFrame(const korvaneGL::OffscreenGLContext& context) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(context.width()) * context.height() * 4);
  // Rows of RGBA bytes need no packing change.
  korvaneGL::gl().ReadPixels(0, 0, context.width(), context.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

Vector2<double> windowPosition(const Camera& camera, const Vector3<double>& p) {
  int width = 0, height = 0;
  camera.getResolution(width, height);
  const Matrix4x4T<double>& m = camera.getViewProjectionMatrix();
  double clip[4];
  // The matrix is column-major, so row i takes elements i, 4 + i, 8 + i and 12 + i.
  for (int i = 0; i < 4; ++i)
    clip[i] = m.m[i] * p.x + m.m[4 + i] * p.y + m.m[8 + i] * p.z + m.m[12 + i];
  // Dividing by w gives -1 to 1 across the view: at width 800, a quotient of 0.5 lands at 600.
  return {width * (1 + clip[0] / clip[3]) / 2, height * (1 + clip[1] / clip[3]) / 2};
}

std::string keepFolder() {
  const char* folder = std::getenv("KORVANE_TEST_PNG_DIR");
  // Constructing a string from a null pointer is undefined, hence the fallback.
  return folder ? folder : "";
}

void keepFrame(const korvaneGL::OffscreenGLContext& context, const std::string& name) {
  const std::string folder = keepFolder();
  if (folder.empty())
    return;
  const int width = context.width(), height = context.height();
  const std::vector<unsigned char> rgba = readFrame(context);
  ImageBuffer image;
  // Three bytes per pixel, so alpha is dropped; at height 4, image row 0 copies frame row 3.
  image.init(static_cast<unsigned>(width), static_cast<unsigned>(height), STORAGE_I888);
  // PNG rows run from the top down.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int i = 0; i < 3; ++i)
        image.pixels()[3 * (y * width + x) + i] = rgba[4 * ((height - 1 - y) * width + x) + i];
  ImageCodec::saveToFile(folder + "/" + name + ".png", &image);
}

} // namespace testsupport
