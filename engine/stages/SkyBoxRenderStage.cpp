#include "engine/stages/SkyBoxRenderStage.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

#include <regex>

namespace {

// Corners q0..q3 of each face; corner i sits at bit 0 -> x, bit 1 -> y,
// bit 2 -> z, each -50 or +50.
const int s_faces[SkyBoxRenderStage::FaceCount][4] = {
    {3, 2, 0, 1}, {5, 7, 6, 4}, {2, 0, 4, 6}, {1, 3, 7, 5}, {3, 2, 6, 7}, {0, 1, 5, 4}};
const float s_skyCornerUV[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
// Two triangles per face: (q0, q1, q2) and (q2, q0, q3).
const int s_triangleCorners[6] = {0, 1, 2, 2, 0, 3};

struct CubeArrays {
  float positions[36 * 3];
  float texCoords[36 * 2];
};

const CubeArrays& cube() {
  static const CubeArrays arrays = [] {
    CubeArrays a{};
    for (int face = 0; face < SkyBoxRenderStage::FaceCount; ++face)
      for (int v = 0; v < 6; ++v) {
        const int q = s_triangleCorners[v];
        const int corner = s_faces[face][q];
        const int vertex = 6 * face + v;
        a.positions[3 * vertex + 0] = static_cast<float>((corner & 1) * 100 - 50);
        a.positions[3 * vertex + 1] = static_cast<float>(((corner >> 1) & 1) * 100 - 50);
        a.positions[3 * vertex + 2] = static_cast<float>((corner >> 2) * 100 - 50);
        a.texCoords[2 * vertex + 0] = s_skyCornerUV[q][0];
        a.texCoords[2 * vertex + 1] = s_skyCornerUV[q][1];
      }
    return a;
  }();
  return arrays;
}

} // namespace

SkyBoxRenderStage::SkyBoxRenderStage(const PathConfig& paths, const GeographyAPI& geography)
    : m_geography(&geography), m_paths(&paths) {
  enabled = true;
}

// Textures loaded before any context have no GL name, so deleting them here
// needs no GL; with a context the owner has deinitialised the stage first.
SkyBoxRenderStage::~SkyBoxRenderStage() { deleteTextures(); }

void SkyBoxRenderStage::deleteTextures() {
  for (TextureMap*& texture : m_textures) {
    delete texture;
    texture = nullptr;
  }
}

bool SkyBoxRenderStage::init(const AssetLoaderAPI& loader, std::vector<std::string> names) {
  if (names.size() != FaceCount)
    return false;
  if (!m_loader)
    m_loader = &loader;
  m_faceNames = std::move(names);

  for (int i = 0; i < FaceCount; ++i) {
    delete m_textures[i];
    m_textures[i] = nullptr;
    LOG_INFO(10, "Loading " << m_faceNames[i]);
    TextureMap* texture = nullptr;
    if (!m_loader->loadTexture(m_faceNames[i], texture) || !texture) {
      LOG_WARNING(10, "Could not load " << m_faceNames[i]);
      deleteTextures();
      return false;
    }
    m_textures[i] = texture;
  }
  return true;
}

std::string SkyBoxRenderStage::styledName(const std::string& name, const std::string& style) {
  static const std::regex styled("skybox.*_");
  std::smatch match;
  if (!std::regex_search(name, match, styled))
    return name;
  // Built by hand: the style is text, never a replacement pattern.
  return match.prefix().str() + "skybox_" + style + "_" + match.suffix().str();
}

bool SkyBoxRenderStage::changeTextureStyle(const std::string& style) {
  LOG_INFO(10, "Changing skybox style to " << style);
  if (!m_loader)
    return false;
  std::vector<std::string> names = m_faceNames;
  for (std::string& name : names)
    name = styledName(name, style);
  return init(*m_loader, names);
}

void SkyBoxRenderStage::initializeGLContext(RenderManager* manager) {
  m_manager = manager;
  if (m_loader)
    init(*m_loader, m_faceNames);
}

void SkyBoxRenderStage::deinitializeGLContext() {
  deleteTextures();
  m_positions.reset();
  m_texCoords.reset();
  m_manager = nullptr;
}

void SkyBoxRenderStage::onUpdate(const Camera&, const RenderingOptions& options) {
  m_options = options;
}

void SkyBoxRenderStage::onRender(const Camera& camera, unsigned int pass) {
  if (!m_manager || !m_textures[0] || (m_deferred && pass == 0))
    return;
  const bool behind = pass == BehindPass;
  auto& gl = korvaneGL::gl();

  if (!m_positions) {
    m_positions = m_manager->createStaticArray(36, 3, GL_FLOAT, cube().positions);
    m_texCoords = m_manager->createStaticArray(36, 2, GL_FLOAT, cube().texCoords);
  }

  if (behind) {
    // Every sky fragment lies on the far plane: it passes only where the
    // depth buffer still holds the clear value.
    m_manager->enableState(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthRange(1.0, 1.0);
  } else {
    m_manager->disableState(GL_DEPTH_TEST);
  }
  gl.DepthMask(GL_FALSE);
  m_manager->disableState(GL_CULL_FACE);

  // Later stages draw with the frame camera's matrices: keep them.
  const RenderManager::Matrix savedModelView = m_manager->modelViewMatrix();
  const RenderManager::Matrix savedProjection = m_manager->projectionMatrix();

  Camera centred(camera);
  // In look-at form a move would turn the view: pin the orientation first.
  centred.setOrientation(camera.getOrientation());
  centred.setPosition(Vector3<double>(0, 0, 0));
  centred.setDistanceRange(1, 1000);
  centred.setSeparation(0);
  centred.activate(*m_manager);

  const trDatum& datum = m_geography->getRenderSpaceDatum();
  const GeodCoordT<double> where = datum.toGeodetic(camera.getPosition());
  const Vector3<float> south(datum.getSouthVector(where));
  const Vector3<float> west(datum.getWestVector(where));
  const Vector3<float> normal(datum.getNormalVector(where));
  // Columns south, west, up (OpenGL order: one column after the other).
  m_manager->multiplyModelViewMatrix(RenderManager::Matrix(south.x, south.y, south.z, 0, west.x,
                                                           west.y, west.z, 0, normal.x, normal.y,
                                                           normal.z, 0, 0, 0, 0, 1));

  gl.ActiveTexture(GL_TEXTURE0);
  m_manager->enableVertexArray(m_positions, RenderManager::PositionArray);
  m_manager->enableVertexArray(m_texCoords, RenderManager::TexCoordArray);
  m_manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  m_manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  m_manager->setUniform("texture", 0);
  m_manager->setUniform("mvp", m_manager->modelViewProjectionMatrix());
  std::shared_ptr<GLSLFragmentShader> fragment;
  std::shared_ptr<GLSLVertexShader> vertex;
  if (m_manager->findGLSLFragmentShader("SingleTexture", fragment))
    m_manager->enableGLSLFragmentShader(fragment);
  if (m_manager->findGLSLVertexShader("WorldTransformTexcoord", vertex))
    m_manager->enableGLSLVertexShader(vertex);

  for (int face = 0; face < FaceCount; ++face) {
    m_textures[face]->bind();
    m_manager->drawArrays(GL_TRIANGLES, 6 * face, 6);
  }

  m_manager->disableVertexArrays();
  if (behind) {
    // Back to what the terrain draws with.
    gl.DepthRange(0.0, 1.0);
    gl.DepthFunc(GL_LESS);
  }
  m_manager->enableState(GL_DEPTH_TEST);
  gl.DepthMask(GL_TRUE);
  m_manager->enableState(GL_CULL_FACE);
  gl.FrontFace(GL_CW);

  m_manager->setModelViewMatrix(savedModelView);
  m_manager->setProjectionMatrix(savedProjection);
}
