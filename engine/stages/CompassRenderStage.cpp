/*
 * Draws a textured quad as a screen overlay, turned against the heading. initializeGLContext loads
 * the texture and builds the quad's buffers, so it has to run after init and before rendering;
 * onRender then brackets drawCompass with the overlay calls, and drawCompass combines position,
 * heading and display orientation into one matrix. The stage owns the texture and frees it on
 * deinitialization, on replacement and on destruction.
 */
#include "engine/stages/CompassRenderStage.h"

#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/stages/Overlay.h"
#include "engine/stages/StageMath.h"

#include <cmath>
#include <utility>

using stagemath::Matrix;

namespace {

// Corners run from -1 to 1 around the centre, so the quad turns in place. Each texture coordinate
// is (position + 1) / 2.
const float s_positions[12] = {1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0};
const float s_texCoords[8] = {1, 1, 0, 1, 0, 0, 1, 0};
const unsigned short s_indices[6] = {0, 1, 2, 0, 2, 3};

constexpr float s_pi = 3.14159265358979f;

} // namespace

CompassRenderStage::CompassRenderStage() { enabled = true; }

CompassRenderStage::~CompassRenderStage() { releaseTexture(); }

bool CompassRenderStage::init(const std::shared_ptr<const AssetLoaderAPI>& loader,
                              const std::string& textureName) {
  m_loader = loader;
  m_textureName = textureName;
  return true;
}

void CompassRenderStage::setPosition(unsigned x, unsigned y, unsigned width, unsigned height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
}

void CompassRenderStage::releaseTexture() {
  delete m_texture;
  // Cleared so that the destructor can follow deinitializeGLContext without deleting the texture
  // twice.
  m_texture = nullptr;
}

void CompassRenderStage::initializeGLContext(RenderManager* manager) {
  m_manager = manager;
  TextureMap* loaded = nullptr;
  // A texture already held is given up only once its replacement has loaded.
  if (m_loader && m_loader->loadTexture(m_textureName, loaded) && loaded) {
    releaseTexture();
    m_texture = loaded;
  }
  m_positions = manager->createStaticArray(4, 3, GL_FLOAT, s_positions);
  m_texCoords = manager->createStaticArray(4, 2, GL_FLOAT, s_texCoords);
  m_indices = manager->createStaticIndexArray(6, GL_UNSIGNED_SHORT, s_indices);
}

void CompassRenderStage::deinitializeGLContext() {
  m_manager = nullptr;
  releaseTexture();
  m_positions.reset();
  m_texCoords.reset();
  m_indices.reset();
}

void CompassRenderStage::onUpdate(const Camera&, const RenderingOptions&) {}

void CompassRenderStage::onRender(const Camera& camera, unsigned int) {
  Overlay::begin(m_manager);
  drawCompass(camera);
  Overlay::end(m_manager);
}

void CompassRenderStage::drawCompass(const Camera& camera) {
  int width = 1, height = 1;
  camera.getResolution(width, height);
  // An odd orientation is a quarter turn, which exchanges the sides.
  if (m_displayOrientation & 1)
    std::swap(width, height);

  // Pixels (origin top left) to normalised device coordinates.
  Matrix toDevice = Matrix::identity();
  // Width 801 maps pixel 0 to -1, 400 to 0 and 800 to 1; y runs the other way, so row 0 lands on
  // 1.
  stagemath::at(toDevice, 0, 0) = 2.0f / static_cast<float>(width - 1);
  stagemath::at(toDevice, 0, 3) = -1.0f;
  stagemath::at(toDevice, 1, 1) = -2.0f / static_cast<float>(height - 1);
  stagemath::at(toDevice, 1, 3) = 1.0f;
  stagemath::at(toDevice, 2, 2) = -1.0f;
  const float displayAngle = static_cast<float>(m_displayOrientation * 90) / 180.0f * s_pi;
  const Matrix screen = stagemath::times(stagemath::rotationZ(displayAngle), toDevice);

  const float headingDegrees = m_heading * 180.0f / s_pi;
  // Back in radians, this equals -m_heading.
  const float turn = -headingDegrees / 180.0f * s_pi;
  const float halfWidth = static_cast<float>(m_width) / 2.0f;
  const float halfHeight = static_cast<float>(m_height) / 2.0f;
  // Turns the quad, scales it by half the size, then moves it: x = 10 and width = 100 give centre
  // 60 and, unturned, edges at 10 and 110.
  const Matrix model = stagemath::times(
      Matrix::translation(static_cast<float>(m_x) + halfWidth, static_cast<float>(m_y) + halfHeight,
                          0.0f),
      Matrix::scale(halfWidth, halfHeight, 1.0f), stagemath::rotationZ(turn));

  m_manager->setUniform("mvp", stagemath::times(screen, model));
  m_manager->enableVertexArray(m_positions, RenderManager::PositionArray);
  m_manager->enableVertexArray(m_texCoords, RenderManager::TexCoordArray);
  if (m_texture)
    m_texture->bind();
  m_manager->drawIndexedArrays(m_indices, GL_TRIANGLES, 0, 6);
}
