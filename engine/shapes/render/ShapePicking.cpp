/*
 * Finds the shapes in a small rectangle by drawing each in a colour of its own into an offscreen
 * framebuffer and reading the pixels back. setup() has to succeed first: it sizes, binds and
 * clears the buffer that pick() draws into and reads. pick() numbers the lines from 1 and the
 * icons after them, returns the numbers found, nearest to the centre first, and binds the frame's
 * own framebuffer again. release() deletes the GL objects, which the next setup() makes anew.
 */
#include "engine/shapes/render/ShapePicking.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/PickingIDToColorMapper.h"
#include "engine/shapes/render/ShapePrograms.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace {

const char* const s_iconPickingFragmentShader = "UntexturedBillboardAlphaDiscard";

// The picking pass writes the pick colour wherever the icon is not clear.
const char* const s_iconPickingFragmentSource =
    "MEDIUMP_FLOAT\n"
    "uniform sampler2D texture;\n"
    "uniform vec3 color;\n"
    "varying vec2 tex_coord;\n"
    "void main() {\n"
    "  if (texture2D(texture, tex_coord).a <= 1.0 / 255.0)\n"
    "    discard;\n"
    "  gl_FragColor = vec4(color, 1.0);\n"
    "}\n";

} // namespace

// The corners are inclusive: x0 = 10 and x1 = 14 make a width of 5. Only the rectangle's size is
// used here. On success the picking framebuffer stays bound for pick(); on failure the frame's is
// bound again.
bool ShapePicking::setup(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  auto& gl = korvaneGL::gl();
  GLint bound = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // Remembers the frame's target, but not the picking buffer itself if that is still bound. After
  // release() m_framebuffer is 0 too, so a bound 0 needs its own test to be recorded.
  if (static_cast<unsigned>(bound) != m_framebuffer || bound == 0)
    m_frameFramebuffer = static_cast<unsigned>(bound);
  // The order matters: the corners are unsigned, and reversed ones would wrap in the subtraction
  // to a huge size.
  if (x1 < x0 || y1 < y0 || !makeBuffer(x1 - x0 + 1, y1 - y0 + 1)) {
    LOG_ERROR("Error setting up FBO for picking.");
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_frameFramebuffer);
    drainGLErrors();
    return false;
  }
  // Black reads back as code 0 and so as pick number 0, which no shape has.
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

// With 3 lines and 2 icons, the results 1 to 3 are lines[0] to lines[2], and 4 and 5 are icons[0]
// and icons[1]. An empty result means no hit or too many shapes.
std::vector<unsigned> ShapePicking::pick(RenderManager& manager, const Camera& picking,
                                         const std::vector<LineStringRenderableExtruded*>& lines,
                                         const std::vector<IconRenderable*>& icons, OpenGLFontEngine* fonts,
                                         int displayOrientation, bool in2D) {
  const PickingIDToColorMapper mapper(GL_RGBA);
  const std::size_t lineCount = lines.size();
  const std::size_t iconCount = icons.size();
  // The highest ID is 8191, from 13 bits; as 0 is the background, just as many shapes fit.
  if (lineCount + iconCount > mapper.getHighestID()) {
    LOG_ERROR("Too many visible shapes for picking buffer.");
    return {};
  }
  auto& gl = korvaneGL::gl();
  // Number 1 becomes code 993, which is red 1, green 30 and blue 1. Read back, 993 * 33 = 32769,
  // and mod 8192 that is 1 again.
  const auto colourOf = [&mapper](std::size_t pickNumber) {
    return mapper.lookupColor(PickingIDToColorMapper::codeOf(static_cast<unsigned>(pickNumber)));
  };

  picking.activate(manager);
  shapeprograms::beginLineStrings(manager, "WorldTransform", "SolidColor", in2D);
  manager.bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  for (std::size_t i = 0; i < lineCount; ++i)
    lines[i]->renderSolidColor(picking, colourOf(i + 1));
  if (in2D)
    gl.DepthMask(GL_TRUE);
  shapeprograms::endDraws(manager);

  shapeprograms::beginIcons(manager, s_iconPickingFragmentShader, s_iconPickingFragmentSource);
  manager.bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  for (std::size_t j = 0; j < iconCount; ++j)
    icons[j]->renderSolidColorIcon(picking, colourOf(lineCount + j + 1));
  shapeprograms::endDraws(manager);

  if (fonts) {
    fonts->setDisplayOrientation(displayOrientation);
    fonts->setEffectColor(0xAA000000u);
    fonts->beginRender(&manager);
    for (std::size_t j = 0; j < iconCount; ++j) {
      // The label takes its icon's number, so a hit on the text picks the icon.
      const Vector3<float> c = colourOf(lineCount + j + 1);
      const auto byte = [](float v) {
        return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
      };
      // Alpha 0 draws opaque glyphs in exactly this colour.
      fonts->setFontColor(byte(c.x), byte(c.y), byte(c.z), 0);
      icons[j]->renderTextLabel(picking, true);
    }
    fonts->endRender();
  }
  // The depth clear in the next setup() works only with depth writes on.
  gl.DepthMask(GL_TRUE);
  manager.disableVertexArrays();

  // Must come before the frame's framebuffer is bound, as the pixels are read from the bound one.
  std::vector<unsigned> numbers = readBack(m_width, m_height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, m_frameFramebuffer);
  drainGLErrors();
  return numbers;
}


// Can be called again: with no names left it makes no GL call. The zeroed size makes the next
// makeBuffer() allocate storage for its new renderbuffers.
void ShapePicking::release() {
  if (m_colorBuffer || m_depthBuffer || m_framebuffer) {
    auto& gl = korvaneGL::gl();
    if (m_colorBuffer)
      gl.DeleteRenderbuffers(1, &m_colorBuffer);
    if (m_depthBuffer)
      gl.DeleteRenderbuffers(1, &m_depthBuffer);
    if (m_framebuffer)
      gl.DeleteFramebuffers(1, &m_framebuffer);
  }
  m_colorBuffer = m_depthBuffer = m_framebuffer = 0;
  m_width = m_height = 0;
}

bool ShapePicking::makeBuffer(unsigned width, unsigned height) {
  auto& gl = korvaneGL::gl();
  if (!m_colorBuffer)
    gl.GenRenderbuffers(1, &m_colorBuffer);
  if (!m_depthBuffer)
    gl.GenRenderbuffers(1, &m_depthBuffer);
  // Storage is kept while the size stays the same, so repeated picks allocate nothing.
  if (width != m_width || height != m_height) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    // As fine as the drawn frame's depth: from afar a line on a ridge and an
    // icon at the summit lie within a few 16-bit steps, and the pick then
    // disagrees with the picture.
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    m_width = width;
    m_height = height;
  }
  if (!m_framebuffer)
    gl.GenFramebuffers(1, &m_framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                             m_colorBuffer);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                             m_depthBuffer);
  // An error still pending from earlier GL calls fails this too; a failed setup() and a finished
  // pick() drain such errors.
  if (gl.GetError() != GL_NO_ERROR)
    return false;
  return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void ShapePicking::drainGLErrors() {
  auto& gl = korvaneGL::gl();
  // Bounded: a lost context may report an error for ever.
  for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i)
    LOG_WARNING(1, "GL_ERROR is set after picking");
}

std::vector<unsigned> ShapePicking::readBack(unsigned width, unsigned height) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
  auto& gl = korvaneGL::gl();
  // Rows are packed without gaps only at this alignment. A row of 5 pixels has 10 bytes; at GL's
  // default of 4 it would take 12 and the rows would run past the vector.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 2);
  gl.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB,
                GL_UNSIGNED_SHORT_5_6_5, pixels.data());
  const PickingIDToColorMapper mapper(GL_RGBA);
  std::map<unsigned, double> nearest;
  for (unsigned r = 0; r < height; ++r)
    for (unsigned k = 0; k < width; ++k) {
      const unsigned n =
          PickingIDToColorMapper::pickNumberOf(mapper.lookupID(pixels[r * width + k]));
      if (n == 0)
        continue;
      // Converted before subtracting, as unsigned values would wrap right of the centre. For a
      // width of 5 the centre is column 2. The squared distance is enough for ordering.
      const double dx = static_cast<double>(width >> 1) - k;
      const double dy = static_cast<double>(height >> 1) - r;
      const double d = dx * dx + dy * dy;
      const auto found = nearest.find(n);
      if (found == nearest.end() || d < found->second)
        nearest[n] = d;
    }
  std::vector<std::pair<double, unsigned>> order;
  order.reserve(nearest.size());
  for (const auto& entry : nearest)
    order.emplace_back(entry.second, entry.first);
  // Pairs sort by distance first and then by number, so at equal distance a line comes before an
  // icon.
  std::sort(order.begin(), order.end());
  std::vector<unsigned> numbers;
  numbers.reserve(order.size());
  for (const auto& entry : order)
    numbers.push_back(entry.second);
  return numbers;
}
