/*
 * Draws a position on the globe either as a textured square facing the camera or as a cone whose
 * tip points along a bearing. The cone gizmo owns an icon gizmo and hands the drawing to it while
 * the bearing is exactly 0. Vertex and index arrays are made in onInitialize, released in
 * onDeinitialize, and a draw without them returns at once. Both gizmos take their on-screen size
 * from the same helper. A colour change on the cone goes through a stale flag, so that its colour
 * array is rebuilt in onRefresh.
 */
#include "engine/stages/UserPositionGizmos.h"

#include "engine/interfaces/AssetLoaderAPI.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace {

constexpr float s_pi = 3.1415927f;

// A square of side 2 around the origin, counter-clockwise from the corner at (1, 1); the texture
// coordinates below follow the same order.
const float s_corners[12] = {1, 1, 0, -1, 1, 0, -1, -1, 0, 1, -1, 0};
// The top of the image at +y.
const float s_gizmoCornerUV[8] = {1, 0, 0, 0, 0, 1, 1, 1};
const unsigned short s_cornerIndices[6] = {0, 1, 2, 0, 2, 3};

Matrix4x4T<float> narrow(const Matrix4x4T<double>& m) {
  Matrix4x4T<float> r;
  for (int i = 0; i < 16; ++i)
    r.m[i] = static_cast<float>(m.m[i]);
  return r;
}

// The distance is the straight line from the camera to the frame's origin, not the depth along the
// view axis. The camera turns it into a pixel projection, from which billboardSize works out the
// side with the minimum applied.
float drawnSide(const GeoReferencedFrame& frame, const Camera& camera, float size,
                float minimumSize, float pixelScale) {
  const double distance = (camera.getPosition() - frame.getCartesianOrigin()).length();
  double px = 0, py = 0;
  camera.getPixelProjection(px, py, distance);
  return GeoReferencedFrame::billboardSize(px, py, size, minimumSize, pixelScale);
}

// Touches blending and culling alone; the depth test and depth writes stay as the caller left
// them.
void beginBlended(RenderManager* manager) {
  manager->disableState(GL_CULL_FACE);
  manager->enableState(GL_BLEND);
  korvaneGL::gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Sets fixed values instead of what held before beginBlended. The blend function stays as set
// there.
void endBlended(RenderManager* manager) {
  manager->disableVertexArrays();
  manager->enableState(GL_CULL_FACE);
  manager->disableState(GL_BLEND);
}

// Enables the named pair; a missing one raises a runtime error.
void enableShaders(RenderManager* manager, const char* vertexName, const char* fragmentName) {
  // Both shaders are looked up before either is enabled, so a missing fragment shader does not
  // leave a new vertex shader paired with an old fragment shader.
  std::shared_ptr<GLSLVertexShader> vertex;
  if (!manager->findGLSLVertexShader(vertexName, vertex))
    throw std::runtime_error(std::string("cannot retrieve ") + vertexName + " vertex shader");
  std::shared_ptr<GLSLFragmentShader> fragment;
  if (!manager->findGLSLFragmentShader(fragmentName, fragment))
    throw std::runtime_error(std::string("cannot retrieve ") + fragmentName + " fragment shader");
  manager->enableGLSLVertexShader(vertex);
  manager->enableGLSLFragmentShader(fragment);
}

} // namespace

// ---------------------------------------------------------------- UserPositionGizmo

UserPositionGizmo::UserPositionGizmo(float size, float minimumSize)
    : m_size(size), m_minimumSize(minimumSize) {
  setEnabled(false);
}

// A texture that was bound is released by onDeinitialize on the render
// thread; one that never reached GL needs no context here.
UserPositionGizmo::~UserPositionGizmo() { delete m_texture; }

// Stores the loader and the name, and loads nothing: the image is read in onInitialize. The result
// is true even for a name that cannot be loaded, and a call made after initialisation takes effect
// at the next one.
bool UserPositionGizmo::init(const std::shared_ptr<const AssetLoaderAPI>& loader,
                             const std::string& iconName) {
  m_loader = loader;
  m_iconName = iconName;
  return true;
}

float UserPositionGizmo::drawnSize(const Camera& camera) const {
  return drawnSide(getFrame(), camera, m_size, m_minimumSize, m_pixelScale);
}

void UserPositionGizmo::onInitialize() {
  RenderManager* manager = getRenderManager();
  if (!manager)
    return;
  TextureMap* loaded = nullptr;
  // The old texture is deleted once its replacement is there, so a failed load keeps what was
  // held. The arrays below are made either way.
  if (m_loader && m_loader->loadTexture(m_iconName, loaded) && loaded) {
    delete m_texture;
    m_texture = loaded;
  }
  m_corners = manager->createStaticArray(4, 3, GL_FLOAT, s_corners);
  m_texCoords = manager->createStaticArray(4, 2, GL_FLOAT, s_gizmoCornerUV);
  m_indices = manager->createStaticIndexArray(6, GL_UNSIGNED_SHORT, s_cornerIndices);
}

void UserPositionGizmo::onDeinitialize() {
  m_corners.reset();
  m_texCoords.reset();
  m_indices.reset();
  delete m_texture;
  // Cleared so that the destructor does not delete the texture a second time.
  m_texture = nullptr;
}

void UserPositionGizmo::onRender(const Camera& camera, unsigned) {
  renderUserPositionMarker(camera);
}

void UserPositionGizmo::renderUserPositionMarker(const Camera& camera) {
  RenderManager* manager = getRenderManager();
  if (!manager || !m_corners)
    return;
  beginBlended(manager);
  enableShaders(manager, "WorldTransformTexcoord", "SingleTextureModulate");

  // Facing the camera, at least the minimum size on screen, and half the
  // configured size nearer to the viewer.
  const Matrix4x4T<float> mvp = getBillboardMvpMatrix(camera, m_size, m_minimumSize,
                                                      Vector3<float>(0, 0, 0), m_pixelScale);

  manager->setUniform("texture", 0);
  manager->setUniform("mvp", mvp);
  manager->setUniform("color", m_colour);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("uv", RenderManager::TexCoordArray);
  manager->enableVertexArray(m_corners, RenderManager::PositionArray);
  manager->enableVertexArray(m_texCoords, RenderManager::TexCoordArray);
  if (m_texture)
    m_texture->bind();
  manager->drawIndexedArrays(m_indices, GL_TRIANGLES, 0, 6);
  endBlended(manager);
}

// ---------------------------------------------------------------- UserPosDirGizmo

UserPosDirGizmo::UserPosDirGizmo(unsigned long segments, float size, float length,
                                 float minimumSize)
    : m_segments(segments), m_size(size), m_length(length), m_minimumSize(minimumSize) {
  // 16-bit indices reach the tip (index segments + 1) only below 65535.
  if (!(segments > 2 && segments < 65534 && size > 0 && length > 0))
    throw 0;
  setEnabled(false);
}

UserPosDirGizmo::~UserPosDirGizmo() = default;

// Makes a new icon with the cone's sizes and colour. It starts disabled, so it is enabled and
// marked visible here, before onRender passes it straight to render. Its GL data waits until the
// first draw that needs it.
bool UserPosDirGizmo::init(const std::shared_ptr<const AssetLoaderAPI>& loader,
                           const std::string& iconName) {
  m_icon = std::make_shared<UserPositionGizmo>(m_size, m_minimumSize);
  m_icon->init(loader, iconName);
  m_icon->setEnabled(true);
  m_icon->markVisible();
  m_icon->setColor(m_colour);
  return true;
}

void UserPosDirGizmo::setColor(const Vector4<float>& colour) {
  m_colour = colour;
  if (m_icon)
    m_icon->setColor(colour);
  // The colour array is GL data: rebuilt at the next draw, on the render
  // thread, whoever changes the colour.
  if (m_colours) {
    // Before onInitialize there is no array to go stale: the first build reads the current colour
    // itself.
    m_coloursStale = true;
    markDirty();
  }
}

// This is the full width of the cone's base: the ring has radius 1 and the draw scales it by half
// this value.
float UserPosDirGizmo::drawnSize(const Camera& camera) const {
  return drawnSide(getFrame(), camera, m_size, m_minimumSize, m_pixelScale);
}

// Builds a closed cone: vertices 0 to n-1 form the base ring, n is the base centre and n+1 the
// tip. With n = 4 that is 6 vertices and 24 indices, the ring running (0, 1), (1, 0), (0, -1),
// (-1, 0).
void UserPosDirGizmo::onInitialize() {
  RenderManager* manager = getRenderManager();
  if (!manager)
    return;
  const unsigned long n = m_segments;
  const float h = m_length;
  // The zero fill already places the base centre, and the tip's x and y.
  m_positionData.assign(3 * (n + 2), 0.0f);
  std::vector<unsigned short> indices;
  indices.reserve(6 * n);
  for (unsigned long i = 0; i < n; ++i) {
    const float angle = static_cast<float>(i) * 2.0f * s_pi / static_cast<float>(n);
    m_positionData[3 * i + 0] = std::sin(angle);
    m_positionData[3 * i + 1] = std::cos(angle);
    const auto ring = static_cast<unsigned short>(i);
    // The remainder closes the ring: with n = 4, segment 3 joins vertex 3 to vertex 0.
    const auto next = static_cast<unsigned short>((i + 1) % n);
    // One base triangle and one side triangle per segment, both counter-clockwise seen from
    // outside the cone.
    indices.insert(indices.end(), {ring, next, static_cast<unsigned short>(n),
                                   static_cast<unsigned short>(n + 1), next, ring});
  }
  m_positionData[3 * (n + 1) + 2] = h;
  // Moves the origin to half the cone's height: for a length of 2 the base lies at -1 and the tip
  // at +1.
  for (unsigned long v = 0; v < n + 2; ++v)
    m_positionData[3 * v + 2] -= h / 2;

  m_positions = manager->createStaticArray(static_cast<unsigned>(n + 2), 3, GL_FLOAT,
                                           m_positionData.data());
  m_indices = manager->createStaticIndexArray(static_cast<unsigned>(6 * n), GL_UNSIGNED_SHORT,
                                              indices.data());
  initializeColorsArray();
}

// Colours must follow the vertex order of onInitialize: the ring and base centre take the marker
// colour, the last entry makes the tip red.
void UserPosDirGizmo::initializeColorsArray() {
  RenderManager* manager = getRenderManager();
  if (!manager)
    return;
  const unsigned long n = m_segments;
  // This runs again after a colour change, so old entries must go or the new ones would land
  // behind them.
  m_colourData.clear();
  for (unsigned long i = 0; i < n + 1; ++i)
    m_colourData.insert(m_colourData.end(), {m_colour.x, m_colour.y, m_colour.z, m_colour.w});
  m_colourData.insert(m_colourData.end(), {1.0f, 0.0f, 0.0f, 1.0f});
  m_colours = manager->createStaticArray(static_cast<unsigned>(n + 2), 4, GL_FLOAT,
                                         m_colourData.data());
  m_coloursStale = false;
}

void UserPosDirGizmo::onRefresh() {
  if (m_coloursStale)
    initializeColorsArray();
}

void UserPosDirGizmo::onDeinitialize() {
  m_positions.reset();
  m_colours.reset();
  m_indices.reset();
  // The next onInitialize builds the colours afresh, so a pending rebuild is dropped.
  m_coloursStale = false;
  // The icon holds GL data of the same context.
  if (m_icon && m_icon->isInitializedGlContext())
    m_icon->deinitializeGLContext();
}

void UserPosDirGizmo::onRender(const Camera& camera, unsigned pass) {
  // A bearing of 360 differs from 0 here and draws the cone pointing north. Without an icon, 0
  // draws the cone too.
  if (m_bearing == 0.0f && m_icon) {
    if (!m_icon->isInitializedGlContext())
      m_icon->initializeGLContext(getRenderManager());
    // The icon has a frame of its own, so it gets this gizmo's origin before each draw to stay at
    // the same place.
    m_icon->setCartesianOrigin(getFrame().getCartesianOrigin());
    m_icon->render(camera, pass);
    return;
  }
  renderUserPositionMarker(camera);
}

// Turns the bearing, in degrees clockwise from north, into world directions. At 90, a is -pi/2, so
// heading becomes east and side becomes south, the right-hand side of the heading.
void UserPosDirGizmo::getAxes(Vector3<float>& up, Vector3<float>& heading,
                              Vector3<float>& side) const {
  const Vector3<double>& origin = getFrame().getCartesianOrigin();
  const double length = origin.length();
  // Up is the direction from the globe's centre, while north comes from the datum. The zero check
  // avoids a division by zero at the centre.
  up = length <= DBL_EPSILON ? Vector3<float>(0, 0, 0) : Vector3<float>(origin / length);
  const trDatum& datum = trDatum::defaultDatum();
  const Vector3<float> north(datum.getNorthVector(datum.toGeodetic(origin)));
  Vector3<float> east = north.cross(up);
  const float eastLength = east.length();
  // North and up need not be exactly perpendicular, so their cross product is brought to unit
  // length; a vanishing one becomes zero instead of being divided.
  east = eastLength <= FLT_EPSILON ? Vector3<float>(0, 0, 0) : east / eastLength;

  const float a = -m_bearing / 180.0f * s_pi;
  heading = north * std::cos(a) - east * std::sin(a);
  side = east * std::cos(a) + north * std::sin(a);
}

void UserPosDirGizmo::renderUserPositionMarker(const Camera& camera) {
  RenderManager* manager = getRenderManager();
  if (!manager || !m_positions)
    return;
  beginBlended(manager);
  enableShaders(manager, "WorldTransformColor", "ColorGradient");

  // Scales all three axes, so the cone's length grows with its width: a drawn size of 10 and a
  // length of 3 give a base radius of 5 and a height of 15.
  const float half = drawnSize(camera) / 2;
  Vector3<float> up, heading, side;
  getAxes(up, heading, side);
  // Local x along up, y along the right-hand side, z (the tip) along the
  // heading; rows are the images of the local axes.
  const Vector3<float> axes[3] = {up * half, side * half, heading * half};
  Matrix4x4T<float> local = Matrix4x4T<float>::identity();
  for (int r = 0; r < 3; ++r) {
    local.m[4 * r + 0] = axes[r].x;
    local.m[4 * r + 1] = axes[r].y;
    local.m[4 * r + 2] = axes[r].z;
  }
  // The camera is taken relative to the frame's origin, which is why the local matrix holds axes
  // and no translation.
  Camera relative = getFrame().getRelativeCamera(camera);
  relative.update();
  const Matrix4x4T<float> modelView = narrow(relative.getModelViewMatrix());
  const Matrix4x4T<float> projection = narrow(relative.getProjectionMatrix());
  // Applied in order: local axes, view, half the size towards the viewer,
  // projection.
  const Matrix4x4T<float> mvp =
      local * modelView * Matrix4x4T<float>::translation(0, 0, m_size / 2) * projection;

  manager->setUniform("solidColor", m_colour);
  manager->setUniform("mvp", mvp);
  manager->bindAttributeArray("vertex_pos", RenderManager::PositionArray);
  manager->bindAttributeArray("vertex_color", RenderManager::ColorArray);
  manager->enableVertexArray(m_positions, RenderManager::PositionArray);
  manager->enableVertexArray(m_colours, RenderManager::ColorArray);
  // Six indices per segment, matching the two triangles onInitialize wrote for each.
  manager->drawIndexedArrays(m_indices, GL_TRIANGLES, 0, static_cast<unsigned>(6 * m_segments));
  endBlended(manager);
}
