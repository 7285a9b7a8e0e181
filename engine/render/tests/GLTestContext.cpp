/*
 * Clears the bound framebuffer and makes one-texel textures for the tests, sending both through
 * the gl() dispatch table.
 */
#include "engine/render/tests/GLTestContext.h"

#include "engine/render/gl/GLFunctions.h"

using korvaneGL::gl;

namespace rendertest {

void GLTestContext::clear(float r, float g, float b, float a) {
  auto& f = gl();
  f.ClearColor(r, g, b, a);
  f.ClearDepth(1.0);
  f.ClearStencil(0);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

unsigned int makeTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto& f = gl();
  GLuint texture = 0;
  f.GenTextures(1, &texture);
  f.BindTexture(GL_TEXTURE_2D, texture);
  const std::uint8_t texel[4] = {r, g, b, a};
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  // The default minification filter reads mipmaps, and only level 0 is given here; without a plain
  // filter the texture would be incomplete.
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

} // namespace rendertest
